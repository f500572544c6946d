/*
 * Checks the cache of decoded animation frames, first alone and then beneath the functions that
 * build a pose. The first tests drive the cache directly: a request returns true for a frame it
 * already holds, or false with room for the caller to fill, and old frames make way in order of
 * age. The fixture after them loads a character and a bank holding the same tracks in several
 * encodings, and compares the poses built from them with the known keys. Building takes its result
 * frames from the global blend stack, which the frame cache sets up, so tests reset that stack
 * between rounds.
 */
#include "animation/anim_frame_cache.h"

#include <gtest/gtest.h>

#include "animation/motion_decode.h"
#include "anim_fixture.h"
#include "foundation/default_allocator.h"
#include "writers/motion_encoder.h"

namespace {

using KZ::WQT::AnimFrameCache;

KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

TEST(AnimFrameCache, MissThenHitAndBoneCountsAreSeparate) {
  // The arguments are the number of entries, the ring's size in bytes and the depth of the blend
  // stack. The stack is reached through a global, which is checked next.
  AnimFrameCache cache(Heap(), 1536, 0x40000, 12);
  ASSERT_NE(nullptr, gpAnimFrameBlendStack);
  EXPECT_EQ(12, gpAnimFrameBlendStack->m_maxBlendFrames);
  ChrCntl_AnimFrame* a = nullptr;
  EXPECT_FALSE(cache.CacheFrame(7, 1, 3, 60, &a));
  ASSERT_NE(nullptr, a);
  // Written through the pointer from the miss; the hit below must give back the same buffer, and
  // so this pose.
  a->transform[0].translation[0] = 42.0f;
  ChrCntl_AnimFrame* again = nullptr;
  EXPECT_TRUE(cache.CacheFrame(7, 1, 3, 60, &again));
  EXPECT_EQ(a, again);
  ChrCntl_AnimFrame* other = nullptr;
  // The bone count is part of the key: the same frame asked for with 59 bones instead of 60 gets
  // its own buffer.
  EXPECT_FALSE(cache.CacheFrame(7, 1, 3, 59, &other));
  EXPECT_NE(a, other);
  EXPECT_FALSE(cache.CacheFrame(7, 2, 3, 60, &other));  // another motion registration
  // Four requests so far: a miss, a hit, then two misses for the changed bone count and the
  // changed registration.
  EXPECT_EQ(4u, cache.m_NumRequests);
  EXPECT_EQ(1u, cache.m_NumCacheHits);
  EXPECT_EQ(3u, cache.m_NumCacheMisses);
  // Clearing drops the entries as well as the counters, so a key that hit before misses again.
  cache.ClearCache();
  EXPECT_EQ(0u, cache.m_NumRequests + cache.m_NumCacheHits + cache.m_NumCacheMisses + cache.m_NumHashWalks);
  EXPECT_FALSE(cache.CacheFrame(7, 1, 3, 60, &again));
}

TEST(AnimFrameCache, TheRingEvictsOldestFirst) {
  AnimFrameCache cache(Heap(), 1536, 0x40000, 12);
  ChrCntl_AnimFrame* f = nullptr;
  // 63 frames of 4,128 bytes fill 260,064 bytes of the ring.
  for (int i = 0; i < 63; ++i) ASSERT_FALSE(cache.CacheFrame(1, 1, i, 128, &f));
  EXPECT_EQ(63u, cache.m_NumActiveEntries);
  // These hits run in age order and must leave that order alone, since the next step relies on
  // frame 0 still being the oldest.
  for (int i = 0; i < 63; ++i) EXPECT_TRUE(cache.CacheFrame(1, 1, i, 128, &f)) << i;
  // The 64th does not fit: it wraps and takes the oldest frame's place.
  ChrCntl_AnimFrame* first = nullptr;
  // Frame 0 is now the most recently used and is still the one evicted: age counts from insertion,
  // not from the last hit.
  cache.CacheFrame(1, 1, 0, 128, &first);
  // 262,144 bytes less 260,064 leaves 2,080 at the end, too few for 4,128, so the frame goes to
  // the start of the ring.
  ASSERT_FALSE(cache.CacheFrame(1, 1, 63, 128, &f));
  EXPECT_EQ(first, f);
  // The miss itself stores frame 0 again and needs room to do so, which is why the next check asks
  // for frame 62 and not for frame 1.
  EXPECT_FALSE(cache.CacheFrame(1, 1, 0, 128, &f));  // evicted
  EXPECT_TRUE(cache.CacheFrame(1, 1, 62, 128, &f));   // the newest stays
  // A second lap keeps evicting in age order, and live frames never overlap.
  for (int i = 100; i < 300; ++i) ASSERT_FALSE(cache.CacheFrame(1, 1, i, 1 + i % 120, &f));
  // Collects the live buffers from the entry list and sorts them by address, so comparing
  // neighbours is enough to find any overlap.
  std::vector<std::pair<const std::uint8_t*, std::uint32_t>> spans;
  for (auto* e = cache.m_pCurList; e != nullptr; e = e->m_pNext) spans.emplace_back(e->m_pBuffer, e->m_NumBytes);
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].first + spans[i - 1].second, spans[i].first);
  EXPECT_LE(spans.back().first + spans.back().second, cache.m_pCurBuffer + cache.m_BufferSize);
  // The newest frame has 1 + 299 % 120 = 60 bones; the same expression must be used here, or the
  // key would not match.
  EXPECT_TRUE(cache.CacheFrame(1, 1, 299, 1 + 299 % 120, &f));
}

