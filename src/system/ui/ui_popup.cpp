/*
 * Keeps a stack of question popups and one text message, both shown by a single movie screen. A
 * popup is pushed, the screen opens if needed, and a queued step tells the movie to synchronise;
 * the movie then pulls the texts and flags through the natives. Its answer comes back through
 * SetSelected, which pops the top layer, runs the callback and unloads the screen once neither
 * popups nor a message remain. The stack holds plain pointers that it never deletes, so a popup
 * must stay alive until it is answered, aborted or forgotten. Natives are static and reach the
 * screen through the shared instance pointer.
 */
#include "system/ui/ui_popup.h"

#include "modules/hud/qmhud.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_value.h"

namespace TULM::UI {

using Vyx::VyxExtObject;
using Vyx::VyxSequence;
using Vyx::VyxValue;

UIPopupScreen* UIPopupScreen::s_pInstance = nullptr;

// --- UIPopupInfo ---

void UIPopupInfo::AddOption(const char* text, bool selected) {
  if (m_NumOfOptions >= kMaxOptions) return;
  m_Options[m_NumOfOptions].assign(text != nullptr ? text : "");
  // Uses the index before it is raised, so marking the third option stores 2. The last option
  // marked wins, and with none marked the selection stays 0.
  if (selected) m_Selected = m_NumOfOptions;
  ++m_NumOfOptions;
}

void UIPopupInfo::Show() {
  // Without the screen the callback is not called either, so the popup remains the caller's to
  // delete. With it, the callback may run before Show returns, so the caller must not touch the
  // popup afterwards.
  if (UIPopupScreen* screen = UIPopupScreen::GetSingletonPtr()) screen->AddNewPopupLayer(this);
}

void UIPopupInfo::HideTopLayer() {
  // The stack is left as it is; the layer goes only when the movie answers. The movie hides
  // whichever layer is on top, which need not be this popup.
  if (UIPopupScreen* screen = UIPopupScreen::GetSingletonPtr()) CallMovieFunction("HideTopLayer", screen->GetPath());
}

// --- UIPopupScreen ---

UIPopupScreen::UIPopupScreen() : VyxScreen("popup", kNumNatives, 0, Vyx::PRIORITY_SCREEN) {
  s_pInstance = this;
  SetScreen("popup");
  GetListener().SetEvent(Vyx::NUM_UI_EVENTS, 0);
  for (int e = 0; e < Vyx::NUM_UI_EVENTS; ++e) GetListener().SetEvent(static_cast<Vyx::eUIEvent>(e), 1);
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
}

UIPopupScreen::~UIPopupScreen() {
  // The test keeps the destruction of an older screen from clearing the pointer to a newer one.
  if (s_pInstance == this) s_pInstance = nullptr;
}

void UIPopupScreen::Initialize() {
  VyxScreen::Initialize();
  // The ten functions set here match kNumNatives, which the constructor passes to the base class;
  // keep the two in step.
  SetFunction("GetNumOfPopups", CreateNewVyxFunction(&NativeGetNumOfPopups));
  SetFunction("GetDescription", CreateNewVyxFunction(&NativeGetDescription));
  SetFunction("GetOption", CreateNewVyxFunction(&NativeGetOption));
  SetFunction("GetNumOfOptions", CreateNewVyxFunction(&NativeGetNumOfOptions));
  SetFunction("GetSelected", CreateNewVyxFunction(&NativeGetSelected));
  SetFunction("SetSelected", CreateNewVyxFunction(&NativeSetSelected));
  SetFunction("SetCancelled", CreateNewVyxFunction(&NativeSetCancelled));
  SetFunction("GetIsUsingFullScreen", CreateNewVyxFunction(&NativeGetIsUsingFullScreen));
  SetFunction("GetIsBackEnabled", CreateNewVyxFunction(&NativeGetIsBackEnabled));
  SetFunction("GetIsShortDescription", CreateNewVyxFunction(&NativeGetIsShortDescription));
}

bool UIPopupScreen::MayActivate() {
  const Vyx::VyxManager* service = Vyx::VyxManager::GetSingletonPtr();
  // A missing movie manager counts as a refusal.
  return service != nullptr && service->IsSafeToActivate();
}

void UIPopupScreen::OpenScreen() {
  // Called for each popup and message, so it must do nothing while already open. With a visible
  // screen manager the popup becomes its child, otherwise it opens alone, on the same level either
  // way.
  if (IsVisible()) return;
  if (UIScreenManager* manager = UIScreenManager::GetSingletonPtr(); manager != nullptr && manager->IsVisible()) {
    manager->OpenChild(this, kLevel, 0);
  } else {
    Open(nullptr, kLevel);
  }
}

void UIPopupScreen::CloseIfEmpty() {
  // Popups and the message box share the screen, so neither may close it while the other is still
  // in use.
  if (m_Message.empty() && m_NumOfPopups == 0) Close(kFlagUnload);
}

void UIPopupScreen::AddNewPopupLayer(UIPopupInfo* info) {
  if (info == nullptr) return;
  if (!MayActivate()) {
    // Reported with aborted false, so the callback sees the preselected option just like a real
    // answer.
    if (info->m_cbFunc != nullptr) info->m_cbFunc(static_cast<int>(info->m_Selected), info, false);
    return;
  }
  if (m_NumOfPopups >= kMaxPopups) {
    // With five layers up, the sixth popup is turned away. The choice passed is still the
    // preselected option, so callbacks must check the aborted flag before acting on it.
    if (info->m_cbFunc != nullptr) info->m_cbFunc(static_cast<int>(info->m_Selected), info, true);
    return;
  }
  OpenScreen();
  m_pPopupStack[m_NumOfPopups++] = info;
  // Put in the screen's sequence instead of calling the movie directly, since the open may only
  // just have been requested.
  GetSequence().AddToSequence(this, &SyncStep, nullptr);
}

void UIPopupScreen::ShowTextMessage(const char* text) {
  if (!MayActivate()) return;
  m_Message.assign(text != nullptr ? text : "");
  // An empty text never opens the screen, but the step is still queued because it is what hides
  // the box. The step reads the text when it runs, so after two quick calls both steps show the
  // later one.
  if (!m_Message.empty()) OpenScreen();
  GetSequence().AddToSequence(this, &MessageStep, nullptr);
}

void UIPopupScreen::SetSelected(std::uint32_t layer, int choice) {
  // With three layers up only layer 2 can answer; an answer for layer 0 or 1 is ignored.
  if (m_NumOfPopups == 0 || layer != m_NumOfPopups - 1) return;
  UIPopupInfo* info = m_pPopupStack[layer];
  // Taken off the stack before the callback runs, so a popup shown from the callback can use the
  // freed slot and no layer points at an info the callback deletes.
  m_pPopupStack[layer] = nullptr;
  --m_NumOfPopups;
  // A cancel arrives as -1 and is stored unsigned as 4294967295, so m_Selected is not a valid
  // option index after a cancel.
  info->m_Selected = static_cast<std::uint32_t>(choice);
  // The callback may delete the info and show further popups.
  if (info->m_cbFunc != nullptr) info->m_cbFunc(choice, info, false);
  // Checked after the callback, so a follow-up popup keeps the screen open. The info may be
  // deleted by now and must not be used here.
  CloseIfEmpty();
}

void UIPopupScreen::AbortAll() {
  // Works from the top layer down and reads the count afresh each time, so popups shown by a
  // callback are aborted as well. A callback must therefore not answer every abort with a new
  // popup, or the loop would not end.
  while (m_NumOfPopups != 0) {
    UIPopupInfo* info = m_pPopupStack[--m_NumOfPopups];
    m_pPopupStack[m_NumOfPopups] = nullptr;
    if (info->m_cbFunc != nullptr) info->m_cbFunc(static_cast<int>(info->m_Selected), info, true);
  }
  Close(kFlagUnload);
}

void UIPopupScreen::ForgetPopup(const UIPopupInfo* info) {
  // Closes the gap in place and keeps the order: forgetting B in A, B, C leaves A, C and a null
  // third slot. The pointer is only compared, never followed, and the callback is not called.
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < m_NumOfPopups; ++i) {
    if (m_pPopupStack[i] != info) m_pPopupStack[kept++] = m_pPopupStack[i];
  }
  for (std::uint32_t i = kept; i < m_NumOfPopups; ++i) m_pPopupStack[i] = nullptr;
  m_NumOfPopups = kept;
}

