// The actionable record's priorities and caches, and the actionable-target
// machine's search of the tagged surfaces and its disabled state.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "modules/player/player_actionable_target_sm.h"
#include "modules/player/player_records.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/destructible/destructible.h"
#include "modules/door/door.h"
#include "modules/missions/mission_manager.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "../zid_avo_challenge/challenge_support.h"
#include "modules/weapons/targeting_manager.h"
#include "physics/kz_material.h"
#include "savedata/save_game.h"
#include "player_walls_support.h"
#include "../../support/checkpoint_mission_double.h"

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

// The context moves come from the tagged surfaces every frame: a low wall
// ahead offers the vault while the lower body and the face-to-face machine
// allow it; holding a character, a slam wall ahead offers the forward slam
// once the search has run a while in its state, and nothing of the vault.
TEST_F(ActionableSearch, TheContextMovesAheadAreOfferedEveryFrame) {
  KZMaterial vault(3, static_cast<int>(0x80010080u));
  KZMaterial slam(3, static_cast<int>(0x80010200u));
  Player* probe = MakePlayer();
  ASSERT_NE(probe, nullptr);
  ZwV3d start{0.0f, 0.0f, 0.0f};
  probe->m_envCollisionCache.GetRayCastsStartPt(start);
  Destroy(probe);
  WorldBox(hkVector4(-3, -1, 1.0f), hkVector4(3, start.y + 0.5f, 1.3f), vault);
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->m_maxVaultDist = 1.5f;
  p->m_maxVaultAngle = 0.8f;
  for (int f = 0; f < 4; ++f) Step(*p);
  PlayerActionableInfo& info = p->m_ActionableInfo;
  EXPECT_TRUE(info.IsActionEnabled(M::ACTION_VAULT));
  EXPECT_EQ(info.GetPrioritizedAction(), M::ACTION_VAULT);
  EXPECT_EQ(info.m_cachedVaultStartData.m_vaultType, M::VAULT_OVER);
  p->m_LowerBodyInfo.m_enabledBehaviors &= ~PlayerActionableTargetSM::kLowerVault;
  Step(*p);
  EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_VAULT));
  p->m_LowerBodyInfo.m_enabledBehaviors |= PlayerActionableTargetSM::kLowerVault;
  p->m_F2FInfo.m_enabledBehaviors &= ~PlayerActionableTargetSM::kF2FContextMoves;
  Step(*p);
  EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_VAULT));
  p->m_F2FInfo.m_enabledBehaviors |= PlayerActionableTargetSM::kF2FContextMoves;

  world->removeEntity(bodies.back());
  bodies.pop_back();
  Box(hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 1.3f), H::AsFilterInfo(&slam));
  W::ChunkedPacketWriter w("Held");
  HeldCharacter held(Bind(w.Finish()));
  held.m_pGrabInfo.m_grabPosition = 0;
  p->m_pGrabInfo.m_pGrabbedSentient = &held;
  p->m_SlamEngageRange = 1.5f;
  p->m_SlamForwardEngageAngle = 0.8f;
  for (int f = 0; f < 4; ++f) Step(*p);
  EXPECT_TRUE(info.IsHUDEnabled(M::ACTION_SLAM_FORWARD));
  EXPECT_EQ(info.GetPrioritizedHUD(), M::ACTION_SLAM_FORWARD);
  EXPECT_EQ(info.GetPrioritizedAction(), M::ACTION_NONE) << "the grapple starts it";
  EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_VAULT));
  p->m_LowerBodyInfo.m_enabledBehaviors &= ~PlayerActionableTargetSM::kLowerSlam;
  Step(*p);
  EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_SLAM_FORWARD));
  p->m_LowerBodyInfo.m_enabledBehaviors |= PlayerActionableTargetSM::kLowerSlam;
  p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
  Destroy(p);
}

