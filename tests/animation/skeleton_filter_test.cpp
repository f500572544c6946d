/*
 * Tests the bit sets that say which bones take part in an animation, from single bits up to a
 * cache of combined sets. The sets are filled by hand, read from a written character record,
 * derived from a skeleton's parent links, or merged with one another. Tests that use a record hold
 * pointers into the blob's memory, so the blob has to outlive them. The cache works in two steps:
 * a miss hands back a handle, and the caller then stores its results under it.
 */
#include "animation/skeleton_filter.h"

#include <gtest/gtest.h>

#include "anim_fixture.h"
#include "foundation/default_allocator.h"

namespace {

using namespace KZ::WQT;

KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

TEST(SkeletonFilter, BitsAreCountedFromTheLowEndOfEachWord) {
  SkeletonFilter* f = SkeletonFilter::Alloc(40, Heap());
  // Words hold 32 bits, so 40 bones need two. Bone 33 is bit 1 of word 1, which gives the value 2
  // below.
  EXPECT_EQ(2, SkeletonFilter::WordCount(40));
  f->Connect(33);
  EXPECT_EQ(0u, f->m_buffer[0]);
  EXPECT_EQ(2u, f->m_buffer[1]);
  EXPECT_TRUE(f->IsConnected(33));
  SkeletonFilter* g = SkeletonFilter::Alloc(40, Heap());
  EXPECT_FALSE(*f == *g);
  *g = *f;
  // Assignment makes the contents equal but leaves two separate allocations, so both are freed at
  // the end.
  EXPECT_TRUE(*f == *g);
  f->DisconnectAll();
  EXPECT_FALSE(f->IsConnected(33));
  SkeletonFilter::Free(f, Heap());
  SkeletonFilter::Free(g, Heap());
}

// A bone's index among a frame's connected entries, at and across word
// edges, against counting the bits one by one.
TEST(SkeletonFilter, CountsTheConnectedBonesBelowABone) {
  StaticSkeletonFilterRef<131> ref;
  // The set has bones on both sides of the word edges at 32, 64 and 128, where a wrong mask or
  // word index would show.
  for (int bone : {0, 5, 31, 32, 63, 64, 65, 96, 127, 128, 130}) ref.m_filter.Connect(bone);
  // The end is exclusive, so 131, one past the last bone, is a valid argument and counts the whole
  // set.
  for (int end = 0; end <= 131; ++end) {
    int expected = 0;
    for (int i = 0; i < end; ++i) expected += ref.m_filter.IsConnected(i) ? 1 : 0;
    EXPECT_EQ(expected, ref.m_filter.CountConnected(end)) << "below " << end;
  }
  // Fixed numbers back up the loop, whose expected value itself relies on IsConnected. Below 32
  // there are bones 0, 5 and 31, hence 3.
  EXPECT_EQ(0, ref.m_filter.CountConnected(0));
  EXPECT_EQ(3, ref.m_filter.CountConnected(32));
  EXPECT_EQ(11, ref.m_filter.CountConnected(131));
}

TEST(SkeletonFilter, StoredFiltersAreLittleEndianBitStrings) {
  quillmoor::writers::CharacterRecordContents c;
  c.skeletons.push_back(anim_test::ChainSkeleton(3));
  c.filters.push_back({1, 3, {0, 2}});       // first byte 0x05
  c.filters.push_back({2, 131, {8, 130}});
  auto blob = anim_test::LoadCharacter(c);
  const auto* chr = reinterpret_cast<const ChrCntl_ChrInfo_s*>(blob->data);
  const StoredSkeletonFilter_s* first = chr->skeletonFilterArr.get()[0].m_filter.get();
  // Bones 0 and 2 give 1 + 4 = 5.
  EXPECT_EQ(0x05, first->m_buffer.get()[0]);
  ChrCntl_AnimFrameSFRef f;
  SkeletonFilter_FromStored(first, &f);
  EXPECT_TRUE(f.m_filter.IsConnected(0));
  EXPECT_FALSE(f.m_filter.IsConnected(1));
  EXPECT_TRUE(f.m_filter.IsConnected(2));
  EXPECT_EQ(3, f.m_filter.m_boneCount);
  SkeletonFilter_FromStored(chr->skeletonFilterArr.get()[1].m_filter.get(), &f);
  EXPECT_TRUE(f.m_filter.IsConnected(8));
  EXPECT_TRUE(f.m_filter.IsConnected(130));
  // Bone 8 is the lowest bit of the second byte, hence 0x100 in the word. The exact match also
  // shows that bits 0 and 2 from the earlier load into f were cleared.
  EXPECT_EQ(0x100u, f.m_buffer[0]);
  // Motions name filters by id once the character is initialised.
  auto* mutableChr = reinterpret_cast<ChrCntl_ChrInfo_s*>(blob->data);
  Character_Init(mutableChr, Heap());
  // Id 2 belongs to the filter at index 1. Ids and indexes are separate: index 2 below is one past
  // the end and yields null.
  EXPECT_EQ(&chr->skeletonFilterArr.get()[1], Character_GetSkeletonFilterById(chr, 2));
  EXPECT_EQ(nullptr, Character_GetSkeletonFilterById(chr, 99));
  EXPECT_EQ(nullptr, Character_GetSkeletonFilterByIndex(chr, 2));
  EXPECT_EQ(nullptr, Character_GetSkeletonFilterByIndex(chr, -1));
  Character_DeInit(mutableChr, Heap());
}

TEST(SkeletonFilter, DynamicFiltersSelectTheSubtreeAndAreBuiltOnce) {
  quillmoor::writers::CharacterRecordContents c;
  quillmoor::writers::SkeletonContents s = anim_test::ChainSkeleton(7);
  s.bones[6].parent = 1;  // a side branch not under bone 3
  c.skeletons.push_back(s);
  auto blob = anim_test::LoadCharacter(c);
  ChrCntl_AnimViewInfo_s view;
  view.character = reinterpret_cast<ChrCntl_ChrInfo_s*>(blob->data);
  view.skeletonIndex = 0;
  view.modelIndex = 0;
  view.maxBones = 7;
  DynamicSkeletonFilterRef* ref = DynamicSkeletonFilterRef::Alloc(7, Heap());
  EXPECT_EQ(nullptr, ref->GetFilter());
  ref->Activate(&view, 3, false);
  SkeletonFilter* f = ref->GetFilter();
  ASSERT_NE(nullptr, f);
  // With false as the last argument the chosen bone itself stays out, so bone 3 selects only 4 and
  // 5; passing true for bone 1 below includes it.
  for (int b = 0; b < 7; ++b) EXPECT_EQ(b == 4 || b == 5, f->IsConnected(b)) << b;
  ref->Activate(&view, 1, true);
  EXPECT_TRUE(ref->GetFilter()->IsConnected(1));
  EXPECT_TRUE(ref->GetFilter()->IsConnected(6));
  ref->Activate(&view, 3, true);
  EXPECT_EQ(f, ref->GetFilter());  // reused as built
  // A negative bone clears the selection, so GetFilter returns null as it did before the first
  // Activate.
  ref->Activate(&view, -1, false);
  EXPECT_EQ(nullptr, ref->GetFilter());
  ref->Activate(&view, 9, false);  // no such slot
  EXPECT_EQ(nullptr, ref->GetFilter());
  DynamicSkeletonFilterRef::Free(ref, Heap());
}

TEST(SkeletonFilter, CombiningIsLimitedByTheSmallestFilterAndTheSkeleton) {
  quillmoor::writers::CharacterRecordContents c;
  quillmoor::writers::SkeletonContents s = anim_test::ChainSkeleton(4);
  s.bones[1].bindType = 0;  // evaluated but not extracted
  c.skeletons.push_back(s);
  auto blob = anim_test::LoadCharacter(c);
  const auto* skeleton = reinterpret_cast<const ChrCntl_ChrInfo_s*>(blob->data)->skeletons.get();
  ChrCntl_AnimFrameSFRef primary, secondary, target;
  for (int b = 0; b < 10; ++b) primary.m_filter.Connect(b);
  for (int b : {0, 1, 3, 5}) secondary.m_filter.Connect(b);
  Flags8 flags[130];
  // The high bits are set beforehand to show that combining touches only the low ones.
  std::fill(flags, flags + 130, Flags8{0xF0});
  int evaluated = -1, extracted = -1;
  const SkeletonFilter* secondaries[] = {&secondary.m_filter};
  FrameUtil_CombineSkeletonFilters(evaluated, extracted, flags, &target.m_filter, skeleton, &primary.m_filter,
                                   secondaries, 1);
  EXPECT_EQ(4, evaluated);
  EXPECT_EQ(2, extracted);
  // Bit 0 marks an evaluated bone and bit 1 an extracted one. Bones 0 to 3 are evaluated, but only
  // 0 and 3 are extracted: bone 1 has bindType 0 and bone 2 is not in the secondary filter. Bone 4
  // lies past the skeleton's end and keeps 0xF0.
  const Flags8 expected[5] = {0xF3, 0xF1, 0xF1, 0xF3, 0xF0};
  for (int b = 0; b < 5; ++b) EXPECT_EQ(expected[b], flags[b]) << b;
  EXPECT_TRUE(target.m_filter.IsConnected(3));
  // Bone 5 is in both input filters, but the skeleton has only four bones.
  EXPECT_FALSE(target.m_filter.IsConnected(5));
}

TEST(SkeletonFilterCache, TheNinthPairReplacesTheLeastRecentlyRequested) {
  SkeletonFilterCache cache(Heap());
  std::int32_t evaluated = 0, extracted = 0;
  ChrCntl_AnimFrameSFRef filter;
  Flags8 flags[130] = {};
  // Holds pointers to the locals above, used both ways: a hit writes the cached values into them,
  // and UpdateCacheEntry reads them.
  const SkeletonFilterCache::CacheParms_s parms{&evaluated, &extracted, &filter, flags};
  unsigned handle = 99;
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(cache.CacheSkeletonFilter(i, 50, 10, parms, handle));
    EXPECT_EQ(static_cast<unsigned>(i), handle);
    evaluated = i + 1;
    extracted = i;
    flags[0] = static_cast<Flags8>(i);
    cache.UpdateCacheEntry(handle, parms);
  }
  EXPECT_TRUE(cache.CacheSkeletonFilter(0, 50, 10, parms, handle));  // pair 0 is now the most recent
  // The local still held 8 from the last pass of the loop, so 1 must have come from the entry for
  // pair 0.
  EXPECT_EQ(1, evaluated);
  EXPECT_EQ(1u, cache.m_NumCacheHits);
  EXPECT_FALSE(cache.CacheSkeletonFilter(8, 50, 10, parms, handle));
  EXPECT_EQ(1u, handle);  // pair 1 was the least recently requested
  evaluated = 9;
  cache.UpdateCacheEntry(handle, parms);
  EXPECT_FALSE(cache.CacheSkeletonFilter(1, 50, 10, parms, handle));
  // After pair 1 was replaced, pair 2 became the oldest and next to go, so pair 3 is the one
  // expected to be still held.
  EXPECT_TRUE(cache.CacheSkeletonFilter(3, 50, 10, parms, handle));
  EXPECT_EQ(3, flags[0]);
  EXPECT_FALSE(cache.CacheSkeletonFilter(3, 51, 10, parms, handle));  // another skeleton
  EXPECT_EQ(2u, cache.m_NumCacheHits);
}

}  // namespace