void UIPopupScreen::NotifyOpenScreen() {
  // A game the HUD already holds paused is left to the HUD.
  if (const Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr(); hud != nullptr && hud->ExpectsPausedState()) return;
  // Remembers that the pause is this screen's own, so the closing paths release only a pause taken
  // here.
  m_bPausedSim = true;
  PauseSim();
}

void UIPopupScreen::BuildCustomCloseScreenSequence() { CallMovieFunction("onClose", GetPath()); }

void UIPopupScreen::OnHideComplete() {
  // Clearing the flag pairs each pause with one release, whichever of this hook and ForceClose
  // comes first.
  if (!m_bPausedSim) return;
  m_bPausedSim = false;
  UnPauseSim();
}

void UIPopupScreen::ForceClose(unsigned flags) {
  // If the base class runs the hide hook during this call, the flag is already false below and the
  // pause is not released twice.
  VyxScreen::ForceClose(flags);
  if (!m_bPausedSim) return;
  m_bPausedSim = false;
  UnPauseSim();
}

void UIPopupScreen::HandleInput(Vyx::eUIController, Vyx::eUIEvent event) {
  const UIPopupInfo* top = m_NumOfPopups != 0 ? m_pPopupStack[m_NumOfPopups - 1] : nullptr;
  switch (event) {
    case Vyx::UI_EVENT_PAUSE:
    case Vyx::UI_EVENT_ACCEPT:
    case Vyx::UI_EVENT_CANCEL:
      // Without a popup, or with one that ignores input, these three events are dropped.
      if (top == nullptr || top->GetIgnoreInput()) return;
      // Either pause or accept confirms a popup, never both: its pause flag picks which of the two
      // events is passed on.
      if (event == Vyx::UI_EVENT_PAUSE && top->GetUsePauseEvent()) CallMovieFunction("acceptKeyPressed", GetPath());
      if (event == Vyx::UI_EVENT_ACCEPT && !top->GetUsePauseEvent()) CallMovieFunction("acceptKeyPressed", GetPath());
      if (event == Vyx::UI_EVENT_CANCEL && top->HasFlag(UIPopupInfo::kFlagAllowBackButton)) {
        CallMovieFunction("cancelKeyPressed", GetPath());
      }
      return;
    // Movement is passed on without looking at the top popup or its flags.
    case Vyx::UI_EVENT_PAD_UP:
    case Vyx::UI_EVENT_L2:
      CallMovieFunction("upKeyPressed", GetPath());
      return;
    case Vyx::UI_EVENT_PAD_DOWN:
    case Vyx::UI_EVENT_R2:
      CallMovieFunction("downKeyPressed", GetPath());
      return;
    default:
      return;
  }
}

