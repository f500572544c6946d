#pragma once
// Water surfaces: two noise textures made once, scrolled over the surface in
// world space by texture matrices that move with the water clock, warp the
// two texture passes of a water shader; the manager keeps the clock and
// marks each selected camera's water layer. The material dispatch calls the
// set-up and cleanup for materials whose shader is water.
#include <cstdint>

#include "console/gx.h"
#include "engine/core/matrix.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

struct ZpAtomic;
struct ZpMaterial;

namespace TULM {

class ShaderWater;

// The water shader's chip state.
struct GC_WaterShaderObj {
  static constexpr std::uint16_t kNoiseSize = 128;

  const ZpAtomic* pCurrAtomic = nullptr;
  const ZwMatrix* pLTM = nullptr;
  std::uint8_t* pNoiseBuffer0 = nullptr;  // I8 texels in the chip's tile order
  std::uint8_t* pNoiseBuffer1 = nullptr;
  GXTexObj Noise0TexObj = {};
  GXTexObj Noise1TexObj = {};
  float ngc_MtxNoise0Tex[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  float ngc_MtxNoise1Tex[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  bool bPlatformInit = false;
};
extern GC_WaterShaderObj g_WaterManager;

// The noise textures (once); false when the chip gives no buffer size or
// memory runs out.
bool ShaderWater_Init();
// Waits for the chip, then frees the noise textures.
void ShaderWater_Term();
// One noise value of the 16 x 16 smooth lattice (ncu or ncv) at (x, y).
float ShaderWater_NoiseSample(const float* table, float x, float y);
// The chip set-up of a water material for the atomic (nothing before the
// noise exists): colour channels, the scrolling texture matrices, two
// indirect and three colour stages, alpha and blending, the four maps.
void ShaderWater_SetupShader(ShaderWater& shader, ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic);
// Restores the render state and turns the indirect warps off.
void ShaderWater_CleanupShader(ShaderWater& shader, ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic);
// The texture matrix (3 x 4, projecting the position's x and z) of one
// noise layer: density k, the water's direction in degrees and the scroll
// distance along it, through the world matrix.
void ShaderWater_NoiseMatrix(float k, float directionDegrees, float scroll, const ZwMatrix& world, float out[3][4]);

namespace Graphics {

class WaterManager : public PXD::CEventHandler, public Singleton<WaterManager> {
 public:
  // Links the post-tick and camera-selected messages and makes the noise.
  WaterManager();
  // Frees the noise and unlinks.
  ~WaterManager() override;
  WaterManager(const WaterManager&) = delete;
  WaterManager& operator=(const WaterManager&) = delete;

  // The post tick moves the clock by the simulation's frame time; a
  // selected camera gets the water callbacks around its layer 6.
  void HandleEvents(PXD::CMsg& msg) override;

  // Around layer 6: the camera and the water bit of the shader overrides.
  static int WaterBeginCB(unsigned int layer, void* camera);
  static int WaterEndCB(unsigned int layer, void* camera);
  static void RenderBegin();
  static void RenderEnd();

  float time = 0.0f;         // seconds of running game time
  void* pCamera = nullptr;   // the camera whose water layer is executing
};

}  // namespace Graphics
}  // namespace TULM
