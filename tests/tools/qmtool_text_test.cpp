// qmtool text: dumps of every sample the text writers make, and clear
// refusals of damaged string tables and text-overlay files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/locale/locale_format.h"
#include "support/qmtool_run.h"
#include "writers/string_table_writer.h"

namespace {

namespace F = TULM::Locale::Format;
namespace W = quillmoor::writers;
using qmtest::Qmtool;
using qmtest::ToolRun;

// Gives each test process its own directory, which SetUp creates and TearDown removes with all its
// contents.
class QmtoolText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(qmtest::QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    dir_ = std::filesystem::temp_directory_path() / ("quillmoor_qmtool_text_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Taking an error_code keeps remove_all from throwing out of TearDown, which also runs after a
    // skip, when dir_ was never set.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Returns the full path, ready to pass as an argument. The stream is a temporary, so it is
  // flushed and closed before the path is used. An empty vector still creates a file, of zero
  // bytes.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path dir_;
};

// The sample verb fills the directory first and the dumps then read from it, so a failure there
// ends the test.
TEST_F(QmtoolText, DumpsEverySampleFormat) {
  const ToolRun sample = Qmtool({"text", "sample", dir_.string()});
  ASSERT_EQ(0, sample.status) << sample.output;
  // Bytes and escapes matter here. The 8-bit string shows its non-ASCII byte as the four
  // characters \xF6, while the 16-bit string comes out as UTF-8. The .lhr dump prints a backslash
  // doubled, so the literal needs four.
  struct Case {
    const char* file;
    std::vector<std::string> expected;  // lines or parts of lines
  } cases[] = {
      {"narrow.lh2",
       {"8-bit strings, 4 ids, 3 languages", "language 1: \"fr\"", "  0000000C \"douze\"", "  0000000C \"zw\\xF6lf\"",
        "  FFFFFFFF \"letzter\""}},
      {"wide.lh2", {"16-bit strings, 2 ids, 2 languages", "language 1: \"ja\"", "  00000007 \"\xE4\xB8\x83\""}},
      {"no_codes.lh2", {"language 1 (no code table)", "  00000002 \"zwei\""}},
      {"empty.lh2", {"0 ids, 1 languages", "language 0: \"en\""}},
      {"sample.lhr", {"2 entries", "1: language \"fr\", stream \"text\\\\french.str\", id \"0x5678EF01\""}},
      {"localetable.txt", {"3 languages, 2 selectable", "2: text \"dbg\", audio \"en\", name \"Debug\", audio folder none\n"}},
      {"sample.tov", {"1 titles, 2 subtitles", "title 0: id", "duration 3000 ms, user data 1", "user data -1"}},
  };
  for (const Case& c : cases) {
    const ToolRun run = Qmtool({"text", "dump", (dir_ / c.file).string()});
    EXPECT_EQ(0, run.status) << c.file << "\n" << run.output;
    for (const std::string& line : c.expected) EXPECT_NE(std::string::npos, run.output.find(line)) << c.file << ": " << line << "\n" << run.output;
  }
}

TEST_F(QmtoolText, DamagedFilesAreRefusedWithTheReason) {
  // S = 2, L = 2 with codes: ids at 32, offsets at 40, codes at 56.
  W::StringTableContents contents;
  contents.numLanguages = 2;
  contents.languageCodes = {"en", "fr"};
  contents.entries = {{1, {"one", "un"}, {}}, {2, {"two", "deux"}, {}}};
  std::vector<std::uint8_t> good;
  std::string error;
  ASSERT_TRUE(W::BuildStringTable(contents, &good, &error)) << error;
  // Returns a copy of the good table with one big-endian word replaced, so that each damaged file
  // differs from a valid one in a known place.
  auto with = [&](std::size_t at, std::uint32_t value) {
    std::vector<std::uint8_t> bytes = good;
    KZ::Endian::big_put(bytes.data() + at, value, 4);
    return bytes;
  };
  // The word at 52 is the last of the four offsets, string 1 of language 1. It is aimed at the
  // final byte, which is then made non-zero, so the string runs to the end of the file without a
  // terminator.
  std::vector<std::uint8_t> unterminated = with(52, static_cast<std::uint32_t>(good.size() - 1));
  unterminated.back() = 'x';
  const std::vector<std::uint8_t> overlay = W::BuildTextOverlay({{1, 0, 1, 0}}, {{2, 0, 1, 0}});
  std::vector<std::uint8_t> overlayTooMany = overlay;
  // The count now says two subtitles while the file keeps the 48 bytes of one title and one
  // subtitle.
  KZ::Endian::big_put(overlayTooMany.data() + F::kOverlayNumSubtitlesOffset, 2, 4);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"languages.lh2", with(F::kLh2NumLanguagesOffset, 9), "cannot hold the offsets of 2 strings in 9 languages"},
      {"offset.lh2", with(44, static_cast<std::uint32_t>(good.size())), "string 1 of language 0: offset"},
      {"unterminated.lh2", unterminated, "no terminator before the end of the file"},
      {"short.lh2", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), "smaller than its 32-byte header"},
      {"counts.tov", overlayTooMany, "1 titles and 2 subtitles do not fit its 48 bytes"},
      {"notes.bin", {'n', 'o', 't', 'e'}, "unknown kind of file"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Qmtool({"text", "dump", Write(c.name, c.bytes)});
    EXPECT_EQ(1, run.status) << c.name << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.reason)) << c.name << "\n" << run.output;
  }
}