VyxSequence::eVyxSequenceStatus UIPopupScreen::SyncStep(void* screen, unsigned, void*) {
  // No count is sent; the movie asks for it through GetNumOfPopups. Two popups added before the
  // first step runs are thus both seen by that step.
  CallMovieFunction("syncNumOfPopups", static_cast<UIPopupScreen*>(screen)->GetPath());
  return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
}

VyxSequence::eVyxSequenceStatus UIPopupScreen::MessageStep(void* screen, unsigned, void*) {
  auto* self = static_cast<UIPopupScreen*>(screen);
  if (!self->m_Message.empty()) {
    CallMovieFunction("showMsgBox", self->GetPath(), {self->m_Message.c_str()});
  } else {
    CallMovieFunction("hideMsgBox", self->GetPath());
    // After the box is hidden the screen is unloaded only if no popup still needs it.
    if (self->m_NumOfPopups == 0) self->Close(kFlagUnload);
  }
  return VyxSequence::VYXSEQUENCE_COMPLETE;
}

// --- Natives: the layer is argument 0; a layer outside the stack answers undefined ---

UIPopupInfo* UIPopupScreen::LayerParam(int argumentCount) {
  // Layers count from 0 at the bottom: with two popups up, 1 is the top one and 2 gives null. A
  // missing argument or screen gives null too.
  UIPopupScreen* self = s_pInstance;
  VyxValue* layer = argumentCount > 0 ? GetParam(0) : nullptr;
  if (self == nullptr || layer == nullptr) return nullptr;
  const int index = layer->toInteger();
  return index >= 0 ? self->GetLayer(static_cast<std::uint32_t>(index)) : nullptr;
}

