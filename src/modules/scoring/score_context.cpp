/*
 * Fills a score context from a building, a character or a car and returns the same object, so
 * calls can be chained. The caller's flags are merged into those already set. The damage builders
 * first run the plain one for the same subject, then add the damage type and the inflictor's
 * family.
 */
#include "modules/scoring/score_context.h"

#include "modules/buildings/building.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/damage_queries.h"

namespace TULM::Modules {

ScoreContext& ScoreContext::BuildContext(const Building& building, std::uint32_t flags) {
  m_flags = static_cast<std::uint8_t>(m_flags | flags);
  m_FamilyType = building.GetControllingFamily();
  m_neighborhoodType = building.GetNeighborhoodType();
  return *this;
}

ScoreContext& ScoreContext::BuildContext(const Sentient& sentient, std::uint32_t flags) {
  m_flags = static_cast<std::uint8_t>(m_flags | flags);
  m_FamilyType = sentient.m_familyType;
  m_rank = sentient.m_properties[1];
  // Without a manager the field keeps its earlier value, NEIGHBORHOOD_NONE on a fresh context.
  if (const NeighborhoodManager* neighborhoods = NeighborhoodManager::GetSingletonPtr())
    m_neighborhoodType = neighborhoods->FindNeighborhood(sentient.GetPosition());
  auto& asked = const_cast<Sentient&>(sentient);
  if (NPC* npc = Framework::_QueryInterface<NPC>(&asked, NPC::kInterfaceId)) {
    m_pNPC = npc;
    // Replaces the m_familyType stored above, so this must come after it.
    m_FamilyType = npc->GetEffectiveFamily(false);
    // Bits are only added: 0x1 becomes 0x5 here, and a caller's 0x4 stands whatever mFlags holds.
    if ((m_flags & kFlagWoman) == 0 && (npc->m_PXDflags.mFlags & 0x1u) != 0) m_flags |= kFlagWoman;
  }
  return *this;
}

ScoreContext& ScoreContext::BuildDamageContext(const Sentient& sentient, std::uint32_t flags) {
  BuildContext(sentient, flags);
  m_damageType = sentient.m_lastDamageRecord.m_type;
  // The flags are merged by now, so a caller passing kFlagPlayerCaused skips the lookup.
  if ((m_flags & kFlagPlayerCaused) == 0 && WeaponUtils::GetLastInflictorOfType(&sentient, Player::kInterfaceId) != nullptr)
    m_flags |= kFlagPlayerCaused;
  m_InflictorFamilyType = WeaponUtils::GetFamilyOfLastInflictor(sentient);
  return *this;
}

ScoreContext& ScoreContext::BuildContext(const Vehicles::WhiteboxCar& car, std::uint32_t flags) {
  m_flags = static_cast<std::uint8_t>(m_flags | flags);
  m_FamilyType = static_cast<FamilyType>(car.m_ControllingFamily);
  // Clears a rank left by an earlier build on this context.
  m_rank = 0;
  if (const NeighborhoodManager* neighborhoods = NeighborhoodManager::GetSingletonPtr())
    m_neighborhoodType = neighborhoods->FindNeighborhood(car.GetPosition());
  return *this;
}

ScoreContext& ScoreContext::BuildDamageContext(const Vehicles::WhiteboxCar& car, std::uint32_t flags) {
  BuildContext(car, flags);
  // The damage record and both inflictor queries use the car as a VehicleDamage.
  const Vehicles::VehicleDamage& damage = car;
  m_damageType = damage.m_lastDamageRecord.m_type;
  if ((m_flags & kFlagPlayerCaused) == 0 && WeaponUtils::GetLastInflictorOfType(&damage, Player::kInterfaceId) != nullptr)
    m_flags |= kFlagPlayerCaused;
  m_InflictorFamilyType = WeaponUtils::GetFamilyOfLastInflictor(damage);
  return *this;
}

}  // namespace TULM::Modules
