#pragma once
// Questions to the player: a UIPopupInfo (description, up to six options,
// flags, a callback) shown through the popup screen, which stacks up to five
// of them as layers of the "popup" movie at "_level4", routes the controller
// to the top layer and calls the top layer's callback once with the answer.
// The same screen shows one free-standing text message box.
//
// The caller allocates a popup; its callback deletes it.
#include <cstdint>

#include "foundation/string.h"
#include "uiplayer/game/ui_screen.h"

namespace TULM::UI {

class UIPopupInfo {
 public:
  // Called once: the choice (-1 cancelled), the popup, whether it was aborted.
  using Callback = void (*)(int choice, UIPopupInfo* info, bool aborted);

  static constexpr std::uint32_t kFlagFullScreen = 0x01;
  static constexpr std::uint32_t kFlagUsePauseEvent = 0x02;
  static constexpr std::uint32_t kFlagIgnoreInput = 0x04;
  static constexpr std::uint32_t kFlagAllowBackButton = 0x08;
  static constexpr std::uint32_t kFlagShortDescription = 0x10;
  static constexpr std::uint32_t kMaxOptions = 6;

  UIPopupInfo() = default;
  ~UIPopupInfo() = default;
  UIPopupInfo(const UIPopupInfo&) = delete;
  UIPopupInfo& operator=(const UIPopupInfo&) = delete;

  // A seventh option is ignored.
  void AddOption(const char* text, bool selected);
  void SetDescription(const char* text) { m_Description.assign(text != nullptr ? text : ""); }
  void SetFullScreen(bool on) { SetFlag(kFlagFullScreen, on); }
  void SetUsePauseEvent(bool on) { SetFlag(kFlagUsePauseEvent, on); }
  void SetIgnoreInput(bool on) { SetFlag(kFlagIgnoreInput, on); }
  void SetAllowBackButton(bool on) { SetFlag(kFlagAllowBackButton, on); }
  void SetIsShortDescription(bool on) { SetFlag(kFlagShortDescription, on); }
  void SetCallback(Callback callback) { m_cbFunc = callback; }

  // Adds the popup as the popup screen's new top layer; nothing without the screen.
  void Show();
  // Asks the movie to hide its top layer (the movie then answers it).
  void HideTopLayer();

  bool HasFlag(std::uint32_t flag) const { return (m_Flags & flag) != 0; }
  bool IsFullScreen() const { return HasFlag(kFlagFullScreen); }
  bool GetUsePauseEvent() const { return HasFlag(kFlagUsePauseEvent); }
  bool GetIgnoreInput() const { return HasFlag(kFlagIgnoreInput); }
  const char* GetDescription() const { return m_Description.c_str(); }

  std::uint32_t m_Flags = 0;
  std::uint32_t m_NumOfOptions = 0;
  std::uint32_t m_Selected = 0;
  String m_Description;
  String m_Options[kMaxOptions];
  Callback m_cbFunc = nullptr;
  void* m_pUserData = nullptr;

 private:
  void SetFlag(std::uint32_t flag, bool on) { m_Flags = on ? m_Flags | flag : m_Flags & ~flag; }
};

class UIPopupScreen : public Vyx::VyxScreen {
 public:
  static constexpr std::uint32_t kMaxPopups = 5;
  static constexpr unsigned kNumNatives = 10;
  static constexpr const char* kLevel = "_level4";

  UIPopupScreen();
  ~UIPopupScreen() override;

  // Null only before the screen exists.
  static UIPopupScreen* GetSingletonPtr() { return s_pInstance; }
  static UIPopupScreen& GetSingleton() { return *s_pInstance; }

  const char* GetName() override { return "popup"; }
  void Initialize() override;
  void NotifyOpenScreen() override;
  void BuildCustomCloseScreenSequence() override;
  void OnHideComplete() override;
  void HandleInput(Vyx::eUIController controller, Vyx::eUIEvent event) override;
  // Also gives back the simulation pause its hide hook would have.
  void ForceClose(unsigned flags) override;

  // While the movie player refuses activation the popup is answered at once
  // with its selected option; with five layers up it is answered at once as
  // aborted, so its caller never waits for ever.
  void AddNewPopupLayer(UIPopupInfo* info);
  // An empty text hides the box.
  void ShowTextMessage(const char* text);
  // Only the top layer answers.
  void SetSelected(std::uint32_t layer, int choice);
  void AbortAll();
  // Drops a layer whose owner deletes it unanswered, so no layer points at freed memory.
  void ForgetPopup(const UIPopupInfo* info);

  std::uint32_t GetNumOfPopups() const { return m_NumOfPopups; }
  // The layer's popup, null outside the stack.
  UIPopupInfo* GetLayer(std::uint32_t layer) const { return layer < m_NumOfPopups ? m_pPopupStack[layer] : nullptr; }
  const String& GetMessage() const { return m_Message; }

 private:
  static bool MayActivate();
  void OpenScreen();
  void CloseIfEmpty();
  static Vyx::VyxSequence::eVyxSequenceStatus SyncStep(void* screen, unsigned count, void* data);
  static Vyx::VyxSequence::eVyxSequenceStatus MessageStep(void* screen, unsigned count, void* data);
  // Natives.
  static UIPopupInfo* LayerParam(int argumentCount);
  static Vyx::VyxValue* NativeGetNumOfPopups(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetDescription(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetOption(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetNumOfOptions(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetSelected(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetSelected(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetCancelled(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetIsUsingFullScreen(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetIsBackEnabled(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetIsShortDescription(Vyx::VyxValue* self, int argumentCount);

  std::uint32_t m_NumOfPopups = 0;
  UIPopupInfo* m_pPopupStack[kMaxPopups] = {};
  String m_Message;
  // The pause this screen took when it opened.
  bool m_bPausedSim = false;

  static UIPopupScreen* s_pInstance;
};

}  // namespace TULM::UI
