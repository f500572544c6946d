// The player's teleport queue over the ticks: the fade and its timer, the
// move and the rebuilt machines, the steps back to control, the refusals of
// the queue, the kill repeated after a teleport and a player gone in the
// middle of one; the HUD's health bars and the fatigue breathing in parts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_recording.h"
#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/hud/hud_managers.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/street_map_handler.h"
#include "modules/item/item_manager.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/sentient/mru_manager.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "system/ui/ui_screen_manager.h"
#include "modules/player/player_sm.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "../zid_avo_challenge/challenge_support.h"
#include "player_test_support.h"
#include "support/channel_reports.h"
#include "../../support/checkpoint_mission_double.h"

namespace playertest {
namespace {

using TULM::Modules::NPC;
using TULM::Modules::TeleportRequest;

// A character the player may defend.
class Defended : public TULM::Modules::Sentient {
 public:
  explicit Defended(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};
namespace O = TULM::Modules::TeleportOptions;

// Fixture for the teleport tests: a player at a known place, the player channel's reports to
// count, and helpers that look at the head of the queue. It also puts back the NPCs' thinking,
// which a teleport switches off for all of them at once.
class PlayerTeleportTest : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base's SetUp only returns from that function, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    reports = std::make_unique<qmtest::ChannelReports>(TULM::Modules::PlayerReportChannel());
    NPC::s_bThink = true;
  }
  void TearDown() override {
    // The reports are listening to a channel, so they go before the world underneath is taken
    // down.
    reports.reset();
    NPC::s_bThink = true;
    PlayerWorld::TearDown();
  }
  Player* Started() {
    // Starts at x 1, z 2; several tests check for x 1 to show that the player has not moved yet.
    Player* p = MakePlayer({1.0f, 0.0f, 2.0f}, [](W::ChunkedPacketWriter&) {});
    Frame(*p);
    return p;
  }
  // A matrix without rotation: the three axes are unit vectors and only the position varies.
  static ZwMatrix At(float x, float y, float z) {
    ZwMatrix m = {};
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.pos = {x, y, z};
    return m;
  }
  // The step of the request at the head of the queue. An empty queue reads as finished, so loops
  // comparing with an earlier step also end when the request is gone.
  static std::uint16_t Step(const Player& p) {
    const TeleportRequest* head = p.m_playerTeleport.GetHeadRequest();
    return head != nullptr ? head->m_teleportState : static_cast<std::uint16_t>(TeleportRequest::kFinished);
  }
  // Ticks until no teleport is pending; the number of ticks.
  int RunOut(Player& p) {
    int ticks = 0;
    // The cap of 1000 ticks turns a teleport that never ends into a failed check afterwards
    // instead of a hanging test.
    while (p.TestPlayerFlag(PF::TeleportPending) && ticks < 1000) {
      Frame(p);
      ++ticks;
    }
    return ticks;
  }
  int Count(const char* text) const { return reports->Count(text); }

  std::unique_ptr<qmtest::ChannelReports> reports;
};

TEST_F(PlayerTeleportTest, WithoutFadeTheMoveHappensAtOnceAndControlComesBackAfterFiveIdleFrames) {
  Player* p = Started();
  const auto* rootBefore = p->m_smTree.GetRoot();
  ASSERT_NE(rootBefore, nullptr);
  // Without the fade the move is done inside this call, so the position and flags below are
  // checked before another frame has run.
  p->Teleport(At(10.0f, 0.0f, -4.0f), O::kNoFade, nullptr);
  EXPECT_FLOAT_EQ(10.0f, p->GetPosition().x);
  EXPECT_FLOAT_EQ(-4.0f, p->GetPosition().z);
  // Pending lasts until the queue is empty; in progress ends sooner, once the third frame has run.
  // Code that waits for the whole teleport has to look at the first.
  EXPECT_TRUE(p->TestPlayerFlag(PF::TeleportPending));
  EXPECT_TRUE(p->TestPlayerFlag(PF::TeleportInProgress));
  EXPECT_TRUE(p->TestPlayerFlag(PF::SupportCheckSuspended));
  EXPECT_FALSE(NPC::s_bThink);
  // Control is counted, not switched: the teleport adds one disable and must take back exactly
  // that one.
  EXPECT_EQ(1, p->GetPlayerDisableCount());
  EXPECT_EQ(TeleportRequest::kCheckpoint, Step(*p));
  EXPECT_EQ(TULM::Modules::SEAT_CLOSEST_FRONT, p->m_vehicleSeatPreference);
  // The tree was rebuilt from its start.
  ASSERT_NE(p->m_smTree.GetRoot(), nullptr);

  // Checkpoint, missions, streams, restore, then the settle step.
  for (int i = 0; i < 3; ++i) Frame(*p);
  // The two do not end together: the player is no longer in progress while the NPCs still have to
  // wait for the next frame.
  EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportInProgress));
  EXPECT_FALSE(NPC::s_bThink);
  Frame(*p);
  EXPECT_TRUE(NPC::s_bThink);
  EXPECT_EQ(TeleportRequest::kSettle, Step(*p));
  // The settle step was entered on the frame before. Four frames leave it where it is and the
  // fifth moves on, so its count starts with the first full frame spent in it.
  for (int i = 0; i < 4; ++i) {
    Frame(*p);
    EXPECT_EQ(TeleportRequest::kSettle, Step(*p)) << "idle frame " << i + 1;
  }
  Frame(*p);  // the fifth idle frame
  EXPECT_EQ(TeleportRequest::kControlBack, Step(*p));
  EXPECT_EQ(1, p->GetPlayerDisableCount());
  Frame(*p);
  EXPECT_EQ(0, p->GetPlayerDisableCount());
  EXPECT_EQ(1, Count("teleport done"));
  // One last tick removes the finished request. Together with the ten frames above that makes
  // eleven from the move to an empty queue.
  EXPECT_EQ(1, RunOut(*p));
  EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportPending));
  EXPECT_TRUE(p->m_playerTeleport.IsDoneWaitingForZones());
}

