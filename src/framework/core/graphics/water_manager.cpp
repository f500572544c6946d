/*
 * Draws water as two textures bent by scrolling noise. WaterManager builds the noise textures
 * through ShaderWater_Init, adds up time on running ticks and hooks callbacks into the selected
 * camera's display list. For each atomic, ShaderWater_SetupShader saves render state, projects the
 * noise from world position and programs three colour stages, and ShaderWater_CleanupShader puts
 * the saved state back. They share g_WaterManager, whose bPlatformInit flag turns set-up and
 * cleanup into no-ops until the noise exists. The saved state is a single record, so a set-up
 * needs its cleanup before the next one.
 */
#include "framework/core/graphics/water_manager.h"

#include <cmath>
#include <new>

#include "effects/gx/render_glue.h"
#include "engine/core/atomic.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/shader_overrides.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"

namespace TULM {

GC_WaterShaderObj g_WaterManager;

namespace {

// Shift of the value table for each noise row. The 17th entry repeats the first, so row 15 can
// read its successor without wrapping the index.
constexpr std::int8_t noff[17] = {1, 13, 4, 2, 8, 3, 11, 7, 5, 12, 14, 6, 10, 0, 9, 15, 1};
constexpr float ncu[16] = {0.344131f,   -0.840052f, 0.90165f,   -0.142647f, -0.387386f, 0.685624f,
                           -0.302288f,  0.267132f,  -0.0604945f, 1.0f,      -1.0f,      0.323577f,
                           -0.966133f,  0.249892f,  0.452788f,  0.526535f};
constexpr float ncv[16] = {0.349988f, -0.248751f, 1.0f,       0.0145881f, -0.439476f, -0.171919f,
                           0.0853944f, -0.485676f, 0.355211f, -0.386044f, -1.0f,      0.189092f,
                           -0.765586f, 0.306852f, -0.585256f, -0.217867f};

constexpr std::int32_t kRSZTestEnable = 6;
constexpr std::int32_t kRSSrcBlend = 10;
constexpr std::int32_t kRSDestBlend = 11;
constexpr std::int32_t kRSAlphaTestFunction = 29;
constexpr std::int32_t kRSAlphaTestReference = 30;
constexpr std::uint32_t kAlphaTestAlways = 8;
constexpr unsigned int kWaterLayer = 6;

// The render state the set-up changes and the cleanup puts back.
struct SavedWaterRenderStateVars {
  std::uint32_t alphaFunction = kAlphaTestAlways;
  std::uint32_t alphaReference = 0;
  std::uint32_t zTest = 1;
  std::uint32_t zCompLoc = 1;
} g_SavedWaterRenderStateVars;

void* Value(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

// Keeps the sign: -2.25 gives -0.25.
float Frac(float v) { return v - std::trunc(v); }

// Each stage computes (1 - c) a + c b + d, times the scale. The alpha's first input is fixed at
// zero, so alpha comes out as aa * ab + ac.
void SetStage(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d,
              GXTevScale scale, GXTevAlphaArg aa, GXTevAlphaArg ab, GXTevAlphaArg ac, GXTevRegID out) {
  GXSetTevColorIn(stage, a, b, c, d);
  GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, scale, TRUE, out);
  GXSetTevAlphaIn(stage, GX_CA_ZERO, aa, ab, ac);
  GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, out);
}

std::uint8_t Alpha255(float alpha) {
  const float v = 255.0f * alpha;
  // Written as a negated test so that NaN also ends up as 0. Other values are cut, not rounded:
  // 0.5 gives 127.
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

}  // namespace

// Blends the four table values around (x, y), with a smooth curve instead of straight weights.
// Expects coordinates of zero or more, because the casts cut towards zero; the result repeats
// every 16 units. At (1.5, 0) with ncu the row shift is 1 and sx is 0.5, so the result is halfway
// between entries 2 and 3, 0.90165 and -0.142647: about 0.38.
float ShaderWater_NoiseSample(const float* table, float x, float y) {
  const std::int32_t i = static_cast<std::int32_t>(x);
  const std::int32_t j = static_cast<std::int32_t>(y);
  const float fx = x - static_cast<float>(i);
  const float fy = y - static_cast<float>(j);
  const std::int32_t i0 = i & 15, i1 = (i + 1) & 15, j0 = j & 15;
  const std::int32_t a = noff[j0], b = noff[j0 + 1];
  const float sx = fx * fx * (3.0f - 2.0f * fx);
  const float sy = fy * fy * (3.0f - 2.0f * fy);
  const float row0 = (1.0f - sx) * table[(i0 + a) & 15] + sx * table[(i1 + a) & 15];
  const float row1 = (1.0f - sx) * table[(i0 + b) & 15] + sx * table[(i1 + b) & 15];
  return (1.0f - sy) * row0 + sy * row1;
}

bool ShaderWater_Init() {
  GC_WaterShaderObj& w = g_WaterManager;
  if (w.bPlatformInit) return true;
  constexpr std::uint16_t n = GC_WaterShaderObj::kNoiseSize;
  const std::uint32_t size = GXGetTexBufferSize(n, n, GX_TF_I8, FALSE, 0);
  if (size == 0) return false;
  w.pNoiseBuffer0 = new (std::align_val_t{32}, std::nothrow) std::uint8_t[size];
  w.pNoiseBuffer1 = new (std::align_val_t{32}, std::nothrow) std::uint8_t[size];
  // One allocation may have succeeded, so ShaderWater_Term frees whichever exists.
  if (w.pNoiseBuffer0 == nullptr || w.pNoiseBuffer1 == nullptr) {
    ShaderWater_Term();
    return false;
  }
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const float x = static_cast<float>(c) / 8.0f;
      const float y = static_cast<float>(r) / 8.0f;
      // The I8 format stores tiles of 8 by 4 texels, 32 bytes each, and the formula puts 16 tiles
      // in a row, which is 128 texels. Row 5, column 10 lies in tile 17 at byte 10: 17 * 32 + 10 =
      // 554.
      const std::uint32_t at = ((r >> 2) * 16 + (c >> 3)) * 32 + (r & 3) * 8 + (c & 7);
      // Maps -1, 0 and 1 to 1, 128 and 255; the warp stages treat 128 as no shift.
      w.pNoiseBuffer0[at] = static_cast<std::uint8_t>(static_cast<std::int32_t>(127.0f * ShaderWater_NoiseSample(ncu, x, y)) + 128);
      w.pNoiseBuffer1[at] = static_cast<std::uint8_t>(static_cast<std::int32_t>(127.0f * ShaderWater_NoiseSample(ncv, x, y)) + 128);
    }
  }
  GXInitTexObj(&w.Noise0TexObj, w.pNoiseBuffer0, n, n, GX_TF_I8, GX_REPEAT, GX_REPEAT, FALSE);
  GXInitTexObj(&w.Noise1TexObj, w.pNoiseBuffer1, n, n, GX_TF_I8, GX_REPEAT, GX_REPEAT, FALSE);
  GXInvalidateTexAll();
  w.bPlatformInit = true;
  return true;
}

