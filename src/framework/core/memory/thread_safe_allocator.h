#pragma once
// An allocator for code that allocates from several threads: a private
// general heap over one block taken from either global heap, every call
// serialised on the allocator's own mutex.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"
#include "platform/allocator/general_heap.h"
#include "platform/thread/mutex.h"

namespace TULM {
namespace Allocator {

class ThreadSafeAllocator : public KZ::Allocator::IAllocator, public KZ::Allocator::ICoreAllocator {
 public:
  // m_flags: the block came from the MEM1 heap.
  static constexpr std::uint32_t kFlagMem1 = 0x80000000u;
  // Host: the block is a heap-region core of its own (system-allocator builds).
  static constexpr std::uint32_t kFlagRegionCore = 0x1u;

  // The block of size bytes comes from the MEM1 (mem1) or MEM2 heap with tags.
  ThreadSafeAllocator(std::size_t size, const KZ::TagValuePair& tags, bool mem1);
  ~ThreadSafeAllocator() override;
  ThreadSafeAllocator(const ThreadSafeAllocator&) = delete;
  ThreadSafeAllocator& operator=(const ThreadSafeAllocator&) = delete;

  // Tags: 2 alignment (default 16), 3 alignment offset, 4 (any value) high end.
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size = 0) override;
  int AddRef() override;
  int Release() override;
  // flags non-zero asks for the high end; the name is not used.
  void* Alloc(std::size_t size, const char* name, unsigned flags) override;
  void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned alignment,
              unsigned alignmentOffset) override;

  void* GetBuffer() const { return m_buffer; }
  std::uint32_t GetSize() const { return m_size; }
  std::uint32_t GetFlags() const { return m_flags; }
  KZ::Allocator::GeneralAllocator* GetGeneralAllocator() const { return m_pAllocator; }

 private:
  unsigned char* m_buffer = nullptr;
  std::uint32_t m_size;
  std::int32_t m_refCount = 1;
  std::uint32_t m_flags = 0;
  KZ::Thread::Mutex m_mutex;
  KZ::Allocator::GeneralAllocator* m_pAllocator = nullptr;
};

// A new thread-safe allocator over a MEM2 (or MEM1) block; null when global
// new fails. The id has no effect.
ThreadSafeAllocator* NewThreadSafeAllocator(std::uint32_t id, std::size_t size, const KZ::TagValuePair& tags);
ThreadSafeAllocator* NewThreadSafeAllocatorMem1(std::uint32_t id, std::size_t size, const KZ::TagValuePair& tags);

}  // namespace Allocator
}  // namespace TULM
