/*
 * Runs boxes of spoken lines. A listen event, or Start with two speakers, links the running tick
 * and arms an item; Update counts its delay down and calls PlayChatterEvent, and the voice-over
 * status that comes back finishes the box or arms the next item. The line itself is a
 * CharacterChatterEventTuple, which checks whether it may speak, finds its speaker and sends its
 * completion message. Plain boxes speak through the character, the scripted conversations through
 * a CooperativeChatter. m_nCurrentItem ties these stages together, and Reset is the common way
 * back to idle.
 */
#include "modules/dialog/chatter_box.h"

#include "cinematics/quorl.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

Framework::Base* FindObject(const Common::guid128_t& id) {
  // An invalid or clear id means that no character was set, so it gives null without a search.
  if (!id.IsValid() || id.IsClear()) return nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  return sim != nullptr ? sim->FindBase(id) : nullptr;
}

Sentient* FindSentient(const Common::guid128_t& id) {
  return Framework::_QueryInterface<Sentient>(FindObject(id), Sentient::kInterfaceId);
}

// The chatter flag a cooperative line gets when it is positioned.
constexpr std::uint32_t kChatterSpatialize = 0x4;

}  // namespace

// ---- one line ----

CharacterChatterEventTuple::~CharacterChatterEventTuple() { Framework::Modules::ReleaseRegisteredId(eventCompleted); }

void CharacterChatterEventTuple::HandleAttribute(std::uint32_t n, const PXD::CAttributeCommand& command) {
  switch (n) {
    case kCharacter:
      guidCharacter = command.GetAs_PXDGUID();
      break;
    case kChatter:
      strChatter = command.GetAs_char_ptr();
      // A hash of 0 stands for "no line", which MaySpeak refuses. A new name also clears the
      // played mark, so a box with kFlagOnce can say the new line.
      hashedChatter = strChatter.empty() ? 0 : Common::HashString_SDBM(strChatter.c_str());
      bHasBeenPlayedOnce = 0;
      break;
    case kSpatialize:
      bSpatialize = command.GetAs_u32() != 0 ? 1 : 0;
      break;
    case kDelayStart:
      delayStart = command.GetAs_f32();
      break;
    case kDelayCompleted:
      delayCompleted = command.GetAs_f32();
      break;
    case kEventCompleted:
      Framework::Modules::ReplaceRegistration(eventCompleted, command.GetAs_char_ptr());
      break;
    default:
      break;
  }
}

// Asked at the moment of playing, not at activation, so a cinematic with audio that begins during
// the start delay still silences the line. Without a playback manager, non-combat chatter counts
// as enabled.
bool CharacterChatterEventTuple::MaySpeak() const {
  if (TULM::Quorl::Quorl::smbIsIGCRunningWithAudio) return false;
  if (const ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr();
      playback != nullptr && playback->IsNonCombatChatterDisabled())
    return false;
  return hashedChatter != 0;
}

bool CharacterChatterEventTuple::PlayChatterFromCharacter(const VoiceoverStatusCallbackFunctor& callback,
                                                          std::uint32_t priority, std::uint32_t chatterFlags) {
  if (!MaySpeak()) return false;
  Sentient* character = FindSentient(guidCharacter);
  if (character == nullptr) return false;
  // Here positioning is an argument of its own; SayThrough has to fold it into the flags instead.
  // False goes back to the box, which treats it as a failed line.
  return character->SayChatter(hashedChatter, priority, bSpatialize != 0, callback, chatterFlags, false, false);
}

bool CharacterChatterEventTuple::SayThrough(CooperativeChatter& coop, Framework::Base* speaker,
                                            const VoiceoverStatusCallbackFunctor& callback, std::uint32_t priority,
                                            std::uint32_t chatterFlags) {
  // Adds the positioning bit to the box's flags: 0x100000 becomes 0x100004 when bSpatialize is
  // set.
  const std::uint32_t flags = chatterFlags | (bSpatialize != 0 ? kChatterSpatialize : 0);
  return coop.SayChatter(speaker, hashedChatter, priority, callback, flags, false, false);
}

