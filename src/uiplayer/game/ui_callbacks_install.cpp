/*
 * Installs the game's render, text and sound callbacks for the movie player and draws through
 * them. Creation registers the commands first, then makes the renderer and keeps it in a
 * file-local pointer that drawing and teardown share. A renderer made elsewhere is not stored in
 * that pointer, so drawing and teardown here pass it by.
 */
#include "uiplayer/game/ui_callbacks_install.h"

#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/ui_container.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::Vyx {

namespace {

VyxAuxRender* gServiceRender = nullptr;

// The player hands the render callbacks its animation slot as user data.
const VyxRuTable* UnitsOfSlot(void* userData) {
  // One table per thread, refilled on each call: the returned pointer shows the last slot asked
  // for on that thread.
  thread_local VyxRuTable units;
  const auto* slot = static_cast<const VyxAnimationInfo*>(userData);
  if (slot == nullptr) return nullptr;
  units = slot->Units();
  return &units;
}

}  // namespace

void VyxCreateRenderService(bool textRenderFlow, float stageWidth, float stageHeight, ZwCamera* camera) {
  if (VyxCommandManager* commands = VyxCommandManager::GetSingletonPtr()) {
    commands->AddCommand("VideoPlay", -1, &VyxAuxRender::VyxCommandVideoPlay);
    commands->AddCommand("VideoEnd", 0, &VyxAuxRender::VyxCommandVideoEnd);
    commands->AddCommand("StartSoundStream", 3, &VyxCommandStartSoundStream);
    commands->AddCommand("SetCurrentLanguage", 1, &VyxCommandSetCurrentLanguage);
  }
  // The commands above are registered even when the renderer already exists.
  if (VyxAuxRender::GetSingletonPtr() != nullptr) return;
  VyxAuxRender::SetStageDimensions(stageWidth, stageHeight);
  gServiceRender = InstallGameCallbacks(textRenderFlow, &UnitsOfSlot);
  if (gServiceRender != nullptr) gServiceRender->SetScreenViewport(camera);
}

void VyxDestroyRenderService() {
  if (gServiceRender == nullptr) return;
  UninstallGameCallbacks(gServiceRender);
  gServiceRender = nullptr;
}

void VyxRenderServiceRender(ZwCamera* camera) {
  if (gServiceRender != nullptr && camera != nullptr) gServiceRender->Render(camera);
}

}  // namespace TULM::Vyx
