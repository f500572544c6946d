#include "console/dvd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "console/clock.h"
#include "console/host.h"
#include "console/input_script.h"
#include "console/os.h"
#include "console/spin_wait.h"
#include "../os/internal.h"

namespace console::dvd {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string key;       // relative path, lower case, '/' separated ("" is the root)
  std::string hostPath;
  bool isDir = false;
  u32 length = 0;
  int fd = -1;  // opened on the first read, kept until the table is rebuilt
};

enum class Kind { Read, Seek };

// A synchronous caller waits on its own record until the drive is done.
struct SyncResult {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  s32 result = 0;
  // The caller's clock hold, lifted while it waits for the drive and taken
  // again by the completion, before the clock moves on (under `m`).
  console::host::ClockHold* lent = nullptr;
};

struct Request {
  u64 id;
  s32 prio;
  Kind kind;
  DVDFileInfo* file;
  void* addr;
  s32 length;
  s32 offset;
  DVDCallback callback;
  SyncResult* sync;  // the synchronous caller waiting, or null
  u64 arrival = 0;   // time base when it was queued
  std::thread::id from{};
};

// Whether `a` goes to the drive before `b`: by priority, then by the time
// they were asked for. Two threads asking at one virtual time come in
// whichever order the host ran them; ranked by what they read, they run in
// the same order every run (lockstep repeats its frames). One thread's
// requests keep their order.
bool RunsBefore(const Request& a, const Request& b) {
  if (a.prio != b.prio) return a.prio < b.prio;
  if (a.arrival != b.arrival) return a.arrival < b.arrival;
  if (a.from == b.from) return false;
  return std::tuple(a.file->entryNum, a.offset, a.length, a.kind) <
         std::tuple(b.file->entryNum, b.offset, b.length, b.kind);
}

// Tells the request's owner it is over: its callback, or the synchronous
// caller (signalled under its lock, so its record outlives the signal).
void Finish(const Request& r, s32 result) {
  if (r.callback) r.callback(result, r.file);
  if (r.sync != nullptr) {
    std::lock_guard lock(r.sync->m);
    if (r.sync->lent != nullptr) console::host::TakeClockHold(r.sync->lent);
    r.sync->lent = nullptr;
    r.sync->result = result;
    r.sync->done.store(true, std::memory_order_release);
    r.sync->cv.notify_one();
  }
}

// The alarm that completes one command of the latency model. Each taking up
// of a command has its own, so an alarm left behind by a cancelled or
// overtaken command finds its serial gone and does nothing; it frees itself
// when it fires.
struct CommandAlarm {
  OSAlarm alarm;
  u64 serial = 0;
};

struct Drive {
  std::mutex mutex;
  std::condition_variable wake;       // drive thread: work or state change
  std::condition_variable completed;  // DVDCancel / synchronous calls: a command ended or was taken up
  std::vector<Entry> entries;         // sorted by key
  std::deque<Request> queue;          // sorted by priority, then arrival
  std::atomic<u64> queued{0};         // queue.size(), read by the drive without the lock
  u64 nextId = 1;
  u64 inFlight = 0;
  std::thread::id finisher;  // thread running the completion of the command in flight
  // The latency model: the command taken up, whose completion is due at `due`
  // while `pending`; where the last transfer left the head.
  bool latency = false;
  Request current{};
  bool pending = false;
  u64 start = 0;
  u64 due = 0;
  u64 serial = 0;  // of the latest taking up
  s32 headEntry = -1;
  s64 headOffset = 0;
  std::vector<int> retiredFds;
  s32 injectedState = DVD_STATE_END;
  int injectedReadErrors = 0;
  bool autoFatal = false;
  bool initialised = false;
  std::thread thread;
  // Lockstep: without the latency model the drive thread runs commands as
  // soon as they come, in host time: it holds the virtual clock while it has
  // one, so a read and its completion land at the time it was asked for.
  console::host::ClockHold hold;
};

// Takes or lets go of the drive's hold as it has work it will run at once
// (lockstep only). Under the drive lock.
void UpdateDriveHold(Drive& d);

Drive& TheDrive() {
  static Drive* drive = new Drive;  // lives for the process; its thread never joins
  return *drive;
}

std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

