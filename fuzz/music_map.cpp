// Fuzz target for the music map validator, registration and the engine's
// lookups: whatever the validator accepts registers as a project, and every
// node, event, track and sample the lookups yield lies inside the image.
#include "music_fuzz_support.h"

// Lookups whose results go unchecked are called for the memory they touch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Fennic;
  std::vector<std::uint32_t> words = music_fuzz::Aligned(data, size);
  auto* image = reinterpret_cast<char*>(words.data());
  const auto bytes = static_cast<std::uint32_t>(size);
  char message[160];
  if (FENNIC_validatemap(image, bytes, message, sizeof message) < 0) return 0;
  // Declared after words, so it is destroyed first and shuts down while the image still exists.
  music_fuzz::Engine engine;
  const int project = FENNIC_addmapfile(image);
  music_fuzz::Check(project >= 0 && project < 4);
  const auto* h = reinterpret_cast<const FENNICFINDHEADER*>(image);
  auto inside = [&](const void* p, std::size_t n) {
    const auto* q = static_cast<const char*>(p);
    // The end is exclusive: in a 400-byte map, 16 bytes at offset 384 pass and at 388 fail.
    return q >= image && q + n <= image + h->mapfilelen;
  };
  music_fuzz::Check(FENNICI_lock());
  // Selects a project before the lookups, which take only indexes or event IDs and name no map.
  music_fuzz::Check(FENNICI_switchproject(0, 0xFFFFFFFFu) != 0);
  // Runs one step past both ends: with 3 nodes, -1 and 3 must give null and 0 to 2 must not.
  for (int n = -1; n <= h->numnodes; ++n) {
    const FENNICFINDNODE* node = FENNICI_getnode(n);
    music_fuzz::Check((node != nullptr) == (n >= 0 && n < h->numnodes));
    if (!node) continue;
    music_fuzz::Check(inside(node, sizeof *node + 4u * node->numbranches()));
    FENNICI_sampleoffset(n);
    FENNICI_sampleduration(n);
    for (int control : {0, 64, 127}) {
      // The result is passed on unchecked, so the next two calls must cope with whatever it
      // returns.
      const int next = FENNICI_nextnode(n, control, 0);
      FENNICI_routenode(n, next);
      FENNICI_enternode(n, next, control, 0);
    }
  }
  for (int e = 0; e < h->numevents; ++e) {
    const auto* offsets = reinterpret_cast<const BE<std::uint16_t>*>(image + h->eventoffsets);
    // Offsets count 4-byte units, so a stored 10 means byte 40.
    const auto* event = reinterpret_cast<const FENNICEVENT*>(image + 4u * offsets[e].get());
    // Searched by ID, so a repeated ID may yield a different event from entry e; only its bounds
    // are checked.
    FENNICEVENT* found = FENNICI_getevent(event->eventID(), 0xFFFFFF);
    music_fuzz::Check(found && inside(found, found->size()));
    FENNICI_getevent(event->eventID(), 0xFFFF);
  }
  for (int t = 0; t <= h->numtracks; ++t) {
    const FENNICTRACKINFO* info = FENNICI_gettrackinfo(t);
    // The sub-bank records follow the track info directly, so the check covers them too.
    if (info) music_fuzz::Check(inside(info, sizeof *info + sizeof(FENNICSUBBANKINFO) * info->numsubbanks));
    FENNICI_bytesperms(t);
  }
  FENNICI_unlock();
  // The same map again: a second instance.
  music_fuzz::Check(FENNIC_addmapfile(image) == project);
  return 0;
}
