#pragma once
// The archive device "big:": serves the members of every mounted archive as
// ordinary files. An open finds the member in an archive's directory; its
// reads and seeks go through the archive's own file, whose handle becomes the
// member's parent, so all member operations run on the worker of the
// device that holds the archive file.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"
#include "platform/archive/big.h"
#include "platform/filesys/device_driver.h"
#include "platform/thread/mutex.h"

namespace KZ::Core {

namespace FileSys {
class Handle;
}

// One mounted archive ("BigFileHandler", flags 1).
struct BigFileStruct {
  BigFileStruct* next = nullptr;
  FileSys::Handle* hFile = nullptr;  // the archive's open file
  std::uint8_t* header = nullptr;    // the header copy ("Big Header")
  Big mBig;                          // the directory over it
  char* name = nullptr;              // the archive path as given
  std::uint64_t location = 0;        // medium location of the archive file
  // Position of the archive's file, shared by all its members (after
  // mounting: the bytes read for the header). kUnknownPosition after a
  // failed seek or read, so that the next seek always moves the file.
  std::uint64_t curroffset = 0;

  std::uint32_t headerBytes = 0;  // size of the header allocation
  std::size_t nameBytes = 0;      // size of the name allocation
};

// One open member ("BigFileHandler", flags 1).
struct MemberFileStruct {
  BigFileStruct* pBigfile = nullptr;
  std::uint32_t signature;           // not set
  std::uint64_t baseoffset = 0;      // member offset in the archive
  std::uint64_t length = 0;          // member size
};

// Archives in mounting order.
struct BigFileList {
  BigFileStruct* head = nullptr;
  BigFileStruct* tail = nullptr;
  int count = 0;
};

class BigHandler : public FileSys::DeviceDriver {
 public:
  static constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};

  explicit BigHandler(Allocator::ICoreAllocator* allocator);
  // Mounted archives are not released: they stay open for the whole run.
  ~BigHandler() override;

  // Opens the archive at `path` (any device, or the search path) and reads
  // its header; the mounted archive, or null (reported on the file system's
  // debug channel) when it cannot be opened or its header is refused.
  // `flags` is not used.
  BigFileStruct* AddArchiveFromFile(const char* path, unsigned flags);

  // "big:" (case-sensitive) and one '/' or '\' are dropped. "archive|member"
  // looks only in the archive mounted under exactly that path; otherwise
  // the first archive in mounting order that holds the member wins. Member
  // names compare ignoring ASCII case. The archive's handle goes to
  // `parentOut`.
  void* Open(const char* path, unsigned flags, FileSys::Handle** parentOut) override;
  void Close(void* file) override;
  // Reads from the shared position up to the member's end: 0 bytes when the
  // position is at or past the end (or not inside the member).
  std::int64_t Read(void* file, void* buffer, std::uint64_t size, FileSys::DeviceDriver* parentDriver,
                    void* parentFile) override;
  // Member-relative target from the origin (0 start, 1 current, 2 end); a
  // target beyond the member's length fails (returns 0, and the next read
  // gives 0 bytes). The archive file moves only when the absolute position
  // differs from the shared one. Returns the member position.
  std::uint64_t Seek(void* file, std::uint64_t position, int origin, FileSys::DeviceDriver* parentDriver,
                     void* parentFile) override;
  std::uint64_t GetSize(void* file) override;
  // The archive's location plus the member offset.
  std::uint64_t QueryLocation(void* file) override;

  const BigFileList& GetArchives() const { return mBigfileList; }

  BigFileList mBigfileList;
  Allocator::ICoreAllocator* mAllocator;

 private:
  void Append(BigFileStruct* archive);

  Thread::Mutex mListMutex;  // mounting appends while workers open members
};

}  // namespace KZ::Core
