/*
 * Keeps lists of the things a player can target and, for one TargetingInfo at a time, picks, holds
 * and drops a lock. FillPositionAndAngles writes the view frame and the rule flags that Update
 * reads, so it has to run first. Update then either culls, scores, sorts and ray-tests the
 * candidates, or follows the present lock with its pip and visibility tests. Scores run downward:
 * the lowest wins and a negative one rejects the candidate. The culled list is scratch space of
 * the manager, rebuilt for every selection pass.
 */
#include "modules/weapons/targeting_manager.h"

#include "modules/weapons/pip_targeting_parameters.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/matrix.h"
#include "foundation/math/matrix.h"
#include "foundation/report.h"
#include "framework/core/camera_manager.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/render.h"
#include "framework/toolkits/collision.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/destructible/destructible.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/player/contextmovement/player_wall_cover_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_aim_log.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

// Added to a character's score by subtype, armament, aggression and posture. The entries stay 0
// until tuning, which stores them negated, so that a larger tuning value makes a better target.
float g_TargetingScoreModifersNPC[TARGET_NPCSUBTYPE_MAX][TARGET_NPCARMAMENT_MAX][TARGET_NPCAGGRESSION_MAX]
                                 [TARGET_NPCPOSTURE_MAX] = {};
float g_TargetingScoreModiferPipVehicle = 0.0f;
float g_TargetingScoreModiferTypicalVehicle = 0.0f;
float g_TargetingScoreModiferVantorre = 0.0f;
float g_TargetingScoreModiferDestructible = 0.0f;
// Unlike the modifiers above, this one is stored with its own sign and subtracted from the score.
float g_TargetingFreeAimScoreModifierNonVantorreNPC = 0.0f;
float g_TargetingFreeAimAngularScoreScale = 0.0f;
float g_TargetingFreeAimAngularThreshold = 0.0f;

const TargetingManager::TM_CallbackBlock TargetingManager::s_defaultCallbackBlock{};
namespace {
// A pressure point of the built-in configurations.
constexpr PressurePoint Point(const char* bone, std::uint32_t priority, std::uint32_t timeout, float speed) {
  PressurePoint p;
  p.boneName = bone;
  p.snapRadius = 0.12f;
  p.gravityWellRadius = 0.25f;
  p.gravity = 0.0f;
  p.moveSpeed = speed;
  p.priority = priority;
  p.postSnapTimeout = timeout;
  return p;
}
}  // namespace

// Entry 0 has no points and serves as the fallback, entry 1 names bones of a character and entry 2
// doors and wheels of a car. UpdatePip reads just the first numPips points. Where priorities are
// equal, as in entry 2, the earlier point keeps its place.
const PipConfigParameters gTargetingPipConfigParameters[kNumPipConfigs] = {
    {0.4f, 0.4f, 0, Point(nullptr, 0, 1, 1.0f), {}},
    {0.4f,
     0.4f,
     7,
     Point(nullptr, 0, 0, 1.0f),
     {Point("JO_eye_L", 100, 100, 1.0f), Point("JO_shoulder_L", 90, 100, 1.0f), Point("JO_shoulder_R", 80, 100, 1.0f),
      Point("JO_knee_L", 70, 100, 1.0f), Point("JO_knee_R", 60, 100, 1.0f), Point("JO_lumbar", 50, 1, 1.0f),
      Point("JO_pelvis", 40, 1, 1.0f), PressurePoint{}}},
    {0.5f,
     0.5f,
     6,
     Point(nullptr, 0, 0, 2.0f),
     {Point("JO_door_RL", 100, 100, 2.0f), Point("JO_door_RR", 100, 100, 2.0f), Point("BP_Wheel_FL", 100, 100, 2.0f),
      Point("BP_Wheel_FR", 100, 100, 2.0f), Point("BP_Wheel_RL", 100, 100, 2.0f), Point("BP_Wheel_RR", 100, 100, 2.0f),
      PressurePoint{}, PressurePoint{}}},
};
const PipConfigParameters& TargetingManager::s_defaultPipConfig = gTargetingPipConfigParameters[0];
TargetingManager::ThreatScoringParams TargetingManager::s_threatScoringParams{};

namespace {

constexpr float kDegToRad = 3.14159265f / 180.0f;
// Serves as "no distance limit" for a query and as the starting extreme when bones are measured.
constexpr float kFltMax = 3.4028235e38f;
// Init adds 3 to this, which makes a pool of 512 nodes.
constexpr std::uint32_t kDefaultExtraNodes = 509;
constexpr std::uint32_t kDefaultCulledTargets = 64;
// Seen this long ago still counts as seen.
constexpr std::uint32_t kVisibilityGraceMs = 150;
// Once this many rays were cast in an update, CanSeeTarget no longer grants a candidate three
// tries.
constexpr std::uint32_t kMaxRaysForRetries = 6;
// One step of the penalty for a recently held target. It exceeds the base score, so when cycling
// such a target normally falls behind the fresh ones.
constexpr float kRecentTargetPenalty = 35.0f;
// Just enough to keep the present lock ahead of an equal rival, which stops the choice from
// flickering between two targets.
constexpr float kLockedBonus = 0.01f;
// Alignment, threat and tuning are subtracted from the score while a negative score means
// rejection, so the base leaves them room.
constexpr float kBaseScore = 31.0f;
// The player's behaviour flags that targeting reads: the free-aim
// behaviour, wall cover, the two item-use states in which a held weapon
// already counts (drawing it, switching to it) and the aim mode (rail
// shooting: the stick does not steer the choice and only threats count).
constexpr int kBehaviorFreeAimFlag = 55;
constexpr int kBehaviorWallCover = 16;
constexpr int kBehaviorRevealingItem = 27;
constexpr int kBehaviorSwitchingItem = 29;
constexpr int kBehaviorAimMode = 41;
// The last face-to-face partner stays the best target this long after the
// talk ended.
constexpr std::uint32_t kLastF2FGraceMs = 750;
// A character the player let go of stays a target this long while his
// violence keeps passive characters out.
constexpr std::uint32_t kReleasedGrabbeeMs = 30000;

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Len(const ZwV3d& a) { return std::sqrt(Dot(a, a)); }
ZwV3d Scale(const ZwV3d& a, float s) { return ZwV3d{a.x * s, a.y * s, a.z * s}; }
ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
// A zero vector stays zero, so later dot products with it give 0 instead of NaN.
ZwV3d Normalise(const ZwV3d& a) {
  const float l = Len(a);
  return l > 0.0f ? Scale(a, 1.0f / l) : ZwV3d{0.0f, 0.0f, 0.0f};
}
// `a` without its part along the unit axis `n`.
// A pressure point's bone for a log line.
const char* BoneLabel(const PressurePoint& point) { return point.boneName != nullptr ? point.boneName : "?"; }
ZwV3d Without(const ZwV3d& a, const ZwV3d& n) { return Sub(a, Scale(n, Dot(a, n))); }

// Steps the index 0, 1, 2 and back to 0. CanSeeTarget takes the return to 0 as the sign that the
// round of tries is over.
void NPCVisPoint(TargetingManager::TargetInfo& info, ZwV3d& point) {
  TM_ModifyTargetVisPointCallbackFn_NPC(info.pTarget.Get(), point);
  info.visPointIndex = static_cast<std::uint8_t>(info.visPointIndex >= 2 ? 0 : info.visPointIndex + 1);
}

const TargetingManager::TM_CallbackBlock s_sentientCallbackBlock{
    TM_ModifyTargetValidPointCallbackFn_NPC, TargetingManager::ModifyTargetScoreCallbackFn_NPC, NPCVisPoint,
    TM_ModifyTargetAimPointCallbackFn_NPC};

// The null entries leave the entity's own position as validity, visibility and aim point. The
// address of this block also marks an entry as a destructible for GetNumDestructibleTargets.
const TargetingManager::TM_CallbackBlock g_DestructibleTMCallbackBlock{
    nullptr, TargetingManager::ModifyTargetScoreCallbackFn_Destructible, nullptr, nullptr};

}  // namespace

// The angles are half angles in radians, since IsValidTarget compares against their cosine; a half
// angle of 180 degrees therefore passes everything. Flags 1 asks for a target ahead, 3 accepts
// ahead or behind. A lose-lock time of -1 becomes 4294967295 ms when read as unsigned, so such a
// lock does not run out.
const TargetingManager::TargetingManagerModeParameters
    TargetingManager::gTargetingModeParameters[TARGETING_MODE_MAX_VALUE] = {
        {TARGET_TYPE_SHOOTABLE, 100.0f, 60.0f * kDegToRad, 45.0f * kDegToRad, 3000, TMMP_SCORING_AHEAD_OF_EYE, 1,
         nullptr},
        {TARGET_TYPE_SHOOTABLE, 2.0f, 180.0f * kDegToRad, 180.0f * kDegToRad, -1, TMMP_SCORING_DISTANCE_PLUS_AHEAD, 3,
         nullptr},
        {TARGET_TYPE_VEHICLE, 2.5f, 30.0f * kDegToRad, 180.0f * kDegToRad, 0, TMMP_SCORING_AHEAD_OF_EYE, 1, nullptr},
        {TARGET_TYPE_DOOR, 2.5f, 60.0f * kDegToRad, 180.0f * kDegToRad, 0, TMMP_SCORING_AHEAD_OF_EYE, 1, nullptr},
};

// ---- TargetInfo ----------------------------------------------------------

TargetingManager::TargetInfo::TargetInfo(Framework::Entity* entity) : pTarget(entity) {}

TargetingManager::TargetInfo::TargetInfo(const TargetInfo& o)
    : SafeObj(o),
      pTarget(o.pTarget),
      type(o.type),
      rank(o.rank),
      visPointIndex(o.visPointIndex),
      flags(o.flags),
      maxValidDistanceSq(o.maxValidDistanceSq),
      pPipConfigParameters(o.pPipConfigParameters),
      pCallbackBlock(o.pCallbackBlock),
      targetFlickScore(o.targetFlickScore),
      lastVisTime(o.lastVisTime) {}

// The copy constructor and this operator list the fields by hand. A new field has to go into both,
// or it is lost when an info is copied.
TargetingManager::TargetInfo& TargetingManager::TargetInfo::operator=(const TargetInfo& o) {
  if (this == &o) return *this;
  pTarget = o.pTarget;
  type = o.type;
  rank = o.rank;
  visPointIndex = o.visPointIndex;
  flags = o.flags;
  maxValidDistanceSq = o.maxValidDistanceSq;
  pPipConfigParameters = o.pPipConfigParameters;
  pCallbackBlock = o.pCallbackBlock;
  targetFlickScore = o.targetFlickScore;
  lastVisTime = o.lastVisTime;
  return *this;
}

// Leaves `out` alone when the entity is gone, so callers that need a defined value fill it first.
void TargetingManager::TargetInfo::GetValidityAndScorePosition(ZwV3d& out) const {
  Framework::Entity* e = pTarget.Get();
  if (e == nullptr) return;
  out = e->GetPosition();
  if (pCallbackBlock != nullptr && pCallbackBlock->pModifyTargetValidPointCallbackFn != nullptr)
    pCallbackBlock->pModifyTargetValidPointCallbackFn(e, out);
}

// Starts from the validity point and lets the callback change it. The callback gets the info
// itself, so it can also move the visibility index on for the next try.
void TargetingManager::TargetInfo::GetAndAdvanceVisibilityPosition(ZwV3d& out) {
  GetValidityAndScorePosition(out);
  if (pCallbackBlock != nullptr && pCallbackBlock->pModifyTargetVisPointCallbackFn != nullptr)
    pCallbackBlock->pModifyTargetVisPointCallbackFn(*this, out);
}

// ---- scoring parameters ----------------------------------------------------

void TargetingManager::DistanceScoringParams::Precalculate() {
  // Keeps the far distance beyond the near one, because the difference is the divisor of the far
  // slope. Near 10 and far 10 become 10 and 10.011.
  if (m_farDistForScoring < m_nearDistForScoring + 0.01f) m_farDistForScoring = m_nearDistForScoring + 0.011f;
  // A near distance of 0 or less would divide by zero: no slope then.
  m_nearDistScoreSlope = m_nearDistForScoring > 0.0f ? m_nearDistScore / m_nearDistForScoring : 0.0f;
  m_farDistScoreSlope = (m_farDistScore - m_nearDistScore) / (m_farDistForScoring - m_nearDistForScoring);
}

