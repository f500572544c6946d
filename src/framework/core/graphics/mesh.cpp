#include "framework/core/graphics/mesh.h"

#include "console/gx.h"

namespace TULM {

std::uint16_t Mesh::s_FrameCounter = 0;
CompressVertexFormat gCompressVertexFormat = {};

namespace {

void InitCompressedFormat(ZpGameCubeVtxFmt* fmt, std::uint32_t posType, std::uint32_t posFrac,
                          std::uint32_t texFrac) {
  ZpGameCubeVtxFmtInit(fmt);
  ZpGameCubeVtxFmtSetPosition(fmt, posType, posFrac);
  ZpGameCubeVtxFmtSetNormal(fmt, GX_S8, false);
  for (std::uint32_t set = 1; set <= 8; ++set) ZpGameCubeVtxFmtSetTexCoord(fmt, set, GX_S16, texFrac);
  ZpGameCubeVtxFmtSetPreLight(fmt, GX_RGBA8);
}

}  // namespace

void Mesh::InitRvlCompressedFormat() {
  InitCompressedFormat(&gCompressVertexFormat.mStaticFmt, GX_F32, 0, 9);
  InitCompressedFormat(&gCompressVertexFormat.mSmallSkinFmt, GX_S16, 12, 11);
  InitCompressedFormat(&gCompressVertexFormat.mLargeSkinFmt, GX_F32, 0, 11);
}

}  // namespace TULM
