/*
 * Runs a usable point in the world, from reading its settings to advertising it and tracking who
 * uses it. HandleEvents counts running ticks down to RunCycle, which ages the cool-down, drops
 * stale users and then broadcasts to everyone or just to the current users. UseObject adds a user
 * and DoneUsingObject removes one; both restart the cool-down that CheckAvailability tests for
 * newcomers. Users occupy the first m_numUsers slots of the list without gaps, and the loops rely
 * on that. The disabled flag stops the countdown, new usage and both broadcasts, but leaves the
 * user list alone.
 */
#include "modules/npc/decision_making/npcdm_interesting_object.h"

#include <algorithm>
#include <cmath>

#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/math_helpers.h"
#include "framework/core/msg.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object_advertisement_filter.h"
#include "modules/npc/npc.h"

namespace TULM::Modules::NPCDecisionMaking {

namespace {

constexpr std::uint32_t kCmdPlacement = 1;
constexpr std::uint32_t kPedestrianInterface = Common::HashString_SDBM("Pedestrian");
// Applied to the squared radius, so the distance itself grows by only about 12 percent: the
// default 1.5 allows a squared distance of 1.875.
constexpr float kUsageRadiusSlack = 1.25f;
constexpr float kEnableTickDelay = 0.1f;
constexpr unsigned int kEnableTickFlags = 4;

// One id shared by registration and both broadcasts; it starts null, which is how registration
// knows it has not run yet.
PXD::CEventId& AdvertisementEvent() {
  static PXD::CEventId id;
  return id;
}

bool Answers(NPC* npc, std::uint32_t interfaceId) {
  void* out = nullptr;
  return npc->QueryInterface(interfaceId, out) && out != nullptr;
}

// Null when there is no player manager, no player 0 or no entity behind that player; RunCycle then
// skips its distance limit.
const Framework::Entity* FirstPlayer() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* player = players != nullptr ? players->GetPlayer(0) : nullptr;
  return player != nullptr ? Framework::_QueryInterface<Framework::Entity>(player, Framework::Entity::kClassId) : nullptr;
}

}  // namespace

void RegisterInterestingObjectAdvertisementEvent() {
  // Broadcasts call this each time, so the null test keeps the event from being registered again.
  if (AdvertisementEvent().IsNull())
    PXD::CEventHandler::RegisterMsg(AdvertisementEvent(), "iMsgInterestingObjectAdvertisementEvent",
                                    "InterestingObjectAdvertisementEventData*");
}

NPCDM_InterestingObject::NPCDM_InterestingObject(const PXD::CAttributePacket& packet) : Base(packet) {
  m_lastTickTime = Time::g_simTimeElapsedMSec;
  // This is a copy of the engine's shared tick id, which is why the destructor unlinks it but does
  // not release it as it does the object's other ids.
  m_runningTick = PXD::iMsgRunningTick;
  LinkMsg(m_runningTick);
  Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
  ScheduleInitialAdvertisement();
}

NPCDM_InterestingObject::~NPCDM_InterestingObject() {
  if (m_runningTick.IsValid() && IsLinked(m_runningTick)) UnLinkMsg(m_runningTick);
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
  Framework::Modules::ReleaseLinkedId(*this, m_DisableMsg);
  Framework::Modules::ReleaseLinkedId(*this, m_EnableMsg);
  for (SafePtr<NPC>& user : m_userList) user = nullptr;
  m_numUsers = 0;
  m_pAdvertisement = nullptr;
}

PXD::CAttributeHandler* NPCDM_InterestingObject::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCDM_InterestingObject(packet);
}

bool NPCDM_InterestingObject::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void NPCDM_InterestingObject::ScheduleInitialAdvertisement() {
  // A random start spreads objects spawned together over different ticks. A draw of 0.5 gives 29
  // after truncation, and a start of 0 runs a cycle on the first tick.
  m_framesUntilNextAdvertisement = static_cast<int>(59.999f * PXD::RealRand());
}

