// Fuzz target for the chunk-stream parser: the input is taken as a memory
// source of sarncore chunks and streamed through rings of a few sizes with
// one and two taps, a consumer that holds chunks back and releases them out
// of order, and a cancel. (A chunk is released once: once freed its space
// may hold new chunks at once.) Every handed-out chunk must lie inside the ring,
// the stream must never hang or stall, and a length-0 source must be
// walked correctly whenever its end chunk lies inside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sarncore/stream.h"
#include "fuzz_check.h"

namespace {

constexpr std::uint32_t kEnd = 0x20444E45;  // "END "

using qmfuzz::Check;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Config {
  int ring;
  int taps;
  std::uint32_t mask, value;
  int tapForMatch;  // the first filter's tap; the catch-all goes to the last tap
  bool cancelFirst;
};

// Whether the stream's length-0 walk over the input stays inside it.
bool WalkStaysInside(const std::uint8_t* data, std::size_t size, std::uint32_t capacity) {
  std::size_t at = 0;
  for (;;) {
    if (size - at < 8) return false;
    const std::uint32_t type = Le32(data + at);
    const std::uint32_t chunk = Le32(data + at + 4);
    if (chunk < 8 || chunk >= 0x1000000 || chunk > capacity) return true;  // the walk stops before it
    if (chunk > size - at) return false;  // the source would run past the input
    if (type == kEnd) return true;
    at += chunk;
    if (at == size) return false;
  }
}

void Run(const std::uint8_t* data, std::size_t size, const Config& cfg) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(STREAM_overhead(4, 2, cfg.taps) + cfg.ring));
  STREAMHANDLE h = STREAM_create(4, 2, cfg.taps, block.data(), static_cast<int>(block.size()));
  Check(h != nullptr);
  STREAM_setfilter(h, 1, cfg.mask, cfg.value, cfg.tapForMatch);
  STREAM_setfilter(h, 2, 0, 0, cfg.taps);
  const std::uint8_t* ringStart = h->stream->actualbufferstart;
  const std::uint8_t* ringEnd = h->stream->bufferend;

  // An exact-size copy, so the sanitizers see any read past the source.
  std::uint8_t* source = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(source, data, size);
  // A length of 0 asks for the walk, so an empty input is only walked (when safe).
  const int first = size ? STREAM_queuemem(h, source, static_cast<int>(size), kEnd) : 0;
  Check(size == 0 || first != 0);
  if (WalkStaysInside(source, size, static_cast<std::uint32_t>(h->stream->capacity)))
    Check(STREAM_queuemem(h, source, 0, kEnd) != 0);
  if (cfg.cancelFirst && first) STREAM_cancelrequest(h, first);

  struct Held {
    STREAMHANDLE tap;
    STREAMCHUNKHDR* chunk;
  };
  std::vector<Held> held;
  std::size_t handed = 0;
  const std::size_t limit = size / 8 + 64;
  for (std::size_t round = 0;; ++round) {
    Check(round < 4 * limit);  // a stream that neither ends nor waits for us is stuck
    bool any = false;
    for (int t = 1; t <= cfg.taps; ++t) {
      STREAMHANDLE tap = STREAM_taphandle(h, t);
      while (STREAMCHUNKHDR* c = STREAM_get(tap)) {
        any = true;
        const auto* p = reinterpret_cast<const std::uint8_t*>(c);
        const std::uint32_t chunkSize = Le32(p + 4);
        Check(p >= ringStart && chunkSize >= 8 && chunkSize < 0x1000000 && p + chunkSize <= ringEnd);
        volatile std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < chunkSize; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
        ++handed;
        Check(handed <= 2 * limit);
        // Hold every third chunk back for a while.
        if (handed % 3 == 0) held.push_back({tap, c});
        else STREAM_release(tap, c);
      }
    }
    if (!any) {
      if (!held.empty()) {
        // Release newest first: out of order.
        for (auto it = held.rbegin(); it != held.rend(); ++it) STREAM_release(it->tap, it->chunk);
        held.clear();
        continue;
      }
      const int state = STREAM_state(h);
      if (state == STREAM_IDLE) break;
      Check(false);  // stopped with nothing held: a stall
    }
  }
  for (int t = 1; t <= cfg.taps; ++t) Check(STREAM_isendofstream(STREAM_taphandle(h, t)));
  Check(h->stream->bufferusage == 0);
  STREAM_kill(h);
  STREAM_destroy(h);
  std::free(source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static const Config configs[] = {
      {6144, 1, 0, 0, 1, false},
      {9000, 2, 0xFF, 'V', 1, false},
      {20000, 2, 1, 1, 2, true},
      {7000, 2, 0xFFFF0000u, 0, 1, false},
  };
  for (const Config& c : configs) Run(data, size, c);
  return 0;
}
