#pragma once
// The console's HOME menu glued to the game: its files read from the disc,
// the menu opened on a HOME press (or the not-now icon shown while it is
// blocked), the game's UI paused while it is up, drawn every frame, its
// sounds played and the player's choice acted on.
#include <cstdint>

#include "console/dvd.h"

class HomeButton {
 public:
  // Work memory of the menu library.
  static constexpr std::uint32_t kWorkMemorySize = 0x80000;
  // Newly pressed buttons that open the menu: the remote's HOME, or the
  // classic controller's.
  static constexpr std::uint32_t kHomeButton = 0x8000;
  static constexpr std::uint32_t kClassicHomeButton = 0x0800;
  // Fade of the not-now icon, in milliseconds since it was shown.
  static constexpr std::uint32_t kBanIconFadeInMs = 250;
  static constexpr std::uint32_t kBanIconHoldMs = 1250;
  static constexpr std::uint32_t kBanIconGoneMs = 1500;
  // Disc folder of the menu files.
  static constexpr const char* kFolder = "homebutton/";

  // Loads the menu files, creates the menu and installs the draw hook of the
  // render poll and the answers the platform layer asks for. Called by the
  // global services.
  static void Init();
  // Once per frame from the input update: feeds the menu's controller
  // records and opens the menu (or the not-now icon) on a HOME press.
  static void Update();
  // From the render poll, the loading screen and the disc-error screen: runs
  // and draws the open menu, and the not-now icon.
  static void Draw();

  static bool isHBMActive();
  static bool criticalWristStrapDisplayFinished();
  static bool IsBlocked();
  static void Pause();
  static void UnPause();
  static void InitProjection();
  // Reads folder + fileName whole into a 32-byte aligned block of the global
  // heap (its length rounded up to 32, given through `size`); null when it
  // cannot be opened or read.
  static void* ReadDVDFile(const char* folder, const char* fileName, std::uint32_t* size = nullptr);
  // The menu library's sound callback.
  static int SoundCallback(int event, int number);
  // Completion of the menu file read.
  static void ReadCallback(std::int32_t result, DVDFileInfo* fileInfo);

  // The layout archive of a console language, and the menu region it gives
  // (1 for a language without a layout of its own).
  static const char* LayoutArchive(std::int32_t language, std::int32_t* region);
  // Alpha of the not-now icon `ms` milliseconds after it was shown; false
  // once it is gone.
  static bool BanIconAlpha(std::uint32_t ms, std::uint8_t* alpha);

  // Set by the disc-error screen while it draws: HOME presses only show the
  // not-now icon.
  static void SetForceHBMBlock(bool block);
  static bool IsMenuShown();
  static bool IsBanIconShown();
  static bool HasError();
  // The device type the menu drives a channel as (0 remote, 2 classic).
  static std::uint32_t GetMenuDeviceType(int channel);

  // 0 until the front end's wrist-strap notice has been shown to its end;
  // owned by the front end.
  static std::uint32_t CriticalWristStrapEndTime;

  // Back to the state before Init (tests).
  static void ResetForTest();
};
