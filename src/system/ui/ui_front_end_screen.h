#pragma once
// The front-end screen; none exists until the front end is built, so its
// waits never block anything.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::UI {

class UIFrontEndScreen : public Singleton<UIFrontEndScreen> {
 public:
  static constexpr std::int32_t kFirstState = 1;

  static UIFrontEndScreen& GetSingleton() { return *GetSingletonPtr(); }

  bool CriticalWristStrapWaitFinished() const { return true; }
  bool InLBNWait() const { return false; }
  bool InLegalWait() const { return false; }
  bool IsBackgroundMoviePlaying() const { return false; }
  bool IsRestartMovieNeeded() const { return false; }
  void RestartBackgroundMovie(bool) {}
  void StopBackgroundMovie() {}
  std::int32_t GetState() const { return m_state; }

 private:
  std::int32_t m_state = 0;
};

// Message handler of the face-creation screen; created with that screen.
class PelvanEventHandler : public Singleton<PelvanEventHandler> {
 public:
  void EndPelvan() {}
};

}  // namespace TULM::UI
