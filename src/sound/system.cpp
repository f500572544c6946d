// The library's spine: global state, options, installation and shutdown,
// error mapping, the critical section and the client tables.
#include <cstring>

#include "audio/ulbo.h"
#include "platform/sarncore/synctask.h"
#include "platform/sarncore/system.h"
#include "sound/packet.h"
#include "sound/snd_internal.h"
#include "sound/stream_channel.h"

// Brings the sound library up and down and holds the state it shares. Options are copied out with
// SNDSYS_getopts, changed and written back with SNDSYS_setopts, where ApplySettings limits them to
// the platform's capabilities. System::Init then passes the heap stored by Memory::SetHeap to
// SNDSYSI_init, which carves the voice and bank tables out of it and starts the platform. From
// then until SNDSYS_restore the settings are frozen, so heap, mode and voice counts have to be
// chosen first.
SNDGLOBALSTATE sndgs;

namespace Snd {
void* pheap = nullptr;
std::int32_t heapsize = 0;
OutputMode outputmode = OUTPUTMODE_PROLOGIC2;
float gMasterVol = 1.0f;
std::int32_t gMaxFxBuses = 1;
std::uint8_t gTotalOutputChannels = 0;
FoldDownTarget gFoldDownTarget = FOLDDOWNTARGET_STEREO;
float gSpeakerPositions[5] = {};
void (*gMutexLockFn)() = SNDI_mutexlock;
void (*gMutexUnlockFn)() = SNDI_mutexunlock;
}  // namespace Snd

