// Speaker layouts, default source azimuths and the azimuth-to-gain tables.
#include <cstring>

#include "sound/snd_internal.h"

// Rows by fold-down target, then source channel count - 1; azimuth / 256.
const std::uint8_t gAzimuthFoldDownLut[4][6][6] = {
    {{0, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
    {{0, 1, 1, 1, 1, 1}, {192, 64, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {192, 64, 192, 64, 1, 1}, {1, 1, 1, 1, 1, 1}, {192, 0, 64, 192, 64, 0}},
    {{0, 1, 1, 1, 1, 1}, {224, 32, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {224, 32, 160, 96, 1, 1}, {1, 1, 1, 1, 1, 1}, {224, 0, 32, 160, 96, 0}},
    {{0, 1, 1, 1, 1, 1}, {224, 32, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {224, 32, 160, 96, 1, 1}, {1, 1, 1, 1, 1, 1}, {224, 0, 32, 160, 96, 0}},
};

// Index 0 is 0xC000 (hard left), 64 is 0 (front) and 127 is 0x3FFF, just short of hard right at
// 0x4000. The values rise along a curve and wrap past 0xFFFF between 63 and 64.
const std::uint16_t sndpantoazimuthtab[128] = {
    0xC000, 0xC007, 0xC016, 0xC02F, 0xC052, 0xC07E, 0xC0B5, 0xC0F5, 0xC13F, 0xC192, 0xC1EF, 0xC256, 0xC2C6, 0xC340, 0xC3C3, 0xC44F,
    0xC4E4, 0xC583, 0xC62A, 0xC6DB, 0xC794, 0xC856, 0xC921, 0xC9F4, 0xCACF, 0xCBB3, 0xCC9E, 0xCD92, 0xCE8D, 0xCF90, 0xD09A, 0xD1AC,
    0xD2C5, 0xD3E4, 0xD50B, 0xD638, 0xD76C, 0xD8A6, 0xD9E5, 0xDB2B, 0xDC77, 0xDDC8, 0xDF1E, 0xE079, 0xE1D9, 0xE33E, 0xE4A7, 0xE615,
    0xE786, 0xE8FB, 0xEA74, 0xEBF0, 0xED6F, 0xEEF1, 0xF076, 0xF1FD, 0xF386, 0xF511, 0xF69E, 0xF82C, 0xF9BB, 0xFB4C, 0xFCDD, 0xFE6F,
    0x0000, 0x0198, 0x0330, 0x04C7, 0x065E, 0x07F4, 0x0988, 0x0B1B, 0x0CAC, 0x0E3B, 0x0FC8, 0x1152, 0x12DA, 0x145F, 0x15E0, 0x175E,
    0x18D8, 0x1A4E, 0x1BC0, 0x1D2E, 0x1E97, 0x1FFB, 0x215A, 0x22B4, 0x2408, 0x2557, 0x269F, 0x27E2, 0x291E, 0x2A53, 0x2B82, 0x2CAA,
    0x2DCB, 0x2EE4, 0x2FF7, 0x3101, 0x3204, 0x32FE, 0x33F1, 0x34DB, 0x35BD, 0x3697, 0x3767, 0x382F, 0x38EE, 0x39A4, 0x3A51, 0x3AF4,
    0x3B8E, 0x3C1F, 0x3CA6, 0x3D24, 0x3D97, 0x3E01, 0x3E61, 0x3EB7, 0x3F04, 0x3F46, 0x3F7E, 0x3FAC, 0x3FD0, 0x3FEA, 0x3FF9, 0x3FFF,
};

namespace {

std::uint8_t* gSpkrTables = nullptr;  // one 256-entry table per output

// Output index -> named channel, by output count (6 = none).
constexpr Snd::Channel kChannelToOutput2[2] = {Snd::CHANNEL_RIGHT, Snd::CHANNEL_LEFT};
// The order follows the speaker angles that SNDI_spkrconfig sets, clockwise from front right: 45,
// 135, 225 and 315 degrees. A change to either order has to be made in both.
constexpr Snd::Channel kChannelToOutput4[4] = {Snd::CHANNEL_RIGHT, Snd::CHANNEL_RIGHTSURROUND,
                                               Snd::CHANNEL_LEFTSURROUND, Snd::CHANNEL_LEFT};
constexpr Snd::Channel kChannelToOutput6[6] = {Snd::CHANNEL_CENTER,        Snd::CHANNEL_RIGHT,
                                               Snd::CHANNEL_RIGHTSURROUND, Snd::CHANNEL_LEFTSURROUND,
                                               Snd::CHANNEL_LEFT,          Snd::CHANNEL_LFE};

}  // namespace

// Picks the layout from the output count, then fills the source direction table. A count other
// than 1, 2, 4 or 6 leaves the earlier target and angles in place.
void SNDI_spkrconfig() {
  using Snd::gSpeakerPositions;
  switch (Snd::gTotalOutputChannels) {
    case 1:
      Snd::gFoldDownTarget = FOLDDOWNTARGET_MONO;
      gSpeakerPositions[0] = 0.0f;
      break;
    case 2:
      Snd::gFoldDownTarget = FOLDDOWNTARGET_STEREO;
      gSpeakerPositions[0] = 90.0f;
      gSpeakerPositions[1] = 270.0f;
      break;
    case 4:
      Snd::gFoldDownTarget = FOLDDOWNTARGET_QUAD;
      gSpeakerPositions[0] = 45.0f;
      gSpeakerPositions[1] = 135.0f;
      gSpeakerPositions[2] = 225.0f;
      gSpeakerPositions[3] = 315.0f;
      break;
    case 6:
      Snd::gFoldDownTarget = FOLDDOWNTARGET_5POINT1;
      gSpeakerPositions[0] = 0.0f;
      gSpeakerPositions[1] = 45.0f;
      gSpeakerPositions[2] = 135.0f;
      gSpeakerPositions[3] = 225.0f;
      gSpeakerPositions[4] = 315.0f;
      break;
    default: break;
  }
  auto& cfg = sndgs.srcchancfg3d;
  std::memset(cfg, 0, sizeof cfg);
  // A stereo source sits at 270 and 90 degrees when there are two outputs, right on the speakers,
  // and at 315 and 45 degrees otherwise.
  if (sndgs.sso.set.outputchannels == 2) {
    cfg[1][0] = 0xC000;
    cfg[1][1] = 0x4000;
  } else {
    cfg[1][0] = 0xE000;
    cfg[1][1] = 0x2000;
  }
  // The three-channel row comes from the caller's settings, reordered: the third setting goes to
  // channel 0, the first to channel 1 and the second to channel 2.
  const auto& v3 = sndgs.sso.set.virtualspkrcfg3d[2];
  cfg[2][0] = v3[2];
  cfg[2][1] = v3[0];
  cfg[2][2] = v3[1];
  const std::uint16_t four[4] = {0xE000, 0x2000, 0xA000, 0x6000};
  const std::uint16_t five[5] = {0xE000, 0, 0x2000, 0xA000, 0x6000};
  const std::uint16_t six[6] = {0xE000, 0, 0x2000, 0xA000, 0x6000, 0};
  // Shorter rows leave the zeros from the memset in their unused columns.
  std::memcpy(cfg[3], four, sizeof four);
  std::memcpy(cfg[4], five, sizeof five);
  std::memcpy(cfg[5], six, sizeof six);
}

void SNDI_equalpower(SNDGAINPAIR* out, float a, float b, float x) {
  constexpr float kToRadians = 2.0f * 3.14159265358979f / 360.0f;
  a *= kToRadians;
  b *= kToRadians;
  x *= kToRadians;
  // theta runs from 0 when x is at b to a quarter turn when x is at a. Sine and cosine then give
  // squares that sum to 1, so the power stays level across the pair. Halfway, both gains are about
  // 0.707. a and b must differ.
  const float theta = (3.14159265358979f / 2.0f) * (x - b) / (a - b);
  out->a = SNDI_sin(theta);
  out->b = SNDI_cos(theta);
}

// Fills, for each output, 256 gains stored as bytes, one for each 256th of a turn, so that a pan
// costs a lookup instead of a sine and a cosine.
std::int32_t SNDI_precalcaztospkrvol() {
  const int n = sndgs.sso.set.outputchannels;
  if (n < 1) return SNDERR_GENERAL;
  SNDSYS_entercritical();
  gSpkrTables = static_cast<std::uint8_t*>(SNDMEMI_allocz(n * 256));
  SNDSYS_leavecritical();
  if (!gSpkrTables) return SNDERR_NOFREESLOT;
  const float* P = Snd::gSpeakerPositions;
  auto table = [](int i) { return gSpkrTables + 256 * i; };
  for (int k = 0; k < 256; ++k) {
    if (n == 1) {
      // With one speaker the direction has no effect; each entry is 127, which reads back as a
      // gain of about 0.498.
      table(0)[k] = 127;
      continue;
    }
    // A direction feeds two neighbouring speakers, so the other outputs have to be zero before
    // place writes its pair.
    for (int i = 0; i < n; ++i) table(i)[k] = 0;
    // Table index to degrees: 64 gives 90 and 128 gives 180.
    const float f = static_cast<float>(k) * 256.0f * 360.0f / 65536.0f;
    auto place = [&](float x, float a, float b, int first, int second) {
      SNDGAINPAIR pair;
      SNDI_equalpower(&pair, a, b, x);
      table(first)[k] = static_cast<std::uint8_t>(SNDI_ftoiround(255.0f * pair.a));
      table(second)[k] = static_cast<std::uint8_t>(SNDI_ftoiround(255.0f * pair.b));
    };
    // Directions before the first speaker lie on the arc that crosses the front. The last
    // speaker's angle is made negative so that the arc has no jump: in stereo, front (0) lies
    // between 90 and -90, and both outputs get 180 of 255. With five or more outputs the first
    // speaker is at 0, so this branch sees just f = 0.
    if (f <= P[0]) {
      if (n >= 5) place(f, P[0], P[1], 0, 1);
      else place(f, P[0], -(360.0f - P[n - 1]), 0, n - 1);
    } else if (f >= P[n - 1]) {
      // The same front arc from its other side, with f made negative too: 337.5 becomes -22.5,
      // halfway between speakers at 0 and -45.
      place(-(360.0f - f), P[0], -(360.0f - P[n - 1]), 0, n - 1);
    } else {
      // A direction exactly on a speaker matches two pairs, and both write the same values: 255
      // for that speaker and 0 for its neighbours.
      for (int i = 0; i + 1 < n; ++i)
        if (P[i] <= f && f <= P[i + 1]) place(f, P[i], P[i + 1], i, i + 1);
    }
  }
  return 0;
}

void SNDI_freespkrtable() {
  SNDSYS_entercritical();
  SNDMEMI_free(gSpkrTables);
  gSpkrTables = nullptr;
  SNDSYS_leavecritical();
}

void SNDI_aztospkrvol(std::int32_t azimuth, float* gains) {
  // The low byte is dropped, so directions resolve to 1.40625 degrees: 0x4000 reads entry 64. The
  // mask wraps angles outside one turn.
  const int k = (azimuth >> 8) & 0xFF;
  const int n = sndgs.sso.set.outputchannels;
  // Without a table the loop does nothing and the caller's gains stay as they were.
  for (int i = 0; i < n && gSpkrTables; ++i) gains[i] = static_cast<float>(gSpkrTables[256 * i + k]) / 255.0f;
  if (Snd::gFoldDownTarget == FOLDDOWNTARGET_5POINT1) gains[5] = 0.0f;
}

std::int32_t SNDI_pantoazimuth(std::int32_t pan) { return sndpantoazimuthtab[SNDI_clipint32(pan, 0, 127)]; }

namespace Snd {

namespace Util {
void SetDefaultAzimuths(CHANPUB* master) {
  const int numchan = master->numchan;
  // The count minus one selects a table row, and the rows cover 1 to 6 channels.
  if (numchan < 1 || numchan > 6) return;
  for (int i = 0; i < numchan; ++i) {
    const int voice = master->voices[i];
    sndgs.chan[voice].azimuth =
        static_cast<std::uint16_t>(gAzimuthFoldDownLut[gFoldDownTarget][numchan - 1][i] * 256);
  }
}
}  // namespace Util

// Returns 6, one past the last output, when the layout lacks the channel. That covers the centre
// on two or four outputs, and any channel in mono, where no row is chosen. The left channel maps
// to output 3 with four outputs.
std::int32_t mapChannelToOutput(Channel channel) {
  const Channel* row = nullptr;
  int count = 0;
  switch (gTotalOutputChannels) {
    case 2: row = kChannelToOutput2, count = 2; break;
    case 4: row = kChannelToOutput4, count = 4; break;
    case 6: row = kChannelToOutput6, count = 6; break;
    default: break;
  }
  for (int i = 0; i < count; ++i)
    if (row[i] == channel) return i;
  return 6;
}

}  // namespace Snd