// Rises from 0 at the player to the near score, then runs to the far score and stays there. With
// near 5, score 2 and far 25, score 6, a target at 2.5 gets 1, one at 15 gets 2 + 0.2 * 10 = 4 and
// one at 30 gets 6.
float TargetingManager::DistanceScoringParams::Score(float r) const {
  if (r >= m_farDistForScoring) return m_farDistScore;
  if (r >= m_nearDistForScoring) return m_nearDistScore + m_farDistScoreSlope * (r - m_nearDistForScoring);
  return m_nearDistScoreSlope * r;
}

// The slope spreads the whole change between the two distances, so that the bonus in
// AddThreatScore shrinks from its full size at the near distance to 0 at the far one.
void TargetingManager::ThreatScoringParams::Precalculate() {
  if (m_shooterFarDist < m_shooterNearDist + 0.01f) m_shooterFarDist = m_shooterNearDist + 0.011f;
  m_shooterScoreSlope = m_shooterScoreChange / (m_shooterFarDist - m_shooterNearDist);
}

// ---- life ------------------------------------------------------------------

TargetingManager::TargetingManager() {
  Init(TARGET_TYPE_MAX_VALUE, gTargetingModeParameters, TARGETING_MODE_MAX_VALUE, kDefaultExtraNodes,
       kDefaultCulledTargets);
}

TargetingManager::TargetingManager(std::uint32_t maxTargetTypes, const TargetingManagerModeParameters* modes,
                                   std::uint32_t maxTargetingModes, std::uint32_t extra,
                                   std::uint32_t maxCulledTargets) {
  Init(maxTargetTypes, modes, maxTargetingModes, extra, maxCulledTargets);
}

// Sizes the pool, the lists and the culled list once. The slopes are calculated here as well,
// since Score reads them even if no tuning packet arrives.
void TargetingManager::Init(std::uint32_t maxTargetTypes, const TargetingManagerModeParameters* modes,
                            std::uint32_t maxTargetingModes, std::uint32_t extra, std::uint32_t maxCulledTargets) {
  m_nodeCapacity = extra + 3;
  // The pool may not grow, so its capacity is the hard limit on registered targets; RegisterTarget
  // copes with a full pool.
  m_pTargetListAllocator = new MemPoolSized(sizeof(RegisteredTarget), m_nodeCapacity, "TargetingManager nodes",
                                            MemPoolSized::kFlagNoGrow, alignof(RegisteredTarget));
  m_maxTargetTypes = static_cast<std::int32_t>(maxTargetTypes);
  // At least one list is allocated even for a count of 0; the same holds for the modes below,
  // because GetMode falls back to entry 0.
  m_targetList = new TargetList[maxTargetTypes > 0 ? maxTargetTypes : 1];
  m_maxCulledTargets = maxCulledTargets;
  m_culledTargetList.Reserve(maxCulledTargets);
  m_maxTargetingModes = static_cast<std::int32_t>(maxTargetingModes);
  // A copy of its own: the tuning writes into mode 0.
  m_targetingModes = new TargetingManagerModeParameters[maxTargetingModes > 0 ? maxTargetingModes : 1];
  for (std::uint32_t i = 0; i < maxTargetingModes && modes != nullptr; ++i) m_targetingModes[i] = modes[i];
  m_firearmDistanceScoringParams.Precalculate();
  m_meleeDistanceScoringParams.Precalculate();
}

// The nodes were built in pool memory by placement new, so each needs its destructor called and
// its memory given back before the pool itself goes. The next pointer is read first, while the
// node still exists.
TargetingManager::~TargetingManager() {
  for (std::int32_t t = 0; t < m_maxTargetTypes; ++t) {
    RegisteredTarget* n = m_targetList[t].head;
    while (n != nullptr) {
      RegisteredTarget* next = n->m_pNext;
      n->~RegisteredTarget();
      m_pTargetListAllocator->Free(n);
      n = next;
    }
  }
  delete[] m_targetList;
  delete[] m_targetingModes;
  delete m_pTargetListAllocator;
}

// ---- registry --------------------------------------------------------------

RegisteredTarget* TargetingManager::RegisterTarget(const TargetInfo& info) {
  // Without a valid type there is no list to join. This and a full pool both return null.
  if (info.type < 0 || info.type >= m_maxTargetTypes) return nullptr;
  // The count is checked first, so that a full pool is not asked for memory at all.
  void* mem = m_nodesInUse < m_nodeCapacity ? m_pTargetListAllocator->Alloc() : nullptr;
  if (mem == nullptr) {
    if (!m_poolExhaustedReported) Common::Report("TargetingManager: target node pool full (%u nodes)\n", m_nodeCapacity);
    m_poolExhaustedReported = true;
    return nullptr;
  }
  ++m_nodesInUse;
  auto* node = ::new (mem) RegisteredTarget(info);
  TargetList& list = m_targetList[info.type];
  // New nodes join at the tail, so a list keeps registration order. That order decides ties later,
  // since the sort is stable.
  node->m_pPrev = list.tail;
  if (list.tail != nullptr) list.tail->m_pNext = node;
  else list.head = node;
  list.tail = node;
  ++list.count;
  return node;
}

// Registers a character with the default callbacks and pip points. A second call for the same
// entity returns its existing node, with whatever settings that node has by then.
RegisteredTarget* TargetingManager::RegisterTarget(Framework::Entity* entity) {
  if (entity == nullptr) return nullptr;
  for (RegisteredTarget* n = m_targetList[TARGET_TYPE_SHOOTABLE].head; n != nullptr; n = n->m_pNext)
    if (n->pTarget.Get() == entity) return n;
  TargetInfo info(entity);
  info.type = TARGET_TYPE_SHOOTABLE;
  info.pCallbackBlock = &s_sentientCallbackBlock;
  info.pPipConfigParameters = &gTargetingPipConfigParameters[1];
  return RegisterTarget(info);
}

// Takes a node out of its list, the culled list and the pool, in that order. The pointer is dead
// afterwards, so loops have to read the next node before they call this.
void TargetingManager::Unlink(RegisteredTarget* node) {
  // The node's type selects the list to repair, so it must still be the one it was registered
  // under.
  TargetList& list = m_targetList[node->type];
  if (node->m_pPrev != nullptr) node->m_pPrev->m_pNext = node->m_pNext;
  else list.head = node->m_pNext;
  if (node->m_pNext != nullptr) node->m_pNext->m_pPrev = node->m_pPrev;
  else list.tail = node->m_pPrev;
  --list.count;
  // The culled list may still name it during a tick.
  for (std::uint32_t i = 0; i < m_culledTargetList.Size(); ++i)
    if (m_culledTargetList[i].pTargetInfo == node) {
      m_culledTargetList.Delete(i);
      break;
    }
  node->~RegisteredTarget();
  m_pTargetListAllocator->Free(node);
  --m_nodesInUse;
}

bool TargetingManager::IsTargetRegistered(const Framework::Entity* entity) const {
  if (entity == nullptr) return false;
  for (std::int32_t t = 0; t < m_maxTargetTypes; ++t)
    for (RegisteredTarget* n = m_targetList[t].head; n != nullptr; n = n->m_pNext)
      if (n->pTarget.Get() == entity) return true;
  return false;
}

// Removes the first entry found for the entity, searching the types in order.
void TargetingManager::DeRegisterTarget(const Framework::Entity* entity) {
  if (entity == nullptr) return;
  for (std::int32_t t = 0; t < m_maxTargetTypes; ++t)
    for (RegisteredTarget* n = m_targetList[t].head; n != nullptr; n = n->m_pNext)
      if (n->pTarget.Get() == entity) {
        // The loop cannot go on from here, because stepping would read the node that was just
        // freed.
        Unlink(n);
        return;
      }
}

// Does nothing for an object that is registered already. Type 0 becomes a shootable with a reach
// of 1.5, stored as 2.25, that the batch removal may take out; other types keep their own radius.
void TargetingManager::RegisterDestructible(Destructible* d) {
  if (d == nullptr || IsTargetRegistered(d)) return;
  TargetInfo info(d);
  float radius = d->m_targetRadius;
  if (d->m_targetType == 0) {
    info.type = TARGET_TYPE_SHOOTABLE;
    radius = 1.5f;
    info.flags = TargetInfo::kFlagBatchRemovable;
  } else {
    info.type = static_cast<std::int8_t>(d->m_targetType);
  }
  info.pCallbackBlock = &g_DestructibleTMCallbackBlock;
  // A negative radius leaves the limit at its default instead of squaring into a positive one.
  if (radius >= 0.0f) info.maxValidDistanceSq = radius * radius;
  RegisterTarget(info);
}

void TargetingManager::DeregisterDestructible(const Destructible* d) { DeRegisterTarget(d); }

bool TargetingManager::IsDestructibleRegistered(const Destructible* d) const { return IsTargetRegistered(d); }

// Removes the batch-removable entries whose destructible is not targeted at present, and those
// whose entity has gone. A targeted one stays registered, so the lock on it survives.
void TargetingManager::BatchDeregisterDestructibles() {
  RegisteredTarget* n = m_maxTargetTypes > TARGET_TYPE_SHOOTABLE ? m_targetList[TARGET_TYPE_SHOOTABLE].head : nullptr;
  while (n != nullptr) {
    RegisteredTarget* next = n->m_pNext;
    if ((n->flags & TargetInfo::kFlagBatchRemovable) != 0) {
      Framework::Entity* e = n->pTarget.Get();
      auto* d = Framework::_QueryInterface<Destructible>(e, Destructible::kClassId);
      if (d != nullptr && (d->m_destructibleFlags & Destructible::kFlagTargeted) == 0) {
        // The object carries its own note of being registered, which has to be cleared along with
        // the node.
        d->m_destructibleFlags &= ~Destructible::kFlagRegisteredTarget;
        Unlink(n);
      } else if (e == nullptr) {
        Unlink(n);
      }
    }
    n = next;
  }
}

std::uint32_t TargetingManager::GetNumTargets(int type) const {
  return type >= 0 && type < m_maxTargetTypes ? m_targetList[type].count : 0;
}

std::uint32_t TargetingManager::GetNumDestructibleTargets() const {
  std::uint32_t count = 0;
  for (std::int32_t t = 0; t < m_maxTargetTypes; ++t)
    for (RegisteredTarget* n = m_targetList[t].head; n != nullptr; n = n->m_pNext)
      if (n->pCallbackBlock == &g_DestructibleTMCallbackBlock) ++count;
  return count;
}

// Keeps target and record just when both exist, belong together and the entity is still
// registered. Otherwise both are cleared as a pair, also when there is no manager.
void TargetingManager::ClearUnregisteredTarget(TargetingInfo& ti) {
  const TargetingManager* m = GetSingletonPtr();
  Framework::Entity* target = ti.m_pTarget.Get();
  const RegisteredTarget* record = ti.m_pTargetInfo.Get();
  if (target != nullptr && record != nullptr && record->pTarget.Get() == target && m != nullptr &&
      m->IsTargetRegistered(target))
    return;
  ti.m_pTarget = nullptr;
  ti.m_pTargetInfo = nullptr;
}

// ---- tuning ----------------------------------------------------------------

TargetingManager::TargetingManagerModeParameters& TargetingManager::GetMode(int mode) {
  // An unknown mode yields mode 0 here, so there is something to write to; FindMode returns null
  // instead and leaves the choice to its caller.
  return m_targetingModes[mode >= 0 && mode < m_maxTargetingModes ? mode : 0];
}

const TargetingManager::TargetingManagerModeParameters* TargetingManager::FindMode(int mode) const {
  return mode >= 0 && mode < m_maxTargetingModes ? &m_targetingModes[mode] : nullptr;
}

// A tuning value of 50 becomes -5, which lowers the score and so favours the target.
void TargetingManager::TuneScoreModifier(float value, TARGET_NPCSUBTYPE subtype, TARGET_NPCARMAMENT armament,
                                         TARGET_NPCAGGRESSION aggression, TARGET_NPCPOSTURE posture) {
  g_TargetingScoreModifersNPC[subtype][armament][aggression][posture] = -0.1f * value;
}

