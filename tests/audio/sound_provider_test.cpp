// The sound provider: installation (output mode, the registry's lock, a
// platform that does not start), the bank queue, channel slots, stream
// limits, module banks, the master volume switch and shutdown.
#include "audio/sound_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/ulbo_fixture.h"
#include "console/host.h"
#include "sound/module_bank.h"
#include "sound/module_bank_format.h"
#include "sound/snd_internal.h"
#include "sound/sound_fixture.h"
#include "writers/module_bank_writer.h"
#include "writers/sound_bank_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Audio::SoundProviderSND9;

// Builds a bank with a single patch holding one looped tone. The loop runs from 0 to 3199, the
// whole of the 3200 passed to Tone, so a voice started on it does not run out by itself; the
// channel slot test needs that when it expects IsFinished to be false.
std::vector<std::uint8_t> ToneBank() {
  W::SoundTimbreDesc t;
  t.channels = {sound_test::Tone(440, 3200)};
  t.loopStart = 0;
  t.loopEnd = 3199;
  t.rendermode = 0x0004;
  W::SoundBankDesc bank;
  bank.patches = {{{t}}};
  return W::WriteSoundBank(bank);
}

// What OnBank heard, plus the flag that dates it: LoadTone sets returned only after LoadBank is
// back, so beforeReturn stays false unless a callback came from inside the call. Tests keep this
// on their stack, so it dies before the fixture's bank_ does.
struct BankCalls {
  std::vector<TULM::Audio::BankLoadStatus> statuses;
  bool returned = false;
  bool beforeReturn = false;
};

// data must point to a live BankCalls, as it is used without a null check. beforeReturn is only
// ever set, not cleared, so one early callback is enough to mark the whole record.
void OnBank(std::uint32_t, TULM::Audio::BankLoadStatus status, void* data) {
  auto* calls = static_cast<BankCalls*>(data);
  calls->statuses.push_back(status);
  if (!calls->returned) calls->beforeReturn = true;
}

// SetUp does not start the provider. Each test calls Open itself, which leaves room to inject a
// platform failure or choose another sound mode before Init.
class SoundProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetAudioSink("none");
  }
  void TearDown() override {
    // A bank a test left loaded goes back before the library does; its
    // callback's record has already gone.
    bank_.m_sndBank.bankLoadOpts.cbFunc = nullptr;
    // Skipped when a test has already shut down or never got through Init. The result of
    // UnloadBank is not checked, because it is false when bank_ holds no loaded bank.
    if (provider_.IsEnabled()) {
      provider_.UnloadBank(bank_);
      provider_.Shutdown();
    }
    // Drops the settings Open installed, so that one test's sound mode does not carry over into
    // the next.
    console::host::SetSettings(nullptr);
  }
  // The settings go in before Init, which picks the output mode from them. A failed ASSERT here
  // leaves only Open, not the test that called it.
  void Open(std::uint32_t soundMode = OS_SOUND_MODE_STEREO) {
    console::host::ConsoleSettings settings;
    settings.soundMode = soundMode;
    console::host::SetSettings(&settings);
    TULM::Audio::SystemOpts options;
    ASSERT_TRUE(provider_.Init(&allocator_, options));
  }
  // Loads the tone into bank_ and returns its address, or null if LoadBank refused. The bytes and
  // the image are kept in the fixture so that a test can offer the same bank a second time.
  TULM::Audio::SoundBank* LoadTone(BankCalls* calls) {
    bankBytes_ = ToneBank();
    image_ = sound_test::ArenaCopy(bankBytes_);
    TULM::Audio::BankLoadOpts opts;
    opts.cbFunc = OnBank;
    opts.pUserData = calls;
    bank_.m_hBank = 7;
    const bool ok = provider_.LoadBank(image_, static_cast<std::uint32_t>(bankBytes_.size()), 0, 0, bank_, opts);
    calls->returned = true;
    return ok ? &bank_ : nullptr;
  }

  // Declared before provider_, so it is destroyed after it; the provider is given a pointer to it
  // in Open. Its live count must be back at 0 once the provider has shut down.
  ulbo_test::CountingAllocator allocator_;
  SoundProviderSND9 provider_;
  TULM::Audio::SoundBank bank_;
  std::vector<std::uint8_t> bankBytes_;
  void* image_ = nullptr;
};

