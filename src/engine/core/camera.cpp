/*
 * Derives a camera's view matrix, frustum corners, side planes and bounding box from its frame's
 * world matrix, and its depth mapping from the clip planes. The setters store a value and mark the
 * frame; the derived view data stays stale until the synchronisation pass reaches ZwCameraSync
 * through the sync callback, which CameraBeginUpdate triggers before it asks the device to start.
 * Cameras come from a free list held in the module globals, so _zwCameraOpen must have succeeded
 * before one can be created. Device work goes through the engine's table of standard functions,
 * where a zero result means refusal.
 */
#include "engine/core/camera.h"

#include <cmath>
#include <cstddef>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/free_list.h"
#include "engine/core/gx_texture_input.h"
#include "engine/core/raster.h"

// The registry starts at the size of the bare record, so plug-in data is laid out behind it.
ZwPluginRegistry cameraTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZwCamera)));

// A namespace-scope const has internal linkage by default; extern makes it visible to other
// translation units.
extern const std::int32_t zwCAMERAMODULEBYTES = static_cast<std::int32_t>(sizeof(ZwCameraGlobals));

namespace {

ZwModuleInfo cameraModule;

// The record of the camera free list lives here, not in the master list.
ZwFreeList cameraFreeListRecord;

constexpr std::int32_t kCamerasPerBlock = 4;
constexpr std::int32_t kCameraAlignment = 4;  // raised to the free lists' host minimum

inline ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline ZwV3d Scale(const ZwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline ZwV3d Neg(const ZwV3d& a) { return {-a.x, -a.y, -a.z}; }
inline float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Tests the sign bit, not the value, so -0.0 gives 0 while +0.0 gives 1. The near plane's normal
// is a negated axis, and a zero component there therefore yields 0, where the same component in
// the far plane yields 1.
inline std::uint8_t SignClear(float v) { return std::signbit(v) ? 0 : 1; }

// Without a frame nothing is marked: the new setting waits in the record and is picked up when a
// frame is attached and synchronised.
ZwCamera* UpdateFrame(ZwCamera* camera) {
  if (ZwFrame* frame = ZwCameraGetFrame(camera)) ZwFrameUpdateObjects(frame);
  return camera;
}

// Maps camera depth into the device's depth range, kept just inside its ends.
void CameraUpdateZShiftScale(ZwCamera* camera) {
  // Solves zScale * a + zShift = fe at the far plane and zScale * b + zShift = ne at the near
  // plane. Perspective depth is linear in 1/z, hence the reciprocals. With a device range of 0 to
  // 1, near 0.05 and far 10: a = 0.1, b = 20, zScale is about -0.05024 and zShift about 1.00492,
  // which gives 0.9999 at the far plane and 0.0001 at the near one. The two planes must differ,
  // and in perspective neither may be zero.
  const ZwDevice& device = ZwEngineInstance->device;
  float a, b;
  if (camera->projectionType == zwPARALLEL) {
    a = camera->farPlane;
    b = camera->nearPlane;
  } else {
    a = 1.0f / camera->farPlane;
    b = 1.0f / camera->nearPlane;
  }
  const float n = device.depthNear;
  const float f = device.depthFar;
  const float e = (f - n) * 0.0001f;
  const float fe = f - e;
  const float ne = n + e;
  camera->zScale = (fe - ne) / (a - b);
  camera->zShift = 0.5f * ((fe + ne) - camera->zScale * (a + b));
}

// The direction may have any length except zero. The anchor can be any point of the plane, since
// the distance is its projection on the unit normal.
void SetPlane(ZwFrustumPlane* plane, const ZwV3d& direction, const ZwV3d& anchor) {
  const ZwV3d normal = Scale(direction, _zwInvSqrt(Dot(direction, direction)));
  plane->plane.normal = normal;
  plane->plane.distance = Dot(normal, anchor);
  plane->closestX = SignClear(normal.x);
  plane->closestY = SignClear(normal.y);
  plane->closestZ = SignClear(normal.z);
}

// Builds the matrix that takes world points to window coordinates from 0 to 1, with the depth
// along the at axis in z. In perspective x and y still have to be divided by z: with a window of 1
// by 1 and no offset, a point 1 along right at depth 2 gives x = -0.5 + 1 = 0.5, and 0.5 / 2 =
// 0.25. The parallel form needs no divide, so its centring 0.5 sits in the translation. In both
// forms the offset terms h and g cancel at depth 1, so a view offset shears the volume around that
// plane.
void BuildViewMatrix(ZwCamera* camera, const ZwMatrix* ltm, ZwV3d* c0, ZwV3d* c1) {
  const ZwV3d& R = ltm->right;
  const ZwV3d& U = ltm->up;
  const ZwV3d& A = ltm->at;
  const ZwV3d& P = ltm->pos;
  const ZwV2d& w = camera->recipViewWindow;
  const ZwV2d& o = camera->viewOffset;
  const float s = -0.5f * w.x;
  const float t = -0.5f * w.y;
  const float h = -s * o.x;
  const float g = t * o.y;
  ZwV3d pos;
  if (camera->projectionType == zwPERSPECTIVE) {
    *c0 = Add(Scale(R, s), Scale(A, 0.5f + h));
    *c1 = Add(Scale(U, t), Scale(A, 0.5f + g));
    pos = {-h - Dot(P, *c0), -g - Dot(P, *c1), -Dot(P, A)};
  } else {
    *c0 = Add(Scale(R, s), Scale(A, h));
    *c1 = Add(Scale(U, t), Scale(A, g));
    pos = {0.5f - h - Dot(P, *c0), 0.5f - g - Dot(P, *c1), -Dot(P, A)};
  }
  // The axes are stored as columns, so transforming a point yields its dot products with c0, c1
  // and the at axis.
  ZwMatrix& m = camera->viewMatrix;
  m.right = {c0->x, c1->x, A.x};
  m.up = {c0->y, c1->y, A.y};
  m.at = {c0->z, c1->z, A.z};
  m.pos = pos;
}

void BuildCorners(ZwCamera* camera, const ZwMatrix* ltm) {
  const ZwV2d& wv = camera->viewWindow;
  const ZwV2d& o = camera->viewOffset;
  ZwV3d* c = camera->frustumCorners;
  // Both groups of four corners use this sign order. BuildPlanes picks corners by index, so
  // changing the order would turn or misplace its planes.
  static constexpr float kSign[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
  if (camera->projectionType == zwPERSPECTIVE) {
    const ZwV3d& R = ltm->right;
    const ZwV3d& U = ltm->up;
    const ZwV3d& A = ltm->at;
    const ZwV3d& P = ltm->pos;
    // The offset moves the eye point by q, and subtracting q from each direction brings the rays
    // back to the unshifted window at depth 1, matching the shear of the view matrix.
    const ZwV3d q = Add(Scale(R, -o.x), Scale(U, o.y));
    const ZwV3d origin = Add(P, q);
    for (int i = 0; i < 4; ++i) {
      const ZwV3d d = Add(A, Add(Scale(R, kSign[i][0] * wv.x), Scale(U, kSign[i][1] * wv.y)));
      const ZwV3d dq = Sub(d, q);
      c[i] = Add(origin, Scale(dq, camera->nearPlane));
      c[i + 4] = Add(origin, Scale(dq, camera->farPlane));
    }
  } else {
    for (int i = 0; i < 8; ++i) {
      const float z = i < 4 ? camera->nearPlane : camera->farPlane;
      const float* sign = kSign[i & 3];
      // Corners are first laid out in camera space. The offset fades to nothing at z = 1; with an
      // x offset of 0.5 and z = 3 the shift is (1 - 3) * -0.5 = 1. The transform below then moves
      // all eight to world space in place.
      c[i] = {sign[0] * wv.x + (1.0f - z) * -o.x, sign[1] * wv.y + (1.0f - z) * o.y, z};
    }
    ZwV3dTransformPoints(c, c, 8, ltm);
  }
}

// Normals must point out of the volume, because the sphere test treats positive distances as
// outside. The operand order of the cross products gives that when right cross up points along at
// and the far plane lies beyond the near one.
void BuildPlanes(ZwCamera* camera, const ZwMatrix* ltm) {
  const ZwV3d* c = camera->frustumCorners;
  ZwFrustumPlane* p = camera->frustumPlanes;
  const ZwV3d& A = ltm->at;
  SetPlane(&p[0], A, c[4]);
  SetPlane(&p[1], Neg(A), c[0]);
  const ZwV3d n2 = Cross(Sub(c[1], c[5]), Sub(c[6], c[5]));
  const ZwV3d n3 = Cross(Sub(c[4], c[5]), Sub(c[1], c[5]));
  // Corner 1 lies on both of these sides, and corner 3 on both of the opposite ones, so each can
  // anchor two planes.
  SetPlane(&p[2], n2, c[1]);
  SetPlane(&p[3], n3, c[1]);
  if (camera->projectionType == zwPERSPECTIVE) {
    SetPlane(&p[4], Cross(Sub(c[3], c[7]), Sub(c[4], c[7])), c[3]);
    SetPlane(&p[5], Cross(Sub(c[6], c[7]), Sub(c[3], c[7])), c[3]);
  } else {
    // Opposite sides of a parallel volume are parallel even with a view offset, so negating the
    // normals is enough.
    SetPlane(&p[4], Neg(n2), c[3]);
    SetPlane(&p[5], Neg(n3), c[3]);
  }
}

ZwRaster* CameraFrameBuffer(void* camera) { return static_cast<ZwCamera*>(camera)->frameBuffer; }

std::int32_t Standard(std::int32_t slot, void* out, void* inOut, std::int32_t number) {
  return ZwEngineInstance->standardFunctions[slot](out, inOut, number);
}

}  // namespace

// The instance count guards the lookup: before a successful open and after the last close the
// result is null, which makes ZwCameraCreate return null.
ZwCameraGlobals* _zwCameraGetGlobals() {
  return cameraModule.numInstances > 0 ? static_cast<ZwCameraGlobals*>(_zwModuleGlobals(cameraModule)) : nullptr;
}

ZwCamera* ZwCameraCreate() {
  ZwCameraGlobals* g = _zwCameraGetGlobals();
  if (g == nullptr) return nullptr;
  auto* camera = static_cast<ZwCamera*>(ZwFreeListAlloc(g->cameraFreeList, zwMEMHINT_CAMERA));
  if (camera == nullptr) return nullptr;
  camera->object.object.type = zwCAMERAOBJECTTYPE;
  camera->object.object.subType = 0;
  camera->object.object.flags = 0;
  camera->object.object.privateFlags = 0;
  camera->object.object.parent = nullptr;
  ZwLLLinkInitialize(&camera->object.lFrame);
  camera->object.sync = &CameraSync;
  camera->projectionType = zwPERSPECTIVE;
  camera->beginUpdate = &CameraBeginUpdate;
  camera->endUpdate = &CameraEndUpdate;
  _zwMatrixSetIdentity(&camera->viewMatrix);
  camera->frameBuffer = nullptr;
  camera->zBuffer = nullptr;
  camera->viewWindow = {1.0f, 1.0f};
  camera->recipViewWindow = {1.0f, 1.0f};
  camera->viewOffset = {0.0f, 0.0f};
  camera->nearPlane = 0.05f;
  camera->farPlane = 10.0f;
  camera->fogPlane = 5.0f;
  camera->zScale = 0.0f;
  camera->zShift = 0.0f;
  for (ZwFrustumPlane& p : camera->frustumPlanes) p = ZwFrustumPlane{{{0.0f, 0.0f, 0.0f}, 0.0f}, 0, 0, 0, 0};
  camera->frustumBoundBox = ZwBBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  for (ZwV3d& c : camera->frustumCorners) c = ZwV3d{0.0f, 0.0f, 0.0f};
  // Needs the projection and clip planes set above, and replaces the zero scale and shift. The
  // view matrix and frustum keep their placeholder values until a frame is attached and
  // synchronised.
  CameraUpdateZShiftScale(camera);
  // Plug-in constructors run last, so they see a fully initialised record.
  _zwPluginRegistryInitObject(&cameraTKList, camera);
  return camera;
}

std::int32_t ZwCameraDestroy(ZwCamera* camera) {
  // Plug-in destructors run first, while the camera still has its frame and its fields.
  _zwPluginRegistryDeInitObject(&cameraTKList, camera);
  _zwObjectHasFrameReleaseFrame(&camera->object);
  // A destroyed camera must not stay the engine's current camera.
  if (ZwEngineInstance->currentCamera == camera) ZwEngineInstance->currentCamera = nullptr;
  if (ZwCameraGlobals* g = _zwCameraGetGlobals()) ZwFreeListFree(g->cameraFreeList, camera);
  return 1;
}

// Both components must be non-zero, as their reciprocals scale the view matrix.
ZwCamera* ZwCameraSetViewWindow(ZwCamera* camera, const ZwV2d* viewWindow) {
  camera->viewWindow = *viewWindow;
  camera->recipViewWindow = {1.0f / viewWindow->x, 1.0f / viewWindow->y};
  return UpdateFrame(camera);
}

ZwCamera* ZwCameraSetViewOffset(ZwCamera* camera, const ZwV2d* offset) {
  camera->viewOffset = *offset;
  return UpdateFrame(camera);
}

ZwCamera* ZwCameraSetNearClipPlane(ZwCamera* camera, float distance) {
  camera->nearPlane = distance;
  CameraUpdateZShiftScale(camera);
  return UpdateFrame(camera);
}

ZwCamera* ZwCameraSetFarClipPlane(ZwCamera* camera, float distance) {
  camera->farPlane = distance;
  CameraUpdateZShiftScale(camera);
  return UpdateFrame(camera);
}

ZwCamera* ZwCameraSetProjection(ZwCamera* camera, std::int32_t projection) {
  if (projection != zwPERSPECTIVE && projection != zwPARALLEL) {
    _zwErrorRecord(0, _zwerror(E_ZW_INVALIDARGUMENT, "Invalid projection type specified"));
    return nullptr;
  }
  camera->projectionType = projection;
  UpdateFrame(camera);
  // The mapping switches between 1/z and z with the projection, so the scale and shift must be
  // recomputed even though the planes are unchanged.
  CameraUpdateZShiftScale(camera);
  return camera;
}

ZwCamera* ZwCameraSetFogDistance(ZwCamera* camera, float distance) {
  camera->fogPlane = distance;
  return camera;
}

ZwCamera* ZwCameraSetFrame(ZwCamera* camera, ZwFrame* frame) {
  _zwObjectHasFrameSetFrame(&camera->object, frame);
  return camera;
}

ZwCamera* ZwCameraBeginUpdate(ZwCamera* camera) { return camera->beginUpdate(camera); }

ZwCamera* ZwCameraEndUpdate(ZwCamera* camera) { return camera->endUpdate(camera); }

ZwCamera* CameraBeginUpdate(ZwCamera* camera) {
  ZwEngineInstance->currentCamera = camera;
  // Runs before the device call so that the device finds a view matrix and frustum that match the
  // latest settings.
  _zwFrameSyncDirty();
  if (!Standard(zwSTANDARDCAMERABEGINUPDATE, nullptr, camera, 0)) return nullptr;
  _zwPipeInitForCamera();
  return camera;
}

ZwCamera* CameraEndUpdate(ZwCamera* camera) {
  // When the device refuses, the camera stays the engine's current one.
  if (!Standard(zwSTANDARDCAMERAENDUPDATE, nullptr, camera, 0)) return nullptr;
  ZwEngineInstance->currentCamera = nullptr;
  return camera;
}

ZwCamera* ZwCameraClear(ZwCamera* camera, ZwRGBA* colour, std::int32_t clearMode) {
  // The camera travels in the out argument and the colour in the in-out argument of the standard
  // function.
  return Standard(zwSTANDARDCAMERACLEAR, camera, colour, clearMode) ? camera : nullptr;
}

ZwCamera* ZwCameraShowRaster(ZwCamera* camera, void* device, std::int32_t flags) {
  if (camera->frameBuffer == nullptr) return nullptr;
  return ZwRasterShowRaster(camera->frameBuffer, device, flags) != nullptr ? camera : nullptr;
}

ZwCamera* ZwCameraSync(ZwCamera* camera) {
  ZwFrame* frame = ZwCameraGetFrame(camera);
  if (frame == nullptr) return camera;
  const ZwMatrix* ltm = ZwFrameGetLTM(frame);
  ZwV3d c0, c1;
  BuildViewMatrix(camera, ltm, &c0, &c1);
  // The corners have to be rebuilt before the planes and the bounding box, which are both computed
  // from them.
  BuildCorners(camera, ltm);
  BuildPlanes(camera, ltm);
  ZwBBoxCalculate(&camera->frustumBoundBox, camera->frustumCorners, 8);
  return camera;
}

ZwObjectHasFrame* CameraSync(ZwObjectHasFrame* object) {
  // The header is the camera's first member.
  return &ZwCameraSync(reinterpret_cast<ZwCamera*>(object))->object;
}

ZwFrustumTestResult ZwCameraFrustumTestSphere(const ZwCamera* camera, const ZwSphere* sphere) {
  ZwFrustumTestResult result = zwSPHEREINSIDE;
  for (const ZwFrustumPlane& p : camera->frustumPlanes) {
    // Signed distance of the centre, positive outside. For radius 2, a distance of 3 rejects the
    // sphere at once, -1 marks it as boundary and -5 leaves it inside. The loop goes on after a
    // boundary hit because a later plane may still reject. A sphere just beyond an edge or corner
    // can be reported as boundary although it misses the volume.
    const float d = Dot(p.plane.normal, sphere->center) - p.plane.distance;
    if (d > sphere->radius) return zwSPHEREOUTSIDE;
    if (d > -sphere->radius) result = zwSPHEREBOUNDARY;
  }
  return result;
}

std::int32_t ZwCameraRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                    ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&cameraTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZwCameraRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                          ZwPluginDataChunkWriteCallBack writeCB,
                                          ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&cameraTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZwCameraGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&cameraTKList, pluginID);
}

