#pragma once
// KZXA block ADPCM: blocks of 28 samples, coded (15 bytes: filter and shift,
// then 28 four-bit codes, high nibble first) or raw (61 bytes: 0xEE, two
// big-endian history values, 28 big-endian samples). Shared by the decoder
// and the project's encoder.
#include <cstddef>
#include <cstdint>

namespace kzxa {

inline constexpr std::int32_t kBlockSamples = 28;
inline constexpr std::int32_t kCodedBlockBytes = 15;
inline constexpr std::int32_t kRawBlockBytes = 61;
inline constexpr std::uint8_t kRawMarker = 0xEE;
inline constexpr int kFilters = 4;
// Prediction coefficients (c1, c2) by filter index.
inline constexpr float kFilterCoef[kFilters][2] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}};
// Packets of format revision 2 or lower begin with two big-endian history
// values (the newest sample first).
inline constexpr std::int32_t kPacketHistoryBytes = 4;

}  // namespace kzxa

namespace Snd {

struct XAFSTATE {
  float sample1, sample2;
};

struct KZXAVARSF {
  std::int32_t residual;        // decoded samples of a partly used block still to hand out
  std::int32_t numsamples;      // samples of the current feed still to decode
  std::int32_t sampledatasize;  // bytes of the current feed
  float* presidue;              // next residual sample inside xablock
  float xablockprev[2];
  float xablock[30];  // two history places, then one decoded block
};

struct MXAPACKETF {
  std::int32_t numframes;
  float sample1, sample2;  // newest and second newest decoded sample
  const std::uint8_t* psrc;
  float* pdst;
};

// Decodes `blocks` whole blocks from xap.psrc to xap.pdst with the history in
// xap; advances both pointers. Bytes are read only below `end`: a block that
// does not fit decodes as silence and ends the data.
void decodexac(MXAPACKETF* xap, std::int32_t blocks, const std::uint8_t* end);

class CKZXABLKDecf {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // -1 when data is null or frames of the previous feed remain; 0 otherwise
  // (the predictor history is kept).
  std::int32_t Feed(const void* data, std::int32_t size, std::int32_t frames);
  // Decodes up to n samples of the feed to *pdst; the number written.
  std::int32_t Decode(float** pdst, std::int32_t n);
  XAFSTATE GetState() const { return {xap.sample1, xap.sample2}; }
  void SetState(const XAFSTATE* state) {
    xap.sample1 = state->sample1;
    xap.sample2 = state->sample2;
  }
  // Samples of the current feed still to decode.
  std::int32_t Remaining() const { return xav.numsamples; }

 private:
  KZXAVARSF xav{};
  MXAPACKETF xap{};
  const std::uint8_t* pend_ = nullptr;  // end of the fed bytes
};

// Decoder sub-library memory and copy hooks.
using LUMETHNEWFN = void* (*)(std::int32_t size);
using LUMETHDELETEFN = void (*)(void* p);
extern LUMETHNEWFN LUMETHNew;
extern LUMETHDELETEFN LUMETHDelete;
extern void (*gpMemCpy)(void* dst, const void* src, unsigned long count);
void LUMETHSetNew(LUMETHNEWFN fn);
void LUMETHSetDelete(LUMETHDELETEFN fn);
namespace Lumeth::System {
std::int32_t SetMemCpy(void (*fn)(void* dst, const void* src, unsigned long count));
}

}  // namespace Snd
