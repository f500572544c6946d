// The combat knowledge's enemy records and its observation.
#include "modules/npc/combat_knowledge.h"

#include <cmath>
#include <new>

#include "framework/core/entity.h"
#include "framework/core/math_helpers.h"
#include "framework/core/memory/fast_pool.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/item/item.h"
#include "modules/weapons/combat_danger.h"
#include "modules/weapons/damage_data.h"
#include "navigation/graph.h"
#include "modules/rackets/racket.h"
#include "modules/chasemanager/ai_racket_truck_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "engine/core/random.h"
#include "physics/base_vehicle.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr int kSentientGroupHandle = 3;  // reserved group "GroupSentient"
// The slack CanSee allows when it compares two times.
constexpr float kFloatEpsilon = 1.1920929e-07f;
constexpr std::uint32_t kCharFlagNobodysEnemy = 0x00800000;
constexpr int kBehaviorFiring = 0;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorInPain = 14;
constexpr int kBehaviorRecovering = 15;
constexpr int kBehaviorInCover = 35;
// Characters more than this many metres above or below are on another floor.
constexpr float kSightingHeightDifference = 2.0f;

// The two level-wide pools: records, and the list nodes of every list.
struct EnemyPools {
  // The pools work inside these raw blocks, which are owned here. recordBytes is kept so that Owns
  // can tell by address which set of pools a record came from.
  unsigned char* recordMemory = nullptr;
  std::uint32_t recordBytes = 0;
  unsigned char* nodeMemory = nullptr;
  Framework::FastPool* records = nullptr;
  Framework::FastPoolIAllocator* nodes = nullptr;
  // Limits the complaint about full pools to one per set of pools, since refused enemies may be
  // tried again on each update.
  bool reportedFull = false;
};
EnemyPools g_pools;
// Pools a level closed while knowledges still held records and list nodes
// in them: kept for the rest of the run (a knowledge's list keeps its node
// allocator), their records still going back to them.
constexpr int kMaxRetiredPools = 4;
EnemyPools g_retired[kMaxRetiredPools];

constexpr std::uint32_t kRecordSize = sizeof(Enemy);
constexpr std::uint32_t kNodeSize = sizeof(CombatKnowledge::EnemyList::Node);

// The behaviour constants are bit numbers, not masks, counted across 32-bit words: 9 is bit 9 of
// the first word, 35 would be bit 3 of the second.
bool Bit(const std::uint32_t* words, int n) { return (words[n / 32] & (1u << (n % 32))) != 0; }

float Now() { return Time::g_simTimeElapsedInSec; }

float PerceptionTimeOf(CombatPerception* p) {
  return p != nullptr ? p->GetPerceptionTimeSecs() : CombatPerception::COMBAT_REACTION_DELAY;
}

}  // namespace

// Pools.

namespace {

// Both pools must exist when this is asked. They are unused only when every record and every list
// node is back.
bool InUse(const EnemyPools& p) {
  constexpr unsigned int all = CombatKnowledge::kNumEnemyRecords;
  return p.records->GetNumFree() != all || p.nodes->GetPool().GetNumFree() != all;
}

bool Owns(const EnemyPools& p, const void* rec) {
  const auto* at = static_cast<const unsigned char*>(rec);
  // An empty slot has null records and owns nothing, so FreeRecord can walk all retired slots,
  // filled or not.
  return p.records != nullptr && at >= p.recordMemory && at < p.recordMemory + p.recordBytes;
}

void FreePools(EnemyPools& p) {
  // The pool objects go before the memory they manage. The reset at the end makes records null
  // again, which is how the rest of the code recognises a set that is not there.
  delete p.records;
  delete p.nodes;
  delete[] p.recordMemory;
  delete[] p.nodeMemory;
  p = EnemyPools{};
}

// A record goes back to the pool it came from, the level's or a retired one.
void FreeRecord(Enemy* rec) {
  // This only gives the memory back; the caller has already run the destructor. The level may have
  // changed since the record was made, so its address decides the pool, not which pools are
  // current.
  if (Owns(g_pools, rec)) {
    g_pools.records->Free(rec);
    return;
  }
  for (EnemyPools& p : g_retired) {
    if (!Owns(p, rec)) continue;
    p.records->Free(rec);
    return;
  }
}

}  // namespace

void CombatKnowledge::StartupModule() {
  // A second call keeps the existing pools. The call has to come before the first knowledge is
  // constructed, because the constructor takes g_pools.nodes as its list's allocator for good.
  if (g_pools.records != nullptr) return;
  const std::uint32_t recordBytes = Framework::FastPool::GetRequiredMemorySize(kRecordSize, alignof(Enemy), kNumEnemyRecords);
  const std::uint32_t nodeBytes =
      Framework::FastPool::GetRequiredMemorySize(kNodeSize, alignof(EnemyList::Node), kNumEnemyRecords);
  g_pools.recordMemory = new (std::nothrow) unsigned char[recordBytes];
  g_pools.recordBytes = recordBytes;
  g_pools.nodeMemory = new (std::nothrow) unsigned char[nodeBytes];
  // If one block was obtained and the other was not, ShutdownModule frees the one there is;
  // records is still null at this point, so it skips the in-use check.
  if (g_pools.recordMemory == nullptr || g_pools.nodeMemory == nullptr) {
    Sentient::ReportChannel().Print("CombatKnowledge: no memory for the enemy record pools\n");
    ShutdownModule();
    return;
  }
  g_pools.records = new Framework::FastPool(g_pools.recordMemory, recordBytes, kRecordSize, alignof(Enemy));
  g_pools.nodes =
      new Framework::FastPoolIAllocator(g_pools.nodeMemory, nodeBytes, kNodeSize, alignof(EnemyList::Node), nullptr);
  g_pools.reportedFull = false;
  Sentient::ReportChannel().Print("CombatKnowledge: pools of %u enemy records and %u list nodes made\n",
                                  kNumEnemyRecords, kNumEnemyRecords);
}