// Applies one tuning packet. Commands missing from it leave their values as they were; the slopes
// are recalculated at the end in every case.
void TargetingManager::HandleExportedAttributes(const PXD::CAttributePacket& packet) {
  // Columns of the score table in command order, read together with kPairArm: innocent, law and
  // gangster with melee, then law and gangster with a firearm. An innocent with a firearm is set
  // through commands 49 and 50.
  static constexpr TARGET_NPCSUBTYPE kPairSub[5] = {TARGET_NPCSUBTYPE_INNOCENT, TARGET_NPCSUBTYPE_LAW,
                                                    TARGET_NPCSUBTYPE_GANGSTER, TARGET_NPCSUBTYPE_LAW,
                                                    TARGET_NPCSUBTYPE_GANGSTER};
  static constexpr TARGET_NPCARMAMENT kPairArm[5] = {TARGET_NPCARMAMENT_MELEE, TARGET_NPCARMAMENT_MELEE,
                                                     TARGET_NPCARMAMENT_MELEE, TARGET_NPCARMAMENT_FIREARM,
                                                     TARGET_NPCARMAMENT_FIREARM};
  TargetingManagerModeParameters& shoot = GetMode(TARGETING_MODE_SHOOT_3RDPERSON);
  DistanceScoringParams& fire = m_firearmDistanceScoringParams;
  DistanceScoringParams& melee = m_meleeDistanceScoringParams;
  ThreatScoringParams& threat = s_threatScoringParams;
  std::uint32_t read = 0;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    ++read;
    const std::uint32_t id = it->GetCommandId();
    // The value is read both ways up front, and each command below uses the one that suits it.
    const float f = it->GetAs_f32();
    const std::uint32_t u = it->GetAs_u32();
    if (id >= 19 && id <= 48) {
      // Two blocks of 15 ids, first passive and then aggressive, each 3 postures of 5 pairs. Id 41
      // gives 41 - 34 = 7, so posture 1 and pair 2, an aggressive gangster without a firearm.
      const std::uint32_t base = id < 34 ? id - 19 : id - 34;
      const auto posture = static_cast<TARGET_NPCPOSTURE>(base / 5);
      const std::uint32_t k = base % 5;
      TuneScoreModifier(f, kPairSub[k], kPairArm[k], id < 34 ? TARGET_NPCAGGRESSION_NO : TARGET_NPCAGGRESSION_YES,
                        posture);
      continue;
    }
    switch (id) {
      case 0: m_playerFacingInfluence = f; break;
      case 1: m_playerStickDisplacementForUse = f; break;
      case 2: m_stickDisplacementInfluence = f; break;
      case 3: shoot.maxDistance = f; break;
      case 4: m_unarmedSwitchRange = f; break;
      // A negative range keeps its sign, since squaring would turn it into a real distance.
      case 5: m_typicalVehicleRangeSq = f >= 0.0f ? f * f : f; break;
      // The tuning gives the full width of the cone in degrees: 120 is stored as a half angle of
      // 60 degrees in radians.
      case 6: shoot.maxYawAngle = f * 0.5f * kDegToRad; break;
      case 7: shoot.maxPitchAngle = f * 0.5f * kDegToRad; break;
      case 8: shoot.loseLockNoVisTime = static_cast<std::int32_t>(u); break;
      case 9: m_cameraRelativeTimeout = u; break;
      case 10: m_topTargetOnlyCycling = u != 0; break;
      case 11: fire.m_nearDistForScoring = f; break;
      case 12: fire.m_farDistForScoring = f; break;
      case 13: fire.m_nearDistScore = f * 0.1f; break;
      case 14: fire.m_farDistScore = f * 0.1f; break;
      case 15: melee.m_nearDistForScoring = f; break;
      case 16: melee.m_farDistForScoring = f; break;
      case 17: melee.m_nearDistScore = f * 0.1f; break;
      case 18: melee.m_farDistScore = f * 0.1f; break;
      // These set one value for all postures of an innocent with a firearm, passive and then
      // aggressive.
      case 49:
      case 50:
        for (int p = 0; p < TARGET_NPCPOSTURE_MAX; ++p)
          TuneScoreModifier(f, TARGET_NPCSUBTYPE_INNOCENT, TARGET_NPCARMAMENT_FIREARM,
                            id == 49 ? TARGET_NPCAGGRESSION_NO : TARGET_NPCAGGRESSION_YES,
                            static_cast<TARGET_NPCPOSTURE>(p));
        break;
      case 51: g_TargetingScoreModiferPipVehicle = -0.1f * f; break;
      case 52: g_TargetingScoreModiferTypicalVehicle = -0.1f * f; break;
      case 53: g_TargetingScoreModiferVantorre = -0.1f * f; break;
      case 54: g_TargetingScoreModiferDestructible = -0.1f * f; break;
      case 55: threat.m_damagerScoreChange = f * 0.1f; break;
      case 56: threat.m_damagerTimeLimitMsec = u; break;
      case 57: threat.m_shooterScoreChange = f * 0.1f; break;
      // Given in milliseconds but kept in seconds, because it is compared with a fire time in
      // seconds.
      case 58: threat.m_shooterTimeLimitSecs = static_cast<float>(u) / 1000.0f; break;
      case 59: threat.m_shooterNearDist = f; break;
      case 60: threat.m_shooterFarDist = f; break;
      case 61: m_violenceCutoff = f; break;
      case 62: m_violenceCutoffMelee = f; break;
      case 63: g_TargetingFreeAimScoreModifierNonVantorreNPC = f * 0.1f; break;
      case 64:
        // The scale and the threshold work as a pair. With 50 the scale is about 50 and the
        // threshold 45, so a target exactly on the aim line gains 50 - 45 = 5, and the gain is
        // gone where the cosine falls to 0.9.
        g_TargetingFreeAimAngularScoreScale = f * 0.1f / 0.10000002f;
        g_TargetingFreeAimAngularThreshold = 0.9f * g_TargetingFreeAimAngularScoreScale;
        break;
      case 65: m_playerFacingInfluenceFreeAim = f; break;
      case 66: m_playerStickDisplacementForUseFreeAim = f; break;
      case 67: m_stickDisplacementInfluenceFreeAim = f; break;
      default: break;
    }
  }
  // Any of the end points may have changed above, and the scores use the slopes derived from them.
  fire.Precalculate();
  melee.Precalculate();
  threat.Precalculate();
  if (read > 0)
    Sentient::ReportChannel().Print(
        "TargetingManager: %u tuning values read (range %g m, cone %.0f by %.0f degrees, lock lost after %d ms)\n", read,
        static_cast<double>(shoot.maxDistance), static_cast<double>(2.0f * shoot.maxYawAngle / kDegToRad),
        static_cast<double>(2.0f * shoot.maxPitchAngle / kDegToRad), shoot.loseLockNoVisTime);
}

// ---- the query -------------------------------------------------------------

void TargetingManager::FillPositionAndAngles(const Player& player, TargetingInfo& ti, bool useCamera) {
  // Reads the mode, the input flags and the present target from the record, so the caller sets
  // those first. The computed flags are rebuilt from 0 on every call.
  const TargetingManager* m = GetSingletonPtr();
  ti.m_pPlayer = &player;
  const ZwMatrix* pm = player.GetMatrix();
  const ZwV3d fwd = pm != nullptr ? pm->at : ZwV3d{0.0f, 0.0f, 1.0f};
  ZwV3d eye = player.GetPosition();
  player.GetEyePosition(eye);
  ti.m_playerEyePos = eye;
  ti.m_playerEyeFwd = fwd;
  const Framework::CameraManager* cams = Framework::CameraManager::GetSingletonPtr();
  // The active camera of this player's viewport.
  const std::uint32_t viewport = player.m_PlayerID;
  const bool camera = useCamera && cams != nullptr && cams->IsActiveCameraValid(viewport);
  if (camera) {
    // The rows of the rotation matrix are the camera's right, up and forward axes.
    float r[4][4];
    const ZwV3d rot = cams->GetActiveCamRot(viewport);
    mat44flt_EulerAngles34(rot.y, rot.x, rot.z, r);
    ti.m_eyeRight = ZwV3d{r[0][0], r[0][1], r[0][2]};
    ti.m_eyeUp = ZwV3d{r[1][0], r[1][1], r[1][2]};
    ti.m_eyeFwd = ZwV3d{r[2][0], r[2][1], r[2][2]};
    ti.m_eyePosition = cams->GetActiveCamPos(viewport);
  } else {
    // Without a usable camera the player's own axes and eye stand in for the view, and the world
    // axes if he has no matrix either.
    ti.m_eyeFwd = fwd;
    ti.m_eyeUp = pm != nullptr ? pm->up : ZwV3d{0.0f, 1.0f, 0.0f};
    ti.m_eyeRight = pm != nullptr ? pm->right : ZwV3d{1.0f, 0.0f, 0.0f};
    ti.m_eyePosition = eye;
  }
  // While free-aiming, targets near the aim line score better (scaled by
  // the free-aim tuning; zero without it).
  ti.m_freeAimScaledFwd = player.GetBehaviorFlag(kBehaviorFreeAimFlag)
                              ? Scale(Normalise(Sub(player.m_AimPos, ti.m_eyePosition)),
                                      g_TargetingFreeAimAngularScoreScale)
                              : ZwV3d{0.0f, 0.0f, 0.0f};
  // The movement stick's heading, turned into the view frame.
  const float heading = player.GetStickHeading(ControllerManager::STICK_LEFT, true);
  // Heading 0 points along the view and a quarter turn points along its right axis.
  ti.m_playerStickFwd = Add(Scale(ti.m_eyeRight, std::sin(heading)), Scale(ti.m_eyeFwd, std::cos(heading)));
  const bool freeAiming = player.GetBehaviorFlag(kBehaviorFreeAimFlag) && player.TestPlayerFlag(PlayerFlags::FreeAiming);
  const bool aimMode = player.GetBehaviorFlag(kBehaviorAimMode);
  ti.m_computedFlags = 0;
  ti.m_cameraToPlayerLerpParam = 0.0f;
  if (m != nullptr) {
    const float threshold = freeAiming ? m->m_playerStickDisplacementForUseFreeAim : m->m_playerStickDisplacementForUse;
    // The stick steers the choice just with a camera and outside the aim mode. Pushed back toward
    // the viewer it also lifts the cone, since the wanted target then lies outside the view.
    if (camera && !aimMode && player.GetStickMag(ControllerManager::STICK_LEFT, true) > threshold) {
      ti.m_computedFlags |= TargetingInfo::kComputedStickUsed;
      if (Dot(ti.m_playerStickFwd, ti.m_eyeFwd) < 0.0f) ti.m_computedFlags |= TargetingInfo::kComputedNoCone;
    }
    const bool stick = (ti.m_computedFlags & TargetingInfo::kComputedStickUsed) != 0;
    // The weight of the player's direction against the camera's in the score: 0 uses the camera
    // alone, 1 the facing or the stick alone. Free aim and stick use each have their own tuning.
    ti.m_cameraToPlayerLerpParam = freeAiming ? (stick ? m->m_stickDisplacementInfluenceFreeAim
                                                       : m->m_playerFacingInfluenceFreeAim)
                                              : (stick ? m->m_stickDisplacementInfluence : m->m_playerFacingInfluence);
  }
  // Armed: a gun or throwable in hand that is drawn or being drawn or
  // switched to, a disposable attack item, or the aim mode.
  const bool itemReady = player.GetBehaviorFlag(Sentient::kBehaviorItemDrawn) ||
                         player.GetBehaviorFlag(kBehaviorRevealingItem) || player.GetBehaviorFlag(kBehaviorSwitchingItem);
  const bool weaponInHand = player.GetActiveGun() != nullptr || player.GetActiveThrowableItem() != nullptr;
  if ((weaponInHand && itemReady) || player.m_pDisposableAttackItem.Get() != nullptr || aimMode) {
    ti.m_computedFlags |= TargetingInfo::kComputedArmed;
    TARGET_NPCSUBTYPE sub{};
    TARGET_NPCARMAMENT arm{};
    TARGET_NPCAGGRESSION agg{};
    TARGET_NPCPOSTURE pos{};
    // Read before any reselection, so this is the lock the player is switching away from.
    const NPC* locked = AsNPC(ti.m_pTarget.Get());
    const bool lockAggressive = locked != nullptr && ClassifyNPC(locked, sub, arm, agg, pos) &&
                                agg == TARGET_NPCAGGRESSION_YES;
    // Switching from an aggressive target stays among threats and leaves out the own family. From
    // any other target it merely notes the fact, which later spares aggressive candidates the
    // recency penalty.
    if ((ti.m_inputFlags & TargetingInfo::kInputSwitch) != 0)
      ti.m_computedFlags |= lockAggressive ? TargetingInfo::kComputedThreatsOnly | TargetingInfo::kComputedNoOwnFamily
                                           : TargetingInfo::kComputedLockNotAggressive;
    // Just shot: only threats count, and they count outside the cone too.
    const WeaponUtils::DamageData& hit = player.m_lastDamageRecord;
    if (hit.m_type == WeaponUtils::DAMAGE_TYPE_GUN &&
        Time::g_simTimeElapsedMSec - hit.m_time < s_threatScoringParams.m_damagerTimeLimitMsec) {
      ti.m_computedFlags |= TargetingInfo::kComputedThreatsOnly;
      // With an aggressive target already locked, the shooter outside the view does not get this
      // exception.
      if (!lockAggressive) ti.m_computedFlags |= TargetingInfo::kComputedOutsideConeValid;
    }
    if (aimMode) {
      ti.m_computedFlags |= TargetingInfo::kComputedNoCone | TargetingInfo::kComputedNoOwnFamily;
      if (!player.GetBehaviorFlag(kBehaviorWallCover)) ti.m_computedFlags |= TargetingInfo::kComputedThreatsOnly;
    }
  }
  // A negative cutoff turns the violence rule off. Armed and unarmed targeting have separate
  // cutoffs.
  const float cutoff = m == nullptr ? -1.0f
                       : (ti.m_computedFlags & TargetingInfo::kComputedArmed) != 0 ? m->m_violenceCutoff
                                                                                    : m->m_violenceCutoffMelee;
  if (const ViolenceTracking* violence = ViolenceTracking::GetSingletonPtr();
      cutoff >= 0.0f && violence != nullptr && violence->m_ViolencePerSecond.m_fFiltered >= cutoff)
    ti.m_computedFlags |= TargetingInfo::kComputedViolent;
  // A flick may go to a target beside or behind the view, so the cone must not sort it out
  // beforehand.
  if ((ti.m_inputFlags & (TargetingInfo::kInputFlickLeft | TargetingInfo::kInputFlickRight)) != 0)
    ti.m_computedFlags |= TargetingInfo::kComputedNoCone;
  // An unarmed player passes a timeout of 0, so his score leaves the camera-only form as soon as
  // time moves on after the last steering.
  if (camera)
    ti.UpdateCameraRelativeness((ti.m_computedFlags & TargetingInfo::kComputedArmed) != 0 && m != nullptr
                                    ? m->m_cameraRelativeTimeout
                                    : 0);
  else
    ti.m_forceCameraRelative = 0;
  // A negative distance stands for no limit, which is also the result without a manager or mode.
  float d = -1.0f;
  if (m != nullptr)
    if (const TargetingManagerModeParameters* mode = m->FindMode(ti.m_mode)) d = mode->maxDistance;
  if (d >= 0.0f) {
    // The modifier scales the distance before squaring: 100 with a modifier of 0.5 gives 50 and a
    // limit of 2500. A negative modifier is ignored.
    if (ti.m_maxDistanceModifier >= 0.0f) d *= ti.m_maxDistanceModifier;
    ti.m_maxDistSquared = d * d;
  } else {
    ti.m_maxDistSquared = kFltMax;
  }
}

