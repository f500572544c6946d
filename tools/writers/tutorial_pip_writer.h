#pragma once
// Packets of the placed tutorial picture-in-picture lesson (section
// "UITutorialPiP"): its five message names, the platforms it runs on, the
// explanation text id, the gesture movie's animation, the move type it
// counts, the optional target character, the repetitions and its flags.
// Empty message names and an invalid target are left out of the packet.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct TutorialPiPDesc {
  TULM::Common::guid128_t id{0x7195, 1, 0, 0};
  std::string activate, deactivate, oneTestCompleted, allTestsCompleted, unsupportedPlatform;
  std::uint32_t supportedPlatforms = 1;
  std::uint32_t bodyTextId = 0;
  std::string animName;
  std::uint32_t gestureTestType = 0;
  TULM::Common::guid128_t target;  // invalid: none
  std::uint32_t numTests = 1;
  std::uint32_t userFlags = 0;
};

std::vector<std::uint8_t> TutorialPiPPacket(const TutorialPiPDesc& desc);

// The sample lesson of the disc: a punch (jab, type 1) taught three times.
TutorialPiPDesc SampleTutorialPiP();

}  // namespace quillmoor::writers
