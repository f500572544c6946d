#pragma once
// sarncore's asynchronous file system: devices named by a prefix ending in
// ':', one worker thread per non-virtual device running file operations in
// priority order, and 24-bit operation ids that callers poll, wait on or get
// a completion callback for. All records live in one block sized from the
// options.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/allocator/allocator.h"
#include "platform/sarncore/list_single.h"
#include "platform/sarncore/thread.h"

// Options of the file system. The caller sets `size` to sizeof(FILESYSOPTS).
struct FILESYSOPTS {
  int size;
  KZ::Allocator::IAllocator* allocator;  // null: the foundation's default allocator
  int MaxOpenFiles;                      // file handle records (and disc handle records)
  int MaxFileOps;                        // operation records
  int nSearchLocs;                       // entries of the search-path table
  int nSearchPathLength;                 // bytes of the search-path text
  int MaxDevices;
  int ThreadStackSize;                   // asked for each device thread (at least 64 KiB is used)
  int (*decompresssize)(void* source);   // carried, not called
  int (*decompress)(void* source, void* destination);
  unsigned LargeReadSliceSize;           // largest step of a large read
  unsigned AllocAlignBoundary;           // alignment of aligned file buffers
  int DiscType;                          // 1: the search path is "dvd:", otherwise "hd:"
  int mErrorRetryCount;                  // carried, not read
};

extern FILESYSOPTS gFileSysOpts;
extern bool bIsFileSysInitialized;
// {2, AllocAlignBoundary}: the tag list of aligned file buffers.
extern KZ::TagValuePair FileAlignTvp;

// Tag that carries an allocation's name for heap reports.
inline constexpr std::uint32_t kFileTagName = 1;

using FILESYSCALLBACK = void (*)(int id, int status, void* userdata);

// Operation status, as FILESYS_opstatus reports it.
inline constexpr int FILESYS_STATUS_PENDING = 0;
inline constexpr int FILESYS_STATUS_DONE = 1;
inline constexpr int FILESYS_STATUS_CANCELLED = -1;
inline constexpr int FILESYS_STATUS_OPENFAILED = -2;
inline constexpr int FILESYS_STATUS_NOSUCHOP = -3;

// Open modes: 1 reads; bit 16 makes an open an existence test.
inline constexpr unsigned FILESYS_MODE_READ = 1;
inline constexpr unsigned FILESYS_MODE_EXISTS = 0x10000;

// Paths are composed in buffers of this size; a path that does not fit fails.
inline constexpr int FILESYS_PATH_MAX = 256;

struct FILEDEVICE;
struct FILESYSHANDLE;

namespace SarnFile {

// A device driver. Handles are small positive integers of the driver's own
// choosing; -1 means none.
class DeviceDriver {
 public:
  explicit DeviceDriver(const char* name);
  virtual ~DeviceDriver();
  virtual bool Init();
  virtual void Restore();
  // The driver may store the containing file's handle through parentHandle
  // (which the caller sets to -1).
  virtual int Open(const char* name, unsigned mode, int* parentHandle) = 0;
  virtual void Close(int handle) = 0;
  virtual unsigned Read(int handle, void* buffer, unsigned bytes, DeviceDriver* parentDriver,
                        int parentHandle) = 0;
  virtual unsigned Write(int handle, const void* buffer, unsigned bytes, DeviceDriver* parentDriver,
                         int parentHandle);
  // whence 0 from the start, 1 from the current position, 2 from the end.
  virtual unsigned long long Seek(int handle, unsigned long long offset, int whence, DeviceDriver* parentDriver,
                                  int parentHandle) = 0;
  virtual unsigned long long Getsize(int handle) = 0;
  virtual unsigned long long QueryLocation(int handle);
  virtual bool Remove(const char* name);
  virtual unsigned long long Getspace();
  virtual const char* GetName();
  // Largest useful read; 0 for no limit.
  virtual unsigned GetOptimalReadSize();

