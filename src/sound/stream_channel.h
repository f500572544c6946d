#pragma once
// Sound streams: a stream channel over a chunk streamer of its own (file and
// memory requests) or a client's (tap requests), its queued requests, and
// the chunk checks the stream service makes before it trusts a chunk.
#include <cstdint>

#include "platform/sarncore/stream.h"
#include "sound/filter.h"
#include "sound/snd.h"
#include "sound/snd_internal.h"

struct SNDSTREAMFXVOLUME {
  float level;
};

struct Fader {
  void* variableTimerClient;
  float targetVol;
  float incrementPerUpdate;
};

struct StreamSourceChannelState {
  float azimuth;  // degrees; kDefaultAzimuth = the layout's
  std::uint8_t isDirect;
  std::uint8_t sourceChannel;
  float vol;
  Fader fader;
};

struct SNDSTREAMREQUEST {
  SNDLINKNODE node;
  std::int32_t streamrequestid;
  std::int32_t sndrequesthandle;
  std::int32_t avgdatarate;  // bytes per second
  std::int32_t currentframe;
  std::int32_t totalframes;
  std::int32_t outstandingframes;
  std::int16_t holdtime;  // ms; 0 none, negative held until changed
  std::uint8_t continuation;
  std::uint8_t isgeneric;
  std::uint8_t refused;  // its header was damaged or had sample rate 0
};

struct SNDSTREAMCHANNEL {
  STREAMHANDLE streamhandle;
  std::int32_t shandle;
  std::int32_t packetinstancehandle;
  std::int32_t lastsndrequesthandle;
  std::int8_t state;  // 0 idle, 1 playing, 2 waiting for the old sound to drain
  std::int8_t fromtap;
  std::uint8_t useOldAzimuthBehaviour;
  SNDSAMPLEFORMAT cursf, newsf;
  SNDSAMPLEATTR cursa, newsa;
  SNDPLAYOPTS po;
  SNDSTREAMFXVOLUME* pFxVolume;
  SNDFILTERDEF filter[1];  // an optional filter added to each new sound (id 0: none)
  SNDLINKLIST allocatedrequests, freerequests;
  SNDSTREAMREQUEST* parsingrequest;
  StreamSourceChannelState sourceChannelState[6];
};

inline constexpr float kDefaultAzimuth = -1000000.0f;

// Bytes per second of a format.
std::int32_t SNDSTRMI_calcdatarate(const SNDSAMPLEFORMAT* format);

// What the service may do with a chunk it took: a header whose patch lies
// inside it with a sample rate above 0 and 1 to 6 channels; a data chunk
// whose frame count and channel offsets fit it (by the format of the header
// that was parsed last, `format`); anything else is released unread.
enum class StreamChunkKind { Header, Data, End, Other, Bad };
StreamChunkKind SNDSTRMI_checkchunk(const std::uint8_t* chunk, std::uint32_t size, const SNDSAMPLEFORMAT* format);

// Service clients run by SNDSYS_service (room for 6).
void SNDSYS_addserviceclient(void (*client)());
void SNDSYS_removeserviceclient(void (*client)());
