/*
 * Holds the outcomes of face-to-face talks until they are fired, then turns them into messages,
 * scores or stimuli for the NPC concerned. A success takes two steps: Success announces it and
 * saves a record, and ProcessData gives the reward and any music still due once
 * iMsgF2FSuccessCompletion arrives or FireEventsForNPC asks for it. The record therefore has to be
 * saved before the completion message is sent. Apart from this, the queue keeps a flag word that
 * is stored and restored through the persistable registry.
 */
#include "modules/dialog/dialog_event_queue.h"

#include <cstring>

#include "foundation/default_allocator.h"
#include "foundation/image.h"
#include "framework/core/event_scheduler.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

namespace {

// The index ties a name to the same slot of m_firstSuccess, so a name inserted in the middle
// shifts the ids after it.
constexpr const char* kFirstSuccessNames[DialogEventQueue::kNumFirstSuccessMessages] = {
    "iMsgFirstSuccessWithPoliceChief", "iMsgFirstSuccessWithBribeOfficer", "iMsgFirstSuccessWithPayable",
    "iMsgFirstSuccessWithMerchant",    "iMsgFirstSuccessWithShopping",     "iMsgFirstSuccessWithRacketOwner",
    "iMsgFirstSuccessWithFBI",         "iMsgFirstSuccessWithQuack",        "iMsgFirstSuccessWithSnitch",
    "iMsgFirstSuccessWithBribeLite",   "iMsgFirstSuccessWithCrew",         "iMsgFirstSuccessWithDetective",
};

// Gives null both for a null sentient and for one that is not an NPC, so callers need a single
// test.
NPC* AsNPC(Sentient* s) {
  void* out = nullptr;
  return s != nullptr && s->QueryInterface(NPC::kInterfaceId, out) ? static_cast<NPC*>(out) : nullptr;
}

TutorialTextManager* Tutorials() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  return hud != nullptr ? &hud->m_tutorialTextManager : nullptr;
}

// Takes the NPC's conclusion-music flag: true when it was set.
bool TakeConclusionMusic(NPC& npc) {
  NPCDialogManager* dialog = npc.m_pDialogManager;
  // Taking the flag also clears it, so a second call for the same talk returns false and the music
  // isn't started twice.
  if (dialog == nullptr || (dialog->m_dialogFlags & NPCDialogManager::kConclusionMusic) == 0) return false;
  dialog->SetShouldPlayConclusionMusic(false);
  return true;
}

}  // namespace

DialogEventQueue::DialogEventQueue(unsigned int persistableMask)
    : m_events(Common::DefaultIAllocator::GetSingletonPtr(), KZ::TagValuePair{}), m_persistableMask(persistableMask) {
  // The ids are registered before LinkMsg uses one of them; the destructor goes the other way and
  // unlinks before it unregisters.
  RegisterMsg(iMsgAudioF2FSuccess, "iMsgAudioF2FSuccess");
  RegisterMsg(iMsgAudioF2FFailure, "iMsgAudioF2FFailure");
  RegisterMsg(iMsgF2FSuccessCompletion, "iMsgF2FSuccessCompletion");
  for (int i = 0; i < kNumFirstSuccessMessages; ++i) RegisterMsg(m_firstSuccess[i], kFirstSuccessNames[i]);
  LinkMsg(iMsgF2FSuccessCompletion);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, m_persistableMask);
}

DialogEventQueue::~DialogEventQueue() {
  m_events.Clear();
  m_savedSuccessEvents.clear();
  // A fanfare leaves a delayed completion message addressed to this queue, which must not be
  // delivered once the queue is gone.
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr()) scheduler->RemoveEvents(this, nullptr, nullptr);
  UnLinkMsg(iMsgF2FSuccessCompletion);
  UnRegisterMsg(iMsgAudioF2FSuccess);
  UnRegisterMsg(iMsgAudioF2FFailure);
  UnRegisterMsg(iMsgF2FSuccessCompletion);
  for (PXD::CEventId& id : m_firstSuccess) UnRegisterMsg(id);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // The key is given up only if this queue still holds it, so another object registered under it
    // since then keeps its place.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
}

void DialogEventQueue::QueueEvent(DialogEvent& event) { m_events.Append(event); }

void DialogEventQueue::FireAllQueuedEvents() {
  // Firing may queue more (a success's message reaching a tree): those wait
  // for the next firing.
  List<DialogEvent> events(m_events);
  m_events.Clear();
  for (const DialogEvent& event : events) FireEvent(event);
}

