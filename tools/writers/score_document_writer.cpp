/*
 * Turns a line-based text description of scoring rules into a big-endian binary document. The
 * parser fills a ScoreDocumentContents line by line, replacing most names with their hashes and
 * remembering the texts as debug names. The writer then lays those contents out: header,
 * fixed-size record arrays, operation lists, and last the string table. Space is reserved before
 * it is filled, so records can hold offsets of data that is placed later. The string table has to
 * go out after everything that can add a text to it.
 */
#include "writers/score_document_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>

#include "foundation/hash.h"
#include "modules/scoring/score_document.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

namespace F = TULM::Modules::ScoreDocumentFormat;

// Growing big-endian output buffer. Positions are handed out as offsets and not pointers, since a
// later Reserve may move the storage. The Put methods write only inside space already reserved and
// do no growing of their own.
class Bytes {
 public:
  // Appends n zero bytes and returns where they start. The zeros matter: fields the writer skips,
  // such as the list offset of a score without operations, read as 0.
  std::size_t Reserve(std::size_t n) {
    const std::size_t at = m_data.size();
    m_data.resize(at + n, 0);
    return at;
  }
  void Put32(std::size_t at, std::uint32_t v) {
    // The shifts run 24, 16, 8, 0, so 0x01020304 is stored as the bytes 01 02 03 04 on any host.
    for (int i = 0; i < 4; ++i) m_data[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  void Put16(std::size_t at, std::uint16_t v) {
    m_data[at] = static_cast<std::uint8_t>(v >> 8);
    m_data[at + 1] = static_cast<std::uint8_t>(v);
  }
  void PutF(std::size_t at, float v) { Put32(at, std::bit_cast<std::uint32_t>(v)); }
  void Put8(std::size_t at, std::uint8_t v) { m_data[at] = v; }
  std::size_t Size() const { return m_data.size(); }
  // Moves the bytes out, so it has to be the last call on the buffer.
  std::vector<std::uint8_t> Take() { return std::move(m_data); }

 private:
  std::vector<std::uint8_t> m_data;
};

// The string table: a leading NUL so that offset 0 reads as none; equal
// texts share one copy.
class Strings {
 public:
  Strings() { m_text.push_back('\0'); }
  // Returns an offset counted from the start of the string table, not of the document. With "ab"
  // added first and "c" second, the results are 1 and 4; adding "ab" again gives 1. An empty text
  // takes no space and gives 0, the leading NUL.
  std::uint32_t Add(const std::string& s) {
    if (s.empty()) return 0;
    auto it = m_offsets.find(s);
    if (it != m_offsets.end()) return it->second;
    const auto at = static_cast<std::uint32_t>(m_text.size());
    m_text.insert(m_text.end(), s.begin(), s.end());
    m_text.push_back('\0');
    m_offsets.emplace(s, at);
    return at;
  }
  const std::vector<char>& Text() const { return m_text; }

 private:
  std::vector<char> m_text;
  std::map<std::string, std::uint32_t> m_offsets;
};

// Byte size of a list as PutList writes it; the two must stay in step, or a list runs into
// whatever is reserved after it. One operation with two operands needs 4 + 8 bytes plus the
// closing 4, so 16.
std::size_t ListSize(const std::vector<ScoreOperationContents>& ops) {
  std::size_t n = 4;  // the closing NOP
  for (const auto& op : ops) n += 4 + 4 * op.operands.size();
  return n;
}

// Writes each operation as a 16-bit byte length, op code, flags and operand words. The length
// includes its own four-byte head, so adding it to an operation's position gives the next one. The
// caller must have reserved ListSize(ops) bytes at `at`.
void PutList(Bytes& out, std::size_t at, const std::vector<ScoreOperationContents>& ops, Strings& strings) {
  for (const auto& op : ops) {
    const auto bytes = static_cast<std::uint16_t>(4 + 4 * op.operands.size());
    out.Put16(at, bytes);
    out.Put8(at + 2, op.opCode);
    out.Put8(at + 3, op.flags);
    for (std::size_t i = 0; i < op.operands.size(); ++i) {
      std::uint32_t word = op.operands[i];
      // The message text becomes a string offset only here, because the table does not exist while
      // the description is parsed. The first operand held in the contents is a placeholder for it.
      if (op.opCode == F::OPCODE_SEND_MESSAGE && i == 0) word = strings.Add(op.message);
      out.Put32(at + 4 + 4 * i, word);
    }
    at += bytes;
  }
  // The closing NOP is not part of the contents. Its flag byte stays at the zero that Reserve
  // left.
  out.Put16(at, 4);
  out.Put8(at + 2, F::OPCODE_NOP);
}

// Returns the indices of v in ascending key order and leaves v itself untouched. The sort is
// stable, so equal keys keep their input order and the output is repeatable. Callers name T
// explicitly because a lambda does not deduce against the function pointer parameter.
template <typename T>
std::vector<std::size_t> SortedBy(const std::vector<T>& v, std::uint32_t (*key)(const T&)) {
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(v[a]) < key(v[b]); });
  return order;
}

}  // namespace

