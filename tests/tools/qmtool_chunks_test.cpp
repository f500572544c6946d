// qmtool chunks: the chunk list of a sarncore chunk file, clear errors on
// damaged files, and files built with the chunk writer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "writers/chunk_file_writer.h"
#include "support/qmtool_run.h"

namespace {

using quillmoor::writers::ChunkFileWriter;

using qmtest::Qmtool;
using qmtest::QmtoolPath;
using qmtest::ToolRun;

// Runs qmtool on chunk files that the tests write with ChunkFileWriter into a directory named
// after the process id, which TearDown deletes. Listing is checked on a good file, with and
// without a named end chunk, and on files with one kind of damage each; making is checked by
// comparing the tool's file with the writer's bytes. A chunk's size word counts its 8-byte header,
// and the expected offsets and totals rest on that.
class QmtoolChunks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    m_dir = std::filesystem::temp_directory_path() / ("quillmoor_qmtool_chunks_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function must return a string.
  std::string Write(const std::string& name, const ChunkFileWriter& w) {
    const std::string path = (m_dir / name).string();
    EXPECT_TRUE(w.WriteFile(path));
    return path;
  }
  std::filesystem::path m_dir;
};

TEST_F(QmtoolChunks, ListsTheChunks) {
  ChunkFileWriter w;
  // The sizes are 100 + 8 = 108, 8 and 8, which puts the second chunk at 0x6C and makes 124 bytes
  // in all. Type words read as text in little-endian order: 0x43535453 is stored as 53 54 53 43,
  // STSC.
  w.AddFilled(0x43535453, 100, 1).AddFilled(7, 0, 2).Add(0x20444E45, nullptr, 0);
  const ToolRun run = Qmtool({"chunks", "list", Write("ok.chk", w)});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("0x00000000 0x43535453 'STSC' 108"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0x0000006c 0x00000007"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("'END '"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("3 chunks, 124 bytes"), std::string::npos) << run.output;

  // With an end chunk named, the list stops there and says what follows.
  w.AddFilled(9, 10, 3);
  // The chunk added after the end is 8 + 10 = 18 bytes. The end type can be given as four
  // characters, the space included, or as a number.
  const ToolRun end = Qmtool({"chunks", "list", Write("end.chk", w), "--end", "END "});
  EXPECT_EQ(end.status, 0) << end.output;
  EXPECT_NE(end.output.find("3 chunks"), std::string::npos) << end.output;
  EXPECT_NE(end.output.find("18 bytes after the end chunk"), std::string::npos) << end.output;
  const ToolRun missing = Qmtool({"chunks", "list", Write("end.chk", w), "--end", "0x1234"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("no end chunk of type 0x00001234"), std::string::npos) << missing.output;
}

TEST_F(QmtoolChunks, DamagedFilesFailWithTheReason) {
  const struct {
    const char* name;
    std::uint32_t sizeWord;
    std::size_t trailing;
    const char* message;
  } cases[] = {
      {"small.chk", 4, 0, "chunk 1 at offset 0x10 has size 4, below its 8-byte header"},
      {"huge.chk", 0x1000000, 0, "has size 16777216, 16 MiB or more"},
      {"past.chk", 200, 10, "has size 200 and runs past the end of the file"},
  };
  for (const auto& c : cases) {
    ChunkFileWriter w;
    w.AddFilled(1, 8, 1);
    std::vector<std::uint8_t> tail(c.trailing, 0);
    // AddRaw stores the size word as given, so it can disagree with the bytes that follow. The
    // first chunk takes 8 + 8 = 16 bytes, so the damaged one starts at 0x10. The size in huge.chk
    // also runs past the end of the file, yet the 16 MiB limit is the reason expected, so that
    // check has to come first.
    w.AddRaw(2, c.sizeWord, tail.data(), tail.size());
    const ToolRun run = Qmtool({"chunks", "list", Write(c.name, w)});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  ChunkFileWriter shortFile;
  shortFile.AddFilled(1, 8, 1);
  const std::uint8_t bytes[3] = {1, 2, 3};
  shortFile.AddBytes(bytes, 3);
  const ToolRun run = Qmtool({"chunks", "list", Write("short.chk", shortFile)});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("3 bytes at offset 0x10 are too few for a chunk header"), std::string::npos)
      << run.output;

  const ToolRun none = Qmtool({"chunks", "list", (m_dir / "absent.chk").string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("cannot open"), std::string::npos) << none.output;
  EXPECT_EQ(Qmtool({"chunks"}).status, 1);
  EXPECT_EQ(Qmtool({"chunks", "list", "a", "b"}).status, 1);
}

TEST_F(QmtoolChunks, MakeBuildsWhatTheWriterBuilds) {
  const std::string out = (m_dir / "made.chk").string();
  // The colon form matches AddFilled's type, payload size and third argument; 9@4 matches AddRaw,
  // a bare header whose size word says 4.
  const ToolRun run = Qmtool({"chunks", "make", out, "0x56:100:5", "STSC:0:6", "9@4"});
  ASSERT_EQ(run.status, 0) << run.output;
  ChunkFileWriter w;
  w.AddFilled(0x56, 100, 5).AddFilled(0x43535453, 0, 6).AddRaw(9, 4, nullptr, 0);
  std::FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Room for 16 bytes more than expected lets an overlong file show up as a difference instead of
  // being cut to the right length.
  std::vector<std::uint8_t> got(w.Size() + 16);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  EXPECT_EQ(got, w.Bytes());
  EXPECT_EQ(Qmtool({"chunks", "make", out, "0x56:abc"}).status, 1);
  EXPECT_EQ(Qmtool({"chunks", "make", out, "0x56:16777216"}).status, 1);
  EXPECT_EQ(Qmtool({"chunks", "make", out, "toolongtype:1"}).status, 1);
}

}  // namespace