// Normalises a disc path to a table key; false for paths that leave the root.
bool MakeKey(const char* path, std::string* key) {
  std::string out;
  std::string part;
  auto flush = [&]() -> bool {
    if (part.empty() || part == ".") {
      part.clear();
      return true;
    }
    if (part == "..") return false;
    if (!out.empty()) out += '/';
    out += Lower(part);
    part.clear();
    return true;
  };
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') {
      if (!flush()) return false;
    } else {
      part += *p;
    }
  }
  if (!flush()) return false;
  *key = out;
  return true;
}

std::string RootFromSettings() {
  const std::string& fromOptions = host::GetOptions().discRoot;
  if (!fromOptions.empty()) return fromOptions;
  const char* env = std::getenv("CONSOLE_DISC");
  return env ? env : "";
}

// Walks the root; symbolic links that lead outside it are left out.
void BuildTable(Drive& d, const std::string& root) {
  for (const Entry& e : d.entries) {
    if (e.fd < 0) continue;
    // A descriptor in use by the transfer in flight is closed after it.
    if (d.inFlight != 0) {
      d.retiredFds.push_back(e.fd);
    } else {
      ::close(e.fd);
    }
  }
  d.entries.clear();
  if (root.empty()) return;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec || !fs::is_directory(base, ec)) return;
  d.entries.push_back({"", base.string(), true, 0});
  for (auto it = fs::recursive_directory_iterator(base, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path canonical = fs::weakly_canonical(it->path(), ec);
    if (ec) break;
    const auto rel = canonical.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") continue;
    Entry e;
    e.key = Lower(it->path().lexically_relative(base).generic_string());
    e.hostPath = it->path().string();
    e.isDir = it->is_directory(ec);
    if (!e.isDir) {
      const auto size = it->file_size(ec);
      if (ec || size > 0xFFFFFFFFull) continue;
      e.length = static_cast<u32>(size);
    }
    d.entries.push_back(std::move(e));
  }
  std::sort(d.entries.begin(), d.entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

s32 Lookup(const Drive& d, const std::string& key) {
  auto it = std::lower_bound(d.entries.begin(), d.entries.end(), key,
                             [](const Entry& e, const std::string& k) { return e.key < k; });
  if (it == d.entries.end() || it->key != key) return -1;
  return static_cast<s32>(it - d.entries.begin());
}

bool DriveHealthy(s32 state) { return state == DVD_STATE_END || state == DVD_STATE_BUSY; }

// Runs one transfer without the drive lock; returns the callback's result.
s32 Transfer(int fd, const Request& r) {
  if (r.kind == Kind::Seek) return 0;
  if (fd < 0) return DVD_RESULT_FATAL_ERROR;
  auto* dst = static_cast<u8*>(r.addr);
  s64 done = 0;
  while (done < r.length) {
    const ssize_t n = ::pread(fd, dst + done, static_cast<size_t>(r.length - done), r.offset + done);
    if (n < 0) return DVD_RESULT_FATAL_ERROR;
    if (n == 0) break;
    done += n;
  }
  // The drive reads whole sectors: bytes past the end of the file are zeros.
  std::memset(dst + done, 0, static_cast<size_t>(r.length - done));
  return r.length;
}

// Opens the request's file on its first read; -1 when it is no file.
int FileFor(Drive& d, const Request& r) {
  const s32 entry = r.file->entryNum;
  if (entry < 0 || entry >= static_cast<s32>(d.entries.size()) || d.entries[entry].isDir) return -1;
  Entry& e = d.entries[entry];
  if (e.fd < 0) e.fd = ::open(e.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  return e.fd;
}

// Runs the command in flight: the transfer and its completion, without the
// drive lock (taken on entry and on return). The caller marked it in flight.
void RunCommand(Drive& d, std::unique_lock<std::mutex>& lock, const Request& r) {
  const int fd = FileFor(d, r);
  const bool fail = r.kind == Kind::Read && d.injectedReadErrors > 0;
  if (fail) --d.injectedReadErrors;
  d.headEntry = r.file->entryNum;
  d.headOffset = static_cast<s64>(r.offset) + (r.kind == Kind::Read ? r.length : 0);
  d.finisher = std::this_thread::get_id();
  lock.unlock();
  const s32 result = fail ? DVD_RESULT_FATAL_ERROR : Transfer(fd, r);
  r.file->cb.state = result < 0 ? DVD_STATE_FATAL_ERROR : DVD_STATE_END;
  Finish(r, result);
  lock.lock();
}

// Time the latency model gives a command: a seek unless it continues where
// the last transfer ended, then its bytes at the drive's rate.
u64 CommandTicks(const Drive& d, const Request& r) {
  const bool continues = r.file->entryNum == d.headEntry && r.offset == d.headOffset;
  u64 ticks = continues ? 0 : DVD_SEEK_TICKS;
  if (r.kind == Kind::Read) {
    const u64 bytes = static_cast<u64>(r.length);
    ticks += (bytes * OS_TIMER_CLOCK + DVD_READ_BYTES_PER_SECOND - 1) / DVD_READ_BYTES_PER_SECOND;
  }
  return ticks;
}

void CompleteTimedCommand(OSAlarm* alarm, OSContext*);

// Takes up the next queued command under the latency model when the drive is
// free, to complete at `start` plus its time. Under the drive lock.
void Dispatch(Drive& d, u64 start) {
  if (!d.latency) {
    d.wake.notify_one();
    return;
  }
  if (d.inFlight != 0 || d.queue.empty() || !DriveHealthy(d.injectedState)) return;
  d.current = d.queue.front();
  d.queue.pop_front();
  d.queued.store(d.queue.size(), std::memory_order_release);
  d.inFlight = d.current.id;
  d.current.file->cb.state = DVD_STATE_BUSY;
  d.pending = true;
  d.start = start;
  d.due = start + CommandTicks(d, d.current);
  auto* timer = new CommandAlarm;
  timer->serial = ++d.serial;
  OSCreateAlarm(&timer->alarm);
  OSSetAlarmUserData(&timer->alarm, timer);
  OSSetAbsAlarm(&timer->alarm, static_cast<OSTime>(d.due), CompleteTimedCommand);
  // Synchronous callers on the virtual clock move the clock to the new due time.
  d.completed.notify_all();
}

void UpdateDriveHold(Drive& d) {
  const bool busy = console::host::Lockstep() && !d.latency && DriveHealthy(d.injectedState) &&
                    (!d.queue.empty() || d.inFlight != 0);
  if (busy) {
    console::host::TakeClockHold(&d.hold);
  } else {
    console::host::ReleaseClockHold(&d.hold);
  }
}

// The command in flight is over: lets waiters see it and takes up the next
// one from `now`. Under the drive lock.
void EndCommand(Drive& d, u64 now) {
  d.inFlight = 0;
  d.finisher = std::thread::id();
  for (int retired : d.retiredFds) ::close(retired);
  d.retiredFds.clear();
  d.completed.notify_all();
  Dispatch(d, now);
  UpdateDriveHold(d);
}

// Interrupt handler: the virtual or real clock passed a command's due time.
void CompleteTimedCommand(OSAlarm* alarm, OSContext*) {
  auto* timer = static_cast<CommandAlarm*>(OSGetAlarmUserData(alarm));
  const u64 serial = timer->serial;
  const u64 doneAt = static_cast<u64>(alarm->fire < 0 ? 0 : alarm->fire);
  delete timer;  // the alarm thread no longer reads a fired one-shot alarm
  Drive& d = TheDrive();
  std::unique_lock lock(d.mutex);
  if (!d.pending || d.serial != serial) return;  // cancelled or overtaken before it was due
  d.pending = false;
  const Request r = d.current;
  RunCommand(d, lock, r);
  // The next command starts when this one ended, however late the clock
  // delivered it, so completion times follow the model alone.
  EndCommand(d, doneAt);
}

void DriveThread() {
  Drive& d = TheDrive();
  std::unique_lock lock(d.mutex);
  while (true) {
    if (d.queue.empty()) {
      // The next request of a streaming load comes soon: watch for it before sleeping.
      lock.unlock();
      console::core::SpinFor([&] { return d.queued.load(std::memory_order_acquire) != 0; });
      lock.lock();
    }
    // Commands of the latency model run on the interrupt thread instead.
    d.wake.wait(lock, [&] {
      return !d.queue.empty() && DriveHealthy(d.injectedState) && !d.latency && d.inFlight == 0;
    });
    Request r = d.queue.front();
    d.queue.pop_front();
    d.queued.store(d.queue.size(), std::memory_order_release);
    d.inFlight = r.id;
    r.file->cb.state = DVD_STATE_BUSY;
    RunCommand(d, lock, r);
    EndCommand(d, console::core::TimeBase());
  }
}

void EnsureInit(Drive& d) {
  if (d.initialised) return;
  BuildTable(d, RootFromSettings());
  d.thread = std::thread(DriveThread);
  d.thread.detach();
  d.initialised = true;
}

bool Enqueue(Request r) {
  Drive& d = TheDrive();
  {
    std::lock_guard lock(d.mutex);
    EnsureInit(d);
    r.id = d.nextId++;
    r.arrival = console::core::TimeBase();
    r.from = std::this_thread::get_id();
    r.file->cb.request = r.id;
    r.file->cb.state = DVD_STATE_WAITING;
    r.file->callback = r.callback;
    // The command taken up at this very time has not begun to move: one asked
    // for at the same time that ranks first goes before it, unless the same
    // thread asked for the two and the first was taken up as it was asked.
    const bool takenAsAsked = d.current.from == r.from && d.current.arrival == d.start;
    if (d.latency && d.pending && d.start == r.arrival && RunsBefore(r, d.current) && !takenAsAsked) {
      d.current.file->cb.state = DVD_STATE_WAITING;
      d.queue.push_front(d.current);
      d.pending = false;
      d.inFlight = 0;
    }
    auto pos = std::find_if(d.queue.begin(), d.queue.end(), [&](const Request& q) { return RunsBefore(r, q); });
    d.queue.insert(pos, r);
    d.queued.store(d.queue.size(), std::memory_order_release);
    UpdateDriveHold(d);
    if (d.latency) {
      Dispatch(d, r.arrival);
      return true;
    }
  }
  // Woken after the lock is let go, so the drive does not wake only to wait for it.
  d.wake.notify_one();
  return true;
}

bool ValidRead(const DVDFileInfo* fileInfo, const void* addr, s32 length, s32 offset) {
  if (fileInfo == nullptr || fileInfo->entryNum < 0) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(addr);
  if (addr == nullptr || length <= 0 || offset < 0 || address % DVD_ALIGNMENT != 0 ||
      length % DVD_ALIGNMENT != 0 || offset % DVD_OFFSET_ALIGNMENT != 0) {
    OSReport("DVD: refused read of %d bytes at offset %d into %p: transfers need 32-byte aligned memory "
             "and lengths and 4-byte aligned offsets\n",
             length, offset, addr);
    return false;
  }
  return true;
}

bool ValidSeek(const DVDFileInfo* fileInfo, s32 offset) {
  return fileInfo != nullptr && fileInfo->entryNum >= 0 && offset >= 0 &&
         static_cast<u32>(offset) <= fileInfo->length;
}

// Waits for a synchronous command of the latency model. On the virtual clock
// a caller without a clock hold moves the clock to each due time the drive
// sets, so it never waits for time that nobody else would advance. A loader
// thread working under a hold lifts it and waits for the clock to be moved
// by others (the frame loop, or a thread waiting for the disc), so its
// commands complete at the same virtual time whatever the host's speed; only
// a clock that stays still for the hold patience is moved by it. Completions
// need the interrupt lock, so a caller holding it lets it go meanwhile.
void WaitTimed(Drive& d, SyncResult& waiter) {
  const bool held = console::os::InterruptsDisabledHere();
  if (held) OSEnableInterrupts();
  console::host::ClockHold* const hold = console::host::BoundClockHold();
  bool lent = false;
  bool retake = false;
  {
    std::lock_guard lock(waiter.m);
    if (!waiter.done.load(std::memory_order_relaxed) && console::host::ReleaseClockHold(hold)) {
      waiter.lent = hold;
      lent = true;
    }
  }
  std::unique_lock lock(d.mutex);
  while (!waiter.done.load(std::memory_order_acquire)) {
    const bool virtualClock = console::host::GetClockMode() == console::host::ClockMode::Virtual;
    if (virtualClock && d.pending && d.due > console::core::TimeBase()) {
      const u64 due = d.due;
      if (lent) {
        const u64 seen = console::core::TimeBase();
        const bool moved = d.completed.wait_for(lock, std::chrono::milliseconds(console::host::kClockHoldPatienceMs),
                                                [&] {
                                                  return waiter.done.load(std::memory_order_acquire) ||
                                                         console::core::TimeBase() != seen || !d.pending ||
                                                         d.due != due;
                                                });
        if (moved) continue;
        {
          std::lock_guard result(waiter.m);
          if (waiter.done.load(std::memory_order_relaxed)) continue;
          waiter.lent = nullptr;  // its completion comes inside this thread's own advance
        }
        lent = false;
        retake = true;
        OSReport("DVD: nobody moved the virtual clock to a loader's read; the loader moves it\n");
      }
      lock.unlock();
      console::host::AdvanceClockTo(due);
      lock.lock();
      continue;
    }
    d.completed.wait(lock);
  }
  lock.unlock();
  if (retake) console::host::TakeClockHold(hold);
  if (held) OSDisableInterrupts();
}

// Queues the request for the drive and waits until it is done.
s32 RunSync(Request r) {
  Drive& d = TheDrive();
  bool timed = false;
  {
    std::lock_guard lock(d.mutex);
    timed = d.latency;
  }
  if (timed && console::os::OnInterruptThread()) {
    OSReport("DVD: refused a synchronous command on the interrupt thread: its completion runs there\n");
    return DVD_RESULT_FATAL_ERROR;
  }
  SyncResult waiter;
  r.sync = &waiter;
  Enqueue(r);
  if (timed) {
    WaitTimed(d, waiter);
  } else {
    console::core::SpinFor([&] { return waiter.done.load(std::memory_order_acquire); });
  }
  // Taken even when the spin saw the end: the drive signals under this lock,
  // so once it is held the drive no longer touches the record.
  std::unique_lock lock(waiter.m);
  waiter.cv.wait(lock, [&] { return waiter.done.load(std::memory_order_relaxed); });
  return waiter.result;
}

}  // namespace
}  // namespace console::dvd

using namespace console::dvd;

BOOL DVDInit() {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  EnsureInit(d);
  return TRUE;
}

s32 DVDConvertPathToEntrynum(const char* path) {
  if (path == nullptr) return -1;
  std::string key;
  if (!MakeKey(path, &key)) return -1;
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  EnsureInit(d);
  return Lookup(d, key);
}

BOOL DVDEntrynumIsDir(s32 entryNum) {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  EnsureInit(d);
  return entryNum >= 0 && entryNum < static_cast<s32>(d.entries.size()) && d.entries[entryNum].isDir;
}

BOOL DVDFastOpen(s32 entryNum, DVDFileInfo* fileInfo) {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  EnsureInit(d);
  if (fileInfo == nullptr || entryNum < 0 || entryNum >= static_cast<s32>(d.entries.size())) return FALSE;
  const Entry& e = d.entries[entryNum];
  if (e.isDir) return FALSE;
  fileInfo->entryNum = entryNum;
  fileInfo->startAddr = static_cast<u32>(entryNum);
  fileInfo->length = e.length;
  fileInfo->callback = nullptr;
  fileInfo->cb.state = DVD_STATE_END;
  fileInfo->cb.request = 0;
  return TRUE;
}

BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo) {
  const s32 entry = DVDConvertPathToEntrynum(path);
  return entry >= 0 && DVDFastOpen(entry, fileInfo);
}

