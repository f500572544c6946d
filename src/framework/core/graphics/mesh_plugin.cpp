#include "framework/core/graphics/mesh_plugin.h"

#include "effects/sfx_random.h"
#include "engine/core/atomic.h"
#include "engine/core/class_registration.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"

namespace TULM::Framework {

std::int32_t giMeshPluginGeometryDataOffset = 0;
std::int32_t giMeshPluginClumpDataOffset = 0;
std::int32_t g_TULMAtomicPluginDataOffset = 0;

void MeshPlugin_ConstructGeometryData(MeshPluginGeometryData& data) {
  data.uiFlags = MESHGEOM_ENVIRONMENT_SHADOW;
  data.uiLayer = 1;
  data.uiPad = 0;
  data.uiPriority = 0;
}

void MeshPlugin_ConstructClumpData(MeshPluginClumpData& data) {
  data.uiFlags = 0;
  data.uiRenderFrame = 0;
  data.vpUserData = nullptr;
  for (ZwRGBA& c : data.spColorTint) c = ZwRGBA{255, 255, 255, 255};
  data.spColorTintData = nullptr;
  for (ZwTexture*& t : data.spTexSwap) t = nullptr;
  data.spTexSwapData = nullptr;
}

void MeshPlugin_CopyClumpData(MeshPluginClumpData& dst, const MeshPluginClumpData& src) {
  dst = src;
  dst.uiFlags = static_cast<std::uint8_t>(dst.uiFlags & ~MESHCLUMP_IN_IMAGE);
}

void TULMAtomicPlugin_ConstructData(TULMAtomicPluginData& data) {
  data.pLightingContext = nullptr;
  data.pExecuteCallback = nullptr;
  data.pReleaseCallback = nullptr;
  data.uiAtomicFlags = 0;
}

namespace {

void* GeometryConstruct(void* geometry, std::int32_t offset, std::int32_t) {
  MeshPlugin_ConstructGeometryData(*_zwPluginData<MeshPluginGeometryData>(geometry, offset));
  return geometry;
}

void* GeometryCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *_zwPluginData<MeshPluginGeometryData>(dst, offset) = *_zwPluginData<MeshPluginGeometryData>(src, offset);
  return dst;
}

void* ClumpConstruct(void* clump, std::int32_t offset, std::int32_t) {
  MeshPlugin_ConstructClumpData(*_zwPluginData<MeshPluginClumpData>(clump, offset));
  return clump;
}

void* ClumpCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  MeshPlugin_CopyClumpData(*_zwPluginData<MeshPluginClumpData>(dst, offset),
                           *_zwPluginData<MeshPluginClumpData>(src, offset));
  return dst;
}

void* AtomicConstruct(void* atomic, std::int32_t offset, std::int32_t) {
  TULMAtomicPlugin_ConstructData(*_zwPluginData<TULMAtomicPluginData>(atomic, offset));
  return atomic;
}

void* AtomicCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *_zwPluginData<TULMAtomicPluginData>(dst, offset) = *_zwPluginData<TULMAtomicPluginData>(src, offset);
  return dst;
}

}  // namespace

bool MeshPlugin_Attach() {
  giMeshPluginGeometryDataOffset =
      ZpGeometryRegisterPlugin(static_cast<std::int32_t>(sizeof(MeshPluginGeometryData)), kMeshPluginID,
                               &GeometryConstruct, nullptr, &GeometryCopy);
  _zwEngineResetOffsetAtTerm(&giMeshPluginGeometryDataOffset);
  giMeshPluginClumpDataOffset = ZpClumpRegisterPlugin(static_cast<std::int32_t>(sizeof(MeshPluginClumpData)),
                                                      kMeshPluginID, &ClumpConstruct, nullptr, &ClumpCopy);
  _zwEngineResetOffsetAtTerm(&giMeshPluginClumpDataOffset);
  return giMeshPluginGeometryDataOffset > 0 && giMeshPluginClumpDataOffset > 0;
}

bool TULMAtomicPlugin_Attach() {
  g_TULMAtomicPluginDataOffset =
      ZpAtomicRegisterPlugin(static_cast<std::int32_t>(sizeof(TULMAtomicPluginData)), kTULMAtomicPluginID,
                             &AtomicConstruct, nullptr, &AtomicCopy);
  _zwEngineResetOffsetAtTerm(&g_TULMAtomicPluginDataOffset);
  return g_TULMAtomicPluginDataOffset > 0;
}