TEST_F(SoundProviderTest, InstallsMonoOnAMonoConsoleAndSurroundOtherwise) {
  struct Case {
    std::uint32_t setting;
    Snd::OutputMode mode;
  } cases[] = {{OS_SOUND_MODE_MONO, Snd::OUTPUTMODE_MONO},
               {OS_SOUND_MODE_STEREO, Snd::OUTPUTMODE_PROLOGIC2},
               {OS_SOUND_MODE_SURROUND, Snd::OUTPUTMODE_PROLOGIC2}};
  // Three full rounds on the same provider, so this also shows that Init works again after
  // Shutdown and that no round leaves anything behind for the next.
  for (const Case& c : cases) {
    Open(c.setting);
    EXPECT_TRUE(Snd::System::IsInited());
    EXPECT_EQ(Snd::outputmode, c.mode) << c.setting;
    EXPECT_EQ(sndgs.sso.set.voicesmaincpu, 8);
    EXPECT_EQ(sndgs.sso.set.voicesdsp, 32);
    EXPECT_EQ(Snd::gMaxFxBuses, 2);
    EXPECT_FLOAT_EQ(Snd::gMasterVol, 50.0f / 127.0f);
    // The library's lock is the registry's mutex: taking one holds the other.
    EXPECT_EQ(Snd::gMutexLockFn, &Ulbo::LockMutex);
    EXPECT_TRUE(Ulbo::System::IsInited());
    ASSERT_TRUE(provider_.Shutdown());
    EXPECT_FALSE(Snd::System::IsInited());
    EXPECT_FALSE(Ulbo::System::IsInited());
    EXPECT_EQ(allocator_.live, 0);
    // The one reference left is the allocator's own starting count; whatever Init added has been
    // given back.
    EXPECT_EQ(allocator_.refs, 1);
  }
}

TEST_F(SoundProviderTest, APlatformThatDoesNotStartFailsInit) {
  // Has to come before Init, the call it makes fail.
  SNDPLATFORM_injectstartfailure(SNDERR_DRIVER);
  TULM::Audio::SystemOpts options;
  EXPECT_FALSE(provider_.Init(&allocator_, options));
  EXPECT_FALSE(provider_.IsEnabled());
  EXPECT_FALSE(Snd::System::IsInited());
  // Called by hand because IsEnabled is false here and TearDown would skip it. Shutting down after
  // a failed Init must still bring live to 0.
  provider_.Shutdown();
  EXPECT_EQ(allocator_.live, 0);
}

TEST_F(SoundProviderTest, ABankLoadsThroughTheQueueAndCanCallBackBeforeLoadBankReturns) {
  Open();
  BankCalls calls;
  ASSERT_NE(LoadTone(&calls), nullptr);
  EXPECT_TRUE(calls.beforeReturn);
  EXPECT_EQ(calls.statuses, (std::vector<TULM::Audio::BankLoadStatus>{TULM::Audio::BANK_LOAD_COMPLETE}));
  EXPECT_GE(bank_.m_sndBank.hSndBank, 0);
  EXPECT_NE(bank_.m_sndBank.pSndBankHeader, nullptr);
  EXPECT_EQ(provider_.QueuedBanks(), 0u);
  // A bank with a library handle is not loaded twice.
  TULM::Audio::BankLoadOpts opts;
  EXPECT_FALSE(provider_.LoadBank(image_, static_cast<std::uint32_t>(bankBytes_.size()), 0, 0, bank_, opts));
  // Unloaded before the next update: nothing more is reported, the queue stays empty.
  EXPECT_TRUE(provider_.UnloadBank(bank_));
  EXPECT_TRUE(provider_.Update());
  EXPECT_EQ(calls.statuses.size(), 1u);
  EXPECT_EQ(bank_.m_sndBank.hSndBank, -1);
  EXPECT_EQ(provider_.QueuedBanks(), 0u);
  // With the library handle back at -1 there is nothing to unload, so a second call reports false.
  EXPECT_FALSE(provider_.UnloadBank(bank_));
}

TEST_F(SoundProviderTest, ADamagedBankFailsWithItsCallback) {
  Open();
  std::vector<std::uint8_t> bytes = ToneBank();
  // The size passed to LoadBank below is the cut size too, so the load fails on the bank's
  // contents being incomplete and not on a size that disagrees with the buffer.
  bytes.resize(100);
  void* image = sound_test::ArenaCopy(bytes);
  BankCalls calls;
  TULM::Audio::BankLoadOpts opts;
  opts.cbFunc = OnBank;
  opts.pUserData = &calls;
  EXPECT_FALSE(provider_.LoadBank(image, static_cast<std::uint32_t>(bytes.size()), 0, 0, bank_, opts));
  EXPECT_EQ(calls.statuses, (std::vector<TULM::Audio::BankLoadStatus>{TULM::Audio::BANK_LOAD_FAILED}));
  EXPECT_EQ(bank_.m_sndBank.hSndBank, -1);
  EXPECT_EQ(provider_.PendingBank(), nullptr);
  EXPECT_EQ(allocator_.live, 2);  // the provider's heap and the registry's adaptor
}

