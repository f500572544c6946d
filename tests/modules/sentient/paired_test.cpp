// Paired animations on two characters made from writer-built packets: who
// becomes master and slave, the blend into place and the snap that follows,
// the locators' attachment, the proxies' exclusions, the heading between
// the two and the partner gone mid-pairing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/input_device_manager.h"
#include "modules/sentient/gaze_log.h"
#include "modules/sentient/sentient.h"
#include "sentient_world_fixture.h"
#include "support/channel_reports.h"

namespace {

using TULM::Modules::Sentient;
namespace W = quillmoor::writers;
namespace Framework = TULM::Framework;

class Paired : public chartest::SentientWorld {
 protected:
  void TearDown() override {
    made.clear();
    SentientWorld::TearDown();
  }
  // A character standing at (x, 0, z) facing +z.
  Sentient& Make(float x, float z) {
    made.push_back(engine.Make<Character>("Character", [](W::ChunkedPacketWriter& w) { w.Section("Sentient"); }));
    Sentient& s = *made.back();
    Place(s, x, z);
    return s;
  }
  // Without a model every locator is the root, so a snap puts the snappee's
  // root on the anchor's.
  static Framework::BoneInfo Root() { return Framework::BoneInfo{Framework::BoneInfo::kRoot}; }
  static void Begin(Sentient& on, Sentient& master, Sentient& slave, float interp, signed char type) {
    on.PairedBegin(&master, &slave, Root(), Root(), 5, 6, interp, type, 0.4f);
  }

  class Character : public Sentient {
   public:
    explicit Character(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  };

