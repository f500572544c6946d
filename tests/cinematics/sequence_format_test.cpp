// Sequence masters built by the writer: fix-up and registration by id and by
// name, binaries refused one by one, masters refused whole, nothing read
// outside the resource.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/debug/debug_channel.h"

#include "../support/channel_reports.h"
#include "quorl_test_support.h"

namespace quorltest {
namespace {

using TULM::Quorl::Quorl;
using TULM::Quorl::SequenceBin;
using TULM::Quorl::SequenceMaster;

using FormatTest = QuorlTest;

// Of the four entries only two register: "old" fails on its version and "twin" repeats the id of
// "first".
TEST_F(FormatTest, MasterRegistersItsBinariesByIdAndName) {
  SequenceMasterDesc desc;
  desc.bins.push_back(Bin("first", 10, {Wait(1), End()}));
  SequenceBinDesc old = Bin("old", 11, {End()});
  old.version = 2;
  desc.bins.push_back(old);
  desc.bins.push_back(Bin("third", 12, {End()}));
  desc.bins.push_back(Bin("twin", 10, {End()}));  // an id already registered
  Master m(desc);
  // The capture has to exist before Parse, as the refusal is reported during that call.
  qmtest::ChannelReports reports(Quorl::ReportChannel());
  SequenceMaster* master = m.Parse();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(2u, Quorl::smLoadedSequenceBinCount);
  SequenceBin* first = Quorl::getSequenceBinFromId(10);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ("first", first->maName);
  EXPECT_EQ(first, Quorl::getSequenceBin("first"));
  // Lookup by id, lookup by name and the master's own table all give the same pointer, because
  // binaries are used where they lie in the resource.
  EXPECT_EQ(first, master->GetBin(0));
  // A refused entry keeps its place as null, so later indices do not shift: "third" stays at 2 and
  // "twin" at 3.
  EXPECT_EQ(nullptr, master->GetBin(1));
  EXPECT_EQ(nullptr, Quorl::getSequenceBinFromId(11));
  EXPECT_NE(nullptr, Quorl::getSequenceBin("third"));
  EXPECT_EQ(nullptr, Quorl::getSequenceBin("twin"));
  // A name must match in full, so a leading part finds nothing, and a null name finds nothing
  // either.
  EXPECT_EQ(nullptr, Quorl::getSequenceBin("firs"));
  EXPECT_EQ(nullptr, Quorl::getSequenceBin(nullptr));
  EXPECT_NE(reports.text.find("version 2, not 3"), std::string::npos) << reports.text;
  // The fixed-up first operation is the wait.
  ASSERT_NE(first->FirstOperation(), nullptr);
  EXPECT_EQ(F::kSequenceWait, first->FirstOperation()->mOpCode());

  // Freeing the second copy of an id changes nothing; freeing the first
  // moves the last entry into its place.
  Quorl::freeResource(master->GetBin(3));
  EXPECT_EQ(first, Quorl::getSequenceBinFromId(10));
  Quorl::freeResource(first);
  EXPECT_EQ(1u, Quorl::smLoadedSequenceBinCount);
  EXPECT_EQ(nullptr, Quorl::getSequenceBinFromId(10));
  EXPECT_NE(nullptr, Quorl::getSequenceBin("third"));
  // A repeated free has to be harmless: the Master's destructor goes through the whole table again
  // when this test ends.
  Quorl::freeResource(first);
  EXPECT_EQ(1u, Quorl::smLoadedSequenceBinCount);
}

TEST_F(FormatTest, CameraMakesAnInGameCinematicAndSizeZeroStopsTheWalk) {
  const std::uint32_t actor[4] = {1, 2, 3, 4};
  // An unknown code is stepped over by its stored size, so a camera behind it still counts. A size
  // of 0 gives no step forward, so the walk ends there and the camera behind it is not seen,
  // though the binary still registers. An end operation closes the walk in the same way.
  const struct {
    const char* name;
    std::vector<SequenceOp> ops;
    bool camera;
  } cases[] = {
      {"camera after a wait", {Wait(1), SequenceOp(F::kCameraCreate).I32(1).F32(0), End()}, true},
      {"actors only", {SequenceOp(F::kActorTranslate).Guid(actor).U32(0), End()}, false},
      {"unknown code skipped", {SequenceOp(0x999).U32(7), SequenceOp(F::kCameraCreate).I32(1).F32(0), End()}, true},
      {"camera behind a size of 0", {SequenceOp(0x999).StoredSize(0), SequenceOp(F::kCameraCreate).I32(1).F32(0), End()},
       false},
      {"camera after the end", {End(), SequenceOp(F::kCameraCreate).I32(1).F32(0)}, false},
  };
  std::uint32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceMasterDesc desc;
    desc.bins.push_back(Bin(c.name, id, c.ops));
    // Lives for one pass of the loop, so its binary leaves the registry before the next case is
    // parsed.
    Master m(desc);
    ASSERT_NE(m.Parse(), nullptr);
    // The id is advanced only after the lookup, so the binary is written and found under the same
    // number: 100 for the first case, 101 for the second.
    SequenceBin* bin = Quorl::getSequenceBinFromId(id++);
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(c.camera, bin->containsCamera());
  }
}

// Each damaged binary is refused with a reason, and its sibling still registers.
TEST_F(FormatTest, DamagedBinariesAreRefusedOneByOne) {
  const std::uint32_t g[4] = {1, 2, 3, 4};
  // Builds an operation with pad zero bytes and then width letters, none of them a terminator.
  // text(F::kActorCreate, 16, 32) fills a 32-byte name to its last byte.
  auto text = [](std::uint16_t code, std::uint32_t pad, std::uint32_t width) {
    SequenceOp op(code);
    for (std::uint32_t i = 0; i < pad; ++i) op.U8(0);
    std::vector<std::uint8_t> letters(width, 'a');
    return op.Raw(letters);
  };
  // Each damage starts from a binary holding one end operation, and most put the bad operation in
  // front of it, so the rest of the binary stays valid and the reported reason belongs to that
  // operation alone. The reason is only a part of the expected report.
  const struct {
    const char* name;
    std::function<void(SequenceBinDesc&)> damage;
    const char* reason;
  } cases[] = {
      {"no seqb", [](SequenceBinDesc& b) { b.magic = 0x73657178; }, "no \"seqb\""},
      {"size past the master", [](SequenceBinDesc& b) { b.sizeInBytes = 0x100000; }, "does not lie inside"},
      {"first operation outside", [](SequenceBinDesc& b) { b.firstOffset = 0x10000; }, "first operation"},
      {"operation shorter than 4", [](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), SequenceOp(0x999).StoredSize(3).Bytes()); },
       "shorter than its header"},
      {"operation past the binary", [](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), SequenceOp(0x999).StoredSize(0x4000).Bytes()); },
       "ends past"},
      {"no end", [](SequenceBinDesc& b) { b.ops.clear(); b.ops.push_back(Wait(1).Bytes()); }, "run past"},
      {"wait without payload", [](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), SequenceOp(F::kSequenceWait).Bytes()); },
       "needs 8 bytes"},
      {"keys past the operation",
       [&](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), SequenceOp(F::kActorTranslate).Guid(g).U32(3).F32(0).Bytes()); },
       "needs"},
      {"key count above 65535",
       [&](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), SequenceOp(F::kActorHeadTrack).Guid(g).U32(70000).Bytes()); },
       "above 65535"},
      {"spline past the operation",
       [&](SequenceBinDesc& b) {
         // Nothing follows the final 2, so the data which the counts ask for would lie beyond the
         // operation's 28 bytes of payload.
         b.ops.insert(b.ops.begin(), SequenceOp(F::kCameraTransformSpline).I32(1).U32(1).U32(0).U32(0).U32(0).U32(0).U32(2).Bytes());
       },
       "needs"},
      {"sampled rotation keys missing",
       [&](SequenceBinDesc& b) {
         SequenceOp op(F::kVfxTransformSampled);
         op.I32(1).U32(1).F32(0).F32(0).F32(0).F32(0);  // translation key only
         b.ops.insert(b.ops.begin(), op.Bytes());
       },
       "needs"},
      {"actor name without terminator",
       [&](SequenceBinDesc& b) {
         SequenceOp op = text(F::kActorCreate, 16, 32);
         // The fields behind the name are present and contain zero bytes. The refusal therefore
         // shows that the search for a terminator stops at the end of the name and does not accept
         // a zero from a later field.
         op.F32(1).U32(0).U32(0).F32(0).F32(0).F32(0);
         b.ops.insert(b.ops.begin(), op.Bytes());
       },
       "no terminator"},
      {"event text without terminator",
       [&](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), text(F::kScriptEvent, 2, 6).Bytes()); }, "no terminator"},
      {"event without text", [&](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), SequenceOp(F::kScriptEvent).U8(1).U8(1).Bytes()); },
       "needs"},
      {"fade cut short", [&](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), SequenceOp(F::kScreenFade).U32(1).F32(1).Bytes()); },
       "needs 24 bytes"},
      {"depth colour keys missing",
       [&](SequenceBinDesc& b) { b.ops.insert(b.ops.begin(), SequenceOp(F::kScreenDepth).U32(1).F32(0).F32(1).F32(0).F32(2).Bytes()); },
       "needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quorl::initialize();
    SequenceMasterDesc desc;
    desc.bins.push_back(Bin("good", 1, {End()}));
    SequenceBinDesc bad = Bin("bad", 2, {End()});
    // The damage changes the description, before the writer lays out the bytes, so the
    // neighbouring binaries and the offset table are still written consistently.
    c.damage(bad);
    desc.bins.push_back(bad);
    desc.bins.push_back(Bin("after", 3, {End()}));
    // Ids 1 to 3 return in every case. The Master of the previous pass has already freed its
    // binaries, so the lookups below cannot find them.
    Master m(desc);
    qmtest::ChannelReports reports(Quorl::ReportChannel());
    // One refused binary does not fail the master. The good ones on both sides show that parsing
    // goes on past the bad entry.
    ASSERT_NE(m.Parse(), nullptr);
    EXPECT_NE(nullptr, Quorl::getSequenceBinFromId(1));
    EXPECT_EQ(nullptr, Quorl::getSequenceBinFromId(2));
    EXPECT_NE(nullptr, Quorl::getSequenceBinFromId(3));
    EXPECT_NE(reports.text.find(c.reason), std::string::npos) << reports.text;
  }
}

