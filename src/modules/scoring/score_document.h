#pragma once
// The score document (resource type "Score", version 8): one big-endian image
// holding the scores, the score events with their operation lists, the
// tables, the watchers, the character skills with their levels, the debug
// names of hashes and the messages that issue score events. Offsets count
// from the image's start (string offsets from the string table's), 0 for
// none. The image is checked once by Open and then read where it lies
// through the view; it is never written. Shared by the score keeper and the
// project's writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::Modules::ScoreDocumentFormat {

inline constexpr const char* kTypeName = "Score";
inline constexpr std::uint32_t kVersion = 8;

struct ScoreDocument {
  BE<std::uint32_t> m_version;
  BE<std::uint32_t> m_tableCount;
  BE<std::uint32_t> m_scoreCount;
  BE<std::uint32_t> m_scoreEventCount;
  BE<std::uint32_t> m_scoreWatcherCount;
  BE<std::uint32_t> m_characterSkillCount;
  BE<std::uint32_t> m_levelCount;
  BE<std::uint32_t> m_arrTable;
  BE<std::uint32_t> m_arrScore;
  BE<std::uint32_t> m_arrScoreEvent;
  BE<std::uint32_t> m_arrScoreWatcher;
  BE<std::uint32_t> m_arrCharacterSkill;
  BE<std::uint32_t> m_arrLevel;
  BE<std::uint32_t> m_nDebugString;
  BE<std::uint32_t> m_arrDebugString;
  BE<std::uint32_t> m_nMessageToScoreEvent;
  BE<std::uint32_t> m_arrMessageToScoreEvent;
  BE<std::uint32_t> m_pOpData;
  BE<std::uint32_t> m_pStringTable;
};
static_assert(sizeof(ScoreDocument) == 76);

struct ScoreTableEntry {
  BE<float> m_fInput;
  BE<float> m_fOutput;
};
static_assert(sizeof(ScoreTableEntry) == 8);

struct ScoreTable {
  BE<std::uint32_t> m_hashedName;
  BE<std::uint32_t> m_nEntry;
  BE<std::uint32_t> m_arrEntry;
};
static_assert(sizeof(ScoreTable) == 12);

// Bits of Score::m_scoreFlags.
inline constexpr std::uint32_t kScoreLocked = 0x1;
inline constexpr std::uint32_t kScoreDisplayed = 0x2;
inline constexpr std::uint32_t kScoreReportToHud = 0x4;

struct Score {
  BE<std::uint32_t> m_hashedScoreName;
  BE<std::uint32_t> m_scoreFlags;
  BE<float> m_fValue;
  BE<std::uint32_t> m_pOffsetToFirstOp;
  BE<std::uint16_t> m_iWatcher;
  BE<std::uint16_t> m_nWatcher;
};
static_assert(sizeof(Score) == 20);

struct ScoreEvent {
  BE<std::uint32_t> m_hashedScoreEventName;
  BE<std::uint32_t> m_pOffsetToFirstOp;
};
static_assert(sizeof(ScoreEvent) == 8);

struct ScoreWatcher {
  BE<float> m_fMinValue;
  BE<float> m_fMaxValue;
  BE<std::uint32_t> m_hashedScoreEventName;
};
static_assert(sizeof(ScoreWatcher) == 12);

struct CharacterSkillData {
  BE<std::uint32_t> m_hashedName;
  BE<std::uint32_t> m_localizedName;
  BE<std::uint32_t> m_scoreLevel;
  BE<std::uint32_t> m_nLevel;
  BE<std::uint32_t> m_arrLevel;
};
static_assert(sizeof(CharacterSkillData) == 20);

struct CharacterSkillLevel {
  BE<std::uint32_t> m_scoreLevel;
  BE<float> m_nextPoints;
  BE<std::uint32_t> m_localizedDescription;
};
static_assert(sizeof(CharacterSkillLevel) == 12);

struct DebugString {
  BE<std::uint32_t> hashedName;
  BE<std::uint32_t> pString;
};
static_assert(sizeof(DebugString) == 8);

