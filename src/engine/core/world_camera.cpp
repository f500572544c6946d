/*
 * Gives cameras a world extension and keeps its list of visible sectors up to date. The
 * constructor saves the camera's begin-update, end-update and sync callbacks and puts wrappers in
 * their place; the destructor puts the saved ones back. A sync runs the saved callback, then walks
 * the world's sector tree and refills the extension's array, so the list is only as fresh as the
 * last sync. The wrappers find the extension through the file-wide offset, so registration has to
 * come first.
 */
#include "engine/core/world_camera.h"

#include <cmath>

#include "console/os.h"
#include "engine/core/error.h"

namespace {

std::int32_t worldCameraExtOffset = -1;

ZpWorldCameraExt* ExtAt(void* camera, std::int32_t offset) {
  return reinterpret_cast<ZpWorldCameraExt*>(static_cast<char*>(camera) + offset);
}

// 4 picks y and 8 picks z; everything else, 0 included, falls to x.
float Axis(const ZwV3d& v, std::int32_t type) {
  switch (type) {
    case 4:
      return v.y;
    case 8:
      return v.z;
    default:
      return v.x;
  }
}

// The box corner of the sector for a plane: x, y and z each from corner 0
// (sup) or 1 (inf) as the plane's closest flags say.
bool SectorOutside(const ZpWorldSector* sector, const ZwFrustumPlane& p) {
  const ZwV3d* corners[2] = {&sector->boundingBox.sup, &sector->boundingBox.inf};
  const float x = corners[p.closestX & 1]->x;
  const float y = corners[p.closestY & 1]->y;
  const float z = corners[p.closestZ & 1]->z;
  const ZwV3d& n = p.plane.normal;
  // Positive means beyond the plane. With normal (1, 0, 0), distance 5 and a chosen corner at x =
  // 6 the result is 1, so the sector is outside; one that just touches the plane gives 0 and is
  // kept.
  return x * n.x + y * n.y + z * n.z - p.plane.distance > 0.0f;
}

// Grows the array by one step; false (array unchanged) when memory runs out.
bool Grow(ZpWorldCameraExt* ext) {
  const std::size_t bytes = static_cast<std::size_t>(ext->space + zpWORLDCAMERASECTORSTEP) * sizeof(ZpWorldSector*);
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  void* grown = ext->sectors != nullptr ? mem.zwrealloc(ext->sectors, bytes, zpMEMHINT_CAMERASECTORS)
                                        : mem.zwmalloc(bytes, zpMEMHINT_CAMERASECTORS);
  // A failed realloc leaves the old block valid, so the pointer and capacity change only after
  // this check.
  if (grown == nullptr) {
    _zwErrorRecord(2, _zwerror(E_ZW_NOMEM, bytes));
    return false;
  }
  ext->sectors = static_cast<ZpWorldSector**>(grown);
  ext->space += zpWORLDCAMERASECTORSTEP;
  return true;
}

}  // namespace

std::int32_t _zpWorldCameraExtRegister() {
  worldCameraExtOffset = ZwCameraRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpWorldCameraExt)),
                                                zpID_WORLDCAMERAEXT, &WorldInitCameraExt, &WorldDeInitCameraExt,
                                                &WorldCopyCameraExt);
  _zwEngineResetOffsetAtTerm(&worldCameraExtOffset);
  return worldCameraExtOffset;
}

void _zpWorldCameraExtRefreshOffset() { worldCameraExtOffset = ZwCameraGetPluginOffset(zpID_WORLDCAMERAEXT); }

ZpWorldCameraExt* _zpWorldCameraExt(ZwCamera* camera) {
  return worldCameraExtOffset < 0 ? nullptr : ExtAt(camera, worldCameraExtOffset);
}

void* WorldInitCameraExt(void* object, std::int32_t offset, std::int32_t) {
  auto* camera = static_cast<ZwCamera*>(object);
  ZpWorldCameraExt* ext = ExtAt(camera, offset);
  ext->sectors = nullptr;
  ext->space = 0;
  ext->count = 0;
  ext->world = nullptr;
  // The callbacks must be saved before the wrappers go in, or each wrapper would end up calling
  // itself.
  ext->beginUpdate = camera->beginUpdate;
  ext->endUpdate = camera->endUpdate;
  ext->sync = camera->object.sync;
  camera->beginUpdate = &WorldCameraBeginUpdate;
  camera->endUpdate = &WorldCameraEndUpdate;
  camera->object.sync = &WorldCameraSync;
  return object;
}

void* WorldDeInitCameraExt(void* object, std::int32_t offset, std::int32_t) {
  auto* camera = static_cast<ZwCamera*>(object);
  ZpWorldCameraExt* ext = ExtAt(camera, offset);
  if (ext->sectors != nullptr) ZwEngineInstance->memoryFunctions.zwfree(ext->sectors);
  ext->sectors = nullptr;
  ext->space = 0;
  ext->count = 0;
  camera->beginUpdate = ext->beginUpdate;
  camera->endUpdate = ext->endUpdate;
  camera->object.sync = ext->sync;
  return object;
}

