/*
 * Gives a combat NPC its hearing, its sight and its checks for a clear line of fire. Sounds and
 * combat events arrive as messages, are filtered by range, visibility or guard duty, and end up in
 * the owner's CombatKnowledge. Sight starts from an eye position cached per simulation time, sorts
 * a point into a zone of the field of view, and then casts a Havok ray; observing also waits for a
 * reaction time kept in a vision record per entity. The line of fire checks cast no rays but test
 * segments against enlarged bounding boxes. The sound table is shared by all perceptions, and a
 * message must be registered before StartHearing can link it.
 */
#include "modules/npc/combat_perception.h"

#include <algorithm>
#include <cmath>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/item/item.h"
#include "modules/door/door.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/disturbance_manager.h"
#include "modules/npc/knowledge.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

// Null until AICombatEvent_Open has run. Sending and linking both test for that, so combat events
// before then go nowhere.
PXD::CEventId iMsgAICombatEvent;

namespace {

constexpr float kPi = 3.14159265358979f;
// Behaviour flag 35: in cover.
constexpr int kBehaviorInCoverBit = 35;

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float LengthSq(const ZwV3d& a) { return Dot(a, a); }

// Whether the segment from -> to crosses the box (slab test).
bool SegmentHitsBox(const ZwV3d& from, const ZwV3d& to, const ZwV3d& mins, const ZwV3d& maxs) {
  const float o[3] = {from.x, from.y, from.z};
  const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  const float lo[3] = {mins.x, mins.y, mins.z};
  const float hi[3] = {maxs.x, maxs.y, maxs.z};
  // t0 to t1 is the stretch of the segment inside all the slabs so far, as fractions of its
  // length. Going from x 0 to 10 through a box from 4 to 6 leaves 0.4 to 0.6; if y then allows
  // only 0.7 to 0.9, t0 becomes 0.7, t1 stays 0.6 and the segment misses.
  float t0 = 0.0f, t1 = 1.0f;
  for (int i = 0; i < 3; ++i) {
    // A segment parallel to this slab would divide by almost zero. It is either between the two
    // planes for its whole length or misses the box.
    if (std::fabs(d[i]) < 1.0e-12f) {
      if (o[i] < lo[i] || o[i] > hi[i]) return false;
      continue;
    }
    float a = (lo[i] - o[i]) / d[i];
    float b = (hi[i] - o[i]) / d[i];
    // Travelling in the negative direction meets the high plane first, so the two are put in
    // order.
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    // Equal values pass, so a segment that only touches an edge counts as a hit.
    if (t0 > t1) return false;
  }
  return true;
}

// The reserved group the NPC fights in (its team), or -1 without one.
int GetTeamHandle(const CombatNPC& npc) { return npc.m_teamHandle != 0xFFu ? static_cast<int>(npc.m_teamHandle) : -1; }

Knowledge* KnowledgeOf(Framework::Entity* e) {
  void* out = nullptr;
  return e != nullptr && e->QueryInterface(Knowledge::kInterfaceId, out) ? static_cast<Knowledge*>(out) : nullptr;
}

}  // namespace

// Changes the table for all NPCs at once; a type outside it is ignored.
void CombatPerception::SetMaxHearingRange(float range, unsigned int type) {
  if (type < AISOUNDTYPE_LAST) m_ssoundAlertValues[type].m_maxRange = range;
}

void CombatPerception::SetHearingAlertValue(float alert, unsigned int type) {
  if (type < AISOUNDTYPE_LAST) m_ssoundAlertValues[type].m_alertVal = alert;
}

void CombatPerception::SetCombatReactionTime(float seconds) {
  // Below the floor, or undefined: the floor.
  COMBAT_REACTION_DELAY = seconds >= kMinReactionDelay ? seconds : kMinReactionDelay;
}

// Volume slides the range linearly from the minimum to the maximum: with 2 and 12, half of
// MAX_VOLUME gives 7. An unknown type gets 0, which the strict comparisons in the callers can
// never pass.
float CombatPerception::GetSoundRange(unsigned int type, unsigned int volume) {
  if (type >= AISOUNDTYPE_LAST) return 0.0f;
  const AISoundAlertClass& c = m_ssoundAlertValues[type];
  return c.m_minRange + static_cast<float>(volume) * (c.m_maxRange - c.m_minRange) / static_cast<float>(MAX_VOLUME);
}

// The null test makes repeated calls harmless. A perception built before the first call is linked
// to combat events only if StartHearing runs again later.
void AICombatEvent_Open() {
  if (iMsgAICombatEvent.IsNull()) PXD::CEventHandler::RegisterMsg(iMsgAICombatEvent, "iMsgAICombatEvent", "AICombatEventData*");
}

