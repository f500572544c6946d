// qmtool movie: a movie's header and chunk counts, clear refusals of damaged
// files, and the sample movies it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/qmtool_run.h"
#include "writers/movie_writer.h"

namespace {

using qmtest::Qmtool;
using qmtest::QmtoolPath;
using qmtest::ToolRun;
using quillmoor::writers::MovieWriter;

// Gives each test a directory for its movies. The process id is enough to name it, since tests in
// one process run one after another and each removes the directory when it ends.
class QmtoolMovie : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    m_dir = std::filesystem::temp_directory_path() / ("quillmoor_qmtool_movie_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed clean-up here instead of throwing; the
    // result is ignored so that leftovers do not fail a test.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  // A failed write is recorded but does not stop the test, and the path is returned either way.
  std::string Write(const std::string& name, const MovieWriter& w) {
    const std::string path = (m_dir / name).string();
    EXPECT_TRUE(w.WriteFile(path));
    return path;
  }
  std::filesystem::path m_dir;
};

TEST_F(QmtoolMovie, InfoPrintsTheHeaderAndChunkCounts) {
  MovieWriter w;
  // The four chained calls account for the four chunks in the expected text, the third being the
  // one counted as sound. The rate is a fraction: 30000 / 1001 is 29.970 frames per second.
  w.Header({320, 240, 30000, 1001})
      .KeyFrame(std::vector<std::uint8_t>(300, 1))
      .Chunk(0x53434864, std::vector<std::uint8_t>(40, 0))
      .DeltaFrame(std::vector<std::uint8_t>(20, 2));
  const std::string path = Write("a.vp6", w);
  // Both verbs must print these lines for the same file.
  for (const char* verb : {"info", "dump"}) {
    const ToolRun run = Qmtool({"movie", verb, path});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("movie 320 x 240, 30000/1001 frames per second (29.970)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("4 chunks: 1 key frames, 1 delta frames, 1 sound (40 bytes)"), std::string::npos)
        << run.output;
    // The size is that of the key frame's data alone, without its chunk header.
    EXPECT_NE(run.output.find("largest frame 300 bytes"), std::string::npos) << run.output;
  }
}

TEST_F(QmtoolMovie, DamagedMoviesAreRefusedWithTheReason) {
  struct Case {
    const char* file;
    MovieWriter writer;
    const char* reason;
  };
  std::vector<Case> cases;
  // Each case is added with an empty writer, which is then filled in place through back(). That
  // must happen before the next push_back, which may move the elements.
  cases.push_back({"zero.vp6", MovieWriter(), "frame-rate denominator is zero"});
  // The last value is the denominator of the frame rate, so no rate can be computed from this
  // header.
  cases.back().writer.Header({64, 48, 30, 0});
  cases.push_back({"short.vp6", MovieWriter(), "chunk size below its header"});
  // The header is left at its defaults and the fault is in the chunk after it, whose size field
  // says 7. A reader stepping forward by that amount would land inside the chunk header it had
  // just read.
  cases.back().writer.Header({}).Raw(0x4D56304B, 7, {});
  for (const Case& c : cases) {
    const ToolRun run = Qmtool({"movie", "info", Write(c.file, c.writer)});
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
  }
  EXPECT_EQ(Qmtool({"movie", "info", (m_dir / "missing.vp6").string()}).status, 1);
  EXPECT_EQ(Qmtool({"movie"}).status, 1);
}

TEST_F(QmtoolMovie, SampleWritesMoviesThatInfoReads) {
  const ToolRun run = Qmtool({"movie", "sample", m_dir.string()});
  // The checks below read the files this run writes, so they make no sense after a failure.
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Qmtool({"movie", "info", (m_dir / "plain.vp6").string()}).status, 0);
  EXPECT_EQ(Qmtool({"movie", "info", (m_dir / "mixed.vp6").string()}).status, 0);
  // One of the samples is meant to be refused, and info must give status 1 for it.
  EXPECT_EQ(Qmtool({"movie", "info", (m_dir / "zero_denominator.vp6").string()}).status, 1);
}

}  // namespace
