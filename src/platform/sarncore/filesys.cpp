/*
 * Runs file operations on device threads: a request takes a record from a pool, gets an id and
 * joins its device's pending queue, and the thread executes it step by step before moving it to
 * the completed queue. Callers learn of the end by waiting, polling or callback, and must then
 * collect the operation, which yields its result and frees the record. Virtual devices have no
 * thread, so device 0 does their work. FILE_init lays out all records in one block reached through
 * gpFileSysInfo, and FILE_restore takes it apart; each device's mutex guards its queues.
 */
#include "platform/sarncore/filesys.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "foundation/default_allocator.h"
#include "platform/sarncore/print.h"
#include "platform/sarncore/synctask.h"
#include "platform/sarncore/system.h"

// The counts take effect when FILE_init lays out its block. LargeReadSliceSize and ThreadStackSize
// are read again at each use, so later changes to them still matter.
FILESYSOPTS gFileSysOpts = {
    static_cast<int>(sizeof(FILESYSOPTS)),
    nullptr,  // allocator
    15,       // MaxOpenFiles
    128,      // MaxFileOps
    2,        // nSearchLocs
    1024,     // nSearchPathLength
    3,        // MaxDevices
    4096,     // ThreadStackSize
    nullptr,
    nullptr,
    32768,  // LargeReadSliceSize
    128,    // AllocAlignBoundary
    0,      // DiscType
    1,      // mErrorRetryCount
};

bool bIsFileSysInitialized = false;
KZ::TagValuePair FileAlignTvp(KZ::kTagAlignment, std::uintptr_t{128});
FILESYSINFO* gpFileSysInfo = nullptr;

namespace {

// Whatever a caller asks, a device thread gets at least this much stack.
constexpr unsigned kMinThreadStack = 64 * 1024;
constexpr int kDeviceThreadPriority = 1;  // console priority 10
// The largest sequence shifted by 8, plus a device byte, is 0xFFFFFF. Ids thus stay within 24 bits
// and leave the top byte of a queue key to the priority.
constexpr int kMaxSequence = 0xFFFF;
constexpr int kMaxHandleSlots = 0xFFFE;  // slot + 1 must fit 16 bits
// Fifteen bits keep the top bit of a handle clear, so every encoded handle is positive and 0 or
// less can mean failure.
constexpr unsigned kHandleGenerations = 0x7FFF;

// Rounds up to a multiple of a, which must not be 0: 13 with a = 8 gives 20 / 8 * 8 = 16.
std::size_t AlignUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

int NonNegative(int v) { return v < 0 ? 0 : v; }

KZ::Allocator::IAllocator* OptsAllocator() {
  return gFileSysOpts.allocator ? gFileSysOpts.allocator : TULM::Common::DefaultIAllocator::GetSingletonPtr();
}

// ---------------------------------------------------------------------------
// Layout of the memory block.

struct Counts {
  int ops, handles, devices, locs, pathLength;
};

Counts CurrentCounts() {
  Counts c;
  c.ops = NonNegative(gFileSysOpts.MaxFileOps);
  c.handles = NonNegative(gFileSysOpts.MaxOpenFiles);
  if (c.handles > kMaxHandleSlots) c.handles = kMaxHandleSlots;
  c.devices = NonNegative(gFileSysOpts.MaxDevices);
  if (c.devices > 256) c.devices = 256;  // the id keeps the device in its low byte
  c.locs = NonNegative(gFileSysOpts.nSearchLocs);
  c.pathLength = NonNegative(gFileSysOpts.nSearchPathLength);
  return c;
}

std::size_t OverheadOf(const Counts& c) {
  // Each array gets its alignment less one as spare bytes, so the layout fits at whatever address
  // the block starts. The sum must list the same parts as the layout in FILE_init, or the last
  // array runs past the block.
  std::size_t n = alignof(FILESYSINFO) - 1 + sizeof(FILESYSINFO);
  n += static_cast<std::size_t>(c.locs) * sizeof(char*);
  n += static_cast<std::size_t>(c.pathLength);
  n += alignof(FILEOPERATION) - 1 + static_cast<std::size_t>(c.ops) * sizeof(FILEOPERATION);
  n += alignof(FILESYSHANDLE) - 1 + static_cast<std::size_t>(c.handles) * sizeof(FILESYSHANDLE);
  n += alignof(FILEDEVICE) - 1 + static_cast<std::size_t>(c.devices) * sizeof(FILEDEVICE);
  return n;
}

// ---------------------------------------------------------------------------
// Handles.

int EncodeHandle(const FILESYSHANDLE* h) {
  const int slot = static_cast<int>(h - gpFileSysInfo->FileSysHandleMemory);
  // Slot 0 in generation 1 becomes 0x10001. Adding 1 to the slot keeps the low half from being 0
  // in a valid handle.
  return static_cast<int>(h->generation << 16) | (slot + 1);
}

// The record behind an int handle; call with FreeFileSysHandlesMutex held.
FILESYSHANDLE* LookupHandleLocked(int handle) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || handle <= 0) return nullptr;
  const int slot = (handle & 0xFFFF) - 1;
  const unsigned generation = static_cast<unsigned>(handle) >> 16;
  if (slot < 0 || slot >= fs->numHandles) return nullptr;
  FILESYSHANDLE* h = &fs->FileSysHandleMemory[slot];
  // A slot is reused with a new generation, so an old handle such as 0x10001 is refused once slot
  // 0 has moved on to generation 2.
  if (!h->inUse || h->generation != generation) return nullptr;
  return h;
}

FILESYSHANDLE* LookupHandle(int handle) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs) return nullptr;
  // The lock covers the lookup alone. The record stays meaningful afterwards only while nobody
  // closes the handle.
  fs->FreeFileSysHandlesMutex.Lock();
  FILESYSHANDLE* h = LookupHandleLocked(handle);
  fs->FreeFileSysHandlesMutex.Unlock();
  return h;
}

// Closes the driver file and returns the record to the pool.
bool CloseHandle(int handle) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs) return false;
  fs->FreeFileSysHandlesMutex.Lock();
  FILESYSHANDLE* h = LookupHandleLocked(handle);
  if (!h) {
    fs->FreeFileSysHandlesMutex.Unlock();
    return false;
  }
  // Copied out because the record may serve another file as soon as the mutex is released, while
  // the driver's Close runs after that, outside the lock.
  SarnFile::DeviceDriver* drv = h->drv;
  const int hFile = h->hFile;
  h->pParentFile = nullptr;
  h->hFile = -1;
  h->dev = nullptr;
  h->drv = nullptr;
  h->length = 0;
  h->offset = 0;
  // The generation is left as it is; the next open of this slot advances it from there.
  h->inUse = false;
  fs->FreeFileSysHandles.Push(h);
  fs->FreeFileSysHandlesMutex.Unlock();
  if (drv) drv->Close(hFile);
  return true;
}

