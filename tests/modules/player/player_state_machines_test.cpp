// The player's machine tree: the table builds, the master's five children
// and the logical machine's three, the player-wide tests and messages of the
// machine base, crouching, and the logical machine's per-frame bookkeeping.
#include "modules/player/player_state_machines.h"

#include <gtest/gtest.h>

#include "foundation/hash.h"
#include "framework/core/resource_test_support.h"
#include "modules/item/item.h"
#include "player_test_support.h"

namespace playertest {
namespace {

using TULM::Modules::PlayerLogicalInfo;
using TULM::Modules::PlayerLogicalSM;
using TULM::Modules::PlayerMasterSM;
using TULM::Modules::PlayerSM;
using TULM::StateMachineSys::StateMachine;
using TULM::StateMachineSys::StateMachineManager;
using TULM::StateMachineSys::StateMessageData;
using TULM::StateMachineSys::TransitionData;

// Turns a table's name into the id it is registered under, so the tests can spell tables by name
// and need no second list of ids.
std::uint32_t Id(const char* name) { return StateMachineManager::GetStateTableIDFromName(name); }

// Fixture for the machine tests. Most of them take the logical machine from a started tree and
// hand it one message or one transition test directly, so only the rule under test runs, with a
// step length the test picks itself.
class PlayerTree : public PlayerWorld {
 protected:
  // A player whose tree has started (its first frame has run).
  Player* Started() {
    Player* player = MakePlayer();
    Frame(*player);
    return player;
  }
  // The cast is sound because the search goes by this class's own id. Callers dereference the
  // result unchecked, so the tree has to be running first; Started() sees to that.
  static PlayerLogicalSM* Logical(Player& player) {
    return static_cast<PlayerLogicalSM*>(player.m_smTree.FindStateMachine(PlayerLogicalSM::kStateMachineID));
  }
  // Value-initialised, so whatever the test does not set is zero. Send takes a pointer, which is
  // why callers keep the returned record in a named local.
  static StateMessageData Int(std::int32_t v) {
    StateMessageData d{};
    d.m_data.i = v;
    return d;
  }
  // One logical message as its update list sends it.
  static void Send(PlayerSM& sm, std::uint32_t id, float dt = kStepSeconds, const StateMessageData* data = nullptr) {
    // Calls the handler without the machine's update list, so no neighbouring message of the state
    // runs and dt is exactly what the caller gave. A null data pointer is passed on as it is.
    sm.HandleStateMessage(0, dt, 0, id, data);
  }
};

TEST_F(PlayerTree, TheBuildsRegisterEveryTableOnceUnderItsClass) {
  // The player's 33, the track-to-position child's and the vehicle entry
  // and exit machines'.
  EXPECT_EQ(smManager->GetNumStateTables(), 36u);
  // Fifteen of the 36 tables, each with the class id of the machine that runs it. The count above
  // catches a missing or extra table, these pairs a table bound to the wrong class.
  const struct {
    const char* table;
    std::uint32_t classId;
  } tables[] = {
      {"playerMasterStateTable", 0xB08AE1F6},  {"playerLogicalStateTable", 0x44B1DFAF},
      {"playerLowerBodyStateTable", 0x14C85830}, {"playerShoppingStateTable", 0x8B584EC3},
      {"PlayerPainStateTable", 0x3A36526D},    {"playerBlockSM", 0x047FA72F},
      {"playerCarBombTable", 0x864EA6CF},      {"playerUseDisposableItemStateTable", 0x7001D9D3},
      {"playerVaultStateTable", 0xA033CBAB},   {"trackToPositionAndDirectionStateTable", 0x27A0F69C},
      {"vehicleEntryStateTable", 0xFA2C42B8},  {"vehicleExitStateTable", 0xFF45BBCA},
      {"playerVehicleStateTable", 0xE76C9833}, {"playerWallCoverStateTable", 0xDA3329F2},
      {"playerCameraStateTable", 0x12F25C12},
  };
  for (const auto& t : tables) {
    const auto* table = smManager->GetStateTableFromID(Id(t.table));
    // Fatal, because the next check reads through the pointer. The table name goes into the
    // message since the loop otherwise hides which row failed.
    ASSERT_NE(table, nullptr) << t.table;
    EXPECT_EQ(table->m_smClassID, t.classId) << t.table;
    // A table is only half of a registration: a factory has to be found under the same class id
    // too.
    EXPECT_NE(smManager->GetFactoryFromID(t.classId), nullptr) << t.table;
  }
  // A second round finds every table and builds nothing.
  const auto* master = smManager->GetStateTableFromID(Id("playerMasterStateTable"));
  // The count alone could miss a table that was thrown away and built again, so the address taken
  // before the second round is compared as well.
  BuildTables();
  EXPECT_EQ(smManager->GetNumStateTables(), 36u);
  EXPECT_EQ(smManager->GetStateTableFromID(Id("playerMasterStateTable")), master);
}

TEST_F(PlayerTree, TheRootSpawnsFiveChildrenInOrderAndTheLogicalMachineThree) {
  Player* player = Started();
  StateMachine* root = player->m_smTree.GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetStateMachineID(), PlayerMasterSM::kStateMachineID);
  // Listed in sibling order. The first, second and fourth are the class ids of the logical, lower
  // body and camera tables checked in the test above. The walk below goes link by link, so a
  // swapped pair fails as surely as a missing child.
  const std::uint32_t masterChildren[] = {0x44B1DFAF, 0x14C85830, 0x73B715D2, 0x12F25C12, 0xB47BB605};
  StateMachine* child = root->GetFirstChild();
  for (std::uint32_t id : masterChildren) {
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetStateMachineID(), id);
    child = child->GetNextSibling();
  }
  // The link after the last expected child has to be null; without this check an extra child at
  // the end would go unnoticed.
  EXPECT_EQ(child, nullptr);
  const std::uint32_t logicalChildren[] = {0xDE87E228, 0x9099D271, 0xC4BC3CE7};
  child = Logical(*player)->GetFirstChild();
  for (std::uint32_t id : logicalChildren) {
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetStateMachineID(), id);
    // The binding is checked on the grandchildren too, since each machine keeps its own way to the
    // player.
    EXPECT_EQ(static_cast<PlayerSM*>(child)->GetPlayer(), player);
    child = child->GetNextSibling();
  }
  EXPECT_EQ(child, nullptr);
  // Every machine is bound to the same player.
  EXPECT_EQ(static_cast<PlayerSM*>(root)->GetPlayer(), player);
  EXPECT_EQ(static_cast<PlayerSM*>(root)->GetPlayerLogicalInfo(), &player->m_LogicalInfo);
  // The logical machine's fatigue exclusion is the player's fatigue time.
  EXPECT_EQ(player->m_LogicalInfo.m_ExcludeTime[7], 0.4f);
}

