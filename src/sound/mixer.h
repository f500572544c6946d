#pragma once
// The software mixer: voices of filter-unit chains mixed into the output
// channels with dry gains and into the effect buses with send gains, the
// buses' graphs built from effect files, the unpacker table of the sample
// codecs, and the output stage into 32-bit integer buffers.
#include <cstdint>

#include "sound/filter.h"

struct MIXCONFIG {
  std::int32_t outputrate;
  void (*chanovercallback)(std::int32_t mixvoice);
  std::uint8_t inputchannels;
  std::uint8_t outputchannels;
  std::uint8_t outputinterleaved;
};

// ---------------------------------------------------------------------------
// Unpackers: the codec index of a sample format code, the play variant of a
// play type, and the table of init functions and state sizes.
inline constexpr int kUnpackCodecs = 6;
inline constexpr int kUnpackVariants = 3;
inline constexpr int kVariantOneShot = 0;
inline constexpr int kVariantLooped = 1;
inline constexpr int kVariantPacket = 2;

// Bytes an unpacker may read when nothing bounds its data: the records then
// bound themselves.
inline constexpr std::int32_t kUnpackUnbounded = 0x7FFFFFFF;

struct UNPACKINITPARAMS {
  const void* psample;
  const void* ploopstart;
  std::int32_t numchan;
  std::int32_t totalframes;
  std::int32_t sustainstart;
  std::int32_t sustainend;
  std::int32_t bits16;
  std::int32_t voice;
  std::int32_t cpu;
  std::int32_t platformver;
  std::int32_t (*unpackgetframe)(SFILTERNODE* unpacker);
  // Bytes readable from psample and from ploopstart (kUnpackUnbounded when
  // unknown), so damaged coded data stops at its sample's end.
  std::int32_t samplebytes;
  std::int32_t loopbytes;
};

using UNPACKINITFN = void (*)(SFILTERNODE* state, UNPACKINITPARAMS* params);

// -1 for format codes that select no row.
std::int32_t MIXI_codecindex(std::int32_t format);
std::int32_t MIXI_playvariant(std::int32_t playtype, std::int32_t sustainend);

// Registration of the codecs' rows (called by MIX_create; KZLayer3 by the
// sound provider through SNDSYS_linkkzlayer3).
void MIXI_initunpack16();
void MIXI_initunpackxa();
void MIXI_initunpackmt();
void SNDSYS_linkkzlayer3();

// ---------------------------------------------------------------------------
// Mixer state.
inline constexpr int kMixMaxOutputs = 6;
inline constexpr std::int32_t kMixBlockFrames = 96;
inline constexpr std::int32_t kMixTempBufBytes = 1724;
inline constexpr std::int32_t kMixBufBytes = 448;
inline constexpr std::int32_t kMixRampFrames = 16;

struct SNDMIXVOICE {
  std::int8_t status;  // 0 free or stopped, 1 prepared, 2 playing
  std::int8_t gainchanged;
  float drybusgainprev[kMixMaxOutputs];
  float drybusgain[kMixMaxOutputs];
  float* wetbusgainprev;
  float* wetbusgain;
  float lastmixed;
  SFILTERNODE* filterhead;
  std::int32_t (*unpackgetframe)(SFILTERNODE* unpacker);
  SFILTERNODE* pups;
  SFILTERNODE* ptss;
  SFILTERNODE* prss;
  SFILTERNODE* plps;
  SFILTERNODE* phps;
};

struct BUSNODE_INSTANCE;

struct SNDMIXSTATE {
  MIXCONFIG mc;
  void (*fxadd)(std::int32_t frames);
  std::int32_t* wetbusactive;
  UNPACKINITFN filterunpackinit[kUnpackCodecs][kUnpackVariants];
  std::int32_t filterunpacksize[kUnpackCodecs][kUnpackVariants];
  void* punalignedtempbuf[2];
  float* ptempbuf[2];
  void* punalignedmixbuf[kMixMaxOutputs];
  float* pmixbuf[kMixMaxOutputs];
  float stoppedvoiceaccdry[kMixMaxOutputs];
  float* stoppedvoiceaccwet;
  SFILTERNODE* outputfilterhead[kMixMaxOutputs];
  FT24_32STATE ft24s[kMixMaxOutputs];
  SNDMIXVOICE* smv;
  void (*mix)(const float* src, float* dst, float gain, std::int32_t frames);
  void (*decode16)(const std::uint8_t* src, float* dst, std::int32_t frames);
};

