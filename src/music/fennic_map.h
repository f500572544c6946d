#pragma once
// The music map image ('FNDx' 5.1, big-endian): header, node and branch
// records, events and their actions, named variables, routers, tracks with
// their sub-banks and the sample table. The engine reads the image where it
// lies and writes into it only through these views (named variables and the
// events' filter flags). The map writer (tools/writers/music_map_writer.h)
// shares these layouts.
#include <cstdint>

#include "foundation/image.h"

namespace Fennic {

inline constexpr char kMapMagic[4] = {'F', 'N', 'D', 'x'};
inline constexpr std::uint8_t kMapMajorRev = 5;
inline constexpr std::uint8_t kMapMinorRev = 1;
inline constexpr int kMaxProjects = 4;
inline constexpr int kMaxTracks = 24;

// A bit field of a 32-bit word: (word >> shift) & (2^width - 1).
constexpr std::uint32_t Field(std::uint32_t word, int shift, int width) {
  return (word >> shift) & (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u));
}
// The same, sign-extended from its width.
constexpr std::int32_t SignedField(std::uint32_t word, int shift, int width) {
  const std::uint32_t v = Field(word, shift, width);
  const std::uint32_t sign = 1u << (width - 1);
  return static_cast<std::int32_t>((v ^ sign) - sign);
}
constexpr std::uint32_t WithField(std::uint32_t word, int shift, int width, std::uint32_t value) {
  const std::uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << shift;
  return (word & ~mask) | ((value << shift) & mask);
}

}  // namespace Fennic

// Header, 72 bytes at offset 0. Offsets are byte offsets from the image start.
struct FENNICFINDHEADER {
  char id[4];
  std::uint8_t majorRev, minorRev, release, prerelease;
  BE<std::uint16_t> saveIncrement, generateID;
  std::uint8_t projectID, numtracks, numsections, numevents, numrouters, numnamedvars;
  BE<std::uint16_t> numnodes;
  BE<std::uint32_t> nodeoffsets, nodedata, eventoffsets, eventdata, namedvars, noderouters, trackoffsets, trackinfos,
      sampleoffsets, mapfilelen;
  BE<std::uint32_t> v40reserve[3];
};
static_assert(sizeof(FENNICFINDHEADER) == 72);

// Node record, 16 bytes, followed by its branch records.
struct FENNICFINDNODE {
  BE<std::uint32_t> w0, w4, w8, extra;

  std::int32_t index() const { return Fennic::SignedField(w0, 16, 16); }
  std::uint32_t trackID() const { return Fennic::Field(w0, 11, 5); }
  std::uint32_t sectionID() const { return Fennic::Field(w0, 5, 6); }
  std::int32_t repeat() const { return Fennic::SignedField(w0, 0, 5); }
  std::uint32_t routerID() const { return Fennic::Field(w4, 20, 12); }
  std::uint32_t numbranches() const { return Fennic::Field(w4, 15, 5); }
  std::uint32_t controller() const { return Fennic::Field(w4, 12, 3); }
  std::uint32_t beats() const { return Fennic::Field(w4, 8, 4); }
  std::uint32_t bars() const { return Fennic::Field(w4, 0, 8); }
  std::int32_t partID() const { return Fennic::SignedField(w8, 16, 16); }
  std::uint32_t notes() const { return Fennic::Field(w8, 4, 4); }
  std::uint32_t synch() const { return Fennic::Field(w8, 2, 2); }
  bool forcesynch() const { return Fennic::Field(extra, 31, 1) != 0; }
  bool playbeats() const { return Fennic::Field(extra, 30, 1) != 0; }
  std::uint32_t sendeventID() const { return Fennic::Field(extra, 8, 24); }
};
static_assert(sizeof(FENNICFINDNODE) == 16);