TULMAtomicPluginData* TULMAtomicPlugin_GetData(ZpAtomic* atomic) {
  if (atomic == nullptr || g_TULMAtomicPluginDataOffset <= 0) return nullptr;
  return _zwPluginData<TULMAtomicPluginData>(atomic, g_TULMAtomicPluginDataOffset);
}

MeshPluginClumpData* MeshPlugin_GetClumpData(ZpClump* clump) {
  if (clump == nullptr || giMeshPluginClumpDataOffset <= 0) return nullptr;
  return reinterpret_cast<MeshPluginClumpData*>(reinterpret_cast<std::uint8_t*>(clump) +
                                                giMeshPluginClumpDataOffset);
}

MeshPluginGeometryData* MeshPlugin_GetGeometryData(ZpAtomic* atomic) {
  if (atomic == nullptr || giMeshPluginGeometryDataOffset <= 0) return nullptr;
  ZpGeometry* geometry = ZpAtomicGetGeometry(atomic);
  if (geometry == nullptr) return nullptr;
  return reinterpret_cast<MeshPluginGeometryData*>(reinterpret_cast<std::uint8_t*>(geometry) +
                                                   giMeshPluginGeometryDataOffset);
}

void MeshPlugin_SetClumpTintColor(MeshPluginClumpData& data, const ZwRGBA& colour, int group) {
  if (group < 0 || group >= kMeshTintGroups) return;
  data.spColorTint[group] = colour;
  data.uiFlags |= MESHCLUMP_TINT_SET;
}

namespace {

// Key 0: a random entry of the first group with entries whose key is not 0.
template <typename Table>
std::uint32_t PickRandomKey(const Table& table) {
  for (int g = 0; g < kMeshTintGroups; ++g) {
    if (table.uiEntryCount[g] == 0 || table.spEntry[g] == nullptr) continue;
    const std::uint32_t key = table.spEntry[g][TULM::Fulgor::SFX_Misc_Rand2() % table.uiEntryCount[g]].key;
    if (key != 0) return key;
  }
  return 0;
}

}  // namespace

void MeshPlugin_SetClumpTintGroup(MeshPluginClumpData& data, std::uint32_t key) {
  if ((data.uiFlags & MESHCLUMP_TINT_TABLE) == 0 || data.spColorTintData == nullptr) return;
  const ColorTintData& table = *data.spColorTintData;
  if (key == 0) {
    const std::uint32_t picked = PickRandomKey(table);
    if (picked != 0) MeshPlugin_SetClumpTintGroup(data, picked);
    return;
  }
  for (int g = 0; g < kMeshTintGroups; ++g) {
    if (table.spEntry[g] == nullptr) continue;
    for (int i = 0; i < table.uiEntryCount[g]; ++i) {
      if (key == kMeshTintResetKey || table.spEntry[g][i].key == key) {
        data.spColorTint[g] = table.spEntry[g][i].color;
        break;
      }
    }
  }
}

void MeshPlugin_SetClumpTexSwapGroup(MeshPluginClumpData& data, std::uint32_t key) {
  if ((data.uiFlags & MESHCLUMP_TEXSWAP_TABLE) == 0 || data.spTexSwapData == nullptr) return;
  const TexSwapData& table = *data.spTexSwapData;
  if (key == 0) {
    const std::uint32_t picked = PickRandomKey(table);
    if (picked != 0) MeshPlugin_SetClumpTexSwapGroup(data, picked);
    return;
  }
  for (int g = 0; g < kMeshTintGroups; ++g) {
    if (table.spEntry[g] == nullptr) continue;
    for (int i = 0; i < table.uiEntryCount[g]; ++i) {
      if (table.spEntry[g][i].key == key) {
        data.spTexSwap[g] = table.spEntry[g][i].texture;
        break;
      }
    }
  }
}

void MeshPlugin_SetClumpTintColor(ZpClump* clump, const ZwRGBA& colour, int group) {
  if (MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump)) MeshPlugin_SetClumpTintColor(*data, colour, group);
}

void MeshPlugin_SetClumpTintGroup(ZpClump* clump, std::uint32_t key) {
  if (MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump)) MeshPlugin_SetClumpTintGroup(*data, key);
}

void MeshPlugin_SetClumpTexSwapGroup(ZpClump* clump, std::uint32_t key) {
  if (MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump)) MeshPlugin_SetClumpTexSwapGroup(*data, key);
}

}  // namespace TULM::Framework
