#pragma once
// The game's side of the cinematic sequence library. For now only its flag
// word, which others read to learn whether a cinematic is pending.
#include <cstdint>

namespace TULM::Modules {

class QuorlInterfaceProject {
 public:
  // A cinematic is pending (the port lock opens no popup while it is set).
  static constexpr std::uint32_t kFlagIGCPending = 0x020;

  std::uint32_t muiFlags = 0;

  // The one instance, for the whole run.
  static QuorlInterfaceProject smInterface;
};

inline QuorlInterfaceProject QuorlInterfaceProject::smInterface;

}  // namespace TULM::Modules
