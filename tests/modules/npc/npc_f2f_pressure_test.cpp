// Face-to-face pressure of writer-built characters: the category prompts,
// the zone and its respect adjustment, raising pressure and its filters,
// the zone-edge messages, the weak spot, chatter throttling, the initial
// and delayed pressure, the success multiplier and the bribes' money.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet_format.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/chatter_event.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/designer_controls/change_pressure.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/mru_manager.h"
#include "../player/player_test_support.h"
#include "bribed_streets.h"
#include "npc_world_support.h"
#include "writers/attribute_packet_writer.h"
#include "writers/bnm_writer.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;

// Counts one of the NPCs' own messages and keeps the base it carried; the
// id stays registered by its owner.
class F2FPressureListener : public PXD::CEventHandler {
 public:
  // The id is copied into the member before linking, so the destructor unlinks the same id that
  // was linked here, whatever the caller does with its own copy.
  explicit F2FPressureListener(const PXD::CEventId& id) : watched(id) { LinkMsg(watched); }
  // The link is tested first because it may already be gone by the time the listener dies.
  ~F2FPressureListener() override {
    if (IsLinked(watched)) UnLinkMsg(watched);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(watched)) return;
    ++count;
    // Some of the watched messages carry other payloads.
    if (auto* data = dynamic_cast<TULM::Framework::BasePtrMsgData*>(static_cast<PXD::IMsgData*>(msg.pData)))
      last = data->GetBase();
  }
  PXD::CEventId watched;
  int count = 0;
  // Not owned, and null until a message carrying a base has arrived. Tests compare it with the
  // sender and never look through it.
  TULM::Framework::Base* last = nullptr;
};

// A fixture that adds the money ledger and the most-recently-used lists to the world of its base.
// Tests build characters with Make, push their pressure either through the methods or by writing
// the fields, and read back flags, messages and money.
class F2FPressureNPC : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    // A failed assertion in the base SetUp only leaves that function, so the test for it here
    // keeps the rest from being built on a half-made world.
    if (HasFatalFailure()) return;
    money = std::make_unique<MoneyLedger>(0u);
    mru = std::make_unique<MRUManager>(1u);
  }
  void TearDown() override {
    // The lists and the ledger go in the reverse of the order they were made, and before the world
    // they were made in.
    mru.reset();
    money.reset();
    NPCWorld::TearDown();
  }
  // A character of the category word with the zone [lo, hi].
  NPC* Make(std::uint32_t category, float lo = 40.0f, float hi = 60.0f, ZwV3d at = {0, 0, 0}) {
    // The bounds travel through the attribute packet, so each character built here also exercises
    // the reading of its two submission commands. The callback runs only while the packet is being
    // written.
    NPC* npc = MakeNPC(at, [&](W::ChunkedPacketWriter& w) {
      w.Float(NPC::kCmdSubmissionMin, lo);
      w.Float(NPC::kCmdSubmissionMax, hi);
    });
    // The category word is written straight into the first property after the character is built.
    // It holds one bit per category, so tests can combine several with a bitwise or.
    npc->m_properties[0] = category;
    npc->SetHealth(100.0f);
    return npc;
  }
  // Reads how often an event has run from the score keeper. The test using it loads its events
  // through CountingEvents first, which gives them something to count with.
  int Issued(std::uint32_t event) const { return qmtest::TimesRun(*scores, event); }
  std::unique_ptr<MoneyLedger> money;
  std::unique_ptr<MRUManager> mru;
};

// The lookups are static and take the bare category word, so no world or character is needed.
// Persuasion and intimidation are searched separately: the same word may match an early row for
// one text and a later row for the other.
TEST(F2FCategoryPrompts, TheFirstMatchingRowGivesEachText) {
  struct Case {
    std::uint32_t word, persuasion, intimidation;
  } cases[] = {
      {0, 0, 0},                                // no prompt mask
      {0x1, 0, 0},                              // row 1: no prompts
      {0x10000, 0x8563F714, 0x8563F70E},        // category 17
      {0x20000000, 0x8563F714, 0x8563F70E},     // category 30
      {0x10000000, 0x8562F6CF, 0x8563F711},     // category 29
      {0x00080000, 0x8562F6D1, 0x8564F74F},     // persuasion row 4; intimidation has none, row 10 applies
      {0x08000000, 0xCA4C312B, 0x8564F74F},     // persuasion row 5; intimidation row 10's own mask
      {0x00040000, 0x868A38C7, 0x8564F74F},
      {0x00004000 | 0x200, 0x8563F710, 0x8563F715},  // order wins over later rows
  };
  for (const Case& c : cases) {
    // The word is streamed in hex so that a failure names the bits of the case.
    EXPECT_EQ(NPC::LookupF2FCategoryPersuasionText(c.word), c.persuasion) << std::hex << c.word;
    EXPECT_EQ(NPC::LookupF2FCategoryIntimidationText(c.word), c.intimidation) << std::hex << c.word;
  }
  // Category n becomes bit n - 1: category 17 gives 1 shifted by 16, which is 0x10000. Categories
  // outside 1 to 32 have no bit in the word and give 0, which also keeps the shift within the
  // width of the word.
  EXPECT_EQ(NPC::ConvertF2FCatToBit(0), 0u);
  EXPECT_EQ(NPC::ConvertF2FCatToBit(1), 0x1u);
  EXPECT_EQ(NPC::ConvertF2FCatToBit(32), 0x80000000u);
  EXPECT_EQ(NPC::ConvertF2FCatToBit(33), 0u);
}

