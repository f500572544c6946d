/*
 * Moves a character to a target position: straight there when the way is clear, otherwise over a
 * navigation graph path, steering round dynamic blockers and strafing if asked to. A state table
 * sends messages, whose handlers search, pick the seek point and move the character, and runs
 * transition tests that read the results. The two sides meet in shared members: the seek target,
 * the path index, the current blocker and the move status, where a repath value makes the moving
 * states leave. Searches and paths belong to the path finder and have to be released to it, which
 * happens before a new search, on leaving the search state and in the destructor. Free helpers
 * choose the strafe direction and its animation from the angle between travel and the look-at
 * target.
 */
#include "modules/npc/state_machines/follow_path_state_machine.h"

#include <cmath>

#include "engine/core/random.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/npc/npc.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/path_finding_cast.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "physics/character_proxy.h"

namespace TULM::Modules {

namespace {

using Framework::Navigation::DynamicBlocker;
using Framework::Navigation::Graph;
using Framework::Navigation::PathfindingOptions;
using PathFinder = Framework::Navigation::PathFinder;
using StateMachineSys::StateMachineManager;
using F = FollowPathStateMachine;

constexpr float kPi = 3.14159265f;
// Held for the machine's whole life: the constructor sets it and the destructor clears it.
constexpr int kBehaviorFollowing = 56;
constexpr std::uint32_t kCharStrafeForbidden = 0x20000000;
constexpr std::uint32_t kPXDPlayerTrace = 0x4000;
// Material masks for the pathing traces. The constructor decides once which of the two the graph
// client uses.
constexpr unsigned int kPlayerMaterials = 0x00010001;
constexpr unsigned int kNPCMaterials = 0x00020001;
// Either bit is enough, because RunsScriptedSequence tests the masked value against zero.
constexpr std::uint32_t kSequenceTargetFlagsScripted = 0x1 | 0x8;
const ZwV3d kUp{0.0f, 1.0f, 0.0f};

// Rows come from GetStrafeAnim's folding of the gun anim type, columns from the direction value.
// In row 0, columns 4 and 6 repeat column 2 and columns 5 and 7 repeat column 3, which fits
// GetStrafeMoveDirection giving no diagonals for the types that land there.
constexpr std::uint32_t kStrafeAnims[3][8] = {
    {0x34A18722, 0xC2C53150, 0x96049790, 0xD4C8D673, 0x96049790, 0xD4C8D673, 0x96049790, 0xD4C8D673},
    {0x5E358A5F, 0xF2830149, 0x72A895C7, 0x1F5B65FC, 0xDC9F3D59, 0x80F1A4E4, 0x6A086043, 0x70BB3C7A},
    {0xC99BB45F, 0x0292A7D4, 0xE0A6C0F8, 0x5C19070B, 0xCEB6EBC7, 0x1CE28FFC, 0x4BD82A92, 0x26DC03F1},
};
// Indexed by combat anim type and smooth strafe direction. Row 3 differs from row 0 in its first
// column alone.
constexpr std::uint32_t kSmoothStrafeAnims[5][5] = {
    {0xCD15B392, 0xEA408B5A, 0x8353D529, 0x3BF7F28A, 0x06A639F9},
    {0xC4405102, 0xE1A9278E, 0x024645F5, 0xBAEA6356, 0xB51BFC2D},
    {0xDEC19ABB, 0x56E92FCD, 0xE5474D76, 0x9DEB6AD7, 0x99DDD4EC},
    {0x54141790, 0xEA408B5A, 0x8353D529, 0x3BF7F28A, 0x06A639F9},
    {0x63F48098, 0xDCB835C3, 0xD92FC500, 0x91D3E261, 0x179D3FE2},
};

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Scale(const ZwV3d& a, float s) { return ZwV3d{a.x * s, a.y * s, a.z * s}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const ZwV3d& a) { return std::sqrt(Dot(a, a)); }
// A zero vector comes back as zero instead of dividing by zero, so directions between coincident
// points are zero and their dot products are 0.
ZwV3d Normalise(const ZwV3d& a) {
  const float l = Length(a);
  return l > 0.0f ? Scale(a, 1.0f / l) : ZwV3d{0.0f, 0.0f, 0.0f};
}
// The horizontal unit direction from a to b.
ZwV3d FlatDir(const ZwV3d& a, const ZwV3d& b) { return Normalise(ZwV3d{b.x - a.x, 0.0f, b.z - a.z}); }
// Squared and without height. Callers compare it with a squared limit or take the root themselves.
float FlatDistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return dx * dx + dz * dz;
}
ZwV3d Lifted(const ZwV3d& p, float h) { return ZwV3d{p.x, p.y + h, p.z}; }
float Speed(const Framework::Entity& e) {
  ZwV3d v;
  e.GetVelocity(v);
  return Length(v);
}
// A positive angle turns +z towards +x: (0, 0, 1) turned by pi/2 gives (1, 0, 0).
ZwV3d RotateY(const ZwV3d& v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return ZwV3d{v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}
// The nearest point on segment a-b to p.
ZwV3d ClosestOnSegment(const ZwV3d& p, const ZwV3d& a, const ZwV3d& b) {
  const ZwV3d ab = Sub(b, a);
  const float len2 = Dot(ab, ab);
  // A segment of no length gives t = 0 and so returns a. Otherwise t is the projection along a-b,
  // clamped to its ends: on a segment from 0 to 10, a point at 15 gives 1.5, clamped to 1, which
  // is b.
  float t = len2 > 0.0f ? Dot(Sub(p, a), ab) / len2 : 0.0f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return Add(a, Scale(ab, t));
}

// On a null node `out` is left as it was, so callers put their fallback value in it first.
bool NodePos(const Framework::Navigation::NodeHandle& h, ZwV3d& out) {
  const Graph::Node* n = h.GetNode();
  if (n == nullptr) return false;
  out = n->GetPos();
  return true;
}

// The nearest node to `target` the character's proxy can reach, within 15.
Framework::Navigation::NodeHandle NearestReachableNode(const Havok::CharacterProxy* proxy,
                                                       const ZwV3d& target) {
  // The visitor limit is a squared distance. The handle returned may be empty, which
  // SearchForPathToPos checks for before it starts a search.
  Framework::Navigation::CanReachNodeVisitor visitor(proxy);
  Graph::VisitNearestNodesForAllGraphs(target, visitor,
                                       Framework::Navigation::CanReachNodeVisitor::c_maxNodeDisSq);
  return visitor.GetNearestNode();
}

bool RunsScriptedSequence(const Sentient* s) {
  return s != nullptr && (s->m_scriptedSequenceTargetFlags.mFlags & kSequenceTargetFlagsScripted) != 0;
}

// One change between neighbouring strafe directions. `rotation` is the angle midway between the
// two directions, and `rotation` plus `preRotation` equals the full angle of `to`: right to
// forward right has 3/8 pi and -1/8 pi, which add up to pi/4. Keep that sum when editing an entry.
struct TurnStep {
  StrafeMoveDirType from, to;
  float rotation, preRotation;
};
constexpr float k8 = kPi / 8.0f;
// Holds both ways of the eight neighbouring pairs. A pair that is not listed, such as forward to
// back or an unchanged direction, keeps the full angle in StrafeMoveUpdate.
constexpr TurnStep kTurnSteps[] = {
    {STRAFEMOVEDIR_FORWARD, STRAFEMOVEDIR_FORWARD_RIGHT, k8, k8},
    {STRAFEMOVEDIR_FORWARD, STRAFEMOVEDIR_FORWARD_LEFT, -k8, -k8},
    {STRAFEMOVEDIR_BACK, STRAFEMOVEDIR_BACK_RIGHT, 7 * k8, -k8},
    {STRAFEMOVEDIR_BACK, STRAFEMOVEDIR_BACK_LEFT, -7 * k8, k8},
    {STRAFEMOVEDIR_LEFT, STRAFEMOVEDIR_FORWARD_LEFT, -3 * k8, k8},
    {STRAFEMOVEDIR_LEFT, STRAFEMOVEDIR_BACK_LEFT, -5 * k8, -k8},
    {STRAFEMOVEDIR_RIGHT, STRAFEMOVEDIR_FORWARD_RIGHT, 3 * k8, -k8},
    {STRAFEMOVEDIR_RIGHT, STRAFEMOVEDIR_BACK_RIGHT, 5 * k8, k8},
    {STRAFEMOVEDIR_FORWARD_LEFT, STRAFEMOVEDIR_LEFT, -3 * k8, -k8},
    {STRAFEMOVEDIR_FORWARD_LEFT, STRAFEMOVEDIR_FORWARD, -k8, k8},
    {STRAFEMOVEDIR_FORWARD_RIGHT, STRAFEMOVEDIR_FORWARD, k8, -k8},
    {STRAFEMOVEDIR_FORWARD_RIGHT, STRAFEMOVEDIR_RIGHT, 3 * k8, k8},
    {STRAFEMOVEDIR_BACK_LEFT, STRAFEMOVEDIR_LEFT, -5 * k8, k8},
    {STRAFEMOVEDIR_BACK_LEFT, STRAFEMOVEDIR_BACK, -7 * k8, -k8},
    {STRAFEMOVEDIR_BACK_RIGHT, STRAFEMOVEDIR_BACK, 7 * k8, k8},
    {STRAFEMOVEDIR_BACK_RIGHT, STRAFEMOVEDIR_RIGHT, 5 * k8, -k8},
};

// The fourth float of both points is dropped, as the cast takes three-component positions.
bool PathingTrace(const Framework::Navigation::GraphClient&, float (&from)[4], float (&to)[4],
                  unsigned int materials) {
  return PathFindingCast(ZwV3d{from[0], from[1], from[2]}, ZwV3d{to[0], to[1], to[2]}, F::kCastLayers,
                         materials, nullptr, 0, true);
}

}  // namespace

std::uint32_t GetStrafeAnim(const Framework::Entity*, std::uint32_t gunAnimType, StrafeMoveDirType dir) {
  // Types 2 and 3 share row 2, and types above 3 fall back to row 0, so the index stays inside the
  // three rows. A direction at or past STRAFEMOVEDIR_LAST uses the forward column.
  const std::uint32_t row = gunAnimType > 3 ? 0 : (gunAnimType >= 2 ? 2 : gunAnimType);
  return dir < STRAFEMOVEDIR_LAST ? kStrafeAnims[row][dir] : kStrafeAnims[row][STRAFEMOVEDIR_FORWARD];
}

std::uint32_t GetSmoothStrafeAnim(const Framework::Entity*, std::uint32_t combatAnimType,
                                  SmoothStrafeDirType dir) {
  // Out-of-range types use row 0 and out-of-range directions the SMOOTHSTRAFEDIR_NONE column, so
  // neither index can leave the table.
  const std::uint32_t row = combatAnimType > 4 ? 0 : combatAnimType;
  return dir < SMOOTHSTRAFENUM_DIRS ? kSmoothStrafeAnims[row][dir]
                                    : kSmoothStrafeAnims[row][SMOOTHSTRAFEDIR_NONE];
}

StrafeMoveDirType GetStrafeMoveDirection(const Framework::Entity* entity, std::uint32_t gunAnimType,
                                         const Framework::Entity* lookAt, const ZwV3d& target, float& angle,
                                         StrafeMoveDirType lastDir) {
  // Returns without writing `angle`, so the caller has to initialise it.
  if (lookAt == nullptr || entity == nullptr) return STRAFEMOVEDIR_FORWARD;
  const ZwV3d p = entity->GetPosition();
  // m is the way to travel and f the way to look, both flattened. Their dot product is the cosine
  // of the angle between them, and the sign of `side` tells right from left.
  const ZwV3d m = FlatDir(p, target);
  const ZwV3d f = FlatDir(p, lookAt->GetPosition());
  const ZwV3d r = Normalise(Cross(f, kUp));
  const float side = Dot(r, m), ahead = Dot(f, m);
  const bool diagonals = gunAnimType >= 1 && gunAnimType <= 3;
  // The border between sideways and diagonally back is normally 112.5 degrees (cosine -0.3827).
  // After strafing right it moves out to about 125 degrees, and after back right in to about 102,
  // so a character near the border keeps its direction instead of flickering between two
  // animations.
  float threshold = -0.38268343f;
  if (lastDir == STRAFEMOVEDIR_RIGHT) threshold = -0.57f;
  if (lastDir == STRAFEMOVEDIR_BACK_RIGHT) threshold = -0.2f;
  // A side of exactly zero counts as left.
  const bool right = side > 0.0f;
  // With diagonals there are eight sectors of 45 degrees, without them four of 90. For ahead = 0.8
  // and side = 0.6 (about 37 degrees), a type with diagonals fails 0.9239, passes 0.3827 and gets
  // forward right with pi/4, while a type without them passes 0.707 and gets forward with 0.
  if (ahead > 0.9238795f || (!diagonals && ahead > 0.707f)) {
    angle = 0.0f;
    return STRAFEMOVEDIR_FORWARD;
  }
  if (diagonals && ahead > 0.38268343f) {
    angle = right ? kPi / 4.0f : -kPi / 4.0f;
    return right ? STRAFEMOVEDIR_FORWARD_RIGHT : STRAFEMOVEDIR_FORWARD_LEFT;
  }
  // Without diagonals the -0.707 limit decides, because it lies below every value `threshold` can
  // take.
  if (ahead > threshold || (!diagonals && ahead > -0.707f)) {
    angle = right ? kPi / 2.0f : -kPi / 2.0f;
    return right ? STRAFEMOVEDIR_RIGHT : STRAFEMOVEDIR_LEFT;
  }
  if (diagonals && ahead > -0.9238795f) {
    angle = right ? 3.0f * kPi / 4.0f : -3.0f * kPi / 4.0f;
    return right ? STRAFEMOVEDIR_BACK_RIGHT : STRAFEMOVEDIR_BACK_LEFT;
  }
  angle = kPi;
  return STRAFEMOVEDIR_BACK;
}

SmoothStrafeDirType GetSmoothStrafeDir(const Framework::Entity* entity, const Framework::Entity* lookAt,
                                       const ZwV3d& target) {
  // NONE is returned for a missing entity alone; with both present one of the four quadrants is
  // picked.
  if (lookAt == nullptr || entity == nullptr) return SMOOTHSTRAFEDIR_NONE;
  const ZwV3d p = entity->GetPosition();
  const ZwV3d m = FlatDir(p, target);
  const ZwV3d f = FlatDir(p, lookAt->GetPosition());
  const ZwV3d r = Normalise(Cross(f, kUp));
  const float side = Dot(r, m), ahead = Dot(f, m);
  // Exactly sideways (ahead = 0) falls to the back pair, and a side of zero to the left.
  if (ahead > 0.0f) return side > 0.0f ? SMOOTHSTRAFEDIR_FRONT_RIGHT : SMOOTHSTRAFEDIR_FRONT_LEFT;
  return side > 0.0f ? SMOOTHSTRAFEDIR_BACK_RIGHT : SMOOTHSTRAFEDIR_BACK_LEFT;
}

// Tells whether the point lies between the two edges of a corridor running from a to b, whose half
// width is radiusA at one end and radiusB at the other. The test is made in the plane across `up`,
// which has to be a unit vector. `point` is taken by value because it is flattened in place.
bool WithinLineRadius(ZwV3d point, const ZwV3d& a, const ZwV3d& b, float radiusA, float radiusB,
                      const ZwV3d& up) {
  // Written as negated comparisons so that a NaN radius is turned down along with zero and
  // negative ones.
  if (!(radiusA > 0.0f) || !(radiusB > 0.0f)) return false;
  const ZwV3d d = Normalise(Sub(a, b));
  const ZwV3d flat = Sub(d, Scale(up, Dot(d, up)));
  // A segment of no length or one parallel to `up` has no sideways direction, so there is no
  // corridor to test.
  if (Dot(flat, flat) <= 0.0f) return false;
  point = Sub(point, Scale(up, Dot(point, up)));
  // Not normalised again: on a slope its length is the horizontal share of d, so the corridor gets
  // narrower the steeper the segment is.
  const ZwV3d s = Cross(d, up);
  const ZwV3d a1 = Add(a, Scale(s, radiusA)), b1 = Add(b, Scale(s, radiusB));
  const ZwV3d a2 = Sub(a, Scale(s, radiusA)), b2 = Sub(b, Scale(s, radiusB));
  // The segments are taken in the same plane as the point.
  auto flatten = [&](ZwV3d v) { return Sub(v, Scale(up, Dot(v, up))); };
  // Vectors from the point to each edge point in opposite directions when it lies between them.
  // With edges at x = -1 and 1, a point at x = 0.5 gives 0.5 and -1.5, a negative product and so
  // inside. At x = 2 it gives -1 and -3, which is positive and outside. A point right on an edge
  // gives 0 and is outside too.
  const ZwV3d n1 = Sub(ClosestOnSegment(point, flatten(a1), flatten(b1)), point);
  const ZwV3d n2 = Sub(ClosestOnSegment(point, flatten(a2), flatten(b2)), point);
  return Dot(n1, n2) < 0.0f;
}

// Installed for the player and for NPCs carrying kPXDPlayerTrace; other characters get the NPC
// version below. The two differ in the material mask alone.
bool PlayerPathingTraceCallback(const Framework::Navigation::GraphClient& client, float (&from)[4],
                                float (&to)[4]) {
  return PathingTrace(client, from, to, kPlayerMaterials);
}

bool NPCPathingTraceCallback(const Framework::Navigation::GraphClient& client, float (&from)[4],
                             float (&to)[4]) {
  return PathingTrace(client, from, to, kNPCMaterials);
}

// --- construction ---

FollowPathStateMachine::FollowPathStateMachine(std::uint32_t tableId,
                                               StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  // Null when the animated object is no Sentient, which is why the methods below check it again
  // before use.
  m_pSentient = Framework::_QueryInterface<Sentient>(GetAnimated(), Sentient::kInterfaceId);
  m_fStrafeAnimSpeed = 0.875f + 0.25f * PXD::RealRand();
  // Picks the side on which blockers are passed first. ModTargetPoint flips it when that side
  // turns out to be obstructed.
  m_goLeft = static_cast<double>(ZpRandom()) / 2147483648.0 > 0.5 ? 1 : 0;
  if (m_pSentient == nullptr) return;
  // Points into the sentient and is not owned, so it must not be used after the sentient is gone.
  m_pProxy = &m_pSentient->m_characterProxy;
  m_pSentient->SetBehaviorFlag(kBehaviorFollowing, true);
  const NPC* npc = Framework::_QueryInterface<NPC>(m_pSentient, NPC::kInterfaceId);
  const bool player = Framework::_QueryInterface<Player>(m_pSentient, Player::kInterfaceId) != nullptr;
  // Decided once here; changing the NPC's flag later does not affect a running machine.
  if (player || (npc != nullptr && (npc->m_PXDflags.mFlags & kPXDPlayerTrace) != 0))
    m_pathSMFlags |= kFlagPlayerTrace;
  if (m_pSentient->IsHiredCrew()) m_pathSMFlags |= kFlagHiredCrew;
  m_pSentient->m_GraphClient.m_PathingTraceCallback =
      (m_pathSMFlags & kFlagPlayerTrace) != 0 ? &PlayerPathingTraceCallback : &NPCPathingTraceCallback;
}

FollowPathStateMachine::~FollowPathStateMachine() {
  // The machine can end in any state, so a search still running and a path still held are both
  // handed back here. The finder is fetched anew because the singleton may be missing.
  if (PathFinder* finder = PathFinder::GetSingletonPtr()) {
    if (m_pSearch != nullptr) finder->ReleaseSearch(m_pSearch);
    if (m_pPath.Get() != nullptr) finder->ReleasePath(m_pPath.Get());
  }
  m_pSearch = nullptr;
  if (m_pSentient == nullptr) return;
  m_pSentient->SetBehaviorFlag(kBehaviorFollowing, false);
  // Undoes the crew run speed that MoveUpdate may have played the run animation with.
  if ((m_pathSMFlags & kFlagHiredCrew) != 0) m_pSentient->SetAnimSpeed(1.0f);
  // Covers a machine destroyed in a state that had locked the tracking on entry.
  if (IsStrafing()) {
    m_pSentient->UnlockHeadFromHeadTracking();
    m_pSentient->UnlockTorsoFromHeadTracking();
  }
  m_pSentient->EndHorTargetBend();
}

StateMachineSys::StateMachine* FollowPathStateMachine::S_FollowPathStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new FollowPathStateMachine(tableId, params);
}

