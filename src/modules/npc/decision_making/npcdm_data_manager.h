#pragma once
// The designer tables of decision making: the level's stimulus table (27
// rows) and action table (13 rows), which every NPC shares, and the decision
// tables, one per NPC kind, that each NPC names by id. The per-level data
// manager reaches the shared tables and registers the world-stimulus
// messages that explosives, explosions and buildings send.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"
#include "modules/npc/decision_making/npc_decision_making.h"

namespace TULM::Modules::NPCDecisionMaking {

struct StimulusInfo {
  float timeForStimulus = 5.0f;
  std::uint8_t alwaysUpdateMotivesWhenReported = 0;
  float maxDistanceForDetection = -1.0f;
  float motiveModifiers[kNumMotives] = {};
};

struct ActionInfo {
  std::uint8_t updateAtCompletionOnly = 0;
  float motiveModifiers[kNumMotives] = {};
};

struct MotiveModifier {
  std::uint32_t motiveFlags = 0;
  float minModifier = 1.0f;
  float maxModifier = 1.0f;
};

struct DecisionTable {
  Action actionID = ACTION__UNDEFINED;
  float timeLimit = -1.0f;
  float motiveModifiers[kNumMotives] = {};
};

// Reads one command's value word; false for a command whose data is shorter
// than a word (a compact zero attribute reads as 0).
bool ReadCommandWord(const PXD::CAttributeCommand& command, std::uint32_t& out);

class NPCDM_StimulusInfo : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NPCDM_StimulusInfo");
  static constexpr int kFieldsPerStimulus = 8;
  // Commands 0 to 215: stimulus c / 8, field c mod 8.
  static constexpr std::uint32_t kLastCommand = STIMULUS_COUNT * kFieldsPerStimulus - 1;

  explicit NPCDM_StimulusInfo(const PXD::CAttributePacket& packet);
  NPCDM_StimulusInfo(const NPCDM_StimulusInfo&) = delete;
  NPCDM_StimulusInfo& operator=(const NPCDM_StimulusInfo&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  // Reads the table, then becomes the level's stimulus table.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg&) override {}
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  StimulusInfo m_StimulusTable[STIMULUS_COUNT];
};

class NPCDM_ActionInfo : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NPCDM_ActionInfo");
  static constexpr int kFieldsPerAction = 6;
  // Commands 0 to 77: action c / 6, field c mod 6.
  static constexpr std::uint32_t kLastCommand = ACTION_COUNT * kFieldsPerAction - 1;

  explicit NPCDM_ActionInfo(const PXD::CAttributePacket& packet);
  NPCDM_ActionInfo(const NPCDM_ActionInfo&) = delete;
  NPCDM_ActionInfo& operator=(const NPCDM_ActionInfo&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  // Reads the table, then becomes the level's action table.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg&) override {}
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  ActionInfo m_ActionTable[ACTION_COUNT];
};

class NPCDM_DecisionInfo : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NPCDM_DecisionInfo");
  static constexpr int kFieldsPerModifier = 3;
  static constexpr int kFieldsPerRow = 7;
  static constexpr int kFieldsPerStimulus = kNumDecisionRows * kFieldsPerRow;
  // Commands 1 to 18: modifier record (c - 1) / 3, field (c - 1) mod 3.
  static constexpr std::uint32_t kFirstModifierCommand = 1;
  static constexpr std::uint32_t kFirstRowCommand = kFirstModifierCommand + MODIFIER_COUNT * kFieldsPerModifier;
  // Commands 19 to 606: k = c - 19, stimulus k / 21, row (k mod 21) / 7,
  // field (k mod 21) mod 7.
  static constexpr std::uint32_t kLastCommand =
      kFirstRowCommand + STIMULUS_COUNT_FOR_DECISION_TABLE * kFieldsPerStimulus - 1;

  explicit NPCDM_DecisionInfo(const PXD::CAttributePacket& packet);
  NPCDM_DecisionInfo(const NPCDM_DecisionInfo&) = delete;
  NPCDM_DecisionInfo& operator=(const NPCDM_DecisionInfo&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg&) override {}
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  MotiveModifier m_MotiveModifiers[MODIFIER_COUNT];
  DecisionTable m_DecisionTable[STIMULUS_COUNT_FOR_DECISION_TABLE][kNumDecisionRows];
};

static_assert(NPCDM_StimulusInfo::kClassId == 0x2A0AF5BD);
static_assert(NPCDM_ActionInfo::kClassId == 0xB14FB839);
static_assert(NPCDM_DecisionInfo::kClassId == 0x4CBD7AFF);
static_assert(NPCDM_StimulusInfo::kLastCommand == 215 && NPCDM_ActionInfo::kLastCommand == 77 &&
              NPCDM_DecisionInfo::kLastCommand == 606);

// The world-stimulus messages' payloads.
struct Stimulus_HearDanger_MsgData : public PXD::IMsgData {
  Stimulus_HearDanger_MsgData() = default;
  Stimulus_HearDanger_MsgData(Framework::Entity* target, bool isThrowable)
      : m_spTarget(target), m_isThrowable(isThrowable ? 1 : 0) {}
  SafePtr<Framework::Entity> m_spTarget;
  std::uint8_t m_isThrowable = 0;
};
struct Stimulus_HearDamage_MsgData {
  SafePtr<Framework::Entity> m_spTarget;
  std::uint8_t m_isThrowable = 0;
};
struct Stimulus_SeeFighting_MsgData {
  SafePtr<Framework::Entity> m_spSource;
};

class NPCDM_DataManager : public Singleton<NPCDM_DataManager> {
 public:
  // Shared by the senders and the NPCs that link to them.
  static inline PXD::CEventId iMsgSendStimulusHearDanger;
  static inline PXD::CEventId iMsgSendStimulusHearDamage;
  static inline PXD::CEventId iMsgSendStimulusSeeFighting;

  NPCDM_DataManager();
  ~NPCDM_DataManager() override;
  NPCDM_DataManager(const NPCDM_DataManager&) = delete;
  NPCDM_DataManager& operator=(const NPCDM_DataManager&) = delete;

  // The first of the registered table's rows, or null without one.
  const StimulusInfo* GetStimulusInfo() const;
  const ActionInfo* GetActionInfo() const;
  // A table read later replaces an earlier one.
  void RegisterStimulusInfo(NPCDM_StimulusInfo* info) { m_pStimulusInfo = info; }
  void RegisterActionInfo(NPCDM_ActionInfo* info) { m_pActionInfo = info; }

  // The shared rows when the manager and its table exist, else null.
  static const StimulusInfo* StimulusRows();
  static const ActionInfo* ActionRows();

  SafePtr<NPCDM_ActionInfo> m_pActionInfo;
  SafePtr<NPCDM_StimulusInfo> m_pStimulusInfo;
};

}  // namespace TULM::Modules::NPCDecisionMaking