TEST_F(F2FPressureNPC, TheActionPromptWithNoMaskIsNone) {
  NPC* npc = Make(0);
  EXPECT_EQ(NPC::LookupF2FCategoryActionButtonName(npc), 0u);
  // A null character is a permitted argument and gives the same answer as one without a prompt.
  EXPECT_EQ(NPC::LookupF2FCategoryActionButtonName(nullptr), 0u);
}

// Both bounds belong to the zone: 40 and 60 count as inside. Near means close below the lower
// bound, so 36 is near and 35 is not, while 40 is already in and 60.5, though close to the top, is
// not near either.
TEST_F(F2FPressureNPC, TheZoneHoldsItsBoundsAndTheNearTestLooksFromBelow) {
  NPC* npc = Make(0x10000);
  struct Case {
    float pressure;
    bool below, in, above, near;
  } cases[] = {{35.0f, true, false, false, false}, {36.0f, true, false, false, true}, {40.0f, false, true, false, false},
               {60.0f, false, true, false, false}, {60.5f, false, false, true, false}};
  for (const Case& c : cases) {
    // Writing the field directly skips the filters and edge messages of IncreasePressure, so only
    // the four predicates are tested.
    npc->m_pressure = c.pressure;
    EXPECT_EQ(npc->IsBelowSubmissionZone(), c.below) << c.pressure;
    EXPECT_EQ(npc->IsInSubmissionZone(), c.in) << c.pressure;
    EXPECT_EQ(npc->IsAboveSubmissionZone(), c.above) << c.pressure;
    EXPECT_EQ(npc->IsNearSubmissionZone(), c.near) << c.pressure;
  }
}

TEST_F(F2FPressureNPC, RespectWidensTheZoneOnlyWhenTheScoreExistsAndAPlayerIsThere) {
  NPC* npc = Make(0x10000, 40.0f, 60.0f);
  // Widening by respect (0x903E83DD) on, the respect level half of the
  // default maximum.
  LoadScores("score 0x903E83DD 1\nend\nscore respect_level 25\nend\n");
  float lo = 0, hi = 0;
  // The scores are already loaded at this point, so the unchanged bounds come from the missing
  // player alone.
  npc->GetAdjustedSubmissionZone(lo, hi);
  EXPECT_FLOAT_EQ(lo, 40.0f) << "no player";
  EXPECT_FLOAT_EQ(hi, 60.0f);
  Player* player = MakePlayer();
  npc->GetAdjustedSubmissionZone(lo, hi);
  // Half respect moves each bound of this 20 wide zone by 5, a quarter of its width: 40 becomes 35
  // and 60 becomes 65.
  EXPECT_FLOAT_EQ(lo, 35.0f);
  EXPECT_FLOAT_EQ(hi, 65.0f);
  // A wide zone is held within 0 and 100.
  npc->m_submissionThresholdMin = 10.0f;
  // The widening grows with the zone. A fixed 5 would give 5 and 95 here, whereas a quarter of the
  // 80 wide zone gives -10 and 110, which the limits turn into 0 and 100.
  npc->m_submissionThresholdMax = 90.0f;
  npc->GetAdjustedSubmissionZone(lo, hi);
  EXPECT_FLOAT_EQ(lo, 0.0f);
  EXPECT_FLOAT_EQ(hi, 100.0f);
  Destroy(player);
}

// The filters are tried one after another on a single character, and each is switched off again
// before the next, so that every refusal has one cause.
TEST_F(F2FPressureNPC, PressureIsIgnoredByFlagAmountHeightListAndTheZoneInAConversation) {
  NPC* npc = Make(0x10000);
  F2FPressureListener heard(NPC::iMsgSendStimulusHearPressure);
  npc->IncreasePressure(0.0f, true, true);
  npc->IncreasePressure(-5.0f, true, true);
  // NaN compares false with every number, so a plain test for zero or less would let it through
  // and spoil the pressure for good.
  npc->IncreasePressure(std::numeric_limits<float>::quiet_NaN(), true, true);
  EXPECT_FLOAT_EQ(npc->m_pressure, 0.0f);
  EXPECT_EQ(heard.count, 0) << "no stimulus for nothing";
  // The flags are the same as in the three silent calls, so the amount is the only difference that
  // makes this one heard.
  npc->IncreasePressure(5.0f, true, true);
  EXPECT_FLOAT_EQ(npc->m_pressure, 5.0f);
  EXPECT_FLOAT_EQ(npc->m_directPressure, 5.0f);
  EXPECT_EQ(heard.count, 1);

  npc->m_PXDflags.mFlags |= NPC::kPXDIgnorePressure;
  npc->IncreasePressure(5.0f, true, false);
  EXPECT_FLOAT_EQ(npc->m_pressure, 5.0f);
  // Cleared so that the height test below cannot pass because of this flag.
  npc->m_PXDflags.mFlags &= ~NPC::kPXDIgnorePressure;

  // 2.5 m above or below the player.
  Player* player = MakePlayer();
  // Both signs are tried because the filter works on the distance in height, not on the character
  // being higher. The pressure stays at the 5 reached before.
  for (float dy : {2.5f, -2.5f}) {
    npc->SetPosition(ZwV3d{0.0f, dy, 0.0f});
    npc->IncreasePressure(5.0f, true, false);
    EXPECT_FLOAT_EQ(npc->m_pressure, 5.0f) << dy;
  }
  // 1.5 m is within the limit, so the 5 is added to the 5 already there.
  npc->SetPosition(ZwV3d{0.0f, 1.5f, 0.0f});
  npc->IncreasePressure(5.0f, true, false);
  EXPECT_FLOAT_EQ(npc->m_pressure, 10.0f) << "within 2 m";

  // Inside the zone during a conversation.
  npc->m_pressure = 50.0f;
  // 50 lies inside the zone from 40 to 60, and it takes the conversation flag as well to stop the
  // pressure. The last step of this test shows 50 rising to 55 once the flag is off.
  npc->SetBehaviorFlag(NPC::kBehaviorInF2F, true);
  npc->IncreasePressure(5.0f, true, false);
  EXPECT_FLOAT_EQ(npc->m_pressure, 50.0f);
  // With the conversation over, the refusal that follows can come only from the list the character
  // is put on.
  npc->SetBehaviorFlag(NPC::kBehaviorInF2F, false);

  // Someone who worked with the player, unless exempt.
  mru->AddNPCToList(npc, MRULIST_WorkedWithPlayer);
  npc->IncreasePressure(5.0f, true, false);
  EXPECT_FLOAT_EQ(npc->m_pressure, 50.0f);
  // The exemption is a bit in the same word as the category, so it is added with a bitwise or and
  // the category stays.
  npc->m_properties[0] |= NPC::kF2FCatWorkedWithExempt;
  npc->IncreasePressure(5.0f, true, false);
  EXPECT_FLOAT_EQ(npc->m_pressure, 55.0f);
  Destroy(player);
}