bool CharacterChatterEventTuple::PlayChatterOnCharacter(CooperativeChatter& coop,
                                                        const VoiceoverStatusCallbackFunctor& callback,
                                                        std::uint32_t priority, std::uint32_t chatterFlags) {
  if (!MaySpeak()) return false;
  Framework::Base* speaker = FindObject(guidCharacter);
  if (speaker == nullptr) return false;
  return SayThrough(coop, speaker, callback, priority, chatterFlags);
}

bool CharacterChatterEventTuple::PlayChatterOnThisCharacter(const SafePtr<Sentient>& speaker, CooperativeChatter& coop,
                                                            const VoiceoverStatusCallbackFunctor& callback,
                                                            std::uint32_t priority, std::uint32_t chatterFlags) {
  // The speaker comes from the pair given to Start, so guidCharacter plays no part here. The safe
  // pointer is tested again because the speaker may have gone since the conversation began.
  if (!MaySpeak() || speaker.Get() == nullptr) return false;
  return SayThrough(coop, speaker.Get(), callback, priority, chatterFlags);
}

bool CharacterChatterEventTuple::PlayChatterNonCharacter(CooperativeChatter& coop,
                                                         const VoiceoverStatusCallbackFunctor& callback,
                                                         std::uint32_t priority, std::uint32_t chatterFlags) {
  if (!MaySpeak()) return false;
  // A null speaker makes this a line without a character; guidCharacter is ignored even when it is
  // set.
  return SayThrough(coop, nullptr, callback, priority, chatterFlags);
}

void CharacterChatterEventTuple::StopChatterFromCharacter(std::uint32_t mode) {
  Sentient* character = FindSentient(guidCharacter);
  if (character == nullptr) return;
  // Any mode but kStopFade cuts the voice at once, so callers have to sort out kStopAfterLine
  // before they get here, as StopPlain does.
  if (mode == ChatterBoxBase::kStopFade)
    character->FadeoutChatter(ChatterBoxBase::kFadeSeconds);
  else
    character->StopChatter();
}

void CharacterChatterEventTuple::SendCompletionMessage() {
  if (!eventCompleted.IsValid()) return;
  // A zero or negative delay sends the message right away; a delay of 1.5 goes to the scheduler
  // instead.
  if (delayCompleted <= 0.0f)
    PXD::SendMsg(eventCompleted);
  else
    Framework::Modules::ScheduleMsg(eventCompleted, nullptr, delayCompleted, nullptr, 0);
}

// ---- the box ----

ChatterBoxBase::ChatterBoxBase(const PXD::CAttributePacket& packet) : Base(packet) {
  // Reset covers only the running state. The two settings get their start values after it, and the
  // packet may replace them later.
  Reset();
  m_flags = 0;
  m_priorityclass = SCRIPTED_CHATTER;
}

ChatterBoxBase::~ChatterBoxBase() {
  // The voice callbacks carry a bare pointer to this box. They must all be gone before it is, or a
  // late status would reach StaticStatusCallback with a dead object.
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  if (ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr())
    playback->RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  for (PXD::CEventId* id : {&m_stopEvent, &m_resetEvent, &m_disableAIChatterEvent, &m_enableAIChatterEvent})
    Framework::Modules::ReleaseLinkedId(*this, *id);
  // A box that turned AI chatter off and never got its enable event turns it on again here, so the
  // ban doesn't outlast the box.
  if (Is(kAIChatterDisabled))
    if (ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr()) playback->DisableAIChatter(false);
}

bool ChatterBoxBase::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

// A box takes no pair of speakers unless its class overrides this; false tells the caller that
// nothing was started.
bool ChatterBoxBase::Start(SentientParam&) { return false; }

// A class outside the table gives 0, below the 400 of the lowest one listed.
std::uint32_t ChatterBoxBase::GetVoiceoverPriorityValue(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case LOWER_THAN_SCRIPTED_CHATTER:
      return 400;
    case SCRIPTED_CHATTER:
      return 600;
    case LOWER_THAN_AI_CHATTER:
      return 1000;
    case AI_CHATTER:
      return 1200;
    case HIGHER_THAN_AI_CHATTER:
      return 2000;
    case LOWER_THAN_F2F:
      return 2200;
    case HIGHER_THAN_F2F:
      return 2600;
    case IGC:
      return 2800;
    case TUTORIAL:
      return 3000;
    default:
      return 0;
  }
}

