// The save payload: what the validity rule lists, what a save and a delete
// write into a slot and what they leave alone, the bounds on names and
// blobs; the writer, the dump and the reader agree on every field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "savedata/save_file_layout.h"
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/qmtool_run.h"
#include "writers/save_container_writer.h"
#include "writers/save_payload_writer.h"
#include "writers/save_point_writer.h"

namespace {

namespace P = TULM::Persist;
using quillmoor::writers::SavePayload;
using quillmoor::writers::SavePayloadSlot;
using quillmoor::writers::WriteSavePayload;

// Sets the payload functions against the payload writer: a slot is saved or deleted in place, and
// the result must equal, byte for byte, a payload written with just the desired slots. Blob
// supplies save points whose fill byte tells the slots apart, and Listed asks the validity rule
// about each slot in turn. Slots count from 1 to 5, and each owns a fixed area of 0x20000 bytes in
// the body, so slot n starts at (n - 1) * 0x20000. The last test sends a payload through a
// container file to the dump tool.
std::vector<std::uint8_t> Blob(std::uint8_t fill, std::size_t bytes = 5) {
  return quillmoor::writers::WriteSavePoint(P::kSaveMask, {{0x10, std::vector<std::uint8_t>(bytes, fill)}});
}

std::vector<std::uint32_t> Listed(const SavePayload& p) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t slot = 1; slot <= P::kNumSaveSlots; ++slot) {
    const std::uint8_t* blob = nullptr;
    std::uint32_t size = 0;
    if (P::SlotBlob(p.head.data(), P::kTocHeaderSize, p.body.data(), P::kSaveBodySize, slot, &blob, &size))
      out.push_back(slot);
  }
  return out;
}

