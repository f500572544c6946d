#pragma once
// A linear allocator over one MEM2 block for the face-creation feature's
// bakes. It frees nothing until its last block is freed, and can stand in for
// the rendering engine's memory functions while a bake runs.
#include <cstddef>
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/memory_functions.h"
#include "platform/allocator/allocator.h"

namespace TULM {
namespace Allocator {

class PelvanBakingAllocator : public KZ::Allocator::IAllocator {
 public:
  PelvanBakingAllocator(std::size_t coreSize, std::uint32_t defaultAlignment);
  // Gives the block back to the MEM2 heap.
  ~PelvanBakingAllocator() override;
  PelvanBakingAllocator(const PelvanBakingAllocator&) = delete;
  PelvanBakingAllocator& operator=(const PelvanBakingAllocator&) = delete;

  // Alignment: the default, or the last tag 2 of the list.
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size) override;
  int AddRef() override { return ++m_refCount; }
  int Release() override;

  // m_pLinearMemory <= p <= m_pLinearMemory + m_coreSize.
  bool ValidateAddress(const void* p) const;
  std::int32_t GetNumOutstandingAllocations() const { return m_numAllocations; }
  std::uint32_t GetUsed() const { return m_used; }
  unsigned char* GetLinearMemory() const { return m_pLinearMemory; }
  bool IsOverriding() const { return m_pMemFuncs != nullptr; }

  // Install and remove this allocator's redirection of the engine's memory functions.
  void OverrideZWMemoryAllocations();
  void RestoreZWMemoryAllocations();

  // The functions installed into the engine.
  static void* OverrideMemoryMalloc(std::size_t size, unsigned hint);
  static void* OverrideMemoryMalloc(std::size_t size, std::size_t alignment);
  static void OverrideMemoryFree(void* p);
  static void OverrideMemoryFree(void* p, std::size_t size, std::size_t alignment);
  // Free-list entries come from blocks of the previous functions: a block
  // grown during a bake outlives it.
  static void* FreeListAllocate(ZwFreeList* list, std::uint32_t hint);

  // Rounds up to a multiple of alignment; 0 leaves the address.
  static std::uintptr_t MemAlign(std::uintptr_t address, std::size_t alignment);

  static PelvanBakingAllocator* m_pBakingAllocator;
  static KZ::Allocator::IAllocator* m_pAltIAllocator;

 private:
  std::uint32_t m_coreSize;
  std::int32_t m_refCount = 1;
  std::uint32_t m_defaultAlignment;
  std::int32_t m_numAllocations = 0;
  std::uint32_t m_used = 0;
  unsigned char* m_pLinearMemory = nullptr;
  unsigned char* m_pAddress = nullptr;
  ZwMemoryFunctions* m_pMemFuncs = nullptr;
  decltype(ZwMemoryFunctions::zwmalloc) m_oldMalloc = nullptr;
  decltype(ZwMemoryFunctions::zwfree) m_oldFree = nullptr;
  decltype(ZwMemoryFunctions::zwmallocaligned) m_oldMallocAligned = nullptr;
  decltype(ZwMemoryFunctions::zwfreealigned) m_oldFreeAligned = nullptr;
  ZwFreeListAllocFunction m_oldFreeListAllocate = nullptr;
};

}  // namespace Allocator
}  // namespace TULM
