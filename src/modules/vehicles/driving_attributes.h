#pragma once
// A placed tuning object that gives a vehicle brain its driving style: how
// much of the speed limit it uses on roads and in turns, how hard it turns,
// where it starts a turn and whether it steers round moving obstacles.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"

namespace TULM::Modules {

class DrivingAttributes : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x6D83D85E;  // "DrivingAttributes"
  static constexpr float kDefaultSpeedLimitFraction = 1.0f;
  static constexpr float kDefaultTurnSpeedLimitFraction = 0.75f;
  static constexpr float kDefaultAggressiveTurnFactor = 2.0f;
  static constexpr float kDefaultStartTurnDistance = 15.0f;

  explicit DrivingAttributes(const PXD::CAttributePacket& packet) : Base(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  // Answers its own id only.
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  float m_SpeedLimitFraction = kDefaultSpeedLimitFraction;
  float m_TurnSpeedLimitFraction = kDefaultTurnSpeedLimitFraction;
  float m_AggressiveTurnFactor = kDefaultAggressiveTurnFactor;
  float m_StartTurnDistance = kDefaultStartTurnDistance;
  std::int32_t m_AvoidDynamicObstacles = 0;
};

// The values a brain drives with: its attributes', or the class defaults
// when it has none.
inline float SpeedLimitFractionOf(const DrivingAttributes* a) {
  return a != nullptr ? a->m_SpeedLimitFraction : DrivingAttributes::kDefaultSpeedLimitFraction;
}
inline float TurnSpeedLimitFractionOf(const DrivingAttributes* a) {
  return a != nullptr ? a->m_TurnSpeedLimitFraction : DrivingAttributes::kDefaultTurnSpeedLimitFraction;
}
inline float AggressiveTurnFactorOf(const DrivingAttributes* a) {
  return a != nullptr ? a->m_AggressiveTurnFactor : DrivingAttributes::kDefaultAggressiveTurnFactor;
}
inline float StartTurnDistanceOf(const DrivingAttributes* a) {
  return a != nullptr ? a->m_StartTurnDistance : DrivingAttributes::kDefaultStartTurnDistance;
}
inline bool AvoidDynamicObstaclesOf(const DrivingAttributes* a) {
  return a != nullptr && a->m_AvoidDynamicObstacles != 0;
}

}  // namespace TULM::Modules
