#pragma once
// Runs the data-driven score document: scores, tables, score events and
// their operation lists, watchers, skills and levels, and the messages that
// issue score events. The document ("Score" resource) is checked once when it
// loads and read where it lies; its operation lists and watchers run from a
// host-order translation made then, and the live values and display bits
// are kept here by score index. Saved under 0x23AEA276.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/reg_arr.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/resource_handler.h"
#include "modules/scoring/score_document.h"
#include "platform/allocator/allocator.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

class Player;
class ScoreContext;
class ScoreWatcherEntity;

// A score function of the registry no operation reads.
class IScoreFunction {
 public:
  virtual ~IScoreFunction() = default;
};

enum ModifyOpCode : std::uint32_t {
  MODIFY_OPCODE_INVALID = 0,
  MODIFY_OPCODE_GET = 1,
  MODIFY_OPCODE_SET = 2,
  MODIFY_OPCODE_ADD = 3,
  MODIFY_OPCODE_MUL = 4,
};

// The debug channel of the scores, the ledger and their events.
KZ::Core::Debug::Channel& ScoreChannel();

// The keeper's saved record, big-endian: the pair count, that many pairs
// (hashed score name, value bits) in document order, then the online flags.
// The keeper and `qmtool savepoint dump` read it through these.
namespace ScoreRecord {
inline constexpr std::uint32_t kPersistKey = 0x23AEA276;
inline constexpr std::uint32_t kCountSize = 4;
inline constexpr std::uint32_t kPairSize = 8;
inline constexpr std::uint32_t kOnlineFlagsSize = 4;
struct Pair {
  std::uint32_t hashedName = 0;
  float value = 0.0f;
};
// Bytes of a record of `count` pairs (64-bit, so no count overflows it).
constexpr std::uint64_t SizeFor(std::uint64_t count) { return kCountSize + kPairSize * count + kOnlineFlagsSize; }
// The count a record announces (0 for fewer than kCountSize bytes).
std::uint32_t AnnouncedCount(const void* record, std::uint32_t size);
// Whether `size` bytes are exactly the record their count announces.
bool Fits(const void* record, std::uint32_t size);
// Reads pair i and the online flags of a record that fits.
Pair ReadPair(const void* record, std::uint32_t i);
std::uint32_t ReadOnlineFlags(const void* record);
// Fill SizeFor(count) bytes: the count first, each pair, the flags last.
void WriteCount(void* record, std::uint32_t count);
void WritePair(void* record, std::uint32_t i, const Pair& pair);
void WriteOnlineFlags(void* record, std::uint32_t onlineFlags);
}  // namespace ScoreRecord

