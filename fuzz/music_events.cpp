// Fuzz target for an event run on a fuzzed map: every track of a map the
// validator accepts streams, every event is sent, and a bounded number of
// timer and task passes walk the nodes and run the actions. Nothing may
// read or write outside the image, the heaps or the queues, and the engine
// shuts down with every block given back.
#include "music_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Fennic;
  std::vector<std::uint32_t> words = music_fuzz::Aligned(data, size);
  auto* image = reinterpret_cast<char*>(words.data());
  if (FENNIC_validatemap(image, static_cast<std::uint32_t>(size)) < 0) return 0;
  music_fuzz::Engine engine;
  const int project = FENNIC_addmapfile(image);
  music_fuzz::Check(project >= 0);
  const auto* h = reinterpret_cast<const FENNICFINDHEADER*>(image);
  const unsigned ids = (0x10000000u | (0x01000000u << project));
  char file[] = "music/score.mus";
  for (int t = 0; t < h->numtracks && t < 3; ++t) {
    const int handle = static_cast<int>(ids | (1u << t));
    if (t == 2) {
      FENNIC_createbanktrack(handle, file, 50, 2);
    } else if (FENNIC_createstreamtrack(handle, file, 300) == 0) {
      FENNIC_createstreamimp(handle, 4, 2.0f);
    }
  }
  const auto* offsets = reinterpret_cast<const BE<std::uint16_t>*>(image + h->eventoffsets);
  for (int e = 0; e < h->numevents; ++e) {
    const auto* event = reinterpret_cast<const FENNICEVENT*>(image + 4u * offsets[e].get());
    FENNIC_event(static_cast<int>(ids | 7), event->eventID());
    engine.Run(3);
  }
  FENNIC_control(static_cast<int>(ids | 7), 100);
  engine.Run(200);
  for (FENNICFINDERSTATE* s : g.pfstates) {
    if (!s) continue;
    music_fuzz::Check(s->eventindex >= 0 && s->eventindex <= kEventQueueSize);
    for (int i = 0; i < s->eventindex; ++i) music_fuzz::Check(s->eventqueue[i] != nullptr);
  }
  return 0;
}
