#pragma once
// The game's handle on a drawable model. For now only the render-frame
// counter that the render poll advances and drawn clumps are stamped with.
#include <cstdint>

namespace TULM {

class Mesh {
 public:
  // Rendered frames, 16 bits, wrapping.
  static std::uint16_t s_FrameCounter;
};

}  // namespace TULM