// The event is placed at the victim, not the attacker; without a victim the location keeps its
// initial value.
void SendNPCCombatEvent(Framework::Entity* attacker, Sentient* victim, AISoundTypes type) {
  AICombatEventData data;
  data.m_attacker = attacker;
  data.m_victim = victim;
  data.m_soundType = type;
  if (victim != nullptr) data.m_location = victim->GetPosition();
  if (!iMsgAICombatEvent.IsNull()) PXD::SendMsg(iMsgAICombatEvent, &data);
}

CombatPerception::CombatPerception(CombatNPC* owner) : m_pOwner(owner) {
  // Registration comes first because StartHearing skips an id that is still null.
  PXD::CEventHandler::RegisterMsg(m_iMsgAISound, "iMsgAISound");
  StartHearing();
}

CombatPerception::~CombatPerception() {
  // The links are dropped while the sound id is still registered. The combat event id is shared by
  // all perceptions, so it is unlinked here but not unregistered.
  StopHearing();
  PXD::CEventHandler::UnRegisterMsg(m_iMsgAISound);
}

void CombatPerception::HandlePerceptionAttributes(const PXD::CAttributePacket& packet) {
  IPerception::HandlePerceptionAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdVisionRange:
        m_visionRange = it->GetAs_f32();
        break;
      case kCmdVisionFOV:
        // The attribute is the full angle in degrees, and what is kept is the cosine of its half,
        // so IsInFOV can compare it with a dot product directly. 90 degrees becomes cos 45, about
        // 0.707; a wider field gives a smaller number.
        m_cosVisionFov = std::cos(0.5f * it->GetAs_f32() * kPi / 180.0f);
        break;
      case kCmdPeripheralFOV:
        m_cosPeripheralFov = std::cos(0.5f * it->GetAs_f32() * kPi / 180.0f);
        break;
      case kCmdPeriphTime:
        m_periphTime = it->GetAs_f32();
        break;
      case kCmdAutoDetectRange:
        m_autoDetectRange = it->GetAs_f32();
        break;
      case kCmdAutoTime:
        m_autoTime = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
}

// Hearing.

void CombatPerception::StartHearing() {
  if (IsDeaf()) return;
  // The IsLinked tests allow StartHearing to be called again without linking twice.
  if (!m_iMsgAISound.IsNull() && !IsLinked(m_iMsgAISound)) LinkMsg(m_iMsgAISound);
  if (!iMsgAICombatEvent.IsNull() && !IsLinked(iMsgAICombatEvent)) LinkMsg(iMsgAICombatEvent);
}

void CombatPerception::StopHearing() {
  if (!m_iMsgAISound.IsNull()) UnLinkMsg(m_iMsgAISound);
  if (!iMsgAICombatEvent.IsNull()) UnLinkMsg(iMsgAICombatEvent);
}

void CombatPerception::SetDeaf(bool on) {
  // The base call must come first, since StartHearing asks IsDeaf and would otherwise still see
  // the old value.
  IPerception::SetDeaf(on);
  if (on) {
    StopHearing();
    m_lastHeardSoundTime = -1.0f;
  } else {
    StartHearing();
  }
}

bool CombatPerception::CanPerceiveSound(const AISoundData* s) const {
  if (s == nullptr || IsDeaf() || m_pOwner == nullptr) return false;
  const float range = GetSoundRange(s->m_type, s->m_volume);
  // Both sides are squared to spare a root, and a sound exactly at the edge of its range is not
  // heard.
  return m_pOwner->DistanceToPositionSq(s->m_origin) < range * range;
}

// Events the owner takes part in are refused. Others get through by any one of three routes: close
// enough at full volume, the attacker or victim visible as an enemy, or one of them being the
// guard object, however far away. Deafness needs no test here, as SetDeaf unlinks the message.
bool CombatPerception::CanPerceiveCombat(const AICombatEventData* ev) const {
  if (ev == nullptr || m_pOwner == nullptr) return false;
  Framework::Entity* attacker = ev->m_attacker.Get();
  Framework::Entity* victim = ev->m_victim.Get();
  Framework::Entity* owner = m_pOwner;
  if (attacker == owner || victim == owner) return false;
  const float range = GetSoundRange(ev->m_soundType, MAX_VOLUME);
  if (m_pOwner->DistanceToPositionSq(ev->m_location) < range * range) return true;
  if (auto* k = static_cast<CombatKnowledge*>(m_pOwner->m_pKnowledge)) {
    if (k->IsEnemyVisible(attacker) || k->IsEnemyVisible(victim)) return true;
    Framework::Entity* guard = k->GetCombatControl().GetGuardObject();
    if (guard != nullptr && (guard == attacker || guard == victim)) return true;
  }
  return false;
}

