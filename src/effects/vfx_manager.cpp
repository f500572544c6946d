#include "effects/vfx_manager.h"

namespace TULM::Fulgor {
namespace {

bool s_inFrame = false;
bool s_cinematic = false;
const ZwCamera* s_mainCamera = nullptr;
bool s_open = false;

}  // namespace

void SFX_NewFrame(bool cinematic) {
  s_inFrame = true;
  s_cinematic = cinematic;
}

void SFX_EndFrame() { s_inFrame = false; }

void SFX_SetMainCamera(const ZwCamera* camera) { s_mainCamera = camera; }

void VFXManager_Open() { s_open = true; }

bool SFX_IsInFrame() { return s_inFrame; }
bool SFX_IsCinematicFrame() { return s_cinematic; }
const ZwCamera* SFX_GetMainCamera() { return s_mainCamera; }
bool VFXManager_IsOpen() { return s_open; }

void VFXManager::RenderUILayer(int) {}

}  // namespace TULM::Fulgor
