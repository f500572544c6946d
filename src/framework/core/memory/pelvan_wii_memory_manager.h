#pragma once
// Redirects the rendering engine's memory functions to the MEM2 heap with
// 16-byte alignment while the face feature processes, whenever the baking
// allocator's own redirection is not in force.
#include <cstddef>

#include "engine/core/memory_functions.h"
#include "framework/core/memory/pelvan_baking_allocator.h"

namespace TULM {
namespace Pelvan {

class PelvanWiiMemoryManager {
 public:
  explicit PelvanWiiMemoryManager(TULM::Allocator::PelvanBakingAllocator* bakingAllocator);
  ~PelvanWiiMemoryManager();
  PelvanWiiMemoryManager(const PelvanWiiMemoryManager&) = delete;
  PelvanWiiMemoryManager& operator=(const PelvanWiiMemoryManager&) = delete;

  // The one manager, null while none exists.
  static PelvanWiiMemoryManager* GetSingletonPtr() { return s_pInstance; }

  void OverloadZWMemoryAllocationsForWii();
  void RestoreZWMemoryAllocationsForWii();
  bool IsOverloading() const { return m_pWiiZwMemFuncs != nullptr; }

 private:
  bool BakingRedirectionInForce() const;

  ZwMemoryFunctions* m_pWiiZwMemFuncs = nullptr;
  TULM::Allocator::PelvanBakingAllocator* m_pBakingAllocator;
  decltype(ZwMemoryFunctions::zwmalloc) m_oldWiiZwMalloc = nullptr;
  decltype(ZwMemoryFunctions::zwfree) m_oldWiiZwFree = nullptr;
  decltype(ZwMemoryFunctions::zwmallocaligned) m_oldWiiMallocAligned = nullptr;
  decltype(ZwMemoryFunctions::zwfreealigned) m_oldWiiFreeAligned = nullptr;

  static PelvanWiiMemoryManager* s_pInstance;
};

// The functions the manager installs: the MEM2 heap, 16-byte aligned.
void* OverrideMemoryMalloc(std::size_t size, unsigned hint);
void* OverrideMemoryMalloc(std::size_t size, std::size_t alignment);
void OverrideMemoryFree(void* p);
void OverrideMemoryFree(void* p, std::size_t size, std::size_t alignment);

}  // namespace Pelvan
}  // namespace TULM
