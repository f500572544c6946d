// The controller's message display: the head of the text-message queue runs
// through show, flash, wait and close; the localised static labels; the
// button-glyph font and its name table.
#include <cstring>
#include <strings.h>

#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/font_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/scoring/money_ledger.h"
#include "system/ui/ui_interfaces.h"
#include "system/ui/ui_tutorial_pip.h"
#include "system/ui/ui_weapon_wheel_screen.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDTextBoxElement;

namespace {

// Names of the button font's glyphs; a name's index is its character code.
constexpr const char* kHudButtonStringLookupTable[] = {
    "NA1", "NA2", "Cbutton", "Zbutton", "Plus", "Bbutton", "DpadLeft", "DpadRight", "DpadUP", "DpadDown", "Minus",
    "One", "Two", "Abutton", "LeftStick", "NA3", "ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight", "RacketHub",
    "RacketWarehouse", "RacketFront", "VenueVeryEasy", "VenueEasy", "VenueAverage", "VenueDifficult",
    "VenueVeryDifficult", "MissionTarget", "JobTarget", "MissionGiver", "JobGiver", "Venue", "DecShield",
    "SafeHouse", "FavorGiver", "FavorTaget", "Truck", "DrugRacket", "BuddyCrew", "Infinity", "Dpad",
    "DpadLeftRight", "DpadUpDown", "Nunchuk", "Remote", "BothControllers", "ArrowLeftRight", "ArrowTowards",
    "ArrowAway", "ArrowClockwise", "ArrowCounterclockwise", "Home", "AnimStickUp", "AnimStickPressed",
    "AnimStickDown", "AnimStickLeft", "AnimStickRight", "AnimControllersLeft", "AnimControllersRight",
    "AnimControllersPush", "AnimControllersPull", "AnimControllersLeftArrow", "AnimControllersRightArrow",
    "AnimRemoteRotateRightArrow", "AnimRemoteRotateRight"};
// An index doubles as a character code, so adding or dropping a name shifts the codes of those
// after it. This count catches that, but not two names changing places: "Abutton", for example,
// has to stay at 13.
static_assert(sizeof kHudButtonStringLookupTable / sizeof kHudButtonStringLookupTable[0] == 66);

const char* pszMenuButtonName_Accept = "RDDown";
const char* pszMenuButtonName_Cancel = "RDRight";

// Controller event numbers the display waits for.
constexpr int kEventGrab = 24;
// Any one of these three closes a message whose event type is 1.
constexpr int kEventQuickAttack[] = {6, 7, 8};
constexpr int kEventChargeAttackRightFinish = 13;

// The font manager's lookup takes a length-delimited name.
bool FontButtonLookup(const char* name, std::size_t len, std::uint32_t& ch) {
  // The name comes without a promised NUL, while the table search compares C strings, hence the
  // copy. Up to 63 characters fit beside the terminator; a longer name is refused, not cut short,
  // so it can't match a different glyph.
  char buffer[64];
  if (name == nullptr || len >= sizeof buffer) return false;
  std::memcpy(buffer, name, len);
  buffer[len] = '\0';
  char out = 0;
  if (!ButtonMap_GetCharFromName(buffer, out)) return false;
  // Going through unsigned char keeps a code above 127 from being sign-extended into a huge 32-bit
  // value where char is signed.
  ch = static_cast<unsigned char>(out);
  return true;
}

void PlaySoundElement(const char* name) { PlayHudSound(HUD::HUDSoundElement::FindElement(name)); }

// Without a player the port falls back to 0, so a message can still be closed by a button on that
// controller.
std::uint32_t PlayerPort(const Player* player) { return player != nullptr ? player->GetControllerID() : 0u; }

// The event is identified by the hash the player holds for the index, so without a player no event
// can fire.
bool EventJustTriggered(const Player* player, const ControllerManager* cm, std::uint32_t port, int index) {
  return player != nullptr && cm != nullptr && cm->IsEventJustTriggered(port, player->GetEventHash(index));
}

}  // namespace

