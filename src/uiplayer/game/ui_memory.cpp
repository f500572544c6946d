/*
 * Serves the player's memory requests from two sources: a pool of equal pages laid over one
 * allocator block, and the allocator itself. Requests are routed by exact size on the way in and
 * by address on the way out. The static callbacks reach the object through its singleton pointer;
 * without one an allocation gives null and a free does nothing.
 */
#include "uiplayer/game/ui_memory.h"

#include "platform/debug/debug_channel.h"

namespace TULM::Vyx {

// Built on the first call, so a report does not depend on the order in which static objects are
// set up.
KZ::Core::Debug::Channel& UiReportChannel() {
  static KZ::Core::Debug::Channel channel("UI");
  return channel;
}

namespace {
// The page block's allocation tag.
constexpr std::uint32_t kPageTag = 2;
constexpr std::uint32_t kPageTagValue = 4;
constexpr std::uint32_t kPageAlignment = 4;
}  // namespace

VyxAuxMemory::VyxAuxMemory(KZ::Allocator::IAllocator* allocator, unsigned pageSize, unsigned numPages)
    : m_pAllocator(allocator), m_PageSize(pageSize), m_NumPages(numPages) {}

VyxAuxMemory::~VyxAuxMemory() { StopService(); }

void VyxAuxMemory::StartService() {
  if (m_pPageAllocator != nullptr || m_pAllocator == nullptr || m_PageSize == 0 || m_NumPages == 0) return;
  const std::size_t size = std::size_t{m_PageSize} * m_NumPages;
  // The pool takes its size as 32 bits. Where size_t is wider, 65536 pages of 65536 bytes make
  // 4294967296, one past the limit, and are refused.
  if (size > 0xFFFFFFFFu) {
    UiReportChannel().Print("UI memory: %u pages of %u bytes do not fit one block\n", m_NumPages, m_PageSize);
    return;
  }
  const KZ::TagValuePair tag(kPageTag, kPageTagValue);
  m_pPageMemory = m_pAllocator->Alloc(size, tag);
  // After a failed start the pool stays null, so page-sized requests go to the allocator and a
  // later start may try again.
  if (m_pPageMemory == nullptr) {
    UiReportChannel().Print("UI memory: no block of %s bytes for the pages\n", KZ::Core::Debug::DecimalText(size).c_str());
    return;
  }
  m_PageMemorySize = size;
  m_pPageAllocator = std::make_unique<Framework::FastPoolIAllocator>(m_pPageMemory, static_cast<std::uint32_t>(size),
                                                                     m_PageSize, kPageAlignment, nullptr);
}

void VyxAuxMemory::StopService() {
  if (m_pPageAllocator != nullptr) {
    const Framework::FastPool& pool = m_pPageAllocator->GetPool();
    // Pages still out are reported, but the block is given back all the same, so pointers into it
    // are dead afterwards.
    if (pool.GetNumFree() != pool.GetNumEntries()) {
      UiReportChannel().Print("UI memory: %u of %u pages still out at the stop\n",
                              pool.GetNumEntries() - pool.GetNumFree(), pool.GetNumEntries());
    }
  }
  // The pool goes before the block it is laid over.
  m_pPageAllocator.reset();
  if (m_pPageMemory != nullptr) m_pAllocator->Free(m_pPageMemory, m_PageMemorySize);
  m_pPageMemory = nullptr;
  m_PageMemorySize = 0;
}

void* VyxAuxMemory::Alloc(unsigned long size, const KZ::TagValuePair& tags) {
  return m_pAllocator != nullptr ? m_pAllocator->Alloc(size, tags) : nullptr;
}

void VyxAuxMemory::Free(void* p, unsigned long size) {
  if (p != nullptr && m_pAllocator != nullptr) m_pAllocator->Free(p, size);
}

void* VyxAuxMemory::VyxCallback_MemAlloc(unsigned long size) {
  VyxAuxMemory* self = GetSingletonPtr();
  if (self == nullptr) return nullptr;
  // With pages of 4096 bytes, a request for 4096 takes a page and one for 4095 goes to the
  // allocator.
  if (self->m_pPageAllocator != nullptr && size == self->m_PageSize) {
    return self->m_pPageAllocator->Alloc(size, KZ::TagValuePair());
  }
  return self->Alloc(size, KZ::TagValuePair());
}

void VyxAuxMemory::VyxCallback_MemFreeSize(void* p, unsigned long size) {
  VyxAuxMemory* self = GetSingletonPtr();
  if (self == nullptr || p == nullptr) return;
  // The address decides, not the size, because VyxCallback_MemFree passes 0. The pool is therefore
  // given the page size instead of the caller's.
  if (self->m_pPageAllocator != nullptr && self->m_pPageAllocator->GetPool().IsPointerInManagedRegion(p)) {
    self->m_pPageAllocator->Free(p, self->m_PageSize);
    return;
  }
  self->Free(p, size);
}

void VyxAuxMemory::VyxCallback_MemFree(void* p) { VyxCallback_MemFreeSize(p, 0); }

}  // namespace TULM::Vyx
