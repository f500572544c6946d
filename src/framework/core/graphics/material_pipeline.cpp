/*
 * Draws plain and skinned atomics on the GameCube through two pipelines that share one lighting
 * callback. That callback loads an atomic's lights into the chip and leaves their mask and the
 * ambient colour in the pipe data; the render callbacks read both, so it has to run first. For a
 * visible mesh they set culling and alpha test, then the two colour channels, then the material's
 * shader, and call the mesh's display list. The channel choice and the cleanup function travel in
 * globals that the next mesh overwrites, so meshes must be drawn one at a time.
 */
#include "framework/core/graphics/material_pipeline.h"

#include <cmath>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/light.h"
#include "engine/core/material.h"
#include "engine/core/matrix.h"
#include "engine/core/mesh.h"
#include "engine/core/pipeline.h"
#include "engine/core/skin.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_skin.h"
#include "engine/driver/dl_texture.h"
#include "engine/driver/dl_vertex_format.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/shader_overrides.h"
#include "framework/core/graphics/shader_setups.h"
#include "framework/core/graphics/water_manager.h"
#include "framework/core/graphics/tulm_light.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/modules/movieplayer/movie_player.h"

namespace TULM {

MaterialPipelineHooks gMaterialPipelineHooks;
ZxPipeline* gspShaderPipeline_Material = nullptr;
ZxPipeline* gspShaderPipeline_SkinGeneric = nullptr;
// SetupLighting rewrites both channel ids for each mesh and swaps them when vertex colours have to
// shade the ambient light, so read them only after it has run for the mesh at hand.
GXChannelID g_diffuseChannel = GX_COLOR0A0;
GXChannelID g_ambientChannel = GX_COLOR1A1;
GXColor gAmbColor = {0, 0, 0, 255};
// The share of the ambient light that vertex colours may darken or brighten; the rest is added to
// the lit channel. At 0 the vertex colours have no effect on globally lit meshes.
float g_AmbOcclContrib = 0.5f;
// Set by SetupForRender and called by RunCleanup. It is not cleared after a mesh, so a cleanup
// function must cope with a material it was not chosen for.
MaterialRenderCleanupFunc gpMaterialRenderCleanupFunc = nullptr;

namespace {

constexpr std::uint32_t kShaderPipelinePluginID = 0xC345;
constexpr std::uint32_t kTextured = zpGEOMETRYTEXTURED | zpGEOMETRYTEXTURED2;
constexpr std::uint32_t kGeometryVertexLighting = 0x04000000;
constexpr std::uint16_t kAtomicGlobalLit = 0x0001;
constexpr std::uint8_t kEnvPassFlag = 0x02;

// Engine render-state values.
constexpr std::uint32_t kCullNone = 1, kCullBack = 2, kCullFront = 3;
constexpr std::uint32_t kAlphaLess = 2, kAlphaGreaterEqual = 7, kAlphaAlways = 8;

constexpr GXColor kWhite = {255, 255, 255, 255};
constexpr GXColor kBlack = {0, 0, 0, 255};
constexpr GXColor kGrey196 = {196, 196, 196, 255};

// One slot for each of the chip's eight lights. LIGHTING_GC_SetLight fills a slot and loads it at
// once, so the contents matter only within that call.
GXLightObj g_lightObjs[8] = {};

// Render states travel in a pointer-sized argument: the number itself is cast, and nothing is
// pointed to.
void* Value(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }
void SetState(std::int32_t state, std::uint32_t v) { _zwDlSetRenderState(state, Value(v)); }
std::uint32_t GetState(std::int32_t state) {
  std::uint32_t v = 0;
  _zwDlGetRenderState(state, &v);
  return v;
}

// A float product as a byte: truncated, NaN gives 0, the range's ends stop it.
std::uint8_t ByteOf(float v) {
  // Written as a negated test because every comparison with NaN is false: "v <= 0.0f" would let
  // NaN through to the integer cast, which is undefined for it.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
}

// The ambient values are already on the 0 to 255 scale the lighting callback stores, so 200 at
// scale 0.5 gives 100, and 200 at scale 2 stops at 255. Alpha is fixed at 255.
GXColor Scaled(const float* ambient, float scale) {
  return GXColor{ByteOf(ambient[0] * scale), ByteOf(ambient[1] * scale), ByteOf(ambient[2] * scale), 255};
}

const ZpMesh* Meshes(const ZpMeshHeader* header) {
  // The offset is in bytes, hence the char pointer; added to the header pointer itself it would
  // count in whole headers.
  return reinterpret_cast<const ZpMesh*>(reinterpret_cast<const char*>(header) + header->firstMeshOffset);
}

const ZwMatrix* WorldMatrix(ZpAtomic* atomic) {
  ZwFrame* frame = ZpAtomicGetFrame(atomic);
  return frame != nullptr ? ZwFrameGetLTM(frame) : nullptr;
}

// Material modes 0, 1 and 2 become engine states 1, 2 and 3. Any other mode gives 0, which SetCull
// takes as "leave the state alone".
std::uint32_t CullState(std::uint8_t mode) {
  switch (mode) {
    case 0: return kCullNone;
    case 1: return kCullBack;
    case 2: return kCullFront;
    default: return 0;
  }
}

void SetCull(const ZpTULMMaterialData* data) {
  // A material without plug-in data counts as mode 0 and is drawn from both sides.
  if (const std::uint32_t cull = CullState(data != nullptr ? data->uiCullingMode : 0); cull != 0)
    SetState(zwDlRSCULLMODE, cull);
}

bool HasEnvPass(const ZpShader* shader) {
  if (shader == nullptr || shader->m_uiShaderType != kShaderKindMultipass) return false;
  const auto* mp = static_cast<const ShaderMultipass*>(shader);
  // The second bound keeps the walk inside the pass array even if the stored count is larger than
  // the array.
  for (std::uint32_t p = 0; p < mp->m_uiPassCount && p < kShaderMultipassMaxPasses; ++p)
    if ((mp->m_passes[p].flags & kEnvPassFlag) != 0) return true;
  return false;
}

bool IsNoFogShader(const ZpShader* shader) {
  if (shader == nullptr || shader->m_uiShaderType != kShaderKindDefault) return false;
  const std::uint8_t blend = static_cast<const ShaderDefault*>(shader)->m_uiBlendMode;
  return blend == 1 || blend == 2;
}

void RunCleanup(ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic) {
  if (gpMaterialRenderCleanupFunc != nullptr) gpMaterialRenderCleanupFunc(material, flags, atomic);
}

void CallList(const ZxGameCubeDisplayList& list) { GXCallDisplayList(list.displayList, list.size); }

// A mesh on any layer but the sky's: fog, then the list.
void DrawWithFog(const ZxGameCubeDisplayList& list, bool noFog) {
  if (noFog) SetState(zwDlRSFOGENABLE, 0);
  else SetupFog(Modules::eFogSet_World, false);
  CallList(list);
}

bool MoviePlaying() {
  const auto* player = Framework::Modules::MoviePlayer::GetSingletonPtr();
  return player != nullptr && player->GetState() != Framework::Modules::MPS_IDLE;
}

}  // namespace

std::uint8_t ColorClamp(std::int32_t i) { return static_cast<std::uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i); }