TEST_F(PlayerTree, TheBaseTestsReadThePlayer) {
  Player* player = Started();
  PlayerSM& sm = *Logical(*player);
  // One record serves several tests: its int is read as a posture by the first and as a flag mask
  // by the next two.
  TransitionData data{};
  data.m_data.i = 4;
  player->SetPosture(4);
  EXPECT_TRUE(sm.CheckTransition(0, 0.0f, PlayerSM::kTestPosture, &data));
  player->SetPosture(0);
  EXPECT_FALSE(sm.CheckTransition(0, 0.0f, PlayerSM::kTestPosture, &data));
  // A player made by the fixture already carries this character flag. With a mask of a single bit,
  // Any and None have to give opposite answers.
  data.m_data.i = 0x20000;
  EXPECT_TRUE(sm.CheckTransition(0, 0.0f, PlayerSM::kTestCharacterFlagsAny, &data));
  EXPECT_FALSE(sm.CheckTransition(0, 0.0f, PlayerSM::kTestCharacterFlagsNone, &data));
  player->SetPlayerFlag(PF::MovementBlocked);
  // This test reads only the player's flag, so it has to cope with no transition data.
  EXPECT_TRUE(sm.CheckTransition(0, 0.0f, PlayerSM::kTestMovementBlocked, nullptr));

  // Death: only at no health, and never while a teleport runs.
  EXPECT_FALSE(sm.CheckTransition(0, 0.0f, PlayerSM::kTestDead, nullptr));
  player->SetHealth(0.0f);
  EXPECT_TRUE(sm.CheckTransition(0, 0.0f, PlayerSM::kTestDead, nullptr));
  // Health stays at 0 here, so the changed answer can come from the teleport flag alone.
  player->SetPlayerFlag(PF::TeleportInProgress);
  EXPECT_FALSE(sm.CheckTransition(0, 0.0f, PlayerSM::kTestDead, nullptr));
}

