// The trackers' periods and filters, the sample window and statistics
// history, the violence, targeting and group trackers, their tweakers, and
// the fluctuation and threshold transmitters with their delays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/walla_manager.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/gameplaytracking/group_tracking.h"
#include "modules/gameplaytracking/player_targeting_tracking.h"
#include "modules/gameplaytracking/tracking_event_transmitter.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/sentient/sentient.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM::Modules;
using quillmoor::writers::ChunkedPacketWriter;
using TULM::Common::guid128_t;

// The simulated time in milliseconds that the scheduler reads through the function below. It
// stands still unless a frame moves it, which makes delays exact and independent of the real time.
std::uint32_t g_ms = 0;
std::uint32_t Clock() { return g_ms; }

// Counts how often a named message is sent during its lifetime. It is linked in the constructor
// and unlinked before its id is released. As a local of a test it is gone before TearDown closes
// the logic loop.
class Counter : public PXD::CEventHandler {
 public:
  explicit Counter(const char* name) {
    RegisterMsg(id, name);
    LinkMsg(id);
  }
  ~Counter() override {
    UnLinkMsg(id);
    UnRegisterMsg(id);
  }
  // The comparison gives 1 for the counted message and 0 for others.
  void HandleEvents(PXD::CMsg& msg) override { count += msg.IsMsg(id); }
  PXD::CEventId id;
  int count = 0;
};

class Tracking : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(2048, 512);
    PXD::MainLoop::Logic::Open();
    g_ms = 0;
    // The clock is in place before the scheduler is made, and TearDown takes it away after the
    // scheduler is gone, so the scheduler does not live without it.
    TULM::Framework::EventScheduler::SetSimClock(&Clock);
    scheduler = std::make_unique<TULM::Framework::EventScheduler>(64, 1);
    gameplay = std::make_unique<GameplayTracking>();
    violence = std::make_unique<ViolenceTracking>();
    targeting = std::make_unique<PlayerTargetingTracking>();
    groups = std::make_unique<GroupTracking>();
  }
  void TearDown() override {
    // The tweakers and transmitters go first because they work on the trackers; the trackers then
    // go in the reverse order of their construction.
    objects.clear();
    groups.reset();
    targeting.reset();
    violence.reset();
    gameplay.reset();
    scheduler.reset();
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
    PXD::MainLoop::Logic::Close();
  }
  // One running frame: the running tick (delayed messages) and the post-tick.
  void Frame(float dt = 1.0f / 60.0f) {
    // Rounds to whole milliseconds, so a frame at 60 Hz adds 17 ms to the clock, while the
    // trackers get the exact 1/60 s as frame time.
    g_ms += static_cast<std::uint32_t>(dt * 1000.0f + 0.5f);
    TULM::Time::g_frameTimeSec = dt;
    PXD::SendMsg(PXD::iMsgRunningTick);
    PXD::SendMsg(PXD::iMsgRunningPostTick);
  }
  // Registers the name just for the one send. Listeners that registered the same name get the
  // message, so a test needs no access to their ids.
  static void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  // Makes an object as a loaded stream would: writes a packet, binds it, creates the object from
  // it and lets it read its attributes. The fixture owns the object, and the caller gets a plain
  // pointer that is valid until the objects are cleared.
  template <typename T>
  T* Make(const char* className, const std::function<void(ChunkedPacketWriter&)>& fill) {
    ChunkedPacketWriter w(className);
    // The number of objects made so far goes into the id, so two objects of one test do not share
    // an id.
    w.InstanceId(guid128_t(0x700, static_cast<std::uint32_t>(objects.size()), 0, 1)).Section(className);
    fill(w);
    // The image and the packet are held by pointer, so their addresses stay the same when the
    // vectors grow. The packet is bound to the bytes of the image, which must therefore stay alive
    // with it.
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    auto* object = static_cast<T*>(T::MakeNew(*packets.back()));
    object->HandleAttributes(*packets.back());
    objects.emplace_back(object);
    return object;
  }
  static void PostSpawn() { Send("iMsgPostSpawnInitialize"); }

  std::unique_ptr<TULM::Framework::EventScheduler> scheduler;
  std::unique_ptr<GameplayTracking> gameplay;
  std::unique_ptr<ViolenceTracking> violence;
  std::unique_ptr<PlayerTargetingTracking> targeting;
  std::unique_ptr<GroupTracking> groups;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
};

