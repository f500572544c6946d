/*
 * Builds the attribute packets of checkpoint missions, checkpoints and trigger volumes. Each
 * packet function names the class and instance, adds numbered commands section by section and
 * returns the finished bytes. The sample functions supply descriptions tied together by ids and
 * message names, so a name changed in one must be changed in its partner.
 */
#include "writers/checkpoint_writer.h"

#include <cmath>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

// A 4x4 matrix written row by row, with the position in the last row and a turn about y in the
// upper rows. Yaw 0 gives no rotation; a quarter turn makes the third row (1, 0, 0), so local z
// points along x.
std::vector<float> Placement(const float pos[3], float yaw) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, pos[0], pos[1], pos[2], 1};
}

}  // namespace

std::vector<std::uint8_t> CheckpointMissionPacket(const CheckpointMissionDesc& d) {
  ChunkedPacketWriter w("CheckpointMission");
  w.InstanceId(d.id);
  w.Section("CSystemCommands").Floats(1, Placement(d.start, 0.0f));
  w.Section("Mission").Word(0, d.missionType).Word(1, d.designerFlags).Word(3, d.title);
  w.Section("CheckpointMission")
      .Text(0, d.checkpointReturnName)
      .Word(1, d.cheatScoreEvent)
      .Word(2, d.numMissionMoneyBags);
  return w.Finish();
}

std::vector<std::uint8_t> CheckpointPacket(const CheckpointDesc& d) {
  ChunkedPacketWriter w("Checkpoint");
  w.InstanceId(d.id);
  w.Section("CSystemCommands").Floats(1, Placement(d.position, d.yaw));
  w.Section("Checkpoint")
      .Text(0, d.targetName)
      .Guid(1, d.mission)
      .Guid(2, d.streamSet)
      .Float(3, d.order)
      .Word(4, d.flags)
      .Text(5, d.target)
      .Text(6, d.returnTarget);
  return w.Finish();
}

std::vector<std::uint8_t> TriggerVolumePacket(const TriggerVolumeDesc& d, const std::string& className) {
  const TriggerDesc& t = d.trigger;
  ChunkedPacketWriter w(className);
  w.InstanceId(t.id);
  // Without a placement the whole section is left out, so scale and position do not reach the
  // packet. With one, the scale sits on the diagonal and there is no rotation.
  if (t.placed) {
    w.Section("CSystemCommands")
        .Floats(1, {t.scale[0], 0, 0, 0, 0, t.scale[1], 0, 0, 0, 0, t.scale[2], 0, t.position[0], t.position[1],
                    t.position[2], 1});
  }
  w.Section("TriggerBase")
      .Text(0, t.toggle)
      .Text(1, t.activate)
      .Text(2, t.deactivate)
      .Word(3, t.primitive)
      .Text(4, t.target)
      .Float(5, t.delay)
      .Word(6, static_cast<std::uint32_t>(t.count))
      .Text(7, t.reverseTarget)
      .Word(8, t.options)
      .Word(9, t.fireOnExit ? 1u : 0u)
      .Float(10, t.wait)
      .Float(11, t.speed);
  w.Section("TriggerFilter").Word(0, d.filterFlags).Guid(1, d.entity).Word(2, d.triggerFlags);
  return w.Finish();
}

CheckpointMissionDesc SampleCheckpointMission() {
  CheckpointMissionDesc d;
  d.id = guid128_t(0xC4EC0001, 0, 0, 1);
  d.designerFlags = 0x2;
  // Must equal the target of SampleReturnTrigger, whose message sends the player back.
  d.checkpointReturnName = "iMsgSample_ReturnToCheckpoint";
  d.numMissionMoneyBags = 2;
  return d;
}

CheckpointDesc SampleCheckpoint() {
  CheckpointDesc d;
  d.id = guid128_t(0xC4EC0002, 0, 0, 1);
  // Taken from the sample mission, so the link holds if that id changes.
  d.mission = SampleCheckpointMission().id;
  d.position[0] = 4.0f;
  d.position[2] = 6.0f;
  d.yaw = 1.5707964f;
  // Must equal the target of SampleCheckpointTrigger, which lies at the same x and z as this
  // checkpoint.
  d.targetName = "iMsgSample_CheckpointEntered";
  d.order = 1.0f;
  d.flags = 0x1;
  d.target = "iMsgSample_CheckpointReached";
  d.returnTarget = "iMsgSample_CheckpointReturned";
  return d;
}

TriggerVolumeDesc SampleCheckpointTrigger() {
  TriggerVolumeDesc d;
  d.trigger.id = guid128_t(0xC4EC0003, 0, 0, 1);
  d.trigger.scale[0] = d.trigger.scale[1] = d.trigger.scale[2] = 2.0f;
  d.trigger.position[0] = 4.0f;
  d.trigger.position[2] = 6.0f;
  d.trigger.target = "iMsgSample_CheckpointEntered";
  d.trigger.options = 0x1;  // active
  d.trigger.count = 1;
  return d;
}

// Lies 8 units along x from the checkpoint and fires when the player leaves it, not on entry.
TriggerVolumeDesc SampleReturnTrigger() {
  TriggerVolumeDesc d;
  d.trigger.id = guid128_t(0xC4EC0004, 0, 0, 1);
  d.trigger.scale[0] = d.trigger.scale[1] = d.trigger.scale[2] = 2.0f;
  d.trigger.position[0] = 12.0f;
  d.trigger.position[2] = 6.0f;
  d.trigger.target = "iMsgSample_ReturnToCheckpoint";
  d.trigger.options = 0x1;
  d.trigger.fireOnExit = true;  // on leaving
  d.trigger.count = 1;
  return d;
}

}  // namespace quillmoor::writers
