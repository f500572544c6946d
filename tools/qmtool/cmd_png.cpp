// qmtool png: "compare A B [TOLERANCE]" compares two PNG pictures pixel by
// pixel in 8-bit RGB. A pixel differs when one of its channels differs by
// more than TOLERANCE (0 to 255, default 0). Prints the sizes, the pixels
// that differ and the largest channel difference; the status is 0 when no
// pixel differs, 1 otherwise or when a picture cannot be read.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "qmtool/command.h"

namespace {

constexpr std::string_view kCmd = "png";

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// Any PNG the library reads (palette, grey, alpha, 16-bit) as 8-bit RGB.
bool ReadPicture(const char* path, Picture* out) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    qmtool::Fail(kCmd, "%s: not a PNG picture (%s)", path, image.message);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  const std::size_t size = PNG_IMAGE_SIZE(image);
  out->width = image.width;
  out->height = image.height;
  out->rgb.assign(size, 0);
  if (png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) == 0) {
    qmtool::Fail(kCmd, "%s: damaged PNG picture (%s)", path, image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

int Compare(const char* pathA, const char* pathB, unsigned tolerance) {
  Picture a;
  Picture b;
  if (!ReadPicture(pathA, &a) || !ReadPicture(pathB, &b)) return 1;
  if (a.width != b.width || a.height != b.height) {
    std::printf("%s: %ux%u, %s: %ux%u: the sizes differ\n", pathA, a.width, a.height, pathB, b.width, b.height);
    return 1;
  }
  std::uint64_t differing = 0;
  unsigned largest = 0;
  std::uint32_t firstX = 0;
  std::uint32_t firstY = 0;
  const std::uint64_t pixels = std::uint64_t{a.width} * a.height;
  for (std::uint64_t p = 0; p < pixels; ++p) {
    unsigned most = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = static_cast<int>(a.rgb[p * 3 + c]) - static_cast<int>(b.rgb[p * 3 + c]);
      const unsigned ad = static_cast<unsigned>(d < 0 ? -d : d);
      if (ad > most) most = ad;
    }
    if (most > largest) largest = most;
    if (most > tolerance) {
      if (differing == 0) {
        firstX = static_cast<std::uint32_t>(p % a.width);
        firstY = static_cast<std::uint32_t>(p / a.width);
      }
      ++differing;
    }
  }
  std::printf("%ux%u: %llu of %llu pixels differ by more than %u (largest difference %u)", a.width, a.height,
              static_cast<unsigned long long>(differing), static_cast<unsigned long long>(pixels), tolerance,
              largest);
  if (differing != 0) std::printf(", the first at (%u, %u)", firstX, firstY);
  std::printf("\n");
  if (differing == 0) std::printf("the pictures match\n");
  return differing == 0 ? 0 : 1;
}

int Run(int argc, char** argv) {
  if (argc >= 4 && argc <= 5 && std::strcmp(argv[1], "compare") == 0) {
    unsigned tolerance = 0;
    if (argc == 5) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(argv[4], &end, 10);
      if (end == argv[4] || *end != '\0' || value > 255)
        return qmtool::Fail(kCmd, "tolerance \"%s\": a number from 0 to 255", argv[4]);
      tolerance = static_cast<unsigned>(value);
    }
    return Compare(argv[2], argv[3], tolerance);
  }
  return qmtool::Fail(kCmd, "usage: qmtool png compare A.png B.png [TOLERANCE]");
}

qmtool::Command png{"png", "compare A.png B.png [TOLERANCE]", "compare two PNG pictures pixel by pixel", &Run};

}  // namespace