TEST_F(Tracking, APeriodClosesOnTheTwentiethFrameAt60HzAndKeepsFeedingTheLastSpeed) {
  Counter computed("iMsgGameplayTrackingComputed");
  // Given once and not repeated, so the second period has no speed of its own.
  gameplay->UpdatePlayerPedestrianSpeed(10.0f);
  // 19 frames make 0.317 s, just short of the period of 0.33 s; the twentieth makes 0.333 s.
  for (int i = 0; i < 19; ++i) Frame();
  EXPECT_EQ(computed.count, 0);
  Frame();
  EXPECT_EQ(computed.count, 1);
  // The filter moves half of the way to the new value: from 0 to 5, then from 5 to 7.5, with 10 as
  // the input both times.
  EXPECT_FLOAT_EQ(gameplay->m_PedSpeed.m_fFiltered, 5.0f);
  EXPECT_EQ(gameplay->m_PedSpeed.m_nCount, 0u);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(computed.count, 2);
  EXPECT_FLOAT_EQ(gameplay->m_PedSpeed.m_fFiltered, 7.5f) << "no speed this period: the last one goes on";
}

TEST_F(Tracking, CollisionsBecomeARateOverTheRealElapsedTimeAndAResetZeroesEveryFilter) {
  for (int i = 0; i < 3; ++i) gameplay->CountVehicleCollisions();
  gameplay->UpdatePlayerHealth(0.5f);
  // One long frame closes the period after 0.5 s. The rate divides by that time, 3 / 0.5 = 6, and
  // not by the nominal 0.33 s, which would give about 9.
  Frame(0.5f);
  EXPECT_FLOAT_EQ(gameplay->m_VehicleCollisions.m_fCountPerSecond, 6.0f);
  EXPECT_FLOAT_EQ(gameplay->m_VehicleCollisions.m_fFiltered, 3.0f);
  // The health filter starts at 1, not at 0: halfway from 1 to 0.5 is 0.75. The reset below still
  // puts it to 0, like the others.
  EXPECT_FLOAT_EQ(gameplay->m_PlayerHealth.m_fFiltered, 0.75f);
  Send("iMsgPlayerReset");
  for (const float v : {gameplay->m_PlayerHealth.m_fFiltered, gameplay->m_VehicleHealth.m_fFiltered,
                        gameplay->m_VehicleCollisions.m_fFiltered, gameplay->m_VehicleCollisions.m_fCountPerSecond,
                        gameplay->m_PedSpeed.m_fValue})
    EXPECT_EQ(v, 0.0f);
}

TEST_F(Tracking, AGranularityAtOrBelowEpsilonStopsEveryTracker) {
  Counter g("iMsgGameplayTrackingComputed"), v("iMsgViolenceComputed"), t("iMsgPlayerTargetingComputed");
  // The first value sits exactly on the limit, so the comparison has to be strictly greater for a
  // tracker to run. The other two are zero and negative.
  gameplay->m_TimeGranularitySeconds = kTrackingEpsilon;
  violence->m_TimeGranularitySeconds = 0.0f;
  targeting->m_TimeGranularitySeconds = -1.0f;
  // Two seconds, enough for about six periods at the default length.
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_EQ(g.count + v.count + t.count, 0);
}

