// The time-of-day metamodel parts over writer-made metamodels: the dawn and
// dusk crossovers, the controller part's colours and the effect part's
// alphas by the apparent time, their parameters, and the factory by class id.
#include "modules/timeofday/time_of_day_parts.h"

#include <cstring>

#include "foundation/default_allocator.h"
#include "framework/core/entity.h"
#include "framework/modules/metamodel/metamodel.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "tod_test_support.h"
#include "writers/metamodel_writer.h"

namespace todtest {
namespace {

using TULM::Framework::MetaModelInstance;
using TULM::Modules::CrossoverAt;
using TULM::Modules::TimeOfDayControllerPart;
using TULM::Modules::TimeOfDayCrossover;
using TULM::Modules::TimeOfDayManager;
using TULM::Modules::TimeOfDayVfxPart;
namespace W = quillmoor::writers;

struct Owner : MetaModelInstance::Client {
  explicit Owner(TULM::Framework::Entity* e) : entity(e) {}
  ZwFrame* GetFrame() override { return entity->m_pFrame; }
  TULM::Framework::Entity* GetRootLevelEntity() override { return entity; }
  TULM::Framework::Entity* AsEntity() override { return entity; }
  TULM::Framework::Entity* entity;
};

TEST(Crossover, DawnAndDuskBlendAroundTheirMinutes) {
  const struct {
    int minute, crossover;
    TimeOfDayCrossover::Phase phase;
    float t;
  } cases[] = {
      {6 * 60, 60, TimeOfDayCrossover::kNight, 0.0f},    {6 * 60 + 1, 60, TimeOfDayCrossover::kToDay, 1.0f / 60},
      {6 * 60 + 30, 60, TimeOfDayCrossover::kToDay, 0.5f}, {7 * 60, 60, TimeOfDayCrossover::kDay, 0.0f},
      {18 * 60 + 30, 60, TimeOfDayCrossover::kToNight, 0.5f}, {19 * 60, 60, TimeOfDayCrossover::kNight, 0.0f},
      {23 * 60, 60, TimeOfDayCrossover::kNight, 0.0f},   {6 * 60 + 30, 0, TimeOfDayCrossover::kNight, 0.0f},
      {6 * 60 + 31, 0, TimeOfDayCrossover::kDay, 0.0f},  {18 * 60 + 29, 0, TimeOfDayCrossover::kDay, 0.0f},
  };
  for (const auto& c : cases) {
    const TimeOfDayCrossover x = CrossoverAt(c.minute, 6, 30, 18, 30, c.crossover);
    EXPECT_EQ(c.phase, x.phase) << c.minute << " crossover " << c.crossover;
    EXPECT_NEAR(c.t, x.t, 1e-6f) << c.minute;
  }
  // A dusk before the dawn with no crossover blends nothing (no division by 0).
  const TimeOfDayCrossover odd = CrossoverAt(12 * 60, 20, 0, 4, 0, 0);
  EXPECT_EQ(0.0f, odd.t);
}

class Parts : public TodFixture {
 protected:
  void SetUp() override {
    TodFixture::SetUp();
    auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
    mgr_ = std::make_unique<TULM::Framework::MetaModelMgr>(heap, heap);
    mgr_->RegisterStateFactory(TULM::Common::HashString_SDBM("State"), &TULM::Framework::NS_MetaModel::State::Create);
    mgr_->RegisterPartFactory(TimeOfDayControllerPart::kClassId, &TimeOfDayControllerPart::Create);
    mgr_->RegisterPartFactory(TimeOfDayVfxPart::kClassId, &TimeOfDayVfxPart::Create);
    ownerImage_ = W::ChunkedPacketWriter("Entity").Finish();
    ASSERT_TRUE(ownerPacket_.Bind(ownerImage_.data(), ownerImage_.size()));
    owner_ = std::make_unique<TULM::Framework::Entity>(ownerPacket_, TULM::Framework::Entity::kDefaultLinkPriority);
    client_ = std::make_unique<Owner>(owner_.get());
  }
  void TearDown() override {
    instances_.clear();
    client_.reset();
    owner_.reset();
    mgr_.reset();
    TodFixture::TearDown();
  }
  MetaModelInstance& Instance(std::vector<W::MetaModelObjectDesc> parts) {
    W::MetaModelContents c;
    W::MetaModelStateDesc s;
    for (auto& p : parts) {
      c.parts.push_back(std::move(p));
      s.parts.push_back(static_cast<int>(c.parts.size()) - 1);
    }
    c.states = {s};
    const std::vector<std::uint8_t> bytes = W::WriteMetaModel(c);
    blocks_.push_back(std::make_unique<std::vector<std::uint64_t>>(bytes.size() / 8 + 1));
    std::memcpy(blocks_.back()->data(), bytes.data(), bytes.size());
    auto* mm = TULM::Framework::MM_MetaModel::Fixup(blocks_.back()->data(), bytes.size());
    EXPECT_NE(nullptr, mm);
    instances_.push_back(std::make_unique<MetaModelInstance>(*client_, mm, nullptr));
    return *instances_.back();
  }
  template <typename T>
  static T* PartOf(MetaModelInstance& i, std::uint32_t k) {
    return static_cast<T*>(i.GetPartEntry(k).part);
  }

