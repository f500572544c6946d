// A cover node's tests: being on it, who may use it (its holder, anyone
// while it is free, a nearer NPC once the holder is far off), a holder that
// is deleted, the expose points and the side of the wall a standing node is
// used from.
#include "modules/cover/cover_hint_node.h"

#include <gtest/gtest.h>

#include <memory>

#include "modules/npc/npc.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;

class CoverNode : public playertest::PlayerWorld {
 protected:
  std::unique_ptr<NPC> MakeNpc(ZwV3d at) {
    auto n = std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
    n->SetPosition(at);
    return n;
  }
  CoverHintNode node;
};

TEST_F(CoverNode, OnTheNodeIsWithinHalfAMetre) {
  node.m_pos = ZwV3d{1.0f, 0.0f, 1.0f};
  EXPECT_TRUE(node.OnCoverNode(ZwV3d{1.3f, 0.0f, 1.3f}));
  EXPECT_FALSE(node.OnCoverNode(ZwV3d{1.5f, 0.0f, 1.0f}));
}

TEST_F(CoverNode, AHeldNodeIsTheHoldersUntilANearerNPCComesAndAGoneHolderFreesNoOne) {
  auto holder = MakeNpc({0.0f, 0.0f, 10.0f});
  auto other = MakeNpc({0.0f, 0.0f, 2.0f});
  EXPECT_TRUE(node.CanUse(other.get())) << "free";
  node.SetInUse(true, holder.get());
  EXPECT_TRUE(node.InUseBy(holder.get()));
  EXPECT_FALSE(node.InUseBy(other.get()));
  EXPECT_TRUE(node.CanUse(holder.get()));
  EXPECT_FALSE(node.CanUse(other.get())) << "the holder is within 16 m";
  holder->SetPosition({0.0f, 0.0f, 20.0f});  // 400 - 256 = 144 > 4
  EXPECT_TRUE(node.CanUse(other.get()));
  other->SetPosition({0.0f, 0.0f, 13.0f});  // 169 > 144
  EXPECT_FALSE(node.CanUse(other.get()));
  holder.reset();
  EXPECT_FALSE(node.InUseBy(nullptr));
  EXPECT_FALSE(node.CanUse(other.get())) << "held, with no holder left to compare";
  node.SetInUse(false, nullptr);
  EXPECT_TRUE(node.CanUse(other.get()));
}

TEST_F(CoverNode, ExposePointsAndTheSideOfTheWall) {
  node.m_vExposePosition = ZwV3d{-1.0f, 0.0f, 0.0f};
  node.m_vRightExposePosition = ZwV3d{1.0f, 0.0f, 0.0f};
  EXPECT_EQ(node.GetExposePosition(CoverHintNode::DIR_LEFT).x, -1.0f);
  EXPECT_EQ(node.GetExposePosition(CoverHintNode::DIR_RIGHT).x, 1.0f);
  EXPECT_EQ(node.GetExposePosition().x, -1.0f);
  const ZwV3d leftOfIt{-2.0f, 5.0f, 0.0f}, rightOfIt{2.0f, -5.0f, 0.0f};
  node.m_eCoverType = CoverHintNode::COVER_TYPE_CROUCH;
  EXPECT_TRUE(node.OnCorrectSideOfWall(leftOfIt));
  EXPECT_TRUE(node.OnCorrectSideOfWall(rightOfIt));
  node.m_eCoverType = CoverHintNode::COVER_TYPE_RIGHT_STANDING;
  EXPECT_TRUE(node.OnCorrectSideOfWall(leftOfIt));
  EXPECT_FALSE(node.OnCorrectSideOfWall(rightOfIt));
  node.m_eCoverType = CoverHintNode::COVER_TYPE_LEFT_STANDING;
  EXPECT_FALSE(node.OnCorrectSideOfWall(leftOfIt));
  EXPECT_TRUE(node.OnCorrectSideOfWall(rightOfIt));
  EXPECT_TRUE(node.OnCorrectSideOfWall(node.m_pos)) << "on the line itself";
}

}  // namespace
