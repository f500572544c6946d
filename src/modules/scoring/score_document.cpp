/*
 * Checks a big-endian score image once and hands out typed pointers into it, so that later lookups
 * read the records in place. Open fills a local View step by step, while the Checker, which refers
 * to that same View, tests arrays, strings and operation lists and records failures in the image.
 * The order counts: the string table is set before strings are tested, arrays are bounded before
 * their records are read, and the hash order must hold for the Find methods' binary search. The
 * caller's View is filled last, so a failed check leaves it empty.
 */
#include "modules/scoring/score_document.h"

#include <cstring>

namespace TULM::Modules::ScoreDocumentFormat {

namespace {

class Checker {
 public:
  Checker(ImageView& image, View& view) : m_image(image), m_view(view) {}

  // count records of T at offset: inside the image and 4-byte aligned. No
  // records need no offset.
  template <typename T>
  const T* Array(std::uint32_t offset, std::uint32_t count, const char* what) {
    // Null comes back both for an empty array and for a failed check, so callers have to ask the
    // image's Ok() rather than test the pointer.
    if (count == 0) return nullptr;
    if (offset == 0 || offset % 4 != 0) {
      m_image.Fail("%u %s at offset 0x%X", count, what, offset);
      return nullptr;
    }
    // Worked out in 64 bits: 0x20000000 records of 8 bytes make 0x100000000, which would wrap to 0
    // in 32 bits. An end equal to the image size is still inside.
    const std::uint64_t end = std::uint64_t{offset} + std::uint64_t{count} * sizeof(T);
    if (end > m_image.Size()) {
      m_image.Fail("%u %s at offset 0x%X run past the image of %zu bytes", count, what, offset, m_image.Size());
      return nullptr;
    }
    return reinterpret_cast<const T*>(m_image.Data() + offset);
  }

  // A string offset: 0, or a text that ends inside the string table.
  bool StringOk(std::uint32_t offset, const char* what) {
    if (offset == 0) return true;
    if (m_view.stringTable == nullptr) {
      m_image.Fail("%s at string offset 0x%X without a string table", what, offset);
      return false;
    }
    const std::size_t start = static_cast<std::size_t>(m_view.stringTable - reinterpret_cast<const char*>(m_image.Data()));
    // The table has no length of its own, so it reaches to the end of the image. With the table at
    // 100 in an image of 120 bytes, room is 20, and a text at offset 15 needs its zero within the
    // last 5 bytes. Testing offset against room first keeps the subtraction from wrapping.
    const std::size_t room = m_image.Size() - start;
    if (offset >= room || std::memchr(m_view.stringTable + offset, 0, room - offset) == nullptr) {
      m_image.Fail("%s at string offset 0x%X does not end inside the string table", what, offset);
      return false;
    }
    return true;
  }

  // A list from offset on: 4-byte aligned records of at least their shape's
  // size inside the image, ending with a NOP.
  bool ListOk(std::uint32_t offset, const char* owner, std::uint32_t hash) {
    if (offset == 0) return true;
    std::uint64_t at = offset;
    for (;;) {
      if (at % 4 != 0 || at + sizeof(ScoreEventOperation) > m_image.Size()) {
        m_image.Fail("the list of %s 0x%08X has a record at 0x%llX outside the image or off a 4-byte boundary", owner,
                     hash, static_cast<unsigned long long>(at));
        return false;
      }
      const auto* op = reinterpret_cast<const ScoreEventOperation*>(m_image.Data() + at);
      const std::uint32_t bytes = op->m_byteCount.get();
      const std::uint8_t code = op->m_opCode.get();
      // The smallest shape is 4 bytes, so a record that passes moves the walk forward and the loop
      // must end. Records longer than their shape are accepted, and so are unknown codes of 4
      // bytes or more.
      if (bytes < OperationShapeSize(code) || at + bytes > m_image.Size()) {
        m_image.Fail("the list of %s 0x%08X has a record of %u bytes at 0x%llX (op code %u)", owner, hash, bytes,
                     static_cast<unsigned long long>(at), code);
        return false;
      }
      if (code == OPCODE_NOP) return true;
      if (code == OPCODE_SEND_MESSAGE && !StringOk(op->Operand(0), "a message name")) return false;
      at += bytes;
    }
  }

