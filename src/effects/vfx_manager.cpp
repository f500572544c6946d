/*
 * Keeps the effects library's global state in file statics that the setters write and the getters
 * read back. The frame and open calls just record flags, while VFXManager_Init swaps a counted
 * reference to the allocator. Skeleton shapes go into a small table searched by name; the camera,
 * bone names and strips are held as the caller's pointers.
 */
#include "effects/vfx_manager.h"

#include <cstring>

#include "framework/core/memory/vfx_allocator.h"

namespace TULM::Fulgor {
namespace {

bool s_inFrame = false;
bool s_cinematic = false;
const ZwCamera* s_mainCamera = nullptr;
std::uint32_t s_restarts = 0;  // Glue_RestartModule calls
bool s_open = false;
TULM::Allocator::VFXAllocator* s_allocator = nullptr;
std::uint32_t s_explosionFilter = 0;
const VFXBoneNames* s_boneNames = nullptr;
struct SkeletonShape {
  // Both pointers stay the caller's, so strips and name must outlive the entry.
  const TSkeletonStrip* strips = nullptr;
  int count = 0;
  const char* name = nullptr;
};
constexpr int kMaxSkeletonShapes = 4;
SkeletonShape s_shapes[kMaxSkeletonShapes];

}  // namespace

void SFX_NewFrame(bool cinematic) {
  s_inFrame = true;
  s_cinematic = cinematic;
}

// s_cinematic keeps the last frame's value until the next SFX_NewFrame.
void SFX_EndFrame() { s_inFrame = false; }

void Glue_RestartModule() { ++s_restarts; }
std::uint32_t Glue_GetRestartCount() { return s_restarts; }

void SFX_SetMainCamera(const ZwCamera* camera) { s_mainCamera = camera; }

void VFXManager_Open() { s_open = true; }

bool SFX_IsInFrame() { return s_inFrame; }
bool SFX_IsCinematicFrame() { return s_cinematic; }
const ZwCamera* SFX_GetMainCamera() { return s_mainCamera; }
bool VFXManager_IsOpen() { return s_open; }

void VFXManager_Init(TULM::Allocator::VFXAllocator* allocator) {
  if (allocator == s_allocator) return;
  // The new allocator gains its reference before the old one loses its own; passing null just
  // drops the reference held.
  if (allocator != nullptr) allocator->AddRef();
  if (s_allocator != nullptr) s_allocator->Release();
  s_allocator = allocator;
}

TULM::Allocator::VFXAllocator* VFXManager_GetAllocator() { return s_allocator; }

void VFXManager::RenderUILayer(int) {}

void VFXManager::SetExplosionCollisionFilter(std::uint32_t filterInfo) { s_explosionFilter = filterInfo; }
std::uint32_t VFXManager::GetExplosionCollisionFilter() { return s_explosionFilter; }
void VFXManager::SetBoneNames(const VFXBoneNames* names) { s_boneNames = names; }
const VFXBoneNames* VFXManager::GetBoneNames() { return s_boneNames; }

void VFXManager::RegisterSkeletonShape(const TSkeletonStrip* strips, int count, const char* name) {
  if (name == nullptr) return;
  SkeletonShape* free = nullptr;
  for (SkeletonShape& shape : s_shapes) {
    if (shape.name != nullptr && std::strcmp(shape.name, name) == 0) {
      shape = SkeletonShape{strips, count, name};  // registered again: the new strips
      return;
    }
    // Remembers the first empty slot but searches on, since a later slot may already hold this
    // name.
    if (shape.name == nullptr && free == nullptr) free = &shape;
  }
  // With four other names registered no slot is free and the call changes nothing.
  if (free != nullptr) *free = SkeletonShape{strips, count, name};
}

const TSkeletonStrip* VFXManager::GetSkeletonShape(const char* name, int* count) {
  for (const SkeletonShape& shape : s_shapes) {
    if (shape.name != nullptr && name != nullptr && std::strcmp(shape.name, name) == 0) {
      if (count != nullptr) *count = shape.count;
      return shape.strips;
    }
  }
  // An unknown or null name gives a count of 0, so a loop over the strips does not run.
  if (count != nullptr) *count = 0;
  return nullptr;
}

}  // namespace TULM::Fulgor