// ---------------------------------------------------------------------------
// Devices.

FILEDEVICE* DeviceAt(int index) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || index < 0 || index >= fs->numDevices) return nullptr;
  FILEDEVICE* dev = &fs->DeviceMemory[index];
  return dev->allocated ? dev : nullptr;
}

// The device whose thread runs the operations of `dev`.
FILEDEVICE* QueueDevice(FILEDEVICE* dev) { return dev && dev->isVirtual ? DeviceAt(0) : dev; }

FILEDEVICE* DeviceOfId(int id) {
  // Failure results are 0 or negative and lead to no device. For other ids the low byte names the
  // device, and the mapping to device 0 for virtual ones matches the queue that Queue chose.
  if (id <= 0) return nullptr;
  return QueueDevice(DeviceAt(id & 0xFF));
}

void NotifyDone(FILEDEVICE* dev) {
  {
    // The count changes under the lock, so a waiter cannot test it and then fall asleep just after
    // the change.
    std::lock_guard lock(dev->doneGuard);
    ++dev->doneCount;
  }
  dev->doneChanged.notify_all();
}

unsigned Key(const FILEOPERATION* op) {
  // The device byte is masked out, leaving priority and then age. Priority 99 with sequence 5
  // gives 0x63000500, ahead of priority 100 with sequence 3 at 0x64000300; the smaller key runs
  // first.
  return (static_cast<unsigned>(op->priority) << 24) | (static_cast<unsigned>(op->id) & 0xFFFF00u);
}

// Links the operation behind the last pending one whose key is at most its
// own; call with the device mutex held.
void AddToQueueLocked(FILEDEVICE* dev, FILEOPERATION* op) {
  // Equal priorities run in order of their ids. A read that comes back for another step keeps its
  // id, so it resumes ahead of younger operations of the same priority.
  const unsigned key = Key(op);
  FILEOPERATION* after = nullptr;
  for (FILEOPERATION* p = dev->pending.head; p && Key(p) <= key; p = FileOperationQueue::Next(p)) after = p;
  dev->pending.InsertAfter(after, op);
  SIGNAL_set(&dev->signal);
}

void FreeOp(FILEOPERATION* op) {
  // The virtual destructor releases a name copy that was not collected. Rebuilding the plain base
  // leaves a uniform record in the pool, which NewOp can destroy and turn into another kind.
  op->~FILEOPERATION();
  FILEOPERATION* base = new (static_cast<void*>(op)) FILEOPERATION();
  FILESYSINFO* fs = gpFileSysInfo;
  fs->FreeOpsMutex.Lock();
  fs->FreeOps.Push(base);
  fs->FreeOpsMutex.Unlock();
}

int DeviceThread(void* param) {
  auto* dev = static_cast<FILEDEVICE*>(param);
  // In lockstep mode the device works under a hold of the virtual clock: its
  // waits for work and for the disc let the hold go, and the signal or
  // completion that wakes it takes it again, so the clock waits for the
  // device's work (a stream's reads land at the same virtual time however
  // slow the host).
  console::host::ClockHold hold;
  const bool lockstep = console::host::Lockstep();
  if (lockstep) {
    console::host::TakeClockHold(&hold);
    console::host::BindClockHold(&hold);
  }
  dev->running.store(1);
  // StartDevice waits for this while holding FreeOpsMutex, so nothing before this point may take
  // that mutex, or both threads would block.
  SIGNAL_set(&dev->attention);
  while (!dev->terminate.load()) {
    dev->mutex.Lock();
    dev->current = nullptr;
    FILEOPERATION* op = dev->pending.head;
    // The head has the smallest key, so if its priority number is above the limit, no other
    // pending operation qualifies either.
    if (op && static_cast<int>(op->priority) <= dev->minpriority.load()) {
      dev->pending.Pop();
      // Set under the same lock as the pop. Each move between pending, current and completed is
      // made this way, so a search by id does not hit a moment when the operation is in none of
      // them.
      dev->current = op;
    } else {
      op = nullptr;
    }
    dev->mutex.Unlock();
    if (!op) {
      SIGNAL_wait(&dev->signal);
      continue;
    }
    // Runs without the device mutex, so other threads can queue, query or cancel during a slow
    // read.
    if (!op->cancelled.load()) op->Exec();

    dev->mutex.Lock();
    dev->current = nullptr;
    const bool cancelled = op->cancelled.load() != 0;
    if (op->status == FILESYS_STATUS_PENDING && !cancelled) {
      // Another step: back in the queue, so more urgent work overtakes it.
      AddToQueueLocked(dev, op);
      dev->mutex.Unlock();
      continue;
    }
    dev->completed.Push(op);
    // Once the lock is released the operation may be collected at any time,
    // so everything the callback needs is read now.
    const int id = op->id;
    const int status = cancelled ? FILESYS_STATUS_CANCELLED : op->status;
    void* userdata = op->userdata;
    FILESYSCALLBACK callback = op->callback;
    dev->mutex.Unlock();
    // Called on the device thread with the mutex free, so it may collect this operation and queue
    // the next. It must not wait for another operation of the same device, as this thread is the
    // one that would run it.
    if (callback) callback(id, status, userdata);
    SIGNAL_set(&dev->attention);
    NotifyDone(dev);
  }
  if (lockstep) {
    // The hold is a local of this function, so it is released and unbound before the function
    // ends.
    console::host::ReleaseClockHold(&hold);
    console::host::BindClockHold(nullptr);
  }
  dev->running.store(0);
  return 0;
}

