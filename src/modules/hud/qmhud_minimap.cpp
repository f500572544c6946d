// The controller's minimap: the player and his marker, the map camera and
// the floor shown inside buildings, the marker operations, the
// player-settable marker and the street names under the map.
#include <cmath>

#include "framework/modules/hud/hud_meter_element.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/street_map_handler.h"
#include "modules/player/player.h"

namespace TULM::Modules {

using HUD::HUDMapElement;
using HUD::HUDTextBoxElement;
using HUD::MinimapFloor;

namespace {

// The label id of each floor the elevation table gives (0: no label).
std::uint32_t FloorLabelId(MinimapFloor floor) {
  // Floors without a case, the exterior among them, give 0, which makes the camera update hide the
  // floor label.
  switch (floor) {
    case HUD::MINIMAPFLOOR_FIRST: return 0x3CA132B6;
    case HUD::MINIMAPFLOOR_SECOND: return 0x3CA132B7;
    case HUD::MINIMAPFLOOR_THIRD: return 0x3CA132B8;
    case HUD::MINIMAPFLOOR_FOURTH: return 0x3CA132B9;
    case HUD::MINIMAPFLOOR_BASEMENT_ONE: return 0x2A479BF7;
    case HUD::MINIMAPFLOOR_BASEMENT_TWO: return 0x442A280A;
    case HUD::MINIMAPFLOOR_BASEMENT_THREE: return 0x442A280B;
    default: return 0;
  }
}

void PointBox(const char* name, const String& text) {
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement(name)) box->SetString(text.c_str());
}

}  // namespace

// Finds the player on demand. When the stored handle is empty, a newly found player also restarts
// the street map at his position and takes over the player marker. Before the HUD is initialised
// no search is made.
Player* Qmhud::GetPlayerPointer() {
  if (m_pPlayer.Get() == nullptr && (m_flags & kFlagInitialised) != 0) {
    m_pPlayer = GetFirstPlayer();
    if (Player* player = m_pPlayer.Get()) {
      const ZwV3d position = player->GetPosition();
      if (StreetMapHandler* streets = StreetMapHandler::GetSingletonPtr()) streets->Init(&position);
      // An existing marker is attached to the new player instead of adding a second one. If
      // AddMarker fails the index stays -1, so the next player found gets another try.
      if (m_playerMarkerIndex == -1) {
        m_playerMarkerIndex = AddMarker(GetMarkerType("player"), nullptr, 0, nullptr, player);
      } else {
        SetMiniMapMarkerEntity(m_playerMarkerIndex, player);
      }
    }
  }
  return m_pPlayer.Get();
}

void Qmhud::UpdateMiniMapMarkers() {
  if (m_pMiniMap != nullptr) m_pMiniMap->UpdateMarkerPositions();
}

// Takes the height above ground level. The inner bands are four units high and include their upper
// edge: 3.0 is still the first floor, 3.1 the second, and anything above 11 the fourth.
MinimapFloor Qmhud::ConvertElevationToFloor(float e) {
  if (e <= -9.0f) return HUD::MINIMAPFLOOR_BASEMENT_THREE;
  if (e <= -5.0f) return HUD::MINIMAPFLOOR_BASEMENT_TWO;
  if (e <= -1.0f) return HUD::MINIMAPFLOOR_BASEMENT_ONE;
  if (e <= 3.0f) return HUD::MINIMAPFLOOR_FIRST;
  if (e <= 7.0f) return HUD::MINIMAPFLOOR_SECOND;
  if (e <= 11.0f) return HUD::MINIMAPFLOOR_THIRD;
  return HUD::MINIMAPFLOOR_FOURTH;
}

// Follows the chosen entity, or the player if there is none. Inside a building the floor comes
// from the height over m_GroundLevel: at y 14.5 with ground level 10 the difference is 4.5, the
// second floor.
void Qmhud::UpdateMiniMapCameraPosition() {
  Framework::Entity* followed = m_minimapCamFollowEntity.Get();
  if (followed == nullptr) followed = GetPlayerPointer();
  if (followed == nullptr || m_pMiniMap == nullptr) return;
  const ZwV3d position = followed->GetPosition();
  const MinimapFloor floor = (m_flags & kFlagInterior) != 0 ? ConvertElevationToFloor(position.y - m_GroundLevel)
                                                            : HUD::MINIMAPFLOOR_EXTERIOR;
  // The labels are touched only when the floor changes, so the new floor must be stored afterwards
  // or they would be shown again at every update.
  if (floor != m_pMiniMap->m_currentFloor) {
    if (const std::uint32_t label = FloorLabelId(floor); label != 0) {
      Localize(m_CurrentFloorStr, label);
      Show("Current_Floor", 0, false);
      Show("Venue_Name", 0, false);
      PointBox("Current_Floor", m_CurrentFloorStr);
    } else {
      Hide("Current_Floor", false);
      Hide("Venue_Name", false);
    }
    m_pMiniMap->m_currentFloor = floor;
  }
  float height = static_cast<float>(m_minimapCamHeight);
  // Speed raises the camera only for a followed entity; on the player it stays at the set height.
  // The vertical part of the velocity counts too.
  if (m_minimapCamFollowEntity.Get() != nullptr) {
    ZwV3d velocity{0.0f, 0.0f, 0.0f};
    followed->GetVelocity(velocity);
    height += kMinimapSpeedHeight *
              std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
  }
  m_pMiniMap->m_minimapCamPos = position;
  m_pMiniMap->m_cameraOffsetY = height;
}