TEST_F(PlayerTree, TheBaseMessagesSetTheSharedRecords) {
  Player* player = Started();
  PlayerSM& sm = *Logical(*player);
  // Bits 8 and 9. Taking them away leaves 0x0FF in the lower body's mask, and giving them back
  // makes 0x3FF, so both messages touch the named bits and keep the rest.
  const StateMessageData bits = Int(0x300);
  Send(sm, PlayerSM::kMsgDisableLowerBody, kStepSeconds, &bits);
  EXPECT_EQ(player->m_LowerBodyInfo.m_enabledBehaviors, 0x0FFu);
  Send(sm, PlayerSM::kMsgEnableLowerBody, kStepSeconds, &bits);
  EXPECT_EQ(player->m_LowerBodyInfo.m_enabledBehaviors, 0x3FFu);
  Send(sm, PlayerSM::kMsgEnableUpperBody, kStepSeconds, &bits);
  // The upper body has a mask of its own: 0x300 joined to the low five bits, 0x01F, gives 0x31F,
  // and bits 5 to 7 stay clear. The lower body's 0x3FF does not leak into it.
  EXPECT_EQ(player->m_UpperBodyInfo.m_EnabledBehaviors, 0x31Fu);
  const StateMessageData off = Int(0);
  Send(sm, PlayerSM::kMsgChaseCameraControl, kStepSeconds, &off);
  EXPECT_FALSE(player->TestPlayerFlag(PF::ChaseCameraControl));
  // Set and clear work on the same behavior flag, 38, and carry no data; the message id alone says
  // which way it goes.
  Send(sm, PlayerSM::kMsgSetSpecialMove);
  EXPECT_TRUE(player->GetBehaviorFlag(38));
  Send(sm, PlayerSM::kMsgClearSpecialMove);
  EXPECT_FALSE(player->GetBehaviorFlag(38));
  Send(sm, PlayerSM::kMsgSetEngageTime);
  // The stamp comes from the elapsed clock, not the simulation clock, and 0 is the cleared value.
  // The engagement test further down measures against the same clock.
  EXPECT_EQ(player->m_LogicalInfo.m_EngageTime, TULM::Time::g_elapsedTimeMSec);
  Send(sm, PlayerSM::kMsgClearEngageTime);
  EXPECT_EQ(player->m_LogicalInfo.m_EngageTime, 0u);
  // The target bends start on a non-zero int and end on zero, each alone.
  const StateMessageData on = Int(1);
  // A reference, so each check below reads the record as the latest message left it.
  const TULM::Modules::TargetBendInfo& bend = player->m_pBoneMods.m_tbInfo;
  Send(sm, PlayerSM::kMsgVertTargetBend, kStepSeconds, &on);
  EXPECT_EQ(1, bend.m_activeVert);
  EXPECT_EQ(0, bend.m_activeHor);
  Send(sm, PlayerSM::kMsgHorTargetBend, kStepSeconds, &on);
  EXPECT_EQ(1, bend.m_activeHor);
  Send(sm, PlayerSM::kMsgVertTargetBend, kStepSeconds, &off);
  EXPECT_EQ(0, bend.m_activeVert);
  EXPECT_EQ(1, bend.m_activeHor);
  // No data at all ends the bend just as a zero int does.
  Send(sm, PlayerSM::kMsgHorTargetBend, kStepSeconds, nullptr);
  EXPECT_EQ(0, bend.m_activeHor);
}

// The other character of a paired animation; counts the paired changes it is told of.
class Partner : public TULM::Modules::Sentient {
 public:
  explicit Partner(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  // Counts first and then passes the message on, so the partner still reacts to it as any other
  // character would.
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(iMsgPairedAnimChange)) ++changes;
    Sentient::HandleEvents(msg);
  }
  int changes = 0;
};

