#pragma once
// The save library's driver on the console's internal flash memory: file
// operations in whole 16 KiB sectors through one sector buffer, over the
// NAND file system's safe open and close, so a file's new content becomes
// permanent only at its close. At most three files are open.
#include <cstddef>
#include <cstdint>

#include "console/nand.h"
#include "platform/allocator/allocator.h"
#include "savedata/sarnmc_types.h"

namespace Sarnmc {

enum ICardResult : int {
  CR_SUCCESS = 0,
  CR_BUSY = 1,
  CR_WRONGDEVICE = 2,
  CR_NOCARD = 3,
  CR_NOFILE = 4,
  CR_DAMAGED = 5,
  CR_CORRUPT = 6,
  CR_FILE_EXIST = 7,
  CR_ENTRY_FULL = 8,
  CR_INSUFFICIENT_SPACE = 9,
  CR_NOPERM = 10,
  CR_RANGE_ERROR = 11,
  CR_NAMETOOLONG = 12,
  CR_ENCODINGERROR = 13,
  CR_CANCELLED = 14,
  CR_ERROR = 15,
  CR_OTHERERROR = 16,
};

enum FileOpenMode : int { FOM_READ = 1, FOM_WRITE = 2, FOM_READ_WRITE = 3, FOM_CREATE = 512 };

inline constexpr int MEMCARD_SECTOR_SIZE = 16384;

// The library's allocator (every allocation of the library goes through it).
void SetMemAllocator(KZ::Allocator::IAllocator* allocator);
KZ::Allocator::IAllocator* GetMemAllocator();
void* AllocateMemSize(const char* name, std::size_t size, std::uint32_t alignment);
void FreeMemSize(void* p, std::size_t size);

struct FindResultInfo {
  char name[37] = {};
  int length = 0;
  u32 userDataOffset = 0;
};

class REVDriver {
 public:
  explicit REVDriver();
  ~REVDriver();
  REVDriver(const REVDriver&) = delete;
  REVDriver& operator=(const REVDriver&) = delete;
  // False when its buffers could not be had.
  bool IsReady() const { return mpIOBuffer != nullptr && mpCopyBuffer != nullptr; }

  int CardExists() const { return CR_SUCCESS; }
  int Mount();
  int Unmount();
  int GetSectorSize() const { return mSectorSize; }
  // Sectors of a file holding `fileByteSize` content bytes and the 8-byte header.
  u32 GetFileBlocks(const FileInfo& fileInfo) const;
  static u32 ConvertToExternalBlockSize(u32 blocks) { return (blocks + 7) / 8; }
  int GetFreeCardSpace();
  bool IsSufficientSpace(u32 blocks, u32 files, bool* sysBlocks, bool* sysFiles, bool* homeBlocks, bool* homeFiles);

  // `handle` is 1 to 3 on success.
  int OpenFile(const FileInfo& fileInfo, int mode, int* handle);
  int WriteFile(int handle, const void* data, u32 size, u32* written);
  int FlushWriteBuffer(int handle);
  int CloseFile(int handle);
  int ReadFile(int handle, void* buffer, u32 size, u32* read);
  int Seek(int handle, std::int32_t offset, SeekFrom from, u32* position);
  int DeleteFile(const char* name);
  int FindFirst(FindResultInfo* info);
  int FindNext(FindResultInfo* info);

 private:
  struct Descriptor {
    bool open = false;
    int mode = 0;
    NANDFileInfo file;
    u32 length = 0;              // at open
    u32 storedFileSize = 0;      // REVFileHeader
    u32 storedUserDataSize = 0;
    u32 bufferOffset = 0;        // writes: bytes in the sector buffer
    u32 fileSectorOffset = 0;    // writes: file offset of the buffered sector
    u32 position = 0;            // reads: file offset of the next byte
    bool needFlush = false;
    int errorCode = CR_SUCCESS;  // the first failed write
  };

  Descriptor* Get(int handle);
  int WriteSector(Descriptor& d);
  void Drop(Descriptor& d);

  Descriptor mDescriptors[3];
  int mSectorSize = MEMCARD_SECTOR_SIZE;
  std::uint8_t* mpIOBuffer = nullptr;
  std::uint8_t* mpCopyBuffer = nullptr;
  const Descriptor* mBufferReader = nullptr;  // whose sector the buffer holds for reading
  u32 mBufferSector = 0;
  u32 mBufferValid = 0;
  char* mpFindBuffer = nullptr;
  u32 mFindCount = 0;
  u32 mFindIndex = 0;
  bool mMounted = false;
};

}  // namespace Sarnmc
