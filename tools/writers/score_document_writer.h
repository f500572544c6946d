#pragma once
// Writer of score documents (resource type "Score", version 8): the 76-byte
// header, then tables, table entries, scores, score events, watchers,
// skills, the level pool, debug strings, the message map, the operation
// lists and the string table, big-endian, every array sorted as the reader
// requires. The layout comes from modules/scoring/score_document.h, which
// the reader shares. Also a text description:
//
//   version N                          the format version (8 unless given)
//   name HASH WORD                     names a hash known only as a number
//   table NAME                         a table, up to "end"
//     INPUT OUTPUT                     one entry (sorted by input when written)
//   end
//   score NAME [VALUE] [locked] [displayed] [hud]
//     watch MIN MAX EVENT              fires EVENT on entering [MIN, MAX)
//     OP ...                           the score's own operation list
//   end
//   event NAME                         a score event and its list, up to "end"
//     OP ...
//   end
//   skill NAME [text ID] level SCORE   a character skill, up to "end"
//     level EVENT NEXTPOINTS [ID]      one level record
//   end
//   message "iMsgName" EVENT           the message issues the event
//
// Names (NAME, EVENT, SCORE, TABLE, SKILL, DEST, SOURCE) are hashed with the
// name hash and get a debug string each; a number 0x... is taken as the hash
// itself. Operations, one a line, by mnemonic, each list ended by a NOP:
//   nop | send_message "NAME"|none SECONDS | send_event EVENT
//   display SCORE 0|1 | set_constant|add_constant|mul_constant|min_constant|
//   max_constant|round_constant DEST F | set|add|mul|min|max DEST SOURCE
//   set_table|add_table|mul_table DEST TABLE SOURCE
//   set_constant_context ... max_constant_context DEST F TEXT
//   set_context ... max_context DEST SOURCE TEXT | set_item_count
//   set_skill SKILL LEVEL | unlock_safehouse|for_sale_safehouse|
//   unlock_achievement ID | raw CODE [WORD...]
// followed by any of `quiet` (flag bit 0), `noops` (bit 1), `flags N`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

struct ScoreOperationContents {
  std::uint8_t opCode = 0;
  std::uint8_t flags = 0;
  std::vector<std::uint32_t> operands;  // words after the header
  std::string message;                  // SEND_MESSAGE's name ("" for none)
};

struct ScoreWatcherContents {
  float minValue = 0.0f;
  float maxValue = 0.0f;
  std::uint32_t event = 0;
};

struct ScoreContents {
  std::uint32_t hash = 0;
  std::uint32_t flags = 0;
  float value = 0.0f;
  std::vector<ScoreWatcherContents> watchers;
  std::vector<ScoreOperationContents> ops;  // empty: no list
};

struct ScoreEventContents {
  std::uint32_t hash = 0;
  std::vector<ScoreOperationContents> ops;  // empty: an event that does nothing
};

struct ScoreTableContents {
  std::uint32_t hash = 0;
  std::vector<std::pair<float, float>> entries;
};

struct ScoreSkillLevelContents {
  std::uint32_t event = 0;
  float nextPoints = 0.0f;
  std::uint32_t description = 0;
};

struct ScoreSkillContents {
  std::uint32_t hash = 0;
  std::uint32_t localizedName = 0;
  std::uint32_t levelScore = 0;
  std::vector<ScoreSkillLevelContents> levels;
};

struct ScoreMessageContents {
  std::string name;
  std::uint32_t event = 0;
};

struct ScoreDocumentContents {
  std::uint32_t version = 8;
  std::vector<ScoreTableContents> tables;
  std::vector<ScoreContents> scores;
  std::vector<ScoreEventContents> events;
  std::vector<ScoreSkillContents> skills;  // in the order shown to the player
  std::vector<ScoreMessageContents> messages;
  std::vector<std::pair<std::uint32_t, std::string>> debugNames;
};

// The document's bytes; arrays sorted by hash. Duplicate hashes are kept, so
// a reader refuses them.
std::vector<std::uint8_t> WriteScoreDocument(const ScoreDocumentContents& contents);

// Reads a text description; false with "line N: message" for the first fault.
bool ParseScoreDocumentDescription(std::string_view text, ScoreDocumentContents* out, std::string* error);
// Reads the file at `path`; errors read "PATH:N: message".
bool ReadScoreDocumentDescriptionFile(const std::string& path, ScoreDocumentContents* out, std::string* error);
// A description's document; an empty result with the error for a bad one.
std::vector<std::uint8_t> BuildScoreDocument(std::string_view text, std::string* error);

}  // namespace quillmoor::writers
