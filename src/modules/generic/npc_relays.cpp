/*
 * Three placed objects are set up by attribute packets and later act on a character or car when
 * their message arrives. NPCActionMessageRelay leaves the relaying to MessageRelayBase and
 * supplies only the payload, in BuildDataMessage. NPCChangeGuardObject and SetInvulnerability
 * react in their own HandleEvents and look their target up at that moment through FindLive. A
 * target that cannot be found then makes the message do nothing.
 */
#include "modules/generic/npc_relays.h"

#include <new>

#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/placement_matrix.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

namespace {

namespace FM = Framework::Modules;

// Looks the id up at each use instead of keeping a pointer, since the entity may come or go
// between messages. The result is null for a clear id or when no simulation manager exists, so
// callers must test what their interface query returns.
Framework::Base* FindLive(const Common::guid128_t& id) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  return sim != nullptr && !id.IsClear() ? sim->FindBase(id) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// NPCActionMessageRelay

NPCActionMessageRelay::NPCActionMessageRelay(const PXD::CAttributePacket& packet) : MessageRelayBase(packet) {
  // Ties the output message to the type name of its payload. BuildDataMessage must keep creating
  // that same type.
  PXD::CEventHandler::RegisterMsg(m_outputMessage, "iMsgNPCActionRequest", "NPCActionRequestData*");
}

NPCActionMessageRelay::~NPCActionMessageRelay() = default;

PXD::CAttributeHandler* NPCActionMessageRelay::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCActionMessageRelay(packet);
}

bool NPCActionMessageRelay::QueryInterface(std::uint32_t interfaceId, void*& out) {
  return MessageRelayBase::QueryInterface(interfaceId, out);
}

// The listed actions need somebody to carry them out; every other value, FLEE included, gives
// false. A new combat action has to be added here, or HandleAttributes will keep a relay that has
// neither target nor group.
bool NPCActionMessageRelay::NeedsReceiver(eNPCActionMessages action) {
  switch (action) {
    case eNPCActionMessages_FIGHT_TO_DEATH:
    case eNPCActionMessages_FIGHT_TO_STUN:
    case eNPCActionMessages_TAKEHOSTAGE:
    case eNPCActionMessages_START_COMBAT:
    case eNPCActionMessages_FIGHT_TO_DEATH_OVERRIDE: return true;
    default: return false;
  }
}

void NPCActionMessageRelay::HandleAttributes(const PXD::CAttributePacket& packet) {
  MessageRelayBase::HandleAttributes(packet);
  // The receiver check has to wait for the end of this loop, because action, target and group are
  // separate commands and may come in any order. START_COMBAT with a clear target and no group
  // deletes the relay, while the same settings with FLEE keep it.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdInputMessage: SetInputMessage(it->GetAs_char_ptr()); break;
      case kCmdAction: m_eAction = static_cast<eNPCActionMessages>(it->GetAs_u32()); break;
      case kCmdActionTimer: m_fActionTimer = it->GetAs_f32(); break;
      case kCmdGroupName: SetGroupName(it->GetAs_char_ptr()); break;
      case kCmdTarget: m_targetGUID = it->GetAs_PXDGUID(); break;
      case kCmdDataEntity: m_dataEntityID = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
  // A fight with nobody to receive it is no use.
  if (m_targetGUID.IsClear() && m_GroupID == kNoGroup && NeedsReceiver(m_eAction)) PXD::CEventHandler::Delete(this);
}

Framework::IMsgData* NPCActionMessageRelay::BuildDataMessage() {
  auto* data = new (std::nothrow) NPCActionRequestData;
  // A failed allocation gives null here instead of an exception, so null is a possible result of
  // this method.
  if (data == nullptr) return nullptr;
  data->m_eAction = m_eAction;
  data->m_fTimer = m_fActionTimer;
  // The payload's target is the data entity, the one the action is about. m_targetGUID is the
  // receiver being asked and is used here only for the log.
  data->m_spTarget = SafePtr<Framework::Entity>(GetDataEntity());
  Framework::SimManager::ReportChannel().Print("NPCActionMessageRelay %08X: asks %08X for action %u\n",
                                               GetInstanceId().m_data[3], m_targetGUID.m_data[3],
                                               static_cast<unsigned int>(m_eAction));
  return data;
}

// ---------------------------------------------------------------------------
// NPCChangeGuardObject

NPCChangeGuardObject::~NPCChangeGuardObject() { FM::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* NPCChangeGuardObject::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCChangeGuardObject(packet);
}

