/*
 * Draws a textured quad on the ground for spot shadows submitted under an entity's bones.
 * Selecting a camera makes SubmitBegin empty the current context and step to the next one, after
 * which a callback holding that context's index joins the camera's display list. SubmitShadow then
 * takes a Shadow from a fixed pool, places it with a Havok ray and links it into the current
 * context, whose list 0 Render later draws. The one `next` link threads both the free list and the
 * context lists, so a shadow may be on only one of them at a time.
 */
#include "framework/core/graphics/shadow_manager.h"

#include <cmath>

#include "console/gx.h"
#include "console/mtx.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "engine/core/material_effects.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/render.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Graphics {

namespace {

// The shadow probe's collision class and filter flags.
constexpr unsigned int kProbeLayer = 2;
constexpr unsigned int kProbeFlags = 0x80000000u;
// The ray starts this far above the bone, so a bone slightly below the floor still finds it.
constexpr float kRaise = 0.5f;
constexpr float kGroundLift = 0.05f;
constexpr float kFadeRate = 0.05f;
// Cosine of about 26 degrees, the largest tilt between surface and bone up axis at which the quad
// follows the surface.
constexpr float kUprightDot = 0.9f;
constexpr float kTiny = 0.00001f;

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Scale(const ZwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const ZwV3d& a) { return std::sqrt(Dot(a, a)); }
ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Down, bent away from the lights that light the entity.
ZwV3d LightDirection(const TULM::Framework::Entity* entity, const ZwV3d& p) {
  ZwV3d sum{0.0f, -1.0f, 0.0f};
  int contributing = 0;
  const LightingContext* lights = entity != nullptr ? entity->GetLightingContext() : nullptr;
  for (std::uint32_t i = 0; lights != nullptr && i < lights->m_LightCount; ++i) {
    const ZpLight* light = lights->m_lights[i].pLight.Get();
    if (light == nullptr) continue;
    const ZwRGBAReal& c = *ZpLightGetColor(light);
    // A white light gives about 0.2, so one light bends the shadow only slightly from the
    // vertical.
    const float w = 0.2f * 0.333f * (c.red + c.green + c.blue);
    ZwFrame* frame = ZpLightGetFrame(light);
    if (frame == nullptr) continue;
    const ZwMatrix* ltm = ZwFrameGetLTM(frame);
    if (ZpLightGetType(light) == zpLIGHTDIRECTIONAL) {
      sum = {sum.x + w * ltm->at.x, sum.y + w * ltm->at.y, sum.z + w * ltm->at.z};
      ++contributing;
      continue;
    }
    if (ZpLightGetType(light) < zpLIGHTPOINT) continue;
    const ZwV3d away = Sub(p, ltm->pos);
    const float d = Length(away);
    // Skipping lights within one unit also keeps the divisions below away from zero.
    if (d <= 1.0f) continue;
    // `away` has length d, so the push has length 5w / d: at 5 units a point light counts as much
    // as a directional one of the same colour.
    const ZwV3d add = Scale(away, w * 5.0f / d / d);
    sum = {sum.x + add.x, sum.y + add.y, sum.z + add.z};
    ++contributing;
  }
  return Scale(sum, 1.0f / static_cast<float>(1 + contributing));
}

// An engine render state through the driver (engine numbering).
void SetState(std::int32_t state, std::uint32_t value) {
  _zwDlSetRenderState(state, reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
}
constexpr std::uint32_t kCullNone = 1;

}  // namespace

// List 0 is kept in runs of equal texture: a new shadow goes in front of the first one sharing its
// texture. With textures A, B in the list, another B gives A, B, B. Without a match, or for other
// types, it becomes the head.
void ShadowManager::ShadowContext::Insert(Shadow* shadow, int type) {
  ++n;
  if (type == 0) {
    for (Shadow** link = &phead[0]; *link != nullptr; link = &(*link)->next) {
      if ((*link)->ptexture != shadow->ptexture) continue;
      shadow->next = *link;
      *link = shadow;
      return;
    }
  }
  shadow->next = phead[type];
  phead[type] = shadow;
}

void ShadowManager::ShadowContext::Cleanup(ShadowManager& manager) {
  for (Shadow*& head : phead) {
    while (Shadow* s = head) {
      // The head must move on before Free, because the free list reuses the same `next` link.
      head = s->next;
      manager.Free(s);
    }
  }
  n = 0;
}

ShadowManager::ShadowManager(ShadowCollisionProvider* provider) : pscp(provider) {
  _zwMatrixSetIdentity(&v2w);
  // The shadow camera exists for projected shadows, which this platform does not draw.
  if (ZwEngineInstance != nullptr && ZwEngineInstance->status >= zwENGINESTATUSOPENED) {
    pshadow_camera = ZwCameraCreate();
    pshadow_frame = ZwFrameCreate();
    if (pshadow_camera != nullptr && pshadow_frame != nullptr) ZwCameraSetFrame(pshadow_camera, pshadow_frame);
    pshadow_list = ZpShaderCreateDisplayList();
    if (pshadow_camera != nullptr && pshadow_list != nullptr)
      ZpDisplayListSetCameraDisplayList(pshadow_camera, pshadow_list);
  }
  // Passing every pool entry through Free builds the free list that NewShadow takes from; the
  // message link follows, once the pool is ready.
  for (Shadow& s : pool) Free(&s);
  LinkMsg(PXD::iMsgCameraSelected);
}

ShadowManager::~ShadowManager() {
  // Unlinked first, so no camera message can start a submission while the camera and lists are
  // being torn down.
  UnLinkMsg(PXD::iMsgCameraSelected);
  if (pshadow_camera != nullptr) {
    ZpDisplayListSetCameraDisplayList(pshadow_camera, nullptr);
    ZwCameraSetFrame(pshadow_camera, nullptr);
    ZwCameraDestroy(pshadow_camera);
  }
  if (pshadow_list != nullptr) ZpDisplayListDestroy(pshadow_list);
  if (pshadow_frame != nullptr) ZwFrameDestroy(pshadow_frame);
}

void ShadowManager::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgCameraSelected)) return;
  auto* camera = static_cast<ZwCamera*>(msg.pData);
  // Must come before the callback is added, since it changes `icontext`, the index the callback
  // carries in its user pointer.
  SubmitBegin(camera);
  if (ZpDisplayList* list = camera != nullptr ? ZpDisplayListGetCameraDisplayList(camera) : nullptr)
    ZpDisplayListAddElement(list, reinterpret_cast<void*>(static_cast<std::intptr_t>(icontext)), &RenderCB, nullptr,
                            kRenderLayer, 0);
}