struct FENNICFINDBRANCH {
  std::int8_t controlmin;
  std::int8_t controlmax;
  BE<std::uint16_t> dstnode;  // 0xFFFF: no destination
};
static_assert(sizeof(FENNICFINDBRANCH) == 4);

// Action record, 12 bytes (codes and operands in fennic_event.cpp).
struct FENNICACTION {
  BE<std::uint32_t> track, w4, act;

  std::uint32_t type() const { return Fennic::Field(w4, 17, 7); }
  bool done() const { return Fennic::Field(w4, 16, 1) != 0; }
  std::uint32_t leftvaluetype() const { return Fennic::Field(w4, 14, 2); }
  std::uint32_t rightvaluetype() const { return Fennic::Field(w4, 12, 2); }
  std::uint32_t assess() const { return Fennic::Field(w4, 9, 3); }
  std::uint32_t comparison() const { return Fennic::Field(w4, 6, 3); }
  std::uint32_t indent() const { return Fennic::Field(w4, 3, 3); }
  void setdone(bool on) { w4 = Fennic::WithField(w4, 16, 1, on ? 1 : 0); }
  void setindent(std::uint32_t v) { w4 = Fennic::WithField(w4, 3, 3, v); }
};
static_assert(sizeof(FENNICACTION) == 12);

// Event record: a 20-byte header followed by numactions actions.
struct FENNICEVENT {
  BE<std::uint32_t> queued, expiry, lastact, w12, w16;

  std::uint32_t eventID() const { return Fennic::Field(w12, 8, 24); }
  std::uint32_t numactions() const { return Fennic::Field(w12, 0, 8); }
  std::uint32_t currentaction() const { return Fennic::Field(w16, 24, 8); }
  std::int32_t priority() const { return Fennic::SignedField(w16, 16, 4); }
  bool beingFiltered() const { return Fennic::Field(w16, 14, 1) != 0; }
  void setcurrentaction(std::uint32_t v) { w16 = Fennic::WithField(w16, 24, 8, v); }
  void setpriority(std::int32_t v) { w16 = Fennic::WithField(w16, 16, 4, static_cast<std::uint32_t>(v)); }
  void setbeingFiltered(bool on) { w16 = Fennic::WithField(w16, 14, 1, on ? 1 : 0); }
  void clearproject() { w16 = Fennic::WithField(w16, 11, 3, 0); }
  FENNICACTION* action(std::uint32_t k) {
    return reinterpret_cast<FENNICACTION*>(reinterpret_cast<unsigned char*>(this) + sizeof(FENNICEVENT)) + k;
  }
  std::uint32_t size() const { return sizeof(FENNICEVENT) + sizeof(FENNICACTION) * numactions(); }
};
static_assert(sizeof(FENNICEVENT) == 20);

struct FENNICNAMEDVAR {
  char name[16];
  BE<std::int32_t> value;
};
static_assert(sizeof(FENNICNAMEDVAR) == 20);

struct FENNICTRACKINFO {
  BE<std::uint32_t> startingsample;
  BE<std::uint16_t> numsubbanks, purgemode;
  BE<std::uint32_t> muschecksum, maxaram, maxmram;
};
static_assert(sizeof(FENNICTRACKINFO) == 20);

struct FENNICSUBBANKINFO {
  BE<std::uint32_t> muschecksum, priority, aramsize, mramsize;
};
static_assert(sizeof(FENNICSUBBANKINFO) == 16);

struct FENNICFINDSAMPLE {
  BE<std::uint32_t> offset, duration;
};
static_assert(sizeof(FENNICFINDSAMPLE) == 8);

// Checks a map image of `size` bytes before it is registered: the magic and
// version, mapfilelen against the size, every table and record inside the
// image, node numbers of branches, parts and routers below numnodes, samples
// inside the sample table and tracks below 24. 0, or -1 with a message
// through the engine's debug print (and in `message` when given).
int FENNIC_validatemap(const void* map, std::uint32_t size, char* message = nullptr, std::uint32_t messageSize = 0);
