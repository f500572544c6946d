/*
 * Extends every engine material with game data and moves that data to and from streams.
 * ZpTULMPluginAttach registers the record first and its stream callbacks second; the engine then
 * calls the construct, copy, destruct and chunk functions with the offset it assigned. Each record
 * owns its shader, which is created from the kind in the chunk and itself reads or writes the
 * bytes after the header. The remaining functions hide parts by hash, skip stream bytes and find
 * an atomic by index.
 */
#include "framework/core/graphics/tulm_material.h"

#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/chunk_payload_reader.h"
#include "engine/core/class_registration.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/stream.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/graphics/shader.h"

namespace TULM {

std::int32_t g_iTULMMaterialDataOffset = -1;

namespace {

ZpTULMMaterialData& DataAt(void* material, std::int32_t offset) {
  return *_zwPluginData<ZpTULMMaterialData>(material, offset);
}

std::uint32_t Get32(const std::uint8_t* p) { return KZ::Endian::little_get(p, 4); }
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(KZ::Endian::little_get(p, 2)); }

// Stores the low 16 bits, low byte first; higher bits are dropped, which lets Put32 pass its whole
// value for the first half.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

bool ZpTULMPluginAttach() {
  g_iTULMMaterialDataOffset =
      ZpMaterialRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpTULMMaterialData)), kTULMMaterialPluginID,
                               &MaterialDataConstruct, &MaterialDataDestruct, &MaterialDataCopy);
  _zwEngineResetOffsetAtTerm(&g_iTULMMaterialDataOffset);
  if (g_iTULMMaterialDataOffset <= 0) return false;
  return ZpMaterialRegisterPluginStream(kTULMMaterialPluginID, &MaterialChunkRead, &MaterialChunkWrite,
                                        &MaterialChunkGetSize) > 0;
}

ZpTULMMaterialData* ZpTULMMaterialGetData(ZpMaterial* material) {
  if (material == nullptr || g_iTULMMaterialDataOffset <= 0) return nullptr;
  return &DataAt(material, g_iTULMMaterialDataOffset);
}

void* MaterialDataConstruct(void* material, std::int32_t offset, std::int32_t) {
  ZpTULMMaterialData& d = DataAt(material, offset);
  d.uiFlags = 0;
  d.uiAlphaTestRef = 0;
  d.uiCullingMode = 0;
  d.uiHashCode = 0;
  d.uiID = 0;
  d.opShader = nullptr;
  d.bbox_min = ZwV3d{0, 0, 0};
  d.bbox_max = ZwV3d{0, 0, 0};
  return material;
}

void* MaterialDataDestruct(void* material, std::int32_t offset, std::int32_t) {
  ZpTULMMaterialData& d = DataAt(material, offset);
  ZpShaderDestroy(d.opShader);
  d.opShader = nullptr;
  return material;
}

void* MaterialDataCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  ZpTULMMaterialData& to = DataAt(dst, offset);
  const ZpTULMMaterialData& from = *_zwPluginData<ZpTULMMaterialData>(src, offset);
  to.uiFlags = from.uiFlags;
  to.uiAlphaTestRef = from.uiAlphaTestRef;
  to.uiCullingMode = from.uiCullingMode;
  to.uiHashCode = from.uiHashCode;
  to.uiID = from.uiID;
  if (to.opShader != from.opShader) ZpShaderDestroy(to.opShader);
  to.opShader = ZpShaderCopy(from.opShader);
  return dst;
}

ZwStream* MaterialChunkRead(ZwStream* stream, std::int32_t length, void* material, std::int32_t offset,
                            std::int32_t) {
  if (material == nullptr || offset <= 0 || length <= 0) return nullptr;
  ZwChunkPayloadReader in(stream, length);
  if (in.Remaining() < kMaterialHeaderV1) return in.Finish();
  std::uint8_t h[kMaterialHeaderV2 + kMaterialExtraBlockBytes];
  if (!in.Raw(h, 2)) return nullptr;
  const std::uint16_t version = Get16(h);
  if (version != 1 && version != 2) return in.Finish();
  const std::uint32_t header = version == 1 ? kMaterialHeaderV1 : kMaterialHeaderV2;
  // A short header or extra block leaves the material without game data.
  if (!in.Raw(h + 2, header - 2)) return in.Finish();
  // The extra block's bytes are read to move the stream past them; no field takes a value from
  // them.
  if ((h[7] & kMaterialExtraBlock) != 0 && !in.Raw(h + header, kMaterialExtraBlockBytes)) return in.Finish();

  // The record changes from here on, after the header has been read in full, so a short one leaves
  // the earlier values in place.
  ZpTULMMaterialData& d = DataAt(material, offset);
  d.uiFlags = Get16(h + 2);
  d.uiAlphaTestRef = h[4];
  d.uiCullingMode = h[5];
  d.uiHashCode = Get32(h + 8);
  d.uiID = version == 1 ? 0 : Get32(h + 16);
  const std::uint32_t kind = Get32(h + 12);
  if (kind == 0) return in.Finish();
  ZpShader* shader = ZpShaderCreate(kind);
  if (shader == nullptr) return nullptr;  // an unknown kind (or no memory) fails the material
  // Destroying the old shader after the new one exists means a failed creation leaves the material
  // with its old one.
  ZpShaderDestroy(d.opShader);
  d.opShader = shader;
  // The shader reads (and consumes) the rest of the payload.
  const auto rest = static_cast<std::int32_t>(in.Remaining());
  return shader->ReadStreamData(stream, rest, material, offset, static_cast<std::int32_t>(sizeof(d)));
}

