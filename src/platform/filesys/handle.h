#pragma once
// One open file of the core file system.
#include <cstddef>
#include <cstdint>

namespace KZ::Core::FileSys {

class Device;
class DeviceDriver;

// Room for a path composed from a search location and a relative path.
inline constexpr std::size_t kComposedPathSize = 256;

class Handle {
 public:
  // Opens the file. A handle on the null device (a path without a prefix)
  // tries each search location in order with "location/path"; any other
  // handle asks its own device's driver. The handle stays closed (no driver
  // file) when nothing opened it. A file served out of a parent file moves to
  // the parent's device, so all its operations queue where the parent's do.
  Handle(const char* path, unsigned flags, Device* device);
  // Closes the driver file when one is open.
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Records come from the file-system allocator ("FileSys::Handle", flags 0);
  // null when it has no memory.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p, std::size_t size) noexcept;

  bool IsOpen() const { return mDevFileHandle != nullptr; }

  Handle* mpNext = nullptr;         // list link
  Handle* mpParentFile;             // this handle, or the parent file's
  void* mDevFileHandle = nullptr;   // the driver's file; null when the open failed
  Device* mDevice;                  // the device whose worker serves the file
  DeviceDriver* mDriver;            // the driver that opened it
  std::uint64_t mLength = 0;        // GetSize at open
  std::uint64_t mOffset = 0;        // current position (kept in the parent handle)
};

// Whether the path opens on the device it names (the file is opened and
// closed again on the calling thread).
bool Exists(const char* path);
std::uint64_t GetSize(const Handle* handle);
// Medium location of the file's first byte.
std::uint64_t GetLocation(const Handle* handle);

}  // namespace KZ::Core::FileSys
