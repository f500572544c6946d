/*
 * Opens, reads and seeks disc files through numbered handles backed by one preallocated pool of
 * records. A read is a state machine in gCurRead: Read starts the first transfer and sleeps on the
 * message queue, and each completion message makes it take over the bytes and issue the next
 * transfer, until the state is DONE. The drive's callback only posts a result; the state changes
 * on the thread inside Read. That state, the bounce buffer and the queue exist once, so mReadMutex
 * serializes reads, while mPoolMutex guards the records. Init must run before the first Open.
 */
#include "platform/sarncore/gcdvd_driver.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "console/os.h"
#include "platform/sarncore/print.h"

namespace SarnFile {

ReadStatus gCurRead;
GcDvdFileDeviceDriver gcdvddrv;
DeviceDriver* const PlatformDeviceDrivers[] = {&gcdvddrv, nullptr};

namespace {

constexpr s32 kTransferPriority = 2;
constexpr int kQueueSlots = 32;
constexpr int kLogSize = 64;
// A handle keeps its generation in bits 16 to 30, so 0x7FFF is the largest that leaves the handle
// positive.
constexpr unsigned kGenerations = 0x7FFF;

// Never destroyed: a device thread may still wait on it while the process
// exits.
OSMessageQueue& ReadFileThreadMsgQ = *new OSMessageQueue;
OSMessage ReadFileThreadMsgs[kQueueSlots];

GcDvdTransfer gTransferLog[kLogSize];
// Keeps counting past kLogSize, so code walking the log must stop at the smaller of the two.
int gTransferCount = 0;

// Round to 32-byte boundaries: 45 gives 32 down and 64 up, while a multiple of 32 stays as it is.
std::uintptr_t Down32(std::uintptr_t v) { return v & ~std::uintptr_t{31}; }
std::uintptr_t Up32(std::uintptr_t v) { return (v + 31) & ~std::uintptr_t{31}; }

// The value travels inside the message pointer; widening it through intptr_t keeps a negative
// result intact for the cast back in Read. The send must not block, since Finish posts from the
// same thread that drains the queue.
void Post(std::int32_t value) {
  OSSendMessage(&ReadFileThreadMsgQ, reinterpret_cast<OSMessage>(static_cast<std::intptr_t>(value)),
                OS_MESSAGE_NOBLOCK);
}

// Runs on the drive thread: one message per finished transfer.
void TransferDone(s32 result, DVDFileInfo*) { Post(result); }

// The state has to be DONE before the message goes out, because Read checks the state after waking
// and then ignores the value. Without the post, Read would sleep forever.
void Finish() {
  gCurRead.CurState = DONE;
  Post(0);
}

// Issues one transfer; when the disc library refuses it the read ends.
void Issue(FileReadStateEnum state, void* dest, std::uint32_t length, std::uint32_t fileOffset) {
  ReadStatus& r = gCurRead;
  r.CurState = state;
  const bool bounce = dest == r.Data;
  if (gTransferCount < kLogSize) gTransferLog[gTransferCount] = {state, fileOffset, length, bounce};
  ++gTransferCount;
  // A refused transfer brings no callback, so Finish posts in its place and Read still wakes.
  if (!DVDReadAsyncPrio(r.file, dest, static_cast<s32>(length), static_cast<s32>(fileOffset), TransferDone,
                        kTransferPriority)) {
    PRINT_string(PRINT_FILE, "DVD: transfer of %u bytes at %u was refused\n", length, fileOffset);
    Finish();
  }
}

// Transfers need a multiple of 32, so a tail of 12 bytes asks for 32; with 20000 bytes left the
// step of 16384 applies, which is itself a multiple of 32.
std::uint32_t BounceLength(const ReadStatus& r) {
  const std::uintptr_t left = Up32(r.ME - r.MemBase);
  return static_cast<std::uint32_t>(left < kDvdBounceStep ? left : kDvdBounceStep);
}

// The next transfer after the destination or file offset moved.
void IssueNext() {
  ReadStatus& r = gCurRead;
  if (r.MemBase == r.MSA && r.MemBase < r.MEA) {
    Issue(ALIGN_READ, reinterpret_cast<void*>(r.MemBase), static_cast<std::uint32_t>(r.MEA - r.MemBase),
          r.FileBase);
  } else if (r.MemBase < r.ME) {
    Issue(NONALIGN_READ, r.Data, BounceLength(r), r.FileBase);
  } else {
    Finish();
  }
}

// Splits the request and issues its first transfer. Example: address 0x1004, offset 100, 1000
// bytes. FBS is 96, SD 4 and TA 28, so the first block delivers 28 bytes and brings the address to
// 0x1020, which is MSA. The direct part runs to MEA, 0x13E0, for 960 bytes from offset 128, and
// the last 12 bytes come through the bounce buffer from offset 1088.
void StartNonAlignedAyncRead(DVDFileInfo* file, void* dest, std::uint32_t fileOffset, std::uint32_t n) {
  ReadStatus& r = gCurRead;
  r.file = file;
  r.MemPointer = dest;
  r.parmFileBase = fileOffset;
  r.parmSize = n;
  if (n == 0) {
    Finish();
    return;
  }
  const auto d = reinterpret_cast<std::uintptr_t>(dest);
  r.MemBase = d;
  r.FileBase = fileOffset;
  r.Size = n;
  r.MBS = Down32(d);
  r.MSA = Up32(d);
  r.ME = d + n;
  r.MEA = Down32(r.ME);
  r.FBS = static_cast<std::uint32_t>(Down32(fileOffset));
  r.FSA = static_cast<std::uint32_t>(Up32(fileOffset));
  r.FE = fileOffset + n;
  r.FEA = static_cast<std::uint32_t>(Down32(r.FE));
  r.SD = fileOffset - r.FBS;
  r.TA = 32 - r.SD;
  r.ret = 0;
  // Fewer than 32 bytes touch at most two blocks: 10 bytes at offset 30 give FBS 0 and FE 40, so
  // 64 bytes are read and the copy starts at Data + 30.
  if (n < 32) {
    Issue(SMALL_FILE, r.Data, static_cast<std::uint32_t>(Up32(r.FE - r.FBS)), r.FBS);
  } else if (r.SD == 0 && r.MemBase == r.MSA && r.MemBase < r.MEA) {
    Issue(ALIGN_READ, dest, static_cast<std::uint32_t>(r.MEA - r.MemBase), r.FileBase);
  } else if (r.SD == 0) {
    Issue(NONALIGN_READ, r.Data, BounceLength(r), r.FileBase);
  } else {
    // One block from FBS delivers TA bytes, at most 31 and so less than n, and leaves the file
    // offset aligned for the rest.
    Issue(ALIGN_THE_START, r.Data, 32, r.FBS);
  }
}

// After a transfer finished: moves its bytes, issues the next transfer and
// returns the bytes delivered.
std::uint32_t AyncDVDRead(std::int32_t result) {
  ReadStatus& r = gCurRead;
  r.ret = result;
  if (result < 0) {
    // The host drive failed the transfer: the read ends with what arrived.
    PRINT_string(PRINT_FILE, "DVD: transfer failed (%d)\n", result);
    Finish();
    return 0;
  }
  std::uint32_t delivered = 0;
  switch (r.CurState) {
    case SMALL_FILE:
      std::memcpy(reinterpret_cast<void*>(r.MemBase), r.Data + r.SD, r.Size);
      Finish();
      return r.Size;
    case ALIGN_THE_START:
      std::memcpy(reinterpret_cast<void*>(r.MemBase), r.Data + r.SD, r.TA);
      delivered = r.TA;
      break;
    case ALIGN_READ:
      delivered = static_cast<std::uint32_t>(r.MEA - r.MemBase);
      // The drive writes memory behind the CPU cache, so stale lines must be dropped before the
      // caller reads. The range starts and ends on 32-byte boundaries, so no neighbouring data
      // shares a dropped line.
      DCInvalidateRange(reinterpret_cast<void*>(r.MemBase), delivered);
      break;
    case NONALIGN_READ: {
      const std::uintptr_t left = r.ME - r.MemBase;
      // The transfer length was rounded up; copying only what is left keeps the padding from
      // overwriting memory after the caller's buffer.
      delivered = static_cast<std::uint32_t>(left < kDvdBounceStep ? left : kDvdBounceStep);
      std::memcpy(reinterpret_cast<void*>(r.MemBase), r.Data, delivered);
      break;
    }
    default:
      Finish();
      return 0;
  }
  r.MemBase += delivered;
  r.FileBase += delivered;
  IssueNext();
  return delivered;
}

// Busy counts as healthy; in any state not listed here Read keeps waiting before it returns.
bool DriveHealthy(s32 status) {
  return status == DVD_STATE_END || status == DVD_STATE_BUSY || status == DVD_STATE_PAUSING;
}

}  // namespace

GcDvdFileDeviceDriver::GcDvdFileDeviceDriver() : DeviceDriver("dvd:") { mPoolMutex.Create(); }

GcDvdFileDeviceDriver::~GcDvdFileDeviceDriver() { mFreeHandleQueue.Clear(); }

// A second call keeps the existing pool but sets up the message queue again, so no read may be
// running then. Without a pool it still returns true, and Open then has no record to hand out.
bool GcDvdFileDeviceDriver::Init() {
  mPoolMutex.Lock();
  if (!mFileHandleMemory) {
    int count = gFileSysOpts.MaxOpenFiles;
    if (count < 0) count = 0;
    // Slot number plus 1 must fit the low 16 bits of a handle.
    if (count > 0xFFFE) count = 0xFFFE;
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(DvdFileHandle);
    const KZ::TagValuePair high(KZ::kTagHighMemory, std::uintptr_t{1});
    KZ::TagValuePair name(kFileTagName, const_cast<char*>("DVD File Handles"));
    name.mNext = &high;
    void* memory = count ? FILE_allocator()->Alloc(bytes, name) : nullptr;
    if (memory) {
      std::memset(memory, 0, bytes);
      mFileHandleMemory = static_cast<DvdFileHandle*>(memory);
      mHandleCount = count;
      for (int i = 0; i < count; ++i) mFreeHandleQueue.PushTail(new (&mFileHandleMemory[i]) DvdFileHandle());
    }
  }
  mPoolMutex.Unlock();
  OSInitMessageQueue(&ReadFileThreadMsgQ, ReadFileThreadMsgs, kQueueSlots);
  return true;
}

// The free list is cleared first because its links live inside the records destroyed below. Files
// still open are closed here, and the handles to them stop resolving once mHandleCount is 0.
void GcDvdFileDeviceDriver::Restore() {
  mPoolMutex.Lock();
  mFreeHandleQueue.Clear();
  if (mFileHandleMemory) {
    for (int i = 0; i < mHandleCount; ++i) {
      if (mFileHandleMemory[i].inUse) DVDClose(&mFileHandleMemory[i].fileInfo);
      mFileHandleMemory[i].~DvdFileHandle();
    }
    FILE_allocator()->Free(mFileHandleMemory, static_cast<std::size_t>(mHandleCount) * sizeof(DvdFileHandle));
  }
  mFileHandleMemory = nullptr;
  mHandleCount = 0;
  mPoolMutex.Unlock();
}

// Splits a handle into slot and generation: 0x00030001 means slot 0, generation 3. Null comes back
// for zero, negative or closed handles, and for an old handle whose slot has been reopened under
// another generation.
DvdFileHandle* GcDvdFileDeviceDriver::Lookup(int handle) {
  if (handle <= 0) return nullptr;
  const int slot = (handle & 0xFFFF) - 1;
  const unsigned generation = static_cast<unsigned>(handle) >> 16;
  mPoolMutex.Lock();
  DvdFileHandle* h = nullptr;
  if (slot >= 0 && slot < mHandleCount && mFileHandleMemory[slot].inUse &&
      mFileHandleMemory[slot].generation == generation)
    h = &mFileHandleMemory[slot];
  mPoolMutex.Unlock();
  return h;
}

int GcDvdFileDeviceDriver::Open(const char* name, unsigned, int*) {
  if (!name) return -1;
  char path[256];
  const std::size_t len = std::strlen(name);
  if (len >= sizeof path) {
    PRINT_string(PRINT_FILE, "DVD: name of %zu characters does not fit\n", len);
    return -1;
  }
  for (std::size_t i = 0; i <= len; ++i) path[i] = name[i] == '\\' ? '/' : name[i];
  const char* p = path;
  // The prefix matches in any letter case, and one separator after it goes too: "DVD:\data\a.bin"
  // becomes "data/a.bin".
  if (strncasecmp(p, "dvd:", 4) == 0) p += 4;
  if (*p == '/') ++p;  // the separator before the path from the root

  mPoolMutex.Lock();
  DvdFileHandle* h = mFreeHandleQueue.Pop();
  // Marking the record under the lock makes Restore close and destroy it properly; the disc calls
  // below then run without holding the lock.
  if (h) h->inUse = true;
  mPoolMutex.Unlock();
  if (!h) {
    PRINT_string(PRINT_FILE, "DVD: no free handle for %s\n", name);
    return -1;
  }
  const s32 entry = DVDConvertPathToEntrynum(p);
  if (entry >= 0 && DVDFastOpen(entry, &h->fileInfo)) {
    h->offset = 0;
    h->size = static_cast<int>(h->fileInfo.length);
    mPoolMutex.Lock();
    // Runs from 1 to 0x7FFF and wraps back to 1, so it is never 0.
    h->generation = h->generation % kGenerations + 1;
    const int handle = static_cast<int>(h->generation << 16) | static_cast<int>(h - mFileHandleMemory + 1);
    mPoolMutex.Unlock();
    return handle;
  }
  mPoolMutex.Lock();
  h->inUse = false;
  mFreeHandleQueue.Push(h);
  mPoolMutex.Unlock();
  return -1;
}

// Rebuilding the record resets it, including inUse, but the generation is carried over so that the
// next Open advances it and old handles stay invalid.
void GcDvdFileDeviceDriver::Close(int handle) {
  DvdFileHandle* h = Lookup(handle);
  if (!h) return;
  DVDClose(&h->fileInfo);
  mPoolMutex.Lock();
  const unsigned generation = h->generation;
  h->~DvdFileHandle();
  new (h) DvdFileHandle();
  h->generation = generation;
  mFreeHandleQueue.Push(h);
  mPoolMutex.Unlock();
}

// Clamps the request to the bytes left in the file; a position below 0 or at the end gives n = 0,
// which finishes at once through the same message loop. The position advances only by the bytes
// delivered, so a failed transfer leaves it after the last good one.
unsigned GcDvdFileDeviceDriver::Read(int handle, void* buffer, unsigned bytes, DeviceDriver*, int) {
  DvdFileHandle* h = Lookup(handle);
  if (!h) return 0;
  std::lock_guard one(mReadMutex);
  unsigned n = 0;
  if (h->offset >= 0 && h->offset < h->size) {
    const unsigned left = static_cast<unsigned>(h->size - h->offset);
    n = bytes < left ? bytes : left;
  }
  StartNonAlignedAyncRead(&h->fileInfo, buffer, static_cast<std::uint32_t>(h->offset < 0 ? 0 : h->offset), n);
  unsigned total = 0;
  for (;;) {
    OSMessage message = nullptr;
    OSReceiveMessage(&ReadFileThreadMsgQ, &message, OS_MESSAGE_BLOCK);
    if (gCurRead.CurState == DONE) break;
    total += AyncDVDRead(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(message)));
  }
  // Drive errors (cover open, no disc, retries) stall the device thread
  // here while the game's disc-error screen deals with the player.
  while (!DriveHealthy(DVDGetDriveStatus())) THREAD_yield(100);
  h->offset += static_cast<int>(total);
  return total;
}

// The position is not clamped here; Read returns 0 when it lies outside the file. With whence 2,
// size 1000 and offset 24 give 976. Other whence values leave it unchanged.
unsigned long long GcDvdFileDeviceDriver::Seek(int handle, unsigned long long offset, int whence, DeviceDriver*,
                                               int) {
  DvdFileHandle* h = Lookup(handle);
  if (!h) return offset;
  const int value = static_cast<int>(offset);
  switch (whence) {
    case 0: h->offset = value; break;
    case 1: h->offset += value; break;
    case 2: h->offset = h->size - value; break;
    default: break;
  }
  return offset;
}

unsigned long long GcDvdFileDeviceDriver::Getsize(int handle) {
  DvdFileHandle* h = Lookup(handle);
  return h ? static_cast<unsigned long long>(h->size) : 0;
}

unsigned long long GcDvdFileDeviceDriver::QueryLocation(int) { return 0; }

int GcDvdFileDeviceDriver::TransferCount() { return gTransferCount; }
const GcDvdTransfer* GcDvdFileDeviceDriver::Transfers() { return gTransferLog; }
void GcDvdFileDeviceDriver::ClearTransfers() { gTransferCount = 0; }

}  // namespace SarnFile