// Offsets of records and lists count from the start of the document, which works because the
// header is the first thing reserved. Contents are taken as given: nothing here checks that a hash
// named by an operation, watcher or level is defined.
std::vector<std::uint8_t> WriteScoreDocument(const ScoreDocumentContents& c) {
  Bytes out;
  Strings strings;
  // The header is filled at the very end, when all offsets are known. Its last field starts at
  // byte 72, so the structure must be at least 76 bytes long.
  const std::size_t header = out.Reserve(sizeof(F::ScoreDocument));

  // Tables, scores, events and messages are written in ascending hash order. Skills, their levels
  // and debug names keep the order of the contents.
  const auto tables = SortedBy<ScoreTableContents>(c.tables, [](const ScoreTableContents& t) { return t.hash; });
  const auto scores = SortedBy<ScoreContents>(c.scores, [](const ScoreContents& s) { return s.hash; });
  const auto events = SortedBy<ScoreEventContents>(c.events, [](const ScoreEventContents& e) { return e.hash; });
  const auto messages = SortedBy<ScoreMessageContents>(
      c.messages, [](const ScoreMessageContents& m) { return TULM::Common::HashString_SDBM(m.name.c_str()); });

  // All table records come first, then the entries of one table after another. Two tables with 3
  // and 1 entries take 24 bytes of records, then 24 and 8 bytes of entries.
  const std::size_t tableAt = out.Reserve(12 * c.tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const ScoreTableContents& t = c.tables[tables[i]];
    std::vector<std::pair<float, float>> entries = t.entries;
    // Entries are ordered by their input value, so a description may list them in any order;
    // entries with equal inputs stay in the order given.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t at = out.Reserve(8 * entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
      out.PutF(at + 8 * k, entries[k].first);
      out.PutF(at + 8 * k + 4, entries[k].second);
    }
    out.Put32(tableAt + 12 * i, t.hash);
    out.Put32(tableAt + 12 * i + 4, static_cast<std::uint32_t>(entries.size()));
    out.Put32(tableAt + 12 * i + 8, entries.empty() ? 0 : static_cast<std::uint32_t>(at));
  }

  // Every remaining fixed-size array is reserved before the first operation list, so opAt marks
  // where the lists begin and the arrays stay contiguous.
  const std::size_t scoreAt = out.Reserve(20 * c.scores.size());
  const std::size_t eventAt = out.Reserve(8 * c.events.size());
  std::size_t watcherCount = 0;
  for (const auto& s : c.scores) watcherCount += s.watchers.size();
  const std::size_t watcherAt = out.Reserve(12 * watcherCount);
  const std::size_t skillAt = out.Reserve(20 * c.skills.size());
  std::size_t levelCount = 0;
  for (const auto& s : c.skills) levelCount += s.levels.size();
  const std::size_t levelAt = out.Reserve(12 * levelCount);
  const std::size_t debugAt = out.Reserve(8 * c.debugNames.size());
  const std::size_t messageAt = out.Reserve(12 * c.messages.size());
  const std::size_t opAt = out.Size();

  // Running index into the one watcher array that all scores share. It advances in sorted score
  // order, the same order in which the records are written.
  std::size_t watcher = 0;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const ScoreContents& s = c.scores[scores[i]];
    const std::size_t at = scoreAt + 20 * i;
    out.Put32(at, s.hash);
    out.Put32(at + 4, s.flags);
    out.PutF(at + 8, s.value);
    if (!s.ops.empty()) {
      const std::size_t list = out.Reserve(ListSize(s.ops));
      PutList(out, list, s.ops, strings);
      out.Put32(at + 12, static_cast<std::uint32_t>(list));
    }
    // A score names its watchers by first index and count, not by byte offset. Sorted scores with
    // 2, 0 and 3 watchers store first indices 0, 2 and 2.
    out.Put16(at + 16, static_cast<std::uint16_t>(watcher));
    out.Put16(at + 18, static_cast<std::uint16_t>(s.watchers.size()));
    for (const auto& w : s.watchers) {
      out.PutF(watcherAt + 12 * watcher, w.minValue);
      out.PutF(watcherAt + 12 * watcher + 4, w.maxValue);
      out.Put32(watcherAt + 12 * watcher + 8, w.event);
      ++watcher;
    }
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    const ScoreEventContents& e = c.events[events[i]];
    out.Put32(eventAt + 8 * i, e.hash);
    // Without operations no list is reserved, not even a closing NOP, and the offset word keeps
    // its zero.
    if (!e.ops.empty()) {
      const std::size_t list = out.Reserve(ListSize(e.ops));
      PutList(out, list, e.ops, strings);
      out.Put32(eventAt + 8 * i + 4, static_cast<std::uint32_t>(list));
    }
  }
  std::size_t level = 0;
  for (std::size_t i = 0; i < c.skills.size(); ++i) {
    const ScoreSkillContents& s = c.skills[i];
    const std::size_t at = skillAt + 20 * i;
    out.Put32(at, s.hash);
    out.Put32(at + 4, s.localizedName);
    out.Put32(at + 8, s.levelScore);
    out.Put32(at + 12, static_cast<std::uint32_t>(s.levels.size()));
    // Unlike a score's watchers, a skill's levels are found by document offset. If the first skill
    // has two levels, the second skill's begin at levelAt + 24.
    out.Put32(at + 16, s.levels.empty() ? 0 : static_cast<std::uint32_t>(levelAt + 12 * level));
    for (const auto& l : s.levels) {
      out.Put32(levelAt + 12 * level, l.event);
      out.PutF(levelAt + 12 * level + 4, l.nextPoints);
      out.Put32(levelAt + 12 * level + 8, l.description);
      ++level;
    }
  }
  for (std::size_t i = 0; i < c.debugNames.size(); ++i) {
    out.Put32(debugAt + 8 * i, c.debugNames[i].first);
    out.Put32(debugAt + 8 * i + 4, strings.Add(c.debugNames[i].second));
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ScoreMessageContents& m = c.messages[messages[i]];
    // The name is stored as a string offset next to its hash. The hash has to come from the same
    // function as the sort key above, or the records would not be in order of the stored hashes.
    out.Put32(messageAt + 12 * i, strings.Add(m.name));
    out.Put32(messageAt + 12 * i + 4, TULM::Common::HashString_SDBM(m.name.c_str()));
    out.Put32(messageAt + 12 * i + 8, m.event);
  }
  // By now the lists, debug names and messages have all added their texts. A string added after
  // this point would get an offset past the end of the copied table.
  const std::size_t stringAt = out.Reserve(strings.Text().size());
  for (std::size_t i = 0; i < strings.Text().size(); ++i)
    out.Put8(stringAt + i, static_cast<std::uint8_t>(strings.Text()[i]));
  // Pads the document to a multiple of four. A size of 102 gets 2 bytes; a size of 104 gets none,
  // thanks to the outer remainder.
  out.Reserve((4 - out.Size() % 4) % 4);

  // An empty array gets offset 0, since its reserved position is really the start of whatever
  // follows it. The list and string positions in the last two fields are written as they are.
  auto offset = [](std::size_t count, std::size_t at) { return count == 0 ? 0u : static_cast<std::uint32_t>(at); };
  out.Put32(header + 0, c.version);
  out.Put32(header + 4, static_cast<std::uint32_t>(c.tables.size()));
  out.Put32(header + 8, static_cast<std::uint32_t>(c.scores.size()));
  out.Put32(header + 12, static_cast<std::uint32_t>(c.events.size()));
  out.Put32(header + 16, static_cast<std::uint32_t>(watcherCount));
  out.Put32(header + 20, static_cast<std::uint32_t>(c.skills.size()));
  out.Put32(header + 24, static_cast<std::uint32_t>(levelCount));
  out.Put32(header + 28, offset(c.tables.size(), tableAt));
  out.Put32(header + 32, offset(c.scores.size(), scoreAt));
  out.Put32(header + 36, offset(c.events.size(), eventAt));
  out.Put32(header + 40, offset(watcherCount, watcherAt));
  out.Put32(header + 44, offset(c.skills.size(), skillAt));
  out.Put32(header + 48, offset(levelCount, levelAt));
  out.Put32(header + 52, static_cast<std::uint32_t>(c.debugNames.size()));
  out.Put32(header + 56, offset(c.debugNames.size(), debugAt));
  out.Put32(header + 60, static_cast<std::uint32_t>(c.messages.size()));
  out.Put32(header + 64, offset(c.messages.size(), messageAt));
  out.Put32(header + 68, static_cast<std::uint32_t>(opAt));
  out.Put32(header + 72, static_cast<std::uint32_t>(stringAt));
  return out.Take();
}

