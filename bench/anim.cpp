// Motion decoding of one 60-bone frame in each encoding, beside the plain
// copy of an uncompressed frame and the frame cache's hit path; the frame
// cache beside an std::unordered_map with an LRU list of the same capacity,
// on hits and on misses; and the per-frame evaluation of 40 characters of 60
// bones (a three-level blend tree and a secondary slot, then the bone
// matrices) beside a plain GLM loop over uncompressed keys (slerped poses,
// the same blends, a parent-first matrix loop), in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <memory>

#include "animation/anim_frame_cache.h"
#include "animation/anim_tree.h"
#include "animation/chr_cntl.h"
#include "animation/motion_decode.h"
#include "engine/core/hanim.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "writers/character_control_writer.h"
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
      // Bone 7 reads frame 0 for its whole track, so all 60 of its keys are equal and the encoders
      // get one constant track among the moving ones.
      const int f = b == 7 ? 0 : frame;
      const float s = std::sin(0.1f * f + 0.3f * b);
      MotionKey k;
      k.pitch = 0.2f * s;
      k.yaw = 0.1f * std::cos(0.1f * f + b);
      k.roll = 0.15f * s * s;
      // Bone 0 alone travels along z, 0.02 a frame, which comes to 1.18 at frame 59. Crowd names
      // the same bone as the game movement bone of its looping tree motions, so the two choices
      // belong together.
      k.translation = {0.1f * b, 0.05f * s, b == 0 ? 0.02f * f : 0.0f};
      t.bones[static_cast<std::size_t>(b)].push_back(k);
    }
  return t;
}

const MotionTracks& SharedTracks() {
  // Built on the first call and shared by the decode benchmarks after that, so they all encode the
  // same motion.
  static const MotionTracks t = Tracks();
  return t;
}

void Decode(benchmark::State& state, const EncodedMotion& m, bool fractional) {
  // The view borrows m's bytes and owns nothing. The callers pass a temporary, which lives until
  // the whole call expression ends, so the bytes outlast the loop.
  const KZ::WQT::MotionData d{m.data.data(), m.data.size(), m.compression, nullptr, 0};
  KZ::WQT::Flags8 flags[kBones];
  std::memset(flags, 0x03, sizeof flags);
  ChrCntl_Transform out[kBones];
  int frame = 0;
  for (auto _ : state) {
    // The half frame lands between two keys and so makes the decoder interpolate. Only case 1
    // reads x; the other two decoders take the whole frame number, so fractional has no effect on
    // them.
    const float x = static_cast<float>(frame) + (fractional ? 0.5f : 0.0f);
    int n = 0;
    switch (KZ::WQT::MotionKind(d)) {
      case 0: n = KZ::WQT::SKA_DecodeFrame(d, frame, flags, kBones, out, kBones); break;
      case 1: n = KZ::WQT::Tricky_DecodeFrame(d, x, flags, kBones, out, kBones); break;
      default: n = KZ::WQT::Uncompressed_DecodeFrame(d, frame, kBones, out, kBones); break;
    }
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
    // Wraps at 59, not 60: frame runs 0 to 58, so x reaches at most 58.5 and its right-hand
    // neighbour is still key 59, the last one.
    frame = (frame + 1) % (kFrames - 1);
  }
  // The counter is a rate turned upside down, so it holds seconds per bone, which the report
  // prints with an SI prefix. For example, 1,000,000 iterations in 0.6 s are 60,000,000 bones, or
  // 10 ns each.
  state.counters["ns_per_bone"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBones,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The encoding is done while the argument is built, before the timed loop starts, so only decoding
// is measured.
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
  // This first request puts the entry in the cache and the memset gives it defined contents. The
  // loop then asks for the same key, so what it times is the lookup and the copy.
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
// Equal keys hash alike because the same four fields feed both this and operator==. Different keys
// may collide, which the map settles by comparing them, so the mix affects speed and not
// correctness.
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return (std::size_t{k.id1} * 0x9E3779B1u) ^ (std::size_t{k.id2} << 16) ^ (static_cast<std::size_t>(k.frame) * 31u) ^
           static_cast<std::size_t>(k.bones);
  }
};
// The list is kept in order of use, oldest at the front, and the map holds an iterator to each
// list node. Both have one entry per key, so each insertion or eviction must touch both. The
// capacity must be at least 1, since a miss in a full cache reads the front of the list.
class StdFrameCache {
 public:
  explicit StdFrameCache(std::size_t capacity) : capacity_(capacity) { map_.reserve(capacity); }
  // Returns true on a hit, with out at the stored buffer, and false on a miss, with out at a new
  // zeroed buffer for the caller to fill. The pointer stays good until that entry is evicted.
  bool CacheFrame(const Key& key, std::uint8_t** out) {
    if (auto it = map_.find(key); it != map_.end()) {
      // Splicing relinks the node at the back without copying it or invalidating iterators, so the
      // iterator in the map still points at the right entry.
      lru_.splice(lru_.end(), lru_, it->second);
      *out = it->second->buffer.data();
      return true;
    }
    if (map_.size() >= capacity_) {
      // The map entry goes first because the key used to find it lives in the list node that
      // pop_front destroys.
      map_.erase(lru_.front().key);
      lru_.pop_front();
    }
    // For 60 bones the buffer is 1,952 bytes. Each miss pays for a heap allocation and for zeroing
    // it, which is part of the cost being compared.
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
    // 37 shares no factor with the 134 that kCapacity works out to, so the walk 0, 37, 74, 111, 14
    // and so on visits every cached frame number once before it repeats, without going through
    // them in order.
    i = (i + 37) % kCapacity;
  }
}

