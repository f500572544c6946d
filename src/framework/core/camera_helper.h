#pragma once
// Engine cameras made and sized the game's way: the main raster camera and
// viewport sub-cameras with their draw lists, the field of view that follows
// the console's 16:9 and PAL settings, and their destruction.
#include "engine/core/camera.h"
#include "engine/core/raster.h"

namespace PXD::CameraHelper {

// A camera with a colour raster (width x height) and a Z raster (width x
// height, `depth` bits), an identity frame, perspective projection, clip
// planes 1 and 5000, a 60-degree horizontal view when `height` is not 0, and
// the game's deferred draw list; null when a part cannot be made.
ZwCamera* CreateMainRasterCamera(int width, int height, int depth);

// A camera made as above whose rasters show `rect` of the main render
// camera's rasters; null without a main render camera or when a part cannot
// be made.
ZwCamera* CreateSubRasterCamera(const ZwRect& rect);

// View window from the tangent of the horizontal half angle and the camera
// raster's shape, or from `aspect` on a 16:9 console; 15% wider on a PAL
// television. A camera without a colour raster is left unchanged.
void SetFieldOfView(float tanHalfAngle, ZwCamera* camera, float aspect);

// Destroys the camera, its frame (children keep their world positions and
// become roots), both rasters and its draw list.
void Destroy(ZwCamera* camera);

}  // namespace PXD::CameraHelper