void CombatKnowledge::ShutdownModule() {
  const bool made = g_pools.records != nullptr;
  // A knowledge still alive holds records and list nodes in these blocks:
  // they stay rather than leave it pointing into freed memory.
  if (made && InUse(g_pools)) {
    Sentient::ReportChannel().Print("CombatKnowledge: %u enemy records still in use, pools kept\n",
                                    kNumEnemyRecords - g_pools.records->GetNumFree());
    // Moves the whole set into the first free retired slot, where FreeRecord will still find it.
    for (EnemyPools& p : g_retired) {
      if (p.records != nullptr) continue;
      p = g_pools;
      break;
    }
    // Forgets the pools without freeing them, so that the next StartupModule builds a fresh set.
    g_pools = EnemyPools{};
    return;
  }
  FreePools(g_pools);
  if (made) Sentient::ReportChannel().Print("CombatKnowledge: enemy record pools freed\n");
}

unsigned int CombatKnowledge::NumFreeEnemyRecords() {
  // Zero means either that the pools are full or that there are none.
  return g_pools.records != nullptr ? g_pools.records->GetNumFree() : 0;
}

// Enemy.

void Enemy::GetBehavior(Framework::Entity* e, std::uint32_t* words) {
  Sentient* s = AsSentient(e);
  // Anything that is not a Sentient, such as a truck, gets four cleared words, so flags from an
  // earlier observation do not linger.
  for (int i = 0; i < 4; ++i) words[i] = s != nullptr ? s->m_behaviorFlags[i] : 0;
}

// Takes the entity's true place and velocity. The empty node handle passed on replaces any node
// remembered from an earlier guess.
void Enemy::Observe(CombatNPC* owner, Framework::Entity* e, float t) {
  if (e == nullptr) return;
  ZwV3d vel{0.0f, 0.0f, 0.0f};
  e->GetVelocity(vel);
  Observe(owner, e, t, e->GetPosition(), vel, Framework::Navigation::Graph::NodeHandle());
}

void Enemy::Observe(CombatNPC*, Framework::Entity* e, float t, const ZwV3d& pos, const ZwV3d&,
                    const Framework::Navigation::Graph::NodeHandle& node) {
  m_lastObservedPosition = pos;
  m_lastObservedNearNodeHandle = node;
  GetBehavior(e, m_lastObservedBehavior);
  m_pEnemy = e;
  // A negative time means the place is known without a sighting: position, node, behaviour and
  // entity are updated but the times stay. An enemy seen at 12 and then reported with -1 was still
  // last seen at 12.
  if (t >= 0.0f) {
    if (m_firstObservedTime < 0.0f) m_firstObservedTime = t;
    m_lastInfoTime = t;
    m_lastObservedTime = t;
  }
}

// Stands for a vague idea of where the enemy is: the nearest pathing node replaces the exact
// position, which is used only when there is no such node. The time of -1 keeps the guess from
// counting as a sighting.
void Enemy::GuessPositionAndObserve(CombatNPC* owner, Framework::Entity* e) {
  if (e == nullptr) return;
  ZwV3d guess = e->GetPosition();
  Framework::Navigation::Graph::NodeHandle node;
  if (Sentient* s = AsSentient(e)) {
    node = s->GetNearestPathingNode();
    if (const ZwV3d* at = node.GetPosition()) guess = *at;
  }
  Observe(owner, e, -1.0f, guess, ZwV3d{0.0f, 0.0f, 0.0f}, node);
}

bool Enemy::IsLost(bool inCover) const {
  const float now = Now();
  // In cover the age of any information counts, not just of sightings. Beyond the long limit the
  // enemy is lost; between the two limits only if it has really moved far from where it was last
  // placed; before that it is not lost.
  if (inCover) {
    const float dt = now - m_lastInfoTime;
    if (dt > ENEMY_LOST_TIME_SECS) return true;
    Framework::Entity* e = m_pEnemy.Get();
    if (dt > ENEMY_LOST_TIME_MIN_SECS && e != nullptr) {
      const ZwV3d p = e->GetPosition();
      const float dx = p.x - m_lastObservedPosition.x, dy = p.y - m_lastObservedPosition.y,
                  dz = p.z - m_lastObservedPosition.z;
      return dx * dx + dy * dy + dz * dz > ENEMY_LOST_DISTANCE_SQ;
    }
    return false;
  }
  // In the open only sightings count. Up to a second of random extra is drawn on each call, so
  // around the limit two calls may answer differently.
  return now - m_lastObservedTime > ENEMY_LOST_NO_COVER_TIME_SECS + PXD::RealRand();
}

bool Enemy::NearLastObserved(float r) const {
  Framework::Entity* e = m_pEnemy.Get();
  if (e == nullptr) return false;
  // r is a plain distance in metres. The entity's real position is compared with the remembered
  // one.
  return e->DistanceToPositionSq(m_lastObservedPosition) < r * r;
}

// Asks whether the last sighting is at or after t. Passing m_lastUpdateTime therefore means seen
// in the latest pass: a sighting at 10.0 passes for t 10.0 and fails for t 10.5.
bool Enemy::CanSee(float t) const { return HasSeen() && t - m_lastObservedTime <= kFloatEpsilon; }

// Negative means never marked. Otherwise the mark holds until the clock has gone past the stored
// time, so a time in the future keeps the enemy unreachable until then.
bool Enemy::IsReachable() const { return m_lastUnreachableTime < 0.0f || Now() > m_lastUnreachableTime; }

void Enemy::UpdateCoverInformation(const CombatNPC&, float t) {
  Sentient* s = AsSentient(m_pEnemy.Get());
  if (s != nullptr && s->GetBehaviorFlag(kBehaviorFiring)) m_fireTime = t;
}

