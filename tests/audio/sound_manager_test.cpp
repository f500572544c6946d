// The sound manager, the track layer and the sequencer over an open audio
// system: writer-built sound bank assets played by name, handles, the pool,
// listeners and the 3-D helpers, performances, variations, voices and the
// commands' edge cases, and the unhappy orders of callbacks that stop what
// is calling them.
#include "audio/sound_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/audio_system_fixture.h"
#include "console/os.h"
#include "audio/microphone_manager.h"
#include "audio/mixer.h"
#include "audio/sequence.h"
#include "audio/session_manager.h"
#include "audio/track.h"
#include "audio/ui_sound_interface.h"
#include "audio/voice.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "foundation/rand_float.h"
#include "platform/startup_hooks.h"
#include "sound/voice_memory.h"
#include "sound/sound_fixture.h"
#include "writers/sound_bank_asset_writer.h"
#include "writers/sound_bank_writer.h"

namespace {

using namespace TULM::Audio;
namespace W = quillmoor::writers;

// Compile-time SDBM hash of a name. Tests use it wherever the library takes a hash instead of a
// string: in Play, in FindAudioScript and as a mix category.
constexpr std::uint32_t Hash(const char* s) { return TULM::Common::HashString_SDBM(s); }

// The delay is in milliseconds and counts before the command runs. The ids used most here are 2, a
// key-on whose arg8 is a tone index and whose arg32 is a velocity, and 1, the END of the
// variation.
W::SessionCommandDesc Cmd(std::uint16_t deltime, std::uint8_t id, std::int8_t arg8 = 0, std::int32_t arg32 = 0) {
  return W::SessionCommandDesc{deltime, id, arg8, arg32};
}

// The instrument id has to match the one that Load puts into the bank, 0x100. polyMax limits how
// many performances of the emitter may run at once, and voicePoly how many voice groups one
// performance may hold. Tests overwrite these fields where they need a tighter or wider limit.
W::SessionEmitterDesc Script(const char* name, std::vector<std::vector<W::SessionCommandDesc>> variations) {
  W::SessionEmitterDesc e;
  e.name = name;
  e.instrument = 0x100;
  e.variations = std::move(variations);
  e.polyMax = 8;
  e.voicePoly = 2;
  return e;
}

std::vector<std::uint8_t> BankImage() {
  W::SoundBankDesc bank;
  // The patches are flat signals of 1000, 2000 and 3000, each 800 samples long. Their order
  // matters, because the tones that Load adds refer to them by index 0 to 2.
  for (int p = 0; p < 3; ++p) {
    W::SoundTimbreDesc t;
    t.channels = {std::vector<std::int16_t>(800, static_cast<std::int16_t>(1000 * (p + 1)))};
    t.rendermode = 0x0004;  // main-processor voices
    bank.patches.push_back(W::SoundPatchDesc{{t}});
  }
  return W::WriteSoundBank(bank);
}

// Fixture that opens the audio system for each test and drives it by hand. Nothing advances until
// Tick is called, so what a test sees between two calls happened inside the calls it made itself.
class SoundManagerTest : public audio_test::AudioSystemTest {
 protected:
  void SetUp() override {
    AudioSystemTest::SetUp();
    // Starts the random table from its beginning, so that drawn variations, pitches and
    // attenuations do not depend on which tests ran before this one.
    RandTablePos = 0;
  }
  void TearDown() override {
    // The HOME menu test installs a hook that reports the menu as active. The hooks outlive the
    // fixture object, so without this the next test would render its sounds at full level.
    KZ::ClearStartupHooks();
    AudioSystemTest::TearDown();
  }
  // The pointer is not checked, so this may be used only while the audio system is open, between
  // the base class's SetUp and TearDown.
  ASoundManager& M() { return *ASoundManager::GetSingletonPtr(); }

  // Loads the scripts as one bank asset; the bank's handle.
  std::uint32_t Load(std::vector<W::SessionEmitterDesc> emitters, int tones = 3) {
    W::SoundBankAssetDesc d;
    W::SessionInstrumentDesc ins;
    ins.id = 0x100;
    // Tone i plays patch i. With the default of three tones the highest valid index is 2, which
    // the load-time repair test relies on when it asks for tone 9. More than three would refer to
    // patches that BankImage does not write.
    for (int i = 0; i < tones; ++i) ins.tones.push_back({i, 1.0f});
    d.banks = {{{ins}}};
    d.emitters = std::move(emitters);
    d.bankImage = BankImage();
    const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(d);
    // The library reads bank images where the game loads them: in console memory.
    void* image = sound_test::ArenaCopy(asset);
    BankLoadOpts opts;
    // The callback is a plain function pointer, so the lambda can capture nothing and gets the
    // fixture through pUserData. It runs before LoadBank returns, which means loaded_ is already
    // filled when Load hands back the handle.
    opts.cbFunc = [](std::uint32_t bank, BankLoadStatus status, void* self) {
      static_cast<SoundManagerTest*>(self)->loaded_.push_back({bank, status});
    };
    opts.pUserData = this;
    return M().LoadBank(image, static_cast<std::uint32_t>(asset.size()), opts);
  }
  // A non-bound sound's performance starts at its prime, is stopped by the
  // start request of the first update and starts again at the next one.
  void Settle() { Tick(3); }
  // System::Update takes an absolute time, so the clock is kept in now_ and moved on by 33 ms a
  // frame, about 30 frames a second. Tick(3) on a new fixture passes 1033, 1066 and 1099.
  void Tick(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      now_ += 33;
      System::Update(now_);
    }
  }
  // Null has two meanings here: the handle is no longer valid, or the sound holds its entry but
  // has no performance at the moment, as a looped sound out of range does. Tests that must tell
  // these apart also look at NumUsedEntries.
  Performance* PerfOf(std::uint32_t handle) {
    unsigned char index = 0;
    if (!M().HandleToInstance(handle, index)) return nullptr;
    return M().GetEmitterInstance(index)->pPerformance;
  }
  // Counts the filled slots of the performance's voice array. This is not the same as
  // flags.bits.voicePoly, which counts groups: a stereo group takes two voices.
  unsigned LiveVoices(const Performance* p) {
    unsigned n = 0;
    for (Voice* v : p->voices) n += v != nullptr ? 1 : 0;
    return n;
  }
  // Each call takes a microphone and places it, so a second call in one test gives a second
  // listener and turns off the azimuth calculation. Call it once where a test depends on panning.
  std::uint32_t Listener(const ZwV3d& at) {
    std::uint32_t mic = 0;
    EXPECT_TRUE(MicrophoneManager::GetActiveMicrophone(mic));
    EXPECT_TRUE(MicrophoneManager::SetPosition(mic, at, ZwV3d{0, 0, 0}, 1.0f));
    return mic;
  }

  std::vector<std::pair<std::uint32_t, BankLoadStatus>> loaded_;
  // Tick only ever adds to this, so the time given to the system never runs backwards within a
  // test.
  std::uint32_t now_ = 1000;
};

struct Event {
  std::uint32_t handle;
  TrackCallbackReason reason;
};
// Global because Record is a plain function without access to the fixture. The fixture does not
// empty it, so a test that reads it must clear it before the first event it wants to count.
std::vector<Event> g_events;
// Has the signature of both a status callback, which hears all sounds, and a playback callback set
// in PlaybackOpts, which hears one. The tests use it in both places.
void Record(std::uint32_t handle, TrackCallbackReason reason, void*) { g_events.push_back({handle, reason}); }