TEST(AnimFrameCache, RunningOutOfEntriesEvictsTheOldest) {
  // Four entries over a large ring: five frames of ten bones come nowhere near filling it, so the
  // entries run out first.
  AnimFrameCache cache(Heap(), 4, 0x40000, 2);
  ChrCntl_AnimFrame* f = nullptr;
  for (int i = 0; i < 4; ++i) cache.CacheFrame(1, 1, i, 10, &f);
  ASSERT_FALSE(cache.CacheFrame(1, 1, 4, 10, &f));
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(4u, cache.m_NumActiveEntries);
  // Frame 0 gave up its entry to frame 4. This miss stores it again at the cost of the next
  // oldest, and frame 4 still hits.
  EXPECT_FALSE(cache.CacheFrame(1, 1, 0, 10, &f));
  EXPECT_TRUE(cache.CacheFrame(1, 1, 4, 10, &f));
}

TEST(AnimFrameCache, AFrameLargerThanTheRingIsNotCached) {
  AnimFrameCache cache(Heap(), 16, 1000, 2);
  // Starts as a non-null address so that the null below proves the call wrote it. False alone does
  // not promise a buffer: callers must also check the pointer.
  ChrCntl_AnimFrame* f = reinterpret_cast<ChrCntl_AnimFrame*>(&cache);
  // Sixty transforms of 32 bytes are 1,920 bytes, more than the whole ring of 1,000. Twenty take
  // 640 and fit, so the refusal leaves the cache usable.
  EXPECT_FALSE(cache.CacheFrame(1, 1, 0, 60, &f));
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ(0u, cache.m_NumActiveEntries);
  EXPECT_FALSE(cache.CacheFrame(1, 1, 0, 20, &f));
  EXPECT_NE(nullptr, f);
}

TEST(AnimFrameCache, TheBucketIsTheTopTenBitsOfTheBigEndianKeyHash) {
  // SDBM over 00 00 00 01 | 00 00 00 02 | 00 00 00 03.
  std::uint32_t h = 0;
  // Each step is h * 65599 + b modulo 2^32, written with shifts; the bytes go in with the highest
  // of each number first.
  for (std::uint8_t b : {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}) h = b + (h << 6) + (h << 16) - h;
  // Shifting right by 22 leaves ten bits, an index from 0 to 1023. The 99 is not hashed, so keys
  // differing only there share a bucket and must be told apart by comparison.
  EXPECT_EQ(h >> 22, AnimFrameCache::GetHashTableIndex({1, 2, 3, 99}));
}

