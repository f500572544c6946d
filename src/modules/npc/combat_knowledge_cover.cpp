// The spatial side of the combat knowledge: the cover nodes it uses, runs
// to, could use nearby or gave up on; burst sizes; where to strafe; whether
// to shoot while advancing; where to aim; where to search.
#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "framework/toolkits/group_manager.h"
#include "modules/door/door.h"
#include "modules/item/item.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/burst_fire_sm.h"
#include "modules/player/player.h"
#include "modules/weapons/damage_data.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

constexpr int kBehaviorInCoverFlag = 35;

// The cover timer, the 2-second sighting limit and the fire test all compare against this one
// simulation clock, in seconds.
float Now() { return Time::g_simTimeElapsedInSec; }

// a + the whole part of RealRand x (b - a + 1 - 1/1024).
unsigned int UniformWhole(unsigned int a, unsigned int b) {
  // Working in float keeps b - a from wrapping. For a = 0 and b = 2 the span is just under 3, so
  // the whole part is 0, 1 or 2; the 1/1024 keeps even a draw of exactly 1 from yielding b + 1.
  const float span = static_cast<float>(b) - static_cast<float>(a) + 1.0f - 1.0f / 1024.0f;
  return a + static_cast<unsigned int>(PXD::RealRand() * span);
}

ZwV3d UpOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->up : ZwV3d{0.0f, 1.0f, 0.0f};
}

ZwV3d AtOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}

// Takes away the part of d that lies along up. This needs up to be of unit length, and the result
// is not normalized.
ZwV3d Horizontal(const ZwV3d& d, const ZwV3d& up) {
  return ZwV3dSub(d, ZwV3dScaled(up, ZwV3dDot(d, up)));
}

}  // namespace

// --- The cover step ---

void CombatKnowledge::ProcessSituationCover() {
  if (m_pOwner == nullptr) return;
  const float now = Now();
  const bool withoutCover = m_pCoverNode.Get() == nullptr && m_pRunToCoverNode.Get() == nullptr;
  // A search waits for the timer, except that a threatening enemy waives the wait while the NPC
  // neither holds a cover node nor runs to one. ShouldCheckForCover must agree in both cases.
  if (ShouldCheckForCover() && (now > m_nextCoverDashTime || (TestSituationFlag(SIT_THREATNINGENEMY) && withoutCover))) {
    // The present cover is given up only when another node is already proposed, so the NPC isn't
    // driven out with nowhere to go. If that proposal is the present cover itself,
    // SetFailedCoverNode withdraws it too.
    if (m_pNearbyCoverNode.Get() != nullptr && ShouldForceNewCover() && m_pCoverNode.Get() != nullptr)
      SetFailedCoverNode(m_pCoverNode.Get());
    if (m_pOwner->GetBehaviorFlag(kBehaviorInCoverFlag) || TestSituationFlag(SIT_FLEE_ENEMY))
      SetSituationFlag(SIT_STRATEGIC_COVER);
    // The ordinary search replaces the proposed node each time, possibly with null, while the
    // ambush branch only fills an empty one.
    if (!TestSituationFlag(SIT_AMBUSHABLE)) {
      CoverHintNodeManager* manager = CoverHintNodeManager::GetSingletonPtr();
      m_pNearbyCoverNode = manager != nullptr ? manager->GetNearestValidCoverNode(m_pOwner, this, kCoverSearchRadiusSq,
                                                                                  0.0f, nullptr, 31)
                                              : nullptr;
    } else {
      ProcessAmbushCover();
    }
    // ShouldForceNewCover needs an initiative above 0.6 at the least, so a mark set earlier in
    // this pass is never wiped here. Passing null leaves the proposed node alone.
    if (m_initiativeLevel <= 0.6f) SetFailedCoverNode(nullptr);
    // The timer restarts even when nothing was found, which limits how often the manager is
    // searched.
    m_nextCoverDashTime = now + kCoverSearchPeriod;
  }
  // Runs on each update, not just after a search, so a node proposed earlier still raises its
  // flags between searches.
  SetCoverSitFlags();
  if (CoverHintNode* node = m_pCoverNode.Get()) {
    // Damage since the previous update (the record's time is in milliseconds).
    const WeaponUtils::DamageData& d = m_pOwner->m_lastDamageRecord;
    // A time of 0 counts as no damage. A record of 12500 is 12.5 s, which is fresh if the previous
    // update ran at 12.4 s.
    const bool hurt = d.m_time != 0 && static_cast<float>(d.m_time) * 0.001f >= m_prevUpdateTime;
    // A blown node alone isn't enough: the NPC must also see the enemy or have just been hurt
    // before it treats its cover as lost.
    if (node->IsCoverBlown(m_pOwner) && (TestSituationFlag(SIT_CANSEEENEMY) || hurt)) {
      SetSituationFlag(SIT_COVERBLOWN);
      if (m_pNearbyCoverNode.Get() == node) m_pNearbyCoverNode = nullptr;
    }
  }
  if (CoverHintNode* node = m_pRunToCoverNode.Get()) {
    Framework::Entity* player = GetFirstPlayer();
    // The destination has a stricter test than the cover already held: it is lost when blown,
    // whether or not the NPC can see that, or when the first player stands on it.
    const bool playerOnIt = player != nullptr && node->OnCoverNode(player->GetPosition());
    if (node->IsCoverBlown(m_pOwner) || playerOnIt) {
      SetSituationFlag(SIT_RUNTOCOVERBLOWN);
      if (m_pNearbyCoverNode.Get() == node) m_pNearbyCoverNode = nullptr;
    }
  }
}