void NPCDM_InterestingObject::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, Framework::Entity::kSystemCommandsClassId); !it.IsFinished();
       ++it) {
    if (it->GetCommandId() != kCmdPlacement) continue;
    ZwMatrix m;
    // Orthonormalizing strips any scale from the placement, so m_fwd has unit length.
    it->GetMatrix_Orthonormalized(m);
    m_pos = m.pos;
    m_fwd = m.at;
  }
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    switch (id) {
      case 0: {
        // The user list holds four: more would run past it.
        const std::int32_t n = it->GetAs_s32();
        // Only the upper end is limited: 6 becomes 4, while 0 or less is kept and makes
        // CheckAvailability turn away every newcomer.
        m_maxUsers = std::min<std::int32_t>(n, kMaxUsers);
        if (n > kMaxUsers) {
          ++m_numUserLimitReports;
          Sentient::ReportChannel().Print("NPCDM_InterestingObject %08x: %d users asked, %d kept\n", GetUID(), n,
                                          kMaxUsers);
        }
        break;
      }
      case 1: m_timeBetweenUsages = it->GetAs_f32(); break;
      case 2:
        m_maxAdvertisementRadius = it->GetAs_f32();
        // Distance checks compare squares to avoid a square root, so this must change together
        // with the radius: 3 gives 9.
        m_maxAdvertisementRadiusSquared = m_maxAdvertisementRadius * m_maxAdvertisementRadius;
        break;
      case 3: m_maxAdvertisementHeight = it->GetAs_f32(); break;
      case 4: m_runningProbability = it->GetAs_f32() / 100.0f; break;
      case 5: {
        const float r = it->GetAs_f32();
        // Only the square is kept, so 2 is stored as 4; the member's default of 1.5 is already a
        // square.
        m_maxUsageRadiusSquared = r * r;
        break;
      }
      case 6: m_scriptedSequenceGUID = it->GetAs_PXDGUID(); break;
      case 7: m_advFilterGUID = it->GetAs_PXDGUID(); break;
      case 9: {
        const char* name = it->GetAs_char_ptr();
        // A null or empty name leaves the previous hash in place.
        if (name != nullptr && name[0] != '\0') m_animationStringHash = Common::HashString_SDBM(name);
        break;
      }
      case 10: m_numAnimLoops = it->GetAs_s32(); break;
      // Replaces the whole word, including the disabled bit, so data can start the object disabled
      // and a later read can override Enable.
      case 11: m_flags = it->GetAs_u32(); break;
      case 12: m_motiveUpdateType = it->GetAs_s32() == 0 ? MOTIVE_UPDATE_TYPE__ONGOING : MOTIVE_UPDATE_TYPE__ONCE; break;
      case 23: ReplaceLinkedMsg(m_DisableMsg, it->GetAs_char_ptr()); break;
      case 24: ReplaceLinkedMsg(m_EnableMsg, it->GetAs_char_ptr()); break;
      default:
        // Ids 13 to 17 fill the advertised modifiers and 18 to 22 the ones UpdateNPCMotives
        // applies; id 20, for example, sets m_motiveModifiers[2].
        if (id >= 13 && id <= 17)
          m_advertisedMotiveModifiers[id - 13] = it->GetAs_f32();
        else if (id >= 18 && id <= 22)
          m_motiveModifiers[id - 18] = it->GetAs_f32();
        break;
    }
  }
}

void NPCDM_InterestingObject::HandleEvents(PXD::CMsg& msg) {
  if (m_runningTick.IsValid() && msg.IsMsg(m_runningTick)) {
    // The disabled test short-circuits the decrement, so the countdown freezes while disabled and
    // resumes from the same value.
    if (!IsDisabled() && --m_framesUntilNextAdvertisement <= 0) {
      m_framesUntilNextAdvertisement = kFramesBetweenAdvertisements;
      RunCycle();
    }
  } else if (m_postSpawn.IsValid() && msg.IsMsg(m_postSpawn)) {
    // Post-spawn is handled once: the id is released here, and the first filter search waits until
    // now rather than running in the constructor.
    Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
    SearchForFilter();
  } else if (m_DisableMsg.IsValid() && msg.IsMsg(m_DisableMsg)) {
    Enable(false);
  } else if (m_EnableMsg.IsValid() && msg.IsMsg(m_EnableMsg)) {
    Enable(true);
  }
  Base::HandleEvents(msg);
}

