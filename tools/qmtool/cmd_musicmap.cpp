// qmtool musicmap: "build DESC OUT" writes a map from its description (and
// its names file beside it, OUT with the extension .nam); "dump MAP" prints a music map's fields and refuses a
// damaged one; "check MAP MUSIC" validates the map and checks every node
// stream of its stream tracks against the music file and lists the event names
// of the names file beside the map (read by the music manager's parser); "sample DIR" writes
// sample maps (the fuzz seeds in fuzz/corpus/music_map and music_events);
// "play MAP MUSIC SCRIPT [--audio sdl|wav:OUT|wav4:OUT|none]" runs the engine
// over the sound library on the virtual clock: a stream track (reading the
// music file from a copy in memory) for each track of the map without
// sub-banks and a bank track for each with them, task passes every 50 ms,
// the library's service every frame, timer passes from its 100 Hz server, and a
// timed script of "MS event N", "MS event NAME" (a name of the names file
// beside the map), "MS control N" and "MS end" lines; it prints
// each node queued and each action run with its time.
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/ax.h"
#include "console/host.h"
#include "console/os.h"
#include "music/fennic.h"
#include "music/fennic_bindings.h"
#include "music/fennic_map.h"
#include "music/music_manager.h"
#include "qmtool/command.h"
#include "sound/mixer.h"
#include "sound/snd.h"
#include "writers/description_words.h"
#include "writers/music_description.h"
#include "writers/music_map_writer.h"

namespace {

constexpr const char* kCmd = "musicmap";

namespace W = quillmoor::writers;

// The file in 4-byte aligned memory, validated.
struct LoadedMap {
  // The file is kept as 32-bit words so that casting data() to the header, node and event structs
  // meets their alignment. The bytes stay in file order; the BE fields swap them when they are
  // read.
  std::vector<std::uint32_t> words;
  // The file's true length in bytes. words holds more than this because Load pads it, so
  // words.size() * 4 must not be used as the map's size.
  std::size_t size = 0;
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(words.data()); }
  const FENNICFINDHEADER* header() const { return reinterpret_cast<const FENNICFINDHEADER*>(words.data()); }
  // The offset is in bytes from the start of the map. It is 64-bit because most callers pass four
  // times a stored word offset, and 4ull * a large 32-bit value would wrap in 32 bits. There is no
  // range test here, so this is for maps that Load has accepted.
  template <typename T>
  const T* at(std::uint64_t offset) const {
    return reinterpret_cast<const T*>(bytes() + offset);
  }
};

// Fills map and returns true once the engine's own validator accepts the file. A refused map is
// reported here with the validator's message, so callers just return 1. After false, the contents
// of map must not be used.
bool Load(const char* path, LoadedMap* map) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return false;
  map->size = bytes.size();
  // One word more than the whole words in the file, zero filled: 10 bytes give 3 words, 12 bytes
  // give 4. An odd tail therefore fits, and data() points at real storage even for an empty file.
  map->words.assign(bytes.size() / 4 + 1, 0);
  std::memcpy(map->words.data(), bytes.data(), bytes.size());
  char message[160] = {};
  // The validator gets the unpadded length, so the zero bytes added above do not count as part of
  // the map.
  if (FENNIC_validatemap(map->words.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message) < 0) {
    qmtool::Fail(kCmd, "%s: %s", path, message);
    return false;
  }
  return true;
}

// "MS WORD N" (or "MS end" when `end`).
bool ParseDescriptionU32Pair(const std::vector<W::DescriptionToken>& w, std::uint32_t* ms, std::uint32_t* value,
                             bool end) {
  // Reads w[0] without a test, so the line must have at least one word. With end set, value is
  // left untouched and the word count is not looked at; otherwise exactly three words are needed.
  // The middle word is left for the caller to judge.
  if (!W::ParseDescriptionU32(w[0].text, ms)) return false;
  if (end) return true;
  return w.size() == 3 && W::ParseDescriptionU32(w[2].text, value);
}

// Indexed by an action's type code, 0 to 18. Codes 10, 11 and 12 share the name FILTER. Dump and
// PrintAction compare against the literal 19 before indexing, so those tests must change together
// with the length of this table.
const char* kActionNames[] = {"NONE",     "CONDITION", "WAITTIME", "WAITBEAT",   "BRANCHTO",   "FADE",
                              "DRYFADE",  "SFXFADE",   "SETVALUE", "EVENT",      "FILTER",     "FILTER",
                              "FILTER",   "CALLBACK",  "CALC",     "PAUSE",      "LOADBANK",   "PITCHFADE",
                              "STRETCHFADE"};