BOOL DVDClose(DVDFileInfo* fileInfo) {
  if (fileInfo == nullptr) return FALSE;
  DVDCancel(&fileInfo->cb);
  fileInfo->entryNum = -1;
  return TRUE;
}

u32 DVDGetLength(const DVDFileInfo* fileInfo) { return fileInfo ? fileInfo->length : 0; }

BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback,
                      s32 prio) {
  if (!ValidRead(fileInfo, addr, length, offset)) return FALSE;
  return Enqueue({0, prio, Kind::Read, fileInfo, addr, length, offset, callback, nullptr});
}

BOOL DVDSeekAsyncPrio(DVDFileInfo* fileInfo, s32 offset, DVDCallback callback, s32 prio) {
  if (!ValidSeek(fileInfo, offset)) return FALSE;
  return Enqueue({0, prio, Kind::Seek, fileInfo, nullptr, 0, offset, callback, nullptr});
}

s32 DVDReadPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, s32 prio) {
  if (!ValidRead(fileInfo, addr, length, offset)) return DVD_RESULT_FATAL_ERROR;
  return RunSync({0, prio, Kind::Read, fileInfo, addr, length, offset, nullptr, nullptr});
}

s32 DVDSeekPrio(DVDFileInfo* fileInfo, s32 offset, s32 prio) {
  if (!ValidSeek(fileInfo, offset)) return DVD_RESULT_FATAL_ERROR;
  return RunSync({0, prio, Kind::Seek, fileInfo, nullptr, 0, offset, nullptr, nullptr});
}

