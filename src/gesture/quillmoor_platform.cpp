#include "gesture/quillmoor_platform.h"

#include "engine/core/file_system.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "platform/debug/debug_channel.h"

namespace KZ::Tarvo {
namespace {
KZ::Core::Debug::Channel& ReportChannel() {
  static KZ::Core::Debug::Channel channel("Gesture");
  return channel;
}
}  // namespace

QuillmoorPlatform::~QuillmoorPlatform() {
  for (int i = 0; i < kMaxFiles; ++i) fclose(i);
}

void QuillmoorPlatform::PlatformAssert(bool condition, const char* message) {
  if (!condition) ReportChannel().Print("Gesture: %s\n", message != nullptr ? message : "assertion failed");
}

void* QuillmoorPlatform::Alloc(unsigned long size) {
  return TULM::Allocator::GlobalHeapAllocator::GlobalHeapAllocatorMallocAligned(size, 16);
}

void QuillmoorPlatform::Free(void* p) {
  if (p != nullptr) TULM::Allocator::GlobalHeapAllocator::GlobalHeapAllocatorFree(p);
}

ZtFile* QuillmoorPlatform::File(int handle) const {
  return handle >= 0 && handle < kMaxFiles ? m_files[handle] : nullptr;
}

int QuillmoorPlatform::fopen(const char* path, OpenMode mode) {
  if (path == nullptr) return -1;
  int slot = 0;
  while (slot < kMaxFiles && m_files[slot] != nullptr) ++slot;
  if (slot == kMaxFiles) return -1;
  const std::uint32_t flags = mode == OPEN_WRITE ? (ZTFS_OPEN_WRITE | ZTFS_OPEN_CREATE) : ZTFS_OPEN_READ;
  ZtFile* file = ZtFSManagerFOpen(path, flags, nullptr, nullptr);
  if (file == nullptr) return -1;
  m_files[slot] = file;
  return slot;
}

unsigned long QuillmoorPlatform::fsize(int handle) {
  ZtFile* file = File(handle);
  return file != nullptr && file->length > 0 ? static_cast<unsigned long>(file->length) : 0;
}

unsigned long QuillmoorPlatform::fread(int handle, void* buffer, unsigned long size) {
  ZtFile* file = File(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return ZwFread(buffer, 1, static_cast<std::uint32_t>(size), file);
}

unsigned long QuillmoorPlatform::fwrite(int handle, void* buffer, unsigned long size) {
  ZtFile* file = File(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return ZwFwrite(buffer, 1, static_cast<std::uint32_t>(size), file);
}

int QuillmoorPlatform::fclose(int handle) {
  ZtFile* file = File(handle);
  if (file == nullptr) return -1;
  m_files[handle] = nullptr;
  return ZwFclose(file);
}

}  // namespace KZ::Tarvo
