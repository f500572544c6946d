// The combat knowledge's assessment: the situation flags rebuilt each update
// from the enemy records, the choice of target and the claim to attack it.
#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

namespace {

// FindFriendsInRange looks friends up under this handle, and CombatNPC uses the same number for
// its own sentient group, so the two have to stay equal.
constexpr int kSentientGroupHandle = 3;
// Health at or below this counts as dead, so a rounding remainder just above zero doesn't keep a
// record in the list.
constexpr float kFloatEpsilon = 1.1920929e-07f;
constexpr float kForgetDistanceSq = 6400.0f;  // 80 m
// The enemies step drops a sentient with this bit even if it has hurt the owner, and
// CombatNPC::IsHostile answers 0 for the same bit.
constexpr std::uint32_t kCharFlagNobodysEnemy = 0x00800000;
// A sentient with this bit keeps its record and still counts as a threat, but the enemies step
// doesn't make it the target.
constexpr std::uint32_t kCharFlagNeverChosen = 0x20;
constexpr std::uint32_t kCharFlagStunned = 0x2;
constexpr int kBehaviorMoving = 7;
constexpr int kBehaviorLockedOn = 8;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorInCover = 35;
constexpr int kBehaviorFaceToFace = 37;
// Seconds for which damage keeps an enemy threatening. The target step's ambush test has its own
// literal 180, so changing one alone makes the two tests disagree.
constexpr float kFireMemory = 180.0f;
// The wait before an attack is this plus a random share of ATTACK_DELAY_RANGE: a draw of 0.4 gives
// 1.0 + 1.5 * 0.4 = 1.6 seconds.
constexpr float MIN_ATTACK_DELAY = 1.0f;
constexpr float ATTACK_DELAY_RANGE = 1.5f;
constexpr float LOCKEDON_FEAR_JUMP_PER_FRAME = 0.032f;

float Now() { return Time::g_simTimeElapsedInSec; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void CombatKnowledge::ResetSituationFlags() {
  // Only the current flags go. The copy from the last update stays, so TestLastSituationFlag still
  // answers after the reset.
  for (std::uint32_t& w : m_situationFlags) w = 0;
}

// 1. The pipeline.
void CombatKnowledge::ProcessSituation() {
  // One update runs in a fixed order: save the flags, clear them, check that the owner stands on
  // something, then enemies, target and cover. The early exits above the copy leave both flag sets
  // as they were.
  if (m_pOwner == nullptr) return;
  if (!m_pOwner->IsActive()) {
    // A claim held by an owner that no longer updates would keep its place with the target, so
    // each early exit gives it up.
    m_pOwner->m_attackerClaim.ReleaseClaim();
    return;
  }
  // Without an initializer the control word is zeroed, which switches off the enemy, target and
  // cover steps below until their bits are set again.
  if (m_CombatControl.GetInitializer() == nullptr) {
    m_pOwner->m_attackerClaim.ReleaseClaim();
    m_combatKnowledgeFlags = 0;
    SetSituationFlag(SIT_UNITIALIZED);
    return;
  }
  // The first 69 bits are kept; the rest of the words are cleared.
  for (int w = 0; w < 4; ++w) m_lastsituationFlags[w] = 0;
  // Flag n sits in word n / 32 at bit n % 32, so flag 40 is bit 8 of word 1. The copy has to come
  // before the reset, or the tests against the last update would find nothing.
  for (int n = 0; n < SIT_END; ++n)
    if (TestSituationFlag(n)) m_lastsituationFlags[n / 32] |= 1u << (n % 32);
  ResetSituationFlags();
  // A car resting on the geometry counts as support, because the character proxy of someone seated
  // may report none of its own.
  bool inSupportedVehicle = false;
  if (Vehicles::BaseVehicle* v = m_pOwner->GetVehicle()) {
    void* out = nullptr;
    inSupportedVehicle = v->QueryInterface(Vehicles::WhiteboxCar::kClassId, out) && out != nullptr &&
                         static_cast<Vehicles::WhiteboxCar*>(out)->IsSupportedByGeo();
  }
  // An owner in the air gets no assessment. The flags are already cleared here, so the states
  // carried over from one update to the next, such as a lost guard point, end as well.
  if (m_pOwner->GetCharacterProxy().IsNotSupported(0.3f) && !inSupportedVehicle) {
    m_pOwner->m_attackerClaim.ReleaseClaim();
    // Crew on foot still need this call, because ProcessCrewProximity asks for a teleport when a
    // member is in the air while the player drives.
    if (m_pOwner->GetVehicle() == nullptr && m_pOwner->IsHiredCrew()) ProcessCrewProximity(Now());
    return;
  }
  // The order matters: the enemies step picks m_pTargetEnemy, the target step reads it and the
  // flags set with it, and the cover step follows both.
  if ((m_combatKnowledgeFlags & kProcessEnemies) != 0) ProcessSituationEnemies();
  if ((m_combatKnowledgeFlags & kProcessTarget) != 0) ProcessSituationEnemy();
  if ((m_combatKnowledgeFlags & kProcessCover) != 0) ProcessSituationCover();
  Knowledge::ProcessSituation();
}

// 3. Friends close by.
unsigned int CombatKnowledge::FindFriendsInRange(float range, ZwV3d* pushDir) const {
  // Counts the living friends within range and builds a push away from them, summed from one
  // weighted unit vector per friend. Without an owner or a group manager the result is zero and
  // the push is a zero vector.
  ZwV3d push{0.0f, 0.0f, 0.0f};
  unsigned int count = 0;
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups != nullptr && m_pOwner != nullptr) {
    const float r2 = range * range;
    // Sixteen times the squared range is four times the distance. For a range of 2.5 friends push
    // out to 10 m (R = 100), while only those within 2.5 m are counted.
    const float R = 16.0f * r2;
    float sumW = 0.0f, sumMax = 0.0f;
    const ZwV3d at = m_pOwner->GetPosition();
    for (Framework::Entity* m : groups->FindGroupMembers(kSentientGroupHandle)) {
      if (m == nullptr || m == m_pOwner || !(m_pOwner->IsFriend(*m) > 0.0f) || !(m->GetHealth() > kFloatEpsilon)) continue;
      const ZwV3d d = Sub(m->GetPosition(), at);
      float L2 = Dot(d, d);
      // The floor keeps the division by L below from failing when a friend stands on the owner's
      // spot.
      if (L2 < 0.00001f) L2 = 0.00001f;
      if (!(L2 < R)) continue;
      // The weight falls from R * R at no distance to 0 at the edge. With R = 100, a friend 5 m
      // away gives (100 - 25)^2 = 5625 of a possible 10000.
      const float w = (R - L2) * (R - L2);
      sumW += w;
      sumMax += R * R;
      const float L = std::sqrt(L2);
      push = ZwV3d{push.x - w * d.x / L, push.y - w * d.y / L, push.z - w * d.z / L};
      if (L2 < r2) ++count;
    }
    // The summed vector gives only the direction; its length becomes 5 * sumW / sumMax, so between
    // 0 and 5. The single friend at 5 m gives 5 * 5625 / 10000 = 2.8. Friends on opposite sides
    // can cancel out, and a zero length leaves the push at zero.
    const float len = std::sqrt(Dot(push, push));
    if (len > 0.0f && sumMax > 0.0f) {
      const float k = 5.0f * sumW / sumMax / len;
      push = ZwV3d{push.x * k, push.y * k, push.z * k};
    }
  }
  if (pushDir != nullptr) *pushDir = push;
  return count;
}

// 4. Threats.
bool CombatKnowledge::IsThreatening(Enemy* rec, float now) const {
  // The tests run from strongest to weakest and the first that fits answers. The exemption for the
  // player has to stay ahead of the damage test, which could otherwise still call him a threat.
  if (rec == nullptr) return false;
  if ((rec->m_flags & Enemy::kForcedTarget) != 0) return true;
  // Unless only true threats count, having seen the enemy once is enough.
  if (!m_CombatControl.TestFlag(CombatControl::kOnlyTrueThreats) && rec->HasSeen()) return true;
  if (rec->SeenWeapon()) return true;
  const bool canSee = rec->CanSee(m_lastUpdateTime);
  const int aggr = (m_pOwner != nullptr ? m_pOwner->GetAggressionLevel() : 0);
  Player* player = GetFirstPlayer();
  if (player != nullptr && rec->m_pEnemy.Get() == player) {
    // At a steady aggression level of 1, a player in sight is let off if his recorded damage and
    // fire times both lie before his last stun. m_lastAggressionLevel is written at the end of the
    // target step, so a level that has just changed doesn't qualify.
    if (canSee && aggr == 1 && aggr == m_lastAggressionLevel && rec->m_lastDamageTime < rec->m_lastStunTime &&
        rec->m_fireTime < rec->m_lastStunTime)
      return false;
    if (canSee && aggr > 0) return true;
  }
  // A damage time of zero means none was recorded. Without that test every enemy would look like a
  // recent attacker during the first 180 seconds of simulation time.
  return rec->m_lastDamageTime > 0.0f && std::fabs(now - rec->m_lastDamageTime) < kFireMemory;
}

// 2. The enemies step.
void CombatKnowledge::ProcessSituationEnemies() {
  // Walks the records once: drops those that no longer matter, scores the rest and keeps the best
  // candidate. The score is a squared distance scaled by circumstances, so lower is better, and it
  // decides only between equal priorities.
  if (m_pOwner == nullptr) return;
  const float now = Now();
  if (FindFriendsInRange(2.5f, &m_vCrowdedDir) > 0) SetSituationFlag(SIT_CROWDED);
  // Cleared on each pass and set again when the player's record is met, so it can't point to a
  // record freed in this walk.
  m_pPlayerEnemy = nullptr;
  Player* player = GetFirstPlayer();
  Enemy* best = nullptr;
  float bestScore = -1.0f;
  int bestPriority = 0;
  bool bestKnown = false, bestReachable = false, bestPlayerVisible = false;
  int threats = 0;
  const ZwV3d ownerAt = m_pOwner->GetPosition();
  const Framework::Entity* lastInflictor = m_pOwner->m_lastDamageRecord.m_inflictor.Get();
  for (auto it = m_enemyList.Begin(); it.IsValid();) {
    Enemy* rec = *it;
    Framework::Entity* e = rec->m_pEnemy.Get();
    Sentient* s = AsSentient(e);
    const bool isTarget = rec == m_pTargetEnemy;
    bool relevant = false;
    if (s != nullptr) {
      // A sentient's record stays while it lives and is fully hostile, has done damage, or is the
      // current target. The exclusions below overrule all three reasons.
      relevant = s->m_health > kFloatEpsilon &&
                 (m_pOwner->IsHostile(*s) == 1.0f || rec->m_totalDamage > 0.0f || isTarget);
      if (relevant) {
        void* out = nullptr;
        const bool bribedNPC = s->QueryInterface(NPC::kInterfaceId, out) && out != nullptr && static_cast<NPC*>(out)->IsBribed();
        if ((s->m_characterFlags.mFlags & kCharFlagNobodysEnemy) != 0 ||
            (s->m_familyType == FAMILY_TYPE_VANTORRE && m_pOwner->IsBribed()) ||
            (m_pOwner->m_familyType == FAMILY_TYPE_VANTORRE && s->m_familyType == FAMILY_TYPE_LAW && bribedNPC) ||
            (m_pOwner->m_familyType == FAMILY_TYPE_VANTORRE && s == player) ||
            (m_pOwner->IsHiredCrew() && s->GetBehaviorFlag(kBehaviorFaceToFace)))
          relevant = false;
      }
    } else if (e != nullptr) {
      // Something that isn't a sentient has no hostility to ask about, so only being the target or
      // having done damage keeps its record.
      relevant = e->GetHealth() > 0.0f && (isTarget || rec->m_totalDamage > 0.0f);
    }
    ZwV3d d{0.0f, 0.0f, 0.0f};
    if (relevant) {
      d = Sub(e->GetPosition(), ownerAt);
      relevant = Dot(d, d) < kForgetDistanceSq;
    }
    if (!relevant) {
      // The target pointer has to go before the record is freed, or it would be left dangling for
      // the target step.
      if (isTarget) m_pTargetEnemy = nullptr;
      // FreeEnemy is handed the iterator itself and the loop continues without ++it, so the step
      // to the next record is left to that call.
      FreeEnemy(it);
      continue;
    }
    // Height counts twice. An enemy 6 m off and 4 m up scores 36 + 16 + 16 = 68 instead of 52, so
    // one on the owner's level is preferred at equal distance.
    float score = Dot(d, d) + d.y * d.y;
    if (s == nullptr) ObserveEnemy(e, now);
    const bool seen = rec->CanSee(m_lastUpdateTime);
    if (seen && s != nullptr) {
      // The sighting handler can end the owner. The SafePtr then reads null and the walk stops
      // before it touches the owner again.
      SafePtr<CombatNPC> owner(m_pOwner);
      m_pOwner->HandleSentientSighting(s);
      if (owner.Get() == nullptr) return;
    }
    // The factors multiply. A player 10 m away on the level who did damage two seconds ago scores
    // 100 * 0.7 * 0.75 = 52.5 and so beats a plain enemy at 7.5 m, who scores 56.25.
    if (rec->m_lastDamageTime > 0.0f && std::fabs(now - rec->m_lastDamageTime) < 5.0f) score *= 0.7f;
    const bool forced = (rec->m_flags & Enemy::kForcedTarget) != 0;
    if (forced || (s != nullptr && s == player)) score *= 0.75f;
    if (s != nullptr && s == player) m_pPlayerEnemy = rec;
    if (isTarget && TestSituationFlag(SIT_ENEMYLOST)) score *= 1.25f;
    // An enemy on the other side of a wall, one indoors and one outdoors, counts as farther away
    // than the straight line says.
    if (s != nullptr && s->IsInside() != m_pOwner->IsInside()) score *= 1.5f;
    if (s != nullptr && s == player && s->GetBehaviorFlag(kBehaviorLockedOn) && s->m_EOITarget == m_pOwner) {
      SetSituationFlag(SIT_ENEMYLOCKEDON);
      // Being locked on frightens the owner only outside cover. The jump goes through
      // ScaleDesireJumpToTime because this runs on every update.
      if (!m_pOwner->GetBehaviorFlag(kBehaviorInCover)) AddFearLevel(ScaleDesireJumpToTime(LOCKEDON_FEAR_JUMP_PER_FRAME));
    }
    rec->SetWeaponType(s);
    const bool playerVisible = s != nullptr && s == player && m_pCombatPerception != nullptr &&
                               m_pCombatPerception->CanSee(s, false, nullptr);
    const bool reachable = rec->IsReachable();
    const bool threat = IsThreatening(rec, now);
    if (IsNewThreat(rec) && threat) rec->m_threatTime = now;
    // Known means seen, named by the owner's last damage record, or still the target while the
    // owner holds a cover node, where losing sight is expected.
    const bool known = seen || (e == lastInflictor && e != nullptr) || (isTarget && HasCoverNode());
    if (!reachable && !known) score *= 1.5f;
    // The priority runs from 0 to 3 and a threat outweighs knowledge: an unseen threat (2) beats a
    // visible enemy that isn't one (1), whatever their distances.
    const int priority = (threat ? 2 : 0) + (known ? 1 : 0);
    // Counted ahead of the never-chosen test, so such a sentient still adds to
    // SIT_MULTIPLECLOSEENEMIES.
    if (threat) ++threats;
    if (s == nullptr || (s->m_characterFlags.mFlags & kCharFlagNeverChosen) == 0) {
      // The first candidate is taken whatever its score, which is why the starting bestScore of -1
      // is not compared. After that a higher priority wins outright and equal priorities above 0
      // go by score.
      bool take = best == nullptr || priority > bestPriority || (priority == bestPriority && priority != 0 && score < bestScore);
      // Ties where neither record is known, so priority 0 or 2, get a second look. Here the player
      // can win despite a worse score: when he is visible and the best so far isn't a visible
      // player, or when he is reachable and the best isn't.
      if (!take && priority == bestPriority && !known && !bestKnown) {
        if (s != nullptr && s == player) {
          if (m_pTargetEnemy != nullptr && playerVisible && !bestPlayerVisible) {
            take = true;
          } else if (reachable && !bestReachable) {
            take = true;
          } else {
            take = score < bestScore;
          }
        } else {
          take = score < bestScore;
        }
      }
      if (take) {
        best = rec;
        bestScore = score;
        bestPriority = priority;
        bestKnown = known;
        bestReachable = reachable;
        bestPlayerVisible = playerVisible;
      }
    }
    ++it;
  }
  if (threats > 1) SetSituationFlag(SIT_MULTIPLECLOSEENEMIES);
  // Called with null too when no record qualified, so that an old target doesn't outlast the walk.
  SetTargetEnemy(best, best != nullptr ? AsSentient(best->m_pEnemy.Get()) : nullptr);
}

// 5. The target step.
void CombatKnowledge::ProcessSituationEnemy() {
  // First the plain facts about owner and target become flags, then the decisions (hand to hand,
  // flee, charge, claim, attack) are drawn from those flags. Moving a decision above a fact it
  // reads makes it work on a cleared flag.
  if (m_pOwner == nullptr) return;
  const float now = Now();
  if (m_pOwner->IsInside()) SetSituationFlag(SIT_OWNERINSIDE);
  // CombatNPC::ValidCombat refuses any fight while this flag is set, so a burning owner doesn't
  // start one.
  if (!m_pOwner->m_burnVFXHandle.IsEmpty()) SetSituationFlag(SIT_UNABLETOCOMBAT);
  // Without a drawn item neither readiness flag is set. With a firing rate of 0.5 and a last shot
  // at 10.0, the gun is ready once the time is past 10.5.
  if (Gun* gun = m_pOwner->GetActiveGun(); gun != nullptr && m_pOwner->GetBehaviorFlag(kBehaviorItemDrawn)) {
    if (m_lastFireTime + gun->GetFiringRate() < now) SetSituationFlag(SIT_GUNREADY);
    if (m_lastFireTime + gun->GetBurstFiringRate() < now) SetSituationFlag(SIT_GUNREADYFORBURST);
  }
  if (m_CombatControl.IsInGuardRange(m_pOwner->GetPosition())) {
    SetSituationFlag(SIT_INGUARDRANGE);
  } else if (TestLastSituationFlag(SIT_LOSTGUARDPOINT)) {
    // A lost guard point is carried from update to update until the owner is back in range. For
    // hired crew it also ends once the stored time has passed; -1 means that no time is set.
    if (m_pOwner->IsHiredCrew() && m_fLastLostGuardPointTime != -1.0f && m_fLastLostGuardPointTime < now) {
      m_fLastLostGuardPointTime = -1.0f;
    } else {
      SetSituationFlag(SIT_LOSTGUARDPOINT);
    }
  }
  ProcessGuardObject(now);
  ProcessVehicle(now);
  Enemy* rec = m_pTargetEnemy;
  Framework::Entity* e = rec != nullptr ? rec->m_pEnemy.Get() : nullptr;
  // With nobody to attack the claim is given up, and an alerted owner that may ambush looks for
  // cover while it isn't yet in combat.
  if (e == nullptr) {
    m_pOwner->m_attackerClaim.ReleaseClaim();
    if (m_alertness > 0.0f && m_alertState != ALERTSTATE_COMBAT && m_CombatControl.TestFlag(CombatControl::kAmbush))
      SetSituationFlag(SIT_WANTSCOVER);
  } else {
    Sentient* s = m_pSentTarget.Get();
    const bool canSee = rec->CanSee(m_lastUpdateTime);
    const float rangeSq = GetEffectiveWeaponRangeSq();
    const ZwV3d ownerAt = m_pOwner->GetPosition();
    const ZwV3d d = Sub(e->GetPosition(), ownerAt);
    const float d2 = Dot(d, d);
    // Read before any new claim is made below, so it tells whether the owner held the right to
    // attack from earlier updates.
    const bool canAttack = m_pOwner->m_attackerClaim.CanAttack();
    if (m_pOwner->NumSentientsInRange(7.5f, &rec->m_lastObservedPosition, 0) > 3 && rec->NumFriendsCanSee(m_pOwner) > 3)
      SetSituationFlag(SIT_ENEMYCROWDED);
    // 2.25 is 1.5 squared: an effective range of 20 m allows 400 * 2.25 = 900, so 30 m. With no
    // active gun the range is -1, any distance passes and HasEffectiveGun alone decides.
    if (d2 > 2.25f * rangeSq && m_pOwner->HasEffectiveGun()) SetSituationFlag(SIT_UNSHOOTABLEENEMY);
    // The limits are 64 m and 4.8 m, squared. Between them neither flag is set.
    if (d2 > 4096.0f) {
      SetSituationFlag(SIT_FARAWAYENEMY);
    } else if (d2 < 23.04f) {
      SetSituationFlag(SIT_NEARBYENEMY);
    }
    // An enemy in plain sight within 2.2 m (4.84) may be tackled even outside the guard range.
    const bool near = m_CombatControl.IsInGuardRangeCombat(e->GetPosition()) || (canSee && d2 < 4.84f);
    if (rec->IsReachable() && near && m_pOwner->ChaseableTarget(*e)) SetSituationFlag(SIT_ENEMYREACHABLE);
    if (canSee) {
      SetSituationFlag(SIT_CANSEEENEMY);
      SetSituationFlag(SIT_ENEMYSHOOTABLE);
      m_lastSeenTargetPos = rec->m_lastObservedPosition;
    } else {
      // Damage times are in milliseconds and zero means none. An owner hurt within the last five
      // seconds doesn't call the enemy lost, even when it can't see him.
      const float lastHurt = static_cast<float>(m_pOwner->m_lastDamageRecord.m_time) * 0.001f;
      const bool hurtRecently = m_pOwner->m_lastDamageRecord.m_time != 0 && lastHurt >= now - 5.0f;
      if (!hurtRecently) {
        const bool inCover = HasCoverNode();
        // For the player, or from cover, a lost enemy stays lost until he is seen or the owner is
        // hurt. Other enemies are judged afresh by IsLost on each update.
        if (rec->IsLost(inCover) || ((rec == m_pPlayerEnemy || inCover) && TestLastSituationFlag(SIT_ENEMYLOST)))
          SetSituationFlag(SIT_ENEMYLOST);
      }
      if (rec->HasSeen()) {
        const ZwV3d g = Sub(m_lastSeenTargetPos, e->GetPosition());
        // An unseen enemy can still be shot at if he is near where he was last seen: within 4 m if
        // the owner can reach him, within 10 m if not, and only with a clear line of fire.
        const float limit = TestSituationFlag(SIT_ENEMYREACHABLE) ? 16.0f : 100.0f;
        if (Dot(g, g) < limit && m_pCombatPerception != nullptr && m_pCombatPerception->CanShoot(e, false, nullptr))
          SetSituationFlag(SIT_ENEMYSHOOTABLE);
      }
    }
    const bool damagedBy = rec->m_totalDamage > 0.0f && rec->m_lastDamageTime > 0.0f &&
                           std::fabs(now - rec->m_lastDamageTime) < 180.0f;
    if (!rec->HasSeen() && !damagedBy && m_CombatControl.TestFlag(CombatControl::kAmbush)) SetSituationFlag(SIT_AMBUSHABLE);
    float melee = m_CombatControl.m_meleeRangeSq;
    // A quarter of the squared range is half the distance, so with a gun out a 3 m melee range
    // shrinks to 1.5 m (9 to 2.25).
    if (m_pOwner->GetActiveGun() != nullptr && m_pOwner->GetBehaviorFlag(kBehaviorItemDrawn)) melee *= 0.25f;
    if (d2 < melee) SetSituationFlag(SIT_CLOSEENEMY);
    if (s != nullptr) {
      const float dy = s->GetPosition().y - ownerAt.y;
      const float len = std::sqrt(d2);
      // This is the sine of the angle up to the enemy, so 0.5 means 30 degrees. An enemy 2 m up
      // and 3 m away in a straight line gives 0.67 and counts as above. At zero distance it is 0,
      // which avoids the division.
      const float uy = len > 0.0f ? d.y / len : 0.0f;
      if (dy > 3.6f || uy > 0.5f) {
        SetSituationFlag(SIT_ENEMYABOVE);
      } else if (dy < -3.6f || uy < -0.5f) {
        SetSituationFlag(SIT_ENEMYBELOW);
      }
      if (s->IsInside()) SetSituationFlag(SIT_ENEMYINSIDE);
      if (s->GetVehicle() != nullptr) {
        SetSituationFlag(SIT_ENEMYINVEHICLE);
      } else if (!s->GetBehaviorFlag(kBehaviorItemDrawn)) {
        SetSituationFlag(SIT_ENEMYUNARMED);
      }
      if (s->m_posture >= 1 && s->m_posture <= 3) {
        AddFearLevel(ScaleDesireJumpToTime(mc_enemyDownDrop));
        // Refreshed on each update while the enemy is down, so damage he did earlier falls behind
        // the stun time that IsThreatening compares it with.
        rec->m_lastStunTime = now;
        if (rec == m_pPlayerEnemy) SetSituationFlag(SIT_ENEMYWOUNDED);
      } else if ((s->m_characterFlags.mFlags & kCharFlagStunned) != 0) {
        rec->m_lastStunTime = now;
      }
      SetSituationFlag(SIT_SENTIENTENEMY);
      if (s->m_EOITarget == m_pOwner) SetSituationFlag(SIT_ENEMYTARGETING);
      // An enemy needs this mark as well as IsThreatening to become active below, so it has to be
      // set before that test.
      if (s->InCombat() && TestSituationFlag(SIT_CANSEEENEMY)) rec->m_flags |= Enemy::kThreateningNow;
    }
    if (now - m_lastDashTime < 1.5f) SetSituationFlag(SIT_NEEDREGROUP);
    SetSituationFlag(SIT_HASENEMY);
    ClearSituationFlag(SIT_HASACTIVEENEMY);
    // Hand to hand.
    bool h2h = false;
    // There are three ways to hand to hand: the control forces it, even without reach; the enemy's
    // weapon permits it and he can be reached; or he is reachable within 2 m and either targets
    // the owner or the melee cover level isn't 3.
    if (!TestSituationFlag(SIT_ENEMYINVEHICLEONFIRE) && (!TestSituationFlag(SIT_ENEMYINVEHICLE) || m_pOwner->HasItems())) {
      if (m_CombatControl.TestFlag(CombatControl::kAlwaysHandToHand)) {
        h2h = true;
      } else if (IsHandToHandable(rec, now)) {
        h2h = TestSituationFlag(SIT_ENEMYREACHABLE);
      } else {
        h2h = (TestSituationFlag(SIT_ENEMYTARGETING) || m_CombatControl.GetMeleeCoverLevel() != 3) && d2 < 4.0f &&
              TestSituationFlag(SIT_ENEMYREACHABLE);
      }
    }
    if (h2h) SetSituationFlag(SIT_CANH2HENEMY);
    // An owner with neither fists nor gun to use flees. The flag then gives it the lowest claim
    // and sets its initiative to zero further down.
    if ((!h2h && !m_pOwner->HasEffectiveGun()) || TestSituationFlag(SIT_ENEMYINVEHICLEONFIRE))
      SetSituationFlag(SIT_FLEE_ENEMY);
    const bool harmless = !rec->SeenWeapon() || rec->WeaponIsMeleeItem() || rec->m_weaponType == Enemy::kWeaponNone;
    if (m_CombatControl.TestFlag(CombatControl::kMayCharge) && harmless && !rec->HasWeaponChangedRecently() && h2h &&
        !TestSituationFlag(SIT_ENEMYINVEHICLE)) {
      SetSituationFlag(SIT_CHARGEENEMY);
    } else {
      ClearSituationFlag(SIT_CHARGEENEMY);
    }
    // For anyone but hired crew ValidRangedAttack reads SIT_CHARGEENEMY and SIT_CANH2HENEMY, so
    // both have to be settled before this call.
    m_pOwner->m_attackerClaim.SetAllowSupportingAttackers(m_pOwner->ValidRangedAttack() ||
                                                          TestSituationFlag(SIT_ENEMYINVEHICLE));
    if (s != nullptr) {
      if (m_pOwner->InCombat() && !TestSituationFlag(SIT_FLEE_ENEMY) && TestSituationFlag(SIT_ENEMYREACHABLE)) {
        // A searcher that already holds the right to attack claims the maximum, so that its
        // distance to an enemy it can't find doesn't cost it the claim. Others are ranked by
        // CalculateAttackClaim.
        if (canAttack && TestLastSituationFlag(SIT_SEARCHER) && !TestSituationFlag(SIT_NEWENEMY)) {
          m_pOwner->m_attackerClaim.MakeClaim(s, 225.0f);
        } else {
          m_pOwner->m_attackerClaim.MakeClaim(s, CalculateAttackClaim(m_pOwner, s));
        }
      } else {
        // The lowest value keeps the owner registered with the target but puts it behind everyone
        // who can really attack.
        m_pOwner->m_attackerClaim.MakeClaim(s, -225.0f);
      }
    }
    if (IsThreatening(rec, now) && (rec->m_flags & Enemy::kThreateningNow) != 0) {
      // The alert goes out only on the update in which the enemy is first seen or first becomes a
      // threat, or it would repeat for the whole fight.
      if (TestSituationFlag(SIT_CANSEEENEMY) && !m_pOwner->IsBeingStrangled() &&
          (rec->IsFirstSeeTime(now, m_prevUpdateTime) || rec->IsFirstThreatTime(now, m_prevUpdateTime)))
        SendNPCCombatEvent(e, m_pOwner, AISOUNDTYPE_ALERT);
      // Has to be set before SetAttackStatus, which grants no attack without it.
      SetSituationFlag(SIT_HASACTIVEENEMY);
      AddAlertness(1.0f);
      SetAttackStatus();
    } else {
      // Drops any waiting time left from an earlier threat, so that it doesn't delay the next one.
      m_nextAttackTime = 0.0f;
    }
    // Frustration is cleared on the update the wish for cover begins and fear on the one it ends,
    // so each phase starts without the other's pressure.
    if (UseCover()) {
      SetSituationFlag(SIT_WANTSCOVER);
      if (!TestLastSituationFlag(SIT_WANTSCOVER)) m_frustrationLevel = 0.0f;
    } else if (TestLastSituationFlag(SIT_WANTSCOVER)) {
      m_fearLevel = -1.0f;
    }
    if (rec->IsInPain()) {
      AddFearLevel(ScaleDesireJumpToTime(mc_painFearDrop));
      AddFrustrationLevel(ScaleDesireJumpToTime(FRUSTRATION_ENEMY_PAIN_DROP));
    }
    ZwV3d vel{0.0f, 0.0f, 0.0f};
    e->GetVelocity(vel);
    // Five times the speed towards the owner divided by the distance. An enemy 10 m away running
    // straight in at 4 m/s gives 20 * 10 / 100 = 2, and at 5 m he gives 4. Moving away makes it
    // negative.
    const ZwV3d v{5.0f * vel.x, 5.0f * vel.y, 5.0f * vel.z};
    const ZwV3d w = Sub(ownerAt, e->GetPosition());
    float L2 = Dot(w, w);
    // Keeps the division below from failing when both stand on the same spot.
    if (L2 == 0.0f) L2 = 0.01f;
    m_chargeValue = Dot(v, w) / L2;
    if (m_chargeValue >= m_CombatControl.GetChargeThreshold()) SetSituationFlag(SIT_BEINGCHARGED);
  }
  // 7. Closing.
  if (TestSituationFlag(SIT_FLEE_ENEMY)) m_initiativeLevel = 0.0f;
  if (m_pOwner->GetBehaviorFlag(kBehaviorMoving)) m_lastMoveTime = now;
  if (m_lastMoveTime > 0.0f && now - m_lastMoveTime < 2.0f) SetSituationFlag(SIT_MOVEDRECENTLY);
  UpdateDesireLevel();
  ProcessAlertLevel();
  // Stored last, because IsThreatening compares the present level with that of the update before.
  m_lastAggressionLevel = (m_pOwner != nullptr ? m_pOwner->GetAggressionLevel() : 0);
}

// 6. Hand to hand.
bool CombatKnowledge::IsHandToHandable(const Enemy* rec, float) const {
  // Higher levels refuse more weapon types: level 1 refuses types 1 and 2, level 2 refuses 1 to 4,
  // level 3 refuses everyone and any other level accepts. Levels 1 and 2 object only to a weapon
  // that has been seen.
  if (rec == nullptr) return false;
  if (m_pOwner != nullptr && !m_pOwner->HasItems() && rec->m_weaponType == Enemy::kWeaponInVehicle) return false;
  const unsigned int level = m_CombatControl.GetMeleeCoverLevel();
  const bool seen = rec->SeenWeapon();
  switch (level) {
    case 1:
      return !(seen && (rec->m_weaponType == 1 || rec->m_weaponType == 2));
    case 2:
      return !(seen && rec->m_weaponType >= 1 && rec->m_weaponType <= 4);
    case 3:
      return false;
    default:
      return true;
  }
}

// 7. Attack rights.
float CombatKnowledge::CalculateAttackClaim(Sentient* owner, Sentient* target) {
  // The claim ranks attackers by nearness. At 10 m it is 225 - 100 = 125, or 156.25 if the target
  // has its eye on the owner; at 15 m it is 0, and from about 21 m on it stays at -225, the value
  // that a dead or missing party gets.
  if (owner == nullptr || target == nullptr || owner->m_health <= 0.0f) return -225.0f;
  float v = 225.0f - owner->DistanceToTargetSq(*target);
  if (target->m_EOITarget == owner) v *= 1.25f;
  return v < -225.0f ? -225.0f : (v > 225.0f ? 225.0f : v);
}

bool CombatKnowledge::IsAttackable(Enemy* rec) {
  // Only the player is protected here; every other enemy can be attacked at any time. Against him
  // the owner needs the right to attack or support, and a player in pain is spared by chance.
  if (rec == nullptr) return false;
  if (rec != m_pPlayerEnemy) return true;
  if (m_pSentTarget.Get() != nullptr && m_pOwner != nullptr && !m_pOwner->m_attackerClaim.CanAttack() &&
      !m_pOwner->m_attackerClaim.CanSupport())
    return false;
  if (!rec->IsInPain()) return true;
  // Unsigned difference: the millisecond clock may wrap.
  if (Time::g_simTimeElapsedMSec - m_lastPainTargetTime > 2500u) {
    // The draw is kept for 2.5 seconds. Drawing on each update would soon produce a yes even with
    // a small probability.
    m_lastPainTargetTime = Time::g_simTimeElapsedMSec;
    m_shootPainedTarget = PXD::RealRand() < m_CombatControl.GetPainShootProbability();
  }
  return m_shootPainedTarget;
}

void CombatKnowledge::SetAttackStatus() {
  // Settles three things: whether the owner may attack now, whether it searches for a lost enemy,
  // and whether it waits behind the real attackers and perhaps shoots into their melee.
  const float now = Now();
  ClearSituationFlag(SIT_HASATTACKABLEENEMY);
  if (TestSituationFlag(SIT_HASACTIVEENEMY) && m_pTargetEnemy != nullptr) {
    if (IsAttackable(m_pTargetEnemy)) {
      // A next attack time of 0 lies in the past and allows the attack at once. While the enemy
      // can't be attacked the time is pushed ahead on each call, so the attack starts only after a
      // short wait once he can be again.
      if (m_nextAttackTime < now) {
        SetSituationFlag(SIT_HASATTACKABLEENEMY);
        m_nextAttackTime = 0.0f;
      }
    } else {
      m_nextAttackTime = now + MIN_ATTACK_DELAY + ATTACK_DELAY_RANGE * PXD::RealRand();
    }
  }
  Sentient* s = m_pSentTarget.Get();
  if (s != nullptr && m_pOwner != nullptr) {
    if (TestSituationFlag(SIT_ENEMYLOST) && !TestSituationFlag(SIT_FLEE_ENEMY) && TestSituationFlag(SIT_ENEMYREACHABLE) &&
        !TestSituationFlag(SIT_AMBUSHABLE)) {
      // No news means that nothing has been learned of the enemy since he was last observed, so
      // going to look is all that is left, even without the right to attack.
      const bool noNews = m_pTargetEnemy != nullptr && m_pTargetEnemy->m_lastInfoTime <= m_pTargetEnemy->m_lastObservedTime;
      if (m_pOwner->m_attackerClaim.CanAttack() || (noNews && !HasCoverNode())) {
        m_fearLevel = -1.0f;
        AddFrustrationLevel(1.0f);
        SetSituationFlag(SIT_SEARCHER);
      } else {
        ClearSituationFlag(SIT_SEARCHER);
      }
    }
    if (!m_pOwner->m_attackerClaim.CanAttack() && !m_pOwner->m_attackerClaim.CanSupport()) {
      m_frustrationLevel = 0.0f;
      SetSituationFlag(SIT_SUPPORTERATTACKER);
      if (m_CombatControl.TestFlag(CombatControl::kOvershoot)) {
        SetSituationFlag(SIT_OVERSHOOTENEMY);
        SetSituationFlag(SIT_SHOOTINTOMELEE);
      } else {
        // The chance per call is the time passed times the expected shots per second: 0.05 s at
        // 0.1 gives 0.005, about one shot in ten seconds at any frame rate. The cap of one second
        // keeps a long pause from making a shot nearly certain.
        float dt = now - m_lastCheckedAttackStatus;
        if (dt > 1.0f) dt = 1.0f;
        const NPCCombatInitializer* init = m_CombatControl.GetInitializer();
        const float expected = s->GetGrabPartner() != nullptr ? (init ? init->m_grabFireExpectedShots : 0.5f)
                                                              : (init ? init->m_meleeFireExpectedShots : 0.1f);
        if (dt * expected > PXD::RealRand() && !s->GetBehaviorFlag(kBehaviorFaceToFace))
          SetSituationFlag(SIT_SHOOTINTOMELEE);
      }
    }
  }
  m_lastCheckedAttackStatus = now;
}

// 8. Guarded character, vehicle and hired crew.
void CombatKnowledge::ProcessGuardObject(float now) {
  // Only damage newer than the previous update counts, so one hit on the guarded character isn't
  // turned into an enemy again and again.
  if (Sentient* g = m_CombatControl.GetSentGuardObject()) {
    const WeaponUtils::DamageData& d = g->m_lastDamageRecord;
    if (d.m_inflictor.Get() != nullptr && static_cast<float>(d.m_time) * 0.001f > m_prevUpdateTime)
      CreateEnemyFromDamage(now, d);
  }
  // Without anybody to guard, the tether point becomes the guard point. The flag set here keeps
  // the switch from being repeated on each update.
  if (m_CombatControl.GetGuardObject() == nullptr && !m_CombatControl.TestFlag(CombatControl::kGuardPointIsTether) &&
      m_pOwner != nullptr) {
    m_CombatControl.m_guardOffset = m_pOwner->m_tetherPoint;
    m_CombatControl.SetFlag(CombatControl::kGuardPointIsTether, true);
    m_CombatControl.SetFlag(CombatControl::kGuardPointActive | CombatControl::kTetheredGuard, false);
  }
  ProcessCrewProximity(now);
}

// Whoever hurt the vehicle the owner sits in since the last update becomes
// its enemy.
void CombatKnowledge::ProcessVehicle(float now) {
  // An owner on foot has no vehicle, and the cast of a null pointer stays null, so that case ends
  // at the next test.
  const auto* car = m_pOwner != nullptr ? dynamic_cast<const Vehicles::VehicleDamage*>(m_pOwner->GetVehicle()) : nullptr;
  if (car == nullptr) return;
  const WeaponUtils::DamageData& d = car->m_lastDamageRecord;
  if (d.m_inflictor.Get() != nullptr && static_cast<float>(d.m_time) * 0.001f > m_prevUpdateTime)
    CreateEnemyFromDamage(now, d);
}

void CombatKnowledge::ProcessCrewProximity(float now) {
  // Decides when a hired member who has lost the player is teleported to him, and widens the guard
  // range in a fight. While the player drives and the member stands outside the range, the timer
  // neither runs nor resets.
  if (m_pOwner == nullptr) return;
  Sentient* g = m_CombatControl.GetSentGuardObject();
  Player* player = GetFirstPlayer();
  const bool crewOnFoot = m_pOwner->IsHiredCrew() && m_pOwner->GetVehicle() == nullptr && g != nullptr;
  if (crewOnFoot && player != nullptr && player->GetVehicle() != nullptr &&
      m_pOwner->GetCharacterProxy().IsNotSupported(0.3f)) {
    m_pOwner->m_combatNPCFlags |= CombatNPC::kCombatFlagCrewTeleport;
  } else if (crewOnFoot && player != nullptr && !m_CombatControl.IsInGuardRange(m_pOwner->GetPosition())) {
    if (player->GetVehicle() == nullptr) {
      const float d2 = g->DistanceToTargetSq(*m_pOwner);
      // A member who can't get through counts as out of range however near he is. Each of these
      // signs starts the timer without the distance test.
      const bool stuck = TestLastSituationFlag(SIT_CANNOT_REACH_GUARD_OBJECT) ||
                         TestSituationFlag(SIT_CANNOT_REACH_GUARD_OBJECT) || TestSituationFlag(SIT_LOSTGUARDPOINT) ||
                         (m_pOwner->m_characterFlags.mFlags & NPC::kCharMovementBlocked) != 0 ||
                         m_pOwner->GetCharacterProxy().IsStuck(250);
      if (stuck || d2 >= player->m_fCrewMaxOutOfRangeRangeDistSqred) {
        // Time adds up only while he is out of range. Past the limit he is teleported if he is at
        // least 100 m away or off camera, so that he doesn't vanish in view.
        m_fCrewGuardOutOfRangeTimer += now - m_prevUpdateTime;
        if (m_fCrewGuardOutOfRangeTimer > player->m_fCrewMaxOutOfRangeTimeLimit &&
            (d2 >= 10000.0f || OffCamera(m_pOwner->GetPosition(), true, false)))
          m_pOwner->m_combatNPCFlags |= CombatNPC::kCombatFlagCrewTeleport;
      }
    }
  } else {
    ReInitCrewGuardOutOfRange();
  }
  if (!m_pOwner->IsHiredCrew()) return;
  // The last update's flag is asked too, because the target step calls this before it sets
  // SIT_HASACTIVEENEMY anew.
  bool active = TestLastSituationFlag(SIT_HASACTIVEENEMY) || TestSituationFlag(SIT_HASACTIVEENEMY);
  for (Enemy* rec : m_enemyList) active = active || rec->m_pEnemy.Get() != nullptr;
  // Crew roam three times the area while fighting.
  constexpr float fCrewExpansion = 3.0f;
  // m_bCrewRadiusIncreased makes sure the range is multiplied and divided only once per fight. The
  // factor is applied to the square, so 5 m (25) grows to about 8.7 m (75).
  if (active && !m_bCrewRadiusIncreased) {
    m_CombatControl.SetGuardRangeSquared(m_CombatControl.GetGuardRangeSquared() * fCrewExpansion);
    m_bCrewRadiusIncreased = true;
  } else if (!active && m_bCrewRadiusIncreased) {
    m_CombatControl.SetGuardRangeSquared(m_CombatControl.GetGuardRangeSquared() / fCrewExpansion);
    m_bCrewRadiusIncreased = false;
  }
}

void CombatKnowledge::ReInitCrewGuardOutOfRange() {
  // The timer and the teleport request belong together: a request left standing would move a
  // member who is already back.
  m_fCrewGuardOutOfRangeTimer = 0.0f;
  if (m_pOwner != nullptr) m_pOwner->m_combatNPCFlags &= ~CombatNPC::kCombatFlagCrewTeleport;
}

// 9. Reports and ranges.
void CombatKnowledge::ReportShotAtEnemy() {
  // The shot starts the wait for the gun's firing rate anew, and clearing the flag at once keeps a
  // second shot from following within the same update.
  m_lastFireTime = Now();
  ClearSituationFlag(SIT_GUNREADY);
  m_initiativeLevel = 0.0f;
}

void CombatKnowledge::ReportTargetEnemyUnreachable(Framework::Entity* e) {
  if (e == nullptr) return;
  if (Enemy* rec = InEnemyList(e)) {
    // The stamp lies two seconds and a random bit in the future, so that NPCs who fail on the same
    // path don't all try again together.
    rec->m_lastUnreachableTime = Now() + 2.0f + PXD::RealRand();
    if (rec == m_pTargetEnemy) ClearSituationFlag(SIT_ENEMYREACHABLE);
  }
  // Tested apart from the enemy list, because the guarded one is usually no enemy.
  // ProcessCrewProximity then treats the owner as stuck.
  if (e == m_CombatControl.GetGuardObject()) SetSituationFlag(SIT_CANNOT_REACH_GUARD_OBJECT);
}

bool CombatKnowledge::CanShootTargetEnemy() const { return TestSituationFlag(SIT_ENEMYSHOOTABLE); }

float CombatKnowledge::GetEffectiveWeaponRangeSq() const {
  // Half the gun's range, or three quarters for a supporter, who stays farther back, and at most
  // the control's limit. A 40 m gun gives 400 or 900 squared. -1 means there is no gun.
  Gun* gun = m_pOwner != nullptr ? m_pOwner->GetActiveGun() : nullptr;
  if (gun == nullptr) return -1.0f;
  const float r = gun->m_maxEffectiveRange * (TestSituationFlag(SIT_SUPPORTERATTACKER) ? 0.75f : 0.5f);
  const float cap = m_CombatControl.GetGunCombatRangeSq();
  return r * r < cap ? r * r : cap;
}

}  // namespace TULM::Modules
