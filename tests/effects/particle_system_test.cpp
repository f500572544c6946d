// Particle systems built from sequences the writer makes: the patch's
// checks and conversions, the packet pool and its spill, burst timing, the
// one-burst and permanent rules, the motion law, the fast path's drawing
// rules and the culling worker over live particles.
#include "effects/types/particle_system.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/vfx_cull_state_manager.h"
#include "effects/gx/render_glue.h"
#include "effects/types/particle_format.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "platform/thread/semaphore.h"
#include "writers/particle_block_writer.h"
#include "writers/vfx_sequence_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;
namespace PF = TULM::Fulgor::ParticleFormat;

// The writer's default block with just the particle type changed; each test then sets the fields
// it is about.
W::ParticleBlock Analytic() {
  W::ParticleBlock b = W::DefaultParticleBlock();
  b.a.particleType = PF::kAnalytic;
  return b;
}

// The block is turned into bytes here, so changing it afterwards does not affect the event.
W::VFXEventDesc PrtEvent(const W::ParticleBlock& block, std::uint32_t flags = 0) {
  W::VFXEventDesc e;
  e.typeCode = W::VFXTypeCode(".prt");
  e.version = 15;
  e.flags = flags;
  e.params = W::ParticleBlockBytes(block);
  return e;
}

// Loads sequences from events, spawns them and steps time by hand. The fast path and culling
// fixtures below build on it, so their particles are made the same way.
class ParticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    TEffectType::ResetRegistry();
    VFXManager_Init(nullptr);
    TEffectType::InitAllEffectModules();
    VFXManager_Open();
    render_contexts.Clear();
  }
  // Handles go before the inits they were spawned from, and the inits before the bytes behind
  // them; the manager is shut down once nothing of a sequence is left.
  void TearDown() override {
    handles.clear();
    for (auto& i : images) VFXManager::UnloadInit(i.second);
    images.clear();
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    PXD::MainLoop::Logic::Close();
  }

  // Returns null when the sequence is declined. An event that fails its checks does not make it
  // null: the sequence loads and that event's pEffectInit is null instead.
  TSFXSequencerInit* Load(const std::vector<W::VFXEventDesc>& events, const char* name = "particles") {
    W::VFXSequenceDesc d;
    d.name = name;
    d.flags = VFXSequenceFormat::kSeqAlwaysActive;  // runs without a camera
    // Longer than the time any test here steps through, so the sequence does not end before the
    // particles under test.
    d.lifetime = 100.0f;
    d.events = events;
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(W::WriteVFXSequence(d));
    TULM::Common::guid128_t id{};
    // images only grows during a test, so the ids run 0x5000, 0x5001 and so on without repeating,
    // even after earlier sequences were killed.
    id.m_data[0] = 0x5000u + static_cast<std::uint32_t>(images.size());
    TSFXSequencerInit* init = VFXManager::LoadInit(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &id);
    images.emplace_back(std::move(bytes), init);
    return init;
  }

  // Spawns and runs the first step, which makes the effect.
  TEffectParticleSystem* Spawn(TSFXSequencerInit* init, float dt = 0.01f) {
    float m[4][4];
    Mat44Identity(m);
    handles.push_back(std::make_unique<VFXHandle>(Create_FromInit(init, m, 0, 0, kSFXOwnerID_None)));
    auto* seq = static_cast<TFXSequencer*>(handles.back()->Get());
    if (seq == nullptr) {
      // ADD_FAILURE reports without leaving, as a function with a return value cannot use the
      // fatal macros. The caller's own null check ends the test.
      ADD_FAILURE() << "the spawn declined";
      return nullptr;
    }
    // This step counts towards the effect's age: a test that spawns with 0.05 and then steps 0.05
    // three times has run 0.2 s.
    Step(dt);
    if (seq->Events()[0].pEffectInstance == nullptr) ADD_FAILURE() << "the event made no effect";
    // Gives the effect of event 0; the sequences spawned in these tests have just that one.
    return static_cast<TEffectParticleSystem*>(seq->Events()[0].pEffectInstance);
  }

  // Splits the time into n steps, which matters for burst timing: ten steps of 0.05 are ten short
  // frames, while one of 0.5 is a single long one.
  static void Step(float dt, int n = 1) {
    for (int k = 0; k < n; ++k) {
      for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
      TEffectType::SimulateAll(dt);
      TFXSequencer::SimulateAll(dt, false);
    }
  }

  std::vector<std::pair<std::unique_ptr<std::vector<std::uint8_t>>, TSFXSequencerInit*>> images;
  std::vector<std::unique_ptr<VFXHandle>> handles;
};

