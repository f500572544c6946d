/*
 * Shows one timed subtitle overlay at a time in a HUD text box. The SetSubtitle overloads and
 * SetSubtitleData all end in Init, which takes ownership of the overlay, picks the box and returns
 * a session number that Stop later needs. Running ticks then advance the clock, ask the overlay
 * for the text due and pass it to ShowText or HideText. An overlay whose lines have run out stays
 * installed until Stop, DeInit or the next Init.
 */
#include "system/ui/subtitle_manager.h"

#include <cstring>

#include "foundation/locale/locale_manager.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "system/ui/text_overlay.h"
#include "system/ui/text_page.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_tutorial_pip.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDTextBoxElement;

namespace {

// Whether a tutorial lesson is paused, for a tutorial that can tell.
template <typename PiP>
bool TutorialPaused() {
  // The test depends on the template parameter, so a tutorial class without this function selects
  // the false branch instead of failing to compile.
  if constexpr (requires { PiP::TutorialPipIsPaused(); }) {
    return PiP::TutorialPipIsPaused();
  } else {
    return false;
  }
}

// Shows or hides a HUD element through the game HUD, with the element's
// transition; the same steps without a game HUD (the front end).
void ShowThroughHud(HUDElement* element) {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Show(element, 0, false);
    return;
  }
  if (!element->IsVisible()) element->ChangeInVisibility(true, false);
  element->SetFlagTransition(HUD::ELEMENT_FLAG_VISIBLE);
}

void HideThroughHud(HUDElement* element) {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Hide(element, false);
    return;
  }
  element->ChangeInVisibility(false, false);
  element->ClearFlagTransition(HUD::ELEMENT_FLAG_VISIBLE);
}

}  // namespace

SubtitleManager::SubtitleManager() = default;

SubtitleManager::~SubtitleManager() { DeInit(); }

bool SubtitleManager::SubtitlesOn() {
  const UI::UIPersistableGameData* data = UI::UIPersistableGameData::GetSingletonPtr();
  return data != nullptr && data->GetSubtitleVisibility();
}

// Returns 0 when subtitles are off, otherwise the session number from Init. The looked-up text
// goes through the text overload, so it is formatted there too.
unsigned int SubtitleManager::SetSubtitle(unsigned int textId, unsigned int durationMs) {
  if (!SubtitlesOn()) return 0;
  String text;
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr())
    locale->GetLocalizedText(textId, text);
  return SetSubtitle(text.c_str(), durationMs);
}

unsigned int SubtitleManager::SetSubtitle(const char* text, unsigned int durationMs) {
  if (!SubtitlesOn()) return 0;
  String formatted;
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->GetFormattedText(formatted, text != nullptr ? text : "");
  } else {
    formatted = text;
  }
  auto* overlay = new TextOverlay(nullptr, 0);
  overlay->AddLine(0, durationMs, formatted.c_str());
  overlay->DoneAddingLines();
  return Init(overlay);
}

unsigned int SubtitleManager::SetSubtitleData(TextOverlay* overlay) {
  if (overlay == nullptr) return 0;
  if (!SubtitlesOn()) {
    // The manager owns what it is given, so a refused overlay is deleted here, except the one on
    // show, which DeInit still has to delete.
    if (overlay != m_pTextOverlay) delete overlay;
    return 0;
  }
  return Init(overlay);
}

unsigned int SubtitleManager::Init(TextOverlay* overlay) {
  if (overlay == nullptr) return 0;
  // Installing the overlay already shown keeps it rather than deleting it.
  if (overlay == m_pTextOverlay) m_pTextOverlay = nullptr;
  // DeInit hides the old text and clears the held flag, but a suppression stays in force for the
  // new overlay.
  if ((m_flags & kFlagActive) != 0 || m_pTextOverlay != nullptr) DeInit();
  m_pTextOverlay = overlay;
  const char* name = ChooseTextBoxName();
  m_pHudTextBox = HUDTextBoxElement::FindElement(name);
  // The name is kept beside the pointer so that CurrentBox can find the box again after the HUD
  // has been rebuilt. If no box is found now, the name stays null and this session shows nothing.
  m_pBoxName = m_pHudTextBox != nullptr ? name : nullptr;
  overlay->SetTextBox(m_pHudTextBox);
  HUD::HUDManager* hud = HUD::HUDManager::GetSingletonPtr();
  overlay->SplitIntoPages(hud != nullptr ? hud->GetCurrentCamera() : nullptr);
  m_uElapsedMs = 0;
  m_flags |= kFlagActive;
  LinkMsgOnce(PXD::iMsgRunningTick);
  // Zero is the return value for nothing shown, so the count wraps from 0xFFFFFFFF to 1.
  m_uSessionNumber = m_uSessionNumber == 0xFFFFFFFFu ? 1u : m_uSessionNumber + 1;
  return m_uSessionNumber;
}

