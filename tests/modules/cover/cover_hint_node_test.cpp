// A cover node's tests: being on it, who may use it (its holder, anyone
// while it is free, a nearer NPC once the holder is far off), a holder that
// is deleted, the expose points and the side of the wall a standing node is
// used from; the node a prop's metamodel part carries.
#include "modules/cover/cover_hint_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "modules/cover/cover_hint_node_part.h"
#include "modules/npc/npc.h"
#include "support/one_part_metamodel.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;

// Fixture for rules that a node decides from its own fields, without a manager. Each test gets a
// fresh node at the origin, so an NPC's distance from it can be read straight from its
// coordinates.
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
  // 0.3 along both axes gives a squared distance of 0.18, below 0.25. The next point is exactly
  // 0.5 away and is refused, so the limit itself does not count as being on the node.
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
  // Being nearer is not enough: the other NPC is 2 away and the holder 10, yet the holder keeps
  // the node while it stays within 16.
  EXPECT_FALSE(node.CanUse(other.get())) << "the holder is within 16 m";
  holder->SetPosition({0.0f, 0.0f, 20.0f});  // 400 - 256 = 144 > 4
  EXPECT_TRUE(node.CanUse(other.get()));
  // The newcomer's own distance counts as well. Moved from 2 to 13 away it loses its claim,
  // although the holder has not moved.
  other->SetPosition({0.0f, 0.0f, 13.0f});  // 169 > 144
  EXPECT_FALSE(node.CanUse(other.get()));
  holder.reset();
  // After the holder is deleted the node's reference to it reads null while the node is still
  // marked in use. A null user must not match that empty reference and pass for the holder.
  EXPECT_FALSE(node.InUseBy(nullptr));
  EXPECT_FALSE(node.CanUse(other.get())) << "held, with no holder left to compare";
  // Deleting the holder does not free the node; it takes this explicit release before others can
  // use it again.
  node.SetInUse(false, nullptr);
  EXPECT_TRUE(node.CanUse(other.get()));
}

TEST_F(CoverNode, ExposePointsAndTheSideOfTheWall) {
  node.m_vExposePosition = ZwV3d{-1.0f, 0.0f, 0.0f};
  node.m_vRightExposePosition = ZwV3d{1.0f, 0.0f, 0.0f};
  EXPECT_EQ(node.GetExposePosition(CoverHintNode::DIR_LEFT).x, -1.0f);
  EXPECT_EQ(node.GetExposePosition(CoverHintNode::DIR_RIGHT).x, 1.0f);
  // Without a direction the left point is returned.
  EXPECT_EQ(node.GetExposePosition().x, -1.0f);
  // The two points lie 5 above and 5 below the node, so the results also show that height plays no
  // part in choosing the side.
  const ZwV3d leftOfIt{-2.0f, 5.0f, 0.0f}, rightOfIt{2.0f, -5.0f, 0.0f};
  node.m_eCoverType = CoverHintNode::COVER_TYPE_CROUCH;
  EXPECT_TRUE(node.OnCorrectSideOfWall(leftOfIt));
  EXPECT_TRUE(node.OnCorrectSideOfWall(rightOfIt));
  // A right standing node accepts the side of its left expose point and refuses the other; the
  // left standing node below is the mirror image, while a crouching node accepts both.
  node.m_eCoverType = CoverHintNode::COVER_TYPE_RIGHT_STANDING;
  EXPECT_TRUE(node.OnCorrectSideOfWall(leftOfIt));
  EXPECT_FALSE(node.OnCorrectSideOfWall(rightOfIt));
  node.m_eCoverType = CoverHintNode::COVER_TYPE_LEFT_STANDING;
  EXPECT_FALSE(node.OnCorrectSideOfWall(leftOfIt));
  EXPECT_TRUE(node.OnCorrectSideOfWall(rightOfIt));
  // A position exactly on the dividing line passes, so the test of the side includes zero.
  EXPECT_TRUE(node.OnCorrectSideOfWall(node.m_pos)) << "on the line itself";
}