TEST_F(SoundManagerTest, LoadBankCallsBackBeforeItReturnsAndPlaysByNameHashAndId) {
  const std::uint32_t bank = Load({Script("blip", {{Cmd(0, 2, 0, 100), Cmd(0, 1)}})});
  ASSERT_NE(0u, bank);
  ASSERT_EQ(1u, loaded_.size()) << "the load completes inside LoadBank";
  EXPECT_EQ(bank, loaded_[0].first);
  EXPECT_EQ(BANK_LOAD_COMPLETE, loaded_[0].second);
  PlaybackOpts opts;
  const std::uint32_t byName = SoundManager::Play("blip", opts);
  const std::uint32_t byHash = SoundManager::Play(Hash("blip"), opts);
  const TULM::Common::guid128_t id{Hash("blip"), Hash("blip"), 0, 0};  // key 2 x the name hash
  const std::uint32_t byId = SoundManager::Play(id, opts);
  EXPECT_NE(0u, byName);
  EXPECT_NE(0u, byHash);
  EXPECT_NE(0u, byId);
  EXPECT_EQ(0u, SoundManager::Play("nothing", opts));
  EXPECT_EQ(0u, SoundManager::Play("default.emx", opts));
  EXPECT_EQ(3u, M().NumUsedEntries()) << "the refused plays took no entry";
  EXPECT_TRUE(M().UnloadBank(bank));
  EXPECT_EQ(0u, M().NumUsedEntries()) << "its sounds end with the bank";
  // The handle died with the first unload, so a second one is refused instead of touching a bank
  // that may since have taken its place.
  EXPECT_FALSE(M().UnloadBank(bank));
}

TEST_F(SoundManagerTest, HandlesArePoolSlotsWithACounterAndTheTwoHundredFiftySeventhPlayFails) {
  // The script waits a second before its END and the test never ticks, so no sound can finish by
  // itself and free an entry while the pool is being filled.
  Load({Script("loop", {{Cmd(1000, 1)}})});
  PlaybackOpts opts;
  std::vector<std::uint32_t> handles;
  for (unsigned i = 0; i < kNumEmitterEntries; ++i) handles.push_back(SoundManager::Play("loop", opts));
  for (std::uint32_t h : handles) ASSERT_NE(0u, h);
  EXPECT_EQ(0u, SoundManager::Play("loop", opts)) << "257th";
  const std::uint32_t old = handles[7];
  // A handle is its slot index and a counter, combined with kSoundHandleKey by exclusive or.
  // Undoing that and keeping the low byte gives the slot: the eighth play into an empty pool sits
  // in slot 7.
  EXPECT_EQ(7u, (old ^ kSoundHandleKey) & 0xFF);
  ASSERT_TRUE(M().StopInstance(static_cast<unsigned char>(7), TRACK_STOP_HARD));
  const std::uint32_t reused = SoundManager::Play("loop", opts);
  EXPECT_EQ(7u, (reused ^ kSoundHandleKey) & 0xFF) << "the lowest free entry";
  EXPECT_NE(old, reused);
  // The slot is the same but the counter has moved on, so the old handle must not reach the new
  // sound. Without the counter this call would change the volume of a stranger.
  EXPECT_FALSE(SoundManager::SetVolume(old, 0.5f)) << "a reused entry's old handle";
  EXPECT_FALSE(SoundManager::Stop(old));
  EXPECT_FALSE(SoundManager::Stop(0));
}

TEST_F(SoundManagerTest, CallbacksHearPrimedAndEndInOrderAndMayStopTheirOwnSound) {
  Load({Script("blip", {{Cmd(0, 2, 0, 100), Cmd(0, 1)}})});
  g_events.clear();
  ASSERT_TRUE(SoundManager::AddStatusCallback(&Record, nullptr));
  EXPECT_FALSE(SoundManager::AddStatusCallback(nullptr, nullptr));
  // A registration is the pair of function and user data. The same function with other data is a
  // different registration, so nothing is removed and Record goes on hearing events.
  EXPECT_FALSE(SoundManager::RemoveStatusCallback(&Record, this)) << "other user data";
  PlaybackOpts opts;
  // A playback callback that stops its own sound when it ends, and stops it
  // again: nothing is told twice.
  opts.cb = [](std::uint32_t handle, TrackCallbackReason reason, void*) {
    // Stops the sound from inside the report of its own end. The sound must already count as ended
    // at this point, or the nested Stop would report END again and call back without limit.
    if (reason == TRACK_CB_END) SoundManager::Stop(handle);
  };
  const std::uint32_t h = SoundManager::Play("blip", opts);
  ASSERT_NE(0u, h);
  // PRIMED is told inside Play, before any update has run, so a callback must be ready to be
  // called before the caller has received the handle from Play.
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(TRACK_CB_PRIMED, g_events[0].reason);
  EXPECT_TRUE(SoundManager::Stop(h));
  ASSERT_EQ(2u, g_events.size());
  EXPECT_EQ(h, g_events[1].handle);
  EXPECT_EQ(TRACK_CB_END, g_events[1].reason);
  EXPECT_TRUE(SoundManager::RemoveStatusCallback(&Record, nullptr));
}

TEST_F(SoundManagerTest, AnEndCallbackThatUnloadsTheBankOfTheSoundsStillPlaying) {
  // The END lies five seconds away, so both sounds are still playing when the test stops the first
  // and neither ends through its own script.
  W::SessionEmitterDesc blip = Script("blip", {{Cmd(0, 2, 0, 100), Cmd(5000, 1)}});
  blip.trackFlags = TrackFlags::kBound;  // a one-shot: it ends with its performance
  const std::uint32_t bank = Load({blip});
  // The callbacks are lambdas without captures and can reach only statics. Statics keep their
  // values if the test is run again in the same process, hence the assignments below.
  static std::uint32_t s_bank;
  static int s_ends;
  s_bank = bank;
  s_ends = 0;
  auto counter = [](std::uint32_t, TrackCallbackReason reason, void*) { s_ends += reason == TRACK_CB_END ? 1 : 0; };
  ASSERT_TRUE(SoundManager::AddStatusCallback(counter, nullptr));
  PlaybackOpts opts;
  // Only the first sound carries this callback. If the second had it too, its end would ask for
  // the same bank to be unloaded again from within the unload, and the expectation in here would
  // fail.
  opts.cb = [](std::uint32_t, TrackCallbackReason reason, void*) {
    if (reason == TRACK_CB_END) {
      EXPECT_TRUE(SoundManager::UnloadBank(s_bank));
    }
  };
  const std::uint32_t a = SoundManager::Play("blip", opts);
  const std::uint32_t b = SoundManager::Play("blip", PlaybackOpts{});
  ASSERT_NE(0u, a);
  ASSERT_NE(0u, b);
  Tick(2);
  ASSERT_NE(nullptr, PerfOf(a));
  ASSERT_NE(nullptr, PerfOf(b));
  unsigned char index = 0;
  ASSERT_TRUE(M().HandleToInstance(a, index));
  // The calls nest: the hard stop reports END for the first sound, its callback unloads the bank,
  // and the unload ends the second sound. StopInstance then returns into a pool whose entries are
  // all gone, so it must not rely on its entry after the callback.
  EXPECT_TRUE(M().StopInstance(index, TRACK_STOP_HARD));
  EXPECT_EQ(0u, M().NumUsedEntries()) << "the unload ended the other sound too";
  EXPECT_EQ(0u, M().NumBanks());
  EXPECT_EQ(2, s_ends) << "each sound's end told once";
  Tick();
  EXPECT_EQ(0u, Sequence_NumLive());
}

TEST_F(SoundManagerTest, ATrackOfTheKindNoGeneratorServesPlaysNothingAndEnds) {
  W::SessionEmitterDesc e = Script("kind1", {{Cmd(0, 2, 0, 100), Cmd(0, 1)}});
  e.trackFlags = TrackFlags::kGenKind1;
  Load({e});
  g_events.clear();
  PlaybackOpts opts;
  opts.cb = &Record;
  const std::uint32_t h = SoundManager::Play("kind1", opts);
  // Play still succeeds for such a track, because the entry is taken before the missing generator
  // matters. The first update then ends the sound, which leaves two events in all, with END as the
  // last.
  ASSERT_NE(0u, h);
  Tick();
  EXPECT_EQ(0u, Sequence_NumLive());
  EXPECT_EQ(0u, M().NumUsedEntries());
  ASSERT_EQ(2u, g_events.size());
  EXPECT_EQ(TRACK_CB_END, g_events[1].reason);
}