  ImageView& m_image;
  View& m_view;
};

// Equal keys fail too, so a hash names at most one record. With a count of 0 or 1 nothing is read,
// so the null pointer of an empty array can be passed in.
template <typename T, typename Key>
bool Ascending(ImageView& image, const T* records, std::uint32_t count, Key key, const char* what) {
  for (std::uint32_t i = 1; i < count; ++i) {
    if (key(records[i - 1]) >= key(records[i])) {
      image.Fail("%s %u (0x%08X) is not above the one before it", what, i, key(records[i]));
      return false;
    }
  }
  return true;
}

// Halves the range from lo up to, but not including, hi. Looking for 40 in 10, 20, 30, 40, 50
// reads 30, then 50, then 40. A count of 0 returns null without touching records.
template <typename T, typename Key>
const T* Search(const T* records, std::uint32_t count, std::uint32_t hash, Key key) {
  std::uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const std::uint32_t k = key(records[mid]);
    if (k == hash) return &records[mid];
    if (k < hash) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

}  // namespace

// The key must be the field that Open ran through Ascending, here and in the other three lookups,
// or the search misses records that exist.
const ScoreTable* View::FindTable(std::uint32_t hash) const {
  return Search(tables, tableCount, hash, [](const ScoreTable& r) { return r.m_hashedName.get(); });
}
const Score* View::FindScore(std::uint32_t hash) const {
  return Search(scores, scoreCount, hash, [](const Score& r) { return r.m_hashedScoreName.get(); });
}
const ScoreEvent* View::FindScoreEvent(std::uint32_t hash) const {
  return Search(events, eventCount, hash, [](const ScoreEvent& r) { return r.m_hashedScoreEventName.get(); });
}
const MessageToScoreEvent* View::FindMessage(std::uint32_t hash) const {
  return Search(messages, messageCount, hash, [](const MessageToScoreEvent& r) { return r.m_hashedMessageName.get(); });
}
// Open asks no order of the debug names, hence the scan. The first match wins, and a match with
// string offset 0 gives null as well.
const char* View::DebugName(std::uint32_t hash) const {
  for (std::uint32_t i = 0; i < debugStringCount; ++i)
    if (debugStrings[i].hashedName.get() == hash) return String(debugStrings[i].pString.get());
  return nullptr;
}

bool Open(ImageView& image, View& view) {
  view = View{};
  // Array and ListOk test offsets alone, so their records are aligned only if the image's start
  // is.
  if (reinterpret_cast<std::uintptr_t>(image.Data()) % 4 != 0) {
    image.Fail("the image does not start on a 4-byte boundary");
    return false;
  }
  const ScoreDocument* h = image.At<const ScoreDocument>(0);
  if (h == nullptr) return false;
  if (h->m_version.get() != kVersion) {
    image.Fail("version %u, not %u", h->m_version.get(), kVersion);
    return false;
  }
  View v;
  v.base = image.Data();
  v.size = image.Size();
  v.header = h;
  Checker c(image, v);
  if (const std::uint32_t st = h->m_pStringTable.get(); st != 0) {
    if (st >= image.Size()) {
      image.Fail("the string table at 0x%X lies outside the image", st);
      return false;
    }
    v.stringTable = reinterpret_cast<const char*>(image.Data() + st);
  }
  v.tableCount = h->m_tableCount.get();
  v.scoreCount = h->m_scoreCount.get();
  v.eventCount = h->m_scoreEventCount.get();
  v.watcherCount = h->m_scoreWatcherCount.get();
  v.skillCount = h->m_characterSkillCount.get();
  v.levelCount = h->m_levelCount.get();
  v.debugStringCount = h->m_nDebugString.get();
  v.messageCount = h->m_nMessageToScoreEvent.get();
  v.tables = c.Array<ScoreTable>(h->m_arrTable.get(), v.tableCount, "tables");
  v.scores = c.Array<Score>(h->m_arrScore.get(), v.scoreCount, "scores");
  v.events = c.Array<ScoreEvent>(h->m_arrScoreEvent.get(), v.eventCount, "score events");
  v.watchers = c.Array<ScoreWatcher>(h->m_arrScoreWatcher.get(), v.watcherCount, "watchers");
  v.skills = c.Array<CharacterSkillData>(h->m_arrCharacterSkill.get(), v.skillCount, "skills");
  v.levels = c.Array<CharacterSkillLevel>(h->m_arrLevel.get(), v.levelCount, "skill levels");
  v.debugStrings = c.Array<DebugString>(h->m_arrDebugString.get(), v.debugStringCount, "debug strings");
  v.messages = c.Array<MessageToScoreEvent>(h->m_arrMessageToScoreEvent.get(), v.messageCount, "messages");
  // The calls above carry on after a failure and may leave a null pointer beside a count above 0,
  // so this must come before the loops that read the records.
  if (!image.Ok()) return false;

  if (!Ascending(image, v.tables, v.tableCount, [](const ScoreTable& r) { return r.m_hashedName.get(); }, "table") ||
      !Ascending(image, v.scores, v.scoreCount, [](const Score& r) { return r.m_hashedScoreName.get(); }, "score") ||
      !Ascending(image, v.events, v.eventCount, [](const ScoreEvent& r) { return r.m_hashedScoreEventName.get(); },
                 "score event") ||
      !Ascending(image, v.messages, v.messageCount,
                 [](const MessageToScoreEvent& r) { return r.m_hashedMessageName.get(); }, "message"))
    return false;

  for (std::uint32_t i = 0; i < v.tableCount; ++i) {
    const ScoreTable& t = v.tables[i];
    const std::uint32_t n = t.m_nEntry.get();
    const ScoreTableEntry* e = c.Array<ScoreTableEntry>(t.m_arrEntry.get(), n, "table entries");
    if (!image.Ok()) return false;
    // Equal neighbours pass, so inputs 0, 5, 5, 10 are accepted and a table can hold a step.
    for (std::uint32_t k = 0; k < n; ++k) {
      // Also refuses NaN inputs, which no order holds.
      if (!(e[k].m_fInput.get() == e[k].m_fInput.get()) || (k > 0 && !(e[k - 1].m_fInput.get() <= e[k].m_fInput.get()))) {
        image.Fail("table 0x%08X: entry %u's input is out of order", t.m_hashedName.get(), k);
        return false;
      }
    }
  }
  for (std::uint32_t i = 0; i < v.scoreCount; ++i) {
    const Score& s = v.scores[i];
    // Both numbers are 16 bits wide and are added in 32, where even 65535 + 65535 = 131070 can't
    // wrap.
    if (std::uint32_t{s.m_iWatcher.get()} + s.m_nWatcher.get() > v.watcherCount) {
      image.Fail("score 0x%08X: watchers %u to %u of %u", s.m_hashedScoreName.get(), s.m_iWatcher.get(),
                 s.m_iWatcher.get() + s.m_nWatcher.get(), v.watcherCount);
      return false;
    }
    if (!c.ListOk(s.m_pOffsetToFirstOp.get(), "score", s.m_hashedScoreName.get())) return false;
  }
  for (std::uint32_t i = 0; i < v.eventCount; ++i)
    if (!c.ListOk(v.events[i].m_pOffsetToFirstOp.get(), "score event", v.events[i].m_hashedScoreEventName.get()))
      return false;
  for (std::uint32_t i = 0; i < v.skillCount; ++i) {
    const CharacterSkillData& s = v.skills[i];
    const std::uint32_t n = s.m_nLevel.get();
    if (n == 0) continue;
    const std::uint64_t pool = h->m_arrLevel.get();
    const std::uint64_t at = s.m_arrLevel.get();
    // Levels are slices of one pool of 12-byte records. With the pool at 1000, a skill with 2
    // levels at 1036 starts at index 3 and needs a level count of at least 5. The test of at
    // against pool comes before the unsigned subtraction, which would wrap otherwise.
    if (v.levels == nullptr || at < pool || (at - pool) % sizeof(CharacterSkillLevel) != 0 ||
        (at - pool) / sizeof(CharacterSkillLevel) + n > v.levelCount) {
      image.Fail("skill 0x%08X: %u levels at 0x%llX lie outside the level pool", s.m_hashedName.get(), n,
                 static_cast<unsigned long long>(at));
      return false;
    }
  }
  for (std::uint32_t i = 0; i < v.debugStringCount; ++i)
    if (!c.StringOk(v.debugStrings[i].pString.get(), "a debug string")) return false;
  for (std::uint32_t i = 0; i < v.messageCount; ++i)
    if (!c.StringOk(v.messages[i].m_pMessageName.get(), "a message name")) return false;
  view = v;
  return true;
}

}  // namespace TULM::Modules::ScoreDocumentFormat
