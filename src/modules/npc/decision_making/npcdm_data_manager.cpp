/*
 * Turns attribute packets into fixed arrays of stimulus, action and decision settings. A handler's
 * constructor sets the defaults, then its HandleAttributes splits each command id into a row and a
 * field by division and remainder, so a field that the packet leaves out keeps its default. The
 * stimulus and action handlers finish by registering themselves with the data manager singleton,
 * and from then on the static row getters can find them. Decision tables are filled the same way
 * but not registered.
 */
#include "modules/npc/decision_making/npcdm_data_manager.h"

#include <bit>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/modules/logic/logic_messages.h"

namespace TULM::Modules::NPCDecisionMaking {

namespace {

// Reinterprets the bits instead of converting the number: the word 0x3F800000 becomes 1.0f, where
// a plain cast would give 1065353216.0f.
float AsFloat(std::uint32_t word) { return std::bit_cast<float>(word); }

}  // namespace

bool ReadCommandWord(const PXD::CAttributeCommand& command, std::uint32_t& out) {
  if (command.IsZeroAttribute()) {
    out = 0;
    return true;
  }
  return command.GetCommandWords(&out, 1);
}

// --- stimulus table ---

NPCDM_StimulusInfo::NPCDM_StimulusInfo(const PXD::CAttributePacket& packet) : Base(packet) {
  // Presets for the gunshot row only; the packet is read after construction, so a command for one
  // of these fields still overrides its preset.
  float* const gunshot = m_StimulusTable[STIMULUS__HEAR_GUNSHOT].motiveModifiers;
  const float preset[kNumMotives] = {-20.0f, 0.0f, 20.0f, 0.0f, -40.0f};
  for (int k = 0; k < kNumMotives; ++k) gunshot[k] = preset[k];
}

PXD::CAttributeHandler* NPCDM_StimulusInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCDM_StimulusInfo(packet);
}

bool NPCDM_StimulusInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId != kClassId) return false;
  out = this;
  return true;
}

void NPCDM_StimulusInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t c = it->GetCommandId();
    std::uint32_t word = 0;
    // The range test comes first because the id becomes an array index below. A command too short
    // to give a word leaves its field as it was.
    if (c > kLastCommand || !ReadCommandWord(*it, word)) continue;
    // Command 29, for example, gives row 29 / 8 = 3 and field 29 % 8 = 5, which is
    // motiveModifiers[2].
    StimulusInfo& row = m_StimulusTable[c / kFieldsPerStimulus];
    const std::uint32_t field = c % kFieldsPerStimulus;
    if (field == 0) {
      row.timeForStimulus = AsFloat(word);
    } else if (field == 1) {
      row.alwaysUpdateMotivesWhenReported = word != 0 ? 1 : 0;
    } else if (field == 2) {
      row.maxDistanceForDetection = AsFloat(word);
    } else {
      row.motiveModifiers[field - 3] = AsFloat(word);
    }
  }
  // Registering after the loop publishes the table with its values already read. With no manager
  // at this moment the table is filled but stays unpublished, since the manager does not look for
  // tables itself.
  if (NPCDM_DataManager* manager = NPCDM_DataManager::GetSingletonPtr()) manager->RegisterStimulusInfo(this);
}

// --- action table ---

NPCDM_ActionInfo::NPCDM_ActionInfo(const PXD::CAttributePacket& packet) : Base(packet) {
  // Only these two rows start with non-zero modifiers, and packet commands can replace them one
  // motive at a time.
  const float flee[kNumMotives] = {2.0f, 2.0f, 1.0f, 2.0f, 1.0f};
  const float surrender[kNumMotives] = {1.0f, 2.0f, 1.0f, 2.0f, 2.0f};
  for (int k = 0; k < kNumMotives; ++k) {
    m_ActionTable[ACTION__FLEE].motiveModifiers[k] = flee[k];
    m_ActionTable[ACTION__SURRENDER].motiveModifiers[k] = surrender[k];
  }
}

PXD::CAttributeHandler* NPCDM_ActionInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCDM_ActionInfo(packet);
}

bool NPCDM_ActionInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId != kClassId) return false;
  out = this;
  return true;
}

void NPCDM_ActionInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t c = it->GetCommandId();
    std::uint32_t word = 0;
    if (c > kLastCommand || !ReadCommandWord(*it, word)) continue;
    // Command 20 gives row 20 / 6 = 3 and field 20 % 6 = 2, so it sets motiveModifiers[1].
    ActionInfo& row = m_ActionTable[c / kFieldsPerAction];
    const std::uint32_t field = c % kFieldsPerAction;
    if (field == 0) {
      row.updateAtCompletionOnly = word != 0 ? 1 : 0;
    } else {
      row.motiveModifiers[field - 1] = AsFloat(word);
    }
  }
  if (NPCDM_DataManager* manager = NPCDM_DataManager::GetSingletonPtr()) manager->RegisterActionInfo(this);
}

