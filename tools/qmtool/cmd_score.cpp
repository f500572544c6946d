// qmtool score: `score build DESC OUT` writes the score document ("Score") of
// a text description (writers/score_document_writer.h); `score dump FILE`
// checks a document as the score keeper reads it and prints the header and
// every record, operation lists disassembled and hashes named through the
// debug strings; a damaged document is refused with the reader's reason.
// `score seeds DIR` writes the fuzz seeds (fuzz/corpus/score_document).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/scoring/score_document.h"
#include "qmtool/command.h"
#include "writers/score_document_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::Modules::ScoreDocumentFormat;

constexpr const char* kCmd = "score";

// A float passed through printf's variadic arguments arrives as a double in any case. D spells
// that conversion out, and it changes no value because a double holds every float exactly.
double D(float f) { return static_cast<double>(f); }

// A hash with its debug name when the document has one.
std::string H(const F::View& v, std::uint32_t hash) {
  // "0x", eight digits and the terminator need 11 bytes, so 16 always hold the text.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", hash);
  std::string s = text;
  // A null from DebugName means the hash has no name, and the bare number is returned. Otherwise
  // the result looks like 0x0000001F "name".
  if (const char* name = v.DebugName(hash)) s += std::string(" \"") + name + "\"";
  return s;
}

// Prints one operation list, one line per record. The walk has no bound of its own and returns
// only at an OPCODE_NOP, so call it only with a view that Open has accepted and an offset taken
// from that view.
void DumpList(const F::View& v, std::uint32_t offset) {
  // Offset 0 marks a score or event without operations, so it must be caught before Operations
  // turns it into a record pointer.
  if (offset == 0) {
    std::printf("  no list\n");
    return;
  }
  unsigned n = 0;
  for (const F::ScoreEventOperation* op = v.Operations(offset);; op = op->Next(), ++n) {
    const std::uint8_t code = op->m_opCode.get();
    const char* m = F::OperationMnemonic(code);
    // This starts the line without ending it; each branch below adds the operands and the newline.
    // The position is the distance from v.base, so it can be compared with the hex offsets printed
    // for scores and events. A code without a mnemonic prints as "unknown".
    std::printf("  op %u at 0x%X: m_byteCount %u m_opCode %u (%s) m_flags 0x%02X:", n,
                static_cast<unsigned>(reinterpret_cast<const unsigned char*>(op) - v.base), op->m_byteCount.get(),
                code, m != nullptr ? m : "unknown", op->m_flags.get());
    // The terminator is printed like any other record before the walk ends, so a list holding
    // nothing else still shows as op 0.
    if (code == F::OPCODE_NOP) {
      std::printf("\n");
      return;
    }
    // From here the op code decides how many operands are read and whether each is a string
    // offset, a hash, a float or a plain number. The range tests rely on the codes of a family
    // lying together between its first and last constant: a new code placed inside a range is
    // printed with that family's layout.
    if (code == F::OPCODE_SEND_MESSAGE) {
      // Operand 0 is a string reference here, not a hash. When String gives null the record is
      // shown as "message none", with its delay still printed.
      const char* name = v.String(op->Operand(0));
      if (name != nullptr) {
        std::printf(" message \"%s\", delay %g\n", name, D(op->FloatOperand(1)));
      } else {
        std::printf(" message none, delay %g\n", D(op->FloatOperand(1)));
      }
    } else if (code == F::OPCODE_SEND_EVENT) {
      std::printf(" event %s\n", H(v, op->Operand(0)).c_str());
    } else if (code == F::OPCODE_DISPLAY) {
      std::printf(" score %s, status %u\n", H(v, op->Operand(0)).c_str(), op->Operand(1));
    } else if ((code >= F::OPCODE_SIMPLE_SET_CONSTANT && code <= F::OPCODE_SIMPLE_MAX_CONSTANT) ||
               code == F::OPCODE_SIMPLE_ROUND_CONSTANT) {
      std::printf(" dest %s, constant %g\n", H(v, op->Operand(0)).c_str(), D(op->FloatOperand(1)));
    } else if (code >= F::OPCODE_SIMPLE_SET && code <= F::OPCODE_SIMPLE_MAX) {
      std::printf(" dest %s, source %s\n", H(v, op->Operand(0)).c_str(), H(v, op->Operand(1)).c_str());
    } else if (code >= F::OPCODE_SIMPLE_SET_TABLE_LOOKUP && code <= F::OPCODE_SIMPLE_MUL_TABLE_LOOKUP) {
      std::printf(" dest %s, table %s, source %s\n", H(v, op->Operand(0)).c_str(), H(v, op->Operand(1)).c_str(),
                  H(v, op->Operand(2)).c_str());
    } else if (code >= F::OPCODE_SIMPLE_SET_CONSTANT_CONTEXT && code <= F::OPCODE_SIMPLE_MAX_CONSTANT_CONTEXT) {
      // The text operand is printed as a raw number instead of going through H, so it is not
      // looked up among the debug names. The other context family below does the same.
      std::printf(" dest %s, constant %g, text 0x%08X\n", H(v, op->Operand(0)).c_str(), D(op->FloatOperand(1)),
                  op->Operand(2));
    } else if (code >= F::OPCODE_SIMPLE_SET_CONTEXT && code <= F::OPCODE_SIMPLE_MAX_CONTEXT) {
      std::printf(" dest %s, source %s, text 0x%08X\n", H(v, op->Operand(0)).c_str(), H(v, op->Operand(1)).c_str(),
                  op->Operand(2));
    } else if (code == F::OPCODE_SIMPLE_SET_SKILL) {
      std::printf(" skill %s, level %g\n", H(v, op->Operand(0)).c_str(), D(op->FloatOperand(1)));
    } else if (code >= F::OPCODE_SIMPLE_UNLOCK_SAFEHOUSE && code <= F::OPCODE_SIMPLE_UNLOCK_ACHIEVEMENT) {
      // The same operand is shown twice, so id 3 prints as "id 3 (0x00000003)".
      std::printf(" id %u (0x%08X)\n", op->Operand(0), op->Operand(0));
    } else {
      // Codes that match no family still need their line ended. Their operands are left out, as no
      // layout for them is given here.
      std::printf("\n");
    }
  }
}