// Starts from one base value, chosen by priority class unless kFlagForceChatterFlags overrides it,
// then adds bits from the box flags. SCRIPTED_CHATTER takes the default 0x100000; with
// kFlagNoSpeaker and kFlagChatter80 it becomes 0x100080.
std::uint32_t ChatterBoxBase::MapFlags(std::uint32_t priorityClass, std::uint32_t boxFlags) {
  std::uint32_t flags = 0;
  if ((boxFlags & kFlagForceChatterFlags) != 0) {
    flags = 0x400020;
  } else {
    switch (priorityClass) {
      case LOWER_THAN_F2F:
        flags = 0x1000000;
        break;
      case HIGHER_THAN_F2F:
        flags = 0x40010;
        break;
      case IGC:
        flags = 0x20010;
        break;
      case TUTORIAL:
        flags = 0x200000;
        break;
      default:
        flags = 0x100000;
        break;
    }
  }
  if ((boxFlags & kFlagAddChatter40) != 0) flags |= 0x40;
  // These two bits count only for a box without a speaker and exclude each other: with both set,
  // 0x80 wins and 0x100 is left out.
  if ((boxFlags & kFlagNoSpeaker) != 0) {
    if ((boxFlags & kFlagChatter80) != 0)
      flags |= 0x80;
    else if ((boxFlags & kFlagChatter100) != 0)
      flags |= 0x100;
  }
  return flags;
}

void ChatterBoxBase::HandleFlagsAttribute(std::uint32_t flags) {
  m_flags = flags;
  // Either of these flags implies a line without a speaker. Adding kFlagNoSpeaker here is what
  // makes MapFlags take notice of them when the packet sets them alone.
  if ((flags & (kFlagChatter80 | kFlagChatter100)) != 0) m_flags |= kFlagNoSpeaker;
}

void ChatterBoxBase::HandleControlAttribute(std::uint32_t which, const PXD::CAttributeCommand& command) {
  // The order of this array is the order of the four control commands in every section: 0 is stop,
  // 1 reset, 2 disable and 3 enable. Moving an entry would link existing data to the wrong event.
  PXD::CEventId* ids[] = {&m_stopEvent, &m_resetEvent, &m_disableAIChatterEvent, &m_enableAIChatterEvent};
  if (which < 4) Framework::Modules::RelinkMsg(*this, *ids[which], command.GetAs_char_ptr());
}

void ChatterBoxBase::Update(float dt) {
  if (!Is(kUpdateTimerNextItem)) return;
  // The test comes before the subtraction, so the line starts on the tick after the delay has run
  // out. With a delay of 0.05 and ticks of 0.02 the rest goes 0.03, 0.01, -0.01, and the fourth
  // tick plays; a delay of 0 plays on the first.
  if (m_fTimeUntilNextItem <= 0.0f) {
    // Cleared before the call: if playing led to another Arm, clearing it afterwards would stop
    // that item's countdown.
    Set(kUpdateTimerNextItem, false);
    PlayChatterEvent(m_nCurrentItem);
  } else {
    m_fTimeUntilNextItem -= dt;
  }
}

// Forgets the run but stops no voice, which is why the stop paths silence the line themselves. The
// played marks stay, so kFlagOnce outlives a reset, and so does kAIChatterDisabled, which the
// destructor needs.
void ChatterBoxBase::Reset() {
  m_nCurrentItem = 0;
  m_fTimeUntilNextItem = 0.0f;
  Set(kActivated | kUpdateTimerNextItem | kStopAfterVoiceoverCompletes | kActivatedConversation, false);
  if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  m_sentients.pSentient1 = nullptr;
  m_sentients.pSentient2 = nullptr;
}

