#pragma once
// Cameras: frame-attached views. A camera keeps its view window, clip
// distances, projection and rasters; its view matrix, frustum planes, corners
// and bounding box follow its frame's world matrix and are recomputed by the
// frame synchronisation pass after every change.
#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/vector.h"

struct ZwRaster;
struct ZwRGBA;
struct ZwFreeList;

enum ZwCameraProjection : std::int32_t {
  zwNACAMERAPROJECTION = 0,
  zwPERSPECTIVE = 1,
  zwPARALLEL = 2,
};

enum ZwFrustumTestResult : std::int32_t {
  zwSPHEREOUTSIDE = 0,
  zwSPHEREBOUNDARY = 1,
  zwSPHEREINSIDE = 2,
};

// Clear modes of ZwCameraClear (bits; 7 clears everything).
enum : std::int32_t {
  zwCAMERACLEARIMAGE = 1,
  zwCAMERACLEARZ = 2,
  zwCAMERACLEARSTENCIL = 4,
};

struct ZwPlane {
  ZwV3d normal;
  float distance;
};

// A point p is outside when normal.p - distance > 0. The closest flags are 1
// where the normal's component is not negative: they pick the bounding-box
// corner furthest along the normal.
struct ZwFrustumPlane {
  ZwPlane plane;
  std::uint8_t closestX;
  std::uint8_t closestY;
  std::uint8_t closestZ;
  std::uint8_t pad;
};

struct ZwCamera;
using ZwCameraBeginUpdateFunc = ZwCamera* (*)(ZwCamera* camera);
using ZwCameraEndUpdateFunc = ZwCamera* (*)(ZwCamera* camera);

// Plug-in data follows the record.
struct ZwCamera {
  ZwObjectHasFrame object;  // type 4; sync = CameraSync
  std::int32_t projectionType;  // ZwCameraProjection
  ZwCameraBeginUpdateFunc beginUpdate;
  ZwCameraEndUpdateFunc endUpdate;
  ZwMatrixTag viewMatrix;
  ZwRaster* frameBuffer;
  ZwRaster* zBuffer;
  ZwV2d viewWindow;       // half width and half height of the window at distance 1
  ZwV2d recipViewWindow;
  ZwV2d viewOffset;
  float nearPlane;
  float farPlane;
  float fogPlane;  // stored only
  float zScale;
  float zShift;
  ZwFrustumPlane frustumPlanes[6];  // far, near, then the four sides
  ZwBBox frustumBoundBox;
  ZwV3d frustumCorners[8];  // 0-3 on the near plane, 4-7 on the far plane
};

inline constexpr std::uint8_t zwCAMERAOBJECTTYPE = 4;

// Camera module data in the engine instance.
struct ZwCameraGlobals {
  ZwFreeList* cameraFreeList;
};

enum : std::uint32_t {
  zwMEMHINT_CAMERAFREELIST = 0x40005,
  zwMEMHINT_CAMERA = 0x30005,
};

extern ZwPluginRegistry cameraTKList;

ZwCamera* ZwCameraCreate();
std::int32_t ZwCameraDestroy(ZwCamera* camera);

ZwCamera* ZwCameraSetViewWindow(ZwCamera* camera, const ZwV2d* viewWindow);
ZwCamera* ZwCameraSetViewOffset(ZwCamera* camera, const ZwV2d* offset);
ZwCamera* ZwCameraSetNearClipPlane(ZwCamera* camera, float distance);
ZwCamera* ZwCameraSetFarClipPlane(ZwCamera* camera, float distance);
// Null, with the projection unchanged and an error recorded, for anything but
// zwPERSPECTIVE and zwPARALLEL.
ZwCamera* ZwCameraSetProjection(ZwCamera* camera, std::int32_t projection);
ZwCamera* ZwCameraSetFogDistance(ZwCamera* camera, float distance);

// The frame the camera looks from (null for none); attaching marks the frame
// so the next synchronisation recomputes the camera.
ZwCamera* ZwCameraSetFrame(ZwCamera* camera, ZwFrame* frame);
inline ZwFrame* ZwCameraGetFrame(const ZwCamera* camera) { return static_cast<ZwFrame*>(camera->object.object.parent); }

// The colour and depth rasters (stored; the camera does not own them).
inline ZwCamera* ZwCameraSetRaster(ZwCamera* camera, ZwRaster* raster) {
  camera->frameBuffer = raster;
  return camera;
}
inline ZwRaster* ZwCameraGetRaster(const ZwCamera* camera) { return camera->frameBuffer; }
inline ZwCamera* ZwCameraSetZRaster(ZwCamera* camera, ZwRaster* raster) {
  camera->zBuffer = raster;
  return camera;
}
inline ZwRaster* ZwCameraGetZRaster(const ZwCamera* camera) { return camera->zBuffer; }

inline const ZwV2d* ZwCameraGetViewWindow(const ZwCamera* camera) { return &camera->viewWindow; }
inline const ZwV2d* ZwCameraGetViewOffset(const ZwCamera* camera) { return &camera->viewOffset; }
inline float ZwCameraGetNearClipPlane(const ZwCamera* camera) { return camera->nearPlane; }
inline float ZwCameraGetFarClipPlane(const ZwCamera* camera) { return camera->farPlane; }
inline float ZwCameraGetFogDistance(const ZwCamera* camera) { return camera->fogPlane; }
inline std::int32_t ZwCameraGetProjection(const ZwCamera* camera) { return camera->projectionType; }
inline const ZwMatrix* ZwCameraGetViewMatrix(const ZwCamera* camera) { return &camera->viewMatrix; }
inline const ZwV3d* ZwCameraGetFrustumCorners(const ZwCamera* camera) { return camera->frustumCorners; }

// Begin and end bracket all drawing into the camera; they call the camera's
// own callbacks, which plug-ins may wrap.
ZwCamera* ZwCameraBeginUpdate(ZwCamera* camera);
ZwCamera* ZwCameraEndUpdate(ZwCamera* camera);
// The default callbacks: begin makes the camera current, synchronises the
// dirty frames and asks the device; end asks the device and clears the
// current camera.
ZwCamera* CameraBeginUpdate(ZwCamera* camera);
ZwCamera* CameraEndUpdate(ZwCamera* camera);

// Clears the camera's rasters through the device (modes above).
ZwCamera* ZwCameraClear(ZwCamera* camera, ZwRGBA* colour, std::int32_t clearMode);
// Shows the camera's frame buffer; null when the camera has none or the
// device refuses.
ZwCamera* ZwCameraShowRaster(ZwCamera* camera, void* device, std::int32_t flags);

// Recomputes the view matrix, frustum planes, corners and bounding box from
// the frame's world matrix (a camera without a frame is left as it is).
ZwCamera* ZwCameraSync(ZwCamera* camera);
ZwObjectHasFrame* CameraSync(ZwObjectHasFrame* object);

ZwFrustumTestResult ZwCameraFrustumTestSphere(const ZwCamera* camera, const ZwSphere* sphere);

std::int32_t ZwCameraRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                    ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZwCameraRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                          ZwPluginDataChunkWriteCallBack writeCB,
                                          ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZwCameraGetPluginOffset(std::uint32_t pluginID);

// The module data of the open camera module, or null.
ZwCameraGlobals* _zwCameraGetGlobals();

void* _zwCameraOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwCameraClose(void* instance, std::int32_t offset, std::int32_t size);
