// Beacons: regions of influence and their inside/outside fade.
#include "modules/timeofday/beacon.h"

#include <algorithm>
#include <cmath>

#include "cinematics/quorl.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/buildings/building_manager.h"
#include "modules/player/player.h"
#include "modules/quorl/quorl_interface_project.h"

namespace TULM::Modules {

namespace {

static_assert(Beacon::kClassId == 0x1B82E884);

constexpr float kDegToRad = 3.14159274f / 180.0f;

// Without a camera manager the world origin stands in for the camera.
ZwV3d CameraPosition() {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  return cameras != nullptr ? cameras->GetActiveCamPos(0) : ZwV3d{0.0f, 0.0f, 0.0f};
}

}  // namespace

Player* FirstPlayer() {
  const Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  if (players == nullptr) return nullptr;
  return Framework::_QueryInterface<Player>(players->GetPlayer(0), Player::kInterfaceId);
}

bool IsFirstPlayerLitAsInside() {
  const Player* player = FirstPlayer();
  return player != nullptr && player->IsWhereLitAsInside();
}

Beacon::Beacon(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {
  // The ids are only registered here. They are linked when iMsgPostSpawnInitialize arrives, so
  // building messages do not change the beacon before then.
  RegisterMsg(m_playerExitedBuilding, "iMsgPlayerExitedBuilding");
  RegisterMsg(m_playerEnteredBuilding, "iMsgPlayerEnteredBuilding");
}

Beacon::~Beacon() {
  // Unlinked before the ids are unregistered, since unlinking still needs them.
  UnLinkMsg(m_playerExitedBuilding);
  UnLinkMsg(m_playerEnteredBuilding);
  UnLinkMsg(PXD::iMsgRunningTick);
  UnRegisterMsg(m_playerExitedBuilding);
  UnRegisterMsg(m_playerEnteredBuilding);
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
}

void Beacon::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_insideOutside = it->GetAs_u8();
        break;
      case 1:
        // The numbers are cut to 16 bits: 65537 would become 1.
        m_intensity = static_cast<std::uint16_t>(it->GetAs_u32());
        break;
      case 2:
        m_length = static_cast<std::uint16_t>(it->GetAs_u32());
        break;
      case 3:
        m_width = static_cast<std::uint16_t>(it->GetAs_u32());
        break;
      case 4:
        m_bearing = static_cast<std::uint16_t>(it->GetAs_u32());
        break;
      case 5:
        m_falloff = static_cast<std::uint16_t>(it->GetAs_u32());
        break;
      default:
        break;
    }
  }
  // Waits for the post-spawn message once. The null test keeps a second packet from linking it
  // again, and m_spawned does so after it has arrived.
  if (!m_spawned && m_postSpawn.IsNull()) Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

void Beacon::HandleEvents(PXD::CMsg& msg) {
  Entity::HandleEvents(msg);
  if (msg.IsMsg(m_postSpawn)) {
    Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
    m_spawned = true;
    LinkMsgOnce(m_playerExitedBuilding);
    LinkMsgOnce(m_playerEnteredBuilding);
    LinkMsgOnce(PXD::iMsgRunningTick);
  } else if (msg.IsMsg(m_playerExitedBuilding)) {
    m_playerInsideOutside = kOutside;
  } else if (msg.IsMsg(m_playerEnteredBuilding)) {
    m_playerInsideOutside = kInside;
  } else if (m_spawned && msg.IsMsg(PXD::iMsgRunningTick)) {
    std::uint8_t place = m_playerInsideOutside;
    // During an in-game cinematic the camera's place counts instead of the player's. A result of 0
    // from FindEnclosingVenueID is taken as being inside a building. m_playerInsideOutside is left
    // alone, so the player's place counts again afterwards.
    if (QuorlInterfaceProject::InGameCinematicRuns()) {
      std::uint32_t venue = 0;
      place = BuildingManager::FindEnclosingVenueID(venue, CameraPosition(), nullptr, true) == 0 ? kInside : kOutside;
    }
    // The factor starts at 1, so a beacon that does not apply fades out from full strength after
    // spawning. The clamps absorb rounding and overshoot: 0.98 goes to 1.0, not 1.03.
    if (m_insideOutside == kBoth || m_insideOutside == place)
      m_intensityFactor = std::min(m_intensityFactor + m_sTransitionStepping, 1.0f);
    else
      m_intensityFactor = std::max(m_intensityFactor - m_sTransitionStepping, 0.0f);
  }
}

float Beacon::Attenuate() const { return AttenuateAt(CameraPosition()); }

// Gives coverage only. m_intensity merely switches it on or off and m_intensityFactor is not
// included, so a caller that wants the faded strength has to multiply it in.
float Beacon::AttenuateAt(const ZwV3d& position) const {
  // The intensity is a whole number, so only 0 fails this test.
  if (!(static_cast<float>(m_intensity) > 0.01f)) return 0.0f;
  const ZwV3d here = GetPosition();
  ZwV3d d{position.x - here.x, position.y - here.y, position.z - here.z};
  // A length of 0 covers every position. It is tested before the shape is chosen, so width,
  // bearing and falloff don't matter then.
  if (m_length == 0) return 1.0f;
  const int length = m_length;
  const int falloff = m_falloff;
  // A width other than 0 selects the box. Length and width are half extents along its own x and z,
  // and height is not compared, so the box has no top or bottom.
  if (m_width != 0) {
    const int width = m_width;
    if (m_bearing != 0) {
      // The turn about (0, 1, 0) applied as a vector transform: x' = x cos + z sin, z' = z cos - x sin.
      const double radians = static_cast<double>(static_cast<float>(m_bearing) * kDegToRad);
      // The offset is turned into the box's axes. With a bearing of 90 degrees the offset (1, 0,
      // 0) becomes about (0, 0, -1).
      const auto c = static_cast<float>(std::cos(radians));
      const auto s = static_cast<float>(std::sin(radians));
      d = ZwV3d{d.x * c + d.z * s, d.y, d.z * c - d.x * s};
    }
    const float ax = std::fabs(d.x);
    const float az = std::fabs(d.z);
    if (ax > static_cast<float>(length + falloff) || az > static_cast<float>(width + falloff)) return 0.0f;
    if (ax <= static_cast<float>(length) && az <= static_cast<float>(width)) return 1.0f;
    // Inside the band, so falloff is not 0 here.
    const float ex = ax - static_cast<float>(length);
    const float ez = az - static_cast<float>(width);
    // The axis that sticks out further decides. With length 10, width 5 and falloff 4, an offset
    // of x 11 and z 8 gives ex 1 and ez 3, so the coverage is 1 - 3/4 = 0.25. An axis still within
    // its extent has a negative excess and loses.
    return ex >= ez ? 1.0f - ex / static_cast<float>(falloff) : 1.0f - ez / static_cast<float>(falloff);
  }
  const float r2 = d.x * d.x + d.y * d.y + d.z * d.z;
  const int outer = length + falloff;
  if (r2 > static_cast<float>(outer * outer)) return 0.0f;
  if (r2 <= static_cast<float>(length * length)) return 1.0f;
  // Only the band between length and length + falloff gets here, so falloff is not 0. With length
  // 10, falloff 5 and a distance of 12 the result is 1 - 2/5 = 0.6.
  return 1.0f - (std::sqrt(r2) - static_cast<float>(length)) / static_cast<float>(falloff);
}

}  // namespace TULM::Modules
