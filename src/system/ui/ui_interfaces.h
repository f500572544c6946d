#pragma once
// The game's answers to the UI movie player: the input, locale, custom
// control, video and text handlers, and the UI's sound handler. The global
// services create one of each and register it with the movie-player
// service. Until the game's menus exist they keep to what the player needs:
// input switches recorded, texts through the locale manager, entity tables
// kept, videos through the movie module, sounds through the audio layer.
#include <cstdint>

#include "foundation/singleton.h"
#include "system/ui/ui_custom_interface.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_handlers.h"

namespace TULM::Vyx {

// Turns controller one into UI events for the screens' listeners (with
// auto-repeat on the d-pad, the pause button and the hold-to-open weapon
// wheel) and the sticks into analog input for the movies.
class UIInputInterface : public IInputHandler, public Singleton<UIInputInterface> {
 public:
  // The controller manager's button types.
  enum eButtonType : std::int32_t {
    BUTTON_START = 0,
    BUTTON_LEFT_SHOULDER_BOTTOM = 2,
    BUTTON_LEFT_SHOULDER_TOP = 3,
    BUTTON_RIGHT_SHOULDER_BOTTOM = 4,
    BUTTON_RIGHT_SHOULDER_TOP = 5,
    BUTTON_LEFT_DPAD_LEFT = 6,
    BUTTON_LEFT_DPAD_RIGHT = 7,
    BUTTON_LEFT_DPAD_UP = 8,
    BUTTON_LEFT_DPAD_DOWN = 9,
    BUTTON_RIGHT_DPAD_LEFT = 10,
    BUTTON_RIGHT_DPAD_RIGHT = 11,
    BUTTON_RIGHT_DPAD_UP = 12,
    BUTTON_RIGHT_DPAD_DOWN = 13,
  };

  struct SystemButtonType2VyxInputMap {
    std::int32_t systemButtonId;
    std::int32_t vyxButtonId;
    eUIEvent uiEvent;
    bool enabled;
    bool trackHeld;
    std::uint32_t buttonPressedStartTime;
    std::uint32_t buttonPressedTime;
    bool autoRepeatStart;
  };
  struct SystemStickIndex2VyxInputMap {
    std::uint32_t systemStickIndex;
    std::int32_t vyxButtonId;
    bool enabled;
  };

  static constexpr int kNumButtons = 14;
  static constexpr int kNumSticks = 3;
  static constexpr std::uint32_t g_weaponWheelDelay = 185;
  static constexpr std::uint32_t kFirstRepeatDelay = 200;
  static constexpr std::uint32_t kRepeatDelay = 40;
  static constexpr std::uint32_t kFastRepeatDelay = 20;
  static constexpr std::uint32_t kFastRepeatAfter = 1000;
  static constexpr float kStickDeadZone = 0.3f;
  static constexpr float kStickStep = 3.0f;

  UIInputInterface();

  void Update() override;
  void EnableInput() override { m_bInputEnabled = true; }
  void DisableInput() override { m_bInputEnabled = false; }
  void EnableAllButtons() override { EnableAllButtons(true); }
  void DisableAllButtons() override { EnableAllButtons(false); }
  void EnableSingleButton(int code) override { EnableSingleButton(code, true); }
  void DisableSingleButton(int code) override { EnableSingleButton(code, false); }
  void EnableAllAnalogSticks() override { EnableAllAnalogSticks(true); }
  void DisableAllAnalogSticks() override { EnableAllAnalogSticks(false); }
  void EnableSingleAnalogStick(int code) override { EnableSingleAnalogStick(code, true); }
  void DisableSingleAnalogStick(int code) override { EnableSingleAnalogStick(code, false); }

  void EnableAllButtons(bool on);
  void EnableSingleButton(int code, bool on);
  void EnableAllAnalogSticks(bool on);
  void EnableSingleAnalogStick(int code, bool on);
  // The press that closes a screen cannot reopen it: controller 0 ignores
  // the event's button until it is released.
  void DisableEventButtonUntilReleased(eUIEvent event);

  bool IsInputEnabled() const { return m_bInputEnabled; }

  // Class-wide maps: their enabled flags are shared by every user.
  static SystemButtonType2VyxInputMap s_ButtonMap[kNumButtons];
  static SystemStickIndex2VyxInputMap s_StickMap[kNumSticks];

  bool m_bInputEnabled = false;
  VyxAnalogStickInfo m_AnalogStickInfo[kNumSticks];
  float m_LeftStickXValue = 0.0f;
  float m_LeftStickYValue = 0.0f;
  bool m_bIsMenuSelectButtonSwapped = false;
  eButtonType m_eMenuSelectButton = BUTTON_RIGHT_DPAD_DOWN;
  eButtonType m_eMenuBackButton = BUTTON_RIGHT_DPAD_RIGHT;

 private:
  // True when the entry queued an event (the pass ends).
  bool ButtonPass(SystemButtonType2VyxInputMap& entry, std::uint32_t now);
  void StickSteps();
  void AnalogPass();
  static void QuickTapZ();
};

class UILocaleInterface : public ILocaleHandler, public Singleton<UILocaleInterface> {
 public:
  // Through the locale manager's formatted text, which expands the text
  // references; the text itself without one.
  bool GetLocalizedText(const char* text, String& out) const override;
  void SetCurrentLanguage(int language) override;
  // 0 without a locale manager.
  unsigned int GetNumLanguages() const;
  unsigned int GetCurrentLanguage() const;
};

class UITextInterface : public ITextHandler, public Singleton<UITextInterface> {
 public:
  void ModifyTextFormat(VyxAllocateStringParameters&) override {}
};

}  // namespace TULM::Vyx

