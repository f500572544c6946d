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
#include "modules/hud/target_panel.h"
#include "modules/npc/npc.h"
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
  // The player holds the partner from the front, paired with him as the
  // grapple leaves them.
  static void Hold(Player& p, M::Sentient& partner) {
    p.m_pGrabInfo.m_pGrabbedSentient = &partner;
    p.m_pGrabInfo.m_grabType = 1;
    partner.m_pGrabInfo.m_pGrabbedSentient = &p;
    partner.m_pGrabInfo.m_grabType = 2;
    partner.m_pGrabInfo.m_grabPosition = 0;
    p.m_pPairedInfo.m_Type = 1;
    partner.m_pPairedInfo.m_Type = 2;
    p.m_pPairedInfo.m_InPairedAnim = partner.m_pPairedInfo.m_InPairedAnim = 1;
    p.m_pPairedInfo.m_pPairedAnimEntity = &partner;
    partner.m_pPairedInfo.m_pPairedAnimEntity = &p;
  }
  // A machine of the player's tables as its owner spawns it.
  template <typename SM>
  SM* Spawn(Player& p, const char* table) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    return static_cast<SM*>(smManager->CreateStateMachine(
        SM::kStateMachineID, TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(table), &params));
  }
  static TULM::StateMachineSys::Context ContextOf(Player& p) {
    return reinterpret_cast<TULM::StateMachineSys::Context>(static_cast<M::Sentient*>(&p));
  }
  static void Step(TULM::StateMachineSys::StateMachineTree& tree, Player& p) {
    playertest::StepMachinesAndProxy(tree, p, kStepSeconds);
  }
  static TULM::StateMachineSys::StateMessageData Int(std::int32_t v) {
    TULM::StateMachineSys::StateMessageData d{};
    d.m_data.i = v;
    return d;
  }
  // The cache's tests now switched on.
  static std::uint32_t CacheTests(Player& p) {
    std::uint32_t on = 0;
    const EnvCollisionCache& cache = p.m_envCollisionCache;
    for (std::uint32_t i = 0; i < cache.GetNumDirectionTests(); ++i)
      if ((cache.GetTests()[i].m_flags & EnvCollisionCache::DirectionTestInfo::kEnabled) != 0)
        on |= cache.GetTests()[i].m_dir;
    return on;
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
      Step(tree, *p);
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

// A slam walks the player onto its start point (facing the wall, or along
// the table on his left or right), pairs the partner in its slam and ends
// when he is there; the slam's flag and only the cache's forward and down
// tests while it runs, the cache's tests given back after.
TEST_F(ContextMoves, ASlamWalksOntoItsStartPointAndEnds) {
  W::ChunkedPacketWriter w("NPC");
  M::NPC held(Bind(w.Finish()));
  struct Case {
    std::uint32_t dir;
    ZwV3d normal;
    ZwV3d facing;
    int paired;
  };
  const Case cases[] = {
      {M::PlayerSlamSM::SLAM_FORWARD, ZwV3d{0, 0, -1}, ZwV3d{0, 0, 1}, M::PlayerSlamSM::kPairedWallSlam},
      {M::PlayerSlamSM::SLAM_LEFT, ZwV3d{-1, 0, 0}, ZwV3d{0, 0, 1}, M::PlayerSlamSM::kPairedTableSlamLeft},
      {M::PlayerSlamSM::SLAM_RIGHT, ZwV3d{1, 0, 0}, ZwV3d{0, 0, 1}, M::PlayerSlamSM::kPairedTableSlamRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->m_SlamForwardSurfaceDistance = 0.6f;
    p->m_SlamSidewaysSurfaceDistance = 0.4f;
    Hold(*p, held);
    const std::uint32_t tests = CacheTests(*p);
    auto* slam = Spawn<M::PlayerSlamSM>(*p, "playerSlamStateTable");
    ASSERT_NE(slam, nullptr);
    EXPECT_TRUE(p->GetBehaviorFlag(M::PlayerSlamSM::kBehaviorSlamRuns));
    EXPECT_EQ(CacheTests(*p), 0x102u);
    M::SlamStartData data;
    data.m_contactPt = ZwV3d{0.3f, 2.0f, 1.0f};
    data.m_contactNormal = c.normal;
    data.m_dir = c.dir;
    slam->SetSlamStartData(data);
    TULM::StateMachineSys::StateMachineTree tree;
    tree.Insert(ContextOf(*p), kStepSeconds, slam, nullptr, false);
    for (int frame = 0; frame < 30 && tree.GetRoot() != nullptr; ++frame) Step(tree, *p);
    ASSERT_EQ(tree.GetRoot(), nullptr) << "the slam ends";
    EXPECT_EQ(p->m_pPairedInfo.m_MasterState, c.paired);
    EXPECT_EQ(held.m_pPairedInfo.m_MasterState, c.paired);
    // Where the first slam of the run put its distances (read once).
    ZwV3d at = p->GetPosition();
    const float d = c.dir == M::PlayerSlamSM::SLAM_FORWARD ? TULM::ZwV3dDistanceBetween(at, ZwV3d{0.3f, at.y, 1.0f})
                                                            : std::fabs(at.x - 0.3f);
    EXPECT_GT(d, 0.0f);
    if (c.dir == M::PlayerSlamSM::SLAM_FORWARD) {
      EXPECT_NEAR(at.x, 0.3f, 1e-4f);
      EXPECT_LT(at.z, 1.0f) << "off the wall, on the player's side";
    } else {
      EXPECT_NEAR(at.z, 1.0f, 1e-4f);
      EXPECT_NEAR(at.x, 0.3f + c.normal.x * d, 1e-4f);
    }
    const ZwV3d& facing = p->GetMatrix()->at;
    EXPECT_NEAR(facing.x, c.facing.x, 1e-3f);
    EXPECT_NEAR(facing.z, c.facing.z, 1e-3f);
    EXPECT_FALSE(p->GetBehaviorFlag(M::PlayerSlamSM::kBehaviorSlamRuns));
    EXPECT_EQ(CacheTests(*p), tests) << "the cache's tests given back";
    p->m_pPairedInfo.m_pPairedAnimEntity = nullptr;
    p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
    Destroy(p);
  }
}

// The start distances are read from the player at the first move of each
// kind in the run; later changes to them have no effect.
TEST_F(ContextMoves, TheStartDistancesAreReadOnce) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  W::ChunkedPacketWriter w("NPC");
  M::NPC held(Bind(w.Finish()));
  Hold(*p, held);
  p->m_SlamForwardSurfaceDistance = 0.6f;
  p->m_SlamSidewaysSurfaceDistance = 0.4f;
  p->m_HoldThrowSurfaceDistance = 0.5f;
  auto startOf = [&](float scale, bool slam, std::uint32_t dir) {
    p->m_SlamForwardSurfaceDistance *= scale;
    p->m_SlamSidewaysSurfaceDistance *= scale;
    p->m_HoldThrowSurfaceDistance *= scale;
    TULM::StateMachineSys::StateMachine* sm =
        slam ? static_cast<TULM::StateMachineSys::StateMachine*>(Spawn<M::PlayerSlamSM>(*p, "playerSlamStateTable"))
             : Spawn<M::PlayerHoldThrowSM>(*p, "playerHoldThrowStateTable");
    EXPECT_NE(sm, nullptr);
    if (slam) {
      M::SlamStartData data;
      data.m_contactPt = ZwV3d{0.0f, 0.0f, 2.0f};
      data.m_contactNormal = dir == 0 ? ZwV3d{0, 0, -1} : ZwV3d{-1, 0, 0};
      data.m_dir = dir;
      static_cast<M::PlayerSlamSM*>(sm)->SetSlamStartData(data);
    } else {
      M::HoldThrowStartData data;
      data.m_contactPt = ZwV3d{0.0f, 0.0f, 2.0f};
      data.m_contactNormal = ZwV3d{0, 0, -1};
      static_cast<M::PlayerHoldThrowSM*>(sm)->SetHoldThrowStartData(data);
    }
    TULM::StateMachineSys::StateMachine* track = smManager->CreateStateMachine(
        M::TrackToPositionAndDirectionSM::kStateMachineID,
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(M::TrackToPositionAndDirectionSM::kTableName),
        nullptr);
    EXPECT_NE(track, nullptr);
    sm->InitializeChild(*track);
    const ZwV3d at = static_cast<M::TrackToPositionAndDirectionSM*>(track)->m_trackPos;
    EXPECT_FLOAT_EQ(static_cast<M::TrackToPositionAndDirectionSM*>(track)->m_trackTimeLeft, 0.25f);
    delete track;
    delete sm;
    return dir == 0 ? 2.0f - at.z : -at.x;
  };
  for (std::uint32_t kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    const bool slam = kind < 2;
    const float first = startOf(1.0f, slam, slam ? kind : 0);
    EXPECT_GT(first, 0.0f);
    EXPECT_FLOAT_EQ(startOf(2.0f, slam, slam ? kind : 0), first) << "kept from the first read";
  }
  p->m_pPairedInfo.m_pPairedAnimEntity = nullptr;
  p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
  Destroy(p);
}

// The slam's blow lands once, on the first update after the partner's clip
// reached its damage point; a partner it kills is recorded as killed by a
// forward (0x10) or a side (0x20) slam. The pressure goes to an NPC with
// pressure tuning, and is skipped without.
TEST_F(ContextMoves, TheSlamHitsOnceAtTheDamagePointAndRecordsTheKill) {
  W::ChunkedPacketWriter w("NPC");
  struct Case {
    std::uint32_t dir;
    float health;
    std::uint32_t execution;
  };
  const Case cases[] = {
      {M::PlayerSlamSM::SLAM_FORWARD, 10.0f, 0},
      {M::PlayerSlamSM::SLAM_FORWARD, 3.0f, M::PlayerSlamSM::kExecutionForwardSlam},
      {M::PlayerSlamSM::SLAM_LEFT, 3.0f, M::PlayerSlamSM::kExecutionSideSlam},
      {M::PlayerSlamSM::SLAM_RIGHT, 3.0f, M::PlayerSlamSM::kExecutionSideSlam},
  };
  M::F2FPressureSettings tuning;
  tuning.m_F2FPressureForwardSlam = 2.0f;
  tuning.m_F2FPressureSideSlam = 3.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    SCOPED_TRACE(c.health);
    M::NPC held(Bind(w.Finish()));
    held.SetHealth(c.health);
    held.m_pF2FPressureSettings = &tuning;
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->m_sentientSettings.m_SlamDamage = 4.0f;
    Hold(*p, held);
    std::unique_ptr<M::PlayerSlamSM> slam(Spawn<M::PlayerSlamSM>(*p, "playerSlamStateTable"));
    ASSERT_NE(slam, nullptr);
    M::SlamStartData data;
    data.m_dir = c.dir;
    slam->SetSlamStartData(data);
    const auto ctx = ContextOf(*p);
    const TULM::StateMachineSys::StateMessageData paired = Int(c.dir == 0 ? 64 : 65);
    held.SetBehaviorFlag(M::PlayerSlamSM::kBehaviorDamagePoint, true);
    slam->HandleStateMessage(ctx, kStepSeconds, 0, 40, nullptr);
    EXPECT_FALSE(held.GetBehaviorFlag(M::PlayerSlamSM::kBehaviorDamagePoint)) << "cleared as the slam begins";
    slam->HandleStateMessage(ctx, kStepSeconds, 0, 41, &paired);
    EXPECT_FLOAT_EQ(held.GetHealth(), c.health) << "no blow before the damage point";
    held.SetBehaviorFlag(M::PlayerSlamSM::kBehaviorDamagePoint, true);
    slam->HandleStateMessage(ctx, kStepSeconds, 0, 41, &paired);
    const float after = held.GetHealth();
    EXPECT_LT(after, c.health);
    EXPECT_FALSE(held.GetBehaviorFlag(M::PlayerSlamSM::kBehaviorDamagePoint));
    EXPECT_EQ(p->m_lastTutorialMsgType,
              c.dir == 0 ? M::TUTORIALMSGTYPE_WALL_SLAM : M::TUTORIALMSGTYPE_TABLE_SLAM);
    for (int frame = 0; frame < 3; ++frame) slam->HandleStateMessage(ctx, kStepSeconds, 0, 41, &paired);
    EXPECT_FLOAT_EQ(held.GetHealth(), after) << "once";
    // (0x4000: the NPC's own mark of a hand-to-hand kill while the player
    // holds it.)
    EXPECT_EQ(held.m_executionFlags[0] & ~0x4000u, c.execution);
    EXPECT_EQ(held.m_executionFlags[1], 0u);

    slam->HandleStateMessage(ctx, kStepSeconds, 0, 42, nullptr);
    ASSERT_EQ(held.m_pressureChanges.size(), 1u);
    EXPECT_FLOAT_EQ(held.m_pressureChanges[0], c.dir == 0 ? 2.0f : 3.0f);
    ASSERT_EQ(held.m_weakSpotTests.size(), 1u);
    EXPECT_EQ(held.m_weakSpotTests[0], M::WEAK_SPOT_THROW_SLAM_LEAN);
    held.m_pF2FPressureSettings = nullptr;
    slam->HandleStateMessage(ctx, kStepSeconds, 0, 42, nullptr);
    EXPECT_EQ(held.m_pressureChanges.size(), 1u) << "no tuning, no pressure";
    slam.reset();
    p->m_pPairedInfo.m_pPairedAnimEntity = nullptr;
    p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
    Destroy(p);
  }
}

