// The NPC's side of a conversation: ending when the player's machine did not
// open it, opening and listening, a refused or never-starting line, the
// steps' end rules, pain while talking, fire while inactive, and the first
// conversation's pressure stopping below the submission zone's top.
#include "modules/npc/state_machines/npc_f2f_state_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>

#include "modules/dialog/dialog_tree_format.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_transition_log.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "modules/player/facetoface/player_f2f_sm.h"
#include "modules/weapons/damage_data.h"
#include "moving_machines_support.h"
#include "support/capture_channel.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_game_data.h"

namespace {

using TULM::Modules::NPC;
using TULM::Modules::Player;
using TULM::Modules::PlayerF2FSM;
using TULM::Modules::VoiceOver;
using F = TULM::Modules::NPCF2FStateMachine;
namespace W = quillmoor::writers;

// These are the numbers GetCurrentStateIndex returns, so their order must match the machine's
// state table. A state added to the table in the middle needs its entry here at the same place, or
// the tests compare against the wrong state.
enum State : std::uint32_t {
  kStart = 0, kInactive, kValid, kIdle, kSpeaks, kPainSpeaking, kPainSpeakingEnd, kPainIdle, kPainIdleEnd, kGrabPain,
};

// Puts one NPC and one player 1 m apart. The machine under test runs in the NPC's tree but depends
// on the player's behaviour flag and on a second machine in the player's tree. Most tests
// therefore begin with Listening(), which sets up both sides, and then write the machine's fields
// by hand.
class NPCF2FWorld : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    // A failed ASSERT in the base only returns from the base's own SetUp, so without this check
    // the lines below would run on a half-built world.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(F::BuildStateMachine());
    player = MakePlayer({0.0f, 0.0f, 1.0f}, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
    npc->SetHealth(100.0f);
  }
  void TearDown() override {
    // The NPCs' machines end first, while the player, its machine and the kept lines still exist,
    // because a conversation machine holds pointers to all three. An NPC that is already gone
    // reads as null and is skipped.
    for (SafePtr<NPC>& n : npcs)
      if (n.Get() != nullptr) n->m_smTree.Clear();
    if (player != nullptr) {
      player->m_smTree.Clear();
      // The player goes before the base tears its world down, so nothing there meets it again.
      Destroy(player);
    }
    player = nullptr;
    MovingMachines::TearDown();
  }
  // Looks the machine up without changing it and gives null when there is none. Checks that the
  // opening bit is clear must use this one, since Opened() would set the bit again.
  PlayerF2FSM* PlayerMachine() const {
    return static_cast<PlayerF2FSM*>(player->m_smTree.FindStateMachine(PlayerF2FSM::kStateMachineID));
  }
  // The player's face-to-face machine, made when the player has none, with
  // the opening bit set as the player's side sets it.
  PlayerF2FSM* Opened() {
    auto* p = static_cast<PlayerF2FSM*>(player->m_smTree.FindStateMachine(PlayerF2FSM::kStateMachineID));
    if (p == nullptr) {
      // The result is not tested here: if the table is missing, the machine created below is null
      // or has another ID, and the ID check before the cast turns both into a null return.
      PlayerF2FSM::BuildStateMachine();
      TULM::Framework::AnimateStateMachineParams params;
      params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
      params.m_pAnimated = player;
      auto* sm = smManager->CreateStateMachineFromTableID(
          movetest::StateMachineManager::GetStateTableIDFromName(PlayerF2FSM::kTableName), &params);
      if (sm == nullptr || sm->GetStateMachineID() != PlayerF2FSM::kStateMachineID) return nullptr;
      p = static_cast<PlayerF2FSM*>(sm);
      player->m_smTree.Insert(Ctx(player), 0.0f, p, nullptr, true);
    }
    // Set on every call, also for a machine that already exists, because the NPC's side clears the
    // bit during a conversation. A test that runs several conversations in a row gets a fresh
    // opening each time.
    p->m_Face2FaceFlags.mFlags |= PlayerF2FSM::F2F_FLAG_WAIT_FOR_NPC;
    return p;
  }
  // The machine listening in "F2F_Idle", the player in the conversation.
  F* Listening() {
    // The opening bit has to be there before the NPC's machine takes its first step, otherwise
    // that machine ends instead of listening.
    PlayerF2FSM* p = Opened();
    if (p == nullptr) return nullptr;
    F* f = Run<F>(npc, F::kTableName);
    if (f == nullptr) return nullptr;
    // Must precede the first step as well: a player without this flag counts as having left, which
    // ends the conversation.
    player->SetBehaviorFlag(F::kBehaviorInF2F, true);
    // Four steps are the most it may take to get to idle. Any other state then gives null, so
    // callers assert on the result before using it.
    for (int i = 0; i < 4 && f->GetCurrentStateIndex() != kIdle; ++i) Step(npc);
    return f->GetCurrentStateIndex() == kIdle ? f : nullptr;
  }
  // A line the fixture keeps: the machine holds its last line until it ends,
  // which may be at the tear-down, as a dialog tree's lines outlive it.
  VoiceOver& Line(std::uint32_t flags2) {
    VoiceOver& v = lines.emplace_back();
    v.m_textString = -1;
    v.m_audioAsset = -1;
    v.m_bodyActionAsset = -1;
    v.m_bodyActionAssetNonSpeaker = -1;
    v.m_nFlags2 = flags2;
    return v;
  }

