/*
 * Builds the single manager and keeps its devices and search locations. CreateInstance stores the
 * allocator first, since even the manager's own record comes from it, and rolls the rest back if
 * Init fails. The search path is one text buffer split in place, and the SearchPathInfo entries
 * point into it, so SetSearchPath rewrites both together; GetSearchPath joins the pieces again,
 * and AddSearchLocation goes through both. Nothing here takes a lock, so changing the path must
 * not run beside an open that walks it.
 */
#include "platform/filesys/manager.h"

#include <cstring>
#include <new>

#include "platform/filesys/device.h"
#include "platform/filesys/device_driver.h"
#include "platform/filesys/disc_driver.h"
#include "platform/filesys/null_driver.h"

namespace KZ::Core::FileSys {

Allocator::ICoreAllocator* Manager::sAllocator = nullptr;
Manager* Manager::sInstance = nullptr;

void* AllocRecord(std::size_t size, const char* name, unsigned flags, std::size_t alignment) {
  Allocator::ICoreAllocator* allocator = Manager::sAllocator;
  if (allocator == nullptr) return nullptr;
  // Alignments up to 8 rely on what the plain Alloc call gives; larger ones, such as the disc
  // driver's bounce buffer, are asked for explicitly.
  if (alignment > 8) return allocator->Alloc(size, name, flags, static_cast<unsigned>(alignment), 0);
  return allocator->Alloc(size, name, flags);
}

void FreeRecord(void* p, std::size_t size) {
  // Accepting null lets Release free a half-built manager.
  if (p != nullptr && Manager::sAllocator != nullptr) Manager::sAllocator->Free(p, size);
}

// Zero or negative limits become 1, so the table has an entry and the text buffer has room for a
// terminator.
Manager::Manager(const Options& options)
    : mReadQuantumSize(kUnlimitedReadSize),
      mMaxSearchPathLength(options.mMaxSearchPathLength > 0 ? options.mMaxSearchPathLength : 1),
      mMaxSearchLocations(options.mMaxSearchLocations > 0 ? options.mMaxSearchLocations : 1),
      mPrintChannel(options.mPrintChannel),
      mReadSchedulePolicy(READ_SCHEDULE_POLICY_FCFS) {}

Manager* Manager::CreateInstance(const Options& options) {
  // The options of a later call are ignored.
  if (sInstance != nullptr) return sInstance;
  sAllocator = options.mAllocator;
  void* block = AllocRecord(sizeof(Manager), "FileSys::Manager", Allocator::kFlagHigh, alignof(Manager));
  if (block == nullptr) return nullptr;
  auto* manager = new (block) Manager(options);
  // Set before Init so that code called from there can reach the manager through GetInstance; a
  // failure takes it back.
  sInstance = manager;
  if (!manager->Init()) {
    sInstance = nullptr;
    manager->Release();
    manager->~Manager();
    FreeRecord(block, sizeof(Manager));
    return nullptr;
  }
  return manager;
}

bool Manager::Init() {
  const auto pathBytes = static_cast<std::size_t>(mMaxSearchPathLength);
  mSearchPath = static_cast<char*>(AllocRecord(pathBytes, "FileSys::Search Path buffer", Allocator::kFlagHigh, 1));
  const std::size_t infoBytes = sizeof(SearchPathInfo) * static_cast<std::size_t>(mMaxSearchLocations);
  void* info = AllocRecord(infoBytes, "FileSys::Search Info", Allocator::kFlagHigh, alignof(SearchPathInfo));
  if (info != nullptr) {
    mSearchPathInfo = static_cast<SearchPathInfo*>(info);
    for (int i = 0; i < mMaxSearchLocations; ++i) new (&mSearchPathInfo[i]) SearchPathInfo;
  }
  // Tested only after both allocations, so Release finds each pointer either valid or null.
  if (mSearchPath == nullptr || mSearchPathInfo == nullptr) return false;
  std::memset(mSearchPath, 0, pathBytes);

  Device* nullDevice = new Device(&NullFileDriverInst, false);
  if (nullDevice == nullptr) return false;
  AppendDevice(nullDevice);
  mNullDevice = nullDevice;
  Device* disc = new Device(libdevice, false);
  if (disc == nullptr) return false;
  AppendDevice(disc);
  // The disc device is appended first because prefixes are resolved while the path is being set.
  // "DVD:" takes 5 bytes with its terminator, so an mMaxSearchPathLength below 5 makes Init, and
  // with it CreateInstance, fail.
  return SetSearchPath("DVD:");
}

// Undoes a failed Init; no worker has begun yet.
void Manager::Release() {
  while (mDeviceList != nullptr) {
    // Read before the delete, after which the device's link is gone.
    Device* next = mDeviceList->mpNext;
    delete mDeviceList;
    mDeviceList = next;
  }
  mNullDevice = nullptr;
  FreeRecord(mSearchPath, static_cast<std::size_t>(mMaxSearchPathLength));
  FreeRecord(mSearchPathInfo, sizeof(SearchPathInfo) * static_cast<std::size_t>(mMaxSearchLocations));
  mSearchPath = nullptr;
  mSearchPathInfo = nullptr;
}

void Manager::AppendDevice(Device* device) {
  // Walking the links rather than the devices makes the empty list no special case. The new
  // device's mpNext is not set here, so it must arrive null.
  Device** link = &mDeviceList;
  while (*link != nullptr) link = &(*link)->mpNext;
  *link = device;
}

Device* Manager::RegisterDevice(DeviceDriver* driver, unsigned flags) {
  if (driver == nullptr || driver->GetDeviceName()[0] == '\0') return nullptr;
  Device* device = new Device(driver, (flags & kDeviceFlagVirtual) != 0);
  if (device == nullptr) return nullptr;
  AppendDevice(device);
  return device;
}

// Location devices are looked up only here: one registered later serves its locations once the
// path is set again.
bool Manager::SetSearchPath(const char* text) {
  if (text == nullptr) text = "";
  const std::size_t length = std::strlen(text);
  if (length >= static_cast<std::size_t>(mMaxSearchPathLength)) return false;

  // From here on the old path is gone, so text must not point into mSearchPath, as a location from
  // GetSearchLocation does.
  std::memset(mSearchPath, 0, static_cast<std::size_t>(mMaxSearchPathLength));
  for (int i = 0; i < mMaxSearchLocations; ++i) mSearchPathInfo[i] = SearchPathInfo{};
  std::memcpy(mSearchPath, text, length);

  char* element = mSearchPath;
  // "DVD:/a/;DVD:/b" becomes "DVD:/a" and "DVD:/b". An empty text still fills entry 0, with an
  // empty location.
  for (int i = 0; i < mMaxSearchLocations; ++i) {
    char* end = std::strchr(element, ';');
    const bool last = end == nullptr;
    if (last) end = element + std::strlen(element);
    *end = '\0';
    // The first test keeps an empty element from looking at the byte before it.
    if (end > element && (end[-1] == '/' || end[-1] == '\\')) end[-1] = '\0';

    // The prefix looked up includes the colon, 4 characters for "DVD:/a". Without a colon the
    // device stays null and Handle skips the location.
    const char* colon = std::strchr(element, ':');
    mSearchPathInfo[i].mLocation = element;
    mSearchPathInfo[i].mDevice =
        colon != nullptr ? Device::FindByPrefix(element, static_cast<std::size_t>(colon - element) + 1) : nullptr;
    if (last) break;
    element = end + 1;
  }
  // Elements beyond the table are dropped.
  return true;
}

int Manager::GetSearchLocationCount() const {
  int count = 0;
  while (count < mMaxSearchLocations && mSearchPathInfo[count].mLocation != nullptr) ++count;
  return count;
}

const SearchPathInfo* Manager::GetSearchLocation(int index) const {
  if (index < 0 || index >= GetSearchLocationCount()) return nullptr;
  return &mSearchPathInfo[index];
}

bool Manager::GetSearchPath(char* out, std::size_t size) const {
  if (out == nullptr || size == 0) return false;
  std::size_t used = 0;
  out[0] = '\0';
  const int count = GetSearchLocationCount();
  for (int i = 0; i < count; ++i) {
    const char* location = mSearchPathInfo[i].mLocation;
    const std::size_t length = std::strlen(location);
    const std::size_t needed = length + (i > 0 ? 1 : 0);
    // Equality fails because the terminator needs a byte: "DVD:/a" and "DVD:/b" take 6 + 7
    // characters, so size 14 works and 13 does not. On false, out holds the locations that fitted.
    if (used + needed >= size) return false;
    if (i > 0) out[used++] = ';';
    std::memcpy(out + used, location, length);
    used += length;
    out[used] = '\0';
  }
  return true;
}

bool Manager::AddSearchLocation(const char* location, bool prepend) {
  if (location == nullptr) return false;
  const auto size = static_cast<std::size_t>(mMaxSearchPathLength);
  // One block serves as two halves, the current text and the joined one. Joining outside
  // mSearchPath is needed because SetSearchPath clears that buffer before it copies.
  void* block = AllocRecord(size * 2, "FileSys::Search Path text", 0, 1);
  if (block == nullptr) return false;
  char* current = static_cast<char*>(block);
  char* joined = current + size;
  bool fits = GetSearchPath(current, size);
  if (fits) {
    const std::size_t a = std::strlen(location);
    const std::size_t b = std::strlen(current);
    const char* first = prepend ? location : current;
    const char* second = prepend ? current : location;
    const std::size_t firstLength = prepend ? a : b;
    const std::size_t secondLength = prepend ? b : a;
    // A ';' beside an empty half would create an empty location, at which Handle stops searching.
    const bool separator = firstLength > 0 && secondLength > 0;
    const std::size_t total = firstLength + (separator ? 1 : 0) + secondLength;
    fits = total < size;
    if (fits) {
      std::memcpy(joined, first, firstLength);
      std::size_t at = firstLength;
      if (separator) joined[at++] = ';';
      std::memcpy(joined + at, second, secondLength);
      joined[total] = '\0';
      fits = SetSearchPath(joined);
    }
  }
  FreeRecord(block, size * 2);
  return fits;
}

}  // namespace KZ::Core::FileSys
