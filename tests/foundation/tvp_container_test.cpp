/*
 * Checks how a linked list of tag/value pairs is copied into one allocated array and how a
 * container owns such a copy. A counting allocator records requests, frees, live blocks and
 * references, and the tests judge ownership from those counts. The CopyTVP tests get a raw array
 * and free it by hand, while the container tests end a scope and then look at what was given back.
 * An empty list takes its own path: it is a null copy, read back as a shared end node.
 */
#include "foundation/tvp_container.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "foundation/counting_allocator.h"
#include "foundation/default_allocator.h"

namespace {

using qmtest::CountingAllocator;
using Tag = CountingAllocator::Tag;
using TULM::Common::TVPContainer;

// A three-entry list {2: 32} -> {3: 8} -> {4: 1}.
struct ThreeTags {
  KZ::TagValuePair high{KZ::kTagHighMemory, std::uintptr_t{1}};
  KZ::TagValuePair offset{KZ::kTagAlignmentOffset, std::uintptr_t{8}};
  KZ::TagValuePair align{KZ::kTagAlignment, std::uintptr_t{32}};
  ThreeTags() {
    // The links are addresses of this object's own members, so it has to stay where it was built
    // for as long as its list is read.
    align.mNext = &offset;
    offset.mNext = &high;
  }
  const KZ::TagValuePair& Head() const { return align; }
};

// The order follows the links from Head(), which is the reverse of the order in which the members
// are declared.
const std::vector<Tag> kThree{{KZ::kTagAlignment, 32}, {KZ::kTagAlignmentOffset, 8}, {KZ::kTagHighMemory, 1}};

TEST(CopyTVP, TheEmptyListIsNullAndAllocatesNothing) {
  CountingAllocator counting;
  EXPECT_EQ(TVPContainer::CopyTVP(TVPContainer::s_nullTVP, &counting), nullptr);
  EXPECT_TRUE(counting.Requests().empty());
  // The end node is shared, so a copy that wrote to it would change what the empty list means for
  // later users.
  EXPECT_EQ(TVPContainer::s_nullTVP.mTag, 0u);
  EXPECT_EQ(TVPContainer::s_nullTVP.mNext, nullptr);
}

TEST(CopyTVP, CopiesTheListIntoOneLinkedArray) {
  CountingAllocator counting;
  ThreeTags source;
  KZ::TagValuePair* copy = TVPContainer::CopyTVP(source.Head(), &counting);
  ASSERT_NE(copy, nullptr);

  // One request has to cover all three nodes, because the single Free at the end gives back the
  // whole list.
  ASSERT_EQ(counting.Requests().size(), 1u);
  EXPECT_EQ(counting.Requests()[0].block, copy);
  EXPECT_EQ(counting.Requests()[0].size, 3 * sizeof(KZ::TagValuePair));
  // The source list names an alignment of 32, yet the request carries no tags: the list is data to
  // be copied, not options for the allocation that holds the copy.
  EXPECT_TRUE(counting.Requests()[0].tags.empty());

  EXPECT_EQ(copy[0].mNext, &copy[1]);
  EXPECT_EQ(copy[1].mNext, &copy[2]);
  EXPECT_EQ(copy[2].mNext, nullptr);
  EXPECT_EQ(CountingAllocator::ReadTags(*copy), kThree);
  // The source is untouched.
  EXPECT_EQ(source.align.mNext, &source.offset);
  // CopyTVP leaves the array to its caller. The size passed is 0, as the container does when it
  // frees its own copy.
  counting.Free(copy, 0);
}

TEST(CopyTVP, AnEndTagWithAFollowingNodeIsCopiedWhole) {
  CountingAllocator counting;
  KZ::TagValuePair second(KZ::kTagAlignment, std::uintptr_t{64});
  // A default-built node has the end tag. Here it also has a successor, so the tag alone does not
  // make a list empty: two nodes are counted and copied, the end tag included.
  KZ::TagValuePair first;
  first.mNext = &second;
  KZ::TagValuePair* copy = TVPContainer::CopyTVP(first, &counting);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(counting.Requests()[0].size, 2 * sizeof(KZ::TagValuePair));
  EXPECT_EQ(copy[0].mTag, KZ::kTagEnd);
  EXPECT_EQ(copy[0].mNext, &copy[1]);
  EXPECT_EQ(copy[1].mTag, KZ::kTagAlignment);
  EXPECT_EQ(copy[1].mValue.u, 64u);
  counting.Free(copy, 0);
}

TEST(CopyTVP, RefusedAllocationGivesTheEmptyList) {
  CountingAllocator counting;
  // With no request allowed to succeed, even the first one is refused, and CopyTVP has to give up
  // before it writes any node.
  counting.FailAfter(0);
  ThreeTags source;
  EXPECT_EQ(TVPContainer::CopyTVP(source.Head(), &counting), nullptr);
}

TEST(TVPContainer, OwnsItsCopyAndAReferenceOnTheAllocator) {
  CountingAllocator counting;
  ThreeTags source;
  {
    TVPContainer container(source.Head(), &counting);
    EXPECT_EQ(counting.RefCount(), 1);
    EXPECT_EQ(container.GetAllocator(), &counting);
    ASSERT_NE(container.m_pTVP, nullptr);
    EXPECT_NE(container.m_pTVP, &source.align);
    EXPECT_EQ(CountingAllocator::ReadTags(container.GetTVP()), kThree);
  }
  // The count returns to 0 only if the destructor drops the reference that the constructor took.
  // The copy has to be freed through the same allocator before that.
  EXPECT_EQ(counting.RefCount(), 0);
  EXPECT_EQ(counting.LiveBlocks(), 0u);
  ASSERT_EQ(counting.Frees().size(), 1u);
  EXPECT_EQ(counting.Frees()[0].size, 0u);
}

TEST(TVPContainer, EmptyListHoldsNoCopyButStillAReference) {
  CountingAllocator counting;
  {
    TVPContainer container(TVPContainer::s_nullTVP, &counting);
    EXPECT_EQ(container.m_pTVP, nullptr);
    // A null copy is read back as the shared end node, so GetTVP always has a node to refer to.
    EXPECT_EQ(&container.GetTVP(), &TVPContainer::s_nullTVP);
    EXPECT_EQ(counting.RefCount(), 1);
    TVPContainer copy(container);
    EXPECT_EQ(copy.m_pTVP, nullptr);
    // References are counted per container, not per block: two containers without any block still
    // hold two.
    EXPECT_EQ(counting.RefCount(), 2);
  }
  EXPECT_TRUE(counting.Requests().empty());
  EXPECT_TRUE(counting.Frees().empty());
  EXPECT_EQ(counting.RefCount(), 0);
}

TEST(TVPContainer, CopyMakesItsOwnArrayFromTheOthersAllocator) {
  CountingAllocator counting;
  ThreeTags source;
  TVPContainer original(source.Head(), &counting);
  {
    TVPContainer copy(original);
    EXPECT_EQ(copy.GetAllocator(), &counting);
    EXPECT_EQ(counting.RefCount(), 2);
    ASSERT_NE(copy.m_pTVP, nullptr);
    EXPECT_NE(copy.m_pTVP, original.m_pTVP);
    EXPECT_EQ(CountingAllocator::ReadTags(copy.GetTVP()), kThree);
    EXPECT_EQ(counting.LiveBlocks(), 2u);
  }
  EXPECT_EQ(counting.RefCount(), 1);
  EXPECT_EQ(counting.LiveBlocks(), 1u);
  // Destroying the copy frees its own block only; a shared array would have left the original with
  // a dead pointer.
  EXPECT_TRUE(counting.IsLive(original.m_pTVP));
}

TEST(TVPContainer, AssignmentReleasesTheOldCopyAndSharesTheNewAllocator) {
  CountingAllocator first;
  CountingAllocator second;
  ThreeTags source;
  KZ::TagValuePair one(KZ::kTagAlignment, std::uintptr_t{16});
  {
    TVPContainer left(one, &first);
    TVPContainer right(source.Head(), &second);
    // The two sides use different allocators, so the old block must go back to the first one
    // before the container turns to the second. The foreign-free count at the end would show a
    // block returned to the wrong one.
    left = right;
    EXPECT_EQ(first.RefCount(), 0);
    EXPECT_EQ(first.LiveBlocks(), 0u);
    EXPECT_EQ(second.RefCount(), 2);
    EXPECT_EQ(left.GetAllocator(), &second);
    EXPECT_NE(left.m_pTVP, right.m_pTVP);
    EXPECT_EQ(CountingAllocator::ReadTags(left.GetTVP()), kThree);

    const TVPContainer& alias = left;
    // Both sides are the same object here, so releasing the old list before copying would read
    // freed nodes.
    left = alias;  // self-assignment changes nothing
    EXPECT_EQ(second.RefCount(), 2);
    EXPECT_EQ(second.LiveBlocks(), 2u);
  }
  EXPECT_EQ(second.RefCount(), 0);
  EXPECT_EQ(second.LiveBlocks(), 0u);
  EXPECT_EQ(first.ForeignFrees() + second.ForeignFrees(), 0);
}

TEST(TVPContainer, NullAllocatorMeansTheDefaultAllocator) {
  // The default allocator is global, so it is put back at the end. The checks in between do not
  // leave the test when they fail, so the restore is still reached.
  KZ::Allocator::IAllocator* saved = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  CountingAllocator counting;
  TULM::Common::SetDefaultIAllocator(&counting);
  {
    ThreeTags source;
    TVPContainer container(source.Head(), nullptr);
    EXPECT_EQ(container.GetAllocator(), &counting);
    EXPECT_EQ(counting.LiveBlocks(), 1u);
  }
  TULM::Common::SetDefaultIAllocator(saved);
  EXPECT_EQ(counting.LiveBlocks(), 0u);
  EXPECT_EQ(counting.RefCount(), 0);
}

}  // namespace
