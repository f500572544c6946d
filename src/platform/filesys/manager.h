#pragma once
// The core file system's manager: device list, search path and the
// allocator of every file-system record.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace KZ::Core::FileSys {

class Device;
class DeviceDriver;

enum ReadSchedulePolicy {
  READ_SCHEDULE_POLICY_FCFS = 0,    // equal priorities first come, first served
  READ_SCHEDULE_POLICY_SORTED = 1,  // equal-priority reads by medium location
};

struct Options {
  Options(Debug::Channel* channel, Allocator::ICoreAllocator* allocator)
      : mPrintChannel(channel), mAllocator(allocator) {}

  Debug::Channel* mPrintChannel;
  Allocator::ICoreAllocator* mAllocator;
  int mMaxSearchLocations = 2;
  int mMaxSearchPathLength = 1024;  // bytes of the search path text, its terminator included
};

// One search location: its text (inside the search path buffer) and the
// device its prefix names (null when no registered device bears it).
struct SearchPathInfo {
  const char* mLocation = nullptr;
  Device* mDevice = nullptr;
};

class Manager {
 public:
  // Stores the allocator, builds the manager (null device, then the disc
  // device; search path "DVD:"). Null, with nothing initialised, when the
  // records cannot be allocated. The manager lives for the rest of the
  // program: a second call returns the existing one.
  static Manager* CreateInstance(const Options& options);
  static Manager* GetInstance() { return sInstance; }

  // Appends a device for the driver (flags kDeviceFlagVirtual: no worker of
  // its own). Its worker starts with its first operation. Null when the
  // record cannot be allocated or the driver has no name.
  Device* RegisterDevice(DeviceDriver* driver, unsigned flags);

  // Splits the text at ';' into at most mMaxSearchLocations locations, each
  // without one trailing '/' or '\'. False, with the search path unchanged,
  // when the text does not fit the buffer.
  bool SetSearchPath(const char* text);
  // Puts the location in front of (prepend) or behind the current search
  // path. False, unchanged, when the result does not fit.
  bool AddSearchLocation(const char* location, bool prepend);
  // The current search path as text (locations joined by ';'); false when it
  // does not fit `size` bytes.
  bool GetSearchPath(char* out, std::size_t size) const;
  int GetSearchLocationCount() const;
  const SearchPathInfo* GetSearchLocation(int index) const;

  Device* GetFirstDevice() const { return mDeviceList; }
  Device* GetNullDevice() const { return mNullDevice; }
  Debug::Channel* GetPrintChannel() const { return mPrintChannel; }

  // Read slicing and scheduling; the program keeps the defaults (unlimited,
  // first come first served).
  std::uint32_t GetReadQuantumSize() const { return mReadQuantumSize; }
  void SetReadQuantumSize(std::uint32_t size) { mReadQuantumSize = size == 0 ? 1 : size; }
  ReadSchedulePolicy GetReadSchedulePolicy() const { return mReadSchedulePolicy; }
  void SetReadSchedulePolicy(ReadSchedulePolicy policy) { mReadSchedulePolicy = policy; }

  static Allocator::ICoreAllocator* sAllocator;

  Device* mDeviceList = nullptr;  // registration order
  std::uint32_t mReadQuantumSize;
  Device* mNullDevice = nullptr;
  char* mSearchPath = nullptr;
  int mMaxSearchPathLength;
  int mMaxSearchLocations;
  SearchPathInfo* mSearchPathInfo = nullptr;
  Debug::Channel* mPrintChannel;
  ReadSchedulePolicy mReadSchedulePolicy;

 private:
  explicit Manager(const Options& options);
  ~Manager() = default;
  bool Init();
  void Release();
  void AppendDevice(Device* device);

  static Manager* sInstance;
};

// Allocation from the file-system allocator, null when there is none.
void* AllocRecord(std::size_t size, const char* name, unsigned flags, std::size_t alignment);
void FreeRecord(void* p, std::size_t size);

}  // namespace KZ::Core::FileSys
