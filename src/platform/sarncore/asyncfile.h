#pragma once
// Whole-file loads: open, size, allocation, sliced reads and close chained
// through completion callbacks, so a caller can start a load, go on with its
// frame and later take the buffer.
#include <atomic>
#include <cstdint>

// Memory-type flags of an allocating load (and of ASYNCFILE_init): 0x400
// aligns to the file system's AllocAlignBoundary; 0x100 places high, only
// together with 0x400.
inline constexpr int ASYNCFILE_MEM_ALIGNED = 0x400;
inline constexpr int ASYNCFILE_MEM_HIGH = 0x100;

// loadaddr while the buffer of an allocating load is still to be made.
inline constexpr std::uintptr_t ASYNCFILE_LOADADDR_PENDING = 1;

using ASYNCFILECALLBACK = void (*)(int id);

struct REQUESTSTRUCTtag {
  int id = 0;  // (counter << 8) | slot index; the slot index alone while free
  REQUESTSTRUCTtag* nextreq = nullptr;
  int bytesread = 0;
  int releaseflag = 0;
  int cancelflag = 0;  // no entry point sets it; every step honours it
  std::uintptr_t loadaddr = 0;  // PENDING, then the buffer; 0 for a caller buffer
  ASYNCFILECALLBACK callback = nullptr;
  std::atomic<int> fop{0};  // the file operation in flight; 0 when the chain has ended
  int fhandle = 0;
  int foffset = 0;
  int readsize = 0;  // bytes still to read (first, for an allocating load, the memory flags)
  unsigned char* destaddr = nullptr;
};

// Creates the request table once; more than 256 requests does nothing.
void ASYNCFILE_init(int requests, int memflags);
// Frees the request table (loads must have been released), so that the
// loader can be started again.
void ASYNCFILE_restore();
// Starts loading a whole file into a buffer allocated for it; the request
// id, or 0.
int ASYNCFILE_load(const char* name, int memtype);
// Loads at most maxsize bytes into the caller's buffer; the id, or 0.
int ASYNCFILE_loadat(const char* name, void* address, int maxsize);
// Stores the callback of a request that has none; calls it at once when the
// load has ended already.
void ASYNCFILE_setcallback(int id, ASYNCFILECALLBACK cb);
// 1 when the load has ended, 0 while it runs, -1 for an unknown id.
int ASYNCFILE_getstatus(int id);
// Waits for the load to end and hands over the buffer and its size; 1, or -1
// for an unknown id or a cancelled request. The buffer of an allocating load
// then belongs to the caller (free it through the file system's allocator).
int ASYNCFILE_release(int id, void** address, int* size);