// The part's cover type n names the kind 1 << n for the five kinds; a larger
// n would shift past them and is ignored, keeping what an earlier value
// set. The node stands at the prop and is active.
TEST_F(CoverNode, APartsCoverTypeNamesOneOfTheFiveKindsAndLargerValuesAreIgnored) {
  namespace FW = TULM::Framework;
  namespace MW = quillmoor::writers;
  auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  FW::MetaModelMgr models(heap, heap);
  // The factories are keyed by class id and must be registered before an instance is built, as the
  // instance makes its states and parts through them.
  models.RegisterStateFactory(TULM::Common::HashString_SDBM("State"), &FW::NS_MetaModel::State::Create);
  models.RegisterPartFactory(CoverHintNodePart::kClassId, &CoverHintNodePart::Create);
  auto prop = MakeNpc({3.0f, 0.0f, 4.0f});
  qmtest::EntityClient client(prop.get());
  using T = CoverHintNode;
  // The last three cases expect the right standing kind set by the earlier value 2. Type 5 is the
  // first past the five kinds, 31 is still a legal shift of a 32-bit value but names no kind, and
  // 0xFFFFFFFF would be an undefined shift.
  struct Case {
    std::uint32_t n;
    T::CoverType type;
  } cases[] = {{0, T::COVER_TYPE_CROUCH},
               {1, T::COVER_TYPE_LEFT_STANDING},
               {2, T::COVER_TYPE_RIGHT_STANDING},
               {3, T::COVER_TYPE_LEFT_AND_RIGHT_STANDING},
               {4, T::COVER_TYPE_CROUCH_FLIPPABLE_TABLE},
               {5, T::COVER_TYPE_RIGHT_STANDING},
               {31, T::COVER_TYPE_RIGHT_STANDING},
               {0xFFFFFFFFu, T::COVER_TYPE_RIGHT_STANDING}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    MW::MetaModelContents contents;
    // A right-standing node first, then the value under test.
    contents.parts = {{"CoverHintNode",
                       "cover",
                       {MW::MetaModelAttributeDesc("", MW::MetaModelValue::UInt(2), {}, CoverHintNodePart::kCoverType),
                        MW::MetaModelAttributeDesc("", MW::MetaModelValue::UInt(c.n), {}, CoverHintNodePart::kCoverType)}}};
    contents.states = {MW::MetaModelStateDesc{}};
    // The state refers to its part by index into contents.parts, so 0 is the single part described
    // above.
    contents.states[0].parts = {0};
    std::vector<std::uint64_t> block;
    FW::MM_MetaModel* mm = qmtest::WrittenMetaModel(contents, block);
    ASSERT_NE(mm, nullptr);
    // The instance is declared after block and mm, so at the end of each pass it is destroyed
    // before the storage of its metamodel.
    auto instance = std::make_unique<FW::MetaModelInstance>(client, mm, nullptr);
    ASSERT_EQ(instance->GetNumParts(), 1u);
    auto* part = static_cast<CoverHintNodePart*>(
        static_cast<FW::MetaModelInstance::Part*>(instance->GetPartEntry(0).part));
    ASSERT_NE(part->m_pCoverHintNode, nullptr);
    EXPECT_EQ(part->m_pCoverHintNode->m_eCoverType, c.type);
    EXPECT_FLOAT_EQ(part->m_pCoverHintNode->m_pos.x, 3.0f);
    EXPECT_FLOAT_EQ(part->m_pCoverHintNode->m_pos.z, 4.0f);
    EXPECT_NE(part->m_pCoverHintNode->m_statusFlags & CoverHintNode::kStatusActive, 0u);
  }
}

