/*
 * Opens a path through a device's driver and holds the driver's file until the handle is
 * destroyed. The constructor does the whole open, so success shows only in IsOpen. A path on a
 * named device goes straight to its driver, while one on the null device is tried against the
 * manager's search locations. Exists runs this cycle once and discards the handle.
 */
#include "platform/filesys/handle.h"

#include "platform/debug/debug_channel.h"
#include "platform/filesys/device.h"
#include "platform/filesys/device_driver.h"
#include "platform/filesys/manager.h"
#include "platform/text/formatter.h"

namespace KZ::Core::FileSys {

// Because this is noexcept, a null return makes the new expression skip the constructor and yield
// null, which is why Exists tests the pointer.
void* Handle::operator new(std::size_t size) noexcept {
  return AllocRecord(size, "FileSys::Handle", 0, alignof(Handle));
}

void Handle::operator delete(void* p, std::size_t size) noexcept { FreeRecord(p, size); }

Handle::Handle(const char* path, unsigned flags, Device* device)
    : mpParentFile(this), mDevice(device), mDriver(device != nullptr ? device->GetDriver() : nullptr) {
  Manager* manager = Manager::GetInstance();
  if (path == nullptr || device == nullptr || manager == nullptr) return;

  Handle* parent = nullptr;
  void* file = nullptr;
  Device* opener = device;
  if (device == manager->GetNullDevice()) {
    // A path without a prefix: each search location in order.
    opener = nullptr;
    const int count = manager->GetSearchLocationCount();
    for (int i = 0; i < count && file == nullptr; ++i) {
      const SearchPathInfo* location = manager->GetSearchLocation(i);
      // An empty location ends the search; later ones are not tried.
      if (location->mLocation[0] == '\0') break;
      Device* candidate = location->mDevice;
      if (candidate == nullptr) continue;  // no registered device bears the prefix
      if (!candidate->IsRunning()) candidate->Start();
      char composed[kComposedPathSize];
      // "DVD:" and "a/b.bin" give "DVD:/a/b.bin".
      if (Std::Snprintf(composed, sizeof composed, "%s/%s", location->mLocation, path) < 0) {
        // A cut name could open another file: the open fails instead.
        if (manager->GetPrintChannel() != nullptr)
          manager->GetPrintChannel()->Print("FileSys: path too long for the search path: %.64s\n", path);
        break;
      }
      // Cleared for each candidate so that no parent from an earlier attempt carries over.
      parent = nullptr;
      file = candidate->GetDriver()->Open(composed, flags, &parent);
      if (file != nullptr) opener = candidate;
    }
  } else {
    file = mDriver->Open(path, flags, &parent);
  }
  // With no driver file the destructor has nothing to close; mDevice and mDriver still belong to
  // the device passed in.
  if (file == nullptr) return;

  mDevice = opener;
  mDriver = opener->GetDriver();
  mDevFileHandle = file;
  mLength = mDriver->GetSize(file);
  if (parent != nullptr) {
    // Members of a parent file run where the parent's operations run.
    mpParentFile = parent;
    // Only the device changes: mDriver stays the one that opened the file, because mDevFileHandle
    // is that driver's own record.
    mDevice = parent->mDevice;
  }
}

Handle::~Handle() {
  if (mDevFileHandle != nullptr && mDriver != nullptr) mDriver->Close(mDevFileHandle);
  mpNext = nullptr;
  mpParentFile = nullptr;
  mDevFileHandle = nullptr;
  mDevice = nullptr;
  mDriver = nullptr;
  mLength = 0;
  mOffset = 0;
}

bool Exists(const char* path) {
  Device* device = Device::GetInstance(path, false);
  if (device == nullptr) return false;
  Handle* handle = new Handle(path, 0, device);
  if (handle == nullptr) return false;
  const bool open = handle->IsOpen();
  delete handle;
  return open;
}

std::uint64_t GetSize(const Handle* handle) { return handle != nullptr ? handle->mLength : 0; }

std::uint64_t GetLocation(const Handle* handle) {
  if (handle == nullptr || handle->mDevFileHandle == nullptr) return 0;
  return handle->mDriver->QueryLocation(handle->mDevFileHandle);
}

}  // namespace KZ::Core::FileSys
