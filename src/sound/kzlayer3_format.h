#pragma once
// The KZLayer3 record framing, shared by the decoder's front end and the
// project's writer. A record is a lead byte (skipped) and one frame of a
// single granule: a header byte (version id 2 bits, sampling rate index 2,
// mode 2, mode extension 2), the granule bit, scfsi (4 bits a channel, MPEG-1
// granule 1 only), the granule's side information per channel as MPEG layer
// III has it, then each channel's part2_3_length bits of main data and
// padding to a byte. After a frame, 0xEE starts a PCM patch: offset and count
// (signed 16-bit big-endian), then count samples per channel, big-endian.
#include <cstdint>

namespace kzlayer3 {

inline constexpr int kGranuleSamples = 576;
// The front end drops this many samples after every open: the encoder's 576
// and the decoder's 529 samples of delay.
inline constexpr int kLatency = 1105;
inline constexpr std::uint8_t kPatchMarker = 0xEE;
inline constexpr int kPatchHeadBytes = 5;  // marker, offset, count
inline constexpr int kMinFeedBytes = 10;

inline constexpr int kVersionMpeg1 = 3, kVersionMpeg2 = 2, kVersionMpeg25 = 0;
inline constexpr std::int32_t kSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Side information field widths per granule and channel.
inline constexpr int kPart23Bits = 12, kBigValuesBits = 9, kGlobalGainBits = 8;
inline constexpr int kScfCompressBits1 = 4, kScfCompressBits2 = 9;  // MPEG-1, MPEG-2 and 2.5
inline constexpr int kBlockTypeBits = 2, kTableSelectBits = 5, kSubblockGainBits = 3;
inline constexpr int kRegion0Bits = 4, kRegion1Bits = 3;
inline constexpr int kScfsiBits = 4;

constexpr std::uint8_t HeaderByte(int version, int rateIndex, int mode, int modeExt) {
  return static_cast<std::uint8_t>(((version & 3) << 6) | ((rateIndex & 3) << 4) | ((mode & 3) << 2) | (modeExt & 3));
}

}  // namespace kzlayer3