TEST_F(Tracking, TheWindowHoldsTwentyNineSamplesAndEachEntryEqualsTheDirectStatistics) {
  GameplayTrackingVariableReal variable;
  float value = 0.0f;
  // The variable keeps a pointer and reads the value at each push, so changing the local is enough
  // to feed it the next sample.
  variable.m_pReal = &value;
  value = 4.0f;
  variable.PushSample();
  ASSERT_EQ(variable.m_SampleHistory.m_history.Size(), 1);
  // Variance divides by n - 1, which is 0 for a single sample, so this case has to give 0 and not
  // a division by zero.
  EXPECT_EQ(variable.m_SampleHistory.m_history.Front().variance, 0.0f);
  EXPECT_EQ(variable.m_SampleHistory.m_history.Front().standarddeviation, 0.0f);
  variable.PushSample();
  EXPECT_EQ(variable.m_SampleHistory.m_history.Front().variance, 0.0f) << "two equal samples";
  for (int i = 0; i < 98; ++i) {
    // Scatters the samples between 1000 and 1037 in a fixed order. A large mean with a small
    // spread is where sums of squares lose precision soonest.
    value = 1000.0f + 0.37f * static_cast<float>((i * 7919) % 101);
    variable.PushSample();
  }
  EXPECT_EQ(variable.m_SampleWindow.Size(), 29);
  EXPECT_EQ(variable.m_SampleHistory.m_history.Size(), 29);
  // Summed in double and narrowed at the end. The comparisons below are exact, so the tracked
  // statistics must match this to the last bit of a float; sums kept in float would drift.
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < 29; ++i) {
    const double v = variable.m_SampleWindow.At(i);
    sum += v;
    squares += v * v;
  }
  const statistics& s = variable.m_SampleHistory.m_history.Front();
  EXPECT_EQ(s.n, 29u);
  EXPECT_EQ(s.mean, static_cast<float>(sum / 29));
  // The sample variance, with 28 as divisor for 29 samples.
  EXPECT_EQ(s.variance, static_cast<float>((squares - sum * sum / 29) / 28));
  EXPECT_EQ(variable.m_SampleWindow.At(0), value) << "newest first";
  CircularBuffer<float> ring;
  // The thirtieth push drops the value 1, which leaves 2 at the back.
  for (int i = 1; i <= 30; ++i) ring.PushFront(static_cast<float>(i));
  EXPECT_EQ(ring.Size(), 29);
  EXPECT_EQ(ring.Back(), 2.0f) << "the thirtieth-last is gone";
  GameplayTrackingVariableReal unbound;
  // With no pointer set a push does nothing, so the history stays empty.
  unbound.PushSample();
  EXPECT_TRUE(unbound.m_SampleHistory.m_history.IsEmpty());
}

TEST_F(Tracking, ViolenceIsCountedByFamilyAndGroupAndThreePlayerShotsFilterToHalfTheirRate) {
  // The shots go to family 1, the player's own. It counts among those not innocent but not among
  // the gangsters.
  violence->CountGunshotsFromPlayer(3);
  EXPECT_EQ(violence->m_All[1].m_fCount, 3.0f);
  EXPECT_EQ(violence->m_NonInnocents.m_fCount, 3.0f);
  EXPECT_EQ(violence->m_Gangsters.m_fCount, 0.0f);
  EXPECT_EQ(*violence->GetViolencePerSecond(), 3.0f);
  Frame(0.33f);
  // 3 / 0.33 = 9.09 per second, and the filter takes half of it from 0, which gives 4.55.
  EXPECT_NEAR(violence->m_ViolencePerSecond.m_fCountPerSecond, 9.09f, 0.01f);
  EXPECT_NEAR(*violence->GetFilteredViolencePerSecond(), 4.55f, 0.01f);
  EXPECT_EQ(*violence->GetViolencePerSecond(), 0.0f) << "cleared after the message";
  // The law counts as not innocent but is no gangster, and the worker is innocent. So 1 + 2 make 3
  // not innocent, 1 is innocent and 2 are gangsters.
  violence->CountGunshotsFromNPCs(FAMILY_TYPE_LAW, 1);
  violence->CountGunshotsFromNPCs(FAMILY_TYPE_WORKER, 1);
  violence->CountGunshotsFromNPCs(FAMILY_TYPE_MALDESSI, 2);
  EXPECT_EQ(violence->m_NonInnocents.m_fCount, 3.0f);
  EXPECT_EQ(violence->m_Innocents.m_fCount, 1.0f);
  EXPECT_EQ(violence->m_Gangsters.m_fCount, 2.0f);
  // Values just outside both ends and one far beyond. They must be dropped before they are used as
  // an index, and the total stays at 1 + 1 + 2 = 4.
  for (int family : {-1, 11, 12, 1000}) {
    violence->CountGunshotsFromNPCs(family, 5);
    violence->CountHandToHandEngagementFrame(family);
    targeting->CountNPCsAwareOfPlayer(family, 5);
  }
  EXPECT_EQ(*violence->GetViolencePerSecond(), 4.0f) << "families outside 0..10 count nowhere";
  EXPECT_EQ(targeting->m_TotalNPCs.m_fCount, 0.0f);
  // A family outside the range has no field, so the caller gets null and has to check before
  // reading.
  EXPECT_EQ(violence->GetViolencePerSecond(11), nullptr);
}