TEST_F(PlayerTree, ThePairedMessagesActOnBothRecordsAndTheGrabCompensationOnWhoeverIsSnapped) {
  Player* player = Started();
  PlayerSM& sm = *Logical(*player);
  using TULM::Modules::HeadTrackInfo;
  // Without a partner nothing happens, and the messages count as handled.
  EXPECT_TRUE(sm.HandleStateMessage(0, kStepSeconds, 0, PlayerSM::kMsgClearPairedSnap, nullptr));
  // With nobody held and nobody snapped there is no one to compensate, so the message must leave
  // the player's own flag clear.
  const StateMessageData none = Int(0);
  EXPECT_TRUE(sm.HandleStateMessage(0, kStepSeconds, 0, PlayerSM::kMsgGrabCompensationOn, &none));
  EXPECT_EQ(0u, player->m_characterFlags.mFlags & TULM::Modules::Sentient::kCharBoxCompensation);

  W::ChunkedPacketWriter w("Partner");
  Partner partner(Bind(w.Finish()));
  TULM::Modules::PairedInfo& mine = player->m_pPairedInfo;
  TULM::Modules::PairedInfo& theirs = partner.m_pPairedInfo;
  // The records name each other and both say that a paired animation runs. The messages go to the
  // player's machine only, so the link is what leads from there to the partner's record.
  mine.m_Type = 1;
  mine.m_InPairedAnim = theirs.m_InPairedAnim = 1;
  mine.m_pPairedAnimEntity = &partner;
  theirs.m_Type = 2;
  theirs.m_pPairedAnimEntity = player;
  theirs.m_snapToPaired = 1;
  mine.m_snapToPaired = 1;
  // Both characters get their heads and torsos locked by hand, so that the end message has
  // something to release; otherwise the last checks would hold without it doing anything.
  player->m_pBoneMods.m_htInfo.m_flags |= HeadTrackInfo::kHeadLocked | HeadTrackInfo::kTorsoLocked;
  partner.m_pBoneMods.m_htInfo.m_flags |= HeadTrackInfo::kHeadLocked | HeadTrackInfo::kTorsoLocked;

  // Two ways to change the shared state. The plain message writes 37 into both records silently,
  // so the partner's count stays 0; the sending one writes 38 and also tells the partner, which
  // makes the count 1.
  const StateMessageData state = Int(37);
  Send(sm, PlayerSM::kMsgPairedChangeState, kStepSeconds, &state);
  EXPECT_EQ(37, mine.m_MasterState);
  EXPECT_EQ(37, theirs.m_MasterState);
  EXPECT_EQ(0, partner.changes);
  const StateMessageData next = Int(38);
  Send(sm, PlayerSM::kMsgPairedChangeStateSend, kStepSeconds, &next);
  EXPECT_EQ(38, theirs.m_MasterState);
  EXPECT_EQ(1, partner.changes);

  // The grab compensation: on the held character while the player is snapped.
  player->m_pGrabInfo.m_pGrabbedSentient = &partner;
  // Built by a lambda called on the spot so that the record can be const. It fills the float
  // member, where Int() would fill the integer.
  const StateMessageData ramp = [] {
    StateMessageData d{};
    d.m_data.f = 0.25f;
    return d;
  }();
  Send(sm, PlayerSM::kMsgGrabCompensationOn, kStepSeconds, &ramp);
  EXPECT_NE(0u, partner.m_characterFlags.mFlags & TULM::Modules::Sentient::kCharBoxCompensation);
  // Only one side may carry the flag at a time: while the snap lasts it belongs to the held
  // character, and the player's stays clear.
  EXPECT_EQ(0u, player->m_characterFlags.mFlags & TULM::Modules::Sentient::kCharBoxCompensation);
  Send(sm, PlayerSM::kMsgGrabCompensationOff, kStepSeconds, nullptr);
  EXPECT_EQ(0u, partner.m_characterFlags.mFlags & TULM::Modules::Sentient::kCharBoxCompensation);

  // The later unsnap waits 0.08 s into the state.
  EXPECT_LE(sm.GetTimeInCurrentState(), PlayerSM::kPairedSnapDelay);
  // Sent too early on purpose: the state is not older than the delay yet, so the message has to
  // leave the snap alone.
  Send(sm, PlayerSM::kMsgClearPairedSnapLater);
  EXPECT_EQ(1, theirs.m_snapToPaired);
  // Lets the state grow older than 0.08 s. At 0.033 s a frame three frames are enough, as 0.099 is
  // past it; the cap of ten ends the loop should the state's time keep starting over.
  for (int i = 0; i < 10 && sm.GetTimeInCurrentState() <= PlayerSM::kPairedSnapDelay; ++i) Frame(*player);
  Send(sm, PlayerSM::kMsgClearPairedSnapLater);
  EXPECT_EQ(0, theirs.m_snapToPaired);
  EXPECT_EQ(0, mine.m_snapToPaired);
  // The same message as before with the same held character, but now nobody is snapped, so the
  // compensation lands on the player.
  Send(sm, PlayerSM::kMsgGrabCompensationOn, kStepSeconds, &ramp);
  EXPECT_NE(0u, player->m_characterFlags.mFlags & TULM::Modules::Sentient::kCharBoxCompensation);
  Send(sm, PlayerSM::kMsgGrabCompensationOff, kStepSeconds, nullptr);
  // Drops the hold before the end message, so that only the paired records still connect the two.
  player->m_pGrabInfo.m_pGrabbedSentient = nullptr;

  // The end empties both records and frees both heads.
  Send(sm, PlayerSM::kMsgPairedEnd);
  // The empty type and master state are -1, not 0, because 0 is a usable state index, as the clip
  // table below shows.
  for (const TULM::Modules::PairedInfo* p : {&mine, &theirs}) {
    EXPECT_EQ(-1, p->m_Type);
    EXPECT_EQ(-1, p->m_MasterState);
    EXPECT_EQ(0, p->m_InPairedAnim);
    EXPECT_EQ(nullptr, p->m_pPairedAnimEntity.Get());
  }
  EXPECT_FALSE(player->IsInPairedAnim());
  EXPECT_EQ(0u, player->m_pBoneMods.m_htInfo.m_flags & (HeadTrackInfo::kHeadLocked | HeadTrackInfo::kTorsoLocked));
  EXPECT_EQ(0u, partner.m_pBoneMods.m_htInfo.m_flags & (HeadTrackInfo::kHeadLocked | HeadTrackInfo::kTorsoLocked));
}