// A partner that goes mid-slam: every partner step is skipped.
TEST_F(ContextMoves, ASlamWithoutItsPartnerSkipsThePartnerSteps) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<M::PlayerSlamSM> slam(Spawn<M::PlayerSlamSM>(*p, "playerSlamStateTable"));
  ASSERT_NE(slam, nullptr);
  {
    W::ChunkedPacketWriter w("NPC");
    M::NPC held(Bind(w.Finish()));
    Hold(*p, held);
  }
  ASSERT_EQ(p->m_pGrabInfo.m_pGrabbedSentient.Get(), nullptr);
  const TULM::StateMachineSys::StateMessageData paired = Int(64);
  for (std::uint32_t m = 40; m <= 45; ++m)
    EXPECT_TRUE(slam->HandleStateMessage(ContextOf(*p), kStepSeconds, 0, m, &paired)) << m;
  slam->ApplySlamDamage();
  slam.reset();
  EXPECT_FALSE(p->GetBehaviorFlag(M::PlayerSlamSM::kBehaviorSlamRuns));
  Destroy(p);
}

// The hold-throw: the player is walked onto the start point facing the
// ledge while the partner is leant over (a window behind the ledge hurts him
// as the lean ends), held there with the pressure building, then thrown on
// the push (marked thrown, the grab ended, the player recovering) or let
// back when the grab's idle stops.
TEST_F(ContextMoves, TheHoldThrowLeansHoldsAndThrowsOrLetsBack) {
  W::ChunkedPacketWriter w("NPC");
  M::F2FPressureSettings tuning;
  tuning.m_F2FPressureHoldThrowHighActivate = 1.0f;
  tuning.m_F2FPressureHoldThrowLowActivate = 2.0f;
  tuning.m_F2FPressureHoldThrowHighThrow = 3.0f;
  tuning.m_F2FPressureHoldThrowLowThrow = 4.0f;
  tuning.m_F2FPressureHoldThrowLeanOverTime = 0.5f;
  struct Case {
    const char* name;
    bool high, window, push;
  };
  const Case cases[] = {
      {"thrown over a high ledge", true, false, true},
      {"thrown through a window", true, true, true},
      {"thrown over a low ledge", false, false, true},
      {"let back", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M::NPC held(Bind(w.Finish()));
    held.SetHealth(20.0f);
    held.m_pF2FPressureSettings = &tuning;
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->m_sentientSettings.m_WindowDamage = 5.0f;
    p->m_HoldThrowSurfaceDistance = 0.5f;
    Hold(*p, held);
    const std::uint32_t tests = CacheTests(*p);
    // Every button held from before the move: the grab's idle goes on, and
    // nothing is just pressed.
    Pad(0xFFFF);
    Pad(0xFFFF);
    auto* hold = Spawn<M::PlayerHoldThrowSM>(*p, "playerHoldThrowStateTable");
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->m_pPairedSentient.Get(), &held);
    EXPECT_TRUE(p->GetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorHoldThrowRuns));
    EXPECT_EQ(CacheTests(*p), 0x102u);
    M::HoldThrowStartData data;
    data.m_contactPt = ZwV3d{0.0f, 1.0f, 1.5f};
    data.m_contactNormal = ZwV3d{0.0f, 0.0f, -1.0f};
    data.m_high = c.high;
    data.m_window = c.window;
    hold->SetHoldThrowStartData(data);
    TULM::StateMachineSys::StateMachineTree tree;
    const auto ctx = ContextOf(*p);
    tree.Insert(ctx, kStepSeconds, hold, nullptr, false);
    EXPECT_EQ(held.m_pPairedInfo.m_MasterState, M::PlayerHoldThrowSM::kPairedLean);
    // Walked onto the start point, then held over the ledge.
    bool held_over = false, pressure = false;
    for (int frame = 0; frame < 30 && tree.GetRoot() != nullptr && !held_over; ++frame) {
      Step(tree, *p);
      held_over = p->GetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorHoldOverLedge);
      pressure = p->TestPlayerFlag(M::PlayerHoldThrowSM::kPlayerFlagLeanPressure);
    }
    ASSERT_TRUE(held_over);
    EXPECT_TRUE(pressure);
    EXPECT_EQ(held.m_pPairedInfo.m_MasterState, M::PlayerHoldThrowSM::kPairedHold);
    EXPECT_EQ(p->m_lastTutorialMsgType, M::TUTORIALMSGTYPE_LEAN_NPC_OVER_LEDGE);
    // Off the ledge by the start distance of the run's first hold-throw.
    EXPECT_NEAR(p->GetPosition().x, 0.0f, 1e-4f);
    EXPECT_LT(p->GetPosition().z, 1.5f);
    EXPECT_NEAR(p->GetMatrix()->at.z, 1.0f, 1e-3f) << "facing it";
    if (c.window) {
      EXPECT_FLOAT_EQ(held.GetHealth(), 15.0f) << "the window's blow";
    } else {
      EXPECT_FLOAT_EQ(held.GetHealth(), 20.0f);
    }
    ASSERT_FALSE(held.m_pressureChanges.empty());
    EXPECT_FLOAT_EQ(held.m_pressureChanges[0], c.high ? 1.0f : 2.0f) << "the lean's pressure";
    if (c.push) {
      const std::size_t before = held.m_pressureChanges.size();
      // The push: pressed again.
      Pad(0);
      Pad(0xFFFF);
      Step(tree, *p);
      EXPECT_FALSE(p->GetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorHoldOverLedge));
      EXPECT_FALSE(p->TestPlayerFlag(M::PlayerHoldThrowSM::kPlayerFlagLeanPressure));
      EXPECT_GT(held.m_pressureChanges.size(), before);
      // The throw plays out at once here (no clips): its marks stay.
      EXPECT_FLOAT_EQ(held.m_pressureChanges.back(), c.high ? 3.0f : 4.0f) << "the throw's pressure";
      EXPECT_NE(held.m_PXDflags.mFlags & M::NPC::kPXDFlagThrown, 0u);
      EXPECT_EQ(held.m_imperviousToGroups, 3u);
      EXPECT_TRUE(held.GetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorThrown));
      EXPECT_EQ(p->m_lastTutorialMsgType, M::TUTORIALMSGTYPE_THROW_NPC_OVER_LEDGE);
    }
    // Let back: the buttons go, and the grab's idle with them.
    if (!c.push) Pad(0);
    for (int frame = 0; frame < 10 && tree.GetRoot() != nullptr; ++frame) Step(tree, *p);
    ASSERT_EQ(tree.GetRoot(), nullptr) << "the move ends";
    if (c.push) {
      EXPECT_EQ(held.m_characterProxy.m_collisionState, H::CharacterProxy::CS_ENABLED);
      EXPECT_TRUE(held.GetBehaviorFlag(c.high ? M::PlayerHoldThrowSM::kBehaviorOverHighLedge
                                              : M::PlayerHoldThrowSM::kBehaviorOverLowLedge));
      EXPECT_EQ(p->m_pGrabInfo.m_pGrabbedSentient.Get(), nullptr) << "the grab ends with the throw";
    } else {
      EXPECT_EQ(held.m_PXDflags.mFlags & M::NPC::kPXDFlagThrown, 0u);
      EXPECT_EQ(held.m_pPairedInfo.m_MasterState, M::PlayerHoldThrowSM::kPairedRelease);
    }
    EXPECT_FALSE(p->GetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorHoldThrowRuns));
    EXPECT_FALSE(p->GetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorHoldOverLedge));
    EXPECT_FALSE(p->GetBehaviorFlag(38));
    EXPECT_FALSE(p->TestPlayerFlag(M::PlayerHoldThrowSM::kPlayerFlagLeanPressure));
    EXPECT_EQ(CacheTests(*p), tests);
    p->m_pPairedInfo.m_pPairedAnimEntity = nullptr;
    p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
    Destroy(p);
  }
}

