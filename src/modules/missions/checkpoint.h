#pragma once
// A placed checkpoint of a checkpoint mission: where the player starts the
// stage, its order in the mission and the messages that start it. Its
// message makes it its mission's current checkpoint; when it is reached it
// sends its target message, or its return message when the player came
// back to it after a failure.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class CheckpointMission;

class Checkpoint : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Checkpoint");
  // Commands of the "Checkpoint" section.
  static constexpr std::uint32_t kCmdTargetName = 0;
  static constexpr std::uint32_t kCmdMissionGuid = 1;
  static constexpr std::uint32_t kCmdStreamSet = 2;
  static constexpr std::uint32_t kCmdOrder = 3;
  static constexpr std::uint32_t kCmdCheckpointFlags = 4;
  static constexpr std::uint32_t kCmdTarget = 5;
  static constexpr std::uint32_t kCmdReturnTarget = 6;
  // m_checkpointFlags: run-time marks and the designer bits.
  static constexpr std::uint32_t kFlagFireTarget = 0x80000000u;
  static constexpr std::uint32_t kFlagFireReturnTarget = 0x40000000u;
  static constexpr std::uint32_t kFlagActivating = 0x20000000u;
  // Host mark: the set reported in during its activation with no event
  // scheduler to tell the checkpoint later.
  static constexpr std::uint32_t kFlagLoadedDuringActivation = 0x10000000u;
  static constexpr std::uint32_t kFlagInitial = 0x1;
  static constexpr std::uint32_t kFlagOpen = 0x2;
  static constexpr std::uint32_t kDesignerFlagsMask = 0x3;
  // The player's teleport flag the firing clears (checkpoint-restoring
  // request queued).
  static constexpr int kPlayerFlagCheckpointQueued = 10;

  explicit Checkpoint(const PXD::CAttributePacket& packet);
  ~Checkpoint() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void DeActivate() override;

  float GetOrder() const { return m_fOrder; }
  // Rotation of the start orientation, the start position.
  void GetMatrix(ZwMatrix& out) const;
  bool IsInitialCheckpoint() const { return (m_checkpointFlags & kFlagInitial) != 0; }
  bool IsOpenCheckpoint() const { return (m_checkpointFlags & kFlagOpen) != 0; }
  // Activates the stage's stream set; its load-complete reports the
  // checkpoint loaded to the mission (at once without a stream set).
  void Activate();
  // Marks the target (or, returning, the return message when there is one)
  // and fires it once the player's teleport is done waiting for zones.
  void TriggerTarget(bool returning);
  CheckpointMission* GetMission() const { return m_pCheckpointMission; }
  // The owner, found by id after spawning (or set by the mission's tests).
  void AttachToMission();

  Common::guid128_t m_missionGuid{0, 0, 0, 0};
  Common::guid128_t m_streamSet{0, 0, 0, 0};
  // x, y, z, w.
  float m_startQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  ZwV3d m_startPos{0.0f, 0.0f, 0.0f};
  PXD::CEventId m_targetName;
  PXD::CEventId m_target;
  PXD::CEventId m_returnTarget;
  CheckpointMission* m_pCheckpointMission = nullptr;
  float m_fOrder = 0.0f;
  std::uint32_t m_checkpointFlags = 0;

 private:
  void Fire();
  void OnStreamSetLoaded();

  PXD::CEventId m_postSpawn;
  PXD::CEventId m_teleportDone;
};

}  // namespace TULM::Modules
