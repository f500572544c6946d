/*
 * Draws a clone of the first player's model into a texture, then draws that texture on a
 * four-cornered strip in the world. A picture is built once: clone, camera, draw list and texture.
 * After that, a render message only stores the main camera and queues two callbacks in its draw
 * list, and the drawing happens later, when that list runs. The player pass closes the main
 * camera's update, renders with its own camera, copies the frame buffer into the texture and opens
 * the main camera again. A queued callback can outlast its object, so live objects form a static
 * chain that the callbacks search before they use the pointer.
 */
#include "modules/igc/render_to_texture.h"

#include <algorithm>
#include <cmath>

#include "animation/chr_cntl_data.h"
#include "animation/chr_cntl_view.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/pbuilder.h"
#include "effects/gx/render_glue.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/hanim.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"
#include "foundation/math/matrix.h"
#include "framework/core/animated_entity.h"
#include "framework/core/clump_helper.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/core/render.h"

namespace TULM::Modules {

// The eye lies 0.1, 0.09 and 0.25 from the target on the three axes, about 0.28 units away, so the
// target stays well beyond the near plane at 0.01.
const ZwV3d RenderToTexture::vEyePos = {0.1f, 0.99f, 0.25f};
const ZwV3d RenderToTexture::vTargetPos = {0.0f, 0.9f, 0.0f};

namespace {

constexpr std::uint32_t kTriangleStrip = 0x98;

// The result must not share storage with an input: out[0] is written before a[0] and b[0] are read
// for the next component.
void Cross(const float (&a)[4], const float (&b)[4], float (&out)[4]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  out[3] = 0.0f;
}

float Length3(const float (&v)[4]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void Scale3(float (&v)[4], float s) {
  v[0] *= s;
  v[1] *= s;
  v[2] *= s;
}

}  // namespace

RenderToTexture* RenderToTexture::s_firstLive = nullptr;

RenderToTexture::RenderToTexture() {
  // New objects go to the front of the chain; its order has no meaning.
  m_nextLive = s_firstLive;
  s_firstLive = this;
  if (PXD::iMsgDoRender.IsValid()) LinkMsg(PXD::iMsgDoRender);
}

RenderToTexture::~RenderToTexture() {
  if (PXD::iMsgDoRender.IsValid()) UnLinkMsg(PXD::iMsgDoRender);
  // p points at the link rather than at the object, so the head and a middle element are taken out
  // by the same assignment.
  for (RenderToTexture** p = &s_firstLive; *p != nullptr; p = &(*p)->m_nextLive) {
    if (*p == this) {
      *p = m_nextLive;
      break;
    }
  }
  Release();
}

// Compares addresses only and does not read through the argument, so it may be asked about an
// object that is already destroyed.
bool RenderToTexture::IsLive(const RenderToTexture* object) {
  for (const RenderToTexture* p = s_firstLive; p != nullptr; p = p->m_nextLive)
    if (p == object) return true;
  return false;
}

// Each pointer is tested first and nulled afterwards, so this can run repeatedly and on a picture
// that was only partly built. m_render is left as it is; the null pointers alone make CanRender
// false.
void RenderToTexture::Release() {
  if (m_pDisplayList != nullptr) {
    ZpDisplayListClear(m_pDisplayList);
    ZpDisplayListDestroy(m_pDisplayList);
    m_pDisplayList = nullptr;
  }
  if (m_pTexture != nullptr) {
    ZwTextureDestroy(m_pTexture);  // and its raster
    m_pTexture = nullptr;
  }
  if (m_pCamera != nullptr) {
    // The draw list was destroyed above, so the camera must not keep its pointer.
    ZpDisplayListSetCameraDisplayList(m_pCamera, nullptr);
    // Frame and rasters are read out before the camera is detached from them, because afterwards
    // it can no longer name them and they have to be destroyed separately.
    ZwFrame* frame = ZwCameraGetFrame(m_pCamera);
    ZwRaster* depth = ZwCameraGetZRaster(m_pCamera);
    ZwRaster* image = ZwCameraGetRaster(m_pCamera);
    ZwCameraSetFrame(m_pCamera, nullptr);
    ZwCameraSetZRaster(m_pCamera, nullptr);
    ZwCameraSetRaster(m_pCamera, nullptr);
    if (frame != nullptr) ZwFrameDestroy(frame);
    if (depth != nullptr) ZwRasterDestroy(depth);
    if (image != nullptr) ZwRasterDestroy(image);
    ZwCameraDestroy(m_pCamera);
    m_pCamera = nullptr;
  }
  if (m_clonedPlayerClump != nullptr) {
    PXD::ClumpHelper::Destroy(m_clonedPlayerClump);
    m_clonedPlayerClump = nullptr;
  }
}

void RenderToTexture::initTextureSurface(const ZwV3d& c0, const ZwV3d& c1, const ZwV3d& c2, const ZwV3d& c3) {
  m_vCorners[0] = c0;
  m_vCorners[1] = c1;
  m_vCorners[2] = c2;
  m_vCorners[3] = c3;
}

// Without a first player, or when that player has no model, only the corners are set. CanRender
// then stays false and both passes do nothing, even if m_render is set.
void RenderToTexture::init(Framework::Animated* /*actor*/, const ZwV3d& c0, const ZwV3d& c1, const ZwV3d& c2,
                           const ZwV3d& c3) {
  // A second picture replaces the first: what it made goes first.
  Release();
  initTextureSurface(c0, c1, c2, c3);
  const Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::Base* first = players != nullptr ? players->GetPlayer(0) : nullptr;
  auto* player = Framework::_QueryInterface<Framework::Entity>(first, Framework::Entity::kClassId);
  if (player == nullptr) return;
  // Shown for the cloning and hidden again at the end, whether or not a clone was made, so the
  // player's own model ends up hidden.
  player->ShowModel();
  if (ZpClump* model = player->GetClump(); model != nullptr) {
    m_clonedPlayerClump = PXD::FullClumpClone(model);
    if (m_clonedPlayerClump != nullptr) {
      PutCloneInRestPose(Framework::_QueryInterface<Framework::Animated>(player, Framework::Animated::kClassId));
      createTextureCamera(nullptr);
    }
  }
  player->HideModel();
}

// Overwrites the clone's bone matrices with the bind pose of the player's current skeleton. The
// view info and skeleton come from the player, but the matrices written belong to the clone, so
// the player's animation is not disturbed.
void RenderToTexture::PutCloneInRestPose(Framework::Animated* animated) {
  if (animated == nullptr) return;  // the clone keeps the pose it was cloned in
  ZpHAnimHierarchy* hierarchy = PXD::FindHAnimHierarchy(m_clonedPlayerClump);
  ChrCntl_AnimViewInfo_s* view = animated->GetAnimViewInfo();
  if (hierarchy != nullptr && view != nullptr && view->pSkeletonMapping != nullptr) {
    const ChrCntl_Skeleton_s* skeleton = ChrCntl_AnimView_GetCurrentSkeleton(view);
    ZwMatrix* matrices = ZpHAnimHierarchyGetMatrixArray(hierarchy);
    if (skeleton != nullptr && matrices != nullptr && skeleton->invBindMats) {
      const std::int32_t numBones = skeleton->numBones;
      const ChrCntl_MatrixData_s* invBind = skeleton->invBindMats.get();
      // kMaxBones caps the loop whatever bone count the skeleton reports.
      for (std::int32_t i = 0; i < numBones && i < ChrCntl_Skeleton_s::kMaxBones; ++i) {
        const std::uint8_t node = view->pSkeletonMapping[i];
        // 0xFF: no hierarchy bone; a node past the hierarchy is skipped too.
        if (node == 0xFF || node >= hierarchy->numNodes) continue;
        float bind[4][4];
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) bind[r][c] = invBind[i].m[r][c];
        float pose[4][4];
        // Undoing the inverse bind matrix gives the bone's rest placement: an unrotated bone bound
        // at height 1 stores a translation of -1 and gets +1 back here.
        mat44flt_InvertNormalized44(bind, pose);
        ZwMatrixConvertMat44fltToZwMatrix(matrices[node], pose);
      }
    }
  }
  PXD::AttachHAnimHierarchy(m_clonedPlayerClump, hierarchy);
}

// May stop halfway: without a camera the draw list still exists, and the next Release frees it.
// The frame argument is not used; the camera gets a frame of its own.
void RenderToTexture::createTextureCamera(ZwFrame* /*frame*/) {
  m_pDisplayList = ZpShaderCreateDisplayList();
  m_pCamera = ZwCameraCreate();
  if (m_pCamera == nullptr) return;
  // The colour, depth and texture rasters share one size, so the picture and the texture match
  // pixel for pixel.
  ZwCameraSetRaster(m_pCamera, ZwRasterCreate(kTextureSize, kTextureSize, 0, zwDlRASTERTYPECAMERATEXTURE));
  ZwCameraSetZRaster(m_pCamera, ZwRasterCreate(kTextureSize, kTextureSize, 0, zwDlRASTERTYPEZBUFFER));
  if (ZwFrame* cameraFrame = ZwFrameCreate(); cameraFrame != nullptr) {
    _zwMatrixSetIdentity(ZwFrameGetMatrix(cameraFrame));
    // The frame has to be attached before setCameraPositionAndOrientation runs, which fetches it
    // from the camera and returns when there is none.
    ZwCameraSetFrame(m_pCamera, cameraFrame);
  }
  ZwCameraSetProjection(m_pCamera, zwPERSPECTIVE);
  if (ZwRaster* raster = ZwRasterCreate(kTextureSize, kTextureSize, 0, zwDlRASTERTYPETEXTURE); raster != nullptr) {
    m_pTexture = ZwTextureCreate(raster);
    // The raster belongs to the texture once that exists; if the texture could not be made,
    // nothing else would free the raster.
    if (m_pTexture == nullptr) ZwRasterDestroy(raster);
  }
  setCameraPositionAndOrientation(nullptr);
  // The tangent of half the 40 degree field, about 0.364, is the half width seen at distance 1. At
  // the target, about 0.28 away, that covers roughly 0.1 to either side. The square texture makes
  // the height the same.
  const float halfWidth = std::tan(0.5f * kFieldOfView);
  const ZwV2d window = {halfWidth, halfWidth * static_cast<float>(kTextureSize) / static_cast<float>(kTextureSize)};
  const ZwV2d offset = {0.0f, 0.0f};
  ZwCameraSetViewWindow(m_pCamera, &window);
  ZwCameraSetViewOffset(m_pCamera, &offset);
  ZwCameraSetNearClipPlane(m_pCamera, kNearClip);
  ZwCameraSetFarClipPlane(m_pCamera, kFarClip);
}

void RenderToTexture::setCameraPositionAndOrientation(ZwFrame* /*frame*/) {
  ZwFrame* cameraFrame = m_pCamera != nullptr ? ZwCameraGetFrame(m_pCamera) : nullptr;
  if (cameraFrame == nullptr) return;
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  float up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  // Points from the target back to the eye: (0.1, 0.09, 0.25), not yet of unit length.
  float back[4] = {vEyePos.x - vTargetPos.x, vEyePos.y - vTargetPos.y, vEyePos.z - vTargetPos.z, 0.0f};
  computeLookAtMatrix(m, up, back);
  // computeLookAtMatrix fills only the first three rows, so the position row is set after it.
  m[3][0] = vEyePos.x;
  m[3][1] = vEyePos.y;
  m[3][2] = vEyePos.z;
  m[3][3] = 1.0f;
  ZwMatrixConvertMat44fltToZwMatrix(*ZwFrameGetMatrix(cameraFrame), m);
  // The frame's matrix was written in place, so the frame must be told to pass the change on to
  // its camera.
  ZwFrameUpdateObjects(cameraFrame);
}

// Writes right, up and the viewing direction as the first three rows. back is normalised in place;
// up is only read and need not be perpendicular to back. With back (0, 0, 1) and up (0, 1, 0), the
// rows come out as (-1, 0, 0), (0, 1, 0) and (0, 0, -1).
void RenderToTexture::computeLookAtMatrix(float (&m)[4][4], float (&up)[4], float (&back)[4]) {
  const float backLength = Length3(back);
  // Eye and target in the same place would give length 0; the scale of 1 avoids the division.
  Scale3(back, backLength < 0.00001f ? 1.0f : 1.0f / backLength);
  float right[4];
  Cross(back, up, right);
  const float rightLength = Length3(right);
  // Looking straight up or down makes back parallel to up and their cross product vanishes, so the
  // x axis stands in for right.
  if (rightLength < 0.00001f) {
    right[0] = 1.0f;
    right[1] = right[2] = right[3] = 0.0f;
  } else {
    Scale3(right, 1.0f / rightLength);
  }
  float upOut[4];
  // The given up may lean towards back, as it does with the eye 0.09 above the target; this one is
  // perpendicular to both other rows.
  Cross(right, back, upOut);
  for (int c = 0; c < 4; ++c) {
    m[0][c] = right[c];
    m[1][c] = upOut[c];
    m[2][c] = -back[c];
  }
}

void RenderToTexture::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgDoRender)) return;
  // The callbacks receive only the object, so the camera is kept here for them to read when the
  // list runs.
  m_pMainCamera = static_cast<ZwCamera*>(msg.pData);
  ZpDisplayList* list = m_pMainCamera != nullptr ? ZpDisplayListGetCameraDisplayList(m_pMainCamera) : nullptr;
  if (list == nullptr) return;
  // Queued even while m_render is 0: CanRender is asked when the pass runs, so a change made in
  // between still counts.
  ZpDisplayListAddElement(list, this, &RenderPlayerCallback, nullptr, kPlayerPassLayer, 0);
  ZpDisplayListAddElement(list, this, &RenderPictureCallback, nullptr, kPicturePassLayer, 0);
}

