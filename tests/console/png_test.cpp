/*
 * Writes images and video frames as PNG files and reads them back through libpng, a decoder
 * independent of the checks' own data. The first tests hand WritePng images built in memory, both
 * good and malformed. The last one paints a frame buffer, shows it through the VI calls, and
 * follows the same pixels through capture, a single screenshot and the numbered per-frame dumps.
 * Each test works in its own temporary directory.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/frame_dump.h"
#include "console/host.h"
#include "console/vi.h"

namespace {

namespace fs = std::filesystem;

// Reads a PNG back as 8-bit RGB through libpng.
bool ReadPng(const std::string& path, console::host::FrameImage* out) {
  // libpng requires the struct zeroed and the version set before the read begins.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format must be chosen before PNG_IMAGE_SIZE, which derives the byte count from it: 7 x 3
  // in RGB gives 63. The row stride of 0 below means rows without padding.
  image.format = PNG_FORMAT_RGB;
  out->width = image.width;
  out->height = image.height;
  out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

class PngDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; leftovers under the same name are removed
    // first.
    dir_ = fs::temp_directory_path() /
           ("quillmoor_png_" + std::to_string(::getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetSettings(nullptr);
    VIInit();
  }
  void TearDown() override {
    console::host::StopVideo();
    console::host::SetClockMode(console::host::ClockMode::Real);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(PngDump, ImageRoundTripsByteForByte) {
  console::host::FrameImage image;
  image.width = 7;  // odd width: rows are not a multiple of 4 bytes
  image.height = 3;
  // The cast wraps modulo 256, so i = 7 gives 270 - 256 = 14. No two of the 63 bytes are equal,
  // which exposes swapped channels or shifted rows.
  for (u32 i = 0; i < image.width * image.height * 3; ++i) image.rgb.push_back(static_cast<u8>(i * 37 + 11));
  const std::string path = (dir_ / "pattern.png").string();
  ASSERT_TRUE(console::host::WritePng(path.c_str(), image));
  console::host::FrameImage back;
  ASSERT_TRUE(ReadPng(path, &back));
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_EQ(back.rgb, image.rgb);
}

TEST_F(PngDump, RefusesWhatCannotBeWritten) {
  console::host::FrameImage empty;
  EXPECT_FALSE(console::host::WritePng((dir_ / "empty.png").string().c_str(), empty));
  console::host::FrameImage shortRows;
  shortRows.width = 4;
  shortRows.height = 4;
  // A 4 x 4 image needs 48 bytes, so 10 must be refused, and without leaving a file behind.
  shortRows.rgb.assign(10, 0);
  EXPECT_FALSE(console::host::WritePng((dir_ / "short.png").string().c_str(), shortRows));
  EXPECT_FALSE(fs::exists(dir_ / "short.png"));
  // This image is valid, so the missing parent directory alone causes the failure.
  console::host::FrameImage one;
  one.width = one.height = 1;
  one.rgb.assign(3, 9);
  EXPECT_FALSE(console::host::WritePng((dir_ / "missing" / "x.png").string().c_str(), one));
}

TEST_F(PngDump, FrameOnScreenIsWrittenAndDumpedPerFrame) {
  // Only the address of this int matters: it is the key that links the pixels painted here to the
  // buffer shown below.
  int buffer = 0;
  const console::vi::FramePixels pixels = console::vi::GetFramePixels(&buffer);
  for (u32 y = 0; y < pixels.height; ++y) {
    for (u32 x = 0; x < pixels.width; ++x) {
      u8* p = pixels.rgba + (static_cast<size_t>(y) * pixels.width + x) * 4;
      p[0] = static_cast<u8>(x);
      p[1] = static_cast<u8>(y);
      p[2] = static_cast<u8>(x ^ y);
    }
  }
  VISetNextFrameBuffer(&buffer);
  VISetBlack(FALSE);
  VIFlush();
  // Flushed VI settings take effect at a field boundary, so fields must pass before the capture.
  console::host::AdvanceFields(2);

  const std::string path = (dir_ / "screen.png").string();
  ASSERT_TRUE(console::host::WriteFramePng(path.c_str()));
  console::host::FrameImage back;
  ASSERT_TRUE(ReadPng(path, &back));
  EXPECT_EQ(back.width, 640u);
  EXPECT_EQ(back.height, 480u);
  EXPECT_EQ(back.rgb, console::host::CaptureFrame().rgb);
  // Blue at x = 300 in the bottom row is 300 ^ 479 = 243. A vertically flipped image would have 44
  // there.
  EXPECT_EQ(back.rgb[(479u * 640u + 300u) * 3 + 2], static_cast<u8>(300 ^ 479));

  // Off: nothing written. On: DIR/frame_NNNNN.png, DIR made on demand.
  console::host::Options& options = console::host::MutableOptions();
  // The options are shared by the whole process. They are put back before the next ASSERT, which
  // could leave the test early.
  const console::host::Options saved = options;
  options.screenshot = false;
  options.screenshotDir = (dir_ / "shots").string();
  EXPECT_TRUE(console::host::MaybeDumpFrame(1));
  EXPECT_FALSE(fs::exists(dir_ / "shots"));
  options.screenshot = true;
  EXPECT_TRUE(console::host::MaybeDumpFrame(7));
  // Five digits is a minimum width: 7 is padded to 00007 and 123456 keeps all six.
  EXPECT_TRUE(console::host::MaybeDumpFrame(123456));
  options = saved;
  console::host::FrameImage dumped;
  ASSERT_TRUE(ReadPng((dir_ / "shots" / "frame_00007.png").string(), &dumped));
  EXPECT_EQ(dumped.rgb, back.rgb);
  EXPECT_TRUE(fs::exists(dir_ / "shots" / "frame_123456.png"));
  console::vi::ReleaseFramePixels(&buffer);
}

}  // namespace
