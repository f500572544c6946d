/*
 * Supplies the default answers a concrete driver inherits when it leaves an optional operation
 * alone: starting succeeds, single reads are unlimited in size, and writing, changing or searching
 * reports failure or nothing. The constructor passes its name through SetDeviceName and drops the
 * result, so an unfit name shows only as an empty GetDeviceName, which Manager::RegisterDevice
 * refuses.
 */
#include "platform/filesys/device_driver.h"

#include <cstring>

namespace KZ::Core::FileSys {

DeviceDriver::DeviceDriver(const char* deviceName) { SetDeviceName(deviceName); }

DeviceDriver::~DeviceDriver() = default;

bool DeviceDriver::SetDeviceName(const char* deviceName) {
  std::memset(mDeviceName, 0, sizeof mDeviceName);
  if (deviceName == nullptr) return false;
  const std::size_t length = std::strlen(deviceName);
  // The terminator needs a byte too: 15 characters fit the 16-byte buffer, 16 are refused.
  if (length >= sizeof mDeviceName) return false;
  std::memcpy(mDeviceName, deviceName, length);
  return true;
}

bool DeviceDriver::Init() { return true; }
void DeviceDriver::Restore() {}
std::int64_t DeviceDriver::Write(void*, const void*, std::uint64_t, DeviceDriver*, void*) { return 0; }
bool DeviceDriver::Resize(void*, std::uint64_t) { return false; }
std::uint64_t DeviceDriver::QueryLocation(void*) { return 0; }
std::uint32_t DeviceDriver::GetMaxReadSize() { return kUnlimitedReadSize; }
bool DeviceDriver::Delete(const char*) { return false; }
bool DeviceDriver::Move(const char*, const char*) { return false; }
void* DeviceDriver::FindBegin(const char*, FindData*) { return nullptr; }
bool DeviceDriver::FindNext(void*, FindData*) { return false; }
bool DeviceDriver::FindEnd(void*) { return false; }
bool DeviceDriver::DirectoryCreate(const char*) { return false; }
bool DeviceDriver::DirectoryRemove(const char*) { return false; }
bool DeviceDriver::CheckForDeviceErrors() { return false; }

}  // namespace KZ::Core::FileSys
