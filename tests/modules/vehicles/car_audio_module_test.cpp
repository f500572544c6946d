// The engine module's parameter object against the interface registry: the
// instance is created once the engine module's table declares its class
// (the first try fails on the unresolved handle, the second resolves it by
// id), every setter's clamped value reaches the module's member-data
// clients, and destroying the object releases the instance.
#include <gtest/gtest.h>

#include <vector>

#include "audio/ulbo_fixture.h"
#include "modules/vehicles/car_audio.h"

namespace {

namespace W = quillmoor::writers;

// What the module's code would see of its parameter object.
struct EngineModule {
  Ulbo::Class* created = nullptr;
  std::vector<std::int32_t> last;
  int pushes = 0;
  Ulbo::FunctionClient update{};
  Ulbo::ClassDestructorClient destroy{};
};

void OnUpdate(Ulbo::Parameter* params, void* data) {
  auto* m = static_cast<EngineModule*>(data);
  m->last.clear();
  for (int i = 0; i < 7; ++i) m->last.push_back(Ulbo::ToInt(params[i]));
  ++m->pushes;
}

void OnDestroy(Ulbo::Class* c, void* data) {
  auto* m = static_cast<EngineModule*>(data);
  c->UnsubscribeMemberDataFast(&m->update);
  c->UnsubscribeDestructorFast(&m->destroy);
  m->created = nullptr;
}

void OnConstruct(Ulbo::Class* c, Ulbo::Parameter*, void* data) {
  auto* m = static_cast<EngineModule*>(data);
  m->created = c;
  m->update = {{}, OnUpdate, m};
  m->destroy = {{}, OnDestroy, m};
  c->SubscribeMemberDataFast(&m->update);
  c->SubscribeDestructorFast(&m->destroy);
}

class EngineParameters : public ulbo_test::UlboFixture {};

TEST_F(EngineParameters, TheModuleSeesEveryClampedValue) {
  W::InterfaceTableDesc desc;
  desc.name = "Auto";
  desc.classes = {"QM_auto"};
  ulbo_test::Table table(desc);
  ASSERT_EQ(Ulbo::System::Subscribe(table.data()), 0);
  Ulbo::ClassHandle h;
  ASSERT_EQ(h.Set(&Ulbo::QM_auto::QM_autoId), 0) << "the game's id names the module's class";
  EngineModule module;
  Ulbo::ClassConstructorClient constructor{{}, OnConstruct, &module};
  ASSERT_EQ(Ulbo::Class::SubscribeConstructorFast(&h, &constructor), 0);

  Ulbo::QM_auto* q = Ulbo::QM_auto::Create();
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q->mpClass, nullptr) << "created on the retry";
  EXPECT_EQ(module.created, q->mpClass);
  EXPECT_EQ(module.last, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0})) << "all seven start at 0";
  q->SetStartStop(3);
  q->SetAutoType(2);
  q->SetSpeed(140);
  q->SetLoad(-5);
  q->SetSkidEnergy(16000);
  q->SetRollDelta(40000);
  q->SetVol(32767);
  ASSERT_EQ(q->PushMemberData(), 0);
  EXPECT_EQ(module.last, (std::vector<std::int32_t>{1, 2, 100, 0, 16000, 32767, 32767}));

  Ulbo::QM_auto::Destroy(q);
  EXPECT_EQ(module.created, nullptr) << "destroying the object releases the instance";
  Ulbo::Class::UnsubscribeConstructorFast(&h, &constructor);
  EXPECT_EQ(Ulbo::System::Unsubscribe(table.data()), 0);
}

}  // namespace
