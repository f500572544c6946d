// The dialog event queue over a player and two NPCs: firing for one
// character leaves the other's events, an event whose character is gone is
// dropped, outcomes in their order (failures with the conclusion music,
// bribes, debits, stimuli), successes rewarded at once, after their
// tutorial text closes or 4.5 s after their fanfare text with the music at
// once, and the saved flag word.
#include "modules/dialog/dialog_event_queue.h"

#include <gtest/gtest.h>

#include "modules/hud/one_time_text_manager.h"

#include <memory>
#include <vector>

#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Framework::EventScheduler;

// Simulated time in milliseconds, shared by the scheduler and the tests. SetSimClock takes a plain
// function pointer, so the value Clock returns has to live outside the fixture. SetUp puts it back
// to 1000 for each test.
std::uint32_t g_now = 0;
std::uint32_t Clock() { return g_now; }

// Counts one message.
class Counter : public PXD::CEventHandler {
 public:
  // Linking lasts exactly as long as the object, so a Counter must be destroyed while the id it
  // was given still exists.
  explicit Counter(PXD::CEventId& id) : m_id(id) { LinkMsg(m_id); }
  ~Counter() override { UnLinkMsg(m_id); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  // A reference into the object that owns the id, here the queue, not a copy of it.
  PXD::CEventId& m_id;
  int count = 0;
};

class DialogEvents : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    // The tick ids are registered before anything links them: closing them
    // under a live link would leave it behind under an id a later test reuses.
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    PlayerWorld::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the rest would run on a half-built world.
    if (HasFatalFailure()) return;
    EventScheduler::SetSimClock(&Clock);
    g_now = 1000;
    scheduler = std::make_unique<EventScheduler>(64, 1);
    hud = std::make_unique<Qmhud>();
    messages = std::make_unique<TextMessageManager>(nullptr);
    queue = std::make_unique<DialogEventQueue>(1u);
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    for (auto& npc : npcs) {
      npc = std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
      dialogs.push_back(std::make_unique<NPCDialogManager>(npc.get()));
      // The NPC gets a raw pointer while the fixture's dialogs vector keeps ownership. TearDown
      // therefore destroys the NPCs before it clears that vector.
      npc->m_pDialogManager = dialogs.back().get();
    }
    // The level's stimulus table: the three face-to-face outcomes last 5 s.
    stimulusData = std::make_unique<NPCDecisionMaking::NPCDM_DataManager>();
    W::ChunkedPacketWriter table("NPCDM_StimulusInfo");
    table.Section("NPCDM_StimulusInfo");
    // Each stimulus has an 8-byte row starting with its duration, so stimulus 15 is written at
    // offset 120, 16 at 128 and 17 at 136.
    for (std::uint32_t s : {15u, 16u, 17u}) table.Float(8 * s, 5.0f);
    const PXD::CAttributePacket& rows = Bind(table.Finish());
    stimuli = std::make_unique<NPCDecisionMaking::NPCDM_StimulusInfo>(rows);
    stimuli->HandleAttributes(rows);
    // Both counters link to ids that are members of the queue, so they can only be made once the
    // queue exists.
    music = std::make_unique<Counter>(queue->iMsgAudioF2FSuccess);
    failureMusic = std::make_unique<Counter>(queue->iMsgAudioF2FFailure);
  }
  // The order matters: the counters go before the queue whose ids they hold, the NPCs before their
  // dialogue managers, and the scheduler before its clock is removed. The logic messages close
  // last, when the objects linked to them are gone.
  void TearDown() override {
    music.reset();
    failureMusic.reset();
    stimuli.reset();
    stimulusData.reset();
    for (auto& npc : npcs) npc.reset();
    dialogs.clear();
    queue.reset();
    messages.reset();
    hud.reset();
    scheduler.reset();
    EventScheduler::SetSimClock(nullptr);
    PlayerWorld::TearDown();
    PXD::MainLoop::Logic::Close();
  }

  // Only puts the event in the queue, with the player as first party and the NPC as second.
  // Nothing happens to the character until a test calls FireAllQueuedEvents or FireEventsForNPC.
  void Queue(std::uint32_t id, NPC* npc) {
    DialogEvent e;
    e.eventID = id;
    e.sentient1 = player;
    e.sentient2 = npc;
    queue->QueueEvent(e);
  }
  // Time moves in steps of 100 ms, and the clock is advanced before the tick is sent so that
  // handlers see the new time. A length that is not a multiple of 100 rounds up: Run(250) advances
  // 300 ms.
  void Run(std::uint32_t ms) {
    for (std::uint32_t t = 0; t < ms; t += 100) {
      g_now += 100;
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }

  // The stimuli an NPC's decision making holds, in order.
  static std::vector<NPCDecisionMaking::Stimulus> Heard(const NPC& npc) {
    std::vector<NPCDecisionMaking::Stimulus> heard;
    // The size member, not the extent of the list, says how many entries are in use.
    for (int i = 0; i < npc.m_decisionMaking.m_stimulusListSize; ++i)
      heard.push_back(npc.m_decisionMaking.m_stimulusList[i].stimulusID);
    return heard;
  }

  std::unique_ptr<NPCDecisionMaking::NPCDM_DataManager> stimulusData;
  std::unique_ptr<NPCDecisionMaking::NPCDM_StimulusInfo> stimuli;
  std::unique_ptr<EventScheduler> scheduler;
  std::unique_ptr<Qmhud> hud;
  std::unique_ptr<TextMessageManager> messages;
  std::unique_ptr<DialogEventQueue> queue;
  Player* player = nullptr;
  std::unique_ptr<NPC> npcs[2];
  std::vector<std::unique_ptr<NPCDialogManager>> dialogs;
  std::unique_ptr<Counter> music, failureMusic;
};

