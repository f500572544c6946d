// Sound streams are not built yet: every call fails with the library's
// codes, so movies play without sound.
#include "sound/snd.h"

// Nothing to reserve: no stream can be made.
std::int32_t SNDSTRM_overheadtap(std::int32_t, std::int32_t) { return 0; }

std::int32_t SNDSTRM_createtap(STREAMHANDLE, const SNDPLAYOPTS*, std::int32_t, std::int32_t, void*, std::int32_t) {
  return SNDERR_NOFREESLOT;
}

std::int32_t SNDSTRM_queuerequestid(std::int32_t, std::int32_t, std::int32_t) { return SNDERR_INVALIDHANDLE; }
std::int32_t SNDSTRM_modifyhold(std::int32_t, std::int32_t) { return SNDERR_INVALIDHANDLE; }
std::int32_t SNDSTRM_pitchmult(std::int32_t, std::int32_t) { return SNDERR_INVALIDHANDLE; }
std::int32_t SNDSTRM_status(std::int32_t, SNDSTREAMSTATUS*) { return SNDERR_INVALIDHANDLE; }
std::int32_t SNDSTRM_requeststatus(std::int32_t, SNDREQUESTSTATUS*) { return SNDERR_INVALIDHANDLE; }
std::int32_t SNDSTRM_destroy(std::int32_t) { return SNDERR_INVALIDHANDLE; }
