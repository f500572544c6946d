/*
 * Lays a state struct over a mixer node for each of the three ways of playing. An init function
 * must run first: it installs the filter and restore functions in the node and makes the decoder.
 * The filter then fills pdst block by block, and restore deletes the decoder. The one-shot and
 * looped filters return 1, or -1 at the end; the packet filter returns a frame count.
 */
#pragma once
// The VORNE unpackers (format codes 4 and 22): one-shot, looped and packet
// units that drive a Snd::CMTBLKDecf inside a mixer voice's chain.
#include <cstdint>

#include "sound/mixer.h"
#include "sound/vorne.h"

struct UNPACKMTFSTATE {
  SFILTERNODE sfn;
  std::uint32_t totalframes;
  std::uint32_t curframe;
  std::int32_t platformver;
  Snd::CMTBLKDecf* pDecoder;
};

struct UNPACKMTLFSTATE {
  SFILTERNODE sfn;
  Snd::CMTBLKDecf* pDecoder;
  std::int32_t curframe;
  // Frames before this one come from a separate lead-in stream; the stream at ploop starts here.
  std::int32_t loopstart;
  std::int32_t loopend;  // inclusive
  const std::uint8_t* ploop;
  std::int32_t loopbytes;  // host: bytes readable from ploop
};

struct UNPACKMTPFSTATE {
  SFILTERNODE sfn;
  const std::uint8_t* psample;
  std::uint32_t totalframes;
  std::int32_t packetinstancehandle;
  // Frames taken from packets in the last call and not yet freed.
  std::uint32_t prevframesunpacked;
  std::uint16_t curframe;
  std::int32_t platformver;
  Snd::CMTBLKDecf* pDecoder;
  std::int8_t samplechan;
};

void SFILTER_unpackmtfinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
std::int32_t SFILTER_unpackmtf(SFILTERNODE* state, std::int32_t frames, float* psrc, float* pdst, std::int32_t requester);
void SFILTER_unpackmtfrestore(SFILTERNODE* state);
std::int32_t SFILTER_unpackgetframemtf(SFILTERNODE* state);
void SFILTER_unpackmtlfinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
std::int32_t SFILTER_unpackmtlf(SFILTERNODE* state, std::int32_t frames, float* psrc, float* pdst, std::int32_t requester);
void SFILTER_unpackmtlfrestore(SFILTERNODE* state);
std::int32_t SFILTER_unpackgetframemtlf(SFILTERNODE* state);
void SFILTER_unpackmtpfinit(SFILTERNODE* state, UNPACKINITPARAMS* params);
std::int32_t SFILTER_unpackmtpf(SFILTERNODE* state, std::int32_t frames, float* psrc, float* pdst, std::int32_t requester);
void SFILTER_unpackmtpfrestore(SFILTERNODE* state);