struct SNDMIXFXSTATE {
  float** inbuf;
};

extern SNDMIXSTATE sndmix;
extern SNDMIXFXSTATE sndfx;

// The mixer vector of the library, filled by SNDSYS_linkmaincpumixer.
extern std::int32_t (*MIXinitfn)(const MIXCONFIG* config);
extern void (*MIXrestorefn)();
extern void (*MIXaudioslicefn)(void* poutput[], std::int32_t frames);
extern std::int32_t (*MIXplayinitfn)(std::int32_t, std::int32_t, std::int32_t, const void*, const void*, const void*,
                                     std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                     std::int32_t, std::int32_t, std::int32_t, std::int32_t);
extern void (*MIXplayfn)(std::int32_t mixvoice);
extern void (*MIXstopfn)(std::int32_t mixvoice);
extern void (*MIXsetpitchfn)(std::int32_t mixvoice, std::int32_t pitch);
void SNDSYS_linkmaincpumixer();

std::int32_t MIX_create(const MIXCONFIG* config);
void MIX_destroy();
void MIX_reset();
// Prepares a voice. `ptsdata` (with `tssize` bytes) is time-stretch side
// data or null; side data that cannot drive a stretch is ignored.
// `samplebytes` and `loopbytes` bound what may be read from `psample` and
// `ploopstart` (kUnpackUnbounded when unknown). Negative, with the voice left
// free, for a format without an unpacker.
std::int32_t MIX_playinit(std::int32_t voice, std::int32_t format, std::int32_t playtype, const void* psample,
                          const void* ploopstart, const void* ptsdata, std::int32_t tssize, std::int32_t numchan,
                          std::int32_t totalframes, std::int32_t sustainstart, std::int32_t sustainend,
                          std::int32_t platformver, std::int32_t requester, std::int32_t samplebytes,
                          std::int32_t loopbytes);
void MIX_play(std::int32_t voice);
void MIX_stop(std::int32_t voice);
void SNDMIX_setdrygain(std::int32_t voice, std::int32_t channel, float gain);
void SNDMIX_setwetgain(std::int32_t voice, std::int32_t bus, float gain);
void MIX_audioslice(void* poutput[], std::int32_t frames);
void MIX_setpitch(std::int32_t voice, std::int32_t pitch);
void MIX_setlowpass(std::int32_t voice, float leakage);
void MIX_sethighpass(std::int32_t voice, std::int32_t cutoff);
void MIX_settimemult(std::int32_t voice, std::int32_t ratio);
std::int32_t MIX_filteradd(std::int32_t voice, std::int32_t channel, SNDFILTERDEF* psfd);
std::int32_t MIX_getframe(std::int32_t voice);

// Effect buses. MIX_initreverb answers the new instance, or 0 when the file
// of `size` bytes is refused (see MIX_fxvalidate) or memory is short; the bus
// then stays as it was.
BUSNODE_INSTANCE* MIX_initreverb(std::int32_t outputrate, std::int32_t bus, const void* file, std::int32_t size);
std::int32_t MIX_restorereverb(std::int32_t bus, BUSNODE_INSTANCE* instance);
void MIX_setFxOutputLevel(std::int32_t output, BUSNODE_INSTANCE* instance, float level);
float* MIX_getwetbuffer(std::int32_t bus);
// True when the effect bus is active (an instance is loaded).
bool MIX_busactive(std::int32_t bus);

// Checks an effect file for a mixer of `outputchannels`: the chosen
// structure's counts, unit types, heads and connections, and that every unit
// but the source has an upstream and every mixer unit both, inside the
// file's `size` bytes. False with a message.
bool MIX_fxvalidate(const void* file, std::int32_t size, std::int32_t outputchannels, char* message,
                    std::int32_t messageSize);