void Enemy::UpdateWeaponInformation(const CombatNPC&, float t, float delay, bool seenNow) {
  // Works on the behaviour stored by the last Observe, so the record has to be observed first. In
  // both times -1 stands for not yet.
  if (Bit(m_lastObservedBehavior, kBehaviorItemDrawn)) {
    if (m_weaponSeenTime == -1.0f) {
      if (seenNow) {
        m_weaponSeenTime = m_weaponExistTime = t;
      } else if (m_weaponExistTime == -1.0f) {
        m_weaponExistTime = t;
      } else {
        // The longer the weapon has been out, the likelier it is noticed: with a delay of 2 s, 0.5
        // s after it was first out the chance is 0.25 per call, and past 2 s it is certain. A
        // delay of zero must not be divided by.
        const float p = delay > 0.0f ? (t - m_weaponExistTime) / delay : 1.0f;
        if (PXD::RealRand() < p) m_weaponSeenTime = t;
      }
    } else {
      // Once noticed, a weapon that stays drawn renews the time on each call, so SeenWeapon counts
      // from the last moment it was out.
      m_weaponSeenTime = t;
    }
  }
  // A sighting later than the present time cannot hold and is forgotten.
  if (m_weaponSeenTime > t) m_weaponSeenTime = -1.0f;
}

void Enemy::SetWeaponType(Sentient* s) {
  std::uint32_t kind = kWeaponNone;
  if (s != nullptr) {
    // A drawn item decides before the vehicle does, so someone armed in a car has the weapon's
    // type.
    if (s->GetBehaviorFlag(kBehaviorItemDrawn)) {
      kind = s->GetActiveCombatAnimType();
    } else if (s->GetVehicle() != nullptr) {
      kind = kWeaponInVehicle;
    }
    Player* player = GetFirstPlayer();
    // The player's throwable or disposable attack item overrides the type found above with 1, one
    // of the two types EnemyWeaponIsGun accepts.
    if (player != nullptr && s == player) {
      if (player->GetBehaviorFlag(kBehaviorItemDrawn) && player->GetActiveThrowableItem() != nullptr) {
        kind = 1;
      } else if (player->m_pDisposableAttackItem.Get() != nullptr) {
        kind = 1;
      }
    }
  }
  // Only a real change stamps the time; otherwise repeated calls with the same weapon would keep
  // HasWeaponChangedRecently true.
  if (kind != m_weaponType) {
    m_weaponType = kind;
    m_weaponChangedTime = Now();
  }
}

bool Enemy::SeenWeapon() const { return m_weaponSeenTime > 0.0f && Now() - m_weaponSeenTime < kWeaponMemory; }

bool Enemy::HasWeaponChangedRecently() const {
  if (!(m_weaponChangedTime > 0.0f)) return false;
  const float r = static_cast<float>(ZpRandom()) / 2147483648.0f;
  // The random extra is drawn on each call, so NPCs do not all stop reacting to the change at the
  // same moment.
  return Now() - m_weaponChangedTime < ENEMY_WEAPON_CHANGED_RECENTLY + r;
}

bool Enemy::IsInPain() const {
  Sentient* s = AsSentient(m_pEnemy.Get());
  return s != nullptr && (s->GetBehaviorFlag(kBehaviorInPain) || s->GetBehaviorFlag(kBehaviorRecovering));
}

// CombatKnowledge.

CombatKnowledge::CombatKnowledge(CombatNPC* owner, CombatPerception* perception)
    : m_enemyList(g_pools.nodes, Common::TVPContainer::s_nullTVP),
      m_pOwner(owner),
      m_pCombatPerception(perception),
      m_prevUpdateTime(Now()) {
  m_pNPC = owner;
}

CombatKnowledge::~CombatKnowledge() {
  // The list holds bare pointers, so the records have to be destroyed and given back one by one
  // while the list still exists.
  ResetEnemyHistory();
  m_pSentTarget = nullptr;
  if (m_pCurDisturbance != nullptr) {
    // Gives back the reference held on the disturbance; without a manager there is no count left
    // to lower.
    if (DisturbanceManager* d = DisturbanceManager::GetSingletonPtr()) d->DecrementRefCount(m_pCurDisturbance);
    m_pCurDisturbance = nullptr;
  }
}

// Hands out a blank record already in the list. It matches no entity until it is observed, so
// callers do that at once. Null means there was no room, and callers must be ready for it.
Enemy* CombatKnowledge::MakeEmptyEnemy() {
  void* memory = g_pools.records != nullptr ? g_pools.records->Alloc() : nullptr;
  if (memory == nullptr) {
    // Every caller refuses the enemy: there is no record to hand out.
    if (!g_pools.reportedFull) {
      g_pools.reportedFull = true;
      Sentient::ReportChannel().Print("CombatKnowledge: all %u enemy records in use, new enemies refused\n",
                                      kNumEnemyRecords);
    }
    return nullptr;
  }
  auto* rec = new (memory) Enemy();
  const std::int32_t before = m_enemyList.Size();
  m_enemyList.Prepend(rec);
  // An unchanged size is the sign that Prepend found no free node. The record is then in no list,
  // and nothing would ever free it unless it is undone here.
  if (m_enemyList.Size() == before) {
    rec->~Enemy();
    FreeRecord(rec);
    if (!g_pools.reportedFull) {
      g_pools.reportedFull = true;
      Sentient::ReportChannel().Print("CombatKnowledge: no enemy list node left, new enemies refused\n");
    }
    return nullptr;
  }
  return rec;
}

// A negative t records the enemy's place without counting it as seen.
Enemy* CombatKnowledge::MakeAndObserveEnemy(Framework::Entity* e, float t) {
  Enemy* rec = MakeEmptyEnemy();
  if (rec != nullptr) rec->Observe(m_pOwner, e, t);
  return rec;
}

Enemy* CombatKnowledge::InEnemyList(const Framework::Entity* e) const {
  // Without this check a null argument would match the first record whose entity is gone.
  if (e == nullptr) return nullptr;
  for (Enemy* rec : m_enemyList)
    if (rec->m_pEnemy.Get() == e) return rec;
  return nullptr;
}

