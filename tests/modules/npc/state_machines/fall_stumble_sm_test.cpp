// The fall and the stumble of a character, each run in its NPC's own tree:
// the landing by vertical velocity, the damage by height and what the fall
// undoes; the stumble's rays behind the character, the obstacle each
// material makes, the thrower's damage and the hand-over to the fall.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/state_machines/fall_sm.h"
#include "modules/npc/state_machines/stumble_sm.h"
#include "moving_machines_support.h"
#include "physics/kz_material.h"
#include "support/channel_reports.h"
#include "modules/weapons/damage_data.h"

namespace {

using TULM::Modules::FallSM;
using TULM::Modules::NPC;
using TULM::Modules::StumbleSM;
namespace H = TULM::Havok;

constexpr int kBehaviorThrownOffLedge = 32;
constexpr int kBehaviorStumbling = 44;
constexpr int kBehaviorImpervious = 60;
constexpr std::uint32_t kPXDImpervious = 0x20;

class FallStumbleWorld : public movetest::MovingMachines {
 protected:
  void TearDown() override {
    StumbleSM::s_stumbleData = StumbleSM::StumbleStartData{};
    MovingMachines::TearDown();
  }
  // A step of both clocks: the machines' time in state and the elapsed
  // time the fall watches.
  void Tick(NPC* n, float dt = kFrame) {
    TULM::Time::g_elapsedTimeMSec += static_cast<std::uint32_t>(dt * 1000.0f);
    Step(n, dt);
  }
  // A fixed box whose surface is `material`.
  void MaterialBox(hkVector4 half, hkVector4 at, const KZMaterial& material) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = H::AsFilterInfo(&material);
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    world->addEntity(body);
    body->removeReference();
  }
  NPC* Victim(ZwV3d at = {0.0f, 0.0f, 0.0f}) {
    NPC* n = MakeNPC(at);
    n->SetHealth(100.0f);
    n->SetInitialHealth(100.0f);
    return n;
  }
};

// ---------------------------------------------------------------------------
// Fall

class FallMachine : public FallStumbleWorld {
 protected:
  FallSM* Fall(NPC* n, float height) {
    FallSM* f = Run<FallSM>(n, FallSM::kTableName);
    // Fallen from `height` above where the character stands now.
    if (f != nullptr) f->m_InitialHeight = n->GetPosition().y + height;
    return f;
  }
  // Runs until the machine ends; false when it outlasts `limit` seconds.
  bool RunOut(NPC* n, float limit) {
    for (float t = 0.0f; t < limit && Running(n); t += kFrame) Tick(n);
    return !Running(n);
  }
};

TEST_F(FallMachine, ACharacterThatNeverMovesDownLandsAfterATenthAndTakesDamageByHeight) {
  struct Row {
    const char* name;
    float height;
    float damage;
    bool killed;
  } rows[] = {{"0 m still hurts", 0.0f, 5.0f, false},
              {"2 m", 2.0f, 15.0f, false},
              {"exactly the terminal height is survived", 6.0f, 35.0f, false},
              {"above it kills", 6.5f, 0.0f, true}};
  for (const Row& r : rows) {
    NPC* n = Victim();
    n->m_sentientSettings.m_FallDamage = 5.0f;
    n->m_sentientSettings.m_FallTerminalHeight = 6.0f;
    ASSERT_NE(Fall(n, r.height), nullptr) << r.name;
    Tick(n);
    EXPECT_TRUE(Running(n)) << r.name << ": no landing before 0.1 s in the state";
    EXPECT_TRUE(n->GetBehaviorFlag(kBehaviorImpervious)) << r.name;
    EXPECT_NE(0u, n->m_characterFlags.mFlags & NPC::kCharLongCastFalling) << r.name;
    EXPECT_TRUE(RunOut(n, 1.0f)) << r.name;
    if (!r.killed) {
      EXPECT_NEAR(100.0f - n->GetHealth(), r.damage, 1e-3f) << r.name;
    }
    EXPECT_EQ(r.killed, n->IsDead()) << r.name;
    EXPECT_EQ(r.killed, (n->m_characterFlags.mFlags & 0x10000000u) != 0) << r.name;
    EXPECT_EQ(r.killed ? 2 : 3, n->m_posture) << r.name;
    // What the fall set is undone.
    EXPECT_FALSE(n->GetBehaviorFlag(kBehaviorImpervious)) << r.name;
    EXPECT_EQ(0u, n->m_PXDflags.mFlags & kPXDImpervious) << r.name;
    EXPECT_EQ(0u, n->GetCharacterProxy().m_flags & 0x1u) << r.name;
  }
}

