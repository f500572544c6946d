/*
 * Draws the sky layer's meshes by texture name and, when a cloud layer turns up, puts a procedural
 * background behind it. SkyLayerDraw is the way in: it reads the texture name from the shader,
 * then skips the mesh, draws it, or paints dome and bowl and sends the whole atomic through the
 * dispatch again. The flag reRenderClouds tells that second pass from the first. The drawing works
 * by changing global GX state, so the order of calls matters; the paths that draw leave fog off,
 * and those that switch depth testing off switch it back on.
 */
#include "framework/core/graphics/sky_dome.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "console/gx.h"
#include "console/os.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/matrix.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/fog_set_data.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/graphics/zone_world.h"

namespace TULM {

namespace {

constexpr std::uint32_t kSphereScratchBytes = 64 * 1024;
constexpr std::uint8_t kSphereMajor = 20;
constexpr std::uint8_t kSphereMinor = 40;
constexpr std::align_val_t kListAlignment{32};
constexpr GXColor kWhite{255, 255, 255, 255};
constexpr GXColor kBowlColour{0x55, 0x55, 0x55, 0xFF};

constexpr GXTevKAlphaSel kKonst2Alpha = static_cast<GXTevKAlphaSel>(0x1E);  // K2's alpha
constexpr std::int32_t kFullBrightness = 256;
constexpr GXColor kSkylineAmbient{128, 128, 128, 255};

bool reRenderClouds = false;
void* gSphereDL = nullptr;
std::uint32_t gSphereSize = 0;

bool StartsWith(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The sky's world matrix: uniform scale, an optional quarter turn about x
// (the sphere's poles onto y), moved to below the camera; then loaded through
// the camera's view.
void LoadSkyMatrix(const ZwV3d& camera, float below, bool turn) {
  ZwMatrix m{};
  m.right = {kSkyDomeScale, 0.0f, 0.0f};
  // With the turn, local y goes to world z and local z to world -y, so the sphere's -z pole
  // becomes the zenith. For a camera at height 100 and an offset of 40, that pole lies at 100 - 40
  // + 1500 = 1560.
  m.up = turn ? ZwV3d{0.0f, 0.0f, kSkyDomeScale} : ZwV3d{0.0f, kSkyDomeScale, 0.0f};
  m.at = turn ? ZwV3d{0.0f, -kSkyDomeScale, 0.0f} : ZwV3d{0.0f, 0.0f, kSkyDomeScale};
  m.pos = {camera.x, camera.y - below, camera.z};
  _zwDlTransformSetup(&m, 0);
  // An identity normal matrix keeps the normals in the sphere's own space, free of camera rotation
  // and of the 1500 scale. The dome's light relies on this: otherwise the colour gradient would
  // swing with the view. It is loaded after the transform set-up so that it is the one in force.
  const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadNrmMtxImm(identity, GX_PNMTX0);
}

LightScatterParams ScatterParams() {
  LightScatterParams params;
  if (const LightScatter* scatter = LightScatter::GetSingletonPtr()) params = scatter->GetParams();
  return params;
}

void FogOff() { ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, nullptr); }

// The bound texture's own name, else the name the slot was given.
const char* SlotName(const ShaderTextureSlot& slot) {
  if (slot.texture != nullptr) return slot.texture->name;
  if (slot.name != nullptr) return slot.name;
  return slot.named ? slot.storedName : nullptr;
}

void StageAlphaFromTexture() {
  // The TEV adds input d to a blend of a, b and c; with those three at zero the texture's alpha
  // passes through unchanged, and vertex or material alpha has no say.
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
}

ZwV3d CurrentCameraPosition() {
  // Without an engine, a current camera or a frame on it, the position falls back to the origin,
  // so callers need no check of their own.
  const auto* camera = ZwEngineInstance != nullptr ? static_cast<ZwCamera*>(ZwEngineInstance->currentCamera) : nullptr;
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  return frame != nullptr ? ZwFrameGetLTM(frame)->pos : ZwV3d{0.0f, 0.0f, 0.0f};
}

void CallList(const ZxGameCubeDisplayList& list) { GXCallDisplayList(list.displayList, list.size); }

}  // namespace

SkyTextureRole GetSkyTextureRole(const char* name) {
  if (name == nullptr) return SkyTextureRole::kNoName;
  // The comparison is exact, unlike the prefix test in IsCloudTexture. A texture named "cloud_b"
  // is therefore kOther here and triggers no dome, yet with a default shader it still gets the
  // cloud transparency.
  if (std::strcmp(name, "cloud_a") == 0) return SkyTextureRole::kCloudLayer;
  for (const char* skipped : {"drkgrey_black", "bowl", "hgcloudy"}) {
    if (std::strcmp(name, skipped) == 0) return SkyTextureRole::kSkipped;
  }
  return SkyTextureRole::kOther;
}

bool IsSkylineTexture(const char* name) { return StartsWith(name, "skyline"); }
bool IsCloudTexture(const char* name) { return StartsWith(name, "cloud"); }

float SkyDomeScale(const LightScatterParams& params) {
  // With skyColorScale 1.0 and a second cloud intensity of 0.4 the result is 1.0 - 0.3 = 0.7. The
  // lower bound keeps heavy cloud from turning the sky colour black.
  return std::clamp(params.skyColorScale - 0.75f * params.cloudIntensity[1], 0.2f, 1.0f);
}

std::uint8_t CloudAlphaReduction(const LightScatterParams& params) {
  return static_cast<std::uint8_t>(255.0f * std::clamp(1.0f - params.cloudIntensity[0], 0.0f, 1.0f));
}

const char* SkyTextureName(const ZpShader* shader) {
  if (shader == nullptr) return nullptr;
  if (shader->m_uiShaderType == kShaderKindDefault) {
    const auto* d = static_cast<const ShaderDefault*>(shader);
    // A default shader counts only with a bound texture; a slot that merely has a name gives null,
    // and the mesh is drawn as kNoName. The multipass branch below does accept a name without a
    // texture.
    return d->m_texture.texture != nullptr ? SlotName(d->m_texture) : nullptr;
  }
  if (shader->m_uiShaderType == kShaderKindMultipass) {
    return SlotName(static_cast<const ShaderMultipass*>(shader)->m_passes[0].texture);
  }
  return nullptr;
}

void MaterialSetupSkyMaterial(const ZpShader* shader) {
  const bool isDefault = shader != nullptr && shader->m_uiShaderType == kShaderKindDefault;
  const char* name = SkyTextureName(shader);
  // Skylines and clouds on a default shader return early and so miss the brightness scaling at the
  // end. A multipass skyline does not: it gets the sky planes and then the scaling as well.
  if (isDefault && IsSkylineTexture(name)) {
    SetupFog(Modules::eFogSet_Pano, true);
    GXSetChanAmbColor(GX_COLOR0A0, kSkylineAmbient);
    StageAlphaFromTexture();
    return;
  }
  if (isDefault && IsCloudTexture(name)) {
    FogOff();
    const std::uint8_t a = CloudAlphaReduction(ScatterParams());
    GXSetTevKColor(GX_KCOLOR2, GXColor{255, 255, 255, a});
    GXSetTevKAlphaSel(GX_TEVSTAGE0, kKonst2Alpha);
    // With c at zero the subtraction gives texture alpha minus K2's alpha, clamped at 0. A first
    // cloud intensity of 0.75 makes the reduction 63, so a texel alpha of 200 becomes 137 and one
    // of 50 vanishes. Thin cloud edges thus disappear first, which a multiplication would not do.
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_KONST, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    return;
  }
  if (isDefault) {
    SetupFog(Modules::eFogSet_Pano, false);
    StageAlphaFromTexture();
  } else if (shader != nullptr && shader->m_uiShaderType == kShaderKindMultipass) {
    SetupFog(Modules::eFogSet_Pano, IsSkylineTexture(name));
  } else {
    SetupFog(Modules::eFogSet_Pano, false);
  }
  const Modules::ZoneWorld* world = Modules::ZoneWorld::GetSingletonPtr();
  const std::int32_t b = world != nullptr ? world->m_fpBuildingRingLightIntensity : kFullBrightness;
  if (b < kFullBrightness) {
    // Brightness is fixed point with 256 as one: at 128 an ambient component of 200 becomes 200 *
    // 128 >> 8 = 100. Negative values count as 0, and from 256 upwards the ambient register is
    // left as it was.
    const auto scale = [b](std::uint8_t c) { return static_cast<std::uint8_t>((c * std::max(b, 0)) >> 8); };
    GXSetChanAmbColor(g_ambientChannel, GXColor{scale(gAmbColor.r), scale(gAmbColor.g), scale(gAmbColor.b), 255});
  }
}

bool IsReRenderingClouds() { return reRenderClouds; }

void SetupCloudLighting(const ZxGameCubePipeData* pipeData, const ZpMaterial* material, bool prelit,
                        bool vertexAlpha) {
  const float ambient = material != nullptr ? material->surfaceProps.ambient : 1.0f;
  const auto byte = [](float v) {
    // NaN is caught before the clamp because std::clamp would hand it through, and converting it
    // to an integer is undefined.
    return static_cast<std::uint8_t>(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f));
  };
  const float* a = pipeData->ambientLightColor;
  gAmbColor = GXColor{byte(a[0] * ambient), byte(a[1] * ambient), byte(a[2] * ambient), 255};
  GXSetNumChans(1);
  if (prelit) {
    // With lighting disabled the channel outputs its material source directly, here the vertex
    // colour, so neither lights nor the ambient register affect a pre-lit mesh.
    GXSetChanCtrl(GX_COLOR0, FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  } else {
    GXSetChanCtrl(GX_COLOR0, TRUE, GX_SRC_REG, GX_SRC_REG, pipeData->lightMask, GX_DF_CLAMP, GX_AF_NONE);
    const float diffuse = material != nullptr ? material->surfaceProps.diffuse : 1.0f;
    const ZwRGBA c = material != nullptr ? material->color : ZwRGBA{255, 255, 255, 255};
    GXSetChanMatColor(GX_COLOR0A0, GXColor{byte(c.red * diffuse), byte(c.green * diffuse), byte(c.blue * diffuse),
                                           c.alpha});
  }
  GXSetChanCtrl(GX_ALPHA0, FALSE, GX_SRC_REG, vertexAlpha ? GX_SRC_VTX : GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE,
                GX_AF_NONE);
  // Writing GX_ALPHA0 replaces the alpha of the material register and keeps its colour. It has to
  // follow the GX_COLOR0A0 write above, which would put the material's own alpha back.
  if (!vertexAlpha) GXSetChanMatColor(GX_ALPHA0, GXColor{0, 0, 0, 255});
  GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  g_diffuseChannel = GX_COLOR0A0;
  GXSetChanAmbColor(g_diffuseChannel, gAmbColor);
}

void SkyLayerDraw(ZpAtomic* atomic, ZxGameCubePipeData* pipeData, ZpMaterial* material,
                  const ZxGameCubeDisplayList& list) {
  const ZpTULMMaterialData* data = material != nullptr ? ZpTULMMaterialGetData(material) : nullptr;
  const ZpShader* shader = data != nullptr ? data->opShader : nullptr;
  const char* name = SkyTextureName(shader);
  switch (GetSkyTextureRole(name)) {
    case SkyTextureRole::kSkipped:
      return;
    case SkyTextureRole::kCloudLayer:
      // First pass: the dome ignores depth and can paint over meshes of this atomic that are
      // already drawn, and dome and bowl replace the matrix, vertex and TEV state. The mesh's list
      // therefore cannot just be called next; the atomic is dispatched afresh, and the nested call
      // for this mesh takes the path below the block.
      if (!reRenderClouds) {
        const ZwV3d camera = CurrentCameraPosition();
        MaterialRenderSkyBox(camera);
        MaterialRenderSkyBottomBowl(camera);
        // The whole atomic again; its cloud mesh draws on this flag.
        reRenderClouds = true;
        MaterialRenderDispatchGC(atomic, pipeData);
        reRenderClouds = false;
        return;
      }
      // The nested pass uses the flag up here, before the clouds are drawn.
      reRenderClouds = false;
      if (const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(pipeData->resEntry)) {
        // Lighting goes first because it writes gAmbColor, which MaterialSetupSkyMaterial reads
        // when it scales the brightness of a multipass shader.
        SetupCloudLighting(pipeData, material, (pipeData->flags & zpGEOMETRYPRELIT) != 0,
                           (vb->flags & zxGCVBPRELITALPHA) != 0);
      }
      MaterialSetupSkyMaterial(shader);
      GXSetZMode(FALSE, GX_ALWAYS, FALSE);
      CallList(list);
      FogOff();
      GXSetZMode(TRUE, GX_LEQUAL, TRUE);
      return;
    case SkyTextureRole::kNoName:
    case SkyTextureRole::kOther:
      MaterialSetupSkyMaterial(shader);
      CallList(list);
      FogOff();
      return;
  }
}

void DrawSphere() {
  if (gSphereDL == nullptr) {
    void* scratch = ::operator new(kSphereScratchBytes, kListAlignment, std::nothrow);
    if (scratch == nullptr) return;
    // GX writes the list to memory past the CPU cache, so stale cached lines over the buffer must
    // go first, or they could hide or overwrite the recorded commands.
    DCInvalidateRange(scratch, kSphereScratchBytes);
    GXBeginDisplayList(scratch, kSphereScratchBytes);
    GXDrawSphere(kSphereMajor, kSphereMinor);
    const std::uint32_t size = GXEndDisplayList();
    // GXEndDisplayList returns 0 when the commands did not fit the buffer. Otherwise the list is
    // copied into a block of its exact size, and the large scratch buffer is released in either
    // case.
    void* list = size != 0 ? ::operator new(size, kListAlignment, std::nothrow) : nullptr;
    if (list != nullptr) {
      std::memcpy(list, scratch, size);
      // The copy was made through the CPU cache, while the graphics processor reads main memory;
      // without the flush it could execute garbage.
      DCFlushRange(list, size);
      gSphereDL = list;
      gSphereSize = size;
    }
    ::operator delete(scratch, kListAlignment);
    if (gSphereDL == nullptr) return;
  }
  GXCallDisplayList(gSphereDL, gSphereSize);
}

const void* SphereDisplayList() { return gSphereDL; }
std::uint32_t SphereDisplayListSize() { return gSphereSize; }

void MaterialRenderSkyBox(const ZwV3d& camera) {
  const LightScatterParams params = ScatterParams();
  const float s = SkyDomeScale(params);
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 255});
  GXSetChanMatColor(GX_COLOR0A0, kWhite);
  LoadSkyMatrix(camera, kCameraHeightOffsetForWiiSkydome, true);
  // No depth test and no depth writes: the dome covers what is behind it, and whatever is drawn
  // later wins over it whatever its distance.
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  FogOff();
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  GXSetChanCtrl(GX_ALPHA0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetTevKColor(GX_KCOLOR0, kWhite);
  GXSetTevKColor(GX_KCOLOR1, kWhite);
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K1_A);
  GXSetNumTexGens(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetNumTevStages(2);
  // Stage 0: the lit colour doubled into REG2; stage 1: from the haze colour
  // (REG0) to the sky colour (REG1) by it.
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
  // Doubling with clamping saturates the blend once the lit value reaches 0.5, which is 30 degrees
  // above the horizon. From there up the sky colour is pure; at the horizon and below, the haze
  // colour is.
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, TRUE, GX_TEVREG2);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_C0, GX_CC_C1, GX_CC_C2, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  const auto channel = [s](float c) { return static_cast<std::uint8_t>(c * 255.0f * s); };
  GXSetTevColor(GX_TEVREG1, GXColor{channel(params.FogSkyColor[0]), channel(params.FogSkyColor[1]),
                                    channel(params.FogSkyColor[2]), 255});
  ZwRGBA haze{0, 0, 0, 255};
  if (const Modules::ZoneWorld* world = Modules::ZoneWorld::GetSingletonPtr()) {
    haze = world->mFogSettings[Modules::eFogSet_Sky].m_sFogColorFinal;
  }
  GXSetTevColor(GX_TEVREG0, GXColor{haze.red, haze.green, haze.blue, haze.alpha});
  GXLightObj light;
  GXInitLightColor(&light, kWhite);
  // Far out on -z, the light has practically one direction for the whole sphere. As normals stay
  // in local space and local -z is the zenith, the diffuse term is 1 overhead and 0 from the
  // horizon down.
  GXInitLightPos(&light, 0.0f, 0.0f, -100000.0f);
  GXInitLightAttn(&light, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f);
  GXLoadLightObjImm(&light, GX_LIGHT0);
  DrawSphere();
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
}

void MaterialRenderSkyBottomBowl(const ZwV3d& camera) {
  LoadSkyMatrix(camera, kCameraHeightOffsetForWiiSkyGeo, false);
  // The bowl ignores depth too, so it must be drawn after the dome to cover its lower part. It
  // leaves the channel and texture coordinate counts as the dome set them.
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  FogOff();
  GXSetTevKColor(GX_KCOLOR0, kWhite);
  GXSetTevColor(GX_TEVREG0, kBowlColour);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXClearVtxDesc();
  // These descriptors must match the order and types sent between GXBegin and GXEnd. Vertex
  // colours and texture coordinates are sent, but the stage outputs just the constant grey.
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  // A flat square: scaled by 1500 it spans 3000 units each way, 20 below the camera.
  const float corners[4][5] = {{-1, 0, -1, 0, 0}, {1, 0, -1, 0, 1}, {1, 0, 1, 1, 1}, {-1, 0, 1, 1, 0}};
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (const auto& c : corners) {
    GXPosition3f32(c[0], c[1], c[2]);
    GXColor4u8(255, 255, 255, 255);
    GXTexCoord2f32(c[3], c[4]);
  }
  GXEnd();
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
}

}  // namespace TULM