void ShadowManager::SubmitBegin(ZwCamera* camera) {
  // The context filled for the previous camera is emptied here, so its callback must have run by
  // now; run later, it would find an empty list and draw nothing.
  if ((context_pop & (1u << icontext)) != 0) {
    contexts[icontext].Cleanup(*this);
    context_pop &= ~(1u << icontext);
    if (context_pop == 0) ivertpool = 0;
  }
  icontext = icontext == kNumContexts - 1 ? 0 : icontext + 1;
  pCamera = camera;
  context_pop |= 1u << icontext;
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  if (frame != nullptr) {
    v2w = *ZwFrameGetLTM(frame);
  } else {
    _zwMatrixSetIdentity(&v2w);
  }
}

// When the pool is empty, a shadow can be taken from the head of a list numbered below `list`, if
// its weight is strictly smaller. A request for list 0 therefore never displaces another and gets
// null. The caller must fill in every field it relies on, as old contents remain.
ShadowManager::Shadow* ShadowManager::NewShadow(float weight, int list) {
  if (Shadow* s = pfree) {
    pfree = s->next;
    return s;
  }
  for (ShadowContext& c : contexts) {
    for (int l = 0; l < list; ++l) {
      Shadow* s = c.phead[l];
      if (s == nullptr || !(s->weight < weight)) continue;
      c.phead[l] = s->next;
      --c.n;
      return s;
    }
  }
  return nullptr;
}

int ShadowManager::GetNumFree() const {
  int n = 0;
  for (const Shadow* s = pfree; s != nullptr; s = s->next) ++n;
  return n;
}

