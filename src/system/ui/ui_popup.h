#pragma once
// Popups on the UI screens. Until the popup screen exists, a popup's text is
// reported to the debug channel when it is shown, and it closes (calling its
// close callback) when its layer is hidden.
#include <cstddef>

#include "foundation/singleton.h"

namespace TULM::UI {

class UIPopupInfo {
 public:
  using CloseCallback = void (*)(UIPopupInfo* popup);

  // Longest description kept; longer texts are cut.
  static constexpr std::size_t kMaxDescription = 255;

  UIPopupInfo();
  ~UIPopupInfo();
  UIPopupInfo(const UIPopupInfo&) = delete;
  UIPopupInfo& operator=(const UIPopupInfo&) = delete;

  void SetFullScreen(bool fullScreen) { m_fullScreen = fullScreen; }
  void SetDescription(const char* text);
  void SetUsePauseEvent(bool use) { m_usePauseEvent = use; }
  void SetIgnoreInput(bool ignore) { m_ignoreInput = ignore; }
  void SetCloseCallback(CloseCallback callback) { m_closeCallback = callback; }

  void Show();
  // Closes the popup: the close callback is called once with it.
  void HideTopLayer();

  const char* GetDescription() const { return m_description; }
  bool IsFullScreen() const { return m_fullScreen; }
  bool GetUsePauseEvent() const { return m_usePauseEvent; }
  bool GetIgnoreInput() const { return m_ignoreInput; }
  bool IsShown() const { return m_shown; }

 private:
  char m_description[kMaxDescription + 1] = {};
  bool m_fullScreen = false;
  bool m_usePauseEvent = false;
  bool m_ignoreInput = false;
  bool m_shown = false;
  CloseCallback m_closeCallback = nullptr;
};

// The open popup screen; none exists yet.
class UIPopupScreen : public Singleton<UIPopupScreen> {};

}  // namespace TULM::UI