TEST_F(SoundProviderTest, ChannelSlotsPlayChangeAndStopTheirVoices) {
  Open();
  BankCalls calls;
  TULM::Audio::SoundBank* bank = LoadTone(&calls);
  ASSERT_NE(bank, nullptr);
  // The volume of 200 is above the range and is held to 127 in the slot; it does not make Play
  // fail.
  ASSERT_TRUE(provider_.Play(3, bank, 0, 4096, 0.0f, 200, 10));
  // A reference, not a copy: the checks further down read the slot as SetVolume and Stop have left
  // it.
  const SoundProviderSND9::ChannelSlot& slot = provider_.Slot(3);
  EXPECT_EQ(slot.volume, 127);
  EXPECT_GE(slot.sndPatchHandle, 0);
  EXPECT_FALSE(provider_.IsFinished(3));
  EXPECT_FALSE(provider_.Play(44, bank, 0, 4096, 0.0f, 100, 0));
  EXPECT_TRUE(provider_.Play(3, nullptr, 0, 4096, 0.0f, 100, 0));  // nothing to play: not an error
  // The same pitch twice is sent once.
  EXPECT_TRUE(provider_.SetPitch(3, 6144));
  EXPECT_EQ(sndgs.chan[SNDVOICEI_get(slot.sndPatchHandle)].progpitch, 6144);
  EXPECT_FALSE(provider_.SetPitch(3, 6144));
  TULM::Audio::Volumes v;
  v.abs = 64.0f;
  v.yaw = -1.5707964f;
  // The yaw is a quarter turn to the negative side, -16384 of 65536, which wraps to 49152. An abs
  // of 64 is stored as it is.
  EXPECT_TRUE(provider_.SetVolume(3, v));
  EXPECT_EQ(slot.volume, 64);
  EXPECT_EQ(slot.azimuth, 49152);
  // Release succeeds once per voice, but the slot keeps its handle: Stop still works afterwards,
  // and it is Stop that sets the handle to -1.
  EXPECT_TRUE(provider_.Release(3));
  EXPECT_FALSE(provider_.Release(3));
  EXPECT_TRUE(provider_.Stop(3));
  EXPECT_EQ(slot.sndPatchHandle, -1);
  EXPECT_TRUE(provider_.IsFinished(3));
  EXPECT_TRUE(provider_.IsFinished(44));
  EXPECT_FALSE(provider_.Stop(44));
}

// A full turn is 65536 steps and the result wraps to 16 bits: pi / 2 gives 16384, -pi / 2 gives
// 49152, and 2 * pi gives 65536, which is 0 again. The function is static, so no provider is
// opened.
TEST(SoundProviderAzimuth, RadiansMapToTheLibrarysSixteenBitCircle) {
  const float pi = 3.14159265f;
  struct Case {
    float radians;
    std::uint16_t azimuth;
  } cases[] = {{0.0f, 0}, {-pi / 2, 49152}, {2 * pi, 0}, {pi / 2, 16384}, {pi, 32768}, {-2 * pi, 0}};
  for (const Case& c : cases) EXPECT_EQ(SoundProviderSND9::LibraryAzimuth(c.radians), c.azimuth) << c.radians;
}