// --- decision table ---

NPCDM_DecisionInfo::NPCDM_DecisionInfo(const PXD::CAttributePacket& packet) : Base(packet) {}

PXD::CAttributeHandler* NPCDM_DecisionInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCDM_DecisionInfo(packet);
}

bool NPCDM_DecisionInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId != kClassId) return false;
  out = this;
  return true;
}

void NPCDM_DecisionInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t c = it->GetCommandId();
    std::uint32_t word = 0;
    // Id 0 must be refused along with ids past the end, because the unsigned subtraction below
    // would wrap to a huge index.
    if (c < kFirstModifierCommand || c > kLastCommand || !ReadCommandWord(*it, word)) continue;
    if (c < kFirstRowCommand) {
      // Command 8 gives (8 - 1) / 3 = 2 and 7 % 3 = 1, the minModifier of record 2.
      MotiveModifier& record = m_MotiveModifiers[(c - kFirstModifierCommand) / kFieldsPerModifier];
      const std::uint32_t field = (c - kFirstModifierCommand) % kFieldsPerModifier;
      if (field == 0) {
        record.motiveFlags = word;
      } else if (field == 1) {
        record.minModifier = AsFloat(word);
      } else {
        record.maxModifier = AsFloat(word);
      }
      continue;
    }
    const std::uint32_t k = c - kFirstRowCommand;
    // Command 50 gives k = 31: stimulus 31 / 21 = 1, remainder 10, row 10 / 7 = 1 and field 10 % 7
    // = 3, so it sets motiveModifiers[1] there.
    DecisionTable& row = m_DecisionTable[k / kFieldsPerStimulus][(k % kFieldsPerStimulus) / kFieldsPerRow];
    const std::uint32_t field = (k % kFieldsPerStimulus) % kFieldsPerRow;
    if (field == 0) {
      // Stored as the value minus 1, so 0 in the data is no candidate; any
      // value is kept, and only ids 0 to 12 ever index an action row.
      row.actionID = static_cast<Action>(static_cast<std::int32_t>(word - 1u));
    } else if (field == 1) {
      row.timeLimit = AsFloat(word);
    } else {
      row.motiveModifiers[field - 2] = AsFloat(word);
    }
  }
}

// --- data manager ---

NPCDM_DataManager::NPCDM_DataManager() {
  PXD::CEventHandler::RegisterMsg(iMsgSendStimulusHearDanger, "Stimulus_HearDanger_MsgData*");
  PXD::CEventHandler::RegisterMsg(iMsgSendStimulusHearDamage, "Stimulus_HearDamage_MsgData*");
  PXD::CEventHandler::RegisterMsg(iMsgSendStimulusSeeFighting, "Stimulus_SeeFighting_MsgData*");
}

NPCDM_DataManager::~NPCDM_DataManager() {
  // The ids are static members and outlive the manager, so the three registered by the constructor
  // are released explicitly.
  Framework::Modules::ReleaseRegisteredId(iMsgSendStimulusHearDanger);
  Framework::Modules::ReleaseRegisteredId(iMsgSendStimulusHearDamage);
  Framework::Modules::ReleaseRegisteredId(iMsgSendStimulusSeeFighting);
}

// The result points into the registered handler's own array, so callers must not keep it beyond
// that handler's life.
const StimulusInfo* NPCDM_DataManager::GetStimulusInfo() const {
  const NPCDM_StimulusInfo* info = m_pStimulusInfo.Get();
  return info != nullptr ? info->m_StimulusTable : nullptr;
}

const ActionInfo* NPCDM_DataManager::GetActionInfo() const {
  const NPCDM_ActionInfo* info = m_pActionInfo.Get();
  return info != nullptr ? info->m_ActionTable : nullptr;
}

// Null covers both a missing manager and a manager without a table, so callers need one check
// before indexing.
const StimulusInfo* NPCDM_DataManager::StimulusRows() {
  const NPCDM_DataManager* manager = GetSingletonPtr();
  return manager != nullptr ? manager->GetStimulusInfo() : nullptr;
}

const ActionInfo* NPCDM_DataManager::ActionRows() {
  const NPCDM_DataManager* manager = GetSingletonPtr();
  return manager != nullptr ? manager->GetActionInfo() : nullptr;
}

}  // namespace TULM::Modules::NPCDecisionMaking
