/*
 * Ties the library together through one global record, sndgs, whose chan array holds the voice
 * records that several parts write and the platform layer plays from. A patch is turned into a
 * sample format, attributes and description, a sound is started from those, and its master record
 * then lists the voices that carry its channels. Volume and direction changes follow one pattern:
 * write the field in the voice record, then call the Snd::Hal function with the voice index.
 * Stream, speaker and heap work on shared state is bracketed by the library's critical section.
 * The speaker layout has to be configured before its gain tables are built, and built before gains
 * are looked up.
 */
#pragma once
// The sound library's shared state and the functions its parts call in each
// other: global state, voice records, the patch header, heap, utilities,
// speaker layout and the platform layer (the software mixer is in mixer.h).
#include <cstdint>

#include "sound/snd.h"

// ---------------------------------------------------------------------------
// Utilities.
struct CListDNode {
  CListDNode* pnext = nullptr;
  CListDNode* pprev = nullptr;
};

// The nodes are embedded in the records they link, like ln in VariableTimerClient, so a record has
// to stay in memory, at the same address, until it has been removed.
struct CListDStack {
  CListDNode* phead = nullptr;
  void Push(CListDNode* node);
  void Remove(CListDNode* node);
};

// Embedded in the records it links. The stream code casts a node pointer straight to
// SNDSTREAMREQUEST, which works just as long as the node sits at the very start of that record.
struct SNDLINKNODE {
  SNDLINKNODE* pnext;
  SNDLINKNODE* pprev;
};

struct SNDLINKLIST {
  SNDLINKNODE* phead;
  SNDLINKNODE* ptail;
  // Number of linked nodes. Streams test it instead of the head pointer: zero in the free list
  // refuses a new request, zero in the allocated list lets the service pass over the channel.
  std::int32_t items;
};

std::int32_t SNDI_ftoiround(float x);
std::int32_t SNDI_ftoifast(float x);
std::int32_t SNDI_clipint32(std::int32_t value, std::int32_t low, std::int32_t high);
float SNDI_sin(float radians);
float SNDI_cos(float radians);
float SNDI_rootof1plusx(float x);
std::int32_t SNDI_cheapsqrt(std::int32_t a);
std::int32_t SNDI_findprime(std::int32_t rate, std::int32_t milliseconds);
std::int32_t SNDI_findmult16(std::int32_t rate, std::int32_t milliseconds);
void SNDI_randomseed(std::uint32_t seed);
std::uint32_t iSNDrandom();
std::int32_t randrange(std::int32_t range);
std::int32_t iSNDsin(std::int32_t phase);
// Clients of the variable-rate timer (module instances, stream faders), run
// by the driver thread inside the critical section every
// gVariableTimerPeriod milliseconds.
struct VariableTimerClient {
  CListDNode ln;
  void (*pClientFunc)(void*);
  void* pClientData;
};
extern CListDStack gVariableTimerList;
extern float gVariableTimerPeriod;

void SNDLINKI_init(SNDLINKLIST* list);
void SNDLINKI_push(SNDLINKLIST* list, SNDLINKNODE* node);
void SNDLINKI_pushtail(SNDLINKLIST* list, SNDLINKNODE* node);
SNDLINKNODE* SNDLINKI_pop(SNDLINKLIST* list);
void SNDLINKI_remove(SNDLINKLIST* list, SNDLINKNODE* node);
extern const std::uint16_t sndsintbl[257];

namespace Snd::Util {
void MemCpy(void* destination, const void* source, unsigned long count);
// Grows a heap buffer to hold `needed` elements. False, with the old buffer
// and capacity kept, when the heap cannot supply the larger one.
bool ReallocBuf(void** buffer, std::int32_t* capacity, std::int32_t needed, std::int32_t elementSize);
}  // namespace Snd::Util

namespace ENDIAN {
void PutU(bool sameOrder, std::int16_t& destination, std::int16_t& source);
}

namespace Snd {
extern CListDStack memFormatHandlers, fileFormatHandlers, guidFormatHandlers;
}

// ---------------------------------------------------------------------------
// Heap.
struct SNDMEMREC {
  std::uint32_t addr;
  std::int32_t size;
};

struct SNDMEMSTATE {
  char* pheap;
  SNDMEMREC* r;
  std::int32_t heapsize;
  std::uint32_t endaddr;
  std::int32_t lowmark;
  std::int32_t nummallocs;
};

void SNDMEMI_init(void* block, std::int32_t size);
// Can return null when the block cannot be supplied, which SNDI_precalcaztospkrvol turns into an
// error code. That caller holds the critical section around the call.
void* SNDMEMI_allocz(std::int32_t size);
void SNDMEMI_free(void* p);
std::int32_t SNDMEMI_restore();