// Walks the map through the offsets in its header. Some header fields are byte offsets of a table,
// and the node, event and track tables then hold offsets in 4-byte units, which is why those
// entries are multiplied by 4 before at() while header fields are not.
int Dump(const char* path) {
  LoadedMap m;
  if (!Load(path, &m)) return 1;
  const FENNICFINDHEADER* h = m.header();
  std::printf("music map, %zu bytes\n", m.size);
  std::printf("  id \"%.4s\"\n  majorRev %u\n  minorRev %u\n  release %u\n  prerelease %u\n", h->id, h->majorRev,
              h->minorRev, h->release, h->prerelease);
  std::printf("  saveIncrement %u\n  generateID %u (0x%04X)\n  projectID %u\n", h->saveIncrement.get(),
              h->generateID.get(), h->generateID.get(), h->projectID);
  std::printf("  numtracks %u\n  numsections %u\n  numevents %u\n  numrouters %u\n  numnamedvars %u\n  numnodes %u\n",
              h->numtracks, h->numsections, h->numevents, h->numrouters, h->numnamedvars, h->numnodes.get());
  std::printf("  nodeoffsets %u\n  nodedata %u\n  eventoffsets %u\n  eventdata %u\n  namedvars %u\n  noderouters %u\n",
              h->nodeoffsets.get(), h->nodedata.get(), h->eventoffsets.get(), h->eventdata.get(), h->namedvars.get(),
              h->noderouters.get());
  std::printf("  trackoffsets %u\n  trackinfos %u\n  sampleoffsets %u\n  mapfilelen %u\n", h->trackoffsets.get(),
              h->trackinfos.get(), h->sampleoffsets.get(), h->mapfilelen.get());
  // 16-bit entries counted in words: an entry of 10 puts the node at byte 40, and the largest,
  // 65535, reaches byte 262140.
  const auto* nodeoffsets = m.at<BE<std::uint16_t>>(h->nodeoffsets);
  for (unsigned n = 0; n < h->numnodes; ++n) {
    const auto* node = m.at<FENNICFINDNODE>(4ull * nodeoffsets[n].get());
    std::printf("node %u: index %d trackID %u sectionID %u repeat %d routerID %u numbranches %u controller %u beats %u "
                "bars %u partID %d synchevery %u synchoffset %u notes %u synch %u extra 0x%08X",
                n, node->index(), node->trackID(), node->sectionID(), node->repeat(), node->routerID(),
                node->numbranches(), node->controller(), node->beats(), node->bars(), node->partID(),
                Fennic::Field(node->w8, 12, 4), Fennic::Field(node->w8, 8, 4), node->notes(), node->synch(),
                node->extra.get());
    // The line begun above is finished in one of two ways: a node with index -3 sends an event and
    // shows its ID, while other nodes show their synch flags.
    if (node->index() == -3) {
      std::printf(" (eventID 0x%06X)\n", node->sendeventID());
    } else {
      std::printf(" (forcesynch %d playbeats %d)\n", node->forcesynch(), node->playbeats());
    }
    // The branches have no offset of their own: numbranches of them follow directly after the node
    // record. A destination of 0xFFFF means that the branch leads to no node.
    const auto* b = reinterpret_cast<const FENNICFINDBRANCH*>(node + 1);
    for (unsigned k = 0; k < node->numbranches(); ++k)
      std::printf("  branch %u: controlmin %d controlmax %d dstnode %u%s\n", k, b[k].controlmin, b[k].controlmax,
                  b[k].dstnode.get(), b[k].dstnode == 0xFFFF ? " (none)" : "");
  }
  const auto* eventoffsets = m.at<BE<std::uint16_t>>(h->eventoffsets);
  for (unsigned e = 0; e < h->numevents; ++e) {
    const auto* ev = m.at<FENNICEVENT>(4ull * eventoffsets[e].get());
    std::printf("event %u: eventID %u (0x%06X) numactions %u expiry %u priority %d beingFiltered %d\n", e, ev->eventID(),
                ev->eventID(), ev->numactions(), ev->expiry.get(), ev->priority(), ev->beingFiltered());
    for (unsigned k = 0; k < ev->numactions(); ++k) {
      // The const_cast is there just to call action() on a map held as const; nothing is written
      // through the result.
      const FENNICACTION* a = const_cast<FENNICEVENT*>(ev)->action(k);
      const unsigned type = a->type();
      std::printf("  action %u: track 0x%08X type %u (%s) leftvaluetype %u rightvaluetype %u assess %u comparison %u "
                  "act 0x%08X\n",
                  k, a->track.get(), type, type < 19 ? kActionNames[type] : "NONE", a->leftvaluetype(),
                  a->rightvaluetype(), a->assess(), a->comparison(), a->act.get());
    }
  }
  const auto* vars = m.at<FENNICNAMEDVAR>(h->namedvars);
  for (unsigned v = 0; v < h->numnamedvars; ++v)
    std::printf("namedvar %u: name \"%.16s\" value %d\n", v, vars[v].name, vars[v].value.get());
  // Routers are counted from 1, and the table has one entry more than there are routers, since
  // router r covers the entries from table[r - 1] up to but not including table[r]. These are word
  // indexes from the start of the map: with table values 40 and 43, router 1 has its pairs at
  // bytes 160, 164 and 168.
  if (h->numrouters) {
    const auto* table = m.at<BE<std::int32_t>>(h->noderouters);
    for (unsigned r = 1; r <= h->numrouters; ++r) {
      std::printf("router %u:", r);
      for (std::int32_t k = table[r - 1]; k < table[r]; ++k) {
        const std::uint32_t entry = m.at<BE<std::uint32_t>>(4ull * static_cast<std::uint32_t>(k))->get();
        // One word holds a pair: the high half is signed and the low half is unsigned. 0x00010004
        // prints as 1->4, and 0xFFFF0004 as -1->4.
        std::printf(" %d->%u", static_cast<std::int16_t>(entry >> 16), entry & 0xFFFF);
      }
      std::printf("\n");
    }
  }
  // Unlike the node and event tables, this one has 32-bit entries, though they still count 4-byte
  // words.
  const auto* trackoffsets = m.at<BE<std::uint32_t>>(h->trackoffsets);
  for (unsigned t = 0; t < h->numtracks; ++t) {
    const auto* info = m.at<FENNICTRACKINFO>(4ull * trackoffsets[t].get());
    std::printf("track %u: startingsample %u numsubbanks %u purgemode %u muschecksum 0x%08X maxaram %u maxmram %u\n", t,
                info->startingsample.get(), info->numsubbanks.get(), info->purgemode.get(), info->muschecksum.get(),
                info->maxaram.get(), info->maxmram.get());
    // As with branches, the sub-bank records lie directly behind the track record, numsubbanks of
    // them.
    const auto* sub = reinterpret_cast<const FENNICSUBBANKINFO*>(info + 1);
    for (unsigned s = 0; s < info->numsubbanks; ++s)
      std::printf("  subbank %u: muschecksum 0x%08X priority %u aramsize %u mramsize %u\n", s, sub[s].muschecksum.get(),
                  sub[s].priority.get(), sub[s].aramsize.get(), sub[s].mramsize.get());
  }
  // The header has no sample count. The table runs to the end of the map, so the count comes from
  // the bytes between sampleoffsets and mapfilelen. The subtraction is unsigned and needs
  // sampleoffsets to be no greater than mapfilelen.
  const std::uint32_t samples = (h->mapfilelen - h->sampleoffsets) / sizeof(FENNICFINDSAMPLE);
  const auto* sample = m.at<FENNICFINDSAMPLE>(h->sampleoffsets);
  for (unsigned s = 0; s < samples; ++s)
    std::printf("sample %u: offset %u (0x%08X) duration %u\n", s, sample[s].offset.get(), sample[s].offset.get(),
                sample[s].duration.get());
  return 0;
}