// Checks distance first, then the cone of the mode. `outFlags` gains the outside-cone bit, which
// DefaultSort uses to put such targets last; bits already set are kept.
bool TargetingManager::IsValidTarget(const TargetInfo& info, const TargetingInfo& ti, std::uint32_t& outFlags) const {
  Framework::Entity* e = info.pTarget.Get();
  if (e == nullptr || e == static_cast<const Framework::Entity*>(ti.m_pPlayer)) return false;
  ZwV3d p = e->GetPosition();
  info.GetValidityAndScorePosition(p);
  // Distance is measured from the player's eye while the cone below starts at the view position,
  // so a camera behind him does not shorten his reach.
  const float q = Dot(Sub(p, ti.m_playerEyePos), Sub(p, ti.m_playerEyePos));
  if (q > ti.m_maxDistSquared) return false;
  const bool flick = (ti.m_inputFlags & (TargetingInfo::kInputFlickLeft | TargetingInfo::kInputFlickRight)) != 0;
  // The target's own limit does not apply to a flick or to the present target, so a lock holds on
  // when the player steps slightly out of that range.
  if (info.maxValidDistanceSq >= 0.0f && q > info.maxValidDistanceSq && !flick && e != ti.m_pTarget.Get())
    return false;
  if ((ti.m_computedFlags & TargetingInfo::kComputedNoCone) != 0) return true;
  // Within 2 units, a target with its own range counts whatever the direction, as the angle
  // changes fast at such a short distance.
  if (q <= 4.0f && info.maxValidDistanceSq >= 0.0f) return true;
  const TargetingManagerModeParameters* mode = FindMode(ti.m_mode);
  if (mode == nullptr) return false;
  const ZwV3d d = Sub(p, ti.m_eyePosition);
  // Drops the part of the offset along `axis`, so that passing the up axis measures yaw and
  // passing the right axis measures pitch. An offset of 5 ahead and 5 to the right has a yaw
  // cosine of 0.71, which passes a half angle of 60 degrees with its limit of 0.5.
  auto cone = [&](const ZwV3d& axis, float half) {
    float c = std::clamp(Dot(Normalise(Without(d, axis)), ti.m_eyeFwd), -1.0f, 1.0f);
    if (c < 0.0f) outFlags |= CulledTargetInfo::kFlagOutsideCone;
    // The low two mode bits choose the side: both set accept ahead and behind alike, the second
    // alone turns the cone backward.
    if ((mode->flags & 3u) == 3u) c = std::fabs(c);
    else if ((mode->flags & 3u) == 2u) c = -c;
    if (c >= std::cos(half)) return true;
    if ((ti.m_computedFlags & TargetingInfo::kComputedOutsideConeValid) == 0) return false;
    outFlags |= CulledTargetInfo::kFlagOutsideCone;
    return true;
  };
  return cone(ti.m_eyeUp, mode->maxYawAngle) && cone(ti.m_eyeRight, mode->maxPitchAngle);
}

// Casts a ray from the view to the target. Of `testFlags`, 0x10 allows retries, 0x4 aims at the
// record's target position and leaves the info's visibility state alone, and 0x8 tests character
// bodies instead of the NPC layer and leaves the player out.
bool TargetingManager::CanSeeTarget(TargetInfo& info, TargetingInfo& ti, std::uint32_t testFlags) {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  const TargetingManagerModeParameters* mode = FindMode(ti.m_mode);
  int attempts = 1;
  // Retries need both the caller's permission and a fitting input. They start again at visibility
  // point 0, so that a full round of points can be recognised by the index.
  if ((testFlags & 0x10u) != 0 && (ti.m_inputFlags & 0x17u) != 0) {
    if ((ti.m_inputFlags & 0x7u) != 0) {
      attempts = 2;
      info.visPointIndex = 0;
    }
    // While few rays were cast in this update, this raises the number to three tries, one for each
    // step of the NPC index.
    if (ti.m_numVisibilityRaycasts < kMaxRaysForRetries) {
      attempts = 3;
      info.visPointIndex = 0;
    }
  }
  bool seen = false;
  for (int a = 0; a < attempts; ++a) {
    // A mode with this bit needs no line of sight, so no ray is cast.
    if (mode != nullptr && (mode->flags & 4u) != 0) return true;
    // Also the end point when 0x4 is set, and the fallback for a target whose entity has gone.
    ZwV3d end = ti.m_targetPosition;
    if ((testFlags & 0x4u) == 0) {
      info.GetAndAdvanceVisibilityPosition(end);
      ++ti.m_numVisibilityRaycasts;
    }
    const ZwV3d start = ti.m_eyePosition;
    unsigned int layers = (1u << Havok::LAYER_WORLD) | (1u << Havok::LAYER_VEHICLE_BODY) |
                          (1u << Havok::LAYER_OBJECT) | (1u << Havok::LAYER_LARGE_OBJECT) |
                          (1u << ((testFlags & 0x8u) != 0 ? Havok::LAYER_CHAR_BODY : Havok::LAYER_NPC));
    unsigned int excluded[1] = {0};
    unsigned int count = 0;
    // The ray may start behind the player, whose own body would otherwise block it on this layer.
    if ((testFlags & 0x8u) != 0 && ti.m_pPlayer != nullptr) excluded[count++] = const_cast<Player*>(ti.m_pPlayer)->GetUID();
    Havok::FilteredWorldRayCastInput input(start, end, layers, 0x01000001u, count > 0 ? excluded : nullptr, count);
    hkClosestRayHitCollector collector;
    const float from[4] = {start.x, start.y, start.z, 1.0f};
    const float to[4] = {end.x, end.y, end.z, 1.0f};
    float hit[4], normal[4];
    Framework::Entity* hitEntity = nullptr;
    const bool blocked = Framework::Collision::CastRay(from, to, hit, normal, input, collector, &hitEntity, nullptr);
    // Hitting the target itself counts as seeing it; anything else that is hit first blocks the
    // view.
    seen = !blocked || hitEntity == info.pTarget.Get();
    if ((testFlags & 0x4u) == 0) {
      // A short blockage is forgiven: a target last seen at 1000 ms still counts as seen at 1150
      // and no longer at 1151. The grace does not renew the time, so it cannot extend itself.
      if (seen) info.lastVisTime = now;
      else if (info.lastVisTime + kVisibilityGraceMs >= now) seen = true;
    }
    // Index 0 after a miss means that the round is finished, or that the target has no point
    // callback to move the index, in which case another ray would repeat the first.
    if (seen || info.visPointIndex == 0) break;
  }
  return seen;
}

