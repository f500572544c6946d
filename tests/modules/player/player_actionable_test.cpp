// The actionable record's priorities and caches, and the actionable-target
// machine's search of the tagged surfaces and its disabled state.
#include <gtest/gtest.h>

#include <initializer_list>

#include "modules/player/player_actionable_target_sm.h"
#include "modules/player/player_records.h"
#include "physics/kz_material.h"
#include "player_walls_support.h"

namespace {

namespace M = TULM::Modules;
using M::PlayerActionableInfo;
using M::PlayerActions;
using M::PlayerActionableTargetSM;
using playertest::Player;
namespace H = TULM::Havok;
namespace W = quillmoor::writers;

std::uint32_t Bits(std::initializer_list<PlayerActions> actions) {
  std::uint32_t bits = 0;
  for (PlayerActions a : actions) bits |= 1u << a;
  return bits;
}

// The HUD shows the lowest enabled action; the button starts the lowest one
// the generic choice starts (never 3, 5 to 10 or 13).
TEST(PlayerActionableInfo, TheLowestActionWinsAndOwnMachinesStartTheirOwn) {
  struct Case {
    const char* name;
    std::uint32_t bits;
    PlayerActions hud, action;
  };
  const Case cases[] = {
      {"nothing", 0, M::ACTION_NONE, M::ACTION_NONE},
      {"door before save spot", Bits({M::ACTION_SAVEGAME, M::ACTION_DOOR}), M::ACTION_DOOR, M::ACTION_DOOR},
      {"a slam alone", Bits({M::ACTION_SLAM_LEFT}), M::ACTION_SLAM_LEFT, M::ACTION_NONE},
      {"face-to-face and execution", Bits({M::ACTION_NPC, M::ACTION_EXECUTION}), M::ACTION_NPC, M::ACTION_NPC},
      {"execution alone", Bits({M::ACTION_EXECUTION}), M::ACTION_EXECUTION, M::ACTION_NONE},
      {"bomb shown, car entered", Bits({M::ACTION_BOMB_VEHICLE, M::ACTION_VEHICLE}), M::ACTION_BOMB_VEHICLE,
       M::ACTION_VEHICLE},
      {"open and locked doors", Bits({M::ACTION_DOOR_LOCKED, M::ACTION_DOOR}), M::ACTION_DOOR, M::ACTION_DOOR},
      {"the moves of a held character", Bits({M::ACTION_NECK_SNAP, M::ACTION_LEDGE_THROW, M::ACTION_SLAM_FORWARD,
                                               M::ACTION_SLAM_RIGHT, M::ACTION_HOLDTHROW, M::ACTION_RAILSHOOT_BOTH}),
       M::ACTION_NECK_SNAP, M::ACTION_RAILSHOOT_BOTH},
      {"bits outside the actions", 0xF0000001u, M::ACTION_NONE, M::ACTION_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerActionableInfo info;
    info.m_EnabledActions = c.bits;
    EXPECT_EQ(info.GetPrioritizedHUD(), c.hud);
    EXPECT_EQ(info.GetPrioritizedAction(), c.action);
    for (int a = 0; a < 32; ++a) {
      const bool own = a == 3 || (a >= 5 && a <= 10) || a == 13;
      EXPECT_EQ(info.IsActionEnabled(a), info.IsHUDEnabled(a) && !own) << a;
    }
  }
}

// Each reset clears its own cache's actions and nothing else.
TEST(PlayerActionableInfo, TheCachesClearSeparately) {
  const std::uint32_t tagged = Bits({M::ACTION_LEDGE_THROW, M::ACTION_SLAM_FORWARD, M::ACTION_SLAM_LEFT,
                                     M::ACTION_SLAM_RIGHT, M::ACTION_HOLDTHROW, M::ACTION_VAULT, M::ACTION_WALLCOVER});
  const std::uint32_t vehicle = Bits({M::ACTION_RAILSHOOT_RIGHT, M::ACTION_RAILSHOOT_BOTH});
  const std::uint32_t untouched = 0xF0000001u;
  const std::uint32_t nearby = ~(tagged | vehicle | untouched);
  PlayerActionableInfo info;
  info.m_EnabledActions = ~0u;
  info.ResetNearbyEntityActionableCache();
  EXPECT_EQ(info.m_EnabledActions, tagged | untouched);
  info.m_EnabledActions = ~0u;
  info.ResetTaggedSurfaceActionableCache();
  EXPECT_EQ(info.m_EnabledActions, nearby | vehicle | untouched);
}

struct HeldCharacter : M::Sentient {
  explicit HeldCharacter(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class ActionableSearch : public playertest::PlayerAmongWalls {
 protected:
  static PlayerActionableTargetSM* Actionable(Player& p) {
    return static_cast<PlayerActionableTargetSM*>(p.m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
  }
  // A frame with fresh cache results.
  void Step(Player& p) {
    CacheFrame(p);
    Frame(p);
  }
};

// A cover wall ahead is offered every frame the search runs and the lower
// body, the face-to-face machine and the lock allow it; "disabled" drops
// the nearby-entity actions and keeps the last tagged-surface ones.
TEST_F(ActionableSearch, TheCoverWallAheadIsOfferedWhileTheSearchRuns) {
  KZMaterial cover(3, static_cast<int>(0x80010008u));
  Box(hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 2.0f), H::AsFilterInfo(&cover));
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->m_WallWalkEngageRange = 1.5f;
  p->m_WallWalkEngageAngle = 0.8f;
  for (int f = 0; f < 4; ++f) Step(*p);
  ASSERT_NE(Actionable(*p), nullptr);
  PlayerActionableInfo& info = p->m_ActionableInfo;
  EXPECT_TRUE(info.IsActionEnabled(M::ACTION_WALLCOVER));
  EXPECT_NEAR(info.m_cachedWallCoverStartData.m_contactPt.z, 1.0f, 0.03f);

  struct Case {
    const char* name;
    void (*apply)(Player&, bool on);  // on, then off again
  };
  const Case refusals[] = {
      {"lower body without cover",
       [](Player& q, bool) { q.m_LowerBodyInfo.m_enabledBehaviors ^= 0x02u; }},
      {"face-to-face without context moves",
       [](Player& q, bool) { q.m_F2FInfo.m_enabledBehaviors ^= 0x02u; }},
      {"locked on a target", [](Player& q, bool on) { q.SetBehaviorFlag(PlayerActionableTargetSM::kBehaviorLockedOn, on); }},
      {"in cover already", [](Player& q, bool on) { q.SetBehaviorFlag(16, on); }},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    c.apply(*p, true);
    Step(*p);
    EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_WALLCOVER));
    c.apply(*p, false);
    Step(*p);
    EXPECT_TRUE(info.IsHUDEnabled(M::ACTION_WALLCOVER));
  }

  // Searching off: nearby-entity actions cleared, the tagged ones kept.
  info.EnableAction(M::ACTION_DOOR);
  info.EnableAction(M::ACTION_RAILSHOOT_RIGHT);
  p->m_LogicalInfo.m_EnabledBehaviors &= ~PlayerActionableTargetSM::kLogicalSearch;
  Step(*p);
  Step(*p);
  EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_DOOR));
  EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_RAILSHOOT_RIGHT));
  EXPECT_TRUE(info.IsHUDEnabled(M::ACTION_WALLCOVER));
  p->m_LogicalInfo.m_EnabledBehaviors |= PlayerActionableTargetSM::kLogicalSearch;
  Step(*p);
  Step(*p);
  EXPECT_TRUE(info.IsHUDEnabled(M::ACTION_WALLCOVER));
  Destroy(p);
}