void CombatPerception::HandleEvents(PXD::CMsg& msg) {
  // A suspended owner drops the message for good; nothing is held back for later.
  if (m_pOwner == nullptr || m_pOwner->IsSuspended()) return;
  if (msg.IsMsg(m_iMsgAISound)) {
    const auto* s = static_cast<const AISoundData*>(msg.pData);
    if (CanPerceiveSound(s)) ProcessHeardSound(s);
    return;
  }
  if (msg.IsMsg(iMsgAICombatEvent) && msg.pData != nullptr) {
    auto* ev = static_cast<AICombatEventData*>(msg.pData);
    if (!CanPerceiveCombat(ev)) return;
    if (auto* k = static_cast<CombatKnowledge*>(m_pOwner->m_pKnowledge)) k->ProcessCombatEvent(Time::g_simTimeElapsedInSec, ev);
  }
}

// Sorts the sound, lets the knowledge react by type, then records it. Inside the switch a return
// discards the sound entirely, while a break goes on to the shared end, which records the
// disturbance, stores the sound as last heard and interrupts the root machine. New cases must
// choose between the two with that in mind.
void CombatPerception::ProcessHeardSound(const AISoundData* s) {
  auto* k = m_pOwner != nullptr ? static_cast<CombatKnowledge*>(m_pOwner->m_pKnowledge) : nullptr;
  if (s == nullptr || k == nullptr) return;
  const float now = Time::g_simTimeElapsedInSec;
  const bool trueThreatsOnly = k->GetCombatControl().TestFlag(CombatControl::kOnlyTrueThreats);
  if (trueThreatsOnly && (s->m_type == AISOUNDTYPE_DOOR || s->m_type == AISOUNDTYPE_MOVEMENT)) return;
  Disturbance::Type type = Disturbance::GENERIC_SOUND;
  if (s->m_type == AISOUNDTYPE_MOVEMENT) type = Disturbance::MOVEMENT_SOUND;
  if (s->m_type == AISOUNDTYPE_GUNSHOT) type = Disturbance::GUNSHOT_SOUND;
  if (s->m_type == AISOUNDTYPE_IMPACT) type = Disturbance::IMPACT_SOUND;
  Framework::Base* src = s->m_source.Get();
  void* asEntity = nullptr;
  auto* srcEntity = src != nullptr && src->QueryInterface(Framework::Entity::kClassId, asEntity)
                        ? static_cast<Framework::Entity*>(asEntity)
                        : nullptr;
  ZwV3d pos = s->m_origin;
  switch (s->m_type) {
    case AISOUNDTYPE_IMPACT:
      if (srcEntity != nullptr && k->m_alertness < 0.7f) {
        const bool hostile = m_pOwner->IsHostile(*srcEntity) != 0.0f;
        Enemy* rec = k->InEnemyList(srcEntity);
        // A hostile source causes a reaction only if it has not been seen yet, and any other
        // source only if it is outside the main field of view. Fear rises in both cases, but the
        // whole step is skipped once alertness reaches 0.7.
        if ((hostile && (rec == nullptr || !rec->HasSeen())) ||
            (!hostile && IsInFOV(srcEntity->GetPosition(), false) != VISION))
          k->ReactToImpact(s);
        k->AddFearLevel(0.09f);
      }
      break;
    case AISOUNDTYPE_PAIN:
      if (m_pOwner->InCombat()) return;
      break;
    case AISOUNDTYPE_GUNSHOT: {
      Framework::Entity* shooter = nullptr;
      void* out = nullptr;
      // The source may be the weapon or the shooter. For an item the owner is taken, so the friend
      // and enemy tests below judge the one who fired.
      if (src != nullptr && src->QueryInterface(Item::kClassId, out) && out != nullptr) {
        shooter = static_cast<Item*>(out)->GetOwner();
      } else {
        shooter = AsSentient(srcEntity);
      }
      // With no known shooter, or with the owner as shooter, the shot is still recorded as a
      // disturbance but causes no reaction.
      if (shooter == nullptr || shooter == m_pOwner) break;
      if (m_pOwner->IsFriend(*shooter) != 0.0f) {
        Sentient* s2 = AsSentient(shooter);
        Framework::Entity* aim = s2 != nullptr ? s2->m_EOITarget : nullptr;
        // A friend aiming at another friend is dismissed. Otherwise the disturbance moves from the
        // gun to what the friend is aiming at, which is where the trouble is.
        if (aim != nullptr && m_pOwner->IsFriend(*aim) != 0.0f) return;
        if (aim != nullptr) pos = aim->GetPosition();
        k->ProcessFriendlyGunshot(now, s, shooter);
      } else {
        // With an enemy already in sight the shot brings no new processing, but it still adds
        // fear.
        if (!k->TestSituationFlag(SIT_CANSEEENEMY)) k->ProcessEnemyGunshot(now, s, shooter);
        k->AddFearLevel(0.09f);
      }
      break;
    }
    case AISOUNDTYPE_MOVEMENT:
      // The order matters: with an enemy in sight movement is recorded whoever made it, and only
      // otherwise must the source be hostile.
      if (k->TestSituationFlag(SIT_CANSEEENEMY)) break;
      if (srcEntity == nullptr || m_pOwner->IsHostile(*srcEntity) == 0.0f) return;
      k->ProcessEnemyMovement(now, s, srcEntity);
      break;
    case AISOUNDTYPE_ALERT:
      if (srcEntity == nullptr || m_pOwner->IsHostile(*srcEntity) == 0.0f) return;
      // An alert points to where its source is now, not to where the sound began.
      pos = srcEntity->GetPosition();
      k->ProcessBroadcastEnemy(now, srcEntity);
      break;
    default:
      break;
  }
  const bool guardMoving = s->m_type == AISOUNDTYPE_MOVEMENT && srcEntity != nullptr &&
                           srcEntity == k->GetCombatControl().GetGuardObject();
  // The guard object's own steps are not a disturbance, though they still become the last heard
  // sound. The bound on the type protects the table lookup that follows.
  if (!guardMoving && s->m_type < AISOUNDTYPE_LAST)
    k->RecordDisturbance(type, pos, now, m_ssoundAlertValues[s->m_type].m_alertVal);
  m_lastHeardSoundData.m_source = s->m_source;
  m_lastHeardSoundData.m_origin = s->m_origin;
  m_lastHeardSoundData.m_type = s->m_type;
  m_lastHeardSoundData.m_volume = s->m_volume;
  m_lastHeardSoundData.m_priority = s->m_priority;
  m_lastHeardSoundTime = now;
  if (auto* root = dynamic_cast<Framework::InterruptableStateMachine*>(m_pOwner->GetRootStateMachine()))
    root->SetInterruptFlag(2);
}

