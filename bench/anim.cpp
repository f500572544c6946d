// Motion decoding of one 60-bone frame in each encoding, beside the plain
// copy of an uncompressed frame and the frame cache's hit path; and the
// frame cache beside an std::unordered_map with an LRU list of the same
// capacity, on hits and on misses, in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

#include "animation/anim_frame_cache.h"
#include "animation/motion_decode.h"
#include "foundation/default_allocator.h"
#include "writers/motion_encoder.h"

namespace {

using namespace quillmoor::writers;

constexpr int kBones = 60;
constexpr int kFrames = 60;

// A walk cycle's worth of motion: every bone turns on all three axes and
// moves a little, one bone holds still.
MotionTracks Tracks() {
  MotionTracks t;
  t.numFrames = kFrames;
  t.bones.resize(kBones);
  for (int b = 0; b < kBones; ++b)
    for (int frame = 0; frame < kFrames; ++frame) {
      const int f = b == 7 ? 0 : frame;
      const float s = std::sin(0.1f * f + 0.3f * b);
      MotionKey k;
      k.pitch = 0.2f * s;
      k.yaw = 0.1f * std::cos(0.1f * f + b);
      k.roll = 0.15f * s * s;
      k.translation = {0.1f * b, 0.05f * s, b == 0 ? 0.02f * f : 0.0f};
      t.bones[static_cast<std::size_t>(b)].push_back(k);
    }
  return t;
}

const MotionTracks& SharedTracks() {
  static const MotionTracks t = Tracks();
  return t;
}

void Decode(benchmark::State& state, const EncodedMotion& m, bool fractional) {
  const KZ::WQT::MotionData d{m.data.data(), m.data.size(), m.compression, nullptr, 0};
  KZ::WQT::Flags8 flags[kBones];
  std::memset(flags, 0x03, sizeof flags);
  ChrCntl_Transform out[kBones];
  int frame = 0;
  for (auto _ : state) {
    const float x = static_cast<float>(frame) + (fractional ? 0.5f : 0.0f);
    int n = 0;
    switch (KZ::WQT::MotionKind(d)) {
      case 0: n = KZ::WQT::SKA_DecodeFrame(d, frame, flags, kBones, out, kBones); break;
      case 1: n = KZ::WQT::Tricky_DecodeFrame(d, x, flags, kBones, out, kBones); break;
      default: n = KZ::WQT::Uncompressed_DecodeFrame(d, frame, kBones, out, kBones); break;
    }
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
    frame = (frame + 1) % (kFrames - 1);
  }
  state.counters["ns_per_bone"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBones,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DecodeSka(benchmark::State& state) { Decode(state, EncodeSkaMotion(SharedTracks()), false); }
void BM_DecodeSkaPacked(benchmark::State& state) {
  Decode(state, EncodeSkaMotion(SharedTracks(), SkaOptions{true, {}, ""}), false);
}
void BM_DecodeTricky(benchmark::State& state) { Decode(state, EncodeTrickyMotion(SharedTracks()), true); }
void BM_DecodeTrickyU16(benchmark::State& state) {
  Decode(state, EncodeTrickyMotion(SharedTracks(), TrickyOptions{TrickySamples::kU16, false}), true);
}
void BM_DecodeUncompressed(benchmark::State& state) { Decode(state, EncodeUncompressedTracks(SharedTracks()), false); }

// A frame of the same 60 bones found in the frame cache and copied out.
void BM_CacheHitCopy(benchmark::State& state) {
  KZ::WQT::AnimFrameCache cache(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 1536, 0x40000, 12);
  ChrCntl_AnimFrame* f = nullptr;
  cache.CacheFrame(1, 1, 0, kBones, &f);
  std::memset(static_cast<void*>(f), 0, KZ::WQT::AnimFrameCache::FrameBytes(kBones));
  ChrCntl_Transform out[kBones];
  for (auto _ : state) {
    cache.CacheFrame(1, 1, 0, kBones, &f);
    std::memcpy(out, f->transform, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["ns_per_bone"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBones,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The counterpart cache: keys in an unordered_map, entries in an LRU list,
// frames in buffers of their own, oldest evicted at capacity.
struct Key {
  std::uint32_t id1, id2;
  std::int32_t frame, bones;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return (std::size_t{k.id1} * 0x9E3779B1u) ^ (std::size_t{k.id2} << 16) ^ (static_cast<std::size_t>(k.frame) * 31u) ^
           static_cast<std::size_t>(k.bones);
  }
};
class StdFrameCache {
 public:
  explicit StdFrameCache(std::size_t capacity) : capacity_(capacity) { map_.reserve(capacity); }
  bool CacheFrame(const Key& key, std::uint8_t** out) {
    if (auto it = map_.find(key); it != map_.end()) {
      lru_.splice(lru_.end(), lru_, it->second);
      *out = it->second->buffer.data();
      return true;
    }
    if (map_.size() >= capacity_) {
      map_.erase(lru_.front().key);
      lru_.pop_front();
    }
    lru_.push_back(Entry{key, std::vector<std::uint8_t>(static_cast<std::size_t>(key.bones) * 32 + 32)});
    map_.emplace(key, std::prev(lru_.end()));
    *out = lru_.back().buffer.data();
    return false;
  }

 private:
  struct Entry {
    Key key;
    std::vector<std::uint8_t> buffer;
  };
  std::size_t capacity_;
  std::list<Entry> lru_;
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> map_;
};

// Entries of 60 bones: 2,112 bytes, so the 262,144-byte ring holds 124.
constexpr int kCapacity = 0x40000 / (kBones * 32 + 32);

void BM_FrameCacheHits_Quillmoor(benchmark::State& state) {
  KZ::WQT::AnimFrameCache cache(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 1536, 0x40000, 12);
  ChrCntl_AnimFrame* f = nullptr;
  for (int i = 0; i < kCapacity; ++i) cache.CacheFrame(7, 9, i, kBones, &f);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.CacheFrame(7, 9, i, kBones, &f));
    benchmark::DoNotOptimize(f);
    i = (i + 37) % kCapacity;
  }
}

void BM_FrameCacheHits_Std(benchmark::State& state) {
  StdFrameCache cache(kCapacity);
  std::uint8_t* f = nullptr;
  for (int i = 0; i < kCapacity; ++i) cache.CacheFrame({7, 9, i, kBones}, &f);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.CacheFrame({7, 9, i, kBones}, &f));
    benchmark::DoNotOptimize(f);
    i = (i + 37) % kCapacity;
  }
}

void BM_FrameCacheMisses_Quillmoor(benchmark::State& state) {
  KZ::WQT::AnimFrameCache cache(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 1536, 0x40000, 12);
  ChrCntl_AnimFrame* f = nullptr;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.CacheFrame(7, 9, i++, kBones, &f));
    benchmark::DoNotOptimize(f);
  }
}

void BM_FrameCacheMisses_Std(benchmark::State& state) {
  StdFrameCache cache(kCapacity);
  std::uint8_t* f = nullptr;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.CacheFrame({7, 9, i++, kBones}, &f));
    benchmark::DoNotOptimize(f);
  }
}

BENCHMARK(BM_DecodeSka);
BENCHMARK(BM_DecodeSkaPacked);
BENCHMARK(BM_DecodeTricky);
BENCHMARK(BM_DecodeTrickyU16);
BENCHMARK(BM_DecodeUncompressed);
BENCHMARK(BM_CacheHitCopy);
BENCHMARK(BM_FrameCacheHits_Quillmoor);
BENCHMARK(BM_FrameCacheHits_Std);
BENCHMARK(BM_FrameCacheMisses_Quillmoor);
BENCHMARK(BM_FrameCacheMisses_Std);

}  // namespace

BENCHMARK_MAIN();