// Case is ignored and the match must be complete: "abutton" gives code 13. On failure out keeps
// its old value, so callers must test the result.
bool ButtonMap_GetCharFromName(const char* name, char& out) {
  if (name == nullptr) return false;
  if (strcasecmp(name, "MenuAccept") == 0) name = pszMenuButtonName_Accept;
  if (strcasecmp(name, "MenuCancel") == 0) name = pszMenuButtonName_Cancel;
  for (std::size_t i = 0; i < sizeof kHudButtonStringLookupTable / sizeof kHudButtonStringLookupTable[0]; ++i) {
    if (strcasecmp(name, kHudButtonStringLookupTable[i]) == 0) {
      out = static_cast<char>(i);
      return true;
    }
  }
  return false;
}

void Qmhud::InitButtonFont() {
  if (auto* fonts = Framework::FontManager::GetSingletonPtr()) {
    fonts->SetButtonFont(kButtonFontId);
    fonts->m_buttonMapCB = &FontButtonLookup;
  }
  const auto* input = Vyx::UIInputInterface::GetSingletonPtr();
  const bool swapped = input != nullptr && input->m_bIsMenuSelectButtonSwapped;
  pszMenuButtonName_Accept = swapped ? "RDRight" : "RDDown";
  pszMenuButtonName_Cancel = swapped ? "RDDown" : "RDRight";
}

namespace {
// Container, text and title of each kind of message box (no title: null).
constexpr struct {
  // Kinds 0 and 1 share a container but have their own text boxes, so closing a message has to
  // hide the text as well as the container.
  const char* container;
  const char* text;
  const char* title;
} kMessageBoxNames[4] = {
    {"messageBox", "messageBox_Text", nullptr},
    {"messageBox", "messageBoxObj_Text", "messageBoxObj_Title_Text"},
    {"messageBoxLarge", "messageBoxLarge_Text", nullptr},
    {"shortTutorialBox", "shortTutorialBox_Text", nullptr},
};
}  // namespace

// Searches by element name, which UpdateDisplayMessage avoids once the HUD is initialised by using
// the stored results. A kind outside the table gives back a default-constructed set.
Qmhud::MessageBoxElements Qmhud::FindMessageBox(int kind) {
  static_assert(sizeof kMessageBoxNames / sizeof kMessageBoxNames[0] == kMessageBoxKinds);
  MessageBoxElements boxes;
  if (kind < 0 || kind >= kMessageBoxKinds) return boxes;
  const auto& names = kMessageBoxNames[kind];
  boxes.container = GetElement(names.container);
  boxes.text = HUDTextBoxElement::FindElement(names.text);
  if (names.title != nullptr) boxes.title = HUDTextBoxElement::FindElement(names.title);
  return boxes;
}

// The first matching flag decides the kind, so the order of the tests matters: flags 0x048 give
// kind 2, because 0x008 is tested before 0x040, and 0x110 gives kind 1, the box with a title. When
// the entry is null or has none of these flags the outputs are left untouched, so callers must set
// them to null first.
void Qmhud::GetTextMessageElements(const TextMessageEntry* entry, HUDElement*& container, HUDTextBoxElement*& text,
                                   HUDTextBoxElement*& title) {
  if (entry == nullptr) return;
  const std::uint32_t f = entry->m_Flags;
  int kind;
  if ((f & 0x004) != 0) {
    kind = 0;
  } else if ((f & (0x010 | 0x020)) != 0) {
    kind = 1;
  } else if ((f & 0x008) != 0) {
    kind = 2;
  } else if ((f & 0x040) != 0) {
    kind = 3;
  } else {
    return;
  }
  // The initialised HUD has them resolved; otherwise they are looked up.
  const Qmhud* hud = GetSingletonPtr();
  const MessageBoxElements boxes =
      hud != nullptr && hud->IsInitialised() ? hud->m_messageBoxes[kind] : FindMessageBox(kind);
  container = boxes.container;
  text = boxes.text;
  title = boxes.title;
}

