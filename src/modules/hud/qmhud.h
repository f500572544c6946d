#pragma once
// The game HUD. Its elements, messages and sub-managers come later; callers
// reach it through its singleton, which exists once the level services make it.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/string.h"

namespace TULM::Modules {

// The HUD roots a suppressor can hide.
enum SuppressableRoot : std::int32_t {
  SUPPRESSROOT_PAUSE = 1,
  SUPPRESSROOT_MAX = 2,
};

// Who suppresses a root (one bit each).
enum HUDSuppressor : std::uint32_t {
  HUDSUPPRESSOR_TELEPORT = 0x10,
  HUDSUPPRESSOR_FADE = 512,
};

struct TextMessageEntry;  // an entry of the text-message queue

class Qmhud : public Singleton<Qmhud> {
 public:
  // Tutorial-text state in which the text waits for input.
  static constexpr std::int32_t kTutorialTextWaitingForInput = 3;
  // Bit of m_flags: the game time was forced.
  static constexpr std::uint32_t kFlagGameTimeForced = 0x00800000;

  Qmhud() = default;

  // Visible flag; linking to the tick and render messages comes with the HUD.
  void Show() { m_visible = true; }
  void Hide() { m_visible = false; }
  bool IsVisible() const { return m_visible; }

  // Accept and cancel button glyphs of the button font (no fonts yet).
  static void InitButtonFont();
  // The localised text of a string id, through the locale manager (empty
  // while there is none).
  static void Localize(String& out, std::uint32_t stringId);

  // The text-message display. Until its screens exist, these record what
  // the queue asked of them.
  void HideNotepad() { m_notepadHidden = true; }
  void HideCurrentDisplayMessage(TextMessageEntry* entry) { m_hiddenMessage = entry; }
  void SetDisplayStateToIdle() { m_textDisplayIdle = true; }
  void ForceTextMessageUpdate() { m_textUpdateForced = true; }
  bool IsNotepadHidden() const { return m_notepadHidden; }
  const TextMessageEntry* GetHiddenMessage() const { return m_hiddenMessage; }
  bool IsTextDisplayIdle() const { return m_textDisplayIdle; }
  bool IsTextUpdateForced() const { return m_textUpdateForced; }
  // Each frame of the display: the queue's head counts its display time
  // down and is popped once the time is over, or at once when it was
  // killed; a message without a time stays until it is killed. Clears the
  // forced update.
  void UpdateTextMessages(float seconds);

  void OnEnteredPauseMenu() { m_pauseMenuSuppressed = true; }
  void OnExitPauseMenu() { m_pauseMenuSuppressed = false; }
  bool IsSuppressedForPauseMenu() const { return m_pauseMenuSuppressed; }
  // Re-pauses the game after a pause when the tutorial text waits for input.
  void RestoreHudStates();

  // ORs the suppressor's bit into the root; a root out of range is ignored.
  void Suppress(SuppressableRoot root, HUDSuppressor suppressor) {
    if (root >= 0 && root < SUPPRESSROOT_MAX) m_suppressors[root] |= suppressor;
  }
  // Clears the suppressor's bit of the root (the flag asks for an immediate
  // show, which comes with the HUD's drawing).
  void UnSuppress(SuppressableRoot root, HUDSuppressor suppressor, bool) {
    if (root >= 0 && root < SUPPRESSROOT_MAX) m_suppressors[root] &= ~static_cast<std::uint32_t>(suppressor);
  }
  // The notification and display-message screens come with the HUD; until
  // then the calls are counted.
  void HideNotification() { ++m_notificationsHidden; }
  void ResetDisplayMessages() { ++m_displayMessageResets; }
  int m_notificationsHidden = 0;
  int m_displayMessageResets = 0;
  std::uint32_t GetSuppressors(SuppressableRoot root) const {
    return root >= 0 && root < SUPPRESSROOT_MAX ? m_suppressors[root] : 0u;
  }

  std::int32_t GetTutorialTextState() const { return m_tutorialTextState; }
  // Set as the tutorial text advances (its screens come with the HUD).
  void SetTutorialTextState(std::int32_t state) { m_tutorialTextState = state; }

  // The health bar's maximum and fill, recorded until the bar is drawn.
  void SetHealthBarMax(int max) { m_healthBarMax = max; }
  void SetHealthBar(int value) { m_healthBar = value; }
  int GetHealthBarMax() const { return m_healthBarMax; }
  int GetHealthBar() const { return m_healthBar; }

  // State bits others set (kFlagGameTimeForced).
  std::uint32_t m_flags = 0;

 private:
  bool m_visible = false;
  bool m_pauseMenuSuppressed = false;
  std::int32_t m_tutorialTextState = 0;
  int m_healthBarMax = 0;
  int m_healthBar = 0;
  std::uint32_t m_suppressors[SUPPRESSROOT_MAX] = {};
  bool m_notepadHidden = false;
  TextMessageEntry* m_hiddenMessage = nullptr;
  bool m_textDisplayIdle = false;
  bool m_textUpdateForced = false;
};

}  // namespace TULM::Modules