// Truncates instead of rounding: 0.5 gives 127. NaN and anything not above zero give 0, and 1.0 or
// more gives 255, so colours summed past full brightness are capped here.
std::uint8_t Color_FloatToU8(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 1.0f) return 255;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(255.0f * x));
}

ZxPipeline* CreateMaterialPipeline() {
  return _zpDlAtomicPipelineCreate(kShaderPipelinePluginID, 0, &_zxGCAtomicDefaultInstanceCallback,
                                   &_zxGCAtomicDefaultReinstanceCallback, &LIGHTING_GC_AtomicLightingCallBack,
                                   &MaterialRenderDispatchGC);
}

// Changes the skin plug-in's own pipeline in place, so every atomic drawn with that pipeline gets
// these two callbacks. Null when the plug-in has no pipeline yet or the pipeline lacks the
// all-in-one node.
ZxPipeline* CreateSkinGenericPipeline() {
  // The skin plug-in's chip pipeline (its kind 1, the one it makes) is kept in slot 0.
  ZxPipeline* pipeline = ZpSkinGetGameCubePipeline(0);
  if (pipeline == nullptr) return nullptr;
  ZxPipelineNode* node = ZxPipelineFindNodeByName(pipeline, zxGCATOMICALLINONENAME, nullptr, nullptr);
  if (node == nullptr) return nullptr;
  ZxGameCubeAllInOneSetRenderCallBack(node, &MaterialRenderSkinDispatchGC);
  _zxGameCubeAllInOneSetLightingCallBack(node, &LIGHTING_GC_AtomicLightingCallBack);
  return pipeline;
}

ZxPipeline* ZpShaderGCGenericEngineOpen() {
  if (gspShaderPipeline_Material == nullptr) gspShaderPipeline_Material = CreateMaterialPipeline();
  return gspShaderPipeline_Material;
}