void SubtitleManager::Stop(unsigned int session) {
  // An outdated number is ignored: once session 7 has been replaced by 8, Stop(7) leaves the new
  // subtitle alone.
  if (session == m_uSessionNumber) DeInit();
}

void SubtitleManager::DeInit() {
  if (m_pBoxName != nullptr) {
    // Hidden while the overlay still exists, because CurrentBox may hand it a changed box on the
    // way.
    HideText();
    m_pHudTextBox = nullptr;
    m_pBoxName = nullptr;
  }
  m_flags &= ~(kFlagActive | kFlagHeld);
  UnLinkMsg(PXD::iMsgRunningTick);
  TextOverlay* overlay = m_pTextOverlay;
  m_pTextOverlay = nullptr;
  delete overlay;
}

void SubtitleManager::SetSuppress(bool suppress) {
  if (suppress == IsSuppressed()) return;
  // Text is hidden at once when suppression starts. When it ends, nothing is shown here; the next
  // running tick does that if text is still due.
  if (suppress && (m_flags & kFlagActive) != 0) HideText();
  if (suppress) {
    m_flags |= kFlagSuppressed;
  } else {
    m_flags &= ~kFlagSuppressed;
  }
}

void SubtitleManager::SetHeld(bool held) {
  if (held) {
    m_flags |= kFlagHeld;
  } else {
    m_flags &= ~kFlagHeld;
  }
}

void SubtitleManager::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgRunningTick)) return;
  if (m_pTextOverlay == nullptr) {
    UnLinkMsg(PXD::iMsgRunningTick);
    return;
  }
  // Holding stops the clock and keeps the current text up, while suppression lets the clock run: a
  // 3000 ms subtitle suppressed for its first 1000 ms is seen for the remaining 2000.
  if (!IsHeld()) m_uElapsedMs = AddNoOverflow(m_uElapsedMs, Time::g_simFrameTimeMSec);
  const char* text = nullptr;
  unsigned int alpha = 0;
  if (m_pTextOverlay->GetTextToShow(m_uElapsedMs, text, alpha)) {
    ShowText(text);
  } else {
    HideText();
  }
}

// Looks the box up by name on each use, since the stored pointer may belong to a HUD that has
// gone. It returns null while the box is missing.
HUDTextBoxElement* SubtitleManager::CurrentBox() {
  if (m_pBoxName == nullptr) return nullptr;
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement(m_pBoxName);
  if (box != m_pHudTextBox) {
    // The HUD went (or came back): the overlay's box with it.
    m_pHudTextBox = box;
    if (m_pTextOverlay != nullptr) m_pTextOverlay->SetTextBox(box);
  }
  return box;
}

void SubtitleManager::ShowText(const char* text) {
  HUDTextBoxElement* box = CurrentBox();
  if (box == nullptr) return;
  if (text == nullptr) text = "";
  // The box is given the manager's own copy, not the overlay's pointer, and the copy is rewritten
  // only when the text changes.
  if (std::strcmp(m_sShownText.c_str(), text) != 0) m_sShownText = text;
  box->SetString(m_sShownText.c_str());
  // The string is set even under suppression; only making the box visible is held back.
  if (IsSuppressed() || box->IsVisible()) return;
  ShowThroughHud(box);
}

void SubtitleManager::HideText() {
  HUDTextBoxElement* box = CurrentBox();
  if (box == nullptr) return;
  if (box->IsVisible()) HideThroughHud(box);
  // The box gets an empty string before the copy it was last given is cleared.
  box->SetString("");
  m_sShownText.clear();
}

bool SubtitleManager::ElementIsVisible(const char* name) {
  const HUDElement* element = HUDElement::FindElement(name);
  return element != nullptr && element->IsVisible();
}

const char* SubtitleManager::ChooseTextBoxName() {
  const bool normalHud =
      ElementIsVisible("qmhud_pause_root") && ElementIsVisible("normal_HUD") && ElementIsVisible("hudcontrol_minimap");
  const bool tutorial = UITutorialPiP::TutorialPiPIsActive() || TutorialPaused<UITutorialPiP>();
  // The narrow box needs all three normal HUD elements visible, or a tutorial that is active or
  // paused. A missing element counts as hidden, so without that HUD and without a tutorial the
  // wide box is used.
  return normalHud || tutorial ? kNarrowBoxName : kWideBoxName;
}

HUDTextBoxElement* SubtitleManager::ChooseTextBox() { return HUDTextBoxElement::FindElement(ChooseTextBoxName()); }

}  // namespace TULM::Modules
