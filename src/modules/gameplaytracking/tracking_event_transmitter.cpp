/*
 * A placed transmitter reads its settings from attributes and waits for the post-spawn message,
 * when its variable number is resolved to a tracker and a pointer to one float in it. From these a
 * watcher is made, configured and, if the transmitter is already active, linked to that tracker's
 * computed message. Each such message makes the watcher look at the float again and perhaps send a
 * designer message. The transmitter owns the watcher, and the watcher owns the registrations of
 * the messages it sends.
 */
#include "modules/gameplaytracking/tracking_event_transmitter.h"

#include <cstdio>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/gameplaytracking/player_targeting_tracking.h"
#include "modules/gameplaytracking/violence_tracking.h"

namespace TULM::Modules {

namespace {

// Tells the factories which computed message a watcher has to follow; kNoTracker also covers a
// tracker that does not exist at the moment.
enum Tracker { kViolence = 0, kTargeting = 1, kGameplay = 2, kNoTracker = -1 };

// The families of the per-family values, in catalogue order.
constexpr int kFamilyOrder[9] = {0, 1, 2, 3, 4, 5, 8, 9, 10};

PXD::CEventId g_postSpawn;
// Registers the message on first use, so every transmitter shares one id and one registration.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

// The family of a per-family value whose run of nine starts at `first`,
// with the two later families at `late`.
bool FamilyOf(std::uint32_t v, std::uint32_t first, std::uint32_t late, int& family) {
  // Families 6 and 7 are missing from the run of nine and have numbers of their own. With first =
  // 44 and late = 72, v = 50 is entry 6 of the table, family 8, while v = 73 is family 7. When
  // neither range fits, family is left as it was.
  if (v >= first && v < first + 9) {
    family = kFamilyOrder[v - first];
    return true;
  }
  if (v == late || v == late + 1) {
    family = static_cast<int>(6 + (v - late));
    return true;
  }
  return false;
}

void Label(const Framework::Base& owner, char (&out)[40]) {
  const Common::guid128_t& id = owner.GetInstanceId();
  // Four words of eight hex digits and the terminator take 33 characters, within the 40 of the
  // buffer.
  std::snprintf(out, sizeof out, "%08X%08X%08X%08X", id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]);
}

void Register(PXD::CEventId& id, const String& name) {
  // An empty name leaves the id unregistered, and SendTrackingMessage passes over a null id, so
  // either message of a transmitter can be left out.
  if (name.c_str()[0] != '\0') PXD::CEventHandler::RegisterMsg(id, name.c_str());
}

void Release(PXD::CEventId& id) {
  while (id.m_registered_count > 0) PXD::CEventHandler::UnRegisterMsg(id);
}

void Report(const GameplayTrackingVariableReal& watcher, const char* kind, float value, float delay) {
  TrackingReportChannel().Print("Tracking: watcher of %s sends its %s message at %.2f, %.2f s later\n",
                                watcher.GetName(), kind, static_cast<double>(value), static_cast<double>(delay));
}

}  // namespace

void SendTrackingMessage(const PXD::CEventId& id, float delay) {
  if (id.IsNull()) return;
  // Zero, negative and tiny delays all take the immediate path; only a delay of at least
  // kTrackingEpsilon reaches the scheduler.
  if (delay < kTrackingEpsilon) {
    PXD::SendMsg(id);
    return;
  }
  Framework::Modules::ScheduleMsg(id, nullptr, delay, nullptr, 0);
}

