#pragma once
// The game's data on every engine material (plug-in 0xC313): flags, alpha
// reference, culling mode, part hash, id and the material's shader, read from
// and written to the material's extension sub-chunk 0xC313.
#include <cstdint>

#include "engine/core/vector.h"
#include "framework/core/graphics/shader_format.h"

struct ZwStream;
struct ZpAtomic;
struct ZpClump;
struct ZpMaterial;

namespace TULM {

class ZpShader;

struct ZpTULMMaterialData {
  std::uint16_t uiFlags;
  std::uint8_t uiAlphaTestRef;
  std::uint8_t uiCullingMode;  // 0 none, 1 back faces, 2 front faces, 3 and above: leave as is
  std::uint32_t uiHashCode;    // name hash of the material's part
  std::uint32_t uiID;          // 0 for a version 1 chunk
  ZpShader* opShader;          // owned; null = no shader
  ZwV3d bbox_min;
  ZwV3d bbox_max;
};

// Offset of the record in every material; 0 or less: not registered.
extern std::int32_t g_iTULMMaterialDataOffset;

// Registers the material extension and its stream callbacks; true when both
// registered.
bool ZpTULMPluginAttach();

// The material's record, null while the plug-in is not attached.
ZpTULMMaterialData* ZpTULMMaterialGetData(ZpMaterial* material);

// Extension callbacks.
void* MaterialDataConstruct(void* material, std::int32_t offset, std::int32_t size);
void* MaterialDataDestruct(void* material, std::int32_t offset, std::int32_t size);
void* MaterialDataCopy(void* dst, const void* src, std::int32_t offset, std::int32_t size);
ZwStream* MaterialChunkRead(ZwStream* stream, std::int32_t length, void* material, std::int32_t offset,
                            std::int32_t size);
ZwStream* MaterialChunkWrite(ZwStream* stream, std::int32_t length, const void* material, std::int32_t offset,
                             std::int32_t size);
std::int32_t MaterialChunkGetSize(const void* material, std::int32_t offset, std::int32_t size);

// Shows (visible non-zero) or hides every material of the atomic's geometry
// whose part hash is `hash`; the name form hashes the name first.
void ZpTULMPartSetVisible(ZpAtomic* atomic, std::uint32_t hash, std::int32_t visible);
void ZpTULMPartSetVisible(ZpAtomic* atomic, const char* name, std::int32_t visible);

// Skips n bytes by reading them; the stream, or null when a read fails.
ZwStream* ZpTULMProgressStreamHead(ZwStream* stream, std::int32_t n);

// The n-th atomic of the clump's atomic list (0 = first), or null.
ZpAtomic* ZpClumpGetNthAtomic(ZpClump* clump, std::int32_t n);

}  // namespace TULM
