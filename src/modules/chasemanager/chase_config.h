#pragma once
// A placed chase configuration: on its trigger event (or a direct call) it
// tells every chase manager which chase to start or end, with the timer,
// chaser count, family, spawn interval and flags it overrides.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

enum FamilyType : std::int32_t;

enum ChaseType : std::int32_t { CHASETYPE_POLICE = 0, CHASETYPE_MOBSTER = 1 };
enum ChaseAction : std::int32_t {
  CHASEACTION_START = 0,
  CHASEACTION_END_NO_OFF_CAMERA_CHECK = 1,
  CHASEACTION_END_PERFORM_OFF_CAMERA_CHECK = 2,
};
enum ChaseConfigFlags : std::uint32_t {
  CHASECONFIG_FLAG_SUPPRESS_ROADBLOCKS = 0x1,
  CHASECONFIG_FLAG_SUPPRESS_CUTOFF_CHASERS = 0x2,
  CHASECONFIG_FLAG_SUPPRESS_FRONT_CHASERS = 0x4,
};

// The payload of iMsgChaseConfig: the configuration's fields.
struct ChaseConfigMsgData : PXD::IMsgData {
  ChaseType m_type = CHASETYPE_POLICE;
  ChaseAction m_action = CHASEACTION_START;
  float m_overrideTimer = 0.0f;
  std::int32_t m_overrideNumEntities = -1;
  FamilyType m_overrideMobsterOccupantFamily = static_cast<FamilyType>(0);
  float m_SpawnFrequency = -1.0f;
  ChaseConfigFlags m_chaseConfigFlags = static_cast<ChaseConfigFlags>(0);
};

// Sent by TriggerChase to every chase manager. Each configuration holds a
// registration of it while it lives, so a trigger never sends an unknown id.
extern PXD::CEventId iMsgChaseConfig;

class ChaseConfig : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ChaseConfig");

  explicit ChaseConfig(const PXD::CAttributePacket& packet);
  ~ChaseConfig() override;
  ChaseConfig(const ChaseConfig&) = delete;
  ChaseConfig& operator=(const ChaseConfig&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new ChaseConfig(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Sends iMsgChaseConfig with this configuration's fields.
  void TriggerChase();

  ChaseType m_type = CHASETYPE_POLICE;
  ChaseAction m_action = CHASEACTION_START;
  float m_overrideTimer = 0.0f;
  std::int32_t m_overrideNumEntities = -1;
  FamilyType m_overrideMobsterOccupantFamily = static_cast<FamilyType>(0);
  PXD::CEventId m_TriggerTargetEvent;
  float m_SpawnFrequency = -1.0f;
  ChaseConfigFlags m_chaseConfigFlags = static_cast<ChaseConfigFlags>(0);
  // Triggers sent, for the log and for callers' checks.
  int m_numTriggers = 0;

 private:
  // Set while the configuration is sent: a trigger event named like the
  // message it sends is not answered from inside its own broadcast.
  bool m_bTriggering = false;
};

}  // namespace TULM::Modules

namespace TULM::Vehicles {

// Sent when the hijacked racket truck is destroyed; registered by its
// listeners until the racket trucks send it.
inline PXD::CEventId iMsgTruckHeistTruckDead;

}  // namespace TULM::Vehicles
