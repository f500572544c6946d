#pragma once
// Shared pieces of the Vornic tests: sample data of several kinds, an
// allocator that counts what it hands out, and helpers over the encoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "platform/allocator/allocator.h"
#include "platform/compression/vornic_deflate.h"
#include "platform/compression/vornic_format.h"

namespace vornic_test {

using Bytes = std::vector<std::uint8_t>;

// Small deterministic generator, so every run sees the same data.
struct Lcg {
  std::uint64_t state;
  explicit Lcg(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

inline Bytes RandomBytes(std::size_t n, std::uint64_t seed) {
  Lcg rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng.Next());
  return out;
}

// Words drawn from a small vocabulary: what level text and scripts look like.
inline Bytes TextBytes(std::size_t n, std::uint64_t seed) {
  static const char* const kWords[] = {
      "the ",    "stream ", "section ", "of ",      "a ",    "city ",  "zone ", "loads ",   "while ",
      "player ", "drives ", "north.\n", "mission ", "door ", "opens ", "and ",  "texture ", "dictionary "};
  Lcg rng(seed);
  Bytes out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const char* w = kWords[rng.Next() % (sizeof(kWords) / sizeof(kWords[0]))];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

// Fixed-size records with counters, small ints and floats.
inline Bytes TableBytes(std::size_t n, std::uint64_t seed) {
  Lcg rng(seed);
  Bytes out;
  out.reserve(n + 32);
  for (std::uint32_t id = 0; out.size() < n; ++id) {
    const std::uint32_t words[6] = {id, 0x9A8E0000u | (rng.Next() & 0xF),         rng.Next() & 0xFF,
                                    0,  0x3F800000u + ((rng.Next() & 0x3) << 20), id * 48};
    for (std::uint32_t w : words) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(w >> s));
    }
  }
  out.resize(n);
  return out;
}

// Smooth gradients with a little noise, like texture data.
inline Bytes TextureBytes(std::size_t n, std::uint64_t seed) {
  Lcg rng(seed);
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t x = i % 256, y = i / 256;
    out[i] = static_cast<std::uint8_t>((x + y) / 2 + (rng.Next() % 3));
  }
  return out;
}

// Long runs of one byte, changing now and then.
inline Bytes RunBytes(std::size_t n, std::uint64_t seed) {
  Lcg rng(seed);
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    const std::size_t run = 1 + rng.Next() % 5000;
    out.insert(out.end(), run, static_cast<std::uint8_t>(rng.Next()));
  }
  out.resize(n);
  return out;
}

// An IAllocator over malloc that counts live blocks and references, and can
// be told to fail from some allocation on.
class TestAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    if (failFrom >= 0 && allocations >= failFrom) return nullptr;
    ++allocations;
    ++live;
    lastSize = size;
    return std::malloc(size == 0 ? 1 : size);
  }
  void Free(void* p, std::size_t) override {
    if (p == nullptr) return;
    --live;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }

  int allocations = 0;
  int live = 0;
  int refs = 0;
  int failFrom = -1;
  std::size_t lastSize = 0;
};

// Compresses with the encoder at a level; the output buffer is exactly the
// compressor's bound.
inline Bytes Encode(const Bytes& in, int level) {
  TULM::Common::DefaultICoreAllocator core(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  KZ::Core::Codec::VornicDeflate codec(&core);
  codec.Init(level);
  Bytes out(in.size() + in.size() / 112 + 1024);
  codec.SetInputBuffer(in.data(), in.size());
  codec.SetOutputBuffer(out.data(), out.size());
  if (codec.Exec(0) != KZ::Core::Codec::STREAM_END) return {};
  out.resize(static_cast<std::size_t>(codec.mOutputBytes));
  return out;
}

// What the commands of a well-formed stream use.
struct CommandStats {
  std::size_t commands = 0;
  std::uint32_t maxDistance = 0;
  std::uint32_t maxLength = 0;
  std::size_t matchBytes = 0;
  std::size_t literalBytes = 0;
  bool sawEnd = false;
};

inline CommandStats WalkCommands(const Bytes& stream) {
  namespace V = KZ::Core::Codec::Vornic;
  CommandStats stats;
  V::Header h;
  if (!V::ReadHeader(stream.data(), stream.size(), &h)) return stats;
  std::size_t at = h.size;
  while (at < stream.size() && !stats.sawEnd) {
    if (stream.size() - at < V::CommandSize(stream[at])) break;
    const V::Command c = V::ParseCommand(stream.data() + at);
    ++stats.commands;
    at += c.size + c.literals;
    stats.literalBytes += c.literals;
    stats.matchBytes += c.length;
    if (c.length > stats.maxLength) stats.maxLength = c.length;
    if (c.distance > stats.maxDistance) stats.maxDistance = c.distance;
    stats.sawEnd = c.end;
  }
  return stats;
}

}  // namespace vornic_test