// Sight.

void CombatPerception::GetEyePosition(ZwV3d& pos, ZwV3d& dir) {
  const auto stamp = static_cast<std::int32_t>(Time::g_simTimeElapsedMSec);
  // The eye is worked out once per simulation time and then reused, so all tests made at that
  // moment agree, including on the randomly chosen side of cover. A suspended owner keeps its last
  // eye.
  if (m_pOwner != nullptr && !m_pOwner->IsSuspended() && stamp != m_eyePosTime) {
    m_eyePosTime = stamp;
    auto* knowledge = static_cast<CombatKnowledge*>(m_pOwner->m_pKnowledge);
    const CoverHintNode* cover = knowledge != nullptr ? knowledge->m_pCoverNode.Get() : nullptr;
    if (cover != nullptr && m_pOwner->GetBehaviorFlag(kBehaviorInCoverBit)) {
      // In cover the eye is where the owner leans out; a node open to both
      // sides is looked out of either way.
      if (cover->m_eCoverType == CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING)
        m_eyePos = cover->GetExposePosition(PXD::RealRand() < 0.5f ? CoverHintNode::DIR_LEFT : CoverHintNode::DIR_RIGHT);
      else
        m_eyePos = cover->GetExposePosition();
      // In cover the view follows the body, not the neck bone.
      const ZwMatrix* m = m_pOwner->GetMatrix();
      m_eyeDir = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
    } else {
      m_pOwner->GetEyePositionWithinPhantom(m_eyePos);
      if (Sentient::HasBone(m_pOwner->m_neckBoneInfo)) {
        ZwMatrix neck;
        m_pOwner->GetWorldToBoneMatrix(m_pOwner->m_neckBoneInfo, neck);
        m_eyeDir = neck.at;
      } else {
        const ZwMatrix* m = m_pOwner->GetMatrix();
        m_eyeDir = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
      }
    }
  }
  pos = m_eyePos;
  dir = m_eyeDir;
}