const float* TrackedField(TrackingVariable variable, int& tracker) {
  const std::uint32_t v = variable;
  // Set before any lookup, so each path that returns null also reports kNoTracker and the
  // factories make no watcher.
  tracker = kNoTracker;
  int f = 0;
  // Single numbers 0 and 4 are the overall rate and its filtered form; 44 to 67 and the late pairs
  // 72 to 75 hold the families and groups.
  if (v == 0 || v == 4 || (v >= 44 && v <= 67) || (v >= 72 && v <= 75)) {
    ViolenceTracking* t = ViolenceTracking::GetSingletonPtr();
    if (t == nullptr) return nullptr;
    tracker = kViolence;
    if (v == 0) return t->GetViolencePerSecond();
    if (v == 4) return t->GetFilteredViolencePerSecond();
    // The family ranges are tried first; what remains for the switch is 53 to 55 and 65 to 67, so
    // its default stands for 67 alone.
    if (FamilyOf(v, 44, 72, f)) return t->GetViolencePerSecond(f);
    if (FamilyOf(v, 56, 74, f)) return t->GetFilteredViolencePerSecond(f);
    switch (v) {
      case 53: return t->GetViolencePerSecondForGangsters();
      case 54: return t->GetViolencePerSecondForInnocents();
      case 55: return t->GetViolencePerSecondForNonInnocents();
      case 65: return t->GetFilteredViolencePerSecondForGangsters();
      case 66: return t->GetFilteredViolencePerSecondForInnocents();
      default: return t->GetFilteredViolencePerSecondForNonInnocents();
    }
  }
  if ((v >= 8 && v <= 33) || (v >= 68 && v <= 71)) {
    PlayerTargetingTracking* t = PlayerTargetingTracking::GetSingletonPtr();
    if (t == nullptr) return nullptr;
    tracker = kTargeting;
    // Same layout as above with other starts: after the two family tests only 17 to 20 and 30 to
    // 33 are left, and the default is 33.
    if (FamilyOf(v, 8, 68, f)) return t->GetNPCsAwareOfPlayer(f);
    if (FamilyOf(v, 21, 70, f)) return t->GetFilteredNPCsAwareOfPlayer(f);
    switch (v) {
      case 17: return t->GetGangstersAwareOfPlayer();
      case 18: return t->GetInnocentsAwareOfPlayer();
      case 19: return t->GetNonInnocentsAwareOfPlayer();
      case 20: return t->GetTotalNPCsAwareOfPlayer();
      case 30: return t->GetFilteredGangstersAwareOfPlayer();
      case 31: return t->GetFilteredInnocentsAwareOfPlayer();
      case 32: return t->GetFilteredNonInnocentsAwareOfPlayer();
      default: return t->GetFilteredTotalNPCsAwareOfPlayer();
    }
  }
  if (v >= 34 && v <= 43) {
    GameplayTracking* t = GameplayTracking::GetSingletonPtr();
    if (t == nullptr) return nullptr;
    tracker = kGameplay;
    // The order of this array has to follow the variable numbers, since it is indexed by offset
    // for both forms: 35 is the vehicle speed as measured and 40, at offset 1 from 39, the same
    // speed filtered. Collisions are a rate and are handled apart as 38 and 43.
    RealVariableFiltered* records[4] = {&t->m_PedSpeed, &t->m_VehicleSpeed, &t->m_PlayerHealth, &t->m_VehicleHealth};
    if (v <= 37) return &records[v - 34]->m_fValue;
    if (v == 38) return &t->m_VehicleCollisions.m_fCountPerSecond;
    if (v <= 42) return &records[v - 39]->m_fFiltered;
    return &t->m_VehicleCollisions.m_fFiltered;
  }
  // Reached by the numbers in the gaps, such as 1 to 3 and 5 to 7, and by anything above 75.
  return nullptr;
}

// ---- fluctuation watchers ---------------------------------------------------

TrackingEventTransmitterVariableWatcher::TrackingEventTransmitterVariableWatcher(const float* field,
                                                                                 const char* label,
                                                                                 PXD::CEventId& computed)
    : m_computed(computed) {
  // Only the address is kept, so the tracker that holds the field has to outlive the watcher's use
  // of it.
  m_pReal = field;
  SetName(label);
}

TrackingEventTransmitterVariableWatcher::~TrackingEventTransmitterVariableWatcher() {
  // Unlinks first, then gives back the message registrations that the transmitter's Configure made
  // on this watcher.
  Deactivate();
  Release(m_TransientMsg);
  Release(m_SteadyStateMsg);
}

void TrackingEventTransmitterVariableWatcher::Activate() {
  // The flag records whether the link was really made, so a failed link can be tried again and a
  // second call does not link twice.
  if (m_bActive == 0) m_bActive = LinkMsg(m_computed) ? 1u : 0u;
}

void TrackingEventTransmitterVariableWatcher::Deactivate() {
  if (m_bActive != 0) UnLinkMsg(m_computed);
  // Only the link is dropped. The last variance and the state stay, so after a new Activate the
  // first comparison is with the last period seen while active.
  m_bActive = 0;
}

void TrackingEventTransmitterVariableWatcher::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_computed)) return;
  // The sample goes in before the history is read. What is passed on is the variance, not the
  // value, so a high but constant value counts as steady.
  PushSample();
  if (!m_SampleHistory.m_history.IsEmpty()) UseVariable(m_SampleHistory.m_history.Front().variance);
}

