/*
 * Serves memory and file requests by passing them to the global heap and to libdevice. fopen puts
 * the device's file in a free slot and returns a handle; the other file calls turn that handle
 * back into the slot through Find, and do nothing with one that no longer matches. The slot table
 * is used without a lock.
 */
#include "gesture/quillmoor_platform.h"

#include "framework/core/memory/global_heap_allocator.h"
#include "platform/filesys/disc_driver.h"

namespace KZ::Tarvo {
namespace {
using KZ::Core::FileSys::libdevice;

constexpr unsigned long kBlockAlignment = 32;
// Handle = generation << 8 | slot + 1; generations stay within 23 bits so
// that handles are positive.
constexpr int kSlotBits = 8;
// The largest generation shifted by 8 is 0x7FFFFF00, which still fits a positive int.
constexpr std::uint32_t kGenerationMask = 0x7FFFFF;
}  // namespace

// Closes whatever callers left open.
QuillmoorPlatform::~QuillmoorPlatform() {
  for (Slot& slot : m_files) {
    if (slot.file != nullptr) libdevice->Close(slot.file);
    slot.file = nullptr;
  }
}

void QuillmoorPlatform::PlatformAssert(bool, const char*) {}

void* QuillmoorPlatform::Alloc(unsigned long size) {
  return TULM::Allocator::GlobalHeapAllocator::GlobalHeapAllocatorMallocAligned(size, kBlockAlignment);
}

void QuillmoorPlatform::Free(void* p) {
  if (p != nullptr) TULM::Allocator::GlobalHeapAllocator::GlobalHeapAllocatorFree(p);
}

QuillmoorPlatform::Slot* QuillmoorPlatform::Find(int handle) {
  // Handle 0x302 names slot 1 in generation 3. A low byte of 0 gives index -1 and is refused.
  const int index = (handle & ((1 << kSlotBits) - 1)) - 1;
  if (handle <= 0 || index < 0 || index >= kMaxFiles) return nullptr;
  Slot& slot = m_files[index];
  // The generation check stops an old handle from reaching a file opened later in the same slot.
  if (slot.file == nullptr || static_cast<std::uint32_t>(handle >> kSlotBits) != slot.generation) return nullptr;
  return &slot;
}

int QuillmoorPlatform::fopen(const char* fileName, OpenMode mode) {
  if (mode == OPEN_WRITE) {
    PlatformAssert(false, "Tarvo: Write not supported in this platform");
  } else if (mode != OPEN_READ) {
    PlatformAssert(false, "Tarvo: MODE not supported in this platform");
  }
  // Ends at kMaxFiles when the table is full, and then the device is not asked to open anything.
  int index = 0;
  while (index < kMaxFiles && m_files[index].file != nullptr) ++index;
  void* file = nullptr;
  if (fileName != nullptr && index < kMaxFiles) file = libdevice->Open(fileName, 0, nullptr);
  PlatformAssert(file != nullptr, "Could not open .gsm file");
  if (file == nullptr) return 0;
  Slot& slot = m_files[index];
  slot.file = file;
  slot.generation = (slot.generation + 1) & kGenerationMask;
  // Generation 0 is skipped on wrap-around, so 0x7FFFFF is followed by 1.
  if (slot.generation == 0) slot.generation = 1;
  return static_cast<int>(slot.generation << kSlotBits) | (index + 1);
}

unsigned long QuillmoorPlatform::fsize(int handle) {
  const Slot* slot = Find(handle);
  return slot != nullptr ? static_cast<unsigned long>(libdevice->GetSize(slot->file)) : 0;
}

unsigned long QuillmoorPlatform::fread(int handle, void* buffer, unsigned long size) {
  const Slot* slot = Find(handle);
  if (slot == nullptr || buffer == nullptr) return 0;
  const std::int64_t got = libdevice->Read(slot->file, buffer, size, nullptr, nullptr);
  // A negative device result would turn into a huge unsigned count, so it becomes 0.
  return got > 0 ? static_cast<unsigned long>(got) : 0;
}

unsigned long QuillmoorPlatform::fwrite(int handle, void* buffer, unsigned long size) {
  const Slot* slot = Find(handle);
  if (slot == nullptr || buffer == nullptr) return 0;
  const std::int64_t put = libdevice->Write(slot->file, buffer, size, nullptr, nullptr);
  return put > 0 ? static_cast<unsigned long>(put) : 0;
}

int QuillmoorPlatform::fclose(int handle) {
  if (Slot* slot = Find(handle)) {
    libdevice->Close(slot->file);
    slot->file = nullptr;
  }
  return 1;
}

}  // namespace KZ::Tarvo