void NPCChangeGuardObject::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ZwMatrix placement;
  // The object's own placement is the guard point. When no matrix is read, m_pos keeps its earlier
  // value.
  if (FM::ReadPlacementMatrix(packet, placement, true)) m_pos = placement.pos;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: FM::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      // The command says soft and the field says hard, so the value is inverted: 0 gives a hard
      // tether, anything else a soft one.
      case kCmdSoftTether: m_bHardTether = it->GetAs_u32() == 0; break;
      case kCmdCombatNPC: m_CombatNPCGUID = it->GetAs_PXDGUID(); break;
      case kCmdGuardObject: m_guardObjectGUID = it->GetAs_PXDGUID(); break;
      case kCmdRadius: {
        const float r = it->GetAs_f32();
        // Kept squared, so a radius of 5 becomes 25. The marker must go in as it is: -1 squared
        // would be 1 and pass for a real range.
        m_fRadiusSqred = r == kKeepRange ? r : r * r;
        break;
      }
      default: break;
    }
  }
}

// Finds the NPC and the optional guard entity, settles the squared range, then hands everything to
// SetTether. A guard that is unset or not found goes in as null beside m_pos, but without the NPC
// nothing is changed.
void NPCChangeGuardObject::ChangeGuard() {
  auto* npc = Framework::_QueryInterface<CombatNPC>(FindLive(m_CombatNPCGUID), CombatNPC::kInterfaceId);
  Framework::Entity* guard = nullptr;
  if (!m_guardObjectGUID.IsClear())
    guard = Framework::_QueryInterface<Framework::Entity>(FindLive(m_guardObjectGUID), Framework::Entity::kClassId);
  if (npc == nullptr) return;
  auto* knowledge = static_cast<CombatKnowledge*>(npc->m_pKnowledge);
  float rangeSq = m_fRadiusSqred;
  if (knowledge != nullptr) {
    CombatControl& control = knowledge->GetCombatControl();
    if (!control.TestFlag(CombatControl::kTetheredGuard)) control.SetFlag(CombatControl::kTetheredGuard, true);
    // The marker is replaced by the NPC's present guard range, which must be read before SetTether
    // is given a new one. A radius of 5 skips this and passes 25.
    if (rangeSq == kKeepRange) rangeSq = control.GetGuardRangeSquared();
  }
  npc->SetTether(rangeSq, m_pos, guard, m_bHardTether);
  Framework::SimManager::ReportChannel().Print("NPCChangeGuardObject %08X: %08X guards (%.2f, %.2f, %.2f)%s\n",
                                               GetInstanceId().m_data[3], m_CombatNPCGUID.m_data[3],
                                               static_cast<double>(m_pos.x), static_cast<double>(m_pos.y),
                                               static_cast<double>(m_pos.z), m_bHardTether ? "" : ", soft");
}

void NPCChangeGuardObject::HandleEvents(PXD::CMsg& msg) {
  // An unset id is not compared, so the object stays idle until a message name has been linked.
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    ChangeGuard();
    return;
  }
  Base::HandleEvents(msg);
}

// ---------------------------------------------------------------------------
// SetInvulnerability

SetInvulnerability::~SetInvulnerability() {
  // Both ids were linked through RelinkMsg, so both links are given back here.
  FM::ReleaseLinkedId(*this, m_invulnerable);
  FM::ReleaseLinkedId(*this, m_vulnerable);
}

PXD::CAttributeHandler* SetInvulnerability::MakeNew(const PXD::CAttributePacket& packet) {
  return new SetInvulnerability(packet);
}

void SetInvulnerability::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTarget: m_targetGUID = it->GetAs_PXDGUID(); break;
      case kCmdInvulnerable: FM::RelinkMsg(*this, m_invulnerable, it->GetAs_char_ptr()); break;
      case kCmdVulnerable: FM::RelinkMsg(*this, m_vulnerable, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

// Sentient is tried first and the car only when that query fails; each type has its own flag
// constant. Any other target, or none, returns before the log, so a printed line means that a flag
// was written.
void SetInvulnerability::Apply(bool invulnerable) {
  Framework::Base* target = FindLive(m_targetGUID);
  if (auto* s = Framework::_QueryInterface<Sentient>(target, Sentient::kInterfaceId)) {
    s->SetGameplayFlag(SENTIENT_FLAG_ISINVULNERABLE, invulnerable);
  } else if (auto* car = Framework::_QueryInterface<Vehicles::WhiteboxCar>(target, Vehicles::WhiteboxCar::kClassId)) {
    car->SetGameplayFlag(Vehicles::VEHICLE_FLAG_ISINVULNERABLE, invulnerable);
  } else {
    return;
  }
  Framework::SimManager::ReportChannel().Print("SetInvulnerability %08X: %08X %s\n", GetInstanceId().m_data[3],
                                               m_targetGUID.m_data[3], invulnerable ? "invulnerable" : "vulnerable");
}

void SetInvulnerability::HandleEvents(PXD::CMsg& msg) {
  // If both names are the same message, this test wins and the target can only be made
  // invulnerable.
  if (!m_invulnerable.IsNull() && msg.IsMsg(m_invulnerable)) {
    Apply(true);
    return;
  }
  if (!m_vulnerable.IsNull() && msg.IsMsg(m_vulnerable)) {
    Apply(false);
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