  // A deque, because adding at its end leaves references to earlier elements valid. A vector could
  // move the lines while a machine still points at one of them.
  std::deque<VoiceOver> lines;
  Player* player = nullptr;
  NPC* npc = nullptr;
};

TEST_F(NPCF2FWorld, WithoutTheOpeningFromThePlayerItEndsAndLeavesTheConversation) {
  npc->m_posture = 4;
  // A known start time lets the last check tell a newly written conversation time from an old one:
  // the steps advance the clock, so a stamp made at the end lies above 5000.
  TULM::Time::g_simTimeElapsedMSec = 5000;
  // Started without Opened(), so the player has no face-to-face machine and no opening bit for the
  // NPC to take.
  ASSERT_NE(Run<F>(npc, F::kTableName), nullptr);
  for (int i = 0; i < 6 && Running(npc); ++i) Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_FALSE(npc->GetBehaviorFlag(F::kBehaviorInF2F));
  EXPECT_EQ(npc->m_posture, 0) << "a crouching NPC stands up as it opens";
  EXPECT_GT(npc->m_lastF2FTime, 5000u);
}

TEST_F(NPCF2FWorld, OpensTakesTheOpeningBitAndListens) {
  F* f = Listening();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->m_bTerminate, 0);
  // Opened() returns the existing machine here but also sets the opening bit again. That gives the
  // last check of this test its meaning: closing the conversation has to clear the bit.
  EXPECT_EQ(f->m_pPlayerF2FSM.Get(), Opened());
  EXPECT_TRUE(npc->GetBehaviorFlag(F::kBehaviorInF2F));
  EXPECT_EQ(npc->m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful, 1);
  // The end of the conversation sends it inactive, which closes it, and it
  // ends at once with the NPC in no paired animation.
  f->SetInterruptFlag(F::kInterruptEnd);
  Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_FALSE(npc->GetBehaviorFlag(F::kBehaviorInF2F));
  EXPECT_EQ(PlayerMachine()->m_Face2FaceFlags.mFlags & PlayerF2FSM::F2F_FLAG_WAIT_FOR_NPC, 0u);
}

TEST_F(NPCF2FWorld, ThePartnerLeavingTheConversationEndsIt) {
  ASSERT_NE(Listening(), nullptr);
  // Only the player's flag is dropped, with no interrupt sent, so the machine must notice the
  // partner's absence by itself in its next update.
  player->SetBehaviorFlag(F::kBehaviorInF2F, false);
  Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_FALSE(npc->GetBehaviorFlag(F::kBehaviorInF2F));
}

