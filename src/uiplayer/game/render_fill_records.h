#pragma once
// Layout of the fill-record stream of a rendering unit (one per shape of a
// movie): big-endian records, each a 44-byte head followed by signed 16-bit
// drawing commands. The authoring tool writes it, the render callbacks read
// it; both take their offsets from here.
#include <cstdint>

namespace TULM::Vyx::FillRecord {

inline constexpr std::uint32_t kLength = 0;        // s32: record length in bytes, head included
inline constexpr std::uint32_t kStyle = 4;         // u32: 0 solid, 1 textured (not read when drawing)
inline constexpr std::uint32_t kRed = 8;           // u8 each: red, green, blue, alpha
inline constexpr std::uint32_t kTextureA = 12;     // floats: texture matrix a, b, tx, c, d, ty
inline constexpr std::uint32_t kTextureB = 16;
inline constexpr std::uint32_t kTextureTx = 20;
inline constexpr std::uint32_t kTextureC = 24;
inline constexpr std::uint32_t kTextureD = 28;
inline constexpr std::uint32_t kTextureTy = 32;
inline constexpr std::uint32_t kTextureId = 36;    // u32: 0 for a solid fill
inline constexpr std::uint32_t kTextureWord = 40;  // u32: always 0 in the data; bound textures live beside it
inline constexpr std::uint32_t kCommands = 44;     // s16 words: drawing commands
inline constexpr std::uint32_t kHeadSize = 44;

inline constexpr std::uint32_t kStyleSolid = 0;
inline constexpr std::uint32_t kStyleTexture = 1;

// A command is a count word n, then coordinates in stage pixels: n < 0 gives
// sixteenths, n > 0 thirty-seconds. |n| = 0 ends the record, 2 is an
// axis-aligned quad (x0, y0, x1, y1), any other |n| a triangle strip of |n|
// (x, y) pairs.
inline constexpr int kQuadCount = 2;
inline constexpr float kScaleNegative = 16.0f;
inline constexpr float kScalePositive = 32.0f;
// The renderer's vertex buffer: longer strips are drawn (and written) in
// pieces of at most this many vertices, each overlapping the last by two.
inline constexpr int kMaxStripVertices = 256;

}  // namespace TULM::Vyx::FillRecord
