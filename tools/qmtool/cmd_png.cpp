// qmtool png: "compare A B [TOLERANCE] [--except X Y W H]..." compares two PNG
// pictures pixel by pixel in 8-bit RGB. A pixel differs when one of its
// channels differs by more than TOLERANCE (0 to 255, default 0); pixels inside
// an --except rectangle are not compared (a text that follows the clock, say).
// Prints the sizes, the pixels that differ and the largest channel difference;
// the status is 0 when no pixel differs, 1 otherwise or when a picture cannot
// be read.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "qmtool/command.h"

namespace {

constexpr std::string_view kCmd = "png";

struct Rect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool Holds(std::uint32_t px, std::uint32_t py) const {
    return px >= x && py >= y && px - x < w && py - y < h;
  }
};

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

int Compare(const char* pathA, const char* pathB, unsigned tolerance, const std::vector<Rect>& except) {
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
  std::uint64_t compared = 0;
  for (std::uint64_t p = 0; p < pixels; ++p) {
    const auto x = static_cast<std::uint32_t>(p % a.width);
    const auto y = static_cast<std::uint32_t>(p / a.width);
    bool skipped = false;
    for (const Rect& r : except) skipped = skipped || r.Holds(x, y);
    if (skipped) continue;
    ++compared;
    unsigned most = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = static_cast<int>(a.rgb[p * 3 + c]) - static_cast<int>(b.rgb[p * 3 + c]);
      const unsigned ad = static_cast<unsigned>(d < 0 ? -d : d);
      if (ad > most) most = ad;
    }
    if (most > largest) largest = most;
    if (most > tolerance) {
      if (differing == 0) {
        firstX = x;
        firstY = y;
      }
      ++differing;
    }
  }
  std::printf("%ux%u: %llu of %llu pixels differ by more than %u (largest difference %u)", a.width, a.height,
              static_cast<unsigned long long>(differing), static_cast<unsigned long long>(compared), tolerance,
              largest);
  if (differing != 0) std::printf(", the first at (%u, %u)", firstX, firstY);
  std::printf("\n");
  if (differing == 0) std::printf("the pictures match\n");
  return differing == 0 ? 0 : 1;
}

// A number from 0 to `most`, or false.
bool ReadNumber(const char* text, unsigned long most, std::uint32_t* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-' || value > most) return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

int Run(int argc, char** argv) {
  constexpr const char* kUsage = "usage: qmtool png compare A.png B.png [TOLERANCE] [--except X Y W H]...";
  if (argc < 4 || std::strcmp(argv[1], "compare") != 0) return qmtool::Fail(kCmd, kUsage);
  std::uint32_t tolerance = 0;
  int next = 4;
  if (next < argc && std::strcmp(argv[next], "--except") != 0) {
    if (!ReadNumber(argv[next], 255, &tolerance))
      return qmtool::Fail(kCmd, "tolerance \"%s\": a number from 0 to 255", argv[next]);
    ++next;
  }
  std::vector<Rect> except;
  while (next < argc) {
    Rect r;
    if (std::strcmp(argv[next], "--except") != 0 || next + 4 >= argc || !ReadNumber(argv[next + 1], 0xFFFFFFFF, &r.x) ||
        !ReadNumber(argv[next + 2], 0xFFFFFFFF, &r.y) || !ReadNumber(argv[next + 3], 0xFFFFFFFF, &r.w) ||
        !ReadNumber(argv[next + 4], 0xFFFFFFFF, &r.h))
      return qmtool::Fail(kCmd, kUsage);
    except.push_back(r);
    next += 5;
  }
  return Compare(argv[2], argv[3], tolerance, except);
}

qmtool::Command png{"png", "compare A.png B.png [TOLERANCE] [--except X Y W H]...", "compare two PNG pictures pixel by pixel", &Run};

}  // namespace