void ChatterBoxBase::Arm(std::uint32_t item) {
  m_nCurrentItem = static_cast<std::uint8_t>(item);
  const CharacterChatterEventTuple* tuple = Tuple(item);
  // A missing tuple or a negative delay counts as 0, so the item plays on the next tick.
  m_fTimeUntilNextItem = tuple != nullptr && tuple->delayStart > 0.0f ? tuple->delayStart : 0.0f;
  Set(kUpdateTimerNextItem, true);
}

void ChatterBoxBase::Activate(std::uint32_t item) {
  // The tick is linked only while the box runs; Reset unlinks it. The test keeps a box that is
  // already linked from linking twice.
  if (!IsLinked(PXD::iMsgRunningTick)) LinkMsg(PXD::iMsgRunningTick);
  Set(kActivated, true);
  Arm(item);
}

bool ChatterBoxBase::HandleControlEvents(PXD::CMsg& msg) {
  bool handled = false;
  // Tick, reset and stop matter only to a running box. The AI chatter events further down work on
  // an idle box too, so a box may serve as nothing but that switch.
  if (IsActive()) {
    if (msg.IsMsg(PXD::iMsgRunningTick)) {
      Update(Time::g_frameTimeSec);
      handled = true;
    } else if (m_resetEvent.IsValid() && msg.IsMsg(m_resetEvent)) {
      Reset();
      handled = true;
    } else if (m_stopEvent.IsValid() && msg.IsMsg(m_stopEvent)) {
      Stop(kStopNow);
      handled = true;
    }
  }
  ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr();
  if (m_disableAIChatterEvent.IsValid() && msg.IsMsg(m_disableAIChatterEvent)) {
    if (playback != nullptr) playback->DisableAIChatter(true);
    // Recorded even without a playback manager, since the destructor looks at this flag to decide
    // whether it has a ban to lift.
    Set(kAIChatterDisabled, true);
    handled = true;
  } else if (m_enableAIChatterEvent.IsValid() && msg.IsMsg(m_enableAIChatterEvent)) {
    if (playback != nullptr) playback->DisableAIChatter(false);
    Set(kAIChatterDisabled, false);
    handled = true;
  }
  return handled;
}

void ChatterBoxBase::StaticStatusCallback(std::uint32_t handle, std::int32_t status, void* box) {
  // The box comes back as the plain pointer given to the functor, so it must be a ChatterBoxBase
  // pointer when the functor is made; a pointer to another base of a conversation would be cast
  // wrongly.
  if (box != nullptr) static_cast<ChatterBoxBase*>(box)->VoiceoverStatusCallback(handle, static_cast<std::uint32_t>(status));
}

void ChatterBoxBase::LineFailed(CharacterChatterEventTuple& tuple) {
  // With kFlagCompleteOnFailure, logic waiting for the completion message goes on even though the
  // line wasn't heard. Reset then ends the whole run, so no later item follows a failed one.
  if ((m_flags & kFlagCompleteOnFailure) != 0) tuple.SendCompletionMessage();
  Reset();
}

void ChatterBoxBase::PlayFromCharacter(std::uint32_t item) {
  CharacterChatterEventTuple* tuple = Tuple(item);
  if (tuple == nullptr) return;
  if ((m_flags & kFlagOnce) != 0 && tuple->bHasBeenPlayedOnce != 0) return;
  // Marked as played only when the character accepted the line, so a refused one may be tried
  // again under kFlagOnce.
  if (tuple->PlayChatterFromCharacter(StatusCallback(), GetVoiceoverPriorityValue(m_priorityclass),
                                      MapFlags(m_priorityclass, m_flags)))
    tuple->bHasBeenPlayedOnce = 1;
  else
    LineFailed(*tuple);
}

void ChatterBoxBase::OneLineStatus(std::uint32_t status) {
  CharacterChatterEventTuple* tuple = Tuple(m_nCurrentItem);
  if (tuple == nullptr) return;
  // Only the end of the line counts as completion. A dropped or stopped line goes through
  // LineFailed, and any other status leaves the box waiting.
  if (status == kLineEnded) {
    tuple->SendCompletionMessage();
    Reset();
  } else if (status == kLineDropped || status == kLineStopped) {
    LineFailed(*tuple);
  }
}

