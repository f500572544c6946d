/*
 * Checks how ReadTagList folds a chain of TagValuePair nodes into one request, and what a node
 * keeps of the value it was built with. The chains are stack nodes joined through mNext, declared
 * tail first because a link needs the address of a node that already exists. The second argument
 * of ReadTagList is the heap's default alignment, and a request counts as plain relative to that
 * default.
 */
#include "platform/allocator/allocator.h"

#include <gtest/gtest.h>

namespace {

using KZ::TagValuePair;
using KZ::Allocator::ReadTagList;

TEST(TagList, EmptyListsGiveDefaults) {
  const TagValuePair empty;
  // A real alignment sits behind the end tag, so following the link would show up as 64 instead of
  // 16.
  const TagValuePair alignment(KZ::kTagAlignment, 64);
  TagValuePair endFirst(KZ::kTagEnd, 0);
  endFirst.mNext = &alignment;  // reading stops at tag 0, the link is not followed
  for (const TagValuePair* list : {&empty, static_cast<const TagValuePair*>(&endFirst)}) {
    const auto request = ReadTagList(*list, 16);
    EXPECT_EQ(request.alignment, 16u);
    EXPECT_EQ(request.alignmentOffset, 0u);
    EXPECT_FALSE(request.placementGiven);
    EXPECT_TRUE(request.IsPlain());
  }
}

TEST(TagList, ReadsAlignmentOffsetAndPlacementLaterNodesWinOthersIgnored) {
  const TagValuePair low(KZ::kTagHighMemory, 0);
  TagValuePair other(1000, 7);
  other.mNext = &low;
  TagValuePair offset(KZ::kTagAlignmentOffset, 24);
  offset.mNext = &other;
  TagValuePair alignLater(KZ::kTagAlignment, 128);
  alignLater.mNext = &offset;
  TagValuePair tag5(5, 3);
  tag5.mNext = &alignLater;
  TagValuePair high(KZ::kTagHighMemory, 1);
  high.mNext = &tag5;
  TagValuePair align(KZ::kTagAlignment, 32);
  // Read from here, the chain is 32, high 1, tag 5, 128, offset 24, tag 1000, high 0, the reverse
  // of the declarations.
  align.mNext = &high;

  const auto request = ReadTagList(align, 16);
  EXPECT_EQ(request.alignment, 128u);
  EXPECT_EQ(request.alignmentOffset, 24u);
  EXPECT_TRUE(request.placementGiven);
  EXPECT_FALSE(request.high);  // the later {4, 0} overrides {4, 1}
  EXPECT_FALSE(request.IsPlain());

  const TagValuePair highAlone(KZ::kTagHighMemory, 1);
  const auto highOnly = ReadTagList(highAlone, 16);
  EXPECT_TRUE(highOnly.placementGiven);
  EXPECT_TRUE(highOnly.high);
}

TEST(TagList, AlignmentAtOrBelowTheDefaultIsTheDefault) {
  for (int value : {0, 4, 8, 16}) {
    const TagValuePair tag(KZ::kTagAlignment, value);
    const auto request = ReadTagList(tag, 16);
    EXPECT_EQ(request.alignment, 16u) << value;
    EXPECT_TRUE(request.IsPlain()) << value;
  }
  const TagValuePair eight(KZ::kTagAlignment, 8);
  EXPECT_TRUE(ReadTagList(eight, 8).IsPlain());
  // The same 16 that was plain against a default of 16 above is a real demand against 8.
  const TagValuePair sixteen(KZ::kTagAlignment, 16);
  EXPECT_FALSE(ReadTagList(sixteen, 8).IsPlain());
}

TEST(TagList, NodeValuesKeepTheirKind) {
  const TagValuePair negative(3, -8);
  EXPECT_EQ(negative.mValue.i, -8);
  const TagValuePair real(7, 0.5f);
  EXPECT_EQ(real.mValue.f, 0.5f);
  int object = 0;
  const TagValuePair pointer(9, static_cast<void*>(&object));
  EXPECT_EQ(pointer.mValue.p, &object);
  const TagValuePair zero(0, 0);
  EXPECT_EQ(zero.mTag, 0u);
  EXPECT_EQ(zero.mNext, nullptr);

  TagValuePair copy;
  copy = pointer;  // assignment copies the link too
  TagValuePair linked(2, 32);
  linked.mNext = &zero;
  // Unlike pointer, this source has a link set, so the copy must end up pointing at zero.
  copy = linked;
  EXPECT_EQ(copy.mNext, &zero);
  EXPECT_EQ(copy.mValue.u, 32u);
}

}  // namespace
