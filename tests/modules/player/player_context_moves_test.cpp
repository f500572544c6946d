// The context moves' tests on the environment cache against boxes: the vault
// over a low wall, the slams into a wall and onto a table beside the player,
// and the hold-throw over a ledge or into a window; the vault's start and
// its start point.
#include <gtest/gtest.h>

#include <initializer_list>

#include "framework/core/math_helpers.h"
#include "modules/player/contextmovement/player_hold_throw_sm.h"
#include "modules/player/contextmovement/player_slam_sm.h"
#include "modules/player/contextmovement/player_vault_sm.h"
#include "modules/sentient/sentient.h"
#include "physics/kz_material.h"
#include "player_walls_support.h"

namespace {

namespace M = TULM::Modules;
namespace H = TULM::Havok;
namespace W = quillmoor::writers;
using M::EnvCollisionCache;
using playertest::Player;

// Every tagged surface carries the probes' outer flag (0x10000) and the
// boundary mask (0x80000000) beside its own.
constexpr int Tagged(std::uint32_t flag) { return static_cast<int>(0x80010000u | flag); }

struct Partner : M::Sentient {
  explicit Partner(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class ContextMoves : public playertest::PlayerAmongWalls {
 protected:
  void FillCache(Player& p) {
    for (int f = 0; f < 4; ++f) CacheFrame(p);
  }
  float StartHeight(Player& p) {
    ZwV3d start{0.0f, 0.0f, 0.0f};
    p.m_envCollisionCache.GetRayCastsStartPt(start);
    return start.y;
  }
  void Clear() {
    for (hkRigidBody* b : bodies) world->removeEntity(b);
    bodies.clear();
  }
};

// A wall ahead tagged for vaulting is offered when it ends below the
// clearance ray and nothing stands beyond it; a tall one, one with a crate
// behind it, an untagged one, one whose face ends before the point across
// from the player, or any during a conversation, is not.
TEST_F(ContextMoves, ALowTaggedWallAheadIsVaulted) {
  KZMaterial vault(3, Tagged(M::PlayerVaultSM::kMaterialVault));
  KZMaterial plain(3, Tagged(0));
  Player* probe = MakePlayer();
  ASSERT_NE(probe, nullptr);
  const float eye = StartHeight(*probe);
  Destroy(probe);
  struct Case {
    const char* name;
    float x0, top;
    const KZMaterial* material;
    bool crate, conversation, offered;
  };
  const Case cases[] = {
      {"a low wall", -3.0f, eye + 0.5f, &vault, false, false, true},
      {"above the clearance ray", -3.0f, eye + 1.0f, &vault, false, false, false},
      {"a crate beyond", -3.0f, eye + 0.5f, &vault, true, false, false},
      {"untagged", -3.0f, eye + 0.5f, &plain, false, false, false},
      {"its face ends beside the player", 0.5f, eye + 0.5f, &vault, false, false, false},
      {"in a conversation", -3.0f, eye + 0.5f, &vault, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldBox(hkVector4(c.x0, -1, 1.0f), hkVector4(3, c.top, 1.3f), *c.material);
    if (c.crate) Box(hkVector4(-1, 0, 1.8f), hkVector4(1, eye + 0.4f, 2.2f), H::CalcFilterInfo(H::LAYER_OBJECT, 0, 0));
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->m_maxVaultDist = 1.5f;
    p->m_maxVaultAngle = 0.8f;
    p->SetBehaviorFlag(M::PlayerVaultSM::kBehaviorConversationChatter, c.conversation);
    FillCache(*p);
    M::VaultStartData found;
    EXPECT_EQ(M::PlayerVaultSM::CheckVaultPossible(*p, p->m_envCollisionCache, found), c.offered);
    if (c.offered) {
      EXPECT_EQ(found.m_vaultType, M::VAULT_OVER);
      EXPECT_NEAR(found.m_contactPt.z, 1.0f, 0.03f);
      EXPECT_NEAR(found.m_contactNormal.z, -1.0f, 1e-3f);
      ZwV3d start{0.0f, 0.0f, 0.0f};
      p->m_envCollisionCache.GetRayCastsStartPt(start);
      EXPECT_NEAR(found.m_distFromStartPt, TULM::ZwV3dDistanceBetween(start, found.m_contactPt), 1e-4f);
    } else {
      EXPECT_EQ(found.m_vaultType, M::VAULT_NONE) << "the record is left alone";
    }
    Destroy(p);
    Clear();
  }
}

// The vault starts on its button only while it is the action the button
// would start; its start point stands 0.2 off the wall at the player's
// height, and a vault begun nearer than that starts standing.
TEST_F(ContextMoves, TheVaultStartsWhenItIsTheActionAndStandsOffTheWall) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::PlayerActionableInfo actionable;
  actionable.EnableAction(M::ACTION_VAULT);
  Pad(0);
  EXPECT_FALSE(M::PlayerVaultSM::CheckVaultStart(*p, &actionable));
  Pad(0xFFFF);
  ASSERT_TRUE(p->IsEventJustTriggered(p->GetEventHash(M::PlayerVaultSM::kEventVault)));
  EXPECT_TRUE(M::PlayerVaultSM::CheckVaultStart(*p, &actionable));
  EXPECT_FALSE(M::PlayerVaultSM::CheckVaultStart(*p, nullptr));
  actionable.EnableAction(M::ACTION_DOOR);
  EXPECT_FALSE(M::PlayerVaultSM::CheckVaultStart(*p, &actionable)) << "the door comes first";

  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = p;
  std::unique_ptr<M::PlayerVaultSM> vault(static_cast<M::PlayerVaultSM*>(smManager->CreateStateMachine(
      M::PlayerVaultSM::kStateMachineID,
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName("playerVaultStateTable"), &params)));
  ASSERT_NE(vault, nullptr);
  struct Case {
    float dist;
    M::PlayerVaultSM::VaultStartType type;
  };
  for (const Case& c : {Case{1.0f, M::PlayerVaultSM::START_RUNNING}, Case{0.1f, M::PlayerVaultSM::START_STANDING}}) {
    M::VaultStartData data;
    data.m_vaultType = M::VAULT_OVER;
    data.m_contactPt = ZwV3d{0.5f, 0.9f, 1.0f};
    data.m_contactNormal = ZwV3d{0.0f, 0.0f, -1.0f};
    data.m_distFromStartPt = c.dist;
    vault->SetVaultStartData(data);
    EXPECT_EQ(vault->m_vaultStartType, c.type);
    EXPECT_FLOAT_EQ(vault->m_vaultStartDist, 0.2f);
    EXPECT_NEAR(vault->m_vaultStartPos.z, 0.8f, 1e-5f);
    EXPECT_NEAR(vault->m_vaultStartPos.x, 0.5f, 1e-5f);
    EXPECT_NEAR(vault->m_vaultStartPos.y, p->GetPosition().y, 1e-5f);
    EXPECT_NEAR(vault->m_vaultStartDir.z, 1.0f, 1e-5f);
  }
  vault.reset();
  Destroy(p);
}

// The vault machine: a standing player starts at once, a crouched one
// stands and waits over 0.2 s first; the track child puts him on the start
// point, and once the move is over (this player has no vault clip: at once)
// the vault ends, crouching him again if he was. Collision, the cache's
// tests and the upper body are off only while it runs.
TEST_F(ContextMoves, TheVaultStandsUpWalksOntoTheStartPointVaultsAndCrouchesAgain) {
  for (bool crouched : {false, true}) {
    SCOPED_TRACE(crouched ? "crouched" : "standing");
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    if (crouched) {
      p->SetBehaviorFlag(1, true);
      p->SetPosture(4);
    }
    const std::uint32_t upper = p->m_UpperBodyInfo.m_EnabledBehaviors;
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = p;
    TULM::StateMachineSys::StateMachine* running = smManager->CreateStateMachine(
        M::PlayerVaultSM::kStateMachineID,
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName("playerVaultStateTable"), &params);
    ASSERT_NE(running, nullptr);
    auto* vault = static_cast<M::PlayerVaultSM*>(running);
    EXPECT_EQ(vault->m_bWasCrouched, crouched);
    M::VaultStartData data;
    data.m_vaultType = M::VAULT_OVER;
    data.m_contactPt = ZwV3d{0.5f, 0.9f, 1.0f};
    data.m_contactNormal = ZwV3d{0.0f, 0.0f, -1.0f};
    data.m_distFromStartPt = 1.0f;
    vault->SetVaultStartData(data);
    EXPECT_TRUE(p->TestPlayerFlag(playertest::PF::Vaulting));
    EXPECT_TRUE(p->GetBehaviorFlag(38));
    EXPECT_EQ(p->m_characterProxy.m_collisionState, H::CharacterProxy::CS_TERRAIN_DISABLED);
    EXPECT_EQ(p->m_UpperBodyInfo.m_EnabledBehaviors & 0x1Fu, 0u);
    const auto context = reinterpret_cast<TULM::StateMachineSys::Context>(static_cast<M::Sentient*>(p));
    // A tree of its own, which updates the track child as the player's does.
    TULM::StateMachineSys::StateMachineTree tree;
    tree.Insert(context, kStepSeconds, running, nullptr, false);
    EXPECT_EQ(p->GetBehaviorFlag(1), false) << "stood up";
    float standing = 0.0f;
    // Where the vault's state refines the start point to.
    ZwV3d startPos = vault->m_vaultStartPos;
    M::RefineStartPoint(p->m_envCollisionCache, startPos, data.m_contactPt, data.m_contactNormal, 0x10000, 0x80);
    for (int frame = 0; frame < 60 && tree.GetRoot() != nullptr; ++frame) {
      if (tree.GetRoot()->GetCurrentStateIndex() == 0) standing += kStepSeconds;
      tree.Update(context, kStepSeconds, 0);
    }
    ASSERT_EQ(tree.GetRoot(), nullptr) << "the vault ends";
    if (crouched) {
      EXPECT_GT(standing, M::PlayerVaultSM::kStandUpTime);
    } else {
      EXPECT_LT(standing, 2.0f * kStepSeconds);
    }
    EXPECT_NEAR(p->GetPosition().x, startPos.x, 1e-4f) << "on the (refined) start point";
    EXPECT_NEAR(p->GetPosition().z, startPos.z, 1e-4f);
    EXPECT_EQ(p->GetBehaviorFlag(1), crouched) << "crouched again only if he was";
    EXPECT_FALSE(p->TestPlayerFlag(playertest::PF::Vaulting));
    EXPECT_FALSE(p->GetBehaviorFlag(38));
    EXPECT_EQ(p->m_characterProxy.m_collisionState, H::CharacterProxy::CS_ENABLED);
    EXPECT_EQ(p->m_UpperBodyInfo.m_EnabledBehaviors, upper);
    Destroy(p);
  }
}

// Slams and the hold-throw start on their controller events while the move
// is the one the prompt shows: forward before left before right, the
// direction written only when one starts.
TEST_F(ContextMoves, SlamsAndTheHoldThrowStartOnTheirEventsWhenShown) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetEventHash(M::PlayerSlamSM::kEventSlamForward), 0x1AF85C41u);
  EXPECT_EQ(p->GetEventHash(M::PlayerSlamSM::kEventSlamLeft), 0x553D204Du);
  EXPECT_EQ(p->GetEventHash(M::PlayerSlamSM::kEventSlamRight), 0x2A2EE5B8u);
  EXPECT_EQ(p->GetEventHash(M::PlayerHoldThrowSM::kEventLedgeLean), 0x82EEA6C8u);
  auto bits = [](std::initializer_list<M::PlayerActions> actions) {
    std::uint32_t b = 0;
    for (M::PlayerActions a : actions) b |= 1u << a;
    return b;
  };
  struct Case {
    const char* name;
    std::uint32_t actions;
    bool started;
    std::uint32_t dir;
  };
  const Case cases[] = {
      {"forward shown", bits({M::ACTION_SLAM_FORWARD, M::ACTION_SLAM_LEFT}), true, 0},
      {"left shown", bits({M::ACTION_SLAM_LEFT, M::ACTION_SLAM_RIGHT}), true, 1},
      {"right shown", bits({M::ACTION_SLAM_RIGHT}), true, 2},
      {"a door shown first", bits({M::ACTION_DOOR, M::ACTION_SLAM_FORWARD}), false, 7},
      {"nothing", 0, false, 7},
  };
  Pad(0xFFFF);  // every event happening
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M::PlayerActionableInfo actionable;
    actionable.m_EnabledActions = c.actions;
    std::uint32_t dir = 7;
    EXPECT_EQ(M::PlayerSlamSM::CheckSlamStart(*p, &actionable, dir), c.started);
    EXPECT_EQ(dir, c.dir);
  }
  M::PlayerActionableInfo actionable;
  std::uint32_t dir = 7;
  EXPECT_FALSE(M::PlayerSlamSM::CheckSlamStart(*p, nullptr, dir));
  actionable.EnableAction(M::ACTION_HOLDTHROW);
  EXPECT_TRUE(M::PlayerHoldThrowSM::CheckHoldThrowStart(*p, &actionable));
  EXPECT_FALSE(M::PlayerHoldThrowSM::CheckHoldThrowStart(*p, nullptr));
  actionable.EnableAction(M::ACTION_SLAM_RIGHT);
  EXPECT_FALSE(M::PlayerHoldThrowSM::CheckHoldThrowStart(*p, &actionable)) << "the slam is shown first";
  Pad(0);
  actionable.m_EnabledActions = 1u << M::ACTION_SLAM_FORWARD;
  EXPECT_FALSE(M::PlayerSlamSM::CheckSlamStart(*p, &actionable, dir)) << "not asked";
  actionable.m_EnabledActions = 1u << M::ACTION_HOLDTHROW;
  EXPECT_FALSE(M::PlayerHoldThrowSM::CheckHoldThrowStart(*p, &actionable));
  Destroy(p);
}

