#pragma once
// The player's objectives: up to 25 standing goals of the open world (global)
// and up to 25 of the current mission. Each waits for a completion and a
// failure message, is announced with a new-objective text message, is listed
// on the HUD's notepad with a marker glyph or a check mark, and is saved with
// the game. Designers place Objective entities; gameplay adds them by name.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"

namespace TULM::Modules {

using Flags16 = std::uint16_t;
using Common::guid128_t;

struct ObjectiveEntry {
  // Bits of m_flags.
  static constexpr Flags16 kMission = 0x01;
  static constexpr Flags16 kAnnounce = 0x02;
  static constexpr Flags16 kAnnounceComplete = 0x04;
  static constexpr Flags16 kCompleted = 0x08;
  static constexpr Flags16 kAdded = 0x10;

  PXD::CEventId m_completeEvent;
  std::uint32_t m_completeEventHash = 0;
  PXD::CEventId m_failEvent;
  std::uint32_t m_failEventHash = 0;
  String m_localizedText;
  std::uint32_t m_localizedTextHashID = 0;
  String m_iconText;
  Flags16 m_flags = 0;
  signed char m_markertype = 0;
  guid128_t m_missionGUID{Common::kClear};
};

enum ObjectiveManagerState : std::int32_t {
  SHOWING_GLOBAL_OBJECTIVES = 0,
  SHOWING_MISSION_OBJECTIVES = 1,
};

// The glyph tag of a marker type; empty for 0 and for any unknown type.
const char* GetObjectiveMarkerTag(signed char markerType);

class ObjectiveManager : public PXD::CEventHandler, public Framework::IPersistable, public Singleton<ObjectiveManager> {
 public:
  static constexpr std::uint16_t kMaxObjectives = 25;
  static constexpr std::uint32_t kPersistKey = 0xEE014CA6;
  static constexpr std::uint32_t kPersistCategory = 1;
  // Bit of m_flags: new objectives are not announced (raised during a teleport).
  static constexpr Flags16 kFlagNoAnnounce = 0x1;
  static constexpr std::uint32_t kNewObjectiveTitleId = 0x74B90FB2;
  static constexpr std::uint32_t kObjectiveCompleteTitleId = 0xEE35980A;
  static constexpr std::uint32_t kNotebookTitleId = 0xA36C1C5F;
  static constexpr std::uint32_t kBankHeistTextId = 0x631BC54B;
  static constexpr std::uint32_t kTruckHeistTextId = 0xE53D0B48;
  // Lines shown for the mission list and for unmarked global objectives.
  static constexpr std::uint32_t kNotepadLines = 5;
  // Save block: the two counts (u32), then 32-byte units, big-endian.
  static constexpr std::uint32_t kBlockHeaderSize = 8;
  static constexpr std::uint32_t kUnitSize = 32;
  // Fields of one unit.
  static constexpr std::uint32_t kUnitCompleteHash = 0;
  static constexpr std::uint32_t kUnitFailHash = 4;
  static constexpr std::uint32_t kUnitTextHash = 8;
  static constexpr std::uint32_t kUnitMissionGuid = 12;
  static constexpr std::uint32_t kUnitFlags = 28;
  static constexpr std::uint32_t kUnitMarkerType = 30;
  // Whether a block of `size` bytes holds the units its counts announce
  // (counted wide, so no count wraps the sum).
  static bool BlockFits(std::uint32_t m, std::uint32_t g, std::uint32_t size) {
    return kBlockHeaderSize + std::uint64_t{kUnitSize} * (std::uint64_t{m} + g) <= size;
  }

  ObjectiveManager();
  ~ObjectiveManager() override;
  ObjectiveManager(const ObjectiveManager&) = delete;
  ObjectiveManager& operator=(const ObjectiveManager&) = delete;

  bool AddObjective(const char* completeName, const char* failName, std::uint32_t textId, Flags16& flags,
                    guid128_t* missionId, signed char markerType);
  bool AddObjective(std::uint32_t completeHash, std::uint32_t failHash, std::uint32_t textId, Flags16& flags,
                    guid128_t* missionId, signed char markerType);

