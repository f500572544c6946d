#pragma once
// Subtitles in a HUD text box; none is shown yet, but each request gets a
// session number that Stop ends.
#include "foundation/singleton.h"

namespace TULM::Modules {

class SubtitleManager : public Singleton<SubtitleManager> {
 public:
  SubtitleManager() = default;
  ~SubtitleManager() override = default;
  SubtitleManager(const SubtitleManager&) = delete;
  SubtitleManager& operator=(const SubtitleManager&) = delete;

  unsigned int SetSubtitle(const char* text, unsigned int durationMs) {
    (void)text;
    (void)durationMs;
    return ++m_session;
  }
  unsigned int SetSubtitle(unsigned int textId, unsigned int durationMs) {
    (void)textId;
    (void)durationMs;
    return ++m_session;
  }
  void Stop(unsigned int session) {
    if (session == m_session) m_stopped = session;
  }
  // Hides (true) or allows (false) the subtitles.
  void SetSuppress(bool suppress) { m_bSuppressed = suppress; }
  bool IsSuppressed() const { return m_bSuppressed; }
  unsigned int GetSession() const { return m_session; }
  unsigned int GetStoppedSession() const { return m_stopped; }

 private:
  unsigned int m_session = 0;
  unsigned int m_stopped = 0;
  bool m_bSuppressed = false;
};

}  // namespace TULM::Modules