// Returns 0 after a full print. The image is built from data's raw pointer and size, so data is
// left unchanged for as long as the view is in use.
int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  ImageView image(data.data(), data.size());
  F::View v;
  // Open fills v, so nothing in v is read until it has succeeded. The reason for a refusal comes
  // from the image, not from the view.
  if (!F::Open(image, v)) return qmtool::Fail(kCmd, "%s: not a usable score document: %s", path, image.Error());
  const F::ScoreDocument& h = *v.header;
  std::printf("%s: score document, %zu bytes\n", path, data.size());
  // The header values are printed as stored, counts in decimal and offsets in hex. The record
  // loops further down take their limits from the view's own counts instead.
  std::printf("m_version %u\nm_tableCount %u\nm_scoreCount %u\nm_scoreEventCount %u\nm_scoreWatcherCount %u\n",
              h.m_version.get(), h.m_tableCount.get(), h.m_scoreCount.get(), h.m_scoreEventCount.get(),
              h.m_scoreWatcherCount.get());
  std::printf("m_characterSkillCount %u\nm_levelCount %u\n", h.m_characterSkillCount.get(), h.m_levelCount.get());
  std::printf("m_arrTable 0x%X\nm_arrScore 0x%X\nm_arrScoreEvent 0x%X\nm_arrScoreWatcher 0x%X\n", h.m_arrTable.get(),
              h.m_arrScore.get(), h.m_arrScoreEvent.get(), h.m_arrScoreWatcher.get());
  std::printf("m_arrCharacterSkill 0x%X\nm_arrLevel 0x%X\nm_nDebugString %u\nm_arrDebugString 0x%X\n",
              h.m_arrCharacterSkill.get(), h.m_arrLevel.get(), h.m_nDebugString.get(), h.m_arrDebugString.get());
  std::printf("m_nMessageToScoreEvent %u\nm_arrMessageToScoreEvent 0x%X\nm_pOpData 0x%X\nm_pStringTable 0x%X\n",
              h.m_nMessageToScoreEvent.get(), h.m_arrMessageToScoreEvent.get(), h.m_pOpData.get(),
              h.m_pStringTable.get());
  for (std::uint32_t i = 0; i < v.tableCount; ++i) {
    const F::ScoreTable& t = v.tables[i];
    std::printf("table %u: m_hashedName %s m_nEntry %u m_arrEntry 0x%X\n", i, H(v, t.m_hashedName.get()).c_str(),
                t.m_nEntry.get(), t.m_arrEntry.get());
    // A table with m_nEntry 0 prints just its heading, because the loop then never touches this
    // pointer.
    const F::ScoreTableEntry* e = v.Entries(t);
    for (std::uint32_t k = 0; k < t.m_nEntry.get(); ++k)
      std::printf("  entry %u: m_fInput %g m_fOutput %g\n", k, D(e[k].m_fInput.get()), D(e[k].m_fOutput.get()));
  }
  for (std::uint32_t i = 0; i < v.scoreCount; ++i) {
    const F::Score& s = v.scores[i];
    // The flags appear as a hex number followed by the names of the known bits. Each name carries
    // its own leading space, so locked and displayed together give " locked displayed", and a bit
    // without a name shows in the number alone.
    const std::uint32_t flags = s.m_scoreFlags.get();
    std::printf("score %u: m_hashedScoreName %s m_scoreFlags 0x%X%s%s%s m_fValue %g m_pOffsetToFirstOp 0x%X "
                "m_iWatcher %u m_nWatcher %u\n",
                i, H(v, s.m_hashedScoreName.get()).c_str(), flags, (flags & F::kScoreLocked) != 0 ? " locked" : "",
                (flags & F::kScoreDisplayed) != 0 ? " displayed" : "",
                (flags & F::kScoreReportToHud) != 0 ? " hud" : "", D(s.m_fValue.get()), s.m_pOffsetToFirstOp.get(),
                s.m_iWatcher.get(), s.m_nWatcher.get());
    DumpList(v, s.m_pOffsetToFirstOp.get());
  }
  for (std::uint32_t i = 0; i < v.eventCount; ++i) {
    const F::ScoreEvent& e = v.events[i];
    std::printf("event %u: m_hashedScoreEventName %s m_pOffsetToFirstOp 0x%X\n", i,
                H(v, e.m_hashedScoreEventName.get()).c_str(), e.m_pOffsetToFirstOp.get());
    DumpList(v, e.m_pOffsetToFirstOp.get());
  }
  // Watchers are listed flat by index, not under their scores. The hash is named through H, so it
  // can be matched with the event lines above.
  for (std::uint32_t i = 0; i < v.watcherCount; ++i) {
    const F::ScoreWatcher& w = v.watchers[i];
    std::printf("watcher %u: m_fMinValue %g m_fMaxValue %g m_hashedScoreEventName %s\n", i, D(w.m_fMinValue.get()),
                D(w.m_fMaxValue.get()), H(v, w.m_hashedScoreEventName.get()).c_str());
  }
  for (std::uint32_t i = 0; i < v.skillCount; ++i) {
    const F::CharacterSkillData& s = v.skills[i];
    std::printf("skill %u: m_hashedName %s m_localizedName 0x%08X m_scoreLevel %s m_nLevel %u m_arrLevel 0x%X\n", i,
                H(v, s.m_hashedName.get()).c_str(), s.m_localizedName.get(), H(v, s.m_scoreLevel.get()).c_str(),
                s.m_nLevel.get(), s.m_arrLevel.get());
  }
  for (std::uint32_t i = 0; i < v.levelCount; ++i) {
    const F::CharacterSkillLevel& l = v.levels[i];
    std::printf("level %u: m_scoreLevel %s m_nextPoints %g m_localizedDescription 0x%08X\n", i,
                H(v, l.m_scoreLevel.get()).c_str(), D(l.m_nextPoints.get()), l.m_localizedDescription.get());
  }
  for (std::uint32_t i = 0; i < v.debugStringCount; ++i) {
    const F::DebugString& d = v.debugStrings[i];
    // String can return null, and handing null to %s is undefined, so an empty text is printed
    // instead. The messages below are treated the same way.
    const char* s = v.String(d.pString.get());
    std::printf("debug string %u: hashedName 0x%08X pString 0x%X \"%s\"\n", i, d.hashedName.get(), d.pString.get(),
                s != nullptr ? s : "");
  }
  for (std::uint32_t i = 0; i < v.messageCount; ++i) {
    const F::MessageToScoreEvent& m = v.messages[i];
    const char* s = v.String(m.m_pMessageName.get());
    std::printf("message %u: m_pMessageName 0x%X \"%s\" m_hashedMessageName 0x%08X m_hashedEventName %s\n", i,
                m.m_pMessageName.get(), s != nullptr ? s : "", m.m_hashedMessageName.get(),
                H(v, m.m_hashedEventName.get()).c_str());
  }
  return 0;
}

