#pragma once
// The game HUD. Its elements, messages and sub-managers come later; callers
// reach it through its singleton, which exists once the level services make it.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Modules {

class Qmhud : public Singleton<Qmhud> {
 public:
  // Tutorial-text state in which the text waits for input.
  static constexpr std::int32_t kTutorialTextWaitingForInput = 3;

  Qmhud() = default;

  // Visible flag; linking to the tick and render messages comes with the HUD.
  void Show() { m_visible = true; }
  void Hide() { m_visible = false; }
  bool IsVisible() const { return m_visible; }

  // Accept and cancel button glyphs of the button font (no fonts yet).
  static void InitButtonFont();

  void OnEnteredPauseMenu() { m_pauseMenuSuppressed = true; }
  void OnExitPauseMenu() { m_pauseMenuSuppressed = false; }
  bool IsSuppressedForPauseMenu() const { return m_pauseMenuSuppressed; }
  // Re-pauses the game after a pause when the tutorial text waits for input.
  void RestoreHudStates();

  std::int32_t GetTutorialTextState() const { return m_tutorialTextState; }
  // Set as the tutorial text advances (its screens come with the HUD).
  void SetTutorialTextState(std::int32_t state) { m_tutorialTextState = state; }

 private:
  bool m_visible = false;
  bool m_pauseMenuSuppressed = false;
  std::int32_t m_tutorialTextState = 0;
};

}  // namespace TULM::Modules
