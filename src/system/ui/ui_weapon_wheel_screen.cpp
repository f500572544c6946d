/*
 * Runs the weapon wheel from opening to destruction: it pauses the tutorial lesson, rearranges the
 * HUD, polls the controller while shown and serves the functions the movie can call.
 * ControllerStep sends the movie the position that stick or D-pad points to; a choice comes back
 * through SetCurrentWeapon, which acts on player and inventory. Drawing, holstering and summoning
 * are requested by bits in the player's flag words. OnHideComplete restores HUD parts and lets the
 * lesson resume, and the destructor treats a short life as a tap that draws or holsters the active
 * item.
 */
#include "system/ui/ui_weapon_wheel_screen.h"

#include <cstdio>

#include "cinematics/quorl.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/shutdown/shutdown_manager.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_tutorial_pip.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_value.h"

namespace TULM::UI {

using Vyx::VyxSequence;
using Vyx::VyxValue;
using Controller = Modules::ControllerManager;

namespace {

constexpr int kFlagDraw = 20;
constexpr int kFlagHolster = 60;
constexpr int kFlagWheelOpen = 61;
constexpr int kFlagSummonCrew = 62;
constexpr std::uint32_t kBehaviourItemDrawn = 0x200;   // word 0
constexpr std::uint32_t kBehaviourNoWheel = 0x20;      // word 1

float NowMs() { return static_cast<float>(Time::g_elapsedTimeMSec); }

// Flags are numbered across 32-bit words: 20 is bit 20 of word 0, while 61 is bit 29 of word 1.
void SetPlayerFlag(Modules::Player& player, int flag, bool on) {
  std::uint32_t& word = player.m_PlayerFlags[flag / 32];
  const std::uint32_t bit = 1u << (flag % 32);
  word = on ? (word | bit) : (word & ~bit);
}

bool ItemDrawn(const Modules::Player& player) { return (player.m_behaviorFlags[0] & kBehaviourItemDrawn) != 0; }

Modules::Qmhud* Hud() { return Modules::Qmhud::GetSingletonPtr(); }

bool NotepadVisible() {
  const Modules::Qmhud* hud = Hud();
  return hud != nullptr && hud->IsNotepadVisible();
}

}  // namespace

// Serves the quick tap and SetCurrentWeapon when no item is drawn. The pointers and the draw flag
// are set before the HUD calls, so whatever these read from the player is already the new item.
void UIWeaponWheelScreen::EquipAndDraw(Modules::Player& player, Modules::Item* item) {
  player.SetActiveItem(item);
  player.m_pHUDItem = item;
  SetPlayerFlag(player, kFlagDraw, true);
  player.UpdateItemHUD();
  if (Modules::Qmhud* hud = Hud()) {
    hud->UpdateItemInfo();
    hud->UpdateItemName();
  }
}

UIWeaponWheelScreen::UIWeaponWheelScreen() : UISubScreen("weaponwheel", 4, 0, false) {
  WWVisibleTimeStart = NowMs();
  WWVisibleTimeStop = WWVisibleTimeStart;
  // The pause event is taken after all, so it does not reach the manager while the wheel is up.
  GetListener().SetEvent(Vyx::UI_EVENT_PAUSE, 1);
  isActive = true;
}

UIWeaponWheelScreen::~UIWeaponWheelScreen() {
  WWVisibleTimeStop = NowMs();
  Modules::Player* player = Modules::GetFirstPlayer();
  Modules::Item* item = player != nullptr ? player->m_pActiveItem.Get() : nullptr;
  // A missing player leaves item null, so this test also covers the dereferences below. A tap
  // holsters a drawn item; one not drawn is drawn only while the HUD's weaponDisplayIcon is not
  // visible.
  if (WWVisibleTimeStop - WWVisibleTimeStart < kQuickTapMs && item != nullptr) {
    if (ItemDrawn(*player)) {
      SetPlayerFlag(*player, kFlagHolster, true);
    } else if (!Modules::Qmhud::isVisible("weaponDisplayIcon")) {
      EquipAndDraw(*player, item);
    }
  }
  isActive = false;
  WWVisibleTimeStart = 0.0f;
}

void UIWeaponWheelScreen::Initialize() {
  UISubScreen::Initialize();
  SetFunction("GetCurrentWeapon", CreateNewVyxFunction(&NativeGetCurrentWeapon));
  SetFunction("SetCurrentWeapon", CreateNewVyxFunction(&NativeSetCurrentWeapon));
  SetFunction("CanSummonCrew", CreateNewVyxFunction(&NativeCanSummonCrew));
  SetFunction("SummonCrew", CreateNewVyxFunction(&NativeSummonCrew));
}

void UIWeaponWheelScreen::NotifyOpenScreen() {
  Modules::UITutorialPiP::PauseActivePiP();
  if (Modules::Player* player = Modules::GetFirstPlayer()) SetPlayerFlag(*player, kFlagWheelOpen, true);
  if (Modules::Qmhud* hud = Hud()) {
    hud->Hide("hudcontrol_weapons", false);
    hud->Hide("item_pickup", true);
    if (Modules::Qmhud::isVisible("shortTutorialBox")) {
      hud->Hide("shortTutorialBox", false);
      // Remembers that the box was visible, so OnHideComplete brings back only a box this screen
      // hid.
      m_Flags |= kFlagShortTutorialHidden;
    }
  }
}

void UIWeaponWheelScreen::OnShowComplete() {
  UISubScreen::OnShowComplete();
  GetSequence().AddToSequence(this, &ControllerStep, nullptr);
  isActive = true;
}

void UIWeaponWheelScreen::OnHideComplete() {
  UISubScreen::OnHideComplete();
  if (Modules::Player* player = Modules::GetFirstPlayer()) SetPlayerFlag(*player, kFlagWheelOpen, false);
  if (Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr()) movies->RequestStopService();
  if (Modules::Qmhud* hud = Hud()) {
    hud->Show("hudcontrol_weapons", 0, false);
    if ((m_Flags & kFlagShortTutorialHidden) != 0) hud->Show("shortTutorialBox", 0, false);
  }
  isActive = false;
  // The notepad pauses the lesson as well, so while it is still visible the lesson stays paused.
  if (!NotepadVisible()) Modules::UITutorialPiP::UnPauseActivePiP();
}

// Without a player or a HUD their tests are skipped and do not close the wheel; a shutdown manager
// that merely exists does.
bool UIWeaponWheelScreen::ShouldCloseWeaponWheel() {
  if (Modules::ShutdownManager::GetSingletonPtr() != nullptr) return true;
  if (const Modules::Player* player = Modules::GetFirstPlayer();
      player != nullptr && (player->m_behaviorFlags[1] & kBehaviourNoWheel) != 0) {
    return true;
  }
  if (const Modules::Qmhud* hud = Hud(); hud != nullptr && !hud->IsSafeToPause()) return true;
  return Quorl::Quorl::smbIsIGCRunning;
}

int UIWeaponWheelScreen::WheelPosition(bool left, bool right, bool up, bool down, float magnitude, float h) {
  // The D-pad beats the stick, and left beats right, up and down when several are pressed.
  if (left) return 7;
  if (right) return 8;
  if (up) return 6;
  if (down) return 10;
  // Written as a negated greater-than, so a magnitude of NaN also gives no position.
  if (!(magnitude > kStickThreshold)) return kNoPosition;
  const float k = kSector;
  // Each range takes its lower bound and leaves out the upper, so neighbours neither overlap nor
  // leave a gap: a heading of 3k gives 0, one just below it gives 3, and -3k still gives 3.
  // Headings from 29k up or below -29k fall through to 11.
  if (h >= 19 * k && h < 29 * k) return 5;
  if (h >= 13 * k && h < 19 * k) return 1;
  if (h >= 3 * k && h < 13 * k) return 0;
  if (h >= -3 * k && h < 3 * k) return 3;
  if (h >= -13 * k && h < -3 * k) return 2;
  if (h >= -19 * k && h < -13 * k) return 4;
  if (h >= -29 * k && h < -19 * k) return 9;
  return 11;
}

// Returns wait while the wheel stays up, so the sequence keeps this step; both ways out close the
// screen with kFlagUnload and end it.
VyxSequence::eVyxSequenceStatus UIWeaponWheelScreen::ControllerStep(void* screen, unsigned, void*) {
  auto* self = static_cast<UIWeaponWheelScreen*>(screen);
  if (ShouldCloseWeaponWheel()) {
    self->Close(kFlagUnload);
    return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  }
  const Controller* pads = Controller::GetSingletonPtr();
  const std::uint32_t port = UILockedControllerId();
  // The wheel stays up only while this button is held; a missing controller manager counts as
  // letting go.
  if (pads == nullptr || !pads->IsButtonHeld(port, Controller::BUTTON_LEFT_SHOULDER_BOTTOM)) {
    self->Close(kFlagUnload);
    return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  }
  const int position = WheelPosition(
      pads->IsButtonPressed(port, Controller::BUTTON_LEFT_DPAD_LEFT),
      pads->IsButtonPressed(port, Controller::BUTTON_LEFT_DPAD_RIGHT),
      pads->IsButtonPressed(port, Controller::BUTTON_LEFT_DPAD_UP),
      pads->IsButtonPressed(port, Controller::BUTTON_LEFT_DPAD_DOWN), pads->GetStickMag(port, Controller::STICK_LEFT, false),
      pads->GetStickHeading(port, Controller::STICK_LEFT, false));
  if (position != kNoPosition) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", position);
    CallMovieFunction("selectSlot", self->GetPath(), {text});
  }
  return VyxSequence::VYXSEQUENCE_WAIT;
}