TEST_F(ParticleTest, PatchConvertsTheBlockAndDisablesIndexesOutOfRange) {
  struct Case {
    const char* what;
    int type, bounce, friction, axis;
    bool enabled;
  };
  // The accepted and refused values mark the limits: bounce up to 4 with any negative meaning
  // none, friction 0 to 4, axis 0 to 2. Types 7 and -1 are both refused.
  const Case cases[] = {
      {"plain", 3, -1, 0, 1, true},          {"full bounce, no friction", 3, 4, 4, 2, true},
      {"negative bounce: no collision", 3, -7, 0, 0, true},
      {"bounce 5", 3, 5, 0, 0, false},       {"friction 5", 3, 0, 5, 0, false},
      {"friction -1", 3, 0, -1, 0, false},   {"axis 3", 3, -1, 0, 3, false},
      {"axis -1", 3, -1, 0, -1, false},      {"type 7", 7, -1, 0, 0, false},
      {"type -1", -1, -1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    W::ParticleBlock b = Analytic();
    b.a.particleType = static_cast<std::int8_t>(c.type);
    b.a.particleBounce = static_cast<std::int8_t>(c.bounce);
    b.a.particleFriction = static_cast<std::int8_t>(c.friction);
    b.a.rotationAxis = static_cast<std::int8_t>(c.axis);
    TSFXSequencerInit* init = Load({PrtEvent(b)});
    ASSERT_NE(init, nullptr);
    // The sequence itself loaded, as asserted above; a bad index costs only the event its init.
    EXPECT_EQ(init->pEvents[0].pEffectInit != nullptr, c.enabled);
  }
  W::ParticleBlock b = Analytic();
  b.a.maxParticles = 0;
  // Written as 0x1004, so the check below shows that one bit is removed and the other kept.
  b.a.flags = 0x1000 | 0x4;
  TSFXSequencerInit* init = Load({PrtEvent(b)});
  auto* patched = static_cast<TFastPartInit*>(init->pEvents[0].pEffectInit);
  ASSERT_NE(patched, nullptr);
  EXPECT_EQ(patched->pPartA->maxParticles, 1) << "0 is raised to 1";
  EXPECT_EQ(patched->pPartA->flags, 0x4u) << "0x1000 is cleared";
  // Default values read back through the patched part pointers, which shows that both parts were
  // located and their floats converted.
  EXPECT_FLOAT_EQ(patched->pPartA->scaleU, 1.0f);
  EXPECT_FLOAT_EQ(patched->pPartB->RGBA0[3], 255.0f);
}

TEST_F(ParticleTest, PartsOutsideTheSequenceDisableTheEvent) {
  // 12 is the one good offset. 460 is the very end of the block and 0x7FFFFFF0 far beyond it; 14
  // lies inside but, unlike 12, is not a multiple of four.
  for (std::uint32_t offA : {12u, 0x7FFFFFF0u, 14u, 460u}) {
    W::ParticleBlock b = Analytic();
    b.init.pPartA = offA;
    TSFXSequencerInit* init = Load({PrtEvent(b)});
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->pEvents[0].pEffectInit != nullptr, offA == 12u) << offA;
  }
  W::ParticleBlock b = Analytic();
  // 320 + 144 = 464, four bytes too many. The last offset at which the part would fit is 316,
  // since 316 + 144 = 460.
  b.init.pPartB = 320;  // 144 bytes from 320 end past the 460-byte block
  EXPECT_EQ(Load({PrtEvent(b)})->pEvents[0].pEffectInit, nullptr);
}