TEST_F(Tracking, TheTwoPartyHandToHandFormNeedsThePlayerAndTwoFamiliesNotInnocent) {
  // Without a player in the fight nothing is counted; the player's own form
  // is covered by its state machine's tests.
  violence->CountHandToHandEngagementFrame(nullptr, FAMILY_TYPE_VANTORRE, nullptr, FAMILY_TYPE_MALDESSI);
  EXPECT_EQ(violence->m_ViolenceCounters[1][ViolenceTracking::kHandToHand].m_nCount, 0u);
  // The form with one family needs no fighters. It counts one frame for that family and, with the
  // default weight of 1, one for the gangsters.
  violence->CountHandToHandEngagementFrame(FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(violence->m_ViolenceCounters[3][ViolenceTracking::kHandToHand].m_nCount, 1u);
  EXPECT_EQ(violence->m_Gangsters.m_fCount, 1.0f);
}

TEST_F(Tracking, AMissionQuitResetsTheViolenceButNotTheTargeting) {
  violence->CountGunshotsFromPlayer(1);
  targeting->CountNPCsAwareOfPlayer(FAMILY_TYPE_PELIZZO, 2);
  // Half a second closes a period in both trackers, so the filters have something a reset could
  // clear.
  Frame(0.5f);
  ASSERT_GT(*violence->GetFilteredViolencePerSecond(), 0.0f);
  ASSERT_GT(*targeting->GetFilteredGangstersAwareOfPlayer(), 0.0f);
  EXPECT_EQ(*targeting->GetFilteredNonInnocentsAwareOfPlayer(), 2.0f);
  EXPECT_EQ(*targeting->GetFilteredInnocentsAwareOfPlayer(), 0.0f);
  // Clears the violence filters at once, without a new period. The player's reset further down
  // clears the targeting as well.
  Send("iMsgMissionQuit");
  EXPECT_EQ(*violence->GetFilteredViolencePerSecond(), 0.0f);
  EXPECT_EQ(*targeting->GetFilteredGangstersAwareOfPlayer(), 2.0f);
  Send("iMsgPlayerReset");
  EXPECT_EQ(*targeting->GetFilteredGangstersAwareOfPlayer(), 0.0f);
}

TEST_F(Tracking, TweakersApplyOnTheirMessageAndOnlyTheViolenceGranularityTakesEffect) {
  // Slot 0 names the message that applies the values and slot 1 is the length of the period. The
  // family slots do not follow the family numbers: slot 6 belongs to family 2 and slot 7 to family
  // 1. Slot 13 is a weight.
  Make<ViolenceTrackingTweaker>("ViolenceTrackingTweaker", [](ChunkedPacketWriter& w) {
    w.Text(0, "iMsgTweakTrackers").Float(1, 0.5f).Float(2, 0.25f).Float(6, 0.1f).Float(7, 0.9f).Float(13, 3.0f);
  });
  Make<GameplayTrackingTweaker>("GameplayTrackingTweaker",
                                [](ChunkedPacketWriter& w) { w.Text(0, "iMsgTweakTrackers").Float(1, 2.0f).Float(6, 1.0f); });
  // Here each family has two slots from 6 on, the filter constant and then the weight. Family 4
  // therefore has 6 + 2 x 4 = 14 and 15.
  Make<PlayerTargetingTrackingTweaker>("PlayerTargetingTrackingTweaker", [](ChunkedPacketWriter& w) {
    w.Text(0, "iMsgTweakTrackers").Float(1, 2.0f).Float(6 + 2 * 4, 0.2f).Float(7 + 2 * 4, 4.0f);
  });
  Send("iMsgTweakTrackers");
  EXPECT_EQ(violence->m_TimeGranularitySeconds, 0.5f);
  EXPECT_EQ(violence->m_ViolencePerSecond.m_fK, 0.25f);
  EXPECT_EQ(violence->m_All[2].m_fK, 0.1f);
  EXPECT_EQ(violence->m_All[1].m_fK, 0.9f);
  EXPECT_EQ(violence->m_ViolenceCounters[5][ViolenceTracking::kHandToHand].m_fCoefficient, 3.0f);
  // The tweaker asked for 2.0, but the period stays at 0.33. The filter constant from the same
  // packet is taken over, so the message did arrive.
  EXPECT_EQ(gameplay->m_TimeGranularitySeconds, 0.33f);
  EXPECT_EQ(gameplay->m_VehicleCollisions.m_fK, 1.0f);
  EXPECT_EQ(targeting->m_TimeGranularitySeconds, 0.33f);
  EXPECT_EQ(targeting->m_NPCData[4].m_AwareOfPlayer.m_fK, 0.2f);
  targeting->CountNPCsAwareOfPlayer(FAMILY_TYPE_PELIZZO, 1);
  // One person times the weight of 4.
  EXPECT_EQ(targeting->m_Gangsters.m_fCount, 4.0f);
  gameplay.reset();
  Send("iMsgTweakTrackers");  // no tracker: ignored
}

TEST_F(Tracking, ThreeFleeingTogetherMakeAGroupOnTheSecondFrameUntilOneStrays) {
  // Members are registered anew before each frame. The first two stand at 0 and 2, and the third
  // is placed by the argument.
  auto flee = [&](float strayX) {
    groups->RegisterGroupMember(GroupTracking::GROUPTYPE_FLEE_SHOT, false, {0, 0, 0});
    groups->RegisterGroupMember(GroupTracking::GROUPTYPE_FLEE_SHOT, false, {2, 0, 0});
    groups->RegisterGroupMember(GroupTracking::GROUPTYPE_FLEE_SHOT, true, {strayX, 0, 0});
  };
  const _GroupTrackingGroup& g = groups->groups[GroupTracking::GROUPTYPE_FLEE_SHOT];
  flee(4.0f);
  // The centre is the mean of the members registered so far: (0 + 2 + 4) / 3 = 2.
  EXPECT_FLOAT_EQ(g.currentPosition.x, 2.0f);
  Frame();
  EXPECT_TRUE(g.groupLastFrame);
  flee(4.0f);
  Frame();
  EXPECT_TRUE(g.groupLastFrame);
  flee(18.0f);  // 16 m from the centre
  // The distance is taken from the centre of the frame before, 2. The mean of this frame would be
  // 20 / 3 = 6.67, pulled along by the stray and only 11.3 m from it.
  Frame();
  EXPECT_FALSE(g.groupLastFrame) << "two left";
  EXPECT_EQ(g.pWallaChatter, nullptr);
  EXPECT_FALSE(groups->groups[GroupTracking::GROUPTYPE_FLEE_CAR].groupLastFrame);
  // The arguments are the number of males and then of females, so 3 and 0 give the male group.
  EXPECT_EQ(GroupTracking::GenderOf(1, 2), GroupTracking::GENDER_TYPE_FEMALE_MALE_MIX);
  EXPECT_EQ(GroupTracking::GenderOf(3, 0), GroupTracking::GENDER_TYPE_ALL_MALE);
  EXPECT_EQ(GroupTracking::GenderOf(0, 3), GroupTracking::GENDER_TYPE_ALL_FEMALE);
  // The murmur numbers its genders female 0, male 1, mix 2: passed by name.
  EXPECT_EQ(GroupTracking::ToWallaGender(GroupTracking::GENDER_TYPE_FEMALE_MALE_MIX), WALLAGENDER_MIX);
  EXPECT_EQ(GroupTracking::ToWallaGender(GroupTracking::GENDER_TYPE_ALL_MALE), WALLAGENDER_ALL_MALE);
  EXPECT_EQ(GroupTracking::ToWallaGender(GroupTracking::GENDER_TYPE_ALL_FEMALE), WALLAGENDER_ALL_FEMALE);
  // A value outside the enumeration falls back to the mix.
  EXPECT_EQ(GroupTracking::ToWallaGender(static_cast<GroupTracking::GenderType>(7)), WALLAGENDER_MIX);
}

// ---- transmitters ---------------------------------------------------------

class Transmitters : public Tracking {
 protected:
  // Makes a transmitter that watches how much a variable varies. Thresholds left at 0 call a
  // variance of 0 steady and a variance above it transient.
  TrackingEventTransmitter* Fluctuation(TrackingVariable v, float transient = 0.0f, float steady = 0.0f,
                                        float delay = 0.0f) {
    return Make<TrackingEventTransmitter>("TrackingEventTransmitter", [=](ChunkedPacketWriter& w) {
      // Slots 1 and 2 name the messages that switch it on and off. Slot 3 is sent on turning
      // transient and slot 6 on turning steady; their thresholds are in slots 5 and 8, and slot 4
      // is the delay.
      w.Word(0, v).Text(1, "iMsgTrackOn").Text(2, "iMsgTrackOff").Text(3, "iMsgJumpy").Float(4, delay);
      w.Float(5, transient).Text(6, "iMsgCalm").Float(8, steady);
    });
  }
  // Uses the same slots for a high and a low limit on the value itself. No message for switching
  // off is given, so these transmitters stay on once started.
  ThresholdTrackingEventTransmitter* Threshold(TrackingVariable v, float high, float low, float delay = 0.0f) {
    return Make<ThresholdTrackingEventTransmitter>("ThresholdTrackingEventTransmitter", [=](ChunkedPacketWriter& w) {
      w.Word(0, v).Text(1, "iMsgTrackOn").Text(3, "iMsgHigh").Float(4, delay).Float(5, high);
      w.Text(6, "iMsgLow").Float(8, low);
    });
  }
  // Puts a value in the tracker and sends its message by hand. This skips the period's timing and
  // the filter, so one call is exactly one sample for a watcher.
  void Period(float speed) {
    gameplay->m_PedSpeed.m_fValue = speed;
    PXD::SendMsg(GameplayTracking::iMsgGameplayTrackingComputed);
  }
};

TEST_F(Transmitters, FluctuationSendsSteadyFirstThenTransientOnceAndSteadyOnceAgain) {
  Counter jumpy("iMsgJumpy"), calm("iMsgCalm");
  Fluctuation(TV_PlayerPedestrianSpeedMPH);
  PostSpawn();
  Send("iMsgTrackOn");
  Period(5.0f);
  EXPECT_EQ(calm.count, 1) << "one sample, variance 0, compared with 0";
  // 5 and 50 have a variance above 0, which turns the state to transient and sends its message
  // once.
  Period(50.0f);
  Period(-30.0f);
  EXPECT_EQ(jumpy.count, 1);
  Period(20.0f);
  EXPECT_EQ(jumpy.count, 1) << "still changing: no second transient message";
  Send("iMsgTrackOff");
  // A jump like this would count as a change, but the watcher no longer listens.
  Period(90.0f);
  EXPECT_EQ(jumpy.count, 1);
  EXPECT_EQ(calm.count, 1);
}

TEST_F(Transmitters, AChangeBetweenTheThresholdsKeepsTheState) {
  Counter jumpy("iMsgJumpy"), calm("iMsgCalm");
  TrackingEventTransmitter* t = Fluctuation(TV_PlayerPedestrianSpeedMPH, 100.0f, 1.0f);
  PostSpawn();
  Send("iMsgTrackOn");
  Period(0.0f);
  EXPECT_EQ(calm.count, 1);
  // The mean of 0 and 10 is 5, so the variance is (25 + 25) / 1 = 50, which is too high for steady
  // and too low for transient.
  Period(10.0f);  // variance 50: between 1 and 100
  EXPECT_EQ(jumpy.count + calm.count, 1);
  EXPECT_EQ(t->m_pVariable->m_TransientState, TrackingEventTransmitterVariableWatcher::kStateSteady);
  // 0, 10 and -90 have a variance of about 3033, far above 100.
  Period(-90.0f);
  EXPECT_EQ(jumpy.count, 1);
}

TEST_F(Transmitters, ThresholdsTenAndFiveOverASeriesSendHighLowHigh) {
  Counter high("iMsgHigh"), low("iMsgLow");
  Threshold(TV_PlayerPedestrianSpeedMPH, 10.0f, 5.0f);
  PostSpawn();
  Send("iMsgTrackOn");
  std::string seen;
  // The first 4 is silent, as nothing was high before it. 12 sends high and 11 keeps it. 6 lies
  // between the limits and changes nothing, 4 sends low and the last 12 sends high again.
  for (float v : {4.0f, 12.0f, 11.0f, 6.0f, 4.0f, 12.0f}) {
    const int h = high.count, l = low.count;
    Period(v);
    // Notes which counter moved in this period, so the order of the messages is checked and not
    // just their number.
    seen += high.count != h ? 'H' : low.count != l ? 'L' : '.';
  }
  EXPECT_EQ(seen, ".H..LH");
  Period(5.0f);
  EXPECT_EQ(low.count, 1) << "exactly at the low threshold is not low";
  Period(4.9f);
  // Needs the low message from 4.9 before it; without that the state would still be high and
  // nothing would be sent.
  Period(10.0f);
  EXPECT_EQ(high.count, 3) << "exactly at the high threshold is high";
}

TEST_F(Transmitters, AnEarlyActivationWaitsForTheWatcherAndDelaysFollowRunningTime) {
  Counter high("iMsgHigh");
  ThresholdTrackingEventTransmitter* t = Threshold(TV_FilteredPlayerPedestrianSpeedMPH, 1.0f, 0.5f, 0.5f);
  // The switch arrives before the watcher exists. The transmitter has to remember it and pass it
  // on when the watcher is made after spawning.
  Send("iMsgTrackOn");
  EXPECT_EQ(t->m_pVariable, nullptr);
  PostSpawn();
  ASSERT_NE(t->m_pVariable, nullptr);
  EXPECT_TRUE(t->m_pVariable->m_bActive);
  char label[40];
  const guid128_t& id = t->GetInstanceId();
  // The watcher is named after the instance id of its transmitter, written as 32 hexadecimal
  // digits, which fit in the 40 characters with the closing zero.
  std::snprintf(label, sizeof label, "%08X%08X%08X%08X", id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]);
  EXPECT_STREQ(t->m_pVariable->GetName(), label);
  gameplay->m_PedSpeed.m_fFiltered = 2.0f;
  // 2.0 is above the limit of 1.0, so the message is scheduled here but not sent yet.
  PXD::SendMsg(GameplayTracking::iMsgGameplayTrackingComputed);
  EXPECT_EQ(high.count, 0);
  // 27 frames are 0.45 s, short of the delay of 0.5 s. The six after them bring it to 0.55 s.
  for (int i = 0; i < 27; ++i) Frame();
  EXPECT_EQ(high.count, 0) << "0.45 s";
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_EQ(high.count, 1);
}