struct MessageToScoreEvent {
  BE<std::uint32_t> m_pMessageName;
  BE<std::uint32_t> m_hashedMessageName;
  BE<std::uint32_t> m_hashedEventName;
};
static_assert(sizeof(MessageToScoreEvent) == 12);

enum OpCode : std::uint8_t {
  OPCODE_NOP = 0,
  OPCODE_SEND_MESSAGE = 1,
  OPCODE_SEND_EVENT = 2,
  OPCODE_DISPLAY = 3,
  OPCODE_SIMPLE_SET_CONSTANT = 4,
  OPCODE_SIMPLE_ADD_CONSTANT = 5,
  OPCODE_SIMPLE_MUL_CONSTANT = 6,
  OPCODE_SIMPLE_MIN_CONSTANT = 7,
  OPCODE_SIMPLE_MAX_CONSTANT = 8,
  OPCODE_SIMPLE_SET = 9,
  OPCODE_SIMPLE_ADD = 10,
  OPCODE_SIMPLE_MUL = 11,
  OPCODE_SIMPLE_MIN = 12,
  OPCODE_SIMPLE_MAX = 13,
  OPCODE_SIMPLE_SET_TABLE_LOOKUP = 14,
  OPCODE_SIMPLE_ADD_TABLE_LOOKUP = 15,
  OPCODE_SIMPLE_MUL_TABLE_LOOKUP = 16,
  OPCODE_SIMPLE_SET_CONSTANT_CONTEXT = 17,
  OPCODE_SIMPLE_ADD_CONSTANT_CONTEXT = 18,
  OPCODE_SIMPLE_MUL_CONSTANT_CONTEXT = 19,
  OPCODE_SIMPLE_MIN_CONSTANT_CONTEXT = 20,
  OPCODE_SIMPLE_MAX_CONSTANT_CONTEXT = 21,
  OPCODE_SIMPLE_SET_CONTEXT = 22,
  OPCODE_SIMPLE_ADD_CONTEXT = 23,
  OPCODE_SIMPLE_MUL_CONTEXT = 24,
  OPCODE_SIMPLE_MIN_CONTEXT = 25,
  OPCODE_SIMPLE_MAX_CONTEXT = 26,
  OPCODE_SIMPLE_SET_ITEM_COUNT = 27,
  OPCODE_SIMPLE_SET_SKILL = 28,
  OPCODE_SIMPLE_UNLOCK_SAFEHOUSE = 29,
  OPCODE_SIMPLE_FOR_SALE_SAFEHOUSE = 30,
  OPCODE_SIMPLE_UNLOCK_ACHIEVEMENT = 31,
  OPCODE_SIMPLE_ROUND_CONSTANT = 32,
  OPCODE_LAST = OPCODE_SIMPLE_ROUND_CONSTANT,
};

// Bits of ScoreEventOperation::m_flags carried into every write.
inline constexpr std::uint8_t kOpQuiet = 0x1;
inline constexpr std::uint8_t kOpNoScoreOps = 0x2;

// The header of every operation record; up to three operand words follow.
struct ScoreEventOperation {
  BE<std::uint16_t> m_byteCount;
  BE<std::uint8_t> m_opCode;
  BE<std::uint8_t> m_flags;

  // Operand i (0 to 2) as a word or a float; the record's size was checked
  // against its op code's shape by Open.
  std::uint32_t Operand(unsigned i) const { return reinterpret_cast<const BE<std::uint32_t>*>(this + 1)[i].get(); }
  float FloatOperand(unsigned i) const { return reinterpret_cast<const BE<float>*>(this + 1)[i].get(); }
  const ScoreEventOperation* Next() const {
    return reinterpret_cast<const ScoreEventOperation*>(reinterpret_cast<const unsigned char*>(this) +
                                                        m_byteCount.get());
  }
};
static_assert(sizeof(ScoreEventOperation) == 4);