// --- Natives ---

VyxValue* UIWeaponWheelScreen::NativeGetCurrentWeapon(VyxValue*, int) {
  Modules::Player* player = Modules::GetFirstPlayer();
  Modules::Item* item = player != nullptr ? player->m_pActiveItem.Get() : nullptr;
  // An active item that is not drawn counts as no current weapon.
  if (item == nullptr || !ItemDrawn(*player)) return GetUndefinedValue();
  const unsigned int slot = player->GetInventoryManager().GetSlotIndex(item);
  return slot < Modules::InventoryManager::kNumSlots ? Vyx::VyxInteger::Create(static_cast<int>(slot))
                                                      : GetUndefinedValue();
}

VyxValue* UIWeaponWheelScreen::NativeSetCurrentWeapon(VyxValue*, int argumentCount) {
  Modules::Player* player = Modules::GetFirstPlayer();
  VyxValue* argument = argumentCount > 0 ? Vyx::VyxExtObject::GetParam(0) : nullptr;
  if (player == nullptr || argument == nullptr) return GetUndefinedValue();
  const int slot = argument->toInteger();
  const bool drawn = ItemDrawn(*player);
  // A negative slot asks for the drawn item to be put away. It must be caught before the casts
  // below, where -1 would turn into 4294967295.
  if (slot < 0) {
    if (drawn) SetPlayerFlag(*player, kFlagHolster, true);
    return GetUndefinedValue();
  }
  Modules::InventoryManager& inventory = player->GetInventoryManager();
  Modules::Item* item = inventory.GetItemInSlot(static_cast<unsigned int>(slot));
  if (item == nullptr) return GetUndefinedValue();
  if (drawn) {
    // With an item drawn, a different one is left in m_pWeaponWheelItem and the inventory changes
    // slot; choosing the item already active changes nothing.
    if (item != player->m_pActiveItem.Get()) {
      inventory.m_pWeaponWheelItem = item;
      inventory.SetCurrentSlot(static_cast<unsigned int>(slot));
    }
  } else {
    EquipAndDraw(*player, item);
  }
  return GetUndefinedValue();
}

VyxValue* UIWeaponWheelScreen::NativeCanSummonCrew(VyxValue*, int) {
  const Modules::Player* player = Modules::GetFirstPlayer();
  return Vyx::VyxBoolean::Create(player != nullptr && player->CanSummonResponseTeamCrew());
}

VyxValue* UIWeaponWheelScreen::NativeSummonCrew(VyxValue*, int) {
  // Only raises flag 62 on the player; the summoning itself is not done here.
  if (Modules::Player* player = Modules::GetFirstPlayer()) SetPlayerFlag(*player, kFlagSummonCrew, true);
  return GetUndefinedValue();
}

}  // namespace TULM::UI