  std::vector<std::unique_ptr<Sentient>> made;
};

TEST_F(Paired, EitherCharacterStartsItAndBothHoldTheSameRecord) {
  for (bool onMaster : {true, false}) {
    Sentient& master = Make(0.0f, 0.0f);
    Sentient& slave = Make(0.0f, 2.0f);
    Begin(onMaster ? master : slave, master, slave, 0.5f, 0);
    EXPECT_EQ(1, master.m_pPairedInfo.m_Type) << onMaster;
    EXPECT_EQ(2, slave.m_pPairedInfo.m_Type) << onMaster;
    EXPECT_EQ(&slave, master.m_pPairedInfo.m_pPairedAnimEntity.Get());
    EXPECT_EQ(&master, slave.m_pPairedInfo.m_pPairedAnimEntity.Get());
    EXPECT_EQ(0, master.m_pPairedInfo.m_snapToPaired);
    EXPECT_EQ(1, slave.m_pPairedInfo.m_snapToPaired);
    for (Sentient* s : {&master, &slave}) {
      EXPECT_TRUE(s->IsInPaired());
      EXPECT_EQ(5, s->m_pPairedInfo.m_InitMasterState);
      EXPECT_EQ(6, s->m_pPairedInfo.m_SlaveState);
      EXPECT_FLOAT_EQ(0.5f, s->m_pPairedInfo.m_TotalTime);
      // The slave faces the master along +z: it looks away from the heading
      // (master - slave), so both turn twice as fast.
      EXPECT_FLOAT_EQ(-1.0f, s->m_pPairedInfo.m_desiredGrabbeeHeading.z);
      EXPECT_FLOAT_EQ(0.8f, s->m_pPairedInfo.m_MaxTurnRate);
      // The two proxies exclude each other.
      EXPECT_EQ(1u, s->m_detailedFilterInfo.m_numExcludeEntities);
    }
    EXPECT_EQ(slave.GetUID(), master.m_excludeEntityIds[0]);
    EXPECT_EQ(master.GetUID(), slave.m_excludeEntityIds[0]);
    // A second request while paired is ignored.
    Sentient& third = Make(5.0f, 5.0f);
    Begin(master, master, third, 0.0f, 0);
    EXPECT_EQ(&slave, master.m_pPairedInfo.m_pPairedAnimEntity.Get());
    EXPECT_FALSE(third.IsInPaired());
    master.PairedEnd();
    EXPECT_FALSE(slave.IsInPaired());
    EXPECT_EQ(0u, master.m_detailedFilterInfo.m_numExcludeEntities);
    EXPECT_EQ(0u, slave.m_detailedFilterInfo.m_numExcludeEntities);
    made.clear();
  }
}

TEST_F(Paired, TheInterpolationTypeIsForcedOrFollowsTheSlavesPosture) {
  struct Case {
    signed char forced;
    std::int8_t posture;
    int type;
  };
  const Case cases[] = {{-1, 0, 2}, {-1, 2, 0}, {-1, 3, 0}, {-1, 4, 2}, {1, 2, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    Sentient& master = Make(0.0f, 0.0f);
    Sentient& slave = Make(1.0f, 0.0f);
    slave.m_posture = c.posture;
    Begin(master, master, slave, 0.2f, c.forced);
    EXPECT_EQ(c.type, master.m_pPairedInfo.m_InterpolationType) << int(c.forced) << " " << int(c.posture);
    EXPECT_EQ(c.type, slave.m_pPairedInfo.m_InterpolationType);
    made.clear();
  }
}

TEST_F(Paired, TheMasterBlendsInAtFactorsFromZeroThenTheSlaveIsSnapped) {
  Sentient& master = Make(0.0f, 0.0f);
  Sentient& slave = Make(4.0f, 0.0f);
  Begin(master, master, slave, 0.5f, 0);
  // Factors 0.0, 0.25, 0.5 and 0.75 of the way from where the master is.
  const float expected[] = {0.0f, 1.0f, 2.5f, 3.625f};
  for (float x : expected) {
    slave.UpdatePaired(0.125f);
    EXPECT_FLOAT_EQ(4.0f, slave.GetPosition().x);  // held while the master blends
    master.UpdatePaired(0.125f);
    EXPECT_NEAR(x, master.GetPosition().x, 1e-5f);
  }
  EXPECT_FLOAT_EQ(0.0f, master.m_pPairedInfo.m_InterpolationTime);
  EXPECT_FLOAT_EQ(0.0f, slave.m_pPairedInfo.m_InterpolationTime);
  // The blend is over: the master stays, the slave's locator lies on his.
  master.UpdatePaired(0.125f);
  slave.UpdatePaired(0.125f);
  EXPECT_NEAR(3.625f, master.GetPosition().x, 1e-5f);
  EXPECT_NEAR(3.625f, slave.GetPosition().x, 1e-5f);
}

TEST_F(Paired, WithoutAnInterpolationTimeTheSlaveSnapsAtOnceAndFollows) {
  Sentient& master = Make(1.0f, -2.0f);
  Sentient& slave = Make(6.0f, 3.0f);
  Begin(slave, master, slave, 0.0f, 0);
  slave.UpdatePaired(0.033f);
  EXPECT_FLOAT_EQ(1.0f, slave.GetPosition().x);
  EXPECT_FLOAT_EQ(-2.0f, slave.GetPosition().z);
  master.SetPosition(ZwV3d{2.0f, 0.0f, 2.0f});
  slave.UpdatePaired(0.033f);
  EXPECT_FLOAT_EQ(2.0f, slave.GetPosition().x);
  EXPECT_FLOAT_EQ(2.0f, slave.GetPosition().z);
}

TEST_F(Paired, AMasterOfTypeTwoTurnsTheSlaveByItsRateWhileHeBlends) {
  Sentient& master = Make(0.0f, 0.0f);
  Sentient& slave = Make(0.0f, 2.0f);  // faces +z, away from the master
  Begin(master, master, slave, 1.0f, 2);
  const float rate = slave.m_pPairedInfo.m_MaxTurnRate;
  master.UpdatePaired(0.1f);
  const ZwV3d at = slave.GetMatrix()->at;
  EXPECT_NEAR(rate, std::fabs(std::atan2(at.x, at.z)), 1e-4f);
  EXPECT_FLOAT_EQ(2.0f, slave.GetPosition().z);  // turned in place, not moved
}

TEST_F(Paired, AttachingScalesOutTheSlaveLocator) {
  // The slave's locator is the root scaled by 2 and raised by 1: the slave's
  // root goes where its locator's inverse puts it under the master's.
  float master[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 4, 1}};
  float masterLocator[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}};
  float slave[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  float slaveLocator[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 1, 0, 1}};
  const TULM::Modules::AttachmentInfo info{master, masterLocator, slave, slaveLocator};
  float out[4][4];
  Sentient::CalcAttachedSlaveLocation(&info, &out);
  EXPECT_FLOAT_EQ(0.5f, out[0][0]);
  EXPECT_FLOAT_EQ(0.5f, out[1][1]);
  EXPECT_FLOAT_EQ(3.0f, out[3][0]);
  EXPECT_FLOAT_EQ(-1.0f, out[3][1]);
  EXPECT_FLOAT_EQ(5.0f, out[3][2]);
  // A degenerate locator neither divides by zero nor leaves NaNs.
  float zero[4][4] = {};
  const TULM::Modules::AttachmentInfo flat{master, masterLocator, slave, zero};
  Sentient::CalcAttachedSlaveLocation(&flat, &out);
  for (auto& row : out)
    for (float v : row) EXPECT_FALSE(std::isnan(v));
}

TEST_F(Paired, APartnerGoneMidPairingStopsTheUpdate) {
  Sentient& master = Make(0.0f, 0.0f);
  Sentient& slave = Make(4.0f, 0.0f);
  Begin(master, master, slave, 0.0f, 0);
  made.erase(made.begin());  // the master goes
  EXPECT_FALSE(slave.IsInPaired());
  slave.UpdatePaired(0.033f);
  EXPECT_FLOAT_EQ(4.0f, slave.GetPosition().x);
  slave.PairedEnd();
  EXPECT_FALSE(slave.IsInPaired());
}

TEST_F(Paired, EndingOnTheMasterOnlyLeavesThePartnersRecord) {
  Sentient& master = Make(0.0f, 0.0f);
  Sentient& slave = Make(1.0f, 0.0f);
  Begin(master, master, slave, 0.0f, 0);
  master.PairedEndMasterOnly();
  EXPECT_FALSE(master.IsInPaired());
  EXPECT_EQ(0u, slave.m_detailedFilterInfo.m_numExcludeEntities);
  EXPECT_EQ(&master, slave.m_pPairedInfo.m_pPairedAnimEntity.Get());
  slave.PairedEnd();
}

// The gaze log names both sides of a pairing as it locks their heads, and
// its end once from either side; a request while paired and an end while
// unpaired say nothing, and nothing is written while the log is off.
TEST_F(Paired, TheGazeLogNamesBothSidesAndTheEndOnlyWhileItIsOn) {
  qmtest::ChannelReports gaze(TULM::Modules::GazeLog::ReportChannel());
  Sentient& master = Make(0.0f, 0.0f);
  Sentient& slave = Make(1.0f, 0.0f);
  Begin(master, master, slave, 0.0f, 0);
  master.PairedEnd();
  EXPECT_EQ("", gaze.text);

  TULM::Modules::GazeLog::Enable(true);
  Begin(slave, master, slave, 0.0f, 0);
  Begin(master, master, slave, 0.0f, 0);
  EXPECT_NE(0u, master.m_pBoneMods.m_htInfo.m_flags & TULM::Modules::HeadTrackInfo::kHeadLocked);
  slave.PairedEnd();
  master.PairedEnd();
  Begin(master, master, slave, 0.0f, 0);
  master.PairedEndMasterOnly();
  slave.PairedEnd();
  TULM::Modules::GazeLog::Enable(false);

  char m[16], s[16];
  std::snprintf(m, sizeof m, "%08x", master.GetUID());
  std::snprintf(s, sizeof s, "%08x", slave.GetUID());
  const std::string M(m), S(s);
  EXPECT_EQ(2, gaze.Count(("Gaze " + M + ": paired as master with " + S + " in state 5, head and torso locked\n").c_str()))
      << gaze.text;
  EXPECT_EQ(2, gaze.Count(("Gaze " + S + ": paired as slave with " + M + " in state 5, head and torso locked\n").c_str()))
      << gaze.text;
  EXPECT_EQ(1, gaze.Count(("Gaze " + M + ": pairing ends\n").c_str())) << gaze.text;
  EXPECT_EQ(1, gaze.Count(("Gaze " + M + ": pairing ends on this side\n").c_str())) << gaze.text;
  EXPECT_EQ(2, gaze.Count(("Gaze " + S + ": pairing ends\n").c_str()))
      << "the slave's own end after the master's one-sided one\n" << gaze.text;
  EXPECT_EQ(8, gaze.Count("Gaze ")) << gaze.text;
}

// --- grabs ---

// The grapple machine's set-up of the two grab records.
void Hold(Sentient& grabber, Sentient& grabbee) {
  grabber.m_pGrabInfo.m_pGrabbedSentient = &grabbee;
  grabber.m_pGrabInfo.m_grabType = 1;
  grabbee.m_pGrabInfo.m_pGrabbedSentient = &grabber;
  grabbee.m_pGrabInfo.m_grabType = 2;
}

TEST_F(Paired, AGrabStartsThePairedStateOfItsEvent) {
  struct Case {
    signed char event;
    int state;
  };
  const Case cases[] = {{0, 0}, {1, 48}, {2, 67}, {3, 33}, {7, 37}, {15, 45}, {16, 45}, {17, 45}, {18, -1}, {20, -1}};
  for (const Case& c : cases) {
    Sentient& grabber = Make(0.0f, 0.0f);
    Sentient& grabbee = Make(0.0f, 1.0f);
    Hold(grabber, grabbee);
    ASSERT_TRUE(grabbee.GrabBegin(c.event, 0.0f, -1)) << int(c.event);
    EXPECT_EQ(c.state, grabber.m_pPairedInfo.m_MasterState) << int(c.event);
    EXPECT_EQ(c.state, grabbee.m_pPairedInfo.m_SlaveState);
    EXPECT_EQ(1, grabber.m_pPairedInfo.m_Type);
    EXPECT_EQ(2, grabbee.m_pPairedInfo.m_Type);
    EXPECT_EQ(c.state >= 33 && c.state <= 45, grabbee.IsInExecution()) << int(c.event);
    grabber.GrabEnd(c.event);
    EXPECT_FALSE(grabber.IsInGrab());
    EXPECT_FALSE(grabbee.IsInGrab());
    EXPECT_FALSE(grabbee.IsInPaired());
    made.clear();
  }
}

TEST_F(Paired, AGrabPartnerDeletedMidGrabReadsNull) {
  Sentient& grabber = Make(0.0f, 0.0f);
  auto grabbee = engine.Make<Character>("Character", [](W::ChunkedPacketWriter& w) { w.Section("Sentient"); });
  Hold(grabber, *grabbee);
  ASSERT_TRUE(grabber.GrabBegin(7, 0.0f, -1));
  EXPECT_TRUE(grabber.IsInExecution());
  // Both lock head tracking while paired.
  const std::uint32_t locks = TULM::Modules::HeadTrackInfo::kHeadLocked | TULM::Modules::HeadTrackInfo::kTorsoLocked;
  EXPECT_EQ(locks, grabber.m_pBoneMods.m_htInfo.m_flags & locks);
  EXPECT_EQ(locks, grabbee->m_pBoneMods.m_htInfo.m_flags & locks);
  grabbee.reset();
  EXPECT_EQ(nullptr, grabber.GetGrabPartner());
  EXPECT_EQ(nullptr, grabber.GetGrabbee());
  EXPECT_EQ(&grabber, grabber.GetGrabber());
  EXPECT_FALSE(grabber.IsInPaired());
  EXPECT_FALSE(grabber.IsInExecution());
  grabber.GrabEnd(7);
  EXPECT_FALSE(grabber.IsInGrab());
  EXPECT_EQ(0u, grabber.m_pBoneMods.m_htInfo.m_flags & locks) << "the end unlocks";
}

TEST_F(Paired, AGrabNeedsRecordsThatPointAtEachOther) {
  Sentient& grabber = Make(0.0f, 0.0f);
  Sentient& grabbee = Make(0.0f, 1.0f);
  Sentient& other = Make(3.0f, 0.0f);
  EXPECT_FALSE(grabber.GrabBegin(0, 0.0f, -1));  // no records at all
  Hold(grabber, grabbee);
  grabbee.m_pGrabInfo.m_pGrabbedSentient = &other;  // the grabbee points elsewhere
  EXPECT_FALSE(grabber.GrabBegin(0, 0.0f, -1));
  grabbee.m_pGrabInfo.m_pGrabbedSentient = &grabber;
  grabbee.m_pGrabInfo.m_grabType = 1;  // two grabbers
  EXPECT_FALSE(grabber.GrabBegin(0, 0.0f, -1));
  EXPECT_FALSE(grabber.IsInPaired());
  grabbee.m_pGrabInfo.m_grabType = 2;
  EXPECT_TRUE(Sentient::CheckGrabberGrabbeeValidity(&grabbee, &grabber, &grabbee.m_pGrabInfo, &grabber.m_pGrabInfo));
  // Asked with the records the wrong way round.
  EXPECT_FALSE(Sentient::CheckGrabberGrabbeeValidity(&grabbee, &grabber, &grabber.m_pGrabInfo, &grabbee.m_pGrabInfo));
  EXPECT_FALSE(Sentient::CheckGrabberGrabbeeValidity(&grabbee, nullptr, &grabbee.m_pGrabInfo, &grabber.m_pGrabInfo));
}

TEST_F(Paired, EqualDistancesMakeAFrontGrabDecidedOnceForBoth) {
  Sentient& grabber = Make(0.0f, -1.0f);
  Sentient& grabbee = Make(0.0f, 0.0f);
  Hold(grabber, grabbee);
  // Without a model both grab points are the grabbee's root.
  EXPECT_EQ(TULM::Modules::GRAB_LOCATION_FRONT, grabber.GetGrabPosition());
  ASSERT_TRUE(grabber.GrabBegin(0, 0.0f, -1));
  EXPECT_EQ(TULM::Modules::GRAB_LOCATION_FRONT, grabber.m_pGrabInfo.m_grabPosition);
  EXPECT_EQ(TULM::Modules::GRAB_LOCATION_FRONT, grabbee.m_pGrabInfo.m_grabPosition);
  // Ending on the grabber only leaves the grabbee's record and pairing.
  grabber.GrabEndMasterOnly(0);
  EXPECT_FALSE(grabber.IsInGrab());
  EXPECT_TRUE(grabbee.IsInGrab());
  EXPECT_FALSE(grabber.IsInPaired());
  grabbee.ResetGrabInfo();
  EXPECT_EQ(-1, grabbee.m_pGrabInfo.m_grabPosition);
}

TEST_F(Paired, StranglesAndHoldThrowsNeedAPlayerAndTheSlavesPart) {
  Sentient& master = Make(0.0f, 0.0f);
  Sentient& slave = Make(0.0f, 1.0f);
  slave.PairedBegin(&master, &slave, Root(), Root(), 31, 31, 0.0f, 0, 0.4f);
  EXPECT_FALSE(slave.IsBeingStrangled());  // no player exists
  Framework::PlayerManager players(2);
  Framework::BasePlayer entry(nullptr, 0);
  players.RegisterPlayer(&entry, 0);
  EXPECT_TRUE(slave.IsBeingStrangled());
  EXPECT_FALSE(master.IsBeingStrangled());
  slave.PairedChangeMasterState(60, false);
  EXPECT_TRUE(slave.IsInHoldThrow());
  EXPECT_FALSE(slave.IsBeingStrangled());
  slave.SetBehaviorFlag(24, true);
  EXPECT_TRUE(slave.IsBeingStrangled());
  players.UnRegisterPlayer(&entry);
  slave.PairedEnd();
}

}  // namespace
