// Interesting objects: their attributes, availability with one user and the
// wait between usages, users dropped beyond the radius, the facing and
// kind checks, the motive changes, enabling, and the advertisement cycle
// with a filter that names nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "../npc_world_support.h"
#include "engine/core/random.h"
#include "framework/core/event_handler.h"
#include "framework/core/msg.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/decision_making/npcdm_interesting_object_advertisement_filter.h"

namespace {

using TULM::Modules::NPC;
using TULM::Modules::NPCDecisionMaking::NPCDM_InterestingObject;
using IO = NPCDM_InterestingObject;
namespace W = quillmoor::writers;

// Counts the advertisements broadcast to everyone.
class InterestingObjectListener : public PXD::CEventHandler {
 public:
  // The id must be obtained from the event's name before the link can use it. The destructor takes
  // both back in reverse order, the link first.
  InterestingObjectListener() {
    TULM::Modules::NPCDecisionMaking::RegisterInterestingObjectAdvertisementEvent();
    PXD::CEventHandler::RegisterMsg(id, "iMsgInterestingObjectAdvertisementEvent");
    LinkMsg(id);
  }
  ~InterestingObjectListener() override {
    if (IsLinked(id)) UnLinkMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(id)) ++heard;
  }
  PXD::CEventId id;
  int heard = 0;
};

