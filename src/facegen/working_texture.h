#pragma once
// The processor-side work of a working texture: the size of its baked raster
// and the box filters that shrink its data to that size. (The engine-raster
// side of working textures comes with the bake.)
#include <cstdint>

#include "facegen/texturefx/raw_texture.h"

namespace TULM::Pelvan {

// Selection flags: halve the baked width (0x40) and height (0x80).
inline constexpr std::uint32_t kSelectionHalveWidth = 0x40;
inline constexpr std::uint32_t kSelectionHalveHeight = 0x80;

// The baked raster's size: the width halved with 0x40, the height candidate
// halved with 0x80 and taken only when it equals the new width or half of
// it; halving never goes below 1.
void BakedRasterSize(int width, int height, std::uint32_t flags, int* outWidth, int* outHeight);

// 32-bit data: each new pixel is the per-channel sum over its box of
// (w / nw) x (h / nh) pixels divided by the box's size. False when the new
// size is not smaller or equal in both directions.
bool ResizePixels32(const KZ::TextureFX::RawTexture_PixelValue* source, int w, int h,
                    KZ::TextureFX::RawTexture_PixelValue* destination, int nw, int nh);

// 8-bit data over a 256-entry palette: the box's colours give a target (the
// first of the highest alpha when any alpha is above 0, else the average
// colour with alpha 0; transparent black when the box holds it) and the new
// index is the nearest palette entry of the target's alpha (0 when none).
bool ResizePixels8(const std::uint8_t* source, const KZ::TextureFX::RawTexture_PixelValue* palette, int w, int h,
                   std::uint8_t* destination, int nw, int nh);

}  // namespace TULM::Pelvan