// Builds a unit frame whose `at` runs along the direction and whose `up` is the part of the
// reference at right angles to it. Direction (0,-1,0) with reference (0,0,1) gives right (1,0,0)
// and up (0,0,1), a quad lying flat and turned with the bone. `pos` is left alone, so callers may
// set it before or after.
void ShadowManager::BuildMatrix(ZwMatrix& mtx, ZwV3d direction, const ZwV3d& reference) {
  float length = Length(direction);
  if (length < kTiny) {
    direction = {0.0f, -1.0f, 0.0f};
    length = 1.0f;
  }
  ZwV3d side = Cross(direction, reference);
  const float sideLength = Length(side);
  // A reference parallel to the direction gives no side vector, so the x axis stands in.
  side = sideLength < kTiny ? ZwV3d{1.0f, 0.0f, 0.0f} : Scale(side, 1.0f / sideLength);
  const ZwV3d up = Cross(side, direction);
  mtx.right = Scale(side, -1.0f);
  mtx.up = Scale(up, 1.0f / length);
  mtx.at = Scale(direction, 1.0f / length);
}

void ShadowManager::SubmitShadow(TULM::Framework::Entity* entity, const ShadowInfo& info,
                                 const TULM::Framework::BoneInfo& bone) {
  if (entity == nullptr || pCamera == nullptr) return;
  ZwMatrix boneMatrix;
  entity->GetWorldToBoneMatrix(bone, boneMatrix);
  ZwV3d p = boneMatrix.pos;
  // Distance to the camera scaled by the view window, so a wider view drops shadows at a shorter
  // range.
  const float s = pCamera->viewWindow.x * Length(Sub(p, v2w.pos));
  if (s >= kMaxScreenMeasure) return;
  // Positive after the test above and larger for nearer shadows; it serves as the weight NewShadow
  // compares.
  const float fade = kFadeRate * (kMaxScreenMeasure - s);
  p.y += kRaise;
  const ZwV3d dir = info.type == 0 || info.type == 1 ? ZwV3d{0.0f, -1.0f, 0.0f} : LightDirection(entity, p);
  if (info.ptexture == nullptr) return;
  Shadow* shadow = NewShadow(fade, 0);
  if (shadow == nullptr) return;
  shadow->weight = fade;
  shadow->pentity = entity;
  shadow->ptexture = info.ptexture;
  shadow->alpha = info.opacity;
  shadow->dx = info.width * 0.5f;
  shadow->dy = info.length * 0.5f;
  shadow->dz = info.height;
  _zwMatrixSetIdentity(&shadow->mtx);
  BuildMatrix(shadow->mtx, dir, boneMatrix.at);
  shadow->mtx.pos = p;
  if (info.type == 0 || info.type == 1) {
    bool hit = false;
    Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
    if (hkWorld* world = physics != nullptr ? physics->mp_World : nullptr) {
      const ZwV3d to{p.x, p.y - info.height, p.z};
      Havok::FilteredWorldRayCastInput input(p, to, kProbeLayer, kProbeFlags, nullptr, 0);
      input.m_enableShapeCollectionFilter = true;
      hkClosestRayHitCollector collector;
      world->castRay(input, collector);
      if (collector.hasHit() && (pscp == nullptr || pscp->Accept(collector.getHit()))) {
        const hkWorldRayCastOutput& h = collector.getHit();
        hit = true;
        // The fraction runs from 0 at the ray's start to 1 at its end. With height 2 and fraction
        // 0.25 the quad lands 0.5 below p and keeps 75 percent of its opacity.
        shadow->mtx.pos = {p.x, p.y - info.height * h.m_hitFraction, p.z};
        shadow->alpha *= 1.0f - h.m_hitFraction;
        ZwV3d upAxis = boneMatrix.up;
        const float upLength = Length(upAxis);
        if (upLength > 0.0f) upAxis = Scale(upAxis, 1.0f / upLength);
        const ZwV3d normal{h.m_normal(0), h.m_normal(1), h.m_normal(2)};
        // On steeper surfaces the frame built earlier stays, facing straight down.
        if (Dot(normal, upAxis) >= kUprightDot) BuildMatrix(shadow->mtx, Scale(normal, -1.0f), boneMatrix.at);
        shadow->mtx.pos.y += kGroundLift;
      }
    }
    // Without an accepted hit the quad sits at the entity's own height, with its opacity
    // unreduced.
    if (!hit) shadow->mtx.pos.y = entity->GetPosition().y + kGroundLift;
  } else if (info.type != 2) {
    Free(shadow);
    return;
  }
  if (shadow->alpha > kMinAlpha) {
    contexts[icontext].Insert(shadow, info.type);
  } else {
    // A shadow that isn't inserted must go back to the pool here, as no context would ever release
    // it.
    Free(shadow);
  }
}

