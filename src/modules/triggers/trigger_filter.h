#pragma once
// Trigger volumes that only the right kind of toucher sets off: the player
// on foot or driving, NPCs, cars. A box or sphere volume fires its target
// message when an accepted entity enters it (or, with the trigger base's
// fire-on-exit option, when it leaves), with that entity as the payload.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/modules/logic/trigger.h"

namespace TULM::Modules {

class TriggerFilter : public Framework::Modules::TriggerBase {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TriggerFilter");
  // Commands of the section.
  static constexpr std::uint32_t kCmdFilterFlags = 0;
  static constexpr std::uint32_t kCmdEntityGUID = 1;
  static constexpr std::uint32_t kCmdTriggerFlags = 2;
  // m_TriggerFlags: dead entities count too.
  static constexpr std::uint16_t kTriggerFlagDeadToo = 0x0001;
  // m_FilterFlags: who may set the volume off.
  enum : std::uint16_t {
    kFilterAnything = 0x01,
    kFilterPlayerOnFoot = 0x02,
    kFilterPlayerWithVehicle = 0x04,
    kFilterNPCOnFoot = 0x08,
    kFilterNPCDriving = 0x10,
    kFilterAnyVehicle = 0x20,
    kFilterVehicleNotPlayers = 0x40,
  };
  static constexpr std::uint16_t kDefaultFilterFlags = kFilterPlayerOnFoot | kFilterPlayerWithVehicle;

  explicit TriggerFilter(const PXD::CAttributePacket& packet);
  ~TriggerFilter() override;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool Touch(Framework::Entity* entity, int type, const hkRootCdPoint& point) override;
  void TriggerTargets(Framework::Entity* entity) override;
  // Builds the shape, first giving a degenerate axis the smallest size.
  void UpdatePrimitive() override;
  // The smallest full size of a volume along an axis (metres).
  static constexpr float kMinShapeSize = 0.01f;

  // The entity that counts for the toucher (the vehicle being the toucher
  // seen as one, the driver that vehicle's), or null.
  Framework::Entity* Validate(Framework::Entity* toucher, Framework::Entity* vehicle, Framework::Entity* driver) const;

  std::uint16_t m_TriggerFlags = 0;
  Common::guid128_t m_EntityGUID{0, 0, 0, 0};
  std::uint16_t m_FilterFlags = kDefaultFilterFlags;

 protected:
  // Reads the trigger base's section, then this one's.
  void ReadFilterSections(const PXD::CAttributePacket& packet);
  bool IsAlive(const Framework::Entity* entity) const;
  // Whether the entity list named by m_EntityGUID holds the candidate or its vehicle.
  bool Listed(const Framework::Entity* candidate, const Framework::Entity* vehicle) const;
};

class TriggerBox : public TriggerFilter {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TriggerBox");
  explicit TriggerBox(const PXD::CAttributePacket& packet);
  ~TriggerBox() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
};

class TriggerSphere : public TriggerFilter {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TriggerSphere");
  explicit TriggerSphere(const PXD::CAttributePacket& packet);
  ~TriggerSphere() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
};

}  // namespace TULM::Modules