namespace {

struct Pending {
  std::int32_t value;
  bool pending;
};
Pending gVoicesNext[4];
Pending gOutputSampleRateNext[4];
Pending gOutputModeNext;
bool gCapsRead = false;
SNDSYSCAP gCaps;
SNDSYSSET gPlatformDefaults;
bool gLockcallstoqueuefile = false;
bool gSarnHooked = false;

void EmptyAbort(char*) {}
void ServiceTask(void*, int) { SNDSYS_service(); }
void RestoreAtExit() { Snd::System::Restore(); }

// The settings through the platform's clamps (frozen while installed).
void ApplySettings() {
  // Undoes what SNDSYS_setopts has just written: while installed, the previous settings win over
  // the caller's.
  if (sndgs.installed) sndgs.sso.set = sndgs.prevset;
  SNDSYSSET copy = sndgs.sso.set;
  const SNDSYSCAP& cap = sndgs.sso.cap;
  copy.outputrate = 32000;
  if (copy.outputchannels < cap.outputchannelsmin) copy.outputchannels = cap.outputchannelsmin;
  if (copy.outputchannels > cap.outputchannelsmax) copy.outputchannels = cap.outputchannelsmax;
  if (copy.voicesmaincpu > cap.voicesmaincpumax) copy.voicesmaincpu = cap.voicesmaincpumax;
  if (copy.voicesdsp > cap.voicesdspmax) copy.voicesdsp = cap.voicesdspmax;
  if (copy.maxstreams > 32) copy.maxstreams = 32;
  // The voice array was sized from voicestotal at installation. If the total grew now, loops over
  // the voices would run past its end.
  if (sndgs.installed) return;
  sndgs.voicestotal = static_cast<std::int16_t>(copy.voicesmaincpu + copy.voicesdsp);
  sndgs.sso.set = copy;
}

// Claims the heap, allocates the tables, then starts the platform, undoing the earlier steps if a
// later one fails. When already installed it returns 0 and ignores the heap passed in.
std::int32_t SNDSYSI_init(void* heap, std::int32_t size) {
  if (sndgs.installed) return 0;
  if (!heap || size < 1024) return SNDERR_GENERAL;
  std::memset(heap, 0, static_cast<std::size_t>(size));
  SNDMEMI_init(heap, size);
  // A zero total is taken to mean that no options were set; running the current ones through
  // SNDSYS_setopts computes it.
  if (sndgs.voicestotal == 0) {
    SNDSYSOPTS opts;
    const std::int32_t r = SNDSYS_getopts(&opts);
    if (r < 0) return r;
    SNDSYS_setopts(&opts);
  }
  SNDI_randomseed(sndgs.sso.set.randomseed);
  SNDI_mutexalloc();
  sndgs.installed = 1;
  SNDSYS_entercritical();
  const std::int32_t voices = sndgs.voicestotal;
  // One block holds the voice records followed by their effect levels. With 32 voices and 2 buses
  // that is 32 CHANPUB and then 64 FXVOLUME entries, so freeing sndgs.chan later releases both.
  const std::size_t recordBytes = sizeof(CHANPUB) * static_cast<std::size_t>(voices);
  const std::size_t fxBytes = sizeof(FXVOLUME) * static_cast<std::size_t>(voices) * static_cast<std::size_t>(Snd::gMaxFxBuses);
  auto* block = static_cast<unsigned char*>(SNDMEMI_allocz(static_cast<std::int32_t>(recordBytes + fxBytes)));
  auto* banks = static_cast<BANKLIST*>(SNDMEMI_allocz(static_cast<std::int32_t>(sizeof(BANKLIST) * sndgs.sso.set.maxbanks)));
  // Neither pointer is in sndgs yet, so this path leaves no reference to the released blocks.
  if (!block || !banks) {
    SNDMEMI_free(block);
    SNDMEMI_free(banks);
    SNDSYS_leavecritical();
    sndgs.installed = 0;
    SNDI_mutexfree();
    return SNDERR_NOFREESLOT;
  }
  std::memset(block, 0, recordBytes + fxBytes);
  sndgs.chan = reinterpret_cast<CHANPUB*>(block);
  auto* fx = reinterpret_cast<FXVOLUME*>(block + recordBytes);
  for (std::int32_t v = 0; v < voices; ++v) {
    // Voice v owns the entries from v x gMaxFxBuses on: with 2 buses, voice 3 starts at entry 6.
    sndgs.chan[v].pFxVolume = fx + v * Snd::gMaxFxBuses;
    for (std::int32_t b = 0; b < Snd::gMaxFxBuses; ++b) sndgs.chan[v].pFxVolume[b].fxLevel = 1.0f;
  }
  std::memset(banks, 0, sizeof(BANKLIST) * sndgs.sso.set.maxbanks);
  sndgs.banklist = banks;
  SNDSYS_leavecritical();
  SNDVOICEI_setsequence(0);
  sndgs.audiotick = 0;
  // A re-installation counts its timer service from a fresh start.
  sndgs.servertick = 0;
  sndgs.currenttimerhz = 0;
  Snd::gMasterVol = 1.0f;
  // Registrations do not survive an installation. A service client added beforehand is dropped
  // here, so clients have to be added afterwards.
  sndgs.numuserdataclients = 0;
  sndgs.numserverclients100hz = 0;
  sndgs.numserverclients = 0;
  const std::int32_t platform = SNDPLATFORM_init(STARTMODE_COLD);
  if (platform < 0) {
    SNDPLATFORM_restore(STARTMODE_COLD);
    SNDSYS_entercritical();
    SNDMEMI_free(sndgs.chan);
    SNDMEMI_free(sndgs.banklist);
    sndgs.chan = nullptr;
    sndgs.banklist = nullptr;
    SNDSYS_leavecritical();
    SNDI_mutexfree();
    sndgs.installed = 0;
    return platform;
  }
  Snd::gTotalOutputChannels = static_cast<std::uint8_t>(sndgs.sso.set.outputchannels + sndgs.sso.set.outputlfe);
  SNDI_spkrconfig();
  SNDI_precalcaztospkrvol();
  return 0;
}

}  // namespace

