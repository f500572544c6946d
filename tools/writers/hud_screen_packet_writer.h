#pragma once
// Packets of the placed mission transition screen (its section's commands:
// messages, mission, background, texts, kind and stay-black value) and of the
// debug HUD's settings (the crosshair effect's GUID).
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct MissionTransitionScreenDesc {
  std::string inputMessage;
  std::string outputMessage;  // empty: none
  TULM::Common::guid128_t mission{TULM::Common::kClear};
  bool writeMission = false;
  std::string backgroundTexture;  // empty: none
  std::uint32_t descriptionText = 0;
  std::uint32_t imageTextA = 0;
  std::uint32_t imageTextB = 0;
  std::uint32_t screenKind = 0;  // 0 = intro
  bool writeScreenKind = true;
  std::uint32_t stayBlack = 0;
};

std::vector<std::uint8_t> MissionTransitionScreenPacket(const MissionTransitionScreenDesc& desc,
                                                        const TULM::Common::guid128_t& id);

std::vector<std::uint8_t> DebugHUDAttrsPacket(const TULM::Common::guid128_t& crosshair,
                                              const TULM::Common::guid128_t& id);

}  // namespace quillmoor::writers