TEST_F(DialogEvents, FiringForOneCharacterLeavesTheOthersEvents) {
  NPC& a = *npcs[0];
  NPC& b = *npcs[1];
  // The events are interleaved as a, b, a, so firing for a has to step over b's event in the
  // middle and still keep a's two in order.
  Queue(DialogEventQueue::kEventFailedAboveSubmit, &a);
  Queue(DialogEventQueue::kEventDebit, &b);
  Queue(DialogEventQueue::kEventStimulusSuccess, &a);
  queue->FireEventsForNPC(&a, false);
  EXPECT_EQ(Heard(a), (std::vector<NPCDecisionMaking::Stimulus>{NPCDecisionMaking::STIMULUS__F2F_FAILED_ABOVE_SUBMIT,
                                                                 NPCDecisionMaking::STIMULUS__F2F_SUCCESS}));
  EXPECT_EQ(a.m_decisionMaking.m_stimulusList[0].EOITarget.GetBasePtr(), player) << "the player is the source";
  EXPECT_TRUE(Heard(b).empty());
  EXPECT_EQ(b.m_payouts.debit, 0);
  // Three were queued and a's two have fired, which leaves b's debit.
  EXPECT_EQ(queue->m_events.Size(), 1);
  queue->FireAllQueuedEvents();
  EXPECT_EQ(b.m_payouts.debit, 1);
  EXPECT_TRUE(queue->m_events.IsEmpty());
}

TEST_F(DialogEvents, AnEventWhoseCharacterIsGoneIsDropped) {
  Queue(DialogEventQueue::kEventDebit, npcs[0].get());
  Queue(DialogEventQueue::kEventFailedBelowSubmit, npcs[1].get());
  // The queued debit still refers to this NPC when it is destroyed. The event for the second NPC
  // sits behind it and must still be delivered.
  npcs[0].reset();
  queue->FireAllQueuedEvents();
  EXPECT_EQ(Heard(*npcs[1]), (std::vector<NPCDecisionMaking::Stimulus>{NPCDecisionMaking::STIMULUS__F2F_FAILED_BELOW_SUBMIT}));
  EXPECT_TRUE(queue->m_events.IsEmpty());
}

