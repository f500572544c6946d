/*
 * Fills a placed melee pattern from its packet: the constructor records the object under its id,
 * and HandleAttributes then reads the attack codes and the pause.
 */
#include "modules/npc/melee_pattern.h"

#include "framework/core/attribute_packet.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// The id as the level's description writes it.
Common::guidstr_t DescribedId(const PXD::CAttributeHandler& h) {
  // Swaps a copy, so the object's own id keeps its byte order.
  Common::guid128_t id = h.GetInstanceId();
  id.SwapEndianness();
  return id.guid_str();
}

}  // namespace

MeleePattern::MeleePattern(const PXD::CAttributePacket& packet) {
  // Recorded like every placed object, so a combat behaviour finds it by id.
  if (PXD::IEntityRecords* records = GetEntityRecords()) records->AddStreamedEntityRecord(&packet, this);
  Sentient::ReportChannel().Print("MeleePattern %s: made\n", DescribedId(*this).c_str());
}

MeleePattern::~MeleePattern() {
  Sentient::ReportChannel().Print("MeleePattern %s: freed\n", DescribedId(*this).c_str());
}

PXD::CAttributeHandler* MeleePattern::MakeNew(const PXD::CAttributePacket& packet) { return new MeleePattern(packet); }

void MeleePattern::HandleAttributes(const PXD::CAttributePacket& packet) {
  CAttributeHandler::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    // The command number is the array index: command 3 writes the fourth code. The bound keeps
    // larger numbers out of the array, and those other than 5 are ignored.
    if (command < kNumAttacks) {
      m_attackArray[command] = it->GetAs_u32();
    } else if (command == kCmdWaitBetweenAttacks) {
      m_waitBetweenAttacksTime = it->GetAs_f32();
    }
  }
}

}  // namespace TULM::Modules
