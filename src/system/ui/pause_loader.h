#pragma once
// The pause menu and the teleport screen open only while the map's
// animation-bank stream is out. The pause loader pauses the game, waits six
// paused ticks and an idle stream manager, unloads that stream and, once the
// stream manager is idle again, opens the pause menu (by a queued pause
// press) or the teleport screen. The pause unloader undoes it after the
// screen has closed (pause_unloader.h).
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM::UI {

// State shared by the loader and the unloader.
inline bool s_bActiveLoad = false;
// The bank stream is out; waiting for the stream manager to be idle.
inline bool s_bLoadComplete = false;
// From the start of a load to the end of the following unload.
inline bool s_bActiveLoadedPauseScreen = false;
inline bool s_bActiveUnload = false;
inline std::uint32_t s_uLoadTicks = 0;

// "<map>\GlobalFolder\animation_banks.str" of the current main loop's map;
// false when the loop has no map.
bool FormatPauseStreamPath(char* out, std::size_t size);

class PauseLoader : public Singleton<PauseLoader>, public PXD::CEventHandler {
 public:
  // Paused ticks counted before the bank stream may go.
  static constexpr std::uint32_t kTicksBeforeUnload = 5;
  static constexpr std::uint32_t kStreamMaskBeginUnload = 0x08;
  static constexpr std::uint32_t kStreamMaskUnloadComplete = 0x20;

  PauseLoader() = default;
  ~PauseLoader() override;
  PauseLoader(const PauseLoader&) = delete;
  PauseLoader& operator=(const PauseLoader&) = delete;

  // Starts a load on the one loader (nothing without it); `doCallDriver`
  // opens the teleport screen afterwards instead of the pause menu.
  static void Execute(bool doCallDriver);
  static bool Active() { return s_bActiveLoad; }
  static bool IsPauseScreenCurrentlyLoaded() { return s_bActiveLoadedPauseScreen; }
  // The current (or last) load was made for the teleport screen.
  static bool IsTeleportMode() {
    const PauseLoader* loader = GetSingletonPtr();
    return loader != nullptr && loader->m_bCallDriverLoad;
  }

  void HandleEvents(PXD::CMsg& msg) override;

 private:
  void Start(bool doCallDriver);
  void TickBeforeUnload();
  void TickAfterUnload();

  bool m_bCallDriverLoad = false;
  bool m_bTickLinked = false;
};

}  // namespace TULM::UI