TEST_F(DialogEvents, FailuresAndBribesActOnTheCharacter) {
  NPC& a = *npcs[0];
  a.m_pDialogManager->SetShouldPlayConclusionMusic(true);
  Queue(DialogEventQueue::kEventFailureNegotiated, &a);
  Queue(DialogEventQueue::kEventFailureIntimidated, &a);
  queue->FireAllQueuedEvents();
  // Two failures fire but the flag was set once: the first plays the music and clears the flag, so
  // the second finds nothing owed.
  EXPECT_EQ(failureMusic->count, 1) << "the conclusion music once";
  EXPECT_EQ(a.m_pDialogManager->m_dialogFlags & NPCDialogManager::kConclusionMusic, 0u);

  struct Case {
    std::uint32_t properties;
    int officer, chief;
  };
  // The officer property is decided first: with both bits set only the officer's bribe is counted,
  // and with neither bit nothing is.
  const Case bribes[] = {{NPC::kPropertyBribeOfficer, 1, 0},
                         {NPC::kPropertyPoliceChief, 0, 1},
                         {NPC::kPropertyBribeOfficer | NPC::kPropertyPoliceChief, 1, 0},
                         {0, 0, 0}};
  for (const Case& c : bribes) {
    NPC& b = *npcs[1];
    // Cleared on each pass so that the counts come from this case's single event.
    b.m_payouts = {};
    b.m_properties[0] = c.properties;
    Queue(DialogEventQueue::kEventBribePaid, &b);
    queue->FireAllQueuedEvents();
    EXPECT_EQ(b.m_payouts.bribeOfficer, c.officer) << std::hex << c.properties;
    EXPECT_EQ(b.m_payouts.bribePoliceChief, c.chief) << std::hex << c.properties;
  }
}

TEST_F(DialogEvents, ASuccessIsRewardedAfterItsText) {
  NPC& a = *npcs[0];
  // Neither text: rewarded at once, with the music it owes.
  a.m_pDialogManager->SetShouldPlayConclusionMusic(true);
  Queue(DialogEventQueue::kEventSuccess, &a);
  queue->FireAllQueuedEvents();
  EXPECT_EQ(a.m_payouts.reward, 1);
  EXPECT_EQ(music->count, 1);
  EXPECT_TRUE(queue->m_savedSuccessEvents.empty());

  // A first-time tutorial text: the reward when the text closes.
  a.m_payouts = {};
  OneTimeTextManager texts(1u);
  a.m_pDialogManager->SetUpFirstTimeTutorialText();
  a.m_properties[0] = 0x00080000;  // a police chief: his category's tutorial
  // A precondition for the rest of the test: without a tutorial title the success would not take
  // the path that waits for the text.
  ASSERT_EQ(a.m_pDialogManager->GetFirstTimeTutorialTitleText(), 0xB182F490u);
  Queue(DialogEventQueue::kEventSuccess, &a);
  queue->FireAllQueuedEvents();
  EXPECT_EQ(a.m_payouts.reward, 0);
  EXPECT_NE(hud->m_tutorialTextManager.GetState(), HIDDEN) << "the tutorial text shows";
  EXPECT_EQ(a.m_pDialogManager->GetFirstTimeTutorialTitleText(), 0u) << "seen";
  // The success is parked here with the reward still unpaid until the completion message arrives.
  ASSERT_EQ(queue->m_savedSuccessEvents.size(), 1u);
  // Sent by hand, so no text has to be closed for real. The handler pays the reward and empties
  // the saved list.
  PXD::SendMsg(queue->iMsgF2FSuccessCompletion);  // what the text sends as it closes
  EXPECT_EQ(a.m_payouts.reward, 1);
  EXPECT_TRUE(queue->m_savedSuccessEvents.empty());
}