// Clears the shortcuts to the record before its memory goes back to the pool, where the next enemy
// may take it over. The iterator comes back on the following element, so a loop must not advance
// it as well.
void CombatKnowledge::FreeEnemy(EnemyList::Iterator& it) {
  if (!it.IsValid()) return;
  Enemy* rec = *it;
  if (rec == m_pTargetEnemy) m_pTargetEnemy = nullptr;
  if (rec == m_pPlayerEnemy) m_pPlayerEnemy = nullptr;
  it = m_enemyList.Erase(it);
  rec->~Enemy();
  FreeRecord(rec);
}

void CombatKnowledge::ResetEnemyHistory() {
  auto it = m_enemyList.Begin();
  while (it.IsValid()) FreeEnemy(it);
  m_pTargetEnemy = nullptr;
}

void CombatKnowledge::RemoveThisTruckAsEnemy(Framework::Entity* truck) {
  if (truck == nullptr) return;
  for (auto it = m_enemyList.Begin(); it.IsValid(); ++it) {
    if ((*it)->m_pEnemy.Get() != truck) continue;
    // Drops the forced mark and the target while the record still exists.
    if (*it == m_pTargetEnemy) ClearTarget();
    FreeEnemy(it);
    // The iterator has already moved on; going round the loop again would step over a record or
    // past the end.
    return;
  }
}

bool CombatKnowledge::CanUseRecordAsCheapLOS(Framework::Entity* e) const {
  const Enemy* rec = InEnemyList(e);
  // Answers from the age of the last sighting alone, without asking the perception anything.
  return rec != nullptr && rec->HasSeen() && Now() - rec->m_lastObservedTime < kCheapLOSAge;
}

// Observation.

bool CombatKnowledge::IsPlayerStandingOnFirmGround() const {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return false;
  if (player->GetVehicle() != nullptr) {
    void* out = nullptr;
    auto* car = player->GetVehicle()->QueryInterface(Vehicles::WhiteboxCar::kClassId, out)
                    ? static_cast<Vehicles::WhiteboxCar*>(out)
                    : nullptr;
    // A vehicle that is not a WhiteboxCar cannot be asked for its support and counts as firmly
    // placed.
    return car == nullptr || car->IsSupportedByGeo();
  }
  // On foot: a supporting surface of a known material, or support lost for
  // no more than 0.3 s.
  const Havok::CharacterProxy& proxy = player->GetCharacterProxy();
  return proxy.m_supportingKZMaterialFlags != 0 || !proxy.IsNotSupported(0.3f);
}

void CombatKnowledge::Observe(float t) {
  if (m_pOwner == nullptr || !m_pOwner->IsActive()) return;
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr()) {
    const Framework::GroupManager::MemberList& members = groups->FindGroupMembers(kSentientGroupHandle);
    for (auto it = members.Begin(); it != members.End(); ++it) {
      Framework::Entity* m = *it;
      if (m == nullptr || m == m_pOwner) continue;
      // Runs for every other member of the group, hostile or not; ObserveEnemy itself drops those
      // that do not matter.
      ObserveEnemy(m, t);
      // Someone the owner is indifferent to, in view and on its floor: its
      // own sighting rules decide what that means (a fight, a friend, the
      // player's first appearance).
      if (m_pOwner->IsHostile(*m) != 0.0f) continue;
      Sentient* s = AsSentient(m);
      if (s == nullptr || m_pCombatPerception == nullptr || m_pCombatPerception->IsBlind()) continue;
      const ZwV3d at = m->GetPosition();
      if (m_pCombatPerception->IsInFOV(at, false) == IPerception::NONE) continue;
      if (s->IsInside() != m_pOwner->IsInside()) continue;
      if (std::fabs(at.y - m_pOwner->GetPosition().y) > kSightingHeightDifference) continue;
      // A local pointer is needed because the sighting may delete the owner and with it this
      // knowledge. It is tested first afterwards, so that on deletion the function leaves without
      // reading a member.
      SafePtr<CombatNPC> owner(m_pOwner);
      m_pOwner->HandleSentientSighting(s);
      // The sighting may have sent the owner to its deletion.
      if (owner.Get() == nullptr || !m_pOwner->IsActive()) return;
    }
  }
  // The times move on only after the whole pass, so during the pass m_lastUpdateTime still names
  // the previous one. An enemy observed in this pass passes CanSee for either. A pass broken off
  // above leaves both times alone.
  m_prevUpdateTime = m_lastUpdateTime;
  m_lastUpdateTime = t;
}

