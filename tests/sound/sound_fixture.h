#pragma once
// The sound library installed as the sound provider installs it (8 main-
// processor and 32 DSP voices, four outputs, an 81,920-byte heap) on the
// virtual clock, with banks placed in arena memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/ax.h"
#include "console/host.h"
#include "console/os.h"
#include "sound/snd.h"
#include "sound/snd_internal.h"
#include "writers/sound_bank_writer.h"

namespace sound_test {

// Arena memory for bank images and the silent buffer (taken from the top of
// MEM2 and never given back: the tests use little of it).
inline void* ArenaBlock(std::size_t size) {
  auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
  hi = (hi - size) & ~std::uintptr_t{31};
  OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
  return reinterpret_cast<void*>(hi);
}

inline void* ArenaCopy(const std::vector<std::uint8_t>& bytes) {
  void* p = ArenaBlock(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// A tone of `frames` samples.
inline std::vector<std::int16_t> Tone(double hz, std::size_t frames, double amp = 0.5, double rate = 32000.0) {
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < frames; ++i) s[i] = static_cast<std::int16_t>(std::lround(amp * 32767.0 * std::sin(2 * 3.14159265358979 * hz * i / rate)));
  return s;
}

struct InstallOptions {
  std::int32_t mainVoices = 8;
  std::int32_t dspVoices = 32;
  Snd::OutputMode mode = Snd::OUTPUTMODE_PROLOGIC2;
  bool stealEqual = true;
  const char* sink = "none";
};

class SoundFixture : public ::testing::Test {
 protected:
  void SetUp() override { console::host::SetClockMode(console::host::ClockMode::Virtual); }
  void TearDown() override {
    if (Snd::System::IsInited()) Snd::System::Restore();
  }

  void Install(const InstallOptions& o = {}) {
    console::host::SetAudioSink(o.sink);
    static void* silent = ArenaBlock(1280);
    heap_.assign(81920, 0);
    Snd::Memory::SetHeap(Snd::DEVICE_MAIN, heap_.data(), static_cast<std::int32_t>(heap_.size()));
    Snd::Memory::SetHeap(Snd::DEVICE_HARDWARE, silent, 1280);
    Snd::System::SetVoices(Snd::DEVICE_MAIN, o.mainVoices);
    Snd::System::SetVoices(Snd::DEVICE_HARDWARE, o.dspVoices);
    Snd::System::SetStealEqualPriorityVoices(o.stealEqual);
    Snd::System::SetOutputMode(o.mode);
    ASSERT_EQ(Snd::System::Init(0x00090A01), Snd::RESULT_OK);
    ASSERT_TRUE(Snd::System::IsInited());
  }

  // Validates and adds a bank; the handle.
  std::int32_t AddBank(const quillmoor::writers::SoundBankDesc& desc) {
    const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteSoundBank(desc);
    void* bank = ArenaCopy(bytes);
    char message[160] = {};
    EXPECT_TRUE(SNDBANK_validate(bank, static_cast<std::uint32_t>(bytes.size()), message, sizeof message)) << message;
    std::int32_t handle = -1;
    EXPECT_GE(SNDbankadd(&handle, bank), 0);
    return handle;
  }

  static void Frames(std::uint64_t n) { console::host::AdvanceClock(n * AX_FRAME_TICKS); }

  std::vector<std::uint8_t> heap_;
};

}  // namespace sound_test
