#pragma once
// The stand-in for a placed class whose own code is not in the program yet.
// It is a Base that reads nothing from its packet: it is recorded under the
// packet's instance id and stream like any placed object, answers Find, takes
// part in post-spawn initialisation and is deleted with its stream or group.
// The class registration table registers it under each class name that has
// no class of its own; a real class takes over its name there.
//
// Each class's creation function takes its memory from one of three places
// (the entity allocator, or the general heap with or without 16-byte
// alignment); the placeholder of a class does the same, so the memory
// accounting of a level does not change when the real class arrives.
#include <cstddef>
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM {

// Where a creation function takes the object's memory.
enum class EntityMemory : std::uint8_t {
  kEntityAllocator,  // the framework's allocation policy (the common form)
  kHeapAligned16,    // the general heap, aligned to 16 bytes
  kHeap,             // the general heap
};

class PlaceholderEntity : public Framework::Base {
 public:
  // Answered by QueryInterface, so callers can tell a stand-in from a real object.
  static constexpr std::uint32_t kInterfaceId = TULM::Common::HashString_SDBM("PlaceholderEntity");

  ~PlaceholderEntity() override;

  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // The class the packet asked for (the name hash of its name).
  std::uint32_t GetClassId() const { return m_classId; }
  // The registered name of that class; "" when it is not registered.
  const char* GetClassName() const;
  bool IsPostSpawnInitialized() const { return m_postSpawnInitialized; }
  // Post-spawn initialisations placeholders have received in this run.
  static inline std::uint32_t s_postSpawnCount = 0;

  // The object as a placeholder, or null when it is another class.
  static PlaceholderEntity* Cast(Framework::Base* object);

 protected:
  explicit PlaceholderEntity(const PXD::CAttributePacket& packet);

 private:
  PXD::CEventId m_idPostSpawnInitialize;
  std::uint32_t m_classId;
  bool m_postSpawnInitialized = false;
};

// The placeholder whose memory comes from kMemory; its creation function is
// what the registration table registers.
template <EntityMemory kMemory>
class PlaceholderEntityIn final : public PlaceholderEntity {
 public:
  explicit PlaceholderEntityIn(const PXD::CAttributePacket& packet) : PlaceholderEntity(packet) {}

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Null when the allocation failed; nothing is constructed then.
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
};

extern template class PlaceholderEntityIn<EntityMemory::kEntityAllocator>;
extern template class PlaceholderEntityIn<EntityMemory::kHeapAligned16>;
extern template class PlaceholderEntityIn<EntityMemory::kHeap>;

}  // namespace TULM
