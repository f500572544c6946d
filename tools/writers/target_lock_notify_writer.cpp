/*
 * Builds the packet of a target-lock notification from its description, writing the instance id
 * and section first, then a command for each field that is set, and the flags last.
 */
#include "writers/target_lock_notify_writer.h"

#include "modules/player/target_lock_notify.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

std::vector<std::uint8_t> TargetLockNotifyPacket(const TargetLockNotifyDesc& desc,
                                                 const TULM::Common::guid128_t& id) {
  using TULM::Modules::TargetLockNotify;
  ChunkedPacketWriter w("TargetLockNotify");
  w.InstanceId(id).Section("TargetLockNotify");
  if (!desc.activateEvent.empty()) w.Text(TargetLockNotify::kCmdActivateEvent, desc.activateEvent);
  if (!desc.deactivateEvent.empty()) w.Text(TargetLockNotify::kCmdDeactivateEvent, desc.deactivateEvent);
  if (!desc.targetNPC.IsClear()) w.Guid(TargetLockNotify::kCmdTargetNPC, desc.targetNPC);
  // A range of 0 is still written; a negative one, or a NaN, which fails the comparison, is left
  // out.
  if (desc.rangeSq >= 0.0f) w.Float(TargetLockNotify::kCmdRangeSq, desc.rangeSq);
  if (!desc.lockedEvent.empty()) w.Text(TargetLockNotify::kCmdLockedEvent, desc.lockedEvent);
  if (!desc.unlockedEvent.empty()) w.Text(TargetLockNotify::kCmdUnlockedEvent, desc.unlockedEvent);
  // Written even when 0, so a description left at its defaults still yields this command.
  w.Word(TargetLockNotify::kCmdFlags, desc.flags);
  return w.Finish();
}

}  // namespace quillmoor::writers