// The names file beside a map (MAP with the extension .nam), read through
// the music manager's parser: its events by name, in file order (the first
// entry of a name wins). Empty when there is none.
std::vector<std::pair<std::string, int>> LoadNames(const char* mapPath) {
  std::string path = mapPath;
  // A dot counts as the start of an extension if it comes after the last slash. "maps/city.fnd"
  // becomes "maps/city.nam", while "maps.d/city" keeps its directory name and becomes
  // "maps.d/city.nam". Build applies the same rule when it writes the file, and the two must stay
  // alike or the names will not be found.
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  path += ".nam";
  std::vector<std::pair<std::string, int>> names;
  std::ifstream in(path, std::ios::binary);
  if (!in) return names;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The lambda captures nothing; the list to fill reaches it through the last argument and comes
  // back as out.
  TULM::Audio::ParseMusicNames(
      text.data(), text.size(),
      [](const char* name, int number, void* out) {
        auto* list = static_cast<std::vector<std::pair<std::string, int>>*>(out);
        for (const auto& e : *list)
          if (e.first == name) return;
        list->push_back({name, number});
      },
      &names);
  return names;
}

// Each sample of a stream track is a stream ('SCHl' first) that starts in the
// music file before the next one.
int Check(const char* mapPath, const char* musicPath) {
  LoadedMap m;
  if (!Load(mapPath, &m)) return 1;
  std::vector<std::uint8_t> music;
  if (!qmtool::ReadFile(kCmd, musicPath, &music)) return 1;
  const FENNICFINDHEADER* h = m.header();
  // Derived as in Dump. It closes the last track's range and also bounds the loop for the other
  // tracks.
  const std::uint32_t count = (h->mapfilelen - h->sampleoffsets) / sizeof(FENNICFINDSAMPLE);
  const auto* sample = m.at<FENNICFINDSAMPLE>(h->sampleoffsets);
  const auto* trackoffsets = m.at<BE<std::uint32_t>>(h->trackoffsets);
  int bad = 0;
  int checked = 0;
  for (unsigned t = 0; t < h->numtracks; ++t) {
    const auto* info = m.at<FENNICTRACKINFO>(4ull * trackoffsets[t].get());
    // Tracks with sub-banks are passed over: they are not stream tracks, so their samples are not
    // looked for in the music file.
    if (info->numsubbanks) continue;
    std::uint32_t end = count;
    // A track record has just its first sample, so its range ends where the next track's begins.
    // In the full map of Sample, track 0 starts at sample 0 and track 1 at sample 2, which leaves
    // samples 0 and 1 to track 0. The next track's start is used even when that is a bank track.
    if (t + 1 < h->numtracks) end = m.at<FENNICTRACKINFO>(4ull * trackoffsets[t + 1].get())->startingsample;
    for (std::uint32_t s = info->startingsample; s < end && s < count; ++s) {
      ++checked;
      // Sample offsets count units of 128 bytes, so an offset of 100 means byte 12800. The product
      // is 64-bit because offsets from 0x02000000 up would pass 4 GB.
      const std::uint64_t at = 128ull * sample[s].offset;
      // The size test must come first, as it keeps memcmp inside the file. It asks for 8 bytes,
      // the tag and the four after it: a stream at byte 12800 needs a file of at least 12808
      // bytes. The tests form one else-if chain, so a sample is counted in bad at most once.
      if (at + 8 > music.size() || std::memcmp(&music[at], "SCHl", 4) != 0) {
        std::printf("track %u sample %u: no stream at byte %llu of %zu\n", t, s, static_cast<unsigned long long>(at),
                    music.size());
        ++bad;
      } else if (s + 1 < end && sample[s + 1].offset <= sample[s].offset) {
        std::printf("track %u sample %u: the next stream starts before it ends\n", t, s);
        ++bad;
      } else if (sample[s].duration == 0) {
        std::printf("track %u sample %u: duration 0\n", t, s);
        ++bad;
      }
    }
  }
  // Any mismatch ends the command here, so the event names are listed just for a map that fits its
  // music file.
  if (bad) return qmtool::Fail(kCmd, "%s: %d of %d node streams do not match %s", mapPath, bad, checked, musicPath);
  std::printf("%s: %d node streams in %s\n", mapPath, checked, musicPath);
  for (const auto& [name, number] : LoadNames(mapPath)) std::printf("event name \"%s\": %d\n", name.c_str(), number);
  return 0;
}

