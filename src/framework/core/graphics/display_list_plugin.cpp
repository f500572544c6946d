// The draw list's engine plug-in (0xC344): the engine extension opens and
// closes the shared element pool; the camera extension holds each camera's list.
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "framework/core/graphics/display_list.h"

namespace TULM {
namespace {

void* EngineOpen(void* instance, std::int32_t, std::int32_t) {
  return ZpDisplayListOpenElementPool() ? instance : nullptr;
}

void* EngineClose(void* instance, std::int32_t, std::int32_t) {
  ZpDisplayListCloseElementPool();
  return instance;
}

void* CameraConstruct(void* object, std::int32_t offset, std::int32_t) {
  ZpDisplayList* none = nullptr;
  std::memcpy(static_cast<unsigned char*>(object) + offset, &none, sizeof none);
  return object;
}

// The list belongs to whoever made it; the camera only forgets it.
void* CameraDestruct(void* object, std::int32_t offset, std::int32_t size) { return CameraConstruct(object, offset, size); }

void* CameraCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  std::memcpy(static_cast<unsigned char*>(dst) + offset, static_cast<const unsigned char*>(src) + offset,
              sizeof(ZpDisplayList*));
  return dst;
}

}  // namespace

int ZpDisplayListPluginAttach() {
  const std::int32_t engineOffset = ZwEngineRegisterPlugin(0, kZpDisplayListPluginID, &EngineOpen, &EngineClose);
  g_ZpDisplayListCameraDataOffset = ZwCameraRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpDisplayList*)),
                                                           kZpDisplayListPluginID, &CameraConstruct, &CameraDestruct,
                                                           &CameraCopy);
  _zwEngineResetOffsetAtTerm(&g_ZpDisplayListCameraDataOffset);
  return engineOffset > 0 && g_ZpDisplayListCameraDataOffset > 0 ? 1 : 0;
}

}  // namespace TULM
