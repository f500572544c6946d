/*
 * Applies the perception flags attribute and the deaf, blind and functionally blind switches to
 * one flag word.
 */
#include "modules/npc/perception.h"

#include "framework/core/attribute_packet.h"

namespace TULM::Modules {

void IPerception::HandlePerceptionAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kInterfaceId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != kCmdPerceptionFlags) continue;
    const std::uint32_t v = it->GetAs_u32();
    // Both switches are written each time, so a value of 0 clears them and 0x3 sets both; bit 0x4
    // is ignored here.
    SetBlind((v & kBlind) != 0);
    SetDeaf((v & kDeaf) != 0);
  }
}

void IPerception::SetDeaf(bool on) { Switch(kDeaf, on); }
void IPerception::SetBlind(bool on) { Switch(kBlind, on); }
void IPerception::SetFunctionalBlind(bool on) { Switch(kFunctionallyBlind, on); }

}  // namespace TULM::Modules