bool StartDevice(FILEDEVICE* dev) {
  if (!dev) return false;
  if (dev->running.load()) return true;
  FILESYSINFO* fs = gpFileSysInfo;
  bool ok = true;
  fs->FreeOpsMutex.Lock();
  // Tested again under the lock, because another thread may have started the device since the
  // first test. FreeOpsMutex doubles as the guard for starting devices.
  if (!dev->running.load()) {
    // A virtual device only needs its driver prepared; the running mark keeps Init from being
    // called again.
    if (dev->isVirtual) {
      dev->drv->Init();
      dev->running.store(1);
    } else {
      SIGNAL_create(&dev->signal);
      SIGNAL_create(&dev->attention);
      dev->current = nullptr;
      // Priorities fit in one byte, so 255 lets every operation through.
      dev->minpriority.store(255);
      dev->terminate.store(0);
      dev->drv->Init();
      unsigned stackSize = static_cast<unsigned>(NonNegative(gFileSysOpts.ThreadStackSize));
      if (stackSize < kMinThreadStack) stackSize = kMinThreadStack;
      const KZ::TagValuePair high(KZ::kTagHighMemory, std::uintptr_t{1});
      KZ::TagValuePair align(KZ::kTagAlignment, std::uintptr_t{32});
      align.mNext = &high;
      KZ::TagValuePair name(kFileTagName, const_cast<char*>("File System"));
      name.mNext = &align;
      dev->pThreadStack = FILE_allocator()->Alloc(stackSize, name);
      dev->threadStackSize = stackSize;
      // On failure the stack is freed and the driver restored while running stays 0, so a later
      // operation can try the start again.
      if (!dev->pThreadStack ||
          !THREAD_create(&dev->deviceThread, DeviceThread, dev, dev->pThreadStack, static_cast<int>(stackSize),
                         kDeviceThreadPriority)) {
        if (dev->pThreadStack) FILE_allocator()->Free(dev->pThreadStack, stackSize);
        dev->pThreadStack = nullptr;
        dev->drv->Restore();
        PRINT_string(PRINT_FILE, "FILE: device %s did not start\n", dev->drv->GetName());
        ok = false;
      } else {
        SIGNAL_wait(&dev->attention);  // the thread runs
      }
    }
  }
  fs->FreeOpsMutex.Unlock();
  return ok;
}

// ---------------------------------------------------------------------------
// Opening a file on the device thread: a driver handle wrapped in a
// FILESYSHANDLE; 1 for an existence test that found the file; -1 for none.

int OpenFile(FILEDEVICE* dev, const char* name, unsigned mode) {
  FILESYSINFO* fs = gpFileSysInfo;
  int parent = -1;
  int h = -1;
  FILEDEVICE* fdev = dev;
  SarnFile::DeviceDriver* drv = dev->drv;
  // Device 0 stands for names without a device prefix. It tries the search path entries in order,
  // while the other devices open the name directly.
  if (FILE_deviceindex(dev) == 0) {
    for (int i = 0; i < fs->numSearchLocs; ++i) {
      const char* path = fs->psearchpaths[i];
      // The first empty entry ends the search, even if later ones are set.
      if (!path || !*path) break;
      FILEDEVICE* d = FILE_nametodevice(path);
      // An entry that leads back to device 0 is skipped, since the null driver opens nothing.
      if (!d || FILE_deviceindex(d) == 0 || !StartDevice(d)) continue;
      char full[FILESYS_PATH_MAX];
      // Joins entry and name: "dvd:" and "sound/a.bin" give "dvd:/sound/a.bin".
      const int n = std::snprintf(full, sizeof full, "%s/%s", path, name);
      if (n < 0 || n >= static_cast<int>(sizeof full)) continue;  // never a cut name
      parent = -1;
      h = d->drv->Open(full, mode, &parent);
      if (h != -1) {
        // The file was opened on this thread, but recording the device that was found sends later
        // operations on the handle to that device's queue.
        fdev = d;
        drv = d->drv;
        break;
      }
    }
  } else {
    h = drv->Open(name, mode, &parent);
  }
  if (h == -1) return -1;
  // An existence test needs no handle record, so the driver file is closed at once and 1 only
  // means found.
  if (mode & FILESYS_MODE_EXISTS) {
    drv->Close(h);
    return 1;
  }
  fs->FreeFileSysHandlesMutex.Lock();
  FILESYSHANDLE* rec = fs->FreeFileSysHandles.Pop();
  if (rec) {
    // Cycles through 1 to 0x7FFF without reaching 0: a fresh record goes from 0 to 1, and 0x7FFF
    // goes back to 1.
    rec->generation = rec->generation % kHandleGenerations + 1;
    rec->inUse = true;
    rec->hFile = h;
    rec->dev = fdev;
    rec->drv = drv;
    rec->offset = 0;
    rec->pParentFile = rec;
    // A driver may report that the file lies inside another open file. The record then takes the
    // parent's device, so operations on both go through one queue. The locked lookup is used
    // because the handle mutex is already held.
    if (parent != -1) {
      FILESYSHANDLE* p = LookupHandleLocked(parent);
      if (p) {
        rec->pParentFile = p;
        rec->dev = p->dev;
      }
    }
  }
  fs->FreeFileSysHandlesMutex.Unlock();
  // Without a record nobody could close the driver file later, so it is closed here.
  if (!rec) {
    PRINT_string(PRINT_FILE, "FILE: no free file handle for %s\n", name);
    drv->Close(h);
    return -1;
  }
  // The length is taken once at opening; size queries return this stored value without asking the
  // driver.
  rec->length = static_cast<long long>(drv->Getsize(h));
  return EncodeHandle(rec);
}

// ---------------------------------------------------------------------------
// Operation kinds.

void FreeName(FILEOPERATION* op) {
  if (!op->data) return;
  // The size given back is worked out from the text, so the copy must stay unchanged while the
  // operation owns it.
  const std::size_t n = std::strlen(reinterpret_cast<char*>(op->data)) + 1;
  FILE_allocator()->Free(op->data, n);
  // Clearing the pointer lets Complete free the name first and the destructor call this again
  // without a second free.
  op->data = nullptr;
}

struct ExistOperation : FILEOPERATION {
  ~ExistOperation() override { FreeName(this); }
  void Exec() override {
    value = OpenFile(device, reinterpret_cast<char*>(data), 0x30001) != -1 ? 1 : 0;
    status = FILESYS_STATUS_DONE;
  }
  long long Complete() override {
    FreeName(this);
    return value;
  }
};

struct OpenOperation : FILEOPERATION {
  ~OpenOperation() override { FreeName(this); }
  void Exec() override {
    const int h = OpenFile(device, reinterpret_cast<char*>(data), mode);
    if (h == -1) {
      status = FILESYS_STATUS_OPENFAILED;
    } else {
      filehandle = h;
      status = FILESYS_STATUS_DONE;
    }
  }
  long long Complete() override {
    FreeName(this);
    if (status != FILESYS_STATUS_DONE || filehandle == -1) return 0;
    // A cancelled open may still have produced a handle. The caller gets 0 and could not close it,
    // so it is closed here, except in existence mode, where the value 1 is no handle.
    if (cancelled.load()) {
      if (!(mode & FILESYS_MODE_EXISTS)) CloseHandle(filehandle);
      return 0;
    }
    return filehandle;
  }
};

// Execution only passes through the queue in its turn; the handle is closed by Complete, so a
// close that is not collected leaves the file open. The empty Cancel keeps the flag clear, which
// makes FILESYS_cancelop answer 0 and the close go ahead.
struct CloseOperation : FILEOPERATION {
  void Exec() override { status = FILESYS_STATUS_DONE; }
  long long Complete() override { return CloseHandle(filehandle) ? 1 : 0; }
  void Cancel() override {}
};

