#pragma once
// DSP-ADPCM encoder for the console's DSP voices (console/include/console/ax.h
// decodes what it writes).
//
// Data: frames of 8 bytes for 14 samples; byte 0 is the frame header
// {predictor index << 4 | scale shift}, bytes 1..7 hold 14 signed 4-bit
// residuals, high nibble first. A sample decodes as
//   x = clamp16(((r << shift) * 2048 + c1 * yn1 + c2 * yn2 + 1024) >> 11)
// with (c1, c2) = coefficient pair `index` (signed 5.11) and yn1, yn2 the two
// previous outputs. A channel of n samples takes ceil(n / 14) * 8 bytes.
//
// Payloads, big-endian:
//   codebook   (33 bytes): 8 pairs c1, c2 as 16 signed 16-bit values, then the
//              first frame's header byte;
//   loop state (6 bytes): the loop frame's header as a 16-bit value, then yn1
//              and yn2 as the decoder has them just before the loop's first
//              sample, so a second pass decodes as the first.
#include <cstdint>
#include <vector>

namespace console::tools {

inline constexpr int kAdpcmSamplesPerFrame = 14;
inline constexpr int kAdpcmBytesPerFrame = 8;
inline constexpr int kAdpcmCodebookBytes = 33;
inline constexpr int kAdpcmLoopStateBytes = 6;

struct AdpcmChannel {
  std::vector<std::uint8_t> data;
  std::int16_t coefficients[16] = {};
  std::uint8_t initialHeader = 0;
  std::uint16_t loopHeader = 0;
  std::int16_t loopYn1 = 0;
  std::int16_t loopYn2 = 0;

  std::vector<std::uint8_t> Codebook() const;
  std::vector<std::uint8_t> LoopState() const;
};

// Chooses eight coefficient pairs for the channel (pair 0 is {0, 0}) and the
// best pair and scale for every frame by least squared error against the
// decoder. `loopStart` (a multiple of 14, or -1) names the sample whose
// history the loop state keeps.
AdpcmChannel EncodeDspAdpcm(const std::vector<std::int16_t>& samples, int loopStart = -1);

// The decoder's arithmetic, for tests and tools: decodes `count` samples.
std::vector<std::int16_t> DecodeDspAdpcm(const AdpcmChannel& channel, int count);

}  // namespace console::tools