TEST_F(SoundProviderTest, StreamLimitsAndTheMasterSwitch) {
  Open();
  // The stream needs its overhead on top of the data, so the buffer is sized from what the
  // provider asks for.
  std::vector<char> buffer(static_cast<std::size_t>(provider_.GetStreamOverhead()) + 102400);
  const int stream = provider_.CreateStream(buffer.data(), static_cast<int>(buffer.size()));
  ASSERT_GE(stream, 0);
  EXPECT_EQ(provider_.CreateStream(nullptr, 100), 0);
  EXPECT_TRUE(provider_.SetStreamVolume(stream, 1.0f));
  EXPECT_FALSE(provider_.SetStreamVolume(stream, 1.01f));
  EXPECT_FALSE(provider_.SetStreamVolume(stream, -0.01f));
  // Both ends are refused: 2047 is too low and 8192 too high, while 8191 is still accepted. Volume
  // differs in that its upper limit, 1.0, is itself allowed.
  EXPECT_FALSE(provider_.SetStreamTimeMultiplier(stream, 2047));
  EXPECT_FALSE(provider_.SetStreamTimeMultiplier(stream, 8192));
  EXPECT_TRUE(provider_.SetStreamTimeMultiplier(stream, 8191));
  EXPECT_FALSE(provider_.SetStreamPitch(stream, 0x4000));
  EXPECT_TRUE(provider_.SetStreamEffectsLevel(stream, 0.5f));  // the effect is off: nothing sent
  EXPECT_FALSE(provider_.SetStreamEffectsLevel(stream, 1.5f));
  EXPECT_TRUE(provider_.RoomInQueue(stream));
  EXPECT_TRUE(provider_.DestroyStream(stream));
  EXPECT_FALSE(provider_.RoomInQueue(stream));
  // The master volume is on or off: 0.9 does not scale the level but silences it, and 1.0 brings
  // back the installed 50 / 127.
  provider_.SetMasterVolume(0.9f);
  EXPECT_FLOAT_EQ(Snd::gMasterVol, 0.0f);
  provider_.SetMasterVolume(1.0f);
  EXPECT_FLOAT_EQ(Snd::gMasterVol, 50.0f / 127.0f);
  char report[256];
  EXPECT_FALSE(provider_.GetReport(nullptr, 10));
  EXPECT_FALSE(provider_.GetReport(report, 0));
  EXPECT_TRUE(provider_.GetReport(report, sizeof report));
  EXPECT_FALSE(provider_.EnableGlobalHardwareEffect(0, 1.0f, nullptr));
  // Succeeds although no software effect was turned on in this test.
  EXPECT_TRUE(provider_.DisableGlobalSoftwareEffect());
}

TEST_F(SoundProviderTest, ModuleBanksComeAndGoThroughTheProviderAndShutdownRemovesThem) {
  Open();
  W::InterfaceTableDesc table;
  table.classes = {"engine"};
  std::vector<std::uint8_t> tableBytes = W::WriteInterfaceTable(table);
  ASSERT_EQ(Ulbo::System::Subscribe(tableBytes.data()), 0);
  W::ModuleDesc m;
  m.className = "engine";
  m.components.assign(16, 0);
  // The layout is worked out before the program is filled in, because the command needs to know
  // where the components will lie.
  const W::ModuleLayout l = W::LayoutModule(m);
  m.program = {{snd_module::kUpdateDestroy, l.components}};
  W::ModuleBankDesc d;
  d.modules = {m};
  const std::vector<std::uint8_t> bytes = W::WriteModuleBank(d);
  void* block = sound_test::ArenaCopy(bytes);
  // Returns the block it is given, so the bank is used where it already lies.
  auto inPlace = [](void* b, std::int32_t, std::int32_t) -> void* { return b; };
  const int handle = provider_.AddModuleBank(block, nullptr, 0, inPlace);
  ASSERT_GE(handle, 1);
  Ulbo::ClassHandle h;
  const Ulbo::InterfaceId id = ulbo_test::Id("engine");
  ASSERT_EQ(h.Set(&id), 0);
  Ulbo::Class* instance = nullptr;
  ASSERT_EQ(Ulbo::Class::CreateInstance(&h, nullptr, &instance), 0);
  EXPECT_EQ(SNDOVRS_numinstances(), 1);
  EXPECT_TRUE(provider_.RemoveModuleBank(handle));
  EXPECT_FALSE(provider_.RemoveModuleBank(handle));
  // The instance is released after its bank has been removed, an order the provider has to cope
  // with.
  instance->Release();
  // The same block can be added again, and gets a higher handle than before, so the removed handle
  // does not come to mean the new bank.
  ASSERT_GE(provider_.AddModuleBank(block, nullptr, 0, inPlace), handle + 1);
  ASSERT_EQ(Ulbo::Class::CreateInstance(&h, nullptr, &instance), 0);
  instance->Release();
  // This time the bank is left in place, and Shutdown has to remove it and the timer.
  ASSERT_TRUE(provider_.Shutdown());
  EXPECT_EQ(SNDOVRS_numbanks(), 0);
  EXPECT_FALSE(SNDOVRS_timerregistered());
  EXPECT_EQ(allocator_.live, 0);
}

}  // namespace