void FollowPathStateMachine::SetStrafeWhilePathing(bool on) {
  // A forbidden character that asks for strafing does not just keep its old setting: the flag is
  // cleared.
  const bool forbidden =
      m_pSentient != nullptr && (m_pSentient->m_characterFlags.mFlags & kCharStrafeForbidden) != 0;
  if (on && !forbidden) {
    m_pathSMFlags |= kFlagStrafe;
  } else {
    m_pathSMFlags &= ~kFlagStrafe;
  }
}

// --- the table ---

bool FollowPathStateMachine::BuildFollowPathToPositionTable() {
  // Returns true when the table exists already as well as when it is newly registered, and false
  // when the manager or a state is missing.
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // Built each time the level services open: a second level keeps the first.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* toStartOrient = b.AddState("toStartGraphOrient", -1);
  Framework::SMBuilderState* clearStrafe = b.AddState("clearStrafeAndReorient", -1);
  Framework::SMBuilderState* toStart = b.AddState("toStartGraph", -1);
  Framework::SMBuilderState* findPath = b.AddState("findPath", -1);
  Framework::SMBuilderState* follow = b.AddState("followGraphClient", -1);
  Framework::SMBuilderState* idle = b.AddState("followGraphIdle", -1);
  Framework::SMBuilderState* seek = b.AddState("seekToTarget", -1);
  Framework::SMBuilderState* seekOrient = b.AddState("seekToTargetOrient", -1);
  Framework::SMBuilderState* waitGeo = b.AddState("waitGeo", -1);
  Framework::SMBuilderState* noPath = b.AddState("noPathDone", -1);
  Framework::SMBuilderState* done = b.AddState("done", -1);
  // The wiring below dereferences these pointers without further checks.
  for (auto* s : {init, toStartOrient, clearStrafe, toStart, findPath, follow, idle, seek, seekOrient,
                  waitGeo, noPath, done})
    if (s == nullptr) return false;

  // The start and the retry point: waiting for ground and the repath pause both come back here, so
  // the direct way is tried again before a new search. The unconditional transition has to stay
  // last, as it holds whenever the others do.
  init->AddTransition("noPathDone", kTestMovementBlocked);
  init->AddTransition("seekToTargetOrient", kTestStraightWay);
  init->AddTransition("findPath", kTestAlways);

  // The first node is chosen here and again on entering toStartGraph, so the start index follows
  // from where the character stands after turning.
  toStartOrient->AddEnterMessage(kMsgSeekFirstNode);
  toStartOrient->AddUpdateMessage(kMsgTurnToSeek);
  toStartOrient->AddTransition("toStartGraph", kTestFacingShortPath);
  toStartOrient->AddTransition("noPathDone", kTestNodesGone);
  toStartOrient->AddTransition("followGraphClient", kTestFacingSeek);
  // Turning may take 0.75 at most; a character that still does not face the seek point then gives
  // up.
  toStartOrient->AddFloatTransition("noPathDone", StateMachineSys::kTestTimeInStateAbove, 0.75f, 0);

  // Passes straight through. With the strafe flag cleared, the facing tests in the next state no
  // longer succeed at once, so the character really turns before it moves.
  clearStrafe->AddEnterMessage(kMsgStopStrafing);
  clearStrafe->AddTransition("toStartGraphOrient", StateMachineSys::kTestAlways);

  toStart->AddEnterMessage(kMsgSeekFirstNode);
  toStart->AddEnterMessage(kMsgLockTracking);
  toStart->AddUpdateMessage(kMsgSeekUpdate);
  toStart->AddExitMessage(kMsgUnlockTracking);
  toStart->AddTransition("noPathDone", kTestMovementBlocked);
  toStart->AddTransition("noPathDone", kTestNodesGone);
  // A repath on the way to the first node pauses and searches again like
  // the other moving states do.
  toStart->AddTransition("followGraphIdle", kTestRepathPause);
  toStart->AddTransition("noPathDone", kTestRepath);
  // Comes before the plain reached test, which also holds in this case, so that a path of fewer
  // than two nodes with a clear way ahead goes directly to the target.
  toStart->AddTransition("seekToTarget", kTestShortPathDoneClear);
  toStart->AddTransition("followGraphClient", kTestReachedSeekPoint);

  findPath->AddEnterMessage(kMsgSearch);
  findPath->AddUpdateMessage(kMsgProcessSearch);
  // Frees the search however the state is left, including when movement gets blocked before it has
  // finished.
  findPath->AddExitMessage(kMsgReleaseSearch);
  findPath->AddTransition("toStartGraphOrient", kTestPathFound);
  // An empty path satisfies the no-path test below as well, so this has to be listed ahead of it
  // for the character to try the direct way.
  findPath->AddTransition("seekToTarget", kTestEmptyPathClear);
  findPath->AddTransition("noPathDone", kTestNoPath);
  findPath->AddTransition("noPathDone", kTestMovementBlocked);

  // Places the graph client's reference point before the first update message moves the character
  // after it.
  follow->AddEnterMessage(kMsgInitRefPoint);
  follow->AddEnterMessage(kMsgLockTracking);
  follow->AddUpdateMessage(kMsgFollowUpdate);
  follow->AddExitMessage(kMsgUnlockTracking);
  // While strafing, the general blocked test below holds too. Listed first, this one lets the
  // character drop the strafe and carry on instead of giving up.
  follow->AddTransition("clearStrafeAndReorient", kTestBlockedWhileStrafing);
  follow->AddTransition("noPathDone", kTestMovementBlocked);
  follow->AddTransition("waitGeo", kTestNoSupport);
  // The same repath status satisfies both this test and kTestRepath below. The pausing one must
  // come first, or the pause flag would have no effect.
  follow->AddTransition("followGraphIdle", kTestRepathPause);
  follow->AddTransition("noPathDone", kTestPathUnusable);
  follow->AddTransition("noPathDone", kTestRepath);
  follow->AddTransition("seekToTarget", kTestNearPathEnd);

  // Pauses for a second and starts over, or ends the machine when the done-after-pause flag is set
  // or the character has paused three times without getting anywhere.
  idle->AddEnterMessage(kMsgIdlePause);
  idle->AddTransition("init", kTestIdleOver);
  idle->AddTransition("done", kTestEndAfterPause);

  seek->AddEnterMessage(kMsgSeekTarget);
  seek->AddEnterMessage(kMsgLockTracking);
  seek->AddUpdateMessage(kMsgSeekUpdate);
  seek->AddExitMessage(kMsgUnlockTracking);
  seek->AddTransition("noPathDone", kTestMovementBlocked);
  seek->AddTransition("waitGeo", kTestNoSupport);
  seek->AddTransition("followGraphIdle", kTestRepathPause);
  seek->AddTransition("noPathDone", kTestRepath);
  seek->AddTransition("done", kTestReachedSeek);

  seekOrient->AddEnterMessage(kMsgSeekTarget);
  seekOrient->AddUpdateMessage(kMsgTurnToSeek);
  seekOrient->AddTransition("noPathDone", kTestMovementBlocked);
  seekOrient->AddTransition("seekToTarget", kTestFacingSeek);
  seekOrient->AddFloatTransition("noPathDone", StateMachineSys::kTestTimeInStateAbove, 0.75f, 0);
  seekOrient->AddTransition("done", kTestReachedSeek);

  // Starts over from init because the character may stand somewhere else once it has ground under
  // it again.
  waitGeo->AddEnterMessage(kMsgWaitGeo);
  waitGeo->AddTransition("init", kTestSupport);

  // Needs no transitions: the give-up message sends the interrupt and then terminates the machine
  // itself.
  noPath->AddEnterMessage(kMsgGiveUp);

  // Has to run ahead of the terminate message, so that the interrupt goes out while the machine is
  // still running.
  done->AddEnterMessage(kMsgCheckBlockerAtEnd);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_FollowPathStateMachine_FactoryFn, "FollowPathStateMachine");
}

