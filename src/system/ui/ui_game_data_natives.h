#pragma once
// The "gamedata" object: the one script object through which every UI movie
// reads and changes game data (weapons, skills, rank, money, the city map,
// objectives, scores, UI tables, clothing, game options). Its natives keep
// no state; they ask the game's managers, read through a cache the level
// services fill while a level is open, and answer movie values. The same
// source supplies the popup handlers of the save-data messages.
#include <cstdint>

#include "foundation/string.h"
#include "uiplayer/vyx_object.h"

namespace TULM::UI {

class UIPopupInfo;

class UIGameData : public Vyx::VyxExtObject {
 public:
  static constexpr int kNumNatives = 73;
  static constexpr int kNativeHashSize = 70;
  static constexpr int kNumGameOptions = 7;
  static constexpr int kNumWeaponSlots = 11;
  static constexpr int kFirstFamily = 1;
  static constexpr int kLastFamily = 7;
  static constexpr int kNumHudMarkers = 200;
  static constexpr int kPlatform = 2;

  UIGameData();
  ~UIGameData() override;

  const char* GetName() override { return "gamedata"; }
  void Initialize() override;

  // Fills or empties the manager cache (level services open and close).
  static void AssignAllManagers();
  static void UnAssignAllManagers();

  // The member names in registration order.
  static const char* NativeName(int index);
};

// Handlers of the save-data messages: a status text, and a question whose
// answer goes back to the save-data handler.
void StatusHandlerFunc(const std::uint16_t* text);
void ChoiceHandlerFunc(const std::uint16_t* text, std::uint32_t number, const std::uint16_t** textTable);
void PopupCallbackFunc(int selectedOption, UIPopupInfo* pPopupInfo, bool aborted);

// The percentage of part over whole (0 for a whole of 0) rounded down to a
// multiple of one half.
float UIHalfRoundedPercentage(float part, float whole);
// The language's hours-minutes-seconds text of a number of seconds.
void UIFormatSecondsHMS(std::uint32_t seconds, String& out);

}  // namespace TULM::UI