namespace {

using Words = std::vector<DescriptionToken>;

// State of one parse. `block` tells which kind of item is open, and the open item is the last
// element of the matching vector in doc. Each opening statement therefore appends its item before
// it sets block, which is what makes the back() calls valid.
struct Parser {
  ScoreDocumentContents* doc = nullptr;
  enum class Block { kNone, kTable, kScore, kEvent, kSkill } block = Block::kNone;
  // Text by hash, for the debug names; a map, so each hash appears once and they come out in
  // ascending order.
  std::map<std::uint32_t, std::string> names;

  // Resolves a word to a hash. An unquoted 0x1F is taken as the hash 31 and leaves no debug name,
  // while a quoted "0x1F" is hashed as text. Plain decimal digits are also hashed as text.
  std::uint32_t Name(const DescriptionToken& t) {
    std::uint32_t v = 0;
    if (!t.quoted && t.text.rfind("0x", 0) == 0 && ParseDescriptionU32(t.text, &v)) return v;
    const std::uint32_t h = TULM::Common::HashString_SDBM(t.text.c_str());
    // emplace keeps an existing entry, so a text set by a "name" statement for this hash is not
    // replaced by a later use.
    names.emplace(h, t.text);
    return h;
  }

  // On failure the message names the bad word. Several callers add their usage text only if e is
  // still empty, so this more exact message survives.
  static bool Number(const DescriptionToken& t, std::uint32_t* v, std::string* e) {
    if (ParseDescriptionU32(t.text, v)) return true;
    *e = "not a number: " + t.text;
    return false;
  }
  static bool Float(const DescriptionToken& t, float* v, std::string* e) {
    if (ParseDescriptionFloat(t.text, v)) return true;
    *e = "not a number: " + t.text;
    return false;
  }