void BM_FrameCacheHits_Std(benchmark::State& state) {
  StdFrameCache cache(kCapacity);
  std::uint8_t* f = nullptr;
  // Fills the cache exactly to its capacity, so nothing has been evicted when the loop starts and
  // every lookup in it hits.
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
    // The frame number grows on each request, so no key comes twice and each lookup has to make a
    // new entry.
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

// ---------------------------------------------------------------------------
// The evaluation of many characters.

constexpr int kCharacters = 40;
constexpr int kTreeMotions = 4;  // the leaves of the blend tree
constexpr float kStep = 1.0f / 60.0f;

KZ::Allocator::IAllocator* BenchHeap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

// A skeleton whose bones hang from earlier ones (a spine with limbs).
int ParentOf(int b) { return b == 0 ? -1 : (b < 10 ? b - 1 : (b % 10 == 0 ? b / 2 : b - 1)); }

MotionTracks VariedTracks(int motion) {
  MotionTracks t = Tracks();
  for (auto& bone : t.bones)
    for (MotionKey& k : bone) {
      // Motion 0 stays as Tracks made it, while motion 4 has its pitch scaled by 1.8 and its roll
      // raised by 0.2. The leaves therefore differ and the blends have unequal poses to mix.
      k.pitch *= 1.0f + 0.2f * static_cast<float>(motion);
      k.roll += 0.05f * static_cast<float>(motion);
    }
  return t;
}

// A copy of the bytes starting on a 16-byte boundary, because the records are later used in place
// as structs. The storage owns the memory and data points into it, so data must not be freed or
// outlive the Blob.
struct Blob {
  std::unique_ptr<std::uint8_t[]> storage;
  std::uint8_t* data;
  explicit Blob(const std::vector<std::uint8_t>& bytes) : storage(new std::uint8_t[bytes.size() + 16]) {
    // Moves up to the next multiple of 16: an address ending in 8 gains 8, and one already aligned
    // gains 0 through the outer remainder. The shift is at most 15, which the 16 spare bytes
    // cover.
    data = storage.get() + (16 - reinterpret_cast<std::uintptr_t>(storage.get()) % 16) % 16;
    std::memcpy(data, bytes.data(), bytes.size());
  }
};

// One character record and bank, and 40 views over them, each with a
// hierarchy of its own and a secondary slot playing the upper-body state.
struct Crowd {
  KZ::WQT::SkeletonFilterCache filterCache{BenchHeap()};
  KZ::WQT::AnimFrameCache frameCache{BenchHeap(), 1536, 0x40000, 12};
  std::unique_ptr<Blob> character, bank;
  ChrCntl_ChrInfo_s* chr = nullptr;
  // The views keep raw pointers into the slots, matrices, mappings and hierarchies below, so a
  // Crowd has to stay where it was built.
  ChrCntl_AnimViewInfo_s views[kCharacters];
  ChrCntl_AnimViewInfo_s slots[kCharacters];
  std::vector<ZwMatrixTag> matrices[kCharacters];
  std::vector<std::uint8_t> mappings[kCharacters];
  ZpHAnimHierarchy hierarchies[kCharacters];
  // Fixed poses for BM_CrowdMatrices_Quillmoor, which builds matrices from them without evaluating
  // the tree.
  ChrCntl_AnimFrameRef frames[kCharacters];

  Crowd() {
    CharacterRecordContents c;
    SkeletonContents skeleton;
    skeleton.name = "body";
    for (int b = 0; b < kBones; ++b) skeleton.bones.push_back(BoneContents{"b" + std::to_string(b), ParentOf(b)});
    c.skeletons.push_back(skeleton);
    SkeletonFilterContents all{1, kBones, {}};
    for (int b = 0; b < kBones; ++b) all.connected.push_back(b);
    c.filters.push_back(all);
    // Filter 2 connects bones 30 to 59, the same half that GlmCrowd::Pose overlays. Moving the
    // split in one place means moving it in the other.
    SkeletonFilterContents upperBody{2, kBones, {}};
    for (int b = kBones / 2; b < kBones; ++b) upperBody.connected.push_back(b);
    c.filters.push_back(upperBody);
    character = std::make_unique<Blob>(WriteCharacterRecord(c));
    // The record is bytes until its pointers are hooked up in place, so this comes before the cast
    // and before Character_Init uses it.
    Character_HookUpPointers(character->data);
    chr = reinterpret_cast<ChrCntl_ChrInfo_s*>(character->data);
    KZ::WQT::Character_Init(chr, BenchHeap());

    MotionBankContents b;
    b.maxInstVars = 32;
    // Runs to kTreeMotions inclusive, making five motions: 0 to 3 are the leaves of the move tree
    // and 4 is the slot's.
    for (int m = 0; m <= kTreeMotions; ++m) {
      MotionContents motion;
      motion.id = 300u + static_cast<std::uint32_t>(m);
      motion.isLooping = 1;
      motion.skeletonFilterId = m == kTreeMotions ? 2 : 1;  // the slot's motion moves the upper body
      motion.gameMovementBone = m == kTreeMotions ? -1 : 0;
      motion.gameMovementFlags = 0x1 | 0x4 | 0x10;
      // Uncompressed keys keep decompression out of the crowd figures, as the GLM side also reads
      // plain keys.
      SetEncodedMotion(motion, EncodeUncompressedTracks(VariedTracks(m)));
      b.motions.push_back(motion);
    }
    // The motion argument is the position in the bank, 0 to 4 in the order of the loop above, and
    // not the id, which runs from 300 to 304.
    const auto leaf = [](int motion, int var) {
      AnimNodeContents n;
      n.kind = CHRCNTL_NODE_MOTION;
      n.numFramesInstVarIndex = static_cast<std::int16_t>(var);
      n.motion = motion;
      return n;
    };
    const auto blend = [](float ratio, int var, AnimNodeContents a, AnimNodeContents c2) {
      AnimNodeContents n;
      n.kind = CHRCNTL_NODE_BLEND;
      n.numFramesInstVarIndex = static_cast<std::int16_t>(var);
      n.info = {FloatWord(ratio)};
      n.children = {std::move(a), std::move(c2)};
      return n;
    };
    // The ratios 0.5, 0.3 and 0.4 are repeated in GlmCrowd::Pose. Both sides must keep the same
    // tree or the comparison no longer measures equal work.
    b.states.push_back(StateContents{
        "move", blend(0.4f, 0, blend(0.5f, 1, leaf(0, 3), leaf(1, 4)), blend(0.3f, 2, leaf(2, 5), leaf(3, 6)))});
    AnimNodeContents upper;
    upper.kind = CHRCNTL_NODE_SEQUENCE;
    upper.children = {leaf(4, 1)};
    b.states.push_back(StateContents{"wave", upper});
    bank = std::make_unique<Blob>(WriteMotionBank(b));
    ChrCntl_Motion_HookUpBankPointers(bank->data);
    auto* header = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(bank->data);
    Character_RegisterMotionBank(header);
    Character_AttachMotionBank(header, chr);

    // States are looked up by the hash of their name, so these strings must match the names given
    // to the two StateContents above.
    const int move = static_cast<int>(TULM::Common::HashString_SDBM("move"));
    const int wave = static_cast<int>(TULM::Common::HashString_SDBM("wave"));
    for (int i = 0; i < kCharacters; ++i) {
      ChrCntl_AnimViewInfo_s& v = views[i];
      Character_InitAnimViewInfo(&v, nullptr, chr);
      Character_InitAnimViewInfo(&slots[i], nullptr, chr);
      // Links the slot's view behind the main one. The wave transition below is requested through
      // the main view, not through the slot.
      v.next = &slots[i];
      v.flags &= ~kChrCntlView_NoTransitions;
      matrices[i].assign(kBones, ZwMatrixTag{});
      mappings[i].resize(kBones);
      // Bone n maps to matrix n. The entries are bytes, which is enough for 60 bones.
      for (int bone = 0; bone < kBones; ++bone) mappings[i][static_cast<std::size_t>(bone)] = static_cast<std::uint8_t>(bone);
      hierarchies[i] = ZpHAnimHierarchy{};
      hierarchies[i].numNodes = kBones;
      // A raw pointer into the vector sized above; resizing that vector later would leave the
      // hierarchy pointing at freed memory.
      hierarchies[i].pMatrixArray = matrices[i].data();
      v.pMappedHierarchy = &hierarchies[i];
      v.pSkeletonMapping = mappings[i].data();
      ChrCntl_Extensions_TransitionToStateById(&v, move, false, false);
      ChrCntl_Secondary_TransitionToStateById(&v, wave, 0, -1, false, false, false);
      // Characters run out of step, so they share few decoded frames.
      v.frameNum = 1.37f * static_cast<float>(i);
      // One step is taken here so that the first evaluation after the transitions falls in the
      // set-up and not in the timed loop.
      ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&v, kStep);
      for (ChrCntl_Transform& t : frames[i].frame.transform)
        t = ChrCntl_Transform{{0.1f, 0.2f, 0.0f, 0.97468f}, {0.1f, 0.0f, 0.0f, 1.0f}};
    }
  }
  ~Crowd() {
    for (int i = 0; i < kCharacters; ++i) {
      // Both pointers refer to memory that the Crowd itself owns, so they are cleared before the
      // view is torn down. The slot is then closed by its own call.
      views[i].pSkeletonMapping = nullptr;
      views[i].next = nullptr;
      Character_DeInitAnimViewInfo(&views[i]);
      Character_DeInitAnimViewInfo(&slots[i]);
    }
    auto* header = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(bank->data);
    // Undoes the set-up in reverse once no view is left: the bank leaves the character, then the
    // registry, and the character goes last. The blobs are freed only after this body ends, so
    // both records are still readable here.
    Character_DetachMotionBank(header, chr);
    Character_UnregisterMotionBank(header);
    ChrCntl_Motion_ForgetBank(header);
    KZ::WQT::Character_DeInit(chr, BenchHeap());
  }
};