TEST(PlayerPairedClips, FortyOfTheTableEntriesHaveNoClipAndIndicesOutsideItNone) {
  // Counts over 2 postures, 92 states and 2 types, 368 entries in all. An id of 0 means no clip,
  // so 40 empty ones leave 328 with a clip.
  int none = 0;
  for (int posture = 0; posture < 2; ++posture)
    for (int state = 0; state < 92; ++state)
      for (int type = 0; type < 2; ++type) none += PlayerSM::PairedAnimId(posture, state, type) == 0 ? 1 : 0;
  EXPECT_EQ(40, none);
  struct Case {
    int posture, state, type;
  };
  // Each case puts one index just past an end of its range and leaves the other two at 0, so a
  // failure points at the one bound that is not checked.
  for (const Case& c : {Case{-1, 0, 0}, Case{2, 0, 0}, Case{0, -1, 0}, Case{0, 92, 0}, Case{0, 0, -1}, Case{0, 0, 2}})
    EXPECT_EQ(0u, PlayerSM::PairedAnimId(c.posture, c.state, c.type)) << c.posture << " " << c.state << " " << c.type;
}

TEST_F(PlayerTree, TheItemUseDelayOnlyMovesLater) {
  Player* player = Started();
  PlayerSM& sm = *Logical(*player);
  // A delay ending ten seconds ahead, later than what the default event asks for. The notification
  // has to compare before it writes, or it would pull the end closer.
  player->m_ItemUseDelayTime = TULM::Time::g_simTimeElapsedMSec + 10000;
  sm.NotifyUseItemSMOfDelayingEvent(TULM::Modules::USEITEM_DELAYING_EVENT_DEFAULT);
  EXPECT_EQ(player->m_ItemUseDelayTime, TULM::Time::g_simTimeElapsedMSec + 10000);
}

// --- crouching ---

TEST_F(PlayerTree, StandingWhenStandingSucceedsAndFromOtherPosturesFails) {
  Player* player = Started();
  PlayerSM& sm = *Logical(*player);
  // Asking a standing player to stand changes nothing and still counts as success.
  EXPECT_TRUE(sm.PlayerSetCrouch(false, false));
  player->SetPosture(1);
  EXPECT_FALSE(sm.PlayerSetCrouch(false, false));
  // Kneeling puts the kneeling phantom in place: no crouching over it.
  EXPECT_FALSE(sm.PlayerSetCrouch(true, false));
  player->SetPosture(0);
  EXPECT_TRUE(sm.PlayerSetCrouch(true, false));
  // Posture 4 and behavior flag 1 go up and come down together; a caller may look at either to
  // learn whether the player crouches.
  EXPECT_EQ(player->m_posture, 4);
  EXPECT_TRUE(player->GetBehaviorFlag(1));
  EXPECT_TRUE(sm.PlayerSetCrouch(false, false));
  EXPECT_EQ(player->m_posture, 0);
  EXPECT_FALSE(player->GetBehaviorFlag(1));
}

// The crouch button is the weapon wheel's (C): a tap crouches the player or
// stands him up, on its release; a hold, which opens the wheel, does
// neither.
TEST_F(PlayerTree, ATapOfTheCrouchButtonTogglesAndSettlesAHoldDoesNot) {
  Player* player = Started();
  // Holds C for the given number of frames and then runs one frame with the pad released. The
  // release frame is part of it because that is when a tap takes effect.
  const auto press = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      Pad(W::kPadC);
      Frame(*player);
    }
    Pad(0);
    Frame(*player);
  };
  // The first tap is written out instead of using press, so the frame with the button still down
  // can be checked before the release.
  Pad(W::kPadC);
  Frame(*player);
  EXPECT_FALSE(player->GetBehaviorFlag(1)) << "not on the press";
  Pad(0);
  Frame(*player);
  EXPECT_TRUE(player->GetBehaviorFlag(1));
  EXPECT_EQ(player->m_lastTutorialMsgType, TULM::Modules::TUTORIALMSGTYPE_CROUCHED);
  // Flag 72 comes later than the crouch itself: it is still clear on the release frame and set
  // once the following twenty frames, about 0.66 s, have run.
  EXPECT_FALSE(player->GetBehaviorFlag(72));
  for (int i = 0; i < 20; ++i) {
    Pad(0);
    Frame(*player);
  }
  EXPECT_TRUE(player->GetBehaviorFlag(1));
  EXPECT_TRUE(player->GetBehaviorFlag(72));
  // Seven frames of 33 ms make about 231 ms until the release, well over the limit, while press(1)
  // stays far below it.
  press(7);  // held past the wheel's 185 ms
  EXPECT_TRUE(player->GetBehaviorFlag(1));
  EXPECT_TRUE(player->GetBehaviorFlag(72));
  press(1);
  EXPECT_FALSE(player->GetBehaviorFlag(1));
  EXPECT_EQ(player->m_lastTutorialMsgType, TULM::Modules::TUTORIALMSGTYPE_UNCROUCHED);
  // The same hold with the player standing, so a hold is shown to change nothing in either
  // posture.
  press(7);
  EXPECT_FALSE(player->GetBehaviorFlag(1));
  // Without the logical or the face-to-face crouch bit nothing toggles.
  player->m_F2FInfo.m_enabledBehaviors &= ~TULM::Modules::PlayerF2FInfo::kBehaviorCrouch;
  // Only the face-to-face bit is missing now; the logical one still let the earlier taps through.
  // One missing bit is therefore enough to ignore the tap.
  press(1);
  EXPECT_FALSE(player->GetBehaviorFlag(1));
}

