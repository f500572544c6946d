/*
 * Runs tutorial boxes that pause the game until the player has had time to read them and presses
 * the select button. A placed TutorialText, woken by its input event, localises its title and text
 * and offers them to the manager held by Qmhud, trying again on running ticks while it is refused.
 * The manager goes from HIDDEN to PENDING until the HUD says pausing is safe, then to
 * FORCING_PLAYER_TO_READ and LISTENING_FOR_CLOSE_BUTTON, and back to HIDDEN on close. Running
 * ticks serve the wait and keep the pause in force, while paused ticks drive the read countdown
 * and the button check.
 */
#include "modules/hud/tutorial_text_manager.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_element.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/hudutils/menu_select_button.h"
#include "modules/hud/hudutils/repeating.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "system/ui/ui_interfaces.h"
#include "system/ui/ui_startup_hooks.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDSoundElement;
using HUD::HUDTextBoxElement;

namespace {

// The elements of one kind of box.
struct TutorialBox {
  // These are HUD element names, looked up again at each use, so no element pointer is kept
  // between showing and closing.
  const char* box;
  const char* title;
  const char* text;
  const char* closePrompt;
};
constexpr TutorialBox kNormalBox = {"tutorial_Base", "tutorial_title_Text", "tutorial_Text", "tutorial_close_button"};
constexpr TutorialBox kSuperBox = {"largeTutorialBox", "largeTutorialBox_Title_Text", "largeTutorialBox_Text",
                                   "largeTutorialBox_Close_Button"};

void SuppressLoadingScreen(bool suppress) {
  ScreenFX* fx = ScreenFX::GetSingletonPtr();
  if (fx == nullptr) return;
  if (suppress) {
    fx->SuppressLoadingScreen(CONTEXT_DEFAULT);
  } else {
    // Clears just the default context's bit, so suppression held by other contexts stays in force.
    fx->fade.suppressedLoadingScreenContexts &= ~static_cast<std::uint32_t>(CONTEXT_DEFAULT);
  }
}

}  // namespace

TutorialTextManager::~TutorialTextManager() {
  ForceUnPause();
  // ForceUnPause drops the running tick alone, so the paused tick needs its own unlink.
  UnLinkMsg(PXD::iMsgPausedTick);
  if (m_OutputEvent.IsValid()) UnRegisterMsg(m_OutputEvent);
}

// Takes one tutorial at a time: a request made while another is pending or on screen returns false
// and changes nothing, so the caller must ask again. True means accepted, not yet visible, because
// the box may still have to wait for a safe moment.
bool TutorialTextManager::ShowTutorialText(const char* title, const char* text, float forcedReadSeconds,
                                           PXD::CEventId* closeMessage, bool superTutorial) {
  if (m_State != HIDDEN) return false;
  m_IsSuperTutorial = superTutorial ? 1 : 0;
  if (closeMessage != nullptr) {
    if (m_OutputEvent.IsValid()) UnRegisterMsg(m_OutputEvent);
    m_OutputEvent = *closeMessage;
  }
  m_State = PENDING;
  // The texts are copied because a pending box is filled on a later tick, when the caller's
  // strings may be gone. Null becomes an empty string.
  m_StrTitle.assign(title != nullptr ? title : "");
  m_StrText.assign(text != nullptr ? text : "");
  m_ElapsedReadTime = forcedReadSeconds;
  const Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud != nullptr && hud->IsSafeToPause()) PushTutorialText();
  // Linked even if the box is already up, since the running tick handler also pauses the game
  // again if something resumes it.
  LinkMsgOnce(PXD::iMsgRunningTick);
  return true;
}

void TutorialTextManager::ForceUnPause() {
  if (IsPaused()) PXD::MainLoop::Logic::Running(0);
  UnLinkMsg(PXD::iMsgRunningTick);
}