struct SizeOperation : FILEOPERATION {
  void Exec() override {
    FILESYSHANDLE* h = LookupHandle(filehandle);
    value = h ? h->length : 0;
    status = FILESYS_STATUS_DONE;
  }
  long long Complete() override { return value; }
};

// One read step; a large read takes at most LargeReadSliceSize bytes.
void ReadStep(FILEOPERATION* op, bool large) {
  FILESYSHANDLE* h = LookupHandle(op->filehandle);
  // A handle closed in the meantime ends the read without an error; the result is what earlier
  // steps have read.
  if (!h) {
    op->status = FILESYS_STATUS_DONE;
    return;
  }
  FILESYSHANDLE* parent = h->pParentFile ? h->pParentFile : h;
  // value is an absolute position and each step seeks again, because other operations that run
  // between two steps may have moved the file or its parent.
  const unsigned long long pos =
      h->drv->Seek(h->hFile, static_cast<unsigned long long>(op->value), 0, parent->drv, parent->hFile);
  parent->offset = static_cast<long long>(pos);
  unsigned long long want = op->amount > 0 ? static_cast<unsigned long long>(op->amount) : 0;
  if (large) {
    const unsigned slice = gFileSysOpts.LargeReadSliceSize;
    if (slice != 0 && want > slice) want = slice;
    if (want > 0xFFFFFFFFull) want = 0xFFFFFFFFull;
  } else {
    want &= 0xFFFFFFFFull;
  }
  const unsigned optimal = h->drv->GetOptimalReadSize();
  // The driver's preferred size can only shrink a step; 0 means it has no preference.
  if (optimal != 0 && optimal < want) want = optimal;
  unsigned got = h->drv->Read(h->hFile, op->data, static_cast<unsigned>(want), parent->drv, parent->hFile);
  if (got > want) got = static_cast<unsigned>(want);
  op->amount -= got;
  op->value += got;
  op->totalbytes += got;
  op->data += got;
  // The status stays pending only after a full step with bytes left. Without a driver limit, a
  // large read of 70000 bytes in 32768-byte slices is queued again after 32768 and 65536 bytes and
  // ends with 4464. A short read ends it early.
  if (!(op->amount > 0 && want != 0 && got == want)) op->status = FILESYS_STATUS_DONE;
}

struct ReadOperation : FILEOPERATION {
  void Exec() override { ReadStep(this, false); }
  long long Complete() override { return static_cast<long long>(totalbytes); }
};

struct ReadLargeOperation : FILEOPERATION {
  void Exec() override { ReadStep(this, true); }
  long long Complete() override { return static_cast<long long>(totalbytes); }
};

// NewOp builds each kind inside a pool slot of exactly this size, so a kind with fields of its own
// would overrun the next record. New kinds must keep their data in FILEOPERATION and be checked
// here as well.
static_assert(sizeof(ExistOperation) == sizeof(FILEOPERATION));
static_assert(sizeof(OpenOperation) == sizeof(FILEOPERATION));
static_assert(sizeof(CloseOperation) == sizeof(FILEOPERATION));
static_assert(sizeof(SizeOperation) == sizeof(FILEOPERATION));
static_assert(sizeof(ReadOperation) == sizeof(FILEOPERATION));
static_assert(sizeof(ReadLargeOperation) == sizeof(FILEOPERATION));

int NextId(FILEDEVICE* named) {
  FILESYSINFO* fs = gpFileSysInfo;
  fs->NextOpMutex.Lock();
  const int seq = fs->NextOp;
  // The sequence runs from 1 to 0xFFFF and skips 0, so an id is not 0 even on device 0. Sequence 3
  // on device 2 gives 0x302. Numbers repeat after 65535 operations.
  fs->NextOp = seq >= kMaxSequence ? 1 : seq + 1;
  fs->NextOpMutex.Unlock();
  return (seq << 8) | FILE_deviceindex(named);
}

// Takes a record for an operation of the given kind on `named` (started on
// first use); null when none is free or the device does not start.
template <class Kind>
FILEOPERATION* NewOp(FILEDEVICE* named, int priority, void* userdata, FILESYSCALLBACK callback) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || !named) return nullptr;
  if (!StartDevice(named)) return nullptr;
  // A virtual device's operations run on device 0, so that thread must be up as well.
  if (named->isVirtual && !StartDevice(DeviceAt(0))) return nullptr;
  fs->FreeOpsMutex.Lock();
  FILEOPERATION* rec = fs->FreeOps.Pop();
  fs->FreeOpsMutex.Unlock();
  if (!rec) return nullptr;
  // The pooled base object is destroyed and the requested kind built in its place, which gives the
  // record that kind's virtual methods.
  rec->~FILEOPERATION();
  FILEOPERATION* op = new (static_cast<void*>(rec)) Kind();
  // Stored in one byte, so priorities range from 0, the most urgent, to 255; 256 would turn into
  // 0.
  op->priority = static_cast<unsigned char>(priority);
  op->userdata = userdata;
  op->callback = callback;
  op->device = named;
  return op;
}

// All fields of the operation must be filled in before this call, because the device thread can
// execute it as soon as the queue mutex is released.
int Queue(FILEOPERATION* op) {
  // The id names the device that was asked for, even when the operation goes to device 0;
  // DeviceOfId applies the same mapping when the id comes back.
  op->id = NextId(op->device);
  FILEDEVICE* q = QueueDevice(op->device);
  q->mutex.Lock();
  AddToQueueLocked(q, op);
  q->mutex.Unlock();
  return op->id;
}

unsigned char* CopyName(const char* name) {
  // The operation runs after the caller has returned, so it needs its own copy of the name;
  // FreeName later frees the same length, terminator included.
  const std::size_t n = std::strlen(name) + 1;
  const KZ::TagValuePair high(KZ::kTagHighMemory, std::uintptr_t{1});
  KZ::TagValuePair tag(kFileTagName, const_cast<char*>(name));
  tag.mNext = &high;
  auto* copy = static_cast<unsigned char*>(FILE_allocator()->Alloc(n, tag));
  if (copy) std::memcpy(copy, name, n);
  return copy;
}

template <class Kind>
int NamedOp(const char* name, unsigned mode, int priority, void* userdata, FILESYSCALLBACK callback) {
  if (!name || !gpFileSysInfo) return 0;
  FILEDEVICE* dev = FILE_nametodevice(name);
  if (!dev) return 0;
  // Copied before a record is taken, so a failed NewOp leaves only the copy to undo.
  unsigned char* copy = CopyName(name);
  if (!copy) return 0;
  FILEOPERATION* op = NewOp<Kind>(dev, priority, userdata, callback);
  if (!op) {
    FILE_allocator()->Free(copy, std::strlen(name) + 1);
    return 0;
  }
  op->data = copy;
  op->mode = mode;
  return Queue(op);
}