void CombatKnowledge::ProcessAmbushCover() {
  CoverHintNodeManager* manager = CoverHintNodeManager::GetSingletonPtr();
  // Does nothing while a node is proposed, so an ambusher keeps its spot instead of shifting at
  // each search.
  if (m_pNearbyCoverNode.Get() == nullptr && manager != nullptr && m_pOwner != nullptr) {
    CoverHintNode* wait = m_CombatControl.m_waitNodeGUID.IsClear()
                              ? nullptr
                              : manager->FindCoverNodeByGUID(m_CombatControl.m_waitNodeGUID);
    // A wait node named in the combat control wins over any search and isn't tested against the
    // guard range.
    if (wait != nullptr) {
      m_pNearbyCoverNode = wait;
      // Claimed only when free or already this NPC's own, so another user's claim isn't
      // overwritten.
      if ((wait->m_statusFlags & CoverHintNode::kStatusInUse) == 0 || wait->InUseBy(m_pOwner))
        wait->SetInUse(true, m_pOwner);
    } else {
      ZwV3d p = m_pOwner->GetPosition();
      // Without a guard point the search starts from where the NPC stands.
      if (!m_CombatControl.GetGuardPoint(p)) p = m_pOwner->GetPosition();
      CoverHintNode* node = manager->GetApproximateNearestUnusedCoverNode(p);
      // The nearest node counts only inside the guard range; no second candidate is tried. It is
      // claimed at once, before the NPC sets off.
      if (node != nullptr && m_CombatControl.IsInGuardRange(node->m_pos)) {
        m_pNearbyCoverNode = node;
        node->SetInUse(true, m_pOwner);
      } else {
        m_pNearbyCoverNode = nullptr;
      }
    }
  }
  SetCoverSitFlags();
}

bool CombatKnowledge::ShouldCheckForCover() const {
  const bool inCover = m_pOwner != nullptr && m_pOwner->GetBehaviorFlag(kBehaviorInCoverFlag);
  // With an active enemy, an NPC outside cover may always look, while one in cover needs enough
  // initiative. The target must then be within 64 m (4096 is 64 squared).
  if (TestSituationFlag(SIT_HASACTIVEENEMY) && (!inCover || TryBetterCover())) {
    Framework::Entity* target = GetTargetEntity();
    return target != nullptr && m_pOwner != nullptr &&
           ZwV3dDistanceBetweenSq(target->GetPosition(), m_pOwner->GetPosition()) <= 4096.0f;
  }
  // The other way in is an ambusher who is alerted but not yet in combat and has no node proposed.
  return m_alertState != ALERTSTATE_NONE && m_alertState != ALERTSTATE_COMBAT &&
         m_CombatControl.TestFlag(CombatControl::kAmbush) && m_pNearbyCoverNode.Get() == nullptr;
}

