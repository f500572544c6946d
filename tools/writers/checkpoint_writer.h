#pragma once
// Attribute packets of the placed checkpoint missions, their checkpoints and
// the filtering trigger volumes (box or sphere), in the chunked form, every
// command of a section written. The stream descriptions name the same
// commands (`qmtool packet --names` prints them).
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"
#include "writers/placed_logic_writer.h"

namespace quillmoor::writers {

struct CheckpointMissionDesc {
  guid128_t id{TULM::Common::kClear};
  // Placement of the mission's start (no rotation).
  float start[3] = {0.0f, 0.0f, 0.0f};
  std::uint32_t missionType = 0;
  std::uint32_t designerFlags = 0;  // 0x2 start valid, 0x4 no retry, 0x8 safehouse saves
  std::uint32_t title = 0;
  std::string checkpointReturnName;  // received: back to the last checkpoint
  std::uint32_t cheatScoreEvent = 0;
  std::uint32_t numMissionMoneyBags = 0;
};
std::vector<std::uint8_t> CheckpointMissionPacket(const CheckpointMissionDesc& d);

struct CheckpointDesc {
  guid128_t id{TULM::Common::kClear};
  guid128_t mission{TULM::Common::kClear};
  guid128_t streamSet{TULM::Common::kClear};
  // Where the player starts the stage, and his heading about y in radians.
  float position[3] = {0.0f, 0.0f, 0.0f};
  float yaw = 0.0f;
  std::string targetName;    // received: make this the current checkpoint
  float order = 0.0f;
  std::uint32_t flags = 0;   // 0x1 initial, 0x2 open
  std::string target;        // sent when reached
  std::string returnTarget;  // sent when the player came back to it
};
std::vector<std::uint8_t> CheckpointPacket(const CheckpointDesc& d);

// A filtering trigger volume: the trigger base's settings (its `placed`
// scale is the box's full size) and the filter's.
struct TriggerVolumeDesc {
  TriggerDesc trigger;
  std::uint32_t filterFlags = 6;  // the player on foot or driving
  guid128_t entity{TULM::Common::kClear};
  std::uint32_t triggerFlags = 0;  // 0x1 dead entities too
};
// className is "TriggerBox" or "TriggerSphere".
std::vector<std::uint8_t> TriggerVolumePacket(const TriggerVolumeDesc& d, const std::string& className = "TriggerBox");

// Samples that go together: a mission with one checkpoint reached through a
// trigger box by the player on foot, and a return box on leaving.
CheckpointMissionDesc SampleCheckpointMission();
CheckpointDesc SampleCheckpoint();
TriggerVolumeDesc SampleCheckpointTrigger();
TriggerVolumeDesc SampleReturnTrigger();

}  // namespace quillmoor::writers