template <class Kind>
FILEOPERATION* HandleOp(int handle, int priority, void* userdata, FILESYSCALLBACK callback) {
  FILESYSHANDLE* h = LookupHandle(handle);
  if (!h) return nullptr;
  FILEOPERATION* op = NewOp<Kind>(h->dev, priority, userdata, callback);
  // The number is stored rather than the record, so execution looks it up again and notices a
  // handle that was closed while the operation waited.
  if (op) op->filehandle = handle;
  return op;
}

// Waits on the device until an operation finishes after `seen`, the device
// stops, or (when timed) 1 ms of console time has passed.
struct DeadlineWake {
  FILEDEVICE* dev;
  bool expired = false;
};

// Sets expired under doneGuard, so the waiter cannot miss it between testing its condition and
// going to sleep.
void WakeAtDeadline(OSAlarm* alarm, OSContext*) {
  auto* wake = static_cast<DeadlineWake*>(OSGetAlarmUserData(alarm));
  {
    std::lock_guard lock(wake->dev->doneGuard);
    wake->expired = true;
  }
  wake->dev->doneChanged.notify_all();
}

void WaitForDone(FILEDEVICE* dev, unsigned long long seen, bool timed) {
  DeadlineWake wake{dev};
  OSAlarm alarm;
  // The time limit lets the main thread return about every millisecond to run its synchronous
  // tasks.
  if (timed) {
    OSCreateAlarm(&alarm);
    OSSetAlarmUserData(&alarm, &wake);
    OSSetAlarm(&alarm, OSMillisecondsToTicks(1), WakeAtDeadline);
  }
  {
    std::unique_lock lock(dev->doneGuard);
    // Returns at once if an operation finished after the caller read seen, as the counts then
    // already differ.
    dev->doneChanged.wait(lock, [&] { return dev->doneCount != seen || wake.expired || !dev->running.load(); });
  }
  // The handler takes doneGuard, so the alarm is cancelled without it.
  if (timed) OSCancelAlarm(&alarm);
}

}  // namespace

// ---------------------------------------------------------------------------

void FILEOPERATION::Cancel() { cancelled.store(1); }

// prev trails one node behind, so a match can be unlinked from the singly linked queue without a
// second walk.
FILEOPERATION* FileOperationQueue::Find(int id, bool remove) {
  FILEOPERATION* prev = nullptr;
  for (FILEOPERATION* p = head; p; prev = p, p = Next(p)) {
    if (p->id != id) continue;
    if (remove) Remove(p, prev);
    return p;
  }
  return nullptr;
}

namespace SarnFile {

// Copies the name, cutting it to fit mName. It includes the colon, since FILE_nametodevice
// compares the whole prefix with it.
DeviceDriver::DeviceDriver(const char* name) {
  std::snprintf(mName, sizeof mName, "%s", name ? name : "");
}
DeviceDriver::~DeviceDriver() = default;
bool DeviceDriver::Init() { return true; }
void DeviceDriver::Restore() {}
unsigned DeviceDriver::Write(int, const void*, unsigned, DeviceDriver*, int) { return 0; }
unsigned long long DeviceDriver::QueryLocation(int) { return 0; }
bool DeviceDriver::Remove(const char*) { return false; }
unsigned long long DeviceDriver::Getspace() { return 0; }
const char* DeviceDriver::GetName() { return mName; }
// 0 leaves the step size to ReadStep.
unsigned DeviceDriver::GetOptimalReadSize() { return 0; }

NullFileDriver::NullFileDriver() : DeviceDriver("null:") {}
int NullFileDriver::Open(const char*, unsigned, int*) { return -1; }
void NullFileDriver::Close(int) {}
unsigned NullFileDriver::Read(int, void*, unsigned, DeviceDriver*, int) { return 0; }
unsigned long long NullFileDriver::Seek(int, unsigned long long, int, DeviceDriver*, int) { return 0; }
unsigned long long NullFileDriver::Getsize(int) { return 0; }

NullFileDriver nulldrv;

// Only registers the driver; Init waits until StartDevice first needs the device. Bit 0 of flags
// makes it virtual. The result is the device index, or all bits set on failure.
unsigned AddDevice(DeviceDriver* drv, unsigned flags) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || !drv) return ~0u;
  FILEDEVICE* dev = fs->FreeDevices.Pop();
  if (!dev) {
    PRINT_string(PRINT_FILE, "FILE: no free device record for %s\n", drv->GetName());
    return ~0u;
  }
  dev->drv = drv;
  dev->isVirtual = (flags & 1) ? 1 : 0;
  dev->allocated = true;
  dev->running.store(0);
  dev->terminate.store(0);
  dev->minpriority.store(255);
  // Added at the tail, so of two drivers with the same name the one registered first is found.
  fs->AllocatedDevices.PushTail(dev);
  return static_cast<unsigned>(dev - fs->DeviceMemory);
}

void RemoveDevice(unsigned index) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || index >= static_cast<unsigned>(fs->numDevices)) return;
  FILEDEVICE* dev = &fs->DeviceMemory[index];
  // Unlinking comes first, so that lookups by name stop finding the device while it is taken down.
  if (!dev->allocated || !fs->AllocatedDevices.Remove(dev)) return;
  const bool wasRunning = dev->running.load() != 0;
  if (wasRunning && !dev->isVirtual) {
    // Set before the signal, so the thread sees it when it wakes.
    dev->terminate.store(1);
    SIGNAL_set(&dev->signal);
    while (dev->running.load()) THREAD_yield(0);
    SIGNAL_set(&dev->attention);
    SIGNAL_destroy(&dev->signal);
    SIGNAL_destroy(&dev->attention);
    // Uses the size stored at the start, as the stack option may have changed since.
    FILE_allocator()->Free(dev->pThreadStack, dev->threadStackSize);
    dev->pThreadStack = nullptr;
    dev->mutex.Destroy();
    dev->atomic.Destroy();
  }
  if (wasRunning) {
    dev->running.store(0);
    dev->drv->Restore();
  }
  NotifyDone(dev);  // waiters on a stopped device give up
  // Operations left in its queues are abandoned; their records go back.
  dev->mutex.Lock();
  while (FILEOPERATION* op = dev->pending.Pop()) FreeOp(op);
  while (FILEOPERATION* op = dev->completed.Pop()) FreeOp(op);
  dev->current = nullptr;
  dev->mutex.Unlock();
  dev->allocated = false;
  dev->drv = nullptr;
  fs->FreeDevices.Push(dev);
}

