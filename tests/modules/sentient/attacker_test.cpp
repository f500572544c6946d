// Attackers sharing one target, on characters made from writer-built
// packets: the world sectors around the target, who becomes the primary
// attacker and who takes a cheap shot, the window's cycle and its tuning
// section, and a target or claimant going away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/sentient/attacker_info.h"
#include "modules/sentient/cheap_shot_tunable_data.h"
#include "modules/sentient/sentient.h"
#include "sentient_world_fixture.h"
#include "support/channel_reports.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
namespace Framework = TULM::Framework;

// A concrete Sentient that counts its status callbacks, so a test can check that a claim told a
// fighter about a change and also that it stayed silent when nothing changed.
class Fighter : public Sentient {
 public:
  explicit Fighter(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  void HandleAttackClaimStatusChange() override { ++statusChanges; }
  int statusChanges = 0;
};

// Fixture that owns the fighters, an optional tuning object and a listener on the Sentient report
// channel. Tests act through claims and ticks, then read the target's register directly.
class Attackers : public chartest::SentientWorld {
 protected:
  void SetUp() override {
    SentientWorld::SetUp();
    reports = std::make_unique<qmtest::ChannelReports>(Sentient::ReportChannel());
    // The frame time is a global that the run helpers and one test overwrite, so it is saved here
    // and put back in TearDown. Otherwise it would leak into later tests.
    savedFrameTime = TULM::Time::g_simFrameTimeInSec;
  }
  void TearDown() override {
    TULM::Time::g_simFrameTimeInSec = savedFrameTime;
    // Fighters are destroyed first, while the tuning, the report listener and the base world still
    // exist, because their destruction still touches claims and registers.
    made.clear();
    tuning.reset();
    reports.reset();
    SentientWorld::TearDown();
  }
  // The reference stays valid when more fighters are made: growing the vector moves the
  // unique_ptrs, not the fighters they own. It ends when made is cleared.
  Fighter& Make(float x, float z) {
    made.push_back(engine.Make<Fighter>("Fighter", [](W::ChunkedPacketWriter& w) { w.Section("Sentient"); }));
    Fighter& s = *made.back();
    Place(s, x, z);
    return s;
  }
  // Level tuning whose cheap shots are always (or never) granted.
  void CheapShotChance(float chance) {
    // The object is created on first use, so a test that never calls this runs on the default
    // tuning. Later calls change the same object, and it lasts until TearDown.
    if (tuning == nullptr) tuning = std::make_unique<CheapShotTunableData>();
    tuning->m_startChanceBase = chance;
  }
  // Runs the target's register for `seconds` in frames of 1/30 s.
  static void Run(Sentient& target, float seconds) {
    TULM::Time::g_simFrameTimeInSec = 1.0f / 30.0f;
    for (float t = 0.0f; t < seconds; t += 1.0f / 30.0f) target.m_attackerInfo.RunningTick();
  }
  // Runs the target's register until its window is available.
  static void RunUntilAvailable(Sentient& target) {
    TULM::Time::g_simFrameTimeInSec = 1.0f / 30.0f;
    const CheapShotWindow* window = target.m_attackerInfo.m_pCheapShotWindow;
    // The window must already exist, which takes two claims on the target. The cap of 600 frames
    // is 20 simulated seconds, well above the longest default closed time of 5 seconds, so a stuck
    // window ends in a failure and not a hang.
    for (int frame = 0; frame < 600 && window->m_windowState != CheapShotWindow::WINDOW_STATE_AVAILABLE; ++frame)
      target.m_attackerInfo.RunningTick();
    // A fatal assertion returns only from this helper; the calling test carries on after it.
    ASSERT_EQ(CheapShotWindow::WINDOW_STATE_AVAILABLE, window->m_windowState);
  }
  int Reported(const char* containing) const { return reports->Count(containing); }

