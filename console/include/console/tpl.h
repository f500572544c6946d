#pragma once
// Texture palette files (TPL): several textures in one big-endian file, read
// whole into memory, bound once and handed out as texture objects.
//
// Layout (every offset counts from the start of the file, every field is
// big-endian):
//   header, 12 bytes:        u32 magic 0x0020AF30, u32 image count,
//                            u32 offset of the image table
//   image table, 8 bytes an image:
//                            u32 offset of the image header,
//                            u32 offset of the palette header (0: none)
//   image header, 36 bytes:  u16 height, u16 width, u32 GX texture format,
//                            u32 offset of the texels, u32 wrap s, u32 wrap t,
//                            u32 minification filter, u32 magnification
//                            filter, f32 LOD bias, u8 edge LOD, u8 minimum
//                            LOD, u8 maximum LOD, u8 unpacked
// The texels are in the chip's tiles, every level from the largest down to
// the maximum LOD, each level's start 32-byte aligned in the file.
//
// The host reads the formats without a palette (I4, I8, IA4, IA8, RGB565,
// RGB5A3, RGBA8, CMPR); a file with a palette texture is refused.
#include "console/gx.h"
#include "console/types.h"

inline constexpr u32 TPL_MAGIC = 0x0020AF30;
inline constexpr u32 TPL_HEADER_SIZE = 12;
inline constexpr u32 TPL_DESCRIPTOR_SIZE = 8;
inline constexpr u32 TPL_IMAGE_HEADER_SIZE = 36;
inline constexpr u32 TPL_MAX_IMAGES = 1024;
inline constexpr u32 TPL_ALIGNMENT = 32;  // of the texels in the file and in memory

// A bound palette file (the file's own bytes).
struct TPLPalette;

// Checks a palette file of `size` bytes read whole into `data`: magic, image
// count, every table entry, header and texel range within the file. The file itself is the bound
// palette; null, with the reason on the report channel, when it is damaged
// or holds a palette texture.
TPLPalette* TPLBind(void* data, u32 size);
// Images of a bound palette.
u32 TPLGetNumImages(const TPLPalette* palette);
// Fills `obj` with image `id` of a bound palette: its texels, size, format,
// wrap modes, filters and LOD range. FALSE (and `obj` untouched) for an id
// past the last image.
BOOL TPLGetGXTexObjFromPalette(TPLPalette* palette, GXTexObj* obj, u32 id);
