#pragma once
// The world extension every camera carries: it wraps the camera's begin-update,
// end-update and sync callbacks, keeps the engine's current world and
// render-frame counter, and collects the sectors of the camera's world that
// lie in its view frustum.
#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/world.h"

struct ZpWorldCameraExt {
  ZpWorldSector** sectors;  // found in the frustum at the last sync
  std::int32_t space;       // capacity of the array
  std::int32_t count;
  ZpWorld* world;
  ZwCameraBeginUpdateFunc beginUpdate;  // the camera's own callbacks, saved
  ZwCameraEndUpdateFunc endUpdate;
  ZwObjectHasFrameSyncFunction sync;
};

// Registers the extension on cameras; its offset, or -1.
std::int32_t _zpWorldCameraExtRegister();
// The camera's extension, or null while the extension is not registered.
ZpWorldCameraExt* _zpWorldCameraExt(ZwCamera* camera);
// Refreshes the kept offset from the camera registry (-1 when absent).
void _zpWorldCameraExtRefreshOffset();

void* WorldInitCameraExt(void* camera, std::int32_t offset, std::int32_t size);
void* WorldDeInitCameraExt(void* camera, std::int32_t offset, std::int32_t size);
void* WorldCopyCameraExt(void* dst, const void* src, std::int32_t offset, std::int32_t size);

ZwCamera* WorldCameraBeginUpdate(ZwCamera* camera);
ZwCamera* WorldCameraEndUpdate(ZwCamera* camera);
ZwObjectHasFrame* WorldCameraSync(ZwObjectHasFrame* object);

// Collects the world's sectors inside the camera's frustum into the
// extension's array, in the world's draw order.
ZwCamera* WorldSyncCamera(ZpWorld* world, ZwCamera* camera);