// Sorts a point by angle first and by closeness last. With a vision field of 90 degrees and a
// peripheral one of 180, a point 60 degrees off has cosine 0.5, below 0.707 but above 0, and so is
// PERIPHERAL. The cosines hold only for an eye direction of unit length.
IPerception::Zone CombatPerception::IsInFOV(const ZwV3d& p, bool ignoreRange) {
  ZwV3d eye, dir;
  GetEyePosition(eye, dir);
  const ZwV3d d = Sub(p, eye);
  const float lenSq = LengthSq(d);
  // This also cuts off automatic detection, which therefore reaches no further than the vision
  // range unless the range is ignored.
  if (!ignoreRange && lenSq > m_visionRange * m_visionRange) return NONE;
  const float len = std::sqrt(lenSq);
  // A point exactly at the eye has no direction and counts as straight ahead, which also avoids
  // dividing by zero.
  const float c = len > 0.0f ? Dot(dir, d) / len : 1.0f;
  if (!IsFunctionallyBlind()) {
    if (c >= m_cosVisionFov) return VISION;
    if (c >= m_cosPeripheralFov) {
      auto* k = m_pOwner != nullptr ? static_cast<CombatKnowledge*>(m_pOwner->m_pKnowledge) : nullptr;
      // An NPC that already has a target treats the edge of its view as full sight, and so skips
      // the peripheral delay.
      return k != nullptr && k->GetTargetEntity() != nullptr ? VISION : PERIPHERAL;
    }
  }
  // Reached from behind or when functionally blind: closeness alone is enough here. The distance
  // is tested even when ignoreRange is set.
  if (lenSq <= m_autoDetectRange * m_autoDetectRange) return AUTODETECT;
  return NONE;
}

CombatPerception::VisionRecord* CombatPerception::GetVisionRecord(Framework::Entity* e) {
  if (e == nullptr) return nullptr;
  VisionRecord* firstFree = nullptr;
  // The loop runs to the end even after finding a free slot, since the entity may have a record
  // further on and must not get a second one.
  for (VisionRecord& r : m_visRecords) {
    if (r.m_ent.Get() == e) return &r;
    if (firstFree == nullptr && r.IsFree()) firstFree = &r;
  }
  const float now = Time::g_simTimeElapsedInSec;
  if (firstFree != nullptr) {
    auto* k = m_pOwner != nullptr ? static_cast<CombatKnowledge*>(m_pOwner->m_pKnowledge) : nullptr;
    const float calm = k == nullptr || k->m_alertState == ALERTSTATE_NONE ? 0.5f : 0.0f;
    // Until the record is started this holds a negative delay, which CanSeePeripheral turns into a
    // start time. A reaction delay of 1, a random 0.6 and a calm factor of 0.5 give -0.3; started
    // at time 10 it becomes 10.3, so sight begins 0.3 later. In any other alert state than
    // ALERTSTATE_NONE the delay is zero.
    firstFree->m_initTime = -(COMBAT_REACTION_DELAY * PXD::RealRand() * calm);
    firstFree->m_zn = NONE;
    firstFree->m_ent = e;
    firstFree->m_started = false;
    return firstFree;
  }
  VisionRecord* oldest = &m_visRecords[0];
  for (VisionRecord& r : m_visRecords)
    if (std::fabs(now - r.m_initTime) > std::fabs(now - oldest->m_initTime)) oldest = &r;
  return oldest;
}

bool CombatPerception::CanSeePeripheral(Framework::Entity* e, Zone zone) {
  VisionRecord* r = GetVisionRecord(e);
  if (r == nullptr) return false;
  const float now = Time::g_simTimeElapsedInSec;
  r->m_zn = zone;
  // The conversion may happen only once, as a second would treat the start time as a delay. The
  // clock starts on the first call, whatever the zone, and a change of zone does not restart it.
  if (!r->m_started) {
    r->m_initTime = now - r->m_initTime;
    r->m_started = true;
  }
  const float t = now - r->m_initTime;
  switch (zone) {
    case VISION:
      // The comparison is strict, so even without a delay the first call fails and the entity is
      // seen once time has moved on.
      return t > 0.0f;
    case PERIPHERAL:
      return t > m_periphTime;
    case AUTODETECT:
      return t > m_autoTime;
    default:
      return false;
  }
}

void CombatPerception::CalculateTargetPosition(const Framework::Entity& e, ZwV3d& out) const {
  ZwV3d mins, maxs;
  e.GetAABBMinsMaxsRelative(mins, maxs);
  const ZwMatrix* m = e.GetMatrix();
  ZwV3d up = m != nullptr ? m->up : ZwV3d{0.0f, 1.0f, 0.0f};
  const float len = std::sqrt(LengthSq(up));
  // Normalising keeps a scaled matrix from stretching the height. A box 1.8 high puts the point
  // 1.6 from the entity's position, along its own up axis.
  if (len > 0.0f) up = ZwV3d{up.x / len, up.y / len, up.z / len};
  const float h = (maxs.y - mins.y) - 0.2f;
  const ZwV3d p = e.GetPosition();
  out = ZwV3d{p.x + up.x * h, p.y + up.y * h, p.z + up.z * h};
}

