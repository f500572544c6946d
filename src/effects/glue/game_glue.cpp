// The effects library's game glue: frame flags, render contexts and the
// draw-list hooks, submission, entity and camera math.
#include "effects/glue/game_glue.h"

#include <cmath>
#include <cstring>
#include <new>

#include "animation/animation.h"
#include "effects/core/vec3.h"
#include "effects/core/vfx_manager.h"
#include "effects/decals/decal_manager.h"
#include "effects/gx/render_glue.h"
#include "effects/shapes/shape_manager.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "engine/core/matrix.h"
#include "framework/core/animated_entity.h"
#include "framework/core/camera_manager.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/light_helper.h"
#include "framework/core/render.h"
#include "framework/core/scene_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/vfx/vfx_behaviours.h"
#include "foundation/safe_ptr.h"

namespace TULM::Fulgor {

// Connects the effects library to the engine's cameras, draw lists, entities and lights.
// RenderCtxSet::Update rebuilds one context per viewport camera and hooks the VFX callbacks into
// that camera's display list. When the list runs, VFX_First_CallBack publishes the context's
// camera, list, player and location in file-level variables, the submission code reads the list
// from there, and VFX_Last_CallBack clears them again. Matrices are held as float[4][4] with the
// axes in rows 0 to 2 and the position in row 3; the entity and camera helpers build on the
// converters for that layout. Lights and spawned effect entities are wrapped at the end.
RenderCtxSet render_contexts;
// Indexed by bits 8 to 10 of a submission key; the screen table below uses bits 8 and 9 only.
// SFX_DisplayList_LayerOfKey does the lookup.
const int fx_dl_layers[8] = {9, 10, 8, 9, 14, 0, 6, 3};
const int screen_dl_layers[4] = {11, 12, 3, 3};

namespace {

bool s_inFrame = false;
bool s_inIgc = false;
const ZwCamera* s_mainCamera = nullptr;
// Unlike s_mainCamera, which stays until it is set again, this and the next three hold values only
// between the first and last callbacks of a list. SFX_SetCurrentDisplayList can also set the list
// by hand.
ZwCamera* g_pCamera = nullptr;
TULM::ZpDisplayList* g_pDisplayList = nullptr;
int g_playerID = -1;
std::uint32_t g_location = 0;
FoggerHook s_foggerHook = nullptr;
int nlights = 0;

}  // namespace

void SFX_NewFrame(bool inCinematic) {
  s_inFrame = true;
  s_inIgc = inCinematic;
}
void SFX_EndFrame() {
  s_inFrame = false;
  s_inIgc = false;
}
bool SFX_InIgc() { return s_inIgc; }
bool SFX_IsInFrame() { return s_inFrame; }
void SFX_SetMainCamera(const ZwCamera* camera) { s_mainCamera = camera; }
const ZwCamera* SFX_GetMainCamera() { return s_mainCamera; }

// ---- matrices ----

void Mat44Identity(float (&m)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

void Mat44Copy(float (&out)[4][4], const float (&m)[4][4]) { std::memcpy(out, m, sizeof out); }

void Mat44Mul(float (&out)[4][4], const float (&a)[4][4], const float (&b)[4][4]) {
  // The product is built in a temporary so that out may be the same array as a or b. With
  // positions in row 3, the result applies a first and then b.
  float t[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
  Mat44Copy(out, t);
}

void SFX_ConvertZwMatrixToMat44flt(float (&out)[4][4], const ZwMatrixTag& m) {
  const ZwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
  for (int r = 0; r < 4; ++r) {
    out[r][0] = rows[r]->x;
    out[r][1] = rows[r]->y;
    out[r][2] = rows[r]->z;
    // The engine matrix has no fourth column, so it is filled in here: 0 for the three axes, 1 for
    // the position.
    out[r][3] = r == 3 ? 1.0f : 0.0f;
  }
}

void SFX_ConvertMat44fltToZwMatrix(ZwMatrixTag& out, const float (&m)[4][4]) {
  ZwV3d* rows[4] = {&out.right, &out.up, &out.at, &out.pos};
  for (int r = 0; r < 4; ++r) *rows[r] = ZwV3d{m[r][0], m[r][1], m[r][2]};
  // The fourth column of m is dropped, so only affine matrices survive the trip. Callers pass a
  // fresh local matrix, hence the flags and padding are written too.
  out.flags = 0;
  out.pad1 = out.pad2 = 0.0f;
  out.pad3 = 1.0f;
}

// ---- render contexts ----

std::uint32_t GetLocationByPlayerID(int playerID) {
  // Location 0 stands for every failure: no player manager, a negative ID, no such player, or a
  // player that is not an entity.
  auto* players = TULM::Framework::PlayerManager::GetSingletonPtr();
  if (players == nullptr || playerID < 0) return 0;
  TULM::Framework::BasePlayer* player = players->GetPlayer(playerID);
  if (player == nullptr) return 0;
  void* entity = nullptr;
  if (!player->QueryInterface(TULM::Framework::Entity::kClassId, entity) || entity == nullptr) return 0;
  return static_cast<TULM::Framework::Entity*>(entity)->GetEmitterLocation();
}

int RenderCtxSet::Add(ZwCamera* camera, int playerID) {
  // Returns the slot's index, or -1 without touching the set when there is no camera or no room
  // left.
  if (camera == nullptr || nctx >= kMaxContexts) return -1;
  RenderCtx& c = ctx[nctx];
  c.pCamera = camera;
  c.pDisplayList = TULM::ZpDisplayListGetCameraDisplayList(camera);
  c.playerID = playerID;
  c.location = GetLocationByPlayerID(playerID);
  SFX_RenderCtx_GetView2World(camera, c.v2w);
  // The callbacks keep the address of this slot, so the slot must stay in place and unchanged
  // until the list has run. Player -1 gets the reduced set of callbacks.
  if (c.pDisplayList != nullptr) SetDLCallbacks(c.pDisplayList, &c, playerID != -1);
  return nctx++;
}

void RenderCtxSet::Update() {
  // Slots are refilled from the start, so each context holds a snapshot of the camera's matrix and
  // the player's location taken at this call.
  nctx = 0;
  auto* cameras = TULM::Framework::CameraManager::GetSingletonPtr();
  if (cameras != nullptr && TULM::Framework::PlayerManager::GetSingletonPtr() != nullptr &&
      cameras->GetNumViewports() > 0) {
    for (unsigned i = 0; i < cameras->GetNumViewports(); ++i) {
      if (ZwCamera* camera = cameras->GetViewportCamera(i))
        Add(camera, static_cast<int>(TULM::Framework::CameraManager::PlayerIDFromViewportID(i)));
    }
    // With viewports present the fallback below is not tried, even if none of them had a camera.
    return;
  }
  if (ZwCamera* camera = PXD::MainLoop::Render::GetCamera()) {
    Add(camera, -1);
    // Add has just registered the callbacks; this removes them again except for the pair on layer
    // 0, which ClearDLCallbacks leaves alone. The slot is 0 because nctx was reset above.
    if (ctx[0].pDisplayList != nullptr) ClearDLCallbacks(ctx[0].pDisplayList);
  }
}

void SetDLCallbacks(TULM::ZpDisplayList* list, RenderCtx* c, bool full) {
  using namespace TULM;
  // Layer 0 has its own first and last pair, so the current camera and list are set and cleared
  // around it alone. A second pair opens before layer 3 and closes after layer 14 for the
  // remaining work.
  ZpDisplayListSetLayerPreExecuteCallback(list, 0, &VFX_First_CallBack, c, 1);
  ZpDisplayListSetLayerPostExecuteCallback(list, 0, &VFX_Last_CallBack, c, 1);
  ZpDisplayListSetLayerPreExecuteCallback(list, 3, &VFX_First_CallBack, c, 0);
  ZpDisplayListSetLayerPostExecuteCallback(list, 3, &VFX_PreOpaque_CallBack, c, 0);
  // Without the full set, the decals, the fog and the two later post stages are not run for this
  // list.
  if (full) {
    ZpDisplayListSetLayerPostExecuteCallback(list, 8, &VFX_PreSortedAlpha_CallBack, c, 0);
    ZpDisplayListSetLayerPreExecuteCallback(list, 10, &VFX_Fog_CallBack, c, 0);
    ZpDisplayListSetLayerPostExecuteCallback(list, 11, &VFX_Post_CallBack, c, 0);
    ZpDisplayListSetLayerPostExecuteCallback(list, 12, &VFX_PostPosts_CallBack, c, 0);
  }
  ZpDisplayListSetLayerPreExecuteCallback(list, 14, &VFX_ScreenEffects_CallBack, c, 0);
  ZpDisplayListSetLayerPostExecuteCallback(list, 14, &VFX_Last_CallBack, c, 0);
}

void ClearDLCallbacks(TULM::ZpDisplayList* list) {
  using namespace TULM;
  for (unsigned layer : {3u, 8u, 10u, 11u, 12u, 14u}) {
    ZpDisplayListSetLayerPreExecuteCallback(list, layer, nullptr, nullptr, 0);
    ZpDisplayListSetLayerPostExecuteCallback(list, layer, nullptr, nullptr, 0);
  }
}

ZwCamera* SFX_GetCurrentCamera() { return g_pCamera; }
TULM::ZpDisplayList* SFX_GetCurrentDisplayList() { return g_pDisplayList; }
void SFX_SetCurrentDisplayList(TULM::ZpDisplayList* list) { g_pDisplayList = list; }
int SFX_GetCurrentPlayerID() { return g_playerID; }
std::uint32_t SFX_GetCurrentLocation() { return g_location; }

int VFX_First_CallBack(unsigned, void* data) {
  auto* c = static_cast<RenderCtx*>(data);
  // The current state is published before Glue_Start, so code it reaches can already ask for the
  // camera and list.
  g_pCamera = c->pCamera;
  g_pDisplayList = c->pDisplayList;
  g_playerID = c->playerID;
  g_location = c->location;
  Glue_Start(c->pCamera);
  return 1;
}

int VFX_PreOpaque_CallBack(unsigned, void* data) {
  // The second argument tells the three post stages apart: -1 here after layer 3, 0 after layer 11
  // and 1 after layer 12.
  Glue_Post(static_cast<RenderCtx*>(data)->pCamera, -1);
  return 1;
}

int VFX_Fog_CallBack(unsigned, void* data) {
  ZwCamera* camera = static_cast<RenderCtx*>(data)->pCamera;
  // The fogger hook runs first, so whatever it sets up for this camera is in place when Glue_Fog
  // starts.
  CollectFoggers(camera);
  Glue_Fog(camera);
  return 1;
}

int VFX_PreSortedAlpha_CallBack(unsigned, void*) {
  if (DecalManager* decals = DecalManager::GetSingletonPtr()) decals->Render();
  return 1;
}

int VFX_Post_CallBack(unsigned, void* data) {
  Glue_Post(static_cast<RenderCtx*>(data)->pCamera, 0);
  return 1;
}

int VFX_PostPosts_CallBack(unsigned, void* data) {
  ZwCamera* camera = static_cast<RenderCtx*>(data)->pCamera;
  Glue_Post(camera, 1);
  if (VFXManager::ScreenFXCallback fn = VFXManager::GetScreenFXRender()) fn(camera);
  return 1;
}

int VFX_ScreenEffects_CallBack(unsigned, void* data) {
  // The published camera is preferred; the context's own camera serves when none is current.
  if (VFXManager::ScreenFXCallback fn = VFXManager::GetScreenFadeFXRender())
    fn(g_pCamera != nullptr ? g_pCamera : static_cast<RenderCtx*>(data)->pCamera);
  return 1;
}

int VFX_Last_CallBack(unsigned, void*) {
  // Glue_Finish must come before the reset, while the camera and list are still current.
  // Afterwards submissions are refused until a list is set again.
  Glue_Finish();
  g_pCamera = nullptr;
  g_pDisplayList = nullptr;
  g_playerID = -1;
  g_location = 0;
  return 1;
}

int SFX_DisplayList_LayerOfKey(std::uint32_t key, float bias, float depth, float* sortDepth) {
  int layer;
  float d = depth;
  // The screen bit 0x1000 is tested first and wins if 0x8000 is set as well. Both cases leave the
  // depth unbiased.
  if ((key & 0x1000u) != 0) {
    layer = screen_dl_layers[(key >> 8) & 3u];
  } else if ((key & 0x8000u) != 0) {
    layer = 12;
  } else {
    layer = fx_dl_layers[(key >> 8) & 7u];
    // The low byte is signed, -128 to 127 steps of bias. Key 0x03FE with bias 0.5 and depth 10
    // picks index 3, layer 9, and a step of -2, giving a sort depth of 9.
    d = depth + bias * static_cast<float>(static_cast<std::int8_t>(key & 0xFFu));
  }
  if (sortDepth != nullptr) *sortDepth = d;
  return layer;
}

int SFX_DisplayList_SubmitCallback(int (*callback)(void*), void* data, std::uint32_t key, float bias, float depth,
                                   int channel) {
  // 0 means nothing was queued: there is no current list outside the callbacks unless one was set
  // by hand.
  if (g_pDisplayList == nullptr) return 0;
  float sortDepth;
  const int layer = SFX_DisplayList_LayerOfKey(key, bias, depth, &sortDepth);
  // Layer 0 is ordered by the key's low byte instead of by depth: key 0x0507 picks index 5, layer
  // 0, with sort key 7. On other layers the depth and the low 8 bits of the channel form the key.
  const std::uint32_t sortKey =
      layer != 0 ? TULM::GetSortedAlphaKey(sortDepth, static_cast<std::uint32_t>(channel) & 0xFFu) : key & 0xFFu;
  return TULM::ZpDisplayListAddElement(g_pDisplayList, data, callback, nullptr, static_cast<unsigned>(layer), sortKey);
}

void SFX_SetFoggerHook(FoggerHook hook) { s_foggerHook = hook; }

void CollectFoggers(ZwCamera* camera) {
  if (camera == nullptr || s_foggerHook == nullptr) return;
  float position[4];
  SFX_RenderCtx_GetWorldPosition(camera, position);
  s_foggerHook(camera, position);
}

// ---- entities ----

TULM::Framework::Animation::Animation* SFX_Actor_GetAnimInfo(TULM::Framework::Entity* entity) {
  if (entity == nullptr) return nullptr;
  void* out = nullptr;
  if (!entity->QueryInterface(TULM::Framework::Animated::kClassId, out) || out == nullptr) return nullptr;
  auto* animated = static_cast<TULM::Framework::Animated*>(out);
  // An animated entity may have no view info yet, which gives null just as an entity without
  // animation does.
  if (animated->GetAnimViewInfo() == nullptr) return nullptr;
  return TULM::Framework::Animation::Animation::From(animated->GetAnimViewInfo());
}

void SFX_DestroyAnimViewInfo(TULM::Framework::Entity* entity, TULM::Framework::Animation::Animation* anim) {
  // Destroys nothing itself; it only tells the shape manager, if one exists, about the animation.
  if (ShapeManager* shapes = ShapeManager::GetSingletonPtr()) shapes->InformOfAnimViewInfoDestruction(entity, anim);
}

void SFX_Actor_GetActorToWorld(TULM::Framework::Entity* entity, float (&out)[4][4]) {
  ZwFrame* frame = entity != nullptr ? entity->GetZwFrame() : nullptr;
  if (frame == nullptr) {
    // A missing entity or frame gives identity, so SFX_Actor_GetWorldPosition then reports the
    // world origin rather than an error.
    Mat44Identity(out);
    return;
  }
  SFX_ConvertZwMatrixToMat44flt(out, *ZwFrameGetLTM(frame));
}

void SFX_Actor_GetWorldPosition(TULM::Framework::Entity* entity, float (&out)[4]) {
  float m[4][4];
  SFX_Actor_GetActorToWorld(entity, m);
  for (int c = 0; c < 3; ++c) out[c] = m[3][c];
  out[3] = 1.0f;
}

// ---- camera math ----

void SFX_Actor_Render(TULM::Framework::Entity* entity) {
  if (entity != nullptr) entity->OnRender();
}

void SFX_RenderCtx_GetView2World(const ZwCamera* camera, float (&out)[4][4]) {
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  if (frame == nullptr) {
    Mat44Identity(out);
    return;
  }
  SFX_ConvertZwMatrixToMat44flt(out, *ZwFrameGetLTM(frame));
}

void SFX_RenderCtx_GetWorld2View(const ZwCamera* camera, float (&out)[4][4]) {
  float m[4][4];
  SFX_RenderCtx_GetView2World(camera, m);
  // Rigid inverse: transposed rotation, rotated negative position.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = m[c][r];
    out[r][3] = 0.0f;
  }
  // Each component is the negated dot product of the position with one camera axis: an unrotated
  // camera at (0, 0, 5) gives (0, 0, -5). The shortcut holds only for axes of unit length at right
  // angles, not for a scaled frame.
  for (int c = 0; c < 3; ++c) out[3][c] = -(m[3][0] * m[c][0] + m[3][1] * m[c][1] + m[3][2] * m[c][2]);
  out[3][3] = 1.0f;
}

void SFX_RenderCtx_GetWorldPosition(const ZwCamera* camera, float (&out)[4]) {
  float m[4][4];
  SFX_RenderCtx_GetView2World(camera, m);
  for (int c = 0; c < 3; ++c) out[c] = m[3][c];
  out[3] = 1.0f;
}

void SFX_RenderCtx_GetView2Screen(const ZwCamera* camera, float (&out)[4][4]) {
  for (auto& row : out)
    for (float& v : row) v = 0.0f;
  // Without a camera the matrix stays all zero, not identity.
  if (camera == nullptr) return;
  const float w = camera->viewWindow.x > 0.0f ? camera->viewWindow.x : 1.0f;
  const float h = camera->viewWindow.y > 0.0f ? camera->viewWindow.y : 1.0f;
  const float n = camera->nearPlane;
  // A far plane at or before the near one is moved to n + 1, which keeps the divisions by f - n
  // from dividing by zero. The window sizes fall back to 1 for the same reason.
  const float f = camera->farPlane > n ? camera->farPlane : n + 1.0f;
  out[0][0] = 1.0f / w;
  out[1][1] = 1.0f / h;
  out[2][0] = camera->viewOffset.x / w;
  out[2][1] = camera->viewOffset.y / h;
  // Together with out[3][2] this maps view depth to 0 at the near plane and 1 at the far plane
  // after the divide by z. With n = 1 and f = 101 the terms are 1.01 and -1.01, so z = 101 gives
  // (102.01 - 1.01) / 101 = 1.
  out[2][2] = f / (f - n);
  out[2][3] = 1.0f;
  out[3][2] = -n * f / (f - n);
}

float SFX_RenderCtx_GetHalfFOVCos(const ZwCamera* camera) {
  const float w = camera != nullptr ? camera->viewWindow.x : 1.0f;
  // This is the cosine of atan(w), taken from the horizontal window only: w = 1 is a half angle of
  // 45 degrees and gives about 0.707.
  return 1.0f / std::sqrt(1.0f + w * w);
}

int SFX_RenderCtx_TestBoundingSphere(const ZwCamera* camera, const float (&sphere)[4]) {
  // Without a camera nothing is culled: the sphere counts as fully inside. Otherwise -1 is
  // outside, 0 crosses the boundary and 1 is inside.
  if (camera == nullptr) return 1;
  ZwSphere s{{sphere[0], sphere[1], sphere[2]}, sphere[3]};
  switch (ZwCameraFrustumTestSphere(camera, &s)) {
    case zwSPHEREOUTSIDE:
      return -1;
    case zwSPHEREBOUNDARY:
      return 0;
    default:
      return 1;
  }
}

void GetFaceCameraRotation(const ZwCamera* camera, float (&R)[4][4], const float (&p)[4], bool upright) {
  // R is left untouched without a camera, so the caller must have filled it beforehand.
  if (camera == nullptr) return;
  // R starts as the camera's own matrix, and row 3 keeps the camera's position to the end; p only
  // steers the axes.
  SFX_RenderCtx_GetView2World(camera, R);
  float d[3] = {p[0] - R[3][0], p[1] - R[3][1], p[2] - R[3][2]};
  if (Vec3::Length(d) > 0.001f) {
    Vec3::Normalise(d);
    float c[3];
    Vec3::Cross(c, R[2], d);
    // The cross product shrinks to nothing when the camera already looks along d, and the camera's
    // axes are then kept as they are.
    if (Vec3::Length(c) > 0.001f) {
      R[2][0] = d[0];
      R[2][1] = d[1];
      R[2][2] = d[2];
      // The up axis is derived from the new forward axis and the camera's right axis, then the
      // right axis is rebuilt so that all three are perpendicular again.
      Vec3::Cross(R[1], R[2], R[0]);
      Vec3::Normalise(R[1]);
      Vec3::Cross(R[0], R[1], R[2]);
    }
  }
  // An up axis already within about 8 degrees of vertical is left as it is.
  if (!upright || std::fabs(R[1][1]) >= 0.99f) return;
  // The sign keeps an upside-down view upside down instead of flipping it when the up axis snaps
  // to vertical.
  const float sign = R[1][1] < 0.0f ? -1.0f : 1.0f;
  R[1][0] = 0.0f;
  R[1][1] = sign;
  R[1][2] = 0.0f;
  // The flatter of the other two axes is made horizontal and kept, and the third is rebuilt from
  // it. For a camera looking steeply down that is the right axis, as the forward axis would nearly
  // vanish once flattened.
  if (std::fabs(R[0][1]) < std::fabs(R[2][1])) {
    if (std::fabs(R[0][1]) > 0.001f) R[0][1] = 0.0f;
    if (Vec3::Length(R[0]) < 0.0001f) {
      R[0][0] = 1.0f;
      R[0][1] = R[0][2] = 0.0f;
    } else {
      Vec3::Normalise(R[0]);
    }
    Vec3::Cross(R[2], R[0], R[1]);
  } else {
    if (std::fabs(R[2][1]) > 0.001f) R[2][1] = 0.0f;
    if (Vec3::Length(R[2]) < 0.0001f) {
      R[2][0] = R[2][1] = 0.0f;
      R[2][2] = 1.0f;
    } else {
      Vec3::Normalise(R[2]);
    }
    Vec3::Cross(R[0], R[1], R[2]);
  }
}

float sfx_func_smoff(float x) {
  const float u = x * x * x * x;
  // One minus a smoothstep of x to the fourth power, so the curve stays near 1 for long and drops
  // late: 0.5 gives about 0.989, 0.9 about 0.27 and 1 gives 0. Nothing is clamped, and above 1 the
  // result climbs again, so x must be in 0 to 1.
  return 1.0f - (3.0f * u * u - 2.0f * u * u * u);
}

}  // namespace TULM::Fulgor

namespace TULM::Fulgor {

ZpLight* SFX_Light_Create(int type, int) {
  ZpLight* light = ZpLightCreate(type);
  if (light == nullptr) return nullptr;
  ZwFrame* frame = ZwFrameCreate();
  if (frame == nullptr) {
    // The light is given back if its frame cannot be made, so a null result leaves nothing behind
    // and the count unchanged.
    ZpLightDestroy(light);
    return nullptr;
  }
  ZpLightSetFrame(light, frame);
  ZpLightSetConeAngle(light, 0.785398f);
  ZpLightSetRadius(light, 100.0f);
  const ZwRGBAReal white{1.0f, 1.0f, 1.0f, 1.0f};
  ZpLightSetColor(light, &white);
  if (TULM::TULMLightingPluginData* data = TULM::TULMLightingPlugin_GetData(light)) {
    data->m_flags |= TULM::kTULMLightDynamicList;
    // Uses the same angle as the cone set above, 45 degrees in radians; the two must be changed
    // together.
    data->m_fullbrightCosAngle = std::cos(0.785398f);
    data->m_fullbrightRadius = 0.0f;
  }
  ++nlights;
  if (TULM::SceneManager* scene = TULM::SceneManager::GetSingletonPtr()) scene->AddLightToScene(light, nullptr);
  return light;
}

void SFX_Light_Destroy(ZpLight* light) {
  if (light == nullptr) return;
  PXD::LightHelper::Destroy(light);
  // Balances the increment in SFX_Light_Create, so lights made elsewhere must not be passed in or
  // the count drifts.
  --nlights;
}

void SFX_Light_SetPosition(ZpLight* light, const float (&position)[4]) {
  ZwFrame* frame = light != nullptr ? ZpLightGetFrame(light) : nullptr;
  if (frame == nullptr) return;
  const ZwV3d at{position[0], position[1], position[2]};
  // Replacing rather than combining makes the position absolute, so calling this every frame does
  // not add up offsets.
  ZwFrameTranslate(frame, &at, zwCOMBINEREPLACE);
}

void SFX_Light_SetRadius(ZpLight* light, float radius) {
  if (light != nullptr) ZpLightSetRadius(light, radius);
}

void SFX_Light_SetColor(ZpLight* light, const float (&rgba)[4]) {
  if (light == nullptr) return;
  const ZwRGBAReal colour{rgba[0], rgba[1], rgba[2], rgba[3]};
  ZpLightSetColor(light, &colour);
}

void SFX_Light_SetFalloff(ZpLight* light, float falloff) {
  if (light == nullptr) return;
  // The falloff is capped by the radius at this moment: 150 on a light of radius 100 becomes 100.
  // Set the radius first, because SFX_Light_SetRadius does not apply the cap again.
  if (TULM::TULMLightingPluginData* data = TULM::TULMLightingPlugin_GetData(light))
    data->m_fullbrightRadius = std::fmin(falloff, ZpLightGetRadius(light));
}

int SFX_Light_Count() { return nlights; }

}  // namespace TULM::Fulgor

namespace TULM::Fulgor {

void* SFX_CreateFXObject(TULM::Modules::VFX::FXObjectHandle* handle, const float (&matrix)[4][4]) {
  TULM::Framework::SimManager* sim = TULM::Framework::SimManager::GetSingletonPtr();
  if (handle == nullptr || sim == nullptr) return nullptr;
  TULM::Framework::Base* spawned = TULM::Framework::Base::SafeCastToBasePtr(sim->SpawnEntity(handle->GetGUID(), false));
  auto* entity = TULM::Framework::_QueryInterface<TULM::Framework::Entity>(spawned, TULM::Framework::Entity::kClassId);
  if (entity == nullptr) return nullptr;
  // The caller gets an opaque pointer to this heap-allocated SafePtr, not to the entity, and must
  // hand it to SFX_DeleteFXObject to release both.
  auto* object = new (std::nothrow) SafePtr<TULM::Framework::Entity>(entity);
  if (object == nullptr) {
    // Without a holder nobody could reach the spawned entity again, so it is deleted here.
    PXD::CEventHandler::Delete(entity);
    return nullptr;
  }
  ZwMatrix m;
  SFX_ConvertMat44fltToZwMatrix(m, matrix);
  entity->SetMatrix(m);
  return object;
}

void SFX_UpdateFXObject(void* object, const float (&matrix)[4][4]) {
  auto* p = static_cast<SafePtr<TULM::Framework::Entity>*>(object);
  TULM::Framework::Entity* entity = p != nullptr ? p->Get() : nullptr;
  // The holder can outlive its entity; an update then does nothing.
  if (entity == nullptr) return;
  ZwMatrix m;
  SFX_ConvertMat44fltToZwMatrix(m, matrix);
  entity->SetMatrix(m);
}

void SFX_DeleteFXObject(void* object) {
  auto* p = static_cast<SafePtr<TULM::Framework::Entity>*>(object);
  if (p == nullptr) return;
  // The entity may already be gone, but the holder is still freed. The pointer must not be used
  // after this call.
  if (TULM::Framework::Entity* entity = p->Get()) PXD::CEventHandler::Delete(entity);
  delete p;
}

}  // namespace TULM::Fulgor