TEST_F(F2FPressureNPC, DirectPressureIsTunedAndPressureIsHeldAt100) {
  NPC* npc = Make(0x10000);
  Player* player = MakePlayer();
  // The tuner belongs to the player's settings, so the player must exist for direct pressure to be
  // scaled: 10 x 2 = 20.
  player->m_playerSettings.m_F2FDirectPressureTuner = 2.0f;
  npc->IncreasePressure(10.0f, true, false);
  EXPECT_FLOAT_EQ(npc->m_pressure, 20.0f);
  EXPECT_FLOAT_EQ(npc->m_directPressure, 20.0f);
  // The second argument selects direct or indirect pressure. Each kind has its own running total
  // besides the shared pressure, which stands at 30 after this call.
  npc->IncreasePressure(10.0f, false, false);
  EXPECT_FLOAT_EQ(npc->m_indirectPressure, 10.0f) << "indirect pressure is not tuned";
  // Tuned, this would be 1000 on top of 30, and the sum is held at 100.
  npc->IncreasePressure(500.0f, true, false);
  EXPECT_FLOAT_EQ(npc->m_pressure, 100.0f);
  Destroy(player);
}

// The loss grows linearly through the zone. At 50, halfway from 40 to 60, half of the largest cut
// of 0.5 applies, so a push of 1 gains 0.75; at 40 and below nothing is lost.
TEST_F(F2FPressureNPC, FullRespectHalvesIndirectPressureAtTheTopOfTheZoneOnly) {
  LoadScores("score respect_level 50\nend\n");  // the default maximum
  NPC* npc = Make(0x10000, 40.0f, 60.0f);
  struct Case {
    float from, gain;
  } cases[] = {{60.0f, 0.5f}, {40.0f, 1.0f}, {50.0f, 0.75f}, {30.0f, 1.0f}};
  for (const Case& c : cases) {
    npc->m_pressure = c.from;
    npc->IncreasePressure(1.0f, false, false);
    // Adding to a float near 60 rounds in steps of about 4e-6, and the subtraction leaves that
    // error in the gain, so the comparison allows 1e-5.
    EXPECT_NEAR(npc->m_pressure - c.from, c.gain, 1e-5f) << c.from;
  }
}

// The pressure climbs through 37, 38, 43, 48, 78 and 83. Each message is expected at the first
// value in its range and not at the second, so a change that sends it on every push inside the
// range fails here.
TEST_F(F2FPressureNPC, CrossingTheZoneSendsEachEdgeMessageOncePerCrossing) {
  NPC* npc = Make(0x10000, 40.0f, 60.0f);
  F2FPressureListener nearZone(NPC::iMsgPressureNearSubmissionZone);
  F2FPressureListener inZone(NPC::iMsgPressureInSubmissionZone);
  F2FPressureListener aboveZone(NPC::iMsgPressureAboveSubmissionZone);
  NPCDialogManager* dm = npc->m_pDialogManager;
  ASSERT_NE(dm, nullptr);
  npc->IncreasePressure(37.0f, true, false);
  EXPECT_EQ(nearZone.count, 1);
  EXPECT_EQ(nearZone.last, npc);
  // This flag is what holds back the second near message: 38 is still near the zone, but the music
  // has been marked as played.
  EXPECT_NE(dm->m_dialogFlags & NPCDialogManager::kNearSubZoneMusic, 0u);
  npc->IncreasePressure(1.0f, true, false);
  EXPECT_EQ(nearZone.count, 1) << "its music was played";
  EXPECT_EQ(inZone.count, 0);
  npc->IncreasePressure(5.0f, true, false);
  EXPECT_EQ(inZone.count, 1);
  EXPECT_EQ(inZone.last, npc);
  EXPECT_NE(npc->m_flags & NPC::kFlagSubmitted, 0u) << "a category that broadcasts submitted";
  EXPECT_EQ(dm->m_dialogFlags & NPCDialogManager::kBroadcastTriggered, 0u) << "category 17 takes no broadcast";
  npc->IncreasePressure(5.0f, true, false);
  EXPECT_EQ(inZone.count, 1) << "already inside";
  npc->IncreasePressure(30.0f, true, false);
  EXPECT_EQ(aboveZone.count, 1);
  // Leaving through the top takes the submission back, so the flag follows the present state and
  // is not a record that he once gave in.
  EXPECT_EQ(npc->m_flags & NPC::kFlagSubmitted, 0u);
  npc->IncreasePressure(5.0f, true, false);
  EXPECT_EQ(aboveZone.count, 1) << "already above";
}