Enemy* CombatKnowledge::ObserveEnemy(Framework::Entity* e, float t) {
  if (e == nullptr || m_pOwner == nullptr) return nullptr;
  Framework::Entity* v = e;
  Player* player = GetFirstPlayer();
  // A player in a vehicle is perceived through the vehicle, while the record stays under the
  // player.
  if (player != nullptr && e == player && player->GetVehicle() != nullptr) v = player->GetVehicle();
  const bool hostile = m_pOwner->IsHostile(*e) != 0.0f;
  // A player who has hurt the owner stays watched even when no longer hostile.
  const bool hurtingPlayer = player != nullptr && e == player && m_pPlayerEnemy != nullptr &&
                             m_pPlayerEnemy->m_pEnemy.Get() != nullptr && m_pPlayerEnemy->m_totalDamage > 0.0f;
  // Hostility, earlier damage by the player, or being the present target: one of the three is
  // enough to go on.
  if (!hostile && !hurtingPlayer && e != GetTargetEntity()) return nullptr;
  Enemy* rec = InEnemyList(e);
  if (rec != nullptr) {
    IPerception::Zone zone = IPerception::NONE;
    if (m_pCombatPerception != nullptr && m_pCombatPerception->CanObserve(v, false, nullptr, zone)) {
      rec->Observe(m_pOwner, e, t);
      // Marks the start of the present unbroken stretch of observation, so it is set only when no
      // stretch is running.
      if (rec->m_curObservedTime < 0.0f) rec->m_curObservedTime = t;
      // The fear jump belongs to the one moment the weapon becomes known to exist, when its time
      // goes from -1 to a real value. Later observations with the weapon still out add nothing.
      const bool noticing = rec->m_weaponExistTime == -1.0f;
      rec->UpdateWeaponInformation(*m_pOwner, t, m_pCombatPerception->GetPerceptionTimeSecs(), false);
      if (noticing && rec->m_weaponExistTime != -1.0f) AddFearLevel(INITIAL_WEAPON_FEAR_JUMP);
      if (rec->m_threatTime > 0.0f) {
        rec->m_flags |= Enemy::kThreateningNow;
      } else {
        rec->m_flags &= static_cast<std::uint8_t>(~Enemy::kThreateningNow);
      }
      if (zone == IPerception::AUTODETECT && e == player)
        m_pOwner->m_decisionMaking.ReportStimulus(m_pOwner, NPCDecisionMaking::STIMULUS__HEAR_FOOTSTEPS, e);
    } else if (t - rec->m_lastObservedTime < c_fDRTime) {
      if (rec->m_curObservedTime < 0.0f) rec->m_curObservedTime = t;
    } else {
      rec->m_curObservedTime = -1.0f;
    }
  } else {
    // A new enemy has to pass CanPerceiveVision, not the CanObserve used for enemies already
    // known.
    if (m_pCombatPerception == nullptr || !m_pCombatPerception->CanPerceiveVision(v)) return nullptr;
    if (!(e->GetHealth() > 0.0f) || !IsPlayerStandingOnFirmGround()) return nullptr;
    rec = MakeAndObserveEnemy(e, t);
    if (rec == nullptr) return nullptr;
    rec->m_curObservedTime = t;
  }
  rec->UpdateCoverInformation(*m_pOwner, t);
  return rec;
}

// Skips the hostility test and gives a record even for an enemy out of sight; null is left for
// missing arguments and full pools.
Enemy* CombatKnowledge::ForceObserveEnemy(Framework::Entity* e, float t) {
  if (e == nullptr || m_pOwner == nullptr) return nullptr;
  Framework::Entity* v = e;
  Player* player = GetFirstPlayer();
  if (player != nullptr && e == player && player->GetVehicle() != nullptr) v = player->GetVehicle();
  IPerception::Zone zone = IPerception::NONE;
  const bool visible = m_pCombatPerception != nullptr && m_pCombatPerception->CanObserve(v, false, nullptr, zone);
  // Out of sight the time is -1: the position is refreshed, but the enemy does not turn into one
  // that CanSee accepts.
  const float obs = visible ? t : -1.0f;
  Enemy* rec = InEnemyList(e);
  if (rec != nullptr) {
    rec->Observe(m_pOwner, e, obs);
    if (rec->m_curObservedTime < 0.0f) rec->m_curObservedTime = t;
  } else {
    rec = MakeAndObserveEnemy(e, obs);
    if (rec == nullptr) return nullptr;
    rec->m_curObservedTime = obs;
  }
  rec->UpdateCoverInformation(*m_pOwner, t);
  return rec;
}

void CombatKnowledge::ForceObserveAll(float t) {
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr || m_pOwner == nullptr) return;
  for (Framework::Entity* m : groups->FindGroupMembers(kSentientGroupHandle)) {
    if (m == nullptr || m == m_pOwner) continue;
    if (Enemy* rec = InEnemyList(m)) {
      // No perception is asked: known enemies and hostile strangers alike count as seen at t.
      rec->Observe(m_pOwner, m, t);
    } else if (m_pOwner->IsHostile(*m) != 0.0f) {
      MakeAndObserveEnemy(m, t);
    }
  }
}

// Damage, sounds and events.

// A racket truck of another family that has not yet stopped and let its
// thugs out: the truck itself is the one to fight.
bool CombatKnowledge::IsHostileRacketTruck(Framework::Entity& e) const {
  void* out = nullptr;
  if (!e.QueryInterface(Vehicles::AIRacketTruckBehavior::kClassId, out) || out == nullptr) return false;
  const auto* truck = static_cast<const Vehicles::AIRacketTruckBehavior*>(out);
  const TransportRacketNode* node = truck->m_TransportRacketNode.Get();
  if (node == nullptr || m_pOwner == nullptr) return false;
  return node->GetControllingFamily() != m_pOwner->m_familyType && !truck->StoppedAndSpawnedThugs();
}

void CombatKnowledge::CreateEnemyFromDamage(float t, const WeaponUtils::DamageData& d) {
  Framework::Entity* a = d.m_inflictor.Get();
  if (a == nullptr || m_pOwner == nullptr) return;
  // When a car did the damage, the blame goes to whoever sits in the lowest taken of the first
  // four seats. An empty car remains the inflictor itself.
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE) {
    void* out = nullptr;
    if (a->QueryInterface(Vehicles::WhiteboxCar::kClassId, out) && out != nullptr) {
      auto* car = static_cast<Vehicles::WhiteboxCar*>(out);
      // The seats come back in seat order, empty ones as nulls: the first
      // four seats are looked at, whichever of them are taken.
      Framework::Entity* found[4] = {nullptr, nullptr, nullptr, nullptr};
      if (car->GetNumContainedEntities() != 0 && car->FindContainedEntities(found, 4)) {
        for (unsigned int i = 0; i < 4; ++i) {
          if (found[i] != nullptr) {
            a = found[i];
            break;
          }
        }
      }
    }
  }

  if (m_pOwner->IsHostile(*a) == 0.0f) return;
  Enemy* rec = InEnemyList(a);
  bool seen = false;
  if (rec != nullptr) {
    rec->m_totalDamage += d.m_amount;
    rec->m_lastDamageTime = t;
    // Has to be asked before anything below observes the enemy, or it would find the sighting made
    // here.
    seen = rec->CanSee(t);
  } else if (AsSentient(a) != nullptr || IsHostileRacketTruck(*a)) {
    rec = MakeAndObserveEnemy(a, t);
    if (rec == nullptr) return;
    rec->m_totalDamage = d.m_amount;
    rec->m_lastDamageTime = t;
  } else {
    return;
  }
  rec->m_flags |= Enemy::kThreateningNow;
  if (m_pOwner->IsFriend(*a) == 0.0f) {
    AISoundTypes type = AISOUNDTYPE_FIGHTING;
    // The kind of sound follows the owner's own last damage record, not d, so that record has to
    // be up to date before this is called.
    switch (m_pOwner->m_lastDamageRecord.m_type) {
      case WeaponUtils::DAMAGE_TYPE_GUN:
      case WeaponUtils::DAMAGE_TYPE_AUTOMOBILE:
        type = AISOUNDTYPE_PAIN;
        break;
      case WeaponUtils::DAMAGE_TYPE_EXPLOSION:
        type = AISOUNDTYPE_EXPLOSION;
        break;
      default:
        break;
    }
    SendNPCCombatEvent(a, m_pOwner, type);
  }
  if (!seen) {
    // Relies on the order of the damage types: from EXPLOSION upwards the attacker's exact place
    // becomes known, below it only the node nearest to the attacker.
    if (d.m_type >= WeaponUtils::DAMAGE_TYPE_EXPLOSION) {
      rec->Observe(m_pOwner, a, Now());
    } else {
      rec->GuessPositionAndObserve(m_pOwner, a);
    }
  }
}