void NPCDM_InterestingObject::RunCycle() {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Unsigned subtraction stays correct when the millisecond clock wraps. Disabled objects run no
  // cycles, so the first cycle after enabling counts the whole pause against the cool-down.
  const std::uint32_t elapsed = m_lastTickTime != 0 ? now - m_lastTickTime : 0u;
  m_lastTickTime = now;
  if (m_timeUntilNextUsage > 0.0f) m_timeUntilNextUsage -= static_cast<float>(elapsed) * 0.001f;
  if ((m_flags & kFlagCheckpointDisables) != 0) {
    const MissionManager* missions = MissionManager::GetSingletonPtr();
    const CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
    // Nothing in the cycle undoes this; only Enable(true) or a fresh flags value does. The rest of
    // the cycle still runs, but both broadcasts return early.
    if (mission != nullptr && !mission->IsSafeHouseSaveAllowed()) Enable(false);
  }
  // Stale users go first, so a slot freed here already counts in the availability test below.
  UpdateUsers();
  if (const Framework::Entity* player = FirstPlayer()) {
    const ZwV3d p = player->GetPosition();
    const float dx = p.x - m_pos.x, dy = p.y - m_pos.y, dz = p.z - m_pos.z;
    // The limit is 60 units, squared to 3600; at exactly that distance the object stays silent.
    if (dx * dx + dy * dy + dz * dz >= kAdvertiseRangeSq) return;
  }
  // Passing null asks whether a newcomer could be accepted, since null never matches a user.
  if (CheckAvailability(nullptr))
    NPCDM_BroadcastAvailability();
  else
    NPCDM_BroadcastAvailabiltyToCurrentUsers();
}

int NPCDM_InterestingObject::FindUser(const NPC* npc) const {
  // Without this test, null would match a list entry whose NPC is gone.
  if (npc == nullptr) return -1;
  for (int i = 0; i < m_numUsers; ++i)
    if (m_userList[i].Get() == npc) return i;
  return -1;
}

bool NPCDM_InterestingObject::CheckAvailability(const NPC* npc) const {
  if (IsDisabled()) return false;
  // Existing users pass before the cool-down test, because taking a user starts that cool-down and
  // would otherwise shut the same user out at once.
  if (FindUser(npc) >= 0) return true;
  if (m_timeUntilNextUsage > 0.0f) return false;
  return m_numUsers < m_maxUsers;
}