// --- searching ---

void FollowPathStateMachine::SearchForPathToPos() {
  PathFinder* finder = PathFinder::GetSingletonPtr();
  // Everything from the previous attempt is dropped first, so a failure further down leaves
  // neither a stale path nor a leaked search.
  m_curPathIndex = 0;
  if (finder != nullptr) {
    if (m_pSearch != nullptr) finder->ReleaseSearch(m_pSearch);
    if (m_pPath.Get() != nullptr) finder->ReleasePath(m_pPath.Get());
  }
  m_pSearch = nullptr;
  m_pPath = nullptr;
  if (m_pSentient == nullptr || finder == nullptr) return;
  m_startNode = m_pSentient->GetNearestPathingNode();
  m_endNode = NearestReachableNode(m_pProxy, m_finalTargetPos);
  // Without a node at both ends no search is begun, and both the search and the path stay null.
  if (!m_startNode || !m_endNode) return;
  m_pSearch = finder->BeginSearch(m_startNode, m_endNode, 0, (m_pathSMFlags & kFlagHiredCrew) != 0 ? 10 : 6);
  // A search can be complete as soon as it is begun. Collecting its result here lets the
  // kMsgSearch handler see at once whether it failed.
  if (m_pSearch != nullptr && m_pSearch->IsComplete()) ProcessPathSearch();
}