// The player's conversation quiets ambient chatter while it runs and for 2 s
// after it, except lines that carry one of the bits 0x2, 0x4 and 0x8.
TEST_F(NPCF2FWorld, ThePlayersConversationSuppressesChatterUntilTwoSecondsAfterIt) {
  using TULM::Modules::VoiceoverStreamManager;
  // At 10000 ms, a last conversation time of 0 lies far outside the 2 s window, so in the cases
  // below the suppression can come only from the player's flag.
  TULM::Time::g_simTimeElapsedMSec = 10000;
  player->m_lastF2FTime = 0;
  EXPECT_FALSE(VoiceoverStreamManager::ShouldSuppressChatterDueToF2F(0)) << "never in a conversation";
  player->SetBehaviorFlag(F::kBehaviorInF2F, true);
  // One exempt bit is enough, whatever else is set: 0xF passes although it contains 0x1, while 0x1
  // and 0x10 alone are suppressed.
  const struct {
    std::uint32_t chatterFlags;
    bool suppressed;
  } cases[] = {{0x0, true}, {0x1, true}, {0x2, false}, {0x4, false}, {0x8, false}, {0x10, true}, {0xF, false}};
  for (const auto& c : cases)
    EXPECT_EQ(VoiceoverStreamManager::ShouldSuppressChatterDueToF2F(c.chatterFlags), c.suppressed) << c.chatterFlags;
  // The flag has to go first, as a running conversation suppresses chatter whatever the time.
  // After that the age decides: 10000 - 8001 = 1999 ms still suppresses, 10000 - 8000 = 2000 ms no
  // longer does.
  player->SetBehaviorFlag(F::kBehaviorInF2F, false);
  player->m_lastF2FTime = 10000 - 1999;
  EXPECT_TRUE(VoiceoverStreamManager::ShouldSuppressChatterDueToF2F(0)) << "1999 ms after the conversation";
  EXPECT_FALSE(VoiceoverStreamManager::ShouldSuppressChatterDueToF2F(0x2));
  player->m_lastF2FTime = 10000 - 2000;
  EXPECT_FALSE(VoiceoverStreamManager::ShouldSuppressChatterDueToF2F(0)) << "2000 ms after the conversation";
}

TEST_F(NPCF2FWorld, WithoutADialogTreeOnlyTheStepIsRemembered) {
  F* f = Listening();
  ASSERT_NE(f, nullptr);
  VoiceOver& v = Line(0);
  // The line is stored before the missing tree stops the action. Since m_bSpeaking stays 0, the
  // step at the end of the test has no reason to leave idle.
  f->DoDialogAction(&v, 0, true, false);
  EXPECT_EQ(f->m_pLastVoiceover, &v);
  EXPECT_EQ(f->m_bSpeaking, 0);
  f->DoReputationAction(&v, 0, false);
  EXPECT_EQ(f->m_pLastVoiceover, &v) << "a reputation action needs a tree too";
  EXPECT_EQ(f->m_bReputationJustPlayed, 0);
  Step(npc);
  EXPECT_EQ(f->GetCurrentStateIndex(), kIdle);
}