  // Searches the mnemonics from code 0 upwards for an exact match, and gives -1 if none fits.
  static int OpCodeOf(const std::string& word) {
    for (int code = 0; code <= F::OPCODE_LAST; ++code)
      if (word == F::OperationMnemonic(static_cast<std::uint8_t>(code))) return code;
    return -1;
  }

  // One operation line into ops.
  bool Operation(const Words& w, std::vector<ScoreOperationContents>* ops, std::string* e) {
    ScoreOperationContents op;
    // Number of words that remain once trailing flags are stripped; w itself is not shortened, so
    // the code below must go by n. For "raw 5 7 quiet", n drops from 4 to 3, leaving op code 5 and
    // the single operand 7.
    std::size_t n = w.size();
    // Trailing flag words.
    for (;;) {
      // The lower bounds on n keep the first word from being taken as a flag, so w[0] is still the
      // operation. Flags are peeled off from the right and may come in any order.
      if (n >= 2 && w[n - 1].text == "quiet") {
        op.flags |= F::kOpQuiet;
        --n;
      } else if (n >= 2 && w[n - 1].text == "noops") {
        op.flags |= F::kOpNoScoreOps;
        --n;
      } else if (n >= 3 && w[n - 2].text == "flags") {
        std::uint32_t f = 0;
        if (!Number(w[n - 1], &f, e)) return false;
        // The number is combined with flags already seen, and only its low eight bits count: 0x101
        // adds 1.
        op.flags |= static_cast<std::uint8_t>(f);
        n -= 2;
      } else {
        break;
      }
    }
    const std::string& m = w[0].text;
    // n includes the mnemonic, hence the extra one. It has to be tested first in each condition
    // below, because the short circuit is what keeps w[1] to w[3] within the line.
    auto need = [&](std::size_t count) {
      if (n == count + 1) return true;
      *e = m + " takes " + std::to_string(count) + " operands";
      return false;
    };
    // Raw form: the op code and operand words are given as numbers, with no check of how many
    // operands the code takes.
    if (m == "raw") {
      std::uint32_t code = 0;
      if (n < 2 || !Number(w[1], &code, e)) {
        if (e->empty()) *e = "raw takes an op code";
        return false;
      }
      op.opCode = static_cast<std::uint8_t>(code);
      for (std::size_t i = 2; i < n; ++i) {
        std::uint32_t word = 0;
        if (!Number(w[i], &word, e)) return false;
        op.operands.push_back(word);
      }
      ops->push_back(op);
      return true;
    }
    const int code = OpCodeOf(m);
    if (code < 0) {
      *e = "unknown operation: " + m;
      return false;
    }
    op.opCode = static_cast<std::uint8_t>(code);
    std::uint32_t u = 0;
    float f = 0.0f;
    switch (code) {
      case F::OPCODE_NOP:
      case F::OPCODE_SIMPLE_SET_ITEM_COUNT:
        if (!need(0)) return false;
        break;
      case F::OPCODE_SEND_MESSAGE:
        if (!need(2) || !Float(w[2], &f, e)) return false;
        // An unquoted none means no message, which the writer stores as offset 0; a quoted "none"
        // is a message with that text.
        op.message = w[1].text == "none" && !w[1].quoted ? "" : w[1].text;
        // Word 0 is replaced by the string offset in PutList. The float is kept as its bit
        // pattern, so 1.0 becomes 0x3F800000.
        op.operands = {0, std::bit_cast<std::uint32_t>(f)};
        break;
      case F::OPCODE_SEND_EVENT:
        if (!need(1)) return false;
        // The second word is not taken from the line; it is stored as 0.
        op.operands = {Name(w[1]), 0};
        break;
      case F::OPCODE_DISPLAY:
        if (!need(2) || !Number(w[2], &u, e)) return false;
        op.operands = {Name(w[1]), u};
        break;
      case F::OPCODE_SIMPLE_UNLOCK_SAFEHOUSE:
      case F::OPCODE_SIMPLE_FOR_SALE_SAFEHOUSE:
      case F::OPCODE_SIMPLE_UNLOCK_ACHIEVEMENT:
        if (!need(1) || !Number(w[1], &u, e)) return false;
        // These take a plain number where other operations take a name, so nothing is hashed or
        // recorded as a debug name.
        op.operands = {u, 0};
        break;
      default:
        // The operand shape is chosen by ranges of op codes, so it depends on the numeric order of
        // the format's constants. A code added inside a range takes on that range's shape.
        if ((code >= F::OPCODE_SIMPLE_SET_CONSTANT && code <= F::OPCODE_SIMPLE_MAX_CONSTANT) ||
            code == F::OPCODE_SIMPLE_ROUND_CONSTANT || code == F::OPCODE_SIMPLE_SET_SKILL) {
          if (!need(2) || !Float(w[2], &f, e)) return false;
          op.operands = {Name(w[1]), std::bit_cast<std::uint32_t>(f)};
        } else if (code >= F::OPCODE_SIMPLE_SET && code <= F::OPCODE_SIMPLE_MAX) {
          if (!need(2)) return false;
          op.operands = {Name(w[1]), Name(w[2])};
        } else if (code >= F::OPCODE_SIMPLE_SET_TABLE_LOOKUP && code <= F::OPCODE_SIMPLE_MUL_TABLE_LOOKUP) {
          if (!need(3)) return false;
          op.operands = {Name(w[1]), Name(w[2]), Name(w[3])};
        } else if (code >= F::OPCODE_SIMPLE_SET_CONSTANT_CONTEXT && code <= F::OPCODE_SIMPLE_MAX_CONSTANT_CONTEXT) {
          if (!need(3) || !Float(w[2], &f, e) || !Number(w[3], &u, e)) return false;
          op.operands = {Name(w[1]), std::bit_cast<std::uint32_t>(f), u};
        } else {
          // Every code not caught above lands here and takes two names and a number.
          if (!need(3) || !Number(w[3], &u, e)) return false;
          op.operands = {Name(w[1]), Name(w[2]), u};
        }
        break;
    }
    ops->push_back(op);
    return true;
  }