 private:
  char mName[17];  // up to 16 characters
};

// "null:": opens nothing. Its device is device 0, which resolves relative
// names through the search path.
class NullFileDriver : public DeviceDriver {
 public:
  NullFileDriver();
  int Open(const char* name, unsigned mode, int* parentHandle) override;
  void Close(int handle) override;
  unsigned Read(int handle, void* buffer, unsigned bytes, DeviceDriver* parentDriver, int parentHandle) override;
  unsigned long long Seek(int handle, unsigned long long offset, int whence, DeviceDriver* parentDriver,
                          int parentHandle) override;
  unsigned long long Getsize(int handle) override;
};

extern NullFileDriver nulldrv;

// Drivers of the platform, added by FILE_init after the null device (device 1
// onwards); null-terminated. Defined with the disc driver.
extern DeviceDriver* const PlatformDeviceDrivers[];

// Binds a driver to a free device record; flags bit 0 makes it virtual (its
// operations run on device 0). Returns the device index, or ~0u when no
// record is free. The device starts on first use.
unsigned AddDevice(DeviceDriver* drv, unsigned flags);
void RemoveDevice(unsigned index);
// Device paths separated by ';'. False (nothing changed) when the text or
// the number of paths does not fit the options' table.
bool SetSearchPath(const char* paths);
// Entry i of the search-path table; null past the last one.
const char* GetSearchPath(int i);

}  // namespace SarnFile

// One queued or finished request. Each kind overrides the operations; the
// records are constructed in place in the operation pool.
struct FILEOPERATION : SarnStd::ListNodeS {
  FILEOPERATION() = default;
  FILEOPERATION(const FILEOPERATION&) = delete;
  FILEOPERATION& operator=(const FILEOPERATION&) = delete;
  virtual ~FILEOPERATION() = default;
  // One step on the device thread; leaving status 0 asks for another step.
  virtual void Exec() {}
  // The result, on the collecting thread.
  virtual long long Complete() { return 0; }
  // Marks the operation cancelled; a queued one completes at once with -1.
  virtual void Cancel();

  int id = 0;  // (sequence << 8) | device index
  std::atomic<unsigned char> cancelled{0};
  signed char status = 0;
  unsigned char priority = 0;  // smaller runs first
  int filehandle = -1;
  void* userdata = nullptr;
  FILESYSCALLBACK callback = nullptr;
  long long value = 0;   // file offset, or the result
  long long amount = 0;  // bytes still to read
  unsigned char* data = nullptr;  // the buffer, or the copied file name
  unsigned long long totalbytes = 0;
  FILEDEVICE* device = nullptr;  // the device whose queues hold it
  unsigned mode = 0;             // open mode
};

// An open file. Callers hold it as an int: slot index + 1, with the slot's
// generation in bits 16 to 30.
struct FILESYSHANDLE : SarnStd::ListNodeS {
  FILESYSHANDLE* pParentFile = nullptr;  // whose driver and position serve this file
  int hFile = -1;                        // the driver's handle
  FILEDEVICE* dev = nullptr;
  SarnFile::DeviceDriver* drv = nullptr;
  long long length = 0;
  long long offset = 0;  // the position after the last seek
  unsigned generation = 0;
  bool inUse = false;
};

struct FileOperationQueue : SarnStd::ListSingle<FILEOPERATION> {
  // The operation with this id; unlinked when `remove` is set.
  FILEOPERATION* Find(int id, bool remove);
};

struct FILEDEVICE : SarnStd::ListNodeS {
  std::atomic<int> running{0};
  std::atomic<int> terminate{0};
  FILEOPERATION* current = nullptr;  // executing on the device thread
  FileOperationQueue pending;
  FileOperationQueue completed;
  SarnSystem::Mutex mutex;  // the queues and current
  SIGNAL signal;            // work posted
  SarnSystem::Mutex atomic;
  THREAD deviceThread;
  void* pThreadStack = nullptr;
  unsigned threadStackSize = 0;
  SIGNAL attention;  // an operation finished, or the thread started
  std::atomic<int> minpriority{255};
  int isVirtual = 0;
  SarnFile::DeviceDriver* drv = nullptr;
  bool allocated = false;
  // Finished operations, broadcast to every waiter (the one-slot attention
  // signal wakes only one of several waiters).
  std::mutex doneGuard;
  std::condition_variable doneChanged;
  unsigned long long doneCount = 0;
};

