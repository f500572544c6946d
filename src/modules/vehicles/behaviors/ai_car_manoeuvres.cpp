// The AI car's manoeuvres: backing and turning on the road, the end of going
// round an obstacle, the clocks that notice a car making no progress, and
// the player's crew member in the car's way.
#include <algorithm>
#include <cmath>

#include "framework/core/entity.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/weapons/collide_utils.h"
#include "physics/world_object_properties.h"
#include "physkit/phantom.h"

namespace TULM::Vehicles {

namespace {

constexpr float kQuarterMph = 0.111788616f;
constexpr float kFiveMph = 2.2357724f;
constexpr float kFifteenMph = 6.707317f;
constexpr float kStuckTime = 1.5f;
constexpr float kFacesDesiredHeading = 0.9063078f;  // cos 25 degrees
constexpr float kAlongRoad = 0.81915206f;           // cos 35 degrees
constexpr float kMovingAway = -0.0349f;
constexpr float kPhase = 30.0f;
constexpr float kCrewCarRadius = 1.5f;
constexpr float kCrewRadius = 0.38f;
constexpr float kCrewWarningTime = 1.5f;

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const ZwV3d& v) { return std::sqrt(Dot(v, v)); }
// Cosine of the angle between two directions; 1 when either is zero.
float Cosine(const ZwV3d& a, const ZwV3d& b) {
  const float la = Length(a), lb = Length(b);
  return la > 0.0f && lb > 0.0f ? Dot(a, b) / (la * lb) : 1.0f;
}

}  // namespace

void AICarBehavior::UpdatePhysicsControls_ForReversingState(float simTime, float& accel, float& braking,
                                                            bool& handBrake, float& steeringInput) {
  // The cars behind are told again while the car backs out of a block.
  m_StopTimerMessageSentTimer += simTime;
  if ((m_Flags & FLAG_THREE_POINT_TURN) == 0 && m_StopTimerMessageSentTimer >= 0.5f) SendStopTrafficMessage();

  const bool reversing = IsTryingToReverse();
  const float room =
      std::max(reversing ? m_SidewalkDistances[1] - m_BackOffset : m_SidewalkDistances[0] - m_FrontOffset, 2.0f);
  const ZwV3d position = GetPosition();
  ZwV3d closest = position;
  const float g = GetDistanceFromGraph(position, &closest);
  const float speed = GetSpeedGUPS();
  ZwV3d at;
  GetCarHeading(at);
  ZwV3d travel = reversing ? ZwV3d{-at.x, -at.y, -at.z} : at;
  if (speed >= kStillSpeed) GetVelocity(travel);

  if (Cosine(at, m_DesiredHeading) > kFacesDesiredHeading) {
    accel = 0.0f;
    braking = 1.0f;
    handBrake = true;
    if (speed < kStillSpeed) CompleteThreePointTurn();
  } else if (g >= 0.0f && g > 0.6f * room && Cosine(travel, Sub(closest, position)) < kMovingAway) {
    // Near the kerb: stop and go the other way.
    PrepareToStop(accel, braking, handBrake, room - g, 1.0f);
    if (speed < kStillSpeed) SetTryingToReverse(!reversing);
  } else {
    accel = 0.4f;
    braking = 0.0f;
    handBrake = false;
  }
  steeringInput = IsTryingToReverse() ? 1.0f : -1.0f;
}

void AICarBehavior::CompleteThreePointTurn() {
  m_ReverseTimer = 0.0f;
  SetTryingToReverse(false);
  ZwV3d at, client;
  GetCarHeading(at);
  m_GraphClient.GetPosition(client);
  const ZwV3d position = GetPosition();
  ZwV3d toClient = Sub(client, position);
  toClient.y = 0.0f;
  at.y = 0.0f;
  if (Dot(at, toClient) < 0.0f && m_GraphClient.GetNode(GraphClient::PREVIOUS_NODE)) {
    // The car now faces the other way: its graph client follows, counted on
    // the connection it now drives.
    const NodeHandle previous = m_GraphClient.GetNode(GraphClient::PREVIOUS_NODE);
    const NodeHandle next = m_GraphClient.GetNode(GraphClient::NEXT_NODE);
    m_GraphClient.ReverseDirection();
    DecrementCountForConnection(previous, next);
    IncrementCountForConnection(m_GraphClient.GetNode(GraphClient::PREVIOUS_NODE),
                                m_GraphClient.GetNode(GraphClient::NEXT_NODE));
    ChooseNewLaneOffset();
    // The reference point jumps ahead of the car.
    ZwV3d ref;
    GetReferencePoint(ref);
    const float saved = m_GraphClient.m_Speed;
    m_GraphClient.m_Speed = Length(Sub(ref, position)) / 0.5f;
    m_GraphClient.UpdatePosition(0.5f, nullptr, false, false, nullptr);
    m_GraphClient.m_Speed = saved;
  }
  m_Flags &= ~FLAG_THREE_POINT_TURN;
}

void AICarBehavior::UpdatePhysicsControls_ForAvoidObstacle(float& /*accel*/, float& /*braking*/,
                                                           bool& /*handBrake*/) {
  const float cl = m_FrontOffset + m_BackOffset;
  const float d = GroundDistanceTo(m_AvoidObstacleStartingPosition);
  if (d < 2.0f * cl) return;
  if (d < 4.0f * cl) {
    float inLane = 0.0f;
    if (CheckLaneObstacles(m_LaneNumber, inLane) && inLane < 2.0f * cl) return;
  }
  m_AvoidObstacleTimer = 0.0f;
  if (m_LaneNumber >= 0) m_LaneOffset = GetOffsetForLane(m_LaneNumber, GetDrivingLaneCount(), GetParkingLaneExists());
}

