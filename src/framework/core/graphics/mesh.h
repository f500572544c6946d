#pragma once
// The game's handle on a drawable model. For now the render-frame counter that
// the render poll advances and drawn clumps are stamped with, and the
// compressed vertex formats that mesh geometry is instanced with.
#include <cstdint>

namespace TULM {

// The graphics chip's vertex format of one geometry: component type and
// fraction bits per attribute (types and colour formats are the chip's codes).
struct ZpGameCubeVtxFmt {
  std::uint8_t pos;
  std::uint8_t norm;
  std::uint8_t texCoord[8];
  std::uint8_t preLight;
  std::uint8_t format;
  std::uint8_t posFrac;
  std::uint8_t nbt;
  std::uint8_t texCoordFrac[8];
  std::uint16_t refCnt;
};

// Every component float, pre-lit colours RGBA8, no fraction bits, one owner.
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtInit(ZpGameCubeVtxFmt* fmt);
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetPosition(ZpGameCubeVtxFmt* fmt, std::uint32_t type, std::uint32_t fracBits);
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetNormal(ZpGameCubeVtxFmt* fmt, std::uint32_t type, bool nbt);
// `set` counts from 1; sets outside 1..8 are ignored.
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetTexCoord(ZpGameCubeVtxFmt* fmt, std::uint32_t set, std::uint32_t type,
                                              std::uint32_t fracBits);
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetPreLight(ZpGameCubeVtxFmt* fmt, std::uint32_t colourFormat);

// The three formats of compressed mesh geometry.
struct CompressVertexFormat {
  ZpGameCubeVtxFmt mStaticFmt;      // float positions, 9-bit texture coordinates
  ZpGameCubeVtxFmt mSmallSkinFmt;   // 16-bit positions with 12 fraction bits
  ZpGameCubeVtxFmt mLargeSkinFmt;   // float positions (geometry flag 0x4000)
};

extern CompressVertexFormat gCompressVertexFormat;

class Mesh {
 public:
  // Rendered frames, 16 bits, wrapping.
  static std::uint16_t s_FrameCounter;

  // Fills gCompressVertexFormat; called once at start-up.
  static void InitRvlCompressedFormat();
};

}  // namespace TULM