void TrackingEventTransmitterVariableWatcher::UseVariable(float v) {
  // The size of the change between two periods, whichever way it went. For the first period
  // m_fLastValue is 0, so the variance itself is the change.
  const float d = v > m_fLastValue ? v - m_fLastValue : m_fLastValue - v;
  // A message goes out only when the state changes. With thresholds 2.0 and 0.5, a variance going
  // from 1.0 to 4.0 changes by 3.0 and sends the transient message; going on to 4.25 changes by
  // 0.25 and sends the steady one. A change between the thresholds, such as 1.0, leaves the state
  // as it is. If the thresholds overlap, transient wins because it is tested first.
  if (d > m_fTransientThreshold) {
    if (m_TransientState != kStateTransient) {
      Report(*this, "transient", v, m_fTransientDelay);
      SendTrackingMessage(m_TransientMsg, m_fTransientDelay);
      m_TransientState = kStateTransient;
    }
  } else if (d <= m_fSteadyStateThreshold) {
    if (m_TransientState != kStateSteady) {
      Report(*this, "steady", v, m_fSteadyStateDelay);
      SendTrackingMessage(m_SteadyStateMsg, m_fSteadyStateDelay);
      m_TransientState = kStateSteady;
    }
  }
  // Updated on every call, message or not, so a slow drift made of small steps is judged step by
  // step and never adds up to a transient.
  m_fLastValue = v;
}

// The three subclasses differ only in the message they follow, which has to belong to the tracker
// that owns the field; otherwise samples would be taken out of step with its periods.
ViolenceTrackingVariableWatcher::ViolenceTrackingVariableWatcher(const float* field, const char* label)
    : TrackingEventTransmitterVariableWatcher(field, label, ViolenceTracking::iMsgViolenceComputed) {}
PlayerTargetingTrackingVariableWatcher::PlayerTargetingTrackingVariableWatcher(const float* field, const char* label)
    : TrackingEventTransmitterVariableWatcher(field, label, PlayerTargetingTracking::iMsgPlayerTargetingComputed) {}
GameplayTrackingVariableWatcher::GameplayTrackingVariableWatcher(const float* field, const char* label)
    : TrackingEventTransmitterVariableWatcher(field, label, GameplayTracking::iMsgGameplayTrackingComputed) {}

// ---- threshold watchers -----------------------------------------------------

ThresholdTrackingEventTransmitterVariableWatcher::ThresholdTrackingEventTransmitterVariableWatcher(
    const float* field, const char* label, PXD::CEventId& computed)
    : m_computed(computed) {
  m_pReal = field;
  SetName(label);
}

ThresholdTrackingEventTransmitterVariableWatcher::~ThresholdTrackingEventTransmitterVariableWatcher() {
  // The same order as in the fluctuation watcher: link first, then the two message registrations.
  Deactivate();
  Release(m_HighMsg);
  Release(m_LowMsg);
}

void ThresholdTrackingEventTransmitterVariableWatcher::Activate() {
  if (!m_bActive) m_bActive = LinkMsg(m_computed);
}

void ThresholdTrackingEventTransmitterVariableWatcher::Deactivate() {
  if (m_bActive) UnLinkMsg(m_computed);
  m_bActive = false;
}

void ThresholdTrackingEventTransmitterVariableWatcher::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_computed) && m_pReal != nullptr) UseVariable(*m_pReal);
}

void ThresholdTrackingEventTransmitterVariableWatcher::UseVariable(float v) {
  // Two thresholds keep a value near the limit from sending again and again. With high 10 and low
  // 5, a value of 10 sends the high message, 7 then changes nothing, and only a value under 5
  // sends the low message and allows a new high one. The time check holds back a new high message
  // while m_fTimeHigh is still at or past the high duration; a duration of zero or less disables
  // it.
  if (m_bHigh) {
    if (v < m_fLowThreshold) SendLowMsg();
  } else if (v >= m_fHighThreshold && (m_fHighDuration <= 0.0f || m_fTimeHigh < m_fHighDuration)) {
    SendHighMsg();
  }
}

void ThresholdTrackingEventTransmitterVariableWatcher::SendHighMsg() {
  Report(*this, "high", m_pReal != nullptr ? *m_pReal : 0.0f, m_fHighDelay);
  SendTrackingMessage(m_HighMsg, m_fHighDelay);
  // The state changes even when no high message was named, so the low message still works on its
  // own.
  m_bHigh = true;
}

