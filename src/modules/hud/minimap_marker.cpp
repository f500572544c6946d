/*
 * Turns a placed object's attributes and messages into one minimap marker, held through the index
 * the HUD returns. HandleAttributes only stores settings and links the two messages; Enable adds
 * the marker and links the running tick, which drives Blink until the blink time is used up.
 * kFlagAdded says that the index is live: Enable refuses a second marker while it is set, and
 * Disable and the destructor remove one only if it is.
 */
#include "modules/hud/minimap_marker.h"

#include <cmath>

#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"

namespace TULM::Modules {

// Placed objects store a number, not a name, so the order is part of the data: 0 is "player", 28
// "bms_level4". An entry inserted in the middle would shift the kinds after it.
const char* const MinimapMarker::MarkerTypeStringLookupTable[kNumMarkerTypes] = {
    "player",         "story_mission", "story_mission_target", "job_giver",   "job_target",    "safehouse",
    "safehouse_for_sale", "city_traffic", "fbi",               "police_chief", "bms_fbi",      "bms_molotov",
    "bms_dynamite",   "bms_time_bomb", "bms_revolver",         "bms_pistol",  "bms_magnum",    "bms_tommy",
    "bms_shotgun",    "bms_body_armor", "favor_giver",         "favor_target", "truck_destination", "crew",
    "tailor",         "barber",        "drug_racket",          "buddy_crew",  "bms_level4"};

MinimapMarker::MinimapMarker(const PXD::CAttributePacket& packet) : Base(packet) {}

MinimapMarker::~MinimapMarker() {
  UnLinkMsg(PXD::iMsgRunningTick);
  if ((m_flags & kFlagAdded) != 0) {
    // The HUD may already be gone when this object is destroyed, and then there is no marker list
    // to update.
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->RemoveMarker(m_markerIndex);
  }
  Framework::Modules::ReleaseLinkedId(*this, m_enableEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_disableEvent);
}

PXD::CAttributeHandler* MinimapMarker::MakeNew(const PXD::CAttributePacket& packet) {
  return new MinimapMarker(packet);
}

bool MinimapMarker::QueryInterface(std::uint32_t interfaceId, void*& out) {
  // Answers to its own class id only and does not ask Base; out becomes null for other ids.
  out = interfaceId == kClassId ? this : nullptr;
  return out != nullptr;
}

void MinimapMarker::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kPlacementClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != kPlacementMatrix) continue;
    ZwMatrix placement;
    it->GetCommandData(placement);
    m_position = placement.pos;
  }
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kEnableMessage:
        Framework::Modules::RelinkMsg(*this, m_enableEvent, it->GetAs_char_ptr());
        break;
      case kDisableMessage:
        Framework::Modules::RelinkMsg(*this, m_disableEvent, it->GetAs_char_ptr());
        break;
      case kBlinkTime:
        m_blinkTime = it->GetAs_f32();
        break;
      case kFollowGuid:
        m_pGUID = it->GetAs_PXDGUID();
        break;
      case kMarkerTypeNumber:
        m_markerTypeNumber = it->GetAs_u32();
        break;
      case kFloor:
        // Keeps the low eight bits. The signed field is cast back in Enable, so 255 is stored as
        // -1 and reaches the HUD as 255 again.
        m_floor = static_cast<std::int8_t>(it->GetAs_u32() & 0xFFu);
        break;
      default:
        break;
    }
  }
}

void MinimapMarker::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Blink();
    return;
  }
  // Enable is tested first and returns, so if both ids name the same message, Disable is not
  // reached through it.
  if (m_enableEvent.IsValid() && msg.IsMsg(m_enableEvent)) {
    Enable();
    return;
  }
  if (m_disableEvent.IsValid() && msg.IsMsg(m_disableEvent)) {
    Disable();
    return;
  }
  Base::HandleEvents(msg);
}

void MinimapMarker::Enable() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if ((m_flags & kFlagAdded) != 0 || hud == nullptr) return;
  // A type number past the table names no kind: no marker.
  if (m_pMarkerType == nullptr && m_markerTypeNumber < kNumMarkerTypes)
    m_pMarkerType = hud->GetMarkerType(MarkerTypeStringLookupTable[m_markerTypeNumber]);
  const auto floor = static_cast<unsigned char>(m_floor);
  m_pEntity = nullptr;
  if (!m_pGUID.IsClear()) {
    if (auto* sim = Framework::SimManager::GetSingletonPtr()) {
      void* entity = nullptr;
      Framework::Base* object = sim->FindBase(m_pGUID);
      if (object != nullptr && object->QueryInterface(Framework::Entity::kClassId, entity))
        m_pEntity = static_cast<Framework::Entity*>(entity);
    }
    m_markerIndex = hud->AddMarker(m_pMarkerType, &m_position, floor, &m_pGUID, m_pEntity);
  } else {
    m_markerIndex = hud->AddMarker(m_pMarkerType, &m_position, floor, nullptr, nullptr);
  }
  // A refused marker leaves the flags clear and the tick unlinked, so a later enable message can
  // try again.
  if (m_markerIndex == -1) return;
  m_flags |= kFlagAdded | kFlagVisible;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Negative and NaN blink times give none, huge ones a bounded time.
  m_blinkFinishTime = now + static_cast<std::uint32_t>(std::fmax(0.0f, std::fmin(m_blinkTime * 1000.0f, 4.0e9f)));
  m_nextUpdateTime = now + kBlinkHalfPeriodMs;
  LinkMsgOnce(PXD::iMsgRunningTick);
}

void MinimapMarker::Blink() {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  if (!(now > m_nextUpdateTime)) return;
  m_flags ^= kFlagVisible;
  bool visible = (m_flags & kFlagVisible) != 0;
  m_nextUpdateTime = now + kBlinkHalfPeriodMs;
  // Stops once the next toggle would fall past the finish, and forces the marker visible whichever
  // half it was in. With 2 s from 1000 the finish is 3000: ticks at 1516 and 2033 hide and show
  // it, and one at 2550 would set 3050, so blinking ends there, shown. With a blink time of 0 the
  // first toggle already ends it, so the marker is never hidden.
  if (m_nextUpdateTime > m_blinkFinishTime) {
    UnLinkMsg(PXD::iMsgRunningTick);
    m_flags |= kFlagVisible;
    visible = true;
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->SetMarkerVisibility(m_markerIndex, visible);
}

void MinimapMarker::Disable() {
  if ((m_flags & kFlagAdded) != 0) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->RemoveMarker(m_markerIndex);
  }
  // The message links stay, so the marker can be enabled again.
  m_markerIndex = -1;
  m_flags &= static_cast<std::uint16_t>(~(kFlagAdded | kFlagVisible));
  UnLinkMsg(PXD::iMsgRunningTick);
}

}  // namespace TULM::Modules