// True means nothing is in the way. For sight any hit blocks; for a shot only some hits do.
bool CombatPerception::TraceTest(const ZwV3d& target, unsigned int layerMask, bool, const ZwV3d* from,
                                 const Framework::Entity* exclude, bool shoot) {
  ZwV3d eye, dir;
  GetEyePosition(eye, dir);
  ZwV3d start = eye;
  // A given start is a place to stand, not an eye, so the owner's present eye offset is added. An
  // eye 1.6 above the owner makes (5, 0, 0) into (5, 1.6, 0).
  if (from != nullptr && m_pOwner != nullptr) {
    const ZwV3d offset = Sub(eye, m_pOwner->GetPosition());
    start = ZwV3d{from->x + offset.x, from->y + offset.y, from->z + offset.z};
  }
  const Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  // Without a physics world nothing can block, so the line counts as clear.
  if (manager == nullptr || manager->mp_World == nullptr) return true;
  // The entity being looked at is left out of the cast, or its own body would block the line to
  // it.
  unsigned int excluded = exclude != nullptr ? const_cast<Framework::Entity*>(exclude)->GetUID() : 0;
  Havok::FilteredWorldRayCastInput input(start, target, layerMask, kRayMaterialMask, exclude != nullptr ? &excluded : nullptr,
                                         exclude != nullptr ? 1u : 0u);
  hkClosestRayHitCollector closest;
  ++s_raysCast;
  manager->mp_World->castRay(input, closest);
  if (!closest.hasHit()) return true;
  if (!shoot) return false;
  Framework::Entity* hit = Havok::GetEntity(closest.getHit().m_rootCollidable);
  // Geometry that belongs to no entity stops a shot. Of the entities, doors and those with flag
  // 0x80 do too; others, such as people, are left to the line of fire checks.
  if (hit == nullptr) return false;
  void* out = nullptr;
  if ((hit->m_flags & 0x80) != 0 || hit->QueryInterface(Door::kClassId, out)) return false;
  return true;
}

bool CombatPerception::CLOSTest(const ZwV3d& position, bool ignoreRange, const ZwV3d* from,
                                const Framework::Entity* exclude) {
  return TraceTest(position, kSightLayerMask, ignoreRange, from, exclude, false);
}

bool CombatPerception::CLOSTest(Framework::Entity* e, bool ignoreRange, const ZwV3d* from) {
  if (e == nullptr) return false;
  ZwV3d p;
  CalculateTargetPosition(*e, p);
  return CLOSTest(p, ignoreRange, from, e);
}

bool CombatPerception::CanShootTest(const ZwV3d& position, bool ignoreRange, const ZwV3d* from,
                                    const Framework::Entity* exclude) {
  return TraceTest(position, kShootLayerMask, ignoreRange, from, exclude, true);
}

bool CombatPerception::CanShootTest(Framework::Entity* e, bool ignoreRange, const ZwV3d* from) {
  if (e == nullptr) return false;
  ZwV3d p;
  CalculateTargetPosition(*e, p);
  return CanShootTest(p, ignoreRange, from, e);
}

bool CombatPerception::ProximityCheck(const ZwV3d& position) { return CLOSTest(position, true, nullptr, nullptr); }

bool CombatPerception::CanReach(const ZwV3d& position) {
  if (m_pOwner == nullptr) return false;
  return m_pOwner->GetCharacterProxy().CanReach(position, kWalkLayerMask);
}

bool CombatPerception::CanReach(Framework::Entity* entity) {
  return entity != nullptr && CanReach(entity->GetPosition());
}

bool CombatPerception::Zoned(const ZwV3d& p, bool ignoreRange) {
  // Ignoring the range skips the field of view as well, so the point may even be behind the owner.
  // When it is checked, AUTODETECT is not enough.
  if (ignoreRange) return true;
  const Zone z = IsInFOV(p, false);
  return z == VISION || z == PERIPHERAL;
}

// Lets the other entity's record of the owner stand in for a ray of our own, trusting that a line
// of sight holds both ways.
bool CombatPerception::CanUseCheapLOS(Framework::Entity* e) const {
  if (!s_useCheapLOS) return false;
  Knowledge* k = KnowledgeOf(e);
  return k != nullptr && k->CanUseRecordAsCheapLOS(m_pOwner);
}