// Holding a character, only the moves on him are offered: the ledge throw
// while he is held over a ledge, and no wall cover.
TEST_F(ActionableSearch, HoldingACharacterOffersOnlyTheMovesOnHim) {
  KZMaterial cover(3, static_cast<int>(0x80010008u));
  Box(hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 2.0f), H::AsFilterInfo(&cover));
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->m_WallWalkEngageRange = 1.5f;
  for (int f = 0; f < 4; ++f) Step(*p);
  PlayerActionableInfo& info = p->m_ActionableInfo;
  ASSERT_TRUE(info.IsHUDEnabled(M::ACTION_WALLCOVER));
  W::ChunkedPacketWriter w("Held");
  HeldCharacter held(Bind(w.Finish()));
  p->m_pGrabInfo.m_pGrabbedSentient = &held;
  p->SetBehaviorFlag(PlayerActionableTargetSM::kBehaviorHoldOverLedge, true);
  Step(*p);
  EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_WALLCOVER));
  EXPECT_TRUE(info.IsHUDEnabled(M::ACTION_LEDGE_THROW));
  // A paired state of 32 to 47 is no hold: the surfaces count again.
  p->m_pPairedInfo.m_MasterState = 40;
  Step(*p);
  EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_LEDGE_THROW));
  EXPECT_TRUE(info.IsHUDEnabled(M::ACTION_WALLCOVER));
  p->m_pPairedInfo.m_MasterState = 0;
  p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
  Destroy(p);
}

}  // namespace
