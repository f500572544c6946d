/*
 * Remembers when each reputation event last happened and turns the recent ones into remarks by
 * characters. Times arrive either from a level message through HandleEvents or from a direct call
 * to the setter, and land in one table indexed by event. A remark is picked by gathering the
 * events still active for a speaker, choosing among the negative, neutral and positive groups, and
 * mapping the winner to a chatter event. Saving writes ages instead of times, and restoring turns
 * them back against the clock of that moment.
 */
#include "modules/player/player_reputation_tracker.h"

#include <algorithm>
#include <climits>

#include "engine/core/random.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/npc/npc.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& PlayerReportChannel();

namespace {

// The level messages that record a deed, in the order of their events.
struct MessageEvent {
  const char* name;
  int event;
};
// Entry i belongs to m_messages[i], in the constructor as well as in HandleEvents, so the position
// matters. The array is sized by kNumMessages: an entry too many does not compile, but one too few
// leaves a null name at the end.
constexpr MessageEvent kMessageEvents[PlayerReputationTracker::kNumMessages] = {
    {"iMsgAllDrugFrontsBombed", 33},
    {"iMsgReputationPromotionEnforcer", 34},
    {"iMsgReputationPromotionAssociate", 35},
    {"iMsgReputationPromotionSoldier", 36},
    {"iMsgReputationPromotionCapo", 37},
    {"iMsgReputationPromotionUnderboss", 38},
    {"iMsgReputationPromotionDon", 39},
    {"iMsgReputationPromotionDonNY", 40},
    {"iMsgReputationMissionEndT3", 41},
    {"iMsgReputationMissionEndS2", 42},
    {"iMsgReputationMissionEndS3", 43},
    {"iMsgReputationMissionEndS4", 44},
    {"iMsgReputationMissionEndR4", 45},
    {"iMsgReputationMissionEndS7", 46},
    {"iMsgReputationMissionEndS9", 47},
    {"iMsgReputationMissionEndV17", 48},
    {"iMsgReputationMissionEndS12", 49},
    {"iMsgReputationMissionEndW1", 50},
    {"iMsgReputationHitEnd01", 51},
    {"iMsgReputationHitEnd07", 52},
    {"iMsgReputationHitEnd08", 53},
    {"iMsgReputationHitEnd10", 54},
    {"iMsgReputationHitEnd11", 55},
    {"iMsgReputationHitEnd16", 56},
    {"iMsgReputationHitEnd20", 57},
    {"iMsgReputationHitEnd21", 58},
    {"iMsgGarbutoHitComplete", 59},
    {"iMsgMorvaneHitComplete", 60},
    {"iMsgHalvickHitComplete", 61},
    {"iMsgAmbrogiHitComplete", 62},
    {"iMsgDosteneHitComplete", 63},
    {"iMsgQuenzoHitComplete", 64},
    {"iMsgFavorUnlocked", 65},
    {"iMsgAssociateGateReady", 66},
    {"iMsgSoldierGateReady", 67},
    {"iMsgCapoGateReady", 68},
    {"iMsgUnderbossGateReady", 69},
    {"iMsgRubeccaHitComplete", 70},
    {"iMsgPelizzoHitComplete", 71},
    {"iMsgOstarroHitComplete", 72},
    {"iMsgMaldessiHitComplete", 73},
    {"iMsgDunmaroHitComplete", 74},
    {"iMsgAVTcomplete", 75},
    {"iMsgBankCarUnlocked", 76},
};

// Runs of reputation events and the chatter event of each run's first.
struct ChatterRun {
  // Both ends are inclusive, and chatter numbers rise by one along with the events of a run.
  int first, last;
  std::uint32_t chatter;
};
// The runs cover events 0 to 76 without gap or overlap. MAX_EVENTS, 77, lies outside them, which
// is how "none" ends up without a chatter event.
constexpr ChatterRun kChatterRuns[] = {
    {0, 7, 77},     {8, 8, 110},    {9, 9, 114},    {10, 10, 119},  {11, 11, 120},  {12, 12, 151},
    {13, 13, 124},  {14, 19, 85},   {20, 20, 158},  {21, 22, 91},   {23, 25, 111},  {26, 28, 121},
    {29, 32, 115},  {33, 58, 125},  {59, 76, 196},
};

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The divisor is 2 to the 31st, so a draw of 1073741824 gives 0.5.
float RandomUnit() { return static_cast<float>(ZpRandom() / 2147483648.0); }

}  // namespace