// Starts the entry's effect once. It has to run before the container is shown, since a visible
// container makes it return early. Clearing the name afterwards, even if no such element was
// found, keeps a later re-show of the same message from starting the effect again.
void Qmhud::ShowTextMessageVfx(TextMessageEntry* entry, const HUDElement* container) {
  if (entry == nullptr || entry->m_sVfxName.empty() || isVisible(container)) return;
  if (HUD::HUDVFXElement* vfx = HUD::HUDVFXElement::FindElement(entry->m_sVfxName.c_str()))
    vfx->SetFlags(HUD::ELEMENT_FLAG_VFX_CREATE | HUD::ELEMENT_FLAG_VFX_NO_RESTART);
  entry->m_sVfxName.clear();
}

// Takes the message off the screen but leaves the queue and the display state alone; the callers
// change those afterwards.
void Qmhud::HideCurrentDisplayMessage(TextMessageEntry* entry) {
  if (entry == nullptr) return;
  HUDElement* container = nullptr;
  HUDTextBoxElement* text = nullptr;
  HUDTextBoxElement* title = nullptr;
  GetTextMessageElements(entry, container, text, title);
  Hide(container, false);
  Hide(text, false);
  Hide(title, false);
  // The boxes stop pointing at the entry's texts, which go with the entry.
  if (text != nullptr) text->SetString("");
  if (title != nullptr) title->SetString("");
  // Undoes the SetButtonAnim made when the message was put up.
  if (ButtonAnimManager* anims = ButtonAnimManager::GetSingletonPtr()) anims->UnSetButtonAnim(text);
}

// The reset counter goes up even if nothing is queued, but the display state changes only when
// there was a head entry. That entry is hidden before the queue is emptied, while its texts still
// exist.
void Qmhud::ResetDisplayMessages() {
  ++m_displayMessageResets;
  TextMessageManager* messages = TextMessageManager::GetSingletonPtr();
  TextMessageEntry* head = messages != nullptr ? messages->GetHeadOfQueue() : nullptr;
  if (head == nullptr) return;
  HideCurrentDisplayMessage(head);
  messages->EmptyQueue(false);
  m_displayMessageState = kDisplayIdle;
}

void Qmhud::KillNewLvlTextMessages() {
  if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr())
    messages->KillMessagesInQueue(&m_iMsgKillLevelUpTxt);
}

// Brings back the box of a message already in progress, for instance after the notepad hid its
// container; HideNotepad calls it. The timed-hiding freeze is lifted first, even with no message
// on display, unless one of the two suppression masks is still set.
void Qmhud::ForceTextMessageUpdate() {
  if (m_suppress_pauseroot_flags == 0 && m_suppress_qmroot_flags == 0) m_flags &= ~kFlagTimedHidingFrozen;
  if (m_displayMessageState == kDisplayIdle) return;
  TextMessageManager* messages = TextMessageManager::GetSingletonPtr();
  TextMessageEntry* head = messages != nullptr ? messages->GetHeadOfQueue() : nullptr;
  HUDElement* container = nullptr;
  HUDTextBoxElement* text = nullptr;
  HUDTextBoxElement* title = nullptr;
  GetTextMessageElements(head, container, text, title);
  ShowTextMessageVfx(head, container);
  Show(container, 0, false);
}

// Back in the idle state, the next UpdateDisplayMessage puts up whichever entry then heads the
// queue: the following one after a pop, or the same one again if pop was false and it is still
// there.
void Qmhud::CloseDisplayedMessage(TextMessageEntry* entry, bool pop) {
  // Hidden (and the boxes emptied) before the pop frees the entry's texts.
  HideCurrentDisplayMessage(entry);
  if (pop) {
    if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr()) messages->PopHeadOfQueue();
  }
  m_displayMessageState = kDisplayIdle;
}