VyxValue* UIPopupScreen::NativeGetNumOfPopups(VyxValue*, int) {
  return Vyx::VyxInteger::Create(s_pInstance != nullptr ? static_cast<int>(s_pInstance->m_NumOfPopups) : 0);
}

VyxValue* UIPopupScreen::NativeGetDescription(VyxValue*, int argumentCount) {
  const UIPopupInfo* info = LayerParam(argumentCount);
  return info != nullptr ? static_cast<VyxValue*>(Vyx::VyxString::Create(info->m_Description.c_str()))
                         : GetUndefinedValue();
}

VyxValue* UIPopupScreen::NativeGetOption(VyxValue*, int argumentCount) {
  const UIPopupInfo* info = LayerParam(argumentCount);
  VyxValue* option = argumentCount > 1 ? GetParam(1) : nullptr;
  if (info == nullptr || option == nullptr) return GetUndefinedValue();
  const int index = option->toInteger();
  // Slots past the count are refused even though the array always has six.
  if (index < 0 || static_cast<std::uint32_t>(index) >= info->m_NumOfOptions) return GetUndefinedValue();
  return Vyx::VyxString::Create(info->m_Options[index].c_str());
}

VyxValue* UIPopupScreen::NativeGetNumOfOptions(VyxValue*, int argumentCount) {
  const UIPopupInfo* info = LayerParam(argumentCount);
  return info != nullptr ? static_cast<VyxValue*>(Vyx::VyxInteger::Create(static_cast<int>(info->m_NumOfOptions)))
                         : GetUndefinedValue();
}

VyxValue* UIPopupScreen::NativeGetSelected(VyxValue*, int argumentCount) {
  const UIPopupInfo* info = LayerParam(argumentCount);
  return info != nullptr ? static_cast<VyxValue*>(Vyx::VyxInteger::Create(static_cast<int>(info->m_Selected)))
                         : GetUndefinedValue();
}

VyxValue* UIPopupScreen::NativeSetSelected(VyxValue*, int argumentCount) {
  // A layer found here proves that both the screen and argument 0 exist, so they are used below
  // without further tests. A missing option counts as 0.
  if (LayerParam(argumentCount) != nullptr) {
    VyxValue* option = argumentCount > 1 ? GetParam(1) : nullptr;
    s_pInstance->SetSelected(static_cast<std::uint32_t>(GetParam(0)->toInteger()),
                             option != nullptr ? option->toInteger() : 0);
  }
  return GetUndefinedValue();
}

VyxValue* UIPopupScreen::NativeSetCancelled(VyxValue*, int argumentCount) {
  // A cancel takes the same path as an answer, so the callback gets -1 with aborted false, and
  // only the top layer can be cancelled.
  if (LayerParam(argumentCount) != nullptr) s_pInstance->SetSelected(static_cast<std::uint32_t>(GetParam(0)->toInteger()), -1);
  return GetUndefinedValue();
}

namespace {
// Undefined lets the movie tell a layer that does not exist from one whose flag is off.
VyxValue* FlagAnswer(const UIPopupInfo* info, std::uint32_t flag) {
  return info != nullptr ? static_cast<VyxValue*>(Vyx::VyxBoolean::Create(info->HasFlag(flag)))
                         : VyxExtObject::GetUndefinedValue();
}
}  // namespace

VyxValue* UIPopupScreen::NativeGetIsUsingFullScreen(VyxValue*, int argumentCount) {
  return FlagAnswer(LayerParam(argumentCount), UIPopupInfo::kFlagFullScreen);
}
VyxValue* UIPopupScreen::NativeGetIsBackEnabled(VyxValue*, int argumentCount) {
  return FlagAnswer(LayerParam(argumentCount), UIPopupInfo::kFlagAllowBackButton);
}
VyxValue* UIPopupScreen::NativeGetIsShortDescription(VyxValue*, int argumentCount) {
  return FlagAnswer(LayerParam(argumentCount), UIPopupInfo::kFlagShortDescription);
}

}  // namespace TULM::UI
