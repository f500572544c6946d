/*
 * Keeps the typewriter screen's sequence waiting after the show completes, by a step that polls
 * the screen's state and finishes once it reads hidden.
 */
#include "system/ui/ui_typewriter_screen.h"

namespace TULM::UI {

void UITypewriterScreen::OnShowComplete() {
  UISubScreen::OnShowComplete();
  GetSequence().AddToSequence(this, &CheckKeyboardInput, nullptr);
}

Vyx::VyxSequence::eVyxSequenceStatus UITypewriterScreen::CheckKeyboardInput(void* screen, unsigned, void*) {
  const auto* self = static_cast<UITypewriterScreen*>(screen);
  return self->GetState() == STATE_HIDDEN ? Vyx::VyxSequence::VYXSEQUENCE_COMPLETE : Vyx::VyxSequence::VYXSEQUENCE_WAIT;
}

}  // namespace TULM::UI
