#pragma once
// The stumble of a thrown character: whether the player's throw from a
// paired master state starts it now, and the throw it keeps.
#include <cstdint>

namespace TULM::Modules {

class Player;

class StumbleSM {
 public:
  enum ThrowType : std::int32_t { THROW_NONE = 0, THROW_LEFT = 1, THROW_RIGHT = 2, THROW_BACK = 3 };
  // The player's controller event of holding a grab.
  static constexpr int kEventGrabIdle = 25;

  // The throw may start while the grab is not held or a throw gesture fired;
  // states 28 and 29 throw left and right, 24 and 27 back, any other state
  // back only on the forward throw. True records the throw.
  static bool CheckStumbleStart(Player& thrower, float elapsedStateTime, int currPairedState);
  static void SetStumbleData(Player& thrower, float elapsedStateTime, ThrowType type);

  // The last throw recorded.
  static inline const Player* s_thrower = nullptr;
  static inline float s_elapsedStateTime = 0.0f;
  static inline ThrowType s_throwType = THROW_NONE;
};

}  // namespace TULM::Modules
