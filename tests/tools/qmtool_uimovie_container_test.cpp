// qmtool and UI containers: the seeds of the container parser are written,
// `uimovie dump` prints a container's blocks, title, units and movie, and
// every field of a movie image, and a damaged container is refused with the
// parser's reason.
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

// Every test here chains qmtool runs through files in this directory, one run writing what the
// next one reads.
class QmtoolUiContainer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    dir_ = fs::temp_directory_path() / ("quillmoor_qmtool_uix_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// Dumps two good seeds, then damages a copy of the first and expects the parser's reason.
TEST_F(QmtoolUiContainer, SeedsDumpAndADamagedContainerIsRefused) {
  ToolRun seeds = Qmtool({"uimovie", "container-seeds", dir_.string()});
  ASSERT_EQ(seeds.status, 0) << seeds.output;
  ToolRun dump = Qmtool({"uimovie", "dump", (dir_ / "shapes.uix").string()});
  ASSERT_EQ(dump.status, 0) << dump.output;
  // Block sizes include their own header: the first starts at 0 with size 8 and the second starts
  // at 8. Characters 1 and 7 map to units 0 and 1, because units are numbered by the sub-blocks
  // that have content and not by character.
  for (const char* line : {"block 0: 'uixf' at 0 size 8\n", "block 1: 'titl' at 8 size 80\n",
                           "title: \"" "ttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt" "\"\n",
                           "  character 1: unit 0\n", "  character 7: unit 1\n", "units: 2\n",
                           "group 1: size 58 style 1 rgba 255 255 255 255 texture 1 0 0 0 1 0 id 12\n",
                           "      quad (1/32): 0 0 64 32\n", "      strip 4 (1/16): 0 0 10 0 0 10 10 10\n",
                           "movie:\n"}) {
    EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
  }
  // Character 3 has an empty sub-block. It must not be listed, and it must not use up a unit
  // number either.
  EXPECT_EQ(dump.output.find("  character 3: unit"), std::string::npos) << "an empty sub-block has no unit";
  ToolRun built = Qmtool({"uimovie", "dump", (dir_ / "built.uix").string()});
  ASSERT_EQ(built.status, 0) << built.output;
  for (const char* line : {"title: \"built\"\n", "  character 2: unit 1\n",
                           "group 1: size 56 style 1 rgba 255 255 255 255 texture 0.125 0 0 0 0.0625 0 id 12\n",
                           "      strip 4 (1/32): 20 0 40 20 0 20 20 40\n"}) {
    EXPECT_NE(built.output.find(line), std::string::npos) << line << "\n" << built.output;
  }

  // A 'rufi' sub-block size below 8.
  std::ifstream in(dir_ / "shapes.uix", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Built from a range, so zero bytes inside the container do not end the text before the tag is
  // found.
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t rufi = text.find("rufi");
  // Must stop the test: with npos the writes below would index outside the vector.
  ASSERT_NE(rufi, std::string::npos);
  // The size is a big-endian 32-bit field 12 bytes after the tag. Three zero bytes and a final 4
  // make it 4, below the minimum of 8.
  bytes[rufi + 12] = bytes[rufi + 13] = bytes[rufi + 14] = 0;
  bytes[rufi + 15] = 4;
  const fs::path bad = dir_ / "bad.uix";
  std::ofstream(bad, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ToolRun refused = Qmtool({"uimovie", "dump", bad.string()});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("has size 4"), std::string::npos) << refused.output;
}

// A movie image written by `uimovie asm` with a record of every kind: the
// dump names each field as the layout does.
TEST_F(QmtoolUiContainer, DumpPrintsEveryFieldOfAMovieImage) {
  const fs::path description = dir_ / "all.uimovie";
  // Some references point forward: character 2 uses font 3 and the morph ends at character 7, both
  // declared later. The export names the sound, character 4, and the imports take the free ids 10
  // and 11.
  std::ofstream(description)
      << "character 1 shape 0 0 10 20\n"
         "character 2 text 1 2 101 22 font 3 align 2 colour 0xFF00FF00 height 14 readonly multiline wordwrap "
         "initial \"hi\" var \"v\"\n"
         "character 3 font Sans 1\ncharacter 4 sound\ncharacter 5 bitmap\ncharacter 6 morph 1 7\n"
         "character 7 shape 0 0 5 5\n"
         "character 8 statictext 0 0 50 12 matrix 1 0 0 1 3 4\n"
         "  record 3 1.5 10 0.05 cxform 1 0.5 1 1 0 0.25 0 0 glyphs 0 200 1 180\n"
         "end\n"
         "import 10 lib Shared\nimport 11 menu Button\nexport 4 Click\n"
         "frame\n  soundstream 4\n  action\n"
         "    function2 g flags this,suppressthis,suppressarguments,suppresssuper regs 3 r1:a\n    end\n"
         "  end\nend\n";
  const fs::path image = dir_ / "all.vyxi";
  ToolRun assembled = Qmtool({"uimovie", "asm", description.string(), image.string()});
  ASSERT_EQ(assembled.status, 0) << assembled.output;
  ToolRun dump = Qmtool({"uimovie", "dump", image.string()});
  ASSERT_EQ(dump.status, 0) << dump.output;
  // A fragment of several lines requires those fields to be adjacent and in that order, while
  // separate fragments may appear anywhere. The glyph list is read as pairs, so "0 200 1 180"
  // gives two glyphs of index and advance. The action's eType has its own numbering: 7 there is
  // the sound stream with nID 4, while 7 on a character is the bitmap.
  for (const char* lines : {
           "  eType 1\n  pParentAnim 0x09876543\n  rBounds 0 0 10 20\n  zID 1\n",
           "  rBounds 1 2 101 22\n  nFontID 3\n  eAlignment 2\n  nColour 0xFF00FF00\n  fFontHeight 14\n"
           "  bReadOnly 1\n  bMultiLine 1\n  bWordWrap 1\n  szInitialText \"hi\"\n  szVariable \"v\"\n",
           "  eType 6\n  pParentAnim 0x09876543\n  zID 4\n",
           "  eType 7\n  pParentAnim 0x09876543\n  zID 5\n",
           "  eType 8\n  pParentAnim 0x09876543\n  pStartCharacter 1\n  pEndCharacter 7\n",
           "  rBounds 0 0 50 12\n  matrix 1 0 0 1 3 4\n  nFontRecords 1\n",
           "  record 0:\n    nFontID 3\n    cxform 1 0.5 1 1 0 0.25 0 0\n    fXOffset 1.5\n    fYOffset 10\n"
           "    fScale 0.05\n    nGlyphs 2\n",
           "      glyph 0: nIndex 0, nAdvance 200\n      glyph 1: nIndex 1, nAdvance 180\n",
           ": StartSoundStream at ", "      eType 7\n      nID 4\n",
           "function2 g flags this,suppressthis,suppressarguments,suppresssuper regs 3 r1:a\n",
           "  nImports 2\n",
           "  import 0: szFile \"lib\", szName \"Shared\", nID 10, file 0x0\n"
           "  import 1: szFile \"menu\", szName \"Button\", nID 11, file 0x0\n",
           "  nExports 1\n", "  export 0: szName \"Click\", nID 4\n", "  nCurrentConstantIndex 0\n",
           "constant table:\n  aMagic \"QUILLMOOR CONSTANTS\"\n"}) {
    EXPECT_NE(dump.output.find(lines), std::string::npos) << lines << "\n" << dump.output;
  }
}

// `uimovie build` writes a container and its dictionary; `uimovie render`
// refuses what it cannot show with a reason.
TEST_F(QmtoolUiContainer, BuildWritesTheDictionaryAndRenderRefusesWhatItCannotShow) {
  const fs::path description = dir_ / "menu.uimovie";
  std::ofstream(description) << "character 1 shape 0 0 8 8\nfill 1 texture 3 0 0 8 8 size 2 2 gradient 0xFF 0xFFFFFFFF\n"
                                "frame\nplace 1 char 1\nend\n";
  ToolRun build = Qmtool({"uimovie", "build", description.string(), (dir_ / "menu.uix").string()});
  ASSERT_EQ(build.status, 0) << build.output;
  // The description sets no title, so the container takes the file's stem, "menu". The dictionary
  // goes beside it under the same stem, and texture 3 with size 2 2 becomes "3_menu" at 2x2.
  EXPECT_NE(build.output.find("menu.uix: \"menu\""), std::string::npos) << "titled after the file: " << build.output;
  EXPECT_NE(build.output.find("menu.itxd: \"3_menu\" 2x2"), std::string::npos) << build.output;
  EXPECT_TRUE(fs::exists(dir_ / "menu.itxd"));
  // Event numbers run from 0 to 15, so 16 is the first one out of range.
  std::ofstream(dir_ / "bad.input") << "1 press 16\n";
  // Each message shows which check comes first. The container lacks a movie named "base" in the
  // second case too, yet the input error is expected, so the input file is checked before the
  // movie is looked up. The third case omits --png and gets the usage text. The last passes the
  // text description where a container belongs.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"uimovie", "render", (dir_ / "menu.uix").string(), "--frames", "1", "--png", dir_.string()},
       "no movie \"base\" among the files"},
      {{"uimovie", "render", (dir_ / "menu.uix").string(), "--frames", "1", "--input", (dir_ / "bad.input").string(),
        "--png", dir_.string()},
       "UI events are 0 to 15, not 16"},
      {{"uimovie", "render", (dir_ / "menu.uix").string(), "--frames", "1"}, "usage: uimovie render"},
      {{"uimovie", "render", description.string(), "--frames", "1", "--png", dir_.string()},
       "not a UI container the game takes"},
  };
  for (const auto& c : refused) {
    ToolRun run = Qmtool(c.args);
    // Any nonzero status will do; the message is what tells the four cases apart.
    EXPECT_NE(run.status, 0) << c.message;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