TEST_F(FallMachine, AThrownCharacterKilledByTheFallIsMarkedAndTheBeatenReportIsMadeOnce) {
  NPC* n = Victim();
  n->m_sentientSettings.m_FallTerminalHeight = 3.0f;
  n->SetBehaviorFlag(kBehaviorThrownOffLedge, true);
  ASSERT_NE(Fall(n, 4.0f), nullptr);
  EXPECT_TRUE(RunOut(n, 2.0f));
  EXPECT_TRUE(n->IsDead());
  EXPECT_EQ(0x8000u, n->m_executionFlags[0] & 0x18000u);
  EXPECT_NE(0u, n->m_characterFlags.mFlags & 0x40u) << "the root may go straight to dead";
  EXPECT_FALSE(n->GetBehaviorFlag(kBehaviorThrownOffLedge));

  // Down to half health: reported beaten once.
  NPC* m = Victim({5.0f, 0.0f, 0.0f});
  m->m_sentientSettings.m_FallDamage = 30.0f;
  m->m_sentientSettings.m_FallTerminalHeight = 10.0f;
  ASSERT_NE(Fall(m, 1.0f), nullptr);
  EXPECT_TRUE(RunOut(m, 2.0f));
  EXPECT_NEAR(40.0f, m->GetHealth(), 1e-3f);
  EXPECT_NE(0u, m->m_characterFlags.mFlags & 0x10000u);
}

TEST_F(FallMachine, AnAlreadyImperviousNPCKeepsItsMarkAndAFallStillGoingDownEndsAtTenSecondsWithItsLanding) {
  NPC* n = Victim();
  n->m_sentientSettings.m_FallDamage = 1.0f;
  n->m_sentientSettings.m_FallTerminalHeight = 50.0f;
  n->m_PXDflags.mFlags |= kPXDImpervious | NPC::kPXDNeverSuspend;
  FallSM* f = Fall(n, 2.0f);
  ASSERT_NE(f, nullptr);
  Step(n);
  EXPECT_EQ(0u, f->m_flags & (FallSM::kFlagMadeImpervious | FallSM::kFlagSetFallingMark));
  // The elapsed clock stands still: never 10 ms without downward movement.
  float t = 0.0f;
  for (; t < 12.0f && Running(n); t += kFrame) Step(n);
  EXPECT_FALSE(Running(n));
  EXPECT_NEAR(10.0f, t, 0.1f) << "the fall lasts at most 10 s";
  EXPECT_NEAR(97.0f, n->GetHealth(), 1e-3f) << "the exit messages land it";
  EXPECT_NE(0u, n->m_PXDflags.mFlags & kPXDImpervious);
  EXPECT_NE(0u, n->m_PXDflags.mFlags & NPC::kPXDNeverSuspend);
}