// Where the owner aims at e, which the field of view is asked about; the
// rays still go to the point just below the top of e.
void CombatPerception::TargetingPosition(Framework::Entity& e, ZwV3d& out) const {
  if (m_pOwner != nullptr)
    m_pOwner->GetTargetingPosition(out, &e);
  else
    CalculateTargetPosition(e, out);
}

bool CombatPerception::CanSee(Framework::Entity* e, bool ignoreRange, const ZwV3d* from) {
  if (e == nullptr || IsBlind()) return false;
  // The shortcut comes before the zone test, so a usable record counts even outside the field of
  // view. After it the zone goes first, to spare a ray for points out of view.
  if (CanUseCheapLOS(e)) return true;
  ZwV3d p;
  TargetingPosition(*e, p);
  if (!Zoned(p, ignoreRange)) return false;
  return CLOSTest(e, ignoreRange, from);
}

bool CombatPerception::CanSee(const ZwV3d& position, bool ignoreRange, const ZwV3d* from) {
  if (IsBlind() || !Zoned(position, ignoreRange)) return false;
  return CLOSTest(position, ignoreRange, from, nullptr);
}

bool CombatPerception::CanShoot(Framework::Entity* e, bool ignoreRange, const ZwV3d* from) {
  if (e == nullptr || IsBlind()) return false;
  if (CanUseCheapLOS(e)) return true;
  ZwV3d p;
  TargetingPosition(*e, p);
  if (!Zoned(p, ignoreRange)) return false;
  return CanShootTest(e, ignoreRange, from);
}

bool CombatPerception::CanShoot(const ZwV3d& position, bool ignoreRange, const ZwV3d* from) {
  if (IsBlind() || !Zoned(position, ignoreRange)) return false;
  return CanShootTest(position, ignoreRange, from, nullptr);
}

// Unlike CanSee it takes no shortcut, applies the reaction time and reports the zone, which is
// filled in even when the answer is false. Ignoring the range also skips the reaction time.
bool CombatPerception::CanObserve(Framework::Entity* e, bool ignoreRange, const ZwV3d* from, Zone& zone) {
  zone = NONE;
  if (e == nullptr || IsBlind()) return false;
  ZwV3d p;
  TargetingPosition(*e, p);
  zone = IsInFOV(p, ignoreRange);
  if (!ignoreRange && !CanSeePeripheral(e, zone)) return false;
  return CLOSTest(e, ignoreRange, from);
}

bool CombatPerception::CanPerceiveVision(Framework::Entity* e) {
  if (e == nullptr || IsBlind()) return false;
  const Zone zone = IsInFOV(e->GetPosition(), false);
  if (zone == NONE) return false;
  // The ray comes before the timer, so the reaction clock starts only once the line is clear.
  // CanObserve has them the other way round, and its clock also runs while something blocks the
  // view.
  return CLOSTest(e, false, nullptr) && CanSeePeripheral(e, zone);
}

// Fire safety.

bool CombatPerception::ClearLOFForTimeIndividual(const ZwV3d& from, const ZwV3d& to, float time, Sentient* c,
                                                 const ZwV3d& dir) const {
  if (c == nullptr || c == m_pOwner || c->GetGrabPartner() != nullptr) return true;
  ZwV3d p;
  c->GetCentroid(p);
  // dir points from the target back to the shooter, so a result of zero or less puts the person
  // behind the shooter. Firing from x 0 to 10, someone at -2 gives -2 and is clear, while someone
  // at 5 gives 5 and is tested further.
  if (Dot(Sub(from, p), dir) <= 0.0f) return true;
  ZwV3d toP = Sub(to, p);
  const float len = std::sqrt(LengthSq(toP));
  // Someone beyond the target, within 60 degrees of the line, cannot be hit before it.
  if (len > 0.0f && Dot(ZwV3d{toP.x / len, toP.y / len, toP.z / len}, dir) >= 0.5f) return true;
  ZwV3d mins, maxs, vel;
  c->GetAABBMinsMaxsRelative(mins, maxs);
  c->GetVelocity(vel);
  const ZwV3d at = c->GetPosition();
  const ZwV3d later{at.x + vel.x * time, at.y + vel.y * time, at.z + vel.z * time};
  // The box spans the person's position now and after the given time, with the extents doubled as
  // a margin. At x 2, moving at 1 for 0.5 with extents of 0.3 either way, it reaches from 1.4 to
  // 3.1.
  const ZwV3d lo{std::min(at.x, later.x) + 2.0f * mins.x, std::min(at.y, later.y) + 2.0f * mins.y,
                 std::min(at.z, later.z) + 2.0f * mins.z};
  const ZwV3d hi{std::max(at.x, later.x) + 2.0f * maxs.x, std::max(at.y, later.y) + 2.0f * maxs.y,
                 std::max(at.z, later.z) + 2.0f * maxs.z};
  return !SegmentHitsBox(from, to, lo, hi);
}