// Slams need a held character standing, grabbed from the front and not of
// the crew; forward into a tagged wall ahead, sideways onto a table that
// reaches on past the player's front.
TEST_F(ContextMoves, SlamsTakeAWallAheadAndATableBeside) {
  KZMaterial wall(3, Tagged(M::PlayerSlamSM::kMaterialSlamWall));
  KZMaterial table(3, Tagged(M::PlayerSlamSM::kMaterialSlamTable));
  W::ChunkedPacketWriter w("Partner");
  Partner held(Bind(w.Finish()));
  held.m_pGrabInfo.m_grabPosition = 0;
  struct Case {
    const char* name;
    std::uint32_t dir;
    hkVector4 lo, hi;
    const KZMaterial* material;
    bool offered;
  };
  // The player faces +z; his left is +x.
  const Case cases[] = {
      {"a wall ahead", M::PlayerSlamSM::SLAM_FORWARD, hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 1.5f), &wall, true},
      {"a table ahead is no wall", M::PlayerSlamSM::SLAM_FORWARD, hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 1.5f),
       &table, false},
      {"a table on the left", M::PlayerSlamSM::SLAM_LEFT, hkVector4(0.8f, -1, -2.0f), hkVector4(1.5f, 1, 2.0f),
       &table, true},
      {"a table on the left ending at his side", M::PlayerSlamSM::SLAM_LEFT, hkVector4(0.8f, -1, -2.0f),
       hkVector4(1.5f, 1, 0.2f), &table, false},
      {"a table on the right", M::PlayerSlamSM::SLAM_RIGHT, hkVector4(-1.5f, -1, -2.0f), hkVector4(-0.8f, 1, 2.0f),
       &table, true},
      {"the table is on the left, not the right", M::PlayerSlamSM::SLAM_RIGHT, hkVector4(0.8f, -1, -2.0f),
       hkVector4(1.5f, 1, 2.0f), &table, false},
      {"no such direction", 3, hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 1.5f), &wall, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box(c.lo, c.hi, H::AsFilterInfo(c.material));
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->m_SlamEngageRange = 1.5f;
    p->m_SlamForwardEngageAngle = 0.8f;
    p->m_SlamSidewaysEngageAngle = 0.8f;
    p->m_pGrabInfo.m_pGrabbedSentient = &held;
    FillCache(*p);
    M::SlamStartData found;
    EXPECT_EQ(M::PlayerSlamSM::CheckSlamPossible(*p, p->m_envCollisionCache, found, c.dir), c.offered);
    if (c.offered) {
      EXPECT_EQ(found.m_dir, c.dir);
      EXPECT_GT(found.m_distFromStartPt, 0.5f);
    }
    // The partner's state refuses every slam.
    if (c.offered) {
      held.m_posture = 1;
      EXPECT_FALSE(M::PlayerSlamSM::CheckSlamPossible(*p, p->m_envCollisionCache, found, c.dir)) << "not standing";
      held.m_posture = 0;
      held.m_pGrabInfo.m_grabPosition = 1;
      EXPECT_FALSE(M::PlayerSlamSM::CheckSlamPossible(*p, p->m_envCollisionCache, found, c.dir)) << "from behind";
      held.m_pGrabInfo.m_grabPosition = 0;
      p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
      EXPECT_FALSE(M::PlayerSlamSM::CheckSlamPossible(*p, p->m_envCollisionCache, found, c.dir)) << "no one held";
    }
    p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
    Destroy(p);
    Clear();
  }
}

