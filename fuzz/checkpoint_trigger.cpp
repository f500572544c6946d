// Fuzz target for the checkpoint missions', checkpoints' and filtering
// trigger volumes' sections: the input is taken as an attribute packet; one
// the packet reader accepts makes a checkpoint mission, a checkpoint and a
// trigger box that read their sections. The checkpoint joins the mission,
// is sent the message it names and its mission the return message (with no
// player registered nothing may move); the trigger box is touched by nobody.
// Every link and registration must be undone when they are destroyed.
#include <cstddef>
#include <cstdint>

#include "framework/core/event_id.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/mission_manager.h"
#include "modules/triggers/trigger_filter.h"
#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "message_pool_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    {
      TULM::Modules::MissionManager missions(128, nullptr, 1);
      TULM::Modules::CheckpointMission mission(packet);
      mission.HandleAttributes(packet);
      {
        TULM::Modules::Checkpoint checkpoint(packet);
        checkpoint.HandleAttributes(packet);
        ZwMatrix m;
        checkpoint.GetMatrix(m);
        missions.SetActiveCheckpointMission(&mission);
        qmfuzz::Check(mission.AddCheckpoint(&checkpoint));
        if (!checkpoint.m_targetName.IsNull()) {
          PXD::CMsg msg(checkpoint.m_targetName, nullptr);
          checkpoint.HandleEvents(msg);
        }
        if (!mission.m_checkpointReturnName.IsNull()) {
          PXD::CMsg msg(mission.m_checkpointReturnName, nullptr);
          mission.HandleEvents(msg);
        }
        (void)mission.ShouldReturnOnFailure();
        (void)mission.IsSafeHouseSaveAllowed();
      }
      qmfuzz::Check(mission.GetCheckpoint() == nullptr && mission.GetNumCheckpoints() == 0);
      missions.SetActiveCheckpointMission(nullptr);
      TULM::Modules::TriggerBox box(packet);
      box.HandleAttributes(packet);
      (void)box.Validate(nullptr, nullptr, nullptr);
    }
    qmfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  });
  return 0;
}