void ChatterBoxBase::SequenceStatus(std::uint32_t status) {
  CharacterChatterEventTuple* tuple = Tuple(m_nCurrentItem);
  if (tuple == nullptr) return;
  if (status == kLineDropped || status == kLineStopped) {
    LineFailed(*tuple);
  } else if (status == kLineEnded) {
    tuple->SendCompletionMessage();
    // The next item is armed without checking that it holds a line. In a sequence shorter than the
    // array the first empty tuple has hash 0, is refused by MaySpeak and resets the box through
    // the failure path.
    if (Is(kStopAfterVoiceoverCompletes) || m_nCurrentItem + 1u >= CharacterChatterEventTupleArray::kNumTuples)
      Reset();
    else
      Arm(m_nCurrentItem + 1u);
  }
}

void ChatterBoxBase::StopPlain(std::uint32_t mode, bool reset) {
  if (mode == kStopNow || mode == kStopFade) {
    if (CharacterChatterEventTuple* tuple = Tuple(m_nCurrentItem)) tuple->StopChatterFromCharacter(mode);
    // With reset false the box stays active after its voice is stopped, until something else
    // resets it, such as a kLineStopped status through LineFailed.
    if (reset) Reset();
  } else if (mode == kStopAfterLine) {
    // The line plays on; SequenceStatus reads this flag at its end and resets instead of arming
    // the next item.
    Set(kStopAfterVoiceoverCompletes, true);
  }
}

// ---- the plain boxes ----

namespace {

// The flags, priority class, listen event (when the section has one at id 2)
// and control events of a box's section; false for any other id.
bool BoxCommand(ChatterBoxBase& box, std::uint32_t id, std::uint32_t firstControl,
                const PXD::CAttributeCommand& command) {
  if (id == ChatterBoxBase::kFlags) {
    box.HandleFlagsAttribute(command.GetAs_u32());
    return true;
  }
  if (id == ChatterBoxBase::kPriorityClass) {
    box.m_priorityclass = command.GetAs_u32();
    return true;
  }
  // For a control event, true only claims the id. The caller still has to pass it to
  // HandleControlAttribute, since the events are linked there.
  return id >= firstControl && id < firstControl + 4;
}

}  // namespace

SimpleChatterBox::~SimpleChatterBox() { Framework::Modules::ReleaseLinkedId(*this, m_listenEvent); }

PXD::CAttributeHandler* SimpleChatterBox::MakeNew(const PXD::CAttributePacket& packet) {
  return new SimpleChatterBox(packet);
}

void SimpleChatterBox::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == kListenEvent) {
      Framework::Modules::RelinkMsg(*this, m_listenEvent, it->GetAs_char_ptr());
    } else if (BoxCommand(*this, id, kFirstControl, *it)) {
      // BoxCommand has already stored the flags and the priority class, so only the control events
      // are left to pass on, counted from 0.
      if (id >= kFirstControl) HandleControlAttribute(id - kFirstControl, *it);
    } else if (id >= kFirstTuple) {
      // No upper limit is needed with a single tuple, because HandleAttribute ignores numbers it
      // doesn't know.
      m_ChatterEventTuple.HandleAttribute(id - kFirstTuple, *it);
    }
  }
}

void SimpleChatterBox::HandleEvents(PXD::CMsg& msg) {
  // Only an idle box listens. The same event during a run doesn't restart the line but goes on to
  // the control events and then to Base.
  if (!IsActive() && m_listenEvent.IsValid() && msg.IsMsg(m_listenEvent)) {
    Activate(0);
    return;
  }
  if (HandleControlEvents(msg)) return;
  Base::HandleEvents(msg);
}

SingleEventChatterBox::~SingleEventChatterBox() { Framework::Modules::ReleaseLinkedId(*this, m_listenEvent); }

PXD::CAttributeHandler* SingleEventChatterBox::MakeNew(const PXD::CAttributePacket& packet) {
  return new SingleEventChatterBox(packet);
}

