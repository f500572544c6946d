#pragma once
// The null driver: opens nothing. Its device resolves paths without a device
// prefix through the search path.
#include "platform/filesys/device_driver.h"

namespace KZ::Core::FileSys {

class NullFileDriver : public DeviceDriver {
 public:
  NullFileDriver() : DeviceDriver("null:") {}

  void* Open(const char* path, unsigned flags, Handle** parentOut) override;
  void Close(void* file) override;
  std::int64_t Read(void* file, void* buffer, std::uint64_t size, DeviceDriver* parentDriver,
                    void* parentFile) override;
  std::uint64_t Seek(void* file, std::uint64_t position, int origin, DeviceDriver* parentDriver,
                     void* parentFile) override;
  std::uint64_t GetSize(void* file) override;
};

extern NullFileDriver NullFileDriverInst;

}  // namespace KZ::Core::FileSys
