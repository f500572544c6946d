/*
 * Ties placed objects to the score keeper through messages. HandleAttributes turns packet commands
 * into message links and score hashes, HandleEvents acts when a linked message arrives, and the
 * destructors give the ids back. A watcher registers itself with the keeper on activation; new
 * values then come back through SetScoreValue, which measures each against the last one seen and
 * may send a message of its own.
 */
#include "modules/scoring/score_watcher_entity.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

using Framework::Modules::ReleaseLinkedId;
using Framework::Modules::ReleaseRegisteredId;
using Framework::Modules::RelinkMsg;
using Framework::Modules::ReplaceRegistration;

ExecuteScoreEvent::ExecuteScoreEvent(const PXD::CAttributePacket& packet) : Base(packet) {}

ExecuteScoreEvent::~ExecuteScoreEvent() { ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* ExecuteScoreEvent::MakeNew(const PXD::CAttributePacket& packet) {
  return new ExecuteScoreEvent(packet);
}

void ExecuteScoreEvent::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 0) RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
    if (it->GetCommandId() == 1) m_hashedScoreEventName = it->GetAs_u32();
  }
}

void ExecuteScoreEvent::HandleEvents(PXD::CMsg& msg) {
  // The null test comes first because an unset name has no id to compare. A matching message ends
  // here, even without a keeper, and does not reach Base.
  if (m_targetName.pEventId != nullptr && msg.IsMsg(m_targetName)) {
    if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(m_hashedScoreEventName);
    return;
  }
  Base::HandleEvents(msg);
}

ScoreWatcherEntity::ScoreWatcherEntity(const PXD::CAttributePacket& packet) : Base(packet) {}

// Deactivation comes first, so that the keeper is told to drop its pointer before the object goes.
ScoreWatcherEntity::~ScoreWatcherEntity() {
  Deactivate();
  ReleaseLinkedId(*this, m_msgActivate);
  ReleaseLinkedId(*this, m_msgDeactivate);
  ReleaseRegisteredId(m_msgValueChanged);
}

PXD::CAttributeHandler* ScoreWatcherEntity::MakeNew(const PXD::CAttributePacket& packet) {
  return new ScoreWatcherEntity(packet);
}

void ScoreWatcherEntity::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_uScoreVariableHashID = it->GetAs_u32();
        break;
      case 1:
        RelinkMsg(*this, m_msgActivate, it->GetAs_char_ptr());
        break;
      case 2:
        RelinkMsg(*this, m_msgDeactivate, it->GetAs_char_ptr());
        break;
      case 3:
        m_watcherMode = static_cast<ScoreWatcherMode>(it->GetAs_u32());
        break;
      case 4:
        // This message is only sent, never received here, so it is registered rather than linked
        // to this handler.
        ReplaceRegistration(m_msgValueChanged, it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
}

void ScoreWatcherEntity::HandleEvents(PXD::CMsg& msg) {
  if (m_msgActivate.pEventId != nullptr && msg.IsMsg(m_msgActivate)) {
    Activate();
    return;
  }
  if (m_msgDeactivate.pEventId != nullptr && msg.IsMsg(m_msgDeactivate)) {
    Deactivate();
    return;
  }
  Base::HandleEvents(msg);
}

// The value is read before registering so that the first change is measured from the live score.
// With a stale 0 and a score of 5, a drop to 3 would pass for an increase.
void ScoreWatcherEntity::Activate() {
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr) return;
  (void)scores->GetScoreValue(m_uScoreVariableHashID, m_fCurrentValue);
  scores->RegisterWatcherEntity(this);
}

void ScoreWatcherEntity::Deactivate() {
  // Also runs from the destructor, so the watcher may never have been activated.
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->UnregisterWatcherEntity(this);
}

void ScoreWatcherEntity::SetScoreValue(std::uint32_t /*hash*/, float value) {
  if (value == m_fCurrentValue) return;
  bool send = false;
  // The baseline follows every change, sent or not. In increase mode from 10, a write of 12 sends,
  // 11 does not, and 12 again sends. An unlisted mode sends nothing.
  switch (m_watcherMode) {
    case SCORE_WATCHER_MODE_INCREASE:
      send = value > m_fCurrentValue;
      break;
    case SCORE_WATCHER_MODE_DECREASE:
      send = value < m_fCurrentValue;
      break;
    case SCORE_WATCHER_MODE_ANY_CHANGE:
      send = true;
      break;
  }
  // The value first: the message's handlers may end this watcher.
  const float previous = m_fCurrentValue;
  m_fCurrentValue = value;
  if (send && m_msgValueChanged.pEventId != nullptr) {
    ScoreChannel().Print("ScoreWatcherEntity: score 0x%08X from %.2f to %.2f, message sent\n",
                         static_cast<unsigned>(m_uScoreVariableHashID), static_cast<double>(previous),
                         static_cast<double>(value));
    PXD::SendMsg(m_msgValueChanged);
  }
}

}  // namespace TULM::Modules