// The attacker is recorded first, then the owner's mood changes. A hit taken in cover also marks
// the cover node as failed, because the spot did not protect the owner.
void CombatKnowledge::ProcessPain(float t, const WeaponUtils::DamageData& d) {
  CreateEnemyFromDamage(t, d);
  AddFearLevel(m_gunshotHitFearJump);
  AddFrustrationLevel(FRUSTRATION_MY_PAIN_DROP);
  if (m_pOwner != nullptr && m_pOwner->GetBehaviorFlag(kBehaviorInCover)) {
    AddInitiativeLevelTime(INITATIVE_PAIN_JUMP);
    SetFailedCoverNode(m_pCoverNode.Get());
  }
}

void CombatKnowledge::ProcessImpact(float, const AISoundData* s) {
  if (s == nullptr || m_pOwner == nullptr) return;
  void* out = nullptr;
  Framework::Base* src = s->m_source.Get();
  // The source is only known as a Base, so it has to prove to be an Entity before the cast.
  if (src == nullptr || !src->QueryInterface(Framework::Entity::kClassId, out) || out == nullptr) return;
  auto* e = static_cast<Framework::Entity*>(out);
  if (m_pOwner->IsHostile(*e) == 0.0f) return;
  Enemy* rec = InEnemyList(e);
  if (rec == nullptr) rec = MakeEmptyEnemy();
  // An impact tells roughly where the shooter is, so it gives a guessed position and no sighting.
  if (rec != nullptr) rec->GuessPositionAndObserve(m_pOwner, e);
}

void CombatKnowledge::ReactToImpact(const AISoundData* s) { ProcessImpact(Now(), s); }

bool CombatKnowledge::ImpactNearOwner(float maxAge, float radius) const {
  if (m_lastImpactTime < 0.0f || !(Now() - m_lastImpactTime < maxAge) || m_pOwner == nullptr) return false;
  // A negative radius asks for the default: 20.25 is 4.5 m squared.
  const float r2 = radius < 0.0f ? 20.25f : radius * radius;
  return m_pOwner->DistanceToPositionSq(m_lastImpactPos) < r2;
}

// Hostility is not tested here, so the caller must have settled that the shooter is an enemy.
void CombatKnowledge::ProcessEnemyGunshot(float t, const AISoundData*, Framework::Entity* shooter) {
  if (shooter == nullptr || m_pOwner == nullptr) return;
  Enemy* rec = InEnemyList(shooter);
  if (rec == nullptr) rec = MakeEmptyEnemy();
  if (rec == nullptr) return;
  rec->GuessPositionAndObserve(m_pOwner, shooter);
  // A shot gives the weapon away: passing true skips the growing chance, and a drawn weapon counts
  // as noticed at once. The guess above has just refreshed the behaviour this relies on.
  rec->UpdateWeaponInformation(*m_pOwner, t, PerceptionTimeOf(m_pCombatPerception), true);
  if (rec->CanSee(m_lastUpdateTime)) ForceThreateningEnemy(rec);
  Sentient* s = AsSentient(shooter);
  Framework::Entity* guard = m_CombatControl.GetGuardObject();
  // Someone shooting with the guarded entity as target is a threat even unseen.
  // ForceThreateningEnemy sets the flag only for visible enemies, hence the extra line.
  if ((rec->m_flags & Enemy::kThreateningNow) == 0 && s != nullptr && guard != nullptr && s->m_EOITarget == guard) {
    ForceThreateningEnemy(rec);
    rec->m_flags |= Enemy::kThreateningNow;
  }
}

void CombatKnowledge::ProcessFriendlyGunshot(float, const AISoundData*, Framework::Entity* friendEntity) {
  void* out = nullptr;
  if (friendEntity == nullptr || !friendEntity->QueryInterface(CombatNPC::kInterfaceId, out) || out == nullptr) return;
  auto* k = static_cast<CombatKnowledge*>(static_cast<CombatNPC*>(out)->m_pKnowledge);
  // The enemy comes from the friend's present target, not from the shot; a friend without a target
  // teaches nothing.
  Framework::Entity* x = k != nullptr ? k->GetTargetEntity() : nullptr;
  if (x == nullptr) return;
  Enemy* rec = InEnemyList(x);
  if (rec == nullptr) rec = MakeEmptyEnemy();
  if (rec == nullptr) return;
  rec->GuessPositionAndObserve(m_pOwner, x);
  // Marks the enemy as a threat but leaves the choice of the owner's own target alone.
  ForceThreateningEnemy(rec);
}

void CombatKnowledge::ProcessEnemyMovement(float, const AISoundData*, Framework::Entity* mover) {
  // Movement only updates enemies already on record. The new place is exact, yet -1 keeps it from
  // counting as seen.
  if (Enemy* rec = InEnemyList(mover)) rec->Observe(m_pOwner, mover, -1.0f);
}