// Save spots around the player: collected by the phantom on one frame of
// four, examined on the next; offered in reach and in view, not from cover,
// and nothing nearby at all while control is off.
TEST_F(ActionableSearch, ASaveSpotInReachAndViewIsOfferedFromTheCollectedObjects) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->m_ActionableItemDistance = 1.5f;
  p->m_ActionableItemAngle = 0.5f;
  const std::uint32_t frames = TULM::Time::g_elapsedFrameCount;
  struct Case {
    const char* name;
    float x, z;
    bool activated, inCover, control, offered;
  };
  const Case cases[] = {
      {"ahead in reach", 0.0f, 1.2f, true, false, true, true},
      {"too far", 0.0f, 2.5f, true, false, true, false},
      {"off to the side", 1.2f, 0.3f, true, false, true, false},
      {"switched off", 0.0f, 1.2f, false, false, true, false},
      {"from cover", 0.0f, 1.2f, true, true, true, false},
      {"control off", 0.0f, 1.2f, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float at[3] = {c.x, 0.0f, c.z};
    W::ChunkedPacketWriter w("SaveGame");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1], at[2], 1});
    M::SaveGame spot(Bind(w.Finish()));
    spot.HandleAttributes(Bind(w.Finish()));
    spot.m_bIsActivated = c.activated;
    hkRigidBody* body = Box(hkVector4(c.x - 0.2f, 0.0f, c.z - 0.2f), hkVector4(c.x + 0.2f, 1.0f, c.z + 0.2f),
                            WorldWord());
    H::SetEntity(*body, &spot);
    p->SetBehaviorFlag(16, c.inCover);
    p->SetPlayerFlag(TULM::Modules::PlayerFlags::ControlEnabled, c.control);
    // Two rounds: a phantom made this frame has its overlaps from the next.
    for (std::uint32_t f = 0; f < 8; ++f) {
      TULM::Time::g_elapsedFrameCount = f;
      Step(*p);
    }
    if (c.control) {
      const auto& collected = Actionable(*p)->GetCollectedEntities();
      EXPECT_TRUE(std::any_of(collected.begin(), collected.end(),
                              [&](const SafePtr<TULM::Framework::Entity>& e) { return e.Get() == &spot; }));
    }
    PlayerActionableInfo& info = p->m_ActionableInfo;
    EXPECT_EQ(info.IsActionEnabled(M::ACTION_SAVEGAME), c.offered);
    EXPECT_EQ(info.GetActionableSaveGame(), c.offered ? &spot : nullptr);
    world->removeEntity(body);
    bodies.pop_back();
    // The pointer goes with the spot's end.
    p->m_ActionableInfo.SetActionableSaveGame(&spot);
  }
  EXPECT_EQ(p->m_ActionableInfo.GetActionableSaveGame(), nullptr);
  p->SetBehaviorFlag(16, false);
  TULM::Time::g_elapsedFrameCount = frames;
  Destroy(p);
}

// The action button uses the offered generic spot while it is on and the
// player is not face to face with someone; the lower body's transition to
// the spot's state waits for the state's first frame, as the button does.
TEST_F(ActionableSearch, TheActionButtonUsesTheOfferedGenericSpot) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  for (int f = 0; f < 3; ++f) Step(*p);
  W::ChunkedPacketWriter w("GenericCSA");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1});
  M::GenericCSA spot(Bind(w.Finish()));
  auto* lower = static_cast<M::PlayerLowerBodySM*>(p->m_smTree.FindStateMachine(M::PlayerLowerBodySM::kStateMachineID));
  ASSERT_NE(lower, nullptr);
  struct Case {
    const char* name;
    bool spot, on, f2f, pressed, uses;
  };
  const Case cases[] = {
      {"offered", true, true, false, true, true},
      {"not pressed", true, true, false, false, false},
      {"no spot", false, true, false, true, false},
      {"switched off", true, false, false, true, false},
      {"face to face", true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerActionableInfo& info = p->m_ActionableInfo;
    info.m_EnabledActions = 1u << M::ACTION_GENERIC_CSA;
    info.SetActionableGenericCSA(c.spot ? &spot : nullptr);
    if (c.on)
      spot.Activate();
    else
      spot.DeActivate();
    p->SetBehaviorFlag(37, c.f2f);
    Pad(0);
    if (c.pressed) Pad(W::kPadTwo);
    EXPECT_EQ(lower->IsGenericCSAButtonPressed(), c.uses);
    EXPECT_FALSE(lower->IsCSAPhoneButtonPressed()) << "the phone's action is not offered";
  }
  p->SetBehaviorFlag(37, false);
  p->m_ActionableInfo.SetActionableGenericCSA(nullptr);
  Destroy(p);
}

