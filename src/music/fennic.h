#pragma once
// The interactive-music engine's public interface: registering music maps as
// projects, creating and steering tracks, sending events, and the service
// passes that the sound library's 100 Hz server (timer passes) and the core
// runtime's periodic task (task passes) drive. Functions answer 0 or a
// non-negative value on success and a negative code on failure.
//
// Handles: bits 0..23 select tracks by number, bits 24..27 projects (bit 24 +
// project number), bits 28..31 instances (bit 28 + instance number); 0x11000001
// is track 0 of instance 0 of project 0.
#include <cstdint>

#include "music/fennic_map.h"

// Result codes.
inline constexpr int FENNIC_OK = 0;
inline constexpr int FENNICERR_MAP = -1;
inline constexpr int FENNICERR_BAD = -8;
inline constexpr int FENNICERR_NOROOM = -13;
inline constexpr int FENNICERR_NOIMP = -14;
inline constexpr int FENNICERR_BUSY = -18;
inline constexpr int FENNICERR_NOSTATUS = -39;
inline constexpr int FENNICERR_NOSTREAM = -43;
inline constexpr int FENNICERR_NOMEMORY = -108;
inline constexpr int FENNICERR_PRESENT = -188;
inline constexpr int FENNICERR_NOTYET = -9999;

// Markers of "no file operation" and of a load done synchronously; file
// operations are ints.
inline constexpr int FENNIC_NOFILEOP = static_cast<int>(0xBEDFACEDu);
inline constexpr int FENNIC_SYNCFILEOP = static_cast<int>(0xBEEFDEAFu);

enum FENNICTRACKPLAYSTATUS {
  FENNICTRACK_INVALID = 0,
  FENNICTRACK_STOPPED = 1,
  FENNICTRACK_QUEUEING = 2,
  FENNICTRACK_PAUSED = 3,
  FENNICTRACK_READYFORNEXT = 4,
  FENNICTRACK_PLAYING = 5,
  FENNICTRACK_FADING = 6,
  FENNICTRACK_MAXVALUE = 7,
};

struct FENNICSTATUS {
  std::int32_t playingnode, playingbar, playingbeat, currentnode, currentrequest, readyforrequest;
  std::uint32_t nodeduration, barduration, beatduration, timeleftinnode, timeleftinbar, timeleftinbeat;
  std::int32_t timebuffered, timeremaining;
};

namespace Fennic {
class IFennicTrack;
}

int FENNIC_addmapfile(char* map);
int FENNIC_addnamfile(char* map, char* names);
int FENNIC_createstreamtrack(int handle, char* musicfile, int latency);
Fennic::IFennicTrack* FENNIC_createstreamimp(int handle, int maxrequests, float seconds);
// A track that plays its nodes from sub-banks (bank files) of the map's track
// record, with `maxsubbanks` slots; advanced by timer passes. 0 or a negative code.
int FENNIC_createbanktrack(int handle, char* musicfile, int latency, int maxsubbanks);
int FENNIC_control(int handle, unsigned value);
int FENNIC_pause(int handle, unsigned char on);
int FENNIC_stop(int handle);
int FENNIC_status(int handle, FENNICSTATUS* status);
int FENNIC_volume(int handle, signed char v);
int FENNIC_destroy(int handle);
int FENNIC_shutdown();
int FENNIC_numtracks(unsigned mask);
unsigned FENNIC_milliseconds();
int FENNIC_event(int handle, unsigned id);

// Counts kept since the engine was initialised.
struct FENNICSTATS {
  std::uint32_t timerpasses;    // timer passes run
  std::uint32_t taskpasses;     // task passes run
  std::uint32_t skippedpasses;  // passes skipped because the lock was taken
  std::uint32_t lockwaits;      // public calls that found the lock taken and waited for it
  std::uint32_t busycalls;      // public calls that gave up after waiting (-18)
  std::uint32_t lasttimertime;  // clock of the last timer pass, rounded down to 10 ms
};
FENNICSTATS FENNIC_stats();

// Observer of the engine's work, for tools and tests: every node queued on a
// track and every action an event completes. Called with the lock held.
struct FENNICOBSERVER {
  void (*nodequeued)(void* context, int handle, int node, int beat, unsigned offset, unsigned length, int result);
  void (*actionrun)(void* context, int handle, unsigned eventID, int index, int type);
  void* context;
};
void FENNIC_setobserver(const FENNICOBSERVER* observer);

// The engine's service passes (normally reached through the bindings).
void FENNICI_servicetimer();
void FENNICI_servicetask();