// ---------------------------------------------------------------------------
// Voices.
struct ENVELOPE {
  std::int32_t duration;  // 100 Hz ticks; negative holds for ever
  std::int32_t targetvol;
};

struct SCALINGTABLE {
  std::int8_t xlate[128];
};

struct FXVOLUME {
  float fxLevel;
};

// One record per voice. A sound with several channels has a master record whose voices list names
// the records of its channels, so a change to the whole sound has to walk that list.
struct CHANPUB {
  std::int32_t handle;
  // Indices into sndgs.chan, in the channel order of the source. The first numchan entries of a
  // master's list are the ones in use.
  std::int16_t voices[6];
  std::uint16_t patnum;
  std::int16_t bhandle;
  std::uint32_t frames;
  std::int32_t sustainend;
  // Angle as a fraction of a turn, 65536 to the circle: 0 is front, 0x4000 is 90 degrees (right)
  // and 0xC000 is 270 (left). Sums wrap in 16 bits, so directions can be added without a range
  // check.
  std::uint16_t azimuth;
  std::int16_t elevation;
  std::uint16_t samplerate;
  std::uint8_t samplerep;
  std::uint8_t numchan;
  std::uint16_t rendermode;
  std::uint8_t patchkey;
  std::uint8_t ismaster;
  std::int16_t masterchan;
  std::uint8_t priority;
  std::int8_t builtinvol;
  std::uint32_t timestamp;
  float fadePer100Hz;
  float fadeTargetVol;
  // Volume as the caller set it, before the master volume. Keeping it apart from finalvol lets the
  // final value be worked out again from it when either factor changes.
  float programmedVol;
  std::int32_t envpertick;
  std::int32_t envvol;
  std::int32_t envduration;
  float finalvol;
  std::uint16_t builtinazimuth;
  std::uint8_t isLfe;
  std::uint16_t azimuthOffsets[6];
  std::int8_t numenvelopes, curenvelope, releaseenvelope;
  std::int8_t drylevel;
  std::int8_t progfxlevel;
  // Array indexed by effect bus, with gMaxFxBuses entries. It can be null, which the stream code
  // tests before it writes a level.
  FXVOLUME* pFxVolume;
  std::int8_t pitchbend;
  std::uint8_t vollfolength, pitchlfolength;
  std::uint8_t curvollfoentry, curpitchlfoentry;
  std::int8_t status;
  std::uint16_t timemult;
  const std::uint8_t* paenvelope;  // big-endian ENVELOPE segments
  const SCALINGTABLE* pvoltable;
  const SCALINGTABLE* pbendtable;
  const SCALINGTABLE* pvollfo;
  const SCALINGTABLE* ppitchlfo;
  std::int16_t pitchlfodepth, bendrange, initialdetune;
  std::uint16_t detunepitch;
  std::uint16_t progpitch;
  std::uint16_t finalpitch;
};

struct BANKLIST {
  void* phdr;
  std::int8_t locked;
};

// The function pointers in this record let the core call parts that may not be in use; a part
// fills in its pointer when it starts up and clears it when it is done.
struct SNDGLOBALSTATE {
  SNDSYSOPTS sso;
  SNDSYSSET prevset;
  std::int8_t installed;
  std::int8_t incritical;
  std::int8_t numserverclients100hz;
  std::int8_t numserverclients;
  std::int16_t voicestotal;
  std::int8_t numuserdataclients;
  std::uint8_t cputypes;
  std::uint32_t audiotick;
  void (*serverclient100hz[6])();
  void (*serverclient[6])();
  // The first numuserdataclients entries are set and are called in order for each piece of user
  // data found in a stream header.
  SNDUSERDATAFN userdataclient[4];
  void (*ovrsrestore)();
  std::int32_t (*ovrsstopmodulebanks)();
  std::int32_t (*ovrsstreamrestore)();
  std::int32_t (*eventrestore)();
  std::int32_t (*bankremove)(std::int32_t);
  std::int32_t (*midirestore)();
  // Set while at least one stream exists, and null again after the last one is destroyed.
  std::int32_t (*streamrestore)();
  std::int32_t (*ovrsstreampurge)();
  CHANPUB* chan;
  BANKLIST* banklist;
  SNDMEMSTATE* mm;
  // Source directions by channel count minus one, then channel, in the units of CHANPUB's azimuth.
  // SNDI_spkrconfig clears and refills the whole table.
  std::uint16_t srcchancfg3d[6][6];
  void (*profileenter)();
  void (*profileleave)();
  std::uint32_t servertick;
  std::int16_t currenttimerhz;
  std::int16_t servicesskipped;
  char aborted;
  char logmixing;
  void (*logcallbackfn)(int, int, std::uint16_t, void*);
};