ZwStream* MaterialChunkWrite(ZwStream* stream, std::int32_t, const void* material, std::int32_t offset,
                             std::int32_t) {
  if (material == nullptr || offset <= 0) return nullptr;
  const ZpTULMMaterialData& d = *_zwPluginData<ZpTULMMaterialData>(material, offset);
  // Bytes 6 and 7 stay zero, so the reader finds no extra block flag and goes straight on to the
  // shader data.
  std::uint8_t h[kMaterialHeaderV2] = {};
  Put16(h, 2);
  Put16(h + 2, d.uiFlags);
  h[4] = d.uiAlphaTestRef;
  h[5] = d.uiCullingMode;
  Put32(h + 8, d.uiHashCode);
  Put32(h + 12, d.opShader != nullptr ? d.opShader->m_uiShaderType : 0);
  Put32(h + 16, d.uiID);
  if (ZwStreamWrite(stream, h, sizeof h) == nullptr) return nullptr;
  if (d.opShader == nullptr) return stream;
  return d.opShader->WriteStreamData(stream, d.opShader->GetSize(), material, offset,
                                     static_cast<std::int32_t>(sizeof(d)));
}

std::int32_t MaterialChunkGetSize(const void* material, std::int32_t offset, std::int32_t) {
  if (material == nullptr || offset <= 0) return -1;
  const ZpTULMMaterialData& d = *_zwPluginData<ZpTULMMaterialData>(material, offset);
  // Must equal what MaterialChunkWrite produces, so both ask the shader's GetSize.
  return static_cast<std::int32_t>(kMaterialHeaderV2) + (d.opShader != nullptr ? d.opShader->GetSize() : 0);
}

// The flag sits on the geometry's materials, so other atomics that share the geometry change too.
// The loop goes on after a match because several materials may carry the same hash.
void ZpTULMPartSetVisible(ZpAtomic* atomic, std::uint32_t hash, std::int32_t visible) {
  const ZpGeometry* geometry = atomic != nullptr ? ZpAtomicGetGeometry(atomic) : nullptr;
  if (geometry == nullptr) return;
  for (std::int32_t i = 0; i < geometry->matList.numMaterials; ++i) {
    ZpTULMMaterialData* d = ZpTULMMaterialGetData(_zpMaterialListGetMaterial(&geometry->matList, i));
    if (d == nullptr || d->uiHashCode != hash) continue;
    if (visible != 0) {
      d->uiFlags = static_cast<std::uint16_t>(d->uiFlags & ~kMaterialPartHidden);
    } else {
      d->uiFlags = static_cast<std::uint16_t>(d->uiFlags | kMaterialPartHidden);
    }
  }
}

void ZpTULMPartSetVisible(ZpAtomic* atomic, const char* name, std::int32_t visible) {
  ZpTULMPartSetVisible(atomic, name != nullptr ? TULM::Common::HashString_SDBM(name) : 0u, visible);
}

ZwStream* ZpTULMProgressStreamHead(ZwStream* stream, std::int32_t n) {
  std::uint8_t scratch[64];
  while (n > 0) {
    // For 150 bytes the steps are 64, 64 and 22; with n at zero or below nothing is read.
    const std::uint32_t step = n < static_cast<std::int32_t>(sizeof scratch) ? static_cast<std::uint32_t>(n)
                                                                              : sizeof scratch;
    if (ZwStreamRead(stream, scratch, step) != step) return nullptr;
    n -= static_cast<std::int32_t>(step);
  }
  return stream;
}

ZpAtomic* ZpClumpGetNthAtomic(ZpClump* clump, std::int32_t n) {
  if (clump == nullptr || n < 0) return nullptr;
  struct Walk {
    std::int32_t left;
    ZpAtomic* found;
  } walk{n, nullptr};
  ZpClumpForAllAtomics(
      clump,
      [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
        auto* w = static_cast<Walk*>(data);
        // Returning null ends the walk. With n = 2 the counter is 2, 1, then 0 on the third
        // atomic, which is kept; a shorter list leaves found null.
        if (w->left-- == 0) {
          w->found = atomic;
          return nullptr;
        }
        return atomic;
      },
      &walk);
  return walk.found;
}

}  // namespace TULM