int RenderToTexture::RenderPlayerCallback(void* data) {
  auto* self = static_cast<RenderToTexture*>(data);
  if (IsLive(self)) self->RenderPlayer(self->m_pMainCamera);
  return 1;
}

int RenderToTexture::RenderPictureCallback(void* data) {
  auto* self = static_cast<RenderToTexture*>(data);
  if (IsLive(self)) self->RenderPicture(self->m_pMainCamera);
  return 1;
}

void RenderToTexture::RenderPlayer(ZwCamera* camera) {
  // Has to return before the main camera's update is ended, so that a skipped pass leaves that
  // camera as it was.
  if (!CanRender() || camera == nullptr) return;
  ZwCameraEndUpdate(camera);
  ZwRGBA clear = {kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]};
  ZwCameraClear(m_pCamera, &clear, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
  if (ZwCameraBeginUpdate(m_pCamera) != nullptr) {
    PXD::MainLoop::Render::SetCamera(m_pCamera);
    // The picture camera gets its own list, so what the clone's atomics queue is drawn here and
    // not in the main camera's list. It is emptied after the run, or the next frame would draw it
    // again.
    ZpDisplayListSetCameraDisplayList(m_pCamera, m_pDisplayList);
    PXD::ClumpHelper::RenderAllAtomics(m_clonedPlayerClump);
    ZpDisplayListExecute(m_pDisplayList);
    ZpDisplayListClear(m_pDisplayList);
    ZwCameraEndUpdate(m_pCamera);
    PXD::MainLoop::Render::SetCamera(camera);
  }
  // Copy the picture into the texture, clearing the frame buffer behind it
  // for the main camera: to the colour the main camera cleared to (the zone
  // world's background, else black), not the picture's white, which would
  // stay wherever the scene draws nothing over the borrowed region.
  if (m_pTexture != nullptr && m_pTexture->raster != nullptr) {
    const std::int32_t copyClear = ZwGameCubeGetCopyClear();
    const ZoneWorld* world = ZoneWorld::GetSingletonPtr();
    ZwGameCubeSetCopyClearColour(world != nullptr ? world->m_sBackgroundColor : ZwRGBA{0, 0, 0, 0});
    ZwGameCubeSetCopyClear(1);
    // The picture is still in the frame buffer at this point, so the copy must come before the
    // main camera draws there again.
    ZwGameCubeCameraTextureFlush(m_pTexture->raster, 0);
    ZwGameCubeSetCopyClear(copyClear);
  }
  // Reached even if the picture camera's update could not begin, since the main camera's update
  // was ended above.
  ZwCameraBeginUpdate(camera);
  ++m_playerPasses;
}

