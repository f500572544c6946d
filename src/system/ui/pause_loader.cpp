/*
 * Unloads the map's animation-bank stream while the game is paused, then opens the pause menu or
 * the teleport screen. Execute starts a load; paused ticks run TickBeforeUnload, which requests
 * the unload, and the stream messages handled in HandleEvents then set s_bLoadComplete, so that
 * the next ticks go to TickAfterUnload. The tick is linked only while a step has to poll, and it
 * is switched through LinkTick so that m_bTickLinked matches the real link. PauseUnloader shares
 * the s_b flags and ends the cycle.
 */
#include "system/ui/pause_loader.h"

#include <cstdio>

#include "framework/core/logic.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/animation/wqt_data_manager.h"
#include "main/main_loop.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "system/ui/pause_stream_support.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/game/ui_screen.h"

namespace TULM::UI {

bool FormatPauseStreamPath(char* out, std::size_t size) {
  const MainLoopManager* loops = MainLoopManager::GetSingletonPtr();
  IMainLoop* loop = loops != nullptr ? loops->GetCurrent() : nullptr;
  const char* map = loop != nullptr ? loop->GetMapName() : nullptr;
  if (map == nullptr || size == 0) return false;
  const int n = std::snprintf(out, size, "%s\\GlobalFolder\\animation_banks.str", map);
  // snprintf returns the full length wanted even when it cuts the text short, so a truncated path
  // is refused. With the map "ab" the path has 35 characters: a size of 35 fails and 36 passes.
  return n > 0 && static_cast<std::size_t>(n) < size;
}

namespace pause_stream {

Framework::StreamManager* Streams() { return Framework::StreamManager::GetSingletonPtr(); }

bool StreamsIdle() {
  const Framework::StreamManager* streams = Streams();
  return streams == nullptr || streams->IsIdle();
}

std::uint32_t EventStream(const PXD::CMsg& msg) {
  const auto* ev = static_cast<const Framework::StreamEvent*>(msg.pData);
  return ev != nullptr ? ev->GetStreamHandle() : 0;
}

void SuspendWorld(bool suspend) {
  Modules::WorldGraph* graph = Modules::WorldGraphManager::GetGraph();
  if (graph == nullptr) return;
  if (suspend) {
    graph->Suspend();
  } else {
    graph->Resume();
  }
}

// The caller owns `linked`, one flag per handler. The message is linked or unlinked only on a
// change, so repeated calls with the same `on` do nothing.
void LinkTick(PXD::CEventHandler& h, bool& linked, bool on) {
  if (on && !linked) h.LinkMsg(PXD::iMsgPausedTick);
  if (!on && linked) h.UnLinkMsg(PXD::iMsgPausedTick);
  linked = on;
}

}  // namespace pause_stream

using namespace pause_stream;

PauseLoader::~PauseLoader() {
  LinkTick(*this, m_bTickLinked, false);
  // The mask covers both loader masks, 0x08 and 0x20, so a loader destroyed in the middle of an
  // unload is not left linked to its stream.
  if (Framework::StreamManager* streams = Streams()) streams->UnLinkStreamMsg(0x1FF, *this);
}

void PauseLoader::Execute(bool doCallDriver) {
  if (PauseLoader* loader = GetSingletonPtr()) loader->Start(doCallDriver);
}

void PauseLoader::Start(bool doCallDriver) {
  UISetIsDialogAllowed(false);
  s_bActiveLoad = true;
  // Cleared together with the tick count, so that the first tick goes to TickBeforeUnload and
  // counts from zero, whatever an earlier load left behind.
  s_bLoadComplete = false;
  s_bActiveLoadedPauseScreen = true;
  s_uLoadTicks = 0;
  m_bCallDriverLoad = doCallDriver;
  Vyx::VyxScreen::PauseSim();
  SuspendWorld(true);
  LinkTick(*this, m_bTickLinked, true);
}

void PauseLoader::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgPausedTick)) {
    if (s_bLoadComplete) {
      TickAfterUnload();
    } else {
      TickBeforeUnload();
    }
    return;
  }
  Framework::StreamManager* streams = Streams();
  const std::uint32_t handle = EventStream(msg);
  if (msg.IsMsg(Framework::iMsgStreamBeginUnload)) {
    if (handle == 0) return;
    if (streams != nullptr) streams->UnLinkStreamMsg(handle, kStreamMaskBeginUnload, *this);
    // The reload flag is up only from this message until the unload-complete message below takes
    // it down.
    if (auto* banks = Framework::Animation::WQTDataManager::GetSingletonPtr()) banks->SetReloadFlag(true);
    return;
  }
  if (msg.IsMsg(Framework::iMsgStreamUnloadComplete)) {
    if (handle != 0) {
      if (streams != nullptr) streams->UnLinkStreamMsg(handle, kStreamMaskUnloadComplete, *this);
      if (auto* banks = Framework::Animation::WQTDataManager::GetSingletonPtr()) banks->SetReloadFlag(false);
    }
    // The tick was unlinked while the messages were awaited; TickAfterUnload needs it again to
    // poll for idle streams.
    LinkTick(*this, m_bTickLinked, true);
    s_bLoadComplete = true;
  }
}

void PauseLoader::TickBeforeUnload() {
  // Ticks that find a count of 0 to 5 only add to it, so with idle streams six ticks pass and the
  // seventh unloads. Busy streams extend the wait while the count goes on rising.
  if (s_uLoadTicks <= kTicksBeforeUnload || !StreamsIdle()) {
    ++s_uLoadTicks;
    return;
  }
  // The stream messages take over from here. With the tick still linked, the next one would pass
  // the test above and request the unload again.
  LinkTick(*this, m_bTickLinked, false);
  Framework::StreamManager* streams = Streams();
  char path[Framework::StreamManager::kFileNameSize];
  const std::uint32_t handle =
      streams != nullptr && FormatPauseStreamPath(path, sizeof path) ? streams->GetStreamHandle(path) : 0;
  if (handle != 0 && streams->StreamFromHandle(handle) != nullptr) {
    // Linked before Unload is called, so that a message sent during that call is not missed.
    streams->LinkStreamMsg(handle, kStreamMaskBeginUnload | kStreamMaskUnloadComplete, *this);
    streams->Unload(handle);
    return;
  }
  // A map without a bank stream sends no unload messages: the bank is out already.
  LinkTick(*this, m_bTickLinked, true);
  s_bLoadComplete = true;
}

void PauseLoader::TickAfterUnload() {
  if (!StreamsIdle()) return;
  // Unlinked before the screen opens, so that it opens once per load. s_bActiveLoadedPauseScreen
  // stays set, because PauseUnloader reads it to decide whether the stream must be loaded again.
  LinkTick(*this, m_bTickLinked, false);
  s_bActiveLoad = false;
  s_bLoadComplete = false;
  UIScreenManager::StartService();
  if (m_bCallDriverLoad) {
    if (UIScreenManager* manager = UIScreenManager::GetSingletonPtr()) manager->OpenTeleportScreen();
  } else if (Vyx::VyxListenerManager* listeners = Vyx::VyxListenerManager::GetSingletonPtr()) {
    listeners->QueueInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE, Vyx::UI_BTN_STATE_PRESSED);
  }
  UISetIsDialogAllowed(true);
}

}  // namespace TULM::UI
