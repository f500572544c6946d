#pragma once
// The music engine's state and the functions its parts share. Everything here
// runs with the engine lock held and against the current project (pfstate).
#include <atomic>
#include <cstdint>

#include "music/fennic.h"
#include "music/fennic_bindings.h"
#include "platform/thread/semaphore.h"

namespace Fennic {

inline constexpr int kEventQueueSize = 16;
inline constexpr int kEventHeapSize = 4096;
inline constexpr int kDebugBranch = 0x20;
inline constexpr int kDebugSubBank = 0x100;

struct FENNICFADESTATS {
  std::uint32_t fadestart;  // engine time, 0 none
  std::uint32_t fadetime;   // ms
  std::int16_t fadefrom, fadeto, fadenum, unused;
};

struct FENNICTRACK {
  std::uint8_t trackID;
  std::uint8_t control;
  std::int8_t volscale;
  std::int8_t volume;
  std::int16_t node;
  std::int16_t repeatnode;
  std::uint32_t latency : 15;
  std::int32_t repeat : 5;
  std::int32_t nodebeat : 5;
  std::uint32_t paused : 1;
  std::uint32_t nobranch : 1;
  std::uint32_t ramtrack : 1;
  std::uint32_t sfxbus : 3;
  std::uint32_t mainvoice : 1;
  std::uint16_t sfxlevel;
  std::uint16_t drylevel;
  FENNICFADESTATS volumefade, sfxsendfade, drylevelfade, pitchfade, stretchfade;
  FENNICFINDNODE* entryinfo;
  std::uint32_t beattime, bartime;
  std::uint32_t nextbeattime;
  std::uint32_t pauseat, resumeat;
  std::int32_t newestrequesthandle;
  char musicfilename[128];
  char trackname[32];
  std::int32_t loadingsubbank, fileop, loadingfile, freeable;
  IFennicTrack* trackimp;
  std::uint16_t maxsubbanks;
  std::uint32_t subbankaramuse, subbankmramuse;
  FENNICTRACKPLAYSTATUS status;
};

struct FENNICFINDERSTATE {
  std::int32_t mastertrack;
  std::uint32_t masterlatency;
  std::int32_t mastersection;
  std::uint32_t taskinterval;
  std::uint32_t timerinterval;
  std::uint32_t idflags;
  FENNICFINDHEADER* map;
  BE<std::uint16_t>* nodeoffsets;
  unsigned char* nodedata;
  BE<std::uint16_t>* eventoffsets;
  unsigned char* eventdata;
  FENNICNAMEDVAR* namedvars;
  BE<std::int32_t>* noderouters;
  BE<std::uint32_t>* trackoffsets;
  unsigned char* trackinfos;
  FENNICFINDSAMPLE* sampleoffsets;
  FENNICTRACK* track[kMaxTracks];
  std::uint32_t names[7];
  FENNICEVENT* eventqueue[kEventQueueSize];
  alignas(8) unsigned char eventheap[kEventHeapSize];
  std::int32_t eventindex;
};

struct FennicState {
  // Read by passes before they take the lock.
  std::atomic<bool> inited{false};
  std::atomic<bool> paused{false};
  KZ::Thread::Semaphore* fennicsemaphore = nullptr;
  FENNICFINDERSTATE* pfstates[kMaxProjects] = {};
  FENNICFINDERSTATE* pfstate = nullptr;
  std::uint32_t milliseconds = 0;
  std::int8_t volscale = 100;
  char bankservice = ' ';
  std::uint32_t debugchannels = kDebugSubBank;
  std::uint32_t random[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
  std::atomic<int> callswaiting{0};  // public calls waiting for the lock
  FENNICSTATS stats{};
  FENNICOBSERVER observer{};
};

extern FennicState g;

// Debug print to a channel of debugchannels through the platform binding.
void FENNICI_debug(std::uint32_t channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Engine (tracks and service).
int FENNICI_init();
bool FENNICI_lock();  // never blocks
void FENNICI_unlock();
// The lock for a public call: waits at most one audio frame (3 ms) for it.
bool FENNICI_lockcall();
std::uint32_t FENNICI_switchproject(int slot, unsigned handle);
bool FENNICI_selects(const FENNICFINDERSTATE* state, unsigned handle);
int FENNICI_switchvoice(unsigned handle);
FENNICTRACK* FENNICI_gettrackptr(unsigned handle);
int FENNICI_inittrack(unsigned handle, const char* file);
int FENNICI_stop(FENNICTRACK* t);
int FENNICI_status(FENNICTRACK* t, FENNICSTATUS* s);
FENNICTRACKPLAYSTATUS FENNICI_trackstatus(FENNICTRACK* t);
int FENNICI_timeremaining(FENNICTRACK* t);
int FENNICI_readyfornewrequest(FENNICTRACK* t);
void FENNICI_mainvoice(FENNICTRACK* t, int on);
void FENNICI_getmastertrack();
FENNICTRACK* FENNICI_mastertrackptr();
void FENNICI_service(char kind);
void FENNICI_serviceproject(char kind);
void FENNICI_volume(FENNICTRACK* t, int v);
bool FENNICI_volumefading(const FENNICTRACK* t);
void FENNICI_fade(FENNICTRACK* t, int to, int ms, int curve);
void FENNICI_customsfxfade(FENNICTRACK* t, int to, int ms, int curve);
void FENNICI_customdrylevelfade(FENNICTRACK* t, int to, int ms, int curve);
void FENNICI_custompitchfade(FENNICTRACK* t, int to, int ms, int curve);
void FENNICI_customstretchfade(FENNICTRACK* t, int to, int ms, int curve);
void FENNICI_setfadevolumes(FENNICTRACK* t);
std::uint32_t FENNICI_random();
unsigned FENNICI_trackhandle(const FENNICTRACK* t);
// The project's events' copies and queue of the current project.
inline FENNICFINDERSTATE* Project() { return g.pfstate; }

// Map and banks.
FENNICFINDNODE* FENNICI_getnode(int n);
FENNICEVENT* FENNICI_getevent(unsigned id, unsigned mask);
FENNICTRACKINFO* FENNICI_gettrackinfo(int i);
unsigned FENNICI_sampleoffset(int node);
std::uint32_t FENNICI_sampleduration(int node);
int FENNICI_bytesperms(int track);
int FENNICI_loadbank(FENNICTRACK* t, int subbank);
int FENNICI_loadbankdata(FENNICTRACK* t, int subbank, int bytes);
int FENNICI_subbankready(FENNICTRACK* t, int subbank);
int FENNICI_unloadbank(FENNICTRACK* t, int subbank);
int FENNICI_unloadmostneglectedsubbank(FENNICTRACK* t);
// The bank file name of a sub-bank: 0, or -39 when the music file name is
// shorter than 5 characters or the name does not fit.
int FENNICI_bankfilename(const char* musicfile, int subbank, char* out, std::uint32_t size);

// Node traversal and queueing.
struct FENNICBEATINFO {
  std::uint32_t beats : 4;
  std::uint32_t notes : 4;
  std::uint32_t playingbeat : 8;
  std::uint32_t beatduration, barduration, nodeduration, timetonextbeat, timetonextbar, timetonextnode;
};
int FENNICI_nextnode(int node, int control, int commit);
int FENNICI_pickclosestbranch(int count, int control, const FENNICFINDBRANCH* branches);
int FENNICI_routenode(int from, int dst);
int FENNICI_enternode(int from, int dst, int control, int commit);
void FENNICI_seeknextnode(int track);
int FENNICI_queuenode(FENNICTRACK* t);
int FENNICI_choosesynchtime(int node, const FENNICFINDNODE& entry, const FENNICBEATINFO& info, std::uint32_t& due);
int FENNICI_beatinfo(FENNICTRACK* t, FENNICBEATINFO* info);

// Events and actions.
FENNICEVENT* FENNICI_copyevent(FENNICEVENT* event);
int FENNICI_addevent(unsigned flags, FENNICEVENT* copy);
// Looks an event up, copies and queues it in every instance of the current project.
int FENNICI_sendevent(unsigned id, unsigned mask);
int FENNICI_serviceeventqueue();
int FENNICI_serviceevent(int slot);
int FENNICI_eventtakespriority(int slot);
void FENNICI_releaseevent(int slot, int result);
void FENNICI_removeevent(FENNICEVENT* event);
void FENNICI_seteventfilter(FENNICEVENT* event, int on);
void FENNICI_clearalleventfilters();
int FENNICI_getvalue(int operand, int type, FENNICTRACK* t, FENNICEVENT* e);
void FENNICI_setvalue(int operand, int type, int value, FENNICTRACK* t, FENNICEVENT* e);

}  // namespace Fennic