TEST_F(SoundManagerTest, DistanceShapesPanningAndDoppler) {
  // Shape 0 at distance 5 gives 1 - 0.25 * 3 = 0.25. At 100 its formula would give 0.25 - 0.05 *
  // 95 = -4.5, so the expected 0 shows the lower limit. Shape 3 goes the other way and rises from
  // 0 at 7 to 0.9 at 8.
  struct Case {
    float distance;
    unsigned shape;
    float level;
  } cases[] = {{2.0f, 0, 1.0f}, {5.0f, 0, 0.25f},  {7.0f, 3, 0.0f}, {7.5f, 3, 0.05f},
               {8.0f, 3, 0.9f}, {3.0f, 2, 0.5f}, {5.0f, 1, 1.0f}, {100.0f, 0, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(c.level, ASoundManager::Attenuation3D(c.distance, 1.0f, c.shape), 1e-5f)
        << c.distance << " shape " << c.shape;
  }
  // These vectors are in the listener's own axes, with z ahead and negative x to the left. The
  // angle is 0 ahead, a quarter turn at the left and half a turn behind.
  const float ahead[1][3] = {{0.0f, 0.0f, 10.0f}};
  const float left[1][3] = {{-10.0f, 0.0f, 0.0f}};
  const float behind[1][3] = {{0.0f, 0.0f, -10.0f}};
  EXPECT_FLOAT_EQ(0.0f, ASoundManager::Panning3D(10.0f, 1, ahead));
  EXPECT_NEAR(1.5707964f, ASoundManager::Panning3D(10.0f, 1, left), 1e-5f) << "grows toward the left";
  EXPECT_NEAR(3.1415927f, ASoundManager::Panning3D(10.0f, 1, behind), 1e-5f);
  EXPECT_FLOAT_EQ(0.0f, ASoundManager::Panning3D(10.0f, 2, left)) << "two listeners";
  EXPECT_FLOAT_EQ(0.0f, ASoundManager::Panning3D(0.5f, 1, left)) << "too close";
  // The current distance. Each call below also passes the distance one frame earlier, and a frame
  // counts as 1/30 s, so a speed in units per second divided by 30 is the change between the two.
  const float now[1] = {100.0f};
  // At exactly 346 units a second the divisor 346 - 346 is 0, so the upper limit of 2 has to apply
  // instead of the division.
  EXPECT_FLOAT_EQ(2.0f, ASoundManager::Doppler3D(now, 1, 100.0f + 346.0f / 30.0f, 1.0f)) << "346 units/s closing";
  // Receding at 1000 units a second would give 346 / 1346, about 0.26, which is held at the lower
  // limit of 0.5.
  EXPECT_FLOAT_EQ(0.5f, ASoundManager::Doppler3D(now, 1, 100.0f - 1000.0f / 30.0f, 1.0f)) << "receding fast";
  EXPECT_FLOAT_EQ(1.0f, ASoundManager::Doppler3D(now, 1, 50.0f, 0.0f)) << "no scale";
  // One unit nearer in a frame is 30 units a second, which gives 346 / 316, about 1.095. This is
  // inside both limits and so checks the formula itself.
  EXPECT_NEAR(346.0f / (346.0f - 30.0f), ASoundManager::Doppler3D(now, 1, 101.0f, 1.0f), 1e-4f);
}

TEST_F(SoundManagerTest, AudibilityIsStrictlyInsideTheRadiusAndTwoListenersKeepTheAzimuth) {
  W::SessionEmitterDesc e = Script("engine", {{Cmd(0, 2, 0, 100), Cmd(1000, 1)}});
  e.flags = EmitterFlags::kPositional;
  e.radius = 10.0f;
  // Looped, so the sound keeps its pool entry while it is out of range and can start again when it
  // comes near. A sound without this flag would be dropped at the first update.
  e.trackFlags = TrackFlags::kLooped;
  Load({e});
  Listener(ZwV3d{0, 0, 0});
  PlaybackOpts opts;
  const std::uint32_t h = SoundManager::Play("engine", opts);
  ASSERT_NE(0u, h);
  ASSERT_TRUE(SoundManager::SetPosition(h, ZwV3d{0, 0, 10.0f}));
  Tick(3);
  EXPECT_EQ(nullptr, PerfOf(h)) << "distance equal to the radius is not audible";
  ASSERT_TRUE(SoundManager::SetPosition(h, ZwV3d{-5.0f, 0, 0}));
  Tick(2);
  ASSERT_NE(nullptr, PerfOf(h));
  unsigned char index = 0;
  ASSERT_TRUE(M().HandleToInstance(h, index));
  EXPECT_GT(PerfOf(h)->distAttn, 0.0f);
  // The listener's view has the sound on its left or right (its own axes).
  const float yaw = M().GetEmitterInstance(index)->yaw;
  // A quarter or three quarters of a turn, since the test does not fix which side the microphone's
  // axes call left.
  EXPECT_TRUE(std::fabs(yaw - 1.5707964f) < 1e-3f || std::fabs(yaw - 4.712389f) < 1e-3f) << yaw;
  Listener(ZwV3d{100, 0, 0});
  // From the first listener the sound has moved from the side to straight ahead or behind. A new
  // calculation would therefore give another angle, and an unchanged yaw proves that none was
  // made.
  ASSERT_TRUE(SoundManager::SetPosition(h, ZwV3d{0, 0, 5.0f}));
  Tick();
  EXPECT_FLOAT_EQ(yaw, M().GetEmitterInstance(index)->yaw) << "not recomputed with two listeners";
  ASSERT_TRUE(SoundManager::SetPosition(h, ZwV3d{0, 0, 50.0f}));
  Tick(3);
  EXPECT_EQ(nullptr, PerfOf(h)) << "out of range: stopped, the looped sound waits";
  EXPECT_EQ(1u, M().NumUsedEntries());
}

// A playing sound that leaves its radius keeps the level its distance curve
// gives out there (shape 0: 1 - 0.25 (d - 2) up to 5, 0.25 - 0.05 (d - 5)
// beyond), and stops only where the curve reaches 0.
TEST_F(SoundManagerTest, ASoundThatJumpsOutOfRangeKeepsItsCurveLevel) {
  W::SessionEmitterDesc e = Script("hum", {{Cmd(0, 2, 0, 100), Cmd(1000, 1)}});
  e.flags = EmitterFlags::kPositional;
  // The radius decides only whether a performance may start. The sound starts at distance 2,
  // inside it, and three of the later steps, 4, 6 and 8, lie outside and must still play.
  e.radius = 3.0f;
  e.trackFlags = TrackFlags::kLooped;
  Load({e});
  Listener(ZwV3d{0, 0, 0});
  PlaybackOpts opts;
  const std::uint32_t h = SoundManager::Play("hum", opts);
  ASSERT_NE(0u, h);
  ASSERT_TRUE(SoundManager::SetPosition(h, ZwV3d{0, 0, 2.0f}));
  Settle();
  ASSERT_NE(nullptr, PerfOf(h));
  // Worked from the curve: 4 gives 1 - 0.25 * 2 = 0.5, 6 gives 0.25 - 0.05 = 0.2, 2.5 gives 1 -
  // 0.125 = 0.875 and 8 gives 0.25 - 0.15 = 0.1. At 12 the curve would be at -0.1, which counts as
  // 0 and stops the sound.
  const struct {
    float distance;
    bool playing;
    float level;
  } steps[] = {{4.0f, true, 0.5f}, {6.0f, true, 0.2f}, {2.5f, true, 0.875f}, {8.0f, true, 0.1f}, {12.0f, false, 0.0f}};
  for (const auto& step : steps) {
    ASSERT_TRUE(SoundManager::SetPosition(h, ZwV3d{0, 0, step.distance}));
    Tick();
    Performance* p = PerfOf(h);
    if (!step.playing) {
      // After one update the record may already be given back or may still be attached in the
      // stopped state. Both mean that the sound has stopped.
      EXPECT_TRUE(p == nullptr || p->state == PERFORMANCE_STATE_STOPPED) << step.distance;
      continue;
    }
    ASSERT_NE(nullptr, p) << step.distance;
    EXPECT_NEAR(step.level, p->distAttn, 1e-5f) << step.distance;
  }
}

TEST_F(SoundManagerTest, AOneShotStartedOutOfRangeIsDroppedAtOnce) {
  W::SessionEmitterDesc e = Script("far", {{Cmd(0, 2, 0, 100), Cmd(0, 1)}});
  e.flags = EmitterFlags::kPositional;
  e.radius = 5.0f;
  // The track has no loop flag, which is the difference from the looped sounds above: out of range
  // there is nothing to wait for, so the entry is freed instead of kept.
  Load({e});
  Listener(ZwV3d{0, 0, 0});
  PlaybackOpts opts;
  const std::uint32_t h = SoundManager::Play("far", opts);
  ASSERT_TRUE(SoundManager::SetPosition(h, ZwV3d{0, 0, 6.0f}));
  Tick();
  EXPECT_EQ(0u, M().NumUsedEntries());
}

TEST_F(SoundManagerTest, VariationSelection) {
  // varsel 3 never repeats across the track's performances; 4 cycles from 0.
  const std::vector<W::SessionCommandDesc> v = {Cmd(0, 2, 0, 100), Cmd(0, 1)};
  // The late END keeps the performance alive through Settle, which covers only about 0.1 s, so its
  // curVarID can still be read.
  const std::vector<W::SessionCommandDesc> held = {Cmd(0, 2, 0, 100), Cmd(5000, 1)};
  W::SessionEmitterDesc random = Script("random", {held, held, held});
  random.varsel = 3;
  random.trackFlags = TrackFlags::kBound;
  W::SessionEmitterDesc cycle = Script("cycle", {v, v, v});
  cycle.varsel = 4;
  cycle.trackFlags = TrackFlags::kLooped;
  Load({random, cycle});
  // No variation has the id -1, so the first pass accepts whichever one is drawn.
  int last = -1;
  // Forty plays make a lucky pass unlikely. Fair draws from three variations with repeats allowed
  // would show no repeat in 39 steps with a chance of (2/3)^39, about one in seven million.
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t h = SoundManager::Play("random", PlaybackOpts{});
    Settle();
    const Performance* p = PerfOf(h);
    ASSERT_NE(nullptr, p) << i;
    EXPECT_NE(last, p->curVarID) << i;
    EXPECT_LT(p->curVarID, 3);
    last = p->curVarID;
    // Frees the entry and ends the performance before the next play. Otherwise the five-second
    // performances would pile up until they reached the emitter's polyMax of 8.
    M().StopInstance(p->pemit, TRACK_STOP_HARD);
  }
  const std::uint32_t h = SoundManager::Play("cycle", PlaybackOpts{});
  Settle();
  Performance* p = PerfOf(h);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, p->curVarID) << "the first pick after allocation, from 0xFF";
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    // 0xFF asks for a choice by the track's own rule instead of a fixed variation. The performance
    // stands at 0, so four calls give 1, 2, then 0 again after the last of the three, then 1.
    Sequence_SetupVariation(p, 0xFF);
    seen.push_back(p->curVarID);
  }
  EXPECT_EQ((std::vector<int>{1, 2, 0, 1}), seen);
}