extern SNDGLOBALSTATE sndgs;

// Segment i of big-endian envelope data.
ENVELOPE SNDI_envelope(const std::uint8_t* segments, std::int32_t i);

std::int32_t SNDVOICEI_alloc(std::int32_t voicesneeded, std::int32_t priority, std::int32_t* phandle,
                             std::int32_t minvoicerange, std::int32_t maxvoicerange);
void SNDVOICEI_free(std::int32_t voice);
// Maps a sound handle to the index of its master voice in sndgs.chan. Callers must test for a
// negative result before using it as an index.
std::int32_t SNDVOICEI_get(std::int32_t handle);
std::int32_t iSNDpatchkey(std::int32_t voice, std::int32_t* iterator);
void iSNDcalcvol(std::int32_t voice);
void iSNDcalcpitch(std::int32_t voice);
std::uint16_t iSNDdetunetolinear(std::int32_t cents);
// The 100 Hz per-voice work (envelopes, fades, LFOs).
void SNDVOICEI_update100hz();
// Restarts the handle sequence (installation) or sets it (tests of its wrap).
void SNDVOICEI_setsequence(std::int32_t sequence);

// ---------------------------------------------------------------------------
// Patches.
struct SNDIPATCHHEADER {
  std::int32_t velmin, velmax, keymin, keymax, priority, basekey, releaseenvelope, numenvelopes, bendrange;
  std::int32_t pan, randpan, vol, randvol, detune, randdetune, fxlevel0;
  const SCALINGTABLE* pvoltable;
  const SCALINGTABLE* pbendtable;
  const std::uint8_t* penvelope;  // big-endian ENVELOPE segments
  std::int32_t loopoffset[6];
  std::int32_t initialenvvol;
  const SCALINGTABLE* plfovol;
  std::int32_t lfovollength, lfovolrand;
  const SCALINGTABLE* plfopitch;
  std::int32_t lfopitchlength, lfopitchdepth, lfopitchrand, masterranddetune, panmult;
  std::int32_t platformver, numchan, samplerate, totalframes, sustainstart, sustainend;
  std::int32_t sampleoffset[6];
  std::uint8_t* paudioramaddr;
  std::int32_t rendermode;
  const std::uint8_t* pcodebookdata[6];
  const std::uint8_t* ploopstatedata[6];
  const std::uint8_t* ptimestretchdata[6];
  std::int32_t timestretchsize[6];
  std::uint16_t azimuth[6];
  std::int32_t samplerep;
  void* puserdata[4];
  std::int32_t userdatasize[4];
  std::int32_t numuserdata;
  const std::uint8_t* ptimbre;
};

struct SNDTAGINFO {
  const std::uint8_t* ptag;
  std::int32_t tagtype;
  std::int32_t tagval;
  const std::uint8_t* tagptr;
  std::int32_t tagsize;
};

// Reads the tag at *p (advancing it): 0xFF end of patch, 0xFE end of timbre,
// 0xFD marker, else the tag number in tagtype.
void SNDI_gettag(const std::uint8_t** p, SNDTAGINFO* tag);
std::int32_t SNDI_getb(const std::uint8_t* p, std::int32_t size);
std::int32_t SNDI_parsetimbre(const std::uint8_t** p, SNDIPATCHHEADER* hdr);
std::int32_t SNDI_validrendermode(std::int32_t* index, const SNDIPATCHHEADER* hdr);
// For a stream chunk, bank is the start of the chunk and patch the tag data inside it. Pointers
// left in attr may refer to that chunk, so use them before the chunk is released.
std::int32_t SNDI_patchtohdr(void* bank, void* patch, SNDSAMPLEFORMAT* format, SNDSAMPLEATTR* attr,
                             SNDSAMPLEDESC* desc, unsigned char* isgeneric);

// ---------------------------------------------------------------------------
// Speaker layout.
enum FoldDownTarget {
  // The values index the rows of gAzimuthFoldDownLut, so a new target needs a row at the same
  // position there.
  FOLDDOWNTARGET_MONO = 0,
  FOLDDOWNTARGET_STEREO = 1,
  FOLDDOWNTARGET_QUAD = 2,
  FOLDDOWNTARGET_5POINT1 = 3,
  FOLDDOWNTARGET_MAX = 4,
};

// Gains for a sound placed between two speakers: a for the speaker at the first angle, b for the
// one at the second.
struct SNDGAINPAIR {
  float a, b;
};