TEST_F(NPCF2FWorld, ARefusedLineEndsAtOnceAndALineThatNeverStartsIsGivenUpAfterSixSeconds) {
  F* f = Listening();
  ASSERT_NE(f, nullptr);
  // No voice-over arbiter: the permission is refused outright.
  VoiceOver& v = Line(0);
  // Static because the machine keeps the address of the id, not a copy, and may hold it until the
  // tear-down, after this function has returned.
  static const TULM::Common::guid128_t line(1, 2, 3, 4);
  // Written by hand, since without a dialog tree DoDialogAction would leave m_bSpeaking at 0 and
  // the line would never get as far as asking for permission.
  f->m_pLastVoiceover = &v;
  f->m_bSpeaking = 1;
  f->DoDialogActionVoiceover(&line);
  EXPECT_EQ(f->m_audioStreamStatus, F::kStatusNone);
  // It speaks and, the step being over, listens again in the same update.
  Opened()->m_Face2FaceFlags.mFlags |= PlayerF2FSM::F2F_FLAG_WAIT_FOR_NPC;
  Step(npc);
  EXPECT_EQ(f->GetCurrentStateIndex(), kIdle);
  EXPECT_EQ(PlayerMachine()->m_Face2FaceFlags.mFlags & PlayerF2FSM::F2F_FLAG_WAIT_FOR_NPC, 0u)
      << "the player's side goes on";

  // A queued line whose stream never comes.
  f->m_bSpeaking = 1;
  // A pending id together with the waiting status keeps the step from counting as over, so only
  // the time limit can bring the machine back to idle.
  f->m_pPendingVoiceoverGuid = &line;
  f->m_audioStreamStatus = F::kStatusWaiting;
  Step(npc);
  ASSERT_EQ(f->GetCurrentStateIndex(), kSpeaks);
  // The two checks bracket the 6 s limit at 1/30 s a frame: 170 frames fall short of the 180 it
  // takes, and 12 more pass it by two.
  for (int i = 0; i < 170; ++i) Step(npc);  // 5.67 s
  EXPECT_EQ(f->GetCurrentStateIndex(), kSpeaks);
  for (int i = 0; i < 12; ++i) Step(npc);  // 6.07 s
  EXPECT_EQ(f->GetCurrentStateIndex(), kIdle);
}

// A line's subtitle goes up when its own stream reports that it plays, not
// on another stream's report, and is handed over once; the line's end
// forgets the stream.
TEST_F(NPCF2FWorld, ALinesSubtitleGoesUpWhenItsOwnStreamPlays) {
  F* f = Listening();
  ASSERT_NE(f, nullptr);
  // Nothing passes these two objects to the machine, which finds them by itself, so both must stay
  // alive until the last callback.
  TULM::UI::UIPersistableGameData options;
  options.SetSubtitleVisibility(true);
  TULM::Modules::SubtitleManager subtitles;
  // An arbitrary handle: the callback compares the reported stream with this field, so 78 is
  // ignored and 77 accepted.
  f->m_audioStream = 77;
  f->m_pPendingVoiceoverSubtitle = "Evening.";
  f->VoiceoverStatusCallback(78, F::kStatusPlaying);
  EXPECT_FALSE(subtitles.HasSubtitle()) << "another stream's report";
  EXPECT_NE(f->m_pPendingVoiceoverSubtitle, nullptr);
  f->VoiceoverStatusCallback(77, F::kStatusPlaying);
  EXPECT_TRUE(subtitles.HasSubtitle());
  ASSERT_NE(f->m_subtitleSessionNumber, 0u);
  EXPECT_EQ(subtitles.GetSessionNumber(), f->m_subtitleSessionNumber);
  EXPECT_EQ(f->m_pPendingVoiceoverSubtitle, nullptr) << "handed over once";
  f->VoiceoverStatusCallback(77, F::kStatusFinished);
  EXPECT_EQ(f->m_audioStream, 0u);
}

// Keeps what the NPCs' transition log prints while it lives, the log on.
class NPCLogCapture {
 public:
  // The log's switch is global. The member capture is constructed before this body runs and
  // destroyed after the destructor's body, so it is in place for the whole time the log is on. The
  // destructor turns the log off even if it was on before.
  NPCLogCapture() { TULM::Modules::NPCTransitionLog::Enable(); }
  ~NPCLogCapture() { TULM::Modules::NPCTransitionLog::Disable(); }
  std::string Text() { return m_capture.Text(); }

 private:
  qmtest::CaptureChannel m_capture{&TULM::Modules::NPCTransitionLog::ReportChannel()};
};

