// The sound library running free on the host's clock. Its output goes to the
// ring sink, drained by a device thread that asks for each audio frame as
// soon as it has taken the last one, so the driver thread may fall behind the
// frames as it can on a busy host, while the game plays and stops sounds on
// both kinds of voice, installs and removes the reverb, and shuts the library
// down and starts it again under the running frames. Under ThreadSanitizer
// the audio callback, the driver thread and the game's calls must never touch
// the same memory unordered.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "sound_fixture.h"
#include "writers/fx_writer.h"

namespace {
using namespace sound_test;
namespace W = quillmoor::writers;

class FreeRunning : public SoundFixture {
 protected:
  void SetUp() override { console::host::SetClockMode(console::host::ClockMode::Real); }
  void TearDown() override {
    SoundFixture::TearDown();
    console::host::SetAudioSink("none");
    console::host::SetClockMode(console::host::ClockMode::Virtual);
  }
};

// The audio device on its own thread: runs a frame, takes it from the ring,
// and goes again, until it is destroyed.
class Device {
 public:
  Device()
      : thread_([this] {
          s16 frame[AX_FRAME_SAMPLES * 2];
          while (!stop_.load()) {
            console::host::RunAudioFrame();
            console::host::PullAudio(frame, AX_FRAME_SAMPLES);
            for (s16 v : frame) peak_ = std::max(peak_.load(), std::abs(static_cast<int>(v)));
            pulled_.fetch_add(1);
          }
        }) {}
  ~Device() {
    stop_.store(true);
    thread_.join();
  }
  // Returns once the device has taken `frames` more frames.
  void Await(std::uint32_t frames) const {
    for (const std::uint32_t from = pulled_.load(); pulled_.load() < from + frames;) std::this_thread::yield();
  }
  std::uint32_t Pulled() const { return pulled_.load(); }
  int Peak() const { return peak_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> pulled_{0};
  std::atomic<int> peak_{0};
  std::thread thread_;
};

W::SoundTimbreDesc LoopedTone(double hz, std::int32_t rendermode) {
  W::SoundTimbreDesc t;
  t.channels = {Tone(hz, 3200, 0.4)};
  t.rendermode = rendermode;
  t.loopStart = 0;
  t.loopEnd = 3199;
  return t;
}

std::int32_t PlayPatch(std::int32_t bank, std::int32_t patch) {
  SNDPLAYOPTS opts;
  SNDplaysetdef(&opts);
  SNDSYS_entercritical();
  const std::int32_t handle = SNDBANK_play(bank, patch, &opts);
  SNDSYS_leavecritical();
  return handle;
}

TEST_F(FreeRunning, TheDeviceHearsTheMixWhileTheGamePlaysChangesTheReverbAndRestarts) {
  W::SoundBankDesc desc;
  desc.patches = {{{LoopedTone(500, 0x0200)}}, {{LoopedTone(300, 0x0004)}}};  // a DSP and a main voice
  W::FxFileDesc reverb;
  reverb.structures[0].units = {{0, 0, 0, 0, 0}, {6, 1, 128, 0, 0}};
  reverb.structures[0].connections = {{0, 1, 1, 1}};
  const std::vector<std::uint8_t> file = W::WriteFxFile(reverb);
  InstallOptions o;
  o.sink = "ring";
  Device device;
  // Each installation lives while the device takes a hundred frames.
  for (int installation = 0; installation < 10; ++installation) {
    Install(o);
    const std::int32_t bank = AddBank(desc);
    ASSERT_GE(PlayPatch(bank, 0), 0);  // both play throughout
    ASSERT_GE(PlayPatch(bank, 1), 0);
    Snd::GlobalFxProcessor* fx = nullptr;
    ASSERT_EQ(Snd::GlobalFxProcessor::CreateInstance(Snd::DEVICE_MAIN, 0, &fx), Snd::RESULT_OK);
    const std::uint32_t first = device.Pulled();
    for (int round = 0; device.Pulled() < first + 100; ++round) {
      const std::int32_t dsp = PlayPatch(bank, 0);
      const std::int32_t main = PlayPatch(bank, 1);
      if (round % 2 == 0) {
        EXPECT_EQ(fx->SetCustom(file.data(), static_cast<std::int32_t>(file.size())), Snd::RESULT_OK);
      } else {
        EXPECT_EQ(fx->Reset(), Snd::RESULT_OK);
      }
      SNDSYS_entercritical();
      if (dsp >= 0) SNDstop(dsp);
      if (main >= 0) SNDstop(main);
      SNDSYS_leavecritical();
    }
    fx->Release();
    // The shutdown comes from inside the critical section, with the driver
    // thread woken meanwhile and waiting for the lock to serve its frames.
    SNDSYS_entercritical();
    device.Await(5);
    EXPECT_EQ(Snd::System::Restore(), Snd::RESULT_OK);
  }
  EXPECT_GT(device.Peak(), 1000) << "the device heard the tones";
}

}  // namespace
