#pragma once
// The melee supporter's distance band around the target (squared metres),
// set by the combat constants. The machine itself comes with the melee
// behaviour.
namespace TULM::Modules {

class NPCMeleeSupporterSM {
 public:
  static inline float s_minDistanceSq = 9.0f;
  static inline float s_avgDistanceSq = 16.0f;
  static inline float s_maxDistanceSq = 25.0f;
  static inline float s_runDistanceSq = 64.0f;

  // Metres.
  static void SetSupporterDistRange(float minDist, float maxDist) {
    s_minDistanceSq = minDist * minDist;
    s_maxDistanceSq = maxDist * maxDist;
    s_runDistanceSq = (minDist + maxDist) * (minDist + maxDist);
    const float avg = (minDist + maxDist) * 0.5f;
    s_avgDistanceSq = avg * avg;
  }
};

}  // namespace TULM::Modules
