#pragma once
// The cover machine's process-wide tuning: the corner offsets of standing
// cover and the strafe-peek settings the combat constants write. The machine
// itself comes with the cover behaviour.
namespace TULM::Modules {

class CoverSM {
 public:
  // Metres along a node's right axis.
  static inline float c_LeftCornerOffset = 0.04f;
  static inline float c_RightCornerOffset = -0.04f;
  static inline float c_StandingForwardOffset = 0.09f;
  static inline float s_fStrafePeekChance = 0.0f;
  // Squared metres.
  static inline float s_fPeekDistanceSq = 1.21f;

  static void SetCoverStrafeUse(float chance) { s_fStrafePeekChance = chance; }
  static void SetCoverStrafeDistance(float distance) { s_fPeekDistanceSq = distance * distance; }
};

}  // namespace TULM::Modules
