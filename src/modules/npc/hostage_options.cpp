/*
 * Reads a hostage situation's settings from its attribute packet and ties it to level scripting by
 * messages. Construction sets the defaults, HandleAttributes replaces them command by command, and
 * HandleEvents acts on two linked names, one forcing the start and one allowing the release.
 * Shield and target stay plain ids until InitHostageParticipants looks them up. The send methods
 * skip a message that has no valid id.
 */
#include "modules/npc/hostage_options.h"

#include <limits>

#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

static_assert(HostageOptions::kClassId == Common::HashString_SDBM("HostageOptions"));

HostageOptions::HostageOptions(const PXD::CAttributePacket& packet) : Entity(packet, kEntityFlags) {
  m_shieldTarget.Invalidate();
  m_targetTarget.Invalidate();
  InitEndReason();
}

HostageOptions::~HostageOptions() {
  // These three ids are sent by this object and were registered without a link; the two names
  // below it listens for, so their release needs the object as well.
  Framework::Modules::ReleaseRegisteredId(m_startMsg);
  Framework::Modules::ReleaseRegisteredId(m_killMsg);
  Framework::Modules::ReleaseRegisteredId(m_shotBreakMsg);
  Framework::Modules::ReleaseLinkedId(*this, m_targetName);
  Framework::Modules::ReleaseLinkedId(*this, m_releaseHostageName);
  m_pShield = nullptr;
  m_pTarget = nullptr;
}

PXD::CAttributeHandler* HostageOptions::MakeNew(const PXD::CAttributePacket& packet) {
  return new HostageOptions(packet);
}

bool HostageOptions::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

void HostageOptions::InitEndReason() {
  // Indexed by end reason: kReasonEscape (0) gets kActionBreak, kReasonInterrupted (4) gets
  // kActionRelease, and the three between get kActionKill.
  for (int i = 0; i < kNumEndReasons; ++i) m_hostageEndActions[i] = kDefaultEndActions[i];
}

std::uint32_t HostageOptions::WholeSecondsToMs(float seconds) {
  const std::uint32_t whole = Common::SaturatingFloatToU32(seconds);
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The test comes before the multiplication, which could wrap: the limit is 4294967 s, so 5000000
  // s gives the largest u32. In the normal case 2.9 s counts as 2 and gives 2000 ms.
  return whole > kMax / 1000u ? kMax : whole * 1000u;
}

void HostageOptions::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const PXD::CAttributeCommand& c = *it;
    switch (c.GetCommandId()) {
      case kCmdTargetName:
        ReplaceLinkedMsg(m_targetName, c.GetAs_char_ptr());
        break;
      case kCmdReleaseHostageName:
        ReplaceLinkedMsg(m_releaseHostageName, c.GetAs_char_ptr());
        break;
      case kCmdStartMsg:
        PXD::CEventHandler::ReplaceRegisteredMsg(m_startMsg, c.GetAs_char_ptr());
        break;
      case kCmdShotBreakMsg:
        PXD::CEventHandler::ReplaceRegisteredMsg(m_shotBreakMsg, c.GetAs_char_ptr());
        break;
      case kCmdKillMsg:
        PXD::CEventHandler::ReplaceRegisteredMsg(m_killMsg, c.GetAs_char_ptr());
        break;
      case kCmdShieldTarget:
        m_shieldTarget = c.GetAs_PXDGUID();
        break;
      case kCmdTargetTarget:
        m_targetTarget = c.GetAs_PXDGUID();
        break;
      case kCmdMaxHoldTime:
        m_uiMaxHostageHoldTime = WholeSecondsToMs(c.GetAs_f32());
        // Any value below one second truncates to 0 as well, so 0.5 becomes 800000 ms, not 500.
        if (m_uiMaxHostageHoldTime == 0) m_uiMaxHostageHoldTime = kZeroHoldMs;
        break;
      case kCmdLoseShieldProb:
        m_fLoseShieldProb = c.GetAs_f32();
        break;
      case kCmdFarTargetDist:
        m_fFarTargetDist = c.GetAs_f32();
        break;
      case kCmdNearTargetDist:
        m_fNearTargetDist = c.GetAs_f32();
        break;
      case kCmdFarTime:
        m_uiHostageFarTime = WholeSecondsToMs(c.GetAs_f32());
        break;
      case kCmdShotTime:
        m_shotTime = WholeSecondsToMs(c.GetAs_f32());
        break;
      case kCmdBackawayDistance:
        m_backawayDistance = c.GetAs_f32();
        // Compares with the far distance read so far, 17 by default: a backaway of 20 then becomes
        // 16, while 17 itself is kept.
        if (m_backawayDistance > m_fFarTargetDist) m_backawayDistance = m_fFarTargetDist - 1.0f;
        break;
      default:
        break;  // commands above 13 are not this class's
    }
  }
  // Release waits for its message only while one is named: a name the data
  // replaced by none leaves it enabled.
  m_releaseEnabled = !m_releaseHostageName.IsValid();
}

void HostageOptions::HandleEvents(PXD::CMsg& msg) {
  // A message matched here is consumed and does not reach Entity.
  if (m_targetName.IsValid() && msg.IsMsg(m_targetName)) {
    m_forceStart = true;
    Framework::Modules::ReleaseLinkedId(*this, m_targetName);  // acts once
    return;
  }
  if (m_releaseHostageName.IsValid() && msg.IsMsg(m_releaseHostageName)) {
    m_releaseEnabled = true;
    Framework::Modules::ReleaseLinkedId(*this, m_releaseHostageName);
    return;
  }
  Entity::HandleEvents(msg);
}

void HostageOptions::InitHostageParticipants() {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  auto resolve = [sim](const Common::guid128_t& id, SafePtr<Sentient>& out) {
    // A clear id leaves the pointer as it was; an id that finds nothing, or something other than a
    // Sentient, sets it to null.
    if (id.IsClear()) return;
    PXD::CAttributeHandler* found = sim != nullptr ? sim->Find(id) : nullptr;
    Sentient* sentient = nullptr;
    if (found == nullptr || !Framework::SimManager::QueryEntityInterface(found, Sentient::kInterfaceId, sentient))
      sentient = nullptr;
    out = sentient;
  };
  resolve(m_shieldTarget, m_pShield);
  resolve(m_targetTarget, m_pTarget);
}

void HostageOptions::SendEventStart() {
  if (m_startMsg.IsValid()) PXD::SendMsg(m_startMsg);
}

void HostageOptions::SendDelayed(const PXD::CEventId& id) {
  if (!id.IsValid()) return;
  // Shot break and kill go out 0.1 s late through the scheduler and are dropped without one; the
  // start message is sent at once.
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->SendDelayedMsgToEventHandler(id, nullptr, kScriptMsgDelaySeconds, nullptr, 0);
}

void HostageOptions::SendEventShotBreak() { SendDelayed(m_shotBreakMsg); }

void HostageOptions::SendEventKill() { SendDelayed(m_killMsg); }

}  // namespace TULM::Modules