void SingleEventChatterBox::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == kListenEvent) {
      Framework::Modules::RelinkMsg(*this, m_listenEvent, it->GetAs_char_ptr());
    } else if (BoxCommand(*this, id, kFirstControl, *it)) {
      if (id >= kFirstControl) HandleControlAttribute(id - kFirstControl, *it);
    } else if (id >= kFirstTuple && id <= kLastTuple) {
      const std::uint32_t n = id - kFirstTuple;
      // The tuples lie one after another in the section: the quotient picks the tuple and the
      // remainder its attribute. Were there 6 attributes each, n = 8 would be attribute 2 of tuple
      // 1.
      m_ChatterEventTuple[n / CharacterChatterEventTuple::kNumAttributes].HandleAttribute(
          n % CharacterChatterEventTuple::kNumAttributes, *it);
    }
  }
}

void SingleEventChatterBox::HandleEvents(PXD::CMsg& msg) {
  if (!IsActive() && m_listenEvent.IsValid() && msg.IsMsg(m_listenEvent)) {
    Activate(0);
    return;
  }
  if (HandleControlEvents(msg)) return;
  Base::HandleEvents(msg);
}

MultiEventChatterBox::~MultiEventChatterBox() {
  for (PXD::CEventId& id : m_listenEvent) Framework::Modules::ReleaseLinkedId(*this, id);
}

PXD::CAttributeHandler* MultiEventChatterBox::MakeNew(const PXD::CAttributePacket& packet) {
  return new MultiEventChatterBox(packet);
}

void MultiEventChatterBox::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // Each group here starts with the tuple's own listen event, hence one more command than
  // attributes. Remainder 0 is that event, and the others are shifted down by one before they
  // reach HandleAttribute.
  constexpr std::uint32_t kPerTuple = CharacterChatterEventTuple::kNumAttributes + 1;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (BoxCommand(*this, id, kFirstControl, *it)) {
      if (id >= kFirstControl) HandleControlAttribute(id - kFirstControl, *it);
    } else if (id >= kFirstTuple && id <= kLastTuple) {
      const std::uint32_t n = id - kFirstTuple;
      if (n % kPerTuple == 0)
        Framework::Modules::RelinkMsg(*this, m_listenEvent[n / kPerTuple], it->GetAs_char_ptr());
      else
        m_ChatterEventTuple[n / kPerTuple].HandleAttribute(n % kPerTuple - 1, *it);
    }
  }
}

void MultiEventChatterBox::HandleEvents(PXD::CMsg& msg) {
  if (!IsActive()) {
    int matched = -1;
    // The search doesn't stop at a hit, so when items 1 and 3 listen to the same event, item 3 is
    // the one activated.
    for (std::uint32_t i = 0; i < kNumTuples; ++i)
      if (m_listenEvent[i].IsValid() && msg.IsMsg(m_listenEvent[i])) matched = static_cast<int>(i);
    if (matched >= 0) {
      Activate(static_cast<std::uint32_t>(matched));
      return;
    }
  }
  if (HandleControlEvents(msg)) return;
  Base::HandleEvents(msg);
}

// ---- the scripted conversations ----

void ChatterIgc::PlayChatterEvent(ChatterBoxBase& box, CooperativeChatter& coop, std::uint32_t item) {
  CharacterChatterEventTuple* tuple = box.Tuple(item);
  if (tuple == nullptr) return;
  if ((box.m_flags & ChatterBoxBase::kFlagOnce) != 0 && tuple->bHasBeenPlayedOnce != 0) return;
  const VoiceoverStatusCallbackFunctor callback(&ChatterBoxBase::StaticStatusCallback, &box);
  const std::uint32_t priority = ChatterBoxBase::GetVoiceoverPriorityValue(box.m_priorityclass);
  const std::uint32_t flags = ChatterBoxBase::MapFlags(box.m_priorityclass, box.m_flags);
  bool said = false;
  // kFlagNoSpeaker comes first and overrides even a started pair. In a conversation the two
  // speakers take turns by item number: 0 and 2 go to pSentient1, 1 and 3 to pSentient2. Otherwise
  // each tuple names its own speaker.
  if ((box.m_flags & ChatterBoxBase::kFlagNoSpeaker) != 0)
    said = tuple->PlayChatterNonCharacter(coop, callback, priority, flags);
  else if (box.Is(ChatterBoxBase::kActivatedConversation))
    said = tuple->PlayChatterOnThisCharacter(item % 2 == 0 ? box.m_sentients.pSentient1 : box.m_sentients.pSentient2,
                                             coop, callback, priority, flags);
  else
    said = tuple->PlayChatterOnCharacter(coop, callback, priority, flags);
  if (said) {
    tuple->bHasBeenPlayedOnce = 1;
  } else {
    if ((box.m_flags & ChatterBoxBase::kFlagCompleteOnFailure) != 0) tuple->SendCompletionMessage();
    box.Reset();
  }
}