TEST_F(SoundManagerTest, PitchRampToFourReleasesAndJustBelowKeepsPlaying) {
  W::SessionEmitterDesc e = Script("ramp", {{Cmd(0, 2, 0, 100), Cmd(1000, 1)}});
  e.trackFlags = TrackFlags::kLooped;
  Load({e});
  for (float target : {4.0f, 3.99f}) {
    const std::uint32_t h = SoundManager::Play("ramp", PlaybackOpts{});
    Settle();
    Performance* p = PerfOf(h);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(PERFORMANCE_STATE_PLAYING, p->state);
    // Stands for a restart that is waiting. Reaching the pitch limit must cancel it, or the sound
    // would start again after its release; staying below the limit must leave it alone.
    p->nxtVarID = 0;
    p->pitch = 1.0f;
    // The change is per hundredth of a second, so half a second applies it 50 times. For the
    // target 4 it is 3 / 50 = 0.06, and 1 + 50 * 0.06 lands on 4. For 3.99 it is 0.0598.
    p->deltaPitch = (target - 1.0f) / (100.0f * 0.5f);
    Track_Tick(p, 0.5f);
    if (target == 4.0f) {
      EXPECT_FLOAT_EQ(4.0f, p->pitch);
      EXPECT_EQ(PERFORMANCE_STATE_STOPPING, p->state);
      EXPECT_EQ(0xFF, p->nxtVarID) << "the restart variation is dropped";
    } else {
      EXPECT_NEAR(3.99f, p->pitch, 1e-4f);
      EXPECT_EQ(PERFORMANCE_STATE_PLAYING, p->state);
      EXPECT_EQ(0, p->nxtVarID);
    }
    SoundManager::Stop(h);
    M().StopInstance(p->pemit, TRACK_STOP_HARD);
  }
}

TEST_F(SoundManagerTest, VoiceGroupsLockedDroppedAndAStereoPairThatCannotBeHad) {
  // The script has no key-on, so each voice the performance holds comes from the direct
  // Track_RndrAllocVoices calls below and the counts are exact.
  W::SessionEmitterDesc mono = Script("mono", {{Cmd(0, 1)}});
  mono.voicePoly = 2;
  mono.trackFlags = TrackFlags::kLooped;
  W::SessionEmitterDesc stereo = Script("stereo", {{Cmd(0, 1)}});
  stereo.voicePoly = 2;
  stereo.trackFlags = TrackFlags::kLooped | TrackFlags::kStereo;
  Load({mono, stereo});
  const std::uint32_t hm = SoundManager::Play("mono", PlaybackOpts{});
  Settle();
  Performance* p = PerfOf(hm);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, Track_RndrAllocVoices(p, 100, true));
  ASSERT_NE(nullptr, Track_RndrAllocVoices(p, 100, true));
  // The field counts the groups in use. It has now reached the limit of 2 set in the script, so a
  // further key-on needs one of the two to give way, and locked voices do not.
  EXPECT_EQ(2u, p->flags.bits.voicePoly);
  EXPECT_EQ(nullptr, Track_RndrAllocVoices(p, 100, true)) << "both locked: the third key-on is dropped";
  EXPECT_EQ(2u, LiveVoices(p));
  // Leave exactly one voice free for the stereo pair.
  std::vector<Voice*> held;
  VoiceAllocationInfo info;
  // Locked and looping, so that the allocation for the stereo pair cannot take one of these voices
  // back. They have to stay in use for the pool to remain at one free voice.
  info.initialState = VOICE_STATE_LOCKED;
  info.flags.looping = 1;
  while (Voice_Core().voicePool.nfree > 1) held.push_back(Voice_Alloc(info));
  const std::uint32_t hs = SoundManager::Play("stereo", PlaybackOpts{});
  Settle();
  Performance* s = PerfOf(hs);
  ASSERT_NE(nullptr, s);
  // The pair needs two voices and the pool has one. The first can be had and the second cannot, so
  // the first must go back and the group must not be counted, which the next two checks cover.
  EXPECT_EQ(nullptr, Track_RndrAllocVoices(s, 100, true));
  EXPECT_EQ(0u, s->flags.bits.voicePoly) << "voicePoly unchanged";
  EXPECT_EQ(0u, LiveVoices(s)) << "no voice of the group left behind";
  // No performance owns these voices, so nothing else would give them back.
  for (Voice* v : held) Voice_Delete(v);
}

TEST_F(SoundManagerTest, ASoftStopWithoutVoicesStopsAtOnceAndAKeyOnAtZeroAllocatesNothing) {
  W::SessionEmitterDesc e = Script("silent", {{Cmd(0, 2, 0, 0), Cmd(5000, 0), Cmd(0, 1)}});
  Load({e});
  const std::uint32_t h = SoundManager::Play("silent", PlaybackOpts{});
  Tick(2);
  Performance* p = PerfOf(h);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0u, LiveVoices(p)) << "arg32 0 on a non-looped track";
  // A soft stop normally waits in the stopping state until the voices have released. With no
  // voices there is no release to wait for, so the state must go straight to stopped or the
  // performance would linger.
  Track_RndrStopAllVoices(p, TRACK_STOP_SOFT);
  EXPECT_EQ(PERFORMANCE_STATE_STOPPED, p->state);
}

