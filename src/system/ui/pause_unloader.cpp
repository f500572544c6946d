#include "system/ui/pause_unloader.h"

#include "framework/core/logic.h"
#include "framework/core/stream_manager.h"
#include "modules/hud/qmhud.h"
#include "system/ui/pause_stream_support.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_tutorial_pip.h"
#include "uiplayer/game/ui_screen.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::UI {

using namespace pause_stream;

PauseUnloader::~PauseUnloader() {
  LinkTick(*this, m_bTickLinked, false);
  if (Framework::StreamManager* streams = Streams()) streams->UnLinkStreamMsg(0x1FF, *this);
}

void PauseUnloader::Execute(bool flag) {
  if (PauseUnloader* unloader = GetSingletonPtr()) unloader->Start(flag);
}

void PauseUnloader::Start(bool flag) {
  m_bCallDriverUnload = flag;
  s_bActiveUnload = true;
  LinkTick(*this, m_bTickLinked, true);
  if (Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr()) movies->RequestStopService();
  UISetIsDialogAllowed(false);
}

void PauseUnloader::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgPausedTick)) {
    Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr();
    const bool serviceDown = movies == nullptr || !movies->IsServiceStarted();
    if (!serviceDown && !Modules::UITutorialPiP::TutorialPiPIsActive()) {
      // The stop request is taken when the player stops; ask again once it has gone.
      if (!movies->IsStopServiceRequested()) movies->RequestStopService();
      return;
    }
    LinkTick(*this, m_bTickLinked, false);
    Framework::StreamManager* streams = Streams();
    char path[Framework::StreamManager::kFileNameSize];
    // Only a load took the banks out: a menu opened without one (a pause
    // tutorial's) must not load a second copy of them.
    const std::uint32_t handle =
        s_bActiveLoadedPauseScreen && streams != nullptr && FormatPauseStreamPath(path, sizeof path)
            ? streams->Load(path, Framework::STREAM_PRIORITY_DEFAULT, 0)
            : 0;
    if (handle != 0 && streams->StreamFromHandle(handle) != nullptr && !streams->IsAllDispatched(handle)) {
      streams->LinkStreamMsg(handle, kStreamMaskAllDispatched, *this);
      return;
    }
    // No bank stream for this map (or it is in already): nothing to wait for.
    Finish();
    return;
  }
  if (msg.IsMsg(Framework::iMsgStreamAllDispatched)) {
    const std::uint32_t handle = EventStream(msg);
    if (handle == 0) return;
    if (Framework::StreamManager* streams = Streams()) streams->UnLinkStreamMsg(handle, kStreamMaskAllDispatched, *this);
    Finish();
  }
}

void PauseUnloader::Finish() {
  Vyx::VyxScreen::UnPauseSim();
  UISetIsDialogAllowed(true);
  if (Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr()) hud->RestoreHudStates();
  s_bActiveUnload = false;
  s_bActiveLoadedPauseScreen = false;
  SuspendWorld(false);
}

}  // namespace TULM::UI
