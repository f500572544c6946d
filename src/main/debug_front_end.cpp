#include "main/debug_front_end.h"

#include <cstdlib>

#include "foundation/parse/string_compare.h"
#include "main/arguments.h"
#include "main/boot_log.h"
#include "main/main_loop.h"
#include "main/main_loops.h"
#include "main/rvl/home_button.h"
#include "console/os.h"

namespace TULM::Main {

void DebugFrontEnd::Configure() {
  const std::uint32_t count = Arguments::Number();
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* arg = Arguments::Get(i);
    if (SafeStricmp(arg, "-launch") == 0 && i + 2 < count) {
      m_launchMap = Arguments::Get(i + 1);
      m_launchStreams = Arguments::Get(i + 2);
      i += 2;
    } else if (SafeStricmp(arg, "-menuexit") == 0 && i + 1 < count) {
      char* end = nullptr;
      const unsigned long frames = std::strtoul(Arguments::Get(i + 1), &end, 10);
      if (end != nullptr && *end == '\0' && frames > 0 && frames <= 0xFFFFFFFFul)
        m_menuExitAfter = static_cast<std::uint32_t>(frames);
      ++i;
    }
  }
}

void DebugFrontEnd::AfterPoll(MainLoopManager& manager) {
  IMainLoop* current = manager.GetCurrent();
  auto* frontEnd =
      static_cast<MainLoop::FrontendMainLoop*>(manager.Get(MainLoopManager::IdFromName("FrontendMainLoop")));
  auto* game = static_cast<MainLoop::GameMainLoop*>(manager.Get(MainLoopManager::IdFromName("GameMainLoop")));
  if (current == nullptr) return;
  if (current == frontEnd) {
    // The front-end screen's wrist-strap notice: the HOME menu is allowed
    // one second after it is first shown.
    if (HomeButton::CriticalWristStrapEndTime == 0 && !frontEnd->IsLoading()) {
      const auto now = static_cast<std::uint32_t>(OSTicksToMilliseconds(OSGetTime()));
      HomeButton::CriticalWristStrapEndTime = now + 1000 != 0 ? now + 1000 : 1;
    }
    if (m_launchMap != nullptr && !m_launched && !frontEnd->IsLoading()) {
      Log().Print("front end: launching map \"%s\" with \"%s\"\n", m_launchMap, m_launchStreams);
      frontEnd->LaunchMap(m_launchMap, m_launchStreams);
      m_launched = true;
    }
  } else if (current == game && m_menuExitAfter != 0 && !m_exitAsked && !game->IsLoading()) {
    if (++m_playedFrames >= m_menuExitAfter) {
      Log().Print("pause menu: quit to the front end after %u frames of play\n", m_playedFrames);
      game->MenuExit();
      m_exitAsked = true;
    }
  }
}

}  // namespace TULM::Main
