#include "main/placeholder_entity.h"

#include <new>

#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "framework/core/event_handler.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/msg.h"

namespace TULM {

PlaceholderEntity::PlaceholderEntity(const PXD::CAttributePacket& packet)
    : Base(packet), m_classId(packet.GetIdOfClassToCreate()) {
  // Real placed classes finish their set-up on this message; the stand-in
  // takes part so that its stream's post-spawn pass sees it as they would.
  RegisterMsg(m_idPostSpawnInitialize, "iMsgPostSpawnInitialize");
  LinkMsg(m_idPostSpawnInitialize);
}

PlaceholderEntity::~PlaceholderEntity() {
  // Unlinked before it is unregistered, the reverse of the constructor's order.
  UnLinkMsg(m_idPostSpawnInitialize);
  UnRegisterMsg(m_idPostSpawnInitialize);
}

void PlaceholderEntity::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_idPostSpawnInitialize)) {
    ++s_postSpawnCount;
    // Once per object, as for an entity.
    UnLinkMsg(m_idPostSpawnInitialize);
    m_postSpawnInitialized = true;
    return;
  }
  Base::HandleEvents(msg);
}

bool PlaceholderEntity::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

const char* PlaceholderEntity::GetClassName() const {
  // Looked up on each call, so the answer follows the registration table. An unknown class or a
  // null name gives "", never null.
  const PXD::CClassFactory::SClassInfo* info = PXD::CClassFactory::GetClassInfo(m_classId);
  return info != nullptr && info->pClassName != nullptr ? info->pClassName : "";
}

PlaceholderEntity* PlaceholderEntity::Cast(Framework::Base* object) {
  return Framework::_QueryInterface<PlaceholderEntity>(object, kInterfaceId);
}

// --- memory ---

namespace {

constexpr std::size_t kHeapAlignment = 16;

}  // namespace

template <EntityMemory kMemory>
void* PlaceholderEntityIn<kMemory>::operator new(std::size_t size) noexcept {
  if constexpr (kMemory == EntityMemory::kEntityAllocator) {
    return Framework::BaseAllocationPolicy::operator new(size);
  } else if constexpr (kMemory == EntityMemory::kHeapAligned16) {
    const KZ::TagValuePair alignment(KZ::kTagAlignment, kHeapAlignment);
    return ::operator new(size, alignment);
  } else {
    // The nothrow form returns null on failure, which MakeNew relies on.
    return ::operator new(size, std::nothrow);
  }
}

template <EntityMemory kMemory>
void PlaceholderEntityIn<kMemory>::operator delete(void* p) noexcept {
  // Must mirror operator new: entity memory goes back to its own allocator, while both heap forms
  // share the global delete.
  if constexpr (kMemory == EntityMemory::kEntityAllocator) {
    Framework::BaseAllocationPolicy::operator delete(p);
  } else {
    ::operator delete(p);
  }
}

template <EntityMemory kMemory>
PXD::CAttributeHandler* PlaceholderEntityIn<kMemory>::MakeNew(const PXD::CAttributePacket& packet) {
  // The allocation function does not throw: a null block constructs nothing.
  return new PlaceholderEntityIn(packet);
}

// The member templates are defined only in this source file, so a new EntityMemory value needs a
// line here and an extern declaration in the header.
template class PlaceholderEntityIn<EntityMemory::kEntityAllocator>;
template class PlaceholderEntityIn<EntityMemory::kHeapAligned16>;
template class PlaceholderEntityIn<EntityMemory::kHeap>;

}  // namespace TULM
