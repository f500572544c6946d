#pragma once
// The VORNE speech decoder: 12th-order reflection-coefficient synthesis of
// 432-sample frames with a long-term predictor and a coded excitation in
// four subframes (bitstream in vorne_format.h). Output is float samples on
// the 16-bit scale.
#include <cstddef>
#include <cstdint>

#include "sound/vorne_format.h"

namespace Snd {

struct DECODETABLETYPE {
  std::uint8_t state;  // state after the code
  std::uint8_t bits;   // code length
  std::int8_t sample;  // value
};

struct VORNESTATE_LUMETH {
  const std::uint8_t* dataptr;  // next byte to load into the register
  const std::uint8_t* dataend;  // end of the fed data: bytes from here read as 0
  std::uint32_t shiftreg;
  std::int32_t bitcount;
  std::int32_t mode;
  std::int32_t voicing_threshold;
  float stepval[64];
  float coeff[vorne::kOrder];
  float output[vorne::kOrder];
  float history[vorne::kHistory];
  float data[vorne::kFrameSamples];  // directly behind history: one excitation buffer
};

struct MTFSTATE {
  std::uint32_t shiftreg;
  std::uint32_t bufframes;
  std::int32_t doWholeInit;
  MTFSTATE& operator=(const MTFSTATE& other) = default;
};

extern const std::uint8_t bitmask[9];

// The next n bits (0 to 8), first bit lowest.
std::uint32_t getbits(VORNESTATE_LUMETH* state, std::int32_t n);
void discardbits(VORNESTATE_LUMETH* state, std::int32_t n);
// One subframe's excitation values into sample[0], sample[step], ... below
// position 108 (sample points at position 0 plus the first coded offset;
// `start` is that offset).
void readsamples(VORNESTATE_LUMETH* state, std::int32_t voiced, float* sample, std::int32_t step,
                 std::int32_t start = 0);
// The direct-form coefficients a1..a12 of reflection coefficients k0..k11.
void reflectiontodirect(const float* k, float* a);
// Converts `coeff` and runs the synthesis filter over `count` blocks of 12
// samples of `data` from `index`.
void filter(VORNESTATE_LUMETH* state, std::int32_t index, std::int32_t count);
// Decodes one frame into `data`.
void decodemut(VORNESTATE_LUMETH* state);
// Reads the stream header and sets the values below from it.
void readheader(VORNESTATE_LUMETH* state);
// The header's values: mode, threshold from its code, steps from the step
// base and growth codes.
void setheader(VORNESTATE_LUMETH* state, std::int32_t mode, std::int32_t thresholdCode, std::uint32_t base,
               std::uint32_t growth);

class CMTBLKDecf {
 public:
  CMTBLKDecf();
  // Through the decoder sub-library's hooks (LUMETHNew, LUMETHDelete).
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // -1 for null data or while samples of the previous feed remain; else 0.
  std::int32_t Feed(const void* data, std::int32_t size, std::int32_t frames);
  // Hands out up to n samples at *dst (not moved); the number written.
  std::int32_t Decode(float** dst, std::int32_t n);
  MTFSTATE GetState() const { return {mutstate.shiftreg, mbufframes, mdoWholeInit}; }
  void SetState(const MTFSTATE* state, std::int32_t);
  void SetCodecVersion(std::int32_t version) { mCodecVersion = version; }
  // Samples of the current feed still to hand out.
  std::int32_t Remaining() const { return mRemainingSamples; }
  const VORNESTATE_LUMETH& State() const { return mutstate; }

  void initmut(const std::uint8_t* p, VORNESTATE_LUMETH* state, std::int32_t wholeInit);

 private:
  // After a frame of codec version 1: the patch, the next marker, the next frame's bits.
  void NextFrameVersion1();

  VORNESTATE_LUMETH mutstate;
  std::uint32_t mbufframes;
  const std::uint8_t* mpSrc;
  float* mpDst;
  std::int16_t mRawframes;
  std::int16_t mOffset;
  std::int32_t mRemainingSamples;
  std::int32_t mSampleDataSize;
  std::int32_t mdoWholeInit;
  std::int32_t mHasPCMData;
  std::int32_t mCodecVersion;
};

}  // namespace Snd