// Builds the score in stages: the mode's formula, the target's callback, then the rules that
// override both. It also writes the flick score into the info, which the flick sorts depend on.
float TargetingManager::GetTargetScore(TargetInfo& info, const TargetingInfo& ti) const {
  Framework::Entity* e = info.pTarget.Get();
  if (e == nullptr) return -1.0f;
  const TargetingManagerModeParameters* mode = FindMode(ti.m_mode);
  ZwV3d p = e->GetPosition();
  info.GetValidityAndScorePosition(p);
  const ZwV3d d = Sub(p, ti.m_eyePosition);
  // Splits the offset from the view into its part along the view's up axis and the rest.
  const ZwV3d v = Scale(ti.m_eyeUp, Dot(d, ti.m_eyeUp));
  const ZwV3d h = Sub(d, v);
  const ZwV3d toPlayer = Sub(p, ti.m_playerEyePos);
  const float r = Len(toPlayer);
  const ZwV3d eDir = Normalise(toPlayer);
  const bool armed = (ti.m_computedFlags & TargetingInfo::kComputedArmed) != 0;
  bool lastF2F = false;
  // The partner of a talk counts while any face-to-face target is set, and for a short time after
  // his last one.
  if (ti.m_pPlayer != nullptr && e == ti.m_pPlayer->m_lastF2FTarget.Get()) {
    const Sentient* partner = AsSentient(e);
    lastF2F = ti.m_pPlayer->F2FTarget() != nullptr ||
              (partner != nullptr && Time::g_simTimeElapsedMSec < partner->m_lastF2FTime + kLastF2FGraceMs);
  }
  float score = 0.0f;
  if (mode != nullptr && mode->scoreMode == TMMP_SCORING_DISTANCE_PLUS_AHEAD) {
    // Height costs extra: a target 3 away on the level scores 3 + 3 = 6, one 3 away and 4 up
    // scores 5 + 3 + 8 = 16.
    score = Len(d) + Len(h) + 2.0f * Len(v);
  } else if (mode != nullptr && mode->scoreMode == TMMP_SCORING_AHEAD_OF_EYE) {
    const float a = Dot(Normalise(d), ti.m_eyeFwd);
    const ZwV3d& ref = (ti.m_computedFlags & TargetingInfo::kComputedStickUsed) != 0 ? ti.m_playerStickFwd
                                                                                      : ti.m_playerEyeFwd;
    const float b = Dot(eDir, ref);
    const float L = ti.m_cameraToPlayerLerpParam;
    // With a = 0.9 toward the camera, b = 0.5 toward the player's direction and a weight of 0.25
    // the blend is 0.8.
    float blend = a + L * (b - a);
    const Player* player = ti.m_pPlayer;
    const bool aimMode = player != nullptr && player->GetBehaviorFlag(kBehaviorAimMode);
    const bool wallCover = player != nullptr && player->GetBehaviorFlag(kBehaviorWallCover);
    // Unarmed, direction does not reject anyone here. The branches below decide which targets an
    // armed player may get.
    bool accepted = !armed;
    if (!accepted && aimMode && !wallCover) {
      // Rail shooting drops just those targets that are clearly behind the player and at least 4
      // away.
      accepted = b >= -0.25f || r < 4.0f;
    } else if (!accepted) {
      constexpr float kDistLimit = 30.0f;
      // The blend an undecided target has to exceed. Fighters and members of other families are
      // accepted without it. While the weight lies between 0 and 1 a blend cannot pass 1, so the
      // higher limits below amount to a refusal.
      float blendLimit = 0.5f;
      NPC* npc = AsNPC(e);
      if (npc != nullptr) {
        const FamilyType fam = npc->m_familyType;
        if (fam == FAMILY_TYPE_VANTORRE) blendLimit = 1.75f;
        else if ((fam != FAMILY_TYPE_INNOCENT && fam != FAMILY_TYPE_WORKER) || npc->InCombat()) accepted = true;
      }
      // Aiming from cover, a target ahead counts unless aiming at it would
      // pull the player out of his corner; such a target, like one behind
      // both the camera and the player, needs a far larger blend.
      bool behind = a <= 0.0f && b <= 0.0f;
      if (!accepted && aimMode && !behind) {
        if (PlayerWallCoverSM::ShouldTargetBreakPlayerFromCornerCover(e, player)) behind = true;
        else accepted = true;
      }
      if (!accepted && behind) {
        blendLimit = 2.0f;
        // Mirrors the player's part of the blend for a target close behind him, as if b were
        // positive: a = -0.2, b = -0.6 and a weight of 0.5 turn -0.4 into 0.2.
        if (b <= 0.0f && r < 3.0f) blend -= 2.0f * L * b;
      }
      if (!accepted && r < kDistLimit && blend > blendLimit) accepted = true;
    }
    if (!accepted && !lastF2F) {
      score = -1.0f;
    } else {
      // Better alignment lowers the score: a blend of 0.8 gives 30.2. While the player turns the
      // camera, the camera's direction alone counts, and the distance is left out below.
      score = kBaseScore - (ti.m_forceCameraRelative != 0 ? a : blend);
      if (e == ti.m_pTarget.Get()) score -= kLockedBonus;
      const DistanceScoringParams& dp = armed ? m_firearmDistanceScoringParams : m_meleeDistanceScoringParams;
      if (ti.m_forceCameraRelative == 0) score += dp.Score(r);
      // The vector is already scaled, so this yields the gain of a target near the aim line.
      // Without free aim it is zero, and the test for that keeps a negative threshold from
      // granting a gain.
      const float s = Dot(Normalise(d), ti.m_freeAimScaledFwd) - g_TargetingFreeAimAngularThreshold;
      if (s > 0.0f && (ti.m_freeAimScaledFwd.x != 0.0f || ti.m_freeAimScaledFwd.y != 0.0f ||
                       ti.m_freeAimScaledFwd.z != 0.0f))
        score -= s;
      // Switching with bare hands reaches just this far; the present target is exempt.
      if (!armed && (ti.m_inputFlags & TargetingInfo::kInputSwitch) != 0 && ti.m_pTarget.Get() != nullptr &&
          ti.m_pTarget.Get() != e && r > m_unarmedSwitchRange)
        score = -1.0f;
      if ((ti.m_inputFlags & (TargetingInfo::kInputFlickLeft | TargetingInfo::kInputFlickRight)) != 0) {
        const float f = Dot(eDir, ti.m_eyeFwd);
        const float g = Dot(eDir, ti.m_eyeRight);
        // Puts targets on one scale for a flick. Those ahead get -1 to about 1.41, while those
        // behind get 3 to about 5.41, so the two groups do not mix.
        info.targetFlickScore = f >= 0.0f ? f + g : 4.0f - (f + g);
      }
    }
  }
  // The callback may shift the score or reject the target by making it negative. Bit 0 of its
  // answer marks an aggressive character.
  std::uint32_t cbFlags = 0;
  if (info.pCallbackBlock != nullptr && info.pCallbackBlock->pModifyTargetScoreCallbackFn != nullptr)
    cbFlags = info.pCallbackBlock->pModifyTargetScoreCallbackFn(e, ti, score);
  if (score >= 0.0f) {
    // Set after the callback so that no tuning can put another target ahead of the partner; 0 is
    // the lowest score that still counts.
    if (lastF2F) score = 0.0f;
    // Moving from a harmless target to an aggressive one is not held back by recency.
    const bool skipPenalty = (ti.m_computedFlags & TargetingInfo::kComputedLockNotAggressive) != 0 && (cbFlags & 1u) != 0;
    if ((ti.m_inputFlags & TargetingInfo::kInputSwitch) != 0 && m_topTargetOnlyCycling && !skipPenalty) {
      const std::int32_t n = ti.m_numRecentTargets;
      float penalty = 0.0f;
      for (std::int32_t i = 0; i < n; ++i)
        if (ti.m_recentTargets[i].Get() == e) {
          // Counts the position from the oldest entry. The second remainder is needed because %
          // can be negative in C++. With two entries and the next slot 0, entry 0 costs 35 and
          // entry 1, the newer, costs 70.
          const std::int32_t age = ((i - ti.m_nextRecentTargetIndex) % n + n) % n;
          penalty = std::max(penalty, kRecentTargetPenalty * static_cast<float>(age + 1));
        }
      score += penalty;
    }
    // Comes last, so hired crew are refused even as the partner of a talk.
    if (Sentient* s = AsSentient(e); s != nullptr && s->IsHiredCrew()) score = -1.0f;
  }
  return score;
}

// Targets inside the cone come first, then the higher rank, and the score decides just between
// equals in both.
bool TargetingManager::DefaultSort(const CulledTargetInfo& a, const CulledTargetInfo& b) {
  const bool ao = (a.flags & CulledTargetInfo::kFlagOutsideCone) != 0;
  const bool bo = (b.flags & CulledTargetInfo::kFlagOutsideCone) != 0;
  if (ao != bo) return !ao;
  if (a.pTargetInfo->rank != b.pTargetInfo->rank) return a.pTargetInfo->rank > b.pTargetInfo->rank;
  return a.score < b.score;
}
// A flick to the right starts at the highest flick score and one to the left at the lowest.
// Candidates that GetTargetScore did not rate in this pass carry an older value.
bool TargetingManager::FlickRightSort(const CulledTargetInfo& a, const CulledTargetInfo& b) {
  return a.pTargetInfo->targetFlickScore > b.pTargetInfo->targetFlickScore;
}
bool TargetingManager::FlickLeftSort(const CulledTargetInfo& a, const CulledTargetInfo& b) {
  return a.pTargetInfo->targetFlickScore < b.pTargetInfo->targetFlickScore;
}

void TargetingManager::SortTargetList(SortFn fn) {
  // A stable sort leaves equal candidates in registration order, so the choice does not change
  // from one update to the next.
  std::stable_sort(m_culledTargetList.begin(), m_culledTargetList.end(), fn != nullptr ? fn : DefaultSort);
}

// Refills the list with the targets of the mode's type that pass both the validity test and the
// score. An unknown mode leaves it empty.
void TargetingManager::PopulatedCulledTargetList(TargetingInfo& ti) {
  m_culledTargetList.Clear();
  const TargetingManagerModeParameters* mode = FindMode(ti.m_mode);
  if (mode == nullptr || mode->targetType < 0 || mode->targetType >= m_maxTargetTypes) return;
  for (RegisteredTarget *n = m_targetList[mode->targetType].head, *next = nullptr; n != nullptr; n = next) {
    next = n->m_pNext;
    // An entry whose object went without deregistering gives its node back.
    if (n->pTarget.Get() == nullptr) {
      // The record's own node is kept even with its entity gone, because the record still refers
      // to it.
      if (ti.m_pTargetInfo.Get() != n) Unlink(n);
      continue;
    }
    std::uint32_t outFlags = 0;
    if (!IsValidTarget(*n, ti, outFlags)) continue;
    const float score = GetTargetScore(*n, ti);
    if (score < 0.0f) continue;
    // The list is filled in registration order, before sorting, so a full list closes the pass for
    // all later nodes.
    if (m_culledTargetList.Size() >= m_maxCulledTargets) break;
    m_culledTargetList.Add(CulledTargetInfo{n, score, outFlags});
  }
}

void TargetingManager::SetTargetPosition(TargetingInfo& ti) {
  Framework::Entity* e = ti.m_pTarget.Get();
  if (e == nullptr) return;
  // With a record, the position follows the pip's bone or the target's aim callback; otherwise the
  // entity's own position is used as it is.
  if (const RegisteredTarget* record = ti.m_pTargetInfo.Get()) {
    ti.SetTargetPosition(*record);
    return;
  }
  ti.m_prevTargetPosition = ti.m_targetPosition;
  ZwV3d p = e->GetPosition();
  const RegisteredTarget* info = ti.m_pTargetInfo.Get();
  if (info != nullptr && info->pCallbackBlock != nullptr && info->pCallbackBlock->pModifyTargetAimPointCallbackFn)
    info->pCallbackBlock->pModifyTargetAimPointCallbackFn(e, p);
  ti.m_targetPosition = p;
  ti.m_targetBracketPosition = p;
}

// Makes the candidate the lock if it can be seen and otherwise leaves the record's lock as it was,
// so callers can try one candidate after another.
bool TargetingManager::TryToPickTarget(RegisteredTarget& info, TargetingInfo& ti, std::uint32_t testFlags) {
  if (!CanSeeTarget(info, ti, testFlags)) return false;
  Framework::Entity* before = ti.m_pTarget.Get();
  ti.m_pTarget = info.pTarget.Get();
  ti.m_pTargetInfo = &info;
  ti.m_lastVisTime = Time::g_simTimeElapsedMSec;
  // A new target starts without a pip bone or offset. This has to come before the position is set,
  // which reads both; picking the same target again keeps its pip.
  if (before != ti.m_pTarget.Get()) InitPip(ti);
  SetTargetPosition(ti);
  return true;
}

// Takes the first visible candidate of the sorted list, or the next one after the present lock
// when the player cycles. If none can be seen the old lock stays, and the caller judges it by its
// last visible time.
void TargetingManager::SelectTargetFromCulledList(TargetingInfo& ti) {
  const std::uint32_t n = m_culledTargetList.Size();
  if (n == 0) return;
  Framework::Entity* locked = ti.m_pTarget.Get();
  const bool cycling = locked != nullptr && (ti.m_inputFlags & 0x7u) != 0;
  bool picked = false;
  if (cycling) {
    std::int32_t found = -1;
    // When cycling works by recency, the penalty has pushed the present lock to the end, so just
    // the last place is checked. Found elsewhere, it no longer marks a position and the search
    // starts at the top.
    const bool lastOnly = m_topTargetOnlyCycling && (ti.m_inputFlags & TargetingInfo::kInputSwitch) != 0;
    for (std::uint32_t i = lastOnly ? n - 1 : 0; i < n; ++i)
      if (m_culledTargetList[i].pTargetInfo->pTarget.Get() == locked) {
        found = static_cast<std::int32_t>(i);
        break;
      }
    if (found >= 0) {
      for (std::uint32_t k = 1; k < n && !picked; ++k) {
        // Wraps around the list: with 3 candidates and the lock at 1, it tries 2 and then 0.
        const std::uint32_t i = (static_cast<std::uint32_t>(found) + k) % n;
        picked = TryToPickTarget(*m_culledTargetList[i].pTargetInfo, ti, 0x12);
      }
      // Nothing else could be seen, so the present lock gets one try of its own, without the retry
      // bit.
      if (!picked) picked = TryToPickTarget(*m_culledTargetList[static_cast<std::uint32_t>(found)].pTargetInfo, ti, 0x2);
    } else {
      for (std::uint32_t i = 0; i < n && !picked; ++i) picked = TryToPickTarget(*m_culledTargetList[i].pTargetInfo, ti, 0x12);
    }
  } else {
    for (std::uint32_t i = 0; i < n && !picked; ++i) picked = TryToPickTarget(*m_culledTargetList[i].pTargetInfo, ti, 0x12);
  }
  if (m_topTargetOnlyCycling && ti.m_pTarget.Get() != nullptr) {
    // The two slots are written in turn, so the next slot is the older one once both are in use.
    ti.m_recentTargets[ti.m_nextRecentTargetIndex] = ti.m_pTarget.Get();
    ti.m_nextRecentTargetIndex = ti.m_nextRecentTargetIndex >= 1 ? 0 : ti.m_nextRecentTargetIndex + 1;
    ti.m_numRecentTargets = std::min(ti.m_numRecentTargets + 1, 2);
  }
}

