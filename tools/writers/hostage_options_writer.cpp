/*
 * Builds the packet of one hostage options instance in two sections, first its placement under
 * CSystemCommands, then its own settings. Settings that the description leaves empty, clear or
 * unset get no command at all.
 */
#include "writers/hostage_options_writer.h"

#include "modules/npc/hostage_options.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

std::vector<std::uint8_t> HostageOptionsPacket(const HostageOptionsDesc& desc, const TULM::Common::guid128_t& id) {
  using H = TULM::Modules::HostageOptions;
  ChunkedPacketWriter w("HostageOptions");
  w.InstanceId(id).Section("CSystemCommands");
  // A 4 by 4 matrix row by row: no rotation, unit scale, and the position in the last row,
  // elements 12 to 14.
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, desc.position[0], desc.position[1], desc.position[2], 1});
  w.Section("HostageOptions");
  if (!desc.targetName.empty()) w.Text(H::kCmdTargetName, desc.targetName);
  if (!desc.releaseHostageName.empty()) w.Text(H::kCmdReleaseHostageName, desc.releaseHostageName);
  if (!desc.startMsg.empty()) w.Text(H::kCmdStartMsg, desc.startMsg);
  if (!desc.shotBreakMsg.empty()) w.Text(H::kCmdShotBreakMsg, desc.shotBreakMsg);
  if (!desc.killMsg.empty()) w.Text(H::kCmdKillMsg, desc.killMsg);
  if (!desc.shield.IsClear()) w.Guid(H::kCmdShieldTarget, desc.shield);
  if (!desc.target.IsClear()) w.Guid(H::kCmdTargetTarget, desc.target);
  // From here on the test is whether a value was given, not what it is, so an explicit 0 is still
  // written.
  if (desc.holdSeconds) w.Float(H::kCmdMaxHoldTime, *desc.holdSeconds);
  if (desc.loseShieldProb) w.Float(H::kCmdLoseShieldProb, *desc.loseShieldProb);
  if (desc.farDist) w.Float(H::kCmdFarTargetDist, *desc.farDist);
  if (desc.nearDist) w.Float(H::kCmdNearTargetDist, *desc.nearDist);
  if (desc.farSeconds) w.Float(H::kCmdFarTime, *desc.farSeconds);
  if (desc.shotSeconds) w.Float(H::kCmdShotTime, *desc.shotSeconds);
  if (desc.backawayDist) w.Float(H::kCmdBackawayDistance, *desc.backawayDist);
  return w.Finish();
}

}  // namespace quillmoor::writers
