#pragma once
// The tutorial box of the HUD. Until its screens exist it records what it
// was asked to show, and sends the completion message when the box would
// close, after its seconds of game time.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"

namespace TULM::Modules {

class TutorialTextManager : public Singleton<TutorialTextManager> {
 public:
  // What the box shows.
  struct Shown {
    String title;
    String text;
    float seconds = 0.0f;
    PXD::CEventId* completionMsg = nullptr;
    bool waitForInput = false;
  };

  TutorialTextManager() = default;
  ~TutorialTextManager() override = default;
  TutorialTextManager(const TutorialTextManager&) = delete;
  TutorialTextManager& operator=(const TutorialTextManager&) = delete;

  // Shows a tutorial box; the completion message (may be null) is sent when
  // it closes, `seconds` later.
  void ShowTutorialText(const String& title, const String& text, float seconds, PXD::CEventId* completionMsg,
                        bool waitForInput);

  std::uint32_t GetNumShown() const { return m_numShown; }
  const Shown& GetLastShown() const { return m_last; }

 private:
  Shown m_last;
  std::uint32_t m_numShown = 0;
};

}  // namespace TULM::Modules