// The order matters: sorting needs the scores of this pass, and the selection trusts the sorted
// order.
void TargetingManager::UpdateNoTarget(TargetingInfo& ti) {
  PopulatedCulledTargetList(ti);
  const TargetingManagerModeParameters* mode = FindMode(ti.m_mode);
  SortTargetList(mode != nullptr ? mode->pSortFn : nullptr);
  SelectTargetFromCulledList(ti);
}

// Right wins if both directions are set. The flick score has to be fresh, so the list is filled
// again before sorting.
void TargetingManager::FlickTarget(TargetingInfo& ti) {
  const bool right = (ti.m_inputFlags & TargetingInfo::kInputFlickRight) != 0;
  const bool left = (ti.m_inputFlags & TargetingInfo::kInputFlickLeft) != 0;
  if (!right && !left) return;
  PopulatedCulledTargetList(ti);
  SortTargetList(right ? FlickRightSort : FlickLeftSort);
  SelectTargetFromCulledList(ti);
}

namespace {
// The pip state refers to points of the target, so it is cleared together with the lock.
void DropLock(TargetingInfo& ti) {
  ti.m_pTarget = nullptr;
  ti.m_pTargetInfo = nullptr;
  TargetingManager::InitPip(ti);
}
}  // namespace

// With input this chooses again; without input it follows the lock. In both cases a lock ends when
// its last visible time is too old, not at the first failed test.
void TargetingManager::UpdateLockedOn(TargetingInfo& ti) {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  const TargetingManagerModeParameters* mode = FindMode(ti.m_mode);
  // As unsigned, a negative time becomes a huge one, which keeps the lock.
  const std::uint32_t loseAfter = mode != nullptr ? static_cast<std::uint32_t>(mode->loseLockNoVisTime) : 0;
  const std::uint32_t input = ti.m_inputFlags & 0xFu;
  if (input != 0) {
    if ((input & (TargetingInfo::kInputSwitch | TargetingInfo::kInputPassive)) != 0) UpdateNoTarget(ti);
    else FlickTarget(ti);
    // Passive input alone gives no grace: a target that was not picked again at this very time is
    // dropped.
    const std::uint32_t limit = input == TargetingInfo::kInputPassive ? 0u : loseAfter;
    if (ti.m_pTarget.Get() != nullptr && now - ti.m_lastVisTime > limit) DropLock(ti);
    return;
  }
  RegisteredTarget* info = ti.m_pTargetInfo.Get();
  // The node can vanish while the entity remains, for example when it is deregistered.
  if (info == nullptr) {
    DropLock(ti);
    return;
  }
  // The position comes first, because the pip measures bones against it and the ray test below
  // aims at it.
  SetTargetPosition(ti);
  UpdatePip(ti);
  std::uint32_t outFlags = 0;
  bool passed = false;
  if (IsValidTarget(*info, ti, outFlags)) {
    ti.m_visTestedFlags |= 1;
    // First level: a ray at the exact aim position that is stopped by character bodies.
    if (CanSeeTarget(*info, ti, 0xD)) {
      ti.m_visTestPassedFlags |= 1;
      passed = true;
    } else {
      // Second level: one of two looser tests each update, taking turns to save rays. Bit 2 aims
      // at the same position on the NPC layer; bit 4 uses the target's visibility point and its
      // grace time.
      ti.m_visibilityTestToggle = !ti.m_visibilityTestToggle;
      const std::uint16_t bit = ti.m_visibilityTestToggle ? 2 : 4;
      ti.m_visTestedFlags |= bit;
      if (CanSeeTarget(*info, ti, ti.m_visibilityTestToggle ? 0x4u : 0u)) {
        ti.m_visTestPassedFlags |= bit;
        passed = true;
      }
    }
  }
  // Either level renews the lock. With 3000 ms, a target last seen at 10000 is still held at 13000
  // and dropped after that.
  if (passed) ti.m_lastVisTime = now;
  else if (now - ti.m_lastVisTime > loseAfter) DropLock(ti);
}

// Runs one step for one player's record. It keeps the last test results, updates or searches the
// lock, and then derives the output flags from what changed.
void TargetingManager::Update(TargetingInfo& ti) {
  TargetingManager* m = GetSingletonPtr();
  Framework::Entity* before = ti.m_pTarget.Get();
  ti.m_prevVisTestedFlags = ti.m_visTestedFlags;
  ti.m_prevVisTestPassedFlags = ti.m_visTestPassedFlags;
  ti.m_visTestedFlags = ti.m_visTestPassedFlags = 0;
  ti.m_numVisibilityRaycasts = 0;
  if (m != nullptr) {
    // A target whose record has gone cannot be followed, so it is dropped and a new search starts
    // in the same call.
    if (ti.m_pTarget.Get() != nullptr && ti.m_pTargetInfo.Get() == nullptr) DropLock(ti);
    if (ti.m_pTarget.Get() != nullptr) m->UpdateLockedOn(ti);
    else m->UpdateNoTarget(ti);
  }
  if (ti.m_pTarget.Get() == nullptr) {
    ti.m_pTargetInfo = nullptr;
    ti.m_lastVisTime = 0;
    // Losing the target ends the round of cycling, so the next search penalises nobody.
    if (m == nullptr || m->m_topTargetOnlyCycling) ti.m_numRecentTargets = 0;
  }
  ti.m_outputFlags = 0;
  if (ti.m_pTarget.Get() != before) ti.m_outputFlags |= TargetingInfo::kOutputNewTarget;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Seen means visible at this very time, through the first-level test or through a fresh pick,
  // where that test did not run.
  if (ti.m_pTarget.Get() != nullptr && ti.m_lastVisTime == now &&
      ((ti.m_visTestPassedFlags & 1) != 0 || (ti.m_visTestedFlags & 1) == 0))
    ti.m_outputFlags |= TargetingInfo::kOutputSeen;
  // The mask 6 covers both second-level tests. They take turns, so the previous update is included
  // before the target is reported as failing them.
  const bool second = (ti.m_visTestPassedFlags & 6) != 0, prevSecond = (ti.m_prevVisTestPassedFlags & 6) != 0;
  if ((ti.m_outputFlags & TargetingInfo::kOutputSeen) == 0 && !second && !prevSecond)
    ti.m_outputFlags |= TargetingInfo::kOutputNoSecondLevel;
  if (second && (ti.m_visTestPassedFlags & 1) == 0) ti.m_outputFlags |= TargetingInfo::kOutputSecondLevelOnly;
  if (m != nullptr) m->UpdatePointer(ti);
}

// While the player turns the camera the score follows the camera alone, and it stays so until the
// timeout has passed since his last steering. With 2000 ms and steering last seen at 5000, it ends
// after 7000.
void TargetingInfo::UpdateCameraRelativeness(std::uint32_t timeoutMs) {
  // A timeout that is negative as a signed value switches the feature off.
  if (static_cast<std::int32_t>(timeoutMs) < 0) {
    m_forceCameraRelative = 0;
    return;
  }
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  bool steering = false;
  if (m_pPlayer != nullptr) {
    float x = 0.0f, y = 0.0f;
    m_pPlayer->GetStickDir(ControllerManager::STICK_RIGHT, x, y, true, false);
    steering = x != 0.0f || y != 0.0f || m_pPlayer->TestPlayerFlag(PlayerFlags::ChaseCameraControl);
  }
  if (steering) {
    m_lastCamMoveTime = now;
    // A stored time of 0 means that no steering is pending, which is why the expiry below resets
    // it.
    m_forceCameraRelative = 1;
  } else if (m_lastCamMoveTime != 0 && now > m_lastCamMoveTime + timeoutMs) {
    m_lastCamMoveTime = 0;
    m_forceCameraRelative = 0;
  }
}

// ---- the pointer -------------------------------------------------------------

bool TargetingManager::s_pointerOnScreen = false;

// Turns the pointer reading into a cursor position in the world. It works without a lock, but
// needs free aim or a drawn gun.
void TargetingManager::UpdatePointer(TargetingInfo& ti) {
  if (ti.m_pPlayer == nullptr) return;
  // The player is the one this record belongs to; the pointer writes his
  // follow flag and plays his sounds.
  Player& p = const_cast<Player&>(*ti.m_pPlayer);
  const bool freeAiming = p.IsFreeAiming();
  if (!freeAiming && !(p.GetBehaviorFlag(Sentient::kBehaviorItemDrawn) && p.GetActiveGun() != nullptr)) return;
  const Framework::InputDeviceManager* input = Framework::InputDeviceManager::GetSingletonPtr();
  const Framework::Controller_Info* controller =
      input != nullptr ? input->GetControllerInfo(p.GetControllerID()) : nullptr;
  float reading[2] = {0.0f, 0.0f};
  p.GetStickDir(ControllerManager::STICK_POINTER, reading[0], reading[1], true, false);
  // A reading that is no number is no pointer on the screen.
  const bool readable = std::isfinite(reading[0]) && std::isfinite(reading[1]);
  const bool onScreen =
      readable && controller != nullptr && controller->ConsecutiveLostDpdPackets < kLostPacketsOffScreen;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud != nullptr) hud->m_freeAimPointerOnScreen = onScreen && freeAiming ? 1 : 0;
  // Acts just on a change, so the sound plays once per crossing. The state is stored outside free
  // aim too, so entering free aim does not replay an old change.
  if (onScreen != s_pointerOnScreen) {
    if (freeAiming) {
      p.PlaySound(onScreen ? "sx_wii_targeting_onscreen.emx" : "sx_wii_targeting_offscreen.emx");
      PlayerAimLog::Print("Aim: pointer %s the screen, %u packets lost, at %u ms\n", onScreen ? "on" : "off",
                          controller != nullptr ? static_cast<unsigned int>(controller->ConsecutiveLostDpdPackets) : 0u,
                          Time::g_simTimeElapsedMSec);
    }
    s_pointerOnScreen = onScreen;
  }
  if (freeAiming && hud != nullptr) hud->ShowOnScreenReticule(onScreen);
  float x = 0.0f, y = 0.0f;
  if (onScreen || continueToRotateWhenPointingOffScreen) {
    if (onScreen) p.mFollowRemoteInFreeAim = 1;
    // Off the screen the last reading is used just if the pointer has been followed before.
    // Otherwise x and y stay 0, which is the middle of the screen.
    if (p.mFollowRemoteInFreeAim != 0 && readable) {
      x = reading[0];
      y = reading[1];
    }
  }
  x = std::clamp(x, -kMaxPointerX, kMaxPointerX);
  y = std::clamp(y, -kMaxPointerY, kMaxPointerY);
  mCurrentFrameDPD = DPDPosition{x, y};
  mLastFrameDPD = mCurrentFrameDPD;
  GetRelativeReticulePositionFromDPD(x, y, mRelativeFreeAimCursorPosition);
}

// Keeps the world position in mFreeAimCursorPosition and gives the same point in view space
// through `out`.
void TargetingManager::GetRelativeReticulePositionFromDPD(float x, float y, ZwV3d& out) {
  // Maps 1000 to 0 and -1000 to 1, because the corner the interpolation starts from is the upper
  // right. A reading of x = 500 gives 0.25, a quarter of the way to the left.
  const double u = (1.0 - static_cast<double>(x) / 1000.0) * 0.5;
  const double v = (1.0 - static_cast<double>(y) / 1000.0) * 0.5;
  // Near-plane corners: 0 upper right, 1 upper left, 3 lower right.
  const ZwV3d& a = PXD::MainLoop::Render::lastFrameFrustum[0];
  const ZwV3d& b = PXD::MainLoop::Render::lastFrameFrustum[3];
  const ZwV3d& c = PXD::MainLoop::Render::lastFrameFrustum[1];
  const auto along = [&](float from, float toC, float toB) {
    return static_cast<float>(from + (toC - from) * u + (toB - from) * v);
  };
  mFreeAimCursorPosition = ZwV3d{along(a.x, c.x, b.x), along(a.y, c.y, b.y), along(a.z, c.z, b.z)};
  ZwMatrix view;
  ZwMatrixInvert(&view, &PXD::MainLoop::Render::lastFrameScreenToWorld);
  ZwV3d local{0.0f, 0.0f, 0.0f};
  ZwV3dTransformPoint(&local, &mFreeAimCursorPosition, &view);
  // Scaling from the view's origin moves the point a tenth farther out on the same line, so its
  // direction does not change.
  out = ZwV3d{local.x * 1.1f, local.y * 1.1f, local.z * 1.1f};
}