TEST_F(ParticleTest, ThePoolHas481PacketsAndALargeSystemSpillsIntoItsOwnMemory) {
  EXPECT_EQ(TEffectParticleSystem::GetNumFreePoolPackets(), 481);
  W::ParticleBlock small = Analytic();
  // Packets hold eight particles and are taken whole: 20 particles need 3, which gives a capacity
  // of 24 and leaves 481 - 3 = 478 in the pool.
  small.a.maxParticles = 20;  // three packets
  TEffectParticleSystem* a = Spawn(Load({PrtEvent(small)}, "small"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Capacity(), 24);
  EXPECT_EQ(TEffectParticleSystem::GetNumFreePoolPackets(), 478);
  EXPECT_EQ(TEffectParticleSystem::GetPacketPoolSpill(), 0);
  W::ParticleBlock big = Analytic();
  // One packet more than the 478 still free. The system is not split between the two places: all
  // 479 packets go into its own memory and are counted as spill.
  big.a.maxParticles = 8 * 479;
  TEffectParticleSystem* b = Spawn(Load({PrtEvent(big)}, "big"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Capacity(), 8 * 479);
  EXPECT_NE(b->runtimeFlags & TEffectParticleSystem::kPacketsInside, 0);
  EXPECT_EQ(TEffectParticleSystem::GetPacketPoolSpill(), 479);
  EXPECT_EQ(TEffectParticleSystem::GetNumFreePoolPackets(), 478) << "the pool is untouched";
  // Dropping the handles comes first, then the sequences are killed, then the free lists are
  // emptied. Only after all three are both counters expected back at their starting values.
  handles.clear();
  TFXSequencer::KillAll();
  TEffectType::CleanupEffectFreeLists();
  EXPECT_EQ(TEffectParticleSystem::GetPacketPoolSpill(), 0);
  EXPECT_EQ(TEffectParticleSystem::GetNumFreePoolPackets(), 481);
}

TEST_F(ParticleTest, AtMostTwoBurstsRunInALongFrame) {
  W::ParticleBlock b = Analytic();
  // At this period 0.5 s would be worth 50 bursts, so a result of 2 comes from the limit. Room for
  // 64 particles and a life of 10 s keep the pool size and ageing out of the count.
  b.a.burstPeriod = 0.01f;
  b.a.burstParticleCount = 1;
  b.a.maxParticles = 64;
  b.a.particleLifetime = 10.0f;
  TEffectParticleSystem* p = Spawn(Load({PrtEvent(b)}), 0.01f);
  ASSERT_NE(p, nullptr);
  // The spawning step may have emitted already, so the counts below are taken relative to this
  // one.
  const int before = p->LiveCount();
  Step(0.5f);
  EXPECT_EQ(p->LiveCount() - before, 2) << "dt above 1/15 s";
  // 0.05 s is below 1/15 s, about 0.067, so a single burst runs although five periods have passed.
  // The 3 is the running total, 2 + 1.
  Step(0.05f);
  EXPECT_EQ(p->LiveCount() - before, 3) << "one burst in a short frame";
}

TEST_F(ParticleTest, ANegativePeriodEmitsExactlyOneBurst) {
  W::ParticleBlock b = Analytic();
  b.a.burstPeriod = -1.0f;
  b.a.burstParticleCount = 5;
  b.a.particleLifetime = 0.5f;
  TEffectParticleSystem* p = Spawn(Load({PrtEvent(b)}), 0.05f);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->particlesCreated, 5);
  // At 0.05 + 5 * 0.05 = 0.3 s the burst is still within its 0.5 s life, so all five are alive and
  // none was added.
  Step(0.05f, 5);
  EXPECT_EQ(p->particlesCreated, 5);
  EXPECT_EQ(p->LiveCount(), 5);
  // Brings the time to 0.8 s, past the particles' life. particlesCreated counts births and does
  // not fall, so LiveCount is what shows the deaths.
  Step(0.1f, 5);
  EXPECT_EQ(p->LiveCount(), 0);
  EXPECT_NE(p->effectFlags & TEffect::kDone, 0) << "spent once its burst died";
}

TEST_F(ParticleTest, PermanentParticlesFinishTheSystemAtItsLifetime) {
  // Both 0 and 61 seconds mean a permanent particle, so the system's own lifetime has to end it.
  for (float lifetime : {0.0f, 61.0f}) {
    W::ParticleBlock b = Analytic();
    b.a.particleLifetime = lifetime;
    b.a.systemLifetime = 0.3f;
    b.a.burstPeriod = 0.1f;
    TEffectParticleSystem* p = Spawn(Load({PrtEvent(b)}), 0.05f);
    ASSERT_NE(p, nullptr);
    // 0.05 + 3 * 0.05 = 0.2 s is short of the 0.3 s system lifetime; the four further steps below
    // reach 0.4 s and pass it.
    Step(0.05f, 3);
    EXPECT_EQ(p->effectFlags & TEffect::kDone, 0) << lifetime;
    EXPECT_GT(p->LiveCount(), 0) << "permanent particles do not age out";
    Step(0.05f, 4);
    EXPECT_NE(p->effectFlags & TEffect::kDone, 0) << lifetime;
    // Clears this pass away, so the system of the next lifetime starts alone.
    handles.clear();
    TFXSequencer::KillAll();
  }
}

TEST_F(ParticleTest, DragPastEMovesAtExactlyTheTerminalVelocity) {
  W::ParticleBlock b = Analytic();
  b.b.Drag = 2.0f;
  // Has to be the reciprocal of Drag, here 1 / 2. K0 on the next line is the velocity that drag
  // leads towards.
  b.b.oneOverDrag = 0.5f;
  b.b.K0 = PF::BEVec3{0.5f, -3.0f, 0.25f};
  b.a.minVelocity = 4.0f;
  b.a.particleLifetime = 30.0f;
  TEffectParticleSystem* p = Spawn(Load({PrtEvent(b)}), 0.01f);
  ASSERT_NE(p, nullptr);
  ASSERT_GT(p->LiveCount(), 0);
  const TFastParticlePacket* packet = p->Packet(p->FirstUsed());
  const int slot = p->FirstUsed() & 7;
  float P[4], V[4], P2[4], V2[4];
  p->_GetPositionVelocity(packet, slot, P, V, 0.0f);
  EXPECT_FLOAT_EQ(std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]), 4.0f) << "birth speed";
  p->_GetPositionVelocity(packet, slot, P, V, 1.5f);  // Drag t = 3 > e
  // Compared exactly, not nearly: once Drag * t is past e the velocity is K0 itself and no longer
  // a curve approaching it.
  EXPECT_EQ(V[0], 0.5f);
  EXPECT_EQ(V[1], -3.0f);
  EXPECT_EQ(V[2], 0.25f);
  // One second after the previous sample, so at K0 the y position has to change by -3.0 * 1.0.
  p->_GetPositionVelocity(packet, slot, P2, V2, 2.5f);
  EXPECT_NEAR(P2[1] - P[1], -3.0f, 1e-4f) << "beyond e it drifts at K0";
  // Before e the speed falls towards K0.
  p->_GetPositionVelocity(packet, slot, P, V, 0.5f);
  // At t = 0.5 the product Drag * t is 1, below e, so the velocity must still differ visibly from
  // K0 in x and y.
  EXPECT_GT(std::fabs(V[0] - 0.5f) + std::fabs(V[1] + 3.0f), 0.01f);
}

