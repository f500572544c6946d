// AI sounds: the opened ids and effect type, a sound sent from code, the
// effect of a sequence that makes itself heard once however long it lives,
// movement sounds that need an owner, the area event behind radius and
// intensity; and the timed blockers that go when their time runs out.
#include "modules/utils/ai_sound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/core/base.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/modules/vfx/area_event_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/utils/ai_sound_effect.h"
#include "modules/utils/blocker_manager.h"
#include "navigation/path_finder.h"
#include "../../effects/world_effects_fixture.h"

namespace {

using namespace TULM::AISound;
using TULM::Fulgor::TEffectType;
using TULM::Fulgor::TFXSequencer;

// Keeps what each sound it hears carries.
class Ears : public PXD::CEventHandler {
 public:
  explicit Ears(PXD::CEventId& id) : m_id(id) { LinkMsg(m_id); }
  ~Ears() override { UnLinkMsg(m_id); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id) && msg.pData != nullptr) heard.push_back(*static_cast<AISoundData*>(msg.pData));
  }
  PXD::CEventId& m_id;
  std::vector<AISoundData> heard;
};

class AISoundEffects : public quillmoor::effects_tests::WorldEffectsTest {
 protected:
  void SetUp() override {
    WorldEffectsTest::SetUp();
    if (HasFatalFailure()) return;
    AISound_Open();
    AISoundMovement_Open();
  }
  void TearDown() override {
    PXD::CEventHandler::UnRegisterMsg(iMsgAISoundMovement);
    PXD::CEventHandler::UnRegisterMsg(iMsgAISound);
    WorldEffectsTest::TearDown();
  }
  static std::string Sequence(const std::string& fields) {
    return "sequence heard\nflags 0x4\nlifetime 10\nevent 0\n  type .ais 2\n" + fields;
  }
};

TEST_F(AISoundEffects, TheTypeIsRegisteredOnce) {
  TEffectType* type = TEffectType::GetType(0x2E616973u);
  ASSERT_EQ(&TEffectAISound::s_type, type);
  EXPECT_STREQ("AISound", type->name);
  EXPECT_EQ(2u, type->version);
  EXPECT_EQ(1, type->flags);
  EXPECT_EQ(2048u, type->maxinstances);
  EXPECT_EQ(20u, type->GetParamSize());
  const int types = TEffectType::GetNumTypes();
  RegisterEffectAISound();
  EXPECT_EQ(types, TEffectType::GetNumTypes());
  TEffectAISound::Params params{};
  int align = 0;
  EXPECT_EQ(static_cast<int>(sizeof(TEffectAISound)), type->GetEffectSize(&params, align));
  EXPECT_EQ(16, align);
}

// A gunshot of a sequence is heard once at the sequence's place, with the
// block's type, volume and priority, however long the sequence lives.
TEST_F(AISoundEffects, AnEffectIsHeardOnceAtItsPlace) {
  Ears ears(iMsgAISound);
  TFXSequencer* s = Spawn(Load(Sequence("  ais type 1\n  ais volume 80\n  ais priority 3\n")), 4.0f, 1.0f, -2.0f);
  ASSERT_NE(nullptr, s);
  auto* effect = Effect<TEffectAISound>(s);
  ASSERT_NE(nullptr, effect);
  EXPECT_NE(0, effect->effectFlags & TULM::Fulgor::TEffect::kDone) << "done at its first step";
  Step(0.1f, 20);
  ASSERT_EQ(1u, ears.heard.size());
  const AISoundData& d = ears.heard[0];
  EXPECT_EQ(AISOUNDTYPE_GUNSHOT, d.m_type);
  EXPECT_EQ(80u, d.m_volume);
  EXPECT_EQ(3u, d.m_priority);
  EXPECT_EQ(4.0f, d.m_origin.x);
  EXPECT_EQ(-2.0f, d.m_origin.z);
  EXPECT_EQ(nullptr, d.m_source.Get()) << "a sequence of nobody";
}

// A movement sound goes only to the object that made it: without an owner
// nothing is sent, to anybody.
TEST_F(AISoundEffects, AMovementSoundWithoutAnOwnerSendsNothing) {
  Ears broadcast(iMsgAISound);
  Ears movement(iMsgAISoundMovement);
  Spawn(Load(Sequence("  ais type 6\n  ais volume 10\n")));
  Step(0.1f, 3);
  EXPECT_TRUE(broadcast.heard.empty());
  EXPECT_TRUE(movement.heard.empty());
}