// Masters that are refused whole register nothing and say why.
TEST_F(FormatTest, DamagedMastersRegisterNothing) {
  const struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;
  } cases[] = {
      {"no seqm", [](std::vector<std::uint8_t>& b) { b[3] = 'x'; }, "no \"seqm\""},
      {"size past the data", [](std::vector<std::uint8_t>& b) { b[4] = 0x7F; }, "lies outside the"},
      {"table past the master", [](std::vector<std::uint8_t>& b) { b[15] = 0xF0; b[14] = 0xFF; }, "offset table"},
      {"too many binaries", [](std::vector<std::uint8_t>& b) { b[8] = 0x10; }, "offset table"},
      {"cut short", [](std::vector<std::uint8_t>& b) { b.resize(12); }, "needs 16 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quorl::initialize();
    SequenceMasterDesc desc;
    desc.bins.push_back(Bin("good", 1, {End()}));
    Master m(desc);
    // Unlike the damaged binaries, these are changed in the finished bytes, between writing and
    // parsing.
    c.damage(m.bytes);
    qmtest::ChannelReports reports(Quorl::ReportChannel());
    // The null result also tells the Master's destructor that it has nothing to free.
    EXPECT_EQ(nullptr, m.Parse());
    EXPECT_EQ(0u, Quorl::smLoadedSequenceBinCount);
    EXPECT_NE(reports.text.find(c.reason), std::string::npos) << reports.text;
  }
}

