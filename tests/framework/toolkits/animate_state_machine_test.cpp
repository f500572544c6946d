// Animate state machines over a real animated entity, whose animation
// runtime answers as views without skeleton: transitions start nothing but
// leave their flag word on the view, and every animation has ended. The
// start rules are checked as functions; the machine's calls are seen on the
// entity's view (flag 0x800, speeds, states of layers, game movement).
#include "framework/toolkits/animate_state_machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/chr_cntl.h"
#include "engine/core/hanim.h"
#include "foundation/hash.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "framework/toolkits/sm_builder.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/world_family_fixture.h"
#include "../core/message_test_support.h"

namespace {

using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Common::guid128_t;
using TULM::Framework::Animated;
using TULM::Framework::AnimateStateMachine;
using TULM::Framework::AnimateStateMachineParams;
using TULM::Framework::Entity;
using TULM::Framework::InterruptableStateMachine;
using TULM::Framework::SMBuilder;
using TULM::Framework::SMBuilderState;
using namespace TULM::StateMachineSys;

constexpr std::uint32_t kFlag800 = ChrCntl_AnimViewInfo_s::kFlagTransition800;

struct Registry {
  guid128_t known{0x51, 0x52, 0x53, 0x54};
  ChrCntl_ChrInfo_s character{};
};
Registry& Reg() {
  static Registry r;
  return r;
}
const Animated::DataHooks kHooks = {
    [](const guid128_t* id) -> ChrCntl_ChrInfo_s* { return *id == Reg().known ? &Reg().character : nullptr; },
    [](ChrCntl_AnimViewInfo_s*) {},
    [](ChrCntl_AnimViewInfo_s*) {},
};

std::uint32_t Id(const char* name) { return TULM::Common::HashString_SDBM(name); }

class AnimateSMTest : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    ZpHAnimPluginAttach();
    TULM::Framework::giMeshPluginClumpDataOffset = ZpClumpRegisterPlugin(
        sizeof(TULM::Framework::MeshPluginClumpData), TULM::Framework::kMeshPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          TULM::Framework::MeshPlugin_ConstructClumpData(
              *reinterpret_cast<TULM::Framework::MeshPluginClumpData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr, nullptr);
  }
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    Animated::SetDataHooks(&kHooks);
    TULM::Framework::EventScheduler::SetSimClock([] { return 1000u; });
    manager = new StateMachineManager(&alloc, 16, 16);
  }
  void TearDown() override {
    delete tree;
    tree = nullptr;
    delete manager;
    manager = nullptr;
    EXPECT_TRUE(alloc.live.empty());
    made.clear();
    Animated::SetDataHooks(nullptr);
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
    TULM::Framework::giMeshPluginClumpDataOffset = 0;
    WorldFamilyTest::TearDown();
  }
  Animated& MakeAnimated() {
    packets.push_back(CompactPacketWriter(Animated::kClassId)
                          .Block(Entity::kClassId, {CompactAttribute::Word(0)})
                          .Block(Animated::kClassId, {CompactAttribute::Zero(), CompactAttribute::Guid(Reg().known)})
                          .Finish());
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(packets.back().data(), packets.back().size()));
    made.push_back(std::make_unique<Animated>(*bound.back(), Animated::kTickPriority));
    EXPECT_NE(made.back()->GetAnimViewInfo(), nullptr);
    return *made.back();
  }
  void Register(SMBuilder& builder, const char* name) {
    ASSERT_TRUE(builder.CompileAndRegister(AnimateStateMachine::kStateMachineID, &AnimateStateMachine::Create, name));
  }
  // A root machine of the table bound to `animated` (or to nothing), in the tree.
  AnimateStateMachine* Start(const char* table, Animated* animated) {
    AnimateStateMachineParams params;
    params.m_classID = AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = animated;
    auto* sm = static_cast<AnimateStateMachine*>(manager->CreateStateMachineFromTableID(Id(table), &params));
    EXPECT_NE(sm, nullptr);
    if (tree == nullptr) tree = new StateMachineTree;
    tree->Insert(0, 0.0f, sm, nullptr, false);
    return sm;
  }

  sm_test::CountingAllocator alloc;
  StateMachineManager* manager = nullptr;
  StateMachineTree* tree = nullptr;
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<Animated>> made;
};

