#pragma once
// The sound library's plain function interface: system and options, heap,
// banks and patches, voice control, the driver's servers, and the static
// facades in namespace Snd. Functions answer a non-negative value on success
// and a negative library code (SNDERR_*) on failure.
#include <cstdint>

#include "platform/sarncore/stream.h"

// Library codes.
inline constexpr std::int32_t SNDERR_GENERAL = -6;
inline constexpr std::int32_t SNDERR_WRONGKIND = -7;
inline constexpr std::int32_t SNDERR_INVALIDHANDLE = -8;
inline constexpr std::int32_t SNDERR_NOFREESLOT = -9;
inline constexpr std::int32_t SNDERR_DRIVER = -10;
inline constexpr std::int32_t SNDERR_NOTINSTALLED = -14;
inline constexpr std::int32_t SNDERR_NOTSUPPORTED = -15;
inline constexpr std::int32_t SNDERR_INUSE = -18;
inline constexpr std::int32_t SNDERR_FILE = -19;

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

// ---------------------------------------------------------------------------
// System options.
struct SNDSYSCAP {
  std::uint16_t outputratemin, outputratemax;
  std::uint8_t outputchannelsmin, outputchannelsmax;
  std::uint8_t voicesmaincpumax, voicesiopcpumax, voicesspumax, voicesds2dhwmax, voicesdspmax;
  std::uint8_t eax;
  std::uint8_t numrendermodes;
  std::uint16_t rendermode[6];
};

struct SNDSYSSET {
  std::int32_t packetbufsize;
  std::uint32_t randomseed;
  std::uint16_t maxbanks, outputrate, outputrateiopcpu;
  std::uint8_t voicesmaincpu, voicesiopcpu, voicesspu, voicesds2dhw, voicesdsp;
  char compatibility;
  float updateperiod;
  std::uint8_t stealequalpriorityvoices, usesse, useeax, loadiopmodules, resamplequality, iopcpuresamplequality,
      routemaincpufxtoiopcpu, routespufxtoiopcpu, emulationsubtype, initaram, maxstreams, outputchannels, outputlfe,
      outputspdifmode, dtsquality, sndheapthreshold, numrendermodes, useASIOdriver;
  std::uint16_t rendermode[6];
  std::uint32_t arampooladdr;
  std::int32_t arampoolsize;
  void* hwheap;
  std::int32_t hwheapsize;
  void* fastramaddr;
  std::int32_t fastramsize;
  char* iopmodulepath;
  char* ASIOconfig;
  void* snd2asio;
  std::uint16_t virtualspkrcfg3d[6][6];
};

struct SNDSYSVEC {
  std::uint32_t (*aramalloc)(std::uint32_t);
  void (*aramfree)(std::uint32_t);
  void (*abortmsg)(char*);
  void (*profileenter)(char*);
  void (*profileleave)(char*);
};

struct SNDSYSOPTS {
  SNDSYSCAP cap;
  SNDSYSSET set;
  SNDSYSVEC vec;
};

struct SNDUSERDATACBINFO {
  std::int32_t type;  // 0 bank added, 1 timbre started, 2 bank removed
  void* pdata;
  std::int32_t size;
  std::int32_t shandle;
  std::int32_t sndstrmrequest;
};

using SNDUSERDATAFN = void (*)(SNDUSERDATACBINFO*);

std::int32_t SNDSYS_getopts(SNDSYSOPTS* opts);
std::int32_t SNDSYS_setopts(SNDSYSOPTS* opts);
std::int32_t SNDSYS_restore();
void SNDSYS_entercritical();
void SNDSYS_leavecritical();
void SNDSYS_add100hzclient(void (*client)());
void SNDSYS_remove100hzclient(void (*client)());
// The number of clients before the add; -9 when the table of 4 is full.
std::int32_t SNDSYS_adduserdataclient(SNDUSERDATAFN client);
void SNDSYS_removeuserdataclient(SNDUSERDATAFN client);
void SNDSYS_service();
// Output latency: -15 on this console while installed, 0 otherwise. Callers
// that schedule against it read a negative answer as 0.
std::int32_t SNDPROFILE_outputlatency();

// ---------------------------------------------------------------------------
// Heap.
std::int32_t SNDMEM_report(void* buffer, std::int32_t size);
std::int32_t SNDMEM_gethighwater();
std::int32_t SNDmemlimits(std::int32_t start, std::int32_t end);
std::int32_t SNDmemlargestunused(std::int32_t* address);

// ---------------------------------------------------------------------------
// Banks and patches.
struct SNDSAMPLEFORMAT {
  std::uint16_t samplerate;
  std::uint8_t channels;
  std::uint8_t samplerep;
};

struct SNDSAMPLEATTR {
  std::int32_t detune, priority, vol, pan, fxlevel0, bendrange, platformver, rendermode;
  std::uint16_t azimuth[6];
  void* ptsdata[6];
  std::int32_t tsdatasize[6];
  void* puserdata[4];
  std::int32_t userdatasize[4];
};

