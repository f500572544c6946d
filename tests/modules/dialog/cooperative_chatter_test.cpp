// Chatter lines from request to end: the chatter playback manager's pools,
// switches and lines (primed, played, subtitled, recorded, ended, stopped)
// and the cooperative chatter's permission, parking, quiet times, silence
// and interruption, over voice streams and chatter assets made by the
// project's writers and the game audio stand-in.
#include "modules/dialog/cooperative_chatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "audio/audio_recording.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "framework/core/base.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_game_data.h"
#include "audio_world_fixture.h"
#include "chatter_test_support.h"

namespace {

using namespace TULM::Modules;
using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;
using chattertest::Asset;
using chattertest::Category;
using chattertest::kVoices;
namespace W = quillmoor::writers;
using guid128_t = TULM::Common::guid128_t;
using VSM = VoiceoverStreamManager;
using CPM = ChatterPlaybackManager;

// Drives lines through three layers: a CooperativeChatter asks to speak, the voice-over stream
// manager grants or parks the request, and the chatter playback manager binds a granted line to a
// playback instance and passes its stream's statuses back to the chatter and the requester. Time
// and audio stand still unless a test moves them: Report delivers a status, Frame serves parked
// requests, and writing the elapsed seconds directly skips over waits without serving the queue.
// In these tests status 1 means primed, 2 started, 3 ended and 4 stopped or given up. The two
// playback instances are the scarce resource most refusals turn on.
constexpr guid128_t kAssetA{0xC4, 0, 0, 1};
constexpr guid128_t kAssetB{0xC4, 0, 0, 2};
// The three hashes rise in the order greet, taunt, quiet, so assets that list their categories
// this way are already in hash order.
constexpr std::uint32_t kGreet = 0x1111;
constexpr std::uint32_t kTaunt = 0x2222;
constexpr std::uint32_t kQuiet = 0x3333;

// What a requester heard: (handle, status) per call.
struct Heard {
  // Static because the functor takes a plain function and a user pointer; self is the Heard that
  // made the functor.
  static void Fn(std::uint32_t handle, std::int32_t status, void* self) {
    static_cast<Heard*>(self)->calls.emplace_back(handle, status);
  }
  // The functor carries this object's address, so a Heard must stay in place while a line can
  // still report to it. The same address identifies the requester when its callbacks are removed.
  VoiceoverStatusCallbackFunctor Functor() { return VoiceoverStatusCallbackFunctor(&Fn, this); }
  std::vector<std::pair<std::uint32_t, std::int32_t>> calls;
};

class ChatterLine : public audiotest::AudioWorld {
 protected:
  // A fatal failure in the base SetUp returns from that function alone, hence the check before
  // anything is built on it. The chatter lines come first because they open the managers the rest
  // works with.
  void SetUp() override {
    AudioWorld::SetUp();
    if (HasFatalFailure()) return;
    lines_ = std::make_unique<chattertest::ChatterLines>(&alloc_);
    gameData_ = std::make_unique<TULM::UI::UIPersistableGameData>();
    // Visibility is on for every test here, so a missing subtitle can't be blamed on the player's
    // setting.
    gameData_->SetSubtitleVisibility(true);
    subtitles_ = std::make_unique<SubtitleManager>();
    speaker_ = std::make_unique<TULM::Framework::Base>(nullptr, 0);
  }
  // The cooperative chatters go first: destroying one withdraws its request and frees its instance
  // and binder, which needs the managers owned by lines_. The scratch buffer belongs to no member
  // and has to be freed by hand.
  void TearDown() override {
    coops_.clear();
    speaker_.reset();
    subtitles_.reset();
    gameData_.reset();
    lines_.reset();
    FreeChatScratchBuf();
    AudioWorld::TearDown();
  }

  // The asset need not be loaded: the id is just stored here and looked up when the chatter is
  // used. References stay valid as coops_ grows, and pop_back destroys the chatter made last.
  CooperativeChatter& Coop(const guid128_t& asset) {
    coops_.push_back(std::make_unique<CooperativeChatter>());
    coops_.back()->m_chatGUID = asset;
    return *coops_.back();
  }
  // The defaults ask for an interruptible, unforced line with no requester. The default flags lack
  // 0x40, so no subtitle is asked for either.
  bool Say(CooperativeChatter& c, std::uint32_t hash, std::uint32_t priority, Heard* heard = nullptr,
           std::uint32_t flags = 0x80000, bool force = false) {
    return c.SayChatter(speaker_.get(), hash, priority, heard != nullptr ? heard->Functor() : VoiceoverStatusCallbackFunctor(),
                        flags, false, force);
  }
  // Holds both voice-over instances with other lines at `priority`.
  void Busy(std::uint32_t priority = 5000) {
    // Played straight on the instances, these lines bypass the chatter playback manager and fill
    // no binder. The priority is set after Play, and at 5000 it is above whatever the tests
    // request, so a request has to wait instead of taking an instance over.
    for (VoiceoverPlaybackInstance& busy : lines_->voice->m_PlaybackInstance) {
      ASSERT_EQ(1u, busy.Play(&kVoices[3], VoiceoverStatusCallbackFunctor(), nullptr, 0, 1.0f));
      busy.SetPriority(priority);
    }
  }
  VoiceoverPlaybackInstance& Instance(int i) { return lines_->voice->m_PlaybackInstance[i]; }
  CPM& Playback() { return *lines_->playback; }

