// Voices: allocation with priority stealing, the render and cycle timers,
// release, delete and the end procedure; the pool and list containers, the
// tone lookup and the name-to-id helpers.
#include "audio/voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_system_fixture.h"
#include "foundation/hash.h"

namespace {

using namespace TULM::Audio;

// Stands in for the provider's channels: records what the voices asked.
class RecordingProvider : public SoundProviderSND9 {
 public:
  // Logs channel, element, pitch, volume and reverb in that order and drops the float. Tests
  // compare the whole string, so a change of format breaks them.
  bool Play(std::uint16_t channel, SoundBank*, int element, int pitch, float, std::uint8_t volume,
            std::uint8_t reverb) override {
    calls.push_back("play " + std::to_string(channel) + " " + std::to_string(element) + " " +
                    std::to_string(pitch) + " " + std::to_string(volume) + " " + std::to_string(reverb));
    return true;
  }
  bool Stop(std::uint16_t channel) override {
    calls.push_back("stop " + std::to_string(channel));
    return true;
  }
  bool Release(std::uint16_t channel) override {
    calls.push_back("release " + std::to_string(channel));
    return true;
  }
  // The question itself is logged, which lets a test see when a voice is first asked. The answer
  // defaults to true, so a voice ends as soon as it is asked.
  bool IsFinished(std::uint16_t channel) override {
    calls.push_back("finished? " + std::to_string(channel));
    return finished;
  }
  // Volume and pitch changes are accepted without a log entry, so tests that count calls see only
  // starts, stops, releases and end queries.
  bool SetVolume(std::uint16_t, const Volumes&) override { return true; }
  bool SetPitch(std::uint16_t, std::uint32_t) override { return true; }

  std::vector<std::string> calls;
  bool finished = true;
};

// Copies the owner at the moment of the call, because the voice record can be cleared or reused
// afterwards.
struct Ends {
  static inline std::vector<std::pair<std::int32_t, VoiceEndReason>> seen;
  static void Proc(Voice* v, VoiceEndReason reason) { seen.emplace_back(v->userData, reason); }
};

class VoiceTest : public audio_test::AudioSystemTest {
 protected:
  void SetUp() override {
    AudioSystemTest::SetUp();
    // Must be read before the fake is created, since creating it replaces the singleton.
    real_ = ISoundProvider::GetSingletonPtr();
    fake_ = new RecordingProvider;  // published in place of the real provider
    Ends::seen.clear();
    tone_.bankElementID = 3;
    mod_ = VoiceModulation{};
    mod_.vols.abs = 100.0f;
    mod_.rvbSend = 40;
  }
  void TearDown() override {
    // The fake goes first and the real provider is put back afterwards, so nothing the fake's
    // destructor does to the singleton can last. The base TearDown then shuts down with the
    // provider it started with.
    delete fake_;
    ISoundProvider::s_pSingleton = real_;
    AudioSystemTest::TearDown();
    ISoundProvider::s_pSingleton = nullptr;
  }
  // Voices start as released by default, which makes them candidates for stealing and lets
  // Voice_Cycle end them. The owner becomes userData, the number that Ends reports.
  Voice* Alloc(std::int32_t owner, std::uint8_t priority, VoiceState state = VOICE_STATE_RELEASED,
               bool looping = false) {
    VoiceAllocationInfo info;
    info.flags.looping = looping ? 1 : 0;
    info.userData = owner;
    info.priority = priority;
    info.initialState = state;
    info.endProc = &Ends::Proc;
    return Voice_Alloc(info);
  }
  std::uint32_t Free() const { return Voice_Core().voicePool.nfree; }