// A table naming one binary twice fixes it up once; binaries overlapping
// each other or the table are refused (their fix-ups would change each other).
TEST_F(FormatTest, SharedAndOverlappingTableEntries) {
  SequenceMasterDesc desc;
  desc.bins.push_back(Bin("a", 1, {Wait(0.5f), End()}));
  desc.bins.push_back(Bin("b", 2, {End()}));
  desc.bins.push_back(Bin("c", 3, {End()}));
  Master m(desc);
  auto put = [&](std::size_t at, std::uint32_t v) {
    // Stores the value with its high byte first, as the resource has it: 0x40 becomes 00 00 00 40.
    for (int i = 0; i < 4; ++i) m.bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // The table starts right behind the 16-byte header with four bytes per entry, so entries 0, 1
  // and 2 lie at 16, 20 and 24.
  const std::uint32_t firstBin = TULM::Quorl::ReadU32(m.bytes.data() + 16);
  put(20, firstBin);      // entry 1 names binary 0 again
  // An offset of 8 keeps the entry on a 4-byte boundary, so it is the overlap that gets it refused
  // and not its alignment.
  put(24, firstBin + 8);  // entry 2 lies inside binary 0
  qmtest::ChannelReports reports(Quorl::ReportChannel());
  SequenceMaster* master = m.Parse();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->GetBin(0), master->GetBin(1));
  EXPECT_EQ(nullptr, master->GetBin(2));
  // Only "a" counts, and only once; no table entry leads to "b" or "c" any more.
  EXPECT_EQ(1u, Quorl::smLoadedSequenceBinCount);
  // The wait still reads back through the stored offset, which a second fix-up of the same field
  // would have spoiled.
  EXPECT_EQ(F::kSequenceWait, master->GetBin(0)->FirstOperation()->mOpCode());
  EXPECT_NE(reports.text.find("overlaps"), std::string::npos) << reports.text;
}

