#pragma once
// Spawn lists: placed tables of template ids (attribute packets that can be
// spawned). EntityList holds the table; the placed kinds and the list
// choosers fix its capacity.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"

namespace TULM::Modules {

class GenericList : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0xDA827575;  // "GenericList"

  explicit GenericList(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~GenericList() override = default;

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  virtual const Common::guid128_t* GetSpawnGUID() const { return nullptr; }
};

class EntityList : public GenericList {
 public:
  static constexpr std::uint32_t kClassId = 0x63C72601;  // "EntityList"

  explicit EntityList(const PXD::CAttributePacket& packet) : GenericList(packet) {}
  ~EntityList() override;

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // A random used entry; null when empty.
  const Common::guid128_t* GetSpawnGUID() const override;

  // A zero-filled table of n entries (none used); false, nothing changed,
  // when it cannot be allocated.
  bool SetSize(int n);
  bool AddEntry(const Common::guid128_t* g);
  // Stores at i (false at or beyond the capacity) and raises the used count
  // to i + 1; entries skipped over stay clear.
  bool AddEntryAtIndex(const Common::guid128_t* g, int i);
  const Common::guid128_t* GetSpawnGUID_ByIndex(int i) const;
  bool FindEntry(const Common::guid128_t* g) const;

  std::int32_t m_Num = 0;
  std::int32_t m_Size = 0;
  Common::guid128_t* mp_GUIDs = nullptr;
};

// The placed kinds: a table of fixed capacity filled from the list's own
// section, every command an id, all-zero ids skipped, ids past the capacity
// dropped.
class PlacedEntityList : public EntityList {
 public:
  PlacedEntityList(const PXD::CAttributePacket& packet, std::uint32_t sectionId, int capacity);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

 private:
  std::uint32_t m_sectionId;
};

class NPCList : public PlacedEntityList {
 public:
  static constexpr std::uint32_t kClassId = 0xD34D4D9F;  // "NPCList"
  static constexpr int kCapacity = 26;
  explicit NPCList(const PXD::CAttributePacket& packet) : PlacedEntityList(packet, kClassId, kCapacity) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
};

class VehicleList : public PlacedEntityList {
 public:
  static constexpr std::uint32_t kClassId = 0xB4FCBB2A;  // "VehicleList"
  static constexpr int kCapacity = 13;
  explicit VehicleList(const PXD::CAttributePacket& packet) : PlacedEntityList(packet, kClassId, kCapacity) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
};

class WhiteboxCarList : public PlacedEntityList {
 public:
  static constexpr std::uint32_t kClassId = 0x88DAF5F0;  // "WhiteboxCarList"
  static constexpr int kCapacity = 10;
  explicit WhiteboxCarList(const PXD::CAttributePacket& packet) : PlacedEntityList(packet, kClassId, kCapacity) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
};

static_assert(GenericList::kClassId == Common::HashString_SDBM("GenericList"));
static_assert(EntityList::kClassId == Common::HashString_SDBM("EntityList"));
static_assert(NPCList::kClassId == Common::HashString_SDBM("NPCList"));
static_assert(VehicleList::kClassId == Common::HashString_SDBM("VehicleList"));
static_assert(WhiteboxCarList::kClassId == Common::HashString_SDBM("WhiteboxCarList"));

}  // namespace TULM::Modules