TEST_F(F2FPressureNPC, ACharacterWithoutAMeterFiresNoMeterMessages) {
  NPC* npc = Make(0x200, 40.0f, 60.0f);  // breakable, no meter
  F2FPressureListener inZone(NPC::iMsgPressureInSubmissionZone);
  npc->IncreasePressure(50.0f, true, false);
  // The pressure does reach the zone, so the missing message below is due to the category and not
  // to a push that fell short.
  EXPECT_TRUE(npc->IsInSubmissionZone());
  EXPECT_EQ(inZone.count, 0);
  // Submission and its broadcast do not depend on the meter: this category gets both although no
  // meter message is sent.
  EXPECT_NE(npc->m_flags & NPC::kFlagSubmitted, 0u);
  EXPECT_NE(npc->m_pDialogManager->m_dialogFlags & NPCDialogManager::kBroadcastTriggered, 0u);
  EXPECT_FLOAT_EQ(npc->m_pDialogManager->m_fF2FDialogTimer, -1.0f);
}

TEST_F(F2FPressureNPC, ThePutAndTheSqueezesMoveThePressureAndTheBounds) {
  // The zone is this narrow and this high so that one point above its lower bound, 100.5, would
  // pass the limit of 100.
  NPC* npc = Make(0x10000, 99.5f, 100.0f);
  npc->m_pressure = 20.0f;
  npc->m_initialPressure = 10.0f;
  npc->PutInSubmissionZone();
  EXPECT_FLOAT_EQ(npc->m_pressure, 100.0f) << "not 100.5";
  // The put raises the pressure by 80, from 20 to 100, and the initial pressure moves by the same
  // 80, from 10 to 90. The difference of 10 gained in the encounter therefore survives.
  EXPECT_FLOAT_EQ(npc->m_initialPressure, 90.0f) << "the gain of the encounter is kept";

  npc->m_submissionThresholdMin = 40.0f;
  npc->m_submissionThresholdMax = 60.0f;
  npc->SqueezeLowerSubmissionThreshold();
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMin, 40.0f) << "no settings";
  F2FPressureSettings settings;
  // Two ways to ask for no squeeze, an amount too small to count and an exact zero. Neither may
  // move a bound.
  settings.m_F2FSqueezeLow = 1e-8f;  // below the epsilon
  settings.m_F2FSqueezeHigh = 0.0f;
  npc->m_pF2FPressureSettings = &settings;
  // Set by hand so that the check below can show that a squeeze which moves nothing leaves the
  // submission alone.
  npc->m_flags |= NPC::kFlagSubmitted;
  npc->SqueezeLowerSubmissionThreshold();
  npc->SqueezeUpperSubmissionThreshold();
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMin, 40.0f);
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMax, 60.0f);
  EXPECT_NE(npc->m_flags & NPC::kFlagSubmitted, 0u);
  settings.m_F2FSqueezeHigh = 0.5f;
  npc->SqueezeUpperSubmissionThreshold();
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMax, 55.0f);
  // Once the upper bound has really moved, the submission is withdrawn, unlike after the empty
  // squeezes above.
  EXPECT_EQ(npc->m_flags & NPC::kFlagSubmitted, 0u);
  // The settings live on this function's stack while the character lasts until TearDown, so his
  // pointer to them must be cleared before they go.
  npc->m_pF2FPressureSettings = nullptr;
}

