#pragma once
// The data-management banner file "banner.bin": the layer's NANDBanner record
// cut after the last icon used, 24,736 + 4,608 x n bytes for n icon frames
// (1 to 8). Read back for the dump and the tests.
#include <cstddef>
#include <cstdint>

#include "console/nand.h"

namespace SarnmcIface {

inline constexpr std::uint32_t kBannerFileHeadSize = NANDBannerSize(0);
inline constexpr std::uint32_t kBannerFlagBackAndForth = 0x10;

// The 2-bit speed of frame i in `iconSpeed` (0 ends the animation).
constexpr std::uint32_t BannerIconSpeed(std::uint16_t iconSpeed, std::uint32_t frame) {
  return (iconSpeed >> (2 * frame)) & 3u;
}

struct BannerFileInfo {
  std::uint32_t signature = 0;
  std::uint32_t flag = 0;
  std::uint16_t iconSpeed = 0;
  std::uint32_t icons = 0;
  std::uint16_t comment[2][NAND_BANNER_COMMENT_MAX + 1] = {};
  const std::uint8_t* bannerTexture = nullptr;  // inside the file's bytes
  const std::uint8_t* iconTexture = nullptr;
};

enum class BannerStatus {
  kOk,
  kBadSize,    // not 24,736 + 4,608 x n bytes with n from 1 to 8
  kSignature,  // not the layer's banner signature
  kSpeeds,     // a used frame without a speed, or no end mark after the last
};
BannerStatus ReadBannerFile(const std::uint8_t* data, std::size_t size, BannerFileInfo* info);
const char* BannerStatusText(BannerStatus status);

}  // namespace SarnmcIface
