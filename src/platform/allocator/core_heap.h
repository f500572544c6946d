#pragma once
// The core runtime's own heap: one general heap (gDefaultHeap) behind the
// KQMalloc wrapper, which serves the runtime's named allocations through
// ICoreAllocator and prints heap dumps to a debug channel.
#include <cstddef>

#include "platform/allocator/allocator.h"
#include "platform/allocator/general_heap.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace KZ::Core::Memory {

// Heap options. The framework passes a heap size of kCoreHeapSize with a block
// of that size from its own allocator, and a debug heap size of 0x200000.
struct Options {
  std::size_t mHeapSize = 0x2000000;
  std::size_t mDebugHeapSize = 0x2000000;  // stored, not used
  void* mHeapAddress = nullptr;            // null: a system core of mHeapSize
  void* mDebugHeapAddress = nullptr;       // stored, not used
};

inline constexpr std::size_t kCoreHeapSize = 0x80000;

enum DumpHeapDisplayMode {
  USE_TABS = 0,
  USE_SPACES = 1,
};

// The heap every KQMalloc allocates from and lives in; constructed at program
// start with no memory.
extern Allocator::GeneralAllocator gDefaultHeap;

class KQMalloc : public Allocator::ICoreAllocator {
 public:
  explicit KQMalloc(Allocator::GeneralAllocator* allocator) : mAllocator(allocator) {}
  ~KQMalloc() override;
  KQMalloc(const KQMalloc&) = delete;
  KQMalloc& operator=(const KQMalloc&) = delete;

  // Sets up gDefaultHeap (high allocation on, traces to sDebugChannel, the
  // options' memory as a core block that is neither freed nor trimmed) and
  // makes the KQMalloc object over it, itself allocated high from that heap.
  // Returns it (also kept in sDefaultAllocator), or null when it could not be
  // allocated.
  static KQMalloc* InitHeap(const Options& options);

  // The name is for reports only; flags 1 asks for high placement.
  void* Alloc(std::size_t size, const char* name, unsigned flags) override;
  void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned alignment,
              unsigned alignmentOffset) override;
  void Free(void* p, std::size_t size = 0) override;

  // KQMalloc objects live in gDefaultHeap; null when it has no room.
  static void* operator new(std::size_t size, const char* name, unsigned flags) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const char* name, unsigned flags) noexcept;

  // Stored only; the heap never notifies it.
  void SetAllocListener(Allocator::ICoreAllocListener* listener) { mListener = listener; }
  Allocator::ICoreAllocListener* GetAllocListener() const { return mListener; }
  Allocator::GeneralAllocator* GetAllocator() const { return mAllocator; }

  // Prints the column header, then one line for every block that is not the
  // heap's own (live walk). Addresses are payload offsets from the heap
  // region's base. Nothing happens for a null channel; the title is not
  // printed.
  void DumpHeap(Debug::Channel* channel, const char* title, DumpHeapDisplayMode mode = USE_TABS);

  static Debug::Channel* GetDebugChannel() { return sDebugChannel; }

  static KQMalloc* sDefaultAllocator;
  // Where heap traces go; null (the default) drops them.
  static Debug::Channel* sDebugChannel;

 private:
  Allocator::GeneralAllocator* mAllocator;
  Allocator::ICoreAllocListener* mListener = nullptr;
};

}  // namespace KZ::Core::Memory