// A ledge ahead takes the hold-throw, high before low, with its window when
// the clearance ray meets glass; a large object above, or anything beyond,
// refuses it, and an edge of the high ledge refuses it even with a low one.
TEST_F(ContextMoves, AHoldThrowTakesALedgeOrAWindowAhead) {
  KZMaterial high(3, Tagged(M::PlayerHoldThrowSM::kMaterialHighLedge));
  KZMaterial low(3, Tagged(M::PlayerHoldThrowSM::kMaterialLowLedge));
  W::ChunkedPacketWriter w("Partner");
  Partner held(Bind(w.Finish()));
  held.m_pGrabInfo.m_grabPosition = 0;
  Player* probe = MakePlayer();
  ASSERT_NE(probe, nullptr);
  const float eye = StartHeight(*probe);
  Destroy(probe);
  enum Above { kNothing, kWindow, kLargeObject, kBeyond };
  struct Case {
    const char* name;
    const KZMaterial* material;
    float x0;
    Above above;
    bool offered, isHigh, window;
  };
  const Case cases[] = {
      {"a high ledge", &high, -3.0f, kNothing, true, true, false},
      {"a low ledge", &low, -3.0f, kNothing, true, false, false},
      {"a window over the ledge", &high, -3.0f, kWindow, true, true, true},
      {"a large object over the ledge", &high, -3.0f, kLargeObject, false, false, false},
      {"a crate beyond", &high, -3.0f, kBeyond, false, false, false},
      {"the high ledge ends beside the player", &high, 0.5f, kNothing, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box(hkVector4(c.x0, -1, 1.0f), hkVector4(3, eye + 0.3f, 1.3f), H::AsFilterInfo(c.material));
    if (c.above == kWindow) Box(hkVector4(-3, eye + 0.6f, 1.1f), hkVector4(3, eye + 1.2f, 1.2f),
                                H::CalcFilterInfo(H::LAYER_WINDOW, 0, 0));
    if (c.above == kLargeObject) Box(hkVector4(-3, eye + 0.6f, 1.1f), hkVector4(3, eye + 1.2f, 1.2f),
                                     H::CalcFilterInfo(H::LAYER_LARGE_OBJECT, 0, 0));
    if (c.above == kBeyond) Box(hkVector4(-1, 0, 1.8f), hkVector4(1, eye + 0.4f, 2.2f),
                                H::CalcFilterInfo(H::LAYER_OBJECT, 0, 0));
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->m_HoldThrowEngageRange = 1.5f;
    p->m_HoldThrowEngageAngle = 0.8f;
    p->m_pGrabInfo.m_pGrabbedSentient = &held;
    FillCache(*p);
    M::HoldThrowStartData found;
    EXPECT_EQ(M::PlayerHoldThrowSM::CheckHoldThrowPossible(*p, p->m_envCollisionCache, found), c.offered);
    if (c.offered) {
      EXPECT_EQ(found.m_high, c.isHigh);
      EXPECT_EQ(found.m_window, c.window);
      EXPECT_NEAR(found.m_contactPt.z, 1.0f, 0.03f);
      // Not while a hold-throw runs.
      p->SetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorHoldThrowRuns, true);
      EXPECT_FALSE(M::PlayerHoldThrowSM::CheckHoldThrowPossible(*p, p->m_envCollisionCache, found));
      p->SetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorHoldThrowRuns, false);
    }
    p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
    Destroy(p);
    Clear();
  }
}

}  // namespace
