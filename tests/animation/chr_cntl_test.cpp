/*
 * Exercises animation views built on the stack with no character data behind them. One test links
 * two views through next and checks that a flag change on the first reaches the second. The other
 * sets a view up without a character, then checks what each query returns and what it writes to
 * its output.
 */
#include "animation/chr_cntl.h"

#include <gtest/gtest.h>

namespace {

TEST(ChrCntl, OptimisationFlagsReplaceOnlyTheirBitsAlongTheChain) {
  ChrCntl_AnimViewInfo_s secondary;
  secondary.flags = 0x00004001;
  ChrCntl_AnimViewInfo_s view;
  view.flags = 0x00101802;
  view.next = &secondary;
  // The flags are replaced as a group: 0x00101802 loses 0x00101000, gains 0x4000 and keeps 0x802,
  // giving 0x00004802.
  ChrCntl_AnimView_SetOptFlags(&view, 0x00004000u);
  EXPECT_EQ(0x00004802, view.flags);
  EXPECT_EQ(0x00004001, secondary.flags);
  ChrCntl_AnimView_SetOptFlags(&view, 0x00101000u);
  EXPECT_EQ(0x00101802, view.flags);
  EXPECT_EQ(0x00101001, secondary.flags);
  ChrCntl_AnimView_SetOptFlags(nullptr, 0x1000u);
}

TEST(ChrCntl, AViewWithoutSkeletonAnswersNothingThere) {
  ChrCntl_AnimViewInfo_s view;
  ASSERT_EQ(1, Character_InitAnimViewInfo(&view, nullptr, nullptr));
  view.flags = 0;
  EXPECT_EQ(-1, ChrCntl_Extensions_BoneIndexFromName(&view, "Bip01 Head"));
  EXPECT_EQ(-1, ChrCntl_Locator_IndexFromHashedName(&view, 0x1234u));
  float m[4][4];
  // Prefilled with 7 so that the identity written on failure shows.
  for (auto& row : m)
    for (float& v : row) v = 7.0f;
  EXPECT_FALSE(ChrCntl_BuildMatrices_GetBoneMatrix(&view, 0, &m));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(r == c ? 1.0f : 0.0f, m[r][c]);
  ZwV3d pos{1, 2, 3};
  EXPECT_FALSE(ChrCntl_BuildMatrices_GetBonePos(&view, 0, &pos));
  EXPECT_EQ(0.0f, pos.x + pos.y + pos.z);
  EXPECT_TRUE(ChrCntl_Extensions_AnimEnd(&view)) << "a one-frame view has ended";
  int id = -5;
  EXPECT_EQ(0, Character_StateIdFromName("idle", &view, &id));
  EXPECT_EQ(-5, id);
  // The transition's last argument sets or clears flag 0x800 even when no state starts.
  EXPECT_FALSE(ChrCntl_Extensions_TransitionToStateById(&view, 1, true, true));
  EXPECT_EQ(0x800, view.flags);
  EXPECT_FALSE(ChrCntl_Extensions_TransitionToStateById(&view, 1, true, false));
  EXPECT_EQ(0, view.flags);
  Character_DeInitAnimViewInfo(&view);
}

}  // namespace
