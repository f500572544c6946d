// qmtool stream over the writer-made seed files: what a user sees for a good
// stream file, a table of contents inside one, and a header that is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/qmtool_run.h"

namespace {

const std::filesystem::path kSeeds = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                                     "fuzz" / "corpus" / "world_stream";

TEST(QmtoolStream, DumpsHeadersSectionsTablesAndGroups) {
  if (!std::filesystem::exists(qmtest::QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
  struct Case {
    const char* file;
    int status;
    std::vector<std::string> expected;
  };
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
    const qmtest::ToolRun run = qmtest::Qmtool({"stream", (kSeeds / c.file).string()});
    EXPECT_EQ(run.status, c.status) << c.file << "\n" << run.output;
    for (const std::string& line : c.expected) {
      EXPECT_NE(run.output.find(line), std::string::npos) << c.file << ": missing \"" << line << "\"\n" << run.output;
    }
  }
}

}  // namespace
