#include "framework/core/graphics/mesh.h"

#include "console/gx.h"

namespace TULM {

std::uint16_t Mesh::s_FrameCounter = 0;
CompressVertexFormat gCompressVertexFormat = {};

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtInit(ZpGameCubeVtxFmt* fmt) {
  fmt->pos = GX_F32;
  fmt->norm = GX_F32;
  for (std::uint8_t& t : fmt->texCoord) t = GX_F32;
  fmt->preLight = GX_RGBA8;
  fmt->format = 1;
  fmt->posFrac = 0;
  fmt->nbt = 0;
  for (std::uint8_t& f : fmt->texCoordFrac) f = 0;
  fmt->refCnt = 1;
  return fmt;
}

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetPosition(ZpGameCubeVtxFmt* fmt, std::uint32_t type, std::uint32_t fracBits) {
  fmt->pos = static_cast<std::uint8_t>(type);
  fmt->posFrac = static_cast<std::uint8_t>(fracBits);
  return fmt;
}

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetNormal(ZpGameCubeVtxFmt* fmt, std::uint32_t type, bool nbt) {
  fmt->norm = static_cast<std::uint8_t>(type);
  fmt->nbt = nbt ? 1 : 0;
  return fmt;
}

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetTexCoord(ZpGameCubeVtxFmt* fmt, std::uint32_t set, std::uint32_t type,
                                              std::uint32_t fracBits) {
  if (set < 1 || set > 8) return fmt;
  fmt->texCoord[set - 1] = static_cast<std::uint8_t>(type);
  fmt->texCoordFrac[set - 1] = static_cast<std::uint8_t>(fracBits);
  return fmt;
}

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetPreLight(ZpGameCubeVtxFmt* fmt, std::uint32_t colourFormat) {
  fmt->preLight = static_cast<std::uint8_t>(colourFormat);
  return fmt;
}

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