int ShadowManager::RenderCB(void* userData) {
  if (ShadowManager* manager = GetSingletonPtr())
    manager->Render(static_cast<int>(reinterpret_cast<std::intptr_t>(userData)));
  return 1;
}

void ShadowManager::Render(int context) {
  if (context < 0 || context >= kNumContexts || contexts[context].phead[0] == nullptr) return;
  // Fog off; then the spot shadows (foot and projected shadows draw nothing
  // here). States go through the driver, so its cache stays true.
  std::uint32_t fogWas = 0;
  _zwDlGetRenderState(zwDlRSFOGENABLE, &fogWas);
  SetState(zwDlRSFOGENABLE, 0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumTevStages(1);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  SetState(zwDlRSCULLMODE, kCullNone);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  // Multiplies texture alpha by vertex alpha; the 136 sent with each corner scales it to about 53
  // percent.
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  SetState(zwDlRSSRCBLEND, zwBLENDSRCALPHA);
  SetState(zwDlRSDESTBLEND, zwBLENDINVSRCALPHA);
  SetState(zwDlRSALPHATESTFUNCTION, GX_GREATER + 1);
  SetState(zwDlRSALPHATESTFUNCTIONREF, 0);
  _zwDlRenderStateSetZCompLoc(0);
  SetState(zwDlRSZTESTENABLE, 1);
  // Shadows are tested against the scene's depth but leave none of their own, so overlapping quads
  // don't cut each other out.
  SetState(zwDlRSZWRITEENABLE, 0);
  for (const Shadow* s = contexts[context].phead[0]; s != nullptr; s = s->next) {
    // Model-view: the shadow's frame, then the camera's view, x and z negated
    // into the chip's eye space.
    ZwMatrix mv;
    ZwMatrixMultiply(&mv, &s->mtx, &_ZwDlInvCamLTM);
    // The engine matrix holds its axes and position as rows, while GX wants them as columns, so
    // m[r][c] takes component r of vector c. For example, m[0][3] is -mv.pos.x.
    const ZwV3d* rows[4] = {&mv.right, &mv.up, &mv.at, &mv.pos};
    Mtx m;
    for (int r = 0; r < 3; ++r) {
      const float sign = r == 1 ? 1.0f : -1.0f;
      for (int c = 0; c < 4; ++c) {
        const ZwV3d& v = *rows[c];
        m[r][c] = sign * (r == 0 ? v.x : r == 1 ? v.y : v.z);
      }
    }
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    _zwDlTextureSet(s->ptexture, 0);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
    // Each corner is x, y, u, v in the shadow's own plane, in strip order; dx and dy are half
    // sizes, so the quad is centred on the frame's position.
    const float corners[4][4] = {{-s->dx, -s->dy, 0, 0}, {s->dx, -s->dy, 1, 0}, {-s->dx, s->dy, 0, 1}, {s->dx, s->dy, 1, 1}};
    for (const auto& v : corners) {
      GXPosition3f32(v[0], v[1], 0.0f);
      GXColor4u8(255, 255, 255, 136);
      GXTexCoord2f32(v[2], v[3]);
    }
    GXEnd();
  }
  // Only fog gets its earlier value back. Depth writes are simply switched on, and the blend, cull
  // and alpha test states stay as set above.
  SetState(zwDlRSZWRITEENABLE, 1);
  SetState(zwDlRSFOGENABLE, fogWas);
}

}  // namespace TULM::Graphics
