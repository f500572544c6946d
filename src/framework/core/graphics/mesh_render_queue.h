#pragma once
// How mesh atomics reach the cameras' deferred draw lists: each atomic gets a
// draw-list layer and sort key when its image is set up, is queued by its
// render callback on the current camera's list, and is drawn from there with
// the fog and blending of its layer.
#include <cstdint>

struct ZpAtomic;
struct ZpClump;
struct ZwCamera;

namespace TULM {

// Layers of the shader draw list that meshes use.
enum ZpShaderLayer : std::uint8_t {
  ZpShaderLayer_Sky = 0,
  ZpShaderLayer_Opaque = 1,
  ZpShaderLayer_Overlay = 2,
  ZpShaderLayer_OpaqueSkins = 5,
  ZpShaderLayer_Water = 6,
  ZpShaderLayer_OverlaySkins = 7,
  ZpShaderLayer_SortedAlpha = 9,
};
inline constexpr std::uint32_t kOpaqueSkinKeyBit = 0x10000000;

// 256 x (z + 1024) clamped to 0..8388607 and truncated, shifted left by 8,
// with the low 8 bits of the priority: a larger key is farther away.
std::uint32_t GetSortedAlphaKey(float z, std::uint32_t priority);
// The distance of the atomic's world bounding-sphere centre along the
// camera's viewing direction.
float GetCameraZ(ZpAtomic* atomic, const ZwCamera* camera);
// The atomic's layer and key from its geometry's mesh flags: water, sorted
// alpha and overlay layers; opaque atomics keyed by `clumpId` (24 bits, the
// stable id of their clump) so that one clump's atomics stay together, with
// skinned ones on their own layers.
void ZpShaderSetDisplayListLayer(ZpAtomic* atomic, std::uint32_t clumpId);

// The render callback of mesh atomics: queues the atomic on the current
// camera's draw list (drawn at once without a camera or list; nothing for a
// hidden geometry), stamping its clump's render frame.
ZpAtomic* AtomicCallbackRender(ZpAtomic* atomic);
// Draw-list callbacks: draws the atomic (alpha test off, fog by the zone
// world, source-alpha blending for translucent clumps); lets it go (nothing).
int AtomicCallbackExecute(void* atomic);
void AtomicCallbackRelease(void* atomic);

}  // namespace TULM
