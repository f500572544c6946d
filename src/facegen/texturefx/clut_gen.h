#pragma once
// Palette generation for palettised face rasters: Wu's variance-minimising
// colour quantiser with two bin layouts. ClutGenFuPlus makes 256 colours with
// separate palettes for eight alpha ranges; ClutGenOpaqFuPlus makes 256 or 16
// opaque colours, optionally with one transparent entry.
#include <cstdint>

#include "facegen/texturefx/raw_texture.h"

namespace KZ::TextureFX {

class ClutGenFuPlus {
 public:
  explicit ClutGenFuPlus(KZ::Allocator::IAllocator* allocator) : mpAllocator(allocator) {}
  bool GenerateClut(Texture32b* source, Texture8P* destination);

 private:
  KZ::Allocator::IAllocator* mpAllocator;
};

class ClutGenOpaqFuPlus {
 public:
  explicit ClutGenOpaqFuPlus(KZ::Allocator::IAllocator* allocator) : mpAllocator(allocator) {}
  bool GenerateClut(Texture32b* source, Texture8P* destination, bool transparent);
  bool GenerateClut(Texture32b* source, Texture4P* destination, bool transparent);

 private:
  bool Generate(Texture32b* source, TexturePalettised* destination, int colours, bool transparent);
  KZ::Allocator::IAllocator* mpAllocator;
};

// The budget's random source: a pseudo-random integer in 0..32767 from a
// running sequence of this program's own (never reseeded).
int ClutRand();

// The alpha range (0..7) a pixel's alpha falls in for the inverse table.
int AlphaRangeOf(std::uint8_t alpha);

// The palette budget of the eight alpha ranges for their pixel counts
// (sums to 256 when any range has pixels).
void GetAlphaRangeCount(const std::uint32_t counts[8], int shares[8]);

}  // namespace KZ::TextureFX