void ShaderWater_Term() {
  GC_WaterShaderObj& w = g_WaterManager;
  GXPixModeSync();  // the chip may still sample the noise
  ::operator delete[](w.pNoiseBuffer0, std::align_val_t{32}, std::nothrow);
  ::operator delete[](w.pNoiseBuffer1, std::align_val_t{32}, std::nothrow);
  w.pNoiseBuffer0 = nullptr;
  w.pNoiseBuffer1 = nullptr;
  w.pCurrAtomic = nullptr;
  w.pLTM = nullptr;
  w.bPlatformInit = false;
}

void ShaderWater_NoiseMatrix(float k, float directionDegrees, float scroll, const ZwMatrix& world, float out[3][4]) {
  const float angle = 0.017453292f * directionDegrees;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // The layer turns and scales the ground plane: s and t from the world
  // position's x and z, (s, t) = (c x + s z, -s x + c z) k, plus the scroll.
  const float a[2][2] = {{c * k, s * k}, {-s * k, c * k}};  // [s or t][world x or z]
  // At 0 degrees this is (scroll, 0), at 90 degrees (0, scroll).
  const float t[2] = {scroll * c * (c - s), scroll * s * (s + c)};
  // The world matrix first (its rows: the local axes and the position in the
  // world), then the layer: m[row][s or t].
  const ZwV3d* rows[4] = {&world.right, &world.up, &world.at, &world.pos};
  float m[4][2];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) m[i][j] = a[j][0] * rows[i]->x + a[j][1] * rows[i]->z;
  // Only the position row takes the scroll, so it shifts the pattern without stretching it. Whole
  // units are then dropped by Frac: the noise repeats once per unit, so the picture stays the same
  // while the numbers stay small.
  for (int j = 0; j < 2; ++j) m[3][j] += t[j];
  // Water lies flat in its model: the local y is not projected.
  const float r[3][4] = {{m[0][0], 0.0f, m[2][0], Frac(m[3][0])},
                         {m[0][1], 0.0f, m[2][1], Frac(m[3][1])},
                         {0.0f, 0.0f, 0.0f, 1.0f}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = r[i][j];
}

