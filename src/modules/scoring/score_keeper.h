#pragma once
// Runs the data-driven score document: scores, tables, score events,
// watchers, skills and levels. No score document is loaded yet, so no score
// exists: reads and writes answer false.
#include <cstdint>

#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

class ScoreContext;

class ScoreKeeper : public Singleton<ScoreKeeper> {
 public:
  ScoreKeeper(KZ::Allocator::IAllocator* allocator, unsigned int maxScores, unsigned int maxWatchers)
      : m_pAllocator(allocator), m_maxScores(maxScores), m_maxWatchers(maxWatchers) {}
  ~ScoreKeeper() override = default;

  // The value of the score with this name hash; false when there is none.
  bool GetScoreValue(unsigned int nameHash, float& value) const {
    for (unsigned int i = 0; i < m_numDefinedScores; ++i) {
      if (m_definedScores[i].hash != nameHash) continue;
      value = m_definedScores[i].value;
      return true;
    }
    return false;
  }
  // Sets the score's value (`silent`: without triggering watchers); false
  // when there is no such score.
  bool SetScoreValue(unsigned int nameHash, float value, bool silent) {
    (void)nameHash;
    (void)value;
    (void)silent;
    return false;
  }

  // Adds to a score's value; false when there is no such score. The last
  // request is kept for the tests of its callers.
  bool OffsetScoreValue(unsigned int nameHash, float amount, bool silent) {
    (void)silent;
    m_lastOffsetHash = nameHash;
    m_lastOffsetAmount = amount;
    ++m_numOffsets;
    return false;
  }
  // A score table's value at an index; false when there is no such table.
  // The value of the highest threshold not above the index.
  bool GetTableValue(unsigned int table, float index, float& value) const {
    bool found = false;
    float best = 0.0f;
    for (unsigned int i = 0; i < m_numDefinedTableRows; ++i) {
      const TableRow& r = m_definedTableRows[i];
      if (r.table != table || r.threshold > index || (found && r.threshold < best)) continue;
      best = r.threshold;
      value = r.value;
      found = true;
    }
    return found;
  }
  // Until a score document loads, a few scores and table rows can be put in
  // by hand (the HUD's tests); full lists drop the new one.
  void DefineScore(unsigned int nameHash, float value) {
    if (m_numDefinedScores < kMaxDefined) m_definedScores[m_numDefinedScores++] = {nameHash, value};
  }
  void DefineTableRow(unsigned int table, float threshold, float value) {
    if (m_numDefinedTableRows < kMaxDefined) m_definedTableRows[m_numDefinedTableRows++] = {table, threshold, value};
  }
  // Bit 0x2: raised when the saved state is restored.
  static constexpr unsigned int kFlagRestoredFromSave = 0x2;
  unsigned int m_uiSKFlags = 0;
  // The character skills and their levels; no skill is defined yet, so
  // every skill index is out of range.
  unsigned int GetNumCharacterSkills() const { return 0; }
  unsigned int GetNumberOfLevels(unsigned int) const { return 0; }
  unsigned int GetCharacterSkillLevel(unsigned int) const { return 0; }
  unsigned int GetLevelCost(unsigned int, unsigned int) const { return 0; }
  // Text ids (0 for none).
  unsigned int GetLocalizedName(unsigned int) const { return 0; }
  unsigned int GetLevelLocalizedString(unsigned int, unsigned int) const { return 0; }
  bool CanSkillLevelUp(unsigned int) const { return false; }
  void SkillLevelUp(unsigned int) {}
  // Issues a score event for what the context says; no event is defined
  // yet, so it is only recorded with the context's flags.
  void IssueScoreEvent(unsigned int eventHash, const ScoreContext& context);
  // The same for the owner's deeds (a player-caused context).
  void IssueScoreEvent(unsigned int eventHash) { Record(eventHash, kOwnerContextFlags); }
  static constexpr unsigned int kMaxIssuedEvents = 32;
  unsigned int m_issuedEvents[kMaxIssuedEvents] = {};
  unsigned int m_issuedContextFlags[kMaxIssuedEvents] = {};
  unsigned int m_numIssuedEvents = 0;

  // The object whose actions score (the player once it has spawned).
  void SetOwner(Framework::Base* owner) { m_pOwner = owner; }
  Framework::Base* GetOwner() const { return m_pOwner; }

  KZ::Allocator::IAllocator* m_pAllocator;
  unsigned int m_maxScores;
  unsigned int m_maxWatchers;
  unsigned int m_lastOffsetHash = 0;
  float m_lastOffsetAmount = 0.0f;
  unsigned int m_numOffsets = 0;

 private:
  static constexpr unsigned int kOwnerContextFlags = 0x1;
  void Record(unsigned int eventHash, unsigned int contextFlags) {
    if (m_numIssuedEvents >= kMaxIssuedEvents) return;
    m_issuedContextFlags[m_numIssuedEvents] = contextFlags;
    m_issuedEvents[m_numIssuedEvents++] = eventHash;
  }
  static constexpr unsigned int kMaxDefined = 32;
  struct DefinedScore {
    unsigned int hash;
    float value;
  };
  struct TableRow {
    unsigned int table;
    float threshold;
    float value;
  };
  DefinedScore m_definedScores[kMaxDefined] = {};
  TableRow m_definedTableRows[kMaxDefined] = {};
  unsigned int m_numDefinedScores = 0;
  unsigned int m_numDefinedTableRows = 0;
  Framework::Base* m_pOwner = nullptr;
};

}  // namespace TULM::Modules