bool CombatPerception::ClearLOFForTime(const ZwV3d& from, const ZwV3d& to, float time, Framework::Entity* target) const {
  ZwV3d dir = Sub(from, to);
  const float len = std::sqrt(LengthSq(dir));
  if (len > 0.0f) dir = ZwV3d{dir.x / len, dir.y / len, dir.z / len};
  if (m_pOwner == nullptr) return true;
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr()) {
    const int team = GetTeamHandle(*m_pOwner);
    if (team >= 0) {
      for (Framework::Entity* member : groups->FindGroupMembers(team)) {
        // The target may belong to the team and must not block the shot at itself.
        if (member == target) continue;
        if (!ClearLOFForTimeIndividual(from, to, time, AsSentient(member), dir)) return false;
      }
    }
  }
  // The player is checked like a teammate if of the same family, since the team's group need not
  // contain him.
  Player* player = GetFirstPlayer();
  if (player != nullptr && player != target && player->m_familyType == m_pOwner->m_familyType)
    return ClearLOFForTimeIndividual(from, to, time, player, dir);
  return true;
}

// Judges a place to stand in two ways: whether the owner would be in a firing teammate's line
// there, and whether a teammate would be in the owner's. Without a team both are moot and the
// answer is true.
bool CombatPerception::ClearLOFFromPos(const ZwV3d& pos) {
  if (m_pOwner == nullptr) return true;
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  const int team = GetTeamHandle(*m_pOwner);
  if (groups == nullptr || team < 0) return true;
  ZwV3d mins, maxs;
  m_pOwner->GetAABBMinsMaxsRelative(mins, maxs);
  const ZwV3d boxLo{pos.x + 2.0f * mins.x, pos.y + 2.0f * mins.y, pos.z + 2.0f * mins.z};
  const ZwV3d boxHi{pos.x + 2.0f * maxs.x, pos.y + 2.0f * maxs.y, pos.z + 2.0f * maxs.z};
  // The shot is taken to leave from half the body's height, 0.9 above the position for a body 1.8
  // high.
  const ZwV3d muzzle{pos.x, pos.y + 0.5f * (maxs.y - mins.y), pos.z};
  auto* own = static_cast<CombatKnowledge*>(m_pOwner->m_pKnowledge);
  Framework::Entity* ownTarget = own != nullptr ? own->GetTargetEntity() : nullptr;
  for (Framework::Entity* member : groups->FindGroupMembers(team)) {
    if (member == nullptr || member == m_pOwner) continue;
    void* out = nullptr;
    if (!member->QueryInterface(CombatNPC::kInterfaceId, out) || out == nullptr) continue;
    auto* c = static_cast<CombatNPC*>(out);
    if (!c->GetBehaviorFlag(0)) continue;  // not firing
    ZwV3d cc;
    c->GetCentroid(cc);
    auto* ck = static_cast<CombatKnowledge*>(c->m_pKnowledge);
    if (Framework::Entity* t = ck != nullptr ? ck->GetTargetEntity() : nullptr) {
      ZwV3d tc;
      t->GetCentroid(tc);
      // A negative product means the place is on the target's side of the teammate. With the
      // teammate at 0 and his target at 10, a place at 4 gives -40 and is tested, while one at -4
      // gives 40 and is passed over.
      if (Dot(Sub(tc, cc), Sub(cc, muzzle)) < 0.0f && SegmentHitsBox(cc, tc, boxLo, boxHi)) return false;
    }
    if (ownTarget != nullptr) {
      ZwV3d oc;
      ownTarget->GetCentroid(oc);
      // Only a teammate on the same side as the owner's target can be in the way, so those behind
      // the muzzle skip the box test.
      if (Dot(Sub(oc, muzzle), Sub(cc, muzzle)) > 0.0f) {
        ZwV3d cmins, cmaxs;
        c->GetAABBMinsMaxsRelative(cmins, cmaxs);
        const ZwV3d at = c->GetPosition();
        const ZwV3d lo{at.x + 2.0f * cmins.x, at.y + 2.0f * cmins.y, at.z + 2.0f * cmins.z};
        const ZwV3d hi{at.x + 2.0f * cmaxs.x, at.y + 2.0f * cmaxs.y, at.z + 2.0f * cmaxs.z};
        if (SegmentHitsBox(muzzle, oc, lo, hi)) return false;
      }
    }
  }
  return true;
}

}  // namespace TULM::Modules
