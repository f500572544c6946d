/*
 * Finds what stands in a walking pedestrian's way and steers round it by moving m_Offset, the
 * sideways position as a fraction of the connection's half width. CheckForObstacles picks the
 * nearest relevant entity among the look-ahead phantom's overlaps and passes it to one of the
 * TryToAvoid methods; it reports an obstacle when they find no way past. AreWeBlocked and
 * PlayBlockedAnim build on that answer, so asking it can also change the offset, the walking speed
 * or the pairing. The stuck and blocked timers turn the pedestrian round instead. Two pedestrians
 * meeting head-on may also be linked for a paired scene, which UpdatePairedAnim later starts or
 * drops.
 */
#include "modules/npc/state_machines/pedestrian_obstacles.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/pedestrian_graph_walking.h"
#include "modules/npc/state_machines/pedestrian_state_machine.h"
#include "modules/player/player.h"
#include "modules/weapons/collide_utils.h"
#include "navigation/path_finder.h"
#include "physics/world_object_properties.h"

namespace TULM::Modules {

namespace {

using Framework::Navigation::GraphClient;

// Speed and its square are kept separately so that code holding a squared speed needs no root;
// change both together (0.1118 squared is about 0.0125).
constexpr float kMovingSpeed = 0.111788616f;
constexpr float kMovingSpeedSq = 0.012496695f;
constexpr float kFallInBehindDistance = 2.5f;
constexpr float kNearSquare = 1.3f;
constexpr float kStuckAfter = 0.3f;
constexpr std::uint32_t kProxyStuckMs = 250;
constexpr float kCoveringRadius = 200.0f;
constexpr float kBoxRadiusMargin = 0.15f;
// Same usable range as LaneOffsetMetres, in metres. Both users test it as !(h >= min && h <= max),
// so a NaN width is rejected too.
constexpr float kHalfWidthMin = 0.025406504f;
constexpr float kHalfWidthMax = 1609.7561f;
constexpr std::uint32_t kBehavior1NoAmbient = 0x400;
constexpr std::uint32_t kPXDFemale = 0x1;
constexpr std::uint32_t kPlayerBehavior1InF2F = 0x20;

float Now() { return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f; }

float Dist(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const ZwV3d* NodePos(const GraphClient& client, GraphClient::NodeIndex i) {
  const ZwV3d* p = nullptr;
  return client.GetNodePos(i, &p) ? p : nullptr;
}

const Framework::Navigation::Graph::Node* NodeOf(const GraphClient& client, GraphClient::NodeIndex i) {
  return client.GetNode(i).GetNode();
}

// More than d metres from both ends of the current segment, so a segment of 2 * d or less can't
// pass: with d = 3, 5 m into a 10 m segment passes, 5 m into 7 m doesn't.
bool TravelledAndLeft(const GraphClient& c, float d) {
  return c.m_DistanceTravelled > d && c.m_CurSegmentLength - c.m_DistanceTravelled > d;
}

float SpeedOf(const Framework::Entity& e) {
  ZwV3d v;
  e.GetVelocity(v);
  return std::sqrt(getSpeedSquared(v));
}

PedestrianStateMachine* PedestrianMachineOf(Framework::Entity* e) {
  NPC* npc = AsNPC(e);
  return npc != nullptr ? FindPedestrianMachine(*npc) : nullptr;
}

}  // namespace

float getSpeedSquared(const ZwV3d& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Uses the x and z extents alone, so height plays no part. A footprint that is nearly square gets
// 15% more than half its longer side, because its corners reach further out: 2 x 1.8 gives 1.15,
// while 4 x 1 gives 2.0. An empty or inverted box returns its extent unchanged, which is zero or
// less.
float GetRadius(const Framework::Entity* entity) {
  if (entity == nullptr) return 0.0f;
  ZwV3d lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
  entity->GetAABBMinsMaxs(lo, hi);
  const float ex = hi.x - lo.x, ez = hi.z - lo.z;
  const float e = std::max(ex, ez);
  if (e <= 0.0f) return e;
  return ex < kNearSquare * ez && ez < kNearSquare * ex ? 0.575f * e : 0.5f * e;
}

// Builds the two borders of the walkable strip from each node's own radius, so the strip may
// taper. On false the arrays are not filled and must not be read.
bool GetLinesForEdgesOfCurrentGraphConnection(const GraphClient& client, ZwV3d (&left)[2], ZwV3d (&right)[2]) {
  const Framework::Navigation::Graph::Node* n1 = NodeOf(client, GraphClient::PREVIOUS_NODE);
  const Framework::Navigation::Graph::Node* n2 = NodeOf(client, GraphClient::NEXT_NODE);
  const ZwV3d* p1 = NodePos(client, GraphClient::PREVIOUS_NODE);
  const ZwV3d* p2 = NodePos(client, GraphClient::NEXT_NODE);
  if (n1 == nullptr || n2 == nullptr || p1 == nullptr || p2 == nullptr) return false;
  auto halfWidth = [](const Framework::Navigation::Graph::Node& n) {
    const float r = n.m_fRadius.get();
    // Pulls the border 0.1 m inwards, but not on nodes narrower than a pedestrian.
    return r >= kPedestrianRadius ? r - 0.1f : r;
  };
  const float w1 = halfWidth(*n1), w2 = halfWidth(*n2);
  AdjustPosByOffset(client, p1, -w1, left[0]);
  AdjustPosByOffset(client, p2, -w2, left[1]);
  AdjustPosByOffset(client, p1, w1, right[0]);
  AdjustPosByOffset(client, p2, w2, right[1]);
  for (ZwV3d* p : {&left[0], &left[1], &right[0], &right[1]}) p->y += 1.0f;
  return true;
}

// The path counts as covered when the box cuts both borders. A box touching one border, or
// standing between them, leaves a side to try and goes on to the avoidance code. Without valid
// nodes the answer is false.
bool CheckForObstacleCoveringEntirePath(const GraphClient& client, const ZwV3d& mins, const ZwV3d& maxs) {
  ZwV3d left[2], right[2];
  if (!GetLinesForEdgesOfCurrentGraphConnection(client, left, right)) return false;
  return CollideUtils::LineAABBCollision(left[0], left[1], maxs, mins) &&
         CollideUtils::LineAABBCollision(right[0], right[1], maxs, mins);
}

// Sign test on the horizontal cross product. With forward (0, 0, 1) and the point 1 m along +x,
// the sum is -1, so +x is left; a point exactly on the line counts as not left.
bool IsPositionToOurLeft(const ZwV3d& position, const ZwV3d& forward, const ZwV3d& point) {
  const ZwV3d d{point.x - position.x, point.y - position.y, point.z - position.z};
  return d.z * forward.x + d.y * forward.y - d.x * forward.z < 0.0f;
}

// Signed distance in metres from the line between the previous and next node: negative on the
// left, matching the negative offsets of the left border. Missing nodes or heading give 0, the
// same as a point on the line.
float GetPointFromCurrentGraphConnection(const ZwV3d& point, const GraphClient& client) {
  const ZwV3d* p1 = NodePos(client, GraphClient::PREVIOUS_NODE);
  const ZwV3d* p2 = NodePos(client, GraphClient::NEXT_NODE);
  ZwV3d heading;
  if (p1 == nullptr || p2 == nullptr || !client.GetHeadingForNodes(heading, GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE))
    return 0.0f;
  ZwV3d closest;
  const float d = std::sqrt(CollideUtils::MinDistPointToLineSq(point, *p1, *p2, &closest, false));
  return IsPositionToOurLeft(*p1, heading, point) ? -d : d;
}

// --- the machine's operations ---

bool PedestrianStateMachine::CheckForObstacles(Framework::Entity*& entity, float& distance, float& radius,
                                               float& cosine) {
  // The entity is cleared first because callers tell a stuck proxy from a sighted obstacle by it.
  // It may also stay set when the result is false, namely when a way round was found.
  entity = nullptr;
  if (m_pNPC == nullptr) return false;
  NPC& npc = *m_pNPC;
  // A stuck character proxy counts as blocked without a known culprit: the result is true with a
  // null entity, which AreWeBlocked accepts as blocked straight away.
  if (npc.GetCharacterProxy().IsStuck(kProxyStuckMs)) {
    distance = 0.0f;
    radius = 0.0f;
    cosine = 1.0f;
    return true;
  }
  hkAabbPhantom* phantom = npc.m_pLookaheadPhantom;
  if (phantom == nullptr) return false;
  cosine = 1.0f;
  // Starting at the look-ahead distance discards anything farther; after that the limit shrinks to
  // the nearest accepted candidate.
  float best = kPedestrianLookAhead;
  SightedEntityType bestType = SIGHTED_ENTITY_TYPE_Unknown;
  const hkCollidable* bestCollidable = nullptr;
  // Classifying may change speeds but never the overlaps; the candidates
  // are still taken first so that nothing reads the list while it changes.
  std::vector<const hkCollidable*> overlaps;
  for (int i = 0; i < phantom->getNumOverlappingCollidables(); ++i)
    overlaps.push_back(phantom->getOverlappingCollidable(i));
  const ZwV3d me = npc.GetPosition();
  Framework::Entity* previous = nullptr;
  for (const hkCollidable* collidable : overlaps) {
    Framework::Entity* e = Havok::GetEntity(collidable);
    // Skips collidables without an entity, the pedestrian itself, and further collidables of the
    // entity just handled. Repeats that are not adjacent in the list are analysed again.
    if (e == nullptr || e == &npc || e == previous) continue;
    previous = e;
    // Measured from the entity's edge rather than its centre, and never below the pedestrian
    // radius, so a large or overlapping entity can't yield a negative distance.
    const float clearance = std::max(Dist(me, e->GetPosition()) - GetRadius(e), kPedestrianRadius);
    if (clearance > best) continue;
    const float c = npc.GetCosAngleToPosition(e->GetPosition());
    SightedEntityType type = SIGHTED_ENTITY_TYPE_Unknown;
    // Runs after the distance test because the analysis may slow this pedestrian down. A rejected
    // entity leaves the limit as it was, so it can't hide one behind it.
    if (!CheckForObstacles_AnalyzeSightedEntity(e, type, clearance, c)) continue;
    best = clearance;
    cosine = c;
    entity = e;
    bestType = type;
    bestCollidable = collidable;
  }
  if (entity == nullptr) return false;
  distance = best;
  switch (bestType) {
    case SIGHTED_ENTITY_TYPE_Pedestrian:
      radius = kPedestrianRadius;
      // The result is inverted: the avoidance methods return true when the pedestrian can carry
      // on, this method returns true when it can't.
      return !TryToAvoidAnotherPedestrian(AsNPC(entity), best, cosine);
    case SIGHTED_ENTITY_TYPE_Player:
    case SIGHTED_ENTITY_TYPE_NPC:
      radius = kPedestrianRadius;
      return !TryToAvoidAnotherEntity(entity, best, cosine, kPedestrianRadius, false);
    default: {
      ZwV3d lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
      entity->GetAABBMinsMaxs(lo, hi);
      // Mins equal to maxs means the entity gave no box of its own, so one is taken from the Havok
      // shape at its current transform, with a tolerance of 0.1.
      if (lo.x == hi.x && lo.y == hi.y && lo.z == hi.z && bestCollidable != nullptr &&
          bestCollidable->getShape() != nullptr && bestCollidable->getMotionState() != nullptr) {
        hkTransform t;
        bestCollidable->getTransform(t);
        hkAabb box;
        bestCollidable->getShape()->getAabb(t, 0.1f, box);
        lo = ZwV3d{static_cast<float>(box.m_min(0)), static_cast<float>(box.m_min(1)), static_cast<float>(box.m_min(2))};
        hi = ZwV3d{static_cast<float>(box.m_max(0)), static_cast<float>(box.m_max(1)), static_cast<float>(box.m_max(2))};
      }
      // With both borders cut no offset can help, so none is tried. The very large radius widens
      // the reach that AreWeBlocked compares the distance with.
      if (CheckForObstacleCoveringEntirePath(npc.m_GraphClient, lo, hi)) {
        radius = kCoveringRadius;
        return true;
      }
      const ZwV3d at = entity->GetPosition();
      float nearest = 3.4028235e38f;
      // The bits of k pick low or high for x, y and z: k = 5 is high x, low y, high z. The nearest
      // corner to the entity's origin sets the radius, so a 2 m cube centred on its origin gives
      // 1.73 + 0.15 = 1.88.
      for (int k = 0; k < 8; ++k) {
        const ZwV3d corner{(k & 1) != 0 ? hi.x : lo.x, (k & 2) != 0 ? hi.y : lo.y, (k & 4) != 0 ? hi.z : lo.z};
        nearest = std::min(nearest, Dist(at, corner));
      }
      radius = kBoxRadiusMargin + nearest;
      return !TryToAvoidAnotherEntity(entity, best, cosine, radius, false);
    }
  }
}

// True means the entity should be weighed as an obstacle. The type may be set even on false, so it
// is meaningful to the caller only together with true.
bool PedestrianStateMachine::CheckForObstacles_AnalyzeSightedEntity(Framework::Entity* entity, SightedEntityType& type,
                                                                    float distance, float cosine) {
  type = SIGHTED_ENTITY_TYPE_Unknown;
  if (entity == nullptr || m_pNPC == nullptr) return false;
  NPC& npc = *m_pNPC;
  if (NPC* other = AsNPC(entity)) {
    PedestrianStateMachine* machine = FindPedestrianMachine(*other);
    // A pedestrian that stands still is typed as a plain NPC, so it is avoided by its position and
    // radius and not by comparing graph connections.
    if (machine != nullptr && SpeedOf(*other) > kMovingSpeed) {
      type = SIGHTED_ENTITY_TYPE_Pedestrian;
      const ZwV3d v = other->GetCharacterProxy().m_vLinearVelocity;
      const float s = getSpeedSquared(v);
      const ZwV3d f = npc.GetMatrix()->at;
      if (cosine > 0.0f && s > kMovingSpeedSq && v.x * f.x + v.y * f.y + v.z * f.z > 0.0f) {
        // A walker ahead going our way: fall in behind when not faster.
        const float m = getSpeedSquared(npc.GetCharacterProxy().m_vLinearVelocity);
        // These are squared speeds, so the 1.1 lets us be about 5% faster than the one ahead and
        // still slow down behind it.
        if (distance < kFallInBehindDistance && m > 0.0f && m < 1.1f * s) {
          // The speed is set just when the timer has run out, while the timer is renewed on each
          // pass through here. A draw of 0.5 gives 2 seconds.
          if (m_SlowWalkTimer <= 0.0f) npc.SetAnimSpeed(std::min(0.8f * other->GetAnimSpeed(), 1.0f));
          m_SlowWalkTimer = 2.0f * (0.5f + PXD::RealRand());
        }
        // Not being faster, we can't catch up, so the walker ahead is no obstacle. A slightly
        // faster pedestrian goes on to the cone test although it was just slowed.
        if (m <= s) return false;
      }
    } else {
      type = SIGHTED_ENTITY_TYPE_NPC;
    }
    return cosine >= 0.5f;
  }
  const Player* player = GetFirstPlayer();
  if (player != nullptr && entity == static_cast<const Framework::Entity*>(player)) {
    type = SIGHTED_ENTITY_TYPE_Player;
    return cosine >= 0.5f;
  }
  if (npc.EntityIsValidDoor(entity)) return false;
  type = SIGHTED_ENTITY_TYPE_Entity;
  // A narrower cone than for characters: about 45 degrees either side of the heading instead of
  // 60.
  if (cosine < 0.707f) return false;
  if (const auto* finder = Framework::Navigation::PathFinder::GetSingletonPtr()) {
    Framework::Entity* self = &npc;
    Framework::Navigation::PathfindingOptions options;
    options.exclude_list = &self;
    options.excludes = 1;
    options.max_dist = kPedestrianLookAhead;
    const ZwV3d me = npc.GetPosition();
    if (finder->CheckBlockers(me, entity->GetPosition(), nullptr, &options, me.y) != nullptr) return false;
  }
  return true;
}

// Returns false just when the entity is already too close to steer round. True covers the rest,
// including a null entity and the case where no collision is predicted and the offset stays as it
// is.
bool PedestrianStateMachine::TryToAvoidAnotherEntity(Framework::Entity* entity, float distance, float cosine,
                                                     float radius, bool isPedestrian) {
  if (entity == nullptr || m_pNPC == nullptr) return true;
  NPC& npc = *m_pNPC;
  float minimum = kPedestrianPersonalGap;
  if (isPedestrian) {
    const PedestrianStateMachine* other = PedestrianMachineOf(entity);
    // Another pedestrian may come closer than other entities: half the personal gap while it
    // moves, and no minimum when it is idle or has no machine.
    minimum = other == nullptr || other->m_MoveStatus == MOVE_STATUS_Idle ? 0.0f : 0.5f * kPedestrianPersonalGap;
    radius = kPedestrianRadius;
  } else if (cosine >= 0.0f) {
    // The more directly ahead, the more room is needed: 1.25 gaps at cosine 1, 0.75 at cosine 0.5.
    minimum = kPedestrianPersonalGap * (0.25f + cosine);
  }
  if (distance <= minimum) return false;
  const ZwV3d me = npc.GetPosition();
  const ZwV3d it = entity->GetPosition();
  ZwV3d ref;
  GetAdjustedRefPointPos(*this, ref);
  ZwV3d u{ref.x - me.x, ref.y - me.y, ref.z - me.z};
  const float len = std::sqrt(getSpeedSquared(u));
  const float speed = SpeedOf(npc);
  // Points our present speed at the reference point, since that is where the pedestrian is heading
  // even if it is still turning. A zero length would divide by zero, hence the zero vector.
  u = len > 0.0f ? ZwV3d{u.x / len * speed, u.y / len * speed, u.z / len * speed} : ZwV3d{0.0f, 0.0f, 0.0f};
  ZwV3d w;
  entity->GetVelocity(w);
  float t = 0.0f;
  if (CollideUtils::willTheseCollide(me, it, u, w, kPedestrianRadius, radius, &t) && t < 10.0f) {
    // Steers by where the entity will be at contact, not where it is now. If that spot lies to our
    // left, the right side is tried first.
    const ZwV3d p{it.x + w.x * t, it.y + w.y * t, it.z + w.z * t};
    const bool goLeft = !IsPositionToOurLeft(me, npc.GetMatrix()->at, p);
    const float lateral = GetPointFromCurrentGraphConnection(p, npc.m_GraphClient);
    const float o = ChooseAvoidOffset(lateral, goLeft, 0.25f + kPedestrianRadius + radius);
    // Takes a share of 1.5 / distance of the remaining change: half of it at 3 m, all of it at 1.5
    // m. Closer than that the share would exceed 1 and overshoot, so the offset is set directly.
    if (distance > 1.5f)
      m_Offset += 1.5f * (o - m_Offset) / distance;
    else
      m_Offset = o;
  }
  return true;
}

float PedestrianStateMachine::ChooseAvoidOffset(float lateral, bool goLeft, float clearance) {
  const float h = m_pNPC != nullptr ? m_pNPC->m_GraphClient.GetHalfWidth() : 0.0f;
  if (!(h >= kHalfWidthMin && h <= kHalfWidthMax)) return 0.0f;
  float o;
  if (goLeft) {
    o = lateral - clearance;
    if (o >= -h) {
      m_Flags &= ~kFlagPassPositive;
    } else {
      m_Flags |= kFlagPassPositive;
      o = lateral + clearance;
      if (o > h) o = lateral < 0.0f ? h : -h;
    }
  } else {
    o = lateral + clearance;
    if (o <= h) {
      m_Flags |= kFlagPassPositive;
    } else {
      m_Flags &= ~kFlagPassPositive;
      o = lateral - clearance;
      if (o < -h) o = lateral < 0.0f ? h : -h;
    }
  }
  if (o >= h) return 1.0f;
  if (o <= -h) return -1.0f;
  const float f = o / h;
  // A NaN lateral fails the comparisons above and ends up here, where it becomes the centre line
  // instead of spreading into m_Offset.
  if (std::isnan(f)) return 0.0f;
  return std::clamp(f, -1.0f, 1.0f);
}

// Both offsets are fractions of the half width h, while gap and limit are metres, hence other * h
// in the tests and gap / h in the targets. It prefers the side we are already on relative to the
// other, and returns false when neither side has room.
bool PedestrianStateMachine::AvoidByAdjustingOffset(float& offset, float other, float h, float distance,
                                                    PedestrianStateMachine& machine) {
  // A connection without a usable width leaves no side to take.
  if (!(h >= kHalfWidthMin && h <= kHalfWidthMax)) return false;
  NPC* npc = machine.m_pNPC;
  float limit = 4.25f;
  if (npc != nullptr && (npc->m_behaviorFlags[1] & kBehavior1NoAmbient) != 0) limit *= 1.5f;
  float gap = kPedestrianPersonalGap;
  int side = 0;  // +1 positive, -1 negative
  if (other <= offset) {
    if (other * h + kPedestrianPersonalGap < h) {
      side = 1;
    } else if (distance > limit) {
      // While the other is still far off, half the gap is accepted; nearer than the limit a full
      // gap is required.
      side = 1;
      gap = 0.5f * kPedestrianPersonalGap;
    }
  }
  if (side == 0) {
    gap = kPedestrianPersonalGap;
    if (other * h - kPedestrianPersonalGap > -h) {
      side = -1;
    } else if (distance > limit) {
      side = -1;
      gap = 0.5f * kPedestrianPersonalGap;
    } else if (other * h + kPedestrianPersonalGap < h) {
      // Crossing to the positive side is the last resort. It can succeed here just when the other
      // was on our positive side, as the same test has otherwise already failed above.
      side = 1;
    }
  }
  if (side < 0) {
    const float target = std::max(other - gap / h, -1.0f);
    // Moves the offset only if it falls short of the target; a pedestrian already further out
    // keeps its line.
    if (offset > target) offset = target;
    machine.m_Flags &= ~kFlagPassPositive;
  } else if (side > 0) {
    const float target = std::min(other + gap / h, 1.0f);
    if (offset < target) offset = target;
    machine.m_Flags |= kFlagPassPositive;
  }
  return side != 0;
}

bool PedestrianStateMachine::TryToAvoidAnotherPedestrian(NPC* other, float distance, float cosine) {
  // Too near to sidestep: carry on if the other is more than about 45 degrees off our heading,
  // otherwise report it as in the way.
  if (other == nullptr || distance <= kPedestrianPersonalGap) return cosine < 0.707f;
  if (m_pNPC == nullptr) return false;
  const GraphClient& ours = m_pNPC->m_GraphClient;
  const GraphClient& theirs = other->m_GraphClient;
  const auto* o1 = NodeOf(ours, GraphClient::PREVIOUS_NODE);
  const auto* o2 = NodeOf(ours, GraphClient::NEXT_NODE);
  if (o1 == nullptr || o2 == nullptr) return false;
  const auto* t1 = NodeOf(theirs, GraphClient::PREVIOUS_NODE);
  const auto* t2 = NodeOf(theirs, GraphClient::NEXT_NODE);
  const auto* o3 = NodeOf(ours, GraphClient::FUTURE_NODE);
  const auto* t3 = NodeOf(theirs, GraphClient::FUTURE_NODE);
  const bool sameWay = t1 == o1 && t2 == o2;
  // Oncoming also covers pedestrians on neighbouring connections, each about to enter the one the
  // other is leaving: our previous node is their future node and the reverse.
  const bool oncoming = (t1 == o2 && t2 == o1) || (o3 != nullptr && t3 != nullptr && o1 == t3 && o3 == t1);
  if (!sameWay && !oncoming) return TryToAvoidAnotherEntity(other, distance, cosine, kPedestrianRadius, true);
  // The position tests come first because CheckForInteraction draws a random number and sets
  // timers. A successful pairing returns false, so CheckForObstacles reports the partner as an
  // obstacle.
  if (oncoming && TravelledAndLeft(ours, 3.0f) && TravelledAndLeft(theirs, 3.0f) && CheckForInteraction(other))
    return false;
  PedestrianStateMachine* machine = FindPedestrianMachine(*other);
  if (machine == nullptr) return false;
  // Offsets are relative to each pedestrian's own direction, so an oncoming one's is mirrored: its
  // 0.4 lies at -0.4 on our side.
  const bool ok = AvoidByAdjustingOffset(m_Offset, oncoming ? -machine->m_Offset : machine->m_Offset,
                                         ours.GetHalfWidth(), distance, *this);
  if (ok && oncoming && (m_pNPC->m_behaviorFlags[1] & kBehavior1NoAmbient) == 0 && distance < 1.0f &&
      cosine < 0.866f && machine->GetCurrentStateIndex() == GetCurrentStateIndex() &&
      (m_pNPC->m_PXDflags.mFlags & kPXDFemale) == 0 && TravelledAndLeft(ours, 4.0f) && !IsInCrossWalk(*this) &&
      Now() > m_ambientPairedTimer && PXD::RealRand() < m_pNPC->m_avoidProbability) {
    m_Flags |= kFlagPlayPass;
    m_ambientPairedTimer = Now() + 10.0f;
  }
  return ok;
}

// Blocked means within reach and nearly straight ahead. moreRoom adds 1.5 m to the reach, so the
// same obstacle blocks from farther away.
bool PedestrianStateMachine::AreWeBlocked(bool moreRoom) {
  Framework::Entity* entity = nullptr;
  float distance = 0.0f, radius = 0.0f, cosine = 1.0f;
  if (!CheckForObstacles(entity, distance, radius, cosine)) return false;
  if (entity == nullptr) return true;
  // Resolving the stoppage may affect the entity, so it is held through a SafePtr and checked
  // again before its type is asked for.
  SafePtr<Framework::Entity> blocker(entity);
  CheckForAndResolveStoppage(entity);
  if (blocker.Get() == nullptr) return false;
  const float reach = kPedestrianRadius + radius + (moreRoom ? 1.5f : 0.0f);
  // Living obstacles must be within about 23 degrees of the heading to block, others within about
  // 46.
  const float cone = AsSentient(entity) != nullptr ? 0.92f : 0.7f;
  return distance < reach && cosine > cone;
}

void PedestrianStateMachine::CheckForAndResolveStoppage(Framework::Entity* entity) {
  PedestrianStateMachine* machine = PedestrianMachineOf(entity);
  if (machine == nullptr) return;
  NPC* partner = machine->GetPairedAmbientNPC();
  // If the blocker is paired with us, the scene is our own and must go on; a pair with someone
  // else is ended to clear the way.
  if (partner == nullptr || partner == m_pNPC) return;
  machine->m_Flags &= ~kFlagPaired;
  machine->InformAmbientPartnerToFinish();
}

// A negative timer is switched off. The call that takes it below zero returns true once, and later
// calls do nothing until it is set again: 0.05 with steps of 0.02 fires on the third call.
bool PedestrianStateMachine::CheckBlockTimeout(float dt) {
  if (m_BlockedTimer < 0.0f) return false;
  m_BlockedTimer -= dt;
  if (m_BlockedTimer >= 0.0f) return false;
  ReverseDirection(*this, dt);
  // The offset is measured across the heading, so its sign is turned over along with the
  // direction.
  m_Offset = -m_Offset;
  return true;
}

// With reset false this is a plain query; with reset true it also clears the timer and turns the
// pedestrian round.
bool PedestrianStateMachine::_IsStuck(bool reset) {
  if (!(m_StuckTimer > kStuckAfter)) return false;
  if (reset) {
    m_StuckTimer = 0.0f;
    ReverseDirection(*this, Time::g_simFrameTimeInSec);
    m_Offset = -m_Offset;
  }
  return true;
}

void PedestrianStateMachine::PlayBlockedAnim() {
  if (m_pNPC == nullptr) return;
  Framework::Entity* entity = nullptr;
  float distance = 0.0f, radius = 0.0f, cosine = 1.0f;
  const bool blocked = CheckForObstacles(entity, distance, radius, cosine);
  const Player* player = GetFirstPlayer();
  // A stuck proxy, which has no entity, counts as blocked by something other than the player. When
  // the player is the obstacle, or nothing is, the idle animation plays.
  const bool byOther = blocked && (player == nullptr || entity != static_cast<const Framework::Entity*>(player));
  // One chance in eight of idling even then.
  if (byOther && (static_cast<std::uint32_t>(ZpRandom()) & 0x70000u) != 0x70000u) {
    PlayAmbientAnimOnce();
    return;
  }
  PlayAnim(static_cast<int>(m_pNPC->GetIdleAnim()), true, false, false, 1.0f);
}

// --- paired scenes ---

bool PedestrianStateMachine::CheckForInteraction(NPC* other) {
  if (m_pNPC == nullptr || other == nullptr || (m_pNPC->m_behaviorFlags[1] & kBehavior1NoAmbient) != 0) return false;
  PedestrianStateMachine* machine = FindPedestrianMachine(*other);
  if (machine == nullptr) return false;
  const float now = Now();
  if (!(now > m_ambientPairedTimer) || !(now > machine->m_ambientPairedTimer)) return false;
  // The random draw comes after the cheap position and pairing tests, so it is not spent on pairs
  // that couldn't play anyway. The partner must be within about 25 degrees of our heading.
  const bool pairs = TravelledAndLeft(m_pNPC->m_GraphClient, 4.0f) && GetPairedAmbientNPC() == nullptr &&
                     machine->GetPairedAmbientNPC() == nullptr &&
                     PXD::RealRand() < m_pNPC->m_pairedAmbientAnimProbability && !IsInCrossWalk(*this) &&
                     !IsInCrossWalk(*machine) && m_pNPC->GetCosAngleToPosition(other->GetPosition()) > 0.906f;
  if (!pairs) {
    // Failing any of these conditions costs 10 seconds, which keeps the draw from being repeated
    // on each check until it succeeds. The early returns above leave the timer alone.
    m_ambientPairedTimer = now + 10.0f;
    return false;
  }
  // Both machines must point at each other, since UpdatePairedAnim and CheckForAndResolveStoppage
  // work from either end.
  SetPairedAmbientNPC(other);
  machine->SetPairedAmbientNPC(m_pNPC);
  m_ambientPairedTimer = now + 30.0f;
  return true;
}

void PedestrianStateMachine::UpdatePairedAnim() {
  NPC* partner = m_pPairedPedestrianNPC.Get();
  if (partner == nullptr || m_pNPC == nullptr) return;
  const Player* player = GetFirstPlayer();
  // While this player flag is set the pair is kept, but its scene neither starts nor is dropped.
  if (player != nullptr && (player->m_behaviorFlags[1] & kPlayerBehavior1InF2F) != 0) return;
  PedestrianStateMachine* machine = FindPedestrianMachine(*partner);
  if (machine == nullptr) {
    m_pPairedPedestrianNPC = nullptr;
    return;
  }
  const ZwV3d a = m_pNPC->GetPosition(), b = partner->GetPosition();
  const float d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
  // Squared distances: the scene starts within 2 m and the pair is dropped beyond 50 m; in between
  // it waits. The flag is set on both machines, so whichever updates first starts the scene for
  // both and the other doesn't start it again.
  if (d2 < 4.0f && (m_Flags & kFlagPaired) == 0 && OkToAmbientPaired() && machine->OkToAmbientPaired()) {
    for (PedestrianStateMachine* m : {this, machine}) {
      m->m_Interrupt = INTERRUPT_PAIRED_AMBIENT;
      m->m_Flags |= kFlagPaired;
    }
  } else if (d2 > 2500.0f) {
    machine->m_pPairedPedestrianNPC = nullptr;
    m_pPairedPedestrianNPC = nullptr;
  }
}

}  // namespace TULM::Modules
