#pragma once
// Driver of the sarncore device "dvd:": opens disc files by path and reads
// any number of bytes at any file offset into any address, splitting each
// read into the disc library's 32-byte aligned transfers (a bounce buffer
// for unaligned heads and tails, direct transfers where the alignment
// allows).
#include <cstdint>
#include <mutex>

#include "console/dvd.h"
#include "console/os.h"
#include "platform/sarncore/filesys.h"
#include "platform/sarncore/list_single.h"
#include "platform/sarncore/thread.h"

namespace SarnFile {

enum FileReadStateEnum {
  START = 0,
  SMALL_FILE = 1,
  ALIGN_THE_START = 2,
  ALIGN_READ = 3,
  NONALIGN_READ = 4,
  DONE = 5,
};

// Bytes of the bounce buffer, and the most one transfer puts into it.
inline constexpr unsigned kDvdBounceSize = 32768;
inline constexpr unsigned kDvdBounceStep = 16384;

// State of the one read in progress. Addresses are kept as integers so the
// rounding stays plain arithmetic.
struct alignas(32) ReadStatus {
  FileReadStateEnum CurState = START;
  std::uintptr_t MemBase = 0;  // next destination address
  std::uint32_t FileBase = 0;  // next file offset
  std::uint32_t Size = 0;      // bytes asked for
  std::uintptr_t MBS = 0, MSA = 0, ME = 0, MEA = 0;
  std::uint32_t FBS = 0, FSA = 0, FE = 0, FEA = 0;
  std::uint32_t SD = 0;  // file offset minus FBS
  std::uint32_t TA = 0;  // 32 minus SD
  std::int32_t ret = 0;  // the disc library's last transfer result
  void* MemPointer = nullptr;
  std::uint32_t parmFileBase = 0, parmSize = 0;
  DVDFileInfo* file = nullptr;  // the file being read
  alignas(32) unsigned char Data[kDvdBounceSize];
};

extern ReadStatus gCurRead;

struct DvdFileHandle : SarnStd::ListNodeS {
  DVDFileInfo fileInfo;
  int offset = 0;  // the read position
  int size = 0;    // the file length
  unsigned generation = 0;
  bool inUse = false;
};

// One transfer asked of the disc library, for tests and tools.
struct GcDvdTransfer {
  FileReadStateEnum state;
  std::uint32_t fileOffset;
  std::uint32_t length;
  bool bounce;  // into the bounce buffer (else straight into the caller's memory)
};

class GcDvdFileDeviceDriver : public DeviceDriver {
 public:
  GcDvdFileDeviceDriver();
  ~GcDvdFileDeviceDriver() override;

  bool Init() override;
  void Restore() override;
  // "dvd:", a separator and a path, or a separator and the same path, name
  // that path from the disc's root. -1 when the disc lacks it, the name
  // does not fit 256 bytes or every handle record is taken.
  int Open(const char* name, unsigned mode, int* parentHandle) override;
  void Close(int handle) override;
  unsigned Read(int handle, void* buffer, unsigned bytes, DeviceDriver* parentDriver, int parentHandle) override;
  // whence 0 sets the position, 1 adds to it, 2 sets it to size minus the
  // argument. Returns the argument unchanged.
  unsigned long long Seek(int handle, unsigned long long offset, int whence, DeviceDriver* parentDriver,
                          int parentHandle) override;
  unsigned long long Getsize(int handle) override;
  unsigned long long QueryLocation(int handle) override;

  // The transfers of the reads since the last clear (the first 64 of them),
  // and how many there were.
  static int TransferCount();
  static const GcDvdTransfer* Transfers();
  static void ClearTransfers();

 private:
  DvdFileHandle* Lookup(int handle);

  DvdFileHandle* mFileHandleMemory = nullptr;
  int mHandleCount = 0;
  SarnStd::ListSingle<DvdFileHandle> mFreeHandleQueue;
  SarnSystem::Mutex mPoolMutex;  // opens and closes come from two device threads
  std::mutex mReadMutex;         // one transfer state: one read at a time
};

extern GcDvdFileDeviceDriver gcdvddrv;

}  // namespace SarnFile
