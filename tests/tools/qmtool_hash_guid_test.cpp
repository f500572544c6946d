// Runs the qmtool program (built beside the test programs) for its hash and
// guid subcommands: output formats, exit codes and error messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "support/qmtool_run.h"

namespace {

using qmtest::Qmtool;
using qmtest::QmtoolPath;
using qmtest::ToolRun;

// Needs no temporary directory, because these subcommands take everything as arguments and only
// print.
class QmtoolHashGuid : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built at " << QmtoolPath();
  }
};

TEST_F(QmtoolHashGuid, HashPrintsEachNameId) {
  // Case is folded by default, so LHR and lhr share an id while each name is printed as typed. The
  // last character is added last: 'r' is 114 and '2' is 50, so the id of LH2 is 64, or 0x40,
  // lower. A alone gives 0x61, the code of its lower-case form.
  const ToolRun run = Qmtool({"hash", "LHR", "lhr", "LH2", "A"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "0x3596A476  LHR\n0x3596A476  lhr\n0x3596A436  LH2\n0x00000061  A\n");

  // Flag 0x01 hashes raw bytes: "A" stays 65; 0x10 starts from all ones.
  EXPECT_EQ(Qmtool({"hash", "--flags", "1", "A"}).output, "0x00000041  A\n");
  EXPECT_EQ(Qmtool({"hash", "--flags", "0x10", ""}).output, "0xFFFFFFFF  \n");
  // With these two bits set, the directory and the extension do not count, and the id equals that
  // of plain LHR.
  EXPECT_EQ(Qmtool({"hash", "--flags", "0x06", "dir/LHR.txt"}).output, "0x3596A476  dir/LHR.txt\n");
  // After "--" a leading dash no longer marks an option, so "-x" is hashed as a name.
  EXPECT_EQ(Qmtool({"hash", "--", "-x"}).status, 0);
}

TEST_F(QmtoolHashGuid, HashRejectsBadInput) {
  // Values that do not fit 32 bits are refused and not wrapped: neither -1 nor 0x100000000 may
  // turn into a valid set of flags. 0x40 parses correctly but is an unknown bit, so it gets a
  // different message.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"hash"}, "usage: hash"},
      {{"hash", "--flags"}, "--flags needs a value"},
      {{"hash", "--flags", "zz", "a"}, "bad --flags value 'zz'"},
      {{"hash", "--flags", "-1", "a"}, "bad --flags value '-1'"},
      {{"hash", "--flags", "0x40", "a"}, "unknown flag bits 0x40"},
      {{"hash", "--flags", "0x100000000", "a"}, "bad --flags value"},
      {{"hash", "--bogus", "a"}, "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Qmtool(c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

TEST_F(QmtoolHashGuid, GuidTextPathAndWords) {
  // Every byte of this id is different, so any exchange of bytes shows. The parsed words hold
  // 33221100 where the text has 00112233, and the swapped line reverses the bytes of each word, as
  // in 55447766 to 66774455.
  const ToolRun text = Qmtool({"guid", "{00112233-4455-6677-8899-aabbccddeeff}"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.output.find("parsed    33221100 55447766 8899AABB CCDDEEFF\n"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("swapped   00112233 66774455 BBAA9988 FFEEDDCC\n"), std::string::npos);
  EXPECT_NE(text.output.find("printed   {00112233-4455-6677-8899-AABBCCDDEEFF}\n"), std::string::npos);

  // Surrounding blanks and quotes are removed and the slash becomes a backslash. Letter case does
  // not change the id, though the printed path keeps it.
  const ToolRun quoted = Qmtool({"guid", "--path", " \"A/B.txt\" "});
  const ToolRun plain = Qmtool({"guid", "--path", "a\\b.TXT"});
  EXPECT_EQ(quoted.status, 0);
  // Cuts away the path line, which differs in case between the two runs. If no id was printed,
  // substr throws and the test fails.
  const auto idLine = [](const std::string& out) { return out.substr(out.find("id ")); };
  EXPECT_EQ(idLine(quoted.output), idLine(plain.output));
  EXPECT_NE(quoted.output.find("path      A\\B.txt\n"), std::string::npos) << quoted.output;

  // Words are hex with or without 0x, in either case. The last two show their bytes reversed in
  // the text: C3C15A55 gives 555A-C1C3 and 91100911 gives 11091091.
  const ToolRun words = Qmtool({"guid", "--words", "BADBADBA", "0xBEEFBEEF", "c3c15a55", "91100911"});
  EXPECT_EQ(words.status, 0);
  EXPECT_NE(words.output.find("{BADBADBA-BEEF-BEEF-555A-C1C311091091}"), std::string::npos) << words.output;
}

TEST_F(QmtoolHashGuid, GuidRejectsBadInput) {
  // The 6 characters counted for "{0011}" include the braces. The next text has the right length
  // but ends in G, which is no hex digit, and 123456789 has one digit too many for a 32-bit word.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"guid"}, "usage: guid"},
      {{"guid", "{0011}"}, "is not an id text (6 characters"},
      {{"guid", "{00112233-4455-6677-8899-AABBCCDDEEFG}"}, "is not an id text"},
      {{"guid", "--path"}, "--path needs exactly one path"},
      {{"guid", "--path", "''"}, "is empty once quotes and white space are removed"},
      {{"guid", "--words", "1", "2", "3"}, "--words needs exactly four words"},
      {{"guid", "--words", "1", "2", "3", "123456789"}, "bad word '123456789'"},
      {{"guid", "--frobnicate"}, "unknown option"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Qmtool(c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