  ISoundProvider* real_ = nullptr;
  RecordingProvider* fake_ = nullptr;
  Tone tone_{};
  VoiceModulation mod_{};
};

TEST_F(VoiceTest, StealsOnlyWithEightOrFewerFreeVoices) {
  std::vector<Voice*> held;
  // The 35 voices leave 9 of 44 free, one above the limit for stealing. Their priorities repeat
  // 60, 59, 58, so the ones lowered below stand out.
  for (int i = 0; i < 35; ++i) held.push_back(Alloc(100 + i, static_cast<std::uint8_t>(60 - i % 3)));
  ASSERT_EQ(9u, Free());
  Voice* low = held[5];
  // held[5] belongs to owner 105. At priority 10 it would be the victim of a request at 50, yet
  // with 9 voices free the next allocation must leave it alone.
  low->priority = 10;
  ASSERT_NE(nullptr, Alloc(1, 50));
  EXPECT_TRUE(Ends::seen.empty()) << "9 free: no stealing";
  ASSERT_EQ(8u, Free());
  held[7]->flags.looping = 1;
  // This voice now has the lowest priority of all, so only its looping flag can keep it from being
  // chosen instead of held[5].
  held[7]->priority = 1;  // looping voices are never stolen
  ASSERT_NE(nullptr, Alloc(2, 50));
  ASSERT_EQ(1u, Ends::seen.size());
  EXPECT_EQ(105, Ends::seen[0].first) << "the lowest-priority released voice of another owner";
  EXPECT_EQ(VOICE_END_REASON_STOLEN, Ends::seen[0].second);
  EXPECT_EQ(0, low->userData) << "the victim was deleted (owner forgotten)";
}

TEST_F(VoiceTest, WithNoFreeVoiceTheStolenRecordIsReusedOneFrameLater) {
  // Looping voices are never stolen: the pool fills up without stealing.
  std::vector<Voice*> all;
  for (unsigned i = 0; i < kNumVoices; ++i)
    all.push_back(Alloc(static_cast<std::int32_t>(i + 1), 40, VOICE_STATE_RELEASED, true));
  ASSERT_EQ(0u, Free());
  ASSERT_TRUE(Ends::seen.empty());
  // Makes exactly one voice eligible. Its priority equals that of the new request, 40 against 40,
  // so a tie is enough to steal.
  all[10]->flags.looping = 0;
  Voice* v = Alloc(999, 40);
  ASSERT_EQ(all[10], v) << "the victim's record itself";
  ASSERT_EQ(1u, Ends::seen.size());
  EXPECT_EQ(VOICE_END_REASON_STOLEN, Ends::seen[0].second);
  EXPECT_EQ(1u, v->flags.stolen);
  EXPECT_EQ(999, v->userData);
  const std::uint16_t channel = v->chandle;
  // The channel is silenced during the allocation itself, before the new owner starts anything.
  EXPECT_EQ("stop " + std::to_string(channel), fake_->calls.back());
  Voice_Start(v, &tone_, &mod_, 1.0f, 100, 0);
  fake_->calls.clear();
  ASSERT_TRUE(Voice_Render(v, &mod_));
  // A stolen voice lets one render pass without a call to the provider, and the next one plays.
  EXPECT_TRUE(fake_->calls.empty()) << "one frame of silence";
  ASSERT_TRUE(Voice_Render(v, &mod_));
  ASSERT_EQ(1u, fake_->calls.size());
  // 3 is the bank element from tone_ and the final 40 is the reverb send from mod_.
  EXPECT_EQ("play " + std::to_string(channel) + " 3 4096 100 40", fake_->calls[0]);
}

TEST_F(VoiceTest, OneShotIsFirstAskedAboutItsEndTwoUpdatesLater) {
  Voice* v = Alloc(7, 50);
  Voice_Start(v, &tone_, &mod_, 0.5f, 100, 0);
  int asked = -1;
  // Each turn is one update, a render followed by a cycle. The loop stops at the first query, so
  // asked holds 2 when updates 0 and 1 passed without one.
  for (int update = 0; update < 5 && asked < 0; ++update) {
    fake_->calls.clear();
    // Answering no keeps the voice alive after the query, so its end can be checked separately
    // below.
    fake_->finished = false;
    Voice_Render(v, &mod_);
    Voice_Cycle();
    for (const std::string& c : fake_->calls)
      if (c.rfind("finished?", 0) == 0) asked = update;
  }
  EXPECT_EQ(2, asked);
  fake_->finished = true;
  Voice_Render(v, &mod_);
  Voice_Cycle();
  ASSERT_EQ(1u, Ends::seen.size());
  EXPECT_EQ(VOICE_END_REASON_NATURAL, Ends::seen[0].second);
  EXPECT_EQ(kNumVoices, Free());
}

TEST_F(VoiceTest, DeletedVoiceOwnerIsNotToldAndLockedVoicesWait) {
  Voice* locked = Alloc(8, 50, VOICE_STATE_LOCKED);
  Voice* deleted = Alloc(9, 50);
  // Deleting forgets the owner, so the slot returns to the pool without the end procedure being
  // called.
  Voice_Delete(deleted);
  for (int i = 0; i < 3; ++i) Voice_Cycle();
  EXPECT_TRUE(Ends::seen.empty()) << "the deleted voice went back silently; the locked one is held";
  EXPECT_EQ(kNumVoices - 1, Free());
  // Releasing only changes the state and sets the flag; the following Voice_Cycle ends the voice
  // and tells owner 8.
  Voice_Release(locked);
  EXPECT_EQ(VOICE_STATE_RELEASED, locked->state);
  EXPECT_EQ(1u, locked->flags.released);
  Voice_Cycle();
  ASSERT_EQ(1u, Ends::seen.size());
  EXPECT_EQ(8, Ends::seen[0].first);
}

TEST_F(VoiceTest, NoReverbVoiceStartsWithSendZeroAndMissingToneFails) {
  VoiceAllocationInfo info;
  info.flags.noReverb = 1;
  Voice* v = Voice_Alloc(info);
  Voice_Start(v, &tone_, &mod_, 1.0f, 100, 0);
  ASSERT_TRUE(Voice_Render(v, &mod_));
  // The last number is 0 although mod_ asks for a send of 40: the voice's own flag wins.
  EXPECT_EQ("play " + std::to_string(v->chandle) + " 3 4096 100 0", fake_->calls.back());
  Voice* w = Alloc(3, 10);
  // Starting without a tone is accepted, and the failure shows up in Voice_Render. A null voice or
  // null modulation fails there in the same way.
  Voice_Start(w, nullptr, &mod_, 1.0f, 100, 0);
  EXPECT_FALSE(Voice_Render(w, &mod_));
  EXPECT_FALSE(Voice_Render(nullptr, &mod_));
  EXPECT_FALSE(Voice_Render(w, nullptr));
}

TEST_F(VoiceTest, KillOrphansStopsReleasedVoicesWithoutOwner) {
  VoiceAllocationInfo info;
  // The default allocation info names no owner, which is what makes this voice an orphan.
  Voice* orphan = Voice_Alloc(info);
  Voice_Start(orphan, &tone_, &mod_, 1.0f, 100, 0);
  Voice_Render(orphan, &mod_);
  // The channel claims to be still playing, so the stop cannot be put down to a natural end.
  fake_->finished = false;
  fake_->calls.clear();
  Voice_KillOrphanedVoices();
  Voice_Cycle();
  EXPECT_EQ("stop " + std::to_string(orphan->chandle), fake_->calls.back());
  fake_->calls.clear();
  Voice_Cycle();
  // rfind with position 0 tests for a prefix. A second cycle must not stop the channel again.
  for (const std::string& c : fake_->calls) EXPECT_NE(0u, c.rfind("stop", 0)) << "the flag is cleared";
}

TEST_F(VoiceTest, PoolGivesSlotsInAddressOrder) {
  TPool_S pool{};
  ASSERT_TRUE(UPool_Init(&pool, 3, 24, nullptr, nullptr, 0));
  std::uint8_t* a = reinterpret_cast<std::uint8_t*>(UPool_Alloc(&pool));
  std::uint8_t* b = reinterpret_cast<std::uint8_t*>(UPool_Alloc(&pool));
  std::uint8_t* c = reinterpret_cast<std::uint8_t*>(UPool_Alloc(&pool));
  // Slots of 24 bytes follow one another: a at the start, b at 24 and c at 48. The fourth request
  // gets null because the pool does not grow.
  EXPECT_EQ(a + 24, b);
  EXPECT_EQ(b + 24, c);
  EXPECT_EQ(nullptr, UPool_Alloc(&pool));
  EXPECT_EQ(0u, pool.nfree);
  UPool_Free(&pool, reinterpret_cast<TListSglLink_S*>(b));
  // With the pool otherwise full, the slot just freed is the only one to give out.
  EXPECT_EQ(b, reinterpret_cast<std::uint8_t*>(UPool_Alloc(&pool)));
  UPool_Exit(&pool);
  EXPECT_EQ(nullptr, pool.slotBuff);
}

TEST(AudioContainers, ListUnlinksHeadTailOnlyAndMiddle) {
  TListDbl list;
  TListDblLink_S n[3];
  UList_Reset(&list, 3);
  // The pushes build the order n[0], n[1], n[2]. The links belong to the caller, and deleting only
  // unhooks them.
  UList_PushTail(&list, &n[1]);
  UList_PushHead(&list, &n[0]);
  UList_PushTail(&list, &n[2]);
  EXPECT_EQ(3, list.nitems);
  UList_DeleteAt(&list, &n[1]);
  EXPECT_EQ(&n[2], list.phead->pnext);
  // n[0] is the head, so phead must move on to n[2], which is then both head and tail. Removing it
  // has to clear both ends.
  UList_DeleteAt(&list, &n[0]);
  EXPECT_EQ(&n[2], list.phead);
  UList_DeleteAt(&list, &n[2]);
  EXPECT_EQ(nullptr, list.phead);
  EXPECT_EQ(nullptr, list.ptail);
  EXPECT_EQ(0, list.nitems);
}

TEST(AudioContainers, ToneLookupAndNameIds) {
  // Room for the head and exactly two tones. The alignment allows the bytes to be read as an
  // Instrument.
  alignas(4) std::uint8_t bytes[SessionFormat::kInstrumentHeadSize + 2 * SessionFormat::kToneSize] = {};
  auto* instrument = reinterpret_cast<Instrument*>(bytes);
  instrument->ntones = 2;
  // Tone 1 lies after the 4-byte head and one tone of 148 bytes, at byte 152.
  EXPECT_EQ(reinterpret_cast<Tone*>(bytes + 4 + 148), Instrument_GetTone(instrument, 1));
  EXPECT_EQ(nullptr, Instrument_GetTone(instrument, 2)) << "index == ntones";
  EXPECT_EQ(nullptr, Instrument_GetTone(nullptr, 0));
  EXPECT_EQ(nullptr, Instrument_GetTone(NoInstrument(), 0));

  struct Case {
    const char* name;
    std::uint32_t id;
  };
  for (const Case& c : {Case{"sfx\\ui\\blip.emx", TULM::Common::HashString_SDBM("blip.emx")},
                        Case{"sfx\\ui\\", 0u}, Case{"blip.emx", 0u}, Case{"", 0u}}) {
    EXPECT_EQ(c.id, FilenameToAGuid(c.name)) << c.name;
  }
  // StringToAGuid hashes the whole string and needs no path in it.
  EXPECT_EQ(TULM::Common::HashString_SDBM("Blip"), StringToAGuid("Blip"));
}

}  // namespace
