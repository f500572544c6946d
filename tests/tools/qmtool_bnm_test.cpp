// qmtool over business records: a description built into an image and
// dumped back, a damaged image refused with the reader's message, and the
// building manager's saved record decoded inside a save point, cut short
// where the restore stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/qmtool_run.h"
#include "writers/bnm_writer.h"
#include "writers/save_point_writer.h"

namespace {

using qmtest::Qmtool;
using qmtest::QmtoolPath;

// Runs qmtool on a text description and on binary images made by the project's writers, and
// compares what it prints. Each test puts its input on disk through Write, under a path named
// after the process id, and TearDown removes both paths whether or not they were made. The save
// point test dumps a whole record first and then the same record shortened, to show where decoding
// stops.
class QmtoolBnm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built at " << QmtoolPath();
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& p : {text_, image_}) std::filesystem::remove(p, ec);
  }
  // A failed ASSERT returns from this helper alone; the test that called it goes on.
  void Write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::filesystem::path text_ = std::filesystem::temp_directory_path() / ("qmtool_bnm_" + std::to_string(::getpid()) + ".txt");
  std::filesystem::path image_ = std::filesystem::temp_directory_path() / ("qmtool_bnm_" + std::to_string(::getpid()) + ".bin");
};

TEST_F(QmtoolBnm, BuildsADescriptionAndDumpsEveryField) {
  // The id 0x30 in the dump comes from the GUID words 0x10 and 0x20, which share no bits, so
  // adding, OR and XOR would all give it.
  const std::string description = "business 0x10,0x20,0,0 family 2 flags 0x8040 neighborhood 3 venue 27 door 1.5 -2\n";
  Write(text_, std::vector<std::uint8_t>(description.begin(), description.end()));
  ASSERT_EQ(Qmtool({"bnm", "build", text_.string(), image_.string()}).status, 0);
  const qmtest::ToolRun run = Qmtool({"bnm", "dump", image_.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "version 5\ncount 1\nrecord 0: buildingGUID 0x00000010,0x00000020,0x00000000,0x00000000 (id 0x00000030) "
            "venueID 27 neighborhood 3 controllingFamily 2 storeType racket buildingFlags 0x00008040 doorXCoord 1.5 "
            "doorZCoord -2\n");
}

TEST_F(QmtoolBnm, RefusesADamagedImageWithTheReadersMessage) {
  quillmoor::writers::BnmRecord r;
  // The count is written as 3 with one record behind it, which is the damage the reader has to
  // notice.
  Write(image_, quillmoor::writers::WriteBnm({r}, 5, 3));
  const qmtest::ToolRun run = Qmtool({"bnm", "dump", image_.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("record count does not fit in the image"), std::string::npos) << run.output;
}

TEST_F(QmtoolBnm, TheSavePointDumpDecodesTheBuildingRecordAndStopsWhereTheRestoreStops) {
  quillmoor::writers::BuildingSaveRecord r;
  r.venue = 27;
  r.businesses = {{0x00A00000, 0x30, 1}};
  r.repairs = {{0x30, 600}};
  r.reopens = {{0x30, 2800}};
  std::vector<std::uint8_t> record = quillmoor::writers::WriteBuildingSaveRecord(r);
  Write(image_, quillmoor::writers::WriteSavePoint(1, {{0x32B7D463, record}}));
  qmtest::ToolRun run = Qmtool({"savepoint", "dump", image_.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("    record 0: m_Flags 0x00A00000 m_GUID 0x00000030 m_FamilyType 1\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("    iMsgReopenBuilding 0: m_Guid 0x00000030 m_TimeToRebuildInMin 2800\n"),
            std::string::npos);
  // The reopen event ends the record, so losing four bytes leaves its count of 1 without a whole
  // event. The save point is then written anew around the shortened record, which keeps the damage
  // inside the record.
  record.resize(record.size() - 4);
  Write(image_, quillmoor::writers::WriteSavePoint(1, {{0x32B7D463, record}}));
  run = Qmtool({"savepoint", "dump", image_.string()});
  EXPECT_NE(run.output.find("    1 iMsgReopenBuilding events do not fit: reading stops\n"), std::string::npos)
      << run.output;
}

}  // namespace