// The action button uses the offered save spot on foot unless a checkpoint
// mission forbids saving or a challenge runs; the door's button does not.
TEST_F(ActionableSearch, TheActionButtonUsesTheOfferedSaveSpot) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  for (int f = 0; f < 3; ++f) Step(*p);
  W::ChunkedPacketWriter w("SaveGame");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1});
  M::SaveGame spot(Bind(w.Finish()));
  M::MissionManager missions(0, nullptr, 0);
  qmtest::CheckpointMissionDouble checkpoint;
  M::ZidAvoChallengeManager challenges;
  challengetest::PlacedChallenge challenge;
  auto* lower = static_cast<M::PlayerLowerBodySM*>(p->m_smTree.FindStateMachine(M::PlayerLowerBodySM::kStateMachineID));
  ASSERT_NE(lower, nullptr);
  struct Case {
    const char* name;
    bool spot, checkpoint, allowed, challenge, pressed, uses;
  };
  const Case cases[] = {
      {"offered", true, false, true, false, true, true},
      {"not pressed", true, false, true, false, false, false},
      {"no spot", false, false, true, false, true, false},
      {"a checkpoint mission that allows it", true, true, true, false, true, true},
      {"a checkpoint mission that forbids it", true, true, false, false, true, false},
      {"a challenge runs", true, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerActionableInfo& info = p->m_ActionableInfo;
    info.m_EnabledActions = 1u << M::ACTION_SAVEGAME;
    info.SetActionableSaveGame(c.spot ? &spot : nullptr);
    checkpoint.m_bSafeHouseSaveAllowed = c.allowed;
    missions.SetActiveCheckpointMission(c.checkpoint ? &checkpoint : nullptr);
    challenges.SetActiveChallenge(c.challenge ? challenge.get() : nullptr);
    Pad(0);
    if (c.pressed) Pad(W::kPadTwo);
    EXPECT_EQ(lower->IsSaveGameButtonPressed(), c.uses);
    EXPECT_FALSE(lower->IsOpenDoorButtonPressed());
  }
  missions.SetActiveCheckpointMission(nullptr);
  challenges.SetActiveChallenge(nullptr);
  p->m_ActionableInfo.SetActionableSaveGame(nullptr);
  Destroy(p);
}