TEST_F(FallMachine, AFallingInterruptDuringTheFallIsAbsorbedAndAnEndFromOutsideUndoesIt) {
  NPC* n = Victim();
  n->m_sentientSettings.m_FallTerminalHeight = 50.0f;
  FallSM* f = Fall(n, 1.0f);
  ASSERT_NE(f, nullptr);
  Step(n);
  EXPECT_NE(0u, f->GetInterruptsHandled() & 0x400u);
  EXPECT_TRUE(n->GetBehaviorFlag(kBehaviorImpervious));
  n->m_smTree.Clear();
  EXPECT_FALSE(n->GetBehaviorFlag(kBehaviorImpervious));
  EXPECT_EQ(0u, n->m_PXDflags.mFlags & kPXDImpervious);
  EXPECT_EQ(0u, n->GetCharacterProxy().m_flags & 0x1u);
}

TEST_F(FallMachine, ACharacterKilledByItsFallGivesNoDeathCry) {
  qmtest::ChannelReports reports(TULM::Modules::Sentient::ReportChannel());
  // On the ground, a killing blow of the hand gives the punch's death cry.
  NPC* standing = Victim();
  TULM::WeaponUtils::DamageData d;
  d.m_amount = 500.0f;
  d.m_type = TULM::WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND;
  d.m_level = TULM::WeaponUtils::DAMAGE_LEVEL_MEDIUM;
  standing->ProcessDamage(1000, d);
  ASSERT_TRUE(standing->IsDead());
  EXPECT_EQ(1, reports.Count(": chatter 107, "));

  // Killed by the landing, with the fall still in its tree: no cry.
  reports.text.clear();
  NPC* falling = Victim({5.0f, 0.0f, 0.0f});
  falling->m_sentientSettings.m_FallDamage = 200.0f;
  falling->m_sentientSettings.m_FallTerminalHeight = 50.0f;
  ASSERT_NE(Fall(falling, 2.0f), nullptr);
  EXPECT_TRUE(RunOut(falling, 1.0f));
  ASSERT_TRUE(falling->IsDead());
  EXPECT_EQ(0, reports.Count(": chatter 107, ")) << reports.text;
}

// ---------------------------------------------------------------------------
// Stumble

// A material the main ray hits that is none of the kinds.
constexpr int kSolid = 0x100000;

class StumbleMachine : public FallStumbleWorld {
 protected:
  StumbleSM* Stumble(NPC* n) { return Run<StumbleSM>(n, StumbleSM::kTableName); }
  // The state the machine runs after at most `frames` updates, or -1 once
  // it ended.
  int StateAfter(NPC* n, StumbleSM* s, int frames) {
    for (int i = 0; i < frames && Running(n); ++i) Tick(n);
    return Running(n) ? static_cast<int>(s->GetCurrentStateIndex()) : -1;
  }
  // A wall across the way behind a character facing +z at the origin.
  void WallBehind(const KZMaterial& m, float height = 1.0f) {
    MaterialBox(hkVector4(2.0f, height, 0.1f), hkVector4(0.0f, height, -0.5f), m);
  }
};

enum StumbleState { kStumbling = 0, kLedge, kRailing, kRamp, kObject, kProneEntity, kEntity, kWall, kExit };

// The state "stumbling" goes to: its tests in the table's order.
int Classify(StumbleSM& s) {
  const struct {
    std::uint32_t test;
    int state;
  } order[] = {{StumbleSM::kTestHitLedge, kLedge},         {StumbleSM::kTestHitRailing, kRailing},
               {StumbleSM::kTestHitRamp, kRamp},           {StumbleSM::kTestHitObject, kObject},
               {StumbleSM::kTestHitProneEntity, kProneEntity}, {StumbleSM::kTestHitEntity, kEntity},
               {StumbleSM::kTestHitWall, kWall}};
  for (const auto& o : order)
    if (s.CheckTransition(0, 0.0f, o.test, nullptr)) return o.state;
  return kStumbling;
}

TEST_F(StumbleMachine, NothingBehindEndsWithTheStumbleWithoutDamage) {
  NPC* n = Victim();
  StumbleSM* s = Stumble(n);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(n->GetBehaviorFlag(kBehaviorStumbling));
  EXPECT_EQ(-1, StateAfter(n, s, 60));
  EXPECT_EQ(100.0f, n->GetHealth());
  EXPECT_FALSE(n->GetBehaviorFlag(kBehaviorStumbling));
  EXPECT_NE(0u, n->m_characterFlags.mFlags & 0x2000u) << "a healthy character without a hit keeps its guard";
}