TEST_F(DialogEvents, AFanfareSuccessPlaysItsMusicAtOnceAndRewards4Point5SecondsLater) {
  NPC& a = *npcs[0];
  a.m_properties[0] = 0x18000000;  // two categories: no tutorial row, a fanfare
  a.m_pDialogManager->SetShouldPlayConclusionMusic(true);
  Queue(DialogEventQueue::kEventSuccess, &a);
  queue->FireAllQueuedEvents();
  EXPECT_EQ(music->count, 1) << "with the text";
  EXPECT_EQ(messages->GetQueueSize(), 1);
  // The text shows for 4.0 s, which is shorter than the 4.5 s wait for the reward.
  EXPECT_EQ(messages->GetQueued(0).m_DisplayTimeLeft, 4.0f);
  // The two runs bracket the delay: 4400 ms is still short of 4500, and the further 200 ms brings
  // the total to 4600.
  Run(4400);
  EXPECT_EQ(a.m_payouts.reward, 0);
  Run(200);
  EXPECT_EQ(a.m_payouts.reward, 1);
  EXPECT_EQ(music->count, 1) << "owed no more";

  // Flushed early by the character's own dialogue manager.
  Queue(DialogEventQueue::kEventSuccess, &a);
  queue->FireAllQueuedEvents();
  // Passing true also completes saved successes, but only those of the given character, so a's
  // stays parked.
  queue->FireEventsForNPC(npcs[1].get(), true);
  EXPECT_EQ(a.m_payouts.reward, 1) << "another character's flush";
  queue->FireEventsForNPC(&a, true);
  EXPECT_EQ(a.m_payouts.reward, 2);
  EXPECT_TRUE(queue->m_savedSuccessEvents.empty());
  // Flushing does not stop the completion already scheduled for this success. It comes due within
  // these 5 s and must not pay a second time.
  Run(5000);
  EXPECT_EQ(a.m_payouts.reward, 2) << "the late completion finds nothing saved";
}

TEST_F(DialogEvents, ASuccessWhoseCharacterIsGoneStillPaysTheMusic) {
  NPC& a = *npcs[0];
  a.m_properties[0] = 0x18000000;  // two categories: no tutorial row, a fanfare
  Queue(DialogEventQueue::kEventSuccess, &a);
  queue->FireAllQueuedEvents();
  ASSERT_EQ(queue->m_savedSuccessEvents.size(), 1u);
  // Set directly on the saved entry, because music owed through the dialogue manager is played as
  // soon as the fanfare text starts and would leave nothing to pay later.
  queue->m_savedSuccessEvents[0].m_bPlaySuccessMusic = 1;
  // Destroyed while its success is still parked, so at completion there is no one to reward but
  // the music is still due.
  npcs[0].reset();
  Run(5000);
  EXPECT_EQ(music->count, 1);
  EXPECT_TRUE(queue->m_savedSuccessEvents.empty());
}

TEST_F(DialogEvents, TheFlagWordSurvivesSaveAndLoad) {
  EXPECT_EQ(queue->PersistableGetSize(DialogEventQueue::kPersistKey), 4u);
  queue->m_eventFlags = 0x12345678;
  std::uint8_t saved[4] = {};
  queue->PersistableStore(DialogEventQueue::kPersistKey, saved, sizeof saved);
  // The word is stored with its highest byte first: 0x12345678 becomes 12 34 56 78.
  EXPECT_EQ(saved[0], 0x12);
  EXPECT_EQ(saved[3], 0x78);
  PXD::CEventId done;
  // Cleared so that the value checked next can only have come from the saved bytes.
  queue->m_eventFlags = 0;
  EXPECT_TRUE(queue->PersistableRestore(DialogEventQueue::kPersistKey, saved, sizeof saved, done));
  EXPECT_EQ(queue->m_eventFlags, 0x12345678u);
  // A restore without data still reports success.
  EXPECT_TRUE(queue->PersistableRestore(DialogEventQueue::kPersistKey, nullptr, 0, done));
  EXPECT_EQ(queue->m_eventFlags, 0x12345678u) << "no data leaves the flags";
}

}  // namespace