s32 DVDGetDriveStatus() {
  // Drive events of the input script are due by now: a program that only
  // polls the drive (the disc-error screen) still sees them.
  console::host::StepInputScript();
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  if (d.injectedState != DVD_STATE_END) return d.injectedState;
  return (d.inFlight != 0 || !d.queue.empty()) ? DVD_STATE_BUSY : DVD_STATE_END;
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
  if (block == nullptr) return DVD_STATE_FATAL_ERROR;
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  const s32 state = block->state;
  // A command that waits behind a drive error reports the error.
  if ((state == DVD_STATE_WAITING || state == DVD_STATE_BUSY) && !DriveHealthy(d.injectedState)) {
    return d.injectedState;
  }
  return state;
}

s32 DVDGetFileInfoStatus(const DVDFileInfo* fileInfo) {
  return fileInfo ? DVDGetCommandBlockStatus(&fileInfo->cb) : DVD_STATE_FATAL_ERROR;
}

namespace {
// Removes the block's command before it has moved data: a queued one, or the
// one the latency model has taken up and not yet completed (the drive then
// takes up the next). Returns it through `out`, marked cancelled.
bool TakeCommand(Drive& d, DVDCommandBlock* block, Request* out) {
  auto it = std::find_if(d.queue.begin(), d.queue.end(), [&](const Request& r) { return &r.file->cb == block; });
  if (it != d.queue.end()) {
    *out = *it;
    d.queue.erase(it);
    d.queued.store(d.queue.size(), std::memory_order_release);
    UpdateDriveHold(d);
  } else if (d.pending && &d.current.file->cb == block) {
    *out = d.current;
    d.pending = false;
    EndCommand(d, console::core::TimeBase());
  } else {
    return false;
  }
  block->state = DVD_STATE_CANCELED;
  return true;
}

// Tells a cancelled command's owner, then the synchronous waiters.
void FinishCancelled(Drive& d, const Request& r) {
  Finish(r, DVD_RESULT_CANCELED);
  std::lock_guard lock(d.mutex);
  d.completed.notify_all();
}
}  // namespace