// The log tells the line's subtitle under the NPC's id once its stream
// plays: shown for the line's length with the subtitles on, not shown with
// them off; a line without a subtitle logs nothing.
TEST_F(NPCF2FWorld, TheLogTellsWhetherALinesSubtitleWasShown) {
  struct Case {
    bool subtitlesOn;
    const char* subtitle;
    const char* line;  // after the id; null for none
  };
  const Case cases[] = {
      {true, "Evening.", "face to face subtitle \"Evening.\" for 1500 ms\n"},
      {false, "Evening.", "face to face subtitle \"Evening.\" not shown, subtitles off\n"},
      {true, nullptr, nullptr},
  };
  F* f = Listening();
  ASSERT_NE(f, nullptr);
  char prefix[32];
  // The text takes 14 characters and a terminator, well within the 32 bytes.
  std::snprintf(prefix, sizeof prefix, "NPC %08x: ", npc->GetUID());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitlesOn ? "subtitles on" : "subtitles off");
    TULM::UI::UIPersistableGameData options;
    options.SetSubtitleVisibility(c.subtitlesOn);
    TULM::Modules::SubtitleManager subtitles;
    // A new capture for each case, so the whole text can be compared. With a null subtitle the
    // expected string is empty, and a stray line would fail the test.
    NPCLogCapture log;
    f->m_audioStream = 77;
    f->m_audioDurationMS = 1500;
    f->m_pPendingVoiceoverSubtitle = c.subtitle;
    f->VoiceoverStatusCallback(77, F::kStatusPlaying);
    const std::string expected = c.line != nullptr ? std::string(prefix) + c.line : std::string();
    EXPECT_EQ(log.Text(), expected);
    EXPECT_EQ(subtitles.HasSubtitle(), c.line != nullptr && c.subtitlesOn);
    // Resets the stream in the machine, so the next case starts from its own handle.
    f->VoiceoverStatusCallback(77, F::kStatusFinished);
  }
}

TEST_F(NPCF2FWorld, EachStepEndsByItsRule) {
  F* f = Listening();
  ASSERT_NE(f, nullptr);
  static const TULM::Common::guid128_t line(1, 2, 3, 4);
  // The fields that decide whether a step is over. The flags2 values follow the labels: 0 waits
  // for the audio, 2 for the partner's animation, 3 for both. With 3, waiting audio alone keeps
  // the step going, while finished audio with no partner ends it.
  struct Case {
    const char* what;
    bool step, reputation, pending, partner;
    std::uint32_t flags2, status;
    bool over;
  };
  const Case cases[] = {
      {"no step", false, false, false, true, 0, F::kStatusWaiting, true},
      {"reputation line running", false, true, false, true, 0, F::kStatusWaiting, false},
      {"reputation line stopped", false, true, false, true, 0, F::kStatusStopped, true},
      {"audio waiting for permission", true, false, true, true, 0, F::kStatusWaiting, false},
      {"audio finished", true, false, true, true, 0, F::kStatusFinished, true},
      {"audio without instance or pending id", true, false, false, true, 0, F::kStatusWaiting, true},
      {"partner's animation, no partner", true, false, false, false, 2, F::kStatusWaiting, true},
      {"audio and animations, audio waiting", true, false, true, true, 3, F::kStatusWaiting, false},
      {"audio and animations, no partner", true, false, false, false, 3, F::kStatusFinished, true},
  };
  for (const Case& c : cases) {
    VoiceOver& v = Line(c.flags2);
    f->m_pLastVoiceover = c.step ? &v : nullptr;
    f->m_bReputationJustPlayed = c.reputation ? 1 : 0;
    f->m_pPendingVoiceoverGuid = c.pending ? &line : nullptr;
    f->m_audioStreamStatus = c.status;
    f->m_pTargetSentient = c.partner ? static_cast<TULM::Modules::Sentient*>(player) : nullptr;
    // The test is asked directly, without a step, so the answer depends on the fields just set and
    // no state change disturbs the next row.
    EXPECT_EQ(f->CheckTransition(Ctx(npc), kFrame, F::kTestStepOver, nullptr), c.over) << c.what;
  }
  // The last row leaves a made-up line and no partner. Both are put right so that the machine's
  // end at tear-down does not act on them.
  f->m_pLastVoiceover = nullptr;
  f->m_pPendingVoiceoverGuid = nullptr;
  f->m_pTargetSentient = player;
}

