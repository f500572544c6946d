// Runs qmtool's save-point dump over blobs the save-point writer makes: the
// blocks, and the reputation record's events decoded or refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/player/reputation_record.h"
#include "support/qmtool_run.h"
#include "writers/inventory_record_writer.h"
#include "writers/racket_record_writer.h"
#include "writers/save_point_writer.h"

namespace {

namespace R = TULM::Modules::ReputationRecord;
using qmtest::Qmtool;
using qmtest::QmtoolPath;

// Keeps one temporary file per test. Dump overwrites it on each call and TearDown deletes it, so a
// test may dump several blobs in turn.
class QmtoolSavePoint : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, but TearDown still runs, at a point where no
  // file has been written.
  void SetUp() override {
    if (!std::filesystem::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built at " << QmtoolPath();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  // A failed open comes back as ordinary text, so the caller's comparison fails and shows it. The
  // status is checked here for all callers: a block that qmtool cannot read must still leave the
  // dump with status 0. It is an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::string Dump(const std::vector<std::uint8_t>& blob) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) return "cannot write " + path_.string();
    std::fwrite(blob.data(), 1, blob.size(), f);
    std::fclose(f);
    const qmtest::ToolRun run = Qmtool({"savepoint", "dump", path_.string()});
    EXPECT_EQ(0, run.status) << run.output;
    return run.output;
  }
  // Two of the 77 events get an age and the other 75 stay at kNever, which is the count the dump
  // must print. Event 76 is the last index, and its negative age shows that the sign survives the
  // round trip.
  static std::vector<std::uint8_t> Record(std::uint32_t version = R::kVersion) {
    std::int32_t ages[R::kNumEvents];
    for (std::int32_t& a : ages) a = R::kNever;
    ages[1] = 60;
    ages[76] = -40;
    std::vector<std::uint8_t> bytes(R::kSize);
    R::Write(ages, bytes.data());
    // Must follow R::Write, so that the requested version replaces whatever the writer put in the
    // first four bytes.
    KZ::Endian::big_put(bytes.data(), version, 4);
    return bytes;
  }

  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("qmtool_savepoint_" + std::to_string(::getpid()) + ".sav");
};

// Compares the whole output, so an extra or reordered line fails too. The block with key 0x22 has
// no decoder and shows just its size.
TEST_F(QmtoolSavePoint, DecodesTheReputationBlock) {
  const std::string out = Dump(quillmoor::writers::WriteSavePoint(1, {{R::kPersistKey, Record()}, {0x22, {1, 2}}}));
  EXPECT_EQ(out,
            "save point, mask 0x00000001, 348 bytes\n"
            "  block 0xDED51537: 316 bytes\n"
            "    event 1 KILL_COP: 60 s ago\n"
            "    event 76 BANK_CAR_UNLOCKED: -40 s ago\n"
            "    reputation version 1, 77 events, 75 never happened\n"
            "  block 0x00000022: 2 bytes\n");
}

// Changes one thing at a time: first the version with the size intact, then the size with the
// version intact.
TEST_F(QmtoolSavePoint, NamesAReputationBlockItCannotRead) {
  std::vector<std::uint8_t> shorter = Record();
  // Drops the last four bytes, 316 to 312, while the header goes on stating 77 entries.
  shorter.resize(R::kSize - 4);
  EXPECT_NE(std::string::npos, Dump(quillmoor::writers::WriteSavePoint(1, {{R::kPersistKey, Record(2)}}))
                                   .find("not a reputation record (316 bytes, version 2, 77 entries)"));
  EXPECT_NE(std::string::npos, Dump(quillmoor::writers::WriteSavePoint(1, {{R::kPersistKey, shorter}}))
                                   .find("not a reputation record (312 bytes, version 1, 77 entries)"));
}

TEST_F(QmtoolSavePoint, DecodesTheRacketRecordAndStopsWhereItsCountsDisagree) {
  quillmoor::writers::RacketSaveRecord r;
  r.rackets = {{0x5A1, 1}};
  r.nodes = {{0x5B1, 3}, {0x5B2, 0}};
  const std::vector<std::uint8_t> record = quillmoor::writers::WriteRacketSaveRecord(r);
  // Two 4-byte counts, then 8 bytes for each of the three entries (one racket, two nodes): 32
  // bytes.
  ASSERT_EQ(record.size(), 8u + 8u * 3u);
  EXPECT_EQ(Dump(quillmoor::writers::WriteSavePoint(1, {{0x72678D93, record}})),
            "save point, mask 0x00000001, 48 bytes\n"
            "  block 0x72678D93: 32 bytes\n"
            "    rackets 1\n"
            "    racket 0: m_Guid 0x000005A1 m_Flags 0x00000001\n"
            "    nodes 2\n"
            "    node 0: m_Guid 0x000005B1 m_Flags 0x00000003\n"
            "    node 1: m_Guid 0x000005B2 m_Flags 0x00000000\n");
  // Surplus bytes are refused as well as missing ones. Of the 36 bytes, 16 go to the two counts
  // and the racket, which leaves 20 where two nodes take exactly 16.
  std::vector<std::uint8_t> longer = record;
  longer.insert(longer.end(), {0, 0, 0, 0});
  EXPECT_NE(std::string::npos, Dump(quillmoor::writers::WriteSavePoint(1, {{0x72678D93, longer}}))
                                   .find("20 bytes do not hold 2 node entries: reading stops"));
}

TEST_F(QmtoolSavePoint, DecodesTheInventoryRecordAndNamesWhereItIsCut) {
  quillmoor::writers::InventorySaveRecord r;
  r.historyLow = 1u << 27;
  // The top bit is printed apart from the history, as the infinite ammo flag, so the high word
  // shows as 0x000800.
  r.historyHigh = 0x80000000u | (1u << 11);
  r.slots[1].count = 1;
  r.slots[1].packetId = {0x1D0, 0, 0, 1};
  r.slots[1].instanceId = {0x1D0, 0, 0, 2};
  r.slots[1].level = 2;
  r.slots[1].totalAmmo = 20;
  r.slots[6].count = 2;
  r.slots[6].packetId = {0x1D0, 0, 0, 3};
  r.slots[6].instanceId = {0x1D0, 0, 0, 4};
  const std::vector<std::uint8_t> record = quillmoor::writers::WriteInventorySaveRecord(r);
  // An empty record takes 60 bytes. Slot 1 adds 40, two 16-byte ids plus level and rounds, while
  // slot 6 adds just its ids, 32.
  ASSERT_EQ(record.size(), 60u + 40u + 32u);
  EXPECT_EQ(quillmoor::writers::WriteInventorySaveRecord(quillmoor::writers::InventorySaveRecord{}).size(), 60u);
  const std::string out = Dump(quillmoor::writers::WriteSavePoint(1, {{0x5BEEA32A, record}}));
  EXPECT_NE(std::string::npos, out.find("    pickup history 0x08000000 0x000800, infinite ammo 1\n"));
  EXPECT_NE(std::string::npos, out.find("    slot 0 revolver: empty\n"));
  EXPECT_NE(std::string::npos, out.find("    slot 1 pistol: count 1 packet {000001D0-00000000-00000000-00000001} instance "
                                        "{000001D0-00000000-00000000-00000002} level 2 rounds 20\n"));
  EXPECT_NE(std::string::npos, out.find("    slot 6 molotovs: count 2 packet {000001D0-00000000-00000000-00000003}"));
  EXPECT_NE(std::string::npos, out.find("    held record 0 bytes\n    end marker 0x0000ABBA\n"));
  // Thirty bytes end partway through the ids of slot 1, and the message has to name that slot.
  std::vector<std::uint8_t> cut(record.begin(), record.begin() + 30);
  EXPECT_NE(std::string::npos, Dump(quillmoor::writers::WriteSavePoint(1, {{0x5BEEA32A, cut}})).find("cut in slot 1's ids"));
  quillmoor::writers::InventorySaveRecord held;
  held.held = {1, 2, 3};
  std::vector<std::uint8_t> lying = quillmoor::writers::WriteInventorySaveRecord(held);
  // With all slots empty the held size sits at offset 52. The record is 60 + 3 = 63 bytes, so 7
  // follow the size field: the three held bytes and the 4-byte end marker.
  KZ::Endian::big_put(lying.data() + 52, 0x7FFFFFFFu, 4);
  EXPECT_NE(std::string::npos, Dump(quillmoor::writers::WriteSavePoint(1, {{0x5BEEA32A, lying}}))
                                   .find("held record of 2147483647 bytes does not fit the 7 left"));
}

}  // namespace