s32 DVDCancel(DVDCommandBlock* block) {
  if (block == nullptr) return -1;
  Drive& d = TheDrive();
  std::unique_lock lock(d.mutex);
  Request r{};
  if (TakeCommand(d, block, &r)) {
    lock.unlock();
    FinishCancelled(d, r);
    return 0;
  }
  // A command's own callback cancelling it would wait for itself.
  d.completed.wait(lock, [&] {
    return d.inFlight == 0 || d.inFlight != block->request || d.finisher == std::this_thread::get_id();
  });
  return 0;
}

BOOL DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback callback) {
  if (block == nullptr) return FALSE;
  Drive& d = TheDrive();
  std::unique_lock lock(d.mutex);
  Request r{};
  const bool taken = TakeCommand(d, block, &r);
  lock.unlock();
  if (taken) FinishCancelled(d, r);
  if (callback) callback(0, block);
  return TRUE;
}

void DVDSetAutoFatalMessaging(BOOL enable) {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  d.autoFatal = enable != FALSE;
}

namespace console::host {

void SetDriveState(s32 state) {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  d.injectedState = state;
  d.wake.notify_all();
  if (d.latency) Dispatch(d, core::TimeBase());
  UpdateDriveHold(d);
}

void SetDiscLatency(bool on) {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  EnsureInit(d);
  d.latency = on;
  Dispatch(d, core::TimeBase());
  UpdateDriveHold(d);
}

void AwaitDisc() {
  u64 due = 0;
  if (GetClockMode() == ClockMode::Virtual && !console::os::OnInterruptThread()) {
    // Loaders finish what they took on at the present time first, so the
    // command they issue next is the one waited for.
    AdvanceClock(0);
    Drive& d = TheDrive();
    std::lock_guard lock(d.mutex);
    if (d.latency && d.pending && d.due > core::TimeBase()) due = d.due;
  }
  if (due != 0) {
    AdvanceClockTo(due);
  } else {
    OSYieldThread();
  }
}

bool DiscLatency() {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  return d.latency;
}

bool DiscWaitsMoveTheClock() { return GetClockMode() == ClockMode::Virtual && DiscLatency(); }

void InjectReadErrors(int count) {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  d.injectedReadErrors = count;
}

void SetDiscRoot(const std::string& root) {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  MutableOptions().discRoot = root;
  if (!d.initialised) return;  // the first call builds the table from the options
  BuildTable(d, root);
}

std::string DiscEntryHostPath(s32 entryNum) {
  Drive& d = TheDrive();
  std::lock_guard lock(d.mutex);
  EnsureInit(d);
  if (entryNum < 0 || entryNum >= static_cast<s32>(d.entries.size())) return "";
  return d.entries[entryNum].hostPath;
}

}  // namespace console::host
