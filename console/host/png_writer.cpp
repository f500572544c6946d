// PNG files of the video output, through libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "console/frame_dump.h"
#include "console/host.h"
#include "console/os.h"

namespace console::host {
namespace {

// An error handler of libpng must not return; the jump lands in WriteRows' setjmp, which cleans
// up.
void ReportPngError(png_structp png, png_const_charp message) {
  std::fprintf(stderr, "png: %s\n", message);
  png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// libpng reports failures by longjmp; nothing with a destructor may live
// between the setjmp and the calls that can fail.
bool WriteRows(std::FILE* file, const FrameImage& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ReportPngError, IgnorePngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Zero on the first pass; a failing call below comes back here with a nonzero value. The file
  // stays open for WritePng to close.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Three bytes per pixel without row padding, which WritePng's size check has confirmed before
  // any row is read.
  const size_t stride = static_cast<size_t>(image.width) * 3;
  for (u32 y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.rgb.data() + stride * y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const char* path, const FrameImage& image) {
  // The exact size matters because the rows are read by offset: a 4 x 2 picture must hold 24
  // bytes.
  if (!path || image.width == 0 || image.height == 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    std::fprintf(stderr, "png: no picture to write to %s\n", path ? path : "(null)");
    return false;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::fprintf(stderr, "png: cannot create %s\n", path);
    return false;
  }
  bool ok = WriteRows(file, image);
  // Buffered data may only reach the disk here, so a full disk can first show up as a failing
  // fclose.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "png: writing %s failed\n", path);
    // Leaves no truncated picture behind under the final name.
    std::remove(path);
  }
  return ok;
}

bool WriteFramePng(const char* path) { return WritePng(path, CaptureFrame()); }

// A frame that is not due counts as success; false means that a due picture could not be written.
bool MaybeDumpFrame(u64 frameNumber) {
  const Options& options = GetOptions();
  if (!options.screenshot) return true;
  if (options.screenshotEvery > 1 && frameNumber % options.screenshotEvery != 0) return true;
  const std::string dir = options.screenshotDir.empty() ? std::string(".") : options.screenshotDir;
  std::error_code error;
  // The error is not checked here, since a missing folder makes WritePng fail and report the path.
  std::filesystem::create_directories(dir, error);
  // Large enough for any u64: 6 + 20 digits + 4 + the terminator is 31. Frame 42 becomes
  // "frame_00042.png".
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05llu.png", static_cast<unsigned long long>(frameNumber));
  const std::string path = (std::filesystem::path(dir) / name).string();
  if (!WriteFramePng(path.c_str())) return false;
  // Through the program's own report path, so that the note falls between
  // the lines logged before and after the frame was shown.
  if (options.screenshotMarks) OSReport("screenshot %s\n", name);
  return true;
}

}  // namespace console::host
