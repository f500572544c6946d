#include "modules/scoring/score_context.h"

#include "modules/buildings/building.h"
#include "modules/player/player.h"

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
  if (const NeighborhoodManager* neighborhoods = NeighborhoodManager::GetSingletonPtr())
    m_neighborhoodType = neighborhoods->FindNeighborhood(sentient.GetPosition());
  auto& asked = const_cast<Sentient&>(sentient);
  if (NPC* npc = Framework::_QueryInterface<NPC>(&asked, NPC::kInterfaceId)) {
    m_pNPC = npc;
    if ((m_flags & kFlagWoman) == 0 && (npc->m_PXDflags.mFlags & 0x1u) != 0) m_flags |= kFlagWoman;
  }
  return *this;
}

ScoreContext& ScoreContext::BuildDamageContext(const Sentient& sentient, std::uint32_t flags) {
  BuildContext(sentient, flags);
  const WeaponUtils::DamageData& last = sentient.m_lastDamageRecord;
  m_damageType = last.m_type;
  Framework::Entity* inflictor = last.m_inflictor.Get();
  if ((m_flags & kFlagPlayerCaused) == 0 && inflictor != nullptr &&
      Framework::_QueryInterface<Player>(inflictor, Player::kInterfaceId) != nullptr)
    m_flags |= kFlagPlayerCaused;
  if (const Sentient* by = inflictor != nullptr
                               ? Framework::_QueryInterface<Sentient>(inflictor, Sentient::kInterfaceId)
                               : nullptr)
    m_InflictorFamilyType = by->m_familyType;
  return *this;
}

}  // namespace TULM::Modules