void ShaderWater_SetupShader(ShaderWater& shader, ZpMaterial*, std::uint32_t, ZpAtomic* atomic) {
  GC_WaterShaderObj& w = g_WaterManager;
  if (!w.bPlatformInit) return;
  // Taken afresh for every atomic: another atomic may since have been made at
  // the address of a destroyed one.
  w.pCurrAtomic = atomic;
  ZwFrame* frame = atomic != nullptr ? ZpAtomicGetFrame(atomic) : nullptr;
  w.pLTM = frame != nullptr ? ZwFrameGetLTM(frame) : nullptr;  // none: the identity
  SavedWaterRenderStateVars& saved = g_SavedWaterRenderStateVars;
  ZpDeviceRenderStateGet(kRSAlphaTestFunction, &saved.alphaFunction);
  ZpDeviceRenderStateGet(kRSAlphaTestReference, &saved.alphaReference);
  ZpDeviceRenderStateGet(kRSZTestEnable, &saved.zTest);
  saved.zCompLoc = _ZwDlStateCache.zCompLoc;

  const ShaderWater::PassInfo* pass = shader.m_passes;
  const ShaderWater::BumpInfo& bump = shader.m_bump;
  const std::uint8_t a0 = Alpha255(pass[0].alpha);
  const std::uint8_t a1 = Alpha255(pass[1].alpha);
  GXSetNumChans(2);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  // The alpha carries the first pass's opacity to the last stage.
  GXSetChanMatColor(GX_COLOR1A1, GXColor{a1, a1, a1, a0});

  // Two noise layers scrolling in world space over the position's x and z.
  const Graphics::WaterManager* manager = Graphics::WaterManager::GetSingletonPtr();
  const float time = manager != nullptr ? manager->time : 0.0f;
  ZwMatrix world;
  _zwMatrixSetIdentity(&world);
  if (w.pLTM != nullptr) world = *w.pLTM;
  ShaderWater_NoiseMatrix(1.5f * bump.m_fDensity, bump.m_fBaseDirection,
                          time * (bump.m_fFlow + bump.m_fSpeed * (0.5f + bump.m_fRoll)), world, w.ngc_MtxNoise0Tex);
  ShaderWater_NoiseMatrix(bump.m_fBaseDensity, bump.m_fBaseDirection, time * bump.m_fFlow, world, w.ngc_MtxNoise1Tex);
  GXLoadTexMtxImm(w.ngc_MtxNoise0Tex, GX_TEXMTX1, GX_MTX3x4);
  GXLoadTexMtxImm(w.ngc_MtxNoise1Tex, GX_TEXMTX2, GX_MTX3x4);
  GXSetNumTexGens(3);
  // Coordinate 0 is the mesh's own texture mapping; 1 and 2 come from the vertex position through
  // the noise matrices.
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1, FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(static_cast<GXTexCoordID>(2), GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX2, FALSE, GX_PTIDENTITY);

  // Warp strengths: the second pass's scales with its texture's width.
  float b = bump.m_fAmplitude * 2.0f;
  const ZwTexture* texture1 = pass[1].texture.texture;
  if (texture1 != nullptr && texture1->raster != nullptr)
    b *= static_cast<float>(texture1->raster->width) * 0.00390625f;
  // A width of 256 leaves the strength as it is: amplitude 0.25 gives 0.5, and a texture 128 wide
  // halves that to 0.25. The clamp keeps the entries of m1 between 0 and 0.5.
  b = b < 0.0f ? 0.0f : (b > 1.0f ? 1.0f : b);
  const float m1[2][3] = {{0.5f * b, 0.0f, 0.0f}, {0.0f, 0.5f * b, 0.0f}};
  const float m0[2][3] = {{0.5f * bump.m_fAmplitude, 0.0f, 0.0f}, {0.0f, 0.5f * bump.m_fAmplitude, 0.0f}};
  // The scale exponent of 1 doubles the entries, which cancels the 0.5 above.
  GXSetIndTexMtx(GX_ITM_1, m1, 1);
  GXSetIndTexMtx(GX_ITM_0, m0, 1);
  GXSetNumIndStages(2);
  GXSetNumTevStages(3);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, static_cast<GXTexMapID>(2));
  GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
  // Signed offsets centre the noise bytes on 128, so the warp pushes both ways; the result is
  // added to the stage's regular coordinate.
  GXSetTevIndWarp(GX_TEVSTAGE0, GX_INDTEXSTAGE0, TRUE, FALSE, GX_ITM_0);
  // Stage 0 samples the first texture at a projected noise coordinate, so that layer is laid out
  // in world space, while stage 1 uses the mesh mapping.
  GXSetTevOrder(GX_TEVSTAGE0, static_cast<GXTexCoordID>(2), GX_TEXMAP0, GX_COLOR0A0);
  SetStage(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CS_SCALE_1, GX_CA_TEXA, GX_CA_RASA,
           GX_CA_ZERO, GX_TEVREG0);
  GXSetIndTexOrder(GX_INDTEXSTAGE1, GX_TEXCOORD1, static_cast<GXTexMapID>(3));
  GXSetIndTexCoordScale(GX_INDTEXSTAGE1, GX_ITS_1, GX_ITS_1);
  GXSetTevIndWarp(GX_TEVSTAGE1, GX_INDTEXSTAGE1, TRUE, FALSE, GX_ITM_1);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR0A0);
  SetStage(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CS_SCALE_1, GX_CA_TEXA, GX_CA_RASA,
           GX_CA_ZERO, GX_TEVREG1);
  GXSetTevDirect(GX_TEVSTAGE2);
  GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
  // Half of each register, doubled, is their sum: 0.2 and 0.4 give 0.6. Alpha is the first stage's
  // alpha times the first pass's opacity.
  SetStage(GX_TEVSTAGE2, GX_CC_C0, GX_CC_C1, GX_CC_HALF, GX_CC_ZERO, GX_CS_SCALE_2, GX_CA_A0, GX_CA_RASA, GX_CA_ZERO,
           GX_TEVPREV);

  ZpDeviceRenderStateSet(kRSAlphaTestFunction, Value(kAlphaTestAlways));
  ZpDeviceRenderStateSet(kRSAlphaTestReference, Value(0));
  _zwDlRenderStateSetZCompLoc(0);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  ZpDeviceRenderStateSet(kRSSrcBlend, Value(5));
  ZpDeviceRenderStateSet(kRSDestBlend, Value(6));

  // Both stages read their map: a pass without a texture gets the driver's
  // white one, never whatever an earlier draw left loaded there.
  for (int k = 0; k < 2; ++k) {
    ZwTexture* texture = pass[k].texture.texture;
    if (texture != nullptr) Fulgor::SetTextureAddress(texture, zwTEXTUREADDRESSWRAP, zwTEXTUREADDRESSWRAP);
    _zwDlTextureSet(texture, k);
  }
  // Maps 2 and 3 are the ones the two indirect stages were set to read.
  GXLoadTexObj(&w.Noise0TexObj, static_cast<GXTexMapID>(2));
  GXLoadTexObj(&w.Noise1TexObj, static_cast<GXTexMapID>(3));
}