// Frames built from a registered bank, through both caches.
class ConstructFrame : public ::testing::Test {
 protected:
  // Loads a chain of six bones with two filters, and a bank whose motions 0 to 3 are the same
  // tracks as plain SKA, packed SKA, Tricky and uncompressed data.
  void SetUp() override {
    using namespace quillmoor::writers;
    CharacterRecordContents c;
    c.skeletons.push_back(anim_test::ChainSkeleton(6));
    // Filter 0 (id 3) connects all six bones; filter 1 (id 4) connects only bones 1 and 3.
    c.filters.push_back({3, 6, {0, 1, 2, 3, 4, 5}});
    c.filters.push_back({4, 6, {1, 3}});
    chr = anim_test::LoadCharacter(c);
    character = reinterpret_cast<ChrCntl_ChrInfo_s*>(chr->data);

    tracks.numFrames = 30;
    tracks.bones.resize(6);
    for (int b = 0; b < 6; ++b)
      for (int f = 0; f < 30; ++f) {
        MotionKey k;
        k.pitch = 0.01f * f * (b + 1);
        // The translation names its source: x is the bone and y a tenth of the frame, so bone 3 at
        // frame 5 reads (3, 0.5, 0). A mixed-up bone or frame shows at once.
        k.translation = {static_cast<float>(b), 0.1f * f, 0.0f};
        tracks.bones[static_cast<std::size_t>(b)].push_back(k);
      }
    MotionBankContents bank;
    const EncodedMotion encoded[] = {EncodeSkaMotion(tracks), EncodeSkaMotion(tracks, SkaOptions{true, {}, ""}),
                                     EncodeTrickyMotion(tracks, TrickyOptions{TrickySamples::kFloat, false}),
                                     EncodeUncompressedTracks(tracks)};
    std::uint32_t id = 100;
    for (const EncodedMotion& e : encoded) {
      MotionContents m;
      m.id = id++;
      m.numFrames = e.numFrames;
      m.compression = e.compression;
      m.data = e.data;
      m.skeletonFilterId = 3;
      bank.motions.push_back(m);
    }
    // Motion 4 is motion 0's data marked as compression 2, a kind that is looked up normally but
    // decodes to nothing.
    MotionContents kind2 = bank.motions[0];
    kind2.id = id++;
    kind2.compression = 2;
    bank.motions.push_back(kind2);
    loaded = anim_test::LoadBank(bank);
    view.character = character;
    view.skeletonIndex = 0;
  }

  const KZ::WQT::SkeletonFilterRef* Filter(int i) const { return &character->skeletonFilterArr.get()[i]; }
  const ChrCntl_Skeleton_s* Skeleton() const { return character->skeletons.get(); }
  ChrCntl_MotionRef_s* Motion(int i) const { return loaded->Header()->Motion(i); }

  KZ::WQT::SkeletonFilterCache filterCache{Heap()};
  // Also creates the blend stack of twelve frames that the result frames come from.
  AnimFrameCache frameCache{Heap(), 1536, 0x40000, 12};
  std::unique_ptr<anim_test::Blob> chr;
  ChrCntl_ChrInfo_s* character = nullptr;
  std::unique_ptr<anim_test::LoadedBank> loaded;
  quillmoor::writers::MotionTracks tracks;
  ChrCntl_AnimViewInfo_s view;
};

TEST_F(ConstructFrame, EveryKindDecodesTheMotionsPoseAndKindTwoNothing) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ChrCntl_AnimFrameRef* f = ChrCntl_AnimFrame_ConstructFrame(&view, Motion(i), Filter(0), Skeleton(), 40.0f);
    ASSERT_NE(nullptr, f);
    for (int b = 0; b < 6; ++b) {
      EXPECT_TRUE(f->sfRef.m_filter.IsConnected(b));
      // Frame 40 of 30 holds at 29.
      EXPECT_NEAR(2.9f, f->frame.transform[b].translation[1], 1e-3f);
      EXPECT_NEAR(static_cast<float>(b), f->frame.transform[b].translation[0], 1e-3f);
    }
    // Gives back the frames taken in this round, so the loop does not use up the stack.
    ChrCntl_AnimFrame_ResetStack();
  }
  // A kind without a decoder still yields a frame, filled with identity transforms; null is kept
  // for a missing filter or a full stack.
  ChrCntl_AnimFrameRef* none = ChrCntl_AnimFrame_ConstructFrame(&view, Motion(4), Filter(0), Skeleton(), 3.0f);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(0.0f, none->frame.transform[2].translation[0]);
  EXPECT_EQ(1.0f, none->frame.transform[2].rotation[3]);
  EXPECT_EQ(nullptr, ChrCntl_AnimFrame_ConstructFrame(&view, Motion(0), nullptr, Skeleton(), 3.0f));
}