class ScoreKeeper : public PXD::CEventHandler,
                    public PXD::CResourceHandler,
                    public Framework::IPersistable,
                    public Singleton<ScoreKeeper> {
 public:
  using Score = ScoreDocumentFormat::Score;
  using ScoreEvent = ScoreDocumentFormat::ScoreEvent;
  using ScoreTable = ScoreDocumentFormat::ScoreTable;
  using ScoreEventOperation = ScoreDocumentFormat::ScoreEventOperation;

  static constexpr std::uint32_t kPersistKey = ScoreRecord::kPersistKey;
  // Bits of m_uiSKFlags.
  static constexpr std::uint32_t kFlagKeepBackup = 0x1;
  static constexpr std::uint32_t kFlagRestoredFromSave = 0x2;
  static constexpr std::uint32_t kFlagSaved = 0x4;
  static constexpr std::uint32_t kFlagFrozen = 0x8;
  // Set flags of writes.
  static constexpr std::uint32_t kSetQuiet = 0x1;
  static constexpr std::uint32_t kSetNoScoreOps = 0x2;
  static constexpr std::uint32_t kSetNoWatchers = 0x80000000u;
  // Lists, events and watchers nest at most this deep; deeper ones are
  // reported and not run.
  static constexpr std::uint32_t kMaxNesting = 16;
  // Records one outermost list run executes at most, nested runs included.
  static constexpr std::uint32_t kMaxOperations = 65536;

  ScoreKeeper(KZ::Allocator::IAllocator* allocator, std::uint32_t persistCategory, std::uint32_t flags);
  ~ScoreKeeper() override;
  ScoreKeeper(const ScoreKeeper&) = delete;
  ScoreKeeper& operator=(const ScoreKeeper&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // The "Score" resource: the first usable document is taken (checked
  // against its bytes); a second one, or one that fails the check, is not.
  void* LoadResource(CResourceLoadInfo& info) override;
  // Drops the message links and the document that unloads.
  void UnloadResource(CResourceUnloadInfo& info) override;
  // Takes a document image directly (what LoadResource does with the
  // resource's bytes); false, reported, when it is refused. The image must
  // outlive the keeper or be taken back with DropDocument.
  bool LoadDocument(const void* data, std::size_t size);
  void DropDocument();
  bool HasDocument() const { return m_pScoreDocument != nullptr; }
  const ScoreDocumentFormat::View& GetDocument() const { return m_view; }

  // Binary searches of the document; null without one.
  const Score* FindScore(std::uint32_t hash) const;
  const ScoreEvent* FindScoreEvent(std::uint32_t hash) const;
  const ScoreTable* FindTable(std::uint32_t hash) const;

  // The value of the score with this name hash; false when there is none.
  bool GetScoreValue(std::uint32_t nameHash, float& value) const;
  // Sets (adds to) the score's value, quiet: no HUD numeric event; false
  // when there is no such score or the write is refused.
  bool SetScoreValue(std::uint32_t nameHash, float value, bool quiet);
  bool OffsetScoreValue(std::uint32_t nameHash, float amount, bool quiet);
  // The one write of document scores.
  bool SetScore(const Score* score, float value, std::uint32_t setFlags, std::uint32_t hudTextId);
  // The output of the last entry whose input is not above the input.
  bool GetTableValue(std::uint32_t table, float input, float& value) const;
  // Whether the name hash is one of the external variables, which other
  // managers and the owner hold.
  static bool IsExternalVariable(std::uint32_t hash);
  // Reads or changes an external variable or a document score.
  bool ModifyScoreOrExternal(float& value, std::uint32_t hash, const ScoreContext& context, ModifyOpCode code,
                             std::uint32_t setFlags, std::uint32_t hudTextId);
  // The live value and display bit of a document score.
  float GetValue(const Score* score) const { return m_pfScoreValues[m_view.IndexOf(score)]; }
  bool IsScoreDisplayed(const Score* score) const;

  // Runs the event's list for what the context says.
  void IssueScoreEvent(std::uint32_t eventHash, const ScoreContext& context);
  // The same for the owner's deeds (a context built from the owner).
  void IssueScoreEvent(std::uint32_t eventHash);

  // Character skills, by their index in the document.
  std::uint32_t GetNumCharacterSkills() const { return m_pScoreDocument != nullptr ? m_view.skillCount : 0; }
  std::uint32_t GetLocalizedName(std::uint32_t skill) const;
  std::uint32_t GetCharacterSkillIndexByHashedName(std::uint32_t hash) const;
  std::uint32_t GetCharacterSkillLevel(std::uint32_t skill) const;
  std::uint32_t GetCharacterSkillPoints(std::uint32_t skill) const;
  std::uint32_t GetCharacterSkillPointsNext(std::uint32_t skill) const;
  std::uint32_t GetNumberOfLevels(std::uint32_t skill) const;
  std::uint32_t GetLevelLocalizedString(std::uint32_t skill, std::uint32_t level) const;
  std::uint32_t GetLevelCost(std::uint32_t skill, std::uint32_t level) const;
  bool CanSkillLevelUp(std::uint32_t skill) const;
  void SkillLevelUp(std::uint32_t skill);
  void AddCharacterSkillPoints(std::uint32_t skill, std::uint32_t points);
  void RestoreSkillLevels();
  void LockAllUnlockableAttacks();

  // The player whose deeds score; replays the skill-level events.
  void SetOwner(Player* owner);
  Player* GetOwner() const;

  void RegisterWatcherEntity(ScoreWatcherEntity* entity);
  void UnregisterWatcherEntity(ScoreWatcherEntity* entity);
  std::uint32_t FindWatcherEntity(ScoreWatcherEntity* entity) const;

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  // The string ids of HUD texts registered as one-time texts at game start.
  static const std::uint32_t g_scoreEventHudKeyArray[52];

  RegArr<std::uint32_t, IScoreFunction*> m_arrFunction;
  KZ::Allocator::IAllocator* m_pAllocator;
  const ScoreDocumentFormat::ScoreDocument* m_pScoreDocument = nullptr;
  float* m_pfBackupScoreValues = nullptr;
  std::uint32_t m_uiSKFlags;
  SafePtr<Player> m_pOwner;
  PXD::CEventId* m_arrReceiveEvent = nullptr;
  bool m_bIsMinimalRestore = false;
  struct WatcherEntity {
    std::uint32_t m_hashedScoreName;
    ScoreWatcherEntity* m_pEntity;
  };
  Array<WatcherEntity> m_aWatcherEntities;

  PXD::CEventId iMsgScoreDocumentLoaded;
  PXD::CEventId iMsgGamePersistenceRestored;
  PXD::CEventId iMsgGamePersistenceNewGame;
  PXD::CEventId iMsgMinorAccomplishment;
  PXD::CEventId iMsgDiscoveryAccomplishment;

 private:
  // What an operand's name hash stands for, found once when the document
  // loads: a document score's index, or one of these.
  static constexpr std::uint32_t kOperandExternal = 0xFFFFFFFEu;  // an external variable only
  static constexpr std::uint32_t kOperandUnknown = 0xFFFFFFFFu;   // neither
  std::uint32_t ResolveOperand(std::uint32_t hash) const;
  // An operation record as the lists run it, translated once when the
  // document loads: host-order operand words, what its destination
  // (operand 0) and its source (operand 1, or 2 for table lookups) name, and
  // the index of the record after it. Lists that share their tail in the
  // image share it here.
  struct Operation {
    std::uint8_t code;
    std::uint8_t flags;     // the record's bits carried into its writes
    // For the plain writes between document scores (a constant or a score
    // to a score, neither named like an external variable, no HUD text):
    // the write's kind, and whether its operand is the source score.
    std::uint8_t direct;
    bool fromScore;
    std::uint32_t next;     // kNoOperation after a NOP
    std::uint32_t dest;
    std::uint32_t source;
    std::uint32_t word[3];  // 0 past the record's operands
    std::uint32_t offset;   // the record's place in the image
    float Float(unsigned i) const;
  };
  static constexpr std::uint32_t kNoOperation = 0xFFFFFFFFu;
  enum : std::uint8_t { kDirectNone, kDirectSet, kDirectAdd, kDirectMul, kDirectMin, kDirectMax };
  // A direct write for a context that may change document scores.
  void RunDirect(const Operation& op);
  // A watcher translated the same way.
  struct Watcher {
    float minValue;
    float maxValue;
    std::uint32_t eventHash;
  };
  // By score index: its own list and its watchers, with the span of values
  // that lie in any of their ranges (empty without one): a value outside it
  // fires none.
  struct ScoreLinks {
    std::uint32_t firstOperation;
    std::uint32_t firstWatcher;
    std::uint32_t watcherCount;
    float watchedMin;
    float watchedMax;
  };
  // Fills the translated lists and watchers of the document in m_view;
  // false when there is no memory for them.
  bool TranslateDocument();
  void FreeTranslation();
  // ModifyScoreOrExternal for an operand already resolved.
  bool ModifyResolved(float& value, std::uint32_t hash, std::uint32_t resolved, const ScoreContext& context,
                      ModifyOpCode code, std::uint32_t setFlags, std::uint32_t hudTextId);
  // Runs a translated list from its first record; false when it was not run
  // (nested too deep).
  bool RunOperations(std::uint32_t first, const ScoreContext& context);
  // Logs a record about to run on the Score channel.
  void LogOperation(const Operation& op) const;
  // One record; false to stop the list.
  bool ExecuteOperation(const Operation& op, const ScoreContext& context);
  bool Read(float& value, std::uint32_t hash, std::uint32_t resolved, const ScoreContext& context);
  // An external variable: handled is false for a hash that is not one.
  bool ModifyExternal(bool& handled, float& value, std::uint32_t hash, const ScoreContext& context, ModifyOpCode code,
                      std::uint32_t setFlags);
  bool ModifyPlayerExternal(bool& handled, float& value, std::uint32_t hash, ModifyOpCode code);
  std::uint32_t HudText(std::uint32_t textId, const ScoreContext& context) const;
  // The level record of a skill's level, the last valid one for a level
  // outside the skill's levels; null for a skill without levels.
  const ScoreDocumentFormat::CharacterSkillLevel* LevelRecord(std::uint32_t skill, std::int64_t level) const;
  const ScoreDocumentFormat::CharacterSkillData* Skill(std::uint32_t skill) const;
  void IssueOwnerEvent(std::uint32_t hash);
  void CreateReceiveEvents();
  void DestroyReceiveEvents();
  void* AllocBytes(std::size_t bytes);
  void FreeBytes(void* p, std::size_t bytes);

  ScoreDocumentFormat::View m_view;
  // By score index: the live values, the name hashes (the document's
  // order) and bits: displayed, named like an external variable (which then
  // takes the score's reads and writes), and the document's locked and
  // HUD-reporting flags. The searches go through a table of score indices
  // by name hash (m_pScoreSlots, m_slotMask + 1 slots).
  static constexpr std::uint8_t kBitDisplayed = 0x1;
  static constexpr std::uint8_t kBitExternalName = 0x2;
  static constexpr std::uint8_t kBitLocked = 0x4;
  static constexpr std::uint8_t kBitReportToHud = 0x8;
  // The index of the score with this name hash; m_valueCount when none.
  std::uint32_t FindScoreIndex(std::uint32_t hash) const;
  // The slots of the name hashes' table for this many scores (a power of
  // two, at least twice as many), and a hash's first slot.
  static std::uint32_t SlotCountFor(std::uint32_t scores);
  std::uint32_t SlotOf(std::uint32_t hash) const;
  bool SetScoreAt(std::uint32_t index, float value, std::uint32_t setFlags, std::uint32_t hudTextId);
  // The HUD's numeric event of a reporting score's change.
  void ReportToHud(std::uint32_t hash, float value, float old, std::uint32_t hudTextId);
  // Every registered watcher entity of the score gets its new value.
  void TellWatcherEntities(std::uint32_t hash, float value);
  float* m_pfScoreValues = nullptr;
  std::uint32_t* m_pScoreHashes = nullptr;
  std::uint32_t* m_pScoreSlots = nullptr;
  std::uint32_t m_slotMask = 0;
  std::uint8_t* m_pScoreBits = nullptr;
  std::uint32_t m_valueCount = 0;
  // The translation: every list's records, the watchers, and by score and
  // by event index where their lists and watchers start.
  Operation* m_pOperations = nullptr;
  std::uint32_t m_operationCount = 0;
  Watcher* m_pWatchers = nullptr;
  std::uint32_t m_watcherCount = 0;
  ScoreLinks* m_pScoreLinks = nullptr;
  std::uint32_t* m_pEventLists = nullptr;
  std::uint32_t m_eventCount = 0;
  std::uint32_t m_receiveEventCount = 0;
  std::uint32_t m_nesting = 0;
  std::uint32_t m_operationsRun = 0;
  std::uint32_t m_persistCategory;
};

}  // namespace TULM::Modules
