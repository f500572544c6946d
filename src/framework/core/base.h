#pragma once
// The root of every game object that data can place: an attribute handler
// (created from a packet, run-time id, instance id), an event handler, a
// safe-pointer target and an allocation policy (memory from the simulation
// manager's entity allocator).
#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/attribute_handler.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {

using TULM::Common::guid128_t;

// Objects of Base and its subclasses take their memory from the entity
// allocator: the simulation manager's while it installs one, the default
// allocator otherwise. Allocation failure is a null pointer.
class BaseAllocationPolicy {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void* operator new(std::size_t size, const KZ::TagValuePair& tags) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const KZ::TagValuePair& tags) noexcept;

  static KZ::Allocator::IAllocator* GetEntityAllocator();
  // Installed by the simulation manager (null: back to the default). Objects
  // must be freed to the allocator that made them, so it is changed only
  // while no such object lives.
  static void SetEntityAllocator(KZ::Allocator::IAllocator* allocator);
};

class Base : public PXD::CAttributeHandler, public PXD::CEventHandler, public SafeObj, public BaseAllocationPolicy {
 public:
  static constexpr std::uint32_t kClassId = 0xFFD2E5B1;  // "Base"
  static constexpr std::uint32_t kEventFlagBase = 0x2;   // bit 1 of the event handler's flags
  // The id of an object constructed without one.
  static constexpr guid128_t kDefaultInstanceId{0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};

  // Records the object under instanceId (or kDefaultInstanceId), with no packet.
  Base(const guid128_t* instanceId, std::uint32_t streamHandle);
  // Records the object under the packet's instance id and stream.
  explicit Base(const PXD::CAttributePacket& packet);
  // The weak pointers clear first, then the event handler part dies (sending
  // "iMsgOnDeleteEntity"), then the attribute handler part.
  ~Base() override;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleAttributesFromProxy(const PXD::CAttributePacket& packet) override;
  // Clears the event handler's active bit.
  void DeActivate() override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Sets out to this object's interface interfaceId and returns true, or
  // sets null and returns false; a class answers for its own id and
  // otherwise returns its base class's answer.
  virtual bool QueryInterface(std::uint32_t interfaceId, void*& out);
  virtual void LinkTick();
  virtual void UnLinkTick();

  // The class factory function of Base.
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  // h as a Base when it is one, else null.
  static Base* SafeCastToBasePtr(PXD::CAttributeHandler* h);
};

// The object's interface T when it answers for interfaceId, else null.
template <typename T>
T* _QueryInterface(Base* object, std::uint32_t interfaceId) {
  if (object == nullptr) return nullptr;
  void* out = nullptr;
  return object->QueryInterface(interfaceId, out) ? static_cast<T*>(out) : nullptr;
}

template <typename T>
const T* _QueryInterface(const Base* object, std::uint32_t interfaceId) {
  return _QueryInterface<T>(const_cast<Base*>(object), interfaceId);
}

// The object itself as T, without asking: for callers that know its type.
template <typename T>
T* _GetInterface(Base* object, std::uint32_t /*interfaceId*/) {
  return static_cast<T*>(object);
}

template <typename T>
const T* _GetInterface(const Base* object, std::uint32_t /*interfaceId*/) {
  return static_cast<const T*>(object);
}

}  // namespace TULM::Framework