// Doors ahead: the nearer of the doors ready to open in reach and view with
// a clear sight line is kept; a locked one offers the locked prompt, an
// elevator its own, and bits of a door replaced later in the pass stay.
class ActionableDoors : public ActionableSearch {
 protected:
  void SetUp() override {
    ActionableSearch::SetUp();
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({restest::Full(restest::Asset("door", kDoorId, "HKO", proptest::Resource(R"(
type HKO
name "door"
body "door" keyframed
  transform 0 1 0
    box 0.5 1 0.04
  end
end)")))}));
  }
  void TearDown() override {
    for (M::Door* d : doors) delete d;
    doors.clear();
    ActionableSearch::TearDown();
  }
  M::Door* MakeDoor(float x, float z) {
    W::ChunkedPacketWriter w("Door");
    w.Section("CSystemCommands");
    w.Resource(kDoorId);
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    w.Section("Door");
    w.Float(1, 90.0f);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* door = static_cast<M::Door*>(M::Door::MakeNew(packet));
    door->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, door, nullptr);
    doors.push_back(door);
    return door;
  }
  // Two rounds of the four frames.
  void Search(Player& p) {
    for (std::uint32_t f = 0; f < 8; ++f) {
      TULM::Time::g_elapsedFrameCount = f;
      Step(p);
    }
  }
  inline static const TULM::Common::guid128_t kDoorId{0x0D00A000u, 0, 0, 7};
  std::vector<M::Door*> doors;
};

TEST_F(ActionableDoors, TheNearerReadyDoorInViewIsKept) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->m_ActionableItemDistance = 2.0f;
  p->m_ActionableItemAngle = 0.6f;
  const std::uint32_t frames = TULM::Time::g_elapsedFrameCount;
  PlayerActionableInfo& info = p->m_ActionableInfo;

  M::Door* open = MakeDoor(0.0f, 1.6f);
  ASSERT_NE(open, nullptr);
  Search(*p);
  EXPECT_EQ(info.GetActionableDoor(), open);
  EXPECT_EQ(info.GetPrioritizedAction(), M::ACTION_DOOR);

  // A locked door nearer: both prompts' bits, the locked door kept, the
  // open door's prompt first.
  M::Door* locked = MakeDoor(0.3f, 1.0f);
  locked->SetLockedState(true, false, false);
  Search(*p);
  EXPECT_EQ(info.GetActionableDoor(), locked);
  EXPECT_TRUE(info.IsHUDEnabled(M::ACTION_DOOR_LOCKED));
  EXPECT_EQ(info.GetPrioritizedAction(), M::ACTION_DOOR);
  delete locked;
  std::erase(doors, locked);

  // An elevator door.
  open->m_DoorFlags |= 0x10;
  Search(*p);
  EXPECT_EQ(info.GetActionableDoor(), open);
  EXPECT_EQ(info.GetPrioritizedAction(), M::ACTION_ELEVATOR);
  open->m_DoorFlags &= ~0x10u;

  // A wall in the sight line, out of view, or out of reach: no door.
  KZMaterial brick(5, 0x10000);
  hkRigidBody* wall = Box(hkVector4(-1, 0, 0.7f), hkVector4(1, 0.6f, 0.8f), H::AsFilterInfo(&brick));
  Search(*p);
  EXPECT_EQ(info.GetActionableDoor(), nullptr);
  world->removeEntity(wall);
  bodies.pop_back();
  // Turned a quarter away.
  ZwMatrix turned = *p->GetMatrix();
  const ZwMatrix ahead = turned;
  turned.right = ZwV3d{0.0f, 0.0f, -1.0f};
  turned.at = ZwV3d{1.0f, 0.0f, 0.0f};
  p->SetMatrixNoScale(turned);
  Search(*p);
  EXPECT_EQ(info.GetActionableDoor(), nullptr);
  p->SetMatrixNoScale(ahead);
  p->m_ActionableItemDistance = 1.0f;
  Search(*p);
  EXPECT_EQ(info.GetActionableDoor(), nullptr);
  EXPECT_EQ(info.m_EnabledActions & (1u << M::ACTION_DOOR), 0u);
  TULM::Time::g_elapsedFrameCount = frames;
  Destroy(p);
}

// The door button opens the offered door from the lower body: only while the
// door is the action the button would start, never for the vault or the
// save spot, which are not offered.
TEST_F(ActionableDoors, TheDoorButtonOpensTheOfferedDoor) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->m_ActionableItemDistance = 2.0f;
  p->m_ActionableItemAngle = 0.6f;
  const std::uint32_t frames = TULM::Time::g_elapsedFrameCount;
  M::Door* door = MakeDoor(0.0f, 1.6f);
  ASSERT_NE(door, nullptr);
  Search(*p);
  ASSERT_EQ(p->m_ActionableInfo.GetPrioritizedAction(), M::ACTION_DOOR);
  auto* lower = static_cast<M::PlayerLowerBodySM*>(p->m_smTree.FindStateMachine(M::PlayerLowerBodySM::kStateMachineID));
  ASSERT_NE(lower, nullptr);
  Pad(0);
  EXPECT_FALSE(lower->IsOpenDoorButtonPressed());
  Pad(0xFFFF);
  EXPECT_TRUE(lower->IsOpenDoorButtonPressed());
  EXPECT_FALSE(lower->IsSaveGameButtonPressed()) << "no save spot";
  EXPECT_FALSE(lower->CheckVaultStart()) << "no vault";
  p->m_ActionableInfo.SetActionableDoor(nullptr);
  EXPECT_FALSE(lower->IsOpenDoorButtonPressed()) << "the door is gone";

  // Presses, once the search has found the door again.
  for (std::uint32_t f = 8; f < 24 && door->IsClosed(); ++f) {
    TULM::Time::g_elapsedFrameCount = f;
    Pad((f & 1) != 0 ? 0xFFFF : 0);
    CacheFrame(*p);
    Frame(*p);
  }
  EXPECT_FALSE(door->IsClosed()) << "opened";
  TULM::Time::g_elapsedFrameCount = frames;
  Destroy(p);
}


// Disposable objects and targetable destructibles around the player, as the
// search's frames of four collect, examine and target them.
class ActionableDestructibles : public ActionableSearch {
 protected:
  void TearDown() override {
    for (M::Destructible* d : objects) delete d;
    objects.clear();
    ActionableSearch::TearDown();
  }
  M::Destructible* MakeObject(float x, float z, std::uint32_t flags) {
    W::ChunkedPacketWriter w("Destructible");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* d = static_cast<M::Destructible*>(M::Destructible::MakeNew(packet));
    d->HandleAttributes(packet);
    d->m_destructibleFlags = flags;
    d->m_grabHeight = 0.4f;
    // An object's body (its own sight line does not meet it), tall enough to
    // reach the search's box about the player's middle.
    hkRigidBody* body = Box(hkVector4(x - 0.1f, 0.0f, z - 0.1f), hkVector4(x + 0.1f, 1.0f, z + 0.1f),
                            H::CalcFilterInfo(H::LAYER_OBJECT, 0, 0));
    H::SetEntity(*body, d);
    objects.push_back(d);
    return d;
  }
  void Forget(M::Destructible* d) {
    delete d;
    std::erase(objects, d);
  }
  // Two rounds of the four frames.
  void Search(Player& p) {
    for (std::uint32_t f = 0; f < 8; ++f) {
      TULM::Time::g_elapsedFrameCount = f;
      Step(p);
    }
  }
  std::vector<M::Destructible*> objects;
};

// A disposable object is offered in reach (its squared distance against
// the unsquared reach) and view at the player's height with a clear line to
// where he would grab it, his hands free and his interest on nothing else;
// the object stays cached after its prompt goes.
TEST_F(ActionableDestructibles, ADisposableObjectInReachWithFreeHandsIsOffered) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->m_ActionableItemDistance = 1.5f;
  p->m_ActionableItemAngle = 0.5f;
  const std::uint32_t frames = TULM::Time::g_elapsedFrameCount;
  W::ChunkedPacketWriter other("Destructible");
  M::Destructible held(Bind(other.Finish()));
  KZMaterial brick(5, 0x100000);
  struct Case {
    const char* name;
    float x, z;
    std::uint32_t flags;
    bool holding, interestElsewhere, wall, offered;
  };
  const Case cases[] = {
      {"ahead in reach", 0.0f, 1.1f, M::Destructible::kFlagDisposable, false, false, false, true},
      {"within the reach but past its square", 0.0f, 1.3f, M::Destructible::kFlagDisposable, false, false, false,
       false},
      {"off to the side", 0.9f, 0.3f, M::Destructible::kFlagDisposable, false, false, false, false},
      {"not disposable", 0.0f, 1.1f, M::Destructible::kFlagTargetable, false, false, false, false},
      {"hands full", 0.0f, 1.1f, M::Destructible::kFlagDisposable, true, false, false, false},
      {"interest on another object", 0.0f, 1.1f, M::Destructible::kFlagDisposable, false, true, false, false},
      {"a wall at grab height between", 0.0f, 1.1f, M::Destructible::kFlagDisposable, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M::Destructible* d = MakeObject(c.x, c.z, c.flags);
    p->m_pDisposableAttackItem = c.holding ? &held : nullptr;
    p->m_EOITarget = c.interestElsewhere ? &held : nullptr;
    hkRigidBody* wall = c.wall ? Box(hkVector4(-1, 0.3f, 0.6f), hkVector4(1, 0.5f, 0.7f), H::AsFilterInfo(&brick))
                               : nullptr;
    Search(*p);
    PlayerActionableInfo& info = p->m_ActionableInfo;
    EXPECT_EQ(info.IsActionEnabled(M::ACTION_DISPOSABLE_ITEM), c.offered);
    EXPECT_EQ(info.GetActionableDisposableItem(), c.offered ? d : nullptr);
    // Control off: the prompt goes, the object stays cached.
    p->SetPlayerFlag(TULM::Modules::PlayerFlags::ControlEnabled, false);
    Search(*p);
    EXPECT_FALSE(info.IsHUDEnabled(M::ACTION_DISPOSABLE_ITEM));
    EXPECT_EQ(info.GetActionableDisposableItem(), c.offered ? d : nullptr);
    p->SetPlayerFlag(TULM::Modules::PlayerFlags::ControlEnabled, true);
    if (wall != nullptr) {
      world->removeEntity(wall);
      bodies.pop_back();
    }
    world->removeEntity(bodies.back());
    bodies.pop_back();
    Forget(d);
    EXPECT_EQ(info.GetActionableDisposableItem(), nullptr) << "the pointer goes with the object";
  }
  p->m_pDisposableAttackItem = nullptr;
  p->m_EOITarget = nullptr;
  TULM::Time::g_elapsedFrameCount = frames;
  Destroy(p);
}

// A targetable destructible close by is registered once and keeps one
// target reference between passes; one that moves away is deregistered in
// the pass after; one deleted is dropped; the machine's end lets go of the
// rest.
TEST_F(ActionableDestructibles, TargetableDestructiblesCloseByAreTargets) {
  M::TargetingManager targeting;
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  const std::uint32_t frames = TULM::Time::g_elapsedFrameCount;
  M::Destructible* near = MakeObject(0.0f, 1.5f, M::Destructible::kFlagTargetable);
  M::Destructible* far = MakeObject(0.0f, 3.0f, M::Destructible::kFlagTargetable);
  M::Destructible* plain = MakeObject(1.0f, 1.0f, 0);
  M::Destructible* gone = MakeObject(-1.0f, 1.0f, M::Destructible::kFlagTargetable);
  Search(*p);
  PlayerActionableTargetSM* sm = Actionable(*p);
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(near->GetTargetRefCount(), 1);
  EXPECT_TRUE(targeting.IsDestructibleRegistered(near));
  EXPECT_TRUE(targeting.IsDestructibleRegistered(gone));
  EXPECT_FALSE(targeting.IsDestructibleRegistered(far)) << "outside sqrt(6) m";
  EXPECT_FALSE(targeting.IsDestructibleRegistered(plain)) << "not targetable";
  EXPECT_EQ(sm->GetNearbyDestructibles().size(), 2u);
  Search(*p);
  EXPECT_EQ(near->GetTargetRefCount(), 1) << "one reference between passes";
  EXPECT_EQ(targeting.GetNumDestructibleTargets(), 2u);

  // Deleted between passes: dropped from the list, and from the targets.
  for (std::size_t i = 0; i < bodies.size(); ++i)
    if (H::GetEntity(bodies[i]->getCollidable()) == gone) {
      world->removeEntity(bodies[i]);
      bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  Forget(gone);
  Search(*p);
  EXPECT_EQ(sm->GetNearbyDestructibles().size(), 1u);
  EXPECT_EQ(targeting.GetNumDestructibleTargets(), 1u);

  // Moved away: deregistered after the pass that no longer finds it.
  near->SetPosition(ZwV3d{0.0f, 0.0f, 2.8f});
  TULM::Time::g_elapsedFrameCount = 3;
  Step(*p);
  EXPECT_EQ(near->GetTargetRefCount(), 0);
  EXPECT_FALSE(targeting.IsDestructibleRegistered(near));
  EXPECT_TRUE(sm->GetNearbyDestructibles().empty());

  // Back in range, then the machine ends: it lets go of its reference.
  near->SetPosition(ZwV3d{0.0f, 0.0f, 1.5f});
  Search(*p);
  ASSERT_TRUE(targeting.IsDestructibleRegistered(near));
  TULM::Time::g_elapsedFrameCount = frames;
  Destroy(p);
  EXPECT_EQ(near->GetTargetRefCount(), 0);
  EXPECT_FALSE(targeting.IsDestructibleRegistered(near));
}

}  // namespace
