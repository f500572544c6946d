#include "framework/core/memory/pelvan_wii_memory_manager.h"

#include "framework/core/memory/global_heap_allocator.h"

namespace TULM {
namespace Pelvan {

using TULM::Allocator::GlobalHeapAllocator;

PelvanWiiMemoryManager* PelvanWiiMemoryManager::s_pInstance = nullptr;

PelvanWiiMemoryManager::PelvanWiiMemoryManager(TULM::Allocator::PelvanBakingAllocator* bakingAllocator)
    : m_pBakingAllocator(bakingAllocator) {
  s_pInstance = this;
}

PelvanWiiMemoryManager::~PelvanWiiMemoryManager() {
  if (s_pInstance == this) s_pInstance = nullptr;
}

bool PelvanWiiMemoryManager::BakingRedirectionInForce() const {
  return m_pBakingAllocator != nullptr && m_pBakingAllocator->IsOverriding();
}

void PelvanWiiMemoryManager::OverloadZWMemoryAllocationsForWii() {
  if (BakingRedirectionInForce() || m_pWiiZwMemFuncs != nullptr) return;
  ZwMemoryFunctions* functions = ZwOsGetMemoryInterface();
  if (functions == nullptr) return;
  m_pWiiZwMemFuncs = functions;
  m_oldWiiZwMalloc = functions->zwmalloc;
  m_oldWiiZwFree = functions->zwfree;
  m_oldWiiMallocAligned = functions->zwmallocaligned;
  m_oldWiiFreeAligned = functions->zwfreealigned;
  functions->zwmalloc = static_cast<void* (*)(std::size_t, unsigned)>(&OverrideMemoryMalloc);
  functions->zwfree = static_cast<void (*)(void*)>(&OverrideMemoryFree);
  functions->zwmallocaligned = static_cast<void* (*)(std::size_t, std::size_t)>(&OverrideMemoryMalloc);
  functions->zwfreealigned = static_cast<void (*)(void*, std::size_t, std::size_t)>(&OverrideMemoryFree);
}

void PelvanWiiMemoryManager::RestoreZWMemoryAllocationsForWii() {
  if (BakingRedirectionInForce() || m_pWiiZwMemFuncs == nullptr) return;
  m_pWiiZwMemFuncs->zwmalloc = m_oldWiiZwMalloc;
  m_pWiiZwMemFuncs->zwfree = m_oldWiiZwFree;
  m_pWiiZwMemFuncs->zwmallocaligned = m_oldWiiMallocAligned;
  m_pWiiZwMemFuncs->zwfreealigned = m_oldWiiFreeAligned;
  m_pWiiZwMemFuncs = nullptr;
}

namespace {

void* Alloc16(std::size_t size) {
  const KZ::TagValuePair tags(KZ::kTagAlignment, 16);
  return GlobalHeapAllocator::GetSingleton_Safe()->Alloc(size, tags);
}

}  // namespace

void* OverrideMemoryMalloc(std::size_t size, unsigned) { return Alloc16(size); }
void* OverrideMemoryMalloc(std::size_t size, std::size_t) { return Alloc16(size); }
void OverrideMemoryFree(void* p) { GlobalHeapAllocator::GetSingleton_Safe()->Free(p, 0); }
void OverrideMemoryFree(void* p, std::size_t, std::size_t) { GlobalHeapAllocator::GetSingleton_Safe()->Free(p, 0); }

}  // namespace Pelvan
}  // namespace TULM
