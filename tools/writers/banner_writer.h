#pragma once
// Writer of "banner.bin" from game-info data: the signature, the flag (0x10
// for back-and-forth icons), 2 bits of speed per frame (1 for 12 frames, 2
// for 8 or none, 3 for 4, 0 after the last), two comments of at most 32
// UTF-16 units, the 192x64 banner image and n 48x48 icons. Inline so any test
// can build one.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/endian.h"
#include "savedata/banner_file.h"

namespace quillmoor::writers {

struct BannerDesc {
  std::vector<std::uint16_t> comment1, comment2;
  std::vector<std::uint8_t> banner;              // 0x6000 bytes (shorter: zero-filled)
  std::vector<std::vector<std::uint8_t>> icons;  // 1 to 8, 0x1200 bytes each
  std::vector<int> speeds;                       // per icon: 0 none, 1 12 frames, 2 8 frames, 3 4 frames
  bool backAndForth = false;
};

inline std::uint32_t BannerSpeedBits(int pause) { return pause == 1 ? 1 : pause == 3 ? 3 : 2; }

inline std::vector<std::uint8_t> WriteBannerFile(const BannerDesc& d) {
  const auto n = static_cast<std::uint32_t>(std::clamp<std::size_t>(d.icons.size(), 1, NAND_BANNER_ICON_MAX));
  std::vector<std::uint8_t> out(NANDBannerSize(n), 0);
  KZ::Endian::big_put(&out[offsetof(NANDBanner, signature)], NAND_BANNER_SIGNATURE, 4);
  KZ::Endian::big_put(&out[offsetof(NANDBanner, flag)], d.backAndForth ? SarnmcIface::kBannerFlagBackAndForth : 0, 4);
  std::uint32_t speed = 0;
  for (std::uint32_t i = 0; i < n; ++i) speed |= BannerSpeedBits(i < d.speeds.size() ? d.speeds[i] : 0) << (2 * i);
  KZ::Endian::big_put(&out[offsetof(NANDBanner, iconSpeed)], speed & 0xFFFF, 2);
  const std::vector<std::uint16_t>* comments[2] = {&d.comment1, &d.comment2};
  for (int c = 0; c < 2; ++c) {
    const std::size_t at = offsetof(NANDBanner, comment) + c * NAND_BANNER_COMMENT_MAX * 2;
    for (std::size_t i = 0; i < comments[c]->size() && i < NAND_BANNER_COMMENT_MAX && (*comments[c])[i] != 0; ++i)
      KZ::Endian::big_put(&out[at + 2 * i], (*comments[c])[i], 2);
  }
  std::copy_n(d.banner.begin(), std::min<std::size_t>(d.banner.size(), NAND_BANNER_TEXTURE_SIZE),
              out.begin() + offsetof(NANDBanner, bannerTexture));
  for (std::uint32_t i = 0; i < n && i < d.icons.size(); ++i)
    std::copy_n(d.icons[i].begin(), std::min<std::size_t>(d.icons[i].size(), NAND_BANNER_ICON_SIZE),
                out.begin() + offsetof(NANDBanner, iconTexture) + i * NAND_BANNER_ICON_SIZE);
  return out;
}

}  // namespace quillmoor::writers