// Resetting the pointer lets a later open build a new pipeline and makes the atomic setter leave
// atomics alone meanwhile. Atomics that were given the old pipeline are not changed here and must
// not be drawn with it any more.
void ZpShaderGCGenericEngineClose() {
  if (gspShaderPipeline_Material != nullptr) _zxPipelineDestroy(gspShaderPipeline_Material);
  gspShaderPipeline_Material = nullptr;
}

// Looks the pipeline up again on each call instead of keeping an earlier result, so opening again
// after the skin plug-in has made its pipeline works.
ZxPipeline* ZpShaderGCSkinGenericEngineOpen() {
  gspShaderPipeline_SkinGeneric = CreateSkinGenericPipeline();
  return gspShaderPipeline_SkinGeneric;
}

// The skinned pipeline belongs to the skin plug-in.
void ZpShaderGCSkinGenericEngineClose() { gspShaderPipeline_SkinGeneric = nullptr; }

// Without its pipeline (the plug-in not open) an atomic keeps the one it has.
ZpAtomic* ZpShaderGCGenericAtomicSetShader(ZpAtomic* atomic) {
  return gspShaderPipeline_Material != nullptr ? ZpAtomicSetPipeline(atomic, gspShaderPipeline_Material) : atomic;
}

ZpAtomic* ZpShaderGCSkinGenericAtomicSetShader(ZpAtomic* atomic) {
  return gspShaderPipeline_SkinGeneric != nullptr ? ZpAtomicSetPipeline(atomic, gspShaderPipeline_SkinGeneric)
                                                  : atomic;
}

// Gives an atomic the game's render callback and the pipeline that suits its geometry: the skinned
// one if the geometry has a skin, otherwise the material one. An atomic without geometry also gets
// the material pipeline.
ZpAtomic* ZpShaderSetupAtomic(ZpAtomic* atomic) {
  if (atomic == nullptr) return nullptr;
  ZpAtomicSetRenderCallBack(atomic, &Mesh::AtomicCallbackRender);
  const ZpGeometry* geometry = ZpAtomicGetGeometry(atomic);
  if (geometry != nullptr && ZpSkinGeometryGetSkin(geometry) != nullptr) return ZpShaderGCSkinGenericAtomicSetShader(atomic);
  return ZpShaderGCGenericAtomicSetShader(atomic);
}

// Adds one light to the next free chip slot, counted by p->numLights and not by the caller's
// index; a ninth light is ignored. The colour must arrive already attenuated, because
// SetupLighting switches the chip's own attenuation off with GX_AF_NONE.
void LIGHTING_GC_SetLight(ZxGameCubePipeData* p, std::int32_t, const ZpLight* light, const ZwRGBAReal& colour) {
  if (light == nullptr || p->numLights < 0 || p->numLights >= 8) return;
  GXLightObj& obj = g_lightObjs[p->numLights];
  GXInitLightColor(&obj, GXColor{Color_FloatToU8(colour.red), Color_FloatToU8(colour.green),
                                 Color_FloatToU8(colour.blue), 255});
  const ZwFrame* frame = ZpLightGetFrame(light);
  const ZwMatrix* m = frame != nullptr ? ZwFrameGetLTM(const_cast<ZwFrame*>(frame)) : nullptr;
  const std::int32_t type = ZpLightGetType(light);
  if (type == zpLIGHTDIRECTIONAL) {
    const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
    ZwV3d v;
    ZwV3dTransformVector(&v, &at, &_ZwDlInvCamLTM);
    // The chip has no directional lights, so one is placed very far away, against its direction.
    // View space differs from the engine's by the signs of x and z: a point (x, y, z) becomes (-x,
    // y, -z), as in the other branch. The light stands at minus its direction, which turns the
    // signs into (x, -y, z).
    GXInitLightPos(&obj, 1.0e15f * v.x, -1.0e15f * v.y, 1.0e15f * v.z);
    GXInitLightDistAttn(&obj, 1.0e15f, 0.999f, GX_DA_OFF);
  } else {
    const ZwV3d pos = m != nullptr ? m->pos : ZwV3d{0.0f, 0.0f, 0.0f};
    ZwV3d q;
    ZwV3dTransformPoint(&q, &pos, &_ZwDlInvCamLTM);
    GXInitLightPos(&obj, -q.x, q.y, -q.z);
    GXInitLightDistAttn(&obj, 0.5f * light->radius, 0.5f, GX_DA_MEDIUM);
    // Any type that is neither directional nor point is set up as a spot. The cone angle is in
    // radians and the chip library wants degrees: 0.7854 becomes 45.
    if (type == zpLIGHTPOINT) GXInitLightAttnA(&obj, 1.0f, 0.0f, 0.0f);
    else GXInitLightSpot(&obj, ZpLightGetConeAngle(light) * 57.29578f, GX_SP_FLAT);
  }
  // Light ids are single bits, so the third light (numLights 2) loads as id 4. The same bits build
  // the mask for the channels: three lights give 7.
  GXLoadLightObjImm(&obj, static_cast<GXLightID>(1u << p->numLights));
  p->lightMask |= 1u << p->numLights;
  ++p->numLights;
}