TEST_F(SoundManagerTest, HomeMenuRendersAtFullLevelAndSendHalfGivesSixtyThree) {
  ASSERT_TRUE(Mixer::AddMixChannel("SFX", "GAME", "sfx"));
  const std::uint32_t sfx = Hash("SFX");
  MixChannel* channel = AMixer::GetSingletonPtr()->GetMixChannel(sfx);
  ASSERT_NE(nullptr, channel);
  // Set well below 1, so that the level the channel gives can be told apart from the full level
  // expected under the HOME menu.
  channel->m_defaultLevel = 0.2f;
  channel->m_fxSend = 0.5f;
  W::SessionEmitterDesc e = Script("hbm", {{Cmd(0, 2, 0, 100), Cmd(1000, 1)}});
  e.mixCategory = sfx;
  e.trackFlags = TrackFlags::kLooped;
  Load({e});
  const std::uint32_t h = SoundManager::Play("hbm", PlaybackOpts{});
  Tick(2);
  Performance* p = PerfOf(h);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(63, TrkCompRvbSendFromDistance(p->pemit, 0.0f));
  float level = 0.0f, pitch = 0.0f;
  ASSERT_TRUE(AMixer::GetSingletonPtr()->GetMixLevels(sfx, 0, level, pitch));
  // Static because the spy is a plain function pointer without captures. The start value of -1 is
  // no possible volume, so a render that never reached the spy would show.
  static float s_volume;
  s_volume = -1.0f;
  // Takes the place of the performance's render function, so the volume that Track_Render worked
  // out can be read directly and no voice is changed.
  auto spy = [](EmitterInstance*, Performance*, float volume, float) {
    s_volume = volume;
    return true;
  };
  p->pfRender = spy;
  Track_Render(p);
  EXPECT_FLOAT_EQ(level, s_volume);
  KZ::StartupHooks hooks;
  hooks.isHBMActive = [] { return true; };
  KZ::SetStartupHooks(hooks);
  Track_Render(p);
  EXPECT_FLOAT_EQ(1.0f, s_volume) << "the HOME menu keeps the channel at full level";
  // Gives the performance a real renderer again, so that the spy does not stay in place for later
  // updates or the teardown.
  Track_SetRenderer(p, 0);
}

TEST_F(SoundManagerTest, PolyMaxStealsTheLeastAudibleByTheMargin) {
  // The older sound is set to 0.5 and the newer to 0.6. Without looping a request as loud as the
  // quietest is enough, so 0.5 succeeds and 0.4 fails. A looped track needs a margin as well: 0.51
  // is too little and 0.53 is enough.
  struct Case {
    bool looped;
    float newAttn;
    bool steals;
  } cases[] = {{false, 0.5f, true}, {false, 0.4f, false}, {true, 0.51f, false}, {true, 0.53f, true}};
  for (const Case& c : cases) {
    W::SessionEmitterDesc e = Script(c.looped ? "polyL" : "poly", {{Cmd(0, 2, 0, 100), Cmd(1000, 1)}});
    e.polyMax = 2;
    e.trackFlags = c.looped ? TrackFlags::kLooped : 0;
    const std::uint32_t bank = Load({e});
    const std::uint32_t older = SoundManager::Play(e.name.c_str(), PlaybackOpts{});
    Settle();
    const std::uint32_t newer = SoundManager::Play(e.name.c_str(), PlaybackOpts{});
    Settle();
    Performance* po = PerfOf(older);
    Performance* pn = PerfOf(newer);
    ASSERT_NE(nullptr, po);
    ASSERT_NE(nullptr, pn);
    // The levels are written by hand after the last update, since another update could work them
    // out afresh. The older performance becomes the least audible and so the one to be replaced.
    po->distAttn = 0.5f;
    pn->distAttn = 0.6f;
    unsigned char index = 0;
    ASSERT_TRUE(M().HandleToInstance(newer, index));
    Performance* got = Sequence_AllocPerf(M().GetEmitterInstance(index), EmitterTrack(M().GetEmitterInstance(index)->pres),
                                          c.newAttn, 0);
    EXPECT_EQ(c.steals, got != nullptr) << c.looped << " " << c.newAttn;
    if (c.steals) {
      // Passes if the older record has lost its commands or is in a state other than playing,
      // since stealing may leave it either way. It fails only when the record is still playing
      // with its commands in place.
      EXPECT_EQ(nullptr, po->cmds == nullptr ? nullptr : (po->state == PERFORMANCE_STATE_PLAYING ? po : nullptr))
          << "the older one was stopped";
      // The record was allocated directly and not through Play, so the test must free it itself.
      Sequence_FreePerf(got);
    }
    ASSERT_TRUE(M().UnloadBank(bank));
  }
}

TEST_F(SoundManagerTest, AFullPoolFreesTheOldestStartedPerformanceNoLouderThanTheRequest) {
  // The script keys no voice in its commands, so the performance pool can be filled without the
  // voice pool running out first.
  W::SessionEmitterDesc e = Script("crowd", {{Cmd(0, 0), Cmd(1000, 1)}});
  e.trackFlags = TrackFlags::kLooped;
  e.polyMax = 255;
  Load({e});
  const std::uint32_t first = SoundManager::Play("crowd", PlaybackOpts{});
  Settle();
  unsigned char index = 0;
  ASSERT_TRUE(M().HandleToInstance(first, index));
  EmitterInstance* inst = M().GetEmitterInstance(index);
  Track* track = EmitterTrack(inst->pres);
  // Remembered so that the instance can be given its own performance again at the end, after the
  // direct allocations made on its behalf.
  Performance* settled = inst->pPerformance;
  ASSERT_NE(nullptr, settled);
  // Fill the pool by hand: every record started, louder than 0.3 except
  // two; detached, so that the emitter's own limit does not count them.
  std::vector<Performance*> perfs;
  while (Sequence_NumLive() < kNumPerformances) {
    Performance* p = Sequence_AllocPerf(inst, track, 0.9f, 0);
    ASSERT_NE(nullptr, p);
    // A record that has only been allocated may not be freed for another request, so the test
    // marks each one as playing to make it a candidate.
    p->state = PERFORMANCE_STATE_PLAYING;
    p->pemit = nullptr;
    perfs.push_back(p);
  }
  // Both of these are quiet enough for a request at 0.3, and an equal level counts. The record at
  // index 5 is quieter, but the one at index 3 is older, so the test shows that age decides and
  // not loudness.
  perfs[3]->distAttn = 0.3f;
  perfs[5]->distAttn = 0.2f;
  inst->pres->polyMax = 255;
  Performance* got = Sequence_AllocPerf(inst, track, 0.3f, 0);
  ASSERT_NE(nullptr, got);
  got->pemit = nullptr;
  EXPECT_EQ(PERFORMANCE_STATE_ALLOCATED, got->state);
  EXPECT_EQ(perfs[3], got) << "the oldest at most 0.3 was freed and its record reused";
  for (Performance* p : perfs) {
    if (p != perfs[5] && p != got) p->distAttn = 0.9f;
  }
  // This is still at 0.2 and the only one of these records quiet enough, but it now counts as not
  // yet started. With all the others at 0.9 the request finds nothing to free and must fail.
  perfs[5]->state = PERFORMANCE_STATE_ALLOCATED;
  got->state = PERFORMANCE_STATE_PLAYING;
  got->distAttn = 0.9f;
  EXPECT_EQ(nullptr, Sequence_AllocPerf(inst, track, 0.3f, 0)) << "only an unstarted one is quiet enough";
  inst->pPerformance = settled;
  // The reused record is the same pointer as the one at index 3, so this loop frees it too, and
  // just once.
  for (Performance* p : perfs) Sequence_FreePerf(p);
}