// A cover part written from a metamodel description, its six values given
// by their ids, beside the "ValidCover" value its state reads: the node
// takes the cover and pitch widths (as the cosines of their halves), the
// ranges (squared), the kind and the expose offset.
TEST_F(CoverNode, APartWrittenFromItsDescriptionConfiguresItsNode) {
  namespace FW = TULM::Framework;
  namespace MW = quillmoor::writers;
  MW::MetaModelContents contents;
  std::string error;
  // In order, the values are a yaw width of 60, a pitch width of 20, a minimum range of 3, a
  // maximum of 12, cover type 1 and an expose offset of 1.5. The checks below expect the cosines
  // of 30 and 10 degrees, 9, 144 and the kind 1 << 1, left standing.
  ASSERT_TRUE(MW::ParseMetaModelDescription("part \"CoverHintNode\" \"cover\"\n"
                                            "  float \"0x307766D9\" 60\n"
                                            "  float \"0x6BC2C7E8\" 20\n"
                                            "  float \"0xB02940B2\" 3\n"
                                            "  float \"0x64749AC4\" 12\n"
                                            "  u32 \"0xB5C7028F\" 1\n"
                                            "  float \"0xDC9F9B5F\" 1.5\n"
                                            "  u32 \"ValidCover\" 1\n"
                                            "end\n"
                                            "state \"valid\" \"CoverNodeState\"\n"
                                            "  part \"cover\"\n"
                                            "end\n",
                                            &contents, &error))
      << error;
  std::vector<std::uint64_t> block;
  FW::MM_MetaModel* mm = qmtest::WrittenMetaModel(contents, block);
  ASSERT_NE(mm, nullptr);
  auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  FW::MetaModelMgr models(heap, heap);
  models.RegisterStateFactory(CoverNodeState::CLASS_ID(), &CoverNodeState::Factory);
  models.RegisterPartFactory(CoverHintNodePart::kClassId, &CoverHintNodePart::Create);
  auto prop = MakeNpc({3.0f, 0.0f, 4.0f});
  qmtest::EntityClient client(prop.get());
  FW::MetaModelInstance instance(client, mm, nullptr);
  ASSERT_EQ(instance.GetNumParts(), 1u);
  // A state that is not null shows that the CoverNodeState factory was found for the class named
  // in the description.
  ASSERT_NE(instance.GetState(0), nullptr);
  auto* part = static_cast<CoverHintNodePart*>(static_cast<FW::MetaModelInstance::Part*>(instance.GetPartEntry(0).part));
  const CoverHintNode& node = *part->m_pCoverHintNode;
  EXPECT_NEAR(node.m_fCoverYawAngleCos, std::cos(30.0 * M_PI / 180.0), 1e-6);
  EXPECT_NEAR(node.m_fCoverPitchAngleCos, std::cos(10.0 * M_PI / 180.0), 1e-6);
  EXPECT_FLOAT_EQ(node.m_fMinCoverDistSq, 9.0f);
  EXPECT_FLOAT_EQ(node.m_fMaxCoverDistSq, 144.0f);
  EXPECT_EQ(node.m_eCoverType, CoverHintNode::COVER_TYPE_LEFT_STANDING);
  const ZwV3d& e = node.m_vExposePosition;
  // The horizontal distance is measured instead of a single axis, so the check holds whichever way
  // the prop faces.
  EXPECT_NEAR(std::sqrt((e.x - 3.0f) * (e.x - 3.0f) + (e.z - 4.0f) * (e.z - 4.0f)), 1.5f, 1e-5f)
      << "a standing node's expose point lies the offset to its side";
  EXPECT_FLOAT_EQ(e.y, 1.8f) << "at a standing man's eyes";
  // ValidCover does not configure the node; it stays an attribute of the part, where the state can
  // look it up by name.
  const FW::MM_Attribute* valid = part->GetAttributeByName(CoverNodeState::kValidCover);
  ASSERT_NE(valid, nullptr);
  EXPECT_EQ(valid->m_value.GetUInt(), 1u);
}

}  // namespace
