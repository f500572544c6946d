/*
 * Both functions turn plain values into a packet by driving ChunkedPacketWriter: the instance id,
 * one section, that section's commands, then Finish for the bytes. Commands go out in call order,
 * and a value that is skipped leaves no command, rather than a zero or empty one.
 */
#include "writers/hud_screen_packet_writer.h"

#include "modules/hud/debug_hud.h"
#include "modules/hud/mission_transition_screen.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

std::vector<std::uint8_t> MissionTransitionScreenPacket(const MissionTransitionScreenDesc& desc,
                                                        const TULM::Common::guid128_t& id) {
  using S = TULM::Modules::MissionTransitionScreen;
  ChunkedPacketWriter w("MissionTransitionScreen");
  w.InstanceId(id).Section("MissionTransitionScreen");
  // Sent even when empty, as the description text is even when 0.
  w.Text(S::kInputMessage, desc.inputMessage);
  if (!desc.outputMessage.empty()) w.Text(S::kOutputMessage, desc.outputMessage);
  if (desc.writeMission) w.Guid(S::kMissionGuid, desc.mission);
  if (!desc.backgroundTexture.empty()) w.Text(S::kBackgroundTexture, desc.backgroundTexture);
  w.Word(S::kDescriptionText, desc.descriptionText);
  if (desc.imageTextA != 0) w.Word(S::kImageTextA, desc.imageTextA);
  if (desc.imageTextB != 0) w.Word(S::kImageTextB, desc.imageTextB);
  // A flag decides here because 0 is itself a kind, so the value alone could not mean "not given".
  if (desc.writeScreenKind) w.Word(S::kScreenKind, desc.screenKind);
  if (desc.stayBlack != 0) w.Word(S::kStayBlack, desc.stayBlack);
  return w.Finish();
}

std::vector<std::uint8_t> DebugHUDAttrsPacket(const TULM::Common::guid128_t& crosshair,
                                              const TULM::Common::guid128_t& id) {
  using D = TULM::Modules::DebugHUD;
  return ChunkedPacketWriter("DebugHUDAttrs")
      .InstanceId(id)
      .Section("DebugHUDAttrs")
      .Guid(D::kAttrsCrosshairGuid, crosshair)
      .Finish();
}

}  // namespace quillmoor::writers
