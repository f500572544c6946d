#pragma once
// The sky layer's own drawing: which sky meshes draw, the procedural sky dome
// (a lit sphere blending the haze fog colour into the sky colour of the time
// of day) and the dark bottom bowl under the camera that the first cloud mesh
// of a frame triggers, and the cloud textures' transparency. The material
// render dispatch calls these on layer 0.
#include <cstdint>

#include "engine/core/vector.h"

struct ZpAtomic;
struct ZpMaterial;
struct ZxGameCubePipeData;
struct ZxGameCubeDisplayList;

namespace TULM {

struct LightScatterParams;
class ZpShader;

// What the texture of a mesh on the sky layer makes of it.
enum class SkyTextureRole {
  kNoName,      // drawn with the sky material set-up
  kCloudLayer,  // "cloud_a": the dome and bowl first, then the clouds
  kSkipped,     // "drkgrey_black", "bowl", "hgcloudy": never drawn on the sky layer
  kOther,       // drawn with the sky material set-up
};
SkyTextureRole GetSkyTextureRole(const char* textureName);
// Textures named "skyline..." take fog set 2 with the sky planes; "cloud..."
// textures draw without fog and with their alpha reduced.
bool IsSkylineTexture(const char* textureName);
bool IsCloudTexture(const char* textureName);

// The dome's sky brightness: skyColorScale - 0.75 x the second cloud
// intensity, within [0.2, 1.0].
float SkyDomeScale(const LightScatterParams& params);
// What "cloud" textures lose of their alpha: 255 x clamp(1 - the first cloud
// intensity, 0, 1), truncated.
std::uint8_t CloudAlphaReduction(const LightScatterParams& params);

inline constexpr float kCameraHeightOffsetForWiiSkydome = 40.0f;
inline constexpr float kCameraHeightOffsetForWiiSkyGeo = 20.0f;
inline constexpr float kSkyDomeScale = 1500.0f;

// Draws the dome around the camera at `cameraPosition` (the driver's view
// matrix must be the camera's).
void MaterialRenderSkyBox(const ZwV3d& cameraPosition);
void MaterialRenderSkyBottomBowl(const ZwV3d& cameraPosition);
// Calls the sphere display list, building it on first use; when building
// fails nothing is drawn and the next call tries again.
void DrawSphere();
// The texture name that decides a sky mesh's road: a default shader's
// texture (when it has one), a multipass shader's first pass; null otherwise.
const char* SkyTextureName(const ZpShader* shader);
// The sky material set-up: fog from the panorama set (with the sky planes for
// skylines), the cloud textures' alpha, the sky brightness.
void MaterialSetupSkyMaterial(const ZpShader* shader);
// The cloud layer's lighting: the ambient colour (the pipe's ambient light
// times the material's ambient factor) on the diffuse channel, colour channel
// 0 from the vertex colours when pre-lit, else lit by the object's lights
// over the material's colour times its diffuse factor.
void SetupCloudLighting(const ZxGameCubePipeData* pipeData, const ZpMaterial* material, bool prelit,
                        bool vertexAlpha);
// The material dispatch's road for a mesh on the sky layer (its hook).
void SkyLayerDraw(ZpAtomic* atomic, ZxGameCubePipeData* pipeData, ZpMaterial* material,
                  const ZxGameCubeDisplayList& list);
// Set while the dispatch re-runs an atomic to draw its clouds.
bool IsReRenderingClouds();

// The recorded sphere list: null until built.
const void* SphereDisplayList();
std::uint32_t SphereDisplayListSize();

}  // namespace TULM