void DialogEventQueue::FireEventsForNPC(NPC* npc, bool processSuccesses) {
  if (npc == nullptr) return;
  const Sentient* who = npc;
  // Matching events are moved out before the first is fired, because firing can append to m_events
  // in the middle of the walk. Their order is kept, and events of other NPCs stay queued.
  List<DialogEvent> mine(Common::DefaultIAllocator::GetSingletonPtr(), KZ::TagValuePair{});
  for (auto it = m_events.Begin(); it.IsValid();) {
    if (it->sentient2.Get() == who) {
      mine.Append(*it);
      it = m_events.Erase(it);
    } else {
      ++it;
    }
  }
  for (const DialogEvent& event : mine) FireEvent(event);
  if (!processSuccesses) return;
  // This comes after the firing above, so a success recorded there is paid here too, unless a
  // completion message has already taken it. Records of other NPCs wait for their completion
  // message.
  std::vector<F2FSuccessData> theirs;
  for (auto it = m_savedSuccessEvents.begin(); it != m_savedSuccessEvents.end();) {
    if (it->m_pNpc.Get() == npc) {
      theirs.push_back(*it);
      it = m_savedSuccessEvents.erase(it);
    } else {
      ++it;
    }
  }
  for (const F2FSuccessData& data : theirs) ProcessData(data);
}

void DialogEventQueue::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(iMsgF2FSuccessCompletion)) return;
  std::vector<F2FSuccessData> saved;
  // One completion message pays out all the records saved so far, and a second one finds only
  // those added since. Emptying the list before the loop keeps a success from being rewarded twice
  // and lets a reward lead to new records without disturbing the iteration.
  saved.swap(m_savedSuccessEvents);
  for (const F2FSuccessData& data : saved) ProcessData(data);
}

void DialogEventQueue::FireEvent(const DialogEvent& event) {
  // The NPC is looked up when the event fires, not when it is queued; if it is gone by then, the
  // event is dropped.
  NPC* npc = AsNPC(event.sentient2.Get());
  if (npc == nullptr) return;
  switch (event.eventID) {
    case kEventSuccess:
      Success(*npc);
      break;
    case kEventFailureNegotiated:
      Failure(*npc, npc->m_faceToFaceFailureNegotiatedTarget);
      break;
    case kEventFailureIntimidated:
      Failure(*npc, npc->m_faceToFaceFailureIntimidatedTarget);
      break;
    case kEventBribePaid: {
      // The score event doesn't depend on who was bribed. After it, an NPC with both properties is
      // handled as a bribe officer only.
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
        ScoreContext context(0);
        context.BuildContext(*npc, 0);
        scores->IssueScoreEvent(kBribeScoreEvent, context);
      }
      if ((npc->m_properties[0] & NPC::kPropertyBribeOfficer) != 0) {
        npc->BribeOfficerSuccess();
      } else if ((npc->m_properties[0] & NPC::kPropertyPoliceChief) != 0) {
        npc->BribePoliceChiefSuccess();
      }
      break;
    }
    case kEventDebit:
      npc->DebitPlayerAccount();
      break;
    case kEventFailedAboveSubmit:
    case kEventFailedBelowSubmit:
    case kEventStimulusSuccess: {
      namespace DM = NPCDecisionMaking;
      // The last branch catches whatever is left, so a new case label above also needs its own
      // branch here.
      const DM::Stimulus stimulus = event.eventID == kEventFailedAboveSubmit   ? DM::STIMULUS__F2F_FAILED_ABOVE_SUBMIT
                                    : event.eventID == kEventFailedBelowSubmit ? DM::STIMULUS__F2F_FAILED_BELOW_SUBMIT
                                                                               : DM::STIMULUS__F2F_SUCCESS;
      npc->m_decisionMaking.ReportStimulus(npc, stimulus, event.sentient1.Get());
      break;
    }
    default:
      break;
  }
}

// Both failure events come here and differ only in the target message that is sent.
void DialogEventQueue::Failure(NPC& npc, const PXD::CEventId& target) {
  npc.SendMsgWithSelfAsData(target);
  if (TakeConclusionMusic(npc)) PXD::SendMsg(iMsgAudioF2FFailure);
}