namespace detail {
struct OpInfo {
  const char* mnemonic;
  std::uint32_t size;
};

// Shapes: 12 bytes for {u32, u32}, {u32, float} and the display record, 16
// for three operands.
inline constexpr OpInfo kOps[OPCODE_LAST + 1] = {
    {"nop", 4},
    {"send_message", 12},
    {"send_event", 12},
    {"display", 12},
    {"set_constant", 12},
    {"add_constant", 12},
    {"mul_constant", 12},
    {"min_constant", 12},
    {"max_constant", 12},
    {"set", 12},
    {"add", 12},
    {"mul", 12},
    {"min", 12},
    {"max", 12},
    {"set_table", 16},
    {"add_table", 16},
    {"mul_table", 16},
    {"set_constant_context", 16},
    {"add_constant_context", 16},
    {"mul_constant_context", 16},
    {"min_constant_context", 16},
    {"max_constant_context", 16},
    {"set_context", 16},
    {"add_context", 16},
    {"mul_context", 16},
    {"min_context", 16},
    {"max_context", 16},
    {"set_item_count", 4},
    {"set_skill", 12},
    {"unlock_safehouse", 12},
    {"for_sale_safehouse", 12},
    {"unlock_achievement", 12},
    {"round_constant", 12},
};

}  // namespace detail

// The record size of an op code's shape (4 for codes without operands and
// for unknown codes).
constexpr std::uint32_t OperationShapeSize(std::uint8_t opCode) {
  return opCode <= OPCODE_LAST ? detail::kOps[opCode].size : 4;
}
// The op code's mnemonic ("add_constant"), or null for an unknown code.
constexpr const char* OperationMnemonic(std::uint8_t opCode) {
  return opCode <= OPCODE_LAST ? detail::kOps[opCode].mnemonic : nullptr;
}

// A checked document: every array lies inside the image, the sorted arrays
// are sorted, every operation list ends with a NOP inside the image, every
// watcher and level range lies inside its array and every string ends inside
// the string table.
struct View {
  const unsigned char* base = nullptr;
  std::size_t size = 0;
  const ScoreDocument* header = nullptr;
  const ScoreTable* tables = nullptr;
  const Score* scores = nullptr;
  const ScoreEvent* events = nullptr;
  const ScoreWatcher* watchers = nullptr;
  const CharacterSkillData* skills = nullptr;
  const CharacterSkillLevel* levels = nullptr;
  const DebugString* debugStrings = nullptr;
  const MessageToScoreEvent* messages = nullptr;
  const char* stringTable = nullptr;
  std::uint32_t tableCount = 0, scoreCount = 0, eventCount = 0, watcherCount = 0, skillCount = 0, levelCount = 0,
                debugStringCount = 0, messageCount = 0;

  // Binary searches on the sorted hashes; null when absent.
  const ScoreTable* FindTable(std::uint32_t hash) const;
  const Score* FindScore(std::uint32_t hash) const;
  const ScoreEvent* FindScoreEvent(std::uint32_t hash) const;
  const MessageToScoreEvent* FindMessage(std::uint32_t hash) const;
  // A linear search of the debug names; null when the hash has none.
  const char* DebugName(std::uint32_t hash) const;

  const ScoreTableEntry* Entries(const ScoreTable& t) const { return At<ScoreTableEntry>(t.m_arrEntry.get()); }
  const CharacterSkillLevel* Levels(const CharacterSkillData& s) const {
    return At<CharacterSkillLevel>(s.m_arrLevel.get());
  }
  const ScoreWatcher* Watchers(const Score& s) const {
    return watchers != nullptr ? watchers + s.m_iWatcher.get() : nullptr;
  }
  // The first operation of a list, or null for none.
  const ScoreEventOperation* Operations(std::uint32_t offset) const { return At<ScoreEventOperation>(offset); }
  // A string of the string table, or null for offset 0.
  const char* String(std::uint32_t offset) const {
    return offset == 0 || stringTable == nullptr ? nullptr : stringTable + offset;
  }
  std::uint32_t IndexOf(const Score* s) const { return static_cast<std::uint32_t>(s - scores); }

 private:
  template <typename T>
  const T* At(std::uint32_t offset) const {
    return offset == 0 ? nullptr : reinterpret_cast<const T*>(base + offset);
  }
};

// Checks the document against the image (alignment, header, version, every
// array, order, list, range and string). False with the failure recorded in
// the image (Error()) when the document is unusable.
bool Open(ImageView& image, View& view);

}  // namespace TULM::Modules::ScoreDocumentFormat