TEST(ParticleSincos, QuarticMatchesTheCircle) {
  // Covers -12 to 12 radians, nearly two turns each way, so angles outside a single turn are
  // tested as well.
  for (int i = -40; i <= 40; ++i) {
    const float a = static_cast<float>(i) * 0.3f;
    float s, c;
    SINCOS(a, s, c);
    EXPECT_NEAR(s, std::sin(a), 2e-3f) << a;
    EXPECT_NEAR(c, std::cos(a), 2e-3f) << a;
  }
}

// The fast path's rules on a drawn particle: clues with every side plane
// passing and a depth range in front.
class FastPathTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // clues is shared state that the drawing code reads, so it is set anew for each test. With an
    // identity view a particle's depth is its world z, here 5, between zNear 0.1 and zFar 100.
    Mat44Identity(clues.matView);
    for (auto& plane : clues.planes)
      for (float& v : plane) v = 0.0f;
    clues.zNear = 0.1f;
    clues.zFar = 100.0f;
  }
  // Takes the block by value and overrides type, position and lifetime, so a test cannot choose
  // those three. Everything else in the block is kept.
  TEffectParticleSystem* Make(W::ParticleBlock b) {
    b.a.particleType = PF::kAnalytic;
    b.a.offsetPosition = PF::BEVec3{0.0f, 0.0f, 5.0f};
    b.a.particleLifetime = 10.0f;
    TEffectParticleSystem* p = Spawn(Load({PrtEvent(b)}), 0.1f);
    Step(0.1f);  // the particle is a tenth of a second old
    return p;
  }
  // Tries the oldest particle alone and tells whether it was drawn. FirstUsed gives its packet,
  // and its low three bits the slot within.
  bool Push(TEffectParticleSystem* p) {
    return PushParticle(*p, *p->Packet(p->FirstUsed()), p->FirstUsed() & 7, false);
  }
};