void DialogEventQueue::Success(NPC& npc) {
  F2FSuccessData record;
  record.m_pNpc = &npc;
  npc.SendMsgWithSelfAsData(npc.m_faceToFaceSuccessTarget);
  // The flag moves from the dialog manager into the record, so that the music can wait for
  // ProcessData. With a tutorial text that is when the completion message handed to
  // ShowTutorialText arrives.
  if (TakeConclusionMusic(npc)) record.m_bPlaySuccessMusic = 1;
  bool shown = false;
  NPCDialogManager* dialog = npc.m_pDialogManager;
  // A title id of 0 counts as having no tutorial text, and the fanfare is tried instead.
  if (dialog != nullptr && dialog->NPCDisplaysTutorialText() && dialog->GetFirstTimeTutorialTitleText() != 0) {
    String title, text;
    Qmhud::Localize(text, dialog->GetFirstTimeTutorialText());
    Qmhud::Localize(title, dialog->GetFirstTimeTutorialTitleText());
    dialog->AppendRewardsAsNecessary(text);
    if (TutorialTextManager* tutorials = Tutorials())
      tutorials->ShowTutorialText(title.c_str(), text.c_str(), kTutorialSeconds, &iMsgF2FSuccessCompletion, false);
    dialog->MarkFirstTimeTutorialTextAsSeen();
    shown = true;
  } else if (dialog != nullptr && dialog->NPCDisplaysFanfareText()) {
    String text;
    Qmhud::Localize(text, dialog->GetFanfareText());
    dialog->AppendRewardsAsNecessary(text);
    if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr())
      messages->DisplayMessage(TEXT_MESSAGE, text, kFanfareSeconds, 0, nullptr, TextMessageEntry::kNoButton, 3, 4,
                               false, false, 0, nullptr);
    // DisplayMessage is given no completion message, unlike the tutorial text, so a delayed one is
    // scheduled to release the reward.
    if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
      scheduler->SendDelayedMsgToEventHandler(iMsgF2FSuccessCompletion, this, kFanfareCompletionDelay, nullptr, 0);
    // With a fanfare the music starts at once; clearing the mark keeps ProcessData from playing it
    // a second time.
    if (record.m_bPlaySuccessMusic != 0) {
      PXD::SendMsg(iMsgAudioF2FSuccess);
      record.m_bPlaySuccessMusic = 0;
    }
    shown = true;
  }
  // Saved before the message below is sent: with nothing on screen the completion goes out
  // straight away, and HandleEvents has to find the record.
  m_savedSuccessEvents.push_back(record);
  if (!shown) PXD::CEventHandler::SendMsgToEventHandler(iMsgF2FSuccessCompletion, this);
}

void DialogEventQueue::ProcessData(const F2FSuccessData& data) {
  // The NPC may have gone between the success and its completion. The reward is then skipped, but
  // the music still plays.
  if (NPC* npc = data.m_pNpc.Get()) npc->RewardPlayerForF2FSuccess();
  if (data.m_bPlaySuccessMusic != 0) PXD::SendMsg(iMsgAudioF2FSuccess);
}

void DialogEventQueue::DisplayTutorialTextWithoutSuccess(NPC* npc) {
  NPCDialogManager* dialog = npc != nullptr ? npc->m_pDialogManager : nullptr;
  if (dialog == nullptr || !dialog->NPCDisplaysTutorialText() || dialog->GetFirstTimeTutorialTitleText() == 0) return;
  String title, text;
  Qmhud::Localize(text, dialog->GetFirstTimeTutorialText());
  Qmhud::Localize(title, dialog->GetFirstTimeTutorialTitleText());
  // Null stands where Success passes the completion message: no success was recorded, so closing
  // this text must not set off a payout.
  if (TutorialTextManager* tutorials = Tutorials())
    tutorials->ShowTutorialText(title.c_str(), text.c_str(), kTutorialSeconds, nullptr, false);
  dialog->MarkFirstTimeTutorialTextAsSeen();
}

// ---- saved state: the flag word ----

std::uint32_t DialogEventQueue::PersistableGetSize(std::uint32_t) { return sizeof m_eventFlags; }

void DialogEventQueue::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  // A null or too small buffer is left untouched. PersistableRestore reads the word back through
  // the same type, so the two have to change together or saved flags would be misread.
  if (buffer == nullptr || size < sizeof m_eventFlags) return;
  BE<std::uint32_t> word(m_eventFlags);
  std::memcpy(buffer, &word, sizeof word);
}

bool DialogEventQueue::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  if (data == nullptr || size < sizeof m_eventFlags) return true;  // no data: the flags stay
  BE<std::uint32_t> word;
  std::memcpy(&word, data, sizeof word);
  m_eventFlags = word.get();
  return true;
}

}  // namespace TULM::Modules