// --- the logical machine ---

TEST_F(PlayerTree, EngagementLastsASecondOfWallClock) {
  Player* player = Started();
  PlayerLogicalSM& sm = *Logical(*player);
  // The stamp is the current moment, so no time has passed and the first message raises the flag.
  // After exactly 1000 ms the second one drops it: the second itself no longer counts as engaged.
  player->m_LogicalInfo.m_EngageTime = TULM::Time::g_elapsedTimeMSec;
  Send(sm, PlayerLogicalSM::kMsgEngagement);
  EXPECT_TRUE(player->GetBehaviorFlag(2));
  // The clock is moved by hand and no frame runs in between, so nothing but the message can change
  // the flag.
  TULM::Time::g_elapsedTimeMSec += 1000;
  Send(sm, PlayerLogicalSM::kMsgEngagement);
  EXPECT_FALSE(player->GetBehaviorFlag(2));
  // Without bit 0x02 the flag is left alone.
  player->SetBehaviorFlag(2, true);
  // The engagement ran out long enough ago for the message to drop the flag. With its bit gone it
  // must not touch the flag at all, neither way.
  player->m_LogicalInfo.m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorEngagement;
  Send(sm, PlayerLogicalSM::kMsgEngagement);
  EXPECT_TRUE(player->GetBehaviorFlag(2));
}

TEST_F(PlayerTree, ExclusionTimersRunOnlyWithTheirBitAndKeepFatigue) {
  Player* player = Started();
  PlayerLogicalSM& sm = *Logical(*player);
  PlayerLogicalInfo& info = player->m_LogicalInfo;
  // Timer 6 shows in behavior flag 45. One step takes 0.05 to 0.017 and the flag stays up while
  // time is left.
  info.m_ExcludeTimer[6] = 0.05f;
  Send(sm, PlayerLogicalSM::kMsgExclusionTimers, 0.033f);
  EXPECT_TRUE(player->GetBehaviorFlag(45));
  EXPECT_NEAR(info.m_ExcludeTimer[6], 0.017f, 1e-6f);
  // Without the bit the timers are paused, not cleared: 0.017 stays where it is and the flag stays
  // up.
  info.m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorExclusionTimers;
  Send(sm, PlayerLogicalSM::kMsgExclusionTimers, 0.033f);
  EXPECT_NEAR(info.m_ExcludeTimer[6], 0.017f, 1e-6f);
  EXPECT_TRUE(player->GetBehaviorFlag(45));
  info.m_EnabledBehaviors |= PlayerLogicalInfo::kBehaviorExclusionTimers;
  Send(sm, PlayerLogicalSM::kMsgExclusionTimers, 0.033f);
  // 0.017 less 0.033 would be negative, so the timer has to stop at exactly 0. The flag is read
  // after one more message, which finds the timer already at 0.
  EXPECT_EQ(info.m_ExcludeTimer[6], 0.0f);
  Send(sm, PlayerLogicalSM::kMsgExclusionTimers, 0.033f);
  EXPECT_FALSE(player->GetBehaviorFlag(45));
}