TEST_F(F2FPressureNPC, AWeakSpotIsFoundOnceAndWithoutReactionInTheFamilysBuilding) {
  NPC* npc = Make(0x10000);
  F2FPressureSettings settings;
  settings.m_weakSpot = WEAK_SPOT_THREATEN_GUN;
  // The spot is set up in the settings, but the character does not point to them yet, so the right
  // kind of threat finds nothing.
  npc->TestWeakSpot(WEAK_SPOT_THREATEN_GUN);
  EXPECT_EQ(npc->m_flags2 & NPC::kFlags2WeakSpotFound, 0u) << "no settings";
  npc->m_pF2FPressureSettings = &settings;
  EXPECT_EQ(npc->GetWeakSpotType(), WEAK_SPOT_THREATEN_GUN);
  npc->TestWeakSpot(WEAK_SPOT_USE_GUN);
  EXPECT_EQ(npc->m_flags2 & NPC::kFlags2WeakSpotFound, 0u) << "another kind";
  // A clock value other than zero lets the check below tell a recorded suppression time from an
  // untouched one.
  TULM::Time::g_simTimeElapsedInSec = 10.0f;
  npc->TestWeakSpot(WEAK_SPOT_THREATEN_GUN);
  EXPECT_NE(npc->m_flags2 & NPC::kFlags2WeakSpotFound, 0u);
  EXPECT_NE(npc->m_flags2 & NPC::kFlags2WeakSpotReaction, 0u);
  EXPECT_TRUE(npc->GetBehaviorFlag(NPC::kBehaviorPlayF2FAnim));
  EXPECT_FLOAT_EQ(npc->m_lastPressureChatterSuppressionRequest, 10.0f);
  // A second find does nothing.
  npc->m_flags2 &= ~NPC::kFlags2WeakSpotReaction;
  // The clock moves on so that a second find, if it were acted on, would overwrite the recorded 10
  // with 20.
  TULM::Time::g_simTimeElapsedInSec = 20.0f;
  npc->TestWeakSpot(WEAK_SPOT_THREATEN_GUN);
  EXPECT_EQ(npc->m_flags2 & NPC::kFlags2WeakSpotReaction, 0u);
  EXPECT_FLOAT_EQ(npc->m_lastPressureChatterSuppressionRequest, 10.0f);
  // A category without a testable weak spot finds none.
  NPC* other = Make(0x200);
  // He shares the settings that worked for the first character, which leaves the category as the
  // only reason for finding nothing.
  other->m_pF2FPressureSettings = &settings;
  other->TestWeakSpot(WEAK_SPOT_THREATEN_GUN);
  EXPECT_EQ(other->m_flags2 & NPC::kFlags2WeakSpotFound, 0u);
  // Both characters outlive the local settings, so both pointers are cleared.
  npc->m_pF2FPressureSettings = nullptr;
  other->m_pF2FPressureSettings = nullptr;
  // The clock is a global shared by the whole test program, so it is put back for the tests that
  // follow.
  TULM::Time::g_simTimeElapsedInSec = 0.0f;
}

// The owner of a business who gives in hands it to the player's family at
// his success multiplier, a quarter more when his weak spot was found, and
// the player is paid the new take; an owner whose building is not streamed
// in changes nothing.
TEST_F(F2FPressureNPC, AnOwnerWhoGivesInHandsOverHisBusinessAQuarterDearerForAFoundWeakSpot) {
  NeighborhoodManager hoods(1);
  BuildingManager manager(1);
  struct Case {
    bool weakSpot;
    float top;  // the multiplier of an owner not pressured at his last talk
    // The building's base take of 1000 times the top multiplier, times 1.25 when the weak spot was
    // found: 1000 x 2 x 1.25 = 2500 in the last case.
    std::uint32_t take;
  } cases[] = {{false, 1.0f, 1000}, {true, 1.0f, 1250}, {true, 2.0f, 2500}};
  std::vector<quillmoor::writers::BnmRecord> records;
  // The loop runs one past the cases on purpose: the extra record belongs to the building at the
  // end that is not streamed in.
  for (std::uint32_t i = 0; i <= std::size(cases); ++i) {
    quillmoor::writers::BnmRecord r;
    // A record and its building share only the first word of their ids, 0x71 + i. The building's
    // other words are 0, 5, 5.
    r.id = guid128_t(0x71 + i, 0, 0, 0);
    r.venue = 5 + i;
    // The family the businesses start with. The untouched building at the end must still report
    // this 2.
    r.family = 2;
    r.neighborhood = 3;
    records.push_back(r);
  }
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteBnm(records);
  ASSERT_TRUE(manager.LoadBusinessRecords(image.data(), image.size()));
  PXD::CEventId postSpawn;
  PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
  // The packets read from these bytes without owning them, so both are kept for the whole test.
  // Growing the outer vector moves the inner ones without moving their contents, so the addresses
  // given to Bind stay good.
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<Building>> buildings;
  auto place = [&](std::uint32_t id, bool streamedIn) {
    W::ChunkedPacketWriter w("Building");
    // Command 19 carries the 1000 from which the expected takes are reckoned.
    w.InstanceId(guid128_t(id, 0, 5, 5)).Section("Building").Word(19, 1000);
    bytes.push_back(w.Finish());
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    // An expectation and not an assertion, since a fatal assertion cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(packets.back()->Bind(bytes.back().data(), bytes.back().size()));
    auto* b = static_cast<Building*>(Building::MakeNew(*packets.back()));
    b->HandleAttributes(*packets.back());
    buildings.emplace_back(b);
    // Only the post-spawn message brings a building among the streamed-in ones. Without it the
    // building exists but an owner's success does not reach it.
    if (streamedIn) {
      PXD::CMsg msg(postSpawn);
      b->HandleEvents(msg);
    }
    return b;
  };
  F2FPressureSettings settings;
  std::int32_t cash = money->GetMoney();
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Building* building = place(0x71 + i, true);
    NPC* owner = Make(0x10000);
    settings.m_F2FMaxRewardMultiplier = c.top;
    owner->m_pF2FPressureSettings = &settings;
    // The owner finds his business through this id, so it must equal the building's full id and
    // not the record's.
    owner->m_buildingGUID = guid128_t(0x71 + i, 0, 5, 5);
    if (c.weakSpot) owner->m_flags2 |= NPC::kFlags2WeakSpotFound;
    owner->ExtortBusinessSuccess();
    EXPECT_EQ(building->GetControllingFamily(), FAMILY_TYPE_VANTORRE) << i;
    EXPECT_EQ(building->m_LedgerItem.m_amount, c.take) << i;
    // The payment is measured against the balance before this case, since the ledger keeps adding
    // up over the loop.
    EXPECT_EQ(money->GetMoney() - cash, static_cast<std::int32_t>(c.take)) << i;
    cash = money->GetMoney();
    owner->m_pF2FPressureSettings = nullptr;
  }
  // The last record's building exists but never joined the streamed-in ones.
  const std::uint32_t last = 0x71 + static_cast<std::uint32_t>(std::size(cases));
  Building* away = place(last, false);
  NPC* owner = Make(0x10000);
  owner->m_buildingGUID = guid128_t(last, 0, 5, 5);
  // The weak spot is marked as found so that even the best outcome is shown to change neither
  // family nor money.
  owner->m_flags2 |= NPC::kFlags2WeakSpotFound;
  owner->ExtortBusinessSuccess();
  EXPECT_EQ(static_cast<std::uint32_t>(away->GetControllingFamily()), 2u);
  EXPECT_EQ(money->GetMoney(), cash);
  // The buildings are destroyed while the message id is still registered, and before the managers
  // leave scope.
  buildings.clear();
  PXD::CEventHandler::UnRegisterMsg(postSpawn);
}