void TutorialTextManager::PushTutorialText() {
  SuppressLoadingScreen(true);
  m_State = FORCING_PLAYER_TO_READ;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  const TutorialBox& kind = m_IsSuperTutorial != 0 ? kSuperBox : kNormalBox;
  if (hud != nullptr) {
    hud->HideNotepad();
    hud->SetAlphaForNotepad(1.0f);
    hud->Hide("messageBox", false);
    hud->Hide("shortTutorialBox", false);
    hud->m_flags |= Qmhud::kFlagTutorialTextUp;
    // Both prompts start hidden and come back only when the forced reading time has run out.
    hud->Hide(kNormalBox.closePrompt, false);
    hud->Hide(kSuperBox.closePrompt, false);
    if (m_IsSuperTutorial == 0) hud->Hide(hud->m_pTopElement, true);
    hud->Show(kind.box, 0, true);
  }
  HUDTextBoxElement* title = HUDTextBoxElement::FindElement(kind.title);
  HUDTextBoxElement* text = HUDTextBoxElement::FindElement(kind.text);
  if (title != nullptr) title->SetString(m_StrTitle.c_str());
  if (text != nullptr) text->SetString(m_StrText.c_str());
  if (ButtonAnimManager* anims = ButtonAnimManager::GetSingletonPtr()) {
    if (title != nullptr) anims->SetButtonAnim(m_StrTitle, title);
    if (text != nullptr) anims->SetButtonAnim(m_StrText, text);
  }
  PXD::MainLoop::Logic::Paused(0);
  PlayHudSound(HUDSoundElement::FindElement("loose_note_sound_l"));
  PlayHudSound(HUDSoundElement::FindElement("loose_note_sound_r"));
  // From here the paused tick carries the tutorial on; without it the countdown would never run
  // and the box could not be closed.
  LinkMsgOnce(PXD::iMsgPausedTick);
}

void TutorialTextManager::CloseTutorialText() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (ButtonAnimManager* anims = ButtonAnimManager::GetSingletonPtr()) {
    // Releases the elements of both kinds, so closing does not depend on which kind was shown.
    for (const TutorialBox* kind : {&kNormalBox, &kSuperBox}) {
      anims->UnSetButtonAnim(HUDTextBoxElement::FindElement(kind->title));
      anims->UnSetButtonAnim(HUDTextBoxElement::FindElement(kind->text));
    }
  }
  if (hud != nullptr) {
    hud->Hide(kNormalBox.box, true);
    hud->Hide(kSuperBox.box, true);
    hud->Hide(kNormalBox.closePrompt, false);
    hud->Hide(kSuperBox.closePrompt, false);
    hud->m_flags &= ~Qmhud::kFlagTutorialTextUp;
    hud->Show(hud->m_pTopElement, 0, true);
  }
  PlayHudSound(HUDSoundElement::FindElement("tutorial_confirmation"));
  m_State = HIDDEN;
  if (hud != nullptr) hud->ForceTextMessageUpdate();
  PXD::MainLoop::Logic::Running(0);
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  if (m_OutputEvent.IsValid()) PXD::SendMsg(m_OutputEvent);
  // Ends the suppression that PushTutorialText began; the two calls must stay paired.
  SuppressLoadingScreen(false);
}

void TutorialTextManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    const Qmhud* hud = Qmhud::GetSingletonPtr();
    if (m_State == PENDING && hud != nullptr && hud->IsSafeToPause()) PushTutorialText();
    // Nothing else may resume the game under the box.
    if (IsPaused()) PXD::MainLoop::Logic::Paused(0);
    return;
  }
  if (!msg.IsMsg(PXD::iMsgPausedTick)) return;
  if (m_State == FORCING_PLAYER_TO_READ) {
    // Real time: the game clock stands still under the box.
    m_ElapsedReadTime -= Time::g_frameTimeSec;
    if (m_ElapsedReadTime <= 0.0f) {
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
        hud->Show(kNormalBox.closePrompt, 0, true);
        hud->Show(kSuperBox.closePrompt, 0, true);
      }
      m_State = LISTENING_FOR_CLOSE_BUTTON;
    }
    // The button is first looked at on the next paused tick, so a press during the forced reading
    // time does not close the box.
    return;
  }
  if (m_State != LISTENING_FOR_CLOSE_BUTTON) return;
  // A controller dialog of the port lock takes the buttons first.
  if (UI::UIIsDialogShowing()) return;
  const ControllerManager* cm = ControllerManager::GetSingletonPtr();
  const Player* player = GetFirstPlayer();
  // Without a player, the controller the UI is locked to closes the box.
  const std::uint32_t port = player != nullptr ? player->GetControllerID() : UI::UILockedControllerId();
  if (cm != nullptr && cm->IsButtonPressed(port, MenuSelectButton())) CloseTutorialText();
}