TEST_F(PlayerTree, APressureKindAtItsLimitStaysThereAndReArms) {
  Player* player = Started();
  PlayerLogicalSM& sm = *Logical(*player);
  PlayerLogicalInfo& info = player->m_LogicalInfo;
  player->m_playerSettings.m_F2FPressureRecoveryTime = 3.0f;
  // Pressure kinds share one index: this flag goes with entry 2 of both the pressure times and the
  // exclusion timers.
  player->SetPlayerFlag(PF::PressureFirst + 2);
  // 99.99 plus 0.033 would be 100.023, so the value is cut to 100. Reaching the limit also loads
  // the exclusion timer with the recovery time, 3.0.
  info.m_PressureTime[2] = 99.99f;
  Send(sm, PlayerLogicalSM::kMsgPressure, 0.033f);
  EXPECT_EQ(info.m_PressureTime[2], 100.0f);
  EXPECT_EQ(info.m_ExcludeTimer[2], 3.0f);
  // Wound down by hand to see it loaded again: a kind that stays active at the limit restarts its
  // recovery with each message.
  info.m_ExcludeTimer[2] = 1.0f;
  Send(sm, PlayerLogicalSM::kMsgPressure, 0.033f);
  EXPECT_EQ(info.m_PressureTime[2], 100.0f);
  EXPECT_EQ(info.m_ExcludeTimer[2], 3.0f);
  // Inactive kinds drain, not below 0.
  player->ClearPlayerFlag(PF::PressureFirst + 2);
  info.m_PressureTime[3] = 0.01f;
  Send(sm, PlayerLogicalSM::kMsgPressure, 0.033f);
  // The drain runs at the same rate as the build-up: 100 less 0.033 is 99.967. Kind 3 would go to
  // -0.023 and is held at 0.
  EXPECT_NEAR(info.m_PressureTime[2], 99.967f, 1e-3f);
  EXPECT_EQ(info.m_PressureTime[3], 0.0f);
}

TEST_F(PlayerTree, TheFacingBitWithAndWithoutATarget) {
  Player* player = Started();
  PlayerLogicalSM& sm = *Logical(*player);
  // A reference into the player's record, so the checks after each message see the new value.
  std::uint32_t& bits = player->m_LogicalInfo.m_EnabledBehaviors;
  bits &= ~PlayerLogicalInfo::kBehaviorFacingTarget;
  // Flag 8 decides. While it is up the message leaves the missing bit missing; once it is down the
  // same message puts the bit back.
  player->SetBehaviorFlag(8, true);
  Send(sm, PlayerLogicalSM::kMsgFacing);
  EXPECT_EQ(bits & PlayerLogicalInfo::kBehaviorFacingTarget, 0u);
  player->SetBehaviorFlag(8, false);
  Send(sm, PlayerLogicalSM::kMsgFacing);
  EXPECT_NE(bits & PlayerLogicalInfo::kBehaviorFacingTarget, 0u);
}

TEST_F(PlayerTree, SprintFatigueRecoversWhileNotSprinting) {
  Player* player = Started();
  PlayerLogicalSM& sm = *Logical(*player);
  player->m_LogicalInfo.m_FatigueSprintTime = 0.05f;
  // While flag 53 is up the message must not recover anything. After it drops, two steps take 0.05
  // to 0.017 and then to 0, as the next value would be negative.
  player->SetBehaviorFlag(53, true);
  Send(sm, PlayerLogicalSM::kMsgSprintRecovery, 0.033f);
  EXPECT_EQ(player->m_LogicalInfo.m_FatigueSprintTime, 0.05f);
  player->SetBehaviorFlag(53, false);
  Send(sm, PlayerLogicalSM::kMsgSprintRecovery, 0.033f);
  Send(sm, PlayerLogicalSM::kMsgSprintRecovery, 0.033f);
  EXPECT_EQ(player->m_LogicalInfo.m_FatigueSprintTime, 0.0f);
}

TEST_F(PlayerTree, NoWalkedDistanceInAVehicle) {
  Player* player = Started();
  PlayerLogicalSM& sm = *Logical(*player);
  // The walked distance's own list counts its writes.
  LoadScores("score 0x42993D1E 0\n  add_constant walked_writes 1\nend\nscore walked_writes 0\nend\n");
  // Starts from -1 so that a score which could not be read does not pass for zero writes.
  const auto writes = [&] {
    float n = -1.0f;
    EXPECT_TRUE(scores->GetScoreValue(TULM::Common::HashString_SDBM("walked_writes"), n));
    return n;
  };
  // Flag 3 puts the player in a vehicle. The message must then skip the write altogether; writing
  // an unchanged distance would still run the list and be counted.
  player->SetBehaviorFlag(3, true);
  Send(sm, PlayerLogicalSM::kMsgDistanceStatistic);
  EXPECT_EQ(0.0f, writes());
  player->SetBehaviorFlag(3, false);
  Send(sm, PlayerLogicalSM::kMsgDistanceStatistic);
  EXPECT_EQ(1.0f, writes());
}