// ---- score callbacks -------------------------------------------------------

namespace {
// A fighter who shot the player lately, or fired at all lately (by how close
// he stands), scores better.
void AddThreatScore(const CombatNPC& npc, const Player& player, float& score) {
  const TargetingManager::ThreatScoringParams& t = TargetingManager::s_threatScoringParams;
  const WeaponUtils::DamageData& hit = player.m_lastDamageRecord;
  // The player's record holds just his last hit, so this bonus goes to the latest shooter alone
  // and ends when something else hurts the player.
  if (hit.m_type == WeaponUtils::DAMAGE_TYPE_GUN && hit.m_inflictor.Get() == &npc &&
      Time::g_simTimeElapsedMSec - hit.m_time < t.m_damagerTimeLimitMsec)
    score -= t.m_damagerScoreChange;
  // A negative fire time earns no bonus.
  const float fired = npc.GetCombatKnowledge().m_lastFireTime;
  if (fired < 0.0f || Time::g_simTimeElapsedInSec - fired >= t.m_shooterTimeLimitSecs) return;
  const float r = Len(Sub(npc.GetPosition(), player.GetPosition()));
  // Full change up to the near distance, then falling to 0: with a change of 4 between 5 and 25
  // the slope is 0.2, so a shooter at 15 gains 0.2 * 10 = 2.
  if (r <= t.m_shooterNearDist) score -= t.m_shooterScoreChange;
  else if (r <= t.m_shooterFarDist) score -= t.m_shooterScoreSlope * (t.m_shooterFarDist - r);
}
}  // namespace

// Sorts a character into the four indexes of the score table. For null or a member of
// FAMILY_TYPE_VANTORRE it returns false and leaves the outputs untouched, so callers must test the
// result first.
bool TargetingManager::ClassifyNPC(const NPC* npc, TARGET_NPCSUBTYPE& subtype, TARGET_NPCARMAMENT& armament,
                                   TARGET_NPCAGGRESSION& aggression, TARGET_NPCPOSTURE& posture) {
  if (npc == nullptr || npc->m_familyType == FAMILY_TYPE_VANTORRE) return false;
  subtype = TARGET_NPCSUBTYPE_GANGSTER;
  armament = npc->GetActiveGun() != nullptr && npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)
                 ? TARGET_NPCARMAMENT_FIREARM
                 : TARGET_NPCARMAMENT_MELEE;
  aggression = TARGET_NPCAGGRESSION_NO;
  const FamilyType fam = npc->m_familyType;
  // A civilian with a drawn gun is not treated as one: he takes the other branch and keeps the
  // gangster subtype set above.
  if ((fam == FAMILY_TYPE_INNOCENT || fam == FAMILY_TYPE_WORKER) && armament == TARGET_NPCARMAMENT_MELEE) {
    subtype = TARGET_NPCSUBTYPE_INNOCENT;
    if (npc->BroadlyInCombat()) aggression = TARGET_NPCAGGRESSION_YES;
  } else {
    // The type check guards the cast. A character that is no combat NPC counts as passive here.
    if (npc->IsCombatNPC() &&
        static_cast<const CombatNPC*>(npc)->GetCombatKnowledge().m_alertState > ALERTSTATE_NONE)
      aggression = TARGET_NPCAGGRESSION_YES;
    if (fam == FAMILY_TYPE_LAW) {
      subtype = TARGET_NPCSUBTYPE_LAW;
      // Comes after the alert check, so a bribe makes even an alerted officer passive.
      if (npc->IsBribed()) aggression = TARGET_NPCAGGRESSION_NO;
    }
  }
  posture = npc->m_posture == 1                        ? TARGET_NPCPOSTURE_KNEELING
            : npc->m_posture == 2 || npc->m_posture == 3 ? TARGET_NPCPOSTURE_CRAWLING
                                                         : TARGET_NPCPOSTURE_STANDING;
  return true;
}

// Applies the character rules to a score that is still valid. Bit 0 of the result reports
// aggression, and GetTargetScore uses it to spare threats the recency penalty.
std::uint32_t TargetingManager::ModifyTargetScoreCallbackFn_NPC(Framework::Entity* e, const TargetingInfo& ti,
                                                                float& score) {
  if (score < 0.0f) return 0;
  Sentient* s = AsSentient(e);
  if (s == nullptr || s->GetHealth() <= 0.0f || (s->m_characterFlags.mFlags & Sentient::kCharNotTargetable) != 0) {
    score = -1.0f;
    return 0;
  }
  NPC* npc = AsNPC(e);
  TARGET_NPCSUBTYPE sub{};
  TARGET_NPCARMAMENT arm{};
  TARGET_NPCAGGRESSION agg{};
  TARGET_NPCPOSTURE pos{};
  const bool armed = (ti.m_computedFlags & TargetingInfo::kComputedArmed) != 0;
  const Player* player = ti.m_pPlayer;
  if (npc != nullptr && ClassifyNPC(npc, sub, arm, agg, pos)) {
    const std::uint32_t flags = agg == TARGET_NPCAGGRESSION_YES ? 1u : 0u;
    if (agg == TARGET_NPCAGGRESSION_NO) {
      if ((ti.m_computedFlags & TargetingInfo::kComputedThreatsOnly) != 0) {
        score = -1.0f;
        return flags;
      }
      // Violence keeps passive characters out, except the one just let go.
      const bool justReleased = player != nullptr && player->m_mostRecentGrabbee.Get() == npc &&
                                Time::g_simTimeElapsedMSec - player->m_mostRecentGrabEndTime < kReleasedGrabbeeMs;
      if ((ti.m_computedFlags & TargetingInfo::kComputedViolent) != 0 && !justReleased) {
        score = -1.0f;
        return flags;
      }
    }
    // Armed, a calm standing (or bribed) officer scores as a civilian.
    if (armed && sub == TARGET_NPCSUBTYPE_LAW && agg == TARGET_NPCAGGRESSION_NO &&
        (pos == TARGET_NPCPOSTURE_STANDING || npc->IsBribed()))
      score += g_TargetingScoreModifersNPC[TARGET_NPCSUBTYPE_INNOCENT][TARGET_NPCARMAMENT_MELEE][agg][pos];
    else
      score += g_TargetingScoreModifersNPC[sub][arm][agg][pos];
    // The threat bonus comes on top of the table, so a recent shooter can beat a better placed
    // target.
    if (player != nullptr && npc->IsCombatNPC()) AddThreatScore(*static_cast<const CombatNPC*>(npc), *player, score);
    if (player != nullptr && player->m_pFreeAimTarget.Get() == static_cast<Framework::Base*>(npc) && score > 0.0f)
      score -= g_TargetingFreeAimScoreModifierNonVantorreNPC;
    return flags;
  }
  // These are the characters ClassifyNPC refused. Armed, they are left out if hired or fighting;
  // otherwise they get one modifier, as the table has no place for them.
  if (npc != nullptr) {
    if ((ti.m_computedFlags & TargetingInfo::kComputedNoOwnFamily) != 0 ||
        (armed && (npc->IsHiredCrew() || npc->BroadlyInCombat()))) {
      score = -1.0f;
      return 0;
    }
    score += g_TargetingScoreModiferVantorre;
  }
  return 0;
}

namespace {
// A car the player is hijacking is the best target; otherwise cars are
// targets of hand-to-hand targeting only, never a truck, with their
// kind's modifier.
void ScoreCar(Framework::Entity* e, const TargetingInfo& ti, float modifier, float& score) {
  if (score < 0.0f) return;
  const auto* car = Framework::_QueryInterface<Vehicles::WhiteboxCar>(e, Vehicles::WhiteboxCar::kClassId);
  if (car != nullptr && (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagHijackUnderWay) != 0 &&
      (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagHijackFailed) == 0) {
    // Returning here skips the armed and truck tests, so neither can take the car away during the
    // hijack.
    score = 0.0f;
    return;
  }
  if ((ti.m_computedFlags & TargetingInfo::kComputedArmed) != 0 ||
      (car != nullptr && (car->m_GameplayFlags & Vehicles::VEHICLE_FLAG_IS_TRUCK) != 0))
    score = -1.0f;
  else
    score += modifier;
}
}  // namespace

std::uint32_t TargetingManager::ModifyTargetScoreCallbackFn_PipCar(Framework::Entity* e, const TargetingInfo& ti,
                                                                   float& score) {
  ScoreCar(e, ti, g_TargetingScoreModiferPipVehicle, score);
  return 0;
}

std::uint32_t TargetingManager::ModifyTargetScoreCallbackFn_TypicalCar(Framework::Entity* e, const TargetingInfo& ti,
                                                                       float& score) {
  ScoreCar(e, ti, g_TargetingScoreModiferTypicalVehicle, score);
  return 0;
}

// A destructible is a target for bare hands and is refused as soon as the player counts as armed.
std::uint32_t TargetingManager::ModifyTargetScoreCallbackFn_Destructible(Framework::Entity*, const TargetingInfo& ti,
                                                                         float& score) {
  if (score < 0.0f) return 0;
  if ((ti.m_computedFlags & TargetingInfo::kComputedArmed) != 0) score = -1.0f;
  else score += g_TargetingScoreModiferDestructible;
  return 0;
}

// Puts a moved pip back on its point when it is near enough. Offsets of 0.06 and 0.08 give 0.01,
// which is within a radius of 0.12, or 0.0144 squared. The previous offset is kept before the
// present one is cleared.
bool TargetingManager::SnapPip(TargetingInfo& info, float radius) {
  if ((info.m_pipFlags & (TargetingInfo::kPipSnapped | TargetingInfo::kPipMoved)) != TargetingInfo::kPipMoved)
    return false;
  const float h = info.m_pipOffsetHorizontal, v = info.m_pipOffsetVertical;
  if (h * h + v * v > radius * radius) return false;
  info.m_pipFlags = (info.m_pipFlags | TargetingInfo::kPipSnapped) & ~TargetingInfo::kPipMoved;
  info.m_pipOffsetHorizontalPrev = h;
  info.m_pipOffsetVerticalPrev = v;
  info.m_pipOffsetHorizontal = info.m_pipOffsetVertical = 0.0f;
  return true;
}

// ---- the record's pip ------------------------------------------------

const PressurePoint* TargetingInfo::CurrentPoint() const {
  const RegisteredTarget* record = m_pTargetInfo.Get();
  if (record == nullptr || record->pPipConfigParameters == nullptr) return nullptr;
  const PipConfigParameters& cfg = *record->pPipConfigParameters;
  // Off any bone, the initial point supplies speed, gravity and the other settings. The pointer
  // leads into the shared configuration, which the record does not own.
  return m_pipIndex < kNoPip ? &cfg.pressurePoints[m_pipIndex] : &cfg.initialPressurePoint;
}

namespace {
const TargetingManager* Tuners() { return TargetingManager::GetSingletonPtr(); }
}  // namespace

// Without a point the answer is 0; without a manager the tuner counts as 1. The getters below
// follow the same pattern.
float TargetingInfo::GetPipSpeed() const {
  const PressurePoint* p = CurrentPoint();
  return p == nullptr ? 0.0f : p->moveSpeed * (Tuners() != nullptr ? Tuners()->m_pipSpeedTuner : 1.0f);
}
float TargetingInfo::GetPipGravity() const {
  const PressurePoint* p = CurrentPoint();
  return p == nullptr ? 0.0f : p->gravity * (Tuners() != nullptr ? Tuners()->m_pipGravityTuner : 1.0f);
}
float TargetingInfo::GetPipGravityWellRadius() const {
  const PressurePoint* p = CurrentPoint();
  return p == nullptr ? 0.0f
                      : p->gravityWellRadius * (Tuners() != nullptr ? Tuners()->m_pipGravityWellRadiusTuner : 1.0f);
}
std::uint32_t TargetingInfo::GetPipSnapTimeout() const {
  const PressurePoint* p = CurrentPoint();
  if (p == nullptr) return 0;
  const float tuner = Tuners() != nullptr ? static_cast<float>(Tuners()->m_pipSnapTimeoutTuner) : 1.0f;
  // Multiplied as a float and cut to whole units.
  return static_cast<std::uint32_t>(static_cast<float>(p->postSnapTimeout) * tuner);
}
bool TargetingInfo::IsPipMovementPositional() const {
  const PressurePoint* p = CurrentPoint();
  return p != nullptr && (p->flags & 1u) != 0;
}
std::uint32_t TargetingInfo::GetPipBoneType() const {
  // The initial point is no bone, so its bone type is not reported.
  if (m_pipIndex >= kNoPip) return 0;
  const PressurePoint* p = CurrentPoint();
  return p != nullptr ? p->boneType : 0;
}

