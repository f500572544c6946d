// Fuzz target for the placed mission transition screen's packet: a packet
// that binds makes the entity read its section; with an accomplishment
// screen up, its input message is sent twice (an intro schedules, a
// completion samples and then schedules), the queue is worked to its end, and
// the entity is destroyed while its card may still be queued.
#include <cstdint>

#include "packet_fuzz_support.h"
#include "framework/core/event_handler.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/mission_transition_screen.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TULM::Modules::MajorAccomplishmentScreen screen;
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    auto* entity = static_cast<TULM::Modules::MissionTransitionScreen*>(
        TULM::Modules::MissionTransitionScreen::MakeNew(packet));
    entity->HandleAttributes(packet);
    for (int i = 0; i < 2; ++i) {
      if (!entity->m_InputEvent.IsValid()) break;
      PXD::CMsg input(entity->m_InputEvent);
      entity->HandleEvents(input);
    }
    Check(screen.GetNumQueued() <= TULM::Modules::MajorAccomplishmentScreen::kMaxQueued);
    if (entity->m_missionGuid.IsZero()) {
      PXD::CMsg done(TULM::Modules::iMsgAllPendingMajorAccomplishmentsSent);
      entity->HandleEvents(done);
    }
    delete entity;
    for (std::uint32_t i = 0; i < screen.GetNumQueued(); ++i)
      Check(screen.GetQueued(i)->m_choiceInfo.m_pCallback == nullptr);
  });
  return 0;
}
