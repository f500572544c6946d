/*
 * The constructor switches logic and rendering off and links to the system tick; HandleEvents
 * counts idle ticks, and the destructor undoes it all, so deleting the gate is what lets the game
 * run.
 */
#include "main/start_gate.h"

#include "framework/core/logic.h"
#include "framework/core/msg.h"
#include "framework/core/render.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "system/ui/loading.h"

namespace TULM::MainLoop {
namespace {
constexpr float kLoadingFade = 5.0f;
}

BeginSimOnStreamIdle::BeginSimOnStreamIdle() {
  PXD::MainLoop::Logic::SetEnabled(0);
  PXD::MainLoop::Render::SetEnabled(0);
  TULM::Loading::FadeIn(kLoadingFade);
  LinkMsg(TULM::Framework::System::iMsgSystemTick);
}

BeginSimOnStreamIdle::~BeginSimOnStreamIdle() {
  UnLinkMsg(TULM::Framework::System::iMsgSystemTick);
  PXD::MainLoop::Logic::SetEnabled(1);
  PXD::MainLoop::Render::SetEnabled(1);
  TULM::Loading::FadeOut();
}

void BeginSimOnStreamIdle::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(TULM::Framework::System::iMsgSystemTick)) return;
  auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
  if (streams == nullptr || streams->IsIdle()) {
    // With no stream manager the tick counts as idle. The fifth idle tick destroys the object, so
    // no member may be touched after it.
    if (++m_idleTick >= kIdleTicksToStart) delete this;
  } else {
    m_idleTick = 0;
  }
}

}  // namespace TULM::MainLoop