TEST(AnimateStartRule, MainAnimation) {
  struct Case {
    bool force, looping, playingIt, done, start;
  } cases[] = {
      // Forced: always.
      {true, false, true, false, true},
      {true, true, true, false, true},
      // Over a looping animation: only another one starts, done or not.
      {false, true, true, false, false},
      {false, true, true, true, false},
      {false, true, false, false, true},
      // Otherwise the same one starts again only once it is done.
      {false, false, true, false, false},
      {false, false, true, true, true},
      {false, false, false, false, true},
      {false, false, false, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnimateStateMachine::ShouldStartAnim(c.force, c.looping, c.playingIt, c.done), c.start)
        << c.force << c.looping << c.playingIt << c.done;
}

TEST(AnimateStartRule, SecondaryAnimation) {
  struct Case {
    bool force, playingIt, done, start;
  } cases[] = {{true, true, false, true},   {false, true, false, false}, {false, true, true, true},
               {false, false, false, true}, {false, false, true, true}};
  for (const Case& c : cases)
    EXPECT_EQ(AnimateStateMachine::ShouldStartSecondaryAnim(c.force, c.playingIt, c.done), c.start)
        << c.force << c.playingIt << c.done;
}

// The builder's enter animation (message 8 with its record) and message 7 with
// a plain hash both reach the entity's transition with (hash, true, false):
// the view's 0x800 flag is cleared. The speed is set to 1.0 in every case.
TEST_F(AnimateSMTest, EnterAnimationsPlayOnTheEntity) {
  SMBuilder b("AnimEnter", &alloc);
  SMBuilderState* idle = b.AddState("Idle", -1);
  SMBuilderState* walk = b.AddState("Walk", -1);
  idle->AddFloatEnterMessage(AnimateStateMachine::kMsgSetAnimSpeed, 0.25f, 4);
  idle->AddEnterAnim(static_cast<int>(Id("idle_loop")), false);
  idle->AddIntTransition("Walk", 10, 0, 4);  // an unknown test: never holds
  walk->AddIntEnterMessage(AnimateStateMachine::kMsgPlayAnimRestart, Id("walk"), 4);
  Register(b, "AnimEnter");

  Animated& a = MakeAnimated();
  a.GetAnimViewInfo()->flags |= kFlag800;
  AnimateStateMachine* sm = Start("AnimEnter", &a);
  EXPECT_EQ(sm->GetAnimated(), &a);
  EXPECT_EQ(a.GetAnimViewInfo()->flags & kFlag800, 0u) << "the enter animation started a transition";
  EXPECT_FLOAT_EQ(a.GetAnimSpeed(), 1.0f) << "the animation's speed follows the speed message";

  // Message 7 with an integer hash, sent directly; message 10 sets the speed.
  a.GetAnimViewInfo()->flags |= kFlag800;
  StateMessageData hash{TULM::Framework::kSMDataTypeInt, {}};
  hash.m_data.u = Id("walk");
  EXPECT_TRUE(sm->HandleStateMessage(0, 0.0f, 0, AnimateStateMachine::kMsgPlayAnimRestart, &hash));
  EXPECT_EQ(a.GetAnimViewInfo()->flags & kFlag800, 0u);
  StateMessageData speed{TULM::Framework::kSMDataTypeFloat, {}};
  speed.m_data.f = 0.5f;
  EXPECT_TRUE(sm->HandleStateMessage(0, 0.0f, 0, AnimateStateMachine::kMsgSetAnimSpeed, &speed));
  EXPECT_FLOAT_EQ(a.GetAnimSpeed(), 0.5f);
  // A message without data plays nothing and is still handled.
  a.GetAnimViewInfo()->flags |= kFlag800;
  EXPECT_TRUE(sm->HandleStateMessage(0, 0.0f, 0, AnimateStateMachine::kMsgPlayAnim, nullptr));
  EXPECT_NE(a.GetAnimViewInfo()->flags & kFlag800, 0u);

  // PlayAnim's own flags reach the transition: b sets 0x800.
  EXPECT_FALSE(sm->PlayAnim(static_cast<int>(Id("run")), false, true, true, 2.0f)) << "the runtime starts nothing";
  EXPECT_NE(a.GetAnimViewInfo()->flags & kFlag800, 0u);
  EXPECT_FLOAT_EQ(a.GetAnimSpeed(), 2.0f);
}

TEST_F(AnimateSMTest, GameMovementMessageMovesTheEntityAndReturnsFalse) {
  SMBuilder b("AnimMove", &alloc);
  b.AddState("Move", -1)->AddUpdateMessage(AnimateStateMachine::kMsgApplyGameMovement);
  Register(b, "AnimMove");
  Animated& a = MakeAnimated();
  a.GetAnimViewInfo()->gameMovement.translation[0] = 1.0f;
  a.GetAnimViewInfo()->gameMovement.translation[2] = 2.0f;
  AnimateStateMachine* sm = Start("AnimMove", &a);
  const ZwV3d before = a.GetPosition();
  tree->Update(0, 0.1f, 0);
  tree->Update(0, 0.1f, 0);
  EXPECT_NEAR(a.GetPosition().x - before.x, 2.0f, 1e-5f) << "one step per update";
  EXPECT_NEAR(a.GetPosition().z - before.z, 4.0f, 1e-5f);
  EXPECT_FALSE(sm->HandleStateMessage(0, 0.0f, 0, AnimateStateMachine::kMsgApplyGameMovement, nullptr));
}

// Test 7 waits for the main animation, test 8 for a layer's (the runtime's
// animations have all ended); a layer the entity lacks, or no entity, never
// reports done.
TEST_F(AnimateSMTest, TransitionsWaitForAnimationsToFinish) {
  SMBuilder main("AnimWaitMain", &alloc);
  main.AddState("Play", -1)->AddTransition("Done", AnimateStateMachine::kTestAnimDone);
  main.AddState("Done", -1);
  Register(main, "AnimWaitMain");
  SMBuilder layer2("AnimWaitLayer2", &alloc);
  layer2.AddState("Play", -1)->AddIntTransition("Done", AnimateStateMachine::kTestSecondaryAnimDone, 2, 4);
  layer2.AddState("Done", -1);
  Register(layer2, "AnimWaitLayer2");
  SMBuilder layer5("AnimWaitLayer5", &alloc);
  layer5.AddState("Play", -1)->AddIntTransition("Done", AnimateStateMachine::kTestSecondaryAnimDone, 5, 4);
  layer5.AddState("Done", -1);
  Register(layer5, "AnimWaitLayer5");

  Animated& a = MakeAnimated();
  ASSERT_TRUE(a.SetSecondaryAnimSlots(3));
  struct Case {
    const char* table;
    bool bound;
    std::uint32_t endState;
  } cases[] = {{"AnimWaitMain", true, 1}, {"AnimWaitMain", false, 0}, {"AnimWaitLayer2", true, 1},
               {"AnimWaitLayer2", false, 0}, {"AnimWaitLayer5", true, 0}};
  for (const Case& c : cases) {
    AnimateStateMachine* sm = Start(c.table, c.bound ? &a : nullptr);
    tree->Update(0, 0.1f, 0);
    EXPECT_EQ(sm->GetCurrentStateIndex(), c.endState) << c.table << " bound " << c.bound;
    EXPECT_EQ(tree->Clear(), 0);
  }
}

// Children spawned by an animate machine are animate machines of the same
// entity, down the tree; interrupts route through them as through any
// interruptible machine (numbers the animate machine does not own reach it).
TEST_F(AnimateSMTest, ChildrenShareTheEntityAndInterruptsReachTheDeepest) {
  SMBuilder leaf("AnimLeaf", &alloc);
  SMBuilderState* wait = leaf.AddState("Wait", -1);
  wait->AddIntEnterMessage(InterruptableStateMachine::kMsgAddInterruptsHandled, 0x4, 4);
  wait->AddIntTransition("Hit", InterruptableStateMachine::kTestInterruptConsumed, 0x4, 4);
  leaf.AddState("Hit", -1)->AddEnterAnim(static_cast<int>(Id("hit")), true);
  Register(leaf, "AnimLeaf");
  SMBuilder middle("AnimMiddle", &alloc);
  middle.AddState("Run", -1)->AddChild("AnimLeaf", false);
  Register(middle, "AnimMiddle");
  SMBuilder root("AnimRoot", &alloc);
  SMBuilderState* top = root.AddState("Top", -1);
  top->AddIntEnterMessage(InterruptableStateMachine::kMsgAddInterruptsHandled, 0x4, 4);
  top->AddChild("AnimMiddle", false);
  Register(root, "AnimRoot");

  Animated& a = MakeAnimated();
  AnimateStateMachine* sm = Start("AnimRoot", &a);
  auto* mid = dynamic_cast<AnimateStateMachine*>(sm->GetFirstChild());
  ASSERT_NE(mid, nullptr);
  auto* deep = dynamic_cast<AnimateStateMachine*>(mid->GetFirstChild());
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(mid->GetAnimated(), &a);
  EXPECT_EQ(deep->GetAnimated(), &a);
  EXPECT_EQ(deep->GetStateMachineID(), AnimateStateMachine::kStateMachineID);

  a.GetAnimViewInfo()->flags |= kFlag800;
  EXPECT_EQ(sm->SendInterrupt(0x4), deep) << "the deepest handler";
  EXPECT_EQ(sm->GetInterruptFlags(), 0u);
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(deep->GetCurrentStateIndex(), 1u);
  EXPECT_EQ(a.GetAnimViewInfo()->flags & kFlag800, 0u) << "the hit state's enter animation played";
  EXPECT_EQ(sm->SendInterrupt(0x8), nullptr);

  // A table of an unknown id spawns nothing.
  EXPECT_EQ(sm->SpawnChild(0, 0.0f, Id("NoSuchTable")), nullptr);
}

// A machine whose entity is deleted keeps running and does nothing with it.
TEST_F(AnimateSMTest, AMachineOutlivesItsEntity) {
  SMBuilder leaf("AnimOrphanLeaf", &alloc);
  SMBuilderState* l = leaf.AddState("Loop", -1);
  l->AddUpdateMessage(AnimateStateMachine::kMsgApplyGameMovement);
  l->AddTransition("Loop", AnimateStateMachine::kTestAnimDone);
  Register(leaf, "AnimOrphanLeaf");
  SMBuilder b("AnimOrphan", &alloc);
  b.AddState("Top", -1)->AddChild("AnimOrphanLeaf", false);
  Register(b, "AnimOrphan");
  Animated& a = MakeAnimated();
  AnimateStateMachine* sm = Start("AnimOrphan", &a);
  made.clear();
  EXPECT_EQ(sm->GetAnimated(), nullptr);
  tree->Update(0, 0.1f, 0);
  EXPECT_FALSE(sm->PlayAnim(1, true, true, false, 1.0f));
  EXPECT_FALSE(sm->PlaySecondaryAnim(1, 0, 0, true, true, false, false, 1.0f));
  EXPECT_FALSE(sm->AnimDone());
  EXPECT_FALSE(sm->SecondaryAnimDone(0));
  EXPECT_FALSE(sm->IsLoopingAnim());
  EXPECT_FALSE(sm->IsPlayingSecondaryAnim(0));
  sm->ResetSecondaryAnimation(0);
  auto* child = dynamic_cast<AnimateStateMachine*>(sm->GetFirstChild());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetAnimated(), nullptr);
}