TEST_F(PlayerTeleportTest, AFadeWaitsItsSecondBeforeTheMove) {
  Player* p = Started();
  p->Teleport(At(5.0f, 0.0f, 5.0f), 0, nullptr);
  // With the fade the call only queues the move: the request waits at its move step and the player
  // is still at x 1.
  EXPECT_EQ(TeleportRequest::kMove, Step(*p));
  EXPECT_FLOAT_EQ(1.0f, p->GetPosition().x);
  EXPECT_FALSE(p->m_playerTeleport.IsDoneWaitingForZones());
  int ticks = 0;
  // Thirty steps of 0.033 s give 0.99, so the timer needs a 31st to pass 1.0 and the move follows
  // on the 32nd. The cap keeps a stuck fade from looping on.
  while (Step(*p) == TeleportRequest::kMove && ticks < 100) {
    Frame(*p);
    ++ticks;
  }
  // 1.0 s of 0.033 s steps, then the move's own tick.
  EXPECT_EQ(32, ticks);
  EXPECT_FLOAT_EQ(5.0f, p->GetPosition().x);
  RunOut(*p);
  EXPECT_EQ(0, p->GetPlayerDisableCount());
  EXPECT_TRUE(NPC::s_bThink);
}

// What each option asks of the services around the teleport, over a whole
// request: voice-over, the HUD, objectives, the accomplishment screen, the
// challenge timer, the street map, the item queue and the checkpoint.
TEST_F(PlayerTeleportTest, EachOptionAsksItsServices) {
  // None of these services is handed to the player, so they have to stand before the first
  // teleport and outlive the last one.
  TULM::Modules::Qmhud hud;
  TULM::Modules::TextMessageManager messages(nullptr);
  TULM::Modules::ObjectiveManager objectives;
  // One unannounced objective, which the teleport's pop-up announces.
  TULM::Modules::Flags16 objectiveFlags = 0;
  ASSERT_TRUE(objectives.AddObjective(0u, 0u, 0x1234u, objectiveFlags, nullptr, 0));
  TULM::Modules::MajorAccomplishmentScreen accomplishments;
  TULM::StreetMapHandler streets;
  TULM::Modules::ItemManager items;
  TULM::Modules::ZidAvoChallengeManager challenges;
  challengetest::PlacedChallenge challenge;
  challenges.SetActiveChallenge(challenge.get());
  TULM::Modules::MissionManager missions(0u, &alloc, 0u);
  qmtest::CheckpointMissionDouble mission;
  missions.SetActiveCheckpointMission(&mission);
  using VO = TULM::Modules::VoiceoverStreamManager;
  // What one request should cause: the flags say whether a service was asked at all, the two
  // counts how often the mission was told.
  struct Case {
    std::uint32_t options;
    bool voiceOverStopped, displayReset, popupShown, restored, timerStarted, queueFreed;
    int checkpointRestores, checkpointsSet;
  };
  // Two options together can do more than each alone: restoring stops the voice-over and restores
  // once, the next checkpoint brings the display reset, the pop-up and the restored screen, but a
  // checkpoint is set only when both are given.
  const Case cases[] = {
      {0, false, false, false, false, false, false, 0, 0},
      {O::kFullReset, true, true, true, true, false, false, 0, 0},
      {O::kRestoreCheckpoint, true, false, false, false, false, false, 1, 0},
      {O::kRestoreCheckpoint | O::kNextCheckpoint, true, true, true, true, false, false, 1, 1},
      {O::kNextCheckpoint, false, true, true, true, false, false, 0, 0},
      {O::kStartChallengeTimer | O::kNoFade, false, true, true, false, true, false, 0, 0},
      {O::kClean, false, false, false, false, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    Player* p = Started();
    // The counters run on through all the cases, so each case takes their values first and checks
    // the difference.
    const int stops = VO::s_stopAllCount, resets = hud.m_displayMessageResets;
    // Emptied for each case, or a pop-up left over from the one before would be found again.
    messages.EmptyQueue(true);
    const int restoredBefore = accomplishments.m_playerRestoredCount;
    (*challenge).m_state = TULM::Modules::STATE_ACTIVATING;
    // Three dropped-item slots counted (their items gone already).
    items.m_itemQueue.head = 0;
    items.m_itemQueue.tail = items.m_itemQueue.count = 3;
    const int restores = mission.m_checkpointRestores;
    const int set = mission.m_checkpointsSet, hidden = hud.m_notificationsHidden;
    // Put back to zero so that the 9 checked at the end can only come from this teleport.
    streets.m_marker = {0.0f, 0.0f, 0.0f};
    p->Teleport(At(3.0f, 0.0f, 9.0f), c.options, nullptr);
    // The HUD is suppressed right from the call when the request fades, and not at all without a
    // fade; the expectation is worked out from the option instead of a column of its own.
    const bool fades = (c.options & O::kNoFade) == 0;
    EXPECT_EQ(fades, (hud.GetSuppressors(static_cast<TULM::Modules::SuppressableRoot>(1)) &
                      TULM::Modules::HUDSUPPRESSOR_PLAYER_TELEPORT) != 0)
        << c.options;
    // Announcements are held back only during part of the teleport and released by its end, so the
    // flag has to be sampled after each tick. This is why the loop is written out here instead of
    // using RunOut.
    bool held = false;
    for (int i = 0; i < 400 && p->TestPlayerFlag(PF::TeleportPending); ++i) {
      Frame(*p);
      held = held || (objectives.m_flags & TULM::Modules::ObjectiveManager::kFlagNoAnnounce) != 0;
    }
    ASSERT_FALSE(p->TestPlayerFlag(PF::TeleportPending)) << c.options;
    EXPECT_EQ(c.voiceOverStopped ? 1 : 0, VO::s_stopAllCount - stops) << c.options;
    EXPECT_EQ(c.displayReset ? 1 : 0, hud.m_displayMessageResets - resets) << c.options;
    EXPECT_EQ(c.popupShown, messages.QueueContainsFlags(TULM::Modules::TextMessageEntry::kFlagFirstKind
                                                        << TULM::Modules::NEW_OBJECTIVE_MESSAGE))
        << c.options;
    // Holding back and the pop-up belong together: a request which shows the pop-up must have held
    // the announcements on the way, and the others must not.
    EXPECT_EQ(c.popupShown, held) << c.options;
    EXPECT_EQ(0u, objectives.m_flags) << c.options;
    EXPECT_EQ(c.restored ? 1 : 0, accomplishments.m_playerRestoredCount - restoredBefore) << c.options;
    EXPECT_EQ(c.timerStarted, (*challenge).m_state == TULM::Modules::STATE_ACTIVE) << c.options;
    EXPECT_EQ(c.queueFreed ? 0 : 3, items.m_itemQueue.count) << c.options;
    EXPECT_EQ(c.checkpointRestores, mission.m_checkpointRestores - restores) << c.options;
    EXPECT_EQ(c.checkpointsSet, mission.m_checkpointsSet - set) << c.options;
    // Hiding the notifications, moving the street map's marker and lifting the suppression do not
    // depend on the options, so these checks are the same for each row.
    EXPECT_EQ(1, hud.m_notificationsHidden - hidden) << c.options;
    EXPECT_FLOAT_EQ(9.0f, streets.m_marker.z) << c.options;
    EXPECT_EQ(0u, hud.GetSuppressors(static_cast<TULM::Modules::SuppressableRoot>(1))) << c.options;
    p->ClearPlayerFlag(10);  // the checkpoint code clears it once its checkpoint triggers
    Destroy(p);
  }
}

TEST_F(PlayerTeleportTest, TheMoveTakesThePlayerOutOfHisVehicle) {
  Player* p = Started();
  // Only the flag says that he is in a vehicle; no vehicle is attached. The move has to clear it
  // within the call all the same.
  p->SetBehaviorFlag(3, true);
  p->Teleport(At(2.0f, 0.0f, 2.0f), O::kNoFade, nullptr);
  EXPECT_FALSE(p->GetBehaviorFlag(3));
  EXPECT_EQ(nullptr, p->GetVehicle());
  RunOut(*p);
}

TEST_F(PlayerTeleportTest, TheQueueRefusesWhileACheckpointRequestWaitsAndBeyondThree) {
  Player* p = Started();
  // A restore raises flag 10 and the queue takes nothing more while it is up. The fade keeps this
  // request waiting, so the count stays at one.
  p->Teleport(At(1.0f, 0.0f, 1.0f), O::kRestoreCheckpoint, nullptr);
  EXPECT_TRUE(p->TestPlayerFlag(10));
  p->Teleport(At(2.0f, 0.0f, 2.0f), 0, nullptr);
  EXPECT_EQ(1, p->m_playerTeleport.GetNumRequests());

  Player* q = p;
  // With the flag lowered by hand the queue accepts again, and two more requests fill it to its
  // three places.
  q->ClearPlayerFlag(10);
  q->Teleport(At(2.0f, 0.0f, 2.0f), 0, nullptr);
  q->Teleport(At(3.0f, 0.0f, 3.0f), O::kLongCastWhileQueued, nullptr);
  // This option takes effect as soon as its request is queued, although two others are still ahead
  // of it.
  EXPECT_NE(0u, q->m_characterFlags.mFlags & 0x40000u);
  EXPECT_EQ(3, q->m_playerTeleport.GetNumRequests());
  q->Teleport(At(4.0f, 0.0f, 4.0f), 0, nullptr);
  EXPECT_EQ(3, q->m_playerTeleport.GetNumRequests());
  // Two calls have been turned away by now, yet only one of them leaves this report.
  EXPECT_EQ(1, Count("teleport refused"));
  // Strictly in order, one at a time: the last one wins the position.
  RunOut(*q);
  EXPECT_EQ(3, Count("teleport done"));
  EXPECT_FLOAT_EQ(3.0f, q->GetPosition().x);
  // Each of the three requests has to give back its own disable; a single one left over would keep
  // the player without control.
  EXPECT_EQ(0, q->GetPlayerDisableCount());
}

TEST_F(PlayerTeleportTest, ADeadPlayerStaysAliveInItsStateWhileTheTeleportRunsAndAPendingKillComesAfter) {
  Player* p = Started();
  p->Teleport(At(8.0f, 0.0f, 0.0f), O::kNoFade, nullptr);
  // Fetched after the call on purpose: the move rebuilds the machines, so a root taken earlier
  // would no longer be the one in use.
  auto* root = static_cast<TULM::Modules::PlayerSM*>(p->m_smTree.GetRoot());
  ASSERT_NE(root, nullptr);
  p->SetHealth(0.0f);
  ASSERT_TRUE(p->TestPlayerFlag(PF::TeleportInProgress));
  EXPECT_FALSE(root->CheckTransition(0, kStepSeconds, TULM::Modules::PlayerSM::kTestDead, nullptr));
  // Only the flag changes between the two checks, health stays 0. Both are put back afterwards so
  // that the teleport can run to its end normally.
  p->ClearPlayerFlag(PF::TeleportInProgress);
  EXPECT_TRUE(root->CheckTransition(0, kStepSeconds, TULM::Modules::PlayerSM::kTestDead, nullptr));
  p->SetPlayerFlag(PF::TeleportInProgress);
  p->SetHealth(100.0f);
  // The building manager's kill during the teleport is repeated once it ends.
  p->SetPlayerFlag(PF::KillAfterTeleport);
  RunOut(*p);
  EXPECT_FALSE(p->TestPlayerFlag(PF::KillAfterTeleport));
  // Health was set to 100 just before, so only the repeated kill can have brought it down.
  EXPECT_LE(p->GetHealth(), 0.0f);
}

TEST_F(PlayerTeleportTest, AFullResetWithTheCompletionMessageSendsItOnceAndGivesHealthBack) {
  Player* p = Started();
  PXD::CEventId done;
  PXD::CEventHandler::RegisterMsg(done, "iMsgTestTeleportDone");
  p->SetHealth(20.0f);
  p->Teleport(At(0.0f, 0.0f, 6.0f), O::kNoFade | O::kFullReset | O::kCompletionMessage, &done);
  const std::int16_t registered = done.pEventId->iCountRegistered;
  EXPECT_EQ(2, registered);  // the caller's and the queued copy
  RunOut(*p);
  EXPECT_FLOAT_EQ(p->m_initialHealth, p->GetHealth());
  // Once the message has gone out the queued copy gives up its registration, which leaves the
  // caller's own; the test hands that one back itself.
  EXPECT_EQ(1, done.pEventId->iCountRegistered);
  PXD::CEventHandler::UnRegisterMsg(done);
}

TEST_F(PlayerTeleportTest, AShutdownDropsTheRequestWithoutMovingAndGivesControlBackAndAGonePlayerGivesNPCsTheirThinking) {
  Player* p = Started();
  {
    // The request is made while a shutdown manager exists, and by the end of the block it must
    // have been dropped. It would have faded, so the player is still at his start.
    TULM::Modules::ShutdownManager shutdown(&alloc);
    p->Teleport(At(9.0f, 0.0f, 9.0f), 0, nullptr);
  }
  EXPECT_FLOAT_EQ(1.0f, p->GetPosition().x);
  EXPECT_EQ(1, Count("teleport dropped"));
  // Control comes back with the dropped request: nothing else would give it.
  EXPECT_EQ(0, p->GetPlayerDisableCount());
  EXPECT_TRUE(p->TestPlayerFlag(PF::ControlEnabled));
  EXPECT_TRUE(p->IsDamageable());
  // The flag may still be up for the dropped request; the ticks let the queue notice that it has
  // nothing left.
  RunOut(*p);
  EXPECT_EQ(0, p->m_playerTeleport.GetNumRequests());
  EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportPending));

  // Without the fade the NPCs stop thinking within the call. The switch is static and outlives the
  // player, so destroying him halfway has to turn it back on.
  p->Teleport(At(9.0f, 0.0f, 9.0f), O::kNoFade, nullptr);
  ASSERT_FALSE(NPC::s_bThink);
  Destroy(p);
  EXPECT_TRUE(NPC::s_bThink);
}

