// qmtool stream: dump over the writer-made seed files (what a user sees for a
// good stream file, a table of contents inside one, and a header that is
// refused), and build from a description then dump the result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/qmtool_run.h"

namespace {

// Seed files are read in place from the source tree, whose path the build passes in as a macro, so
// changing a seed there can change what the first test sees.
const std::filesystem::path kSeeds = std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "fuzz" / "corpus" / "world_stream";

// Pairs each seed with the exit status and some fragments of the output. Refused files must give
// status 1 and their reason in the same captured output.
TEST(QmtoolStream, DumpsHeadersSectionsTablesAndGroups) {
  if (!std::filesystem::exists(qmtest::QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
  struct Case {
    const char* file;
    int status;
    std::vector<std::string> expected;
  };
  // minimal.str shows that a stream with no sections is still accepted, while the last two cases
  // fail on the header, one for its version and one for being shorter than 2048 bytes.
  const Case cases[] = {
      {"sections.str",
       0,
       {"version     6", "    0x00000020 \"base\" flags 0x00 (loads), 0 parents, 1 companions",
        "section 1: policy 0x000000A1, compressed", "file offset 2064", "chunk 0x722 (simulation group), 300 bytes",
        "simulation group 0x51510001, flags 0x1 (dispatched by default), 2 objects"}},
      {"toc.str",
       0,
       {"asset of type \"StreamTOC\"", "table of contents: root \"world\", 3 records, 2 memory policies",
        "0x00002000 \"maps\\base\" flags 0x01 (disabled)", "section 0: 4096 bytes, policy 0x000000A1"}},
      {"minimal.str", 0, {"sections    0"}},
      {"bad_version.str", 1, {"header rejected: stream header version 5 is not 6"}},
      {"group.img", 1, {"too few for the 2048-byte stream header"}},
  };
  for (const Case& c : cases) {
    const qmtest::ToolRun run = qmtest::Qmtool({"stream", "dump", (kSeeds / c.file).string()});
    EXPECT_EQ(run.status, c.status) << c.file << "\n" << run.output;
    // Fragments are searched for independently, so their order in the dump is not checked.
    for (const std::string& line : c.expected) {
      EXPECT_NE(run.output.find(line), std::string::npos) << c.file << ": missing \"" << line << "\"\n" << run.output;
    }
  }
}

// Runs build, dump and extract in sequence on one output file, so the first build has to succeed
// before the rest means anything.
TEST(QmtoolStream, BuildsFromADescriptionAndDumpsWhatItBuilt) {
  if (!std::filesystem::exists(qmtest::QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quillmoor_qmtool_stream_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete before qmtool
  // starts. There is no newline, hence the 6 bytes expected in the dump.
  std::ofstream(dir / "note.txt", std::ios::binary) << "a note";
  // A raw string, so the name holds a single backslash; the expected text below has to write it as
  // two. The build must count 2 sections, 30 + 5 = 35 objects and 2 assets, the note and the table
  // of contents.
  std::ofstream(dir / "level.stream") << R"(name "maps\level"
section stored
  version 1
  asset "TEXT" "note" file "note.txt"
  toc "maps" root "maps"
    policy 0xA0
    record "level" section 4096 0
  end
end
section compressed policy 0xBE7A8C87
  group 0xA001 dispatched
    objects 30 "Entity"
  end
  group 0xB001 held
    objects 5 "Entity"
  end
end
)";
  // The group opens on the second line and is never closed. The error must point at that opening
  // line, not at the end of the file.
  std::ofstream(dir / "bad.stream") << "section stored\n  group 1 held\n";
  const std::string out = (dir / "level.str").string();

  const qmtest::ToolRun build = qmtest::Qmtool({"stream", "build", (dir / "level.stream").string(), out});
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_NE(build.output.find("2 sections, 35 objects, 2 assets"), std::string::npos) << build.output;

  const qmtest::ToolRun dump = qmtest::Qmtool({"stream", "dump", out});
  EXPECT_EQ(dump.status, 0) << dump.output;
  // The stored section gives no policy and shows as 0. The word "dispatched" becomes flag 0x1 and
  // "held" becomes 0x0.
  for (const char* line : {"\"maps\\level\" flags 0x00 (loads)", "section 0: policy 0x00000000, stored",
                           "asset of type \"TEXT\", 6 bytes", "table of contents: root \"maps\", 1 records, 1 memory policies",
                           "section 0: 4096 bytes, policy 0x000000A0", "section 1: policy 0xBE7A8C87, compressed",
                           "simulation group 0x0000A001, flags 0x1 (dispatched by default), 30 objects",
                           "simulation group 0x0000B001, flags 0x0 (held), 5 objects"}) {
    EXPECT_NE(dump.output.find(line), std::string::npos) << "missing \"" << line << "\"\n" << dump.output;
  }

  const qmtest::ToolRun bad = qmtest::Qmtool({"stream", "build", (dir / "bad.stream").string(), (dir / "bad.str").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("bad.stream:2: the group block is not closed with 'end'"), std::string::npos) << bad.output;
  // A description that fails to parse must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.str"));

  // The note's bytes come back out by its name; a name of none is refused.
  const std::string note = (dir / "note.out").string();
  const qmtest::ToolRun extract = qmtest::Qmtool({"stream", "extract", out, "note", note});
  ASSERT_EQ(extract.status, 0) << extract.output;
  std::ifstream in(note, std::ios::binary);
  EXPECT_EQ("a note", std::string(std::istreambuf_iterator<char>(in), {}));
  // The name is looked up among the assets of the stream, so an unknown one ends with status 1
  // although the stream itself is good.
  const qmtest::ToolRun none = qmtest::Qmtool({"stream", "extract", out, "nothing", note});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("no asset \"nothing\""), std::string::npos) << none.output;

  // The path stands where a verb is expected, so qmtool prints its usage and exits with 1.
  const qmtest::ToolRun usage = qmtest::Qmtool({"stream", out});
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.output.find("usage: stream build DESCRIPTION OUT | dump FILE | extract FILE NAME OUT | samples FOLDER"),
            std::string::npos);
  // With an error_code, a failed cleanup is not thrown and does not fail the test.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
