/*
 * Builds one GreyGloveNotify packet from a description, naming the instance first and then writing
 * its values as commands of a single section.
 */
#include "writers/grey_glove_notify_writer.h"

#include "modules/player/combat/grey_glove_notify.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

std::vector<std::uint8_t> GreyGloveNotifyPacket(const GreyGloveNotifyDesc& desc, const TULM::Common::guid128_t& id) {
  using TULM::Modules::GreyGloveNotify;
  ChunkedPacketWriter w("GreyGloveNotify");
  w.InstanceId(id).Section("GreyGloveNotify");
  if (!desc.activateEvent.empty()) w.Text(GreyGloveNotify::kCmdActivateEvent, desc.activateEvent);
  if (!desc.deactivateEvent.empty()) w.Text(GreyGloveNotify::kCmdDeactivateEvent, desc.deactivateEvent);
  if (!desc.targetNPC.IsClear()) w.Guid(GreyGloveNotify::kCmdTargetNPC, desc.targetNPC);
  // Unlike the three values above, the output event goes out even when empty, as do the flags and
  // move type when zero.
  w.Text(GreyGloveNotify::kCmdOutputEvent, desc.outputEvent);
  w.Word(GreyGloveNotify::kCmdFlags, desc.flags);
  w.Word(GreyGloveNotify::kCmdMoveType, desc.moveType);
  return w.Finish();
}

}  // namespace quillmoor::writers