namespace Snd {
extern void* pheap;
extern std::int32_t heapsize;
extern OutputMode outputmode;
extern float gMasterVol;
extern std::int32_t gMaxFxBuses;
// Outputs counted with the LFE, so 5.1 is 6 here. SNDI_spkrconfig derives the fold-down target and
// the speaker angles from it.
extern std::uint8_t gTotalOutputChannels;
extern FoldDownTarget gFoldDownTarget;
// Speaker angles in degrees, in rising order, which the table search depends on. Five entries are
// enough for 5.1 because the LFE has no direction.
extern float gSpeakerPositions[5];
extern void (*gMutexLockFn)();
extern void (*gMutexUnlockFn)();
namespace Util {
void SetDefaultAzimuths(CHANPUB* master);
}
}  // namespace Snd

extern const std::uint8_t gAzimuthFoldDownLut[4][6][6];
extern const std::uint16_t sndpantoazimuthtab[128];

void SNDI_spkrconfig();
// Call after SNDI_spkrconfig, whose angles it reads. It stores a newly allocated table over the
// old pointer, so SNDI_freespkrtable has to come between two calls.
std::int32_t SNDI_precalcaztospkrvol();
void SNDI_freespkrtable();
// gains needs room for one float per output, and for six in the 5.1 layout, where index 5 is
// written as well.
void SNDI_aztospkrvol(std::int32_t azimuth, float* gains);
void SNDI_equalpower(SNDGAINPAIR* out, float a, float b, float x);
std::int32_t SNDI_pantoazimuth(std::int32_t pan);

// ---------------------------------------------------------------------------
// Platform layer (the console driver).
enum StartMode { STARTMODE_COLD = 0, STARTMODE_WARM = 1 };

std::int32_t SNDPLATFORM_init(StartMode mode);
std::int32_t SNDPLATFORM_restore(StartMode mode);
std::int32_t SNDPLATFORM_outputcaps();
std::int32_t SNDPLATFORM_outputset();
void SNDPLATFORM_ModeSetUp(SNDSYSOPTS* opts, Snd::OutputMode mode);
void SNDPLATFORM_getvoicerange(std::int32_t rendermode, std::int32_t* min, std::int32_t* max);
std::int32_t SNDPLATFORM_playtimbre(SNDIPATCHHEADER* hdr, void* sampledata, std::int32_t voice, std::int32_t timemult,
                                    std::int32_t lowpass, std::int32_t highpass);
std::int32_t SNDPLATFORM_stop(std::int32_t voice);
std::int32_t SNDPLATFORM_setpitch(std::int32_t voice);
std::int32_t SNDPLATFORM_timemult(std::int32_t voice, std::int32_t mult);
std::int32_t SNDPLATFORM_lowpass(std::int32_t voice, std::int32_t cutoff);
std::int32_t SNDPLATFORM_highpass(std::int32_t voice, std::int32_t cutoff);
std::int32_t SNDPLATFORM_filteradd(std::int32_t voice, SNDFILTERDEF* filter);
std::int32_t SNDPLATFORM_setfxlevel(std::int32_t voice, std::int32_t bus);
std::int32_t SNDPLATFORM_getcurframe(std::int32_t voice);
std::int32_t SNDPLATFORM_memlimits(std::int32_t start, std::int32_t end);
std::int32_t SNDPLATFORM_memlargestunused(std::int32_t* address);
std::int32_t SNDPLATFORM_memdisplay(char* buffer, std::int32_t size);
std::int32_t SNDPLATFORM_outputlatency();
void SNDI_mutexalloc();
void SNDI_mutexlock();
void SNDI_mutexunlock();
void SNDI_mutexfree();
std::int32_t SNDDRV_getmastervoice(std::int32_t mixvoice);
std::int32_t SNDDRV_getsamplechan(std::int32_t mixvoice);
void SNDDRV_mixvoicefree(std::int32_t mixvoice);

namespace Snd::Hal {
void SetVol(std::int32_t voice);
void SetPan(std::int32_t voice);
void SetDry(std::int32_t voice);
}  // namespace Snd::Hal

// The hardware voice a DSP library voice holds (null for none).
struct AXVPB;
AXVPB* SNDDRV_axvoice(std::int32_t voice);

// Fault injection for tests: the next platform start fails with `code` (0 off).
void SNDPLATFORM_injectstartfailure(std::int32_t code);

// The platform's start of a packet-fed sound on main-processor voices.
struct SNDSAMPLEFORMAT;
struct SNDSAMPLEATTR;
std::int32_t SNDPLATFORM_packetplay(std::int32_t pktchan, std::int32_t voice, std::int32_t timemult,
                                    std::int32_t lowpass, std::int32_t highpass, const SNDSAMPLEFORMAT* format,
                                    const SNDSAMPLEATTR* attr);
