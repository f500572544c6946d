#pragma once
// The disc driver: device "DVD:", files of the console's optical disc read
// through the console's disc library.
#include <cstdint>

#include "console/dvd.h"
#include "platform/filesys/device_driver.h"

namespace KZ::Core::FileSys {

// Drive check installed by the program's disc-error monitor (null by
// default); the disc driver's CheckForDeviceErrors answers with it.
using CheckForDeviceErrorsFunc = bool (*)();
extern CheckForDeviceErrorsFunc gCheckForDeviceErrorsCallback;
bool DefaultCheckForDeviceErrors();

// Disc reads and seeks are issued at this priority.
inline constexpr s32 kDiscPriority = 2;
// Room for a disc path ('\' turned into '/'); longer paths do not open.
inline constexpr std::size_t kDiscPathSize = 256;
// Largest piece of an unaligned read staged through an aligned buffer.
inline constexpr std::uint32_t kDiscBounceSize = 64 * 1024;

class RvlFileDeviceDriver : public DeviceDriver {
 public:
  // One open disc file ("FileSys::DeviceFileHandle", flags 0): the disc
  // library's file record and the current position.
  struct DiscFile {
    DVDFileInfo mFileInfo;
    std::uint64_t mPosition = 0;
  };

  RvlFileDeviceDriver() : DeviceDriver("DVD:") {}

  // Accepts "DVD:/dir/file", "DVD:\dir\file" and "/dir/file" for the disc
  // file dir/file; null when it is missing, a directory or the path does not
  // fit kDiscPathSize.
  void* Open(const char* path, unsigned flags, Handle** parentOut) override;
  void Close(void* file) override;
  // One synchronous read at the current position, up to the end of the
  // file; the bytes read (0 at the end), or the library's negative result.
  std::int64_t Read(void* file, void* buffer, std::uint64_t size, DeviceDriver* parentDriver,
                    void* parentFile) override;
  std::uint64_t Seek(void* file, std::uint64_t position, int origin, DeviceDriver* parentDriver,
                     void* parentFile) override;
  std::uint64_t GetSize(void* file) override;
  std::int64_t Write(void* file, const void* data, std::uint64_t size, DeviceDriver* parentDriver,
                     void* parentFile) override;
  bool Resize(void* file, std::uint64_t size) override;
  bool Delete(const char* path) override;
  bool Move(const char* from, const char* to) override;
  void* FindBegin(const char* path, FindData* data) override;
  bool FindNext(void* find, FindData* data) override;
  bool FindEnd(void* find) override;
  bool DirectoryCreate(const char* path) override;
  bool DirectoryRemove(const char* path) override;
  bool CheckForDeviceErrors() override;

 private:
  // Reads `size` bytes at `position` (all inside the file) into any memory.
  s32 ReadBounded(DiscFile* file, std::uint8_t* buffer, std::uint32_t size, std::uint32_t position);
};

extern RvlFileDeviceDriver fdd_d;
// The disc driver, for callers that use it without the file system.
extern DeviceDriver* libdevice;

}  // namespace KZ::Core::FileSys