bool AICarBehavior::UpdateManoeuvreClocks(float simTime) {
  bool mayMove = true;
  const bool reversing = m_ReverseTimer > 0.0f;
  const bool avoiding = m_AvoidObstacleTimer > 0.0f;
  if (m_BlockedTimer < -1.0f && (reversing || avoiding || (m_Flags & FLAG_AT_STOP_SIGN) == 0)) {
    const float speed = GetSpeedGUPS();
    // A car standing at the kerb or stopping to park stands still on purpose.
    const bool standsOnPurpose =
        m_State != STATE__DRIVING || (m_Flags & FLAG_SLOW_AND_PARK) != 0 || m_PullOverTimer > 0.0f;
    // Low speed: a car that keeps crawling is placed again in the end.
    if (m_ReverseMessageReceivedTimer <= 0.0f && !standsOnPurpose) {
      if (speed < Clamp(0.25f * m_SpeedLimit, kFiveMph, kFifteenMph)) {
        m_LowSpeedTimer += simTime;
        if (m_LowSpeedTimer > 8.0f) {
          m_LowSpeedTimer = 0.0f;
          ++m_ResetCounter;
        }
      } else {
        m_LowSpeedTimer = 0.0f;
      }
    }
    // Stuck: go round, else turn on the road.
    if (standsOnPurpose) {
      m_StuckTimer = 0.0f;
    } else if (speed <= kQuarterMph) {
      m_StuckTimer += simTime;
      if (m_StuckTimer > kStuckTime && !reversing && !avoiding) {
        bool avoided = false;
        if (m_AvoidObstacleTimer < 0.0f && PrepareToAvoidObstacle()) {
          m_StuckTimer = 0.0f;
          avoided = true;
        }
        if (!avoided && m_ReverseTimer <= 0.0f) PrepareForThreePointTurn(false, nullptr, nullptr, nullptr, true, true);
      }
      mayMove = false;
    } else {
      m_StuckTimer = 0.0f;
    }
    // The end of going round: back to the lane, or turn when still stuck.
    if (avoiding) {
      m_AvoidObstacleTimer -= simTime;
      if (m_AvoidObstacleTimer <= 0.0f) {
        m_AvoidObstacleTimer = 0.0f;
        if (m_LaneNumber >= 0)
          m_LaneOffset = GetOffsetForLane(m_LaneNumber, GetDrivingLaneCount(), GetParkingLaneExists());
        if (m_StuckTimer > kStuckTime && PrepareForThreePointTurn(false, nullptr, nullptr, nullptr, true, true))
          mayMove = false;
      }
    } else if (m_AvoidObstacleTimer <= 0.0f && m_AvoidObstacleTimer > -2.0f) {
      m_AvoidObstacleTimer -= simTime;
    }
    // A reversing phase: at its end the car faces its road, or starts
    // another phase, or has turned.
    if (reversing) {
      mayMove = false;
      if (m_StuckTimer > kStuckTime) {
        m_StuckTimer = 0.0f;
        ++m_ResetCounter;
      }
      m_ReverseTimer -= simTime;
      if (m_ReverseTimer <= 0.0f) {
        ZwV3d at, road;
        GetCarHeading(at);
        bool newPhase = false;
        if (m_GraphClient.GetHeadingForNodes(road, GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE) &&
            Cosine(at, road) > kAlongRoad) {
          const float len = Length(road);
          m_DesiredHeading = ZwV3d{road.x / len, road.y / len, road.z / len};
        } else if (Cosine(at, m_DesiredHeading) <= kAlongRoad) {
          m_ReverseTimer = kPhase;
          m_Flags |= FLAG_THREE_POINT_TURN;
          newPhase = true;
        }
        // A phase that ends at exactly 0 has run out as well.
        if (!newPhase) CompleteThreePointTurn();
      }
    } else if (m_ReverseTimer <= 0.0f && m_ReverseTimer > -10.0f) {
      m_ReverseTimer -= simTime;
    }
  }
  if (m_ResetCounter >= 4) ResetReferencePoint();
  return mayMove;
}

void AICarBehavior::CheckForCrew() {
  if (m_pLookaheadPhantom == nullptr) return;
  Modules::Player* player = Modules::GetFirstPlayer();
  if (player == nullptr) return;
  Framework::Entity* crew = player->GetPrimaryHiredCrew();
  if (crew == nullptr) return;
  const int count = m_pLookaheadPhantom->getNumOverlappingCollidables();
  for (int i = 0; i < count; ++i) {
    if (Havok::GetEntity(m_pLookaheadPhantom->getOverlappingCollidable(i)) != crew) continue;
    WarnCrewMember(*crew);
    return;
  }
}

bool AICarBehavior::WarnCrewMember(Framework::Entity& member) {
  auto* npc = Framework::_QueryInterface<Modules::NPC>(&member, Modules::NPC::kInterfaceId);
  if (npc == nullptr || npc->IsInVehicle()) return false;
  const ZwV3d position = GetPosition();
  if (Length(Sub(member.GetPosition(), position)) > 1.6f * GetSpeedGUPS()) return false;
  ZwV3d mine{0.0f, 0.0f, 0.0f}, his{0.0f, 0.0f, 0.0f};
  GetVelocity(mine);
  member.GetVelocity(his);
  float time = 0.0f;
  if (!CollideUtils::willTheseCollide(position, member.GetPosition(), mine, his, kCrewCarRadius, kCrewRadius, &time) ||
      time >= kCrewWarningTime)
    return false;
  npc->SetVehicleDodgeInterrupt(this);
  return true;
}

}  // namespace TULM::Vehicles