  std::unique_ptr<chattertest::ChatterLines> lines_;
  std::unique_ptr<TULM::UI::UIPersistableGameData> gameData_;
  std::unique_ptr<SubtitleManager> subtitles_;
  std::unique_ptr<TULM::Framework::Base> speaker_;
  std::vector<std::unique_ptr<CooperativeChatter>> coops_;
};

// ---------------------------------------------------------------------------
// The playback manager's switches and pools

TEST_F(ChatterLine, TheSwitchesFollowTheMessagesAndDisableAIChatter) {
  PXD::CEventId enabled, disabled;
  // Registering the same names as the playback manager gives ids that reach its handlers; the test
  // needs no access to the manager's own ids.
  PXD::CEventHandler::RegisterMsg(enabled, "iMsgAllChatterEnabled");
  PXD::CEventHandler::RegisterMsg(disabled, "iMsgAllChatterDisabled");
  PXD::SendMsg(disabled);
  EXPECT_TRUE(Playback().IsAIChatterDisabled());
  EXPECT_FALSE(Playback().IsNonCombatChatterDisabled());
  PXD::SendMsg(enabled);
  EXPECT_EQ(CHATTERENABLE_ALL, Playback().m_chatterenable);
  PXD::CEventHandler::UnRegisterMsg(enabled);
  PXD::CEventHandler::UnRegisterMsg(disabled);

  // Disabling and enabling are not inverse: EXCLUSIVE_COMBAT becomes EXCLUSIVE_IGC when disabled
  // and then ALL when enabled, so the combat setting is lost. NONE resists both calls.
  const struct {
    ChatterEnable from;
    bool disable;
    ChatterEnable to;
  } cases[] = {
      {CHATTERENABLE_ALL, true, CHATTERENABLE_EXCLUSIVE_IGC},
      {CHATTERENABLE_EXCLUSIVE_COMBAT, true, CHATTERENABLE_EXCLUSIVE_IGC},
      {CHATTERENABLE_EXCLUSIVE_IGC, true, CHATTERENABLE_EXCLUSIVE_IGC},
      {CHATTERENABLE_NONE, true, CHATTERENABLE_NONE},
      {CHATTERENABLE_ALL, false, CHATTERENABLE_ALL},
      {CHATTERENABLE_EXCLUSIVE_COMBAT, false, CHATTERENABLE_ALL},
      {CHATTERENABLE_EXCLUSIVE_IGC, false, CHATTERENABLE_ALL},
      {CHATTERENABLE_NONE, false, CHATTERENABLE_NONE},
  };
  for (const auto& c : cases) {
    Playback().m_chatterenable = c.from;
    Playback().DisableAIChatter(c.disable);
    EXPECT_EQ(c.to, Playback().m_chatterenable) << c.from << " " << c.disable;
    EXPECT_EQ(c.to == CHATTERENABLE_EXCLUSIVE_IGC || c.to == CHATTERENABLE_NONE, Playback().IsAIChatterDisabled());
  }
  // In this state the two queries differ: non-combat chatter is off while AI chatter as a whole
  // still counts as enabled.
  Playback().m_chatterenable = CHATTERENABLE_EXCLUSIVE_COMBAT;
  EXPECT_TRUE(Playback().IsNonCombatChatterDisabled());
  EXPECT_FALSE(Playback().IsAIChatterDisabled());
}

TEST_F(ChatterLine, InstancesAndPendingRecordsRunOutAndComeBack) {
  std::vector<ChatterInstance*> taken;
  for (std::uint32_t i = 0; i < CPM::kNumInstances; ++i) {
    ChatterInstance* inst = Playback().AllocInst();
    ASSERT_NE(nullptr, inst) << i;
    EXPECT_EQ(CHAT_INST_STATUS_ALLOCATED, inst->m_iAllocStatus);
    taken.push_back(inst);
  }
  EXPECT_EQ(nullptr, Playback().AllocInst()) << "all 100 allocated";
  // Dirties a field before the instance is freed, so that the later check for 0 proves the
  // instance was initialised again and not merely handed back.
  taken[41]->m_fEarliestPBTime = 7.0f;
  Playback().FreeInst(taken[41]);
  ChatterInstance* again = Playback().AllocInst();
  // The search goes on from the last instance given out, so it has to wrap around the end of the
  // pool to reach number 41.
  EXPECT_EQ(taken[41], again) << "the one freed, found past the wrap";
  EXPECT_FLOAT_EQ(0.0f, again->m_fEarliestPBTime) << "initialised";
  EXPECT_EQ(nullptr, Playback().AllocInst());

  PendingChatterParams* p = nullptr;
  // Starts at a value no record has, so an index that was not written would fail the first
  // comparison.
  std::uint32_t index = 99;
  for (std::uint32_t i = 0; i < CPM::kNumPending; ++i) {
    ASSERT_TRUE(Playback().AllocPendingParams(&p, index));
    EXPECT_EQ(i, index);
    p->hash = 10 + i;
  }
  EXPECT_FALSE(Playback().AllocPendingParams(&p, index));
  // Record 2 held hash 12. Freeing clears its contents at once, which the next checks read through
  // the same index.
  Playback().FreePendingParams(2);
  // GetPendingParams checks the range, not whether the record is in use: a freed one is still
  // returned, and callers have to look at bAllocated.
  ASSERT_TRUE(Playback().GetPendingParams(&p, 2));
  EXPECT_EQ(0u, p->hash);
  EXPECT_EQ(0, p->bAllocated);
  ASSERT_TRUE(Playback().AllocPendingParams(&p, index));
  // Record 2 is the single free one, so it must be the one reused.
  EXPECT_EQ(2u, index);
  EXPECT_FALSE(Playback().GetPendingParams(&p, CPM::kNumPending)) << "past the records";
  Playback().FreePendingParams(CPM::kNumPending);  // ignored
}

// ---------------------------------------------------------------------------
// One line from permission to its end

// Granted at once: the phrase's stream is primed on the first instance with
// the lip-sync flag at the line's priority; primed it plays, started it
// shows its subtitle for the stream's duration, over it restarts the
// asset's and the category's waits from its end and the requester hears
// every status.
TEST_F(ChatterLine, ALineIsPrimedPlayedSubtitledRecordedAndEnded) {
  W::ChatterAssetContents asset = Asset({Category(kGreet, 2)});
  // The asset's wait (6 s) and the category's (5 s) are chosen to differ, so each deadline below
  // shows which wait produced it.
  asset.waitMinimum = 6.0f;
  asset.categories[0].priority = 7;
  asset.categories[0].minimumWait = 5.0f;
  asset.categories[0].weightScale = 0.5f;
  asset.categories[0].flags = 0x1;  // sequential: phrase 0 first
  ChatterDef* def = lines_->Load(asset, kAssetA);
  ASSERT_NE(nullptr, def);
  CooperativeChatter& c = Coop(kAssetA);
  Heard heard;
  // The clock stands at 100 s and stays there until the test moves it, so the deadlines can be
  // compared exactly: 106 for the speaker, 105 for the category.
  const float start = TULM::Time::g_elapsedTimeInSec;
  ASSERT_TRUE(Say(c, kGreet, 600, &heard, 0x80040));
  EXPECT_EQ(CHATTER_PRIMING, c.m_chatterProgress);
  VoiceoverPlaybackInstance& line = Instance(0);
  ASSERT_NE(0u, line.m_hAudioStream);
  // The request's 600 plus the category's own priority of 7.
  EXPECT_EQ(607u, line.m_priority);
  // 0x80040 was asked for; the manager adds bit 0x8.
  EXPECT_EQ(0x80048u, line.m_flags) << "lip sync added";
  ASSERT_NE(nullptr, c.m_pChatterInst);
  EXPECT_EQ(line.m_hAudioStream, c.m_pChatterInst->m_nStreamID);
  EXPECT_EQ(607u, Playback().GetChatterPriority(c.m_pChatterInst));
  EXPECT_FLOAT_EQ(start + 6.0f, c.m_pChatterInst->m_fEarliestPBTime);
  ChatterCatDef& cat = *def->FindCategory(kGreet);
  EXPECT_EQ(&cat, c.m_pChatterInst->m_pChatCat.Get());
  // The play is recorded when priming begins, before any sound: the count rises, the weight of 1
  // is scaled by 0.5 and the waits start. The end of the line later moves the waits but doesn't
  // count again.
  EXPECT_EQ(1u, cat.m_phraseArr[0].m_uPlayCount);
  EXPECT_FLOAT_EQ(0.5f, cat.m_phraseArr[0].m_fWeight);
  EXPECT_FLOAT_EQ(start + 5.0f, cat.m_phraseArr[0].m_nextPlayable);
  EXPECT_EQ(1, cat.m_bAlreadyPlayed);
  EXPECT_FLOAT_EQ(start + 5.0f, cat.m_nextPlayable);
  EXPECT_EQ(0u, cat.m_phraseArr[1].m_uPlayCount);
  const CPM::PlaybackInstanceBinder& binder = Playback().m_PlaybackInstanceBinder[0];
  EXPECT_EQ(&c, binder.m_pCooperativeChatter);
  EXPECT_EQ(1u, binder.m_SubtitleStringID) << "alias 0's subtitle";

  // Cleared so that the count covers just what the primed status causes.
  AudioRecording::Clear();
  lines_->Report(0, 1);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamPlay)) << "primed: played";
  lines_->Report(0, 2);
  EXPECT_EQ(CHATTER_PLAYING, c.m_chatterProgress);
  EXPECT_TRUE(subtitles_->HasSubtitle());
  EXPECT_NE(0u, binder.m_SubtitleSessionNumber);
  // The line lasts 3 s, which separates waits counted from its start (106 and 105) from waits
  // counted from its end (109 and 108).
  TULM::Time::g_elapsedTimeInSec += 3.0f;
  // Saved now because the instance's handle is 0 once the end has been reported, while the
  // requester's calls still carry the old one.
  const std::uint32_t handle = line.m_hAudioStream;
  lines_->Report(0, 3);
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::int32_t>>{{handle, 1}, {handle, 2}, {handle, 3}}), heard.calls);
  EXPECT_EQ(CHATTER_NOT_PLAYING, c.m_chatterProgress);
  EXPECT_FALSE(subtitles_->HasSubtitle()) << "the subtitle ends with the line";
  // The chatter keeps its instance after the line. The stream and category are cleared, but the
  // speaker's earliest time has to survive to hold back the next request.
  EXPECT_EQ(0u, c.m_pChatterInst->m_nStreamID);
  EXPECT_EQ(nullptr, c.m_pChatterInst->m_pChatCat.Get());
  EXPECT_FLOAT_EQ(start + 9.0f, c.m_pChatterInst->m_fEarliestPBTime) << "the asset's wait from the end";
  EXPECT_FLOAT_EQ(start + 8.0f, cat.m_nextPlayable) << "the category's wait from the end";
  EXPECT_EQ(nullptr, binder.m_pCooperativeChatter);
  EXPECT_EQ(nullptr, binder.m_pPlaybackInstance);
  EXPECT_EQ(0u, line.m_hAudioStream);

  // Within the asset's wait the speaker is quiet; after it the sequence
  // goes on with phrase 1.
  EXPECT_FALSE(Say(c, kGreet, 600));
  // 103 + 6.5 is 109.5, past both the speaker's 109 and the category's 108.
  TULM::Time::g_elapsedTimeInSec += 6.5f;
  AudioRecording::Clear();
  ASSERT_TRUE(Say(c, kGreet, 600));
  EXPECT_EQ(1u, cat.m_phraseArr[1].m_uPlayCount);
  ASSERT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamPrime));
  // Finds the prime operation among the recorded ones and reads the stream's name, which proves
  // that phrase 1 was really chosen: alias 1 speaks voice_1.
  for (std::size_t i = 0; i < AudioRecording::Count(); ++i)
    if (AudioRecording::At(i).op == AudioOp::StreamPrime) {
      EXPECT_NE(nullptr, std::strstr(AudioRecording::At(i).text, "voice_1")) << AudioRecording::At(i).text;
    }
}