// Collects the lights and ambient colour of one atomic into the pipe data. Ambient starts from the
// atomic's lighting context, else from the manager for a globally lit atomic, else black. An
// atomic with neither a context nor the global flag ends up with no lights and black ambient.
void* LIGHTING_GC_AtomicLightingCallBack(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  const Framework::TULMAtomicPluginData* data = Framework::TULMAtomicPlugin_GetData(atomic);
  const LightingContext* context = data != nullptr ? data->pLightingContext : nullptr;
  const bool globalLit = data != nullptr && (data->uiAtomicFlags & kAtomicGlobalLit) != 0;
  LightingManager* manager = LightingManager::GetSingletonPtr();
  ZwRGBAReal ambient{0.0f, 0.0f, 0.0f, 1.0f};
  if (context != nullptr) ambient = context->m_ambient;
  else if (globalLit && manager != nullptr) manager->GetAmbientLightingColor(ambient);
  p->lightMask = 0;
  p->numLights = 0;
  // A globally lit atomic whose context holds no light is treated as if it had no context, so it
  // still gets the sun.
  if (context == nullptr || (globalLit && context->m_LightCount == 0)) {
    if (globalLit) {
      // The sun alone, with the sky's ambient.
      if (manager != nullptr && manager->m_shadowCastingLight != nullptr)
        LIGHTING_GC_SetLight(p, 0, manager->m_shadowCastingLight, manager->m_shadowCastingLight->color);
      // Replaces the ambient colour chosen above; without a light scatter object that earlier
      // colour stays.
      if (const LightScatter* scatter = LightScatter::GetSingletonPtr()) {
        const float* c = scatter->GetParams().AmbientScale;
        ambient = ZwRGBAReal{c[0], c[1], c[2], c[3]};
      }
    }
  } else {
    ZwRGBAReal extra{0.0f, 0.0f, 0.0f, 0.0f};
    const std::uint32_t count =
        context->m_LightCount < LightingContext::kMaxLights ? context->m_LightCount : LightingContext::kMaxLights;
    for (std::uint32_t i = 0; i < count; ++i) {
      const LightingContext::LightInfo& entry = context->m_lights[i];
      ZpLight* light = entry.pLight.Get();
      // An entry whose light is gone takes no chip slot, since only LIGHTING_GC_SetLight advances
      // the count.
      if (light == nullptr) continue;
      LIGHTING_GC_SetLight(p, static_cast<std::int32_t>(i), light, entry.attenRgb);
      const TULMLightingPluginData* game = TULMLightingPlugin_GetData(light);
      if (game != nullptr && game->m_tulmLight != nullptr) {
        // Part of each light also goes into the ambient colour, so faces turned away from it are
        // not left dark. A red of 0.8 with falloff 0.5 and m_diffuseAmbient 0.25 adds 0.1.
        const float share = entry.falloff * game->m_tulmLight->m_diffuseAmbient;
        extra.red += entry.attenRgb.red * share;
        extra.green += entry.attenRgb.green * share;
        extra.blue += entry.attenRgb.blue * share;
      }
    }
    ambient.red += extra.red;
    ambient.green += extra.green;
    ambient.blue += extra.blue;
  }
  // Stored as floats from 0 to 255, not 0 to 1; Scaled depends on that.
  p->ambientLightColor[0] = Color_FloatToU8(ambient.red);
  p->ambientLightColor[1] = Color_FloatToU8(ambient.green);
  p->ambientLightColor[2] = Color_FloatToU8(ambient.blue);
  p->ambientLightColor[3] = 255.0f;
  p->ambientLight = 1;
  return atomic;
}

