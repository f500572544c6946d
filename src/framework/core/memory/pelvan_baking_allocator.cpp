#include "framework/core/memory/pelvan_baking_allocator.h"

#include "framework/core/memory/global_heap_allocator.h"

namespace TULM {
namespace Allocator {

PelvanBakingAllocator* PelvanBakingAllocator::m_pBakingAllocator = nullptr;
KZ::Allocator::IAllocator* PelvanBakingAllocator::m_pAltIAllocator = nullptr;

namespace {

constexpr std::size_t kBlockAlignment = 32;

}  // namespace

PelvanBakingAllocator::PelvanBakingAllocator(std::size_t coreSize, std::uint32_t defaultAlignment)
    : m_coreSize(static_cast<std::uint32_t>(coreSize)), m_defaultAlignment(defaultAlignment) {
  if (coreSize != 0) {
    const KZ::TagValuePair tags(KZ::kTagAlignment, kBlockAlignment);
    m_pLinearMemory = static_cast<unsigned char*>(GlobalHeapAllocator::GetSingleton_Safe()->Alloc(coreSize, tags));
  }
  // Without a block nothing is ever served.
  if (m_pLinearMemory == nullptr) m_coreSize = 0;
  m_pAddress = m_pLinearMemory;
  m_pAltIAllocator = nullptr;
  m_pBakingAllocator = this;
}

PelvanBakingAllocator::~PelvanBakingAllocator() {
  if (m_pMemFuncs != nullptr) RestoreZWMemoryAllocations();
  if (m_pBakingAllocator == this) m_pBakingAllocator = nullptr;
  GlobalHeapAllocator::GetSingleton_Safe()->Free(m_pLinearMemory, 0);
  m_pLinearMemory = m_pAddress = nullptr;
}

std::uintptr_t PelvanBakingAllocator::MemAlign(std::uintptr_t address, std::size_t alignment) {
  if (alignment == 0) return address;
  return (address + alignment - 1) / alignment * alignment;
}

void* PelvanBakingAllocator::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  std::size_t alignment = m_defaultAlignment;
  for (const KZ::TagValuePair* node = &tags; node != nullptr && node->mTag != KZ::kTagEnd; node = node->mNext) {
    if (node->mTag == KZ::kTagAlignment) alignment = node->mValue.u;
  }
  if (m_pLinearMemory == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(m_pAddress);
  const std::uintptr_t rounded = MemAlign(address, alignment);
  const auto end = reinterpret_cast<std::uintptr_t>(m_pLinearMemory) + m_coreSize;
  if (rounded < address || rounded > end || size > end - rounded) return nullptr;
  m_pAddress = reinterpret_cast<unsigned char*>(rounded + size);
  ++m_numAllocations;
  m_used += static_cast<std::uint32_t>(rounded + size - address);
  return reinterpret_cast<void*>(rounded);
}

bool PelvanBakingAllocator::ValidateAddress(const void* p) const {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const auto start = reinterpret_cast<std::uintptr_t>(m_pLinearMemory);
  return m_pLinearMemory != nullptr && a >= start && a <= start + m_coreSize;
}

void PelvanBakingAllocator::Free(void* p, std::size_t size) {
  if (p == nullptr) return;
  if (ValidateAddress(p)) {
    // A free with nothing outstanding (a block freed twice) changes nothing.
    if (m_numAllocations > 0 && --m_numAllocations == 0) {
      m_used = 0;
      m_pAddress = m_pLinearMemory;
    }
  } else if (m_pAltIAllocator != nullptr) {
    m_pAltIAllocator->Free(p, size);
  }
}

int PelvanBakingAllocator::Release() {
  const int count = --m_refCount;
  if (count == 0) delete this;
  return count;
}

void PelvanBakingAllocator::OverrideZWMemoryAllocations() {
  if (m_pMemFuncs != nullptr) return;
  ZwMemoryFunctions* functions = ZwOsGetMemoryInterface();
  if (functions == nullptr) return;
  m_pMemFuncs = functions;
  m_oldMalloc = functions->zwmalloc;
  m_oldFree = functions->zwfree;
  m_oldMallocAligned = functions->zwmallocaligned;
  m_oldFreeAligned = functions->zwfreealigned;
  functions->zwmalloc = static_cast<void* (*)(std::size_t, unsigned)>(&OverrideMemoryMalloc);
  functions->zwfree = static_cast<void (*)(void*)>(&OverrideMemoryFree);
  functions->zwmallocaligned = static_cast<void* (*)(std::size_t, std::size_t)>(&OverrideMemoryMalloc);
  functions->zwfreealigned = static_cast<void (*)(void*, std::size_t, std::size_t)>(&OverrideMemoryFree);
}

void PelvanBakingAllocator::RestoreZWMemoryAllocations() {
  if (m_pMemFuncs == nullptr) return;
  m_pMemFuncs->zwmalloc = m_oldMalloc;
  m_pMemFuncs->zwfree = m_oldFree;
  m_pMemFuncs->zwmallocaligned = m_oldMallocAligned;
  m_pMemFuncs->zwfreealigned = m_oldFreeAligned;
  m_pMemFuncs = nullptr;
}

namespace {

void* BakeAlloc(std::size_t size, std::size_t hint) {
  const KZ::TagValuePair tags(KZ::kTagAlignment, kBlockAlignment);
  // Bits 16 to 23 of the hint: the engine's memory duration.
  if (PelvanBakingAllocator::m_pAltIAllocator != nullptr && ((hint >> 16) & 0xFF) == 1) {
    return PelvanBakingAllocator::m_pAltIAllocator->Alloc(size, tags);
  }
  if (PelvanBakingAllocator::m_pBakingAllocator != nullptr) {
    return PelvanBakingAllocator::m_pBakingAllocator->Alloc(size, tags);
  }
  return nullptr;
}

void BakeFree(void* p) {
  if (PelvanBakingAllocator::m_pBakingAllocator != nullptr) PelvanBakingAllocator::m_pBakingAllocator->Free(p, 0);
}

}  // namespace

void* PelvanBakingAllocator::OverrideMemoryMalloc(std::size_t size, unsigned hint) { return BakeAlloc(size, hint); }
void* PelvanBakingAllocator::OverrideMemoryMalloc(std::size_t size, std::size_t alignment) {
  return BakeAlloc(size, alignment);
}
void PelvanBakingAllocator::OverrideMemoryFree(void* p) { BakeFree(p); }
void PelvanBakingAllocator::OverrideMemoryFree(void* p, std::size_t, std::size_t) { BakeFree(p); }

}  // namespace Allocator
}  // namespace TULM