// Without subtitles asked for (no 0x40) no subtitle shows.
TEST_F(ChatterLine, SubtitlesNeedTheFlagAndNoTalkOfThePlayer) {
  ASSERT_NE(nullptr, lines_->LoadCategories(kAssetA, {kGreet}));
  CooperativeChatter& c = Coop(kAssetA);
  // The same steps as a subtitled line except for bit 0x40, so its absence accounts for the
  // result.
  ASSERT_TRUE(Say(c, kGreet, 600, nullptr, 0x80000));
  lines_->Report(0, 1);
  lines_->Report(0, 2);
  EXPECT_FALSE(subtitles_->HasSubtitle());
  // The binder's session number stays 0, which marks that there is no subtitle to take down when
  // the line ends.
  EXPECT_EQ(0u, Playback().m_PlaybackInstanceBinder[0].m_SubtitleSessionNumber);
  lines_->Report(0, 3);
}

// A line is refused, leaving no binder filled, when no voice-over instance
// is free, when its stream is not in any bank, and when its phrase has no
// alias; the requester then hears nothing more.
TEST_F(ChatterLine, ALineThatCannotStartLeavesNoBinder) {
  W::ChatterAssetContents asset = Asset({Category(kGreet), Category(kTaunt), Category(kQuiet)});
  // Changed before the asset is written: alias 1 now names an unknown stream, taunt is pointed at
  // alias 1, and 0xFFFF marks quiet's phrase as having no alias. Greet keeps alias 0 and stays
  // playable.
  asset.aliases[1].stream = guid128_t{0x77, 0, 0, 7};  // in no bank
  asset.categories[1].phrases[0].alias = 1;
  asset.categories[2].phrases[0].alias = 0xFFFF;
  // Categories are sorted by hash: greet, taunt, quiet as written.
  ASSERT_NE(nullptr, lines_->Load(asset, kAssetA));
  ChatterDef* def = lines_->handler->FindChatByGUID(kAssetA);
  CooperativeChatter& c = Coop(kAssetA);
  // ChatterStart is called directly here, without SayChatter, so the test supplies the chatter
  // instance a granted request would have.
  c.m_pChatterInst = Playback().AllocInst();
  const auto start = [&](std::uint32_t hash) {
    return Playback().ChatterStart(*def->FindCategory(hash), *def, &c, SafePtr<TULM::Framework::Base>(), 600, 0, 1.0f);
  };
  Busy();
  EXPECT_FALSE(start(kGreet)) << "no free instance";
  // Both instances are freed so that the next two refusals come from the stream and the alias, not
  // from a lack of instances.
  for (VoiceoverPlaybackInstance& busy : lines_->voice->m_PlaybackInstance) busy.Stop(false);
  EXPECT_FALSE(start(kTaunt)) << "a stream no bank holds";
  EXPECT_FALSE(start(kQuiet)) << "a phrase without alias";
  for (const CPM::PlaybackInstanceBinder& b : Playback().m_PlaybackInstanceBinder) {
    EXPECT_EQ(nullptr, b.m_pCooperativeChatter);
    EXPECT_EQ(nullptr, b.m_pPlaybackInstance);
  }
  // A refused start must not count as a play, or it would lower the phrase's weight and start
  // waits for a line nobody heard.
  EXPECT_EQ(0u, def->FindCategory(kTaunt)->m_phraseArr[0].m_uPlayCount) << "nothing recorded";
  EXPECT_FALSE(Playback().ChatterStart(*def->FindCategory(kGreet), *def, nullptr, SafePtr<TULM::Framework::Base>(),
                                       600, 0, 1.0f))
      << "no cooperative chatter";
  // The same call that failed while the instances were busy now succeeds, so the refusals in
  // between left nothing blocking it.
  EXPECT_TRUE(start(kGreet));
}

