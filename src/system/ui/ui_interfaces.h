#pragma once
// The game's answers to the UI movie player: the input, locale, custom
// control, video and text handlers, and the UI's sound handler. The global
// services create one of each and register it with the movie-player
// service. Until the game's menus exist they keep to what the player needs:
// input switches recorded, texts through the locale manager, entity tables
// kept, videos through the movie module, sounds through the audio layer.
#include <cstdint>

#include "foundation/singleton.h"
#include "uiplayer/vyx_handlers.h"

namespace TULM::Vyx {

class UIInputInterface : public IInputHandler, public Singleton<UIInputInterface> {
 public:
  // The button that selects in menus (the input devices' button numbering).
  enum eButtonType : std::int32_t {
    BUTTON_ACCEPT = 0,
  };

  // Feeds controller state to the listeners; nothing to feed until the
  // game's menus map it.
  void Update() override {}
  void EnableInput() override { m_bInputEnabled = true; }
  void DisableInput() override { m_bInputEnabled = false; }
  void EnableAllButtons() override { m_buttonMask = 0xFFFFFFFFu; }
  void DisableAllButtons() override { m_buttonMask = 0; }
  void EnableSingleButton(int button) override { SetBit(m_buttonMask, button, true); }
  void DisableSingleButton(int button) override { SetBit(m_buttonMask, button, false); }
  void EnableAllAnalogSticks() override { m_stickMask = 0xFFFFFFFFu; }
  void DisableAllAnalogSticks() override { m_stickMask = 0; }
  void EnableSingleAnalogStick(int stick) override { SetBit(m_stickMask, stick, true); }
  void DisableSingleAnalogStick(int stick) override { SetBit(m_stickMask, stick, false); }

  bool IsInputEnabled() const { return m_bInputEnabled; }
  std::uint32_t GetButtonMask() const { return m_buttonMask; }
  std::uint32_t GetStickMask() const { return m_stickMask; }

  eButtonType m_eMenuSelectButton = BUTTON_ACCEPT;
  bool m_bIsMenuSelectButtonSwapped = false;

 private:
  static void SetBit(std::uint32_t& mask, int bit, bool on) {
    if (bit < 0 || bit >= 32) return;
    mask = on ? mask | (1u << bit) : mask & ~(1u << bit);
  }
  bool m_bInputEnabled = false;
  std::uint32_t m_buttonMask = 0;
  std::uint32_t m_stickMask = 0;
};

class UILocaleInterface : public ILocaleHandler, public Singleton<UILocaleInterface> {
 public:
  // Through the locale manager's formatted text; the text itself without one.
  bool GetLocalizedText(const char* text, String& out) const override;
  void SetCurrentLanguage(int language) override;
};

class UICustomInterface : public ICustomHandler, public Singleton<UICustomInterface> {
 public:
  void RegisterEntityTable(const void* data, unsigned int size) override {
    m_pEntityTable = data;
    m_entityTableSize = size;
  }
  void DeRegisterEntityTable() override {
    m_pEntityTable = nullptr;
    m_entityTableSize = 0;
  }
  // No custom controls are drawn yet.
  void CustomControlRender(const char*, CustomControlParms_s&) override {}
  int CustomControlUpdate(CustomControlParms_s&) override { return 0; }
  // End of a level: the controls, their lighting and camera go (none yet).
  void LevelEndCleanup() { ++m_levelEndCleanups; }

  const void* GetEntityTable() const { return m_pEntityTable; }
  unsigned int GetEntityTableSize() const { return m_entityTableSize; }
  int GetLevelEndCleanups() const { return m_levelEndCleanups; }

 private:
  const void* m_pEntityTable = nullptr;
  unsigned int m_entityTableSize = 0;
  int m_levelEndCleanups = 0;
};

class UIVideoInterface : public IVideoHandler, public Singleton<UIVideoInterface> {
 public:
  // Starts the video named by the parameter text through the movie module.
  void VideoPlay(const char* parameters) override;
  // Aborts the playing video.
  void VideoEnd() override;
};

class UITextInterface : public ITextHandler, public Singleton<UITextInterface> {
 public:
  void ModifyTextFormat(VyxAllocateStringParameters&) override {}
};

}  // namespace TULM::Vyx