// A secondary animation resets a layer that plays, sets the layer's speed and
// starts the layer's transition; an entity without the layer is untouched.
// A reset blends a layer out, a forced reset stops it at once.
TEST_F(AnimateSMTest, SecondaryAnimationsPlayOnTheirLayer) {
  SMBuilder b("AnimLayers", &alloc);
  b.AddState("Idle", -1);
  Register(b, "AnimLayers");
  Animated& a = MakeAnimated();
  ASSERT_TRUE(a.SetSecondaryAnimSlots(2));
  AnimateStateMachine* sm = Start("AnimLayers", &a);
  ChrCntl_AnimViewInfo_s* layer1 = a.GetSecondaryAnimViewInfo(1);
  ASSERT_NE(layer1, nullptr);
  layer1->stateId = 77;
  EXPECT_TRUE(sm->IsPlayingSecondaryAnim(1));
  EXPECT_TRUE(sm->PlaySecondaryAnim(static_cast<int>(Id("wave")), 1, 0, false, false, true, false, 0.5f))
      << "a layer takes any state but -1";
  EXPECT_EQ(layer1->secBlendDirection, -1) << "the playing layer was reset (blending out) first";
  EXPECT_FLOAT_EQ(a.GetSecondaryAnimSpeed(1), 0.5f);
  EXPECT_FLOAT_EQ(a.GetSecondaryAnimSpeed(0), 1.0f) << "other layers keep theirs";
  EXPECT_TRUE(sm->SecondaryAnimDone(1));

  layer1->stateId = 12;
  sm->ForceResetSecondaryAnimation(1);
  EXPECT_FALSE(sm->IsPlayingSecondaryAnim(1));
  a.GetSecondaryAnimViewInfo(0)->stateId = 3;
  sm->ResetSecondaryAnimation(0);
  EXPECT_EQ(a.GetSecondaryAnimViewInfo(0)->secBlendDirection, -1) << "a reset blends the layer out";

  EXPECT_FALSE(sm->PlaySecondaryAnim(1, 4, 0, false, true, false, false, 0.5f)) << "no layer 4";
  EXPECT_FLOAT_EQ(a.GetSecondaryAnimSpeed(4), 1.0f);
}

}  // namespace