bool CombatKnowledge::ShouldForceNewCover() const {
  // Several close enemies raise the limit from 0.6 to 1.8, so the NPC holds on to its cover about
  // three times as long. Initiative has no upper cap in AddInitiativeLevelTime, so 1.8 can be
  // reached.
  return TestSituationFlag(SIT_MULTIPLECLOSEENEMIES) ? m_initiativeLevel > 0.6f * 3.0f : m_initiativeLevel > 0.6f;
}

bool CombatKnowledge::TryBetterCover() const {
  // At an initiative of 0.5 the NPC looks for better cover without yet giving up its own. With
  // several close enemies this middle stage is gone, and 1.8 is needed even to look.
  return (!TestSituationFlag(SIT_MULTIPLECLOSEENEMIES) && m_initiativeLevel > 0.3f) || ShouldForceNewCover();
}

void CombatKnowledge::SetCoverSitFlags() {
  CoverHintNode* node = m_pNearbyCoverNode.Get();
  // Without a proposed node the flags stay as they are; this method sets flags but doesn't clear
  // them.
  if (node == nullptr || m_pOwner == nullptr) return;
  SetSituationFlag(SIT_AVAILCOVERNODE);
  if (ZwV3dDistanceBetweenSq(node->m_pos, m_pOwner->GetPosition()) < kCloseCoverSq)
    SetSituationFlag(SIT_AVAILCOVERNODE_CLOSE);
}

void CombatKnowledge::ForceSearchForCover() {
  SetSituationFlag(SIT_WANTSCOVER);
  // Zero makes the timer test pass once the clock has started. ShouldCheckForCover can still
  // refuse the search.
  m_nextCoverDashTime = 0.0f;
  ProcessSituationCover();
}

// --- Cover node ownership ---

void CombatKnowledge::SetCoverNode(CoverHintNode* n) {
  // The old claim goes first. If n is the node already held, releasing it after the claim would
  // leave it marked as free while the NPC uses it.
  if (CoverHintNode* present = m_pCoverNode.Get()) present->SetInUse(false, nullptr);
  m_pCoverNode = n;
  if (n != nullptr) {
    SetSituationFlag(SIT_AVAILCOVERNODE);
    n->SetInUse(true, m_pOwner);
  } else {
    ClearSituationFlag(SIT_AVAILCOVERNODE);
  }
}

void CombatKnowledge::SetRunToCoverNode(CoverHintNode* n) {
  // Released before CanUse is asked, so the NPC's own earlier claim on the same node is gone by
  // then.
  if (CoverHintNode* present = m_pRunToCoverNode.Get()) present->SetInUse(false, nullptr);
  m_pRunToCoverNode = n;
  if (n != nullptr && n->CanUse(m_pOwner)) {
    n->SetInUse(true, m_pOwner);
    // Setting off for new cover uses up the initiative. A run to the node given up on keeps it, so
    // the urge to find something else goes on growing.
    if (n != m_pFailedCoverNode.Get()) m_initiativeLevel = 0.0f;
  } else {
    ClearSituationFlag(SIT_AVAILCOVERNODE);
  }
}

void CombatKnowledge::SetFailedCoverNode(CoverHintNode* n) {
  m_pFailedCoverNode = n;
  // A node just given up on must not remain the proposal. Null only erases the mark.
  if (n != nullptr && m_pNearbyCoverNode.Get() == n) m_pNearbyCoverNode = nullptr;
}

// --- Ammunition and bursts ---

bool CombatKnowledge::NeedToReload() {
  Gun* gun = m_pOwner != nullptr ? m_pOwner->GetActiveGun() : nullptr;
  // Having no gun or not having it drawn also counts as needing to reload, and UseCover turns that
  // into a wish for cover.
  if (gun == nullptr || !m_pOwner->GetBehaviorFlag(Sentient::kBehaviorItemDrawn) || gun->m_AmmoInClip == 0) return true;
  // A partly used clip is topped up only with cover close by in the last flags, and not against an
  // unarmed enemy.
  return TestLastSituationFlag(SIT_AVAILCOVERNODE_CLOSE) && gun->m_AmmoInClip < MIN_AMMO_SIZE &&
         !TestSituationFlag(SIT_ENEMYUNARMED);
}