TEST_F(PlayerTeleportTest, OnlyTheTargetsTeleportIsNoticed) {
  Player* p = Started();
  // The player has no target yet, so even news about himself is ignored.
  p->NotifyOfTeleportation(p);
  EXPECT_FALSE(p->TestPlayerFlag(PF::TargetTeleported));
  p->m_EOITarget = p;
  // A teleport of nobody must not match, whether a target is set or not. The player serves as his
  // own target only because he is the character at hand.
  p->NotifyOfTeleportation(nullptr);
  EXPECT_FALSE(p->TestPlayerFlag(PF::TargetTeleported));
  p->NotifyOfTeleportation(p);
  EXPECT_TRUE(p->TestPlayerFlag(PF::TargetTeleported));
  p->m_EOITarget = nullptr;
}

TEST_F(PlayerTeleportTest, TheHealthBarsAreWholeNonNegativeAndFollowTheDefended) {
  TULM::Modules::Qmhud hud;
  Player* p = Started();
  struct Case {
    float health;
    int bar;
  };
  // The bar cuts off fractions, so 37.9 shows 37, and negative health shows 0. 1e12 does not fit
  // an int, and converting it would be undefined, so it is held at 2147483520, the largest float
  // below 2 to the 31st.
  for (const Case c : {Case{37.9f, 37}, Case{0.0f, 0}, Case{-12.0f, 0}, Case{1.0e12f, 2147483520}}) {
    p->SetHealth(c.health);
    // The HUD does not read health itself; the player's tick hands it over, so a frame has to run
    // before each check.
    Frame(*p);
    EXPECT_EQ(c.bar, hud.GetHealthBar()) << c.health;
  }
  EXPECT_EQ(static_cast<int>(p->m_initialHealth), hud.GetHealthBarMax());
  p->SetHealth(50.0f);
  // The HUD shows whom the player defends while that one exists.
  {
    W::ChunkedPacketWriter w("Defended");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    Defended defended(packet);
    defended.SetHealth(12.5f);
    // The bar now follows the defended character: 12.5 shows as 12, and the maximum is his as
    // well.
    p->m_pDefended = &defended;
    Frame(*p);
    EXPECT_EQ(12, hud.GetHealthBar());
    EXPECT_EQ(static_cast<int>(defended.GetMaxHealth()), hud.GetHealthBarMax());
  }
  // The defended character was destroyed at the end of the block and nobody reset the player's
  // reference. The next frame has to notice that and show the player's own 50 again.
  Frame(*p);
  EXPECT_EQ(50, hud.GetHealthBar());
}