void CombatKnowledge::ProcessBroadcastEnemy(float, Framework::Entity*) {
  if (!TestSituationFlag(SIT_HASACTIVEENEMY)) AddFearLevel(ATTACK_FAMILY_FEAR_JUMP);
}

void CombatKnowledge::ForceThreateningEnemy(Enemy* rec) {
  if (rec == nullptr) return;
  const float now = Now();
  // Stamped as if the enemy had just done damage, although m_totalDamage stays the same.
  rec->m_lastDamageTime = now;
  rec->MarkAsThreat(now);
  if (rec->CanSee(m_lastUpdateTime)) rec->m_flags |= Enemy::kThreateningNow;
}

void CombatKnowledge::ProcessCombatEvent(float t, AICombatEventData* ev) {
  if (ev == nullptr || m_pOwner == nullptr) return;
  Framework::Entity* attacker = ev->m_attacker.Get();
  Sentient* victim = ev->m_victim.Get();
  if (attacker == nullptr || AsSentient(attacker) == nullptr || victim == nullptr) return;
  // The victim's side comes first: if a friend or protected person is hit, the attacker is the
  // enemy, even when the attacker is a friend too. Otherwise a friendly attacker makes the victim
  // the enemy.
  const bool victimSide = m_pOwner->IsFriend(*victim) != 0.0f || m_pOwner->IsProtectorate(*victim);
  if (m_pOwner->IsFriend(*attacker) == 0.0f && !victimSide) return;
  Framework::Entity* enemy = victimSide ? attacker : victim;
  Framework::Entity* other = victimSide ? static_cast<Framework::Entity*>(victim) : attacker;
  if (m_pOwner->IsHostile(*enemy) == 0.0f) return;
  Enemy* rec = InEnemyList(enemy);
  if (rec == nullptr) {
    IPerception::Zone zone = IPerception::NONE;
    const bool visible = m_pCombatPerception != nullptr && m_pCombatPerception->CanObserve(enemy, false, nullptr, zone);
    rec = MakeAndObserveEnemy(enemy, visible ? t : -1.0f);
    if (rec == nullptr) return;
  } else {
    // An enemy not observed at t gets -1, so hearing of the fight does not pass for seeing it.
    rec->Observe(m_pOwner, enemy, rec->CanSee(t) ? t : -1.0f);
  }
  ForceThreateningEnemy(rec);
  // An attack on the guarded entity makes the enemy threatening at once, visible or not.
  if (other == m_CombatControl.GetGuardObject() && other == victim) rec->m_flags |= Enemy::kThreateningNow;
  // Set by hand because an observation with -1 leaves it alone; IsLost in cover and
  // ObservedTargetInTime count from it.
  rec->m_lastInfoTime = Now();
}

void CombatKnowledge::HandleCombatDanger(CombatDanger_MsgData* m) {
  static constexpr std::uint32_t kThrowableItemInterface = Common::HashString_SDBM("ThrowableItem");
  if (m == nullptr || m_pOwner == nullptr || m->m_dangerType != CombatDanger_MsgData::THROWABLE) return;
  Framework::Entity* source = m->m_source.Get();
  void* out = nullptr;
  if (source == nullptr || !source->QueryInterface(kThrowableItemInterface, out) || out == nullptr) return;
  // The cast depends on the interface query above having succeeded.
  Sentient* thrower = static_cast<Item*>(source)->GetOwner();
  // Throwers already on record are left as they are; this only brings in new ones.
  if (thrower == nullptr || m_pOwner->IsHostile(*thrower) == 0.0f || InEnemyList(thrower) != nullptr) return;
  MakeAndObserveEnemy(thrower, m->m_fTimeInSec);
}

// Team.

namespace {
// The reserved group the NPC fights in (its team), or -1 without one.
int TeamOf(const CombatNPC& npc) { return npc.m_teamHandle != 0xFFu ? static_cast<int>(npc.m_teamHandle) : -1; }
// Null for members that are no CombatNPC or have no knowledge, so callers can pass group members
// straight in.
CombatKnowledge* CombatKnowledgeOf(Framework::Entity* e) {
  void* out = nullptr;
  if (e == nullptr || !e->QueryInterface(CombatNPC::kInterfaceId, out) || out == nullptr) return nullptr;
  return static_cast<CombatKnowledge*>(static_cast<CombatNPC*>(out)->m_pKnowledge);
}
}  // namespace

unsigned int Enemy::NumFriendsCanSee(const CombatNPC* owner) const {
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (owner == nullptr || groups == nullptr || TeamOf(*owner) < 0) return 0;
  unsigned int n = 0;
  for (Framework::Entity* member : groups->FindGroupMembers(TeamOf(*owner))) {
    CombatKnowledge* k = CombatKnowledgeOf(member);
    const Enemy* rec = k != nullptr ? k->InEnemyList(m_pEnemy.Get()) : nullptr;
    // Each member is judged by its own last update time, since members need not have been updated
    // in the same pass.
    if (rec != nullptr && rec->CanSee(k->m_lastUpdateTime)) ++n;
  }
  return n;
}

void CombatKnowledge::BroadcastEnemy(Framework::Entity* e) {
  if (m_pOwner == nullptr) return;
  const ZwV3d at = m_pOwner->GetPosition();
  AISound::SendAISound(e, &at, AISOUNDTYPE_ALERT, 0, 0);
}

void CombatKnowledge::BroadcastCombatEvent(Framework::Entity* e, AISound::AISoundTypes type) {
  SendNPCCombatEvent(e, m_pOwner, type);
}

unsigned int CombatKnowledge::NumFriendsUnAlerted() const {
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (m_pOwner == nullptr || groups == nullptr || TeamOf(*m_pOwner) < 0) return 0;
  unsigned int n = 0;
  for (Framework::Entity* member : groups->FindGroupMembers(TeamOf(*m_pOwner))) {
    CombatKnowledge* k = CombatKnowledgeOf(member);
    if (k != nullptr && k->m_alertState != ALERTSTATE_COMBAT) ++n;
  }
  return n;
}