bool SetSearchPath(const char* paths) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || !paths) return false;
  const std::size_t len = std::strlen(paths);
  int pieces = 1;
  for (const char* p = paths; *p; ++p)
    if (*p == ';') ++pieces;
  // Both limits are checked before anything is cleared, so a path that does not fit leaves the old
  // one in force.
  if (len + 1 > static_cast<std::size_t>(fs->searchPathLength) || pieces > fs->numSearchLocs) {
    PRINT_string(PRINT_FILE, "FILE: search path \"%s\" does not fit\n", paths);
    return false;
  }
  std::memset(fs->searchpath, 0, static_cast<std::size_t>(fs->searchPathLength));
  for (int i = 0; i < fs->numSearchLocs; ++i) fs->psearchpaths[i] = nullptr;
  std::memcpy(fs->searchpath, paths, len + 1);
  char* start = fs->searchpath;
  int entry = 0;
  for (char* p = fs->searchpath;; ++p) {
    if (*p != ';' && *p != '\0') continue;
    // Read before the separator is overwritten with a terminator, which would make every piece
    // look like the last.
    const bool last = *p == '\0';
    *p = '\0';
    // OpenFile adds its own slash, so a trailing one is cut: "dvd:/data/;hd:" becomes "dvd:/data"
    // and "hd:". The test against start keeps an empty piece from touching the one before it.
    if (p > start && (p[-1] == '/' || p[-1] == '\\')) p[-1] = '\0';
    fs->psearchpaths[entry++] = start;
    if (last) break;
    start = p + 1;
  }
  return true;
}

const char* GetSearchPath(int i) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || i < 0 || i >= fs->numSearchLocs) return nullptr;
  return fs->psearchpaths[i];
}

}  // namespace SarnFile

KZ::Allocator::IAllocator* FILE_allocator() { return OptsAllocator(); }

bool FILE_getopts(FILESYSOPTS* p) {
  if (!p) return false;
  // The caller states the size of its structure in its first field. A smaller one receives only
  // that many bytes, and a larger one gets zeros past the fields known here.
  const int asked = p->size;
  std::size_t n = asked > 0 ? static_cast<std::size_t>(asked) : 0;
  if (n > sizeof(FILESYSOPTS)) {
    std::memset(p, 0, n);
    n = sizeof(FILESYSOPTS);
  }
  std::memcpy(p, &gFileSysOpts, n);
  return true;
}

bool FILE_setopts(FILESYSOPTS* p) {
  if (!p) return false;
  std::size_t n = p->size > 0 ? static_cast<std::size_t>(p->size) : 0;
  // Fields a smaller structure does not cover become 0 instead of keeping their old values: a size
  // of 8 copies 8 bytes and clears the rest.
  if (n < sizeof(FILESYSOPTS)) std::memset(&gFileSysOpts, 0, sizeof gFileSysOpts);
  if (n > sizeof(FILESYSOPTS)) n = sizeof(FILESYSOPTS);
  std::memcpy(&gFileSysOpts, p, n);
  gFileSysOpts.size = static_cast<int>(sizeof(FILESYSOPTS));
  // The shared alignment tag follows the option, so both must change together.
  FileAlignTvp.mValue.u = gFileSysOpts.AllocAlignBoundary;
  return true;
}

// The block size FILE_init asks for under the current options; changing a count option between the
// two calls can make the block too small.
int FILE_overhead() { return static_cast<int>(OverheadOf(CurrentCounts())); }

int FILE_deviceindex(const FILEDEVICE* dev) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || !dev || dev < fs->DeviceMemory || dev >= fs->DeviceMemory + fs->numDevices) return -1;
  return static_cast<int>(dev - fs->DeviceMemory);
}

bool FILE_init(void* block, int size) {
  // A repeated call succeeds and ignores its block.
  if (bIsFileSysInitialized) return true;
  const Counts c = CurrentCounts();
  const std::size_t need = OverheadOf(c);
  void* own = nullptr;
  if (block) {
    if (size < 0 || static_cast<std::size_t>(size) < need) {
      PRINT_string(PRINT_FILE, "FILE: block of %d bytes is below the %zu the options need\n", size, need);
      return false;
    }
  } else {
    KZ::TagValuePair name(kFileTagName, const_cast<char*>("File System"));
    own = OptsAllocator()->Alloc(need, name);
    if (!own) return false;
    block = own;
    size = static_cast<int>(need);
  }
  std::memset(block, 0, static_cast<std::size_t>(size));

  auto base = reinterpret_cast<std::uintptr_t>(block);
  // From here the parts are placed in the order OverheadOf adds them up. The pointer table needs
  // no rounding, because it follows a structure that itself holds pointers.
  std::uintptr_t at = AlignUp(base, alignof(FILESYSINFO));
  auto* fs = new (reinterpret_cast<void*>(at)) FILESYSINFO();
  at += sizeof(FILESYSINFO);
  fs->psearchpaths = reinterpret_cast<char**>(at);
  at += static_cast<std::size_t>(c.locs) * sizeof(char*);
  fs->searchpath = reinterpret_cast<char*>(at);
  at += static_cast<std::size_t>(c.pathLength);
  at = AlignUp(at, alignof(FILEOPERATION));
  fs->OpMemory = reinterpret_cast<unsigned char*>(at);
  at += static_cast<std::size_t>(c.ops) * sizeof(FILEOPERATION);
  at = AlignUp(at, alignof(FILESYSHANDLE));
  fs->FileSysHandleMemory = reinterpret_cast<FILESYSHANDLE*>(at);
  at += static_cast<std::size_t>(c.handles) * sizeof(FILESYSHANDLE);
  at = AlignUp(at, alignof(FILEDEVICE));
  fs->DeviceMemory = reinterpret_cast<FILEDEVICE*>(at);
  fs->numOps = c.ops;
  fs->numHandles = c.handles;
  fs->numDevices = c.devices;
  fs->numSearchLocs = c.locs;
  fs->searchPathLength = c.pathLength;
  // Stays null for a caller's block, so FILE_restore frees only memory allocated here.
  fs->ownBlock = own;
  fs->ownBlockSize = own ? need : 0;

  fs->FreeOpsMutex.Create();
  fs->FreeFileSysHandlesMutex.Create();
  for (int i = 0; i < c.ops; ++i)
    fs->FreeOps.PushTail(new (fs->OpMemory + static_cast<std::size_t>(i) * sizeof(FILEOPERATION)) FILEOPERATION());
  for (int i = 0; i < c.handles; ++i) fs->FreeFileSysHandles.PushTail(new (&fs->FileSysHandleMemory[i]) FILESYSHANDLE());
  for (int i = 0; i < c.devices; ++i) {
    FILEDEVICE* dev = new (&fs->DeviceMemory[i]) FILEDEVICE();
    dev->mutex.Create();
    dev->atomic.Create();
    fs->FreeDevices.PushTail(dev);
  }
  fs->NextOp = 1;
  fs->NextOpMutex.Create();
  // Set before the devices are added, because AddDevice and the calls below reach the tables
  // through it.
  gpFileSysInfo = fs;

  // Must come first: it takes record 0, and the code treats device 0 as the one for names without
  // a prefix and for virtual devices.
  SarnFile::AddDevice(&SarnFile::nulldrv, 0);
  for (SarnFile::DeviceDriver* const* d = SarnFile::PlatformDeviceDrivers; *d; ++d) SarnFile::AddDevice(*d, 0);
  SarnFile::SetSearchPath(gFileSysOpts.DiscType == 1 ? "dvd:" : "hd:");
  // Starts the first search path device now; the others start with their first operation.
  if (const char* first = SarnFile::GetSearchPath(0)) {
    FILEDEVICE* dev = FILE_nametodevice(first);
    if (dev && FILE_deviceindex(dev) != 0) StartDevice(dev);
  }
  SYSTEM_addexit(FILE_restore);
  bIsFileSysInitialized = true;
  return true;
}

