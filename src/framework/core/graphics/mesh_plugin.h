#pragma once
// The game data that engine geometries, clumps and atomics carry as plug-in
// extensions: the mesh plug-in's geometry record (render flags, draw-list
// layer and key) and clump record (flags, alpha, tints and texture swaps,
// render frame), and the game atomic record (lighting context, draw-list
// callbacks). The accessors answer null while an extension is not
// registered.
#include <cstdint>

#include "engine/core/image.h"
#include "engine/core/vector.h"
#include "framework/core/graphics/display_list.h"

struct ZpAtomic;
struct ZpClump;
struct ZwStream;
struct ZwTexture;

namespace TULM {
class LightingContext;
}  // namespace TULM

namespace TULM::Framework {

inline constexpr std::uint32_t kMeshPluginID = 0xC316;
inline constexpr std::uint32_t kTULMAtomicPluginID = 0xC340;

// Geometry flags (MeshPluginGeometryData::uiFlags).
enum : std::uint16_t {
  MESHGEOM_SORTED_ALPHA = 0x0001,
  MESHGEOM_OVERLAY = 0x0004,
  MESHGEOM_HIDDEN = 0x0008,
  MESHGEOM_WATER = 0x0010,
  MESHGEOM_CULL_SPHERE_SCALED = 0x0080,
  MESHGEOM_ENVIRONMENT_SHADOW = 0x0100,
  MESHGEOM_CHARACTER_SHADOW = 0x0200,
  MESHGEOM_LARGE_SKIN = 0x4000,
};

// Clump flags (MeshPluginClumpData::uiFlags).
enum : std::uint8_t {
  MESHCLUMP_IN_IMAGE = 0x01,     // lives in a mesh image; cleared on every copy
  MESHCLUMP_TRANSLUCENT = 0x02,  // sorted-alpha layer, source-alpha blending
  MESHCLUMP_TINT_TABLE = 0x04,
  MESHCLUMP_TEXSWAP_TABLE = 0x08,
  MESHCLUMP_TINT_SET = 0x10,
  MESHCLUMP_PARTIAL_INSTANCE = 0x20,
};

// The key that resets every tint group to its first entry.
inline constexpr std::uint32_t kMeshTintResetKey = 0x63E59AEB;
inline constexpr int kMeshTintGroups = 3;

struct MeshPluginGeometryData {
  std::uint16_t uiFlags;   // constructed MESHGEOM_ENVIRONMENT_SHADOW
  std::uint8_t uiLayer;    // draw-list layer; constructed 1 (opaque)
  std::uint8_t uiPad;
  std::uint32_t uiPriority;  // sort key for every layer but sorted alpha
  ZwV3d bbox_min;
  ZwV3d bbox_max;
};

struct ColorTintEntry {
  std::uint32_t key;  // name hash
  ZwRGBA color;
};

struct ColorTintData {
  std::uint8_t uiEntryCount[kMeshTintGroups];
  std::uint8_t uiColorTintCount;
  ColorTintEntry* spEntry[kMeshTintGroups];
};

struct TexSwapEntry {
  std::uint32_t key;  // name hash
  ZwTexture* texture;  // null when the name did not resolve
};

struct TexSwapData {
  std::uint8_t uiEntryCount[kMeshTintGroups];
  std::uint8_t uiTexSwapCount;
  TexSwapEntry* spEntry[kMeshTintGroups];
};

struct MeshPluginClumpData {
  std::uint8_t uiFlags;
  std::uint8_t uiAlpha;  // neither constructed nor streamed
  std::uint16_t uiRenderFrame;
  void* vpUserData;
  ZwRGBA spColorTint[kMeshTintGroups];
  ColorTintData* spColorTintData;
  ZwTexture* spTexSwap[kMeshTintGroups];
  TexSwapData* spTexSwapData;
};

struct TULMAtomicPluginData {
  TULM::LightingContext* pLightingContext;
  ZpDisplayListExecuteCallBack pExecuteCallback;
  ZpDisplayListReleaseCallBack pReleaseCallback;
  std::uint16_t uiAtomicFlags;  // bit 0: lit by the world's global lights
};

// Extension offsets; 0 or less: not registered.
extern std::int32_t giMeshPluginGeometryDataOffset;
extern std::int32_t giMeshPluginClumpDataOffset;
extern std::int32_t g_TULMAtomicPluginDataOffset;

// Registers the geometry and clump records (constructed and copied; no
// streams yet); true when both registered.
bool MeshPlugin_Attach();

// The 0xC316 chunks of geometries and clumps (the stream callbacks). The
// geometry reader takes version 1 (its box is skipped) or the older
// four-byte record; the clump reader takes version 1 only and refuses a short
// payload, allocating its tint and swap tables (shared by the clump's copies,
// freed with the last of them) only once the payload holds them whole.
ZwStream* MeshPlugin_GeometryChunkRead(ZwStream* stream, std::int32_t length, void* geometry,
                                       std::int32_t offset, std::int32_t size);
ZwStream* MeshPlugin_GeometryChunkWrite(ZwStream* stream, std::int32_t length, const void* geometry,
                                        std::int32_t offset, std::int32_t size);
std::int32_t MeshPlugin_GeometryChunkSize(const void* geometry, std::int32_t offset, std::int32_t size);
ZwStream* MeshPlugin_ClumpChunkRead(ZwStream* stream, std::int32_t length, void* clump, std::int32_t offset,
                                    std::int32_t size);
ZwStream* MeshPlugin_ClumpChunkWrite(ZwStream* stream, std::int32_t length, const void* clump,
                                     std::int32_t offset, std::int32_t size);
std::int32_t MeshPlugin_ClumpChunkSize(const void* clump, std::int32_t offset, std::int32_t size);
// Registers the game atomic record; true when the engine gave an offset.
bool TULMAtomicPlugin_Attach();

// Construction and copy of the records (the plug-in callbacks' bodies).
void MeshPlugin_ConstructGeometryData(MeshPluginGeometryData& data);
void MeshPlugin_ConstructClumpData(MeshPluginClumpData& data);
// Copies every field, sharing the tables, then clears MESHCLUMP_IN_IMAGE.
void MeshPlugin_CopyClumpData(MeshPluginClumpData& dst, const MeshPluginClumpData& src);
// Lets go of the record's tables: those the chunk reader made go with the
// last record holding them (the clump destructor's body).
void MeshPlugin_DestroyClumpData(MeshPluginClumpData& data);
void TULMAtomicPlugin_ConstructData(TULMAtomicPluginData& data);

// The clump's record, null while the extension is not registered.
MeshPluginClumpData* MeshPlugin_GetClumpData(ZpClump* clump);
// The record of the atomic's geometry, null without a geometry or while the
// extension is not registered.
MeshPluginGeometryData* MeshPlugin_GetGeometryData(ZpAtomic* atomic);

// The atomic's game record, null while the extension is not registered.
TULMAtomicPluginData* TULMAtomicPlugin_GetData(ZpAtomic* atomic);

// Sets the group's tint colour and MESHCLUMP_TINT_SET (groups 0 to 2).
void MeshPlugin_SetClumpTintColor(MeshPluginClumpData& data, const ZwRGBA& colour, int group);
// The same through the clump's record (nothing without one).
void MeshPlugin_SetClumpTintColor(ZpClump* clump, const ZwRGBA& colour, int group);
// Chooses tint colours by key (only with a tint table): 0 picks one at random
// from the first group with entries whose picked key is not 0;
// kMeshTintResetKey resets each group to its first entry; another key takes
// each group's first entry with that key.
void MeshPlugin_SetClumpTintGroup(MeshPluginClumpData& data, std::uint32_t key);
// The same for swap textures (only with a swap table); there is no reset key.
void MeshPlugin_SetClumpTexSwapGroup(MeshPluginClumpData& data, std::uint32_t key);
void MeshPlugin_SetClumpTintGroup(ZpClump* clump, std::uint32_t key);
void MeshPlugin_SetClumpTexSwapGroup(ZpClump* clump, std::uint32_t key);

}  // namespace TULM::Framework
