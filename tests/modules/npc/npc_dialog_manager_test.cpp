// An NPC's dialog manager on writer-built characters: the emotional scale,
// the kind of line picked, the crew chatter tried once, the line timers,
// the emotions of an officer, permission answers and a character deleted
// while its request to speak is queued.
#include <gtest/gtest.h>

#include <memory>

#include "audio/audio_system.h"
#include "audio/stream_manager.h"
#include "engine/core/random.h"
#include "modules/dialog/dialog_tree.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/sentient/mru_manager.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/text_overlay.h"
#include "system/ui/ui_game_data.h"
#include "writers/attribute_packet_writer.h"
#include "writers/dialog_tree_writer.h"
#include "../../audio/scripted_sound_provider.h"
#include "../player/player_test_support.h"
#include "bribed_streets.h"
#include "npc_world_support.h"

namespace {

using namespace TULM::Modules;
namespace ND = TULM::Modules::NPCDecisionMaking;

// The fixture adds two things to NPCWorld: the random generator plugin, and an MRUManager whose
// lists of recent characters the line picker consults. Tests build characters with Make, set
// pressure, flags or timers directly on them and then call the dialog manager, so no frame loop or
// player input is involved.
class NPCDialogTalk : public npctest::NPCWorld {
 protected:
  // Line timers draw from the engine's generator.
  void RegisterPlugins() override {
    NPCWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    NPCWorld::SetUp();
    // An ASSERT that fails inside NPCWorld::SetUp returns from that function alone, so without
    // this check the setup would go on with a half-built world.
    if (HasFatalFailure()) return;
    mru = std::make_unique<MRUManager>(1u);
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, so the lists are gone before the world that the
    // listed characters belong to.
    mru.reset();
    NPCWorld::TearDown();
  }
  // Builds a living, idle character at the origin with a submission zone of 40 to 60, the numbers
  // the pressures in these tests are chosen against: 10 lies below the zone, 50 inside and 70
  // above. The category bits decide whether it broadcasts, reacts or counts as a business.
  NPC* Make(std::uint32_t category, const char* kind = "NPC") {
    NPC* npc = MakeNPC({0, 0, 0}, {}, kind);
    npc->m_properties[0] = category;
    npc->m_submissionThresholdMin = 40.0f;
    npc->m_submissionThresholdMax = 60.0f;
    npc->SetHealth(100.0f);
    // Idle matters: a character in combat is given no unprompted line.
    npc->m_decisionMaking.m_action = ND::ACTION__IDLE;
    return npc;
  }
  std::unique_ptr<MRUManager> mru;
};

TEST(NPCDialogEmotion, TheZoneIncludesItsBoundsOnTheEmotionalScale) {
  // The scale has three joined stretches: 0 to 1 below the zone, 1 to 2 across it and 2 to 3 above
  // it up to 100. With a zone of 40 to 60, 20 gives 20/40 = 0.5, 50 gives 1 + 10/20 = 1.5 and 80
  // gives 2 + 20/40 = 2.5. The caller passes in whether the pressure is in or below the zone.
  struct Case {
    float p;
    bool in, below;
    float e;
  } cases[] = {{40.0f, true, false, 1.0f}, {60.0f, true, false, 2.0f}, {50.0f, true, false, 1.5f},
               {20.0f, false, true, 0.5f}, {80.0f, false, false, 2.5f}, {100.0f, false, false, 3.0f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(NPCDialogManager::EmotionalState(c.p, 40.0f, 60.0f, c.in, c.below), c.e) << c.p;
  // A zone starting at 0 would make the below-zone share 0/0; the result has to be 0, not NaN.
  EXPECT_FLOAT_EQ(NPCDialogManager::EmotionalState(0.0f, 0.0f, 0.0f, false, true), 0.0f) << "no divide by zero";
  // A zone that reaches 100 leaves no room above it, so the top of the scale here is 2.
  EXPECT_FLOAT_EQ(NPCDialogManager::EmotionalState(100.0f, 0.0f, 100.0f, true, false), 2.0f);
}

// The picker returns a number for the kind of line, or -1 for silence: 0 and 1 are unprompted
// lines below and inside the zone, 2 and 3 answer a broadcast inside and above it, and 4 is the
// indirect-pressure line.
TEST_F(NPCDialogTalk, TheKindOfLineFollowsTheBroadcastTheListsAndThePressure) {
  NPC* npc = Make(0x200);  // breakable, broadcasts
  NPCDialogManager& dm = *npc->m_pDialogManager;
  // A broadcast below the zone says nothing and is used up.
  npc->m_pressure = 10.0f;
  dm.TriggerBroadcast();
  EXPECT_EQ(dm.PickDialogToPlay(), -1);
  EXPECT_EQ(dm.m_dialogFlags & NPCDialogManager::kBroadcastTriggered, 0u);
  npc->m_pressure = 50.0f;
  // The broadcast has to be triggered again before each pick, because a pick uses it up.
  dm.TriggerBroadcast();
  EXPECT_EQ(dm.PickDialogToPlay(), 2);
  npc->m_pressure = 70.0f;
  dm.TriggerBroadcast();
  EXPECT_EQ(dm.PickDialogToPlay(), 3);
  // Unprompted lines: outside or inside the zone, never once pressured.
  npc->m_pressure = npc->m_initialPressure = 10.0f;
  // No broadcast is triggered here, so the pick falls through to the unprompted lines; a flag left
  // over from the pick above would have changed the answer.
  EXPECT_EQ(dm.PickDialogToPlay(), 0);
  // Current and initial pressure are kept equal, which is how a character counts as not yet
  // pressured.
  npc->m_pressure = npc->m_initialPressure = 50.0f;
  EXPECT_EQ(dm.PickDialogToPlay(), 1);
  // Any rise over the initial pressure counts: 0.001 is enough to silence the unprompted line,
  // though 50.001 is still well inside the zone.
  npc->m_pressure = 50.001f;
  EXPECT_EQ(dm.PickDialogToPlay(), -1) << "pressured slightly";
  // Pressure goes back to its initial value so that combat is the one reason left for silence.
  npc->m_pressure = 50.0f;
  npc->m_decisionMaking.m_action = ND::ACTION__COMBAT;
  EXPECT_EQ(dm.PickDialogToPlay(), -1) << "busy";
  npc->m_decisionMaking.m_action = ND::ACTION__IDLE;
  // The indirect-pressure line, except for someone who worked with the player.
  dm.m_dialogFlags |= NPCDialogManager::kIndirectPressureLine;
  // Pressure is still 50 and unpressured, which alone would give kind 1, so 4 shows that the
  // indirect-pressure line comes first.
  EXPECT_EQ(dm.PickDialogToPlay(), 4);
  mru->AddNPCToList(npc, MRULIST_RecentlyF2FByPlayer);
  EXPECT_EQ(dm.PickDialogToPlay(), 4) << "still comes after a recent talk";
  // Clearing the flag uncovers the unprompted check, which the recent talk now blocks.
  dm.m_dialogFlags &= ~NPCDialogManager::kIndirectPressureLine;
  EXPECT_EQ(dm.PickDialogToPlay(), -1) << "no unprompted line after a recent talk";
  dm.m_dialogFlags |= NPCDialogManager::kIndirectPressureLine;
  // The character is now on both lists, so with kind 4 refused there is no falling back to kind 1
  // either.
  mru->AddNPCToList(npc, MRULIST_WorkedWithPlayer);
  EXPECT_EQ(dm.PickDialogToPlay(), -1);
}

TEST_F(NPCDialogTalk, CategoriesWithoutReactionTakeNoBroadcastAndIndirectPressureOpensItsWindow) {
  NPC* merchant = Make(0x10000);
  merchant->m_pDialogManager->TriggerBroadcast();
  EXPECT_EQ(merchant->m_pDialogManager->m_dialogFlags & NPCDialogManager::kBroadcastTriggered, 0u);
  // The 20 second timer starts for this category as well, but the flag that allows the line stays
  // clear.
  merchant->m_pDialogManager->WasRecentlyIndirectlyPressured();
  EXPECT_FLOAT_EQ(merchant->m_pDialogManager->m_fF2FIndirectPressureTimer, 20.0f);
  EXPECT_EQ(merchant->m_pDialogManager->m_dialogFlags & NPCDialogManager::kIndirectPressureLine, 0u);
  NPC* npc = Make(0x200);
  NPCDialogManager& dm = *npc->m_pDialogManager;
  dm.WasRecentlyIndirectlyPressured();
  EXPECT_NE(dm.m_dialogFlags & NPCDialogManager::kIndirectPressureLine, 0u);
  // 20 - 19 leaves 1 second, so the line is still allowed; the next 1.5 seconds take the timer
  // past zero and the flag goes with it.
  dm.UpdateF2FTimers(19.0f);
  EXPECT_NE(dm.m_dialogFlags & NPCDialogManager::kIndirectPressureLine, 0u);
  dm.UpdateF2FTimers(1.5f);
  EXPECT_EQ(dm.m_dialogFlags & NPCDialogManager::kIndirectPressureLine, 0u) << "the window ran out";
}

TEST_F(NPCDialogTalk, CrewChatterIsTriedOnceEvenWhenItFails) {
  NPC* npc = Make(0x10000);
  NPCDialogManager& dm = *npc->m_pDialogManager;
  EXPECT_FALSE(dm.ApplyCrewPressure()) << "no player, no crew";
  // The attempt is marked even though it failed, so chatter is not tried again on later calls.
  EXPECT_NE(dm.m_dialogFlags & NPCDialogManager::kCrewChatterTried, 0u);
  EXPECT_FALSE(dm.ApplyCrewPressure());
}

TEST_F(NPCDialogTalk, ACrewMembersLineTimerIsLongerOnEnteringTheBroadcastRadius) {
  NPC* crew = Make(0x200, "CombatNPC");
  // The cast holds because Make was asked for a "CombatNPC"; the crew flag lives in that class,
  // not in NPC.
  static_cast<CombatNPC*>(crew)->m_combatNPCFlags |= CombatNPC::kFlagCrew;
  ASSERT_TRUE(crew->IsCrew());
  crew->m_pDialogManager->NPCEnteredBroadcastPlayerRadius();
  // The delay is drawn at random, so the test checks its range: 8 up to 15 seconds for crew, 0.5
  // up to 1 for others. The ranges do not overlap, so a mix-up between the two would show.
  EXPECT_GE(crew->m_pDialogManager->m_fF2FDialogTimer, 8.0f);
  EXPECT_LT(crew->m_pDialogManager->m_fF2FDialogTimer, 15.0f);
  NPC* plain = Make(0x200);
  plain->m_pDialogManager->NPCEnteredBroadcastPlayerRadius();
  EXPECT_GE(plain->m_pDialogManager->m_fF2FDialogTimer, 0.5f);
  EXPECT_LT(plain->m_pDialogManager->m_fF2FDialogTimer, 1.0f);
  EXPECT_NE(plain->m_pDialogManager->m_dialogFlags & NPCDialogManager::kLineTimer, 0u);
  // A category that does not broadcast gets no line timer.
  NPC* quiet = Make(0x1);
  quiet->m_pDialogManager->NPCEnteredBroadcastPlayerRadius();
  EXPECT_EQ(quiet->m_pDialogManager->m_dialogFlags & NPCDialogManager::kLineTimer, 0u);
}

// A line's subtitle goes up when its stream starts playing, for the
// stream's length as the audio stream manager gives it (the scripted
// provider's 2.5 s), and comes down when the line ends; with the subtitles
// off none goes up; a report for another stream changes nothing.
TEST_F(NPCDialogTalk, ALinesSubtitleShowsForItsStreamsLengthWhileItPlays) {
  audiotest::ScriptedProvider provider;
  TULM::Audio::ASystem audio;
  TULM::Audio::AStreamManager streams;
  ASSERT_TRUE(streams.Init());
  // Play fills in the handle, and the dialog manager matches status reports against it.
  std::uint32_t handle = 0;
  ASSERT_TRUE(TULM::Audio::StreamManager::Play(handle, "line.snd", TULM::Audio::StreamOpts()));
  TULM::UI::UIPersistableGameData options;
  SubtitleManager subtitles;
  NPCDialogManager& dm = *Make(0x10000)->m_pDialogManager;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "subtitles on" : "subtitles off");
    options.SetSubtitleVisibility(on);
    // Both fields are set again in each round, since the start report uses up the pending subtitle
    // and the end report clears the stream handle.
    dm.m_hF2FAudioStream = handle;
    dm.m_pPendingVoiceoverSubtitle = "Evening.";
    // Status 2 reports that a stream started playing. With a handle that is not this line's, the
    // pending subtitle has to survive for the real report.
    dm.BroadcastVoiceoverStatusCallback(handle + 1, 2);
    EXPECT_FALSE(subtitles.HasSubtitle()) << "another stream's report";
    EXPECT_NE(dm.m_pPendingVoiceoverSubtitle, nullptr);
    dm.BroadcastVoiceoverStatusCallback(handle, 2);
    // The pending text is used up whether or not subtitles are shown, so it cannot turn up later
    // under another line.
    EXPECT_EQ(dm.m_pPendingVoiceoverSubtitle, nullptr);
    if (!on) {
      // Session number 0 means no subtitle of this line is up; it also shows that nothing remains
      // of the number from the first round.
      EXPECT_EQ(dm.m_subtitleSessionNumber, 0u);
      EXPECT_FALSE(subtitles.HasSubtitle());
      continue;
    }
    ASSERT_NE(dm.m_subtitleSessionNumber, 0u);
    // The manager keeps the session number of its own subtitle, and it has to match the one now
    // showing.
    EXPECT_EQ(subtitles.GetSessionNumber(), dm.m_subtitleSessionNumber);
    auto* overlay = const_cast<TULM::Modules::TextOverlay*>(subtitles.GetTextOverlay());
    ASSERT_NE(overlay, nullptr);
    const char* text = nullptr;
    unsigned int alpha = 0;
    // Times are in milliseconds: 2499 and 2501 sit on either side of the 2.5 second stream.
    EXPECT_TRUE(overlay->GetTextToShow(2499, text, alpha));
    EXPECT_STREQ(text, "Evening.");
    EXPECT_FALSE(overlay->GetTextToShow(2501, text, alpha)) << "the stream's length";
    // Status 3 ends the line, which drops both the subtitle and the stream handle.
    dm.BroadcastVoiceoverStatusCallback(handle, 3);
    EXPECT_FALSE(subtitles.HasSubtitle()) << "the line's end takes it down";
    EXPECT_EQ(dm.m_hF2FAudioStream, 0u);
  }
  streams.Shutdown();
}

TEST_F(NPCDialogTalk, AnOfficerPressedAndUnbribedIsAngryAndOnceBribedRespectful) {
  NPC* officer = Make(0x800);
  NPCDialogManager& dm = *officer->m_pDialogManager;
  officer->m_initialPressure = 10.0f;
  // 45 against an initial 10 makes him pressed, and no street has been bribed yet, so anger wins
  // over the emotional state of 1.0.
  officer->m_pressure = 45.0f;
  dm.m_fEmotionalState = 1.0f;
  EXPECT_EQ(dm.ChooseEmotionalAnim(true), static_cast<std::int32_t>(0x14737E13)) << "angry";
  officer->m_familyType = FAMILY_TYPE_LAW;
  npctest::BribedStreets streets;
  streets.Set(true);
  // Once bribed, the emotional state decides, although his pressure is still raised: 1.9 gives
  // respect and 0.5 disrespect.
  dm.m_fEmotionalState = 1.9f;
  EXPECT_EQ(dm.ChooseEmotionalAnim(true), static_cast<std::int32_t>(0x20AFC618)) << "respect up to 2";
  dm.m_fEmotionalState = 0.5f;
  EXPECT_EQ(dm.ChooseEmotionalAnim(true), static_cast<std::int32_t>(0x6BAD593E)) << "disrespect below 1";
  // Recent indirect pressure frightens someone outside the respectful kinds.
  NPC* other = Make(0x10000);
  // Any time left on the indirect-pressure timer counts as recent; here 5 of its 20 seconds
  // remain.
  other->m_pDialogManager->m_fF2FIndirectPressureTimer = 5.0f;
  other->m_pDialogManager->m_fEmotionalState = 1.5f;
  EXPECT_EQ(other->m_pDialogManager->ChooseEmotionalAnim(true), static_cast<std::int32_t>(0x02BF6500));
  // Choosing the animation also writes the character's eye emotion, so the call is more than a
  // lookup.
  EXPECT_NEAR(other->m_fInterestPointFear, 0.87f, 1e-6f) << "the eye emotion of fear";
}

TEST_F(NPCDialogTalk, ARefusedOrDroppedRequestRetriesAfterThreeSeconds) {
  NPC* npc = Make(0x200);
  NPCDialogManager& dm = *npc->m_pDialogManager;
  for (std::uint32_t status : {VoiceoverStreamManager::kRefused, VoiceoverStreamManager::kTimedOut}) {
    // 40 is far from the retry delay, so a 3 afterwards must have been written by the callback. It
    // is set again for each status for the same reason.
    dm.m_fF2FDialogTimer = 40.0f;
    // The callback is static and gets its manager through the user data pointer, here &dm.
    NPCDialogManager::StaticBroadcastPermissionCallback(status, &dm);
    EXPECT_FLOAT_EQ(dm.m_fF2FDialogTimer, 3.0f) << status;
    EXPECT_EQ(dm.m_hF2FAudioStream, 0u);
  }
  dm.m_fF2FDialogTimer = 40.0f;
  NPCDialogManager::StaticBroadcastPermissionCallback(VoiceoverStreamManager::kGranted, &dm);
  EXPECT_FLOAT_EQ(dm.m_fF2FDialogTimer, 40.0f) << "granted with nothing pending";
  // A stream's status for another stream is not this line's.
  dm.m_hF2FAudioStream = 7;
  // Status 0 ends a line too, but only for the stream the manager holds: the report for 8 leaves 7
  // in place.
  NPCDialogManager::BroadcastStaticVoiceoverStatusCallback(8, 0, &dm);
  EXPECT_EQ(dm.m_hF2FAudioStream, 7u);
  NPCDialogManager::BroadcastStaticVoiceoverStatusCallback(7, 0, &dm);
  EXPECT_EQ(dm.m_hF2FAudioStream, 0u) << "ended";
}

// A dead speaker's line is stopped in every frame's update, a line started
// after his death too; a living one's plays on.
TEST_F(NPCDialogTalk, ADeadSpeakersLineIsStoppedEveryFrame) {
  NPC* npc = Make(0x10000);
  NPCDialogManager& dm = *npc->m_pDialogManager;
  VoiceoverPlaybackInstance line;
  // Stands in for a line being started: the manager and the playback instance both hold the
  // stream, and stopping has to clear both sides.
  const auto play = [&](std::uint32_t stream) {
    line.m_hAudioStream = stream;
    dm.m_hF2FAudioStream = stream;
    dm.m_pPlaybackInstance = &line;
  };
  play(7);
  dm.UpdateF2F(1.0f / 60.0f);
  EXPECT_EQ(dm.m_hF2FAudioStream, 7u) << "alive";
  EXPECT_EQ(line.m_hAudioStream, 7u);
  npc->SetHealth(0.0f);
  // Stream 7 is running when he dies and 9 starts afterwards; a stop done once at the moment of
  // death would miss the second.
  for (std::uint32_t stream : {7u, 9u}) {
    play(stream);
    dm.UpdateF2F(1.0f / 60.0f);
    EXPECT_EQ(dm.m_hF2FAudioStream, 0u) << stream;
    EXPECT_EQ(line.m_hAudioStream, 0u) << "the line itself stopped";
    EXPECT_EQ(dm.m_pPlaybackInstance, nullptr);
  }
}

// A line is asked for only when the tree has a node of the kind that speaks
// and a voice-over entry in it: with no tree, a kind past the tree's nodes,
// a node that does not speak or a voice-over node without lines nothing is
// asked for and nothing waits to be said.
TEST_F(NPCDialogTalk, ATreeWithNothingToSayAsksForNoLine) {
  VoiceoverStreamManager vo;
  vo.m_nIndexPrimingFaceAnimation = 0;  // lip-sync data awaited: requests queue
  // The kind picked serves as the index of the tree's node. The second tree has the single node 0,
  // so kind 1 at pressure 50 points past its end.
  struct Case {
    const char* what;
    const char* tree;  // null: none
    float pressure;    // 50 in the zone (kind 1), 10 below it (kind 0)
    bool speaks;
  } cases[] = {
      {"no tree", nullptr, 10.0f, false},
      {"a kind past the tree's nodes", "node bye terminal\nend\n", 50.0f, false},
      {"a node that does not speak", "node zero terminal\nend\nnode bye terminal\nend\n", 10.0f, false},
      {"a voice-over node without lines", "node zero voiceover\n  to bye\nend\nnode bye terminal\nend\n", 10.0f,
       false},
      {"a line", "subtitle \"Morning.\"\naudio {0D000009-0000-0000-0000-000000000001} \"hello\"\n"
                 "node zero voiceover\n  line text 0 audio 0\n  to bye\nend\nnode bye terminal\nend\n",
       10.0f, true},
  };
  // Each tree is loaded from a view over its image's bytes, so the images are kept until the test
  // ends. Holding them by pointer keeps their addresses fixed while the vector grows.
  std::vector<std::unique_ptr<playertest::Image>> images;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NPC* npc = Make(0x10000);
    // Equal pressures keep the character unpressured, so an unprompted kind is picked and the tree
    // alone decides whether a line is asked for.
    npc->m_pressure = npc->m_initialPressure = c.pressure;
    DialogTree* tree = nullptr;
    if (c.tree != nullptr) {
      quillmoor::writers::DialogTreeContents contents;
      std::string error;
      ASSERT_TRUE(quillmoor::writers::ParseDialogTreeDescription(c.tree, &contents, &error)) << error;
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(quillmoor::writers::WriteDialogTree(contents, &bytes, &error)) << error;
      images.push_back(std::make_unique<playertest::Image>(bytes));
      ImageView view(images.back()->Data(), images.back()->size);
      tree = DialogTree::Load(view);
      ASSERT_NE(tree, nullptr) << view.Error();
    }
    npc->m_pDialogTree = tree;
    NPCDialogManager& dm = *npc->m_pDialogManager;
    dm.PlayDialogWhenLoaded();
    bool asked = false;
    // The stream manager is shared by all the cases, so a request counts only when its user data
    // is this case's dialog manager.
    for (const VoiceoverStreamManager::RequestItem& item : vo.m_RequestItem)
      asked = asked || (item.IsPending() && item.pUserData == &dm);
    EXPECT_EQ(asked, c.speaks);
    EXPECT_EQ(dm.m_pPendingVoiceoverGuid != nullptr, c.speaks);
    // Even the line that is asked for has no stream yet, as its request is still waiting in the
    // queue.
    EXPECT_EQ(dm.m_hF2FAudioStream, 0u);
    if (c.speaks) {
      EXPECT_STREQ(dm.m_pPendingVoiceoverSubtitle, "Morning.");
    }
    // The images are destroyed when the test body ends, before TearDown removes the characters, so
    // the character must not keep a pointer to its tree.
    npc->m_pDialogTree = nullptr;
  }
  vo.m_nIndexPrimingFaceAnimation = -1;
}