unsigned int CombatKnowledge::GetBurstSize() const {
  Gun* gun = m_pOwner != nullptr ? m_pOwner->GetActiveGun() : nullptr;
  if (gun == nullptr) return 0;
  const int configured = m_CombatControl.GetBurstSize(gun->GetGunAnimType());
  // A negative setting counts as 0, since converting it directly to unsigned would give a huge
  // burst.
  const unsigned int n = configured > 0 ? static_cast<unsigned int>(configured) : 0u;
  // Automatic guns fire at least half the setting: for 5, between 2 and 5 shots.
  if (gun->IsAutomatic()) return UniformWhole(n / 2, n);
  // A supporting attacker with any other gun fires 0 to 2 shots whatever the setting, so it may
  // skip a burst.
  if (TestSituationFlag(SIT_SUPPORTERATTACKER)) return UniformWhole(0, 2);
  // The test keeps a setting of 0 at 0. UniformWhole(1, 0) would have a tiny negative span that
  // truncates to 0, and would return 1.
  return n >= 1 ? UniformWhole(1, n) : 0u;
}

unsigned int CombatKnowledge::GetCoverBurstSize() const {
  Gun* gun = m_pOwner != nullptr ? m_pOwner->GetActiveGun() : nullptr;
  if (gun == nullptr) return 0;
  // Uses the separate in-cover setting; apart from the ambush case below, the choice of size
  // follows GetBurstSize.
  const int configured = m_CombatControl.GetCoverBurstSize(gun->GetGunAnimType());
  const unsigned int n = configured > 0 ? static_cast<unsigned int>(configured) : 0u;
  if (TestLastSituationFlag(SIT_AMBUSHABLE)) return n;  // an ambush opens with the full burst
  if (gun->IsAutomatic()) return UniformWhole(n / 2, n);
  if (TestSituationFlag(SIT_SUPPORTERATTACKER)) return UniformWhole(0, 2);
  return n >= 1 ? UniformWhole(1, n) : 0u;
}

// --- Strafing ---

Framework::Navigation::Graph::NodeHandle CombatKnowledge::GetStrafeNode() {
  using Framework::Navigation::Graph;
  Graph::NodeHandle nearest = m_pOwner != nullptr ? m_pOwner->GetNearestPathingNode() : Graph::NodeHandle();
  const Graph* graph = nullptr;
  const Graph::Node* node = nullptr;
  // A handle that doesn't resolve goes back unchanged, so callers must be ready for an empty one.
  if (!nearest.Dereference(graph, node) || node == nullptr) return nearest;
  const unsigned int k = node->m_nConnection;
  if (k == 0) return nearest;
  const ZwV3d owner = m_pOwner->GetPosition();
  const ZwV3d up = UpOf(*m_pOwner);
  // Only the horizontal offset decides whether the NPC stands at the node, so a height difference
  // between the two doesn't matter.
  const ZwV3d offset = Horizontal(ZwV3dSub(node->GetPos(), owner), up);
  auto destination = [&](unsigned int i) {
    const Graph::Connection& c = graph->GetConnection(node->m_iConnection.get() + i);
    return Graph::NodeHandle(*graph, graph->GetConnectionDestination(c));
  };
  // Standing at the node, the NPC may leave along any of its connections.
  if (ZwV3dLengthSquared(offset) <= kStrafeSnapSq) return destination(UniformWhole(0, k - 1));
  // The last connection is never chosen.
  const unsigned int i = k >= 2 ? UniformWhole(0, k - 2) : 0u;
  Graph::NodeHandle dest = destination(i);
  ZwV3d onSegment;
  // Away from the node, the NPC may head straight for the neighbour only if it is already close to
  // the edge leading there. Otherwise it goes to the nearest node first, which keeps it from
  // cutting across ground the graph doesn't cover.
  ZwV3dProjectPointOntoSegment(onSegment, owner, node->GetPos(), dest.GetNode()->GetPos());
  if (ZwV3dDistanceBetweenSq(onSegment, owner) <= kStrafeSnapSq) return dest;
  return nearest;
}

