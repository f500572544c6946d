/*
 * Compares, while active, the squared distance between two entities with a squared radius on each
 * running tick, and fires when the chosen side of the radius holds. Firing takes two steps: Test
 * schedules a private message to the watcher itself after the delay, and HandleEvents spends the
 * count and sends the target message when it arrives. The activate and deactivate messages only
 * flip the option bit that Test reads first.
 */
#include "modules/triggers/trigger_distance.h"

#include "framework/toolkits/time/time_toolkit.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"

namespace TULM::Modules {

namespace FM = Framework::Modules;

TriggerDistance::TriggerDistance(const PXD::CAttributePacket& packet) : Base(packet) {
  PXD::CEventHandler::RegisterMsg(iMsgDistanceTrigger, "iMsgDistanceTrigger");
  LinkMsg(iMsgDistanceTrigger);
  LinkMsg(PXD::iMsgRunningTick);
}

TriggerDistance::~TriggerDistance() {
  while (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  while (IsLinked(iMsgDistanceTrigger)) UnLinkMsg(iMsgDistanceTrigger);
  if (!iMsgDistanceTrigger.IsNull()) PXD::CEventHandler::UnRegisterMsg(iMsgDistanceTrigger);
  FM::ReleaseLinkedId(*this, m_activate);
  FM::ReleaseLinkedId(*this, m_deactivate);
  FM::ReleaseRegisteredId(m_target);
  FM::ReleaseRegisteredId(m_targetName);
}

PXD::CAttributeHandler* TriggerDistance::MakeNew(const PXD::CAttributePacket& packet) {
  return new TriggerDistance(packet);
}

void TriggerDistance::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTarget1: m_target1EntityGUID = it->GetAs_PXDGUID(); break;
      case kCmdTarget2: m_target2EntityGUID = it->GetAs_PXDGUID(); break;
      case kCmdActivate: FM::RelinkMsg(*this, m_activate, it->GetAs_char_ptr()); break;
      case kCmdDeactivate: FM::RelinkMsg(*this, m_deactivate, it->GetAs_char_ptr()); break;
      case kCmdTarget: FM::ReplaceRegistration(m_target, it->GetAs_char_ptr()); break;
      case kCmdRadius: {
        // Squared once here so that Test needs no root: a radius of 5 is kept as 25, and the
        // default 100 stands for 10.
        const float r = it->GetAs_f32();
        m_radiusSq = r * r;
        break;
      }
      case kCmdDelay: m_delay = it->GetAs_f32(); break;
      case kCmdCount: m_count = it->GetAs_s32(); break;
      case kCmdOptions: m_options = it->GetAs_u32(); break;
      case kCmdWait: m_wait = it->GetAs_f32(); break;
      default: break;
    }
  }
}

void TriggerDistance::Test() {
  if ((m_options & kOptionActive) == 0) return;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Zero means not fired yet. The wait is in seconds, the clock in milliseconds: with a wait of
  // 0.2, a firing at 1000 blocks a test at 1150 (0.15 s) but not one at 1250. The wait runs from
  // scheduling, not from delivery.
  if (m_lastActivationTime != 0 && m_lastActivationTime != now &&
      static_cast<float>(now - m_lastActivationTime) * 0.001f < m_wait)
    return;
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return;
  Framework::Base* a = sim->FindBase(m_target1EntityGUID);
  Framework::Base* b = sim->FindBase(m_target2EntityGUID);
  if (a == nullptr || b == nullptr) return;
  m_pTarget1Entity = SafePtr<Framework::Entity>(Framework::_QueryInterface<Framework::Entity>(a, Framework::Entity::kClassId));
  m_pTarget2Entity = SafePtr<Framework::Entity>(Framework::_QueryInterface<Framework::Entity>(b, Framework::Entity::kClassId));
  const Framework::Entity* e1 = m_pTarget1Entity.Get();
  const Framework::Entity* e2 = m_pTarget2Entity.Get();
  if (e1 == nullptr || e2 == nullptr) return;
  const ZwV3d p1 = e1->GetPosition();
  const ZwV3d p2 = e2->GetPosition();
  const float dx = p1.x - p2.x, dy = p1.y - p2.y, dz = p1.z - p2.z;
  // Both comparisons are strict: offsets of 3, 4 and 0 give 25, which with radius 5 fires neither
  // way.
  const float d2 = dx * dx + dy * dy + dz * dz;
  // Comparisons with a NaN radius are false: such a watcher never fires.
  const bool fire = (m_options & kOptionCloser) != 0 ? d2 < m_radiusSq : d2 > m_radiusSq;
  if (!fire) return;
  m_lastActivationTime = now;
  FM::ScheduleMsg(iMsgDistanceTrigger, this, m_delay, nullptr, 0);
}

void TriggerDistance::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Test();
  } else if (msg.IsMsg(iMsgDistanceTrigger)) {
    Framework::SimManager::ReportChannel().Print("TriggerDistance %08X: fires\n", GetInstanceId().m_data[3]);
    // A count of 2 falls to 1, then to 0 and deletes the watcher; a starting count of 0 or less
    // never runs out. m_target and the base handler are used after this call, so the object must
    // outlive it.
    if (m_count > 0 && --m_count == 0) PXD::CEventHandler::Delete(this);
    if (!m_target.IsNull()) PXD::SendMsg(m_target);
  } else if (!m_activate.IsNull() && msg.IsMsg(m_activate)) {
    m_options |= kOptionActive;
  } else if (!m_deactivate.IsNull() && msg.IsMsg(m_deactivate)) {
    // A message already scheduled still fires, since its branch does not look at this bit.
    m_options &= ~kOptionActive;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