// The description is read in full before the output path is touched, so a description error leaves
// an existing output file as it was.
int Build(const char* descPath, const char* outPath) {
  W::ScoreDocumentContents contents;
  std::string error;
  // The message goes through "%s" so that a percent sign in it is not taken as a format directive.
  if (!W::ReadScoreDocumentDescriptionFile(descPath, &contents, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  const std::vector<std::uint8_t> bytes = W::WriteScoreDocument(contents);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu scores, %zu events, %zu tables, %zu skills, %zu messages, %zu bytes\n", outPath,
              contents.scores.size(), contents.events.size(), contents.tables.size(), contents.skills.size(),
              contents.messages.size(), bytes.size());
  return 0;
}

// The seeds: an empty document, a small city's rules (every op code, a
// watcher table, a skill, a message) and that document with a list whose
// record size is 0.
int Seeds(const char* dir) {
  // Names may be used before the block that defines them: the first watch line refers to
  // respect_ten, an event that comes later. The table is referred to by its hash, which therefore
  // has to match in the name, table and set_table lines.
  const char* text = R"(
name 0x7394B51C respect_level_thresholds
table 0x7394B51C
  0 0
  1 100
  2 250
end
score respect 0 hud
  watch 10 20 respect_ten
  watch 100 1e9 respect_hundred
  round_constant respect 5 quiet
end
score respect_level 0 hud
end
score skill_points 3
end
score locked_one 7 locked
end
score shooting_level 0
end
event respect_ten
  send_message "iMsgRespectTen" 0.5
  send_message none 0
  display respect 1
  add_constant skill_points 1
  min_constant respect_level 1
  max_constant respect_level 4
  set_table respect_level 0x7394B51C respect noops
  add_context respect skill_points 0x1234
  mul_constant_context respect 1 0x5678
  set_skill shooting 1
  unlock_safehouse 3
  for_sale_safehouse 4
  unlock_achievement 5
  set_item_count
  raw 40 1 2
end
event respect_hundred
  send_event respect_ten
  min respect skill_points
  max_context respect skill_points 0
end
event shooting_1
end
event shooting_2
  nop
end
skill shooting text 0x100 level shooting_level
  level shooting_1 0 0x200
  level shooting_2 10 0x201
end
message "iMsgPlayerShot" respect_ten
)";
  std::string error;
  const std::vector<std::uint8_t> city = W::BuildScoreDocument(text, &error);
  // An empty result is how BuildScoreDocument reports failure, with the reason in error.
  if (city.empty()) return qmtool::Fail(kCmd, "%s", error.c_str());
  // The first list's first record claims 0 bytes.
  std::vector<std::uint8_t> looping = city;
  // The copy is opened while it is still intact, because the list offset has to be read through
  // the view before the bytes are overwritten.
  ImageView image(looping.data(), looping.size());
  F::View v;
  if (!F::Open(image, v)) return qmtool::Fail(kCmd, "seed: %s", image.Error());
  // Takes the first score's list, or the first event's when that score has none.
  const std::uint32_t list = v.scores[0].m_pOffsetToFirstOp.get() != 0 ? v.scores[0].m_pOffsetToFirstOp.get()
                                                                        : v.events[0].m_pOffsetToFirstOp.get();
  // The list offset indexes the document's bytes directly, and the record's size field is its
  // first two bytes. Clearing both gives 0 in either byte order and leaves the rest of the record
  // alone.
  looping[list] = 0;
  looping[list + 1] = 0;
  const qmtool::Seed seeds[] = {
      {"empty.score", W::WriteScoreDocument(W::ScoreDocumentContents{})},
      {"city.score", city},
      {"zero_byte_count.score", looping},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// argc counts argv[0] as well, so "dump FILE" arrives as 3. It is tested first, which keeps
// argv[1] from being read when it is absent. A known word with the wrong number of arguments, such
// as "build DESC", falls through to the usage text.
int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: score build DESC OUT | dump FILE | seeds DIR");
}

}  // namespace

// Run has internal linkage, so this object's pointer is the way in from outside. The argument
// summary is repeated in Run's usage text; change both together.
static qmtool::Command score{"score", "build DESC OUT | dump FILE | seeds DIR",
                             "build a score document from a description, check and print one", &Run};