TEST_F(ConstructFrame, RepeatedFramesComeFromTheCaches) {
  ChrCntl_AnimFrameRef* a = ChrCntl_AnimFrame_ConstructFrame(&view, Motion(0), Filter(0), Skeleton(), 5.0f);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1u, frameCache.m_NumCacheMisses);
  EXPECT_EQ(1u, filterCache.m_NumCacheMisses);
  // The stack is not reset here, so the first result remains valid and both can be compared below.
  ChrCntl_AnimFrameRef* b = ChrCntl_AnimFrame_ConstructFrame(&view, Motion(0), Filter(0), Skeleton(), 5.0f);
  EXPECT_EQ(1u, frameCache.m_NumCacheHits);
  EXPECT_EQ(1u, filterCache.m_NumCacheHits);
  for (int bone = 0; bone < 6; ++bone) EXPECT_EQ(a->frame.transform[bone].rotation[1], b->frame.transform[bone].rotation[1]);
  // With the cache off every request decodes.
  KZ::WQT::bCacheEnabled = false;
  ChrCntl_AnimFrameRef* c = ChrCntl_AnimFrame_ConstructFrame(&view, Motion(0), Filter(0), Skeleton(), 5.0f);
  // The switch is global, so it goes back on before the checks. The request count staying at 2
  // shows that the third build went past the cache.
  KZ::WQT::bCacheEnabled = true;
  EXPECT_EQ(2u, frameCache.m_NumRequests);
  EXPECT_EQ(a->frame.transform[4].translation[1], c->frame.transform[4].translation[1]);
  // One bone alone agrees with the frame.
  ChrCntl_Transform t;
  for (int motion : {0, 1, 2}) {
    ASSERT_EQ(&t, ChrCntl_AnimFrame_ConstructBoneTransform(&t, &view, Motion(motion), Filter(0), 5.0f, 3));
    EXPECT_NEAR(a->frame.transform[3].translation[1], t.translation[1], 1e-3f);
    EXPECT_NEAR(3.0f, t.translation[0], 1e-3f);
  }
  // Uncompressed data stores plain floats, so it is held to a far tighter tolerance than the
  // quantised kinds.
  ASSERT_EQ(&t, ChrCntl_AnimFrame_ConstructBoneTransform(&t, &view, Motion(3), Filter(0), 5.0f, 3));
  EXPECT_NEAR(0.5f, t.translation[1], 1e-6f);
  ASSERT_EQ(&t, ChrCntl_AnimFrame_ConstructBoneTransform(&t, &view, Motion(0), Filter(1), 5.0f, 2));
  EXPECT_EQ(0.0f, t.translation[0]);  // a bone the motion's filter lacks: identity
}

TEST_F(ConstructFrame, ADynamicFilterDecodesOnlyTheSubtree) {
  view.modelIndex = 0;
  view.maxBones = 6;
  ChrCntl_AnimView_InitDynamicSkeletonFilter(&view, Heap());
  // Activated at bone 2, which in a chain connects bones 2 to 5 and cuts off 0 and 1.
  view.dynSkelFilt->Activate(&view, 2, true);
  for (int motion : {0, 1, 2}) {
    SCOPED_TRACE(motion);
    ChrCntl_AnimFrameRef* f = ChrCntl_AnimFrame_ConstructFrame(&view, Motion(motion), Filter(0), Skeleton(), 5.0f);
    ASSERT_NE(nullptr, f);
    for (int bone = 0; bone < 6; ++bone) {
      EXPECT_EQ(bone >= 2, f->sfRef.m_filter.IsConnected(bone));
      // Bones 0 and 1 are skipped in the data, not decoded.
      EXPECT_NEAR(bone >= 2 ? static_cast<float>(bone) : 0.0f, f->frame.transform[bone].translation[0], 1e-3f);
    }
    ChrCntl_AnimFrame_ResetStack();
  }
  // With a dynamic filter active the filter is worked out for the view and the shared filter cache
  // is not asked.
  EXPECT_EQ(0u, filterCache.m_NumRequests);
  ChrCntl_AnimView_DeInitDynamicSkeletonFilter(&view, Heap());
  EXPECT_EQ(nullptr, view.dynSkelFilt);
}

TEST_F(ConstructFrame, AFullStackGivesNullAndTheIgnoredBoneIsIdentity) {
  // Takes frames until none is left, so the build below has nowhere to put its result.
  while (ChrCntl_AnimFrame_AllocateFrame() != nullptr) {
  }
  EXPECT_EQ(nullptr, ChrCntl_AnimFrame_ConstructFrame(&view, Motion(0), Filter(0), Skeleton(), 1.0f));
  ChrCntl_AnimFrame_ResetStack();
  KZ::WQT::_ignoreBone = 2;
  ChrCntl_AnimFrameRef* f = ChrCntl_AnimFrame_ConstructFrame(&view, Motion(1), Filter(0), Skeleton(), 1.0f);
  // Put back before the assertion, which could leave the test early and carry the ignored bone
  // into later tests.
  KZ::WQT::_ignoreBone = -1;
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0.0f, f->frame.transform[2].translation[0]);
  EXPECT_NEAR(3.0f, f->frame.transform[3].translation[0], 1e-3f);
  // Only the result frame stays taken.
  EXPECT_EQ(1, gpAnimFrameBlendStack->m_CurAnimFrameCount);
}

}  // namespace