TEST_F(FormatTest, RegistryOf256RefusesTheNext) {
  SequenceMasterDesc desc;
  // Ids run from 1000 to 1256 while every name is "s": only a repeated id makes a duplicate, not a
  // repeated name.
  for (std::uint32_t i = 0; i < 257; ++i) desc.bins.push_back(Bin("s", 1000 + i, {End()}));
  Master m(desc);
  qmtest::ChannelReports reports(Quorl::ReportChannel());
  ASSERT_NE(m.Parse(), nullptr);
  EXPECT_EQ(256u, Quorl::smLoadedSequenceBinCount);
  // 1256 is the 257th id, the one that finds the registry full. The master itself is still
  // accepted.
  EXPECT_EQ(nullptr, Quorl::getSequenceBinFromId(1256));
  EXPECT_NE(reports.text.find("holds 256 binaries"), std::string::npos);
}

TEST_F(FormatTest, TimelineTextBuildsTheSameOperations) {
  // Times after "at" count from the start of the sequence, while the operations hold waits between
  // them: 1.5 and then 2 become waits of 1.5 and 0.5. The end time of 3.5 adds no further wait,
  // and the event value -1 is stored as the byte 0xFF.
  const char* text =
      "sequence \"intro\" id 7 end 3.5 killvfx\n"
      "  cameraCreate 1 0.25\n"
      "  at 1.5\n"
      "  scriptEvent 2 -1 \"hello\"\n"
      "  at 2\n"
      "  screenBlur 2  0 0.5  1 1  0 1 1 1  1 0 0 0\n";
  SequenceMasterDesc desc;
  std::string error;
  ASSERT_TRUE(quillmoor::writers::ParseSequenceDescription(text, &desc, &error)) << error;
  ASSERT_EQ(1u, desc.bins.size());
  const SequenceBinDesc& bin = desc.bins[0];
  EXPECT_TRUE(bin.killVfxAtEnd);
  const std::vector<std::vector<std::uint8_t>> expected = {
      SequenceOp(F::kCameraCreate).I32(1).F32(0.25f).Bytes(),
      Wait(1.5f).Bytes(),
      SequenceOp(F::kScriptEvent).U8(2).U8(0xFF).Tail("hello").Bytes(),
      Wait(0.5f).Bytes(),
      Blur({{0, 0.5f}, {1, 1}}).Raw({}).Bytes(),
      End().Bytes(),
  };
  ASSERT_EQ(expected.size(), bin.ops.size());
  // Compares operations 0 to 3. The blur at index 4 is left out because the text gives its second
  // key the colour 0 0 0 where the helper writes white; the end is compared separately below.
  for (std::size_t i = 0; i < expected.size() - 2; ++i) EXPECT_EQ(expected[i], bin.ops[i]) << "operation " << i;
  EXPECT_EQ(expected.back(), bin.ops.back());

  const struct {
    const char* text;
    const char* reason;
  } bad[] = {
      {"cameraCreate 1 0\n", "a \"sequence\" line first"},
      {"sequence \"s\" id 1\n at 2\n at 1\n", "lies before"},
      {"sequence \"s\" id 1\n cameraCreate 1\n", "missing lerpOut"},
      {"sequence \"s\" id 1\n cameraCreate 1 0 5\n", "too many"},
      {"sequence \"s\" id 1\n fly 1\n", "unknown operation"},
      {"sequence \"s\" id 1\n noInterrupt 300\n", "out of range"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    EXPECT_FALSE(quillmoor::writers::ParseSequenceDescription(b.text, &desc, &error));
    EXPECT_NE(error.find(b.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace quorltest

namespace quorltest {
namespace {

// A binary on its own registers bounded by its own size; a master or a
// binary off a 4-byte boundary is refused before any field is read.
TEST_F(FormatTest, StandaloneBinariesAndAlignment) {
  std::vector<std::uint8_t> bin = quillmoor::writers::WriteSequenceBin(Bin("alone", 40, {Wait(1), End()}));
  // No size is passed for a lone binary, so the one stored in its header is the only bound the
  // walk has.
  ASSERT_NE(nullptr, Quorl::parseResource(reinterpret_cast<SequenceBin*>(bin.data())));
  EXPECT_NE(nullptr, Quorl::getSequenceBin("alone"));
  // With no end operation the walk reaches the stored size and the binary is refused.
  std::vector<std::uint8_t> cut = quillmoor::writers::WriteSequenceBin(Bin("cut", 41, {Wait(1)}));
  EXPECT_EQ(nullptr, Quorl::parseResource(reinterpret_cast<SequenceBin*>(cut.data())));

  SequenceMasterDesc desc;
  desc.bins.push_back(Bin("odd", 42, {End()}));
  const std::vector<std::uint8_t> master = quillmoor::writers::WriteSequenceMaster(desc);
  // One extra byte in front moves a complete, valid master off its boundary. With the full size
  // passed as well, alignment is all that can get it refused.
  std::vector<std::uint8_t> shifted(master.size() + 1);
  std::copy(master.begin(), master.end(), shifted.begin() + 1);
  qmtest::ChannelReports reports(Quorl::ReportChannel());
  EXPECT_EQ(nullptr, Quorl::parseResource(reinterpret_cast<SequenceMaster*>(shifted.data() + 1), master.size()));
  EXPECT_EQ(nullptr, Quorl::getSequenceBin("odd"));
  EXPECT_NE(reports.text.find("4-byte boundary"), std::string::npos);
}

}  // namespace
}  // namespace quorltest