// Runs the head entry through idle, appearing, shown and closing, at most one state per call, so
// an ordinary message needs at least four calls. The early returns leave the state as it is, and
// the message resumes where it stopped.
void Qmhud::UpdateDisplayMessage() {
  TextMessageManager* messages = TextMessageManager::GetSingletonPtr();
  TextMessageEntry* entry = messages != nullptr ? messages->GetHeadOfQueue() : nullptr;
  if (entry == nullptr || ExpectsPausedState()) return;
  // Messages wait through a face-to-face encounter that hides the normal HUD.
  const Player* player = GetFirstPlayer();
  if (player != nullptr && player->GetBehaviorFlag(Sentient::kBehaviorInF2F) && !isVisible("normal_HUD")) return;
  HUDElement* container = nullptr;
  HUDTextBoxElement* text = nullptr;
  HUDTextBoxElement* title = nullptr;
  GetTextMessageElements(entry, container, text, title);
  // Tested before the suppression check so that a kill is recorded even while the HUD is
  // suppressed. Otherwise the entry is closed and popped in this same call, from whatever state it
  // was in, idle included.
  if ((entry->m_Flags & TextMessageEntry::kFlagKilled) != 0) m_displayMessageState = kDisplayClosing;
  if (m_suppress_pauseroot_flags != 0 || m_suppress_qmroot_flags != 0) return;
  // While the notepad holds this flag no new message starts, flashing stops and the display time
  // stands still, but a shown message still reacts to its button or event.
  const bool held = (m_flags & kFlagTimedHidingFrozen) != 0;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  const std::uint32_t f = entry->m_Flags;
  const bool newObjective = (f & 0x010) != 0;
  const bool objComplete = (f & 0x020) != 0;
  const bool steady = (f & 0x100) != 0;
  const bool blinking = (f & 0x200) != 0;
  switch (m_displayMessageState) {
    case kDisplayIdle: {
      if (held) return;
      if (ButtonAnimManager* anims = ButtonAnimManager::GetSingletonPtr()) anims->SetButtonAnim(entry->m_sText, text);
      // The boxes point into the entry's strings from here on, so the entry has to stay in the
      // queue until HideCurrentDisplayMessage empties them.
      if (text != nullptr) text->SetString(entry->m_sText.c_str());
      if (title != nullptr) title->SetString(entry->m_sTitleText.c_str());
      ShowTextMessageVfx(entry, container);
      Show(container, 0, false);
      if (newObjective) {
        PlaySoundElement("new_objective");
        // For a new objective the title flashes and the text stays; for other messages that aren't
        // steady or a completed objective, the text gets the flash duration instead.
        Show(title, kMessageFlashShowMs, false);
        Show(text, 0, false);
      } else if (objComplete) {
        Show(title, 0, false);
        Show(text, 0, false);
      } else if (steady) {
        Show(text, 0, false);
      } else {
        Show(text, kMessageFlashShowMs, false);
      }
      if (!newObjective && !objComplete) {
        static const char* const kSounds[] = {"text_message_neu", "text_message_pos", "text_message_neg",
                                              "door_unlocked"};
        // Sound types of 4 and above are silent. Objective messages skip this table: a new one has
        // already played its own sound.
        if (entry->m_SoundType < 4) PlaySoundElement(kSounds[entry->m_SoundType]);
      }
      m_displayMessageState = kDisplayAppearing;
      m_displayMessageTimesFlashed = 0;
      UITutorialPiP::PauseActivePiP();
      // The first repeat flash comes one full interval after the message appears.
      m_displayMessageTimeUntilNextFlash = now + kMessageFlashMs;
      break;
    }
    case kDisplayAppearing:
      if (held) return;
      if (newObjective) {
        // The title flashes kNewObjectiveFlashes times before the message moves on. Flashes count
        // only while the container is visible, so hiding it delays them instead of using them up;
        // a deadline that passed meanwhile gives a flash as soon as it is visible again.
        if (m_displayMessageTimesFlashed < kNewObjectiveFlashes) {
          if (now > m_displayMessageTimeUntilNextFlash && isVisible(container)) {
            ++m_displayMessageTimesFlashed;
            m_displayMessageTimeUntilNextFlash = now + kMessageFlashMs;
            PlaySoundElement("new_objective_flash");
            Show(container, 0, false);
            Show(title, kMessageFlashShowMs, false);
          }
        } else if (isVisible(container)) {
          Show(title, 0, false);
          Show(container, 0, false);
          m_displayMessageState = kDisplayShown;
        }
      } else if (steady) {
        // Stays until killed.
      } else if (blinking) {
        // A blinking message never leaves this state by itself: its text is shown again at each
        // interval until the entry is killed.
        if (now > m_displayMessageTimeUntilNextFlash && isVisible(container)) {
          m_displayMessageTimeUntilNextFlash = now + kMessageFlashMs;
          Show(text, kMessageFlashShowMs, false);
        }
      } else if (isVisible(container)) {
        // The text was first shown with the flash duration, so it is shown again with 0 before the
        // wait for closing begins.
        Show(title, 0, false);
        Show(text, 0, false);
        Show(container, 0, false);
        m_displayMessageState = kDisplayShown;
      }
      break;
    case kDisplayShown: {
      const ControllerManager* cm = ControllerManager::GetSingletonPtr();
      const std::uint32_t port = PlayerPort(player);
      bool close = false;
      // Values above 15 mean that no button closes the message. The test is on release and comes
      // first, so a button can also end a message that is timed or waiting for an event.
      if (entry->m_ButtonType <= 15 && cm != nullptr &&
          cm->IsButtonReleased(port, static_cast<ControllerManager::eButtonType>(entry->m_ButtonType))) {
        close = true;
      } else if (entry->m_DisplayTimeLeft < 0.0f) {
        close = true;
      } else if (entry->m_EventType == 0) {
        // Event types 0 to 2 wait for the player's action. As the countdown is the last branch of
        // this chain, such a message doesn't lose display time even if it carries the timed flag.
        close = EventJustTriggered(player, cm, port, kEventGrab);
      } else if (entry->m_EventType == 1) {
        for (int e : kEventQuickAttack) close = close || EventJustTriggered(player, cm, port, e);
      } else if (entry->m_EventType == 2) {
        close = EventJustTriggered(player, cm, port, kEventChargeAttackRightFinish);
      } else if (isVisible(container) && !held && (f & TextMessageEntry::kFlagTimed) != 0) {
        // The time is tested before it is reduced, and zero doesn't count as expired. With 0.05 s
        // left and 0.02 s frames it falls to 0.03, 0.01 and -0.01, and the fourth call asks for
        // the close. Without the timed flag the message stays until its button or a kill.
        entry->m_DisplayTimeLeft -= Time::g_simFrameTimeInSec;
      }
      if (close) m_displayMessageState = kDisplayClosing;
      break;
    }
    case kDisplayClosing:
      // The entry is gone after this pop, so nothing below may read it.
      CloseDisplayedMessage(entry, true);
      // Matches the pause made when the message was put up; an open weapon wheel keeps the
      // picture-in-picture paused.
      if (!UI::UIWeaponWheelScreen::isActive) UITutorialPiP::UnPauseActivePiP();
      break;
    default:
      break;
  }
}