// Changes `out` just when the bone was found, so the caller's value survives otherwise.
void TargetingInfo::GetCurrentBoneWorldPosition(ZwV3d& out) const {
  const Framework::Entity* target = m_pTarget.Get();
  const RegisteredTarget* record = m_pTargetInfo.Get();
  if (target == nullptr || record == nullptr || record->pPipConfigParameters == nullptr) return;
  // Off any bone, the first point of the configuration stands in.
  const std::uint32_t i = m_pipIndex < kNoPip ? m_pipIndex : 0;
  const char* bone = record->pPipConfigParameters->pressurePoints[i].boneName;
  Framework::BoneInfo info;
  if (bone == nullptr || !target->GetBoneInfo(bone, info)) return;
  ZwV3d at;
  if (target->GetWorldBonePos(at, info)) out = at;
}

// Adds the movement and holds the pip inside the box from UpdatePip. After InitPip the box is
// empty at 0, so the pip cannot move until the box has been measured.
void TargetingInfo::MoveAndClipPip(float dx, float dy) {
  m_pipOffsetHorizontalPrev = m_pipOffsetHorizontal;
  m_pipOffsetVerticalPrev = m_pipOffsetVertical;
  // The minimum is tested first, so an inverted box keeps its maximum.
  auto clip = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
  m_pipOffsetHorizontal = clip(m_pipOffsetHorizontal + dx, m_pipBoxXMin, m_pipBoxXMax);
  m_pipOffsetVertical = clip(m_pipOffsetVertical + dy, m_pipBoxYMin, m_pipBoxYMax);
}

// Maps -1 to the minimum and 1 to the maximum. In a box from -0.4 to 0.6 an input of 0 gives 0.1,
// the middle.
void TargetingInfo::ConvertNormalizedToPipPosition(float nx, float ny, float& x, float& y) const {
  x = m_pipBoxXMin + (1.0f + nx) * (m_pipBoxXMax - m_pipBoxXMin) * 0.5f;
  y = m_pipBoxYMin + (1.0f + ny) * (m_pipBoxYMax - m_pipBoxYMin) * 0.5f;
}

namespace {
// The world position of a named bone of the entity; false without it.
bool BonePosition(const Framework::Entity& e, const char* bone, ZwV3d& out) {
  Framework::BoneInfo info;
  return bone != nullptr && e.GetBoneInfo(bone, info) && e.GetWorldBonePos(out, info);
}
}  // namespace

// Sets the aim point from the pip's bone if it is on one, or else from the entity and its aim
// callback, then adds the pip offset.
void TargetingInfo::SetTargetPosition(const TargetingManager::TargetInfo& info) {
  m_prevTargetPosition = m_targetPosition;
  Framework::Entity* e = info.pTarget.Get();
  // A target that has gone keeps its last position.
  ZwV3d p = e != nullptr ? e->GetPosition() : m_targetPosition;
  const PipConfigParameters* cfg = info.pPipConfigParameters;
  bool onBone = false;
  if (m_pipIndex < kNoPip && cfg != nullptr && e != nullptr)
    onBone = BonePosition(*e, cfg->pressurePoints[m_pipIndex].boneName, p);
  // The callback replaces a missing bone; it must not move a point that already sits on one.
  if (!onBone && e != nullptr && info.pCallbackBlock != nullptr &&
      info.pCallbackBlock->pModifyTargetAimPointCallbackFn != nullptr)
    info.pCallbackBlock->pModifyTargetAimPointCallbackFn(e, p);
  m_targetPosition = p;
  // The bracket keeps the point without the pip offset. UpdatePip measures its box around it, so
  // the box does not wander along with the pip.
  m_targetBracketPosition = p;
  AdjustTargetPositionFromPip(info);
}

void TargetingInfo::AdjustTargetPositionFromPip(const TargetingManager::TargetInfo&) {
  // The horizontal offset counts against the view's right axis, so a positive one moves the aim to
  // the left; the limits in UpdatePip are mirrored to match.
  const float h = -m_pipOffsetHorizontal, v = m_pipOffsetVertical;
  m_targetPosition = ZwV3d{m_targetPosition.x + m_eyeRight.x * h + m_eyeUp.x * v,
                           m_targetPosition.y + m_eyeRight.y * h + m_eyeUp.y * v,
                           m_targetPosition.z + m_eyeRight.z * h + m_eyeUp.z * v};
}

// Given parameters win over the index, and an index outside the table falls back to entry 0. The
// info keeps a pointer, so the parameters have to outlive it.
void TargetingManager::TargetInfo::SetPipConfig(const PipConfigParameters* params, std::uint32_t index) {
  pPipConfigParameters =
      params != nullptr ? params : &gTargetingPipConfigParameters[index < kNumPipConfigs ? index : 0];
}

void TargetingManager::TargetInfo::SetPipConfig(const PipTargetingParameters* params, std::uint32_t index) {
  SetPipConfig(params != nullptr ? &params->m_params : nullptr, index);
}

void TargetingManager::InitPip(TargetingInfo& ti) {
  ti.m_pipIndex = TargetingInfo::kNoPip;
  ti.m_pipOffsetHorizontal = ti.m_pipOffsetVertical = 0.0f;
  ti.m_pipOffsetHorizontalPrev = ti.m_pipOffsetVerticalPrev = 0.0f;
  ti.m_pipFlags = 0;
  ti.m_pipBoxXMin = ti.m_pipBoxXMax = ti.m_pipBoxYMin = ti.m_pipBoxYMax = 0.0f;
}

// Measures the target's bones in the view frame and then does one of three things: snap onto a
// bone, change to a bone that pulls, or renew the box. A snap or a change leaves the box as the
// last update set it.
void TargetingManager::UpdatePip(TargetingInfo& ti) {
  const RegisteredTarget* record = ti.m_pTargetInfo.Get();
  const Framework::Entity* target = ti.m_pTarget.Get();
  if (record == nullptr || target == nullptr || record->pPipConfigParameters == nullptr) {
    InitPip(ti);
    return;
  }
  const PipConfigParameters& cfg = *record->pPipConfigParameters;
  auto dot = [](const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  float minRight = kFltMax, maxRight = -kFltMax, minUp = kFltMax, maxUp = -kFltMax;
  bool measured = false, snapped = false;
  int best = -1, gravityBest = -1;
  std::uint32_t bestPriority = 0;
  ZwV3d gravityOffset{0.0f, 0.0f, 0.0f};
  // Caps the count, so a configuration cannot lead the loop past its array.
  const std::uint32_t n = cfg.numPips < PipConfigParameters::kMaxPips ? cfg.numPips : PipConfigParameters::kMaxPips;
  for (std::uint32_t i = 0; i < n; ++i) {
    const PressurePoint& point = cfg.pressurePoints[i];
    ZwV3d p;
    if (!BonePosition(*target, point.boneName, p)) continue;
    measured = true;
    const float r = dot(p, ti.m_eyeRight), u = dot(p, ti.m_eyeUp);
    minRight = std::min(minRight, r);
    maxRight = std::max(maxRight, r);
    minUp = std::min(minUp, u);
    maxUp = std::max(maxUp, u);
    // Bones are measured for the box in any case, but a pip that was not moved neither snaps nor
    // is pulled.
    if ((ti.m_pipFlags & TargetingInfo::kPipMoved) == 0) continue;
    ZwV3d o{p.x - ti.m_targetPosition.x, p.y - ti.m_targetPosition.y, p.z - ti.m_targetPosition.z};
    const float f = dot(o, ti.m_eyeFwd);
    // Removing the depth leaves the distance as seen on the screen, so a bone in front of or
    // behind the aim point can still be reached.
    o = ZwV3d{o.x - ti.m_eyeFwd.x * f, o.y - ti.m_eyeFwd.y * f, o.z - ti.m_eyeFwd.z * f};
    const float d2 = dot(o, o);
    // The first bone within snapping range wins over any pull found so far, whatever its priority;
    // after that just a higher priority replaces it.
    if (d2 < point.snapRadius * point.snapRadius && (!snapped || point.priority > bestPriority)) {
      best = static_cast<int>(i);
      bestPriority = point.priority;
      snapped = true;
    }
    // The best priority starts at 0 and has to be exceeded, so a point of priority 0 does not
    // pull.
    if (!snapped && (ti.m_pipFlags & TargetingInfo::kPipPulled) == 0 && point.priority > bestPriority &&
        d2 < point.gravityWellRadius * point.gravityWellRadius) {
      gravityBest = static_cast<int>(i);
      bestPriority = point.priority;
      gravityOffset = o;
    }
  }
  if (snapped) {
    PlayerAimLog::Print("Aim: pip snaps onto \"%s\" at %u ms\n", BoneLabel(cfg.pressurePoints[best]),
                        Time::g_simTimeElapsedMSec);
    ti.m_pipFlags = (ti.m_pipFlags | TargetingInfo::kPipSnapped) & ~TargetingInfo::kPipMoved;
    ti.m_pipIndex = static_cast<std::uint32_t>(best);
    ti.m_pipOffsetHorizontalPrev = ti.m_pipOffsetHorizontal;
    ti.m_pipOffsetVerticalPrev = ti.m_pipOffsetVertical;
    // With no offset left, the next SetTargetPosition puts the aim exactly on the bone.
    ti.m_pipOffsetHorizontal = ti.m_pipOffsetVertical = 0.0f;
  } else if (gravityBest >= 0 && static_cast<std::uint32_t>(gravityBest) != ti.m_pipIndex) {
    PlayerAimLog::Print("Aim: pip pulled toward \"%s\" at %u ms\n", BoneLabel(cfg.pressurePoints[gravityBest]),
                        Time::g_simTimeElapsedMSec);
    ti.m_pipOffsetHorizontalPrev = ti.m_pipOffsetHorizontal;
    ti.m_pipOffsetVerticalPrev = ti.m_pipOffsetVertical;
    ti.m_pipIndex = static_cast<std::uint32_t>(gravityBest);
    // The pip now counts from the new bone, so the offset is chosen to keep the aim where it was.
    // For a bone 0.2 to the right the offset is 0.2, and since positive means left, bone plus
    // offset is the old point.
    ti.m_pipOffsetHorizontal = dot(gravityOffset, ti.m_eyeRight);
    ti.m_pipOffsetVertical = -dot(gravityOffset, ti.m_eyeUp);
  } else if (measured) {
    const float br = dot(ti.m_targetBracketPosition, ti.m_eyeRight), bu = dot(ti.m_targetBracketPosition, ti.m_eyeUp);
    // The rightmost bone sets the minimum, as a negative offset moves right. With a margin of 0.4
    // and bones from 0.3 left to 0.2 right of the bracket, the box runs from -0.6 to 0.7.
    ti.m_pipBoxXMin = -(cfg.horizontalMargin + (maxRight - br));
    ti.m_pipBoxXMax = cfg.horizontalMargin - (minRight - br);
    ti.m_pipBoxYMin = (minUp - bu) - cfg.verticalMargin;
    ti.m_pipBoxYMax = cfg.verticalMargin + (maxUp - bu);
  } else {
    // No bone could be measured, so the margins alone form the box around the bracket.
    ti.m_pipBoxXMin = -cfg.horizontalMargin;
    ti.m_pipBoxXMax = cfg.horizontalMargin;
    ti.m_pipBoxYMin = -cfg.verticalMargin;
    ti.m_pipBoxYMax = cfg.verticalMargin;
  }
  ti.m_pipFlags |= TargetingInfo::kPipBoxValid;
}

}  // namespace TULM::Modules
