#pragma once
// A filtered volume that hurts whatever sets it off (dead bodies too), or
// removes it.
#include <cstdint>

#include "foundation/hash.h"
#include "modules/triggers/trigger_filter.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {

class TriggerHurt : public TriggerFilter {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TriggerHurt");
  static_assert(kClassId == 0xF26BB307);
  enum : std::uint32_t { kCmdDamageAmount = 0, kCmdDamageType = 1, kCmdDamageLevel = 2, kCmdHurtFlags = 3 };
  // m_triggerHurtFlags.
  static constexpr std::uint32_t kHurtFlagRemove = 0x1;
  static constexpr std::uint32_t kHurtFlagNoPainReaction = 0x2;
  static constexpr std::uint32_t kHurtFlagNonLethal = 0x4;

  explicit TriggerHurt(const PXD::CAttributePacket& packet);
  ~TriggerHurt() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // Removes or hurts the entity the volume fired for.
  void Hurt(Framework::Entity* entity);

  float m_damageAmount = 10.0f;
  WeaponUtils::DamageType m_damageType = WeaponUtils::DAMAGE_TYPE_NONE;
  WeaponUtils::DamageLevel m_damageLevel = WeaponUtils::DAMAGE_LEVEL_UNDEF;
  std::uint32_t m_triggerHurtFlags = 0;
};

}  // namespace TULM::Modules