TEST_F(NPCF2FWorld, PainWhileListeningRunsThePainMachineAndComesBack) {
  NPC* hitter = MakeNPC({2.0f, 0.0f, 0.0f});
  F* f = Listening();
  ASSERT_NE(f, nullptr);
  // The damage record is filled in before the interrupt is raised, because the machine reacts to
  // the interrupt by looking at the latest damage.
  npc->m_lastDamageRecord.m_inflictor = hitter;
  npc->m_lastDamageRecord.m_type = TULM::WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND;
  ASSERT_FALSE(f->AnimRefused());
  f->SetInterruptFlag(F::kInterruptPain);
  Step(npc);
  // The pain machine finds nothing to play on a model without clips and
  // ends; the recovery plays and the NPC listens again, pain handled again.
  for (int i = 0; i < 200 && f->GetCurrentStateIndex() != kIdle; ++i) Step(npc);
  EXPECT_EQ(f->GetCurrentStateIndex(), kIdle);
  // Also guards the loop above: had the pain been ignored, the machine would have been in idle
  // from the start and no animation would have been asked for. The flag was checked to be false
  // before the hit.
  EXPECT_TRUE(f->AnimRefused()) << "the recovery animation was asked for";
  EXPECT_NE(f->GetInterruptsHandled() & F::kInterruptPain, 0u);
}

TEST_F(NPCF2FWorld, FireOrAnExplosionWhileInactiveEndsTheMachineOtherHurtDoesNot) {
  struct Case {
    TULM::WeaponUtils::DamageType type;
    bool ends;
  };
  // Being hurt is not enough, and the match is by exact type: DAMAGE_TYPE_BURN leaves the machine
  // running although DAMAGE_TYPE_FIRE ends it.
  const Case cases[] = {{TULM::WeaponUtils::DAMAGE_TYPE_EXPLOSION, true},
                        {TULM::WeaponUtils::DAMAGE_TYPE_OVEN, true},
                        {TULM::WeaponUtils::DAMAGE_TYPE_FIRE, true},
                        {TULM::WeaponUtils::DAMAGE_TYPE_GUN, false},
                        {TULM::WeaponUtils::DAMAGE_TYPE_BURN, false}};
  for (const Case& c : cases) {
    // Cleared so that a mark left by an earlier case cannot influence this one.
    npc->m_flags2 &= ~F::kNPC2BurntInF2F;
    // Held in a paired animation, the machine waits inactive.
    npc->m_pPairedInfo.m_InPairedAnim = 1;
    npc->m_pPairedInfo.m_pPairedAnimEntity = player;
    F* f = Run<F>(npc, F::kTableName);
    ASSERT_NE(f, nullptr);
    Step(npc);
    ASSERT_EQ(f->GetCurrentStateIndex(), kInactive);
    npc->m_lastDamageRecord.m_type = c.type;
    f->SetInterruptFlag(F::kInterruptPain);
    Step(npc);
    Step(npc);
    EXPECT_EQ(!Running(npc), c.ends) << c.type;
    // The machine may be gone by now, so f is read only while the tree still runs it. Clearing the
    // tree then ends the surviving machine, and the pair check below holds for both outcomes.
    if (Running(npc)) {
      EXPECT_EQ(f->GetCurrentStateIndex(), kInactive) << c.type;
      npc->m_smTree.Clear();
    }
    EXPECT_EQ(npc->m_pPairedInfo.m_pPairedAnimEntity.Get(), nullptr) << "a paired NPC leaves the pair as it goes";
  }
}

