/*
 * Loads whole files in the background by chaining file operations: each completion callback
 * collects its operation and starts the next, with the request record passed along as userdata.
 * The records sit in a fixed table shared with the device threads; gMutex guards the free queue
 * and the fields a caller can reach, while fop tells waiters whether the chain is still moving.
 * ASYNCFILE_init must run before a load can start, and a load that was not cancelled keeps its
 * record until ASYNCFILE_release.
 */
#include "platform/sarncore/asyncfile.h"

#include <new>

#include "platform/sarncore/filesys.h"
#include "platform/sarncore/thread.h"

namespace {

struct REQUESTQUEUE {
  REQUESTSTRUCTtag* head = nullptr;
  REQUESTSTRUCTtag* tail = nullptr;
};

REQUESTSTRUCTtag* request = nullptr;
int numrequests = 0;
KZ::Allocator::IAllocator* tableAllocator = nullptr;
REQUESTQUEUE freequeue;
unsigned requestidcounter = 0;
// The free queue and the fields the caller shares with the device threads.
SarnSystem::Mutex gMutex;
bool gMutexCreated = false;

constexpr int kMaxRequests = 256;
constexpr int kOpenPriority = 100;
constexpr int kChainPriority = 99;

// Name, then the alignment tag or a terminator, then the high-memory tag
// (or a terminator): high placement takes effect only with alignment.
struct MemTags {
  KZ::TagValuePair name, second, third;
  MemTags(const char* text, int flags) {
    name = KZ::TagValuePair(kFileTagName, const_cast<char*>(text));
    if (flags & ASYNCFILE_MEM_ALIGNED)
      second = KZ::TagValuePair(KZ::kTagAlignment, std::uintptr_t{gFileSysOpts.AllocAlignBoundary});
    if (flags & ASYNCFILE_MEM_HIGH) third = KZ::TagValuePair(KZ::kTagHighMemory, std::uintptr_t{1});
    name.mNext = &second;
    second.mNext = &third;
  }
};

unsigned SliceSize() {
  const unsigned slice = gFileSysOpts.LargeReadSliceSize;
  return slice ? slice : 32768u;
}

int SlotOf(const REQUESTSTRUCTtag* r) { return static_cast<int>(r - request); }

// Call with gMutex held.
REQUESTSTRUCTtag* locaterequest(int id) {
  // Ids below 256 are the bare slot numbers of free records, so they are refused here. An id such
  // as 0x305 leads to slot 5 and matches only while that slot still carries the same counter.
  if (!request || static_cast<unsigned>(id) < 256u) return nullptr;
  const int slot = id & 0xFF;
  if (slot >= numrequests) return nullptr;
  return request[slot].id == id ? &request[slot] : nullptr;
}

REQUESTSTRUCTtag* TakeRequest() {
  gMutex.Lock();
  REQUESTSTRUCTtag* r = freequeue.head;
  if (r) {
    freequeue.head = r->nextreq;
    if (!freequeue.head) freequeue.tail = nullptr;
    r->nextreq = nullptr;
    // Steps of 256 leave the low byte free for the slot. A wrap to 0 moves on to 256, because an
    // id with counter 0 would look like a free record.
    requestidcounter += 256u;
    if (requestidcounter == 0) requestidcounter = 256u;
    r->id = static_cast<int>(requestidcounter | static_cast<unsigned>(SlotOf(r)));
    r->bytesread = 0;
    r->releaseflag = 0;
    r->cancelflag = 0;
    r->callback = nullptr;
    r->fop.store(0);
    r->fhandle = 0;
    r->foffset = 0;
  }
  gMutex.Unlock();
  return r;
}

void releaserequest(REQUESTSTRUCTtag* r) {
  gMutex.Lock();
  // Only a cancelled load frees its buffer here; otherwise the buffer has passed to the caller. A
  // value above PENDING means the allocation was really made.
  if (r->cancelflag && r->loadaddr > ASYNCFILE_LOADADDR_PENDING)
    FILE_allocator()->Free(reinterpret_cast<void*>(r->loadaddr), 0);
  r->fop.store(0);
  // Dropping the counter makes the caller's old id fail in locaterequest from now on.
  r->id = SlotOf(r);
  r->loadaddr = 0;
  r->callback = nullptr;
  r->nextreq = nullptr;
  if (freequeue.tail) freequeue.tail->nextreq = r;
  else freequeue.head = r;
  freequeue.tail = r;
  gMutex.Unlock();
}

void finishrequest(REQUESTSTRUCTtag* r) {
  // Everything needed later is copied before fop becomes 0, since a waiting ASYNCFILE_release may
  // then recycle the record. The callback runs with gMutex free, so it can call the entry points
  // that lock it.
  gMutex.Lock();
  const ASYNCFILECALLBACK callback = r->callback;
  const int cancelled = r->cancelflag;
  const int releasing = r->releaseflag;
  const int id = r->id;
  r->fop.store(0);
  gMutex.Unlock();
  // When a release is already waiting, that call returns the record itself; doing it here too
  // would queue the record twice.
  if (cancelled && !releasing) releaserequest(r);
  else if (callback) callback(id);
}

// The next step's operation; 0 (no record) ends the load without a callback.
void Chain(REQUESTSTRUCTtag* r, int op, FILESYSCALLBACK next) {
  // The store must come first: if op has already finished, FILESYS_callbackop runs next at once,
  // and that step stores a newer operation which a later store would overwrite.
  r->fop.store(op);
  if (op) FILESYS_callbackop(op, next);
}

void loadfileclosecallback(int id, int, void* userdata) {
  // Collecting the close operation is what closes the handle, so it happens before the load is
  // reported as ended.
  FILESYS_completeop64(id);
  finishrequest(static_cast<REQUESTSTRUCTtag*>(userdata));
}

void loadfilereadcallback(int id, int, void* userdata);

void CloseFile(REQUESTSTRUCTtag* r) {
  Chain(r, FILESYS_close(r->fhandle, kChainPriority, r), loadfileclosecallback);
}

void ReadSlice(REQUESTSTRUCTtag* r) {
  const unsigned slice = SliceSize();
  const int n = static_cast<unsigned>(r->readsize) < slice ? r->readsize : static_cast<int>(slice);
  Chain(r, FILESYS_read(r->fhandle, r->foffset, r->destaddr, n < 0 ? 0 : n, kChainPriority, r),
        loadfilereadcallback);
}

void loadfilereadcallback(int id, int, void* userdata) {
  auto* r = static_cast<REQUESTSTRUCTtag*>(userdata);
  long long n = FILESYS_completeop64(id);
  if (n < 0) n = 0;
  r->bytesread += static_cast<int>(n);
  r->destaddr += n;
  // A read shorter than a slice marks the end. With 32768-byte slices a 70000-byte file takes
  // reads of 32768, 32768 and 4464; a file of exactly one slice needs a second read that returns
  // 0.
  if (n < static_cast<long long>(SliceSize()) || r->cancelflag) {
    CloseFile(r);
    return;
  }
  r->foffset += static_cast<int>(n);
  r->readsize -= static_cast<int>(n);
  ReadSlice(r);
}

void loadfilesizecallback(int id, int, void* userdata) {
  auto* r = static_cast<REQUESTSTRUCTtag*>(userdata);
  long long length = FILESYS_completeop64(id);
  if (length < 0) length = 0;
  if (r->cancelflag) {
    CloseFile(r);
    return;
  }
  // The tags are built before readsize is overwritten with the length, because until then it
  // carries the memory flags.
  const MemTags tags("ASYNCFILE BUF", r->readsize);
  void* buffer = length > 0 ? FILE_allocator()->Alloc(static_cast<std::size_t>(length), tags.name) : nullptr;
  r->loadaddr = reinterpret_cast<std::uintptr_t>(buffer);
  r->destaddr = static_cast<unsigned char*>(buffer);
  if (!buffer) {
    // An empty file, or no memory for it: the load ends with size 0.
    r->readsize = 0;
    CloseFile(r);
    return;
  }
  r->readsize = static_cast<int>(length);
  ReadSlice(r);
}

void loadfileopencallback(int id, int, void* userdata) {
  auto* r = static_cast<REQUESTSTRUCTtag*>(userdata);
  const long long handle = FILESYS_completeop64(id);
  r->fhandle = handle > 0 ? static_cast<int>(handle) : 0;
  // Without a handle there is nothing to close, so the chain ends here with no bytes read.
  if (!r->fhandle) {
    finishrequest(r);
  } else if (r->cancelflag) {
    CloseFile(r);
  } else if (r->loadaddr) {
    Chain(r, FILESYS_size(r->fhandle, kChainPriority, r), loadfilesizecallback);
  } else {
    ReadSlice(r);
  }
}

int StartLoad(const char* name, std::uintptr_t loadaddr, int readsize, unsigned char* dest) {
  if (!request || !name) return 0;
  REQUESTSTRUCTtag* r = TakeRequest();
  if (!r) return 0;
  r->loadaddr = loadaddr;
  r->readsize = readsize;
  r->destaddr = dest;
  // Copied before the callback is registered, while no step of the chain can be working on the
  // record.
  const int id = r->id;
  const int op = FILESYS_open(name, FILESYS_MODE_READ, kOpenPriority, r);
  if (op == 0) {
    releaserequest(r);
    return 0;
  }
  Chain(r, op, loadfileopencallback);
  return id;
}

}  // namespace

