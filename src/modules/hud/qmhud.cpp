#include "modules/hud/qmhud.h"

#include "modules/dialog/text_message_manager.h"

namespace TULM::Modules {

void Qmhud::InitButtonFont() {}

// No tutorial text is ever shown yet, so it never waits for input.
void Qmhud::RestoreHudStates() {}

void Qmhud::UpdateTextMessages(float seconds) {
  m_textUpdateForced = false;
  TextMessageManager* messages = TextMessageManager::GetSingletonPtr();
  TextMessageEntry* head = messages != nullptr ? messages->GetHeadOfQueue() : nullptr;
  if (head == nullptr) return;
  if ((head->m_Flags & TextMessageEntry::kFlagKilled) != 0) {
    messages->PopHeadOfQueue();
    return;
  }
  if ((head->m_Flags & TextMessageEntry::kFlagTimed) == 0) return;
  head->m_DisplayTimeLeft -= seconds;
  if (head->m_DisplayTimeLeft <= 0.0f) messages->PopHeadOfQueue();
}

}  // namespace TULM::Modules