TEST_F(NPCF2FWorld, ALineStillPlayingAtTheEndGoesOnOnlyWhenItsStepSaysSo) {
  struct Case {
    const char* what;
    std::uint32_t flags2;
    bool dead;
    bool handedOver;
  };
  // Both bits of 0x3000 are needed for the line to play on, since 0x1000 alone stops it. A dead
  // NPC's line stops even with both set.
  const Case cases[] = {{"plays on", 0x3000, false, true},
                        {"stops", 0x0000, false, false},
                        {"other end bits stop", 0x1000, false, false},
                        {"a dead NPC's line that would play on", 0x3000, true, false}};
  for (const Case& c : cases) {
    npc->SetHealth(100.0f);
    F* f = Listening();
    ASSERT_NE(f, nullptr) << c.what;
    TULM::Modules::VoiceoverPlaybackInstance instance;
    TULM::Modules::NPCDialogManager dialog(npc);
    npc->m_pDialogManager = &dialog;
    VoiceOver& v = Line(c.flags2);
    f->m_pLastVoiceover = &v;
    f->m_pPlaybackInstance = &instance;
    f->m_audioStream = 77;
    // Killed only after Listening(), so the conversation opens with a living NPC and the death
    // matters to the ending alone.
    if (c.dead) npc->SetHealth(0.0f);
    // Called directly rather than by clearing the tree, so the machine still exists and its fields
    // can be checked afterwards.
    f->UninitializeNPCF2F();
    EXPECT_EQ(dialog.m_hF2FAudioStream, c.handedOver ? 77u : 0u) << c.what;
    EXPECT_EQ(dialog.m_pPlaybackInstance, c.handedOver ? &instance : nullptr) << c.what;
    EXPECT_EQ(f->m_pPlaybackInstance, nullptr) << c.what;
    EXPECT_EQ(f->m_audioStream, 0u) << c.what;
    // The stream is invented and the instance lives on the stack, so the manager must forget both
    // before they go out of scope. The tree is cleared while the manager is still attached, and
    // only then is the manager detached.
    dialog.m_hF2FAudioStream = 0;
    dialog.m_pPlaybackInstance = nullptr;
    npc->m_smTree.Clear();
    npc->m_pDialogManager = nullptr;
  }
  npc->SetHealth(100.0f);
}

TEST_F(NPCF2FWorld, TheFirstConversationsPressureStopsOneBelowTheZonesTop) {
  TULM::Modules::F2FPressureSettings settings;
  settings.m_F2FPressureFirstF2F = 30.0f;
  npc->m_pF2FPressureSettings = &settings;
  npc->m_submissionThresholdMin = 40.0f;
  npc->m_submissionThresholdMax = 60.0f;
  struct Case {
    float before, after;
    bool first;
  };
  // The gain is 30 and the ceiling 60 - 1 = 59. So 10 becomes 40, and 45 would become 75 but stops
  // at 59. 70 already lies above the ceiling and is left alone, not pulled down. Without the
  // first-conversation flag nothing is added.
  const Case cases[] = {{10.0f, 40.0f, true}, {45.0f, 59.0f, true}, {10.0f, 10.0f, false}, {70.0f, 70.0f, true}};
  for (const Case& c : cases) {
    npc->m_pressure = c.before;
    F* f = Listening();
    ASSERT_NE(f, nullptr);
    if (c.first) f->m_pPlayerF2FSM->m_Face2FaceFlags.mFlags |= PlayerF2FSM::F2F_FLAG_FIRST_PRESSURE;
    f->UninitializeNPCF2F();
    EXPECT_FLOAT_EQ(npc->m_pressure, c.after) << c.before << c.first;
    // The flag is used up, so ending the machine again through Clear() adds nothing. The player's
    // machine also survives from case to case, and a flag left set would spoil the row that
    // expects no gain.
    EXPECT_EQ(f->m_pPlayerF2FSM->m_Face2FaceFlags.mFlags & PlayerF2FSM::F2F_FLAG_FIRST_PRESSURE, 0u);
    npc->m_smTree.Clear();
  }
  // The settings are a local of this test, so the NPC must let go of them before they are
  // destroyed.
  npc->m_pF2FPressureSettings = nullptr;
}

}  // namespace