TEST_F(StumbleMachine, TheMaterialBehindChoosesTheReaction) {
  struct Row {
    const char* name;
    int flags;
    int state;
  } rows[] = {{"ledge", 0x20 | kSolid, kLedge},     {"railing", 0x40 | kSolid, kRailing},
              {"railing too", 0x80 | kSolid, kRailing}, {"ramp", 0x100 | kSolid, kRamp},
              {"object", 0x10 | kSolid, kObject},    {"object too", 0x20000, kObject},
              {"object by 0x400", 0x400 | kSolid, kObject}, {"wall", kSolid, kWall}};
  for (const Row& r : rows) {
    KZMaterial m(3, r.flags);
    NPC* n = Victim({0.0f, 0.0f, 20.0f * static_cast<float>(&r - rows)});
    MaterialBox(hkVector4(2.0f, 1.0f, 0.1f), hkVector4(0.0f, 1.0f, n->GetPosition().z - 0.5f), m);
    StumbleSM* s = Stumble(n);
    ASSERT_NE(s, nullptr) << r.name;
    s->UpdateStumbling();
    EXPECT_NE(0u, s->m_flags & StumbleSM::kFlagHit) << r.name;
    EXPECT_EQ(&m, s->m_pKZMaterial) << r.name;
    EXPECT_EQ(r.state, Classify(*s)) << r.name;
    n->m_smTree.Clear();
  }
  // A body without a material is a wall.
  NPC* n = Victim({0.0f, 0.0f, 200.0f});
  Box(hkVector4(2.0f, 1.0f, 0.1f), hkVector4(0.0f, 1.0f, 199.5f));
  StumbleSM* s = Stumble(n);
  ASSERT_NE(s, nullptr);
  s->UpdateStumbling();
  ASSERT_NE(0u, s->m_flags & StumbleSM::kFlagHit);
  EXPECT_EQ(nullptr, s->m_pKZMaterial);
  EXPECT_EQ(kWall, Classify(*s));
}

TEST_F(StumbleMachine, AnObstructedLedgeIsNoLedgeAndAFreeOneHandsOverToTheFall) {
  KZMaterial ledge(3, 0x20 | kSolid);
  // Something above the edge: the high ray hits it.
  NPC* blocked = Victim();
  WallBehind(ledge, 0.4f);
  KZMaterial beam(3, 0x20000);
  MaterialBox(hkVector4(2.0f, 0.1f, 0.15f), hkVector4(0.0f, 1.25f, -0.7f), beam);
  StumbleSM* s = Stumble(blocked);
  ASSERT_NE(s, nullptr);
  s->UpdateStumbling();
  EXPECT_NE(0u, s->m_flags & StumbleSM::kFlagEdgeObstructed);
  EXPECT_EQ(kWall, Classify(*s)) << "the hit falls through to a wall";
  blocked->m_smTree.Clear();

  // A free edge far away: over it, the character is marked thrown off a
  // ledge; only the imperviousness it set is undone.
  struct Row {
    bool imperviousBefore;
  } rows[] = {{false}, {true}};
  for (const Row& r : rows) {
    NPC* n = Victim({0.0f, 0.0f, r.imperviousBefore ? 60.0f : 40.0f});
    MaterialBox(hkVector4(2.0f, 0.4f, 0.1f), hkVector4(0.0f, 0.4f, n->GetPosition().z - 0.5f), ledge);
    if (r.imperviousBefore) n->m_PXDflags.mFlags |= kPXDImpervious;
    StumbleSM* t = Stumble(n);
    ASSERT_NE(t, nullptr);
    t->UpdateStumbling();
    EXPECT_EQ(0u, t->m_flags & StumbleSM::kFlagEdgeObstructed);
    EXPECT_EQ(kLedge, Classify(*t));
    for (int i = 0; i < 10 && Running(n); ++i) Tick(n);
    EXPECT_FALSE(Running(n));
    EXPECT_TRUE(n->GetBehaviorFlag(kBehaviorThrownOffLedge));
    EXPECT_EQ(r.imperviousBefore, (n->m_PXDflags.mFlags & kPXDImpervious) != 0);
    EXPECT_FALSE(n->GetBehaviorFlag(kBehaviorImpervious));
    EXPECT_EQ(H::CharacterProxy::CS_ENABLED, n->GetCharacterProxy().m_collisionState);
  }
}