TEST_F(SoundManagerTest, CommandTimingLoopsAndLoadTimeRepairs) {
  W::SessionEmitterDesc timed = Script("timed", {{Cmd(250, 2, 0, 100), Cmd(5000, 1)}});
  W::SessionEmitterDesc looped = Script("looped", {{Cmd(0, 1)}});
  looped.trackFlags = TrackFlags::kLooped | TrackFlags::kLoopReport;
  W::SessionEmitterDesc reportOnly = Script("report", {{Cmd(0, 1)}});
  reportOnly.trackFlags = TrackFlags::kLoopReport;
  // The instrument has three tones, so tone 9 and tone 50 both become 2. The velocity 200 becomes
  // 127 and the value -5 becomes 0. The command with id 12 stays in the script and must not keep
  // the commands after it from running.
  W::SessionEmitterDesc repaired =
      Script("repaired", {{Cmd(0, 2, 9, 200), Cmd(0, 3, 50), Cmd(0, 4, 0, -5), Cmd(0, 12), Cmd(5000, 1)}});
  W::SessionEmitterDesc noInstrument = Script("none", {{Cmd(0, 2, 9, 100), Cmd(0, 1)}});
  noInstrument.instrument = W::SessionInstrumentDesc{}.id;  // none
  noInstrument.instrument = TULM::Audio::SessionFormat::kNoInstrument;
  Load({timed, looped, reportOnly, repaired, noInstrument});

  // deltime 250 runs in the first tick that has 0.25 s behind it.
  const std::uint32_t ht = SoundManager::Play("timed", PlaybackOpts{});
  Settle();
  auto* pt = static_cast<PerformanceSeq*>(PerfOf(ht));
  ASSERT_NE(nullptr, pt);
  // Settle has already let some time pass, about 0.1 s at most, which is too little to run the
  // command. Setting the timer to 0 makes the tick count below exact.
  pt->cmdTimer = 0.0f;
  int ticks = 0;
  // A tick compares the timer before adding its own time, so the four ticks see 0, 0.1, 0.2 and
  // 0.3, and the last is the first to reach 0.25. The limit of 20 keeps a command that never runs
  // from hanging the test.
  while (LiveVoices(pt) == 0 && ticks < 20) {
    Sequence_Tick(pt, 0.1f);
    ++ticks;
  }
  EXPECT_EQ(4, ticks) << "0.1 + 0.1 + 0.1 reaches 0.25 only on the fourth tick";

  // A looped END of delay 0 becomes 1000 ms and reports each loop.
  g_events.clear();
  PlaybackOpts opts;
  opts.cb = &Record;
  const std::uint32_t hl = SoundManager::Play("looped", opts);
  Settle();
  auto* pl = static_cast<PerformanceSeq*>(PerfOf(hl));
  ASSERT_NE(nullptr, pl);
  EXPECT_EQ(1000, pl->pvarBeg[0].deltime.get());
  // The timer is checked before it grows: a run every 11 ticks of 0.1 s.
  for (int i = 0; i < 33; ++i) Sequence_Tick(pl, 0.1f);
  int loops = 0;
  // Only loop reports are counted, because the list also holds what the playback callback heard
  // when the sound was primed.
  for (const Event& ev : g_events) loops += ev.reason == TRACK_CB_LOOP ? 1 : 0;
  EXPECT_EQ(3, loops) << "once a second";
  EXPECT_EQ(PERFORMANCE_STATE_PLAYING, pl->state);

  // Flag 0x0080 alone with delay 0: at most one END a tick, never endless.
  g_events.clear();
  const std::uint32_t hr = SoundManager::Play("report", opts);
  Settle();
  auto* pr = static_cast<PerformanceSeq*>(PerfOf(hr));
  ASSERT_NE(nullptr, pr);
  // Cleared a second time, because the updates in Settle have already reported loops of their own
  // and the next check counts a single tick.
  g_events.clear();
  EXPECT_TRUE(Sequence_Tick(pr, 0.03f));
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(TRACK_CB_LOOP, g_events[0].reason);

  // Load-time repairs, and an id of 12 skipped.
  const std::uint32_t hp = SoundManager::Play("repaired", PlaybackOpts{});
  Settle();
  auto* pp = static_cast<PerformanceSeq*>(PerfOf(hp));
  ASSERT_NE(nullptr, pp);
  EXPECT_EQ(2, pp->pvarBeg[0].arg8) << "tone limited to ntones - 1";
  EXPECT_EQ(127, pp->pvarBeg[0].arg32.get());
  EXPECT_EQ(2, pp->pvarBeg[1].arg8);
  EXPECT_EQ(0, pp->pvarBeg[2].arg32.get());
  Tick(3);

  // A track without an instrument keeps its commands and plays nothing.
  const std::uint32_t hn = SoundManager::Play("none", PlaybackOpts{});
  for (int i = 0; i < 4; ++i) {
    Tick();
    // Fetched again after each update, since the performance may be given back or replaced in
    // between. Having none at all is accepted too.
    const Performance* none = PerfOf(hn);
    if (none != nullptr) {
      EXPECT_EQ(PERFORMANCE_STATE_ALLOCATED, none->state) << "it never starts";
      EXPECT_EQ(0u, none->flags.bits.voicePoly);
    }
  }
}

TEST_F(SoundManagerTest, HeldPitchFactorRepeatsAndSetPitchNeverPlaysAPooledFactor) {
  // The three key-ons have no delay and so run in the same tick, on three different tones. The
  // voice limit is raised to 4 below, so none of them pushes out another and all three can be
  // compared.
  W::SessionEmitterDesc e = Script("held", {{Cmd(0, 2, 0, 100), Cmd(0, 2, 1, 100), Cmd(0, 2, 2, 100), Cmd(5000, 1)}});
  e.pitchRange = 0.1f;
  e.attnRange = 0.5f;
  e.voicePoly = 4;
  e.trackFlags = TrackFlags::kHoldPitch;
  Load({e});
  const std::uint32_t h = SoundManager::Play("held", PlaybackOpts{});
  Tick(2);
  Performance* p = PerfOf(h);
  ASSERT_NE(nullptr, p);
  std::vector<std::uint32_t> rates;
  std::vector<int> velocities;
  for (Voice* v : p->voices) {
    if (v == nullptr) continue;
    rates.push_back(v->initRate);
    velocities.push_back(v->initVel);
  }
  ASSERT_EQ(3u, rates.size());
  EXPECT_EQ(rates[0], rates[1]);
  EXPECT_EQ(rates[0], rates[2]);
  // 4096 is the rate at a factor of exactly 1, so another value shows that a factor was really
  // drawn. Without this check, three equal rates would also pass with no pitch variation at all.
  EXPECT_NE(4096u, rates[0]);
  EXPECT_TRUE(velocities[0] != velocities[1] || velocities[1] != velocities[2]) << "attenuation still drawn";

  // A pooled record whose modulation holds an old factor: SetPitch leaves
  // the next key-on at its own rate.
  auto* seq = static_cast<PerformanceSeq*>(p);
  // Plants the stale value that a record taken from the pool could carry. If SetPitch passed it
  // on, the next voice would start at rate 0.
  p->voiceMod.rateFac = 0.0f;
  ASSERT_TRUE(SoundManager::SetPitch(h, 1.5f));
  EXPECT_FLOAT_EQ(1.5f, p->pitch);
  // Taken by reference, so the slot itself is emptied after its voice is deleted. Together with
  // the assignments below this puts the performance back to the start of its script, and a tick of
  // no length then runs the key-ons again.
  for (Voice*& v : p->voices) {
    if (v != nullptr) Voice_Delete(v);
    v = nullptr;
  }
  p->flags.bits.voicePoly = 0;
  seq->pcurCmd = seq->pvarBeg;
  seq->cmdTimer = 0.0f;
  seq->prevRandPitchFactor = 0.0f;
  p->curVoice = 0;
  Sequence_Tick(p, 0.0f);
  Voice* first = nullptr;
  for (Voice* v : p->voices) first = first == nullptr ? v : first;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(4096u, first->initRate) << "factor 1.0, not the record's 0";
}

// A bank asset whose one script "step" keys a DSP voice of its one patch.
std::unique_ptr<std::vector<std::uint8_t>> DspStepBankFile() {
  W::SoundBankDesc bank;
  W::SoundTimbreDesc t;
  t.channels = {std::vector<std::int16_t>(3200, 3000)};
  t.rendermode = 0x0200;  // DSP voices
  bank.patches.push_back(W::SoundPatchDesc{{t}});
  W::SoundBankAssetDesc d;
  W::SessionInstrumentDesc ins;
  ins.id = 0x100;
  ins.tones.push_back({0, 1.0f});
  d.banks = {{{ins}}};
  d.emitters = {Script("step", {{Cmd(0, 2, 0, 100), Cmd(300, 1)}})};
  d.bankImage = W::WriteSoundBank(bank);
  // Handed out through a pointer so that a test can overwrite and free the whole file while the
  // bank is in use.
  return std::make_unique<std::vector<std::uint8_t>>(W::WriteSoundBankAsset(d));
}

