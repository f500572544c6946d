/*
 * Supplies the shared root behaviour of game objects: memory through a replaceable allocator,
 * registration with the entity records during construction, and do-nothing defaults for the
 * virtual hooks. Both constructors set the flag bits first and then register, and
 * SafeCastToBasePtr later relies on one of those bits.
 */
#include "framework/core/base.h"

#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"

namespace TULM::Framework {

namespace {

KZ::Allocator::IAllocator* g_entityAllocator = nullptr;

constexpr std::uint32_t kBaseFlags = PXD::CAttributeHandler::kFlagIsBase | PXD::CAttributeHandler::kFlagRecorded;

}  // namespace

// --- BaseAllocationPolicy ---

KZ::Allocator::IAllocator* BaseAllocationPolicy::GetEntityAllocator() {
  // Looked up afresh on each call, so a newly installed allocator also receives the frees that
  // follow.
  return g_entityAllocator != nullptr ? g_entityAllocator : TULM::Common::DefaultIAllocator::GetSingletonPtr();
}

void BaseAllocationPolicy::SetEntityAllocator(KZ::Allocator::IAllocator* allocator) { g_entityAllocator = allocator; }

// Being noexcept, a null result makes the new-expression skip the constructor and yield null, so
// MakeNew can return null.
void* BaseAllocationPolicy::operator new(std::size_t size) noexcept {
  static const KZ::TagValuePair kNoTags;
  return GetEntityAllocator()->Alloc(size, kNoTags);
}

void* BaseAllocationPolicy::operator new(std::size_t size, const KZ::TagValuePair& tags) noexcept {
  return GetEntityAllocator()->Alloc(size, tags);
}

void BaseAllocationPolicy::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  GetEntityAllocator()->Free(p, 0);
}

// The language calls this form only when a constructor throws after the tagged new.
void BaseAllocationPolicy::operator delete(void* p, const KZ::TagValuePair&) noexcept { operator delete(p); }

// --- Base ---

Base::Base(const guid128_t* instanceId, std::uint32_t streamHandle) {
  m_flagsAndID |= kBaseFlags;
  m_CEventHandlerFlags |= kEventFlagBase;
  // Without entity records the object is still built, just not registered.
  if (PXD::IEntityRecords* records = GetEntityRecords()) {
    records->AddEntityRecord(instanceId != nullptr ? *instanceId : kDefaultInstanceId, nullptr, this, streamHandle);
  }
}

Base::Base(const PXD::CAttributePacket& packet) {
  m_flagsAndID |= kBaseFlags;
  m_CEventHandlerFlags |= kEventFlagBase;
  if (PXD::IEntityRecords* records = GetEntityRecords()) records->AddStreamedEntityRecord(&packet, this);
}

Base::~Base() = default;

void Base::HandleAttributes(const PXD::CAttributePacket&) {}
void Base::HandleAttributesFromProxy(const PXD::CAttributePacket&) {}
void Base::DeActivate() { m_CEventHandlerFlags &= ~kActive; }
void Base::HandleEvents(PXD::CMsg&) {}

// Ends the chain of base class answers: nothing is recognised here.
bool Base::QueryInterface(std::uint32_t, void*& out) {
  out = nullptr;
  return false;
}

void Base::LinkTick() {}
void Base::UnLinkTick() {}

PXD::CAttributeHandler* Base::MakeNew(const PXD::CAttributePacket& packet) { return new Base(packet); }

Base* Base::SafeCastToBasePtr(PXD::CAttributeHandler* h) {
  // static_cast checks nothing at run time, so the flag set by the constructors has to prove the
  // type first.
  if (h == nullptr || (h->m_flagsAndID & kFlagIsBase) == 0) return nullptr;
  return static_cast<Base*>(h);
}

}  // namespace TULM::Framework