TEST_F(FastPathTest, NegativeSizeAndFaintAlphaSendNothing) {
  struct Case {
    const char* what;
    float size, sizeDelta, alpha;
    bool drawn;
  };
  const Case cases[] = {
      {"plain", 0.5f, 0.0f, 255.0f, true},
      {"shrunk below 0", 0.01f, -1.0f, 255.0f, false},
      {"alpha 3/255", 0.5f, 0.0f, 3.0f, false},
      {"alpha 5/255", 0.5f, 0.0f, 5.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    W::ParticleBlock b = W::DefaultParticleBlock();
    b.a.initialSize = c.size;
    b.a.sizeDelta = c.sizeDelta;
    b.b.RGBA0.w = c.alpha;
    b.b.AlphaIn0 = 255.0f;
    TEffectParticleSystem* p = Make(b);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->LiveCount(), 0);
    // The counter is static and keeps running over the cases, so the difference is checked and not
    // the value.
    const std::uint32_t before = TEffectParticleSystem::s_quadsPushed;
    EXPECT_EQ(Push(p), c.drawn);
    EXPECT_EQ(TEffectParticleSystem::s_quadsPushed - before, c.drawn ? 1u : 0u);
    handles.clear();
    TFXSequencer::KillAll();
  }
}

TEST_F(FastPathTest, ParticlesBehindTheNearPlaneOrCulledAreSkipped) {
  W::ParticleBlock b = W::DefaultParticleBlock();
  TEffectParticleSystem* p = Make(b);
  ASSERT_NE(p, nullptr);
  // Shows that the particle is drawable as it stands, so each refusal below comes from the one
  // thing changed before it.
  EXPECT_TRUE(Push(p));
  // The particle lies at depth 5, nearer than a plane at 6.
  clues.zNear = 6.0f;
  EXPECT_FALSE(Push(p)) << "in front of the near plane";
  // Put back before the next check; otherwise the near plane would still refuse the particle and
  // the flag would prove nothing.
  clues.zNear = 0.1f;
  // Sets by hand the bit the culling worker would set.
  p->Packet(p->FirstUsed())->state[p->FirstUsed() & 7].particleFlags |= TEffectParticleSystem::kParticleDead;
  EXPECT_FALSE(Push(p)) << "culled";
}

// ---- the culling worker ----

VfxCullStateManager::VFXCullBox Box(float cx, float cy, float cz, float half) {
  VfxCullStateManager::VFXCullBox box{};
  Mat44Identity(box.transform);
  // The transform takes a world point into the box's space by subtracting the centre: for a box at
  // (0, 0, 5) the particle at (0, 0, 5) lands on the origin.
  box.transform[3][0] = -cx;
  box.transform[3][1] = -cy;
  box.transform[3][2] = -cz;
  // The normals point inward and the fourth value is the half size, so normal * point + half is
  // the distance inside a face. At the centre all six give half; beyond a face that face's value
  // is negative.
  const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < 3; ++k) box.facePlanes[i][k] = n[i][k];
    box.facePlanes[i][3] = half;
  }
  return box;
}