bool NPCDM_InterestingObject::Faces(const NPC& npc) const {
  const ZwMatrix* m = npc.GetMatrix();
  if (m == nullptr) return true;
  const ZwV3d p = npc.GetPosition();
  ZwV3d d{m_pos.x - p.x, m_pos.y - p.y, m_pos.z - p.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // An NPC standing exactly on the object has no direction to it; returning here avoids dividing
  // by zero.
  if (len <= 0.0f) return true;
  const float cosine = (d.x * m->at.x + d.y * m->at.y + d.z * m->at.z) / len;
  // With a unit forward axis, 0.25 accepts directions up to about 75 degrees to either side of
  // straight ahead.
  return cosine >= kFacingCos;
}

bool NPCDM_InterestingObject::DetectionCheck(NPC* npc) const {
  if (npc == nullptr || !CheckAvailability(npc)) return false;
  if ((m_flags & kFlagNoPedestrians) != 0 && Answers(npc, kPedestrianInterface)) return false;
  if ((m_flags & kFlagNoGangsters) != 0 && Answers(npc, Gangster::kInterfaceId)) return false;
  if ((m_flags & kFlagNoLawOfficers) != 0 && Answers(npc, LawOfficer::kInterfaceId)) return false;
  const ZwV3d p = npc->GetPosition();
  const float dx = p.x - m_pos.x, dy = p.y - m_pos.y, dz = p.z - m_pos.z;
  if (dx * dx + dy * dy + dz * dz > m_maxAdvertisementRadiusSquared) return false;
  // A height of 0 means no height limit, not a limit of zero.
  if (m_maxAdvertisementHeight != 0.0f && std::fabs(dy) > m_maxAdvertisementHeight) return false;
  if ((m_flags & kFlagFacingToDetect) != 0 && !Faces(*npc)) return false;
  return true;
}

bool NPCDM_InterestingObject::PreUsageCheck(NPC* npc) const {
  // A null NPC fails only when the facing flag is set; without the flag every call passes.
  if ((m_flags & kFlagFacingToUse) != 0 && (npc == nullptr || !Faces(*npc))) return false;
  return true;
}

void NPCDM_InterestingObject::RemoveUser(int index) {
  // Moves the last user into the hole to keep the list packed, so order is not preserved. The
  // index must be a current one, from 0 to m_numUsers - 1.
  m_userList[index] = m_userList[m_numUsers - 1].Get();
  m_userList[m_numUsers - 1] = nullptr;
  --m_numUsers;
}

void NPCDM_InterestingObject::UpdateUsers() {
  for (int i = 0; i < m_numUsers;) {
    NPC* user = m_userList[i].Get();
    bool keep = user != nullptr;
    if (keep) {
      const ZwV3d p = user->GetPosition();
      const float dx = p.x - m_pos.x, dy = p.y - m_pos.y, dz = p.z - m_pos.z;
      // A living pointer is not enough: the user must still be inside the advertisement radius and
      // still have this object as its target.
      keep = dx * dx + dy * dy + dz * dz <= m_maxAdvertisementRadiusSquared &&
             user->m_decisionMaking.m_EOITarget.m_pintobj.Get() == this;
    }
    // The index advances only when the user is kept, because RemoveUser puts another, unchecked
    // user into slot i.
    if (keep)
      ++i;
    else
      RemoveUser(i);
  }
}

void NPCDM_InterestingObject::UpdateNPCMotives(NPC* npc, float t) const {
  if (npc == nullptr) return;
  float* motives = npc->m_decisionMaking.m_motives;
  // Motives stay within 0 to 100: a motive of 95 with a modifier of 10 and t = 1 ends at 100, not
  // 105.
  for (int k = 0; k < kNumMotives; ++k) motives[k] = std::clamp(motives[k] + m_motiveModifiers[k] * t, 0.0f, 100.0f);
}

bool NPCDM_InterestingObject::UseObject(NPC* npc, float usageTime) {
  if (IsDisabled() || npc == nullptr) return false;
  // Meant to be called repeatedly during usage: only the first call takes a slot and starts the
  // cool-down, and later calls go straight to the motive update.
  if (FindUser(npc) < 0) {
    // The second test protects the fixed array even if m_maxUsers, a public member, is raised
    // above its size.
    if (!CheckAvailability(nullptr) || m_numUsers >= kMaxUsers) return false;
    m_userList[m_numUsers++] = npc;
    m_timeUntilNextUsage = m_timeBetweenUsages;
  }
  if (m_motiveUpdateType == MOTIVE_UPDATE_TYPE__ONGOING && usageTime > 0.0f) {
    const ZwV3d p = npc->GetPosition();
    const float dx = p.x - m_pos.x, dy = p.y - m_pos.y, dz = p.z - m_pos.z;
    // Out of range, the user gains nothing for this time but keeps its slot, and the call still
    // returns true.
    if (dx * dx + dy * dy + dz * dz <= kUsageRadiusSlack * m_maxUsageRadiusSquared) UpdateNPCMotives(npc, usageTime);
  }
  // Starts a glance only when no temporary one is running, so repeated calls do not keep
  // restarting it.
  if (npc->m_temporaryInterestPointTime <= 0.0f) {
    const bool ground = (m_flags & kFlagGroundLevel) != 0;
    float lookTime = std::max(usageTime, 1.0f);
    ZwV3d at = m_pos;
    if (!ground) at.y += 1.0f;
    InterestPoint point(at, ZwV3d{0.0f, 0.0f, 0.0f}, ground ? 10.0f : 4.0f, ground ? 600.0f : 300.0f, false);
    point.m_minTime = ground ? 2.0f : 1.0f;
    point.m_maxTime = ground ? 4.0f : 3.0f;
    // A usage time of 0.5 therefore gives a look of 1, or of 4 for a ground-level object.
    if (ground) lookTime = std::max(lookTime, 4.0f);
    npc->LookAtTemporaryInterestPoint(point, lookTime, 1.0f, 1.0f);
  }
  return true;
}

void NPCDM_InterestingObject::DoneUsingObject(NPC* npc) {
  const int index = FindUser(npc);
  if (index < 0) return;
  // A time of 1 applies each modifier once in full. Users dropped by UpdateUsers never come
  // through here, so they get no such change and do not restart the cool-down.
  if (m_motiveUpdateType == MOTIVE_UPDATE_TYPE__ONCE) UpdateNPCMotives(npc, 1.0f);
  RemoveUser(index);
  m_timeUntilNextUsage = m_timeBetweenUsages;
}

void NPCDM_InterestingObject::Enable(bool enable) {
  if (!enable) {
    m_flags |= kFlagDisabled;
    return;
  }
  // Enabling an object that is already enabled must not queue another tick.
  if (!IsDisabled()) return;
  m_flags &= ~kFlagDisabled;
  // The delayed tick reaches only this object and takes one off its countdown like an ordinary
  // tick, so it does not force a cycle.
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->SendDelayedMsgToEventHandler(m_runningTick, this, kEnableTickDelay, nullptr, kEnableTickFlags);
}

void NPCDM_InterestingObject::SearchForFilter() {
  // The search after spawning counts towards the five tries, and a failed try is counted too;
  // after that, broadcasts go out unfiltered.
  if (m_pAdvertisement.Get() != nullptr || m_advFilterNumSearchAttempts >= kMaxFilterSearches) return;
  ++m_advFilterNumSearchAttempts;
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Base* found = sim != nullptr ? sim->FindBase(m_advFilterGUID) : nullptr;
  m_pAdvertisement = Framework::_QueryInterface<NPCDM_InterestingObjectAdvertisementFilter>(
      found, NPCDM_InterestingObjectAdvertisementFilter::kClassId);
}

void NPCDM_InterestingObject::NPCDM_BroadcastAvailability() {
  if (IsDisabled()) return;
  SearchForFilter();
  if (NPCDM_InterestingObjectAdvertisementFilter* filter = m_pAdvertisement.Get()) {
    // The filter must know which object it speaks for before it sends, and its message replaces
    // the general broadcast.
    filter->SetDataEntity(this);
    filter->SendMessage();
    return;
  }
  RegisterInterestingObjectAdvertisementEvent();
  // The payload lives on the stack and is gone once this function returns.
  InterestingObjectAdvertisementEventData data(this);
  PXD::SendMsg(AdvertisementEvent(), static_cast<PXD::IMsgData*>(&data));
}

void NPCDM_InterestingObject::NPCDM_BroadcastAvailabiltyToCurrentUsers() {
  // Reached while the object is full or cooling down. It keeps current users informed and sends to
  // them directly, without going through the filter.
  if (IsDisabled() || m_numUsers == 0) return;
  RegisterInterestingObjectAdvertisementEvent();
  for (int i = 0; i < m_numUsers; ++i) {
    NPC* user = m_userList[i].Get();
    if (user == nullptr || user->IsDead() || !CheckAvailability(user)) continue;
    InterestingObjectAdvertisementEventData data(this);
    PXD::CEventHandler::SendMsgToEventHandler(AdvertisementEvent(), user, static_cast<PXD::IMsgData*>(&data));
  }
}

}  // namespace TULM::Modules::NPCDecisionMaking
