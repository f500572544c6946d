#pragma once
// The sound library's plain function interface, as far as the framework
// calls it. The library is not installed yet: it reports itself not running,
// its server does nothing and every stream call fails with the library's
// error codes, so movies play without sound.
#include <cstdint>

#include "platform/sarncore/stream.h"

// Play options (4096 = 1.0 for the multipliers).
struct SNDPLAYOPTS {
  std::int8_t vol;
  std::int8_t bend;
  std::int8_t keynum;
  std::int8_t velocity;
  std::int8_t drylevel;
  std::int8_t fxlevel0;
  std::uint16_t azimuth;
  std::int16_t elevation;
  std::uint16_t pitchmult;
  std::uint16_t timemult;
  std::uint16_t tempomult;
  std::uint16_t lowpasscutoff;
  std::uint16_t highpasscutoff;
};

struct SNDSTREAMSTATUS {
  std::int32_t outstandingrequests;
  std::int32_t currentrequest;
  std::int32_t timebuffered;  // ms
};

struct SNDREQUESTSTATUS {
  std::int32_t state;
  std::int32_t currenttime;  // ms
  std::int32_t timetoend;    // ms
  std::int32_t timebuffered;  // ms
};

// Error codes of the library.
inline constexpr std::int32_t SNDERR_INVALIDHANDLE = -8;
inline constexpr std::int32_t SNDERR_NOFREESLOT = -9;

namespace Snd {
class System {
 public:
  static bool IsInited();
};
}  // namespace Snd

void iSNDserve();
// Default play options.
void SNDplaysetdef(SNDPLAYOPTS* options);
// Output latency in ms; 0 while the library is not installed.
std::int32_t SNDPROFILE_outputlatency();

std::int32_t SNDSTRM_overheadtap(std::int32_t maxrequests, std::int32_t maxchunks);
// Plays the sound chunks that reach `tap` of a chunk stream.
std::int32_t SNDSTRM_createtap(STREAMHANDLE tap, const SNDPLAYOPTS* options, std::int32_t maxrequests,
                               std::int32_t maxchunks, void* memory, std::int32_t size);
std::int32_t SNDSTRM_queuerequestid(std::int32_t handle, std::int32_t holdtime, std::int32_t requestId);
std::int32_t SNDSTRM_modifyhold(std::int32_t request, std::int32_t holdtime);
std::int32_t SNDSTRM_pitchmult(std::int32_t handle, std::int32_t mult);
std::int32_t SNDSTRM_status(std::int32_t handle, SNDSTREAMSTATUS* status);
std::int32_t SNDSTRM_requeststatus(std::int32_t request, SNDREQUESTSTATUS* status);
std::int32_t SNDSTRM_destroy(std::int32_t handle);

// The library's critical section (recursive).
void SNDSYS_entercritical();
void SNDSYS_leavecritical();