TEST_F(F2FPressureNPC, PressureChatterComesBackExactlyFiveSecondsAfterASuppression) {
  NPC* npc = Make(0x10000);
  // The clock stands at 0 here, so an unset request must not be taken for one made at time 0,
  // which would silence him until 5.
  EXPECT_TRUE(npc->CanPlayPressureChatter()) << "never suppressed";
  EXPECT_FALSE(Make(0x200)->CanPlayPressureChatter()) << "a category without pressure chatter";
  TULM::Time::g_simTimeElapsedInSec = 3.0f;
  npc->SuppressPressureChatterTemporarily();
  // Suppressed at 3, he is silent until 3 + 5 = 8. The values on either side of that show that the
  // limit itself already counts as over.
  TULM::Time::g_simTimeElapsedInSec = 7.999f;
  EXPECT_FALSE(npc->CanPlayPressureChatter());
  TULM::Time::g_simTimeElapsedInSec = 8.0f;
  EXPECT_TRUE(npc->CanPlayPressureChatter());
  TULM::Time::g_simTimeElapsedInSec = 0.0f;
}

TEST_F(F2FPressureNPC, InitialPressureNeedsAPlayerAndStartsAtMostInTheZonesBottom) {
  NPC* npc = Make(0x10000, 40.0f, 60.0f);
  npc->m_pressure = 30.0f;
  // The old 30 is replaced and not kept: without a player the start is zero even when full
  // pressure is asked for.
  npc->InitializePressure(true);
  EXPECT_FLOAT_EQ(npc->m_pressure, 0.0f) << "without a player, not 100";
  LoadScores("score respect_level 10\nend\n");
  Player* player = MakePlayer();
  npc->InitializePressure(false);
  // 10 levels of respect x 1.2 = 12.
  EXPECT_FLOAT_EQ(npc->m_initialPressure, 12.0f) << "1.2 per level of respect";
  npc->InitializePressure(true);
  // The zone is 20 wide, so its bottom 1 % ends at 40 + 0.2 = 40.2. The start is capped there so
  // that the encounter begins only just inside.
  EXPECT_FLOAT_EQ(npc->m_pressure, 40.2f) << "100 capped at the bottom 1 % of the zone";
  Destroy(player);
}

TEST_F(F2FPressureNPC, DelayedPressureFollowsAtTenPerSecondOnlyWhilePressured) {
  NPC* npc = Make(0x10000);
  npc->m_pressure = 0.0f;
  npc->m_delayedPressure = 30.0f;
  // With no pressure the delayed value stays where it is and does not sink towards zero.
  npc->UpdateDelayedPressure(1.0f);
  EXPECT_FLOAT_EQ(npc->m_delayedPressure, 30.0f) << "not pressured";
  npc->m_pressure = 50.0f;
  // Half a second at 10 per second adds 5. The ten seconds further down would add 100, but the
  // value stops at the real pressure.
  npc->UpdateDelayedPressure(0.5f);
  EXPECT_FLOAT_EQ(npc->m_delayedPressure, 35.0f);
  npc->UpdateDelayedPressure(10.0f);
  EXPECT_FLOAT_EQ(npc->m_delayedPressure, 50.0f) << "no overshoot";
}