// ---------------------------------------------------------------------------
// Permission, parking and the answers

// Both instances busy with louder lines: the request is parked; asked again
// the same it is refused without a second request; granted when an instance
// is free, the line primes; a parked request waiting past 3 s times out and
// one displaced from the full queue is told so.
TEST_F(ChatterLine, AParkedRequestIsGrantedTimesOutOrIsDisplaced) {
  ASSERT_NE(nullptr, lines_->LoadCategories(kAssetA, {kGreet, kTaunt}));
  CooperativeChatter& c = Coop(kAssetA);
  Heard heard;
  Busy();
  // SayChatter returns true for a parked request too. The return value means accepted, not
  // started; m_chatterProgress tells the two apart.
  ASSERT_TRUE(Say(c, kGreet, 600, &heard));
  EXPECT_EQ(CHATTER_PENDING_PERMISSION, c.m_chatterProgress);
  EXPECT_TRUE(c.IsSayingChatter());
  ASSERT_NE(CooperativeChatter::kNoPendingParams, c.m_nPendingParamIndex);
  // m_items counts the requests waiting in the voice-over stream manager. It has to stay at 1
  // through the repeat and the replacement, since a chatter has one parked request at a time.
  EXPECT_EQ(1, lines_->voice->m_items);
  EXPECT_FALSE(Say(c, kGreet, 600, &heard)) << "already asked";
  EXPECT_EQ(1, lines_->voice->m_items);
  // Another category (or priority) replaces the parked request.
  ASSERT_TRUE(Say(c, kTaunt, 600, &heard));
  EXPECT_EQ(1, lines_->voice->m_items);
  PendingChatterParams* p = nullptr;
  ASSERT_TRUE(Playback().GetPendingParams(&p, c.m_nPendingParamIndex));
  // The record now holds the new category, so a grant will speak taunt and not the line asked for
  // first.
  EXPECT_EQ(kTaunt, p->hash);

  // Freeing an instance grants nothing by itself; the parked request is looked at again when a
  // frame runs.
  Instance(1).Stop(false);
  lines_->Frame();
  EXPECT_EQ(CHATTER_PRIMING, c.m_chatterProgress) << "granted in the next update";
  EXPECT_EQ(CooperativeChatter::kNoPendingParams, c.m_nPendingParamIndex);
  // Binders match playback instances by index: instance 1 was freed, so binder 1 is filled.
  EXPECT_EQ(&c, Playback().m_PlaybackInstanceBinder[1].m_pCooperativeChatter);
  // The grant itself is silent for the requester, who hears from the line when its stream reports.
  EXPECT_TRUE(heard.calls.empty());
  lines_->Report(1, 3);
  ASSERT_EQ(1u, heard.calls.size());
  EXPECT_EQ(3, heard.calls[0].second);

  // Timed out after 3 s.
  heard.calls.clear();
  // Instance 1 became free when the line ended and is filled again, while instance 0 is still
  // held. Without this the next request would start at once.
  ASSERT_EQ(1u, Instance(1).Play(&kVoices[3], VoiceoverStatusCallbackFunctor(), nullptr, 0, 1.0f));
  Instance(1).SetPriority(5000);
  // Skips past the waits left by the taunt line, so that the request is parked and not refused.
  TULM::Time::g_elapsedTimeInSec += 100.0f;
  ASSERT_TRUE(Say(c, kGreet, 600, &heard));
  // Five frames of 0.5 s make 2.5 s and the sixth makes 3 s. As 0.5 is exact in floating point the
  // limit is met without rounding, and reaching it is enough to time out.
  for (int i = 0; i < 5; ++i) lines_->Frame();
  EXPECT_EQ(CHATTER_PENDING_PERMISSION, c.m_chatterProgress) << "2.5 s";
  lines_->Frame();
  EXPECT_EQ(CHATTER_NOT_PLAYING, c.m_chatterProgress) << "3 s: timed out";
  // The handle is 0 because no stream was ever opened for this request.
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::int32_t>>{{0, 4}}), heard.calls);
  EXPECT_EQ(CooperativeChatter::kNoPendingParams, c.m_nPendingParamIndex);

  // Displaced by five louder requests.
  heard.calls.clear();
  TULM::Time::g_elapsedTimeInSec += 100.0f;
  ASSERT_TRUE(Say(c, kGreet, 600, &heard));
  std::vector<CooperativeChatter*> louder;
  // Each louder request needs its own chatter, since a second request on the same one would
  // replace its first. Priorities 900 to 904 all beat the 600 already waiting.
  for (int i = 0; i < 5; ++i) {
    CooperativeChatter& other = Coop(kAssetA);
    ASSERT_TRUE(Say(other, kGreet, 900 + i));
  }
  // No frame has run since the request was made: displacement is reported while the louder
  // requests are being added, so a callback can arrive inside another chatter's SayChatter.
  EXPECT_EQ(CHATTER_NOT_PLAYING, c.m_chatterProgress);
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::int32_t>>{{0, 4}}), heard.calls);
  PendingChatterParams* free = nullptr;
  std::uint32_t index = 0;
  EXPECT_FALSE(Playback().AllocPendingParams(&free, index)) << "the five louder requests hold the records";
}