// The audio data gives a bank asset's memory back as soon as the load
// completes; the DSP voices then read the bank's head, with the sample data
// that travels with it, from the session's region of the pool, which lies in
// console memory.
TEST_F(SoundManagerTest, ADspBankPlaysFromItsRegionAfterItsFileIsGone) {
  AudioConfigBankAssetHeader config{};
  std::snprintf(config.bankName, sizeof config.bankName, "steps");
  // The size is in units of 1024 bytes: a region made from 64 holds 64 * 1024 bytes, as the test
  // of the live bank below checks. The quantity is the number of such regions.
  config.size = 64;
  config.quantity = 2;
  ASSERT_TRUE(System::AddBankConfig(&config));
  ASSERT_TRUE(System::InitSessionPool());
  auto file = DspStepBankFile();
  const std::uint32_t handle = M().LoadBank(file->data(), static_cast<std::uint32_t>(file->size()), BankLoadOpts());
  ASSERT_NE(0u, handle);
  // Overwritten before it is freed, because freed memory often keeps its old contents. A voice or
  // a lookup still reading the file would otherwise go unnoticed.
  std::fill(file->begin(), file->end(), std::uint8_t{0xEE});
  file.reset();
  std::uint8_t type = 0;
  Session* session = nullptr;
  ASSERT_NE(nullptr, ASessionManager::GetSingletonPtr()->FindAudioScript(Hash("step"), type, &session));
  const SoundBank* record = M().GetSoundBank(session);
  ASSERT_NE(nullptr, record);
  const auto* head = reinterpret_cast<const std::uint8_t*>(record->m_sndBank.pSndBankHeader);
  ASSERT_NE(nullptr, head);
  EXPECT_GE(head, static_cast<const std::uint8_t*>(OSGetMEM2ArenaHi())) << "in memory taken from the arena";
  EXPECT_EQ(head, ASessionManager::GetSingletonPtr()->SoundDataAddress(session->pSoundDataRegion, 1));
  const std::uint32_t sound = SoundManager::Play("step", PlaybackOpts());
  ASSERT_NE(0u, sound);
  Settle();
  const Performance* perf = PerfOf(sound);
  ASSERT_NE(nullptr, perf);
  EXPECT_EQ(1u, LiveVoices(perf));
  EXPECT_TRUE(M().UnloadBank(handle));
  EXPECT_EQ(0u, M().NumUsedEntries());
  // A second bank takes the region again and plays from it.
  const std::uint32_t again = Load({Script("blip", {{Cmd(0, 2, 0, 100), Cmd(0, 1)}})});
  ASSERT_NE(0u, again);
  EXPECT_NE(0u, SoundManager::Play("blip", PlaybackOpts()));
  EXPECT_TRUE(M().UnloadBank(again));
}

// Without a region that holds it (no bank configuration), a DSP bank's head
// goes to the voice memory, not to the audio allocator's ordinary blocks.
TEST_F(SoundManagerTest, ADspBankWithoutARegionPlaysFromTheVoiceMemory) {
  auto file = DspStepBankFile();
  // Measured before the load, so that the last check shows the unload gave back exactly what the
  // bank took, whatever was in use beforehand.
  const std::uint64_t before = Snd::VoiceMemory::BytesInUse();
  const std::uint32_t handle = M().LoadBank(file->data(), static_cast<std::uint32_t>(file->size()), BankLoadOpts());
  ASSERT_NE(0u, handle);
  std::fill(file->begin(), file->end(), std::uint8_t{0xEE});
  file.reset();
  std::uint8_t type = 0;
  Session* session = nullptr;
  ASSERT_NE(nullptr, ASessionManager::GetSingletonPtr()->FindAudioScript(Hash("step"), type, &session));
  const SoundBank* record = M().GetSoundBank(session);
  ASSERT_NE(nullptr, record);
  EXPECT_FALSE(record->m_sndBank.bHeaderInRegion);
  EXPECT_TRUE(Snd::VoiceMemory::Owns(record->m_sndBank.pSndBankHeader));
  const std::uint32_t sound = SoundManager::Play("step", PlaybackOpts());
  ASSERT_NE(0u, sound);
  Settle();
  ASSERT_NE(nullptr, PerfOf(sound));
  EXPECT_EQ(1u, LiveVoices(PerfOf(sound)));
  EXPECT_TRUE(M().UnloadBank(handle));
  EXPECT_EQ(before, Snd::VoiceMemory::BytesInUse()) << "the head's block goes back";
}

// The pool asked for again, larger, while a bank lives in the old one: the
// live bank keeps its session and its region, no new bank is given the
// memory its voice reads, and the new pool is carved once it is gone.
TEST_F(SoundManagerTest, ThePoolIsNotCarvedAgainUnderALiveBank) {
  AudioConfigBankAssetHeader config{};
  std::snprintf(config.bankName, sizeof config.bankName, "steps");
  config.size = 64;
  config.quantity = 1;
  ASSERT_TRUE(System::AddBankConfig(&config));
  ASSERT_TRUE(System::InitSessionPool());
  const std::uint32_t first = Load({Script("blip", {{Cmd(0, 2, 0, 100), Cmd(1000, 1)}})});
  ASSERT_NE(0u, first);
  std::uint8_t type = 0;
  Session* session = nullptr;
  ASSERT_NE(nullptr, ASessionManager::GetSingletonPtr()->FindAudioScript(Hash("blip"), type, &session));
  // The region and the head address are noted now and compared again after the refused request and
  // after the second load. Both must stay as they are, because a voice is reading from them.
  const SoundDataRegion* region = session->pSoundDataRegion;
  const char* head = M().GetSoundBank(session)->m_sndBank.pSndBankHeader;
  const std::uint32_t sound = SoundManager::Play("blip", PlaybackOpts());
  ASSERT_NE(0u, sound);
  Settle();
  ASSERT_NE(nullptr, PerfOf(sound));
  EXPECT_EQ(1u, LiveVoices(PerfOf(sound)));

  config.size = 128;
  config.quantity = 2;
  ASSERT_TRUE(System::AddBankConfig(&config));
  EXPECT_FALSE(System::InitSessionPool()) << "kept while a bank lives";
  EXPECT_EQ(1u, ASessionManager::GetSingletonPtr()->NumSessions());
  EXPECT_TRUE(region->claimed);
  // Still the size from the first configuration, 64 and not 128, which shows that the refused call
  // changed nothing in the region itself.
  EXPECT_EQ(64 * 1024, region->soundDataSize);
  // A second bank takes another region and its head lies apart from the
  // first's; the first plays on from its head.
  const std::uint32_t second = Load({Script("other", {{Cmd(0, 2, 0, 100), Cmd(0, 1)}})});
  ASSERT_NE(0u, second);
  Session* other = nullptr;
  ASSERT_NE(nullptr, ASessionManager::GetSingletonPtr()->FindAudioScript(Hash("other"), type, &other));
  EXPECT_NE(region, other->pSoundDataRegion);
  const char* otherHead = M().GetSoundBank(other)->m_sndBank.pSndBankHeader;
  ASSERT_NE(nullptr, otherHead);
  const std::uint32_t headSize = M().GetSoundBank(session)->m_sndBank.sndBankHeaderSize;
  // The two heads do not overlap if the second begins at or after the end of the first, or ends at
  // or before its beginning. Comparing the start addresses alone would miss a partial overlap.
  EXPECT_TRUE(otherHead >= head + headSize || otherHead + M().GetSoundBank(other)->m_sndBank.sndBankHeaderSize <= head);
  EXPECT_EQ(head, M().GetSoundBank(session)->m_sndBank.pSndBankHeader);
  Tick();
  ASSERT_NE(nullptr, PerfOf(sound));
  EXPECT_EQ(1u, LiveVoices(PerfOf(sound)));

  // Both banks have to go, as one that is left would make the pool refuse to be carved again.
  EXPECT_TRUE(M().UnloadBank(second));
  EXPECT_TRUE(M().UnloadBank(first));
  EXPECT_EQ(0u, ASessionManager::GetSingletonPtr()->NumSessions());
  ASSERT_TRUE(System::AddBankConfig(&config));
  EXPECT_TRUE(System::InitSessionPool()) << "carved once the banks are gone";
  EXPECT_EQ(128 * 1024, ASessionManager::GetSingletonPtr()->Pool().dataNodes[1].soundDataSize);
  const std::uint32_t again = Load({Script("other", {{Cmd(0, 2, 0, 100), Cmd(0, 1)}})});
  ASSERT_NE(0u, again);
  EXPECT_NE(0u, SoundManager::Play("other", PlaybackOpts()));
  EXPECT_TRUE(M().UnloadBank(again));
}