bool ChatterIgc::Start(ChatterBoxBase& box, SentientParam& pair) {
  // Both speakers must still exist and the box must be idle; a refused call leaves the running
  // conversation and its pair untouched.
  if (pair.pSentient1.Get() == nullptr || pair.pSentient2.Get() == nullptr || box.IsActive()) return false;
  box.m_sentients.pSentient1 = pair.pSentient1.Get();
  box.m_sentients.pSentient2 = pair.pSentient2.Get();
  if (!box.IsLinked(PXD::iMsgRunningTick)) box.LinkMsg(PXD::iMsgRunningTick);
  // This flag, rather than the kActivated that Activate sets, is what makes PlayChatterEvent use
  // the stored pair. Reset clears both the flag and the pair.
  box.Set(ChatterBoxBase::kActivatedConversation, true);
  box.m_nCurrentItem = 0;
  const CharacterChatterEventTuple* first = box.Tuple(0);
  box.m_fTimeUntilNextItem = first != nullptr && first->delayStart > 0.0f ? first->delayStart : 0.0f;
  box.Set(ChatterBoxBase::kUpdateTimerNextItem, true);
  return true;
}

void ChatterIgc::Stop(ChatterBoxBase& box, CooperativeChatter& coop, std::uint32_t mode) {
  switch (mode) {
    case ChatterBoxBase::kStopNow:
      // The voice belongs to the cooperative chatter here, so it is stopped there and not through
      // the tuple's character as in StopPlain.
      coop.StopChatter();
      box.Reset();
      break;
    case ChatterBoxBase::kStopFade:
      coop.FadeoutChatter(ChatterBoxBase::kFadeSeconds);
      box.Reset();
      break;
    case ChatterBoxBase::kStopAfterLine:
      box.Set(ChatterBoxBase::kStopAfterVoiceoverCompletes, true);
      break;
    default:
      break;
  }
}

namespace {

// The cooperative chatter's id and nothing else in the conversation's own section.
void ReadIgcSection(const PXD::CAttributePacket& packet, std::uint32_t sectionId, CooperativeChatter& coop) {
  // Other commands are skipped, and if command 0 occurs more than once the last one stays.
  for (PXD::CAttributeCommandIterator it(packet, sectionId); !it.IsFinished(); ++it)
    if (it->GetCommandId() == 0) coop.m_chatGUID = it->GetAs_PXDGUID();
}

}  // namespace

SingleEventHandRolledIgc::~SingleEventHandRolledIgc() = default;

PXD::CAttributeHandler* SingleEventHandRolledIgc::MakeNew(const PXD::CAttributePacket& packet) {
  return new SingleEventHandRolledIgc(packet);
}

void SingleEventHandRolledIgc::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The inherited box settings and lines come from the chatter box's section; the conversation's
  // own section adds just the cooperative chatter's id.
  SingleEventChatterBox::HandleAttributes(packet);
  ReadIgcSection(packet, kIgcSectionId, *this);
}

MultiEventHandRolledIgc::~MultiEventHandRolledIgc() = default;

PXD::CAttributeHandler* MultiEventHandRolledIgc::MakeNew(const PXD::CAttributePacket& packet) {
  return new MultiEventHandRolledIgc(packet);
}

void MultiEventHandRolledIgc::HandleAttributes(const PXD::CAttributePacket& packet) {
  MultiEventChatterBox::HandleAttributes(packet);
  // The object is itself the CooperativeChatter, so the id lands in the same object that later
  // speaks the lines.
  ReadIgcSection(packet, kIgcSectionId, *this);
}

}  // namespace TULM::Modules