void ASYNCFILE_init(int requests, int memflags) {
  // The limit of 256 follows from the id, which keeps the slot in its low byte.
  if (request || requests <= 0 || requests > kMaxRequests) return;
  // The mutex outlives ASYNCFILE_restore, so a second start must not create it again.
  if (!gMutexCreated) {
    gMutex.Create();
    gMutexCreated = true;
  }
  const std::size_t bytes = static_cast<std::size_t>(requests) * sizeof(REQUESTSTRUCTtag);
  const MemTags tags("ASYNCFILE", memflags);
  KZ::Allocator::IAllocator* allocator = FILE_allocator();
  void* memory = allocator->Alloc(bytes, tags.name);
  if (!memory) return;
  gMutex.Lock();
  request = static_cast<REQUESTSTRUCTtag*>(memory);
  numrequests = requests;
  // Remembered so that the table returns to the allocator it came from even if the file system
  // options change meanwhile.
  tableAllocator = allocator;
  freequeue = REQUESTQUEUE{};
  for (int i = 0; i < requests; ++i) {
    REQUESTSTRUCTtag* r = new (&request[i]) REQUESTSTRUCTtag();
    r->id = i;
    if (freequeue.tail) freequeue.tail->nextreq = r;
    else freequeue.head = r;
    freequeue.tail = r;
  }
  gMutex.Unlock();
}