class PlayerFatigue : public PlayerTeleportTest {
 protected:
  void SetUp() override {
    PlayerTeleportTest::SetUp();
    TULM::Audio::AudioStandIn::Reset();
    TULM::Audio::AudioRecording::Clear();
    TULM::Audio::AudioStandIn::Get().soundsPlay = true;
  }
  void TearDown() override {
    TULM::Audio::AudioStandIn::Reset();
    TULM::Audio::AudioRecording::Clear();
    PlayerTeleportTest::TearDown();
  }
  // The layer's end of the sound it was given a callback for.
  static void EndSound() {
    const TULM::Audio::AudioStandIn& s = TULM::Audio::AudioStandIn::Get();
    // Fatal, so a missing callback ends this helper instead of being called through a null
    // pointer.
    ASSERT_NE(s.playbackCallback, nullptr);
    s.playbackCallback(s.playbackHandle, TULM::Audio::TRACK_CB_END, s.playbackUserData);
  }
  // Counts the recorded starts of one sound. The layer knows sounds by the hash of their name, so
  // the name is hashed the same way before comparing.
  static std::size_t Plays(const char* name) {
    std::size_t n = 0;
    const std::uint32_t hash = TULM::Common::HashString_SDBM(name);
    for (std::size_t i = 0; i < TULM::Audio::AudioRecording::Count(); ++i) {
      const TULM::Audio::AudioCall& call = TULM::Audio::AudioRecording::At(i);
      if (call.op == TULM::Audio::AudioOp::SoundPlay && call.id == hash) ++n;
    }
    return n;
  }
  // The last volume set wins, whatever sound it was for; -1 means that none has been set since the
  // recording was cleared.
  static float LastVolume() {
    float v = -1.0f;
    for (std::size_t i = 0; i < TULM::Audio::AudioRecording::Count(); ++i) {
      const TULM::Audio::AudioCall& call = TULM::Audio::AudioRecording::At(i);
      if (call.op == TULM::Audio::AudioOp::SoundSetVolume) v = call.vector[0];
    }
    return v;
  }
};

