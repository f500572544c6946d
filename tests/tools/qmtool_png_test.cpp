// qmtool png compare over pictures written by the console's PNG writer:
// equal pictures match, a changed pixel is found (or allowed by the
// tolerance), other sizes and files that are no PNG are refused with
// status 1; pixels inside an --except rectangle are not compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/frame_dump.h"
#include "support/qmtool_run.h"

namespace {

namespace fs = std::filesystem;

// A replacement colour for one position. The position must lie inside the picture, as WritePicture
// does not check it.
struct Pixel {
  std::uint32_t x, y;
  std::uint8_t r, g, b;
};

// A grey ramp, with the given pixels set.
std::string WritePicture(const fs::path& dir, const char* name, std::uint32_t width, std::uint32_t height,
                         const std::vector<Pixel>& set = {}) {
  console::host::FrameImage image;
  image.width = width;
  image.height = height;
  // Widening before the multiplication keeps the size from being computed in 32 bits.
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        image.rgb[(y * width + x) * 3 + c] = static_cast<std::uint8_t>((x * 16 + y * 8 + c) & 0xFF);
  // Applied after the ramp, so these colours replace it; if a position is given twice, the later
  // one wins.
  for (const Pixel& p : set) {
    std::uint8_t* at = &image.rgb[(p.y * width + p.x) * 3];
    at[0] = p.r;
    at[1] = p.g;
    at[2] = p.b;
  }
  const fs::path path = dir / name;
  EXPECT_TRUE(console::host::WritePng(path.string().c_str(), image));
  return path.string();
}

class QmtoolPng : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qmtool_png_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The base picture has 16 * 8 = 128 pixels, the total that the expected lines count from.
    base_ = WritePicture(dir_, "base.png", 16, 8);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string base_;
};

TEST_F(QmtoolPng, ComparesPixelByPixel) {
  // One comparison of the base picture with a changed copy. The tolerance field holds all the
  // arguments after the two paths, so it carries the --except rectangles as well.
  struct Case {
    const char* name;
    std::vector<Pixel> changed;
    std::vector<std::string> tolerance;  // empty: the default
    int status;
    std::string line;
  };
  // Pixel (5, 3) of the ramp holds 104, 105, 106.
  const std::vector<Case> cases = {
      {"same", {}, {}, 0, "0 of 128 pixels differ by more than 0 (largest difference 0)"},
      {"one_off_by_3", {{5, 3, 104, 105, 109}}, {}, 1,
       "1 of 128 pixels differ by more than 0 (largest difference 3), the first at (5, 3)"},
      {"one_off_by_3_allowed", {{5, 3, 104, 105, 109}}, {"3"}, 0,
       "0 of 128 pixels differ by more than 3 (largest difference 3)"},
      {"one_off_by_4_not_allowed", {{5, 3, 100, 105, 106}}, {"3"}, 1,
       "1 of 128 pixels differ by more than 3 (largest difference 4), the first at (5, 3)"},
      {"two_changed_first_in_rows", {{15, 7, 0, 0, 0}, {2, 1, 255, 255, 255}}, {}, 1,
       "2 of 128 pixels differ by more than 0 (largest difference 215), the first at (2, 1)"},
      {"changed_pixel_excepted", {{5, 3, 0, 0, 0}}, {"--except", "4", "2", "2", "2"}, 0,
       "0 of 124 pixels differ by more than 0"},
      {"edge_outside_the_rectangle", {{6, 3, 0, 0, 0}}, {"--except", "4", "2", "2", "2"}, 1,
       "1 of 124 pixels differ by more than 0 (largest difference 122), the first at (6, 3)"},
      {"tolerance_and_two_rectangles", {{5, 3, 104, 105, 109}, {0, 0, 0, 0, 0}},
       {"3", "--except", "0", "0", "1", "1", "--except", "10", "0", "100", "100"}, 0,
       "0 of 79 pixels differ by more than 3 (largest difference 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, which works because the tool has finished before
    // the next round.
    const std::string other = WritePicture(dir_, "other.png", 16, 8, c.changed);
    std::vector<std::string> args = {"png", "compare", base_, other};
    args.insert(args.end(), c.tolerance.begin(), c.tolerance.end());
    const qmtest::ToolRun run = qmtest::Qmtool(args);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    // Compares two truth values: the phrase must appear when the status is 0 and must be absent
    // otherwise.
    EXPECT_EQ(run.output.find("the pictures match") != std::string::npos, c.status == 0) << run.output;
  }
}

TEST_F(QmtoolPng, RefusesWhatCannotBeCompared) {
  const std::string wide = WritePicture(dir_, "wide.png", 17, 8);
  const fs::path text = dir_ / "text.png";
  std::ofstream(text) << "not a picture";
  const fs::path cut = dir_ / "cut.png";
  {
    std::ifstream in(base_, std::ios::binary);
    // The extra parentheses around the first iterator stop this line from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The closing IEND chunk of a PNG is 12 bytes long, so cutting 20 removes it and 8 bytes of
    // the chunk before. The signature at the start survives, so the file counts as a PNG, but a
    // damaged one.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 20);
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  };
  // The damaged file is passed as the first picture, so both positions are tested for bad input.
  // 256 is one past the largest channel difference. A rectangle needs four numbers, none of them
  // negative, and the tolerance has to come before the first --except.
  const std::vector<Case> cases = {
      {"sizes", {"png", "compare", base_, wide}, "16x8"},
      {"not_png", {"png", "compare", base_, text.string()}, "not a PNG picture"},
      {"cut_short", {"png", "compare", cut.string(), base_}, "damaged PNG picture"},
      {"missing", {"png", "compare", base_, (dir_ / "none.png").string()}, "none.png"},
      {"tolerance_word", {"png", "compare", base_, base_, "x"}, "a number from 0 to 255"},
      {"tolerance_too_big", {"png", "compare", base_, base_, "256"}, "a number from 0 to 255"},
      {"no_second_picture", {"png", "compare", base_}, "usage"},
      {"except_cut_short", {"png", "compare", base_, base_, "--except", "1", "2", "3"}, "usage"},
      {"except_negative", {"png", "compare", base_, base_, "0", "--except", "-1", "0", "2", "2"}, "usage"},
      {"tolerance_after_except", {"png", "compare", base_, base_, "--except", "0", "0", "1", "1", "3"}, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qmtest::ToolRun run = qmtest::Qmtool(c.args);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    // Status 1 also means that pictures differ, so the message checked above is what tells a
    // refusal from a comparison.
    EXPECT_EQ(run.output.find("the pictures match"), std::string::npos) << run.output;
  }
}

}  // namespace
