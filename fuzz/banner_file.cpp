// Fuzz target for the banner file reader: the input is a "banner.bin". An
// accepted file has 1 to 8 icons in exactly its size, a speed for each and
// the end mark after the last.
#include <cstddef>
#include <cstdint>

#include "savedata/banner_file.h"
#include "fuzz_check.h"

namespace {
using qmfuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace SarnmcIface;
  BannerFileInfo info;
  if (ReadBannerFile(data, size, &info) != BannerStatus::kOk) return 0;
  Check(info.icons >= 1 && info.icons <= NAND_BANNER_ICON_MAX);
  Check(size == NANDBannerSize(info.icons));
  Check(info.iconTexture + info.icons * NAND_BANNER_ICON_SIZE == data + size);
  for (std::uint32_t i = 0; i < info.icons; ++i) Check(BannerIconSpeed(info.iconSpeed, i) != 0);
  Check(info.comment[0][NAND_BANNER_COMMENT_MAX] == 0 && info.comment[1][NAND_BANNER_COMMENT_MAX] == 0);
  return 0;
}