// Hands out a copy of the current options. The first call fills in the defaults and queries the
// platform; the result is cached, so later calls don't disturb settings made since.
std::int32_t SNDSYS_getopts(SNDSYSOPTS* opts) {
  if (!gCapsRead) {
    SNDSYSSET& set = sndgs.sso.set;
    set = SNDSYSSET{};
    set.maxbanks = 16;
    set.stealequalpriorityvoices = 1;
    set.compatibility = 0;
    set.updateperiod = -1.0f;
    set.sndheapthreshold = 90;
    sndgs.prevset = set;
    SNDPLATFORM_outputcaps();
    gCaps = sndgs.sso.cap;
    gPlatformDefaults = sndgs.sso.set;
    gCapsRead = true;
  }
  sndgs.sso.cap = gCaps;
  *opts = sndgs.sso;
  return 0;
}

// The caller's capabilities are ignored. While installed, the vectors still change, but the
// settings fall back to prevset inside ApplySettings.
std::int32_t SNDSYS_setopts(SNDSYSOPTS* opts) {
  sndgs.sso.set = opts->set;
  sndgs.sso.vec = opts->vec;
  SNDPLATFORM_outputset();
  sndgs.prevset = sndgs.sso.set;
  return 0;
}

std::int32_t SNDPLATFORM_outputset() {
  ApplySettings();
  return 0;
}

// The optional hooks run first, while the voice and bank tables still exist; then the platform
// stops, the tables are freed and the heap is closed. Returns what SNDMEMI_restore reports.
std::int32_t SNDSYS_restore() {
  if (!sndgs.installed) return SNDERR_NOTINSTALLED;
  if (sndgs.ovrsrestore) sndgs.ovrsrestore();
  if (sndgs.ovrsstreamrestore) sndgs.ovrsstreamrestore();
  if (sndgs.eventrestore) sndgs.eventrestore();
  if (sndgs.streamrestore) sndgs.streamrestore();
  if (sndgs.midirestore) sndgs.midirestore();
  SNDI_freespkrtable();
  if (sndgs.bankremove) sndgs.bankremove(-1);
  SNDPLATFORM_restore(STARTMODE_COLD);
  SNDPKTPLAYI_restore();
  SNDSYS_entercritical();
  SNDMEMI_free(sndgs.chan);
  SNDMEMI_free(sndgs.banklist);
  sndgs.chan = nullptr;
  sndgs.banklist = nullptr;
  const std::int32_t highwater = SNDMEMI_restore();
  sndgs.installed = 0;
  SNDSYS_leavecritical();
  // Comes last because leaving the critical section still needs the mutex.
  SNDI_mutexfree();
  return highwater;
}

// The counter is raised after locking here and lowered before unlocking in SNDSYS_leavecritical,
// so both changes happen with the lock held.
void SNDSYS_entercritical() {
  Snd::gMutexLockFn();
  ++sndgs.incritical;
}

void SNDSYS_leavecritical() {
  --sndgs.incritical;
  Snd::gMutexUnlockFn();
}

// Ignored before installation. The table holds six clients, and a seventh is dropped without
// notice.
void SNDSYS_add100hzclient(void (*client)()) {
  if (!sndgs.installed) return;
  SNDSYS_entercritical();
  if (sndgs.numserverclients100hz < 6) sndgs.serverclient100hz[sndgs.numserverclients100hz++] = client;
  SNDSYS_leavecritical();
}

// Takes out the first match and moves later entries down, which keeps their order and leaves no
// gap below the count. A client added twice has to be removed twice.
void SNDSYS_remove100hzclient(void (*client)()) {
  if (!sndgs.installed) return;
  SNDSYS_entercritical();
  for (int i = 0; i < sndgs.numserverclients100hz; ++i) {
    if (sndgs.serverclient100hz[i] != client) continue;
    for (int k = i; k + 1 < sndgs.numserverclients100hz; ++k) sndgs.serverclient100hz[k] = sndgs.serverclient100hz[k + 1];
    --sndgs.numserverclients100hz;
    break;
  }
  SNDSYS_leavecritical();
}