// The argument chooses the source: true reads the pressure of now, false the one stored by the
// last conversation. Halfway through the zone the default range from 1 to 2 gives 1 + 0.5 x 1 =
// 1.5.
TEST_F(F2FPressureNPC, TheSuccessMultiplierRunsFromBaseToTopThroughTheZone) {
  NPC* npc = Make(0x10000, 40.0f, 60.0f);
  EXPECT_FLOAT_EQ(npc->GetF2FSuccessMultiplier(true), 2.0f) << "never pressured: the maximum";
  EXPECT_FLOAT_EQ(npc->GetF2FSuccessMultiplier(false), 2.0f);
  npc->m_pressure = 50.0f;
  EXPECT_FLOAT_EQ(npc->GetF2FSuccessMultiplier(true), 1.5f);
  F2FPressureSettings settings;
  settings.m_F2FMaxRewardMultiplier = 3.0f;
  settings.m_F2FBaseRewardMultiplier = 1.0f;
  npc->m_pF2FPressureSettings = &settings;
  // The same halfway point over the settings' range from 1 to 3 gives 1 + 0.5 x 2 = 2.
  EXPECT_FLOAT_EQ(npc->GetF2FSuccessMultiplier(true), 2.0f);
  // The last conversation's pressure.
  npc->m_pDialogManager->InitializeF2F();
  // Raised after the conversation stored 50, so the two sources now differ: the stored 50 still
  // gives 2 and the present 60, the top of the zone, gives 3.
  npc->m_pressure = 60.0f;
  EXPECT_FLOAT_EQ(npc->GetF2FSuccessMultiplier(false), 2.0f);
  EXPECT_FLOAT_EQ(npc->GetF2FSuccessMultiplier(true), 3.0f);
  npc->m_pF2FPressureSettings = nullptr;
}

TEST_F(F2FPressureNPC, TheSuccessMultiplierScoreReadsTheContextCharactersLastConversation) {
  NPC* npc = Make(0x10000, 40.0f, 60.0f);
  float value = 0.0f;
  ScoreContext none(0);
  EXPECT_TRUE(scores->ModifyScoreOrExternal(value, 0x1722F6A0, none, MODIFY_OPCODE_GET, 0, 0));
  // Without a character in the context the query still succeeds and answers with the neutral
  // factor.
  EXPECT_FLOAT_EQ(value, 1.0f) << "no character";
  ScoreContext context(0);
  context.BuildContext(*npc, 0);
  ASSERT_EQ(context.GetNPC(), npc);
  npc->m_pressure = 55.0f;
  // Stores the 55 as the conversation's pressure, so this call must come before the field is
  // changed again. (55 - 40) / 20 = 0.75, hence 1.75.
  npc->m_pDialogManager->InitializeF2F();
  npc->m_pressure = 20.0f;  // the current pressure is not what counts
  EXPECT_TRUE(scores->ModifyScoreOrExternal(value, 0x1722F6A0, context, MODIFY_OPCODE_GET, 0, 0));
  EXPECT_FLOAT_EQ(value, 1.75f);
  EXPECT_FALSE(scores->ModifyScoreOrExternal(value, 0x1722F6A0, context, MODIFY_OPCODE_SET, 0, 0)) << "read only";
}

// The order of the steps decides the result: the floor comes first, then the tuner, then rounding
// down to a multiple of 5. For the mob war, 0 is raised to 500 and 500 x 1.1 = 550; flooring after
// tuning would give 500.
TEST_F(F2FPressureNPC, BribeAmountsAreTunedFlooredAndRoundedToFives) {
  Player* player = MakePlayer();
  player->m_playerSettings.m_copBribeTuner = 1.5f;
  player->m_playerSettings.m_chiefBribeTuner = 2.0f;
  player->m_playerSettings.m_fbiBribeTuner = 1.1f;
  struct Case {
    std::uint32_t category, needed, amount;
  } cases[] = {
      {0x800, 101, 150},     // 151.5 rounded down
      {0x80000, 103, 205},   // 206
      {0x200, 103, 100},     // untuned
      {0x400, 0, 550},       // mob war: never below 500 before tuning
      {0x10000000, 77, 75},  // detective: the amount needed
  };
  for (const Case& c : cases) {
    NPC* npc = Make(c.category);
    npc->m_bribeAmountNeeded = c.needed;
    EXPECT_EQ(npc->GetBribeAmount(false), c.amount) << std::hex << c.category;
  }
  // The mob-war amount is locked once offered.
  NPC* agent = Make(0x400);
  // Passing true makes the offer and fixes its amount. A changed tuner then moves only the amount
  // asked for with false, where 500 x 2 = 1000.
  EXPECT_EQ(agent->GetBribeAmount(true), 550u);
  player->m_playerSettings.m_fbiBribeTuner = 2.0f;
  EXPECT_EQ(agent->GetBribeAmount(true), 550u);
  EXPECT_EQ(agent->GetBribeAmount(false), 1000u);
  Destroy(player);
}

TEST_F(F2FPressureNPC, ADebitTakesAtMostThePlayersMoney) {
  Player* player = MakePlayer();
  NPC* officer = Make(0x800);
  officer->m_bribeAmountNeeded = 500;
  money->AddMoney(120);
  officer->DebitPlayerAccount();
  // The bribe is 500 but only 120 is there, so 120 is taken.
  EXPECT_EQ(money->GetMoney(), 0) << "never a negative balance";
  money->AddMoney(1000);
  officer->DebitPlayerAccount();
  // The full 500 is taken this time and nothing extra for the 380 missing before, so a shortfall
  // is not carried over as a debt.
  EXPECT_EQ(money->GetMoney(), 500);
  Destroy(player);
}