  std::unique_ptr<TULM::Framework::MetaModelMgr> mgr_;
  std::vector<std::uint8_t> ownerImage_;
  PXD::CAttributePacket ownerPacket_;
  std::unique_ptr<TULM::Framework::Entity> owner_;
  std::unique_ptr<Owner> client_;
  std::vector<std::unique_ptr<std::vector<std::uint64_t>>> blocks_;
  std::vector<std::unique_ptr<MetaModelInstance>> instances_;
};

TEST_F(Parts, TheFactoryMakesBothPartsWithTheirParameters) {
  using V = W::MetaModelValue;
  W::MetaModelObjectDesc controller("timeofdaycontrollerpart", "lamp");
  controller.attributes = {{"material", V::String("glass")},    {"nightred", V::UInt(0x1FF)},
                           {"nightgreen", V::UInt(200)},        {"dayblue", V::UInt(40)},
                           {"dayalpha", V::UInt(255)},          {"nighttodayhour", V::UInt(5)},
                           {"crossoverduration", V::UInt(20)}, {"nofog", V::UInt(0x101)}};
  W::MetaModelObjectDesc effect("timeofdayvfxpart", "glow");
  effect.attributes = {{"nightalpha", V::UInt(200)}, {"dayalpha", V::UInt(10)}, {"tail", V::UInt(1)}};
  W::MetaModelObjectDesc plain("timeofdayvfxpart", "plain");
  MetaModelInstance& i = Instance({controller, effect, plain});
  ASSERT_EQ(3u, i.GetNumParts());
  auto* c = PartOf<TimeOfDayControllerPart>(i, 0);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(TULM::Common::HashString_SDBM("glass"), c->m_materialNameHash);
  EXPECT_EQ(0xFF, c->m_nightColor.red) << "the low byte";
  EXPECT_EQ(200, c->m_nightColor.green);
  EXPECT_EQ(255, c->m_nightColor.blue);
  EXPECT_EQ(40, c->m_dayColor.blue);
  EXPECT_EQ(5, c->m_nightToDayHour);
  EXPECT_EQ(30, c->m_nightToDayMinute);
  EXPECT_EQ(20, c->m_crossoverDuration);
  EXPECT_EQ(1, c->m_noFog);
  EXPECT_TRUE(c->RequiresUpdates());
  auto* v = PartOf<TimeOfDayVfxPart>(i, 1);
  EXPECT_EQ(200, v->m_nightAlpha);
  EXPECT_EQ(10, v->m_dayAlpha);
  EXPECT_TRUE(v->AcceptsStateVariables());
  auto* p = PartOf<TimeOfDayVfxPart>(i, 2);
  EXPECT_EQ(255, p->m_nightAlpha);
  EXPECT_EQ(0, p->m_flags);
}

TEST_F(Parts, TheControllerColourFollowsTheApparentClock) {
  using V = W::MetaModelValue;
  W::MetaModelObjectDesc controller("timeofdaycontrollerpart", "lamp");
  controller.attributes = {{"material", V::String("glass")}, {"dayred", V::UInt(100)}, {"dayalpha", V::UInt(255)}};
  MetaModelInstance& i = Instance({controller});
  auto* c = PartOf<TimeOfDayControllerPart>(i, 0);
  const struct {
    int minute;
    int red;
  } cases[] = {{6 * 60, 255}, {6 * 60 + 30, 177}, {7 * 60, 100}, {18 * 60 + 30, 177}, {19 * 60, 255}};
  for (const auto& k : cases) EXPECT_EQ(k.red, c->ColorAt(k.minute).red) << k.minute;
  c->Update(nullptr);  // no clock: nothing
  EXPECT_EQ(255, c->m_curColor.red);
  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  clock->SetGameTime(1950, 0, 12, 0, 0);
  clock->OverrideApparentGameTime(1950, 0, 7, 0, 0, 0.0f);
  c->Update(nullptr);
  EXPECT_EQ(100, c->m_curColor.red) << "the apparent time, not the game time";
  EXPECT_EQ(255, c->m_curColor.alpha);
  c->m_ZoneFading = true;
  c->Update(nullptr);
  EXPECT_EQ(0, c->m_curColor.alpha) << "hidden while its zone fades";
}

TEST_F(Parts, TheEffectAlphaFollowsTheClockAndTheTailMode) {
  using V = W::MetaModelValue;
  W::MetaModelObjectDesc effect("timeofdayvfxpart", "glow");
  W::MetaModelObjectDesc tail("timeofdayvfxpart", "tail");
  tail.attributes = {{"x", V::UInt(1)}};
  MetaModelInstance& i = Instance({effect, tail});
  auto* v = PartOf<TimeOfDayVfxPart>(i, 0);
  const struct {
    int minute;
    float alpha;
  } cases[] = {{3 * 60, 255.0f}, {6 * 60 + 30, 127.5f}, {12 * 60, 0.0f}, {18 * 60 + 45, 191.25f}};
  for (const auto& k : cases) EXPECT_FLOAT_EQ(k.alpha, v->AlphaAt(k.minute)) << k.minute;
  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  clock->SetGameTime(1950, 0, 12, 0, 0);
  v->Update(nullptr);
  EXPECT_EQ(1.0f, v->m_alpha) << "from 1 to 0: a change of 1 or less is not applied";
  clock->SetGameTime(1950, 0, 6, 1, 0);
  v->Update(nullptr);  // 250.75: applied
  EXPECT_NEAR(250.75f, v->m_alpha, 1e-3f);
  clock->SetGameTime(1950, 0, 6, 2, 0);
  v->Update(nullptr);  // 246.5: applied
  EXPECT_NEAR(246.5f, v->m_alpha, 1e-3f);
  v->SetVariable(TimeOfDayVfxPart::kTailAlphaVariable, 0.9f);
  EXPECT_FLOAT_EQ(0.4f, v->m_tailAlphaMod) << "only in tail-alpha mode";
  auto* t = PartOf<TimeOfDayVfxPart>(i, 1);
  t->m_flags = TimeOfDayVfxPart::kFlagTailAlpha;
  t->SetVariable(TimeOfDayVfxPart::kTailAlphaVariable, 0.9f);
  clock->SetGameTime(1950, 0, 12, 0, 0);
  t->Update(nullptr);
  EXPECT_FLOAT_EQ(255.0f * 0.9f, t->m_alpha) << "by day the tail shows at full alpha times its factor";
}

}  // namespace
}  // namespace todtest
