/*
 * Checks a banner file held in memory and decodes its big-endian fields into a BannerFileInfo. The
 * texture pointers aim into the caller's bytes, which must outlive the result. A wrong size leaves
 * the result zeroed, while a signature or speed failure is reported after the fields are filled,
 * so they can still be printed.
 */
#include "savedata/banner_file.h"

#include "foundation/endian.h"

namespace SarnmcIface {

BannerStatus ReadBannerFile(const std::uint8_t* data, std::size_t size, BannerFileInfo* info) {
  BannerFileInfo local;
  BannerFileInfo& out = info != nullptr ? *info : local;
  out = BannerFileInfo{};
  // The bare head size and anything smaller fail before the unsigned subtraction, which would
  // otherwise wrap. 24736 + 2 x 4608 = 33952 passes with two icons.
  if (data == nullptr || size <= kBannerFileHeadSize || (size - kBannerFileHeadSize) % NAND_BANNER_ICON_SIZE != 0 ||
      size > sizeof(NANDBanner))
    return BannerStatus::kBadSize;
  out.icons = static_cast<std::uint32_t>((size - kBannerFileHeadSize) / NAND_BANNER_ICON_SIZE);
  out.signature = KZ::Endian::big_get(data + offsetof(NANDBanner, signature), 4);
  out.flag = KZ::Endian::big_get(data + offsetof(NANDBanner, flag), 4);
  out.iconSpeed = static_cast<std::uint16_t>(KZ::Endian::big_get(data + offsetof(NANDBanner, iconSpeed), 2));
  for (int c = 0; c < 2; ++c) {
    const std::uint8_t* p = data + offsetof(NANDBanner, comment) + c * NAND_BANNER_COMMENT_MAX * 2;
    for (std::uint32_t i = 0; i < NAND_BANNER_COMMENT_MAX; ++i)
      out.comment[c][i] = static_cast<std::uint16_t>(KZ::Endian::big_get(p + 2 * i, 2));
  }
  out.bannerTexture = data + offsetof(NANDBanner, bannerTexture);
  out.iconTexture = data + offsetof(NANDBanner, iconTexture);
  if (out.signature != NAND_BANNER_SIGNATURE) return BannerStatus::kSignature;
  for (std::uint32_t i = 0; i < out.icons; ++i) {
    // With two icons 0x000F passes, as frames 0 and 1 read 3 and frame 2 reads 0; 0x0003 fails at
    // frame 1.
    if (BannerIconSpeed(out.iconSpeed, i) == 0) return BannerStatus::kSpeeds;
  }
  if (out.icons < NAND_BANNER_ICON_MAX && BannerIconSpeed(out.iconSpeed, out.icons) != 0) return BannerStatus::kSpeeds;
  return BannerStatus::kOk;
}

const char* BannerStatusText(BannerStatus status) {
  switch (status) {
    case BannerStatus::kOk:
      return "ok";
    case BannerStatus::kBadSize:
      return "the size is not 24736 + 4608 x n bytes for 1 to 8 icons";
    case BannerStatus::kSignature:
      return "the signature is not the banner signature";
    case BannerStatus::kSpeeds:
      return "the icon speeds do not match the icon count";
  }
  return "?";
}

}  // namespace SarnmcIface