TEST_F(QmtoolText, EdgesOfSizeAndCount) {
  // A table without strings or codes may claim any number of languages: all
  // of them empty, so they are not listed one by one.
  W::StringTableContents none;
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(W::BuildStringTable(none, &bytes, &error)) << error;
  // Zero strings times any number of languages is still zero offsets, so this count passes the
  // check that refuses nine languages when there are two strings.
  KZ::Endian::big_put(bytes.data() + F::kLh2NumLanguagesOffset, 0xFFFFFFFFu, 4);
  const ToolRun manyColumns = Qmtool({"text", "dump", Write("columns.lh2", bytes)});
  EXPECT_EQ(0, manyColumns.status) << manyColumns.output;
  EXPECT_NE(std::string::npos, manyColumns.output.find("0 ids, 4294967295 languages\n")) << manyColumns.output;
  // No language may be listed; otherwise the dump would run through more than four billion of
  // them.
  EXPECT_EQ(std::string::npos, manyColumns.output.find("language 0")) << manyColumns.output;

  // An .lhr file of zero bytes is valid and has no entries, unlike an .lh2 file, which needs its
  // header.
  const ToolRun emptyReference = Qmtool({"text", "dump", Write("empty.lhr", {})});
  EXPECT_EQ(0, emptyReference.status) << emptyReference.output;
  EXPECT_NE(std::string::npos, emptyReference.output.find("0 bytes, 0 entries")) << emptyReference.output;
}

TEST_F(QmtoolText, VerbsAreRequired) {
  // Covers no verb, a path in place of the verb, an unknown verb and a verb without its file. The
  // first element names its type because a nested brace list alone gives the loop nothing to
  // deduce from.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"text"}, {"text", (dir_ / "x.lh2").string()}, {"text", "list", "x.lh2"},
        {"text", "dump"}}) {
    const ToolRun run = Qmtool(args);
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("usage: qmtool text dump FILE | qmtool text sample DIR")) << run.output;
  }
  // Correct usage with an absent file also ends with 1, but with the reason instead of the usage
  // text.
  const ToolRun missing = Qmtool({"text", "dump", (dir_ / "absent.lh2").string()});
  EXPECT_EQ(1, missing.status);
  EXPECT_NE(std::string::npos, missing.output.find("cannot open")) << missing.output;
  // An unknown command gives status 2, which tells it apart from a known command used wrongly,
  // status 1.
  const ToolRun old = Qmtool({"strings", (dir_ / "x.lh2").string()});
  EXPECT_EQ(2, old.status);
  EXPECT_NE(std::string::npos, old.output.find("unknown command 'strings'")) << old.output;
}

}  // namespace
