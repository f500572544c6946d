// The score document's checked view over writer-built images: lookups, the
// writer's layout, and the refusal of every damaged image with a message.
#include "modules/scoring/score_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "writers/score_document_writer.h"

namespace {

namespace F = TULM::Modules::ScoreDocumentFormat;
namespace W = quillmoor::writers;
using TULM::Common::HashString_SDBM;

// The table's rows are out of order on purpose, to show that the writer sorts them. The skill
// driving has no levels, and the events cover a filled list, an empty one and a single NOP.
constexpr const char* kCity = R"(
name 0x7394B51C respect_level_thresholds
table 0x7394B51C
  2 250
  0 0
  1 100
end
table empty_table
end
score respect 5 hud
  watch 10 20 respect_ten
  add_constant skill_points 1 quiet noops
end
score skill_points 0
end
score shooting_level 0
end
event respect_ten
  send_message "iMsgRespectTen" 0.5
  send_message none 0
end
event nothing
end
event lone_nop
  nop
end
skill shooting text 0x100 level shooting_level
  level shooting_1 0 0x200
  level shooting_2 10 0x201
end
skill driving level driving_level
end
message "iMsgPlayerShot" respect_ten
)";

// A failed build is reported with the writer's error but does not stop the test; the caller gets
// an empty vector, which then fails to open.
std::vector<std::uint8_t> Build(const char* text) {
  std::string error;
  std::vector<std::uint8_t> bytes = W::BuildScoreDocument(text, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// Reads the image's big-endian words whatever the host's byte order: 00 00 01 00 gives 256. The
// caller must keep at + 3 inside the vector.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  // The shift runs 24, 16, 8, 0, so the high byte lands first and Get32 reads the same value back.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST(ScoreDocument, WriterBuiltCityOpensWithSortedLookupsListsAndNames) {
  std::vector<std::uint8_t> bytes = Build(kCity);
  ImageView image(bytes.data(), bytes.size());
  F::View v;
  ASSERT_TRUE(F::Open(image, v)) << image.Error();
  EXPECT_EQ(v.scoreCount, 3u);
  const F::Score* respect = v.FindScore(HashString_SDBM("respect"));
  ASSERT_NE(respect, nullptr);
  EXPECT_EQ(respect->m_fValue.get(), 5.0f);
  EXPECT_EQ(respect->m_scoreFlags.get(), F::kScoreReportToHud);
  ASSERT_EQ(respect->m_nWatcher.get(), 1u);
  const F::ScoreWatcher& w = v.Watchers(*respect)[0];
  EXPECT_EQ(w.m_fMinValue.get(), 10.0f);
  EXPECT_EQ(w.m_fMaxValue.get(), 20.0f);
  EXPECT_EQ(w.m_hashedScoreEventName.get(), HashString_SDBM("respect_ten"));
  const F::ScoreEventOperation* op = v.Operations(respect->m_pOffsetToFirstOp.get());
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->m_opCode.get(), F::OPCODE_SIMPLE_ADD_CONSTANT);
  EXPECT_EQ(op->m_flags.get(), F::kOpQuiet | F::kOpNoScoreOps);
  EXPECT_EQ(op->Operand(0), HashString_SDBM("skill_points"));
  EXPECT_EQ(op->FloatOperand(1), 1.0f);
  // The description gives this score one operation and no nop, so the closing NOP comes from the
  // writer. It marks the end for code that walks the list with Next().
  EXPECT_EQ(op->Next()->m_opCode.get(), F::OPCODE_NOP);
  EXPECT_EQ(v.FindScore(HashString_SDBM("no_such_score")), nullptr);

  // Table entries come out sorted by input; an empty table is kept.
  const F::ScoreTable* table = v.FindTable(0x7394B51C);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->m_nEntry.get(), 3u);
  EXPECT_EQ(v.Entries(*table)[0].m_fInput.get(), 0.0f);
  // The row with input 2 was written first and now comes last, with its output of 250.
  EXPECT_EQ(v.Entries(*table)[2].m_fOutput.get(), 250.0f);
  EXPECT_NE(v.FindTable(HashString_SDBM("empty_table")), nullptr);

  // A message name with offset 0 reads as none; an event without a list has
  // offset 0; a lone NOP is a list.
  const F::ScoreEvent* ten = v.FindScoreEvent(HashString_SDBM("respect_ten"));
  ASSERT_NE(ten, nullptr);
  const F::ScoreEventOperation* send = v.Operations(ten->m_pOffsetToFirstOp.get());
  EXPECT_STREQ(v.String(send->Operand(0)), "iMsgRespectTen");
  EXPECT_EQ(send->FloatOperand(1), 0.5f);
  // The word none in the description is stored as operand 0, which String turns into a null
  // pointer instead of the text at offset 0.
  EXPECT_EQ(send->Next()->Operand(0), 0u);
  EXPECT_EQ(v.String(send->Next()->Operand(0)), nullptr);
  // An event without operations has no list, so its offset must be tested before it is followed;
  // the event with just a nop has a real offset.
  EXPECT_EQ(v.FindScoreEvent(HashString_SDBM("nothing"))->m_pOffsetToFirstOp.get(), 0u);
  const F::ScoreEvent* nop = v.FindScoreEvent(HashString_SDBM("lone_nop"));
  EXPECT_EQ(v.Operations(nop->m_pOffsetToFirstOp.get())->m_opCode.get(), F::OPCODE_NOP);

  // Skills keep their order; levels lie in the pool.
  ASSERT_EQ(v.skillCount, 2u);
  // Skills are reached by index, so their order in the description has to survive, unlike the
  // order of table rows.
  EXPECT_EQ(v.skills[0].m_hashedName.get(), HashString_SDBM("shooting"));
  EXPECT_EQ(v.skills[0].m_localizedName.get(), 0x100u);
  EXPECT_EQ(v.skills[1].m_nLevel.get(), 0u);
  EXPECT_EQ(v.Levels(v.skills[0])[1].m_nextPoints.get(), 10.0f);
  EXPECT_EQ(v.Levels(v.skills[0])[1].m_scoreLevel.get(), HashString_SDBM("shooting_2"));

  const F::MessageToScoreEvent* m = v.FindMessage(HashString_SDBM("iMsgPlayerShot"));
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(v.String(m->m_pMessageName.get()), "iMsgPlayerShot");
  EXPECT_EQ(m->m_hashedEventName.get(), HashString_SDBM("respect_ten"));
  // The table is given by its bare hash, so its text can come only from the name statement;
  // respect is spelled out where it is declared.
  EXPECT_STREQ(v.DebugName(0x7394B51C), "respect_level_thresholds");
  EXPECT_STREQ(v.DebugName(HashString_SDBM("respect")), "respect");
}

