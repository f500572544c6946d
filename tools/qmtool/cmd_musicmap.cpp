// qmtool musicmap: "dump MAP" prints a music map's fields and refuses a
// damaged one; "check MAP MUSIC" validates the map and checks every node
// stream of its stream tracks against the music file; "sample DIR" writes
// sample maps (the fuzz seeds in fuzz/corpus/music_map and music_events).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "music/fennic_map.h"
#include "qmtool/command.h"
#include "writers/music_map_writer.h"

namespace {

constexpr const char* kCmd = "musicmap";

namespace W = quillmoor::writers;

// The file in 4-byte aligned memory, validated.
struct LoadedMap {
  std::vector<std::uint32_t> words;
  std::size_t size = 0;
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(words.data()); }
  const FENNICFINDHEADER* header() const { return reinterpret_cast<const FENNICFINDHEADER*>(words.data()); }
  template <typename T>
  const T* at(std::uint64_t offset) const {
    return reinterpret_cast<const T*>(bytes() + offset);
  }
};

bool Load(const char* path, LoadedMap* map) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return false;
  map->size = bytes.size();
  map->words.assign(bytes.size() / 4 + 1, 0);
  std::memcpy(map->words.data(), bytes.data(), bytes.size());
  char message[160] = {};
  if (FENNIC_validatemap(map->words.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message) < 0) {
    qmtool::Fail(kCmd, "%s: %s", path, message);
    return false;
  }
  return true;
}

const char* kActionNames[] = {"NONE",     "CONDITION", "WAITTIME", "WAITBEAT",   "BRANCHTO",   "FADE",
                              "DRYFADE",  "SFXFADE",   "SETVALUE", "EVENT",      "FILTER",     "FILTER",
                              "FILTER",   "CALLBACK",  "CALC",     "PAUSE",      "LOADBANK",   "PITCHFADE",
                              "STRETCHFADE"};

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
  const auto* nodeoffsets = m.at<BE<std::uint16_t>>(h->nodeoffsets);
  for (unsigned n = 0; n < h->numnodes; ++n) {
    const auto* node = m.at<FENNICFINDNODE>(4ull * nodeoffsets[n].get());
    std::printf("node %u: index %d trackID %u sectionID %u repeat %d routerID %u numbranches %u controller %u beats %u "
                "bars %u partID %d synchevery %u synchoffset %u notes %u synch %u extra 0x%08X",
                n, node->index(), node->trackID(), node->sectionID(), node->repeat(), node->routerID(),
                node->numbranches(), node->controller(), node->beats(), node->bars(), node->partID(),
                Fennic::Field(node->w8, 12, 4), Fennic::Field(node->w8, 8, 4), node->notes(), node->synch(),
                node->extra.get());
    if (node->index() == -3) {
      std::printf(" (eventID 0x%06X)\n", node->sendeventID());
    } else {
      std::printf(" (forcesynch %d playbeats %d)\n", node->forcesynch(), node->playbeats());
    }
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
  if (h->numrouters) {
    const auto* table = m.at<BE<std::int32_t>>(h->noderouters);
    for (unsigned r = 1; r <= h->numrouters; ++r) {
      std::printf("router %u:", r);
      for (std::int32_t k = table[r - 1]; k < table[r]; ++k) {
        const std::uint32_t entry = m.at<BE<std::uint32_t>>(4ull * static_cast<std::uint32_t>(k))->get();
        std::printf(" %d->%u", static_cast<std::int16_t>(entry >> 16), entry & 0xFFFF);
      }
      std::printf("\n");
    }
  }
  const auto* trackoffsets = m.at<BE<std::uint32_t>>(h->trackoffsets);
  for (unsigned t = 0; t < h->numtracks; ++t) {
    const auto* info = m.at<FENNICTRACKINFO>(4ull * trackoffsets[t].get());
    std::printf("track %u: startingsample %u numsubbanks %u purgemode %u muschecksum 0x%08X maxaram %u maxmram %u\n", t,
                info->startingsample.get(), info->numsubbanks.get(), info->purgemode.get(), info->muschecksum.get(),
                info->maxaram.get(), info->maxmram.get());
    const auto* sub = reinterpret_cast<const FENNICSUBBANKINFO*>(info + 1);
    for (unsigned s = 0; s < info->numsubbanks; ++s)
      std::printf("  subbank %u: muschecksum 0x%08X priority %u aramsize %u mramsize %u\n", s, sub[s].muschecksum.get(),
                  sub[s].priority.get(), sub[s].aramsize.get(), sub[s].mramsize.get());
  }
  const std::uint32_t samples = (h->mapfilelen - h->sampleoffsets) / sizeof(FENNICFINDSAMPLE);
  const auto* sample = m.at<FENNICFINDSAMPLE>(h->sampleoffsets);
  for (unsigned s = 0; s < samples; ++s)
    std::printf("sample %u: offset %u (0x%08X) duration %u\n", s, sample[s].offset.get(), sample[s].offset.get(),
                sample[s].duration.get());
  return 0;
}