void FollowPathStateMachine::ProcessPathSearch() {
  PathFinder* finder = PathFinder::GetSingletonPtr();
  // Sent on every update of the findPath state; it does nothing until the search has completed.
  if (finder == nullptr || m_pSearch == nullptr || !m_pSearch->IsComplete()) return;
  if (m_pPath.Get() != nullptr) finder->ReleasePath(m_pPath.Get());
  m_pPath = nullptr;
  // When no path was found m_pPath stays null, which is what kTestNoPath looks for.
  if (m_pSearch->FoundPath()) {
    m_pPath = finder->GetPath(m_pSearch);
    if (PathFinder::Path* path = m_pPath.Get(); path != nullptr && m_pSentient != nullptr)
      path->Relax(m_pSentient->GetPosition(), m_finalTargetPos, m_pProxy);
  }
  // The path has to be fetched before this, since it is obtained through the search.
  finder->ReleaseSearch(m_pSearch);
  m_pSearch = nullptr;
}

std::uint32_t FollowPathStateMachine::GetPathStartIdx() const {
  const PathFinder::Path* path = m_pPath.Get();
  // The answer is 0 or 1: it skips the first node when the character is already past it, so that
  // it does not run back to the start of the path.
  if (path == nullptr || path->GetNodeCount() <= 1 || m_pSentient == nullptr) return 0;
  const NodeHandle& h0 = path->GetNode(0);
  const NodeHandle& h1 = path->GetNode(1);
  if (h0 == h1) return 0;
  const Graph::Node* n0 = h0.GetNode();
  const Graph::Node* n1 = h1.GetNode();
  if (n0 == nullptr || n1 == nullptr) return 0;
  const ZwV3d p = m_pSentient->GetPosition();
  const ZwV3d a = n0->GetPos(), b = n1->GetPos();
  // Negative when the character is beyond a in the direction of b. With a at 0 and b at 10, a
  // character at 3 gives 10 * -3 = -30 and goes on to the next check, while one at -2 gives 20 and
  // starts at node 0.
  if (!(Dot(Sub(b, a), Sub(a, p)) < 0.0f)) return 0;
  // Being past the first node is not enough: the character must also be inside the corridor
  // between the nodes or able to reach the second one directly.
  if (WithinLineRadius(p, a, b, n0->m_fRadius.get(), n1->m_fRadius.get(), kUp) ||
      (m_pProxy != nullptr && m_pProxy->CanReach(b)))
    return 1;
  return 0;
}

