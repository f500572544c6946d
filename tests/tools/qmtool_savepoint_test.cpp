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
#include "writers/racket_record_writer.h"
#include "writers/save_point_writer.h"

namespace {

namespace R = TULM::Modules::ReputationRecord;
using qmtest::Qmtool;
using qmtest::QmtoolPath;

class QmtoolSavePoint : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built at " << QmtoolPath();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  std::string Dump(const std::vector<std::uint8_t>& blob) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) return "cannot write " + path_.string();
    std::fwrite(blob.data(), 1, blob.size(), f);
    std::fclose(f);
    const qmtest::ToolRun run = Qmtool({"savepoint", "dump", path_.string()});
    EXPECT_EQ(0, run.status) << run.output;
    return run.output;
  }
  static std::vector<std::uint8_t> Record(std::uint32_t version = R::kVersion) {
    std::int32_t ages[R::kNumEvents];
    for (std::int32_t& a : ages) a = R::kNever;
    ages[1] = 60;
    ages[76] = -40;
    std::vector<std::uint8_t> bytes(R::kSize);
    R::Write(ages, bytes.data());
    KZ::Endian::big_put(bytes.data(), version, 4);
    return bytes;
  }

  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("qmtool_savepoint_" + std::to_string(::getpid()) + ".sav");
};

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

TEST_F(QmtoolSavePoint, NamesAReputationBlockItCannotRead) {
  std::vector<std::uint8_t> shorter = Record();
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
  ASSERT_EQ(record.size(), 8u + 8u * 3u);
  EXPECT_EQ(Dump(quillmoor::writers::WriteSavePoint(1, {{0x72678D93, record}})),
            "save point, mask 0x00000001, 48 bytes\n"
            "  block 0x72678D93: 32 bytes\n"
            "    rackets 1\n"
            "    racket 0: m_Guid 0x000005A1 m_Flags 0x00000001\n"
            "    nodes 2\n"
            "    node 0: m_Guid 0x000005B1 m_Flags 0x00000003\n"
            "    node 1: m_Guid 0x000005B2 m_Flags 0x00000000\n");
  std::vector<std::uint8_t> longer = record;
  longer.insert(longer.end(), {0, 0, 0, 0});
  EXPECT_NE(std::string::npos, Dump(quillmoor::writers::WriteSavePoint(1, {{0x72678D93, longer}}))
                                   .find("20 bytes do not hold 2 node entries: reading stops"));
}

}  // namespace
