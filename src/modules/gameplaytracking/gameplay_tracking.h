#pragma once
// Filtered statistics of the player's speed on foot and by car, health, car
// health and car collisions. Feeders add values at any time; every period of
// the granularity (0.33 s) the running post-tick computes the filtered values,
// announces them with iMsgGameplayTrackingComputed and clears the period.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/gameplaytracking/tracking_variables.h"

namespace TULM::Modules {

class GameplayTracking : public PXD::CEventHandler, public Singleton<GameplayTracking> {
 public:
  GameplayTracking();
  ~GameplayTracking() override;
  GameplayTracking(const GameplayTracking&) = delete;
  GameplayTracking& operator=(const GameplayTracking&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  void UpdatePlayerPedestrianSpeed(float mph) { m_PedSpeed.AddValue(mph); }
  void UpdatePlayerVehicleSpeed(float mph) { m_VehicleSpeed.AddValue(mph); }
  void UpdatePlayerHealth(float ratio) { m_PlayerHealth.AddValue(ratio); }
  void UpdatePlayerVehicleHealth(float ratio) { m_VehicleHealth.AddValue(ratio); }
  void CountVehicleCollisions() { ++m_VehicleCollisions.m_nCount; }

  void Update(float dt);
  void Compute();
  void ResetCounters();
  void ResetFilters();
  void RegisterEventListeners();
  void DeregisterEventListeners();

  static inline PXD::CEventId iMsgGameplayTrackingComputed;

  float m_TimeGranularitySeconds = 0.33f;
  float m_TimeElapsedSeconds = 0.0f;
  RealVariableFiltered m_PedSpeed;
  RealVariableFiltered m_VehicleSpeed;
  RealVariableFiltered m_PlayerHealth;
  RealVariableFiltered m_VehicleHealth;
  IntVariablePerSecondFiltered m_VehicleCollisions;

 private:
  PXD::CEventId m_playerReset;
  PXD::CEventId m_missionQuit;
};

// A placed tuning entity: on its target message it copies its filter
// constants into the gameplay tracker.
class GameplayTrackingTweaker : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x0FCDABBC;  // "GameplayTrackingTweaker"

  explicit GameplayTrackingTweaker(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~GameplayTrackingTweaker() override;
  GameplayTrackingTweaker(const GameplayTrackingTweaker&) = delete;
  GameplayTrackingTweaker& operator=(const GameplayTrackingTweaker&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  float m_TimeGranularitySeconds = 0.33f;
  float m_PlayerSpeedK = 0.5f;
  float m_PlayerVehicleSpeedK = 0.5f;
  float m_PlayerHealthK = 0.5f;
  float m_PlayerVehicleHealthK = 0.5f;
  float m_VehicleCollisionK = 0.5f;
};

}  // namespace TULM::Modules