void* WorldCopyCameraExt(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  ZpWorldCameraExt* to = ExtAt(dst, offset);
  const ZpWorldCameraExt* from = ExtAt(const_cast<void*>(src), offset);
  // The copy starts with an empty list of its own, because the destructor frees the array and a
  // shared one would be freed twice.
  to->sectors = nullptr;
  to->space = 0;
  to->count = 0;
  if (from->world != nullptr) ZpWorldAddCamera(from->world, static_cast<ZwCamera*>(dst));
  return dst;
}

ZwCamera* WorldCameraBeginUpdate(ZwCamera* camera) {
  ZpWorldCameraExt* ext = ExtAt(camera, worldCameraExtOffset);
  // Set before the saved callback runs, so that it already sees this camera's world (null if it
  // has none) and the new frame count.
  ZwEngineInstance->currentWorld = ext->world;
  ++ZwEngineInstance->renderFrameCounter;
  return ext->beginUpdate(camera);
}

ZwCamera* WorldCameraEndUpdate(ZwCamera* camera) {
  ZpWorldCameraExt* ext = ExtAt(camera, worldCameraExtOffset);
  ZwEngineInstance->currentWorld = nullptr;
  return ext->endUpdate(camera);
}

ZwObjectHasFrame* WorldCameraSync(ZwObjectHasFrame* object) {
  // The header is the camera's first member.
  auto* camera = reinterpret_cast<ZwCamera*>(object);
  ZpWorldCameraExt* ext = ExtAt(camera, worldCameraExtOffset);
  // The saved sync may be null. When it fails, the sector list keeps its previous contents and
  // null is passed on.
  if (ext->sync != nullptr && ext->sync(object) == nullptr) return nullptr;
  if (ZpWorld* world = ext->world) {
    WorldSyncCamera(world, camera);
    ZwEngineInstance->standardFunctions[zwSTANDARDHINTRENDERF2B](
        nullptr, nullptr, world->drawOrder == zpWORLDRENDERFRONT2BACK ? 1 : 0);
  }
  return object;
}

ZwCamera* WorldSyncCamera(ZpWorld* world, ZwCamera* camera) {
  ZpWorldCameraExt* ext = _zpWorldCameraExt(camera);
  if (ext == nullptr) return camera;
  // A camera without a frame counts as standing at the origin. The position affects only the order
  // of the sectors, not which ones are found.
  ZwV3d position{0.0f, 0.0f, 0.0f};
  if (ZwFrame* frame = ZwCameraGetFrame(camera)) position = ZwFrameGetLTM(frame)->pos;
  const ZwBBox& box = camera->frustumBoundBox;

  std::int32_t found = 0;
  ZpSector* stack[zpWORLDMAXBSPDEPTH + 1];
  std::int32_t top = 0;
  // The null at the bottom ends the walk: popping with top at 0 yields it. It is also why the
  // stack has one slot more than the depth limit.
  stack[0] = nullptr;
  ZpSector* node = world->rootNode;
  while (node != nullptr) {
    if (node->type < 0) {
      auto* sector = static_cast<ZpWorldSector*>(node);
      bool outside = false;
      for (const ZwFrustumPlane& p : camera->frustumPlanes) {
        if (SectorOutside(sector, p)) {
          outside = true;
          break;
        }
      }
      if (!outside) {
        if (found == ext->space && !Grow(ext)) break;
        ext->sectors[found++] = sector;
      }
      node = stack[top];
      if (top > 0) --top;
      continue;
    }
    auto* plane = static_cast<ZpPlaneNode*>(node);
    const std::int32_t axis = plane->type;
    // A negative difference means the box reaches into that subtree. The two extents may overlap:
    // with belowExtent 10, aboveExtent 8 and a box from 5 to 9, dl is -5 and dr is -1, so both
    // children are walked. Exact contact gives 0 and does not count.
    const float dl = Axis(box.inf, axis) - plane->belowExtent;
    const float dr = plane->aboveExtent - Axis(box.sup, axis);
    if (std::signbit(dl) && std::signbit(dr)) {
      if (top == zpWORLDMAXBSPDEPTH) {
        OSReport("world camera sync: tree deeper than %d plane nodes, collection stopped\n", zpWORLDMAXBSPDEPTH);
        break;
      }
      // The child on the camera's side goes first, the other waits on the stack. With a split at
      // 10 and the camera at 12 that is the above child, or the below one when drawing back to
      // front.
      bool aboveFirst = Axis(position, axis) > plane->splitValue;
      if (world->drawOrder == zpWORLDRENDERBACK2FRONT) aboveFirst = !aboveFirst;
      stack[++top] = aboveFirst ? plane->belowChild : plane->aboveChild;
      node = aboveFirst ? plane->aboveChild : plane->belowChild;
    } else if (!std::signbit(dl)) {
      node = plane->aboveChild;
    } else {
      node = plane->belowChild;
    }
  }
  // Also reached after an early stop, so the count covers just the entries written in this walk.
  ext->count = found;
  return camera;
}
