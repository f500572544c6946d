/*
 * Turns a map description into its big-endian binary image and makes the texts, names and stream
 * data that go with it. The action builders pack their operands into one 32-bit word and leave the
 * other action fields to the caller or to defaults. WriteMusicMap grows a single zero-filled
 * buffer from front to back, appending each section and then writing its position into the header
 * or into an offset table reserved earlier. Those positions come from the buffer's size at that
 * moment, so moving a step changes what the header points at. The remaining helpers share no state
 * with it.
 */
#include "writers/music_map_writer.h"

#include <cstdio>
#include <cstring>

#include "music/fennic_map.h"

namespace quillmoor::writers {

namespace {

using Fennic::WithField;

// Negative markers keep their two's-complement bits: -1 becomes 0xFFFFFFFF, so a 16-bit field cut
// from it reads 0xFFFF.
std::uint32_t U(int v) { return static_cast<std::uint32_t>(v); }

// Section stays 0 and both operands stay integers. A caller that wants a variable or special
// operand changes the value types on the returned action.
MusicActionDesc Action(std::uint32_t track, std::uint32_t type, std::uint32_t act) {
  MusicActionDesc a;
  a.track = track;
  a.type = type;
  a.act = act;
  return a;
}

// Overwrites bytes that are already there, high byte first, so Grow must have made room before the
// call.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}

// Returns an index, not a pointer, because a later insert may move the buffer. The zero fill
// matters too: header bytes 6 and 7 and the event words at 0 and 8 are not written afterwards and
// stay zero.
std::size_t Grow(std::vector<std::uint8_t>& out, std::size_t bytes) {
  const std::size_t at = out.size();
  out.insert(out.end(), bytes, std::uint8_t{0});
  return at;
}

// Rounds the size up to a multiple of four and adds nothing when it is one already: 70 becomes 72,
// 72 stays.
void Align4(std::vector<std::uint8_t>& out) { Grow(out, ((out.size() + 3) & ~std::size_t{3}) - out.size()); }

// Offset tables count 32-bit words, so byte 72 is stored as 18. The division is exact only for
// positions on a four-byte boundary, which is why Align4 comes before the records.
std::uint32_t Word(std::size_t at) { return static_cast<std::uint32_t>(at / 4); }

}  // namespace

// Only the two compared operands go into the act word, value 2 against 5 giving 0x00020005. The
// assess and comparison codes travel in the action itself, and WriteMusicMap gives them three bits
// each, so they range from 0 to 7.
MusicActionDesc MusicCondition(std::uint32_t track, int assess, int comparison, int value, int compareValue) {
  MusicActionDesc a = Action(track, 1, WithField(WithField(0, 16, 16, U(value)), 0, 16, U(compareValue)));
  a.assess = U(assess);
  a.comparison = U(comparison);
  return a;
}

MusicActionDesc MusicWaitTime(std::uint32_t track, int millisecs, int lowest) {
  return Action(track, 2, WithField(WithField(0, 16, 16, U(millisecs)), 0, 16, U(lowest)));
}

// Each operand has four bits, so 15 is the largest: every 2, note 4, offset 1 gives 0x2410.
MusicActionDesc MusicWaitBeat(std::uint32_t track, int every, int note, int offset) {
  return Action(track, 3, WithField(WithField(WithField(0, 12, 4, U(every)), 8, 4, U(note)), 4, 4, U(offset)));
}

// The default section -1 fills its eight bits with ones: node 5 gives 0x0005FF00, and 0x0005FF80
// when immediate.
MusicActionDesc MusicBranchTo(std::uint32_t track, int node, int ofsection, bool immediate) {
  return Action(track, 4,
                WithField(WithField(WithField(0, 16, 16, U(node)), 8, 8, U(ofsection)), 7, 1, immediate ? 1 : 0));
}

// The time has 16 bits, up to 65535 ms. Level 127, curve 1 and 500 ms give 0x7F0201F4.
MusicActionDesc MusicFade(std::uint32_t track, int code, int tovol, int curve, int ms) {
  return Action(track, U(code), WithField(WithField(WithField(0, 24, 8, U(tovol)), 17, 7, U(curve)), 0, 16, U(ms)));
}

// The target gets 14 bits here instead of 8, paid for by a 3-bit curve and a 14-bit time, so 16383
// ms is the longest. Target 100, curve 1 and 1000 ms give 0x019083E8.
MusicActionDesc MusicWideFade(std::uint32_t track, int code, int to, int curve, int ms) {
  return Action(track, U(code), WithField(WithField(WithField(0, 18, 14, U(to)), 15, 3, U(curve)), 0, 14, U(ms)));
}

// The operands are stored in the reverse of the argument order: setwhat 3 and towhat 2 give
// 0x00020300.
MusicActionDesc MusicSetValue(std::uint32_t track, int setwhat, int towhat) {
  return Action(track, 8, WithField(WithField(0, 16, 16, U(towhat)), 8, 8, U(setwhat)));
}

// The ID sits in the upper 24 bits, as it does in event records and send-event nodes: 0x123
// becomes 0x00012300.
MusicActionDesc MusicSendEvent(std::uint32_t track, std::uint32_t eventid) {
  return Action(track, 9, WithField(0, 8, 24, eventid));
}

MusicActionDesc MusicFilter(std::uint32_t track, std::uint32_t eventid, bool on) {
  return Action(track, 10, WithField(WithField(0, 8, 24, eventid), 7, 1, on ? 1 : 0));
}

MusicActionDesc MusicCallback(std::uint32_t track, int value, int id) {
  return Action(track, 13, WithField(WithField(0, 16, 16, U(value)), 0, 16, U(id)));
}

// Value 1, op 2 and by 10 give 0x0102000A.
MusicActionDesc MusicCalc(std::uint32_t track, int value, int op, int by) {
  return Action(track, 14, WithField(WithField(WithField(0, 24, 8, U(value)), 16, 8, U(op)), 0, 16, U(by)));
}

MusicActionDesc MusicPause(std::uint32_t track, int when, bool on) {
  return Action(track, 15, WithField(WithField(0, 16, 16, U(when)), 15, 1, on ? 1 : 0));
}

// Bank 3 gives 0x03000000 to load and 0x03010000 to unload.
MusicActionDesc MusicLoadBank(std::uint32_t track, int subbank, bool unload) {
  return Action(track, 16, WithField(WithField(0, 24, 8, U(subbank)), 16, 8, unload ? 1 : 0));
}

std::vector<std::uint8_t> WriteMusicMap(const MusicMapDesc& map) {
  std::vector<std::uint8_t> out;
  out.reserve(4096);
  // The header is reserved first because its section positions, from byte 20 on, are known only
  // once each section is placed.
  Grow(out, sizeof(FENNICFINDHEADER));
  std::memcpy(out.data(), Fennic::kMapMagic, 4);
  out[4] = map.majorRev;
  out[5] = map.minorRev;
  Put16(out, 8, map.saveIncrement);
  Put16(out, 10, map.generateID);
  out[12] = map.projectID;
  out[13] = static_cast<std::uint8_t>(map.tracks.size());
  out[14] = map.numsections;
  out[15] = static_cast<std::uint8_t>(map.events.size());
  out[16] = static_cast<std::uint8_t>(map.routers.size());
  out[17] = static_cast<std::uint8_t>(map.namedvars.size());
  Put16(out, 18, static_cast<std::uint32_t>(map.nodes.size()));

  // Nodes: the offset table, then the records with their branches.
  const std::size_t nodeoffsets = Grow(out, 2 * map.nodes.size());
  // An odd number of two-byte entries ends halfway through a word, and the records after it must
  // start on a whole one.
  Align4(out);
  Put32(out, 20, static_cast<std::uint32_t>(nodeoffsets));
  Put32(out, 24, static_cast<std::uint32_t>(out.size()));
  for (std::size_t n = 0; n < map.nodes.size(); ++n) {
    const MusicNodeDesc& d = map.nodes[n];
    const std::size_t at = Grow(out, sizeof(FENNICFINDNODE) + 4 * d.branches.size());
    // Records differ in length with their branch count, so a reader can't compute where node n
    // starts and needs this entry.
    Put16(out, nodeoffsets + 2 * n, Word(at));
    // The four fields fill the word: track and repeat go up to 31, section up to 63. Index 1,
    // track 2, section 3, repeat 1 gives 0x00011061.
    std::uint32_t w0 = WithField(0, 16, 16, U(d.index));
    w0 = WithField(w0, 11, 5, U(d.trackID));
    w0 = WithField(w0, 5, 6, U(d.sectionID));
    w0 = WithField(w0, 0, 5, U(d.repeat));
    // The branch count has five bits, so a node can carry 31. One branch with the default 4 beats
    // and 1 bar gives 0x00008401.
    std::uint32_t w4 = WithField(0, 20, 12, U(d.routerID));
    w4 = WithField(w4, 15, 5, static_cast<std::uint32_t>(d.branches.size()));
    w4 = WithField(w4, 12, 3, U(d.controller));
    w4 = WithField(w4, 8, 4, U(d.beats));
    w4 = WithField(w4, 0, 8, U(d.bars));
    std::uint32_t w8 = WithField(0, 16, 16, U(d.partID));
    w8 = WithField(w8, 12, 4, U(d.synchevery));
    w8 = WithField(w8, 8, 4, U(d.synchoffset));
    w8 = WithField(w8, 4, 4, U(d.notes));
    w8 = WithField(w8, 2, 2, U(d.synch));
    // The last word has two meanings, chosen by the index. A send-event node (-3) stores its event
    // there and drops both flags; other nodes store the flags and drop sendevent, forcesynch alone
    // giving 0x80000000.
    std::uint32_t extra = d.index == -3 ? WithField(0, 8, 24, d.sendevent)
                                        : WithField(WithField(0, 31, 1, d.forcesynch ? 1 : 0), 30, 1, d.playbeats ? 1 : 0);
    Put32(out, at, w0);
    Put32(out, at + 4, w4);
    Put32(out, at + 8, w8);
    Put32(out, at + 12, extra);
    for (std::size_t b = 0; b < d.branches.size(); ++b) {
      const std::size_t p = at + sizeof(FENNICFINDNODE) + 4 * b;
      // A default branch comes out as the bytes 00 7F FF FF: the full controller range and no
      // destination.
      out[p] = static_cast<std::uint8_t>(d.branches[b].controlmin);
      out[p + 1] = static_cast<std::uint8_t>(d.branches[b].controlmax);
      Put16(out, p + 2, d.branches[b].dstnode < 0 ? 0xFFFFu : U(d.branches[b].dstnode));
    }
  }

  // Events.
  const std::size_t eventoffsets = Grow(out, 2 * map.events.size());
  Align4(out);
  Put32(out, 28, static_cast<std::uint32_t>(eventoffsets));
  Put32(out, 32, static_cast<std::uint32_t>(out.size()));
  for (std::size_t e = 0; e < map.events.size(); ++e) {
    const MusicEventDesc& d = map.events[e];
    const std::size_t at = Grow(out, sizeof(FENNICEVENT) + sizeof(FENNICACTION) * d.actions.size());
    Put16(out, eventoffsets + 2 * e, Word(at));
    Put32(out, at + 4, d.expiry);
    Put32(out, at + 12, WithField(WithField(0, 8, 24, d.eventID), 0, 8, static_cast<std::uint32_t>(d.actions.size())));
    // Priority has four bits, 0 to 15. Priority 2 with the filter flag gives 0x00024000.
    Put32(out, at + 16, WithField(WithField(0, 16, 4, U(d.priority)), 14, 1, d.filtered ? 1 : 0));
    for (std::size_t k = 0; k < d.actions.size(); ++k) {
      const MusicActionDesc& a = d.actions[k];
      const std::size_t p = at + sizeof(FENNICEVENT) + sizeof(FENNICACTION) * k;
      // Type 1 with two integer operands, assess 1 and comparison 2 packs to 0x0002F280. Bit 16
      // and the lowest three bits stay clear.
      std::uint32_t w4 = WithField(0, 24, 8, a.sectionID);
      w4 = WithField(w4, 17, 7, a.type);
      w4 = WithField(w4, 14, 2, a.leftvaluetype);
      w4 = WithField(w4, 12, 2, a.rightvaluetype);
      w4 = WithField(w4, 9, 3, a.assess);
      w4 = WithField(w4, 6, 3, a.comparison);
      w4 = WithField(w4, 3, 3, a.indent);
      Put32(out, p, a.track);
      Put32(out, p + 4, w4);
      Put32(out, p + 8, a.act);
    }
  }

  // Named variables.
  Put32(out, 36, static_cast<std::uint32_t>(out.size()));
  for (const auto& [name, value] : map.namedvars) {
    const std::size_t at = Grow(out, sizeof(FENNICNAMEDVAR));
    // A shorter name is padded by Grow's zeros; a longer one is cut to 16 bytes so that it can't
    // run into the value.
    std::memcpy(&out[at], name.data(), name.size() < 16 ? name.size() : 16);
    Put32(out, at + 16, static_cast<std::uint32_t>(value));
  }

  // Routers: the index table (numrouters + 1 word offsets), then the entries.
  const std::size_t routertable = Grow(out, map.routers.empty() ? 0 : 4 * (map.routers.size() + 1));
  Put32(out, 40, static_cast<std::uint32_t>(routertable));
  for (std::size_t r = 0; r < map.routers.size(); ++r) {
    Put32(out, routertable + 4 * r, Word(out.size()));
    for (const auto& [from, to] : map.routers[r]) {
      const std::size_t at = Grow(out, 4);
      // Without the mask a negative `to` would set the upper half and destroy `from`; 3 to -1
      // gives 0x0003FFFF.
      Put32(out, at, (U(from) << 16) | (U(to) & 0xFFFF));
    }
  }
  // The closing entry marks the end of the last router, so each router's length is the next entry
  // minus its own.
  if (!map.routers.empty()) Put32(out, routertable + 4 * map.routers.size(), Word(out.size()));

  // Tracks.
  const std::size_t trackoffsets = Grow(out, 4 * map.tracks.size());
  Put32(out, 44, static_cast<std::uint32_t>(trackoffsets));
  Put32(out, 48, static_cast<std::uint32_t>(out.size()));
  for (std::size_t t = 0; t < map.tracks.size(); ++t) {
    const MusicTrackDesc& d = map.tracks[t];
    const std::size_t at = Grow(out, sizeof(FENNICTRACKINFO) + sizeof(FENNICSUBBANKINFO) * d.subbanks.size());
    // These entries are four bytes wide, unlike those of nodes and events, so no alignment step is
    // needed here.
    Put32(out, trackoffsets + 4 * t, Word(at));
    Put32(out, at, d.startingsample);
    Put16(out, at + 4, static_cast<std::uint32_t>(d.subbanks.size()));
    Put16(out, at + 6, U(d.purgemode));
    Put32(out, at + 8, d.muschecksum);
    Put32(out, at + 12, d.maxaram);
    Put32(out, at + 16, d.maxmram);
    for (std::size_t s = 0; s < d.subbanks.size(); ++s) {
      const std::size_t p = at + sizeof(FENNICTRACKINFO) + sizeof(FENNICSUBBANKINFO) * s;
      Put32(out, p, d.subbanks[s].muschecksum);
      Put32(out, p + 4, d.subbanks[s].priority);
      Put32(out, p + 8, d.subbanks[s].aramsize);
      Put32(out, p + 12, d.subbanks[s].mramsize);
    }
  }

  // The sample table ends the image.
  Put32(out, 52, static_cast<std::uint32_t>(out.size()));
  for (const MusicSampleDesc& s : map.samples) {
    const std::size_t at = Grow(out, sizeof(FENNICFINDSAMPLE));
    Put32(out, at, s.offset);
    Put32(out, at + 4, s.duration);
  }
  // Taken after the last sample, this position is also the size of the whole image.
  Put32(out, 56, static_cast<std::uint32_t>(out.size()));
  return out;
}

// Lines follow the order given and duplicates are kept, so the count always equals the number of
// lines after it.
std::string WriteMusicNames(const std::vector<std::pair<std::string, int>>& events) {
  std::string text = "numevents " + std::to_string(events.size()) + "\n";
  for (const auto& [name, number] : events) text += name + ":" + std::to_string(number) + "\n";
  return text;
}

// Padding goes before a stream, not after, so the file ends with the last stream's own last byte.
// Streams of 200 and 50 bytes get units 0 and 2, and the file is 306 bytes long. `offsets` may be
// null.
std::vector<std::uint8_t> WriteMusicFile(const std::vector<std::vector<std::uint8_t>>& streams,
                                         std::vector<std::uint32_t>* offsets) {
  std::vector<std::uint8_t> out;
  if (offsets) offsets->clear();
  for (const std::vector<std::uint8_t>& s : streams) {
    out.resize((out.size() + 127) & ~std::size_t{127}, 0);
    if (offsets) offsets->push_back(static_cast<std::uint32_t>(out.size() / 128));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// The last four characters are taken as the extension without a look at them: "theme.mus" with
// sub-bank 2 gives "theme2.mus".
std::string MusicSubBankFileName(const std::string& musicfile, int subbank) {
  const std::size_t keep = musicfile.size() >= 4 ? musicfile.size() - 4 : 0;
  return musicfile.substr(0, keep) + std::to_string(subbank) + ".mus";
}

// Rounds up so that a partly filled last KiB still counts: 1025 bytes give 2, and 0 bytes give 0.
// The checksum and aramsize stay 0.
MusicSubBankDesc MusicSubBankFor(std::size_t bytes, std::uint32_t priority) {
  MusicSubBankDesc d;
  d.priority = priority;
  d.mramsize = static_cast<std::uint32_t>((bytes + 1023) / 1024);
  return d;
}

}  // namespace quillmoor::writers
