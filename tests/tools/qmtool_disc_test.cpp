// qmtool disc build over a small source folder: streams built from their
// descriptions as loose files or as members of the archive they name
// (joining the archive's own folder), loose files copied, and a bad
// description failing the build with its file and line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/qmtool_run.h"

namespace {

namespace fs = std::filesystem;
using qmtest::Qmtool;
using qmtest::QmtoolPath;
using qmtest::ToolRun;

class QmtoolDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    dir_ = fs::temp_directory_path() / ("quillmoor_qmtool_disc_" + std::to_string(::getpid()));
    src_ = dir_ / "src";
    out_ = dir_ / "out";
    Write("streams/front/front.stream", "section stored\n  version 1\nend\n");
    Write("streams/maps/town/level.stream",
          "section stored\n  asset \"TEXT\" \"sign\" file \"level/sign.txt\"\nend\n"
          "section compressed\n  group 1 dispatched\n    objects 12 \"Entity\"\n  end\nend\n");
    Write("streams/maps/town/level/sign.txt", "welcome to town");
    Write("streams/packed/inside.stream", "archive \"QUILLMO1.VIV\"\nsection stored\n  version 2\nend\n");
    Write("streams/alone/solo.stream", "archive \"QUILLMO2.VIV\"\nsection stored\nend\n");
    Write("archives/QUILLMO1.VIV/text/note.txt", "a note");
    Write("disc/readme.txt", "loose");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& relative, const std::string& text) {
    const fs::path path = src_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path dir_, src_, out_;
};

TEST_F(QmtoolDisc, BuildsStreamsArchivesAndLooseFiles) {
  const ToolRun run = Qmtool({"disc", "build", src_.string(), out_.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  // Progress: one line per description, numbered.
  for (const char* line : {"disc: [1/4] alone/solo.str", "disc: [2/4] front/front.str",
                           "disc: [3/4] maps/town/level.str: 2 sections, 12 objects, 1 assets",
                           "disc: [4/4] packed/inside.str"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << "missing \"" << line << "\"\n" << run.output;
  }
  EXPECT_TRUE(fs::exists(out_ / "front" / "front.str"));
  EXPECT_TRUE(fs::exists(out_ / "readme.txt"));
  EXPECT_FALSE(fs::exists(out_ / "packed" / "inside.str"));
  EXPECT_FALSE(fs::exists(out_ / ".stage"));

  // The loose stream carries its own record, named by its place on the disc.
  const ToolRun dump = Qmtool({"stream", "dump", (out_ / "maps" / "town" / "level.str").string()});
  EXPECT_EQ(dump.status, 0) << dump.output;
  for (const char* line : {"\"maps\\town\\level\" flags 0x00", "asset of type \"TEXT\", 15 bytes",
                           "section 1: policy 0x00000000, compressed"}) {
    EXPECT_NE(dump.output.find(line), std::string::npos) << "missing \"" << line << "\"\n" << dump.output;
  }
  EXPECT_NE(dump.output.find("simulation group 0x00000001, flags 0x1 (dispatched by default), 12 objects"),
            std::string::npos)
      << dump.output;

  // The archive holds its folder's files and the stream that asked for it;
  // an archive only a stream names is made for it.
  const ToolRun one = Qmtool({"archive", "list", (out_ / "QUILLMO1.VIV").string()});
  EXPECT_EQ(one.status, 0) << one.output;
  EXPECT_NE(one.output.find("members      2"), std::string::npos) << one.output;
  EXPECT_NE(one.output.find("packed\\inside.str"), std::string::npos) << one.output;
  EXPECT_NE(one.output.find("text\\note.txt"), std::string::npos) << one.output;
  const ToolRun two = Qmtool({"archive", "list", (out_ / "QUILLMO2.VIV").string()});
  EXPECT_EQ(two.status, 0) << two.output;
  EXPECT_NE(two.output.find("alone\\solo.str"), std::string::npos) << two.output;
}

TEST_F(QmtoolDisc, BadDescriptionFailsTheBuildWithItsLine) {
  Write("streams/maps/broken.stream", "section stored\n  version 1\n  objects 3 \"Entity\"\nend\n");
  const ToolRun run = Qmtool({"disc", "build", src_.string(), out_.string()});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("broken.stream:3: unknown keyword 'objects' in a section"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(out_ / ".stage"));
}

// Two streams of one world under one id would give their objects the same
// ids: the build stops at the second. Another world may keep a copy of a
// stream under its id.
TEST_F(QmtoolDisc, TwoStreamsOfOneWorldUnderOneIdFailTheBuild) {
  Write("streams/maps/copy.stream", "id 0x12345678\nsection stored\nend\n");
  Write("streams/front/copy.stream", "id 0x12345678\nsection stored\nend\n");
  const ToolRun apart = Qmtool({"disc", "build", src_.string(), out_.string()});
  EXPECT_EQ(apart.status, 0) << apart.output;

  Write("streams/maps/town/twin.stream", "id 0x12345678\nsection stored\nend\n");
  const ToolRun twins = Qmtool({"disc", "build", src_.string(), (dir_ / "out2").string()});
  EXPECT_EQ(twins.status, 1) << twins.output;
  EXPECT_NE(twins.output.find("twin.stream: stream id 0x12345678 is "), std::string::npos) << twins.output;
  EXPECT_NE(twins.output.find("maps/copy.stream's already"), std::string::npos) << twins.output;
}

// The language table is written from its description as the text the
// locale code reads (qmtool text dump reads it back); a bad description
// fails the build with its line.
TEST_F(QmtoolDisc, TheLanguageTableComesFromItsDescription) {
  Write("text/localetable.languages",
        "# languages\nproduct \"RQMP\"\nsku \"sample_en\"\ncommunication \"c\"\ncommerce \"m\"\n"
        "language \"en\" \"en\" \"English\" selectable none\nlanguage \"fr\" \"en\" \"French\" hidden \"fr\"\n");
  const ToolRun run = Qmtool({"disc", "build", src_.string(), out_.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("localetable.txt (2 languages)"), std::string::npos) << run.output;
  std::ifstream in(out_ / "text" / "localetable.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "5\r\nRQMP\r\nsample_en\r\nc\r\nm\r\nen\r\nen\r\nEnglish\r\n1\r\n(none)\r\n"
            "fr\r\nen\r\nFrench\r\n0\r\nfr\r\n");

  Write("text/localetable.languages", "product \"RQMP\"\nsku \"s\"\ncommunication \"c\"\ncommerce \"m\"\n"
                                      "language \"en\" \"en\" \"English\" maybe none\n");
  const ToolRun bad = Qmtool({"disc", "build", src_.string(), out_.string()});
  EXPECT_EQ(bad.status, 1) << bad.output;
  EXPECT_NE(bad.output.find("localetable.languages: line 5: a language is"), std::string::npos) << bad.output;
}

TEST_F(QmtoolDisc, OldFormAndBadArgumentsShowTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"disc", src_.string(), out_.string()}, {"disc", "build", src_.string()}}) {
    const ToolRun run = Qmtool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("usage: disc build SRC OUT"), std::string::npos) << run.output;
  }
  const ToolRun missing = Qmtool({"disc", "build", (dir_ / "nothing").string(), out_.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("is not a folder"), std::string::npos) << missing.output;
}

}  // namespace