// Short form for Sample's node lists. A branch reads as lowest control value, highest control
// value, destination node. Fields not set here keep their defaults, and Sample changes some of
// them afterwards through nodes.back().
W::MusicNodeDesc Node(int index, int track, std::vector<W::MusicBranchDesc> branches, int part = 0) {
  W::MusicNodeDesc n;
  n.index = index;
  n.trackID = track;
  n.partID = part;
  n.branches = std::move(branches);
  return n;
}

// Describes two maps, writes them to memory and hands them over as seeds, together with a
// shortened copy of the first. Nothing is validated here, since a refused map is a useful seed
// too.
int Sample(const char* dir) {
  // The low bits choose tracks, one bit each, in the same layout as the handles made in Play: 1 is
  // track 0 and 2 is track 1.
  constexpr std::uint32_t kT0 = 0x01000001, kT1 = 0x01000002;
  // A ring of three nodes behind a part entry, started by event 1.
  W::MusicMapDesc ring;
  ring.generateID = 1;
  // Node 0 is the entry and leads to 1, then 2, then 3. Node 3 goes back to node 1 for control
  // values 0 to 63 and to node 2 for 64 to 127, so the music keeps going round.
  ring.nodes = {Node(0, 0, {{0, 127, 1}}), Node(1, 0, {{0, 127, 2}}), Node(2, 0, {{0, 127, 3}}),
                Node(3, 0, {{0, 63, 1}, {64, 127, 2}})};
  ring.tracks = {W::MusicTrackDesc{}};
  // Pairs of offset and duration. The offsets are in units of 128 bytes, so the streams start at
  // bytes 0, 12800 and 23040, rising as Check requires.
  ring.samples = {{0, 1000}, {100, 800}, {180, 1200}};
  W::MusicEventDesc start;
  start.eventID = 1;
  start.actions = {W::MusicBranchTo(kT0, 0)};
  ring.events = {start};

  // Markers, routers, variables and every action code.
  W::MusicMapDesc full = ring;
  // The copy brings nodes 0 to 3 and event 1 with it, so the nodes pushed below are numbered from
  // 4. Branches name nodes by that position: inserting or reordering a node means renumbering the
  // destinations.
  full.generateID = 2;
  full.nodes.push_back(Node(-1, 0, {{1, 127, 1}, {0, 0, 6}}));  // 4: repeat
  full.nodes.back().repeat = 2;
  full.nodes.push_back(Node(-2, 0, {{0, 63, 2}, {64, 127, 3}}));  // 5: random
  full.nodes.push_back(Node(-3, 0, {{0, 127, 1}}));               // 6: send event 2
  full.nodes.back().sendevent = 2;
  full.nodes.push_back(Node(1, 1, {{0, 127, 7}}, 8));  // 7: track 1, part 8
  full.nodes.push_back(Node(0, 1, {{0, 127, 7}}, 8));  // 8: part entry of track 1
  full.nodes.back().synch = 1;
  full.nodes.back().playbeats = true;
  // Router numbers start at 1, so this names the one router defined on the next line.
  full.nodes[3].routerID = 1;
  full.routers = {{{1, 4}, {4, 5}}};
  full.namedvars = {{"count", 0}, {"mood", 3}};
  full.tracks.push_back(W::MusicTrackDesc{});
  // Samples 0 and 1 stay with track 0, and the third sample becomes the first of track 1.
  full.tracks[1].startingsample = 2;
  full.tracks[1].purgemode = 2;
  // Having sub-banks is what makes this a bank track: Check skips it, and Play creates it with
  // FENNIC_createbanktrack.
  full.tracks[1].subbanks = {{0, 5, 1, 2}, {0, 9, 1, 2}};
  W::MusicEventDesc all;
  all.eventID = 2;
  all.priority = 3;
  all.expiry = 20000;
  // Four actions of this event, loop, inc, rnd and waitNode, have their value types changed after
  // the builder returns. They are held in locals for that reason, while the others go straight
  // into the list.
  W::MusicActionDesc loop = W::MusicCondition(kT0, 0, 4, 0, 3);
  loop.leftvaluetype = W::kMusicValueVariable;
  W::MusicActionDesc inc = W::MusicCalc(kT0, 0, 1, 1);
  inc.leftvaluetype = W::kMusicValueVariable;
  W::MusicActionDesc rnd = W::MusicSetValue(kT0, 1, 18);
  rnd.leftvaluetype = W::kMusicValueVariable;
  rnd.rightvaluetype = W::kMusicValueSpecial;
  W::MusicActionDesc waitNode = W::MusicWaitTime(kT0, 22);
  waitNode.rightvaluetype = W::kMusicValueSpecial;
  all.actions = {loop,
                 inc,
                 W::MusicWaitBeat(kT0, 1, 2, 0),
                 W::MusicCondition(kT0, 4, 0, 0, 0),
                 rnd,
                 W::MusicCondition(kT0, 1, 3, 1, 5),
                 W::MusicFade(kT0, 5, 40, 1, 500),
                 W::MusicCondition(kT0, 3, 0, 0, 0),
                 W::MusicFade(kT0, 6, 100, 2, 300),
                 W::MusicCondition(kT0, 4, 0, 0, 0),
                 W::MusicFade(kT0, 7, 60, 3, 0),
                 W::MusicWideFade(kT0, 17, 0x1800, 1, 200),
                 W::MusicWideFade(kT0, 18, 0x1200, 1, 200),
                 W::MusicPause(kT0, 100, true),
                 W::MusicPause(kT0, 300, false),
                 waitNode,
                 W::MusicBranchTo(kT0, 4, -1, true),
                 W::MusicBranchTo(kT1, 1, 0, false),
                 W::MusicLoadBank(kT1, 1, false),
                 W::MusicLoadBank(kT1, 0, true),
                 W::MusicCallback(kT0, 1, 2),
                 W::MusicFilter(kT0, 1, true),
                 W::MusicFilter(kT0, 0, false),
                 W::MusicSendEvent(kT0, 1),
                 W::MusicWaitTime(kT0, 500, 200)};
  full.events.push_back(all);

  std::vector<std::uint8_t> shortMap = W::WriteMusicMap(ring);
  // The last four bytes are cut after writing, so the header still describes the longer map. This
  // gives the seeds a map that ends too soon.
  shortMap.resize(shortMap.size() - 4);
  const qmtool::Seed seeds[] = {
      {"ring.fnd", W::WriteMusicMap(ring)},
      {"full.fnd", W::WriteMusicMap(full)},
      {"short.fnd", shortMap},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// The map is made in memory and validated before anything is written, so a faulty description or a
// refused map leaves OUT as it was. The names file comes last, once the map itself has been
// written.
int Build(const char* descPath, const char* outPath) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, descPath, &text)) return 1;
  W::MusicMapDescription desc;
  std::string error;
  if (!W::ParseMusicMapDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc,
                                   &error))
    return qmtool::Fail(kCmd, "%s: %s", descPath, error.c_str());
  const std::vector<std::uint8_t> map = W::WriteMusicMap(desc.map);
  // The same padded, word-aligned copy that Load makes, since the validator reads the map through
  // a 32-bit pointer.
  std::vector<std::uint32_t> words(map.size() / 4 + 1, 0);
  std::memcpy(words.data(), map.data(), map.size());
  char message[160] = {};
  if (FENNIC_validatemap(words.data(), static_cast<std::uint32_t>(map.size()), message, sizeof message) < 0)
    return qmtool::Fail(kCmd, "%s: the map is refused: %s", descPath, message);
  if (!qmtool::WriteFile(kCmd, outPath, map.data(), map.size())) return 1;
  std::printf("%s: %zu nodes, %zu events, %zu tracks, %zu samples, %zu bytes\n", outPath, desc.map.nodes.size(),
              desc.map.events.size(), desc.map.tracks.size(), desc.map.samples.size(), map.size());
  // A map without event names gets no names file; LoadNames treats a missing file as an empty
  // list.
  if (desc.names.empty()) return 0;
  std::string names = outPath;
  const std::size_t dot = names.find_last_of('.');
  const std::size_t slash = names.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) names.resize(dot);
  names += ".nam";
  const std::string body = W::WriteMusicNames(desc.names);
  if (!qmtool::WriteFile(kCmd, names.c_str(), reinterpret_cast<const std::uint8_t*>(body.data()), body.size())) return 1;
  std::printf("%s: %zu event names\n", names.c_str(), desc.names.size());
  return 0;
}