// Splits the light over two channels, one for the lights and one for the ambient colour. Vertex
// colours reach the chip as colour 0, which channel 0 reads, so the part that needs them must be
// on channel 0. Normally that is the lit part; with occlusion it is the ambient part, and the two
// change places.
void SetupLighting(const ZxGameCubePipeData* p, const ZpMaterial* material,
                   const Framework::TULMAtomicPluginData* atomicData, bool globalLit, bool envPass,
                   bool vertexColours, bool prelit, bool vertexAlpha) {
  GXSetNumChans(2);
  const bool available = prelit || vertexColours;
  const bool occlusion = globalLit && available && !envPass;
  g_diffuseChannel = occlusion ? GX_COLOR1A1 : GX_COLOR0A0;
  g_ambientChannel = occlusion ? GX_COLOR0A0 : GX_COLOR1A1;
  const GXChannelID diffuseColour = occlusion ? GX_COLOR1 : GX_COLOR0;
  const GXChannelID ambientColour = occlusion ? GX_COLOR0 : GX_COLOR1;
  const float a = material != nullptr ? material->surfaceProps.ambient : 1.0f;
  const float* A = p->ambientLightColor;
  const std::uint32_t mask = p->lightMask;
  const bool context = atomicData != nullptr && atomicData->pLightingContext != nullptr;
  if (occlusion) {
    GXSetChanMatColor(g_diffuseChannel, kWhite);
    // With a contribution of 0.5, a surface ambient of 1 and an ambient of 100, the lit channel
    // gets a fixed 50 and the ambient channel 100 times the vertex colour. A mid-grey vertex adds
    // about 50, so both sum to about 100; a black one leaves 50 and a white one gives 150.
    GXSetChanAmbColor(g_diffuseChannel, Scaled(A, (1.0f - g_AmbOcclContrib) * a));
    GXSetChanCtrl(diffuseColour, TRUE, GX_SRC_REG, GX_SRC_REG, mask, GX_DF_CLAMP, GX_AF_NONE);
    gAmbColor = Scaled(A, g_AmbOcclContrib * 2.0f * a);
    GXSetChanAmbColor(g_ambientChannel, gAmbColor);
    // An enabled channel with no lights puts out material times ambient, here the vertex colour
    // times gAmbColor.
    GXSetChanCtrl(ambientColour, TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  } else {
    if (available && (envPass || !context)) {
      GXSetChanMatColor(g_diffuseChannel, kGrey196);
      if (envPass) {
        // The environment pass ignores vertex colours: the lights fall on a plain grey, and the
        // black ambient adds nothing to this channel.
        GXSetChanAmbColor(g_diffuseChannel, kBlack);
        GXSetChanCtrl(diffuseColour, TRUE, GX_SRC_REG, GX_SRC_REG, mask, GX_DF_CLAMP, GX_AF_NONE);
      } else {
        // The pre-lit colour is the result.
        GXSetChanCtrl(diffuseColour, TRUE, GX_SRC_VTX, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
      }
    } else {
      // Black here because the ambient light goes through the other channel; setting it in both
      // would count it twice. Vertex colours, if there are any, tint the lights as the material.
      GXSetChanAmbColor(g_diffuseChannel, kBlack);
      if (!available) GXSetChanMatColor(g_diffuseChannel, kWhite);
      GXSetChanCtrl(diffuseColour, TRUE, GX_SRC_REG, available ? GX_SRC_VTX : GX_SRC_REG, mask, GX_DF_CLAMP,
                    GX_AF_NONE);
    }
    GXSetChanMatColor(g_ambientChannel, kWhite);
    gAmbColor = Scaled(A, a);
    GXSetChanAmbColor(g_ambientChannel, gAmbColor);
    GXSetChanCtrl(ambientColour, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  }
  // A disabled channel passes its material source straight through, so lights never change alpha:
  // it comes from the vertices or from the material register.
  GXSetChanCtrl(GX_ALPHA0, FALSE, GX_SRC_REG, vertexAlpha ? GX_SRC_VTX : GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE,
                GX_AF_NONE);
  GXSetChanCtrl(GX_ALPHA1, FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
}

// Sets the fog of one of the zone world's sets, or switches fog off from shader layer 12 up,
// without a zone world, or for a set number out of range.
void SetupFog(std::int32_t fogSet, bool skyPlanes) {
  const auto* world = Modules::ZoneWorld::GetSingletonPtr();
  if (Framework::ZpDisplayListGetCurrentShaderLayer() >= 12 || world == nullptr || fogSet < 0 ||
      fogSet >= Modules::eFogSet_MaxNumber) {
    SetState(zwDlRSFOGENABLE, 0);
    return;
  }
  const Modules::FogSetData& set = world->mFogSettings[fogSet];
  ZwRGBA colour;
  float start, stop, density;
  set.GetFinalFogValues(colour, start, stop, density);
  // The sky's planes: the distances of the zone world's sky fog set.
  if (skyPlanes) {
    // Only the distances change; colour and fog type still come from the requested set.
    const Modules::FogSetData& sky = world->mFogSettings[Modules::eFogSet_Sky];
    start = sky.m_fFogStartFinal;
    stop = sky.m_fFogStopFinal;
  }
  SetState(zwDlRSFOGENABLE, 0);
  auto* camera = static_cast<ZwCamera*>(ZwEngineInstance->currentCamera);
  const float saved = camera != nullptr ? ZwCameraGetFogDistance(camera) : 0.0f;
  _zwGameCubeRenderStateSetFarFogPlane(stop);
  // The camera's fog distance is borrowed to carry the start while the fog states are set. The old
  // value goes back only after fog is enabled, so the camera itself is left unchanged.
  if (camera != nullptr) ZwCameraSetFogDistance(camera, start);
  // Packed as alpha, red, green, blue from the top byte down: alpha 255 with 16, 32, 48 gives
  // 0xFF102030.
  SetState(zwDlRSFOGCOLOR, static_cast<std::uint32_t>(colour.alpha) << 24 | static_cast<std::uint32_t>(colour.red) << 16 |
                               static_cast<std::uint32_t>(colour.green) << 8 | colour.blue);
  SetState(zwDlRSFOGTYPE, static_cast<std::uint32_t>(set.m_eFogType));
  SetState(zwDlRSFOGENABLE, 1);
  if (camera != nullptr) ZwCameraSetFogDistance(camera, saved);
}

// Does nothing on purpose of its own: it takes the place of the previous shader's cleanup when a
// shader kind has none.
void CleanupAfterRender(ZpMaterial*, std::uint32_t, ZpAtomic*) {}

void CleanupWater(ZpMaterial* material, std::uint32_t flags, ZpAtomic* atomic) {
  ZpTULMMaterialData* data = material != nullptr ? ZpTULMMaterialGetData(material) : nullptr;
  ZpShader* shader = data != nullptr ? data->opShader : nullptr;
  // The kind is tested again because this function stays installed after its mesh and can be
  // called for a material without a water shader, or for no material.
  if (shader != nullptr && shader->m_uiShaderType == kShaderKindWater)
    ShaderWater_CleanupShader(*static_cast<ShaderWater*>(shader), material, flags, atomic);
}

// Chooses the setup by the shader's kind and installs the matching cleanup for RunCleanup. With
// the kNoMaterialShaders override it touches neither the texture stages nor the cleanup.
void SetupForRender(ZpMaterial* material, std::uint32_t geometryFlags, ZpTULMMaterialData* data, ZpAtomic* atomic) {
  ZpShader* shader = data != nullptr ? data->opShader : nullptr;
  if ((ShaderOverrides::flags & ShaderOverrides::kNoMaterialShaders) != 0) return;
  if (shader == nullptr) {
    // A material without a shader draws as a blended default one over its own
    // texture (white without one), its colour's alpha as the constant alpha.
    // Left alone, the chip kept the stages and texture of whatever was drawn
    // before it.
    if (material == nullptr) return;
    // Shared by all materials without a shader, so the texture must be written again on each call;
    // otherwise the previous material's would be drawn.
    static ShaderDefault plain;
    plain.m_texture.texture = material->texture;
    SetupDefaultShader(&plain, material, geometryFlags, atomic, material->color.alpha);
    return;
  }
  switch (shader->m_uiShaderType) {
    case kShaderKindDefault:
      SetupDefaultShader(static_cast<ShaderDefault*>(shader), material, geometryFlags, atomic);
      gpMaterialRenderCleanupFunc = &CleanupDefaultShader;
      return;
    case kShaderKindMultipass:
      SetupMultipassShader(static_cast<ShaderMultipass*>(shader), material, geometryFlags, atomic);
      gpMaterialRenderCleanupFunc = &CleanupMultipassShader;
      return;
    case kShaderKindWater:
      ShaderWater_SetupShader(*static_cast<ShaderWater*>(shader), material, geometryFlags, atomic);
      gpMaterialRenderCleanupFunc = &CleanupWater;
      return;
    default: break;
  }
  _zwDlTextureSet(nullptr, 0);
  gpMaterialRenderCleanupFunc = &CleanupAfterRender;
}

// Draws an unskinned atomic mesh by mesh; lists[m] belongs to meshes[m]. Null is returned only
// without a vertex buffer or mesh header; when there is simply nothing to draw, or a movie plays,
// the atomic is returned.
void* MaterialRenderDispatchGC(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  if (MoviePlaying()) return atomic;
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(p->resEntry);
  if (vb == nullptr || p->meshHeader == nullptr) return nullptr;
  const auto flags = static_cast<std::uint32_t>(p->flags);
  const std::uint8_t* vertexLighting =
      gMaterialPipelineHooks.vertexLighting != nullptr ? gMaterialPipelineHooks.vertexLighting(atomic) : nullptr;
  const bool vertexColours = vertexLighting != nullptr && (flags & kGeometryVertexLighting) != 0 &&
                             (ShaderOverrides::flags & ShaderOverrides::kNoMaterialShaders) == 0;
  const ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  if (p->meshHeader->numMeshes == 0 || lists[0].displayList == nullptr) return atomic;
  vb->token = _ZwDlTokenCurrent;
  const ZwMatrix* world = WorldMatrix(atomic);
  _zwDlVtxFmtSetup(_zpDlGeometryGetVtxFmt(atomic->geometry), p);
  // Must follow the format setup, because it replaces the colour array chosen there. RGBA6 packs
  // four 6-bit values into 24 bits, hence the stride of 3. The vertex cache may still hold older
  // data, so it is emptied.
  if (vertexColours) {
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA6, 0);
    GXSetArray(GX_VA_CLR0, vertexLighting, 3);
    GXInvalidateVtxCache();
  }
  _zwDlTransformSetup(world, (flags & zpGEOMETRYNORMALS) != 0 ? 1 : 0);
  bool ownAlphaTest = false;
  // The alpha test is taken over only if the caller left it at "always"; ownAlphaTest remembers
  // this, so that a test set by the caller is not reset at the end.
  if (GetState(zwDlRSALPHATESTFUNCTION) == kAlphaAlways) {
    SetState(zwDlRSALPHATESTFUNCTION, kAlphaGreaterEqual);
    _zwDlRenderStateSetZCompLoc(1);
    ownAlphaTest = true;
  }
  const Framework::TULMAtomicPluginData* atomicData = Framework::TULMAtomicPlugin_GetData(atomic);
  const bool globalLit = atomicData != nullptr && (atomicData->uiAtomicFlags & kAtomicGlobalLit) != 0;
  const bool prelit = (flags & zpGEOMETRYPRELIT) != 0;
  const bool vertexAlpha = (vb->flags & zxGCVBPRELITALPHA) != 0;
  const ZpMesh* meshes = Meshes(p->meshHeader);
  for (std::uint32_t m = 0; m < p->meshHeader->numMeshes; ++m) {
    ZpMaterial* material = meshes[m].material;
    ZpTULMMaterialData* data = material != nullptr ? ZpTULMMaterialGetData(material) : nullptr;
    const std::uint16_t materialFlags = data != nullptr ? data->uiFlags : 0;
    if (material != nullptr && (materialFlags & kMaterialPartHidden) == 0) {
      SetCull(data);
      const bool alphaTest = (materialFlags & kMaterialAlphaTest) != 0;
      if (alphaTest) {
        // Depth must be compared after texturing here: compared earlier, pixels the alpha test
        // then cuts would already have written depth and left invisible holes. With a reference of
        // 128, alpha 129 and up is drawn.
        _zwDlRenderStateSetZCompLoc(0);
        GXSetAlphaCompare(GX_GREATER, data->uiAlphaTestRef, GX_AOP_AND, GX_ALWAYS, 0);
      } else {
        _zwDlRenderStateSetZCompLoc(1);
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
      }
      const ZpShader* shader = data != nullptr ? data->opShader : nullptr;
      // Comes before the shader setup, so that the channel globals and gAmbColor already describe
      // this mesh when the setup runs.
      SetupLighting(p, material, atomicData, globalLit, HasEnvPass(shader), vertexColours, prelit, vertexAlpha);
      SetupForRender(material, flags, data, atomic);
      // On layer 0 the hook, if there is one, draws the mesh itself, and no fog is set here.
      if (Framework::ZpDisplayListGetCurrentShaderLayer() == 0 && gMaterialPipelineHooks.skyLayerDraw != nullptr)
        gMaterialPipelineHooks.skyLayerDraw(atomic, p, material, lists[m]);
      else
        DrawWithFog(lists[m], IsNoFogShader(shader));
      if (alphaTest && ownAlphaTest) {
        if ((materialFlags & kMaterialTwoPassAlpha) != 0) {
          // The second pass draws what the first cut, without writing depth.
          SetState(zwDlRSALPHATESTFUNCTIONREF, data->uiAlphaTestRef);
          SetState(zwDlRSALPHATESTFUNCTION, kAlphaLess);
          // If the faint edge pixels wrote depth, they would hide whatever is drawn behind them
          // later.
          SetState(zwDlRSZWRITEENABLE, 0);
          CallList(lists[m]);
          SetState(zwDlRSZWRITEENABLE, 1);
          SetState(zwDlRSALPHATESTFUNCTION, kAlphaGreaterEqual);
          SetState(zwDlRSALPHATESTFUNCTIONREF, 0);
        }
        _zwDlRenderStateSetZCompLoc(1);
        SetState(zwDlRSALPHATESTFUNCTION, kAlphaAlways);
      }
    }
    RunCleanup(material, flags, atomic);
  }
  // Leaves culling off, so the last mesh's mode does not carry over to what is drawn next.
  SetState(zwDlRSCULLMODE, kCullNone);
  if (ownAlphaTest) {
    SetState(zwDlRSALPHATESTFUNCTION, kAlphaAlways);
    SetState(zwDlRSALPHATESTFUNCTIONREF, 0);
  }
  return atomic;
}

// The skinned counterpart of MaterialRenderDispatchGC. It also returns null when the geometry has
// no skin, and it alpha-tests all its meshes instead of only the flagged ones.
void* MaterialRenderSkinDispatchGC(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  if (MoviePlaying()) return atomic;
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(p->resEntry);
  ZpSkin* skin = ZpSkinGeometryGetSkin(atomic->geometry);
  if (vb == nullptr || p->meshHeader == nullptr || skin == nullptr) return nullptr;
  const auto flags = static_cast<std::uint32_t>(p->flags);
  const ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  if (p->meshHeader->numMeshes == 0 || lists[0].displayList == nullptr) return atomic;
  vb->token = _ZwDlTokenCurrent;
  const bool normals = (flags & zpGEOMETRYNORMALS) != 0;
  _zwDlVtxFmtSetup(_zpDlGeometryGetVtxFmt(atomic->geometry), p);
  // Vertices blended on the processor are in the atomic's space; on the chip
  // each carries its bone's matrix slot.
  const bool chip = _zwDlSkinIsChipSkinned(skin);
  if (chip) GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
  else _zwDlTransformSetup(WorldMatrix(atomic), normals ? 1 : 0);
  const bool split = skin->skinSplitData.numMeshes > 0 && skin->skinSplitData.meshRLECount != nullptr;
  // An unsplit skin uses one palette for all its meshes, so it is loaded once, before the loop. A
  // split skin has a palette for each mesh, loaded just before that mesh's list.
  if (chip && !split) {
    for (std::int32_t i = 0; i < skin->numUsedBones && i < static_cast<std::int32_t>(zwDlSKINMAXPALETTE); ++i)
      _zpSkinLoadMatrix(&_zpSkinGlobals.matrixCache[skin->usedBoneList[i]], 3u * static_cast<std::uint32_t>(i),
                        normals);
  }
  const bool vertexAlpha = (vb->flags & zxGCVBPRELITALPHA) != 0;
  // Geometry without texture coordinates draws nothing here.
  if ((flags & kTextured) != 0) {
    const ZpMesh* meshes = Meshes(p->meshHeader);
    for (std::uint32_t m = 0; m < p->meshHeader->numMeshes; ++m) {
      ZpMaterial* material = meshes[m].material;
      ZpTULMMaterialData* data = material != nullptr ? ZpTULMMaterialGetData(material) : nullptr;
      if (material == nullptr || (data != nullptr && (data->uiFlags & kMaterialPartHidden) != 0)) continue;
      SetCull(data);
      _zwDlRenderStateSetZCompLoc(0);
      SetState(zwDlRSALPHATESTFUNCTION, kAlphaGreaterEqual);
      // A reference of 0 lets every pixel pass, so a material without plug-in data is drawn whole.
      SetState(zwDlRSALPHATESTFUNCTIONREF, data != nullptr ? data->uiAlphaTestRef : 0);
      // Global light, environment pass and vertex lighting are passed as false, so skinned meshes
      // never use the occlusion split.
      SetupLighting(p, material, Framework::TULMAtomicPlugin_GetData(atomic), false, false, false,
                    (flags & zpGEOMETRYPRELIT) != 0, vertexAlpha);
      SetupForRender(material, flags, data, atomic);
      if (chip && split) _zpSkinLoadMatrixPalette(skin, m, normals);
      // The chip reads display lists in 32-byte blocks, so a list that does not start on such a
      // boundary is skipped.
      if ((reinterpret_cast<std::uintptr_t>(lists[m].displayList) & 31) == 0) CallList(lists[m]);
      // Undone after each mesh, before its cleanup, so the alpha test does not leak into later
      // drawing.
      _zwDlRenderStateSetZCompLoc(1);
      SetState(zwDlRSALPHATESTFUNCTION, kAlphaAlways);
      RunCleanup(material, flags, atomic);
    }
  }
  SetState(zwDlRSCULLMODE, kCullNone);
  return atomic;
}

}  // namespace TULM