TEST_F(StumbleMachine, AHitCharacterCountsOnlyWhenItIsNotTheThrower) {
  NPC* n = Victim();
  NPC* thrower = Victim({3.0f, 0.0f, 0.0f});
  NPC* other = Victim({-3.0f, 0.0f, 0.0f});
  StumbleSM::SetStumbleData(*thrower, 0.5f, StumbleSM::THROW_BACK);
  StumbleSM* s = Stumble(n);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(thrower, s->m_throwerSentient.Get());
  EXPECT_EQ(nullptr, StumbleSM::s_stumbleData.m_thrower.Get()) << "the record's thrower is taken";
  EXPECT_EQ(StumbleSM::THROW_BACK, StumbleSM::s_stumbleData.m_throwType) << "its type stays";
  s->m_flags |= StumbleSM::kFlagHit;
  s->m_pHitSentient = thrower;
  EXPECT_EQ(kWall, Classify(*s));
  s->m_pHitSentient = other;
  EXPECT_EQ(kEntity, Classify(*s));
  other->m_posture = 2;
  EXPECT_EQ(kProneEntity, Classify(*s));
  other->m_posture = 0;
  // Deleted: the pointer clears and the hit is a wall again.
  for (SafePtr<NPC>& p : npcs)
    if (p.Get() == other) delete p.Get();
  EXPECT_EQ(nullptr, s->m_pHitSentient.Get());
  EXPECT_EQ(kWall, Classify(*s));
}

// The thrower's blow kills a weak character: on a railing the kill carries
// the railing's execution mark, against a wall it does not. A second throw
// during the stumble is the stumble's own to absorb.
TEST_F(StumbleMachine, TheThrowersBlowMarksARailingKillAndASecondThrowIsAbsorbed) {
  struct Row {
    const char* name;
    int flags;
    int state;
    bool railingMark;
  } rows[] = {{"railing", 0x40 | kSolid, kRailing, true}, {"wall", kSolid, kWall, false}};
  for (const Row& r : rows) {
    const float z = 40.0f * static_cast<float>(&r - rows);
    KZMaterial m(3, r.flags);
    NPC* n = Victim({0.0f, 0.0f, z});
    n->SetHealth(1.0f);
    NPC* thrower = Victim({0.0f, 0.0f, z + 1.0f});
    thrower->m_sentientSettings.m_HardPunchDamage = 50.0f;
    // Low, so that its edge is free above and beyond.
    MaterialBox(hkVector4(2.0f, 0.35f, 0.05f), hkVector4(0.0f, 0.35f, z - 0.5f), m);
    StumbleSM::SetStumbleData(*thrower, 0.0f, StumbleSM::THROW_BACK);
    StumbleSM* s = Stumble(n);
    ASSERT_NE(s, nullptr) << r.name;
    EXPECT_NE(0u, s->GetInterruptsHandled() & 0x800u) << r.name;
    s->UpdateStumbling();
    EXPECT_EQ(r.state, Classify(*s)) << r.name;
    for (int i = 0; i < 10 && Running(n); ++i) Tick(n);
    EXPECT_TRUE(n->IsDead()) << r.name;
    EXPECT_EQ(r.railingMark, (n->m_executionFlags[0] & 0x10000u) != 0) << r.name;
    n->m_smTree.Clear();
  }
}

