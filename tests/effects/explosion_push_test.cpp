// The explosion force in a physics world: its front pushes the dynamic props
// it passes (their bodies woken and moving away from the centre, lifted by
// the lift force), once each, and leaves alone the props beyond its range
// and the fixed ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/types/explosion_force.h"
#include "physics/havok_resource.h"
#include "writers/vfx_sequence_writer.h"

#include "../physics/prop_test_support.h"

namespace {

using namespace proptest;
using namespace TULM::Fulgor;

// Resource ids, which the packets in the test use to name a prop's body. The last word tells the
// three apart; sequences from Explode start with 0x0C4A7E11 instead, so the two sets cannot clash.
const guid128_t kCrateId(0x0C4A7E10u, 0, 0, 1);
const guid128_t kPostId(0x0C4A7E10u, 0, 0, 2);
const guid128_t kGroundId(0x0C4A7E10u, 0, 0, 3);

// The prop world with the effect system opened on top. Effects and physics are stepped separately:
// StepEffects advances the explosion, the inherited Step the bodies, so a test can read the
// velocities a push gave before any movement follows.
class ExplosionPush : public PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    // A fatal assertion in the base class returns from that function only, so without this check
    // the rest would run on a half-made world.
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({
        restest::Full(restest::Asset("crate", kCrateId, "HKO", Resource(R"(
type HKO
name "crate"
body "crate" dynamic mass 10
  box 0.25 0.25 0.25
end)"))),
        restest::Full(restest::Asset("post", kPostId, "HKO", Resource(R"(
type HKO
name "post"
body "post" fixed
  box 0.25 1 0.25
end)"))),
        restest::Full(restest::Asset("ground", kGroundId, "HKA", Resource(R"(
type HKA
name "ground"
body "ground" fixed position 0 -0.5 0
  box 50 0.5 50
end)"))),
    }));
    // The registry is emptied before the modules fill it, so types from an earlier test do not
    // linger, and the manager is opened last. TearDown undoes these steps backwards.
    PXD::MainLoop::Logic::Open();
    TEffectType::ResetRegistry();
    VFXManager_Init(nullptr);
    TEffectType::InitAllEffectModules();
    VFXManager_Open();
  }
  void TearDown() override {
    // Handles go first, while the inits behind their sequences are still loaded; each init is
    // unloaded while its bytes still exist, and clearing images then frees the bytes.
    handles.clear();
    for (auto& i : images) VFXManager::UnloadInit(i.second);
    images.clear();
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    PXD::MainLoop::Logic::Close();
    PropWorld::TearDown();
  }

  // An explosion sequence at the origin from description text.
  TFXSequencer* Explode(const std::string& fields) {
    quillmoor::writers::VFXSequenceDesc d;
    std::string error;
    const std::string text = "sequence boom\nflags 0x4\nlifetime 10\nevent 0\n  type .efe 4\n" + fields;
    if (!quillmoor::writers::ParseVFXSequenceDescription(text, &d, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    // Held by pointer and stored beside its init until TearDown, because LoadInit receives a bare
    // pointer into it.
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(quillmoor::writers::WriteVFXSequence(d));
    const guid128_t id(0x0C4A7E11u, static_cast<std::uint32_t>(images.size() + 1), 0, 0);
    TSFXSequencerInit* init = VFXManager::LoadInit(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &id);
    images.emplace_back(std::move(bytes), init);
    if (init == nullptr) {
      ADD_FAILURE() << "the sequence was refused";
      return nullptr;
    }
    float m[4][4];
    Mat44Identity(m);
    handles.push_back(std::make_unique<VFXHandle>(Create_FromInit(init, m, 0, 0, kSFXOwnerID_None)));
    // Borrowed from the handle just stored: not to be used once handles is cleared.
    return static_cast<TFXSequencer*>(handles.back()->Get());
  }
  static void StepEffects(float dt) {
    for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
    TEffectType::SimulateAll(dt);
    TFXSequencer::SimulateAll(dt, false);
  }
  // Returns a copy, so a velocity kept by a test stays as it was when the body changes later.
  static hkVector4 Velocity(hkRigidBody* body) {
    hkVector4 v;
    body->getLinearVelocity(v);
    return v;
  }

  std::vector<std::pair<std::unique_ptr<std::vector<std::uint8_t>>, TSFXSequencerInit*>> images;
  std::vector<std::unique_ptr<VFXHandle>> handles;
};

TEST_F(ExplosionPush, TheFrontPushesTheDynamicPropsItPassesOnce) {
  const float near[3] = {2.0f, 0.25f, 0.0f};
  const float behind[3] = {-3.0f, 0.25f, 0.0f};
  const float far[3] = {20.0f, 0.25f, 0.0f};
  // Within reach, at sqrt(1 + 4), about 2.2 from the centre, so being fixed is the one thing that
  // spares it.
  const float fixedAt[3] = {0.0f, 1.0f, 2.0f};
  DynamicObjectBehavior* crate = Make(Packet({kCrateId}, near));
  DynamicObjectBehavior* back = Make(Packet({kCrateId}, behind));
  DynamicObjectBehavior* away = Make(Packet({kCrateId}, far));
  DynamicObjectBehavior* post = Make(Packet({kPostId}, fixedAt));
  ASSERT_NE(crate->GetRigidBody(), nullptr);
  ASSERT_NE(back->GetRigidBody(), nullptr);
  ASSERT_NE(away->GetRigidBody(), nullptr);
  ASSERT_NE(post->GetRigidBody(), nullptr);
  Step();  // the props enter the world

  // A front of 10 units a second out to 5 units, at full intensity all the way.
  TFXSequencer* s = Explode("  efe EffectSpeed 10\n  efe EffectRange 5\n  efe BeginIntensity 1\n"
                            "  efe MidpointIntensity 1\n  efe MidpointDistance 5\n  efe Force 20\n  efe LiftForce 10\n");
  ASSERT_NE(s, nullptr);
  StepEffects(0.1f);  // the front reaches 1: nothing yet
  EXPECT_EQ(Velocity(crate->GetRigidBody()).m_x, 0.0f);
  StepEffects(0.2f);  // out to 3: the crate at 2 and the one at 3 (exactly at the front: not yet)
  const hkVector4 pushed = Velocity(crate->GetRigidBody());
  EXPECT_GT(pushed.m_x, 0.0f) << "away from the centre";
  EXPECT_GT(pushed.m_y, 0.0f) << "lifted";
  EXPECT_TRUE(crate->GetRigidBody()->isActive());
  EXPECT_EQ(Velocity(back->GetRigidBody()).m_x, 0.0f);
  StepEffects(0.1f);  // out to 4: the front passes the one behind
  EXPECT_LT(Velocity(back->GetRigidBody()).m_x, 0.0f) << "pushed the other way";
  // No world Step runs between these effect steps, so gravity and contacts are not expected to
  // alter the velocity, and a near-exact comparison can show up a second push.
  EXPECT_FLOAT_EQ(Velocity(crate->GetRigidBody()).m_x, pushed.m_x) << "once: the front has passed it";
  // 0.6 seconds in all would carry the front to 6, beyond its range of 5, so its growth has ended.
  StepEffects(0.2f);
  auto* explosion = static_cast<TEffectEFE*>(s->Events()[0].pEffectInstance);
  ASSERT_NE(explosion, nullptr);
  EXPECT_NE(explosion->effectFlags & TEffect::kDone, 0) << "full grown";
  EXPECT_EQ(Velocity(away->GetRigidBody()).length3(), 0.0f) << "beyond the range";
  EXPECT_EQ(Velocity(post->GetRigidBody()).length3(), 0.0f) << "fixed";
  Step(30);
  EXPECT_GT(crate->GetRigidBody()->getPosition().m_x, near[0]);
  EXPECT_LT(back->GetRigidBody()->getPosition().m_x, behind[0]);
  // The explosion is let go before the props it acted on are deleted; the test owns the props and
  // frees them before TearDown closes the world.
  handles.clear();
  delete crate;
  delete back;
  delete away;
  delete post;
}

}  // namespace