struct SNDSAMPLEDESC {
  std::int32_t totalframes;
  void* psamples[6];
};

// The bank image at `bank` must hold `size` bytes; false (with a message in
// `message` when given) when any offset, size, count or reference of it
// leaves the image. Callers that know the size run it before SNDbankadd.
bool SNDBANK_validate(const void* bank, std::uint32_t size, char* message, std::uint32_t messageSize);
// Registers a bank (its memory stays the caller's); 8, or -9 when the table is full.
std::int32_t SNDbankadd(std::int32_t* handle, void* bank);
std::int32_t SNDBANK_asyncloadmem(std::int32_t* handle, void* bank);
std::int32_t SNDBANK_asyncloadmemdone();
std::int32_t SNDbankremove(std::int32_t handle);
std::int32_t SNDbankheadersize(std::int32_t handle);
std::int32_t SNDbankheadercopy(void* destination, std::int32_t handle);
std::int32_t SNDBANK_play(std::int32_t handle, std::int32_t patch, SNDPLAYOPTS* opts);
std::int32_t SNDBANK_patchinfo(std::int32_t handle, std::int32_t patch, SNDSAMPLEFORMAT* format, SNDSAMPLEATTR* attr,
                               SNDSAMPLEDESC* desc);
// Default play options.
void SNDplaysetdef(SNDPLAYOPTS* options);

// ---------------------------------------------------------------------------
// Voice control.
std::int32_t SNDstop(std::int32_t handle);
std::int32_t SNDrelease(std::int32_t handle);
std::int32_t SNDvol(std::int32_t handle, std::int32_t vol);
std::int32_t SNDautovol(std::int32_t handle, std::int32_t ticks, std::int32_t vol);
std::int32_t SNDmastervol(std::int32_t vol);
std::int32_t SNDpitchmult(std::int32_t handle, std::int32_t pitch);
std::int32_t SNDCTRL_timemult(std::int32_t handle, std::int32_t mult);
std::int32_t SNDfxlevel(std::int32_t handle, std::int32_t bus, std::int32_t level);
std::int32_t SNDCTRL_drylevel(std::int32_t handle, std::int32_t level);
struct SNDFILTERDEF;
std::int32_t SNDCTRL_filteradd(std::int32_t handle, SNDFILTERDEF* filter);
std::int32_t SND3dpos(std::int32_t handle, std::int32_t azimuth, std::int32_t elevation);
std::int32_t SNDover(std::int32_t handle);
std::int32_t SNDCTRL_getcurtime(std::int32_t handle);
std::int32_t SNDCTRL_getprogvol(std::int32_t handle);
std::int32_t SNDtimeremaining(std::int32_t handle);

// ---------------------------------------------------------------------------
// The driver's servers and service.
void iSNDserve();
void SNDSYSI_timerservice(std::int32_t hz);
void SNDSYSI_100hzserver();
void SNDSYSI_variabletimerservice();

// ---------------------------------------------------------------------------
// Streams: stream channels over a streamer of their own (file and memory
// requests) or a client's (tap requests), playing through packet players.
std::int32_t SNDSTRM_overhead(std::int32_t maxrequests, std::int32_t maxchunks);
std::int32_t SNDSTRM_overheadtap(std::int32_t maxrequests, std::int32_t maxchunks);
// The stream handle, -9 (no slot, too little memory, no streamer) or the
// packet player's failure.
std::int32_t SNDSTRM_create(const SNDPLAYOPTS* options, std::int32_t maxrequests, std::int32_t maxchunks, void* memory,
                            std::int32_t size);
// Plays the sound chunks that reach `tap` of a chunk stream.
std::int32_t SNDSTRM_createtap(STREAMHANDLE tap, const SNDPLAYOPTS* options, std::int32_t maxrequests,
                               std::int32_t maxchunks, void* memory, std::int32_t size);
std::int32_t SNDSTRM_destroy(std::int32_t handle);
// Request handles, or -8, -13 (no free request), -1 (refused).
std::int32_t SNDSTRM_queuefile(std::int32_t handle, std::int32_t holdtime, const char* name, std::int32_t offset);
std::int32_t SNDSTRM_queuemem(std::int32_t handle, std::int32_t holdtime, const void* data, std::int32_t offset);
std::int32_t SNDSTRM_queuerequestid(std::int32_t handle, std::int32_t holdtime, std::int32_t requestId);
std::int32_t SNDSTRM_purge(std::int32_t handle);
std::int32_t SNDSTRM_modifyhold(std::int32_t request, std::int32_t holdtime);
std::int32_t SNDSTRM_setgreedylevel(std::int32_t handle, std::int32_t level);
std::int32_t SNDSTRM_fxlevel(std::int32_t handle, std::int32_t bus, std::int32_t level);
std::int32_t SNDSTRM_drylevel(std::int32_t handle, std::int32_t level);
std::int32_t SNDSTRM_pitchmult(std::int32_t handle, std::int32_t mult);
std::int32_t SNDSTRM_timemult(std::int32_t handle, std::int32_t mult);
std::int32_t SNDSTRM_getprogvol(std::int32_t handle);
std::int32_t SNDSTRM_status(std::int32_t handle, SNDSTREAMSTATUS* status);
std::int32_t SNDSTRM_requeststatus(std::int32_t request, SNDREQUESTSTATUS* status);
// -16 with nothing queued or no format known; -7 when the request's header was refused.
std::int32_t SNDSTRM_duration(std::int32_t handle, std::uint32_t* ms);