bool FollowPathStateMachine::PathNodesValid() const {
  if (!m_startNode || !m_endNode) return false;
  const PathFinder::Path* path = m_pPath.Get();
  // No path counts as valid as long as both end handles hold. With a path, one node that has gone
  // makes the whole of it unusable.
  if (path == nullptr) return true;
  for (std::uint32_t i = 0; i < path->GetNodeCount(); ++i)
    if (path->GetNode(i).GetNode() == nullptr) return false;
  return true;
}

// --- moving ---

Framework::Navigation::PathfindingOptions FollowPathStateMachine::Options(
    Framework::Entity** excludes) const {
  PathfindingOptions options;
  // The options keep a pointer to the caller's array, so the array must live as long as they are
  // used. The character excludes itself, or it would count as an obstacle on its own way. Without
  // a sentient the count is 0.
  excludes[0] = m_pSentient;
  options.exclude_list = excludes;
  options.excludes = m_pSentient != nullptr ? 1 : 0;
  options.max_dist = 100000.0f;
  return options;
}

void FollowPathStateMachine::InitRefPoint(float) {
  if (m_pSentient == nullptr) return;
  GraphClient& client = m_pSentient->m_GraphClient;
  const ZwV3d p = m_pSentient->GetPosition();
  // Falls back to the character's own position. The direction is then zero and the reference point
  // starts where the character stands.
  ZwV3d node = p;
  if (PathFinder::Path* path = m_pPath.Get(); path != nullptr && m_curPathIndex < path->GetNodeCount())
    NodePos(path->GetNode(m_curPathIndex), node);
  ZwV3d dir = Normalise(Sub(node, p));
  // The reference point starts half a unit ahead towards the current node, giving the character
  // something to follow from the first frame.
  ZwV3d ref = Add(p, Scale(dir, 0.5f));
  client.m_Flags &= ~GraphClient::kFlagStopped;
  client.SetPositionToPath(m_pPath.Get(), m_curPathIndex, &ref, &dir, false);
  client.SetMaxTurnDistance(1.0f, 0.0f);
  // From here on the seek target is the final position and no longer the first node.
  m_seekTarget = m_finalTargetPos;
}

// For callers that do not need to know whether the reference point stopped.
void FollowPathStateMachine::UpdateRefPoint(float dt, ZwV3d& target) { UpdateRefPointStops(dt, target); }

bool FollowPathStateMachine::UpdateRefPointStops(float dt, ZwV3d& target) {
  // Returns true when the caller must not move the character this frame, which includes having no
  // character.
  if (m_pSentient == nullptr) return true;
  GraphClient& client = m_pSentient->m_GraphClient;
  client.GetPosition(target);
  const ZwV3d p = m_pSentient->GetPosition();
  const float d = std::sqrt(FlatDistSq(p, target));
  const float v = Speed(*m_pSentient);
  // The point has stopped and this frame's step would carry the character past it. At speed 4 and
  // dt 0.05 the step is 0.2, so a distance of 0.15 asks for a new search. The flag is cleared so
  // that it does not trigger again.
  if ((client.m_Flags & GraphClient::kFlagStopped) != 0 && d < v * dt) {
    client.m_Flags &= ~GraphClient::kFlagStopped;
    m_graphClientMoveStatus = GraphClient::STATUS__REPATH;
    return true;
  }
  // Keeps the point ahead of a character that is catching up: at speed 4 and dt 0.05, within 0.7
  // of the point, the client is given 4.5.
  client.m_Speed = d < v * dt + 0.5f ? v + 0.5f : -1.0f;
  Framework::Entity* excludes[1];
  PathfindingOptions options = Options(excludes);
  m_graphClientMoveStatus = client.UpdatePosition(dt, nullptr, true, true, &options);
  // kTestNearPathEnd compares this index with the last node, so it has to follow the client's.
  if (client.m_PathIndex != m_curPathIndex) m_curPathIndex = client.m_PathIndex;
  return false;
}

