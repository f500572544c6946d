#pragma once
// Packet play: sounds whose sample data arrives in packets while they play
// (streams submit one packet per data chunk). Packets are taken channel by
// channel by the mixer's packet unpackers and handed back to the client once
// every channel has moved past them; the release and frames-played callbacks
// are queued during the mix and delivered after it on the driver thread.
#include <cstddef>
#include <cstdint>

#include "sound/snd.h"

// `sizeofsamples`: bytes of sample memory from psamples[0], which every
// channel's data lies in; nothing past it is read.
struct SNDPACKET {
  SNDSAMPLEFORMAT ssf;
  std::uint32_t numframes : 31;
  std::uint32_t continuation : 1;
  std::int32_t sizeofsamples;
  void* psamples[6];
};

using SNDPKTRELEASEFN = void (*)(void* samples, void* clientdata);
using SNDPKTFRAMESFN = void (*)(std::int32_t instance, std::int32_t frames, void* clientdata);

std::int32_t SNDPKTPLAY_overhead(std::int32_t maxpackets);
// The instance number, or -9 when no slot is free or the memory holds no ring.
std::int32_t SNDPKTPLAY_create(SNDPKTRELEASEFN release, SNDPKTFRAMESFN frames, void* clientdata, void* memory,
                               std::int32_t size);
std::int32_t SNDPKTPLAY_destroy(std::int32_t instance);
std::int32_t SNDPKTPLAY_start(std::int32_t instance, const SNDSAMPLEFORMAT* format, const SNDSAMPLEATTR* attr,
                              SNDPLAYOPTS* opts);
std::int32_t SNDPKTPLAY_submit(std::int32_t instance, const SNDPACKET* packet);
std::int32_t SNDPKTPLAY_submitspace(std::int32_t instance);
std::int32_t SNDPKTPLAY_framesoutstanding(std::int32_t instance);
std::int32_t SNDPKTPLAY_stop(std::int32_t instance);
// The voice handle of the instance's sound (-1 when stopped).
std::int32_t SNDPKTPLAY_handle(std::int32_t instance);

// The mixer's side.
// The address an entry without sample data answers: its frames play as silence.
inline void* const kPacketNoSamples = reinterpret_cast<void*>(~std::uintptr_t{0});
// The next packet's data for the channel (null when none is queued), its
// frames, whether it continues the last one, and the bytes readable there.
void* SNDPKTPLAYI_get(std::int32_t instance, std::int32_t channel, std::int32_t* frames, std::int32_t* continuation,
                      std::int32_t* bytes);
void SNDPKTPLAYI_freeframes(std::int32_t instance, std::int32_t channel, std::int32_t frames);
void SNDPKTPLAYI_flushcallbackdata();
std::int32_t SNDPKTPLAYI_voicetopackethandle(std::int32_t voice);
// Forgets every instance and queued callback (the library's restore).
void SNDPKTPLAYI_restore();