// ---------------------------------------------------------------------------
// Facades.
namespace Snd {

enum Result {
  RESULT_OK = 0,
  RESULT_ERR_FILEERROR = -1,
  RESULT_ERR_MEMERROR = -2,
  RESULT_ERR_INVPLAYERTYPE = -3,
  RESULT_ERR_NOTINIT = -4,
  RESULT_ERR_INVOPT = -5,
  RESULT_ERR_GENERAL = -6,
  RESULT_ERR_ALREADYINUSE = -7,
  RESULT_ERR_UNSUPPORTEDOPT = -8,
  RESULT_ERR_DRIVER = -9,
  RESULT_ERR_INVPARAM = -10,
  RESULT_ERR_INVDATAFORMAT = -11,
};

enum OutputMode {
  OUTPUTMODE_MONO = 0,
  OUTPUTMODE_STEREO = 1,
  OUTPUTMODE_4POINT0 = 2,
  OUTPUTMODE_5POINT1 = 3,
  OUTPUTMODE_DTS4POINT0 = 4,
  OUTPUTMODE_DTS5POINT1 = 5,
  OUTPUTMODE_DD5POINT1 = 6,
  OUTPUTMODE_PROLOGIC = 7,
  OUTPUTMODE_PROLOGIC2 = 8,
  OUTPUTMODE_MAX = 9,
};

enum Device { DEVICE_MAIN = 0, DEVICE_IOP = 1, DEVICE_HARDWARE = 2, DEVICE_HARDWARE3D = 3, DEVICE_MAX = 4 };

enum Channel {
  CHANNEL_ALL = -1,
  CHANNEL_CENTER = 0,
  CHANNEL_LEFT = 1,
  CHANNEL_RIGHT = 2,
  CHANNEL_LEFTSURROUND = 3,
  CHANNEL_RIGHTSURROUND = 4,
  CHANNEL_LFE = 5,
  CHANNEL_MAX = 6,
};

Result SndErrToResult(std::int32_t code);
// The output index carrying `channel`, or 6 when none does.
std::int32_t mapChannelToOutput(Channel channel);

class System {
 public:
  static Result Init(std::int32_t headerversion);
  static bool IsInited();
  static Result Restore();
  static Result CapOutputMode(OutputMode mode, bool* supported);
  static Result SetOutputMode(OutputMode mode);
  static Result SetVoices(Device device, std::int32_t count);
  static Result SetStealEqualPriorityVoices(bool steal);
  static bool IsLockedAroundCallsToSTREAM_Queuefile();
  static void VectorToSarn6();
  // The library's critical section becomes the interface registry's
  // (recursive) mutex, so module code and registry updates never overlap.
  static void VectorToUlboMutex();
};

class Memory {
 public:
  static Result SetHeap(Device device, void* heap, std::int32_t size);
};

// An effect bus of the software mixer, installed from an effect file.
class GlobalFxProcessor {
 public:
  static constexpr std::uint32_t kTag = 0x46584253;  // "FXBS"
  // Sets the number of buses before the library installs; ignored after.
  static Result SetMaxBuses(std::int32_t buses);
  static Result CreateInstance(Device device, std::int32_t busId, GlobalFxProcessor** out);
  // Installs the effect file on the bus (resetting it first); a file the
  // mixer refuses fails with the bus left as it was.
  // The effect file and its size in bytes.
  Result SetCustom(const void* parameters, std::int32_t size);
  Result Reset();
  // Clamped to [0, 1], for all six output channels.
  Result SetOutputLevel(float level);
  Result SetOutputLevel(Channel channel, float level);
  void Release();

  std::uint32_t fxBusTag;
  std::int32_t busId;
  float fxBusOutputLevel[6];
  Device device;
  std::int32_t isReset;
  void* instanceHandle;
};

namespace Hal {
// Applies a bus object's output levels (CHANNEL_ALL or one channel); -15 for
// a bus of another device.
std::int32_t SetFxOutputLevel(GlobalFxProcessor* fx, Channel channel);
}  // namespace Hal

}  // namespace Snd

// Per source channel (or CHANNEL_ALL) of a stream, kept across its requests.
std::int32_t SNDSTRM_setvol(std::int32_t handle, Snd::Channel channel, float vol);
std::int32_t SNDSTRM_setazimuth(std::int32_t handle, Snd::Channel channel, float degrees);
