#pragma once
// The game's side of the cinematic sequence library. For now the state that
// a starting in-game cinematic leaves on it (the object starting it and the
// flag word others read); the game-side actions (player control, the HUD,
// actors) do nothing until their subsystems arrive.
#include <cstdint>

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

class QuorlInterfaceProject {
 public:
  // muiFlags.
  // Player control was disabled by a starting cinematic.
  static constexpr std::uint32_t kFlagPlayerControlDisabled = 0x002;
  // The HUD was hidden for a starting cinematic.
  static constexpr std::uint32_t kFlagHUDHidden = 0x004;
  // A cinematic is pending (the port lock opens no popup while it is set).
  static constexpr std::uint32_t kFlagIGCPending = 0x020;
  // The event scheduler was pushed for the cinematic.
  static constexpr std::uint32_t kFlagPushedEventScheduler = 0x040;

  void disablePlayerControl() {}
  void hudHide() {}
  void cachePlayerClump() {}
  void disableActors() {}
  void setIsIGCPending(bool pending) { SetFlag(kFlagIGCPending, pending); }
  bool isIGCPending() const { return (muiFlags & kFlagIGCPending) != 0; }
  void setHasPushedEventScheduler(bool pushed) { SetFlag(kFlagPushedEventScheduler, pushed); }
  bool hasPushedEventScheduler() const { return (muiFlags & kFlagPushedEventScheduler) != 0; }

  // The object starting an in-game cinematic, or null.
  Framework::Base* mpIGCStartingObj = nullptr;
  std::uint32_t muiFlags = 0;

  // The one instance, for the whole run.
  static QuorlInterfaceProject smInterface;

 private:
  void SetFlag(std::uint32_t flag, bool on) { muiFlags = on ? (muiFlags | flag) : (muiFlags & ~flag); }
};

inline QuorlInterfaceProject QuorlInterfaceProject::smInterface;

}  // namespace TULM::Modules