// Gives the culling tests one particle that stays put, so whether it is hidden depends on the
// boxes alone.
class CullTest : public ParticleTest {
 protected:
  // A system of one motionless particle at (0, 0, 5), of size 0.5.
  TEffectParticleSystem* Still(float size = 0.5f) {
    W::ParticleBlock b = Analytic();
    b.a.offsetPosition = PF::BEVec3{0.0f, 0.0f, 5.0f};
    b.a.initialSize = size;
    b.a.particleLifetime = 10.0f;
    // Marks the particles as subject to culling, which lets the system queue a culling command
    // when it is stepped.
    b.a.particleFlags = PF::kCulled;
    return Spawn(Load({PrtEvent(b)}), 0.1f);
  }
  // Reads the oldest particle's flag, which the worker writes on its own thread. Where a queued
  // command is involved, wait for it or flush before asking.
  static bool Culled(TEffectParticleSystem* p) {
    return (p->Packet(p->FirstUsed())->state[p->FirstUsed() & 7].particleFlags & TEffectParticleSystem::kParticleDead) !=
           0;
  }
};

TEST_F(CullTest, OnlyParticlesWhollyInsideABoxAreCulled) {
  struct Case {
    const char* what;
    float half;
    bool culled;
  };
  // The particle sits at the box's centre, so its distance to every face is half. It is hidden
  // when that is at least 0.5: 3.0 and exactly 0.5 pass, 0.25 and 0.0 do not.
  const Case cases[] = {
      {"well inside", 3.0f, true},
      {"touching a face within its radius", 0.25f, false},
      {"exactly its radius from the faces", 0.5f, true},
      {"outside", 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEffectParticleSystem* p = Still();
    ASSERT_NE(p, nullptr);
    float identity[4][4];
    Mat44Identity(identity);
    // Called directly on the test's thread, so the result is there on return and no command has to
    // be waited for.
    VfxCullStateManager::PerParticleCull(p, identity, Box(0.0f, 0.0f, 5.0f, c.half), 1.0f);
    EXPECT_EQ(Culled(p), c.culled);
    handles.clear();
    TFXSequencer::KillAll();
  }
}

TEST_F(CullTest, TheWorkerHidesRainInsideTheBoxBeforeTheSystemDraws) {
  VfxCullStateManager* cull = VfxCullStateManager::GetSingletonPtr();
  ASSERT_NE(cull, nullptr);
  EXPECT_STREQ(cull->GetThreadName(), "VfxCullStateManagerThread");
  EXPECT_EQ(cull->GetRequestedProcessor(), 2);
  // Queued before the system exists, so the box is in place ahead of any culling command for that
  // system.
  const std::uint32_t box = cull->PushCommand_AddCullBox(Box(0.0f, 0.0f, 5.0f, 2.0f));
  EXPECT_NE(box, VfxCullStateManager::kNoCommandHandle);
  TEffectParticleSystem* p = Still();
  ASSERT_NE(p, nullptr);
  Step(0.05f);  // queues a culling command
  EXPECT_NE(p->cullHandle, VfxCullStateManager::kNoCommandHandle);
  // Without the wait the flag could be read before the worker has set it.
  cull->WaitOnCompletion(p->cullHandle);
  // The command has been collected, so its handle is taken off the system.
  p->cullHandle = VfxCullStateManager::kNoCommandHandle;
  EXPECT_TRUE(Culled(p));
  cull->PushCommand_RemoveCullBox(box);
  cull->PushCommand_RemoveCullBox(0x12345);  // never registered: nothing happens
  // Removal is a queued command too; the count is right only after the queue has been worked
  // through.
  cull->Flush();
  EXPECT_EQ(cull->GetNumCullBoxes(), 0u);
}

TEST_F(CullTest, CommandsRunInQueueOrderAndCancelOrWaitEndsEveryHandle) {
  // It starts without boxes of its own, which the first culling command and the final count of 1
  // depend on.
  VfxCullStateManager cull;  // a worker of its own
  TEffectParticleSystem* p = Still();
  ASSERT_NE(p, nullptr);
  // Waiting on handles that were never queued returns at once.
  cull.WaitOnCompletion(12345);
  cull.WaitOnCompletion(VfxCullStateManager::kNoCommandHandle);
  cull.CancelCommand(777);
  // A box added after a culling command does not affect it.
  const std::uint32_t h = cull.PushCommand_CullParticleSystem(p);
  cull.PushCommand_AddCullBox(Box(0.0f, 0.0f, 5.0f, 2.0f));
  cull.WaitOnCompletion(h);
  // The box was probably known to the queue by now, but it stood behind the culling command, which
  // therefore ran with no box at all.
  EXPECT_FALSE(Culled(p));
  const std::uint32_t h2 = cull.PushCommand_CullParticleSystem(p);
  cull.WaitOnCompletion(h2);
  // The same call now hides the particle, since the box command was ahead of it in the queue.
  EXPECT_TRUE(Culled(p));
  cull.WaitOnCompletion(h2);  // already collected: returns
  // Cancelling returns whether the command was still queued or had run.
  for (int i = 0; i < 20; ++i) cull.CancelCommand(cull.PushCommand_CullParticleSystem(p));
  cull.Flush();
  EXPECT_EQ(cull.GetNumCullBoxes(), 1u);
}

// The worker held inside its first command (a box) by the test hook: a
// culling command queued behind it is cancelled without waiting (waiting
// would never end while the worker is held) and never runs.
TEST_F(CullTest, CancellingAStillQueuedCommandRemovesItWithoutWaiting) {
  VfxCullStateManager cull;
  TEffectParticleSystem* p = Still();
  ASSERT_NE(p, nullptr);
  // taken tells the test that the worker has arrived in the hook, release lets the worker go on.
  // held makes the hook stop once, so later commands run through.
  struct Gate {
    KZ::Thread::Semaphore taken{0};
    KZ::Thread::Semaphore release{0};
    bool held = false;
    int culls = 0;  // culling commands the worker ran
  } gate;
  cull.Flush();  // the system's own first command is done
  p->cullHandle = VfxCullStateManager::kNoCommandHandle;
  cull.SetCommandHook(
      [](VfxCullStateManager::CmdType type, void* data) {
        auto* g = static_cast<Gate*>(data);
        // Counted before the early return, so culling commands that are not held are counted as
        // well.
        if (type == VfxCullStateManager::PROCESS_CULLING) ++g->culls;
        if (g->held) return;
        g->held = true;
        g->taken.Post();
        g->release.Wait();
      },
      &gate);
  cull.PushCommand_AddCullBox(Box(0.0f, 0.0f, 5.0f, 2.0f));
  gate.taken.Wait();  // the worker holds the box command
  // The worker is stuck in the box command, so this one is certain to be still queued when it is
  // cancelled.
  const std::uint32_t queued = cull.PushCommand_CullParticleSystem(p);
  ASSERT_NE(queued, VfxCullStateManager::kNoCommandHandle);
  cull.CancelCommand(queued);
  gate.release.Post();
  cull.Flush();
  // gate is declared after cull and so is destroyed first; the hook must not keep a pointer to it
  // while the worker lives.
  cull.SetCommandHook(nullptr, nullptr);
  EXPECT_EQ(gate.culls, 0) << "the cancelled command never ran";
  // The box has a half size of 2 around the particle, so the command would have hidden it had it
  // run.
  EXPECT_FALSE(Culled(p));
  EXPECT_EQ(cull.GetNumCullBoxes(), 1u) << "the held command finished";
  cull.WaitOnCompletion(queued);  // neither queued nor completed: returns
}

TEST_F(CullTest, AFullQueueDropsCommandsAndNobodyWaitsForThem) {
  VfxCullStateManager cull;
  TEffectParticleSystem* p = Still();
  ASSERT_NE(p, nullptr);
  // This local hides the fixture's member of the same name; the spawned system's handle stays in
  // the member.
  std::vector<std::uint32_t> handles;
  int dropped = 0;
  for (int i = 0; i < 400; ++i) {
    const std::uint32_t h = cull.PushCommand_CullParticleSystem(p);
    // How many are dropped depends on how fast the worker empties the queue, so the number is
    // reported and not checked.
    if (h == VfxCullStateManager::kNoCommandHandle) ++dropped;
    handles.push_back(h);
  }
  // Dropped commands are waited for as well, through kNoCommandHandle. The test passes by getting
  // past this loop, as a wait that did not return would hang it.
  for (std::uint32_t h : handles) cull.WaitOnCompletion(h);
  cull.Flush();
  SUCCEED() << dropped << " dropped";
}

}  // namespace