TEST_F(NPCDialogTalk, ACharacterDeletedWhileItsRequestIsQueuedLeavesNoCallback) {
  auto vo = std::make_unique<VoiceoverStreamManager>();
  vo->m_nIndexPrimingFaceAnimation = 0;  // lip-sync data awaited: requests queue
  NPC* npc = Make(0x200);
  // Saved before the delete because the requests are told apart by this address; afterwards it is
  // compared, never followed.
  NPCDialogManager* dm = npc->m_pDialogManager;
  ASSERT_EQ(vo->RequestPermissionToSpeak(npc, 1600, 0.0f, &NPCDialogManager::StaticBroadcastPermissionCallback, dm),
            VoiceoverStreamManager::kQueued);
  delete npc;
  for (const VoiceoverStreamManager::RequestItem& item : vo->m_RequestItem)
    EXPECT_FALSE(item.IsPending() && item.pUserData == dm) << "the request went with its speaker";
  vo->m_nIndexPrimingFaceAnimation = -1;
  // With the wait for lip-sync data lifted, the update is free to work through the queue; a
  // request left behind would call back into the deleted manager.
  vo->Update(0.1f);
  vo.reset();
}

TEST_F(NPCDialogTalk, TheTutorialRowAndFanfareFollowTheCategory) {
  // A zero title and text mean that no tutorial row matches. The fifth case has two category bits
  // set, 0x08000000 and 0x10000000: it finds no row, yet still counts as showing a tutorial and
  // has a fanfare of its own.
  struct Case {
    std::uint32_t category, title, text, fanfare;
    bool tutorial, shows;
  } cases[] = {
      {0x00080000, 0xB182F490, 0xADE4CD87, 0x711D9C76, true, true},   // a chief outside every neighbourhood
      {0x20000000, 0x1EE133BF, 0x12F3467A, 0x7232F8BA, true, true},   // a business not the family's
      {0x40000000, 0x1EE133BF, 0x12F3467A, 0x7232F8BA, true, true},
      {0x00200000, 0xFC3F8F1D, 0x4F80A9E0, 0x485571C0, true, true},   // a racket
      {0x18000000, 0, 0, 0x48BF8D9D, true, true},                     // two categories match no row
      {0x00000001, 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    NPC* npc = Make(c.category);
    const NPCDialogManager& dm = *npc->m_pDialogManager;
    EXPECT_EQ(dm.GetFirstTimeTutorialTitleText(), c.title) << std::hex << c.category;
    EXPECT_EQ(dm.GetFirstTimeTutorialText(), c.text) << std::hex << c.category;
    EXPECT_EQ(dm.GetFanfareText(), c.fanfare) << std::hex << c.category;
    EXPECT_EQ(dm.NPCDisplaysTutorialText(), c.tutorial) << std::hex << c.category;
    EXPECT_EQ(dm.NPCDisplaysFanfareText(), c.shows) << std::hex << c.category;
    // Set after the checks above, since this one flag silences both texts whatever the category.
    npc->m_PXDflags.mFlags |= 0x8000;  // no success texts
    EXPECT_FALSE(dm.NPCDisplaysTutorialText());
    EXPECT_FALSE(dm.NPCDisplaysFanfareText());
  }
}

TEST_F(NPCDialogTalk, RewardsAreAppendedOnlyForBusinessesAndOutsideEnglishAsTheAmountAlone) {
  NPC* officer = Make(0x800);
  String text;
  text.assign("Done");
  officer->m_pDialogManager->AppendRewardsAsNecessary(text);
  EXPECT_STREQ(text.c_str(), "Done") << "no business, no reward";
  // The same string is used again: the officer left it at "Done", so whatever follows comes from
  // the owner.
  NPC* owner = Make(0x10000);
  owner->m_flags2 |= NPC::kFlags2WeakSpotFound;
  owner->m_pDialogManager->AppendRewardsAsNecessary(text);
  const std::string appended(text.c_str());
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // old text is kept and the reward begins on a new line.
  ASSERT_EQ(appended.rfind("Done\n", 0), 0u) << appended;
  EXPECT_EQ(appended.find(" + "), std::string::npos) << "no language set: only the amount";
}

}  // namespace