bool FollowPathStateMachine::ModTargetPoint(ZwV3d& target, const ZwV3d& goal, float dt, bool& blocked) {
  // Returns true when `target` is a detour round a blocker and false when it is the goal itself.
  // `blocked` becomes true only if neither side of the blocker is passable, and `target` is filled
  // in even then.
  blocked = false;
  PathFinder* finder = PathFinder::GetSingletonPtr();
  if (m_pSentient == nullptr || finder == nullptr) {
    m_pBlocker = nullptr;
    target = goal;
    return false;
  }
  const ZwV3d p = m_pSentient->GetPosition();
  Framework::Entity* excludes[1];
  PathfindingOptions options = Options(excludes);
  ZwV2d start{p.x, p.z}, end{goal.x, goal.z};
  DynamicBlocker* blocker = finder->CheckBlockers(start, end, nullptr, &options, p.y);
  // Kept for later: ReachedTarget widens its limit by this blocker, and the final state checks
  // whether the target lies inside it.
  m_pBlocker = blocker;
  if (blocker == nullptr) {
    target = goal;
    return false;
  }
  const unsigned int materials = m_pSentient->m_detailedFilterInfo.m_materialFlagMask;
  const ZwV3d from = Lifted(p, 0.25f);
  // This frame's step plus 0.6: at speed 4 and dt 0.05 the probe goes 0.8 along the detour.
  const float reach = dt * Speed(*m_pSentient) + 0.6f;
  // Works out the detour on the current side and casts twice, from the character to the probe
  // point and from there to the goal. A hit on either makes the side obstructed. It reads m_goLeft
  // anew on each call, so flipping that member tries the other side.
  auto detourAndProbe = [&](ZwV3d& detour, ZwV3d& probe) {
    const ZwV2d e = finder->ModEndPoint(start, end, *blocker, &options, 0, m_goLeft != 0, false);
    detour = ZwV3d{e.x, blocker->m_fHeight + 0.25f, e.y};
    probe = Add(from, Scale(FlatDir(from, detour), reach));
    return PathFindingCast(from, probe, kCastLayers, materials, nullptr, 0, true) ||
           PathFindingCast(probe, Lifted(goal, 0.25f), kCastLayers, materials, nullptr, 0, true);
  };
  ZwV3d detour, probe;
  if (detourAndProbe(detour, probe)) {
    // The flip is kept in the member, so the next frame begins with the side that worked.
    m_goLeft = m_goLeft != 0 ? 0 : 1;
    if (detourAndProbe(detour, probe)) blocked = true;
  }
  target = detour;
  return true;
}

void FollowPathStateMachine::SeekUpdate(float dt) {
  if (m_pSentient == nullptr) return;
  // Squared, like m_closestDistance. Zero in that member means no distance has been recorded yet.
  const float s = m_pSentient->DistanceToPositionSq(m_seekTarget);
  if (m_closestDistance == 0.0f || m_closestDistance > s) {
    m_closestDistance = s;
    // Getting nearer than before counts as progress and restarts the stuck timer.
    m_timeStuckByBlocker = 0.0f;
  }
  ZwV3d target;
  bool blocked = false;
  if (ModTargetPoint(target, m_seekTarget, dt, blocked)) {
    m_timeStuckByBlocker += dt;
  } else {
    // With no blocker in the way both values start afresh, so time lost at one blocker is not
    // carried over to the next.
    m_closestDistance = 0.0f;
    m_timeStuckByBlocker = 0.0f;
  }
  // Gives up on the detour when both sides are obstructed, or after more than 3 seconds round a
  // blocker without getting closer. The character is not moved; the table's repath tests pick up
  // the status.
  if (blocked || m_timeStuckByBlocker > 3.0f) {
    m_graphClientMoveStatus = GraphClient::STATUS__REPATH;
    return;
  }
  MoveTowards(dt, target);
}

void FollowPathStateMachine::MoveTowards(float dt, const ZwV3d& target) {
  if (IsStrafing()) {
    // Gun anim types 0 and 1 turn the body to the look-at target and blend; the others use the
    // directional strafe with a rotated body.
    if (m_gunAnimType == 0 || m_gunAnimType == 1) {
      SmoothStrafeMoveUpdate(dt, target);
    } else {
      StrafeMoveUpdate(dt, target);
    }
  } else {
    MoveUpdate(dt, target);
  }
}

void FollowPathStateMachine::MoveUpdate(float dt, const ZwV3d& target) {
  if (m_pSentient == nullptr) return;
  SetSSPosture(SSEQ_IS_RUN_ANIM_CROUCHED);
  float speed = 1.0f;
  if ((m_pathSMFlags & kFlagHiredCrew) != 0) {
    if (const CombatNPC* crew = Framework::_QueryInterface<CombatNPC>(m_pSentient, CombatNPC::kInterfaceId))
      speed = crew->GetCrewRunSpeed(m_runAnim);
  }
  PlayAnim(static_cast<int>(m_runAnim), true, false, false, speed);
  // Within 0.01 of the target (0.0001 squared) the direction means little, so the heading is left
  // alone.
  if (FlatDistSq(m_pSentient->GetPosition(), target) > 0.0001f)
    m_pSentient->TurnToPosition(target, m_turnRate * dt);
  m_pSentient->ApplyGameMovement();
}

void FollowPathStateMachine::StrafeMoveUpdate(float, const ZwV3d& target) {
  Framework::Entity* lookAt = m_pLookAtTarget.Get();
  if (m_pSentient == nullptr || lookAt == nullptr) return;
  // Starts from the current angle because GetStrafeMoveDirection does not write it in every case.
  float angle = m_curStrafeAngle;
  const StrafeMoveDirType dir =
      GetStrafeMoveDirection(m_pSentient, m_gunAnimType, lookAt, target, angle, m_lastStrafeDir);
  const std::uint32_t anim = GetStrafeAnim(m_pSentient, m_gunAnimType, dir);
  // The first strafe frame takes over the angle straight away, so the comparison below sees no
  // change and does not reset the bend.
  if ((m_pathSMFlags & kFlagFirstStrafe) != 0) {
    m_pathSMFlags &= ~kFlagFirstStrafe;
    m_curStrafeAngle = angle;
  }
  // Playing the animation again on each frame would restart it.
  if (m_pSentient->GetCurrentState() != static_cast<int>(anim))
    PlayAnim(static_cast<int>(anim), true, false, false, 1.0f);
  ZwV3d facing = FlatDir(m_pSentient->GetPosition(), lookAt->GetPosition());
  const int activeType = m_pSentient->GetActiveGunAnimType();
  // Must come before m_curStrafeAngle is overwritten on the next line.
  if (activeType != 1 && angle != m_curStrafeAngle) m_pSentient->ResetHorTargetBend();
  m_curStrafeAngle = angle;
  float rotation = angle;
  if (activeType == 1) {
    // On a change to a neighbouring direction the body takes the midway rotation for this frame
    // and the facing is shifted by the remainder. The next frame has equal directions, finds no
    // entry and uses the full angle.
    for (const TurnStep& step : kTurnSteps) {
      if (step.from == m_lastStrafeDir && step.to == dir) {
        rotation = step.rotation;
        facing = RotateY(facing, step.preRotation);
        break;
      }
    }
  }
  // The heading is set outright before rotating, so the rotation does not add up from frame to
  // frame.
  m_pSentient->SetHeadingToDirection(facing);
  m_pSentient->Rotate(kUp, rotation);
  m_pSentient->ApplyGameMovement();
  // Updated last, since both the direction choice and the turn steps above need the previous
  // value.
  m_lastStrafeDir = dir;
}