// Target.

void CombatKnowledge::SetTargetEnemy(Enemy* rec, Sentient* s) {
  if (m_pOwner == nullptr) return;
  if (s != nullptr) {
    // A refused character leaves the former target in place without a word, so callers that need
    // to know compare GetTargetEntity afterwards.
    if ((s->m_characterFlags.mFlags & kCharFlagNobodysEnemy) != 0) return;
    if (s->m_familyType == FAMILY_TYPE_VANTORRE && m_pOwner->m_familyType == FAMILY_TYPE_VANTORRE) return;
  }
  if (rec != m_pTargetEnemy) {
    SetSituationFlag(SIT_NEWENEMY);
    AddFearLevel(INITIAL_WEAPON_FEAR_JUMP);
    if (rec != nullptr) m_lastSeenTargetPos = rec->m_lastObservedPosition;
    // The claim was made for the former target and must not carry over to the new one.
    m_pOwner->m_attackerClaim.ReleaseClaim();
  }
  m_pTargetEnemy = rec;
  m_pSentTarget = s;
  // Kept in step with the target, because other NPCs read it: ProcessEnemyGunshot uses it to see
  // whom a shooter is after.
  m_pOwner->m_EOITarget = rec != nullptr ? rec->m_pEnemy.Get() : nullptr;
}

void CombatKnowledge::ForceTarget(Framework::Entity* e) {
  if (e == nullptr) return;
  const float now = Now();
  Enemy* rec = ForceObserveEnemy(e, now);
  SetTargetEnemy(rec, AsSentient(e));
  // SetTargetEnemy may have refused e, and then the record must not be marked as forced.
  if (rec != nullptr && GetTargetEntity() == e) {
    rec->m_flags |= Enemy::kForcedTarget | Enemy::kThreateningNow;
    rec->MarkAsThreat(now);
    if (m_pOwner != nullptr)
      rec->UpdateWeaponInformation(*m_pOwner, now, PerceptionTimeOf(m_pCombatPerception), true);
    rec->SetWeaponType(AsSentient(e));
  }
  if (!CanStillSeeTarget()) SetSituationFlag(SIT_ENEMYLOST);
  ProcessSituationEnemy();
}

void CombatKnowledge::SetCurrentTarget(Framework::Entity* e) {
  Enemy* rec = ForceObserveEnemy(e, Now());
  // With no entity given or no room for a record, the present target is confirmed instead, which
  // is why the next steps take the entity from the record and not from e.
  if (rec == nullptr) rec = m_pTargetEnemy;
  if (rec == nullptr) return;
  rec->m_flags |= Enemy::kThreateningNow;
  ForceThreateningEnemy(rec);
  SetTargetEnemy(rec, AsSentient(rec->m_pEnemy.Get()));
  if (!CanStillSeeTarget()) SetSituationFlag(SIT_ENEMYLOST);
  ProcessSituationEnemy();
}

// The light way out: only the forced mark and the record pointer go. The attacker claim,
// m_pSentTarget and the situation flags stay, unlike in ClearForceTarget.
void CombatKnowledge::ClearTarget() {
  if (m_pTargetEnemy != nullptr) m_pTargetEnemy->m_flags &= static_cast<std::uint8_t>(~Enemy::kForcedTarget);
  m_pTargetEnemy = nullptr;
}

void CombatKnowledge::ClearForceTarget() {
  // The mark has to go before SetTargetEnemy forgets which record carries it.
  if (m_pTargetEnemy != nullptr) m_pTargetEnemy->m_flags &= static_cast<std::uint8_t>(~Enemy::kForcedTarget);
  SetTargetEnemy(nullptr, nullptr);
  ClearSituationFlag(SIT_HASENEMY);
  ClearSituationFlag(SIT_HASACTIVEENEMY);
  ClearSituationFlag(SIT_HASATTACKABLEENEMY);
}

Framework::Entity* CombatKnowledge::GetTargetEntity() const {
  // Also null when the record is still there but its entity is gone.
  return m_pTargetEnemy != nullptr ? m_pTargetEnemy->m_pEnemy.Get() : nullptr;
}

bool CombatKnowledge::CanStillSeeTarget() const {
  // The first test also ensures that m_pTargetEnemy is not null for the second.
  return GetTargetEntity() != nullptr && m_pTargetEnemy->CanSee(m_lastUpdateTime);
}

bool CombatKnowledge::IsEnemyVisible(Framework::Entity* e) const {
  const Enemy* rec = InEnemyList(e);
  return rec != nullptr && rec->CanSee(m_lastUpdateTime);
}

bool CombatKnowledge::ObservedTargetInTime(float x) const {
  // Counts any information, so word of a fight keeps the target current even when it was not seen.
  return m_pTargetEnemy != nullptr && Now() - m_pTargetEnemy->m_lastInfoTime < x;
}

bool CombatKnowledge::EnemyWeaponIsGun() const {
  return TestSituationFlag(SIT_HASENEMY) && m_pTargetEnemy != nullptr &&
         (m_pTargetEnemy->m_weaponType == 1 || m_pTargetEnemy->m_weaponType == 2);
}

// Lifecycle.

void CombatKnowledge::CleanUpCombat() {
  if (m_pOwner != nullptr) m_pOwner->m_attackerClaim.ReleaseClaim();
}

// Ends combat but keeps the enemy records. RestoreCombat undoes the flag changes; the released
// claim has to be made again.
void CombatKnowledge::CloseCombat() {
  CleanUpCombat();
  m_combatKnowledgeFlags = 0;
  SetSituationFlag(SIT_UNITIALIZED);
}

void CombatKnowledge::RestoreCombat() {
  m_combatKnowledgeFlags = kDefaultKnowledgeFlags;
  ClearSituationFlag(SIT_UNITIALIZED);
}

}  // namespace TULM::Modules
