#pragma once
// The game's material pipelines: the rigid and skinned all-in-one pipelines
// whose lighting callback loads the lights chosen for an object and whose
// render callback, the material render dispatch, draws the object mesh by
// mesh: culling, alpha test, the two colour channels, fog, the material's
// shader set-up and the mesh's display list.
#include <cstdint>

#include "console/gx.h"
#include "engine/core/image.h"
#include "engine/driver/dl_vertex_buffer.h"

struct ZpAtomic;
struct ZpLight;
struct ZpMaterial;
struct ZxPipeline;
struct ZwRGBAReal;

namespace TULM {

struct ZpTULMMaterialData;
namespace Framework {
struct TULMAtomicPluginData;
}  // namespace Framework

// A shader set-up's cleanup (and the water set-up's entry): material,
// geometry flags, atomic.
using MaterialRenderCleanupFunc = void (*)(ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic);
using MaterialRenderSetupFunc = void (*)(ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic);

// Draws one mesh on the sky layer (layer 0) after its lighting and shader
// set-up; it decides whether and how the mesh is drawn.
using MaterialSkyLayerDraw = void (*)(ZpAtomic* atomic, ZxGameCubePipeData* pipeData, ZpMaterial* material,
                                      const ZxGameCubeDisplayList& list);

// What other renderers plug into the dispatch. Any may be null:
// - skyLayerDraw: the sky's road for meshes on layer 0; without it they draw
//   as on any other layer;
// - vertexLighting: the atomic's per-vertex lighting colours (RGBA6, three
//   bytes a vertex), or null for none;
// - zoneEntityAlpha: the alpha byte of the entity of the atomic's zone data,
//   255 when there is none.
struct MaterialPipelineHooks {
  MaterialSkyLayerDraw skyLayerDraw = nullptr;
  const std::uint8_t* (*vertexLighting)(ZpAtomic* atomic) = nullptr;
  std::uint8_t (*zoneEntityAlpha)(ZpAtomic* atomic) = nullptr;
};
extern MaterialPipelineHooks gMaterialPipelineHooks;

extern ZxPipeline* gspShaderPipeline_Material;
extern ZxPipeline* gspShaderPipeline_SkinGeneric;
// The channels of the current set-up: GX_COLOR0A0 or GX_COLOR1A1.
extern GXChannelID g_diffuseChannel;
extern GXChannelID g_ambientChannel;
// The ambient-channel ambient colour of the current mesh (alpha 255).
extern GXColor gAmbColor;
// Share of the ambient light modulated by baked vertex colours (ambient
// occlusion); 0.5.
extern float g_AmbOcclContrib;
// The cleanup of the set-up that ran last; called after each mesh.
extern MaterialRenderCleanupFunc gpMaterialRenderCleanupFunc;

// The pipelines: null when the engine refuses one (nothing left behind).
ZxPipeline* CreateMaterialPipeline();
// The skin plug-in's chip pipeline with the skinned dispatch installed.
ZxPipeline* CreateSkinGenericPipeline();
// The shader plug-in's open (null on failure) and close.
ZxPipeline* ZpShaderGCGenericEngineOpen();
void ZpShaderGCGenericEngineClose();
ZxPipeline* ZpShaderGCSkinGenericEngineOpen();
void ZpShaderGCSkinGenericEngineClose();
ZpAtomic* ZpShaderGCGenericAtomicSetShader(ZpAtomic* atomic);
ZpAtomic* ZpShaderGCSkinGenericAtomicSetShader(ZpAtomic* atomic);
// The queueing render callback and the skinned or rigid material pipeline.
ZpAtomic* ZpShaderSetupAtomic(ZpAtomic* atomic);

// Lighting callback: the object's lights into chip lights and its ambient
// colour (0..255 per component) into the pipe data.
void* LIGHTING_GC_AtomicLightingCallBack(void* atomic, ZxGameCubePipeData* pipeData);
// Loads `light` with `colour` into the next chip light (none past eight).
void LIGHTING_GC_SetLight(ZxGameCubePipeData* pipeData, std::int32_t index, const ZpLight* light,
                          const ZwRGBAReal& colour);

// The render callbacks.
void* MaterialRenderDispatchGC(void* atomic, ZxGameCubePipeData* pipeData);
void* MaterialRenderSkinDispatchGC(void* atomic, ZxGameCubePipeData* pipeData);

// Runs the set-up of the material's shader (nothing without one or while
// override bit 2 is set) and records its cleanup.
void SetupForRender(ZpMaterial* material, std::uint32_t geometryFlags, ZpTULMMaterialData* materialData,
                    ZpAtomic* atomic);
// The two colour channels for a mesh.
void SetupLighting(const ZxGameCubePipeData* pipeData, const ZpMaterial* material,
                   const Framework::TULMAtomicPluginData* atomicData, bool globalLit, bool envPass,
                   bool vertexColours, bool prelit, bool vertexAlpha);
// Fog from the zone world's fog set (off on layers 12 and above, or without
// a zone world); with the sky planes its colour and type over the distances
// of the zone world's sky fog set.
void SetupFog(std::int32_t fogSet, bool skyPlanes);
// The cleanup of shaders without a set-up: nothing.
void CleanupAfterRender(ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic);

// i clamped to 0..255.
std::uint8_t ColorClamp(std::int32_t i);
// 255 x clamp(x, 0, 1), truncated; NaN gives 0.
std::uint8_t Color_FloatToU8(float x);

}  // namespace TULM