TEST_F(Transmitters, DeprecatedOrUnknownVariablesGetNoWatcherAndEveryOtherOneDoes) {
  // Runs past the last known variable, 75, so that the numbers after it are covered too.
  for (std::uint32_t v = 0; v < 80; ++v) {
    const bool deprecated = v == 1 || v == 2 || v == 3 || v == 5 || v == 6 || v == 7 || v >= 76;
    int tracker = -1;
    const float* field = TrackedField(static_cast<TrackingVariable>(v), tracker);
    EXPECT_EQ(field == nullptr, deprecated) << v;
    // The factory hands over ownership, and the pointer deletes the watcher at the end of the
    // round, which leaves nothing linked for the next one.
    std::unique_ptr<TrackingEventTransmitterVariableWatcher> w(
        TrackingEventTransmitterVariableFactory(static_cast<TrackingVariable>(v), "x"));
    EXPECT_EQ(w == nullptr, deprecated) << v;
  }
  int tracker = -1;
  // Compares addresses, not values. The fields are 0 here, so a variable mapped to the wrong field
  // would go unseen if the values were compared.
  EXPECT_EQ(TrackedField(TV_ZuzuzavViolencePerSec, tracker), violence->GetViolencePerSecond(FAMILY_TYPE_ZUZUZAV));
  EXPECT_EQ(TrackedField(TV_FilteredCriminalSightedPerSec, tracker),
            targeting->GetFilteredNPCsAwareOfPlayer(FAMILY_TYPE_CRIMINAL));
  EXPECT_EQ(TrackedField(TV_LawViolencePerSec, tracker), violence->GetViolencePerSecond(FAMILY_TYPE_LAW));
  EXPECT_EQ(TrackedField(TV_NonGangsterSightedPerSec, tracker), targeting->GetInnocentsAwareOfPlayer());
  EXPECT_EQ(TrackedField(TV_FilteredPlayerVehicleCollisionsPerSecond, tracker),
            &gameplay->m_VehicleCollisions.m_fFiltered);
  Counter high("iMsgHigh");
  // With both limits at 0 even a value of 0 would send high, so silence proves that nothing is
  // watching.
  ThresholdTrackingEventTransmitter* dead = Threshold(TV_Deprecated1, 0.0f, 0.0f);
  PostSpawn();
  Send("iMsgTrackOn");
  PXD::SendMsg(ViolenceTracking::iMsgViolenceComputed);
  EXPECT_EQ(dead->m_pVariable, nullptr);
  // It does become active on its message. It has no watcher to pass this on to, so code that uses
  // one has to check for null even when the transmitter is active.
  EXPECT_EQ(dead->m_bActive, 1u);
  EXPECT_EQ(high.count, 0);
}

TEST_F(Transmitters, ATransmitterThatGoesTakesItsWatcherOffTheTrackersMessage) {
  Counter high("iMsgHigh");
  ThresholdTrackingEventTransmitter* t = Threshold(TV_PlayerPedestrianSpeedMPH, 1.0f, 0.5f);
  PostSpawn();
  Send("iMsgTrackOn");
  // Destroys the transmitter while it is switched on. Its watcher must leave the message with it,
  // or the next period would call into a deleted object.
  objects.clear();
  (void)t;
  // 5 is above the limit of 1, so a watcher left behind would send high.
  Period(5.0f);
  EXPECT_EQ(high.count, 0);
}

}  // namespace
