// The dodge machine against a moving "car" (an entity whose velocity the
// test sets): the side from the car's heading, the even draw for a car
// straight at the NPC, the side test's three outcomes against a wall, the
// danger report and the collision changes undone however the machine ends,
// and a car that vanished before the choice.
#include "modules/npc/state_machines/vehicle_dodge_state_machine.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/core/math_helpers.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "moving_machines_support.h"

namespace {

using TULM::Modules::NPC;
using TULM::Modules::VehicleDodgeStateMachine;
using V = VehicleDodgeStateMachine;
namespace ND = TULM::Modules::NPCDecisionMaking;
namespace W = quillmoor::writers;

class MovingThing : public NPC {
 public:
  using NPC::NPC;
  void GetVelocity(ZwV3d& out) const override { out = velocity; }
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
};

constexpr std::uint32_t kRaycastCharacter = NPC::kProxyRaycastCharacter;

class Dodging : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    data = std::make_unique<ND::NPCDM_DataManager>();
    W::ChunkedPacketWriter st("NPCDM_StimulusInfo");
    st.Section("NPCDM_StimulusInfo").Float(0, 5.0f);
    const PXD::CAttributePacket& stimuli = Bind(st.Finish());
    table = std::make_unique<ND::NPCDM_StimulusInfo>(stimuli);
    table->HandleAttributes(stimuli);
    data->RegisterStimulusInfo(table.get());
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
    car = std::make_unique<MovingThing>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
    PXD::RuntimeSrand(7);
  }
  void TearDown() override {
    if (npc != nullptr) npc->m_smTree.Clear();
    car.reset();
    if (data) data->RegisterStimulusInfo(nullptr);
    table.reset();
    data.reset();
    MovingMachines::TearDown();
  }
  // A car at `at` driving with `velocity`.
  void Car(ZwV3d at, ZwV3d velocity) {
    car->SetPosition(at);
    car->velocity = velocity;
  }
  V* Start() {
    return Run<V>(npc, V::kTableName, [&](V& v) { v.m_pTargetEntity = car.get(); });
  }
  // One fresh choice (a machine made and dropped each time).
  struct Choice {
    V::eDodgeDirection dir;
    bool dive;
  };
  Choice Choose() {
    V* v = Start();
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return {V::eDODGE_END, false};
    v->ChooseDirectionToDodge();
    Choice c{v->m_eDodgeDir, (v->m_flags & V::kFlagDive) != 0};
    npc->m_smTree.Clear();
    return c;
  }
  int DangerReports() const {
    int n = 0;
    for (int i = 0; i < npc->m_decisionMaking.m_stimulusListSize; ++i)
      if (npc->m_decisionMaking.m_stimulusList[i].stimulusID == ND::STIMULUS__HEAR_DANGER) ++n;
    return n;
  }

  std::unique_ptr<ND::NPCDM_DataManager> data;
  std::unique_ptr<ND::NPCDM_StimulusInfo> table;
  std::unique_ptr<MovingThing> car;
  NPC* npc = nullptr;
};

TEST_F(Dodging, TheSideFollowsTheCarsHeadingAndACarStraightAtTheNPCDrawsItEvenly) {
  // The car comes from -z; heading a little to +x passes the NPC on its
  // right side of the car's line, so the angle is negative.
  struct Row {
    ZwV3d velocity;
    V::eDodgeDirection side;
  } rows[] = {{{1.0f, 0.0f, 10.0f}, V::eDODGE_LEFT}, {{-1.0f, 0.0f, 10.0f}, V::eDODGE_RIGHT}};
  for (const Row& r : rows) {
    Car({0.0f, 0.0f, -20.0f}, r.velocity);
    V* v = Start();
    ASSERT_NE(v, nullptr);
    const float a = v->GetEntityAngleToMe(*car);
    EXPECT_EQ(a > 0.0f, r.side == V::eDODGE_LEFT);
    npc->m_smTree.Clear();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Choose().dir, r.side) << "a clear side is kept";
  }

  Car({0.0f, 0.0f, -20.0f}, {0.0f, 0.0f, 10.0f});
  int left = 0, right = 0, dives = 0;
  const int n = 400;
  for (int i = 0; i < n; ++i) {
    const Choice c = Choose();
    left += c.dir == V::eDODGE_LEFT;
    right += c.dir == V::eDODGE_RIGHT;
    dives += c.dive;
  }
  EXPECT_EQ(left + right, n) << "nothing blocks either side";
  EXPECT_GT(left, n * 35 / 100);
  EXPECT_GT(right, n * 35 / 100);
  EXPECT_GT(dives, n * 10 / 100);
  EXPECT_LT(dives, n / 2) << "a clear side mostly runs cowering";
}