TEST_F(SoundManagerTest, LevelCloseEndsEverythingAndForgetsTheBanks) {
  Load({Script("blip", {{Cmd(0, 2, 0, 100), Cmd(1000, 1)}})});
  ASSERT_NE(0u, SoundManager::Play("blip", PlaybackOpts{}));
  Settle();
  EXPECT_EQ(1u, Sequence_NumLive());
  // Closes the level with a sound still playing and the bank still loaded. The close has to end
  // the sound and drop the bank by itself, since the test unloads nothing.
  ASSERT_TRUE(System::LevelClose());
  EXPECT_EQ(0u, M().NumUsedEntries());
  EXPECT_EQ(0u, M().NumBanks());
  EXPECT_EQ(0u, SoundManager::Play("blip", PlaybackOpts{})) << "nothing known any more";
}

// A playback control (the car engine sound) is asked once per sound update
// while it is registered, and mixes by itself through the facade's 3-D
// calculation: a listener 5 units away with a maximum distance of 10 gives
// the curve's level at 5.
TEST_F(SoundManagerTest, PlaybackControlsAreAskedEachUpdateAndMixThroughTheFacade) {
  // The results are kept in members because the call comes from inside System::Update and the test
  // can look at them only afterwards. Volume and send start at -1, so a value that was never
  // written would show.
  struct Engine : Ovrs::IPlaybackControl {
    void CalculatePlaybackAttributes() override {
      ++asked;
      AttnOpts attn;
      attn.spatialize = true;
      attn.maxDistance = 10.0f;
      ok = SoundManager::CalculatePlaybackAttributes(ZwV3d{0, 0, 5.0f}, attn, lastDistance, volume, azimuth, pitch,
                                                     send);
    }
    int asked = 0;
    bool ok = false;
    float lastDistance = 0.0f, volume = -1.0f, azimuth = 0.0f, pitch = 1.0f, send = -1.0f;
  } engine;
  Listener(ZwV3d{0, 0, 0});
  EXPECT_FALSE(Ovrs::RegisterPlaybackControl(nullptr));
  ASSERT_TRUE(Ovrs::RegisterPlaybackControl(&engine));
  Tick(2);
  EXPECT_EQ(2, engine.asked);
  EXPECT_TRUE(engine.ok);
  // At distance 5 the curve gives 1 - 0.25 * 3 = 0.25. The maximum distance of 10 only decides
  // that the sound is heard at all.
  EXPECT_NEAR(0.25f, engine.volume, 1e-5f);
  EXPECT_FLOAT_EQ(5.0f, engine.lastDistance);
  EXPECT_FLOAT_EQ(0.0f, engine.send) << "no mix channel";
  // The registration holds a plain pointer to a local object, so it must be removed before the
  // object goes out of scope, or the next update would call into a dead one.
  EXPECT_TRUE(Ovrs::UnRegisterPlaybackControl(&engine));
  EXPECT_FALSE(Ovrs::UnRegisterPlaybackControl(&engine));
  Tick();
  EXPECT_EQ(2, engine.asked);
}

// The game's user-data callbacks are the sound library's clients: each hears
// the library's description of every user-data block of a bank added and
// removed, until it is removed itself; the library has room for four.
TEST_F(SoundManagerTest, UserDataCallbacksHearTheLibrarysBlocksUntilRemoved) {
  static std::vector<std::pair<int, int>> heard;  // type, first byte
  heard.clear();
  const UserDataCallback hear = [](void* data) {
    const auto* info = static_cast<const SNDUSERDATACBINFO*>(data);
    // The first byte is enough to tell the blocks apart, because the sound below has two blocks of
    // one byte each, 7 and 9.
    heard.emplace_back(info->type, static_cast<const std::uint8_t*>(info->pdata)[0]);
  };
  W::SoundTimbreDesc t;
  t.channels = {std::vector<std::int16_t>(800, 1000)};
  t.userData = {{7}, {9}};
  W::SoundBankDesc desc;
  desc.patches.push_back({{t}});
  const std::vector<std::uint8_t> bytes = W::WriteSoundBank(desc);
  void* image = sound_test::ArenaCopy(bytes);
  auto addAndRemove = [image] {
    std::int32_t bank = -1;
    // Adding and removing are done under the library's lock, as one step that its own processing
    // cannot come between. The image is not used up, so the second round adds the same memory
    // again.
    SNDSYS_entercritical();
    EXPECT_GE(SNDbankadd(&bank, image), 0);
    SNDbankremove(bank);
    SNDSYS_leavecritical();
  };
  ASSERT_TRUE(SoundManager::AddUserDataCB(hear));
  addAndRemove();
  // Type 0 reports a block that was added and type 2 one that was removed. Both blocks are told in
  // their order in the bank, first for the adding and then for the removing.
  const std::vector<std::pair<int, int>> expected = {{0, 7}, {0, 9}, {2, 7}, {2, 9}};
  EXPECT_EQ(expected, heard);
  EXPECT_TRUE(SoundManager::RemoveUserDataCB(hear));
  EXPECT_FALSE(SoundManager::RemoveUserDataCB(hear));
  heard.clear();
  addAndRemove();
  EXPECT_TRUE(heard.empty());
  const UserDataCallback quiet = [](void*) {};
  // The same function may be registered more than once and takes a place each time. All four
  // places are free only because the earlier callback was removed.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SoundManager::AddUserDataCB(quiet)) << i;
  EXPECT_FALSE(SoundManager::AddUserDataCB(hear)) << "the fifth";
  EXPECT_FALSE(SoundManager::AddUserDataCB(nullptr));
}

TEST_F(SoundManagerTest, CalculatePlaybackAttributesWithoutSpatializingLeavesTheValues) {
  AttnOpts attn;
  attn.spatialize = false;
  // Each value differs from what a calculation would be likely to leave, so an overwrite would
  // show. The send is the exception: it is written even without spatializing, and its 9 becomes 0.
  float last = 3.0f, volume = 0.7f, azimuth = 0.4f, pitch = 1.2f, send = 9.0f;
  ASSERT_TRUE(M().CalculatePlaybackAttributes(ZwV3d{1, 2, 3}, attn, last, volume, azimuth, pitch, send));
  EXPECT_FLOAT_EQ(0.7f, volume);
  EXPECT_FLOAT_EQ(0.4f, azimuth);
  EXPECT_FLOAT_EQ(1.2f, pitch);
  EXPECT_FLOAT_EQ(0.0f, send) << "no channel";
}

}  // namespace

namespace {

TEST_F(SoundManagerTest, HomeMenuAndUISoundsReachTheSoundManagerByName) {
  // The script is stored under its full name with the extension, since the interface passes on the
  // name as it is given and the lookup goes by that.
  Load({Script("HOMESE_select.emx", {{Cmd(0, 2, 0, 100), Cmd(0, 1)}})});
  const TULM::Audio::UISoundInterface ui;
  EXPECT_TRUE(ui.PlaySound("HOMESE_select.emx"));
  EXPECT_FALSE(ui.PlaySound("HOMESE_missing.emx"));
  EXPECT_FALSE(ui.PlaySound(nullptr));
  // Only the first request took an entry; the unknown name and the null name were refused before
  // they reached the pool.
  EXPECT_EQ(1u, M().NumUsedEntries());
}

}  // namespace