// A parked request whose speaker is gone when permission comes tells its
// requester (0, 0); a cooperative chatter destroyed while parked or while
// speaking leaves no request, binder or instance behind.
TEST_F(ChatterLine, GoneSpeakersAndGoneChattersLeaveNothingBehind) {
  ASSERT_NE(nullptr, lines_->LoadCategories(kAssetA, {kGreet}));
  CooperativeChatter& c = Coop(kAssetA);
  Heard heard;
  Busy();
  ASSERT_TRUE(Say(c, kGreet, 600, &heard));
  // The speaker dies while its request is parked, so the grant has to notice that it is gone
  // before starting a line for it.
  speaker_.reset();
  Instance(0).Stop(false);
  lines_->Frame();
  // Status 0 sets this case apart from the 4 of a request that timed out or was displaced; handle
  // 0 again means that no stream existed.
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::int32_t>>{{0, 0}}), heard.calls);
  EXPECT_EQ(CHATTER_NOT_PLAYING, c.m_chatterProgress);
  EXPECT_EQ(0u, Instance(0).m_hAudioStream) << "nothing started";

  // Say passes speaker_ on, so a new speaker is needed before the next request.
  speaker_ = std::make_unique<TULM::Framework::Base>(nullptr, 0);
  // Instance 1 is still busy from before; filling instance 0 again forces the new request to park.
  ASSERT_EQ(1u, Instance(0).Play(&kVoices[3], VoiceoverStatusCallbackFunctor(), nullptr, 0, 1.0f));
  Instance(0).SetPriority(5000);
  ASSERT_TRUE(Say(c, kGreet, 600, &heard));
  ASSERT_EQ(CHATTER_PENDING_PERMISSION, c.m_chatterProgress);
  // Destroys the chatter behind c, which must not be used from here on.
  coops_.pop_back();
  EXPECT_EQ(0, lines_->voice->m_items) << "its request withdrawn";
  PendingChatterParams* p = nullptr;
  std::uint32_t index = 0;
  ASSERT_TRUE(Playback().AllocPendingParams(&p, index));
  // An empty pool gives out record 0 first, so getting index 0 shows that the destroyed chatter no
  // longer holds it. The probe is then given back.
  EXPECT_EQ(0u, index) << "its record freed";
  Playback().FreePendingParams(index);

  CooperativeChatter& d = Coop(kAssetA);
  Instance(0).Stop(false);
  ASSERT_TRUE(Say(d, kGreet, 600, &heard));
  ASSERT_EQ(CHATTER_PRIMING, d.m_chatterProgress);
  // Kept because d is gone after pop_back. The instance belongs to the playback manager's pool and
  // can still be read.
  ChatterInstance* inst = d.m_pChatterInst;
  coops_.pop_back();
  EXPECT_EQ(CHAT_INST_STATUS_FREE, inst->m_iAllocStatus);
  for (const CPM::PlaybackInstanceBinder& b : Playback().m_PlaybackInstanceBinder)
    EXPECT_EQ(nullptr, b.m_pCooperativeChatter);
  // Drops the (0, 0) heard earlier so that the last check sees just what the orphaned line
  // reports.
  heard.calls.clear();
  // Statuses can still arrive for the stream after its chatter is gone. With the binder emptied
  // they find neither a chatter nor a requester.
  lines_->Report(0, 2);
  lines_->Report(0, 3);
  EXPECT_TRUE(heard.calls.empty()) << "the line ends unheard";
}

