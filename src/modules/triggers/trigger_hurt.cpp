/*
 * Turns the volume's own trigger message into harm for the entity it carries. HandleEvents unpacks
 * the entity from iMsgTrigger, and Hurt either deletes it or sends it a damage message built from
 * the attributes. Which touchers count is left to the inherited filter.
 */
#include "modules/triggers/trigger_hurt.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "modules/player/player.h"
#include "platform/debug/debug_channel.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules {

TriggerHurt::TriggerHurt(const PXD::CAttributePacket& packet) : TriggerFilter(packet) {}

TriggerHurt::~TriggerHurt() = default;

PXD::CAttributeHandler* TriggerHurt::MakeNew(const PXD::CAttributePacket& packet) { return new TriggerHurt(packet); }

bool TriggerHurt::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return TriggerBase::QueryInterface(interfaceId, out);
}

void TriggerHurt::HandleAttributes(const PXD::CAttributePacket& packet) {
  // This can overwrite m_TriggerFlags whole, so the dead-too bit is or-ed in afterwards: a section
  // value of 0 still ends as 1.
  ReadFilterSections(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdDamageAmount: m_damageAmount = it->GetAs_f32(); break;
      case kCmdDamageType: m_damageType = static_cast<WeaponUtils::DamageType>(it->GetAs_u32()); break;
      case kCmdDamageLevel: m_damageLevel = static_cast<WeaponUtils::DamageLevel>(it->GetAs_u32()); break;
      case kCmdHurtFlags: m_triggerHurtFlags = it->GetAs_u32(); break;
      default: break;
    }
  }
  // A hurt volume acts on dead bodies too.
  m_TriggerFlags |= kTriggerFlagDeadToo;
}

void TriggerHurt::Hurt(Framework::Entity* entity) {
  if (entity == nullptr) return;
  // Removal comes before the IsDamageable test, so entities that cannot be damaged are deleted
  // too.
  if ((m_triggerHurtFlags & kHurtFlagRemove) != 0) {
    // Deleting the local player would leave the level without one: he is
    // hurt instead.
    if (entity != GetFirstPlayer()) {
      PXD::CEventHandler::Delete(entity);
      return;
    }
    Framework::SimManager::ReportChannel().Print("TriggerHurt: the local player is hurt, not removed\n");
  }
  if (!entity->IsDamageable()) return;
  WeaponUtils::DamageData damage;
  damage.m_inflictor = SafePtr<Framework::Entity>(this);
  // Both places are the volume's own position, not the point of contact.
  damage.m_inflictorLocation = GetTriggerMatrix().pos;
  damage.m_origin = GetTriggerMatrix().pos;
  damage.m_amount = m_damageAmount;
  damage.m_type = m_damageType;
  damage.m_level = m_damageLevel;
  // Stamped like every other hurt: readers ask how long ago a blow landed,
  // and a record of time 0 would count as dealt at the level's start.
  damage.m_time = Time::g_simTimeElapsedMSec;
  // Or-ed in, so flags that DamageData starts with are kept.
  if ((m_triggerHurtFlags & kHurtFlagNoPainReaction) != 0)
    damage.m_damageFlags.mFlags |= WeaponUtils::DamageData::kFlagNoPainReaction;
  if ((m_triggerHurtFlags & kHurtFlagNonLethal) != 0)
    damage.m_damageFlags.mFlags |= WeaponUtils::DamageData::kFlagNonLethal;
  Framework::SimManager::ReportChannel().Print("TriggerHurt %08X: hurts %08X for %.2f\n", GetInstanceId().m_data[3],
                                               entity->GetInstanceId().m_data[3], static_cast<double>(m_damageAmount));
  // The message points at the record on this stack, so a receiver that needs it later must copy
  // it.
  PXD::CMsg msg(WeaponUtils::iMsgDamage, &damage);
  PXD::CEventHandler::SendMsgToEventHandler(msg, entity);
}

void TriggerHurt::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(iMsgTrigger)) {
    // The cast is unchecked: whoever sends iMsgTrigger here must attach a BasePtrMsgData or
    // nothing. With no payload, or a base that is not an Entity, nobody is hurt, and the base
    // handler still runs.
    if (auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData))
      Hurt(Framework::_QueryInterface<Framework::Entity>(data->GetBase(), Framework::Entity::kClassId));
  }
  TriggerBase::HandleEvents(msg);
}

}  // namespace TULM::Modules