  // An open block gets each line first, and every block case returns, so top-level statements are
  // reached only when no block is open. Blocks therefore do not nest: a "table" line inside an
  // event is read as an operation.
  bool Statement(const Words& w, std::string* e) {
    const std::string& k = w[0].text;
    // Only a lone "end" closes a block; with further words it goes to the block's own parser.
    if (block != Block::kNone && k == "end" && w.size() == 1) {
      block = Block::kNone;
      return true;
    }
    switch (block) {
      case Block::kTable: {
        float in = 0.0f, outValue = 0.0f;
        if (w.size() != 2 || !Float(w[0], &in, e) || !Float(w[1], &outValue, e)) {
          if (e->empty()) *e = "a table entry is INPUT OUTPUT";
          return false;
        }
        doc->tables.back().entries.emplace_back(in, outValue);
        return true;
      }
      case Block::kScore:
        if (k == "watch") {
          ScoreWatcherContents watch;
          if (w.size() != 4 || !Float(w[1], &watch.minValue, e) || !Float(w[2], &watch.maxValue, e)) {
            if (e->empty()) *e = "watch MIN MAX EVENT";
            return false;
          }
          watch.event = Name(w[3]);
          doc->scores.back().watchers.push_back(watch);
          return true;
        }
        // Inside a score, any line that is not a watch is an operation. Watches and operations may
        // be mixed, as they go to separate vectors.
        return Operation(w, &doc->scores.back().ops, e);
      case Block::kEvent:
        return Operation(w, &doc->events.back().ops, e);
      case Block::kSkill: {
        ScoreSkillLevelContents l;
        if (k != "level" || w.size() < 3 || w.size() > 4 || !Float(w[2], &l.nextPoints, e) ||
            (w.size() == 4 && !Number(w[3], &l.description, e))) {
          if (e->empty()) *e = "level EVENT NEXTPOINTS [TEXT]";
          return false;
        }
        l.event = Name(w[1]);
        doc->skills.back().levels.push_back(l);
        return true;
      }
      case Block::kNone:
        break;
    }
    if (k == "version" && w.size() == 2) return Number(w[1], &doc->version, e);
    if (k == "name" && w.size() == 3) {
      std::uint32_t h = 0;
      if (!Number(w[1], &h, e)) return false;
      // Assignment, not emplace: an explicit name replaces a text recorded earlier for the same
      // hash.
      names[h] = w[2].text;
      return true;
    }
    if (k == "table" && w.size() == 2) {
      doc->tables.push_back({Name(w[1]), {}});
      block = Block::kTable;
      return true;
    }
    if (k == "score" && w.size() >= 2) {
      ScoreContents s;
      s.hash = Name(w[1]);
      // The value is accepted only directly after the name, while the flag words may stand in any
      // order. "score x 5 locked" is valid; "score x locked 5" is refused at the 5.
      for (std::size_t i = 2; i < w.size(); ++i) {
        if (w[i].text == "locked") {
          s.flags |= F::kScoreLocked;
        } else if (w[i].text == "displayed") {
          s.flags |= F::kScoreDisplayed;
        } else if (w[i].text == "hud") {
          s.flags |= F::kScoreReportToHud;
        } else if (i != 2 || !Float(w[i], &s.value, e)) {
          *e = "score NAME [VALUE] [locked] [displayed] [hud]: " + w[i].text;
          return false;
        }
      }
      doc->scores.push_back(std::move(s));
      block = Block::kScore;
      return true;
    }
    if (k == "event" && w.size() == 2) {
      doc->events.push_back({Name(w[1]), {}});
      block = Block::kEvent;
      return true;
    }
    if (k == "skill" && w.size() >= 4) {
      ScoreSkillContents s;
      s.hash = Name(w[1]);
      // i is the position where "level" is expected: 2 in the short form of four words, 4 when
      // "text ID" comes before it in the form of six. Either way exactly two words must remain.
      std::size_t i = 2;
      if (w[i].text == "text" && w.size() == 6) {
        if (!Number(w[3], &s.localizedName, e)) return false;
        i = 4;
      }
      if (w.size() != i + 2 || w[i].text != "level") {
        *e = "skill NAME [text ID] level SCORE";
        return false;
      }
      s.levelScore = Name(w[i + 1]);
      doc->skills.push_back(std::move(s));
      block = Block::kSkill;
      return true;
    }
    if (k == "message" && w.size() == 3) {
      // The message keeps its text, since the writer needs it for both string and hash. Only the
      // event goes through Name and so gets a debug name.
      doc->messages.push_back({w[1].text, Name(w[2])});
      return true;
    }
    *e = "unknown statement: " + k;
    return false;
  }
};

}  // namespace

