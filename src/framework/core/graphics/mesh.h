#pragma once
// The game's handle on a drawable model. For now the render-frame counter that
// the render poll advances and drawn clumps are stamped with, and the
// compressed vertex formats that mesh geometry is instanced with.
#include <cstdint>

#include "engine/driver/dl_vertex_format.h"

namespace TULM {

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