void ThresholdTrackingEventTransmitterVariableWatcher::SendLowMsg() {
  Report(*this, "low", m_pReal != nullptr ? *m_pReal : 0.0f, m_fLowDelay);
  SendTrackingMessage(m_LowMsg, m_fLowDelay);
  m_bHigh = false;
  // Clears the time, so after a low message caused by the value itself the next high one is free
  // to follow.
  m_fTimeHigh = 0.0f;
}

void ThresholdTrackingEventTransmitterVariableWatcher::Update(float dt) {
  if (m_bHigh) {
    m_fTimeHigh += dt;
    if (m_fHighDuration > 0.0f && m_fTimeHigh > m_fHighDuration) {
      // SendLowMsg zeroes the time, so it is saved and put back: the value past the duration is
      // what makes UseVariable refuse another high message. With a duration of 5 and a reset of
      // 10, a time of 5.1 sends the low message and is kept.
      const float exceeded = m_fTimeHigh;
      SendLowMsg();
      m_fTimeHigh = exceeded;
    }
  } else if (m_fTimeHigh > 0.0f && m_fTimerReset > 0.0f) {
    // The time runs on from where the high phase left it, so the reset counts from the start of
    // that phase: from 5.1 with a reset of 10, about 4.9 s remain. With a reset of zero or less
    // the time is not cleared here.
    m_fTimeHigh += dt;
    if (m_fTimeHigh > m_fTimerReset) m_fTimeHigh = 0.0f;
  }
}

// As with the fluctuation watchers, the subclass only chooses the tracker's computed message.
ViolenceThresholdTrackingVariableWatcher::ViolenceThresholdTrackingVariableWatcher(const float* field, const char* label)
    : ThresholdTrackingEventTransmitterVariableWatcher(field, label, ViolenceTracking::iMsgViolenceComputed) {}
PlayerTargetingThresholdTrackingVariableWatcher::PlayerTargetingThresholdTrackingVariableWatcher(const float* field,
                                                                                                 const char* label)
    : ThresholdTrackingEventTransmitterVariableWatcher(field, label,
                                                       PlayerTargetingTracking::iMsgPlayerTargetingComputed) {}
GameplayThresholdTrackingVariableWatcher::GameplayThresholdTrackingVariableWatcher(const float* field, const char* label)
    : ThresholdTrackingEventTransmitterVariableWatcher(field, label, GameplayTracking::iMsgGameplayTrackingComputed) {}

// ---- factories --------------------------------------------------------------

TrackingEventTransmitterVariableWatcher* CreateViolenceTrackingWatcher(const float* field, const char* label) {
  // The caller owns the new watcher. It is not linked to anything until Activate is called.
  return field != nullptr ? new ViolenceTrackingVariableWatcher(field, label) : nullptr;
}
TrackingEventTransmitterVariableWatcher* CreatePlayerTargetingTrackingWatcher(const float* field, const char* label) {
  return field != nullptr ? new PlayerTargetingTrackingVariableWatcher(field, label) : nullptr;
}
TrackingEventTransmitterVariableWatcher* CreateGameplayTrackingWatcher(const float* field, const char* label) {
  return field != nullptr ? new GameplayTrackingVariableWatcher(field, label) : nullptr;
}
ThresholdTrackingEventTransmitterVariableWatcher* CreateViolenceThresholdTrackingWatcher(const float* field,
                                                                                         const char* label) {
  return field != nullptr ? new ViolenceThresholdTrackingVariableWatcher(field, label) : nullptr;
}
ThresholdTrackingEventTransmitterVariableWatcher* CreatePlayerTargetingThresholdTrackingWatcher(const float* field,
                                                                                                const char* label) {
  return field != nullptr ? new PlayerTargetingThresholdTrackingVariableWatcher(field, label) : nullptr;
}
ThresholdTrackingEventTransmitterVariableWatcher* CreateGameplayThresholdTrackingWatcher(const float* field,
                                                                                         const char* label) {
  return field != nullptr ? new GameplayThresholdTrackingVariableWatcher(field, label) : nullptr;
}