void RenderToTexture::RenderPicture(ZwCamera* camera) {
  if (!CanRender() || camera == nullptr || m_pTexture == nullptr) return;
  IM::BContext context;
  IM::PBuilderPCT builder(context, 0);
  builder.SetTexture(m_pTexture, nullptr);
  builder.SetColor(kPictureTint);
  builder.SetBlend(IM::PBuilder::kNoBlend);
  builder.SetZWrite(false);
  builder.SetAlphaTest(false, 0);
  // The corners are world positions: the placement is the identity, seen
  // through the camera being drawn (whatever the effects glue last saw).
  float saved[4][4];
  // The view matrix is shared with the effects code, so it is borrowed just for SetMatrix and then
  // put back.
  std::copy(&Fulgor::clues.matView[0][0], &Fulgor::clues.matView[0][0] + 16, &saved[0][0]);
  Fulgor::SFX_RenderCtx_GetWorld2View(camera, Fulgor::clues.matView);
  float identity[4][4];
  Fulgor::Mat44Identity(identity);
  builder.SetMatrix(identity);
  std::copy(&saved[0][0], &saved[0][0] + 16, &Fulgor::clues.matView[0][0]);
  builder.Begin(kTriangleStrip);
  const ZwV3d* c = m_vCorners;
  // The strip makes the triangles 0, 1, 2 and 1, 2, 3, so the corners must run in a zigzag; given
  // round the edge, they would cross over. Corners 0 and 1 take the texture's left edge, 2 and 3
  // its right edge.
  builder.Vert(c[0].x, c[0].y, c[0].z, 1.0f, 0.0f, 1.0f);
  builder.Vert(c[1].x, c[1].y, c[1].z, 1.0f, 0.0f, 0.0f);
  builder.Vert(c[2].x, c[2].y, c[2].z, 1.0f, 1.0f, 1.0f);
  builder.Vert(c[3].x, c[3].y, c[3].z, 1.0f, 1.0f, 0.0f);
  builder.End();
  ++m_picturePasses;
}

}  // namespace TULM::Modules
