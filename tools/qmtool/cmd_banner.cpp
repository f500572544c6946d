// qmtool banner: "dump FILE" prints a "banner.bin" file's fields and checks
// its size and icon speeds; "sample DIR" writes sample banner files (the fuzz
// seeds in fuzz/corpus/banner_file).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qmtool/command.h"
#include "savedata/banner_file.h"
#include "writers/banner_writer.h"
#include "writers/save_game_script.h"

namespace {

// Prints the fields of a banner file or writes sample banners, two well formed and one a byte
// short. RunBanner chooses between Dump and Sample. Dump lets the reader fill one info structure
// and prints from that, with the reader's status deciding how much is shown and whether the
// command fails.
constexpr const char* kCmd = "banner";

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  SarnmcIface::BannerFileInfo info;
  const SarnmcIface::BannerStatus status = SarnmcIface::ReadBannerFile(bytes.data(), bytes.size(), &info);
  // A wrong size ends the dump before any field is printed. Other bad statuses are reported at the
  // end, after the fields, so the values that caused them can be seen.
  if (status == SarnmcIface::BannerStatus::kBadSize)
    return qmtool::Fail(kCmd, "%s: %s (%zu bytes)", path, SarnmcIface::BannerStatusText(status), bytes.size());
  std::printf("banner file, %zu bytes, %u icons\n", bytes.size(), info.icons);
  std::printf("  signature 0x%08X\n", info.signature);
  std::printf("  flag 0x%X%s\n", info.flag, info.flag == SarnmcIface::kBannerFlagBackAndForth ? " (back and forth)" : "");
  std::printf("  iconSpeed 0x%04X:", info.iconSpeed);
  // Goes through all icon slots, not just the info.icons in use, so speeds set for absent icons
  // show up as well.
  for (std::uint32_t i = 0; i < NAND_BANNER_ICON_MAX; ++i) std::printf(" %u", SarnmcIface::BannerIconSpeed(info.iconSpeed, i));
  std::printf("\n");
  for (int c = 0; c < 2; ++c)
    std::printf("  comment %d \"%s\"\n", c, quillmoor::writers::SaveTextToString(info.comment[c]).c_str());
  if (status != SarnmcIface::BannerStatus::kOk)
    return qmtool::Fail(kCmd, "%s: %s", path, SarnmcIface::BannerStatusText(status));
  return 0;
}

int Sample(const char* dir) {
  quillmoor::writers::BannerDesc one;
  one.comment1 = {'Q', 'u', 'i', 'l', 'l', 'm', 'o', 'o', 'r'};
  one.comment2 = {'P', 'r', 'o', 'g', 'r', 'e', 's', 's'};
  one.banner.assign(NAND_BANNER_TEXTURE_SIZE, 0x80);
  one.icons = {std::vector<std::uint8_t>(NAND_BANNER_ICON_SIZE, 0xFF)};
  one.speeds = {1};
  // Starts as a copy, so the comments and the banner texture carry over; icons and speeds are
  // replaced together to keep one speed for each of the eight icons.
  quillmoor::writers::BannerDesc eight = one;
  eight.icons.assign(8, std::vector<std::uint8_t>(NAND_BANNER_ICON_SIZE, 0x11));
  eight.speeds = {0, 1, 2, 3, 0, 1, 2, 3};
  eight.backAndForth = true;
  std::vector<std::uint8_t> damaged = quillmoor::writers::WriteBannerFile(one);
  // Dropping a single byte leaves the content intact and makes the size wrong.
  damaged.resize(damaged.size() - 1);
  const qmtool::Seed seeds[] = {
      {"one_icon.bin", quillmoor::writers::WriteBannerFile(one)},
      {"eight_icons.bin", quillmoor::writers::WriteBannerFile(eight)},
      {"short.bin", damaged},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int RunBanner(int argc, char** argv) {
  // Arguments after the path are ignored, since the test is for at least three.
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: banner dump FILE | banner sample DIR");
}

qmtool::Command command{"banner", "dump FILE | sample DIR", "check a data-management banner file", &RunBanner};

}  // namespace