void FILE_restore() {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!bIsFileSysInitialized || !fs) return;
  // Goes down from the highest index so that device 0, whose thread serves the virtual devices, is
  // removed last.
  for (int i = fs->numDevices - 1; i >= 0; --i)
    if (fs->DeviceMemory[i].allocated) SarnFile::RemoveDevice(static_cast<unsigned>(i));
  fs->NextOpMutex.Destroy();
  fs->FreeOpsMutex.Destroy();
  fs->FreeFileSysHandlesMutex.Destroy();
  // Unlink everything while every record is alive, then destroy them.
  fs->FreeOps.Clear();
  fs->FreeFileSysHandles.Clear();
  fs->FreeDevices.Clear();
  fs->AllocatedDevices.Clear();
  for (int i = 0; i < fs->numDevices; ++i) {
    fs->DeviceMemory[i].pending.Clear();
    fs->DeviceMemory[i].completed.Clear();
  }
  for (int i = 0; i < fs->numDevices; ++i) fs->DeviceMemory[i].~FILEDEVICE();
  for (int i = 0; i < fs->numHandles; ++i) fs->FileSysHandleMemory[i].~FILESYSHANDLE();
  for (int i = 0; i < fs->numOps; ++i)
    reinterpret_cast<FILEOPERATION*>(fs->OpMemory + static_cast<std::size_t>(i) * sizeof(FILEOPERATION))
        ->~FILEOPERATION();
  // Saved first, as FILESYSINFO lies inside the block that is about to be freed.
  void* own = fs->ownBlock;
  const std::size_t ownSize = fs->ownBlockSize;
  fs->~FILESYSINFO();
  gpFileSysInfo = nullptr;
  bIsFileSysInitialized = false;
  if (own) OptsAllocator()->Free(own, ownSize);
}

FILEDEVICE* FILE_nametodevice(const char* name) {
  FILESYSINFO* fs = gpFileSysInfo;
  if (!fs || !name) return nullptr;
  char devname[17];
  if (const char* colon = std::strchr(name, ':')) {
    // The prefix includes the colon: "dvd:/a.bin" gives 4 characters, "dvd:". At most 16 fit
    // beside the terminator.
    const std::size_t n = static_cast<std::size_t>(colon - name) + 1;
    if (n >= sizeof devname) return nullptr;  // no device has so long a name
    std::memcpy(devname, name, n);
    devname[n] = '\0';
  } else if (name[0] == '/' || name[0] == '\\') {
    const char* first = SarnFile::GetSearchPath(0);
    // The first entry must have a prefix of its own; one that began with a slash would make the
    // call below repeat without end.
    if (!first || !std::strchr(first, ':')) return nullptr;
    return FILE_nametodevice(first);
  } else {
    // No prefix and no leading slash means device 0, where OpenFile goes through the search path.
    return DeviceAt(0);
  }
  for (FILEDEVICE* dev = fs->AllocatedDevices.head; dev; dev = SarnStd::ListSingle<FILEDEVICE>::Next(dev))
    if (strcasecmp(dev->drv->GetName(), devname) == 0) return dev;
  return nullptr;
}

// ---------------------------------------------------------------------------

int FILESYS_exists(const char* name, int priority, void* userdata, FILESYSCALLBACK callback) {
  return NamedOp<ExistOperation>(name, 0x30001, priority, userdata, callback);
}

int FILESYS_open(const char* name, unsigned mode, int priority, void* userdata, FILESYSCALLBACK callback) {
  return NamedOp<OpenOperation>(name, mode, priority, userdata, callback);
}

int FILESYS_close(int handle, int priority, void* userdata, FILESYSCALLBACK callback) {
  FILEOPERATION* op = HandleOp<CloseOperation>(handle, priority, userdata, callback);
  return op ? Queue(op) : 0;
}

int FILESYS_size(int handle, int priority, void* userdata, FILESYSCALLBACK callback) {
  FILEOPERATION* op = HandleOp<SizeOperation>(handle, priority, userdata, callback);
  return op ? Queue(op) : 0;
}

int FILESYS_read(int handle, int offset, void* buffer, int bytes, int priority, void* userdata,
                 FILESYSCALLBACK callback) {
  if (bytes < 0) return 0;
  FILEOPERATION* op = HandleOp<ReadOperation>(handle, priority, userdata, callback);
  if (!op) return 0;
  // For reads, value is the file position and amount the bytes still wanted; ReadStep advances
  // both along with data. The buffer must stay valid until the operation has ended.
  op->value = offset;
  op->amount = bytes;
  op->data = static_cast<unsigned char*>(buffer);
  return Queue(op);
}

int FILESYS_readlarge(int handle, unsigned long long offset, void* buffer, unsigned long long bytes, int priority,
                      void* userdata, FILESYSCALLBACK callback) {
  // Both numbers are stored as signed 64-bit values, so larger ones would turn negative.
  if (bytes > 0x7FFFFFFFFFFFFFFFull || offset > 0x7FFFFFFFFFFFFFFFull) return 0;
  FILEOPERATION* op = HandleOp<ReadLargeOperation>(handle, priority, userdata, callback);
  if (!op) return 0;
  op->value = static_cast<long long>(offset);
  op->amount = static_cast<long long>(bytes);
  op->data = static_cast<unsigned char*>(buffer);
  return Queue(op);
}