class InterestingObjects : public npctest::NPCWorld {
 protected:
  // A glance draws its duration from the engine's generator.
  void RegisterPlugins() override {
    NPCWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    NPCWorld::SetUp();
    // Times in these tests are absolute simulation milliseconds counted from this 1000; AdvanceTo
    // sets the clock and runs nothing by itself.
    TULM::Time::g_simTimeElapsedMSec = 1000;
  }
  void TearDown() override {
    // Objects go before the world, so that they leave while the NPCs and the simulation they refer
    // to still exist.
    objects.clear();
    NPCWorld::TearDown();
  }
  // Builds an object from a packet. The instance id counts up with the objects already made, so
  // each has its own within a test. The matrix is the identity with the position in its last row.
  // fill adds attributes to the object's own section; without it the defaults apply.
  IO* Object(ZwV3d at, const std::function<void(W::ChunkedPacketWriter&)>& fill = {}) {
    W::ChunkedPacketWriter w("NPCDM_InterestingObject");
    w.InstanceId(TULM::Common::guid128_t(0x1D0, 0, 0, static_cast<std::uint32_t>(objects.size() + 1)));
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("NPCDM_InterestingObject");
    if (fill) fill(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    objects.push_back(std::make_unique<IO>(packet));
    objects.back()->HandleAttributes(packet);
    return objects.back().get();
  }
  // An NPC that wants the object.
  NPC* User(IO* o, ZwV3d at) {
    NPC* n = MakeNPC(at);
    // The target matters: UpdateUsers drops a user whose target is not this object, so a user made
    // without one would not last.
    n->m_decisionMaking.m_EOITarget.SetTarget(o);
    return n;
  }
  void AdvanceTo(std::uint32_t ms) { TULM::Time::g_simTimeElapsedMSec = ms; }
  std::vector<std::unique_ptr<IO>> objects;
};

TEST_F(InterestingObjects, AttributesAreReadWithTheirUnitsAndMoreThanFourUsersAreLimited) {
  IO* o = Object({1.0f, 2.0f, 3.0f}, [](W::ChunkedPacketWriter& w) {
    // Nine users are asked for, above the limit. The count is cut to kMaxUsers and one report is
    // recorded.
    w.Word(0, 9);
    w.Float(2, 3.0f);
    w.Float(4, 35.0f);
    w.Float(5, 2.0f);
    w.Word(12, 7);
    w.Float(14, 12.0f);
    w.Float(20, -4.0f);
    w.Text(9, "browse");
  });
  EXPECT_EQ(IO::kMaxUsers, o->m_maxUsers);
  EXPECT_EQ(1, o->m_numUserLimitReports);
  EXPECT_FLOAT_EQ(3.0f, o->m_maxAdvertisementRadius);
  EXPECT_FLOAT_EQ(9.0f, o->m_maxAdvertisementRadiusSquared);
  // Given in percent and kept as a fraction: 35 becomes 0.35. The two radii are squared when read,
  // 3 to 9 and 2 to 4.
  EXPECT_FLOAT_EQ(0.35f, o->m_runningProbability);
  EXPECT_FLOAT_EQ(4.0f, o->m_maxUsageRadiusSquared);
  EXPECT_EQ(IO::MOTIVE_UPDATE_TYPE__ONCE, o->m_motiveUpdateType);
  EXPECT_FLOAT_EQ(12.0f, o->m_advertisedMotiveModifiers[1]);
  EXPECT_FLOAT_EQ(-4.0f, o->m_motiveModifiers[2]);
  EXPECT_EQ(TULM::Common::HashString_SDBM("browse"), o->m_animationStringHash);
  EXPECT_FLOAT_EQ(2.0f, o->GetPosition().y);
  IO* ongoing = Object({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) { w.Word(12, 0); });
  EXPECT_EQ(IO::MOTIVE_UPDATE_TYPE__ONGOING, ongoing->m_motiveUpdateType);
  EXPECT_EQ(1, ongoing->m_maxUsers);
  EXPECT_FLOAT_EQ(5.0f, ongoing->m_maxAdvertisementRadiusSquared) << "the defaults stand apart";
}

TEST_F(InterestingObjects, OneUserKeepsItBusyAndTheWaitBetweenUsagesRunsOnTheCycles) {
  IO* o = Object({0.0f, 0.0f, 0.0f});
  NPC* a = User(o, {1.0f, 0.0f, 0.0f});
  NPC* b = User(o, {-1.0f, 0.0f, 0.0f});
  ASSERT_TRUE(o->UseObject(a, 0.0f));
  // A null NPC asks on behalf of a newcomer, who gets no exception for being a user already.
  EXPECT_FALSE(o->CheckAvailability(nullptr));
  EXPECT_TRUE(o->CheckAvailability(a)) << "a user always passes";
  EXPECT_FALSE(o->UseObject(b, 0.0f)) << "full";
  EXPECT_EQ(1, o->m_numUsers);
  InterestingObjectListener everyone;
  o->RunCycle();
  EXPECT_EQ(0, everyone.heard) << "a busy object speaks only to its users";
  o->DoneUsingObject(a);
  EXPECT_EQ(0, o->m_numUsers);
  EXPECT_FALSE(o->CheckAvailability(nullptr)) << "cooling down";
  // The use ended at 1000 ms. After 3 s the wait still holds; at 7000 ms, 6 s after the end, the
  // cycle lifts it and broadcasts in the same run, which is the single advertisement heard below.
  AdvanceTo(4000);
  o->RunCycle();
  EXPECT_FALSE(o->CheckAvailability(nullptr));
  AdvanceTo(7000);
  o->RunCycle();
  EXPECT_TRUE(o->CheckAvailability(nullptr));
  EXPECT_EQ(1, everyone.heard);
}

TEST_F(InterestingObjects, AUserBeyondTheRadiusOrWithAnotherTargetIsDroppedAndAddedAgainOnlyWhenAvailable) {
  IO* o = Object({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) { w.Word(0, 2); });
  NPC* a = User(o, {1.0f, 0.0f, 0.0f});
  NPC* b = User(o, {0.0f, 0.0f, 1.0f});
  // Removes the wait, so that a user who left can be added again at once and only the radius, the
  // target and enabling are tested.
  o->m_timeBetweenUsages = 0.0f;
  ASSERT_TRUE(o->UseObject(a, 0.0f));
  ASSERT_TRUE(o->UseObject(b, 0.0f));
  a->SetPosition({3.0f, 0.0f, 0.0f});
  o->UpdateUsers();
  EXPECT_EQ(1, o->m_numUsers);
  EXPECT_EQ(-1, o->FindUser(a));
  // Users a and b sit at 0 and 1. Dropping a moves b from 1 to 0, so an index got from FindUser
  // does not hold across UpdateUsers.
  EXPECT_EQ(0, o->FindUser(b)) << "the last user takes the dropped one's place";
  b->m_decisionMaking.m_EOITarget.ClearTarget();
  o->UpdateUsers();
  EXPECT_EQ(0, o->m_numUsers);
  a->SetPosition({1.0f, 0.0f, 0.0f});
  o->Enable(false);
  EXPECT_FALSE(o->UseObject(a, 0.0f)) << "disabled";
  o->Enable(true);
  EXPECT_TRUE(o->UseObject(a, 0.0f));
  // A deleted user clears its pointer and goes at the next update.
  for (SafePtr<NPC>& p : npcs)
    if (p.Get() == a) delete p.Get();
  o->UpdateUsers();
  EXPECT_EQ(0, o->m_numUsers);
}

TEST_F(InterestingObjects, DetectionAndUseTestTheRadiusTheHeightAndTheFacing) {
  IO* o = Object({0.0f, 0.0f, 2.0f});
  NPC* n = MakeNPC({0.0f, 0.0f, 0.0f});  // facing +z
  EXPECT_TRUE(o->DetectionCheck(n));
  // The object is 2 m away, 4 when squared, so a limit of 3.9 just excludes it while the default
  // of 5 lets it in.
  o->m_maxAdvertisementRadiusSquared = 3.9f;
  EXPECT_FALSE(o->DetectionCheck(n));
  o->m_maxAdvertisementRadiusSquared = 5.0f;
  o->m_pos.y = 1.5f;
  // Wide enough for the raised object: 2 squared plus 1.5 squared is 6.25, under 7. The refusal
  // can then come only from the height limit of 1.0.
  o->m_maxAdvertisementRadiusSquared = 7.0f;
  o->m_maxAdvertisementHeight = 1.0f;
  EXPECT_FALSE(o->DetectionCheck(n)) << "too far above";
  o->m_maxAdvertisementHeight = 0.0f;
  EXPECT_TRUE(o->DetectionCheck(n)) << "0 checks no height";
  o->m_pos.y = 0.0f;
  // Off the facing by a cosine just above and just below 0.25.
  o->m_flags = IO::kFlagFacingToDetect | IO::kFlagFacingToUse;
  for (float c : {0.2505f, 0.2495f}) {
    const float s = std::sqrt(1.0f - c * c);
    // Puts the object 2 m away at the wanted angle. The NPC faces +z, so the cosine is 2c / 2 = c,
    // and the squared distance of 4 stays within the radius.
    o->m_pos = ZwV3d{2.0f * s, 0.0f, 2.0f * c};
    EXPECT_EQ(c > 0.25f, o->DetectionCheck(n)) << c;
    EXPECT_EQ(c > 0.25f, o->PreUsageCheck(n)) << c;
  }
  o->m_flags = IO::kFlagNoPedestrians | IO::kFlagNoGangsters | IO::kFlagNoLawOfficers;
  o->m_pos = ZwV3d{0.0f, 0.0f, 1.0f};
  EXPECT_TRUE(o->DetectionCheck(n)) << "a plain NPC is none of the kinds";
  o->Enable(false);
  EXPECT_FALSE(o->DetectionCheck(n));
  EXPECT_FALSE(o->DetectionCheck(nullptr));
}

TEST_F(InterestingObjects, MotivesChangeWhileUsedOrOnceAtTheEndWithinTheirRange) {
  IO* o = Object({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) {
    w.Word(12, 0);
    w.Float(18, 10.0f);
    w.Float(19, -30.0f);
  });
  NPC* n = User(o, {1.0f, 0.0f, 0.0f});
  float* m = n->m_decisionMaking.m_motives;
  m[0] = 50.0f;
  m[1] = 20.0f;
  // Ongoing modifiers are rates per second of use: 50 + 10 x 2 = 70, while 20 - 30 x 2 = -40 is
  // held at 0.
  ASSERT_TRUE(o->UseObject(n, 2.0f));
  EXPECT_FLOAT_EQ(70.0f, m[0]);
  EXPECT_FLOAT_EQ(0.0f, m[1]) << "held at 0";
  EXPECT_GT(n->m_temporaryInterestPointTime, 0.0f) << "it glances at the object";
  n->SetPosition({3.0f, 0.0f, 0.0f});
  ASSERT_TRUE(o->UseObject(n, 2.0f));
  EXPECT_FLOAT_EQ(70.0f, m[0]) << "outside 1.25 x the usage radius";
  o->m_motiveUpdateType = IO::MOTIVE_UPDATE_TYPE__ONCE;
  // In the ONCE mode the modifier is added whole at the end and not scaled by time, 70 + 10 = 80,
  // even from 3 m away. A second call finds no user and adds nothing.
  o->DoneUsingObject(n);
  EXPECT_FLOAT_EQ(80.0f, m[0]);
  o->DoneUsingObject(n);
  EXPECT_FLOAT_EQ(80.0f, m[0]) << "no longer a user";
}

TEST_F(InterestingObjects, AFilterNamingNothingIsLookedUpFiveTimesAndTheObjectAdvertisesToEveryone) {
  IO* o = Object({0.0f, 0.0f, 0.0f},
                 [](W::ChunkedPacketWriter& w) { w.Guid(7, TULM::Common::guid128_t(0xF11, 0, 0, 7)); });
  InterestingObjectListener everyone;
  // Seven cycles, more than the limit of searches, show that the lookups stop while the broadcasts
  // go on in each cycle.
  for (int i = 0; i < 7; ++i) o->RunCycle();
  EXPECT_EQ(IO::kMaxFilterSearches, o->m_advFilterNumSearchAttempts);
  EXPECT_EQ(nullptr, o->m_pAdvertisement.Get());
  EXPECT_EQ(7, everyone.heard);
  // The cycle runs on the tick that empties the count, then every 60th.
  o->m_framesUntilNextAdvertisement = 2;
  const int before = everyone.heard;
  for (int i = 0; i < 62; ++i) PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(before + 2, everyone.heard);
}

// Through a filter naming a group only the group's members hear the
// advertisement; a filter id naming an object of another class is no filter.
TEST_F(InterestingObjects, AFilterRelaysToItsGroupAloneAndAnIdOfAnotherClassIsNoFilter) {
  namespace ND = TULM::Modules::NPCDecisionMaking;
  ND::NPCDM_DataManager data;
  W::ChunkedPacketWriter st("NPCDM_StimulusInfo");
  st.Section("NPCDM_StimulusInfo").Float(0, 5.0f);
  const PXD::CAttributePacket& stimuli = Bind(st.Finish());
  ND::NPCDM_StimulusInfo table(stimuli);
  table.HandleAttributes(stimuli);
  // The manager gets a pointer to a local table, so it is unregistered at the end of the test,
  // before the table is destroyed.
  data.RegisterStimulusInfo(&table);
  const auto heardObject = [](const NPC* n) {
    for (int i = 0; i < n->m_decisionMaking.m_stimulusListSize; ++i)
      if (n->m_decisionMaking.m_stimulusList[i].stimulusID == ND::STIMULUS__SEE_INTERESTING_OBJECT) return true;
    return false;
  };
  // Both stand 1 m from the object, so group membership alone explains who hears it.
  NPC* regular = MakeNPC({1.0f, 0.0f, 0.0f});
  NPC* passer = MakeNPC({-1.0f, 0.0f, 0.0f});
  ASSERT_NE(TULM::Framework::GroupManager::kNoGroupID, groups->AddToGroupByName(*regular, "newsstand_regulars"));

  const TULM::Common::guid128_t filterId(0xF11, 0, 0, 1);
  W::ChunkedPacketWriter fw("NPCDM_InterestingObjectAdvertisementFilter");
  fw.InstanceId(filterId);
  fw.Section("NPCDM_InterestingObjectAdvertisementFilter").Text(0, "newsstand_regulars");
  std::vector<std::uint8_t> bytes = fw.Finish();
  bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
  const PXD::CAttributePacket& filterPacket = Bind(bytes);
  std::unique_ptr<PXD::CAttributeHandler> filter(ND::NPCDM_InterestingObjectAdvertisementFilter::MakeNew(filterPacket));
  filter->HandleAttributes(filterPacket);

  IO* stand = Object({0.0f, 0.0f, 0.0f}, [&](W::ChunkedPacketWriter& w) { w.Guid(7, filterId); });
  InterestingObjectListener everyone;
  stand->RunCycle();
  EXPECT_EQ(filter.get(), stand->m_pAdvertisement.Get());
  EXPECT_EQ(1, stand->m_advFilterNumSearchAttempts);
  EXPECT_EQ(0, everyone.heard) << "relayed to the group, not broadcast";
  EXPECT_TRUE(heardObject(regular));
  EXPECT_FALSE(heardObject(passer));

  // The filter id names an NPC: looked up five times, then heard by all.
  IO* other = Object({0.0f, 0.0f, 0.0f}, [&](W::ChunkedPacketWriter& w) { w.Guid(7, passer->m_InstanceId); });
  // Proves that the id does resolve to something, so that the null filter afterwards is due to the
  // class and not to an unknown id.
  ASSERT_NE(nullptr, sim->FindBase(passer->m_InstanceId));
  for (int i = 0; i < 7; ++i) other->RunCycle();
  EXPECT_EQ(IO::kMaxFilterSearches, other->m_advFilterNumSearchAttempts);
  EXPECT_EQ(nullptr, other->m_pAdvertisement.Get());
  EXPECT_EQ(7, everyone.heard);
  EXPECT_TRUE(heardObject(passer));

  // The filter goes first: the object drops its pointer and broadcasts.
  filter.reset();
  EXPECT_EQ(nullptr, stand->m_pAdvertisement.Get());
  data.RegisterStimulusInfo(nullptr);
}

TEST_F(InterestingObjects, EnablingAnEnabledObjectSchedulesNoExtraTick) {
  TULM::Framework::EventScheduler scheduler(16, 1);
  IO* o = Object({0.0f, 0.0f, 0.0f});
  o->Enable(true);
  o->Enable(true);
  EXPECT_EQ(0u, scheduler.GetEventCount());
  o->Enable(false);
  o->Enable(false);
  o->Enable(true);
  // An object starts enabled, so only the change from off to on schedules a tick; repeating either
  // state adds nothing.
  EXPECT_EQ(1u, scheduler.GetEventCount()) << "re-enabled: one tick of its own after 0.1 s";
  o->Enable(true);
  EXPECT_EQ(1u, scheduler.GetEventCount());
  EXPECT_EQ(1, scheduler.RemoveEvents(o, nullptr, nullptr));
}

}  // namespace
