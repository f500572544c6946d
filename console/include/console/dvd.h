#pragma once
// Disc library of the console. The disc is a host folder: an entry table with
// ASCII case-insensitive lookup, and prioritised asynchronous reads on a
// drive thread that enforce the console's transfer rules.
#include <atomic>
#include <string>

#include "console/types.h"

// Drive and command-block states.
inline constexpr s32 DVD_STATE_FATAL_ERROR = -1;
inline constexpr s32 DVD_STATE_END = 0;  // ready / done
inline constexpr s32 DVD_STATE_BUSY = 1;
inline constexpr s32 DVD_STATE_WAITING = 2;
inline constexpr s32 DVD_STATE_COVER_CLOSED = 3;
inline constexpr s32 DVD_STATE_NO_DISK = 4;
inline constexpr s32 DVD_STATE_COVER_OPEN = 5;
inline constexpr s32 DVD_STATE_WRONG_DISK = 6;
inline constexpr s32 DVD_STATE_MOTOR_STOPPED = 7;
inline constexpr s32 DVD_STATE_PAUSING = 8;
inline constexpr s32 DVD_STATE_IGNORED = 9;
inline constexpr s32 DVD_STATE_CANCELED = 10;
inline constexpr s32 DVD_STATE_RETRY = 11;

// Results handed to callbacks and returned by the synchronous calls.
inline constexpr s32 DVD_RESULT_GOOD = 0;
inline constexpr s32 DVD_RESULT_FATAL_ERROR = -1;
inline constexpr s32 DVD_RESULT_CANCELED = -3;

// Transfers go to 32-byte aligned memory in multiples of 32 bytes, from
// file offsets that are multiples of 4.
inline constexpr u32 DVD_ALIGNMENT = 32;
inline constexpr u32 DVD_OFFSET_ALIGNMENT = 4;

// The drive's timing while the latency model is on
// (console::host::SetDiscLatency): a command that does not continue where the
// last transfer ended first seeks, then its bytes arrive at a fixed rate, and
// it completes that long after the drive took it up (commands run one at a
// time). On the virtual clock completions therefore come at fixed times.
inline constexpr u64 DVD_SEEK_TICKS = 6075000;             // 100 ms of the 60.75 MHz timer
inline constexpr u64 DVD_READ_BYTES_PER_SECOND = 3000000;  // 20.25 ticks a byte

struct DVDCommandBlock;
struct DVDFileInfo;
using DVDCallback = void (*)(s32 result, DVDFileInfo* fileInfo);
using DVDCBCallback = void (*)(s32 result, DVDCommandBlock* block);

struct DVDCommandBlock {
  std::atomic<s32> state{DVD_STATE_END};
  u64 request = 0;  // the drive's id of the command in flight or queued
};

struct DVDFileInfo {
  DVDCommandBlock cb;    // first, so a command block finds its file
  u32 startAddr = 0;     // the file's place on the disc (its entry number here)
  u32 length = 0;        // bytes
  s32 entryNum = -1;
  DVDCallback callback = nullptr;
};

// Builds the entry table from the disc root (console::host options or
// CONSOLE_DISC). Safe to call again.
BOOL DVDInit();
// Path relative to the root ('/' and '\' equal, a leading '/' optional, any
// letter case) to its entry number; -1 when missing or outside the root.
s32 DVDConvertPathToEntrynum(const char* path);
BOOL DVDEntrynumIsDir(s32 entryNum);
BOOL DVDFastOpen(s32 entryNum, DVDFileInfo* fileInfo);  // fails on directories
BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo);
BOOL DVDClose(DVDFileInfo* fileInfo);
u32 DVDGetLength(const DVDFileInfo* fileInfo);

// Queues a read; the callback gets the byte count or a negative result.
// Requests run by priority (0 most urgent), then arrival. The callback runs on
// the drive thread, or with the latency model on the interrupt thread when
// the clock passes the command's due time. A synchronous call on the virtual
// clock moves the clock to that time itself, so it never waits for time that
// only it could advance; with the model on it is refused on the interrupt
// thread, where its own completion could never run.
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback,
                      s32 prio);
s32 DVDReadPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, s32 prio);
BOOL DVDSeekAsyncPrio(DVDFileInfo* fileInfo, s32 offset, DVDCallback callback, s32 prio);
s32 DVDSeekPrio(DVDFileInfo* fileInfo, s32 offset, s32 prio);

s32 DVDGetDriveStatus();
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);
s32 DVDGetFileInfoStatus(const DVDFileInfo* fileInfo);
// Cancels a queued command (its callback gets DVD_RESULT_CANCELED) or waits
// for the one in flight; returns 0, or -1 for an unknown block. With the
// latency model the command in flight has moved no data before its due time,
// so until then it is cancelled too. Called from a command's own callback it
// returns at once.
s32 DVDCancel(DVDCommandBlock* block);
BOOL DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback callback);
void DVDSetAutoFatalMessaging(BOOL enable);

namespace console::host {

// Makes the drive report a state (ready is DVD_STATE_END). While the state is
// an error, queued reads wait and command blocks report the state.
void SetDriveState(s32 state);
// Makes the next `count` transfers fail with DVD_RESULT_FATAL_ERROR, as a
// damaged disc does.
void InjectReadErrors(int count);
// Swaps the disc: another folder becomes the root ("" ejects it).
void SetDiscRoot(const std::string& root);
// Switches the drive's latency model (DVD_SEEK_TICKS, DVD_READ_BYTES_PER_SECOND)
// on or off; it is off until asked for, so reads then complete as soon as the
// host has done them. Commands already taken up finish under the old rule.
void SetDiscLatency(bool on);
bool DiscLatency();
// For a thread that polls until a disc operation ends: on the virtual clock
// it waits until the loaders' work at the present time is done (their clock
// holds), then with the latency model on moves the clock to the completion of
// the command the drive has taken up (the loader doing the work waits for the
// clock). Otherwise, or with no command taken up, it yields.
void AwaitDisc();
// Whether a thread waiting on the disc must move the clock itself through
// AwaitDisc: the clock is virtual and the latency model on, so reads complete
// only as the clock passes their modelled times.
bool DiscWaitsMoveTheClock();
// Host path of an entry, for tests and tools.
std::string DiscEntryHostPath(s32 entryNum);

}  // namespace console::host