TEST(SaveFileLayout, TheValidityRuleListsOnlyWellFormedSlots) {
  struct Case {
    const char* what;
    SavePayloadSlot slot;
    bool listed;
  };
  SavePayloadSlot good{3, "Edda", 10, 2, 4, Blob(1)};
  // Works on a copy, so each case differs from the good slot in one respect.
  const auto with = [&](auto change) {
    SavePayloadSlot s = good;
    change(s);
    return s;
  };
  // Slot 3's own offset is 2 * 0x20000 = 0x40000; an offset of 0, though inside the body, belongs
  // to slot 1 and is refused. The actual size may equal the area, 0x20000, but not pass it.
  const Case cases[] = {
      {"a written slot", good, true},
      {"version 13", with([](SavePayloadSlot& s) { s.versionOverride = 13; }), false},
      {"version 0 with an area", with([](SavePayloadSlot& s) { s.versionOverride = 0; }), false},
      {"offset -1", with([](SavePayloadSlot& s) { s.offsetOverridden = true, s.offsetOverride = -1; }), false},
      {"another slot's offset", with([](SavePayloadSlot& s) { s.offsetOverridden = true, s.offsetOverride = 0; }),
       false},
      {"an offset past the body",
       with([](SavePayloadSlot& s) { s.offsetOverridden = true, s.offsetOverride = 0x7FFFFFF0; }), false},
      {"an actual size of the whole area", with([](SavePayloadSlot& s) { s.actualSizeOverride = 0x20000; }), true},
      {"an actual size past the area", with([](SavePayloadSlot& s) { s.actualSizeOverride = 0x20001; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SavePayload p = WriteSavePayload({c.slot});
    EXPECT_EQ(Listed(p), c.listed ? std::vector<std::uint32_t>{3} : std::vector<std::uint32_t>{});
  }
  // Slot 5 alone, and a payload of other sizes lists nothing.
  SavePayload five = WriteSavePayload({with([](SavePayloadSlot& s) { s.slot = 5; })});
  EXPECT_EQ(Listed(five), std::vector<std::uint32_t>{5});
  const std::uint8_t* blob = nullptr;
  std::uint32_t size = 0;
  // Head and body sizes have to match exactly: one byte less, and a good slot is refused.
  EXPECT_FALSE(P::SlotBlob(five.head.data(), 439, five.body.data(), P::kSaveBodySize, 5, &blob, &size));
  EXPECT_FALSE(P::SlotBlob(five.head.data(), 440, five.body.data(), P::kSaveBodySize - 1, 5, &blob, &size));
  EXPECT_FALSE(P::SlotBlob(five.head.data(), 440, five.body.data(), P::kSaveBodySize, 6, &blob, &size));
  EXPECT_FALSE(P::SlotBlob(five.head.data(), 440, five.body.data(), P::kSaveBodySize, 0, &blob, &size));
  EXPECT_EQ(blob, nullptr);
}

TEST(SaveFileLayout, ASaveIntoANewFileHoldsOneSlotAndLeavesTheRestEmpty) {
  // 0xEE shows any byte InitEmptyHead forgets to set. The body has to be zeroed here, since that
  // call is given only the head.
  std::vector<std::uint8_t> head(P::kTocHeaderSize, 0xEE), body(P::kSaveBodySize, 0);
  P::InitEmptyHead(head.data());
  const std::vector<std::uint8_t> blob = Blob(9);
  P::SlotSave save{2, "Edda Quill", 7, 33, 3725, blob.data(), static_cast<std::uint32_t>(blob.size())};
  // Starts at the opposite of the expected answer, so the call has to write it.
  bool hadSave = true;
  ASSERT_EQ(P::WriteSaveIntoSlot(head.data(), body.data(), save, &hadSave), P::SlotWriteResult::kOk);
  EXPECT_FALSE(hadSave);
  // The writer's payload of the same slot is byte for byte the same.
  const SavePayload expected = WriteSavePayload({{2, "Edda Quill", 3725, 7, 33, blob}});
  EXPECT_EQ(head, expected.head);
  EXPECT_EQ(body, expected.body);
  const P::HeaderInitialBlock e = P::ReadSlotEntry(head.data(), 2);
  EXPECT_EQ(e.uiVersion, 14);
  EXPECT_STREQ(e.name, "Edda Quill");
  EXPECT_EQ(e.uiSecondsPlayed, 3725u);
  EXPECT_EQ(e.uiPlayerRank, 7);
  EXPECT_EQ(e.uiSlot, 2);
  EXPECT_EQ(e.uiPersistableCount, 33);
  EXPECT_EQ(e.uiActualSize, blob.size());
  for (std::uint32_t slot : {1u, 3u, 4u, 5u}) {
    // An empty slot has -1, because 0 is the real offset of slot 1.
    EXPECT_EQ(P::SlotBodyOffset(head.data(), slot), -1);
    EXPECT_EQ(P::SlotBodySize(head.data(), slot), 0u);
  }
}

TEST(SaveFileLayout, SavingOverASlotReplacesItsAreaAndKeepsTheOthers) {
  SavePayload p = WriteSavePayload({{1, "one", 1, 1, 1, Blob(1, 3000)}, {4, "four", 4, 4, 4, Blob(4)}});
  const SavePayload before = p;
  const std::vector<std::uint8_t> blob = Blob(7, 2);  // shorter: the old tail must go
  P::SlotSave save{1, "again", 9, 2, 50, blob.data(), static_cast<std::uint32_t>(blob.size())};
  bool hadSave = false;
  ASSERT_EQ(P::WriteSaveIntoSlot(p.head.data(), p.body.data(), save, &hadSave), P::SlotWriteResult::kOk);
  EXPECT_TRUE(hadSave);
  // The fresh payload has zeros behind the short blob, so leftovers of the old 3000 bytes would
  // show.
  EXPECT_EQ(p.body, WriteSavePayload({{1, "again", 50, 9, 2, blob}, {4, "four", 4, 4, 4, Blob(4)}}).body);
  // An entry takes 80 bytes, so bytes 80 to 399 hold the four slots that were not saved.
  EXPECT_EQ(0, std::memcmp(p.head.data() + 80, before.head.data() + 80, 320));  // entries 2 to 5
  EXPECT_EQ(Listed(p), (std::vector<std::uint32_t>{1, 4}));
}

TEST(SaveFileLayout, ABlobLargerThanTheAreaChangesNothing) {
  SavePayload p = WriteSavePayload({{1, "one", 1, 1, 1, Blob(1)}});
  const SavePayload before = p;
  const std::vector<std::uint8_t> big(P::kSlotAreaSize + 1, 3);
  for (std::uint32_t slot : {1u, 2u}) {
    P::SlotSave save{slot, "big", 1, 1, 1, big.data(), static_cast<std::uint32_t>(big.size())};
    EXPECT_EQ(P::WriteSaveIntoSlot(p.head.data(), p.body.data(), save, nullptr), P::SlotWriteResult::kBlobTooLarge);
  }
  // The size of 4 is fine, which leaves the slot number as the only reason to refuse.
  P::SlotSave bad{6, "six", 1, 1, 1, big.data(), 4};
  EXPECT_EQ(P::WriteSaveIntoSlot(p.head.data(), p.body.data(), bad, nullptr), P::SlotWriteResult::kBadSlot);
  // The size and slot checks therefore have to come before the first byte is written.
  EXPECT_EQ(p.head, before.head);
  EXPECT_EQ(p.body, before.body);
  // A blob of exactly the area fits.
  const std::vector<std::uint8_t> full(P::kSlotAreaSize, 3);
  P::SlotSave fits{2, "full", 1, 1, 1, full.data(), P::kSlotAreaSize};
  EXPECT_EQ(P::WriteSaveIntoSlot(p.head.data(), p.body.data(), fits, nullptr), P::SlotWriteResult::kOk);
  // The answer comes from the head alone, so a blob of plain 3s does not matter.
  EXPECT_TRUE(P::SlotHoldsSave(p.head.data(), 2));
}

TEST(SaveFileLayout, ADeleteZeroesTheEntryAndAreaEvenWithADamagedOffset) {
  SavePayloadSlot damaged{5, "five", 5, 5, 5, Blob(5)};
  damaged.offsetOverridden = true;
  damaged.offsetOverride = 0x7FFFFF00;  // past the body: only slot 5's own area may be cleared
  SavePayload p = WriteSavePayload({{2, "two", 2, 2, 2, Blob(2)}, {3, "three", 3, 3, 3, Blob(3)}, damaged});
  // Fills slot 5's own area, so a delete that went by the stored offset would leave it behind.
  std::memset(p.body.data() + 4 * P::kSlotAreaSize, 0x55, P::kSlotAreaSize);
  // Slot 1 is empty already; deleting it succeeds and changes nothing.
  for (std::uint32_t slot : {3u, 5u, 1u}) ASSERT_EQ(P::DeleteSlot(p.head.data(), p.body.data(), slot), P::SlotWriteResult::kOk);
  EXPECT_EQ(P::DeleteSlot(p.head.data(), p.body.data(), 0), P::SlotWriteResult::kBadSlot);
  // A deleted slot must look as if it had never been written, its damaged offset included.
  const SavePayload expected = WriteSavePayload({{2, "two", 2, 2, 2, Blob(2)}});
  EXPECT_EQ(p.head, expected.head);
  EXPECT_EQ(p.body, expected.body);
  EXPECT_EQ(Listed(p), std::vector<std::uint32_t>{2});
}

TEST(SaveFileLayout, NamesAreCutTo63CharactersAndAlwaysEndInTheirField) {
  std::vector<std::uint8_t> head(P::kTocHeaderSize), body(P::kSaveBodySize);
  P::InitEmptyHead(head.data());
  const std::string exact(63, 'a'), longer = std::string(63, 'b') + "XYZ";
  for (const std::string& name : {exact, longer}) {
    P::SlotSave save{1, name.c_str(), 0, 0, 0, nullptr, 0};
    ASSERT_EQ(P::WriteSaveIntoSlot(head.data(), body.data(), save, nullptr), P::SlotWriteResult::kOk);
    EXPECT_EQ(std::string(P::ReadSlotEntry(head.data(), 1).name), name.substr(0, 63));
    // The name field starts at byte 1, so characters 0 to 62 end at byte 63 and the zero sits at
    // 64.
    EXPECT_EQ(head[1 + 63], 0);  // the terminator
    EXPECT_EQ(head[63], name[62]);
  }
  // A stored name without a terminator still reads as 63 characters.
  std::memset(head.data() + 1, 'c', 67);
  // The 67 bytes of 'c' cover the terminator too, so the end must come from the reader, after 63
  // characters.
  EXPECT_EQ(std::string(P::ReadSlotEntry(head.data(), 1).name), std::string(63, 'c'));
}

TEST(SaveFileLayout, TheDumpShowsEachSlotsNameTimeAndRank) {
  const SavePayload p = WriteSavePayload({{5, "Edda Quill", 3725, 6, 12, Blob(1)}});
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("payload_dump_" + std::to_string(::getpid()) + ".sav");
  {
    const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteSaveContainer(p.head, p.body);
    // The stream is a temporary and closes at the end of the statement, so the tool finds the
    // whole file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  const qmtest::ToolRun run = qmtest::Qmtool({"save", "dump", file.string()});
  std::filesystem::remove(file);
  EXPECT_EQ(run.status, 0);
  const std::string& out = run.output;
  // 3725 s are 1 h + 2 min + 5 s, and slot 5 starts at 4 * 131072 = 524288. The blob's 24 bytes
  // hold only 5 of content.
  EXPECT_NE(out.find("fileBlockHeaders[4] (slot 5)\n    uiVersion 14\n    name \"Edda Quill\"\n"
                     "    uiSecondsPlayed 3725 (1h 02m 05s)\n    uiPlayerRank 6\n    uiSlot 5\n"
                     "    uiPersistableCount 12\n    uiActualSize 24\n    fileBodyOffset 524288\n"
                     "    fileBodySize 131072 (0x20000)\n    holds a save: blob mask 0x00000007, 24 bytes, blocks fit"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("fileBlockHeaders[0] (slot 1)\n    uiVersion 0\n"), std::string::npos);
}

}  // namespace