// --- Shooting tests and aim ---

bool CombatKnowledge::IsFacingEnemy(float cosine) const {
  Framework::Entity* target = GetTargetEntity();
  if (target == nullptr || m_pOwner == nullptr) return false;
  ZwV3d d = Horizontal(ZwV3dSub(target->GetPosition(), m_pOwner->GetPosition()), UpOf(*m_pOwner));
  float length = 0.0f;
  // A target straight above or below leaves no horizontal direction, which counts as not facing
  // it.
  if (!ZwV3dProtectedNormalize(d, d, length)) return false;
  return ZwV3dDot(AtOf(*m_pOwner), d) >= cosine;
}

bool CombatKnowledge::OkToShootWhileAdvancing() {
  Gun* gun = m_pOwner != nullptr ? m_pOwner->GetActiveGun() : nullptr;
  if (gun == nullptr || !TestSituationFlag(SIT_HASATTACKABLEENEMY) || !TestSituationFlag(SIT_GUNREADYFORBURST))
    return false;
  // The enemy must have been observed within the last 2 seconds, so the NPC doesn't advance firing
  // at a stale position.
  if (m_pTargetEnemy == nullptr || !m_pTargetEnemy->HasSeen() || Now() - m_pTargetEnemy->m_lastObservedTime >= 2.0f)
    return false;
  Framework::Entity* target = GetTargetEntity();
  // Both gun and body must point at the target; 0.939 is the cosine of about 20 degrees.
  return target != nullptr && ShootSM::IsGunPointedAtEnemy(gun, target) && IsFacingEnemy(0.939f) &&
         gun->HasAmmoInClip();
}

bool CombatKnowledge::IsBeingShotAt() {
  return m_pTargetEnemy != nullptr && Now() - m_pTargetEnemy->m_fireTime < mc_fireTime;
}

void CombatKnowledge::GetTargetPosition(ZwV3d& out, Framework::Entity* e) {
  if (e == nullptr) e = GetTargetEntity();
  // out is left untouched here, so the caller must give it a usable value first.
  if (e == nullptr || m_pOwner == nullptr) return;
  // A deliberate overshoot comes before the perception's estimate, which in turn comes before the
  // owner's plain targeting.
  if (TestSituationFlag(SIT_OVERSHOOTENEMY)) {
    m_pOwner->GetMissTargetingPosition(out, e);
  } else if (m_pCombatPerception != nullptr) {
    m_pCombatPerception->CalculateTargetPosition(*e, out);
  } else {
    m_pOwner->GetTargetingPosition(out, e);
  }
  // Lowers the aim by half a metre in each of the three cases, before the cover limit is applied.
  out.y -= 0.5f;
  // A crouching NPC in cover does not aim into its own cover.
  const float feet = m_pOwner->GetPosition().y;
  // With feet at 10 and an aim of 10.9, the aim rises to 11.3. An enemy below is exempt, since the
  // limit would lift the shot over it.
  if (!TestSituationFlag(SIT_ENEMYBELOW) && m_pOwner->GetBehaviorFlag(kBehaviorInCoverFlag) &&
      m_pOwner->m_posture != 0 && out.y - feet < 1.3f)
    out.y = feet + 1.3f;
}

// --- Searching ---

ZwV3d CombatKnowledge::GetSearchPos() const {
  // A disturbance takes precedence over the enemy's last observed position; with neither, the NPC
  // searches where it stands.
  if (m_pCurDisturbance != nullptr) return m_pCurDisturbance->m_position;
  if (m_pTargetEnemy != nullptr) return m_pTargetEnemy->m_lastObservedPosition;
  return m_pOwner != nullptr ? m_pOwner->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
}