// Engine memory from the top of MEM2, where the sound hardware can read the
// sub-banks' samples; given back only when the tool ends.
class ArenaAllocator : public KZ::Allocator::IAllocator {
 public:
  // Takes blocks downwards from the arena's top and rounds each start down to 32 bytes, then makes
  // that start the new top. With the top at 0x1000, a request for 100 bytes gives 0xF9C, rounded
  // to 0xF80, and the next block lies below that.
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
    hi = (hi - size) & ~std::uintptr_t{31};
    OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
    return reinterpret_cast<void*>(hi);
  }
  // Blocks are cut off one after another with no record of their sizes, so a single one cannot be
  // put back.
  void Free(void*, std::size_t) override {}
  // The counts are fixed because Play keeps the object in a static; releasing it must not destroy
  // it.
  int AddRef() override { return 1; }
  int Release() override { return 0; }
};

// Engine time in milliseconds. Play sets it at the start of a frame, and the engine's clock and
// both print callbacks read it, so lines printed during one frame carry the same time.
std::atomic<unsigned> gPlayMs{0};

int PlayPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vprintf(format, args);
  va_end(args);
  return n;
}

// The tool's clock and host files.
class PlaySarn : public Fennic::IFennicToSarn {
 public:
  PlaySarn() { fennicprintf = &PlayPrint; }
  unsigned GetMilliseconds() override { return gPlayMs.load(); }
  int GetMinStreamBufferSize(int) override { return 6144; }
  // The file is read in full before this returns. A size of 0 means the whole file; otherwise the
  // buffer has exactly size bytes, cut or zero filled: a 10-byte file with size 16 ends in 6
  // zeros, and with size 4 gives its first 4 bytes. The buffer comes from the engine's allocator
  // and passes to the caller. If the file cannot be opened or memory runs out, the result is null
  // and op is unchanged.
  char* LoadFile(const char* name, int& op, int size) override {
    std::ifstream in(name, std::ios::binary);
    if (!in) return nullptr;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t n = size ? static_cast<std::size_t>(size) : bytes.size();
    auto* buffer = static_cast<char*>(FENNICI_memalloc(static_cast<std::uint32_t>(n)));
    if (!buffer) return nullptr;
    std::memset(buffer, 0, n);
    std::memcpy(buffer, bytes.data(), n < bytes.size() ? n : bytes.size());
    ++op;
    return buffer;
  }
  // LoadFile has finished its work by the time it returns, so any load asked about is done. The
  // buffer pointer is left alone.
  int LoadFileDone(int, char*&) override { return 1; }
  // LoadFile already waits for the data, so this just drops the operation number.
  char* LoadFileSync(const char* name, int size) override {
    int op = 0;
    return LoadFile(name, op, size);
  }
  int FileExists(const char* name) override { return std::ifstream(name).good() ? 1 : 0; }
  // The file is opened at its end, so the read position is its length. A file that cannot be
  // opened gives 0, the same as an empty one; FileExists tells them apart.
  int FileSize(const char* name) override {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    return in ? static_cast<int>(in.tellg()) : 0;
  }
};