TEST(ScoreDocument, AnEmptyDocumentOpensAndFindsNothing) {
  // Even with nothing in it the document gets a header that Open accepts, and the lookups below
  // must return null without reading a record.
  std::vector<std::uint8_t> bytes = W::WriteScoreDocument(W::ScoreDocumentContents{});
  ImageView image(bytes.data(), bytes.size());
  F::View v;
  ASSERT_TRUE(F::Open(image, v)) << image.Error();
  EXPECT_EQ(v.FindScore(HashString_SDBM("respect")), nullptr);
  EXPECT_EQ(v.FindScoreEvent(0), nullptr);
  EXPECT_EQ(v.FindTable(0x7394B51C), nullptr);
  EXPECT_EQ(v.FindMessage(1), nullptr);
  EXPECT_EQ(v.skillCount, 0u);
}

TEST(ScoreDocument, TheDescriptionRefusesBadLinesWithTheirNumber) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case c : {Case{"score a\n", "missing end"}, Case{"event e\n  frobnicate x\nend\n", "line 2"},
                       Case{"event e\n  add_constant x\nend\n", "takes 2 operands"},
                       Case{"table t\n  1\nend\n", "line 2"}, Case{"bogus\n", "unknown statement"}}) {
    W::ScoreDocumentContents contents;
    std::string error;
    EXPECT_FALSE(W::ParseScoreDocumentDescription(c.text, &contents, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Each damage to the city's image, and the words of the refusal.
TEST(ScoreDocument, DamagedImagesAreRefusedWithAMessage) {
  const std::vector<std::uint8_t> good = Build(kCity);
  // Offsets are measured on a copy that opens cleanly. They hold for the copies damaged later,
  // because each starts from the same bytes.
  std::vector<std::uint8_t> probe = good;
  ImageView probeImage(probe.data(), probe.size());
  F::View v;
  ASSERT_TRUE(F::Open(probeImage, v));
  // Turns a record's address within the view into its byte offset, the form in which the damage
  // functions take their targets.
  auto offsetOf = [&](const void* p) { return static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - v.base); };
  // The header holds the offsets of its arrays: scores at 32, skills at 44, debug names at 56 and
  // the string table at 72.
  const std::size_t scores = Get32(good, 32);
  const std::size_t respect = offsetOf(v.FindScore(HashString_SDBM("respect")));
  const std::size_t respectList = Get32(good, respect + 12);
  const std::size_t tenList = v.FindScoreEvent(HashString_SDBM("respect_ten"))->m_pOffsetToFirstOp.get();
  const std::size_t table = offsetOf(v.FindTable(0x7394B51C));
  const std::size_t entries = Get32(good, table + 8);
  const std::size_t skill = Get32(good, 44);
  const std::size_t debug = Get32(good, 56);

  struct Case {
    const char* what;
    // A plain function pointer cannot carry captures, so the offsets a damage needs are passed in
    // through at. Cases that give none leave it zeroed and ignore it.
    void (*damage)(std::vector<std::uint8_t>&, const std::size_t* at);
    std::size_t at[2];
    const char* message;
  };
  // A list record starts with a 16-bit length, then its code. Length 0 would make Next() return
  // the same record for ever, and 8 is too short for the 12 bytes that two operands need. Copying
  // the first score's hash into the second, 20 bytes on, shows that equal hashes are refused too.
  // A NaN input compares false with everything, so the order check has to demand rising inputs
  // rather than look for falling ones.
  const Case cases[] = {
      {"version 7", [](auto& b, const std::size_t*) { Put32(b, 0, 7); }, {}, "version 7"},
      {"score count past the end", [](auto& b, const std::size_t*) { Put32(b, 8, 0x10000000); }, {}, "run past"},
      {"score array off a boundary", [](auto& b, const std::size_t*) { Put32(b, 32, Get32(b, 32) + 2); }, {},
       "scores at offset"},
      {"scores out of order",
       [](auto& b, const std::size_t* a) { Put32(b, a[0] + 20, Get32(b, a[0])); },
       {scores},
       "not above"},
      {"a record of 0 bytes", [](auto& b, const std::size_t* a) { b[a[0]] = 0, b[a[0] + 1] = 0; }, {respectList},
       "record of 0 bytes"},
      {"a record of 2 bytes", [](auto& b, const std::size_t* a) { b[a[0]] = 0, b[a[0] + 1] = 2; }, {respectList},
       "record of 2 bytes"},
      {"a record shorter than its shape", [](auto& b, const std::size_t* a) { b[a[0]] = 0, b[a[0] + 1] = 8; },
       {respectList}, "record of 8 bytes"},
      {"a list whose NOP became an unknown code running off the image",
       [](auto& b, const std::size_t* a) {
         // Every record from the NOP on claims 4 bytes and an unknown code.
         for (std::size_t at = a[0] + 12; at + 4 <= b.size(); at += 4) b[at] = 0, b[at + 1] = 4, b[at + 2] = 99;
       },
       {respectList}, "outside the image"},
      {"watchers past their array", [](auto& b, const std::size_t* a) { b[a[0] + 19] = 5; }, {respect},
       "watchers 0 to 5"},
      {"levels past the pool", [](auto& b, const std::size_t* a) { Put32(b, a[0] + 12, 3); }, {skill},
       "outside the level pool"},
      {"levels off the pool's records", [](auto& b, const std::size_t* a) { Put32(b, a[0] + 16, Get32(b, a[0] + 16) + 4); },
       {skill}, "outside the level pool"},
      {"a debug string that never ends",
       [](auto& b, const std::size_t* a) {
         // Overwriting the last byte removes the zero that would have ended a string there.
         b.back() = 'x';
         // String offsets count from the string table, so its start is subtracted. In an image of
         // 1000 bytes with the table at 900 the entry gets 99, and its text begins on the final
         // byte and runs off the end.
         Put32(b, a[0] + 4, static_cast<std::uint32_t>(b.size() - 1 - Get32(b, 72)));
       },
       {debug}, "does not end"},
      {"a message name past the string table",
       [](auto& b, const std::size_t* a) { Put32(b, a[0] + 4, 0x7FFFFFF0); }, {tenList}, "does not end"},
      {"table inputs out of order", [](auto& b, const std::size_t* a) { Put32(b, a[0] + 8, 0x7F7FFFFF); }, {entries},
       "out of order"},
      {"a NaN table input", [](auto& b, const std::size_t* a) { Put32(b, a[0] + 8, 0x7FC00000); }, {entries},
       "out of order"},
      {"the string table outside the image",
       [](auto& b, const std::size_t*) { Put32(b, 72, static_cast<std::uint32_t>(b.size())); }, {}, "string table"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so the refusal comes from that one change and not from an
    // earlier one.
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes, c.at);
    ImageView image(bytes.data(), bytes.size());
    F::View view;
    EXPECT_FALSE(F::Open(image, view)) << c.what;
    EXPECT_NE(std::string(image.Error()).find(c.message), std::string::npos) << c.what << ": " << image.Error();
    // A refused image must leave the view without a header, so that a caller cannot go on with a
    // half-filled one.
    EXPECT_EQ(view.header, nullptr) << c.what;
  }

  // A cut header, and an image that does not start on a 4-byte boundary.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + 40);
  ImageView cutImage(cut.data(), cut.size());
  EXPECT_FALSE(F::Open(cutImage, v));
  std::vector<std::uint8_t> shifted(good.size() + 1);
  // The content is intact and merely starts one byte further on, so the address is the sole reason
  // for this refusal.
  std::memcpy(shifted.data() + 1, good.data(), good.size());
  ImageView shiftedImage(shifted.data() + 1, good.size());
  EXPECT_FALSE(F::Open(shiftedImage, v));
  EXPECT_NE(std::string(shiftedImage.Error()).find("4-byte"), std::string::npos);
}

}  // namespace