TEST_F(Dodging, ABlockedSideCowersOrDivesTheOtherWayAndAFarBlockAlwaysDives) {
  // The car heads a little to +x: the chosen side is left, whose end point
  // lies at -x (the left point is p - 3 (d x up) with d towards the car).
  Car({0.0f, 0.0f, -20.0f}, {1.0f, 0.0f, 10.0f});
  ASSERT_EQ(Choose().dir, V::eDODGE_LEFT);
  V* probe = Start();
  ASSERT_NE(probe, nullptr);
  ZwV3d r, l;
  probe->GenerateDodgeEndpoints(ZwV3d{0.0f, 0.45731708f, 0.0f}, car->GetPosition(), r, l);
  npc->m_smTree.Clear();
  const float sideX = l.x > 0.0f ? 1.0f : -1.0f;

  // A wall 1 m away on that side: blocked within the first half.
  Box(hkVector4(0.1f, 2.0f, 3.0f), hkVector4(sideX * 1.0f, 1.0f, 0.0f));
  int cower = 0, otherDive = 0;
  for (int i = 0; i < 200; ++i) {
    const Choice c = Choose();
    ASSERT_TRUE(c.dir == V::eDODGE_COWER || (c.dir == V::eDODGE_RIGHT && c.dive)) << "never runs";
    cower += c.dir == V::eDODGE_COWER;
    otherDive += c.dir == V::eDODGE_RIGHT;
  }
  EXPECT_GT(cower, 200 * 65 / 100);
  EXPECT_GT(otherDive, 200 * 8 / 100);
}

TEST_F(Dodging, AWallBeyondHalfTheWayAlwaysDivesToThatSide) {
  Car({0.0f, 0.0f, -20.0f}, {1.0f, 0.0f, 10.0f});
  V* probe = Start();
  ASSERT_NE(probe, nullptr);
  ZwV3d r, l;
  probe->GenerateDodgeEndpoints(ZwV3d{0.0f, 0.45731708f, 0.0f}, car->GetPosition(), r, l);
  npc->m_smTree.Clear();
  Box(hkVector4(0.1f, 2.0f, 3.0f), hkVector4(l.x * 0.8f, 1.0f, 0.0f));
  for (int i = 0; i < 30; ++i) {
    const Choice c = Choose();
    EXPECT_EQ(c.dir, V::eDODGE_LEFT);
    EXPECT_TRUE(c.dive);
  }
}

TEST_F(Dodging, TheDodgeReportsDangerAndItsCollisionChangesAreUndoneHoweverItEnds) {
  npc->m_characterProxy.m_flags &= ~kRaycastCharacter;
  Car({0.0f, 0.0f, -20.0f}, {1.0f, 0.0f, 10.0f});
  V* v = Start();
  ASSERT_NE(v, nullptr);
  Step(npc);  // dodgeInit chooses and moves on
  // The NPC has no animation set: the refused dodge animation counts as
  // done, so the dodge ends rather than standing in its state for ever.
  for (int i = 0; i < 10 && Running(npc); ++i) Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_EQ(DangerReports(), 1);
  EXPECT_EQ(npc->m_characterFlags.mFlags & TULM::Modules::Sentient::kCharBoxCompensation, 0u);
  EXPECT_NE(npc->m_characterProxy.m_flags & kRaycastCharacter, 0u);

  // Left early (the tree cleared in the middle of the dodge) for both kinds.
  for (const std::uint8_t dive : {std::uint8_t{0}, V::kFlagDive}) {
    npc->m_characterProxy.m_flags &= ~kRaycastCharacter;
    V* early = Start();
    ASSERT_NE(early, nullptr);
    early->m_eDodgeDir = V::eDODGE_RIGHT;
    early->m_flags = dive;
    early->HandleStateMessage(Ctx(npc), kFrame, 0, V::kMsgDodgeRight, nullptr);
    if (dive != 0) {
      EXPECT_NE(npc->m_characterFlags.mFlags & TULM::Modules::Sentient::kCharBoxCompensation, 0u);
    } else {
      EXPECT_EQ(npc->m_characterProxy.m_flags & kRaycastCharacter, 0u) << "the cowering run casts no rays";
    }
    npc->m_smTree.Clear();
    EXPECT_EQ(npc->m_characterFlags.mFlags & TULM::Modules::Sentient::kCharBoxCompensation, 0u);
    if (dive == 0) {
      EXPECT_NE(npc->m_characterProxy.m_flags & kRaycastCharacter, 0u) << "ray casts back on";
    }
  }
}

TEST_F(Dodging, ACarThatVanishedEndsTheDodgeWithNoReport) {
  V* v = Run<V>(npc, V::kTableName);  // the car was gone before the choice
  ASSERT_NE(v, nullptr);
  // The machine is deleted when it ends: only its tree is looked at.
  for (int i = 0; i < 4 && Running(npc); ++i) Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_EQ(DangerReports(), 0);
  EXPECT_EQ(V::INVERSE_DIR(V::eDODGE_COWER), V::eDODGE_INVALID);
  EXPECT_EQ(V::INVERSE_DIR(V::eDODGE_LEFT), V::eDODGE_RIGHT);
}

}  // namespace
