#pragma once
// Gangsters guarding a racket business: a list names the gangster to spawn
// for each family, and a proxy at the business spawns the one of whichever
// family controls it now and binds it to the building.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "modules/proxies/entity_proxy.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

class RacketNodeGangsterList : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("RacketNodeGangsterList");
  static constexpr unsigned int kNumEntries = 5;
  struct Entry {
    FamilyType family = FAMILY_TYPE_NONE;
    Common::guid128_t spawn{0, 0, 0, 0};
  };

  explicit RacketNodeGangsterList(const PXD::CAttributePacket& packet) : Base(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // The spawn id of the first entry of that family, or null.
  const Common::guid128_t* GetSpawnGUID(FamilyType family) const;

  Entry m_Entries[kNumEntries];
};

class RacketNodeGangsterProxy : public EntityProxy {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("RacketNodeGangsterProxy");
  static constexpr std::uint32_t kSpawnClassId = 0xBDA2CAC1;  // "Gangster"

  explicit RacketNodeGangsterProxy(const PXD::CAttributePacket& packet) : EntityProxy(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  bool ProxyResultIsValid(const PXD::CAttributeHandler* handler) const override;
  const Common::guid128_t* GetSpawnGUID() override;
  std::uint32_t GetClassIDToSpawn() const override { return kSpawnClassId; }

  Common::guid128_t m_BuildingGuid{0, 0, 0, 0};
  Common::guid128_t m_RacketNodeGuid{0, 0, 0, 0};
  Common::guid128_t m_GangsterListGuid{0, 0, 0, 0};

 private:
  // The answer outlives a list spawned only to give it.
  Common::guid128_t m_chosen{0, 0, 0, 0};
};

}  // namespace TULM::Modules
