#pragma once
// Music maps ('FNDx' 5.1, layout in src/music/fennic_map.h): nodes with their
// bars, beats and branches, part-entry and other marker nodes, events with
// their action lists, named variables, routers, tracks with their sub-banks
// and the sample table; the names file; the music file that holds the node
// streams at 128-byte offsets; the sizes of sub-bank files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillmoor::writers {

struct MusicBranchDesc {
  int controlmin = 0;
  int controlmax = 127;
  int dstnode = -1;  // -1: no destination (0xFFFF)
};

struct MusicNodeDesc {
  // >= 1: plays sample index - 1; 0 part entry; -1 repeat; -2 random; -3 send event.
  int index = 1;
  int trackID = 0;
  int sectionID = 0;
  int repeat = 0;
  int routerID = 0;
  int controller = 0;
  int beats = 4;
  int bars = 1;
  int partID = -1;  // the part-entry node; -1 none
  int synchevery = 0, synchoffset = 0;
  int notes = 4;
  int synch = 0;
  bool forcesynch = false;
  bool playbeats = false;
  std::uint32_t sendevent = 0;  // event of a send-event marker
  std::vector<MusicBranchDesc> branches;
};

// Value sources of action operands.
enum MusicValueType { kMusicValueBad = 0, kMusicValueSpecial = 1, kMusicValueVariable = 2, kMusicValueInteger = 3 };

struct MusicActionDesc {
  std::uint32_t track = 0;  // track mask with the project bits (0x01000001: track 0 of project 0)
  std::uint32_t sectionID = 0;
  std::uint32_t type = 0;
  std::uint32_t leftvaluetype = kMusicValueInteger;
  std::uint32_t rightvaluetype = kMusicValueInteger;
  std::uint32_t assess = 0;
  std::uint32_t comparison = 0;
  std::uint32_t indent = 0;
  std::uint32_t act = 0;
};

// Action builders: the code and its operand fields.
MusicActionDesc MusicCondition(std::uint32_t track, int assess, int comparison, int value, int compareValue);
MusicActionDesc MusicWaitTime(std::uint32_t track, int millisecs, int lowest = 0);
MusicActionDesc MusicWaitBeat(std::uint32_t track, int every, int note, int offset);
MusicActionDesc MusicBranchTo(std::uint32_t track, int node, int ofsection = -1, bool immediate = false);
// code 5 volume, 6 dry level, 7 effect send.
MusicActionDesc MusicFade(std::uint32_t track, int code, int tovol, int curve, int ms);
// code 17 pitch, 18 stretch.
MusicActionDesc MusicWideFade(std::uint32_t track, int code, int to, int curve, int ms);
MusicActionDesc MusicSetValue(std::uint32_t track, int setwhat, int towhat);
MusicActionDesc MusicSendEvent(std::uint32_t track, std::uint32_t eventid);
MusicActionDesc MusicFilter(std::uint32_t track, std::uint32_t eventid, bool on);
MusicActionDesc MusicCallback(std::uint32_t track, int value, int id);
MusicActionDesc MusicCalc(std::uint32_t track, int value, int op, int by);
MusicActionDesc MusicPause(std::uint32_t track, int when, bool on);
MusicActionDesc MusicLoadBank(std::uint32_t track, int subbank, bool unload);

struct MusicEventDesc {
  std::uint32_t eventID = 0;  // 24 bits
  std::uint32_t expiry = 0;
  int priority = 0;
  bool filtered = false;
  std::vector<MusicActionDesc> actions;
};

struct MusicSubBankDesc {
  std::uint32_t muschecksum = 0;
  std::uint32_t priority = 0;
  std::uint32_t aramsize = 0;  // KiB
  std::uint32_t mramsize = 0;  // KiB
};

struct MusicTrackDesc {
  std::uint32_t startingsample = 0;
  int purgemode = 0;
  std::uint32_t muschecksum = 0;
  std::uint32_t maxaram = 0, maxmram = 0;
  std::vector<MusicSubBankDesc> subbanks;
};

struct MusicSampleDesc {
  std::uint32_t offset = 0;    // 128-byte units in the music file, or sub-bank << 16 | first patch
  std::uint32_t duration = 0;  // ms
};

struct MusicMapDesc {
  std::uint8_t majorRev = 5, minorRev = 1;
  std::uint16_t saveIncrement = 0;
  std::uint16_t generateID = 0;
  std::uint8_t projectID = 0;
  std::uint8_t numsections = 1;
  std::vector<MusicNodeDesc> nodes;
  std::vector<MusicEventDesc> events;
  std::vector<std::pair<std::string, std::int32_t>> namedvars;
  // Router r (from 1) is routers[r - 1]: its (from, to) entries in order.
  std::vector<std::vector<std::pair<int, int>>> routers;
  std::vector<MusicTrackDesc> tracks;
  std::vector<MusicSampleDesc> samples;
};

std::vector<std::uint8_t> WriteMusicMap(const MusicMapDesc& map);

// The names file: "numevents N" and one name:number token a line.
std::string WriteMusicNames(const std::vector<std::pair<std::string, int>>& events);

// The music file: each node stream at the next 128-byte offset (zeros in
// between); `offsets` receives each stream's offset in 128-byte units.
std::vector<std::uint8_t> WriteMusicFile(const std::vector<std::vector<std::uint8_t>>& streams,
                                         std::vector<std::uint32_t>* offsets);

// The bank file name of a sub-bank, as the engine forms it from the music file.
std::string MusicSubBankFileName(const std::string& musicfile, int subbank);
// The sub-bank record of a bank file of `bytes` bytes: its size in KiB as
// main memory (the engine loads (aramsize + mramsize) KiB of the file).
MusicSubBankDesc MusicSubBankFor(std::size_t bytes, std::uint32_t priority);

}  // namespace quillmoor::writers