void SNDSYS_addserviceclient(void (*client)()) {
  SNDSYS_entercritical();
  if (sndgs.numserverclients < 6) sndgs.serverclient[sndgs.numserverclients++] = client;
  SNDSYS_leavecritical();
}

void SNDSYS_removeserviceclient(void (*client)()) {
  SNDSYS_entercritical();
  for (int i = 0; i < sndgs.numserverclients; ++i) {
    if (sndgs.serverclient[i] != client) continue;
    for (int k = i; k + 1 < sndgs.numserverclients; ++k) sndgs.serverclient[k] = sndgs.serverclient[k + 1];
    --sndgs.numserverclients;
    break;
  }
  SNDSYS_leavecritical();
}

// Returns the slot used, 0 to 3. The number can go stale: with clients in slots 0 and 1, removing
// the first moves the second to 0.
std::int32_t SNDSYS_adduserdataclient(SNDUSERDATAFN client) {
  if (!sndgs.installed) return SNDERR_NOTINSTALLED;
  if (sndgs.numuserdataclients >= 4) return SNDERR_NOFREESLOT;
  const std::int32_t before = sndgs.numuserdataclients;
  sndgs.userdataclient[sndgs.numuserdataclients++] = client;
  return before;
}

void SNDSYS_removeuserdataclient(SNDUSERDATAFN client) {
  SNDSYS_entercritical();
  for (int i = 0; i < sndgs.numuserdataclients; ++i) {
    if (sndgs.userdataclient[i] != client) continue;
    for (int k = i; k + 1 < sndgs.numuserdataclients; ++k) sndgs.userdataclient[k] = sndgs.userdataclient[k + 1];
    --sndgs.numuserdataclients;
    break;
  }
  SNDSYS_leavecritical();
}

void SNDSYS_service() {
  if (!sndgs.installed) return;
  for (int i = 0; i < sndgs.numserverclients; ++i) sndgs.serverclient[i]();
}

std::int32_t SNDPROFILE_outputlatency() { return sndgs.installed ? SNDPLATFORM_outputlatency() : 0; }