TEST_F(StumbleMachine, ASideThrowTurnsTheWayByTwentyRadiansAndABackThrowKeepsIt) {
  NPC* thrower = Victim({3.0f, 0.0f, 0.0f});
  // 20 radians is 20 - 6 pi, about 65.9 degrees.
  const float turned = std::cos(20.0f - 6.0f * 3.14159265f);
  struct Row {
    StumbleSM::ThrowType type;
    float cosine;
  } rows[] = {{StumbleSM::THROW_LEFT, turned},
              {StumbleSM::THROW_RIGHT, turned},
              {StumbleSM::THROW_BACK, 1.0f},
              {StumbleSM::THROW_NONE, 1.0f}};
  float sideOf[4] = {};
  for (const Row& r : rows) {
    NPC* n = Victim({0.0f, 0.0f, 30.0f});
    StumbleSM::SetStumbleData(*thrower, 0.0f, r.type);
    StumbleSM* s = Stumble(n);
    ASSERT_NE(s, nullptr);
    const ZwV3d f = n->GetMatrix()->at, d = s->m_desiredTrackDir;
    EXPECT_NEAR(r.cosine, f.x * d.x + f.y * d.y + f.z * d.z, 1e-3f) << r.type;
    sideOf[r.type] = f.z * d.x - f.x * d.z;
    n->m_smTree.Clear();
  }
  EXPECT_LT(sideOf[StumbleSM::THROW_LEFT] * sideOf[StumbleSM::THROW_RIGHT], 0.0f) << "the two sides turn opposite ways";
}

TEST_F(StumbleMachine, DetectionRunsOnlyWhileStandingAndStopsAtTheFirstHitAndTheDestructorRestores) {
  KZMaterial wall(3, kSolid);
  NPC* n = Victim();
  WallBehind(wall);
  StumbleSM* s = Stumble(n);
  ASSERT_NE(s, nullptr);
  n->m_posture = 2;
  s->UpdateStumbling();
  EXPECT_EQ(0u, s->m_flags & StumbleSM::kFlagHit) << "no detection off its feet";
  n->m_posture = 0;
  s->UpdateStumbling();
  ASSERT_NE(0u, s->m_flags & StumbleSM::kFlagHit);
  const float fraction = s->m_hitFraction;
  EXPECT_GT(fraction, 0.0f);
  EXPECT_LT(fraction, 1.0f);
  s->m_hitFraction = -1.0f;
  s->UpdateStumbling();
  EXPECT_EQ(-1.0f, s->m_hitFraction) << "detection stops after the first hit";
  // The enter messages of "stumbling", then an end from outside.
  TULM::StateMachineSys::StateMessageData on{0, {}};
  on.m_data.i = 1;
  s->HandleStateMessage(0, 0.0f, 0, StumbleSM::kMsgWeaponCollision, &on);
  s->HandleStateMessage(0, 0.0f, 0, StumbleSM::kMsgBoxCompensationOn, nullptr);
  s->HandleStateMessage(0, 0.0f, 0, StumbleSM::kMsgMakeImpervious, nullptr);
  EXPECT_TRUE(n->IsWeaponCollisionEnabled(6));
  EXPECT_TRUE(n->GetBehaviorFlag(kBehaviorImpervious));
  n->m_smTree.Clear();
  EXPECT_FALSE(n->IsWeaponCollisionEnabled(6));
  EXPECT_FALSE(n->GetBehaviorFlag(kBehaviorStumbling));
  EXPECT_FALSE(n->GetBehaviorFlag(kBehaviorImpervious));
  EXPECT_EQ(0u, n->m_PXDflags.mFlags & kPXDImpervious);
  EXPECT_EQ(H::CharacterProxy::CS_ENABLED, n->GetCharacterProxy().m_collisionState);
}

}  // namespace
