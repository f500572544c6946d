/*
 * Two message-driven objects that look up the active checkpoint mission when their message arrives
 * and keep no pointer to it. HandleAttributes links an input message by name, and HandleEvents
 * compares incoming messages with that id. One object hands its failure text to the mission or
 * respawns the player; the other passes the message's data on under a success or a failure id. The
 * destructors release the names that HandleAttributes took.
 */
#include "modules/missions/mission_tests.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/missions/mission_manager.h"
#include "modules/player/player.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

QualifiedFailure::~QualifiedFailure() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

void QualifiedFailure::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case 1: m_failureStringKey = it->GetAs_u32(); break;
      default: break;
    }
  }
}

void QualifiedFailure::HandleEvents(PXD::CMsg& msg) {
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    const MissionManager* missions = MissionManager::GetSingletonPtr();
    CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
    // With no active checkpoint mission the message is still consumed, and neither a failure nor a
    // respawn follows.
    if (mission == nullptr) return;
    if (mission->ShouldReturnOnFailure()) {
      mission->RequestFail(m_failureStringKey);
    } else if (Player* player = GetFirstPlayer()) {
      MissionReportChannel().Print("Missions: a failure outside a checkpoint: the player goes to hospital\n");
      player->Respawn(PLAYER_SPAWN_HOSPITAL, false);
    }
    return;
  }
  Base::HandleEvents(msg);
}

TestActiveMission::~TestActiveMission() {
  Framework::Modules::ReleaseLinkedId(*this, m_inputTargetName);
  Framework::Modules::ReleaseRegisteredId(m_successOutputTargetName);
  Framework::Modules::ReleaseRegisteredId(m_failOutputTargetName);
}

void TestActiveMission::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: Framework::Modules::RelinkMsg(*this, m_inputTargetName, it->GetAs_char_ptr()); break;
      case 1: Framework::Modules::ReplaceRegistration(m_successOutputTargetName, it->GetAs_char_ptr()); break;
      case 2: Framework::Modules::ReplaceRegistration(m_failOutputTargetName, it->GetAs_char_ptr()); break;
      case 3: m_missionToTest = it->GetAs_PXDGUID(); break;
      case 4: m_missionTests = it->GetAs_u32(); break;
      default: break;
    }
  }
  // With no test bit set there is nothing to decide, so the object deletes itself. The call has to
  // stay last, because nothing may use the object after it.
  if (m_missionTests == 0) PXD::CEventHandler::Delete(this);
}

bool TestActiveMission::Passes() const {
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* active = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  if (active == nullptr) return false;
  if ((m_missionTests & TEST_MISSION_IS_ACTIVE) != 0) {
    const Mission* tested = missions->FindMission(m_missionToTest);
    // An id that no registered mission has passes this test; only a registered mission other than
    // the active one fails it.
    if (tested != nullptr && tested != active) return false;
  }
  // Each test counts only when its bit is set: with m_missionTests at 1 saving is not looked at,
  // with 3 both conditions must hold.
  return (m_missionTests & TEST_MISSION_SAVE_IS_ALLOWED) == 0 || active->IsSafeHouseSaveAllowed();
}

void TestActiveMission::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (m_inputTargetName.IsNull() || !msg.IsMsg(m_inputTargetName)) return;
  const bool passes = Passes();
  MissionReportChannel().Print("Missions: the active mission test %s\n", passes ? "passes" : "fails");
  const PXD::CEventId& out = passes ? m_successOutputTargetName : m_failOutputTargetName;
  if (!out.IsNull()) PXD::SendMsg(out, msg.pData);
}

}  // namespace TULM::Modules