TEST_F(PlayerTree, TheMovementTestIsStuckAgainstAWallItTouches) {
  const proptest::guid128_t wallId(0x9A7E0000u, 0, 0, 1);
  // The wall's collision resource has to be loaded before the entity below is made, since its
  // packet names the resource by this id.
  Dispatch(restest::Section({restest::Full(restest::Asset("wall", wallId, "HKO", proptest::Resource(R"(
type HKO
name "wall"
body "wall" keyframed
  box 2 1.5 0.2
end)")))}));
  const float wallAt[3] = {0.0f, 1.5f, -0.59f};
  auto* wall = Make(proptest::Packet({wallId}, wallAt));
  Player* player = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) { w.Float(63, 45.0f); });
  // No camera turns the stick: pushed up it points along -z, at the wall.
  for (int i = 0; i < 10; ++i) {
    // Held for ten frames, about a third of a second, so the player has time to reach the wall and
    // be stopped by it.
    Pad(0, 0.0f, 1.0f);
    Frame(*player);
  }
  EXPECT_TRUE(player->TestPlayerFlag(PF::MovementBlocked));
  TransitionData none{};
  EXPECT_TRUE(Logical(*player)->CheckTransition(0, 0.0f, PlayerSM::kTestMovementBlocked, &none));
  // Pushing the other way for one frame is enough: the flag is worked out anew and does not linger
  // from the contact.
  Pad(0, 0.0f, -1.0f);
  Frame(*player);
  EXPECT_FALSE(player->TestPlayerFlag(PF::MovementBlocked));
  // The player goes first, while the wall it has been touching still exists.
  Destroy(player);
  delete wall;
}

TEST_F(PlayerTree, TheToggleTurnsFreeAimOnAndOffWithADrawnGun) {
  Player* player = Started();
  W::ChunkedPacketWriter w("Gun");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto gun = std::make_unique<TULM::Modules::Gun>(packet);
  // The player only borrows the gun; the unique_ptr owns it. That is why the pointer is taken back
  // before the player is destroyed.
  player->m_pActiveItem = gun.get();
  player->SetBehaviorFlag(9, true);
  Pad(W::kPadOne);
  Frame(*player);
  // Two separate things: the player flag is the mode the toggle switches, and behavior flag 55
  // says that free aim is in effect right now. The rest of the test drives them apart.
  EXPECT_TRUE(player->TestPlayerFlag(PF::FreeAiming));
  EXPECT_TRUE(player->GetBehaviorFlag(55));
  EXPECT_EQ(player->m_lastTutorialMsgType, TULM::Modules::TUTORIALMSGTYPE_ENTER_FREE_AIM);
  // While a target is locked free aim stops but its mode stays.
  player->SetPlayerFlag(PF::TargetLockedOn);
  // The button is let go here, so the second press further down counts as a new one.
  Pad(0);
  Frame(*player);
  EXPECT_FALSE(player->GetBehaviorFlag(55));
  EXPECT_TRUE(player->TestPlayerFlag(PF::FreeAiming));
  player->ClearPlayerFlag(PF::TargetLockedOn);
  // No press this time: since the mode was kept through the lock, free aim comes back by itself.
  Frame(*player);
  EXPECT_TRUE(player->GetBehaviorFlag(55));
  // A delay still to run keeps it off; the toggle turns the mode off.
  player->m_LogicalInfo.m_FreeAimTimeoutEndTime = TULM::Time::g_simTimeElapsedMSec + 1000;
  // One frame covers 33 of the 1000 ms, so the delay is still running when the flag is checked.
  Frame(*player);
  EXPECT_FALSE(player->GetBehaviorFlag(55));
  Pad(W::kPadOne);
  Frame(*player);
  EXPECT_FALSE(player->TestPlayerFlag(PF::FreeAiming));
  // Turning the mode off also clears the delay, so an old one cannot hold back the next free aim.
  EXPECT_EQ(player->m_LogicalInfo.m_FreeAimTimeoutEndTime, 0u);
  player->m_pActiveItem = nullptr;
  Destroy(player);
}

TEST_F(PlayerTree, FreeAimNeedsAnAimableItem) {
  Player* player = Started();
  PlayerLogicalSM& sm = *Logical(*player);
  // The mode is forced on with no item in hand. The update must take back both the mode and its
  // effect, not merely keep free aim from starting.
  player->SetPlayerFlag(PF::FreeAiming);
  sm.UpdateFreeAim(TULM::Time::g_simTimeElapsedMSec);
  EXPECT_FALSE(player->TestPlayerFlag(PF::FreeAiming));
  EXPECT_FALSE(player->GetBehaviorFlag(55));
}

}  // namespace
}  // namespace playertest