// Clears *out first. On failure it may hold the items parsed before the bad line, so callers
// should use it only when the result is true.
bool ParseScoreDocumentDescription(std::string_view text, ScoreDocumentContents* out, std::string* error) {
  *out = ScoreDocumentContents{};
  Parser p;
  p.doc = out;
  int line = 0;
  if (!ForEachDescriptionLine(
          text, &line, [&](const Words& w, std::string* e) { return p.Statement(w, e); }, error))
    return false;
  // Catches a block still open when the text ends, which no single line could report.
  if (p.block != Parser::Block::kNone) {
    *error = "line " + std::to_string(line) + ": missing end";
    return false;
  }
  // Done only after a successful parse, when later "name" statements have had their effect.
  for (const auto& [hash, name] : p.names) out->debugNames.emplace_back(hash, name);
  return true;
}

bool ReadScoreDocumentDescriptionFile(const std::string& path, ScoreDocumentContents* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string fault;
  if (ParseScoreDocumentDescription(text, out, &fault)) return true;
  *error = fault.rfind("line ", 0) == 0 ? path + ":" + fault.substr(5) : path + ": " + fault;
  return false;
}

// An empty result means failure, with the reason in *error. A successful build is never empty,
// because even a description without items yields the header and the string table's NUL.
std::vector<std::uint8_t> BuildScoreDocument(std::string_view text, std::string* error) {
  ScoreDocumentContents contents;
  if (!ParseScoreDocumentDescription(text, &contents, error)) return {};
  return WriteScoreDocument(contents);
}

}  // namespace quillmoor::writers