TEST_F(F2FPressureNPC, BribesAreScoredAndAnOfficersRewardGivesNothing) {
  // The four counters must be loaded before the first bribe, since the checks below read them as
  // totals from the start of the test.
  LoadScores(qmtest::CountingEvents({0x049A4733, 0xEFF2C39E, 0x200F56E2, 0x40068D92}));
  Player* player = MakePlayer();
  // The detective's event has no context of its own: the player's deeds.
  scores->SetOwner(player);
  F2FPressureListener bribed(NPC::iMsgPoliceBribed);
  NPC* officer = Make(0x800);
  officer->BribeOfficerSuccess();
  EXPECT_EQ(Issued(0x049A4733), 1);
  EXPECT_EQ(bribed.count, 1);
  officer->RewardPlayerForF2FSuccess();
  EXPECT_EQ(Issued(0xEFF2C39E), 0) << "the officer's bit bars the reward";
  NPC* chief = Make(0x80000);
  chief->BribePoliceChiefSuccess();
  EXPECT_EQ(Issued(0x200F56E2), 1);
  // The listener counts both kinds of bribe, so this 2 is the officer's and the chief's together.
  EXPECT_EQ(bribed.count, 2);
  NPC* detective = Make(0x10000000);
  detective->RewardPlayerForF2FSuccess();
  EXPECT_EQ(Issued(0xEFF2C39E), 1);
  // The detective's success issues two events, the common reward and this one.
  EXPECT_EQ(Issued(0x40068D92), 1) << "the detective's own event";
  Destroy(player);
}

// An officer's bribe buys his neighbourhood: he and every other officer
// standing in it are bribed until it ends; a civilian, an officer the
// designer keeps honest and one outside the streets are not.
TEST_F(F2FPressureNPC, AnOfficersBribeBuysTheStreetsHeStandsIn) {
  npctest::BribedStreets streets;
  // The second bit gives the officer a meter, so that its disappearance after the bribe can be
  // seen.
  NPC* officer = Make(0x800 | 0x10000);  // an officer who shows the meter
  officer->m_familyType = FAMILY_TYPE_LAW;
  officer->m_properties[1] = 1;
  EXPECT_FALSE(officer->IsBribed()) << "before the bribe";
  EXPECT_TRUE(officer->ShouldDisplayPressureMeter());
  officer->BribeOfficerSuccess();
  EXPECT_TRUE(officer->IsBribed());
  EXPECT_FALSE(officer->ShouldDisplayPressureMeter()) << "a bribed officer shows no meter";
  struct Case {
    const char* what;
    FamilyType family;
    std::uint32_t designerFlags;
    ZwV3d at;
    bool bribed;
  } cases[] = {
      {"another officer in the streets", FAMILY_TYPE_LAW, 0, {20, 0, -30}, true},
      {"a civilian", FAMILY_TYPE_INNOCENT, 0, {20, 0, -30}, false},
      {"an officer who cannot be bribed", FAMILY_TYPE_LAW, NPC::kPXDCannotBeBribed, {20, 0, -30}, false},
      {"an officer outside the streets", FAMILY_TYPE_LAW, 0, {600, 0, 0}, false},
  };
  // These characters are made after the bribe was paid and two of the checks' conditions are set
  // later still, so being bribed must be worked out from place, family and flags when asked, not
  // handed out at the moment of the bribe.
  for (const Case& c : cases) {
    NPC* other = Make(0x800, 40.0f, 60.0f, c.at);
    // All four have the officer's category bit; the civilian differs by his family alone.
    other->m_familyType = c.family;
    other->m_PXDflags.mFlags |= c.designerFlags;
    EXPECT_EQ(other->IsBribed(), c.bribed) << c.what;
  }
  // Ending the bribe for the place also ends it for the officer who took the money, so he keeps no
  // mark of his own.
  NeighborhoodManager::GetSingletonPtr()->InvalidateBribedState(*officer);
  EXPECT_FALSE(officer->IsBribed()) << "the bribe ended where he stands";
}

TEST_F(F2FPressureNPC, ChangePressureSetsTheZoneAndPressureOfItsCharacterOnItsMessage) {
  NPC* npc = Make(0x10000, 10.0f, 20.0f);
  W::ChunkedPacketWriter w("ChangePressure");
  w.Section("ChangePressure");
  w.Text(ChangePressure::kCmdMessage, "f2f_test_change_pressure");
  w.Guid(ChangePressure::kCmdTargetNPC, npc->GetInstanceId());
  // The upper bound is left out of the section to show its default, and all values differ from the
  // character's 10 and 20 so that every change is visible.
  w.Float(ChangePressure::kCmdSubMin, 30.0f);
  w.Float(ChangePressure::kCmdPressure, 120.0f);
  std::vector<std::uint8_t> bytes = w.Finish();
  const PXD::CAttributePacket& packet = Bind(bytes);
  auto change = std::unique_ptr<ChangePressure>(static_cast<ChangePressure*>(ChangePressure::MakeNew(packet)));
  change->HandleAttributes(packet);
  EXPECT_FLOAT_EQ(change->m_subMax, 60.0f) << "the default";
  ASSERT_FALSE(change->m_targetName.IsNull());
  PXD::SendMsg(change->m_targetName);
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMin, 30.0f);
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMax, 60.0f);
  // The 120 from the section is held at 100, and the initial pressure gets the held value too.
  EXPECT_FLOAT_EQ(npc->m_pressure, 100.0f);
  EXPECT_FLOAT_EQ(npc->m_initialPressure, 100.0f);
  // Its character gone, the message changes nothing.
  const PXD::CEventId id = change->m_targetName;
  // The id was copied beforehand, and the change object outlives its character. The message after
  // this must find the target gone instead of reaching into freed memory.
  delete npc;
  PXD::SendMsg(id);
  change.reset();
}

}  // namespace
