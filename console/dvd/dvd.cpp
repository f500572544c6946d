#include "console/dvd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "console/host.h"
#include "console/input_script.h"
#include "console/os.h"
#include "console/spin_wait.h"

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
};

// Tells the request's owner it is over: its callback, or the synchronous
// caller (signalled under its lock, so its record outlives the signal).
void Finish(const Request& r, s32 result) {
  if (r.callback) r.callback(result, r.file);
  if (r.sync != nullptr) {
    std::lock_guard lock(r.sync->m);
    r.sync->result = result;
    r.sync->done.store(true, std::memory_order_release);
    r.sync->cv.notify_one();
  }
}

struct Drive {
  std::mutex mutex;
  std::condition_variable wake;       // drive thread: work or state change
  std::condition_variable completed;  // DVDCancel / synchronous calls
  std::vector<Entry> entries;         // sorted by key
  std::deque<Request> queue;          // sorted by priority, then arrival
  std::atomic<u64> queued{0};         // queue.size(), read by the drive without the lock
  u64 nextId = 1;
  u64 inFlight = 0;
  std::vector<int> retiredFds;
  s32 injectedState = DVD_STATE_END;
  int injectedReadErrors = 0;
  bool autoFatal = false;
  bool initialised = false;
  std::thread thread;
};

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
    d.wake.wait(lock, [&] { return !d.queue.empty() && DriveHealthy(d.injectedState); });
    Request r = d.queue.front();
    d.queue.pop_front();
    d.queued.store(d.queue.size(), std::memory_order_release);
    d.inFlight = r.id;
    r.file->cb.state = DVD_STATE_BUSY;
    const s32 entry = r.file->entryNum;
    int fd = -1;
    if (entry >= 0 && entry < static_cast<s32>(d.entries.size()) && !d.entries[entry].isDir) {
      Entry& e = d.entries[entry];
      if (e.fd < 0) e.fd = ::open(e.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
      fd = e.fd;
    }
    const bool fail = r.kind == Kind::Read && d.injectedReadErrors > 0;
    if (fail) --d.injectedReadErrors;
    lock.unlock();
    const s32 result = fail ? DVD_RESULT_FATAL_ERROR : Transfer(fd, r);
    r.file->cb.state = result < 0 ? DVD_STATE_FATAL_ERROR : DVD_STATE_END;
    Finish(r, result);
    lock.lock();
    d.inFlight = 0;
    for (int retired : d.retiredFds) ::close(retired);
    d.retiredFds.clear();
    d.completed.notify_all();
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
    r.file->cb.request = r.id;
    r.file->cb.state = DVD_STATE_WAITING;
    r.file->callback = r.callback;
    auto pos = std::find_if(d.queue.begin(), d.queue.end(), [&](const Request& q) { return q.prio > r.prio; });
    d.queue.insert(pos, r);
    d.queued.store(d.queue.size(), std::memory_order_release);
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

// Queues the request for the drive and waits until it is done.
s32 RunSync(Request r) {
  SyncResult waiter;
  r.sync = &waiter;
  Enqueue(r);
  console::core::SpinFor([&] { return waiter.done.load(std::memory_order_acquire); });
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
// Removes a queued request; returns it through `out`.
bool TakeQueued(Drive& d, const DVDCommandBlock* block, Request* out) {
  auto it = std::find_if(d.queue.begin(), d.queue.end(), [&](const Request& r) { return &r.file->cb == block; });
  if (it == d.queue.end()) return false;
  *out = *it;
  d.queue.erase(it);
  d.queued.store(d.queue.size(), std::memory_order_release);
  return true;
}
}  // namespace

s32 DVDCancel(DVDCommandBlock* block) {
  if (block == nullptr) return -1;
  Drive& d = TheDrive();
  std::unique_lock lock(d.mutex);
  Request r{};
  if (TakeQueued(d, block, &r)) {
    block->state = DVD_STATE_CANCELED;
    lock.unlock();
    Finish(r, DVD_RESULT_CANCELED);
    return 0;
  }
  d.completed.wait(lock, [&] { return d.inFlight == 0 || d.inFlight != block->request; });
  return 0;
}

BOOL DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback callback) {
  if (block == nullptr) return FALSE;
  Drive& d = TheDrive();
  std::unique_lock lock(d.mutex);
  Request r{};
  const bool taken = TakeQueued(d, block, &r);
  if (taken) block->state = DVD_STATE_CANCELED;
  lock.unlock();
  if (taken) Finish(r, DVD_RESULT_CANCELED);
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
}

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
