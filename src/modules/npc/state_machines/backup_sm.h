#pragma once
// Steps an armed combat NPC backwards, away from the way it faces, for a
// distance that depends on its gun, while it keeps turning to its target.
// "BackupST" runs until the NPC bumps into something; "BackupTerminateST"
// also ends when the distance is covered.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/npc/npc_off_graph_bumper.h"
#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Modules {

class Gun;

class BackupSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xB710B22D;
  static constexpr const char* kTableName = "BackupST";
  static constexpr const char* kTerminateTableName = "BackupTerminateST";
  static constexpr const char* kClassName = "BackupSM";
  static constexpr float kMaxBackupDist = 9.1f;
  static constexpr float kNoGunBackupDist = 2.3f;
  static constexpr float kRangeShare = 0.75f;
  static constexpr std::uint32_t kAnimBackupTwoHanded = 0x0292A7D4;
  static constexpr std::uint32_t kAnimBackup = 0xF2830149;

  enum : std::uint32_t {
    kMsgBackupStart = 13,
    kMsgBackupUpdate = 14,
    kMsgBackupDone = 15,
    kMsgBackupStuck = 16,
    kMsgBackupMove = 17,
  };
  enum : std::uint32_t {
    kTestDistanceCovered = 9,
    kTestBumped = 10,
    kTestSettled = 11,
  };

  BackupSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) : CombatSM(tableId, params) {}
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine&) override {}

  static bool BuildBackupStateTable();
  static bool BuildBackupTerminateStateTable();
  static StateMachine* S_BackupSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  static float GetMaxBackUpDist(const Gun* gun);
  void InitBackupPhantom();
  std::uint32_t GetBackupAnim() const;

  ZwV3d m_startPos{0.0f, 0.0f, 0.0f};
  float m_fBackupDist = 0.0f;
  NPCOffGraphBumper m_bumper;
};

}  // namespace TULM::Modules