TEST_F(PlayerFatigue, TheSecondPartFollowsTheFirstOnlyWhenItEndsByItself) {
  Player* p = Started();
  p->PlayFatigueAudio(true);
  const std::uint32_t first = p->GetFatigueSoundHandle();
  ASSERT_NE(0u, first);
  EXPECT_FLOAT_EQ(Player::kFatigueFirstVolume, LastVolume());
  p->PlayFatigueAudio(true);  // one plays: nothing more
  EXPECT_EQ(1u, Plays(Player::kFatigueFirstPart));
  p->SetFatigueSoundVolume(0.5f);
  EXPECT_FLOAT_EQ(0.5f, LastVolume());
  // The end of the first part is what starts the second, from inside the callback, with a new
  // handle and a volume of its own rather than the 0.5 set just before.
  EndSound();
  const std::uint32_t second = p->GetFatigueSoundHandle();
  EXPECT_NE(0u, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(1u, Plays(Player::kFatigueSecondPart));
  EXPECT_FLOAT_EQ(Player::kFatigueSecondVolume, LastVolume());
  // The second part has no successor: its end leaves handle 0 and the number of plays unchanged.
  EndSound();
  EXPECT_EQ(0u, p->GetFatigueSoundHandle());
  EXPECT_EQ(1u, Plays(Player::kFatigueSecondPart));

  // Stopped in between: the first part's end plays nothing more.
  p->PlayFatigueAudio(true);
  ASSERT_NE(0u, p->GetFatigueSoundHandle());
  // Stopping takes the callback away as well as the handle, otherwise the end caused by the stop
  // could start the second part.
  p->PlayFatigueAudio(false);
  EXPECT_EQ(0u, p->GetFatigueSoundHandle());
  EXPECT_EQ(nullptr, TULM::Audio::AudioStandIn::Get().playbackCallback);
  // A late end with an old handle, given straight to the player. Nothing is playing for him any
  // more, so it must not start anything.
  p->AudioStatusCallback(first, TULM::Audio::TRACK_CB_END);
  EXPECT_EQ(1u, Plays(Player::kFatigueSecondPart));
  EXPECT_EQ(0u, p->GetFatigueSoundHandle());
}

TEST_F(PlayerFatigue, TheBreathingFollowsThePlayerAndStopsInAVehicleOrWithThePlayer) {
  Player* p = Started();
  p->PlayFatigueAudio(true);
  const std::uint32_t handle = p->GetFatigueSoundHandle();
  ASSERT_NE(0u, handle);
  // Cleared so that the counts below belong to the next frames only: one position update for the
  // first, one stop once he sits in a vehicle.
  TULM::Audio::AudioRecording::Clear();
  Frame(*p);
  EXPECT_EQ(1u, TULM::Audio::AudioRecording::CountOf(TULM::Audio::AudioOp::SoundSetPosition));
  p->SetBehaviorFlag(3, true);
  Frame(*p);
  EXPECT_EQ(0u, p->GetFatigueSoundHandle());
  EXPECT_EQ(1u, TULM::Audio::AudioRecording::CountOf(TULM::Audio::AudioOp::SoundStop));
  p->SetBehaviorFlag(3, false);

  p->PlayFatigueAudio(false);
  p->PlayFatigueAudio(true);
  ASSERT_NE(0u, p->GetFatigueSoundHandle());
  // Destroyed while the first part is still playing. The layer's callback carries a pointer to its
  // user, so it has to be withdrawn with the player.
  Destroy(p);
  // The layer no longer holds a callback into the gone player.
  EXPECT_EQ(nullptr, TULM::Audio::AudioStandIn::Get().playbackCallback);
}

TEST_F(PlayerTeleportTest, ACleanTeleportForgetsTheListsAndSnapsWithoutTheSceneManagerUntilTheWorldIsBack) {
  namespace WGM = TULM::Modules;
  Player* p = Started();
  TULM::Modules::MRUManager mru(1);
  auto met = std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
  // The flag has to be on the character before he is added to the lists.
  met->m_PXDflags.mFlags |= TULM::Modules::MRUList::kPXDFlagKeptByPointer;
  mru.AddNPCToList(met.get(), TULM::Modules::MRULIST_DefeatedByPlayer);
  mru.AddNPCToList(met.get(), TULM::Modules::MRULIST_RecentlyF2FByPlayer);
  TULM::UI::UIScreenManagerEventHandler screens;
  // A second bit is set next to the pause menu's, so that clearing the whole word would show.
  screens.m_flags = TULM::UI::UIScreenManagerEventHandler::kPauseMenuDisabled | 0x4;

  // Not clean: the lists stay.
  p->Teleport(At(3.0f, 0.0f, 3.0f), O::kNoFade, nullptr);
  EXPECT_TRUE(mru.IsNPCInList(met.get(), TULM::Modules::MRULIST_DefeatedByPlayer));
  EXPECT_TRUE(WGM::WorldGraphMetrics::bSnapPos);
  EXPECT_FALSE(WGM::WorldGraphMetrics::bSceneManagerEnable);
  // These two switches come back at the end of a teleport that is not clean as well.
  RunOut(*p);
  EXPECT_FALSE(WGM::WorldGraphMetrics::bSnapPos);
  EXPECT_TRUE(WGM::WorldGraphMetrics::bSceneManagerEnable);
  EXPECT_EQ(screens.m_flags, TULM::UI::UIScreenManagerEventHandler::kPauseMenuDisabled | 0x4u)
      << "without 0x0042's bits the pause menu's flag stays";

  p->Teleport(At(6.0f, 0.0f, 6.0f), O::kNoFade | O::kClean | O::kNextCheckpoint, nullptr);
  // Goes through all the lists, though only two were filled. The move was done in the call, so
  // they must be empty before any frame runs.
  for (int list = 0; list < TULM::Modules::MRULIST_Count; ++list)
    EXPECT_FALSE(mru.IsNPCInList(met.get(), static_cast<TULM::Modules::MRUListType>(list))) << list;
  EXPECT_TRUE(WGM::WorldGraphMetrics::bSnapPos);
  while (Step(*p) < TeleportRequest::kRestoreWorld) Frame(*p);
  EXPECT_EQ(screens.m_flags, 0x4u) << "step 5 clears only bit 0";
  EXPECT_TRUE(WGM::WorldGraphMetrics::bSnapPos) << "until the world is restored";
  // The loop stopped with the restore step at the head but not yet carried out. This frame does
  // it, and only then may positions stop snapping and the scene manager run again.
  Frame(*p);
  EXPECT_FALSE(WGM::WorldGraphMetrics::bSnapPos);
  EXPECT_TRUE(WGM::WorldGraphMetrics::bSceneManagerEnable);
  RunOut(*p);
}

// A loaded save's level starts with the world graph frozen (the memory
// card handler's flag); the restore's teleport must let it stream again, or
// the loaded city keeps only the zones it had when it froze.
TEST_F(PlayerTeleportTest, TheMoveUnfreezesTheWorldGraphALoadedLevelStartedFrozen) {
  namespace WGM = TULM::Modules;
  Player* p = Started();
  // Set by hand, as a loaded level would find it. A frozen graph alone counts as still waiting for
  // zones, even though no teleport is queued.
  WGM::WorldGraphMetrics::bWorldGraphFrozen = true;
  EXPECT_FALSE(p->m_playerTeleport.IsDoneWaitingForZones());
  p->Teleport(At(3.0f, 0.0f, 3.0f), O::kNoFade, nullptr);
  RunOut(*p);
  EXPECT_FALSE(WGM::WorldGraphMetrics::bWorldGraphFrozen);
  EXPECT_TRUE(p->m_playerTeleport.IsDoneWaitingForZones());

  // A clean move freezes it itself until no mission is loading.
  p->Teleport(At(6.0f, 0.0f, 6.0f), O::kNoFade | O::kClean, nullptr);
  // Step names what runs next, so the graph is checked only while the head lies between the clean
  // streams step and the missions step, where it has to be frozen.
  while (Step(*p) < TeleportRequest::kWaitMissions && p->TestPlayerFlag(PF::TeleportPending)) {
    Frame(*p);
    if (Step(*p) >= TeleportRequest::kWaitCleanStreams && Step(*p) < TeleportRequest::kWaitMissions) {
      EXPECT_TRUE(WGM::WorldGraphMetrics::bWorldGraphFrozen) << "step " << Step(*p);
    }
  }
  RunOut(*p);
  EXPECT_FALSE(WGM::WorldGraphMetrics::bWorldGraphFrozen);

  // A player gone in the middle of a frozen move leaves the graph free for
  // the next level.
  p->Teleport(At(9.0f, 0.0f, 9.0f), O::kNoFade | O::kClean, nullptr);
  while (!WGM::WorldGraphMetrics::bWorldGraphFrozen && p->TestPlayerFlag(PF::TeleportPending)) Frame(*p);
  // The loop above also ends if the teleport finishes without freezing anything; in that case the
  // check after Destroy would prove nothing.
  ASSERT_TRUE(WGM::WorldGraphMetrics::bWorldGraphFrozen);
  Destroy(p);
  EXPECT_FALSE(WGM::WorldGraphMetrics::bWorldGraphFrozen);
}

TEST_F(PlayerTeleportTest, TheHiredCrewComesAlongOutOfItsCarOnlyWhenAsked) {
  Player* p = Started();
  std::vector<std::unique_ptr<TULM::Modules::CombatNPC>> crew;
  // Two crew members 40 to either side and 40 ahead in z. The matrix is written as sixteen floats
  // in rows of four, with the position in the last row.
  for (float x : {40.0f, -40.0f}) {
    W::ChunkedPacketWriter w("CombatNPC");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 40, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    crew.push_back(std::make_unique<TULM::Modules::CombatNPC>(packet));
    crew.back()->HandleAttributes(packet);
    // The player is given plain pointers while the vector owns the crew, so they are taken off his
    // list again before the vector goes.
    p->SetHiredCrew(crew.back().get());
  }
  // One of them sits in a car.
  crew[1]->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInVehicle, true);

  p->Teleport(At(100.0f, 0.0f, 0.0f), O::kNoFade, nullptr);
  RunOut(*p);
  EXPECT_FLOAT_EQ(40.0f, crew[0]->GetPosition().x) << "without 0x0080 the crew stays";
  EXPECT_TRUE(crew[1]->GetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInVehicle));

  // From x 100 to x -100, so neither member can already be at the right distance by chance. The
  // crew is placed in the same call as the player, before a tick runs.
  p->Teleport(At(-100.0f, 0.0f, 0.0f), O::kNoFade | O::kBringCrew, nullptr);
  const ZwV3d at = p->GetPosition();
  for (const auto& member : crew) {
    const ZwV3d c = member->GetPosition();
    // Measured on the ground only, leaving height out, and from the player's new position, not the
    // one asked for.
    const float d = std::sqrt((c.x - at.x) * (c.x - at.x) + (c.z - at.z) * (c.z - at.z));
    EXPECT_NEAR(p->m_fCrewTeleportDistFromPlayer, d, 0.01f) << "placed a crew distance from the player";
    EXPECT_FALSE(member->GetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInVehicle));
  }
  RunOut(*p);
  for (const auto& member : crew) p->RemoveHiredCrew(member.get());
}

}  // namespace
}  // namespace playertest