// Each sample of a stream track is a stream ('SCHl' first) that starts in the
// music file before the next one.
int Check(const char* mapPath, const char* musicPath) {
  LoadedMap m;
  if (!Load(mapPath, &m)) return 1;
  std::vector<std::uint8_t> music;
  if (!qmtool::ReadFile(kCmd, musicPath, &music)) return 1;
  const FENNICFINDHEADER* h = m.header();
  const std::uint32_t count = (h->mapfilelen - h->sampleoffsets) / sizeof(FENNICFINDSAMPLE);
  const auto* sample = m.at<FENNICFINDSAMPLE>(h->sampleoffsets);
  const auto* trackoffsets = m.at<BE<std::uint32_t>>(h->trackoffsets);
  int bad = 0;
  int checked = 0;
  for (unsigned t = 0; t < h->numtracks; ++t) {
    const auto* info = m.at<FENNICTRACKINFO>(4ull * trackoffsets[t].get());
    if (info->numsubbanks) continue;
    std::uint32_t end = count;
    if (t + 1 < h->numtracks) end = m.at<FENNICTRACKINFO>(4ull * trackoffsets[t + 1].get())->startingsample;
    for (std::uint32_t s = info->startingsample; s < end && s < count; ++s) {
      ++checked;
      const std::uint64_t at = 128ull * sample[s].offset;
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
  if (bad) return qmtool::Fail(kCmd, "%s: %d of %d node streams do not match %s", mapPath, bad, checked, musicPath);
  std::printf("%s: %d node streams in %s\n", mapPath, checked, musicPath);
  return 0;
}

W::MusicNodeDesc Node(int index, int track, std::vector<W::MusicBranchDesc> branches, int part = 0) {
  W::MusicNodeDesc n;
  n.index = index;
  n.trackID = track;
  n.partID = part;
  n.branches = std::move(branches);
  return n;
}

int Sample(const char* dir) {
  constexpr std::uint32_t kT0 = 0x01000001, kT1 = 0x01000002;
  // A ring of three nodes behind a part entry, started by event 1.
  W::MusicMapDesc ring;
  ring.generateID = 1;
  ring.nodes = {Node(0, 0, {{0, 127, 1}}), Node(1, 0, {{0, 127, 2}}), Node(2, 0, {{0, 127, 3}}),
                Node(3, 0, {{0, 63, 1}, {64, 127, 2}})};
  ring.tracks = {W::MusicTrackDesc{}};
  ring.samples = {{0, 1000}, {100, 800}, {180, 1200}};
  W::MusicEventDesc start;
  start.eventID = 1;
  start.actions = {W::MusicBranchTo(kT0, 0)};
  ring.events = {start};

  // Markers, routers, variables and every action code.
  W::MusicMapDesc full = ring;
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
  full.nodes[3].routerID = 1;
  full.routers = {{{1, 4}, {4, 5}}};
  full.namedvars = {{"count", 0}, {"mood", 3}};
  full.tracks.push_back(W::MusicTrackDesc{});
  full.tracks[1].startingsample = 2;
  full.tracks[1].purgemode = 2;
  full.tracks[1].subbanks = {{0, 5, 1, 2}, {0, 9, 1, 2}};
  W::MusicEventDesc all;
  all.eventID = 2;
  all.priority = 3;
  all.expiry = 20000;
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
  shortMap.resize(shortMap.size() - 4);
  const qmtool::Seed seeds[] = {
      {"ring.fnd", W::WriteMusicMap(ring)},
      {"full.fnd", W::WriteMusicMap(full)},
      {"short.fnd", shortMap},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int RunMusicMap(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "check") == 0) return Check(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: musicmap dump MAP | check MAP MUSIC | sample DIR");
}

qmtool::Command command{"musicmap", "dump MAP | check MAP MUSIC | sample DIR", "check an interactive-music map",
                        &RunMusicMap};

}  // namespace
