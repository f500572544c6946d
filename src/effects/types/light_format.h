/*
 * Fixes the byte layout of four parameter blocks, so that a loader can lay a struct straight over
 * the stored bytes, as the light type's PatchInit does. The asserts tie each struct to its size
 * and to chosen offsets, and the constants below them name the values of the kind, type and flag
 * fields.
 */
#pragma once
// The parameter blocks of the light and screen effect types as stored in an
// effect sequence, big-endian, after the effect head: the screen effect
// ('.scr', 160 bytes), the corona ('.flc', 96), the lens-flare element
// ('.flr', 64) and the light ('.lit', 80). Names and global-variable
// references are 16-byte packed names. Shared by the loaders and the writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::Fulgor::LightFormat {

inline constexpr std::uint32_t kScreenVersion = 3, kCoronaVersion = 2, kFlareVersion = 3, kLightVersion = 2;

// The four single bytes after the name fill one word, which puts flags at 20. The five variable
// references close the block from 80 to 160.
struct Screen {
  std::uint8_t textureName[16];  // all zero: none
  BE<std::uint8_t> type;         // kind 0..13
  BE<std::uint8_t> location;
  BE<std::uint8_t> cameraburn;
  BE<std::uint8_t> blendtype;
  BE<std::uint32_t> flags;
  BE<float> lifetime;
  BE<float> R, G, B;
  BE<float> AlphaIn, AlphaInRate, Alpha0, AlphaDelta, AlphaMin, AlphaMax;
  BE<float> DR, DG, DB;
  BE<float> GlowWidth;
  std::uint8_t Variable_Alpha[16];
  std::uint8_t Variable_FocalDist[16];
  std::uint8_t Variable_GlowWidth[16];
  std::uint8_t Variable_OffsetX[16];
  std::uint8_t Variable_OffsetY[16];
};

// Unlike Screen, a float follows the name directly, and flags still lands at 20. The useme fields
// hold 72..79 so that Variable_Alpha starts at 80.
struct Corona {
  std::uint8_t textureName[16];
  BE<float> camoffset;
  BE<std::uint32_t> flags;
  BE<float> lifetime;
  BE<float> radius;
  BE<float> r, g, b, a;
  BE<float> offset[3];
  BE<float> rotation;
  BE<float> fadeAngle;
  BE<float> fadeRate;
  BE<float> useme1, useme2;
  std::uint8_t Variable_Alpha[16];
};

struct Flare {
  std::uint8_t textureName[16];
  BE<std::uint8_t> type;  // 0 sprite, 1 ring, 2 star
  BE<std::uint8_t> resolution;
  BE<std::uint8_t> useme2, useme3;
  BE<std::uint32_t> flags;
  BE<float> lifetime;
  BE<float> radius0, radius1;
  // The colours are whole 32-bit words, so they are shifted apart after the byte order is
  // converted: 0xFF000000 is full red.
  BE<std::uint32_t> flareRGBA0, flareRGBA1;  // red in the high byte
  BE<float> flareOffset;
  BE<float> scaleFactor;
  BE<float> angleOffset;
  BE<float> angleScale;
  BE<std::uint32_t> padding;
};

// The only block here without a leading name, so flags sits at 0. The trailing padding brings the
// 76 bytes in use up to 80.
struct Light {
  BE<std::uint32_t> flags;
  BE<float> lifetime;
  BE<float> radius;
  BE<float> offset[3];
  BE<float> IntensityIn, IntensityInRate, Intensity0, IntensityDelta, IntensityMax;
  BE<float> red, green, blue;
  std::uint8_t Variable_Intensity[16];
  BE<float> falloff;
  BE<std::uint32_t> padding;
};

inline constexpr std::size_t kScreenSize = 160, kCoronaSize = 96, kFlareSize = 64, kLightSize = 80;
// A field added, removed or resized breaks the build here. The offset checks below also catch many
// moves that leave the size alone, but not a swap of equal-sized neighbours such as R and G.
static_assert(sizeof(Screen) == kScreenSize && sizeof(Corona) == kCoronaSize && sizeof(Flare) == kFlareSize &&
              sizeof(Light) == kLightSize);
static_assert(offsetof(Screen, flags) == 20 && offsetof(Screen, DR) == 64 && offsetof(Screen, Variable_Alpha) == 80 &&
              offsetof(Screen, Variable_OffsetY) == 144);
static_assert(offsetof(Corona, offset) == 48 && offsetof(Corona, fadeAngle) == 64 &&
              offsetof(Corona, Variable_Alpha) == 80);
static_assert(offsetof(Flare, flags) == 20 && offsetof(Flare, flareRGBA0) == 36 && offsetof(Flare, angleScale) == 56);
static_assert(offsetof(Light, IntensityIn) == 24 && offsetof(Light, red) == 44 &&
              offsetof(Light, Variable_Intensity) == 56 && offsetof(Light, falloff) == 72);

// Screen kinds (Screen::type) and flags.
enum ScreenKind : std::uint8_t {
  // These numbers are what Screen::type stores, so existing ones must keep their values.
  // kScreenKinds is the count, one past the last kind, and not a kind itself.
  kFade = 0, kBlur = 1, kBloom = 2, kGlow = 3, kDepthOfField = 4, kLetterbox = 5, kTiledTexture = 6,
  kVignette = 7, kLuma = 8, kNothing = 9, kFog = 10, kLookUpTable = 11, kFilmGrain = 12, kSaturation = 13,
  kScreenKinds = 14,
};
// Each flag is a single bit, so they combine by OR: kScreenPlayerOnly with kScreenLocationOnly is
// 0x240.
inline constexpr std::uint32_t kScreenFlareElement = 0x10, kScreenJitter = 0x20, kScreenPlayerOnly = 0x40,
                               kScreenGlowOption1 = 0x80, kScreenWidthByDistance = 0x100,
                               kScreenLocationOnly = 0x200, kScreenGlowOption2 = 0x400;
// Corona flags.
inline constexpr std::uint32_t kCoronaOcclusion = 0x1, kCoronaOffsetAdded = 0x2, kCoronaOffsetWritten = 0x4,
                               kCoronaConstantSize = 0x8, kCoronaFlaresOpaque = 0x10, kCoronaFixedRegion = 0x20,
                               kCoronaCentreBurn = 0x100, kCoronaFacingX = 0x10000, kCoronaFacingY = 0x20000,
                               kCoronaFacingZ = 0x40000;
// Flare types and flags.
enum FlareType : std::uint8_t { kFlareSprite = 0, kFlareRing = 1, kFlareStar = 2 };
// Bits have meaning only within their own block: 0x8 is kFlareScreenSize here, kCoronaConstantSize
// in a corona and kLightOption in a light.
inline constexpr std::uint32_t kFlareScreenSize = 0x8, kFlareCentreBurn = 0x10, kFlareDirectionBurn = 0x20;
// Light flags.
inline constexpr std::uint32_t kLightOffsetAdded = 0x2, kLightOffsetWritten = 0x4, kLightOption = 0x8;

}  // namespace TULM::Fulgor::LightFormat