struct FILESYSINFO {
  SarnStd::ListSingle<FILEOPERATION> FreeOps;
  SarnSystem::Mutex FreeOpsMutex;  // free operations, and device starts
  SarnStd::ListSingle<FILESYSHANDLE> FreeFileSysHandles;
  SarnSystem::Mutex FreeFileSysHandlesMutex;
  int NextOp = 1;
  SarnSystem::Mutex NextOpMutex;
  SarnStd::ListSingle<FILEDEVICE> FreeDevices;
  SarnStd::ListSingle<FILEDEVICE> AllocatedDevices;
  char** psearchpaths = nullptr;
  char* searchpath = nullptr;
  unsigned char* OpMemory = nullptr;
  FILESYSHANDLE* FileSysHandleMemory = nullptr;
  FILEDEVICE* DeviceMemory = nullptr;
  int numOps = 0;
  int numHandles = 0;
  int numDevices = 0;
  int numSearchLocs = 0;
  int searchPathLength = 0;
  void* ownBlock = nullptr;  // the block FILE_init allocated itself
  std::size_t ownBlockSize = 0;
};

extern FILESYSINFO* gpFileSysInfo;

// Set-up.
bool FILE_getopts(FILESYSOPTS* p);
bool FILE_setopts(FILESYSOPTS* p);
int FILE_overhead();
// With a null block, allocates FILE_overhead() bytes itself. False when the
// block is too small or memory cannot be had.
bool FILE_init(void* block, int size);
void FILE_restore();
FILEDEVICE* FILE_nametodevice(const char* name);
// The device's index, or -1.
int FILE_deviceindex(const FILEDEVICE* dev);

// Operations: each returns the new operation's id, or 0 when none could be
// made (no record free, no such device or handle, bad arguments). The
// callback, when given, replaces the default one from the start.
int FILESYS_exists(const char* name, int priority, void* userdata, FILESYSCALLBACK callback = nullptr);
int FILESYS_open(const char* name, unsigned mode, int priority, void* userdata,
                 FILESYSCALLBACK callback = nullptr);
int FILESYS_close(int handle, int priority, void* userdata, FILESYSCALLBACK callback = nullptr);
int FILESYS_size(int handle, int priority, void* userdata, FILESYSCALLBACK callback = nullptr);
// A negative byte count is refused.
int FILESYS_read(int handle, int offset, void* buffer, int bytes, int priority, void* userdata,
                 FILESYSCALLBACK callback = nullptr);
// Read in slices of LargeReadSliceSize that more urgent operations overtake.
int FILESYS_readlarge(int handle, unsigned long long offset, void* buffer, unsigned long long bytes, int priority,
                      void* userdata, FILESYSCALLBACK callback = nullptr);

// 0 not finished, 1 done, -1 cancelled, -2 the open failed, -3 no such operation.
int FILESYS_opstatus(int id);
// Waits while the operation is queued or running (the main thread keeps the
// synchronous tasks running meanwhile); then its status.
int FILESYS_waitop(int id);
// Collects a finished operation: its result, or -3 when no finished
// operation has this id (unknown, unfinished or collected already).
long long FILESYS_completeop64(int id);
// Replaces the callback of an unfinished operation, or calls it at once for
// a finished one. 1, or -3 for an unknown id (nothing happens).
int FILESYS_callbackop(int id, FILESYSCALLBACK callback);
// Requeues a queued operation at a new priority. 1 when it was queued, 0 when
// it is running or finished, -3 for an unknown id.
int FILESYS_priorityop(int id, int priority);
// Cancels an unfinished operation (a queued one completes at once with -1,
// a running one after its current step). 1 when marked, 0 when it had
// finished, -3 for an unknown id.
int FILESYS_cancelop(int id);
// Runs fn on the caller's thread while the device starts only operations of
// at most `priority`.
int FILESYS_atomic(int (*fn)(int priority, void* userdata), FILEDEVICE* dev, int priority, void* userdata);

// Helpers for the file system's users: allocation through the options'
// allocator.
KZ::Allocator::IAllocator* FILE_allocator();
