#pragma once
// The KZLayer3 unpackers (format code 23): one-shot, looped and packet units.
// The two voices of a stereo sample share one decoder: the left voice (mixed
// first) decodes both channels and keeps the right one in a buffer, from
// which the right voice copies.
#include <cstdint>

#include "sound/kzlayer3.h"
#include "sound/mixer.h"

struct KZLAYER3_DECODESTATE {
  Snd::CKZLayer3DecF* decoder;
  float* pRightBuf;
  std::int32_t rightBufSize;
  std::uint16_t requestdecoded[2];
  std::uint32_t curframe;
  std::uint32_t totalframes;
  std::uint8_t numchannels;
  std::uint8_t refCount;
};

struct KZLAYER3L_DECODESTATE {
  Snd::CKZLayer3DecF* decoder;
  float* pRightBuf;
  std::int32_t rightBufSize;
  std::uint16_t requestdecoded[2];
  std::int32_t refCount;
};

struct KZLAYER3P_DECODESTATE {
  Snd::CKZLayer3DecF* decoder;
  float* pRightBuf;
  std::int32_t rightBufSize;
  std::uint16_t requestdecoded[6];
  std::int32_t refCount;
};

struct UNPACKKZLAYER3STATE {
  SFILTERNODE sfn;
  KZLAYER3_DECODESTATE* pdecstate;
};

struct UNPACKKZLAYER3LSTATE {
  SFILTERNODE sfn;
  KZLAYER3L_DECODESTATE* pdecstate;
  std::int32_t curframe;
  std::int32_t numchannels;
  std::int32_t loopstart;
  std::int32_t loopend;  // inclusive
  const std::uint8_t* ploop;
  std::int32_t loopbytes;  // readable from ploop
};

struct UNPACKKZLAYER3PSTATE {
  SFILTERNODE sfn;
  KZLAYER3P_DECODESTATE* pdecstate;
  std::uint32_t totalframes;
  std::uint32_t curframe;
  std::uint32_t prevframesunpacked;
  std::int32_t packetinstancehandle;
  const std::uint8_t* psample;
  std::uint8_t numchannels;
  std::uint8_t samplechan;
};

void SFILTER_unpackkzlayer3init(SFILTERNODE* state, UNPACKINITPARAMS* params);
void SFILTER_unpackkzlayer3linit(SFILTERNODE* state, UNPACKINITPARAMS* params);
void SFILTER_unpackkzlayer3pinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