int FILESYS_opstatus(int id) {
  FILEDEVICE* dev = DeviceOfId(id);
  if (!dev) return FILESYS_STATUS_NOSUCHOP;
  int status = FILESYS_STATUS_NOSUCHOP;
  dev->mutex.Lock();
  // All three places are searched under one lock. An id that has been collected is in none of them
  // and gives NOSUCHOP.
  if ((dev->current && dev->current->id == id) || dev->pending.Find(id, false)) {
    status = FILESYS_STATUS_PENDING;
  } else if (FILEOPERATION* op = dev->completed.Find(id, false)) {
    status = op->cancelled.load() ? FILESYS_STATUS_CANCELLED : op->status;
  }
  dev->mutex.Unlock();
  return status;
}

int FILESYS_waitop(int id) {
  FILEDEVICE* dev = DeviceOfId(id);
  if (id == 0 || !dev || !dev->running.load()) return FILESYS_STATUS_NOSUCHOP;
  const bool onMain = THREAD_iscurrent(nullptr);
  for (;;) {
    unsigned long long seen;
    {
      std::lock_guard lock(dev->doneGuard);
      // The count is read before the status. If the operation finishes between the two, the count
      // no longer matches seen and WaitForDone returns instead of sleeping through the event.
      seen = dev->doneCount;
    }
    const int status = FILESYS_opstatus(id);
    // The operation stays in the completed queue and still has to be collected.
    if (status != FILESYS_STATUS_PENDING) return status;
    if (!dev->running.load()) return FILESYS_STATUS_NOSUCHOP;
    if (onMain) SYNCTASK_run();  // audio streaming and the like keep running
    if (onMain && console::host::DiscWaitsMoveTheClock()) {
      // The drive's reads complete only as the virtual clock passes their
      // modelled times, and this thread's frames move that clock: the
      // waiter moves it to the drive's completion.
      console::host::AwaitDisc();
      continue;
    }
    WaitForDone(dev, seen, onMain);
  }
}

long long FILESYS_completeop64(int id) {
  FILEDEVICE* dev = DeviceOfId(id);
  if (!dev) return FILESYS_STATUS_NOSUCHOP;
  dev->mutex.Lock();
  // Takes only finished operations; a pending one stays where it is and the answer is NOSUCHOP.
  // Unlinking under the lock gives the operation to a single collector.
  FILEOPERATION* op = dev->completed.Find(id, true);
  dev->mutex.Unlock();
  if (!op) return FILESYS_STATUS_NOSUCHOP;
  // Runs outside the device mutex, since completing a close calls into the driver.
  const long long result = op->Complete();
  FreeOp(op);
  return result;
}

int FILESYS_callbackop(int id, FILESYSCALLBACK callback) {
  FILEDEVICE* dev = DeviceOfId(id);
  if (!dev) return FILESYS_STATUS_NOSUCHOP;
  dev->mutex.Lock();
  FILEOPERATION* op = dev->current && dev->current->id == id ? dev->current : dev->pending.Find(id, false);
  if (op) {
    // The device thread reads the callback under this mutex when it finishes the operation, so a
    // change made here is in time.
    op->callback = callback;
    dev->mutex.Unlock();
    return 1;
  }
  op = dev->completed.Find(id, false);
  if (!op) {
    dev->mutex.Unlock();
    return FILESYS_STATUS_NOSUCHOP;
  }
  const int status = op->cancelled.load() ? FILESYS_STATUS_CANCELLED : op->status;
  void* userdata = op->userdata;
  dev->mutex.Unlock();
  // The device thread is past the point where it reads the callback, so it is called here, on the
  // caller's thread and possibly before this function returns.
  if (callback) callback(id, status, userdata);
  return 1;
}

int FILESYS_priorityop(int id, int priority) {
  FILEDEVICE* dev = DeviceOfId(id);
  if (!dev) return FILESYS_STATUS_NOSUCHOP;
  int result = FILESYS_STATUS_NOSUCHOP;
  dev->mutex.Lock();
  // Taken out and linked in again, since the queue is sorted by a key that contains the priority.
  if (FILEOPERATION* op = dev->pending.Find(id, true)) {
    op->priority = static_cast<unsigned char>(priority);
    AddToQueueLocked(dev, op);
    result = 1;
  } else if ((dev->current && dev->current->id == id) || dev->completed.Find(id, false)) {
    result = 0;
  }
  dev->mutex.Unlock();
  return result;
}

int FILESYS_cancelop(int id) {
  FILEDEVICE* dev = DeviceOfId(id);
  if (!dev) return FILESYS_STATUS_NOSUCHOP;
  // The move between the queues happens under the device mutex, so the
  // device thread never pops an operation that is being cancelled.
  dev->mutex.Lock();
  if (dev->current && dev->current->id == id) {
    FILEOPERATION* op = dev->current;
    // A running step is not interrupted. The mark makes the device thread finish the operation as
    // cancelled after that step instead of queueing it again.
    op->Cancel();
    const int marked = op->cancelled.load();
    dev->mutex.Unlock();
    return marked ? 1 : 0;
  }
  FILEOPERATION* op = dev->pending.Find(id, false);
  if (!op) {
    const bool finished = dev->completed.Find(id, false) != nullptr;
    dev->mutex.Unlock();
    return finished ? 0 : FILESYS_STATUS_NOSUCHOP;
  }
  op->Cancel();
  // A kind that refuses cancelling leaves the flag clear and stays in the queue.
  if (!op->cancelled.load()) {
    dev->mutex.Unlock();
    return 0;
  }
  dev->pending.Remove(op);
  // A cancelled operation must be collected like any other, or its record does not return to the
  // pool.
  dev->completed.Push(op);
  const FILESYSCALLBACK callback = op->callback;
  void* userdata = op->userdata;
  dev->mutex.Unlock();
  if (callback) callback(id, FILESYS_STATUS_CANCELLED, userdata);
  NotifyDone(dev);
  return 1;
}

int FILESYS_atomic(int (*fn)(int priority, void* userdata), FILEDEVICE* dev, int priority, void* userdata) {
  if (!fn || !dev || !gpFileSysInfo) return 0;
  if (!StartDevice(dev)) return 0;
  if (dev->isVirtual) {
    dev = DeviceAt(0);
    if (!StartDevice(dev)) return 0;
  }
  // Keeps two sections on one device apart; otherwise they would overwrite each other's saved
  // limit.
  dev->atomic.Lock();
  const int saved = dev->minpriority.load();
  // From now on the device starts only operations with this priority number or a lower one. fn
  // runs on the caller's thread and must queue its own work within that limit, or its wait does
  // not end. A step already running is not stopped.
  dev->minpriority.store(priority);
  const int result = fn(priority, userdata);
  dev->minpriority.store(saved);
  // Wakes the thread after the old limit is back, so that it looks again at operations the section
  // held up.
  SIGNAL_set(&dev->signal);
  dev->atomic.Unlock();
  return result;
}
