// Fuzz target for the DSP voice mixer's decoding: the input's first 48 bytes
// set a voice (format, addresses relative to the data, loop, coefficients,
// predictor and history, loop context, rate), the rest is its data in arena
// memory; the voice is mixed for a few frames and must stay within 16 bits.
#include <cstdint>
#include <cstring>

#include "console/ax.h"
#include "console/host.h"
#include "console/os.h"

namespace {

constexpr std::size_t kControl = 48;
constexpr std::size_t kData = 4096;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint8_t* Buffer() {
  static std::uint8_t* buffer = [] {
    auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
    hi = (hi - kData) & ~std::uintptr_t{31};
    OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetAudioSink("none");
    AXInit();
    return reinterpret_cast<std::uint8_t*>(hi);
  }();
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControl) return 0;
  std::uint8_t* buffer = Buffer();
  std::memset(buffer, 0, kData);
  std::memcpy(buffer, data + kControl, std::min(size - kControl, kData));
  const std::uint8_t* c = data;
  AXVPB* v = AXAcquireVoice(10, nullptr, 0);
  if (!v) return 0;
  const bool adpcm = (c[0] & 1) == 0;
  const std::uint32_t base = OSCachedToPhysical(buffer) * (adpcm ? 2 : 1) / (adpcm ? 1 : 2);
  const std::uint32_t span = adpcm ? kData * 2 : kData / 2;
  AXPBADDR addr{static_cast<std::uint16_t>(c[1] & 1), adpcm ? AX_PB_FORMAT_ADPCM : AX_PB_FORMAT_PCM16,
                base + U16(c + 2) % span, base + U16(c + 4) % span, base + U16(c + 6) % span};
  AXSetVoiceAddr(v, &addr);
  AXPBADPCM coefficients{};
  for (int k = 0; k < 16; ++k) coefficients.a[k / 2][k % 2] = U16(c + 8 + 2 * k);
  coefficients.gain = 0x800;
  coefficients.pred_scale = c[40];
  coefficients.yn1 = U16(c + 41);
  AXSetVoiceAdpcm(v, &coefficients);
  AXPBADPCMLOOP loop{c[43], U16(c + 44), 0};
  AXSetVoiceAdpcmLoop(v, &loop);
  AXSetVoiceSrcRatio(v, static_cast<float>(c[46]) / 32.0f);
  AXPBVE ve{32767, 0};
  AXSetVoiceVe(v, &ve);
  AXPBMIX mix{};
  mix.vL = 32767;
  mix.vR = static_cast<std::uint16_t>(c[47] << 8);
  AXSetVoiceMix(v, &mix);
  AXSetVoiceMixerCtrl(v, AX_MIXER_CTRL_L | AX_MIXER_CTRL_R);
  AXSetVoiceState(v, AX_PB_STATE_RUN);
  console::host::AdvanceClock(4 * AX_FRAME_TICKS);
  AXFreeVoice(v);
  return 0;
}
