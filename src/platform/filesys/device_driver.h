#pragma once
// Base of every driver of the core file system: the object that talks to one
// medium or container format on behalf of a device.
#include <cstddef>
#include <cstdint>

namespace KZ::Core::FileSys {

class Handle;

// Seek origins.
inline constexpr int kSeekBegin = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

// Unlimited single read (GetMaxReadSize, the manager's read quantum).
inline constexpr std::uint32_t kUnlimitedReadSize = 0xFFFFFFFFu;

// What a directory search reports of one entry.
struct FindData {
  char mName[256] = {};
  std::uint64_t mSize = 0;
  bool mIsDirectory = false;
};

class DeviceDriver {
 public:
  // Device names hold at most 15 characters including the colon ("DVD:");
  // a longer name leaves the driver nameless and its registration is refused.
  static constexpr std::size_t kDeviceNameSize = 16;

  explicit DeviceDriver(const char* deviceName = "");
  DeviceDriver(const DeviceDriver&) = delete;
  DeviceDriver& operator=(const DeviceDriver&) = delete;

  // Slots in this order; the bracketed base behaviour is what a driver that
  // does not override a slot gets.
  virtual ~DeviceDriver();
  virtual bool Init();     // [true] called when the device starts
  virtual void Restore();  // [nothing]
  // The driver's file (opaque) or null. A driver that serves files out of
  // another file writes that file's handle into `parentOut`.
  virtual void* Open(const char* path, unsigned flags, Handle** parentOut) = 0;
  virtual void Close(void* file) = 0;
  // Bytes read, negative on error. The parent arguments are the driver and
  // driver file of the handle's parent file (the file itself for ordinary
  // files, the container file for members).
  virtual std::int64_t Read(void* file, void* buffer, std::uint64_t size, DeviceDriver* parentDriver,
                            void* parentFile) = 0;
  virtual std::int64_t Write(void* file, const void* data, std::uint64_t size, DeviceDriver* parentDriver,
                             void* parentFile);  // [0]
  // The new position; origin kSeekBegin, kSeekCurrent or kSeekEnd.
  virtual std::uint64_t Seek(void* file, std::uint64_t position, int origin, DeviceDriver* parentDriver,
                             void* parentFile) = 0;
  virtual std::uint64_t GetSize(void* file) = 0;
  virtual bool Resize(void* file, std::uint64_t size);  // [false]
  // Absolute location of the file's first byte on the medium. [0]
  virtual std::uint64_t QueryLocation(void* file);
  // Largest single read. [kUnlimitedReadSize]
  virtual std::uint32_t GetMaxReadSize();
  virtual bool Delete(const char* path);                  // [false]
  virtual bool Move(const char* from, const char* to);    // [false]
  // A search handle (null: nothing found), then further entries. [null, false, false]
  virtual void* FindBegin(const char* path, FindData* data);
  virtual bool FindNext(void* find, FindData* data);
  virtual bool FindEnd(void* find);
  virtual bool DirectoryCreate(const char* path);  // [false]
  virtual bool DirectoryRemove(const char* path);  // [false]
  virtual bool CheckForDeviceErrors();             // [false]

  const char* GetDeviceName() const { return mDeviceName; }

 protected:
  // False (and the name left empty) when the name does not fit.
  bool SetDeviceName(const char* deviceName);

  char mDeviceName[kDeviceNameSize] = {};
};

}  // namespace KZ::Core::FileSys
