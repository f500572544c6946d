#pragma once
// The save and load screen: the "savegame" movie on which the player saves
// into, loads from and deletes the five slots of the save file. It lists the
// slots through the save-data handler, passes the movie's requests on as
// slot operations and tells the movie the results. One screen exists at a
// time; the handler's callbacks, plain functions, find it through
// s_pScreen. While open it owns the handler's message callbacks.
#include <cstdint>

#include "foundation/string.h"
#include "framework/core/event_id.h"
#include "system/ui/ui_sub_screen.h"

namespace TULM::UI {

struct SavedGameData {
  bool m_IsInUse = false;
  String m_SlotName;
  std::uint32_t m_GameTime = 0;
  std::uint8_t m_Rank = 0;
  bool m_Online = false;
};

class UISaveLoadScreen : public UISubScreen {
 public:
  enum eScreenType : std::int32_t {
    TYPE_IN_GAME_SAVE = 0,
    TYPE_IN_GAME_LOAD = 1,
    TYPE_FRONT_END_SAVE = 2,
    TYPE_FRONT_END_LOAD = 3,
  };
  static constexpr int kNumSlots = 5;
  static constexpr unsigned kNumNatives = 7;
  static constexpr std::uint32_t kFlagListing = 0x1;
  // The persistable categories a save stores.
  static constexpr std::uint32_t kSaveCategories = 7;

  explicit UISaveLoadScreen(std::int32_t type);
  ~UISaveLoadScreen() override;
  UISaveLoadScreen(const UISaveLoadScreen&) = delete;
  UISaveLoadScreen& operator=(const UISaveLoadScreen&) = delete;

  void Initialize() override;
  void NotifyOpenScreen() override;
  void OnShowComplete() override;
  void BuildCustomCloseScreenSequence() override;
  void OnHideComplete() override;
  // Also gives back the simulation pause its hide hook would have.
  void ForceClose(unsigned flags) override;

  static UISaveLoadScreen* GetScreen() { return s_pScreen; }
  // True while a screen of a load type exists.
  static bool IsLoadFlow();

  std::int32_t GetType() const { return m_ScreenType; }
  std::uint32_t GetFlags() const { return m_Flags; }
  const SavedGameData& GetSlot(int index) const { return m_SavedGameData[index]; }

  // Slot operations by movie index 0 to 4 (what the natives do).
  void SaveToSlot(int index);
  void LoadSlot(int index);
  void DeleteSlot(int index);
  void ChangeDevice();
  // Lists the slots again when the save-data handler asks.
  void RebuildTOCExternal();

  // The save-data handler's callbacks.
  static void CallRebuildTOC(std::uint16_t status);
  static void TOCCallbackFunc(std::uint8_t slot, const char* name, std::uint32_t seconds, std::uint8_t rank,
                              std::uint16_t status);
  static void SaveDoneCallbackFunc(std::uint16_t status);
  static void LoadDoneCallbackFunc(std::uint16_t status);
  static void DeleteDoneCallbackFunc(std::uint16_t status);

  static PXD::CEventId iMsgSaveLoadScreenExited;

 private:
  void RebuildTOCInternal();
  void DisableInput();
  void EnableInput();
  void CallMovie(const char* function);
  static bool ValidIndex(int index) { return index >= 0 && index < kNumSlots; }
  static Vyx::VyxSequence::eVyxSequenceStatus WaitForListing(void* screen, unsigned count, void* data);

  static Vyx::VyxValue* NativeGetSlotInfo(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSaveToSlot(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeDeleteSlot(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeLoadSlot(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetScreenType(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeChangeDevice(Vyx::VyxValue* self, int argumentCount);

  std::uint32_t m_Flags = 0;
  SavedGameData m_SavedGameData[kNumSlots];
  std::int32_t m_ScreenType;

  static UISaveLoadScreen* s_pScreen;
};

}  // namespace TULM::UI
