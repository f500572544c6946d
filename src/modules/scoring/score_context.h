#pragma once
// What a score event is about: the family, the inflictor's family, the
// damage type, the rank, the neighbourhood, whether the player caused it and
// the non-player character concerned. A plain value built on the stack from
// a character.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {

class Building;
}  // namespace TULM::Modules
namespace TULM::Vehicles {
class WhiteboxCar;
}  // namespace TULM::Vehicles
namespace TULM::Modules {

class ScoreContext {
 public:
  // Bits of m_flags.
  static constexpr std::uint32_t kFlagPlayerCaused = 0x1;
  static constexpr std::uint32_t kFlagUseInflictorFamily = 0x2;
  static constexpr std::uint32_t kFlagWoman = 0x4;

  explicit ScoreContext(std::uint32_t flags) : m_flags(static_cast<std::uint8_t>(flags)) {}
  ScoreContext(FamilyType family, std::uint32_t rank, FamilyType inflictorFamily, std::uint32_t flags)
      : m_FamilyType(family), m_InflictorFamilyType(inflictorFamily), m_rank(rank),
        m_flags(static_cast<std::uint8_t>(flags)) {}

  // ORs the flags in; the event is about the given family.
  ScoreContext& BuildFamilyContext(FamilyType family, std::uint32_t flags) {
    m_flags = static_cast<std::uint8_t>(m_flags | flags);
    m_FamilyType = family;
    return *this;
  }
  // The character's context, about the given family.
  ScoreContext& BuildFamilyContext(const Sentient& sentient, FamilyType family, std::uint32_t flags) {
    BuildContext(sentient, flags);
    m_FamilyType = family;
    return *this;
  }

  // ORs the flags in; the building's controlling family and neighbourhood.
  ScoreContext& BuildContext(const Building& building, std::uint32_t flags);
  // ORs the flags in; the character's family, the neighbourhood it stands
  // in and, for a non-player character, the character itself and its gender.
  ScoreContext& BuildContext(const Sentient& sentient, std::uint32_t flags);
  // The character's context, with the damage type of its last damage and
  // the family of whoever dealt it; player-caused when the player dealt it.
  ScoreContext& BuildDamageContext(const Sentient& sentient, std::uint32_t flags);
  // ORs the flags in; the car's controlling family and the neighbourhood it
  // stands in.
  ScoreContext& BuildContext(const Vehicles::WhiteboxCar& car, std::uint32_t flags);
  // The car's context, with its last damage's type and inflictor as for a
  // character.
  ScoreContext& BuildDamageContext(const Vehicles::WhiteboxCar& car, std::uint32_t flags);

  NPC* GetNPC() const { return m_pNPC.Get(); }

  FamilyType m_FamilyType = FAMILY_TYPE_NONE;
  FamilyType m_InflictorFamilyType = FAMILY_TYPE_NONE;
  WeaponUtils::DamageType m_damageType = static_cast<WeaponUtils::DamageType>(0);
  std::uint32_t m_rank = 0;
  NeighborhoodType m_neighborhoodType = NEIGHBORHOOD_NONE;
  std::uint8_t m_flags;
  SafePtr<NPC> m_pNPC;
};

}  // namespace TULM::Modules
