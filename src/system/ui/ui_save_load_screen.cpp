/*
 * Drives the savegame menu between a movie and the memory card handler. Natives carry the movie's
 * requests in and static callbacks carry the handler's answers back, both finding the live screen
 * through one static pointer that may be null. A listing is spread over time: callbacks fill the
 * slot array while a sequence step waits on a flag, then refreshes the movie. Input is blocked by
 * a counter rather than a switch, so a path that disables it relies on a later callback or
 * sequence step to enable it again.
 */
#include "system/ui/ui_save_load_screen.h"

#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "savedata/memcard_handler.h"
#include "system/ui/ui_custom_interface.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_game_data_natives.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_startup_hooks.h"
#include "uiplayer/vyx_value.h"

namespace TULM::UI {
namespace {

using Persist::MemcardHandler;
using Vyx::VyxSequence;
using Vyx::VyxValue;

MemcardHandler* Memcard() { return MemcardHandler::GetSingletonPtr(); }

void HoldDialogs() { UISetIsDialogAllowed(false); }
void AllowDialogs() { UISetIsDialogAllowed(true); }

// A missing argument gives -1, which ValidIndex refuses, so a native called without an index
// touches no slot. Zero could not serve as the default because it is the first slot.
int IndexArg(int argumentCount) {
  VyxValue* value = argumentCount > 0 ? Vyx::VyxExtObject::GetParam(0) : nullptr;
  return value != nullptr ? value->toInteger() : -1;
}

void TellHud(bool entered) {
  if (Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr()) {
    if (entered) {
      hud->OnEnteredPauseMenu();
    } else {
      hud->OnExitPauseMenu();
    }
  }
}

}  // namespace

UISaveLoadScreen* UISaveLoadScreen::s_pScreen = nullptr;
PXD::CEventId UISaveLoadScreen::iMsgSaveLoadScreenExited;

UISaveLoadScreen::UISaveLoadScreen(std::int32_t type)
    : UISubScreen("savegame", kNumNatives, 0, false), m_ScreenType(type) {
  PXD::CEventHandler::RegisterMsg(iMsgSaveLoadScreenExited, "iMsgSaveLoadScreenExited");
  // Set before the handler callbacks are registered below, since static callbacks can reach the
  // screen only through this pointer.
  s_pScreen = this;
  GetListener().m_EventMask = 0xFFFF;
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
  if (MemcardHandler* memcard = Memcard()) {
    memcard->RegisterGUIChoiceHandler(&ChoiceHandlerFunc);
    memcard->RegisterGUIStatusHandler(&StatusHandlerFunc);
  }
}

UISaveLoadScreen::~UISaveLoadScreen() {
  PXD::CEventHandler::UnRegisterMsg(iMsgSaveLoadScreenExited);
  // Cleared only by its current owner: if a newer screen has already been constructed, the pointer
  // stays with that one.
  if (s_pScreen == this) s_pScreen = nullptr;
  // A screen destroyed in the middle of an operation never reaches the callback that would allow
  // dialogs again, so the destructor does it.
  AllowDialogs();
}

void UISaveLoadScreen::Initialize() {
  UISubScreen::Initialize();
  SetFunction("GetSlotInfo", CreateNewVyxFunction(&NativeGetSlotInfo));
  SetFunction("SaveToSlot", CreateNewVyxFunction(&NativeSaveToSlot));
  SetFunction("DeleteSlot", CreateNewVyxFunction(&NativeDeleteSlot));
  SetFunction("LoadSlot", CreateNewVyxFunction(&NativeLoadSlot));
  SetFunction("GetScreenType", CreateNewVyxFunction(&NativeGetScreenType));
  SetFunction("ChangeDevice", CreateNewVyxFunction(&NativeChangeDevice));
}

bool UISaveLoadScreen::IsLoadFlow() {
  return s_pScreen != nullptr &&
         (s_pScreen->m_ScreenType == TYPE_IN_GAME_LOAD || s_pScreen->m_ScreenType == TYPE_FRONT_END_LOAD);
}

void UISaveLoadScreen::CallMovie(const char* function) { CallMovieFunction(function, GetPath()); }

// Counts instead of setting a flag, so two calls need two EnableInput calls: 0 to 2, then 1, then
// 0.
void UISaveLoadScreen::DisableInput() { ++GetListener().m_DisableCount; }

void UISaveLoadScreen::EnableInput() {
  // The count stops at zero; a surplus enable would otherwise wrap or unbalance later disables.
  if (GetListener().m_DisableCount > 0) --GetListener().m_DisableCount;
}

// --- Opening and closing ---

void UISaveLoadScreen::NotifyOpenScreen() {
  PauseSim();
  TellHud(true);
}

void UISaveLoadScreen::OnShowComplete() {
  HoldDialogs();
  // Given back by WaitForListing once the slots have been listed.
  DisableInput();
  if (MemcardHandler* memcard = Memcard()) {
    memcard->BootupCheck(&CallRebuildTOC);
  } else {
    // Without a handler the answer is produced here, taking the same path as a failed device
    // check.
    CallRebuildTOC(Persist::kMemcardNoDevice);
  }
}

void UISaveLoadScreen::BuildCustomCloseScreenSequence() {
  HoldDialogs();
  UISubScreen::BuildCustomCloseScreenSequence();
  if (Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr())
    custom->DeleteAllMenuControls(String("savegame"));
  if (MemcardHandler* memcard = Memcard()) {
    memcard->ClearMessage();
    // The registered handlers are plain function pointers that outlive the screen in the memory
    // card handler, so they are withdrawn as the close begins.
    memcard->RegisterGUIChoiceHandler(nullptr);
    memcard->RegisterGUIStatusHandler(nullptr);
  }
  TellHud(false);
}

void UISaveLoadScreen::OnHideComplete() {
  UISubScreen::OnHideComplete();
  // Balances the PauseSim made in NotifyOpenScreen.
  UnPauseSim();
  PXD::SendMsg(iMsgSaveLoadScreenExited);
}

void UISaveLoadScreen::ForceClose(unsigned flags) {
  // Read before the base call, which can change both states. A screen that is neither visible nor
  // closing gives back no pause.
  const bool paused = IsVisible() || IsClosing();
  // Keeps the object alive until the end of this method, even if the base class drops the last
  // other reference.
  AddRef();
  UISubScreen::ForceClose(flags);
  if (paused) UnPauseSim();
  Release();
}

// --- Listing ---

void UISaveLoadScreen::CallRebuildTOC(std::uint16_t status) {
  UISaveLoadScreen* screen = s_pScreen;
  // An answer that arrives after the screen has gone is dropped here.
  if (screen == nullptr) return;
  // No save file is no error here: the five slots list as empty.
  if (status == Persist::kMemcardOk || status == Persist::kMemcardNoSave) {
    screen->RebuildTOCInternal();
    return;
  }
  screen->CallMovie("Failed");
  AllowDialogs();
}

void UISaveLoadScreen::RebuildTOCInternal() {
  // Only the in-use marks are cleared; the old names and times remain in the array, so readers
  // must test m_IsInUse first.
  for (SavedGameData& slot : m_SavedGameData) slot.m_IsInUse = false;
  // Raised before the fetch is requested, because the end of the listing clears it and can come at
  // once, as in the refused case below. Raised afterwards, it would never be cleared and the
  // sequence would wait for good.
  m_Flags |= kFlagListing;
  GetSequence().AddToSequence(this, &WaitForListing, nullptr);
  MemcardHandler* memcard = Memcard();
  // A listing that is refused ends at once as failed, so the wait ends.
  if (memcard == nullptr || !memcard->FetchTableOfContents(&TOCCallbackFunc)) {
    TOCCallbackFunc(0, nullptr, 0, 0, Persist::kMemcardFailed);
  }
}

void UISaveLoadScreen::RebuildTOCExternal() {
  HoldDialogs();
  DisableInput();
  CallMovie("dimScreen");
  RebuildTOCInternal();
}

// Polled by the sequence until TOCCallbackFunc clears the listing flag. The movie is refreshed
// only then, so it never reads a half-filled slot array through GetSlotInfo, and input returns
// after the refresh.
VyxSequence::eVyxSequenceStatus UISaveLoadScreen::WaitForListing(void* screen, unsigned, void*) {
  auto* self = static_cast<UISaveLoadScreen*>(screen);
  if ((self->m_Flags & kFlagListing) != 0) return VyxSequence::VYXSEQUENCE_WAIT;
  CallMovieFunction("gotoAndStop", self->GetPath(), {"frm_showTOC"});
  self->CallMovie("RefreshTOC");
  self->EnableInput();
  self->CallMovie("undimScreen");
  AllowDialogs();
  return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
}

void UISaveLoadScreen::TOCCallbackFunc(std::uint8_t slot, const char* name, std::uint32_t seconds,
                                       std::uint8_t rank, std::uint16_t status) {
  UISaveLoadScreen* screen = s_pScreen;
  if (screen == nullptr) return;
  // Slots 1 to 5 each deliver one entry, stored one place lower: slot 3 fills m_SavedGameData[2].
  // The status is not looked at for these calls.
  if (slot >= 1 && slot <= kNumSlots) {
    SavedGameData& data = screen->m_SavedGameData[slot - 1];
    data.m_IsInUse = true;
    data.m_SlotName.assign(name != nullptr ? name : "");
    data.m_GameTime = seconds;
    data.m_Rank = rank;
    data.m_Online = false;
    return;
  }
  // Slot 0 marks the end of the listing and carries its final status; numbers above 5 are ignored.
  if (slot != 0) return;
  screen->m_Flags &= ~kFlagListing;
  if (status != Persist::kMemcardOk && status != Persist::kMemcardNoSave) screen->CallMovie("Failed");
}

// --- Slot operations ---

void UISaveLoadScreen::SaveToSlot(int index) {
  // Refuses a bad index or a load screen before anything is held or disabled, so there is nothing
  // to undo.
  if (!ValidIndex(index) || (m_ScreenType != TYPE_IN_GAME_SAVE && m_ScreenType != TYPE_FRONT_END_SAVE)) return;
  const UIPersistableGameData* data = UIPersistableGameData::GetSingletonPtr();
  const char* name = data != nullptr ? data->GetPlayerName().c_str() : "";
  unsigned rank = data != nullptr ? data->m_PlayerUIPseudoRank : 0;
  if (const Modules::Player* player = Modules::GetFirstPlayer()) {
    // The live player's rank takes precedence over the one kept in the persistable data, which
    // serves when no player exists.
    rank = ConvertGameRankToUIPseudoRank(player->m_properties[1]);
  }
  HoldDialogs();
  MemcardHandler* memcard = Memcard();
  // The movie counts slots from 0 and the handler from 1, so index 4 is saved as slot 5.
  const bool taken = memcard != nullptr && memcard->Save(&SaveDoneCallbackFunc, name, static_cast<std::uint8_t>(rank),
                                                          kSaveCategories, static_cast<std::uint8_t>(index + 1));
  DisableInput();
  CallMovie("dimScreen");
  // A refused save fails at once rather than leave the screen waiting.
  if (!taken) SaveDoneCallbackFunc(Persist::kMemcardFailed);
}

// Closes the screen after a failure as well as a success.
void UISaveLoadScreen::SaveDoneCallbackFunc(std::uint16_t status) {
  UISaveLoadScreen* screen = s_pScreen;
  if (screen == nullptr) return;
  screen->EnableInput();
  screen->CallMovie(status == Persist::kMemcardOk ? "SaveDone" : "Failed");
  AllowDialogs();
  screen->Close(kFlagUnload);
}

void UISaveLoadScreen::LoadSlot(int index) {
  // Unlike saving, loading also needs an occupied slot.
  if (!ValidIndex(index) || (m_ScreenType != TYPE_IN_GAME_LOAD && m_ScreenType != TYPE_FRONT_END_LOAD) ||
      !m_SavedGameData[index].m_IsInUse) {
    return;
  }
  HoldDialogs();
  MemcardHandler* memcard = Memcard();
  const bool taken = memcard != nullptr && memcard->Load(&LoadDoneCallbackFunc, static_cast<std::uint8_t>(index + 1));
  DisableInput();
  CallMovie("dimScreen");
  // Called after DisableInput, so the callback's EnableInput has a count to take back.
  if (!taken) LoadDoneCallbackFunc(Persist::kMemcardFailed);
}

void UISaveLoadScreen::LoadDoneCallbackFunc(std::uint16_t status) {
  UISaveLoadScreen* screen = s_pScreen;
  if (screen == nullptr) return;
  screen->EnableInput();
  // A failed load only undims the movie and leaves the screen open, so the player can choose
  // again.
  screen->CallMovie(status == Persist::kMemcardOk ? "LoadDone" : "undimScreen");
  AllowDialogs();
}

// Works on every screen type. Input stays disabled through the relisting that follows and is
// enabled by WaitForListing.
void UISaveLoadScreen::DeleteSlot(int index) {
  if (!ValidIndex(index) || !m_SavedGameData[index].m_IsInUse) return;
  MemcardHandler* memcard = Memcard();
  const bool taken =
      memcard != nullptr && memcard->Delete(&DeleteDoneCallbackFunc, static_cast<std::uint8_t>(index + 1));
  DisableInput();
  if (!taken) DeleteDoneCallbackFunc(Persist::kMemcardFailed);
}

// The status is ignored: whether or not the delete worked, a fresh listing shows what the device
// now holds.
void UISaveLoadScreen::DeleteDoneCallbackFunc(std::uint16_t) {
  if (UISaveLoadScreen* screen = s_pScreen) screen->RebuildTOCInternal();
}

void UISaveLoadScreen::ChangeDevice() {
  HoldDialogs();
  DisableInput();
  CallMovie("dimScreen");
  MemcardHandler* memcard = Memcard();
  if (memcard == nullptr) {
    CallRebuildTOC(Persist::kMemcardNoDevice);
    return;
  }
  // The internal flash memory is the only device.
  memcard->ForgetBootupSuccess();
  memcard->BootupCheck(&CallRebuildTOC);
}

// --- Natives ---

VyxValue* UISaveLoadScreen::NativeGetSlotInfo(VyxValue*, int argumentCount) {
  const int index = IndexArg(argumentCount);
  // An empty slot and a bad index both answer undefined, which is how the movie tells them from a
  // saved game.
  if (s_pScreen == nullptr || !ValidIndex(index) || !s_pScreen->m_SavedGameData[index].m_IsInUse) {
    return Vyx::VyxExtObject::GetUndefinedValue();
  }
  const SavedGameData& slot = s_pScreen->m_SavedGameData[index];
  String time;
  UIFormatSecondsHMS(slot.m_GameTime, time);
  VyxValue* object = Vyx::VyxExtObject::CreateNewVyxObject(4);
  const Vyx::KZStringC name("name"), gametime("gametime"), rank("rank"), online("online");
  Vyx::VyxExtObject::SetVariable(object, &name, Vyx::VyxString::Create(slot.m_SlotName.c_str()));
  Vyx::VyxExtObject::SetVariable(object, &gametime, Vyx::VyxString::Create(time.c_str()));
  Vyx::VyxExtObject::SetVariable(object, &rank, Vyx::VyxInteger::Create(slot.m_Rank));
  Vyx::VyxExtObject::SetVariable(object, &online, Vyx::VyxBoolean::Create(false));
  return object;
}

VyxValue* UISaveLoadScreen::NativeSaveToSlot(VyxValue*, int argumentCount) {
  if (s_pScreen != nullptr) s_pScreen->SaveToSlot(IndexArg(argumentCount));
  return Vyx::VyxExtObject::GetUndefinedValue();
}

VyxValue* UISaveLoadScreen::NativeDeleteSlot(VyxValue*, int argumentCount) {
  if (s_pScreen != nullptr) s_pScreen->DeleteSlot(IndexArg(argumentCount));
  return Vyx::VyxExtObject::GetUndefinedValue();
}

VyxValue* UISaveLoadScreen::NativeLoadSlot(VyxValue*, int argumentCount) {
  if (s_pScreen != nullptr) s_pScreen->LoadSlot(IndexArg(argumentCount));
  return Vyx::VyxExtObject::GetUndefinedValue();
}

VyxValue* UISaveLoadScreen::NativeGetScreenType(VyxValue*, int) {
  // Without a screen the answer is 0, the same value as TYPE_IN_GAME_SAVE.
  return Vyx::VyxInteger::Create(s_pScreen != nullptr ? s_pScreen->m_ScreenType : 0);
}

VyxValue* UISaveLoadScreen::NativeChangeDevice(VyxValue*, int) {
  if (s_pScreen != nullptr) s_pScreen->ChangeDevice();
  return Vyx::VyxExtObject::GetUndefinedValue();
}

}  // namespace TULM::UI