PlayerReputationTracker::PlayerReputationTracker(std::uint32_t category) {
  std::fill(std::begin(m_lastEventTime), std::end(m_lastEventTime), kNever);
  // A time-out of 0 means no limit: such an event stays active until it is cleared.
  std::fill(std::begin(m_eventTimeout), std::end(m_eventTimeout), 0);
  // Without a registry the tracker still works; it is just not saved.
  if (Framework::PersistableRegistry* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, category);
  for (int i = 0; i < kNumMessages; ++i) {
    RegisterMsg(m_messages[i], kMessageEvents[i].name);
    LinkMsg(m_messages[i]);
  }
}

PlayerReputationTracker::~PlayerReputationTracker() {
  // A second tracker never got the key, so it must not take the first one's.
  if (Framework::PersistableRegistry* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  // Undoes the constructor's two steps in reverse order, unlinking each message before its id is
  // given up.
  for (PXD::CEventId& id : m_messages) {
    UnLinkMsg(id);
    UnRegisterMsg(id);
  }
}

void PlayerReputationTracker::HandleEvents(PXD::CMsg& msg) {
  for (int i = 0; i < kNumMessages; ++i) {
    if (msg.IsMsg(m_messages[i])) {
      SetLastReputationEventTime(static_cast<ReputationType>(kMessageEvents[i].event));
      PlayerReportChannel().Print("Player: reputation event %d from \"%s\"\n", kMessageEvents[i].event,
                                  kMessageEvents[i].name);
      return;
    }
  }
}

// Whole seconds, fraction dropped: 12999 ms gives 12.
std::int64_t PlayerReputationTracker::Now() { return Time::g_simTimeElapsedMSec / 1000; }

void PlayerReputationTracker::SetLastReputationEventTime(ReputationType type) {
  // The range test also turns away MAX_EVENTS, which is one past the end of the table.
  if (type >= 0 && type < kNumEvents) m_lastEventTime[type] = ClampToInt(Now());
}

void PlayerReputationTracker::ClearLastReputationEventTime(ReputationType type) {
  if (type >= 0 && type < kNumEvents) m_lastEventTime[type] = kNever;
}

// With a last time of 100 and a time-out of 60 the event is active at 159 and over at 160.
bool PlayerReputationTracker::EventOccuredDuringTimeout(int type, std::int64_t now) const {
  if (type < 0 || type >= kNumEvents || m_lastEventTime[type] == kNever) return false;
  // In 64 bits: a time restored near the edge of the int range must not wrap.
  return m_eventTimeout[type] == 0 ||
         static_cast<std::int64_t>(m_lastEventTime[type]) + m_eventTimeout[type] > now;
}

bool PlayerReputationTracker::CheckProbabilityOfReputationChatter() const {
  // The comparison includes equality, so at the default probability of 0 only a draw of exactly 0
  // passes.
  return ZpRandom() / 2147483648.0 <= m_probabilityOfAnyReputationChatter;
}

// Takes events from `first` up to but not including `end`, and returns how many qualify. `out` is
// one of them with equal weight per entry, or MAX_EVENTS when there are none.
int PlayerReputationTracker::FindRandomEventFromRange(int first, int end, std::int64_t now, int& out,
                                                      Sentient* speaker) const {
  out = MAX_EVENTS;
  int candidates[kNumEvents];
  int n = 0;
  for (int e = first; e < end; ++e) {
    if (!EventOccuredDuringTimeout(e, now)) continue;
    if (speaker != nullptr && !speaker->DoesSentientHaveReputationEvent(e)) continue;
    candidates[n++] = e;
  }
  // The count is tested first because a remainder by zero is undefined.
  if (n > 0) out = candidates[ZpRandom() % static_cast<std::uint32_t>(n)];
  return n;
}

PlayerReputationTracker::ReputationType PlayerReputationTracker::GetRandomReputationChatterEvent(
    Sentient* speaker) const {
  const std::int64_t now = Now();
  int negative = MAX_EVENTS, neutral = MAX_EVENTS, positive = MAX_EVENTS;
  const int nNeg = FindRandomEventFromRange(0, FIRST_NEUTRAL, now, negative, speaker);
  const int nNeutral = FindRandomEventFromRange(FIRST_NEUTRAL, FIRST_POSITIVE, now, neutral, speaker);
  const int nPos = FindRandomEventFromRange(FIRST_POSITIVE, MAX_EVENTS, now, positive, speaker);
  int result = positive;
  // Negative wins only by outnumbering neutral: 3 against 1 gives negative, 2 against 2 gives
  // neutral. With neither present the result stays positive, which is MAX_EVENTS if that group is
  // empty too.
  if (nNeutral < nNeg)
    result = negative;
  else if (nNeutral > 0)
    result = neutral;
  // Here m_neutralChatterProbability is the chance that a positive deed replaces the pick above,
  // by default one in two.
  if (nPos > 0 && RandomUnit() < m_neutralChatterProbability) result = positive;
  return static_cast<ReputationType>(result);
}

bool PlayerReputationTracker::DoesPlayerHaveReputationAtAll() const {
  const std::int64_t now = Now();
  for (int e = 0; e < kNumEvents; ++e)
    if (EventOccuredDuringTimeout(e, now)) return true;
  return false;
}

bool PlayerReputationTracker::GetChatterEventFromReputationEvent(ReputationType type, std::uint32_t& chatter) {
  for (const ChatterRun& run : kChatterRuns) {
    if (type >= run.first && type <= run.last) {
      // Event 16 lies in the run 14 to 19 that starts at 85, so it gives 87.
      chatter = run.chatter + static_cast<std::uint32_t>(type - run.first);
      return true;
    }
  }
  return false;
}

bool PlayerReputationTracker::PlayReputationChatter(NPC* pNPC, const VoiceoverStatusCallbackFunctor& callback,
                                                    bool playInF2F) const {
  if (pNPC == nullptr) return false;
  std::uint32_t chatter = 0;
  if (!GetChatterEventFromReputationEvent(GetRandomReputationChatterEvent(pNPC), chatter)) return false;
  // Stamped in milliseconds, unlike the event table, and before playing, so it stands even if
  // PlayChatterEvent returns false.
  pNPC->m_lastReputationChatterTime = Time::g_simTimeElapsedMSec;
  return pNPC->PlayChatterEvent(chatter, playInF2F ? 3u : 1u, callback);
}

// Plays the given event without asking whether it is recent or whether the character has it.
bool PlayerReputationTracker::PlayReputationChatterEvent(ReputationType type, NPC* pNPC) const {
  std::uint32_t chatter = 0;
  if (pNPC == nullptr || !GetChatterEventFromReputationEvent(type, chatter)) return false;
  pNPC->m_lastReputationChatterTime = Time::g_simTimeElapsedMSec;
  return pNPC->PlayChatterEvent(chatter, 0, VoiceoverStatusCallbackFunctor());
}

bool PlayerReputationTracker::TestAndChangeTalkToPedsNumber() {
  // Five calls return false; the sixth returns true and starts the count again.
  if (++m_numberOfTimesTalkedToPeds < kTalksPerTalkToPeds) return false;
  m_numberOfTimesTalkedToPeds = 0;
  return true;
}

std::uint32_t PlayerReputationTracker::PersistableGetSize(std::uint32_t /*key*/) { return ReputationRecord::kSize; }

void PlayerReputationTracker::PersistableStore(std::uint32_t /*key*/, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size != ReputationRecord::kSize) return;
  // Ages do not depend on the clock at loading. An event at 100 saved at 160 is stored as 60;
  // restored at 20 it becomes -40, still 60 seconds ago.
  const std::int64_t now = Now();
  std::int32_t ages[kNumEvents];
  for (int i = 0; i < kNumEvents; ++i) {
    // An age that would read back as "never" is kept just short of it.
    ages[i] = m_lastEventTime[i] == kNever
                  ? kNever
                  : ClampToInt(std::min<std::int64_t>(now - m_lastEventTime[i], kNever - 1));
  }
  ReputationRecord::Write(ages, static_cast<std::uint8_t*>(buffer));
}

bool PlayerReputationTracker::PersistableRestore(std::uint32_t /*key*/, const void* data, std::uint32_t size,
                                                 PXD::CEventId& /*doneEvent*/) {
  std::int32_t ages[kNumEvents];
  // A refused record also returns true; the table is untouched because the ages are read into a
  // local array first.
  if (!ReputationRecord::Read(data, size, ages)) return true;
  const std::int64_t now = Now();
  for (int i = 0; i < kNumEvents; ++i)
    m_lastEventTime[i] = ages[i] == kNever ? kNever : ClampToInt(now - static_cast<std::int64_t>(ages[i]));
  return true;
}

}  // namespace TULM::Modules
