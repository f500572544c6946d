/*
 * Answers part of the sound interface with no sound system behind it. The library reports itself
 * as not initialised, no stream can be created, and calls on stream handles fail as invalid.
 * Default play options and the critical section do work, so callers can still prepare options and
 * take the lock.
 */
#include "sound/snd.h"

#include <mutex>

namespace {
// Built on first use, so it can be locked during static initialisation. Being recursive, it lets a
// thread that holds it enter again.
std::recursive_mutex& CriticalSection() {
  static std::recursive_mutex mutex;
  return mutex;
}
}  // namespace

namespace Snd {
bool System::IsInited() { return false; }
}  // namespace Snd

void iSNDserve() {}

void SNDplaysetdef(SNDPLAYOPTS* options) {
  options->vol = 127;
  options->bend = 64;
  options->keynum = 60;
  options->velocity = 127;
  options->drylevel = 127;
  options->fxlevel0 = 0;
  options->azimuth = 0;
  options->elevation = 0;
  options->pitchmult = 4096;
  options->timemult = 4096;
  options->tempomult = 4096;
  options->lowpasscutoff = 0xFFFF;
  options->highpasscutoff = 0;
}

std::int32_t SNDPROFILE_outputlatency() { return 0; }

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

// Each enter needs its own leave on the same thread.
void SNDSYS_entercritical() { CriticalSection().lock(); }
void SNDSYS_leavecritical() { CriticalSection().unlock(); }