void ShaderWater_CleanupShader(ShaderWater&, ZpMaterial*, std::uint32_t, ZpAtomic*) {
  // Set-up saved nothing in this case, so there is nothing to put back.
  if (!g_WaterManager.bPlatformInit) return;
  const SavedWaterRenderStateVars& saved = g_SavedWaterRenderStateVars;
  ZpDeviceRenderStateSet(kRSAlphaTestFunction, Value(saved.alphaFunction));
  ZpDeviceRenderStateSet(kRSAlphaTestReference, Value(saved.alphaReference));
  ZpDeviceRenderStateSet(kRSZTestEnable, Value(saved.zTest));
  _zwDlRenderStateSetZCompLoc(saved.zCompLoc);
  // Without this, later draws using these stages would still be bent by the noise.
  GXSetTevDirect(GX_TEVSTAGE0);
  GXSetTevDirect(GX_TEVSTAGE1);
  GXSetNumIndStages(0);
}

namespace Graphics {

WaterManager::WaterManager() {
  LinkMsg(PXD::iMsgRunningPostTick);
  LinkMsg(PXD::iMsgCameraSelected);
  // A failed Init is not fatal: the flag stays false and water set-up returns early.
  ShaderWater_Init();
}

WaterManager::~WaterManager() {
  ShaderWater_Term();
  UnLinkMsg(PXD::iMsgRunningPostTick);
  UnLinkMsg(PXD::iMsgCameraSelected);
}

void WaterManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningPostTick)) {
    // Set-up multiplies this by the flow speeds, so the water stands still while no running ticks
    // arrive.
    time += Modules::ScreenFX::GetFrameTime();
  } else if (msg.IsMsg(PXD::iMsgCameraSelected)) {
    auto* camera = static_cast<ZwCamera*>(msg.pData);
    ZpDisplayList* list = camera != nullptr ? ZpDisplayListGetCameraDisplayList(camera) : nullptr;
    if (list == nullptr) return;
    // The camera travels as the callback data and comes back in WaterBeginCB.
    ZpDisplayListSetLayerPreExecuteCallback(list, kWaterLayer, &WaterBeginCB, camera, 0);
    ZpDisplayListSetLayerPostExecuteCallback(list, kWaterLayer, &WaterEndCB, camera, 0);
  }
}

// Static callbacks find the manager through the singleton and do nothing when there is none.
// pCamera is set from here until WaterEndCB.
int WaterManager::WaterBeginCB(unsigned int, void* camera) {
  if (WaterManager* manager = GetSingletonPtr()) {
    manager->pCamera = camera;
    RenderBegin();
  }
  return 1;
}

int WaterManager::WaterEndCB(unsigned int, void*) {
  if (WaterManager* manager = GetSingletonPtr()) {
    RenderEnd();
    manager->pCamera = nullptr;
  }
  return 1;
}

void WaterManager::RenderBegin() { ShaderOverrides::flags |= ShaderOverrides::kWaterLayer; }
void WaterManager::RenderEnd() { ShaderOverrides::flags &= ~ShaderOverrides::kWaterLayer; }

}  // namespace Graphics
}  // namespace TULM