  std::unique_ptr<qmtest::ChannelReports> reports;
  std::unique_ptr<CheapShotTunableData> tuning;
  std::vector<std::unique_ptr<Fighter>> made;
  float savedFrameTime = 0.0f;
};

// Sectors are 30 degrees wide and are counted from +X towards +Z. An offset of (1, 1) lies at 45
// degrees and gives 1, (0, 3) at 90 gives 3, and (1, -0.01) just short of 360 gives 11. An angle
// exactly on a boundary belongs to the higher sector.
TEST_F(Attackers, SectorsAreFixedInTheWorldFromPlusX) {
  Fighter& target = Make(5.0f, 5.0f);
  struct Case {
    float dx, dz;
    int sector;
  };
  const Case cases[] = {{2.0f, 0.0f, 0}, {1.0f, 1.0f, 1}, {0.0f, 3.0f, 3},  {-2.0f, 0.0f, 6},
                        {0.0f, -1.0f, 9}, {1.0f, -0.01f, 11}, {-1.0f, -0.01f, 6}};
  for (const Case& c : cases) {
    // The target stands at (5, 5), away from the origin, so a sector computed from the absolute
    // position instead of the offset would fail.
    Fighter& claimant = Make(5.0f + c.dx, 5.0f + c.dz);
    EXPECT_EQ(c.sector, target.m_attackerInfo.CalcAttackerSector(&claimant)) << c.dx << " " << c.dz;
  }
  // Turning the target does not move the sectors.
  ZwMatrix m = *target.GetMatrix();
  // A quarter turn about the vertical axis. The claimant at (7, 5) is still offset by (2, 0), so
  // it must stay in sector 0.
  m.right = {0.0f, 0.0f, -1.0f};
  m.at = {1.0f, 0.0f, 0.0f};
  target.SetMatrixNoScale(m);
  EXPECT_EQ(0, target.m_attackerInfo.CalcAttackerSector(&Make(7.0f, 5.0f)));
}

// With no offset there is no direction to compute a sector from, so a renewed claim keeps the one
// it had, while a first claim has nothing to keep.
TEST_F(Attackers, AClaimantOnItsTargetKeepsItsSector) {
  Fighter& target = Make(0.0f, 0.0f);
  Fighter& claimant = Make(0.0f, -2.0f);
  claimant.m_attackerClaim.MakeClaim(&target, 10.0f);
  ASSERT_EQ(9, claimant.m_attackerClaim.m_mySector);
  ZwMatrix m = *claimant.GetMatrix();
  m.pos = {0.0f, 0.0f, 0.0f};
  claimant.SetMatrixNoScale(m);
  claimant.m_attackerClaim.MakeClaim(&target, 10.0f);
  EXPECT_EQ(9, claimant.m_attackerClaim.m_mySector);
  // Still one: renewing a claim must not count the claimant in its sector a second time.
  EXPECT_EQ(1, target.m_attackerInfo.m_sectors[9]);
  EXPECT_EQ(1, Reported("on its target keeps sector 9"));
  // A first claim from there has no sector at all and counts in none.
  Fighter& other = Make(0.0f, 0.0f);
  other.m_attackerClaim.MakeClaim(&target, 1.0f);
  EXPECT_EQ(AttackerClaim::kNoSector, other.m_attackerClaim.m_mySector);
  int counted = 0;
  for (std::uint8_t n : target.m_attackerInfo.m_sectors) counted += n;
  // The one counted is the first claimant in sector 9.
  EXPECT_EQ(1, counted);
}

TEST_F(Attackers, TheFirstClaimantStrikesAndTheNextWaitsWithAClosedWindow) {
  Fighter& target = Make(0.0f, 0.0f);
  Fighter& first = Make(1.0f, 0.0f);
  Fighter& second = Make(-1.0f, 0.0f);
  first.m_attackerClaim.MakeClaim(&target, 10.0f);
  EXPECT_TRUE(first.m_attackerClaim.CanAttack());
  EXPECT_EQ(&first.m_attackerClaim, target.m_attackerInfo.m_pPrimaryAttacker);
  EXPECT_EQ(1, first.statusChanges);
  // The window exists only while at least two claims are held, so a lone primary has none.
  EXPECT_EQ(nullptr, target.m_attackerInfo.m_pCheapShotWindow);
  second.m_attackerClaim.MakeClaim(&target, 5.0f);
  EXPECT_FALSE(second.m_attackerClaim.CanAttack());
  // The second fighter had no permission before and gets none now, so there is no change to
  // report.
  EXPECT_EQ(0, second.statusChanges);
  EXPECT_EQ(2u, target.m_attackerInfo.m_numAttackers);
  const CheapShotWindow* window = target.m_attackerInfo.m_pCheapShotWindow;
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(CheapShotWindow::WINDOW_STATE_CLOSED, window->m_windowState);
  // The default closed time is a base of 3 seconds plus a random part of up to 2, hence the range
  // from 3 to 5.
  EXPECT_GE(window->m_countdownSec, 3.0f);
  EXPECT_LT(window->m_countdownSec, 5.0f);
  EXPECT_EQ(1, target.m_attackerInfo.m_sectors[0]);
  EXPECT_EQ(1, target.m_attackerInfo.m_sectors[6]);

  // A stronger claim takes over; the old primary is told it may not attack.
  second.m_attackerClaim.MakeClaim(&target, 20.0f);
  EXPECT_TRUE(second.m_attackerClaim.CanAttack());
  EXPECT_FALSE(first.m_attackerClaim.CanAttack());
  // One callback for gaining permission and one for losing it.
  EXPECT_EQ(2, first.statusChanges);
  EXPECT_EQ(&second.m_attackerClaim, target.m_attackerInfo.m_pPrimaryAttacker);

  // Releasing the primary empties the role and, at one claim, the window.
  second.m_attackerClaim.ReleaseClaim();
  // The remaining claimant is not promoted on its own. The role stays empty until it claims again,
  // as it does below.
  EXPECT_EQ(nullptr, target.m_attackerInfo.m_pPrimaryAttacker);
  EXPECT_EQ(nullptr, target.m_attackerInfo.m_pCheapShotWindow);
  EXPECT_EQ(0, target.m_attackerInfo.m_sectors[6]);
  EXPECT_EQ(AttackerClaim::kNoSector, second.m_attackerClaim.m_mySector);
  first.m_attackerClaim.MakeClaim(&target, 10.0f);
  EXPECT_TRUE(first.m_attackerClaim.CanAttack());

  // Claiming another target releases the first claim.
  Fighter& elsewhere = Make(10.0f, 0.0f);
  first.m_attackerClaim.MakeClaim(&elsewhere, 10.0f);
  EXPECT_EQ(0u, target.m_attackerInfo.m_numAttackers);
  EXPECT_EQ(&first.m_attackerClaim, elsewhere.m_attackerInfo.m_pPrimaryAttacker);
  // Claiming a null target acts as a release.
  first.m_attackerClaim.MakeClaim(nullptr, 0.0f);
  EXPECT_EQ(nullptr, first.m_attackerClaim.m_pTarget.Get());
  EXPECT_FALSE(first.m_attackerClaim.CanAttack());
}

TEST_F(Attackers, ATargetNobodyMayAttackTakesTheRolesAway) {
  Fighter& target = Make(0.0f, 0.0f);
  Fighter& first = Make(1.0f, 0.0f);
  first.m_attackerClaim.MakeClaim(&target, 10.0f);
  // The flag is set on the target after the role was given, so the renewed claim has to withdraw a
  // permission already held, not merely refuse a new one.
  target.SetBehaviorFlag(37, true);
  first.m_attackerClaim.MakeClaim(&target, 10.0f);
  EXPECT_FALSE(first.m_attackerClaim.CanAttack());
  EXPECT_EQ(nullptr, target.m_attackerInfo.m_pPrimaryAttacker);
}

TEST_F(Attackers, ACheapShotIsGrantedInAnOpenWindowAndEndsWithIt) {
  CheapShotChance(1.0f);
  Fighter& target = Make(0.0f, 0.0f);
  Fighter& primary = Make(1.0f, 0.0f);
  Fighter& opportunist = Make(-1.0f, 0.0f);
  opportunist.SetBehaviorFlag(66, true);
  primary.m_attackerClaim.MakeClaim(&target, 10.0f);
  opportunist.m_attackerClaim.MakeClaim(&target, 5.0f);
  EXPECT_FALSE(opportunist.m_attackerClaim.CanAttack()) << "the window is closed";
  // This reference holds for the whole test because both claims stay in place, so the window is
  // never removed.
  CheapShotWindow& window = *target.m_attackerInfo.m_pCheapShotWindow;
  RunUntilAvailable(target);
  opportunist.m_attackerClaim.MakeClaim(&target, 5.0f);
  EXPECT_TRUE(opportunist.m_attackerClaim.CanAttack());
  EXPECT_EQ(&opportunist.m_attackerClaim, target.m_attackerInfo.m_pCheapShotAttacker);
  // Granting the shot is what moves the window from available to occupied; the primary keeps its
  // own permission alongside.
  EXPECT_EQ(CheapShotWindow::WINDOW_STATE_OCCUPIED, window.m_windowState);
  EXPECT_TRUE(primary.m_attackerClaim.CanAttack());
  opportunist.m_attackerClaim.MakeClaim(&target, 5.0f);
  EXPECT_TRUE(opportunist.m_attackerClaim.CanAttack()) << "while occupied";
  // Four seconds is the longest occupied time. Even if the window closes after the shortest, 2
  // seconds, it stays closed for at least 3 more, so it cannot have reopened by the check.
  Run(target, 4.0f);
  EXPECT_EQ(CheapShotWindow::WINDOW_STATE_CLOSED, window.m_windowState);
  opportunist.m_attackerClaim.MakeClaim(&target, 5.0f);
  EXPECT_FALSE(opportunist.m_attackerClaim.CanAttack());
  EXPECT_EQ(nullptr, target.m_attackerInfo.m_pCheapShotAttacker);

  // Without flag 66, or without luck, no cheap shot.
  RunUntilAvailable(target);
  // The chance is still 1 here, so the refusal can only come from the missing flag.
  opportunist.SetBehaviorFlag(66, false);
  opportunist.m_attackerClaim.MakeClaim(&target, 5.0f);
  EXPECT_FALSE(opportunist.m_attackerClaim.CanAttack());
  opportunist.SetBehaviorFlag(66, true);
  CheapShotChance(-1.0f);
  opportunist.m_attackerClaim.MakeClaim(&target, 5.0f);
  EXPECT_FALSE(opportunist.m_attackerClaim.CanAttack());
  // A refused attempt does not use the window up; it stays available for another try.
  EXPECT_EQ(CheapShotWindow::WINDOW_STATE_AVAILABLE, window.m_windowState);
}

// Flag 35 marks a fighter as yielding. A yielding primary gives way to a non-yielding claimant of
// equal value, and even to a value of 3 when its own is 120. At 130 it resists 3 but not an equal
// 130, and a negative value does not displace it.
TEST_F(Attackers, AYieldingPrimaryGivesWayWhileACheapShotIsTaken) {
  struct Case {
    bool primaryYields, claimantYields;
    float primaryValue, value;
    bool takesOver;
  };
  const Case cases[] = {
      {true, false, 10.0f, 10.0f, true},   {false, false, 10.0f, 10.0f, false}, {true, true, 10.0f, 10.0f, false},
      {true, false, 120.0f, 3.0f, true},   {true, false, 130.0f, 3.0f, false},  {true, false, 130.0f, 130.0f, true},
      {true, false, 100.0f, -1.0f, false},
  };
  for (const Case& c : cases) {
    CheapShotChance(1.0f);
    Fighter& target = Make(0.0f, 0.0f);
    Fighter& primary = Make(1.0f, 0.0f);
    Fighter& opportunist = Make(-1.0f, 0.0f);
    Fighter& claimant = Make(0.0f, 1.0f);
    opportunist.SetBehaviorFlag(66, true);
    primary.SetBehaviorFlag(35, c.primaryYields);
    claimant.SetBehaviorFlag(35, c.claimantYields);
    primary.m_attackerClaim.MakeClaim(&target, c.primaryValue);
    // The negative value keeps the opportunist from competing for the primary role, so it can only
    // hold the cheap shot.
    opportunist.m_attackerClaim.MakeClaim(&target, -5.0f);
    RunUntilAvailable(target);
    opportunist.m_attackerClaim.MakeClaim(&target, -5.0f);
    ASSERT_EQ(&opportunist.m_attackerClaim, target.m_attackerInfo.m_pCheapShotAttacker);
    // This claimant lacks flag 66, so permission to attack can only mean that it became the
    // primary.
    claimant.m_attackerClaim.MakeClaim(&target, c.value);
    EXPECT_EQ(c.takesOver, claimant.m_attackerClaim.CanAttack()) << c.primaryValue << " " << c.value;
    EXPECT_EQ(!c.takesOver, primary.m_attackerClaim.CanAttack()) << c.primaryValue << " " << c.value;
    // Clearing gives the next case a new target with an empty register, and ends the references
    // taken above.
    made.clear();
  }
}

// Sectors wrap around: the right neighbour of 0 is 11, and the left neighbour of 11 is 0.
TEST_F(Attackers, NeighbourSectorsAndSupport) {
  Fighter& target = Make(0.0f, 0.0f);
  Fighter& east = Make(1.0f, 0.0f);      // sector 0
  Fighter& southEast = Make(1.0f, -0.1f);  // sector 11
  east.m_attackerClaim.MakeClaim(&target, 10.0f);
  EXPECT_TRUE(east.m_attackerClaim.EmptySectorRight());
  EXPECT_TRUE(east.m_attackerClaim.EmptySectorLeft());
  southEast.m_attackerClaim.MakeClaim(&target, 1.0f);
  EXPECT_FALSE(east.m_attackerClaim.EmptySectorRight()) << "sector 11 holds a claimant";
  EXPECT_FALSE(southEast.m_attackerClaim.EmptySectorLeft()) << "sector 0 holds one";

  // Supporting needs a primary that allows it; forbidding it revokes a cheap shot.
  EXPECT_FALSE(southEast.m_attackerClaim.CanSupport());
  east.m_attackerClaim.SetAllowSupportingAttackers(true);
  EXPECT_TRUE(southEast.m_attackerClaim.CanSupport());
  // The cheap shot is set up by hand, without a window or luck. The register's pointer and the
  // claim's permission are set together, as a granted shot would leave them.
  target.m_attackerInfo.m_pCheapShotAttacker = &southEast.m_attackerClaim;
  southEast.m_attackerClaim.SetCanAttack(true);
  // The revocation takes effect in this call, without a new claim from the supporter.
  east.m_attackerClaim.SetAllowSupportingAttackers(false);
  EXPECT_EQ(nullptr, target.m_attackerInfo.m_pCheapShotAttacker);
  EXPECT_FALSE(southEast.m_attackerClaim.CanAttack());
}

TEST_F(Attackers, TheWindowCyclesWithinItsTunedTimes) {
  struct Case {
    CheapShotWindow::WindowState from;
    float minSec, maxSec;
  };
  // Default tuning and a normal owner.
  const Case cases[] = {{CheapShotWindow::WINDOW_STATE_CLOSED, 3.0f, 5.0f},
                        {CheapShotWindow::WINDOW_STATE_AVAILABLE, 3.0f, 5.0f},
                        {CheapShotWindow::WINDOW_STATE_OCCUPIED, 2.0f, 4.0f}};
  TULM::Time::g_simFrameTimeInSec = 0.01f;
  for (const Case& c : cases) {
    // The times are partly random, so each state is measured 20 times.
    for (int trial = 0; trial < 20; ++trial) {
      CheapShotWindow w;
      w.ForceClosed();
      if (c.from == CheapShotWindow::WINDOW_STATE_AVAILABLE) {
        while (w.m_windowState == CheapShotWindow::WINDOW_STATE_CLOSED) w.Update(nullptr);
      } else if (c.from == CheapShotWindow::WINDOW_STATE_OCCUPIED) {
        // Only the start chance changes; the times keep their defaults, so the expected ranges
        // still apply.
        CheapShotChance(1.0f);
        while (w.m_windowState == CheapShotWindow::WINDOW_STATE_CLOSED) w.Update(nullptr);
        ASSERT_TRUE(w.StartCheapShot());
      }
      int frames = 0;
      // The cap is 10 simulated seconds, twice the longest expected time.
      while (w.m_windowState == c.from && frames < 1000) {
        w.Update(nullptr);
        ++frames;
      }
      // The tolerance is slightly more than one frame of 0.01 seconds. A closed time of 3 to 5
      // seconds may therefore take about 299 to 501 updates.
      EXPECT_GE(frames * 0.01f, c.minSec - 0.011f) << c.from;
      EXPECT_LE(frames * 0.01f, c.maxSec + 0.011f) << c.from;
    }
  }
  // Closed and not available: no cheap shot.
  CheapShotWindow closed;
  closed.ForceClosed();
  // The chance is still 1 from the last case, so the closed state alone causes the refusal.
  EXPECT_FALSE(closed.StartCheapShot());
}

TEST_F(Attackers, AGoneTargetOrClaimantLeavesNoClaimBehind) {
  Fighter& claimant = Make(1.0f, 0.0f);
  {
    // Held in the block and not in made, so that the target is destroyed at the closing brace
    // while the claimant lives on.
    auto target = engine.Make<Fighter>("Fighter", [](W::ChunkedPacketWriter& w) { w.Section("Sentient"); });
    claimant.m_attackerClaim.MakeClaim(target.get(), 10.0f);
    ASSERT_TRUE(claimant.m_attackerClaim.CanAttack());
  }
  EXPECT_FALSE(claimant.m_attackerClaim.CanAttack()) << "the register took the permission away";
  EXPECT_EQ(nullptr, claimant.m_attackerClaim.m_pTarget.Get());
  // Releasing again after the target has gone must do no harm.
  claimant.m_attackerClaim.ReleaseClaim();

  Fighter& target = Make(0.0f, 0.0f);
  {
    auto first = engine.Make<Fighter>("Fighter", [](W::ChunkedPacketWriter& w) { w.Section("Sentient"); });
    first->m_attackerClaim.MakeClaim(&target, 10.0f);
    claimant.m_attackerClaim.MakeClaim(&target, 5.0f);
    ASSERT_NE(nullptr, target.m_attackerInfo.m_pCheapShotWindow);
  }
  // The destroyed primary has left the register: the count drops from two to one, and the role and
  // the window go with it.
  EXPECT_EQ(1u, target.m_attackerInfo.m_numAttackers);
  EXPECT_EQ(nullptr, target.m_attackerInfo.m_pPrimaryAttacker);
  EXPECT_EQ(nullptr, target.m_attackerInfo.m_pCheapShotWindow);
  claimant.m_attackerClaim.MakeClaim(&target, 5.0f);
  EXPECT_TRUE(claimant.m_attackerClaim.CanAttack());
}

TEST_F(Attackers, TheTuningSectionIsReadInTheFirstTwoPasses) {
  W::ChunkedPacketWriter w("CheapShotTunableData");
  w.Section("CheapShotTunableData")
      .Float(CheapShotTunableData::kTimeClosedBaseSec, 1.5f)
      .Word(CheapShotTunableData::kStartChanceBasePercent, 75)
      .Word(CheapShotTunableData::kStartChanceIncreaseStranglePercent, 5)
      .Float(CheapShotTunableData::kTimeScalerStrangle, 4.0f)
      .Float(40, 123.0f);
  // Percent words are stored as fractions, so 75 is read as 0.75 and 5 as 0.05.
  const PXD::CAttributePacket& packet = engine.Bind(w.Finish());
  struct Case {
    std::uint32_t pass;
    bool read;
  };
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{7, false}}) {
    // A new object for each pass starts from the defaults, so values read in one pass cannot hide
    // a skipped read in the next.
    CheapShotTunableData data;
    // The static handler is given no object; it fills the live one that Get returns. It reports
    // success in later passes too, although it reads nothing then.
    EXPECT_TRUE(CheapShotTunableData::HandleAttributes(CheapShotTunableData::kClassId, {}, 0, packet, c.pass));
    EXPECT_EQ(c.read ? 1.5f : 3.0f, data.m_timeClosedBaseSec) << c.pass;
    EXPECT_EQ(c.read ? 0.75f : 0.4f, data.m_startChanceBase) << c.pass;
    EXPECT_EQ(c.read ? 0.05f : 0.2f, data.m_startChanceIncreaseStrangle) << c.pass;
    EXPECT_EQ(c.read ? 4.0f : 2.0f, data.m_timeScalerStrangle) << c.pass;
    // The packet leaves this value unchanged, so the default remains in each pass.
    EXPECT_EQ(2.0f, data.m_timeClosedRandomSec) << c.pass;
    EXPECT_EQ(&data, &CheapShotTunableData::Get());
  }
  EXPECT_EQ(3.0f, CheapShotTunableData::Get().m_timeClosedBaseSec) << "the defaults without a level's tuning";
  // Handling the section must also succeed when no tuning object exists to receive it.
  EXPECT_TRUE(CheapShotTunableData::HandleAttributes(CheapShotTunableData::kClassId, {}, 0, packet, 0));
}

}  // namespace