void ASYNCFILE_restore() {
  if (!request) return;
  gMutex.Lock();
  for (int i = 0; i < numrequests; ++i) request[i].~REQUESTSTRUCTtag();
  tableAllocator->Free(request, static_cast<std::size_t>(numrequests) * sizeof(REQUESTSTRUCTtag));
  request = nullptr;
  numrequests = 0;
  freequeue = REQUESTQUEUE{};
  gMutex.Unlock();
}

int ASYNCFILE_load(const char* name, int memtype) {
  return StartLoad(name, ASYNCFILE_LOADADDR_PENDING, memtype, nullptr);
}

int ASYNCFILE_loadat(const char* name, void* address, int maxsize) {
  if (maxsize < 0 || (!address && maxsize > 0)) return 0;
  return StartLoad(name, 0, maxsize, static_cast<unsigned char*>(address));
}

void ASYNCFILE_setcallback(int id, ASYNCFILECALLBACK cb) {
  if (!request) return;
  gMutex.Lock();
  REQUESTSTRUCTtag* r = locaterequest(id);
  if (!r || r->callback) {
    gMutex.Unlock();
    return;
  }
  r->callback = cb;
  // finishrequest reads the callback and clears fop under this same mutex, so either it sees the
  // new callback or this call sees the ended load, and just one of them runs it.
  const bool ended = r->fop.load() == 0;
  gMutex.Unlock();
  if (ended && cb) cb(id);
}

int ASYNCFILE_getstatus(int id) {
  if (!request) return -1;
  gMutex.Lock();
  REQUESTSTRUCTtag* r = locaterequest(id);
  const int status = !r ? -1 : (r->fop.load() == 0 ? 1 : 0);
  gMutex.Unlock();
  return status;
}

int ASYNCFILE_release(int id, void** address, int* size) {
  if (!request) return -1;
  gMutex.Lock();
  REQUESTSTRUCTtag* r = locaterequest(id);
  if (!r || r->cancelflag) {
    gMutex.Unlock();
    return -1;
  }
  r->releaseflag = 1;
  gMutex.Unlock();
  // fop moves from one operation to the next as the chain advances, so the wait repeats until it
  // reads 0 rather than stopping after the first operation.
  while (const int op = r->fop.load()) {
    FILESYS_waitop(op);
    // The step's callback may still be chaining the next operation.
    if (r->fop.load() == op) THREAD_yield(0);
  }
  gMutex.Lock();
  const bool cancelled = r->cancelflag != 0;
  // destaddr has moved forward by each read, so taking bytesread off gives the start again: 70000
  // bytes read into 0x10000 leave it at 0x21170, and the result is 0x10000.
  unsigned char* start = r->destaddr ? r->destaddr - r->bytesread : nullptr;
  const int bytes = r->bytesread;
  gMutex.Unlock();
  if (cancelled) {
    if (address) *address = nullptr;
    if (size) *size = 0;
    releaserequest(r);
    return -1;
  }
  if (address) *address = start;
  if (size) *size = bytes;
  releaserequest(r);
  return 1;
}