// The placed tutorial text.

TutorialText::TutorialText(const PXD::CAttributePacket& packet) : Base(packet) {}

TutorialText::~TutorialText() {
  UnLinkMsg(PXD::iMsgRunningTick);
  Framework::Modules::ReleaseLinkedId(*this, m_InputEvent);
  Framework::Modules::ReleaseRegisteredId(m_OutputEvent);
  Framework::Modules::ReleaseRegisteredId(m_unsupportedPlatformEvent);
}

PXD::CAttributeHandler* TutorialText::MakeNew(const PXD::CAttributePacket& packet) { return new TutorialText(packet); }

void TutorialText::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kInputMessage:
        // The input event is linked to this object because it must be received; the two events
        // below are only sent, so they are just registered.
        Framework::Modules::RelinkMsg(*this, m_InputEvent, it->GetAs_char_ptr());
        break;
      case kOutputMessage:
        Framework::Modules::ReplaceRegistration(m_OutputEvent, it->GetAs_char_ptr());
        break;
      case kUnsupportedPlatformMessage:
        Framework::Modules::ReplaceRegistration(m_unsupportedPlatformEvent, it->GetAs_char_ptr());
        break;
      case kSupportedPlatforms:
        m_supportedPlatforms = it->GetAs_u32();
        break;
      case kTitleId:
        // An id of 0 is ignored and leaves the hash set earlier in place.
        if (const std::uint32_t id = it->GetAs_u32(); id != 0) m_TitleHash = id;
        break;
      case kTextId:
        if (const std::uint32_t id = it->GetAs_u32(); id != 0) m_TextHash = id;
        break;
      case kSuperTutorial:
        m_bSuperTutorial = it->GetAs_bool() ? 1 : 0;
        break;
      default:
        break;
    }
  }
}

void TutorialText::HandleEvents(PXD::CMsg& msg) {
  // A running tick counts as another trigger, because Show links it only after the manager has
  // refused.
  if ((m_InputEvent.IsValid() && msg.IsMsg(m_InputEvent)) || msg.IsMsg(PXD::iMsgRunningTick)) {
    Show();
    return;
  }
  Base::HandleEvents(msg);
}

void TutorialText::Show() {
  // m_supportedPlatforms is a bit mask, and one shared bit is enough. On other platforms the
  // unsupported event is sent in place of the box, so logic waiting on this tutorial can still go
  // on.
  if ((m_supportedPlatforms & kThisPlatform) == 0) {
    if (m_unsupportedPlatformEvent.IsValid()) PXD::SendMsg(m_unsupportedPlatformEvent);
    return;
  }
  Qmhud* hud = Qmhud::GetSingletonPtr();
  String title;
  String text;
  Qmhud::Localize(title, m_TitleHash);
  Qmhud::Localize(text, m_TextHash);
  const bool accepted = hud != nullptr && hud->m_tutorialTextManager.ShowTutorialText(
                                              title.c_str(), text.c_str(), kForcedReadSeconds, &m_OutputEvent,
                                              m_bSuperTutorial != 0);
  if (accepted) {
    // Stops the retries; if the tick stayed linked, the same tutorial would be offered again as
    // soon as the box closed.
    UnLinkMsg(PXD::iMsgRunningTick);
  } else {
    // Reached when there is no HUD or the manager is busy. Each retry localises the strings
    // afresh.
    LinkMsgOnce(PXD::iMsgRunningTick);
  }
}

}  // namespace TULM::Modules
