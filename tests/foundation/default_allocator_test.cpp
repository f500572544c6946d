/*
 * Checks the program-wide default allocator, the built-in allocator it falls back to, and the core
 * adapter that turns plain allocation calls into tagged requests. The adapter is placed in front
 * of a CountingAllocator, whose log shows the sizes and tags that reached it. The installed
 * default is shared state, so the test that changes it runs in a fixture that puts the former one
 * back.
 */
#include "foundation/default_allocator.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/counting_allocator.h"

namespace {

using qmtest::CountingAllocator;
using Tag = CountingAllocator::Tag;
using TULM::Common::DefaultIAllocator;
using TULM::Common::DefaultICoreAllocator;
using TULM::Common::SetDefaultIAllocator;

// Restores whatever default allocator the program had installed.
class DefaultAllocatorSwap : public ::testing::Test {
 protected:
  // With nothing installed this saves the built-in instance, so TearDown installs that pointer
  // rather than null. Lookups answer the same either way.
  void SetUp() override { m_saved = DefaultIAllocator::GetSingletonPtr(); }
  void TearDown() override { SetDefaultIAllocator(m_saved); }
  KZ::Allocator::IAllocator* m_saved = nullptr;
};

TEST_F(DefaultAllocatorSwap, FallsBackToTheBuiltInInstanceUntilOneIsInstalled) {
  SetDefaultIAllocator(nullptr);
  KZ::Allocator::IAllocator* builtIn = DefaultIAllocator::GetSingletonPtr();
  ASSERT_NE(builtIn, nullptr);
  EXPECT_NE(dynamic_cast<DefaultIAllocator*>(builtIn), nullptr);
  EXPECT_EQ(DefaultIAllocator::GetSingletonPtr(), builtIn);

  CountingAllocator counting;
  SetDefaultIAllocator(&counting);
  EXPECT_EQ(DefaultIAllocator::GetSingletonPtr(), &counting);

  // Null brings back the same built-in object, and also drops the pointer to the local allocator
  // before that goes out of scope.
  SetDefaultIAllocator(nullptr);
  EXPECT_EQ(DefaultIAllocator::GetSingletonPtr(), builtIn);
}

TEST(DefaultIAllocator, ServesUsableBlocksAndIgnoresTags) {
  DefaultIAllocator allocator;
  const KZ::TagValuePair high(KZ::kTagHighMemory, std::uintptr_t{1});
  void* a = allocator.Alloc(100, KZ::TagValuePair{});
  void* b = allocator.Alloc(100, high);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  std::memset(a, 0xAB, 100);
  std::memset(b, 0xCD, 100);
  EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0xAB);
  allocator.Free(a, 100);
  // The size given to Free need not match the allocation: 0 is accepted for a 100-byte block, and
  // so is a null block.
  allocator.Free(b, 0);
  allocator.Free(nullptr, 0);
}

TEST(DefaultIAllocator, ReferenceCountNeverGoesBelowZero) {
  DefaultIAllocator allocator;
  EXPECT_EQ(allocator.Release(), 0);
  EXPECT_EQ(allocator.AddRef(), 1);
  EXPECT_EQ(allocator.AddRef(), 2);
  EXPECT_EQ(allocator.Release(), 1);
  EXPECT_EQ(allocator.Release(), 0);
  EXPECT_EQ(allocator.Release(), 0);
  // The count restarts at 1, which shows that the surplus releases were not stored as a negative
  // number.
  EXPECT_EQ(allocator.AddRef(), 1);
}

TEST(DefaultICoreAllocator, HoldsOneReferenceOnItsAllocator) {
  // Declared outside the inner scope because the adapter gives its reference back in its
  // destructor.
  CountingAllocator counting;
  {
    DefaultICoreAllocator core(&counting, 0);
    EXPECT_EQ(counting.RefCount(), 1);
    EXPECT_EQ(core.GetIAllocator(), &counting);
  }
  EXPECT_EQ(counting.RefCount(), 0);
}

TEST(DefaultICoreAllocator, WithoutAnAllocatorGivesNullAndFreesNothing) {
  DefaultICoreAllocator core(nullptr, 0x40000);
  EXPECT_EQ(core.Alloc(16, "x", 0), nullptr);
  EXPECT_EQ(core.Alloc(16, "x", 0, 32, 0), nullptr);
  int local = 0;
  // The address of a local would be an invalid heap free, so this call must stop in the adapter.
  core.Free(&local, 4);
}

// One request and the exact tags it must produce. Tags are compared as a sequence, so their order
// in the list matters too.
struct CoreCase {
  std::uint32_t threshold;
  std::size_t size;
  bool aligned;
  std::vector<Tag> tags;
};

class DefaultICoreAllocatorTags : public ::testing::TestWithParam<CoreCase> {};

TEST_P(DefaultICoreAllocatorTags, BuildsTheTagListFromThresholdAndAlignment) {
  const CoreCase& c = GetParam();
  CountingAllocator counting;
  DefaultICoreAllocator core(&counting, c.threshold);
  // Name, flags and the alignment offset are not passed on.
  void* p = c.aligned ? core.Alloc(c.size, "Some Name", KZ::Allocator::kFlagHigh, 64, 8)
                      : core.Alloc(c.size, "Some Name", KZ::Allocator::kFlagHigh);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(counting.Requests().size(), 1u);
  EXPECT_EQ(counting.Requests()[0].size, c.size);
  EXPECT_EQ(counting.Requests()[0].tags, c.tags);

  core.Free(p, c.size);
  ASSERT_EQ(counting.Frees().size(), 1u);
  EXPECT_EQ(counting.Frees()[0].block, p);
  // The adapter does not forward the size it is given; the allocator behind it sees 0.
  EXPECT_EQ(counting.Frees()[0].size, 0u);
  EXPECT_EQ(counting.LiveBlocks(), 0u);
}

const Tag kHigh{KZ::kTagHighMemory, 1};
const Tag kAlign64{KZ::kTagAlignment, 64};

// A size at or above the threshold gets the high-memory tag: 0x40000 does, 0x3FFFF does not. A
// threshold of 0 turns the tag off for every size here. The alignment tag comes after it and
// appears only for the aligned call.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultICoreAllocatorTags,
    ::testing::Values(CoreCase{0x40000, 0x40000, false, {kHigh}},
                      CoreCase{0x40000, 0x3FFFF, false, {}},
                      CoreCase{0x40000, 0x50000, false, {kHigh}},
                      CoreCase{0, 0x40000, false, {}},
                      CoreCase{0x40000, 0x40000, true, {kHigh, kAlign64}},
                      CoreCase{0x40000, 0x3FFFF, true, {kAlign64}},
                      CoreCase{0, 0x100000, true, {kAlign64}}));

}  // namespace