// Returns early inside buildings, leaving the last street names as they were. Outside, the handler
// must be given the position before it is asked for the street and cross street.
void Qmhud::UpdateMiniMapStreetNames() {
  Player* player = GetPlayerPointer();
  StreetMapHandler* streets = StreetMapHandler::GetSingletonPtr();
  if (player == nullptr || (m_flags & kFlagInterior) != 0 || streets == nullptr) return;
  const ZwV3d position = player->GetPosition();
  const ZwMatrix* frame = player->GetMatrix();
  // Without a matrix the player is taken to face along +Z.
  const ZwV3d facing = frame != nullptr ? frame->at : ZwV3d{0.0f, 0.0f, 1.0f};
  streets->Update(&position);
  std::uint32_t street = 0, cross = 0;
  streets->Gets(street, cross, &facing);
  if (street == 0) {
    Hide("On_Street", false);
    // Forgetting the street makes its name appear again when the player returns to the same one.
    m_onStreetHashID = 0;
    return;
  }
  // An unchanged pair is skipped; showing it again would restart the cross street's limited
  // display time at each update.
  if (street == m_onStreetHashID && cross == m_crossStreetHashID) return;
  Localize(m_OnStreet_Str, street);
  Show("On_Street", 0, false);
  PointBox("On_Street", m_OnStreet_Str);
  // A cross street equal to the current street is treated as none.
  if (cross != 0 && cross != street) {
    Localize(m_CrossStreet_Str, cross);
    Show("Cross_Street", kCrossStreetShowMs, false);
    PointBox("Cross_Street", m_CrossStreet_Str);
  } else {
    Hide("Cross_Street", false);
  }
  m_onStreetHashID = street;
  m_crossStreetHashID = cross;
}

HUD::MarkerInfo* Qmhud::GetMarkerType(const char* name) const {
  return m_pMiniMap != nullptr ? m_pMiniMap->GetMarkerType(name) : nullptr;
}

// Returns -1 without a minimap or marker type, the same value the stored indices use for no
// marker, so a failed lookup by GetMarkerType can be passed straight in.
std::int32_t Qmhud::AddMarker(HUD::MarkerInfo* type, const ZwV3d* position, unsigned char floor,
                              const Common::guid128_t* id, Framework::Entity* entity) {
  if (m_pMiniMap == nullptr || type == nullptr) return -1;
  return m_pMiniMap->AddMarker(type, position, floor, id, entity);
}

bool Qmhud::RemoveMarker(std::int32_t index) {
  if (m_pMiniMap == nullptr) return false;
  return m_pMiniMap->RemoveMarker(index) != 0;
}

void Qmhud::SetMarkerVisibility(std::int32_t index, bool shown) {
  if (m_pMiniMap != nullptr) m_pMiniMap->SetMarkerVisibility(index, shown);
}

bool Qmhud::SetMiniMapMarkerEntity(std::int32_t index, Framework::Entity* entity) {
  if (m_pMiniMap == nullptr) return false;
  return m_pMiniMap->SetMiniMapMarkerEntity(index, entity) != 0;
}

// The const is cast away, so the caller gets a pointer it can write through; it is null without a
// minimap.
ZwV3d* Qmhud::GetMarkerPosition(std::uint32_t index) {
  if (m_pMiniMap == nullptr) return nullptr;
  return const_cast<ZwV3d*>(m_pMiniMap->GetMarkerPosition(index));
}

const char* Qmhud::GetMarkerTypeNameOfMarker(std::uint32_t index) {
  if (m_pMiniMap == nullptr) return nullptr;
  const HUD::MarkerInfo* type = m_pMiniMap->GetMarkersType(index);
  return type != nullptr ? type->name : nullptr;
}

bool Qmhud::IsMarkerVisible(std::uint32_t index) {
  return m_pMiniMap != nullptr && m_pMiniMap->GetMarkerVisibility(index);
}

// The old marker goes first, since its index is about to be overwritten and it could no longer be
// removed. This keeps one such marker at most.
void Qmhud::SetPlayerSettableMarker(const ZwV3d& position) {
  TurnOffPlayerSettableMarker();
  m_playerSettableMarkerIndex = AddMarker(GetMarkerType("player_settable"), &position, 0, nullptr, nullptr);
}

// Resetting the index makes a second call harmless: it finds -1 and removes nothing.
void Qmhud::TurnOffPlayerSettableMarker() {
  if (m_playerSettableMarkerIndex != -1) RemoveMarker(m_playerSettableMarkerIndex);
  m_playerSettableMarkerIndex = -1;
}

// Sets the field to 1 where ShowMiniMap sets it to 0, so the two belong together; hiding the
// element directly would leave the field behind.
void Qmhud::HideMiniMap() {
  m_hideResponseCrewTimer = 1;
  Hide("hudcontrol_minimap", false);
}

void Qmhud::ShowMiniMap() {
  m_hideResponseCrewTimer = 0;
  Show("hudcontrol_minimap", 0, false);
}

void Qmhud::OnPlayerEnteredVehicle() {
  SetTemporaryPassivePressureMeter(nullptr);
  Hide("weaponDisplay", false);
  Hide("weaponDisplayIcon", false);
}

}  // namespace TULM::Modules