// The partner lost while leant over: the hold-throw ends, and its partner
// steps are skipped.
TEST_F(ContextMoves, TheHoldThrowEndsWhenThePartnerGoes) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto held = std::make_unique<M::NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
  Hold(*p, *held);
  auto* hold = Spawn<M::PlayerHoldThrowSM>(*p, "playerHoldThrowStateTable");
  ASSERT_NE(hold, nullptr);
  M::HoldThrowStartData data;
  data.m_window = true;
  data.m_contactNormal = ZwV3d{0.0f, 0.0f, -1.0f};
  hold->SetHoldThrowStartData(data);
  TULM::StateMachineSys::StateMachineTree tree;
  const auto ctx = ContextOf(*p);
  Pad(0xFFFF);
  tree.Insert(ctx, kStepSeconds, hold, nullptr, false);
  held.reset();
  for (std::uint32_t m = 39; m <= 54; ++m) {
    const TULM::StateMachineSys::StateMessageData v = Int(0);
    EXPECT_TRUE(hold->HandleStateMessage(ctx, kStepSeconds, 0, m, &v)) << m;
  }
  // It walks onto its start point first, then finds the partner gone.
  int frames = 0;
  for (; frames < 30 && tree.GetRoot() != nullptr; ++frames) Step(tree, *p);
  EXPECT_EQ(tree.GetRoot(), nullptr);
  EXPECT_LT(frames, 30);
  EXPECT_FALSE(p->GetBehaviorFlag(M::PlayerHoldThrowSM::kBehaviorHoldThrowRuns));
  Destroy(p);
}

}  // namespace
