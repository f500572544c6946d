#include "modules/hud/tutorial_text_manager.h"

#include "framework/core/event_scheduler.h"

namespace TULM::Modules {

void TutorialTextManager::ShowTutorialText(const String& title, const String& text, float seconds,
                                           PXD::CEventId* completionMsg, bool waitForInput) {
  m_last.title = title;
  m_last.text = text;
  m_last.seconds = seconds;
  m_last.completionMsg = completionMsg;
  m_last.waitForInput = waitForInput;
  ++m_numShown;
  if (completionMsg == nullptr) return;
  // The box closes after its seconds; without the scheduler it closes at once.
  if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr()) {
    scheduler->SendDelayedMsgToEventHandler(*completionMsg, nullptr, seconds, nullptr, 0);
  } else {
    PXD::SendMsg(*completionMsg, nullptr);
  }
}

}  // namespace TULM::Modules