// The requester that goes away removes its callbacks: a parked request is
// withdrawn, a speaking chatter forgets the line (and its non-interruptible
// mark) and its subtitle is taken down.
TEST_F(ChatterLine, RemovingARequestersCallbacksWithdrawsAndForgetsItsLines) {
  ASSERT_NE(nullptr, lines_->LoadCategories(kAssetA, {kGreet}));
  CooperativeChatter& speaking = Coop(kAssetA);
  CooperativeChatter& waiting = Coop(kAssetA);
  Heard heard;
  // Said as non-interruptible and with bit 0x40, so that the removal below has both a mark and a
  // subtitle to undo.
  ASSERT_TRUE(speaking.SayChatter(speaker_.get(), kGreet, 600, heard.Functor(), 0x80040, true, false));
  lines_->Report(0, 1);
  lines_->Report(0, 2);
  ASSERT_TRUE(subtitles_->HasSubtitle());
  // With instance 1 held at 5000 and instance 0 speaking at an equal 600, the second request can
  // take neither and parks.
  ASSERT_EQ(1u, Instance(1).Play(&kVoices[3], VoiceoverStatusCallbackFunctor(), nullptr, 0, 1.0f));
  Instance(1).SetPriority(5000);
  TULM::Framework::Base other(nullptr, 0);
  ASSERT_TRUE(waiting.SayChatter(&other, kGreet, 600, heard.Functor(), 0, false, false));
  ASSERT_EQ(CHATTER_PENDING_PERMISSION, waiting.m_chatterProgress);
  ASSERT_EQ(1, speaking.m_bNonInterupt);

  // Callbacks are matched by the address the functor carries. Both chatters report to the same
  // Heard, so one call has to deal with the speaking line and the parked one.
  Playback().RemoveAnyStatusCallbacks(&heard);
  EXPECT_EQ(0, lines_->voice->m_items);
  EXPECT_EQ(CHATTER_NOT_PLAYING, waiting.m_chatterProgress);
  EXPECT_EQ(CooperativeChatter::kNoPendingParams, waiting.m_nPendingParamIndex);
  EXPECT_EQ(CHATTER_NOT_PLAYING, speaking.m_chatterProgress);
  EXPECT_EQ(0, speaking.m_bNonInterupt);
  EXPECT_FALSE(speaking.m_StatusCallback.IsSet());
  EXPECT_FALSE(subtitles_->HasSubtitle());
  heard.calls.clear();
  // The end of the line is reported after the removal and must not reach the requester, who may no
  // longer exist.
  lines_->Report(0, 3);
  EXPECT_TRUE(heard.calls.empty());
}

// ---------------------------------------------------------------------------
// Quiet times, silence and interruption