namespace Snd {

Result SndErrToResult(std::int32_t code) {
  switch (code) {
    case 0: return RESULT_OK;
    case SNDERR_FILE: return RESULT_ERR_FILEERROR;
    case SNDERR_INUSE: return RESULT_ERR_ALREADYINUSE;
    case SNDERR_NOTSUPPORTED: return RESULT_ERR_UNSUPPORTEDOPT;
    case SNDERR_NOTINSTALLED: return RESULT_ERR_NOTINIT;
    case SNDERR_DRIVER: return RESULT_ERR_DRIVER;
    // SNDSYSI_init gives SNDERR_NOFREESLOT when its tables don't fit and SNDERR_GENERAL when the
    // heap is missing or under 1024 bytes, so both read as memory errors.
    case SNDERR_NOFREESLOT:
    case SNDERR_GENERAL: return RESULT_ERR_MEMERROR;
    case SNDERR_INVALIDHANDLE: return RESULT_ERR_INVPARAM;
    case SNDERR_WRONGKIND: return RESULT_ERR_INVDATAFORMAT;
    default: return RESULT_ERR_GENERAL;
  }
}

// The output mode is worked into the options before SNDSYS_setopts, since the settings can't
// change once SNDSYSI_init has installed the library.
Result System::Init(std::int32_t) {
  SNDSYSOPTS opts;
  const std::int32_t r = SNDSYS_getopts(&opts);
  if (r < 0) return SndErrToResult(r);
  for (Pending& p : gVoicesNext) p = {};
  for (Pending& p : gOutputSampleRateNext) p = {};
  gOutputModeNext.pending = false;
  sndgs.logmixing = 0;
  sndgs.logcallbackfn = nullptr;
  SNDPLATFORM_ModeSetUp(&opts, outputmode);
  SNDSYS_setopts(&opts);
  SNDSYSI_init(pheap, heapsize);
  return RESULT_OK;
}

bool System::IsInited() { return sndgs.installed == 1; }

// Forgets the main heap as well, so Memory::SetHeap must be called again before the next Init.
Result System::Restore() {
  SNDSYS_restore();
  pheap = nullptr;
  heapsize = 0;
  return RESULT_OK;
}

Result System::CapOutputMode(OutputMode mode, bool* supported) {
  SNDSYSOPTS opts;
  SNDSYS_getopts(&opts);
  *supported = mode == OUTPUTMODE_MONO || mode == OUTPUTMODE_PROLOGIC2 ||
               (mode == OUTPUTMODE_STEREO && opts.cap.outputchannelsmax > 1);
  return RESULT_OK;
}

Result System::SetOutputMode(OutputMode mode) {
  bool supported = false;
  CapOutputMode(mode, &supported);
  if (!supported) return RESULT_ERR_INVOPT;
  // Init reads outputmode, so a supported mode requested while installed is accepted without being
  // stored.
  if (!IsInited()) outputmode = mode;
  return RESULT_OK;
}

Result System::SetVoices(Device device, std::int32_t count) {
  if (device != DEVICE_MAIN && device != DEVICE_HARDWARE) return RESULT_ERR_INVOPT;
  if (IsInited()) return RESULT_OK;
  SNDSYSOPTS opts;
  SNDSYS_getopts(&opts);
  // Clipped to fit a byte, so 300 becomes 255 and -1 becomes 0; ApplySettings then lowers it to
  // the platform's limit.
  const auto value = static_cast<std::uint8_t>(count < 0 ? 0 : count > 255 ? 255 : count);
  if (device == DEVICE_MAIN) opts.set.voicesmaincpu = value;
  else opts.set.voicesdsp = value;
  SNDSYS_setopts(&opts);
  return RESULT_OK;
}

// Decides whether SNDVOICEI_alloc may take voices of equal priority. It has to be called before
// installation, as ApplySettings puts the old settings back afterwards.
Result System::SetStealEqualPriorityVoices(bool steal) {
  SNDSYSOPTS opts;
  SNDSYS_getopts(&opts);
  opts.set.stealequalpriorityvoices = steal ? 1 : 0;
  SNDSYS_setopts(&opts);
  return RESULT_OK;
}

bool System::IsLockedAroundCallsToSTREAM_Queuefile() { return gLockcallstoqueuefile; }

void System::VectorToSarn6() {
  SNDSYSOPTS opts;
  SNDSYS_getopts(&opts);
  opts.vec.abortmsg = EmptyAbort;
  SNDSYS_setopts(&opts);
  // Keeps a second call from adding the service task twice.
  if (!gSarnHooked) {
    gSarnHooked = true;
    SYNCTASK_add(ServiceTask, 0, 1, nullptr);
  }
  SYSTEM_addexit(RestoreAtExit);
}

// Must be called outside the critical section, or the unlock would go to a different mutex from
// the lock.
void System::VectorToUlboMutex() {
  gMutexLockFn = Ulbo::LockMutex;
  gMutexUnlockFn = Ulbo::UnlockMutex;
}

// The main heap is just remembered for Init, while the hardware heap is an option and so is frozen
// once installed.
Result Memory::SetHeap(Device device, void* heap, std::int32_t size) {
  if (device == DEVICE_MAIN) {
    pheap = heap;
    heapsize = size;
    return RESULT_OK;
  }
  if (device == DEVICE_HARDWARE) {
    SNDSYSOPTS opts;
    SNDSYS_getopts(&opts);
    opts.set.hwheap = heap;
    opts.set.hwheapsize = size;
    SNDSYS_setopts(&opts);
    return RESULT_OK;
  }
  return RESULT_ERR_INVOPT;
}

}  // namespace Snd