Framework::Navigation::Graph::NodeHandle CombatKnowledge::GetSearchNode() {
  using namespace Framework::Navigation;
  Graph::NodeHandle none;
  if (m_pOwner == nullptr) return none;
  ZwV3d p = GetSearchPos();
  // The search stays within the guard range: a point outside it gives way to the NPC's own
  // position, and if that is outside too, to the guard point.
  if (!m_CombatControl.IsInGuardRange(p)) {
    p = m_pOwner->GetPosition();
    if (!m_CombatControl.IsInGuardRange(p)) m_CombatControl.GetGuardPoint(p);
  }
  CanReachNodeVisitor reach(&m_pOwner->GetCharacterProxy());
  // Nodes the NPC can reach come first. Only if there are none does plain distance decide, up to
  // 30 m (900 is 30 squared), and the result can still be empty.
  Graph::VisitNearestNodesForAllGraphs(p, reach, CanReachNodeVisitor::c_maxNodeDisSq);
  if (reach.GetNearestNode()) return reach.GetNearestNode();
  EuclideanNodeVisitor nearest;
  Graph::VisitNearestNodesForAllGraphs(p, nearest, 900.0f);
  return nearest.GetNearestNode();
}

// Looks for a point near to that a straight line from from can serve. True means out was accepted;
// on false out still holds a point, but one that failed the tests.
bool CombatKnowledge::FindPointInRange(const ZwV3d& from, ZwV3d to, ZwV3d& out, float rangeSq) {
  using namespace Framework::Navigation;
  const Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  bool hit = false;
  float fraction = 1.0f;
  // Without a physics world nothing can block the line, so to is accepted as it stands.
  if (physics != nullptr && physics->mp_World != nullptr) {
    Havok::FilteredWorldRayCastInput input(from, to, 0x2, 0x20000, nullptr, 0);
    hkClosestRayHitCollector closest;
    physics->mp_World->castRay(input, closest);
    if (closest.hasHit()) {
      hit = true;
      fraction = closest.getHit().m_hitFraction;
    }
  }
  if (!hit) {
    out = to;
    return true;
  }
  const ZwV3d line = ZwV3dSub(to, from);
  const float length = std::sqrt(ZwV3dLengthSquared(line));
  // A point 2 m short of the hit.
  const float t = length > 0.0f ? fraction - 2.0f / length : 0.0f;
  // On a 10 m line hit at fraction 0.6, t is 0.6 - 0.2 = 0.4, which puts out 4 m along it, 2 m
  // before the obstacle.
  ZwV3dAddScale(out, from, line, t);
  const ZwV3d fallback = out;
  const bool crew = m_pOwner != nullptr && m_pOwner->IsHiredCrew();
  // The point before the obstacle will do if it is near enough to to. Hired crew also refuse one
  // close to a door.
  if (ZwV3dDistanceBetweenSq(out, to) < rangeSq && !(crew && IsDoorTooCloseToLocation(out))) return true;
  NodesWithinSphereVisitor nodes(rangeSq);
  Graph::VisitNearestNodesForAllGraphs(to, nodes, rangeSq);
  // Crew go through the nodes until one is in range and clear of doors. Others take the first node
  // that has a position, and its distance alone settles the answer.
  for (std::uint32_t i = 0; i < nodes.m_numNodes; ++i) {
    const ZwV3d* p = nodes.m_nodes[i].GetPosition();
    if (p == nullptr) continue;
    if (crew) {
      if (ZwV3dDistanceBetweenSq(*p, to) < rangeSq && !IsDoorTooCloseToLocation(*p)) {
        out = *p;
        return true;
      }
      continue;
    }
    out = *p;
    return ZwV3dDistanceBetweenSq(*p, to) < rangeSq;
  }
  // No node served, so the caller gets the point before the obstacle along with the failure.
  out = fallback;
  return false;
}

bool IsDoorTooCloseToLocation(const ZwV3d& p) {
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return false;
  for (Framework::Entity* door : groups->FindGroupMembers(Door::kDoorsGroup)) {
    if (door == nullptr) continue;
    const ZwV3d at = door->GetPosition();
    // The point must be within 2.5 m (6.25 is 2.5 squared) and less than 2 m apart in height. A
    // door 2.2 m overhead is near enough but doesn't count, which leaves out doors on another
    // floor.
    if (std::fabs(at.y - p.y) < 2.0f && ZwV3dDistanceBetweenSq(at, p) <= 6.25f) return true;
  }
  return false;
}

}  // namespace TULM::Modules
