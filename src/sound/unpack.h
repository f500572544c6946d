#pragma once
// The PCM16 and KZXA unpackers: filter units at the far end of a voice's
// chain that turn its stored or packet-fed data into float samples.
#include <cstdint>

#include "sound/kzxa.h"
#include "sound/mixer.h"

// Fields marked host bound what the unpacker may read of its data.
struct UNPACKFSTATE {
  SFILTERNODE sfn;
  const std::uint8_t* psample;
  std::int32_t curframe;
  std::uint32_t totalframes;
  std::int32_t bits16;
};

struct UNPACKLFSTATE {
  SFILTERNODE sfn;
  const std::uint8_t* psample;
  std::int32_t curframe;
  std::int32_t sustainstart;
  std::uint32_t sustainend;
  std::int32_t bits16;
};

struct UNPACKPFSTATE {
  SFILTERNODE sfn;
  const std::uint8_t* psample;
  std::int32_t totalframes;
  std::int32_t curframe;
  std::int32_t packetinstancehandle;
  std::int32_t prevframesunpacked;
  std::int8_t bits16;
  std::int8_t samplechan;
  std::int32_t samplebytes;  // host
};

struct UNPACKXAFSTATE {
  SFILTERNODE sfn;
  Snd::CKZXABLKDecf* pDecoder;
  const std::uint8_t* psample;
  std::int32_t totalframes;
  std::int32_t curframe;
  std::int32_t samplebytes;  // host
};

struct UNPACKXALFSTATE {
  SFILTERNODE sfn;
  Snd::CKZXABLKDecf* pDecoder;
  std::int32_t curframe;
  std::int32_t loopstart;
  std::int32_t loopend;
  const std::uint8_t* ploop;
  std::int32_t platformver;
  const std::uint8_t* psample;
  std::int32_t totalframes;
  std::int32_t startblockmet;
  std::int32_t feddatabeforess;
  std::int32_t sustainstart;
  std::int32_t sustainend;
  float sustainstarts1, sustainstarts2;
  std::int32_t samplebytes, loopbytes;  // host
};

struct UNPACKXAPFSTATE {
  SFILTERNODE sfn;
  Snd::CKZXABLKDecf* pDecoder;
  const std::uint8_t* psample;
  std::int32_t totalframes;
  std::int32_t curframe;
  std::int32_t platformver;
  std::int32_t packetinstancehandle;
  std::int32_t prevframesunpacked;
  std::int8_t samplechan;
};

void SFILTER_unpackfinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
void SFILTER_unpacklfinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
void SFILTER_unpackpfinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
void SFILTER_unpackxafinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
void SFILTER_unpackxalfinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
void SFILTER_unpackxapfinit(SFILTERNODE* state, UNPACKINITPARAMS* params);

// Bytes of KZXA data that hold `frames` samples of coded blocks.
inline std::int32_t KZXA_codedbytes(std::int32_t frames) {
  return (frames + kzxa::kBlockSamples - 1) / kzxa::kBlockSamples * kzxa::kCodedBlockBytes;
}