// TrackedField fills in the tracker along with the field, and the tracker picks the watcher class:
// variable 20 yields kTargeting and the total rate, so the watcher follows the targeting message.
// The result is null when the number is unknown or its tracker does not exist.
TrackingEventTransmitterVariableWatcher* TrackingEventTransmitterVariableFactory(TrackingVariable variable,
                                                                                 const char* label) {
  int tracker = kNoTracker;
  const float* field = TrackedField(variable, tracker);
  switch (tracker) {
    case kViolence: return CreateViolenceTrackingWatcher(field, label);
    case kTargeting: return CreatePlayerTargetingTrackingWatcher(field, label);
    case kGameplay: return CreateGameplayTrackingWatcher(field, label);
    default: return nullptr;
  }
}

ThresholdTrackingEventTransmitterVariableWatcher* ThresholdTrackingEventTransmitterVariableFactory(
    TrackingVariable variable, const char* label) {
  int tracker = kNoTracker;
  const float* field = TrackedField(variable, tracker);
  switch (tracker) {
    case kViolence: return CreateViolenceThresholdTrackingWatcher(field, label);
    case kTargeting: return CreatePlayerTargetingThresholdTrackingWatcher(field, label);
    case kGameplay: return CreateGameplayThresholdTrackingWatcher(field, label);
    default: return nullptr;
  }
}

// ---- transmitters -----------------------------------------------------------

template <class Watcher>
TrackingTransmitterBase<Watcher>::~TrackingTransmitterBase() {
  // The watcher's own destructor unlinks it and releases its messages. The post-spawn link is
  // dropped only if still pending, as when the transmitter is destroyed before that message came.
  delete m_pVariable;
  m_pVariable = nullptr;
  if (m_postSpawnLinked) UnLinkMsg(PostSpawnMsgId());
  Framework::Modules::ReleaseLinkedId(*this, m_activateName);
  Framework::Modules::ReleaseLinkedId(*this, m_deactivateName);
}

// Returning true tells the caller that the command is used up, so the subclasses can number their
// own commands from 3 without looking at these. The variable number is not checked here; an
// unknown one shows later as a null watcher.
template <class Watcher>
bool TrackingTransmitterBase<Watcher>::HandleSharedCommand(const PXD::CAttributeCommand& command) {
  switch (command.GetCommandId()) {
    case 0: m_variable = static_cast<TrackingVariable>(command.GetAs_u32()); return true;
    case 1: Framework::Modules::RelinkMsg(*this, m_activateName, command.GetAs_char_ptr()); return true;
    case 2: Framework::Modules::RelinkMsg(*this, m_deactivateName, command.GetAs_char_ptr()); return true;
    default: return false;
  }
}

template <class Watcher>
void TrackingTransmitterBase<Watcher>::AwaitPostSpawn() {
  // The flag keeps repeated calls from linking again while a link is pending.
  if (!m_postSpawnLinked) m_postSpawnLinked = LinkMsgOnce(PostSpawnMsgId());
}

template <class Watcher>
void TrackingTransmitterBase<Watcher>::PostSpawnInitialize() {
  // Link and flag are dropped together, so the destructor does not unlink a second time.
  UnLinkMsg(PostSpawnMsgId());
  m_postSpawnLinked = false;
  char label[40];
  Label(*this, label);
  m_pVariable = MakeWatcher(label);
  // Without a watcher the transmitter goes on taking its activate and deactivate messages, but
  // they only change m_bActive.
  if (m_pVariable == nullptr) return;
  // Settings go in before the link, so the first computed message already meets the right
  // thresholds and ids. An activate message that came before post-spawn had no watcher to act on;
  // m_bActive remembered it, and it takes effect here.
  Configure(*m_pVariable);
  if (m_bActive != 0) m_pVariable->Activate();
}

template <class Watcher>
void TrackingTransmitterBase<Watcher>::Activate() {
  // Before post-spawn there is no watcher, and only the flag below is set.
  if (m_pVariable != nullptr) m_pVariable->Activate();
  m_bActive = 1;
}

template <class Watcher>
void TrackingTransmitterBase<Watcher>::Deactivate() {
  if (m_pVariable != nullptr) m_pVariable->Deactivate();
  m_bActive = 0;
}

template <class Watcher>
void TrackingTransmitterBase<Watcher>::HandleEvents(PXD::CMsg& msg) {
  // The activate and deactivate names are optional, hence the null checks. If both name the same
  // message, the activate branch comes first and the message never deactivates.
  if (m_postSpawnLinked && msg.IsMsg(PostSpawnMsgId())) {
    PostSpawnInitialize();
  } else if (!m_activateName.IsNull() && msg.IsMsg(m_activateName)) {
    Activate();
  } else if (!m_deactivateName.IsNull() && msg.IsMsg(m_deactivateName)) {
    Deactivate();
  } else {
    Base::HandleEvents(msg);
  }
}