void FollowPathStateMachine::SmoothStrafeMoveUpdate(float dt, const ZwV3d& target) {
  Framework::Entity* lookAt = m_pLookAtTarget.Get();
  if (m_pSentient == nullptr || lookAt == nullptr) return;
  // 12.566371 is 4 pi, so up to two full turns a second: at dt 0.05 about 0.63 radians.
  m_pSentient->TurnToTarget(*lookAt, 12.566371f * dt);
  if (NPC* npc = Framework::_QueryInterface<NPC>(m_pSentient, NPC::kInterfaceId)) {
    const ZwMatrix* m = m_pSentient->GetMatrix();
    const ZwV3d forward = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
    // The absolute cosine between travel and facing: 1 when moving straight ahead or straight
    // back, 0 when moving sideways.
    npc->m_WQTVariables.m_StrafeBlend =
        std::fabs(Dot(Normalise(Sub(target, m_pSentient->GetPosition())), forward));
  }
  const SmoothStrafeDirType dir = GetSmoothStrafeDir(m_pSentient, lookAt, target);
  const std::uint32_t anim = GetSmoothStrafeAnim(m_pSentient, m_combatAnimType, dir);
  if (m_pSentient->GetCurrentState() != static_cast<int>(anim))
    PlayAnim(static_cast<int>(anim), true, false, false, m_fStrafeAnimSpeed);
  SmoothStrafeAimGun();
  m_pSentient->ApplyGameMovement();
}

void FollowPathStateMachine::SmoothStrafeAimGun() {
  NPC* npc = Framework::_QueryInterface<NPC>(m_pSentient, NPC::kInterfaceId);
  // The aim is left untouched unless the NPC has its item drawn and an active gun.
  if (npc == nullptr || !npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn) || npc->GetActiveGun() == nullptr)
    return;
  npc->m_WQTVariables.m_isAimCircumferenceEnabled = 1;
  ZwV3d shoulder = npc->GetPosition();
  npc->GetWorldBonePos(shoulder, npc->m_rightShoulderInfo);
  const ZwV3d d = Sub(npc->m_AimPos, shoulder);
  const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
  const ZwMatrix* m = npc->GetMatrix();
  const ZwV3d forward = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  // The difference of two headings can leave the range of a half turn, so the loops below bring it
  // into (-pi, pi]. A target at 170 degrees and a forward of -170 give 340, which becomes -20, the
  // short way round.
  float yaw = std::atan2(d.x, d.z) - std::atan2(forward.x, forward.z);
  while (yaw > kPi) yaw -= 2.0f * kPi;
  while (yaw <= -kPi) yaw += 2.0f * kPi;
  npc->m_WQTVariables.m_AimPitchRadians = std::atan2(d.y, horizontal);
  npc->m_WQTVariables.m_AimYawRadians = yaw;
  // Has to follow the pitch and yaw assignments, which are its input.
  npc->m_WQTVariables.ConvertAimVariables();
}

void FollowPathStateMachine::SetSSPosture(ScriptedSeqCrouchCtrlFlags flag) {
  // Outside a scripted sequence the posture is not touched.
  if (!RunsScriptedSequence(m_pSentient)) return;
  const ScriptedSequence* seq = m_pSentient->GetScriptedSequence();
  if (seq == nullptr) return;
  m_pSentient->SetPosture(seq->IsCrouchingAnim(flag) ? 4 : 0);
}

bool FollowPathStateMachine::ReachedTarget(const ZwV3d& point) const {
  if (m_pSentient == nullptr) return false;
  float threshold = m_fDesiredProximity;
  if (const DynamicBlocker* blocker = m_pBlocker.Get();
      blocker != nullptr && blocker->Contains(ZwV2d{point.x, point.z}))
    threshold = 2.0f * blocker->m_fRadius;
  // Height is ignored. The comparison is strict, so a desired proximity of 0 could not be met.
  return std::sqrt(FlatDistSq(m_pSentient->GetPosition(), point)) < threshold;
}

bool FollowPathStateMachine::FacingTarget(const ZwV3d& point, float dt) const {
  if (m_pSentient == nullptr) return false;
  const float a = m_turnRate * dt;
  // The character faces the point when the remaining angle is smaller than one frame's turn. Past
  // pi the cosine would rise again and the comparison below would go wrong, but such a turn covers
  // any heading anyway.
  if (std::fabs(a) > kPi) return true;
  return m_pSentient->GetCosAngleToPosition(point) > std::cos(a);
}

bool FollowPathStateMachine::CollisionBetweenUsAndPoint(const ZwV3d& point) const {
  // True means something is in the way; without a character the way counts as clear. Both ends are
  // lifted by the same kLift.
  if (m_pSentient == nullptr) return false;
  return PathFindingCast(Lifted(m_pSentient->GetPosition(), kLift), Lifted(point, kLift), kCastLayers,
                         m_pSentient->m_detailedFilterInfo.m_materialFlagMask, nullptr, 0, true);
}

// --- messages and tests ---