void PerBone(benchmark::State& state) {
  // One iteration is 40 x 60 = 2,400 bones. The slots' bones are not counted extra, so their work
  // raises the time per bone on both sides.
  state.counters["ns_per_bone"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCharacters * kBones,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CrowdEvaluate_Quillmoor(benchmark::State& state) {
  Crowd crowd;
  for (auto _ : state) {
    for (ChrCntl_AnimViewInfo_s& v : crowd.views) ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&v, kStep);
    benchmark::DoNotOptimize(crowd.matrices[0].data());
  }
  PerBone(state);
  // Views that evaluated a frame (all of them, or the figure means nothing).
  int framed = 0;
  // A full count is 80, one for each of the 40 main views and 40 slots.
  for (int i = 0; i < kCharacters; ++i) {
    framed += (crowd.views[i].flags & kChrCntlView_NoFrame) == 0 ? 1 : 0;
    framed += (crowd.slots[i].flags & kChrCntlView_NoFrame) == 0 ? 1 : 0;
  }
  state.counters["views_framed"] = framed;
}

void BM_CrowdMatrices_Quillmoor(benchmark::State& state) {
  Crowd crowd;
  for (auto _ : state) {
    for (int i = 0; i < kCharacters; ++i)
      ChrCntl_BuildMatrices_BuildAnimationFrameMatrices(&crowd.views[i], &crowd.frames[i]);
    benchmark::DoNotOptimize(crowd.matrices[0].data());
  }
  PerBone(state);
}

// The counterpart: keys as glm quaternions and vectors, a pose sampled by
// slerping the two neighbouring keys, the same three blends and the upper
// half of the skeleton overlaid by the slot, then world = parent x local.
struct GlmKey {
  glm::quat q;
  glm::vec3 t;
};
struct GlmCrowd {
  std::vector<GlmKey> keys[kTreeMotions + 1];  // frame-major, kBones per frame
  float frame[kCharacters];
  std::vector<glm::mat4> world[kCharacters];
  GlmKey local[kBones];

  GlmCrowd() {
    for (int m = 0; m <= kTreeMotions; ++m) {
      const MotionTracks t = VariedTracks(m);
      for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < kBones; ++b) {
          // Bones vary fastest, so the key of a bone sits at frame x 60 + bone; frame 2, bone 5 is
          // entry 125. Sample depends on this order.
          const MotionKey& k = t.Key(static_cast<std::size_t>(b), f);
          const std::array<float, 4> q = MotionKeyRotation(k);
          // The glm constructor takes w first, while MotionKeyRotation returns it last, hence q[3]
          // in front.
          keys[m].push_back(GlmKey{glm::quat(q[3], q[0], q[1], q[2]), glm::vec3(k.translation[0], k.translation[1],
                                                                                 k.translation[2])});
        }
    }
    for (int i = 0; i < kCharacters; ++i) {
      frame[i] = 1.37f * static_cast<float>(i);
      world[i].resize(kBones);
    }
  }

  static GlmKey Mix(const GlmKey& a, const GlmKey& b, float w) {
    return GlmKey{glm::slerp(a.q, b.q, w), glm::mix(a.t, b.t, w)};
  }
  // Needs f from 0 up to but not including 59. At 10.25 it mixes keys 10 and 11 with weight 0.25;
  // from 58 the right-hand key wraps to 0, so key 59 is not read.
  GlmKey Sample(int motion, float f, int bone) const {
    const int left = static_cast<int>(f);
    const int right = (left + 1) % (kFrames - 1);
    const GlmKey* k = keys[motion].data();
    return Mix(k[left * kBones + bone], k[right * kBones + bone], f - static_cast<float>(left));
  }

  void Pose(int i) {
    frame[i] += 59.94f * kStep;
    // One step is about 0.999 frames, so a single subtraction is enough: 58.5 becomes 59.499 and
    // then 0.499. This keeps the frame in the range Sample needs.
    if (frame[i] >= kFrames - 1) frame[i] -= kFrames - 1;
    const float f = frame[i];
    for (int b = 0; b < kBones; ++b) {
      const GlmKey ab = Mix(Sample(0, f, b), Sample(1, f, b), 0.5f);
      const GlmKey cd = Mix(Sample(2, f, b), Sample(3, f, b), 0.3f);
      // The slot replaces the upper bones outright instead of mixing with them. Below it, the
      // translations of the four motions end up weighted 0.3, 0.3, 0.28 and 0.12.
      local[b] = b >= kBones / 2 ? Sample(4, f, b) : Mix(ab, cd, 0.4f);
    }
  }

  // Reads local, a scratch pose shared by all characters, so it builds from whichever Pose call
  // came last.
  void Matrices(int i) {
    glm::mat4* w = world[i].data();
    for (int b = 0; b < kBones; ++b) {
      glm::mat4 m = glm::mat4_cast(local[b].q);
      m[3] = glm::vec4(local[b].t, 1.0f);
      const int parent = ParentOf(b);
      // A single forward pass works because ParentOf gives a lower index than the bone's own, such
      // as 5 for bone 10, so the parent's world matrix is already this frame's.
      w[b] = parent < 0 ? m : w[parent] * m;
    }
  }
};

void BM_CrowdEvaluate_Glm(benchmark::State& state) {
  GlmCrowd crowd;
  for (auto _ : state) {
    for (int i = 0; i < kCharacters; ++i) {
      // Pose and Matrices have to alternate for each character, since the next Pose overwrites the
      // shared local pose.
      crowd.Pose(i);
      crowd.Matrices(i);
    }
    benchmark::DoNotOptimize(crowd.world[0].data());
  }
  PerBone(state);
}

void BM_CrowdMatrices_Glm(benchmark::State& state) {
  GlmCrowd crowd;
  // One pose serves all 40 characters, which leaves only the matrix loop to be timed.
  crowd.Pose(0);
  for (auto _ : state) {
    for (int i = 0; i < kCharacters; ++i) crowd.Matrices(i);
    benchmark::DoNotOptimize(crowd.world[0].data());
  }
  PerBone(state);
}

BENCHMARK(BM_CrowdEvaluate_Quillmoor);
BENCHMARK(BM_CrowdEvaluate_Glm);
BENCHMARK(BM_CrowdMatrices_Quillmoor);
BENCHMARK(BM_CrowdMatrices_Glm);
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
