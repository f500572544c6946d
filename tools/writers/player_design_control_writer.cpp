/*
 * Builds the packet in one chain: the instance id, then the section, then its three commands,
 * until Finish yields the bytes. Controls and flags are written even when zero, so a default
 * descriptor still produces all three commands.
 */
#include "writers/player_design_control_writer.h"

#include "modules/player/player_design_control.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

std::vector<std::uint8_t> PlayerDesignControlPacket(const PlayerDesignControlDesc& desc,
                                                    const TULM::Common::guid128_t& id) {
  using TULM::Modules::PlayerDesignControl;
  return ChunkedPacketWriter("PlayerDesignControl")
      .InstanceId(id)
      .Section("PlayerDesignControl")
      .Text(PlayerDesignControl::kCmdTargetName, desc.targetName)
      .Word(PlayerDesignControl::kCmdControls, desc.controls)
      .Word(PlayerDesignControl::kCmdFlags, desc.flags)
      .Finish();
}

}  // namespace quillmoor::writers