// Radius and intensity both above 0 shake the area once (kind 4); either at
// 0 shakes nothing.
TEST_F(AISoundEffects, AnAreaEventOnlyWithRadiusAndIntensity) {
  struct Receiver : TULM::Framework::IAreaEventTrigger {
    bool Trigger(const ZwSphere& sphere, float level, std::uint32_t k) override {
      kinds.push_back(k);
      radius = sphere.radius;
      intensity = level;
      return true;
    }
    std::vector<std::uint32_t> kinds;
    float radius = 0.0f;
    float intensity = 0.0f;
  };
  TULM::Framework::AreaEventManager areas(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  Receiver receiver;
  TULM::Framework::AreaEventRec rec;
  ASSERT_TRUE(areas.Register(&receiver, rec, ZwV3d{1.0f, 0.0f, 0.0f}, 2.0f));
  const struct {
    const char* fields;
    bool shakes;
  } cases[] = {
      {"  ais type 5\n  ais radius 6\n  ais intensity 0.5\n", true},
      {"  ais type 5\n  ais radius 0\n  ais intensity 0.5\n", false},
      {"  ais type 5\n  ais radius 6\n  ais intensity 0\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    receiver.kinds.clear();
    Spawn(Load(Sequence(c.fields)));
    Step(0.1f, 3);
    ASSERT_EQ(c.shakes ? 1u : 0u, receiver.kinds.size());
    if (c.shakes) {
      EXPECT_EQ(4u, receiver.kinds[0]);
      EXPECT_EQ(6.0f, receiver.radius);
      EXPECT_EQ(0.5f, receiver.intensity);
    }
    handles.clear();
    TFXSequencer::KillAll();
    TEffectType::CleanupEffectFreeLists();
  }
  areas.Unregister(rec);
}

// A sound sent from code reaches every listener with its record.
TEST_F(AISoundEffects, SentSoundsReachEveryListener) {
  Ears first(iMsgAISound);
  Ears second(iMsgAISound);
  const ZwV3d at{1.0f, 2.0f, 3.0f};
  SendAISound(nullptr, &at, AISOUNDTYPE_RELOAD, 100, 0);
  SendAISound(nullptr, nullptr, AISOUNDTYPE_ALERT, 0, 0);
  for (const Ears* ears : {&first, &second}) {
    ASSERT_EQ(2u, ears->heard.size());
    EXPECT_EQ(AISOUNDTYPE_RELOAD, ears->heard[0].m_type);
    EXPECT_EQ(100u, ears->heard[0].m_volume);
    EXPECT_EQ(2.0f, ears->heard[0].m_origin.y);
    EXPECT_EQ(AISOUNDTYPE_ALERT, ears->heard[1].m_type);
    EXPECT_EQ(0.0f, ears->heard[1].m_origin.x);
  }
}

// Timed blockers: each tick takes the frame's time off; one whose time goes
// below zero is deleted from the path finder, one already gone is dropped;
// without a path finder nothing changes.
TEST(BlockerManager, BlockersGoWhenTheirTimeRunsOut) {
  using namespace TULM::Framework::Navigation;
  msgtest::OpenRegistry();
  PXD::MainLoop::Logic::Open();
  const float savedStep = TULM::Time::g_simFrameTimeInSec;
  TULM::Time::g_simFrameTimeInSec = 0.2f;
  {
    TULM::Modules::BlockerManager manager(nullptr);
    auto tick = [] { PXD::SendMsg(PXD::iMsgRunningTick); };
    auto finder = std::make_unique<PathFinder>(nullptr, 10, 10, 10, 1000, 50);
    DynamicBlocker* shortLived = finder->CreateDynamicBlocker();
    DynamicBlocker* longLived = finder->CreateDynamicBlocker();
    DynamicBlocker* gone = finder->CreateDynamicBlocker();
    for (DynamicBlocker* b : {shortLived, longLived, gone}) finder->AddDynamicBlocker(b);
    SafePtr<DynamicBlocker> watchShort(shortLived), watchLong(longLived);
    manager.m_listManagedBlockers.Add({SafePtr<DynamicBlocker>(shortLived), 0.5f});
    manager.m_listManagedBlockers.Add({SafePtr<DynamicBlocker>(longLived), 10.0f});
    manager.m_listManagedBlockers.Add({SafePtr<DynamicBlocker>(gone), 10.0f});
    finder->DeleteDynamicBlocker(gone);
    tick();  // 0.3 left; the gone one dropped
    EXPECT_EQ(2u, manager.m_listManagedBlockers.Size());
    tick();  // 0.1 left
    EXPECT_NE(nullptr, watchShort.Get());
    tick();  // below zero: deleted
    EXPECT_EQ(nullptr, watchShort.Get());
    ASSERT_EQ(1u, manager.m_listManagedBlockers.Size());
    EXPECT_EQ(longLived, manager.m_listManagedBlockers[0].m_pBlocker.Get());
    EXPECT_NEAR(9.4f, manager.m_listManagedBlockers[0].m_iTimeLeft, 1e-4f);
    finder->DeleteDynamicBlocker(longLived);
    finder.reset();
    tick();
    EXPECT_EQ(1u, manager.m_listManagedBlockers.Size()) << "no path finder: nothing changes";
  }
  TULM::Time::g_simFrameTimeInSec = savedStep;
  PXD::MainLoop::Logic::Close();
}

}  // namespace