// The template's bodies are in this source file, so both versions are instantiated here for use
// elsewhere; a transmitter with another watcher type needs a line of its own.
template class TrackingTransmitterBase<TrackingEventTransmitterVariableWatcher>;
template class TrackingTransmitterBase<ThresholdTrackingEventTransmitterVariableWatcher>;

PXD::CAttributeHandler* TrackingEventTransmitter::MakeNew(const PXD::CAttributePacket& packet) {
  return new TrackingEventTransmitter(packet);
}

void TrackingEventTransmitter::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    // Commands 0 to 2 are used up by the base, and the switch sees only the rest. Message names
    // stay plain strings until Configure registers them on the watcher.
    if (HandleSharedCommand(*it)) continue;
    switch (it->GetCommandId()) {
      case 3: m_targetmessageTransient = it->GetAs_char_ptr(); break;
      case 4: m_targetdelayTransient = it->GetAs_f32(); break;
      case 5: m_thresholdTransient = it->GetAs_f32(); break;
      case 6: m_targetmessageSteadyState = it->GetAs_char_ptr(); break;
      case 7: m_targetdelaySteadyState = it->GetAs_f32(); break;
      case 8: m_thresholdSteadyState = it->GetAs_f32(); break;
      default: break;
    }
  }
  AwaitPostSpawn();
}

TrackingEventTransmitterVariableWatcher* TrackingEventTransmitter::MakeWatcher(const char* label) const {
  return TrackingEventTransmitterVariableFactory(m_variable, label);
}

void TrackingEventTransmitter::Configure(TrackingEventTransmitterVariableWatcher& watcher) const {
  // The ids are registered on the watcher, whose destructor releases them. The transmitter's
  // threshold defaults of 0 replace the watcher's 1: with both left at 0, any change in variance
  // is transient and only an equal one is steady.
  Register(watcher.m_TransientMsg, m_targetmessageTransient);
  Register(watcher.m_SteadyStateMsg, m_targetmessageSteadyState);
  watcher.m_fTransientDelay = m_targetdelayTransient;
  watcher.m_fTransientThreshold = m_thresholdTransient;
  watcher.m_fSteadyStateDelay = m_targetdelaySteadyState;
  watcher.m_fSteadyStateThreshold = m_thresholdSteadyState;
}

PXD::CAttributeHandler* ThresholdTrackingEventTransmitter::MakeNew(const PXD::CAttributePacket& packet) {
  return new ThresholdTrackingEventTransmitter(packet);
}

void ThresholdTrackingEventTransmitter::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (HandleSharedCommand(*it)) continue;
    switch (it->GetCommandId()) {
      case 3: m_highMessage = it->GetAs_char_ptr(); break;
      case 4: m_highDelay = it->GetAs_f32(); break;
      case 5: m_highThreshold = it->GetAs_f32(); break;
      case 6: m_lowMessage = it->GetAs_char_ptr(); break;
      case 7: m_lowDelay = it->GetAs_f32(); break;
      case 8: m_lowThreshold = it->GetAs_f32(); break;
      // Both durations stay at -1 when their commands are absent, which the watcher takes as no
      // time limit and no reset.
      case 9: m_highDuration = it->GetAs_f32(); break;
      case 10: m_resetDuration = it->GetAs_f32(); break;
      default: break;
    }
  }
  AwaitPostSpawn();
}

ThresholdTrackingEventTransmitterVariableWatcher* ThresholdTrackingEventTransmitter::MakeWatcher(
    const char* label) const {
  return ThresholdTrackingEventTransmitterVariableFactory(m_variable, label);
}

void ThresholdTrackingEventTransmitter::Configure(ThresholdTrackingEventTransmitterVariableWatcher& watcher) const {
  Register(watcher.m_HighMsg, m_highMessage);
  Register(watcher.m_LowMsg, m_lowMessage);
  watcher.m_fHighDelay = m_highDelay;
  // With both thresholds left at 0, any value from 0 up counts as high and only a negative one as
  // low.
  watcher.m_fHighThreshold = m_highThreshold;
  watcher.m_fLowDelay = m_lowDelay;
  watcher.m_fLowThreshold = m_lowThreshold;
  watcher.m_fHighDuration = m_highDuration;
  watcher.m_fTimerReset = m_resetDuration;
}

}  // namespace TULM::Modules