// Fetches the labels again by id, so it can be repeated when the texts change. The boxes point
// into the member strings, which must therefore live as long as the boxes, and each box is pointed
// anew after its Localize because refilling a string can move its buffer.
void Qmhud::ResolveStringIDs() {
  const auto point = [](const char* boxName, const String& s) {
    if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement(boxName)) box->SetString(s.c_str());
  };
  Localize(m_AttributeLabel, 0x95089B80u);
  point("AttributeLabel", m_AttributeLabel);
  static constexpr std::uint32_t kWeekDays[7] = {0xCCFD5F16u, 0xB068DD96u, 0xFF946227u, 0x4D51E730u,
                                                 0x419F2440u, 0xF8553E25u, 0x4A72D7FFu};
  // The day names are only stored here; no box is pointed at them.
  for (int d = 0; d < 7; ++d) Localize(m_WeekDays[d], kWeekDays[d]);
  Localize(m_PressureMeterLabel, 0xC2B88A77u);
  point("targetPressureMeterLabel", m_PressureMeterLabel);
  Localize(m_Notebook_Label, 0xA36C1C5Fu);
  point("notebook_title_Text", m_Notebook_Label);
  // The money text is formatted by the locale too: show the cash again.
  if (const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr()) SetMoney(ledger->GetMoney());
  Localize(m_TutorialCloseButtonLabel, 0x85E8ABDEu);
  for (const char* box : {"tutorial_close_button", "largeTutorialBox_Close_Button", "accomplishment_continue_prompt",
                          "mission_intro_continue_prompt"})
    point(box, m_TutorialCloseButtonLabel);
}

}  // namespace TULM::Modules