void* _zwCameraOpen(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZwCameraGlobals*>(static_cast<char*>(instance) + offset);
  cameraModule.globalsOffset = offset;
  // The entry size is read here once, so plug-ins that extend the camera must be registered before
  // the module opens. One block of four cameras is allocated in advance.
  g->cameraFreeList = ZwFreeListCreateAndPreallocateSpace(cameraTKList.sizeOfStruct, kCamerasPerBlock,
                                                          kCameraAlignment, 1, &cameraFreeListRecord,
                                                          zwMEMHINT_CAMERAFREELIST);
  if (g->cameraFreeList == nullptr) return nullptr;
  // Counted only after the free list exists, so a failed open leaves _zwCameraGetGlobals returning
  // null.
  ++cameraModule.numInstances;
  _zw2DSetFrameBufferQuery(&CameraFrameBuffer);
  return instance;
}

void* _zwCameraClose(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZwCameraGlobals*>(static_cast<char*>(instance) + offset);
  // A null list is accepted, and the count below stops at zero, so closing after a failed open
  // does no harm to either.
  if (g->cameraFreeList != nullptr) {
    ZwFreeListDestroy(g->cameraFreeList);
    g->cameraFreeList = nullptr;
  }
  if (cameraModule.numInstances > 0) --cameraModule.numInstances;
  return instance;
}