bool FollowPathStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                std::uint32_t actorFlags, std::uint32_t messageId,
                                                const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgSearch: {
      SearchForPathToPos();
      SetSSPosture(SSEQ_IS_WAIT_ANIM_CROUCHED);
      const PathFinder::Path* path = m_pPath.Get();
      // A search that failed at once leaves this state right away, so the idle animation is not
      // started for it.
      const bool failed = IsPathSearchComplete() && (path == nullptr || path->GetNodeCount() == 0);
      if (!failed) PlayAnim(static_cast<int>(m_idleAnim), true, true, false, 1.0f);
      return true;
    }
    case kMsgProcessSearch:
      ProcessPathSearch();
      return true;
    case kMsgReleaseSearch:
      if (m_pSearch != nullptr) {
        if (PathFinder* finder = PathFinder::GetSingletonPtr()) finder->ReleaseSearch(m_pSearch);
      }
      m_pSearch = nullptr;
      return true;
    case kMsgSeekTarget:
      m_pathSMFlags |= kFlagSeekSet;
      m_seekTarget = m_finalTargetPos;
      return true;
    case kMsgSeekUpdate:
      SeekUpdate(dt);
      return true;
    case kMsgFollowUpdate: {
      ZwV3d target;
      if (m_pSentient == nullptr) return true;
      m_pSentient->m_GraphClient.GetPosition(target);
      // A reference point that reached the path's end asks for a new search
      // and moves nothing this frame.
      if (UpdateRefPointStops(dt, target)) return true;
      MoveTowards(dt, target);
      return true;
    }
    case kMsgInitRefPoint:
      InitRefPoint(dt);
      // The idle pause measures from here whether following the path got the character anywhere.
      if (m_pSentient != nullptr) m_lastPos = m_pSentient->GetPosition();
      return true;
    case kMsgGiveUp:
      // Sent before terminating, so whoever listens learns why the machine ended.
      SendInterrupt(kInterruptNoPath);
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, StateMachineSys::kMsgTerminate,
                                                     data);
    case kMsgSeekFirstNode:
      if (const PathFinder::Path* path = m_pPath.Get()) {
        m_pathSMFlags |= kFlagSeekSet;
        m_firstPathIndex = GetPathStartIdx();
        m_curPathIndex = m_firstPathIndex;
        // An empty path or a vanished node keeps the earlier seek target.
        if (m_curPathIndex < path->GetNodeCount()) NodePos(path->GetNode(m_curPathIndex), m_seekTarget);
      }
      return true;
    case kMsgIdlePause: {
      // Clears the repath status, which would otherwise send the machine back here as soon as it
      // moves again.
      m_graphClientMoveStatus = GraphClient::STATUS__NOT_MOVED;
      PlayAnim(static_cast<int>(kAnimIdlePause), true, true, false, 1.0f);
      m_startNode.Clear();
      m_endNode.Clear();
      if (m_pSentient == nullptr) return true;
      const ZwV3d p = m_pSentient->GetPosition();
      // A pause less than one unit from the last recorded position counts as no progress. Three of
      // those in a row bring m_idleCount to 3 and kTestEndAfterPause ends the machine; real
      // movement sets the count back to 0.
      if (m_pSentient->DistanceToPositionSq(m_lastPos) < 1.0f) {
        m_lastPos = p;
        ++m_idleCount;
      } else {
        m_idleCount = 0;
      }
      return true;
    }
    case kMsgTurnToSeek:
      if (m_pSentient != nullptr) m_pSentient->TurnToPosition(m_seekTarget, m_turnRate * dt);
      return true;
    case kMsgWaitGeo:
      SetSSPosture(SSEQ_IS_WAIT_ANIM_CROUCHED);
      PlayAnim(static_cast<int>(m_idleAnim), true, true, false, 1.0f);
      return true;
    case kMsgUnlockTracking:
      if (IsStrafing() && m_pSentient != nullptr) {
        m_pSentient->UnlockTorsoFromHeadTracking();
        m_pSentient->UnlockHeadFromHeadTracking();
      }
      return true;
    case kMsgLockTracking:
      if (IsStrafing() && m_pSentient != nullptr) {
        // Gun anim type 1 gets no bend; StrafeMoveUpdate uses the turn steps for it instead.
        if (m_pSentient->GetActiveGunAnimType() != 1) m_pSentient->StartHorTargetBend();
        m_pSentient->LockTorsoFromHeadTracking();
        m_pSentient->LockHeadFromHeadTracking();
      }
      return true;
    case kMsgCheckBlockerAtEnd: {
      const DynamicBlocker* blocker = m_pBlocker.Get();
      // Tells listeners that the character stopped short because the target itself lies inside the
      // blocker, the case in which ReachedTarget accepts a wider distance.
      if (blocker != nullptr && m_pSentient != nullptr &&
          std::sqrt(FlatDistSq(m_pSentient->GetPosition(), m_finalTargetPos)) < 2.0f * blocker->m_fRadius &&
          blocker->Contains(ZwV2d{m_finalTargetPos.x, m_finalTargetPos.z}))
        SendInterrupt(kInterruptTargetInBlocker);
      return true;
    }
    case kMsgStopStrafing:
      m_pathSMFlags &= ~kFlagStrafe;
      // Records when strafing was dropped, on the sentient, so the time outlives this machine.
      if (m_pSentient != nullptr) m_pSentient->m_lastStrafeForbidTime = Time::g_simTimeElapsedMSec;
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool FollowPathStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                             std::uint32_t transitionId,
                                             const StateMachineSys::TransitionData* data) {
  const PathFinder::Path* path = m_pPath.Get();
  switch (transitionId) {
    case kTestPathFound:
      return IsPathSearchComplete() && path != nullptr && path->GetNodeCount() >= 1;
    case kTestNearPathEnd: {
      if (m_pSentient == nullptr) return false;
      // Any of three signs counts as near the end: a dead end, the last node's index or a stopped
      // reference point. The final position must then also be reachable.
      bool near = m_graphClientMoveStatus == GraphClient::STATUS__HIT_DEAD_END;
      if (path != nullptr && path->GetNodeCount() > 0 && m_curPathIndex == path->GetNodeCount() - 1)
        near = true;
      GraphClient& client = m_pSentient->m_GraphClient;
      if ((client.m_Flags & GraphClient::kFlagStopped) != 0) {
        // This test has a side effect: it uses up the stopped flag, even if the target then proves
        // unreachable.
        client.m_Flags &= ~GraphClient::kFlagStopped;
        near = true;
      }
      return near && m_pProxy != nullptr && m_pProxy->CanReach(m_finalTargetPos, kCastLayers);
    }
    case kTestStraightWay: {
      if (m_pSentient == nullptr) return false;
      ZwV3d ignored;
      bool blocked = false;
      // Called for its `blocked` result, but it also updates m_pBlocker and may flip the side to
      // pass on.
      ModTargetPoint(ignored, m_finalTargetPos, dt, blocked);
      // A height difference above 1 goes through a path search even when nothing stands in
      // between.
      return std::fabs(m_finalTargetPos.y - m_pSentient->GetPosition().y) <= 1.0f && !blocked &&
             m_pProxy != nullptr && m_pProxy->CanReach(m_finalTargetPos, kCastLayers);
    }
    case kTestAlways:
      return true;
    case kTestNoPath:
      return IsPathSearchComplete() && (path == nullptr || path->GetNodeCount() == 0);
    case kTestEmptyPathClear:
      return IsPathSearchComplete() && path != nullptr && path->GetNodeCount() == 0 &&
             !CollisionBetweenUsAndPoint(m_finalTargetPos);
    case kTestReachedSeek:
    case kTestReachedSeekPoint:
      return ReachedTarget(m_seekTarget);
    case kTestFacingShortPath:
      // A strafing character need not face its way of travel, so the strafe flag stands in for the
      // facing check here and in kTestFacingSeek.
      return ((m_pathSMFlags & kFlagStrafe) != 0 || FacingTarget(m_seekTarget, dt)) && path != nullptr &&
             path->GetNodeCount() < 2;
    case kTestShortPathDoneClear:
      return ReachedTarget(m_seekTarget) && path != nullptr && path->GetNodeCount() < 2 &&
             !CollisionBetweenUsAndPoint(m_finalTargetPos);
    case kTestPathUnusable:
      return !PathNodesValid();
    case kTestRepathPause:
      return m_graphClientMoveStatus == GraphClient::STATUS__REPATH &&
             (m_pathSMFlags & kFlagPauseOnRepath) != 0;
    case kTestIdleOver:
      return GetTimeInCurrentState() > 1.0f;
    case kTestRepath:
      // Holds with or without the pause flag, so the table has to list the pausing test ahead of
      // it.
      return m_graphClientMoveStatus == GraphClient::STATUS__REPATH;
    case kTestFacingSeek:
      return (m_pathSMFlags & kFlagStrafe) != 0 || FacingTarget(m_seekTarget, dt);
    case kTestEndAfterPause:
      return (m_pathSMFlags & kFlagDoneAfterPause) != 0 || m_idleCount >= 3;
    case kTestNoSupport:
      return m_pProxy != nullptr && m_pProxy->IsNotSupported(0.3f);
    case kTestSupport:
      // The opposite of the test above, except that a missing proxy counts as supported, so the
      // machine cannot wait for ground forever.
      return m_pProxy == nullptr || !m_pProxy->IsNotSupported(0.3f);
    case kTestNodesGone:
      return !m_startNode || !m_endNode || m_startNode.GetNode() == nullptr;
    case kTestMovementBlocked:
      return m_pSentient != nullptr &&
             (m_pSentient->m_characterFlags.mFlags & NPC::kCharMovementBlocked) != 0;
    case kTestBlockedWhileStrafing:
      return m_pSentient != nullptr &&
             (m_pSentient->m_characterFlags.mFlags & NPC::kCharMovementBlocked) != 0 &&
             (m_pathSMFlags & kFlagStrafe) != 0;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