TEST_F(ChatterLine, AlwaysSilentCategoriesPushTheQuietTime) {
  W::ChatterAssetContents asset = Asset({Category(kGreet), Category(kQuiet)});
  // At 100 percent the silent choice is certain, which keeps the test free of chance.
  asset.categories[1].percentSilence = 100.0f;
  asset.categories[1].timeSilent = 8.0f;
  ASSERT_NE(nullptr, lines_->Load(asset, kAssetA));
  CooperativeChatter& c = Coop(kAssetA);
  // The chatter has not spoken yet and gets no instance for a silent request, so there is nowhere
  // to store a quiet time.
  EXPECT_FALSE(Say(c, kQuiet, 600)) << "silent, no instance yet";
  EXPECT_EQ(nullptr, c.m_pChatterInst);
  // Speaking once gives the chatter an instance, which it keeps after the end; the quiet times
  // below are stored in it.
  ASSERT_TRUE(Say(c, kGreet, 600));
  lines_->Report(0, 3);
  for (int i = 0; i < 3; ++i) {
    // Moves the clock and keeps the new time. Steps of 20 s outlast the 8 s of silence, so at 140
    // s the deadline of 128 s set in the round before is over, and the refusal comes from the
    // category again.
    const float now = TULM::Time::g_elapsedTimeInSec += 20.0f;
    EXPECT_FALSE(Say(c, kQuiet, 600, nullptr, 0x80000, true)) << "forcing does not beat the silence";
    EXPECT_FLOAT_EQ(now + 8.0f, c.m_pChatterInst->m_fEarliestPBTime);
  }
  // The last round, at 160 s, set the earliest time to 168 s, so a category that could otherwise
  // speak is held back as well.
  EXPECT_FALSE(Say(c, kGreet, 600)) << "quiet";
  EXPECT_EQ(0u, Instance(0).m_hAudioStream);
}

// A louder line interrupts the speaker's own line, an equal one is refused;
// a line with 4 s of post-playback silence holds off even a louder one for
// 4 s from its start unless forced; once it ends the asset's wait runs from
// its end.
TEST_F(ChatterLine, InterruptionQuietTimesAndForcedLines) {
  W::ChatterAssetContents asset = Asset({Category(kGreet), Category(kTaunt), Category(kQuiet)});
  // Two different waits, 2 s for the asset and 4 s after playback for the quiet category, so the
  // deadlines show which one applied.
  asset.waitMinimum = 2.0f;
  asset.categories[2].postPlaybackSilentSeconds = 4.0f;
  ASSERT_NE(nullptr, lines_->Load(asset, kAssetA));
  CooperativeChatter& c = Coop(kAssetA);
  Heard heard;
  ASSERT_TRUE(Say(c, kGreet, 600, &heard));
  lines_->Report(0, 2);
  const float t0 = TULM::Time::g_elapsedTimeInSec;
  // The first line set the earliest time to 102 s. At 103 s that wait is over, which leaves
  // priority to decide the next two requests.
  TULM::Time::g_elapsedTimeInSec = t0 + 3.0f;  // past the asset's wait of 2 s
  EXPECT_FALSE(Say(c, kTaunt, 600)) << "equal priority";
  ASSERT_TRUE(Say(c, kTaunt, 700)) << "louder";
  // The second request has no requester, so the last call heard belongs to the first line. An
  // interrupted line reports 3, unlike one ended by StopChatter, which reports 4.
  EXPECT_EQ(3, heard.calls.back().second) << "the first line was stopped";
  EXPECT_EQ(700u, Playback().GetChatterPriority(c.m_pChatterInst));
  lines_->Report(0, 3);

  TULM::Time::g_elapsedTimeInSec += 10.0f;
  const float t1 = TULM::Time::g_elapsedTimeInSec;
  ASSERT_TRUE(Say(c, kQuiet, 600));
  // The line starts at 113 s, so the earliest time is 117 s: the category's 4 s applies instead of
  // the asset's 2 s.
  EXPECT_FLOAT_EQ(t1 + 4.0f, c.m_pChatterInst->m_fEarliestPBTime);
  lines_->Report(0, 2);
  // 116.5 s is before 117 s, so even 900 against 600 is refused: the quiet time is checked
  // regardless of how loud the request is.
  TULM::Time::g_elapsedTimeInSec = t1 + 3.5f;
  EXPECT_FALSE(Say(c, kGreet, 900)) << "within 4 s of the start";
  TULM::Time::g_elapsedTimeInSec = t1 + 5.0f;
  lines_->Report(0, 3);
  // Ending at 118 s replaces the deadline with 120 s. The category's 4 s would have given 122 s.
  EXPECT_FLOAT_EQ(t1 + 5.0f + 2.0f, c.m_pChatterInst->m_fEarliestPBTime) << "from the end, whatever the category";
  TULM::Time::g_elapsedTimeInSec = t1 + 5.5f;
  EXPECT_FALSE(Say(c, kGreet, 900));
  // At 118.5 s the plain request was refused just before; the force argument is the single
  // difference that matters here.
  ASSERT_TRUE(Say(c, kGreet, 900, nullptr, 0x80000, true)) << "forced";
  EXPECT_EQ(900u, Instance(0).m_priority);
  // A priority of 900 is below the 2400 from which a line outranks a face-to-face talk.
  EXPECT_FALSE(c.IsSayingChatterAtHigherPriorityThanF2F());
}