void PrintNode(void*, int handle, int node, int beat, unsigned offset, unsigned length, int result) {
  std::printf("%6u ms: track 0x%08X node %d beat %d offset 0x%X length %u -> %d\n", gPlayMs.load(),
              static_cast<unsigned>(handle), node, beat, offset, length, result);
}

void PrintAction(void*, int project, unsigned eventID, int index, int type) {
  // The type is a signed int here, so it is tested at both ends before it indexes the name table.
  std::printf("%6u ms: project 0x%08X event %u action %d %s\n", gPlayMs.load(), static_cast<unsigned>(project), eventID,
              index, type >= 0 && type < 19 ? kActionNames[type] : "NONE");
}

// Works in four stages: read the options, map and script; start the sound library and the engine;
// run frames until the script ends; take everything down in reverse. Input is parsed before the
// library starts, so a bad script is refused without starting it. argv[1] is "play", and the
// options begin at argv[5].
int Play(int argc, char** argv) {
  if (argc < 5) return qmtool::Fail(kCmd, "usage: musicmap play MAP MUSIC SCRIPT [--audio sdl|wav:OUT|wav4:OUT|none]");
  std::string sink = "none";
  for (int i = 5; i < argc; ++i) {
    // The increment consumes the option's value. "--audio" as the last word has no value and is
    // refused as an unknown option.
    if (std::strcmp(argv[i], "--audio") == 0 && i + 1 < argc) sink = argv[++i];
    else return qmtool::Fail(kCmd, "unknown option %s", argv[i]);
  }
  if (sink == "sdl") return qmtool::Fail(kCmd, "play runs on the virtual clock: use wav:OUT, wav4:OUT or none");
  if (!console::host::SetAudioSink(sink.c_str())) return qmtool::Fail(kCmd, "unknown audio sink %s", sink.c_str());
  LoadedMap m;
  if (!Load(argv[2], &m)) return 1;
  std::vector<std::uint8_t> scriptText;
  if (!qmtool::ReadFile(kCmd, argv[4], &scriptText)) return 1;
  // One script line. what is "event", "control" or "end"; an event given by name has already been
  // turned into its number in value, and value is 0 for "end".
  struct Step {
    unsigned ms;
    std::string what;
    int value;
  };
  std::vector<Step> script;
  const std::vector<std::pair<std::string, int>> names = LoadNames(argv[2]);
  int line = 0;
  std::string error;
  if (!W::ForEachDescriptionLine(
          std::string_view(reinterpret_cast<const char*>(scriptText.data()), scriptText.size()), &line,
          [&](const std::vector<W::DescriptionToken>& w, std::string* message) {
            std::uint32_t ms = 0, value = 0;
            // "MS event NAME" names an event of the names file.
            if (w.size() == 3 && w[1].text == "event") {
              for (const auto& [name, number] : names) {
                if (w[2].text != name) continue;
                char* end = nullptr;
                const std::string at(w[0].text);
                ms = static_cast<std::uint32_t>(std::strtoul(at.c_str(), &end, 10));
                // Refuses a time with no digits and one with anything after them, such as "12x".
                // The comma expression stores the message first and then returns false.
                if (end == at.c_str() || *end != '\0') return *message = "times are whole milliseconds", false;
                // The frame loop looks just at the next step, so the list must be in time order.
                // Equal times are allowed and run in script order.
                if (!script.empty() && ms < script.back().ms) return *message = "times go forward", false;
                script.push_back({ms, "event", number});
                return true;
              }
            }
            const bool end = w.size() == 2 && w[1].text == "end";
            // The order of the tests matters: without end, the parse succeeds only for three
            // words, and that is what makes reading w[1] after it valid.
            if (!ParseDescriptionU32Pair(w, &ms, &value, end) ||
                (!end && w[1].text != "event" && w[1].text != "control"))
              return *message = "lines are MS event N, MS control N and MS end", false;
            if (!script.empty() && ms < script.back().ms) return *message = "times go forward", false;
            script.push_back({ms, w[1].text, static_cast<int>(value)});
            return true;
          },
          &error))
    return qmtool::Fail(kCmd, "%s: %s", argv[4], error.c_str());

  // Static because the streams are given a raw pointer to these bytes through StreamCache; the
  // copy must not be resized or freed while they play.
  static std::vector<std::uint8_t> music;
  if (!qmtool::ReadFile(kCmd, argv[3], &music)) return 1;
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  static ArenaAllocator arena;
  // The hardware heap comes from MEM2 through the arena, while the main heap below is ordinary
  // memory. The 1280 here and in the SetHeap call for DEVICE_HARDWARE must stay equal.
  void* silent = arena.Alloc(1280, KZ::TagValuePair{});
  static std::vector<std::uint8_t> heap(81920);
  Snd::Memory::SetHeap(Snd::DEVICE_MAIN, heap.data(), static_cast<std::int32_t>(heap.size()));
  Snd::Memory::SetHeap(Snd::DEVICE_HARDWARE, silent, 1280);
  // Heaps, voice counts and the output mode are all set ahead of Init. Keep new settings of this
  // kind above that call as well.
  Snd::System::SetVoices(Snd::DEVICE_MAIN, 8);
  Snd::System::SetVoices(Snd::DEVICE_HARDWARE, 32);
  Snd::System::SetOutputMode(Snd::OUTPUTMODE_PROLOGIC2);
  Snd::System::Init(0x00090A01);
  if (!Snd::System::IsInited()) return qmtool::Fail(kCmd, "the sound library did not start");
  SNDSYS_linkkzlayer3();  // as the sound provider links the music codec

  // The bindings as the sound provider installs them, with the tool's clock.
  FENNIC_setallocator(&arena, KZ::TagValuePair{});
  // Stays after FENNIC_setallocator, because the clock object is made through the engine's own
  // FENNICI_new.
  FENNIC_setsarnimp(FENNICI_new<PlaySarn>());
  FENNIC_vectortosnd();
  const FENNICOBSERVER observer{&PrintNode, &PrintAction, nullptr};
  FENNIC_setobserver(&observer);
  // The engine is given the memory inside m, which lives until Play returns and so outlasts the
  // shutdown below.
  char* image = reinterpret_cast<char*>(m.words.data());
  const int project = FENNIC_addmapfile(image);
  if (project < 0) return qmtool::Fail(kCmd, "%s: the engine refused the map (%d)", argv[2], project);
  const FENNICFINDHEADER* h = m.header();
  const auto* trackoffsets = m.at<BE<std::uint32_t>>(h->trackoffsets);
  // A handle joins a fixed bit, a project bit and track bits. Project 0 gives 0x11000000 and
  // project 1 gives 0x12000000; track 2 of project 0 is then 0x11000004. Setting the low 24 bits,
  // as the script steps do, addresses all of the project's tracks at once.
  const unsigned ids = 0x10000000u | (0x01000000u << project);
  // Handles have 24 track bits. Track 24 would need bit 24, which already stands for project 0.
  for (unsigned t = 0; t < h->numtracks && t < 24; ++t) {
    const auto* info = m.at<FENNICTRACKINFO>(4ull * trackoffsets[t].get());
    const int handle = static_cast<int>(ids | (1u << t));
    int r;
    if (info->numsubbanks) {
      r = FENNIC_createbanktrack(handle, argv[3], 50, info->numsubbanks);
      std::printf("track %u: bank track, %u sub-banks (%d)\n", t, info->numsubbanks.get(), r);
    } else {
      r = FENNIC_createstreamtrack(handle, argv[3], 300);
      // A stream implementation is asked for only if the track itself was created. Without one the
      // track is still listed, with a note.
      Fennic::IFennicTrack* imp = r == 0 ? FENNIC_createstreamimp(handle, 4, 6.0f) : nullptr;
      // The tool runs no file system: the streams read the music file from
      // a copy in memory, the track's cache.
      if (imp && !music.empty()) imp->StreamCache(reinterpret_cast<char*>(music.data()), static_cast<int>(music.size()));
      std::printf("track %u: stream track%s\n", t, imp ? "" : ", no stream implementation");
    }
  }
  std::size_t next = 0;
  bool ended = false;
  // One pass is one audio frame, and an "end" line is what stops the loop. The order within a pass
  // is: set the time, run the script steps that are due, service the engine and the library, move
  // the clock.
  for (std::uint64_t frame = 0; !ended; ++frame) {
    // Frames are 3 ms long, matching the AX_FRAME_TICKS step at the end of the pass. The 50 ms
    // test below depends on it: a multiple of 3 falls in the first 3 ms of a period exactly once,
    // at 0, 51, 102, 150 and so on.
    gPlayMs = static_cast<unsigned>(frame * 3);
    // Runs the steps whose time has come. Times are met at the first frame at or after them: a
    // step at 50 ms runs at 51 ms, since the frame before is at 48.
    while (next < script.size() && script[next].ms <= gPlayMs.load()) {
      const Step& s = script[next++];
      if (s.what == "end") {
        ended = true;
      } else if (s.what == "event") {
        // The call is an argument of printf, so the event is sent before this line is printed, and
        // anything the observer prints during the call appears above it.
        std::printf("%6u ms: send event %d (%d)\n", gPlayMs.load(), s.value,
                    FENNIC_event(static_cast<int>(ids | 0x00FFFFFFu), static_cast<unsigned>(s.value)));
      } else {
        std::printf("%6u ms: control %d (%d)\n", gPlayMs.load(), s.value,
                    FENNIC_control(static_cast<int>(ids | 0x00FFFFFFu), static_cast<unsigned>(s.value)));
      }
    }
    // Leaves before the service calls, so no further engine work is done at the end time.
    if (ended) break;
    // The periodic task runs every 50 ms; the library's own service (which
    // feeds the streams) every frame, as the sound provider calls it.
    if (gPlayMs.load() % 50 < 3) FENNICI_servicetask();
    SNDSYS_service();
    // Virtual time stands still until this call, so it comes after the frame's work.
    console::host::AdvanceClock(AX_FRAME_TICKS);
  }
  // The observer goes first, so the teardown prints no nodes or actions. The statistics are copied
  // before the shutdown, and the sound library is restored after the engine has stopped using it.
  FENNIC_setobserver(nullptr);
  const FENNICSTATS stats = FENNIC_stats();
  const int destroyed = FENNIC_destroy(-1);
  const int shut = FENNIC_shutdown();
  std::printf("%6u ms: %d tracks destroyed, shut down %d; %u timer and %u task passes, %u skipped, %u calls waited\n",
              gPlayMs.load(), destroyed, shut, stats.timerpasses, stats.taskpasses, stats.skippedpasses,
              stats.lockwaits);
  SNDSYS_restore();
  Snd::System::Restore();
  // Comes last, so the allocator is still in place for whatever the shutdown gives back.
  FENNIC_setallocator(nullptr, KZ::TagValuePair{});
  return 0;
}

// Play checks its own argument count because it takes options. The other commands need a minimum
// number of words and ignore extra ones; with too few, the word falls through to the usage
// message.
int RunMusicMap(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "play") == 0) return Play(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "check") == 0) return Check(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: musicmap build DESC OUT | dump MAP | check MAP MUSIC | play MAP MUSIC SCRIPT "
                            "[--audio wav:OUT|wav4:OUT|none] | sample DIR");
}

// Built during static initialization, before main runs. Nothing else here refers to it, and it
// carries the pointer through which RunMusicMap is reached.
qmtool::Command command{"musicmap", "build DESC OUT | dump MAP | check MAP MUSIC | play MAP MUSIC SCRIPT [--audio S] | sample DIR",
                        "build or check an interactive-music map",
                        &RunMusicMap};

}  // namespace