  // The list being shown: globals in state 0, mission objectives in state 1.
  const char* GetObjective(std::uint16_t index) const;
  signed char GetObjectiveIconId(std::uint16_t index) const;
  bool IsObjectiveComplete(std::uint16_t index) const;
  std::uint32_t GetNumObjectives() const;
  // Null when there is no title.
  const char* GetCurrentMissionTitle() const {
    return m_currentMissionTitle.empty() ? nullptr : m_currentMissionTitle.c_str();
  }

  void ClearBankHeistObjective() { ClearGlobalObjective(kBankHeistTextId); }
  void ClearTruckHeistObjective() { ClearGlobalObjective(kTruckHeistTextId); }
  void ObjectiveMissionCompleted() { SwitchState(SHOWING_GLOBAL_OBJECTIVES); }
  void DisplayNewestObjectivePopup();

  void HandleEvents(PXD::CMsg& msg) override;
  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  ObjectiveManagerState GetState() const { return m_state; }
  const ObjectiveEntry& GetGlobal(std::uint16_t i) const { return m_globalObjArray[i]; }
  const ObjectiveEntry& GetMission(std::uint16_t i) const { return m_missionObjArray[i]; }

  static const String s_ObjectiveManager_EmptyString;

  ObjectiveEntry m_globalObjArray[kMaxObjectives];
  ObjectiveEntry m_missionObjArray[kMaxObjectives];
  std::uint16_t m_numGlobalObjs = 0;
  std::uint16_t m_numMissionObjs = 0;
  std::uint16_t m_numActiveMissionObjs = 0;
  Flags16 m_flags = 0;
  String m_currentMissionTitle;
  // What each notepad line's box points at: its entry's text with the
  // animated tags as still glyphs (drawing the lines is a view of the lists).
  mutable String m_notepadLineTexts[kMaxObjectives];
  ObjectiveManagerState m_state = SHOWING_GLOBAL_OBJECTIVES;

 private:
  void AddObjHelper(ObjectiveEntry& entry, std::uint32_t completeHash, std::uint32_t failHash, std::uint32_t textId,
                    Flags16 flags, const guid128_t& missionId, signed char markerType);
  void LinkEntry(ObjectiveEntry& entry);
  void UnlinkEntry(ObjectiveEntry& entry);
  void ClearEntry(ObjectiveEntry& entry);
  void QueueMessage(int type, const ObjectiveEntry& entry) const;
  void CompleteMissionObjective(std::uint16_t i);
  void RemoveGlobalObjective(std::uint16_t i);
  void ClearGlobalObjective(std::uint32_t textId);
  void SwitchState(ObjectiveManagerState to);
  void ClearAll();
  // Notepad lines.
  void ClearNotepad() const;
  void SetLineText(std::uint32_t line, const ObjectiveEntry& entry) const;
  void SetLineMarks(std::uint32_t line, const ObjectiveEntry* entry) const;
  void ShowTitle() const;
  void DrawGlobalObjectives() const;
  void DrawMissionObjectives() const;
  // The notepad line of mission entry i, negative when it is not listed.
  int MissionLine(std::uint16_t i) const;
  const ObjectiveEntry* ShownList(std::uint16_t& count) const;
};

// A placed objective: on its input message it hands its completion and
// failure messages, text, flags, mission and marker to the manager.
class Objective : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Objective");
  enum Command : std::uint32_t {
    kInputMessage = 0,
    kMissionId = 1,
    kTextId = 2,
    kCompleteMessage = 3,
    kFailMessage = 4,
    kMissionObjective = 5,
    kAnnounce = 6,
    kAnnounceComplete = 7,
    kMarkerType = 8,
  };

  explicit Objective(const PXD::CAttributePacket& packet);
  ~Objective() override;
  Objective(const Objective&) = delete;
  Objective& operator=(const Objective&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  virtual bool AddObjective();

  PXD::CEventId m_InputEvent;
  const char* m_CompleteEventName = nullptr;
  const char* m_FailEventName = nullptr;
  guid128_t m_ParentGUID{Common::kClear};
  std::uint32_t m_StringID = 0;
  Flags16 m_Flags = 0;
  signed char m_markerTypeNumber = 0;
};

}  // namespace TULM::Modules