// The cries pass the speaker's quiet time.
TEST_F(ChatterLine, CriesPassTheQuietTime) {
  const std::uint32_t cries[] = {ChatterEvent_GetChatterHash(eCHATTER_MESSAGE_THROWN_OFF_LEDGE),
                                 ChatterEvent_GetChatterHash(eCHATTER_MESSAGE_IM_ON_FIRE),
                                 ChatterEvent_GetChatterHash(eCHATTER_MESSAGE_DEATH),
                                 ChatterEvent_GetChatterHash(eCHATTER_MESSAGE_IVE_BEEN_HIT_BY_DESTRUCTIBLE)};
  W::ChatterAssetContents asset = Asset({Category(kGreet)});
  for (std::uint32_t h : cries) asset.categories.push_back(Category(h));
  // The clock does not move in this test, so every request after the first line falls inside these
  // 50 s.
  asset.waitMinimum = 50.0f;
  ASSERT_NE(nullptr, lines_->Load(asset, kAssetA));
  CooperativeChatter& c = Coop(kAssetA);
  ASSERT_TRUE(Say(c, kGreet, 600));
  lines_->Report(0, 3);
  // An ordinary line is refused first, which proves that the quiet time is in force when the cries
  // are tried.
  EXPECT_FALSE(Say(c, kGreet, 600));
  for (std::uint32_t h : cries) {
    EXPECT_TRUE(Say(c, h, 600)) << std::hex << h;
    // Ends each cry before the next one. Otherwise the next, at the same priority, would be
    // refused for not being louder.
    lines_->Report(0, 3);
  }
}

TEST_F(ChatterLine, CategoriesAreLookedUpInTheLoadedAsset) {
  ASSERT_NE(nullptr, lines_->LoadCategories(kAssetA, {kGreet}));
  // A category with no phrases: it exists and can be found, but has nothing to say.
  W::ChatterAssetContents empty = Asset({Category(kTaunt, 0)});
  ASSERT_NE(nullptr, lines_->Load(empty, kAssetB));
  CooperativeChatter& a = Coop(kAssetA);
  EXPECT_TRUE(a.HasChatterCategory(kGreet));
  EXPECT_FALSE(a.HasChatterCategory(kTaunt));
  // A clear id stands for a chatter without an asset; both the lookup and the request have to cope
  // with it.
  CooperativeChatter& none = Coop(guid128_t{TULM::Common::kClear});
  EXPECT_FALSE(none.HasChatterCategory(kGreet));
  EXPECT_FALSE(Say(none, kGreet, 600));
  // An id that was never loaded. The request is refused when the asset isn't found.
  CooperativeChatter& unloaded = Coop(guid128_t{0xC4, 0, 0, 9});
  EXPECT_FALSE(Say(unloaded, kGreet, 600));
  CooperativeChatter& b = Coop(kAssetB);
  // The lookup answers for the category alone, so a true result does not promise that a line can
  // be said.
  EXPECT_TRUE(b.HasChatterCategory(kTaunt));
  EXPECT_FALSE(Say(b, kTaunt, 600)) << "a category without phrases";
  EXPECT_EQ(CHATTER_NOT_PLAYING, b.m_chatterProgress);
  EXPECT_EQ(0u, Instance(0).m_hAudioStream);
}

// A line said at 2400 or more outranks a face-to-face talk; stopping and
// fading end it and tell the requester it was stopped (4), not that it
// ended (3).
TEST_F(ChatterLine, StopAndFadeEndTheLineAndTellTheRequester) {
  ASSERT_NE(nullptr, lines_->LoadCategories(kAssetA, {kGreet}));
  CooperativeChatter& c = Coop(kAssetA);
  Heard heard;
  // The line is forced and non-interruptible, so the mark can be seen cleared by the stop. 2400 is
  // the lowest priority that outranks the talk.
  ASSERT_TRUE(c.SayChatter(speaker_.get(), kGreet, 2400, heard.Functor(), 0x4001C, true, true));
  EXPECT_TRUE(c.IsSayingChatterAtHigherPriorityThanF2F());
  c.StopChatter();
  EXPECT_EQ(CHATTER_NOT_PLAYING, c.m_chatterProgress);
  EXPECT_EQ(0, c.m_bNonInterupt);
  // A plain stop releases the stream at once, in contrast to the fade below.
  EXPECT_EQ(0u, Instance(0).m_hAudioStream);
  ASSERT_FALSE(heard.calls.empty());
  EXPECT_EQ(4, heard.calls.back().second);

  // Moves past any wait the stopped line left, since the next request is not forced.
  TULM::Time::g_elapsedTimeInSec += 50.0f;
  heard.calls.clear();
  ASSERT_TRUE(c.SayChatter(speaker_.get(), kGreet, 600, heard.Functor(), 0, true, false));
  lines_->Report(0, 2);
  // Saved to show that the same stream is still held after the fade has begun.
  const std::uint32_t fading = Instance(0).m_hAudioStream;
  AudioRecording::Clear();
  c.FadeoutChatter(1.5f);
  // For the chatter the line is over as soon as the fade starts, although the stream can still be
  // heard for up to 1.5 s.
  EXPECT_EQ(CHATTER_NOT_PLAYING, c.m_chatterProgress);
  EXPECT_EQ(0, c.m_bNonInterupt) << "not left non-interruptible";
  ASSERT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamStop));
  EXPECT_EQ(fading, Instance(0).m_hAudioStream) << "held until the fade ends";
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::int32_t>>{{fading, 2}, {fading, 4}}), heard.calls);
  // The stream ends when the fade does. The requester already got 4, so this 3 must not be passed
  // on as a second ending.
  lines_->Report(0, 3);
  EXPECT_EQ(2u, heard.calls.size()) << "told once";
}

}  // namespace
