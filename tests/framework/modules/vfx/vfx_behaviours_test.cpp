// Placed effect behaviours from writer-made packets: the fogger's weight and
// settings, and how ExecuteVFX places its effect (at load, at its matrix with
// the bind offset, on the payload's entity, not at all for a gone target),
// and the object handles' names.
#include "framework/modules/vfx/vfx_behaviours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/core/vfx_manager.h"
#include "foundation/default_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "writers/attribute_packet_writer.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Framework;
using namespace TULM::Modules::VFX;
using quillmoor::writers::ChunkedPacketWriter;
using TULM::Common::guid128_t;

class VfxBehaviours : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::MainLoop::Logic::Open();
    sim_ = std::make_unique<SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 2000, 4000);
  }
  void TearDown() override {
    objects_.clear();
    sim_.reset();
    PXD::MainLoop::Logic::Close();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }
  template <typename T>
  T* Make(const std::vector<std::uint8_t>& image) {
    images_.push_back(image);
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets_.back()->Bind(images_.back().data(), images_.back().size()));
    auto* object = static_cast<T*>(T::MakeNew(*packets_.back()));
    object->HandleAttributes(*packets_.back());  // as the class factory does
    objects_.emplace_back(object);
    return object;
  }
  static void Placed(ChunkedPacketWriter& w, ZwV3d pos, float scale = 1.0f) {
    w.Section("CSystemCommands").Floats(1, {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, pos.x, pos.y, pos.z, 1});
  }

  ZwMemoryFunctions memory_{};
  int display_ = 0;
  std::unique_ptr<SimManager> sim_;
  std::vector<std::vector<std::uint8_t>> images_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets_;
  std::vector<std::unique_ptr<Base>> objects_;
};

TEST_F(VfxBehaviours, FoggerWeightFallsSmoothlyToZeroAtTwiceTheRadius) {
  ChunkedPacketWriter w("Fogger");
  Placed(w, {100, 0, 0});
  w.Section("Fogger").Word(0, 1).Word(1, 0xFF800000).Float(5, 0.5f).Float(7, 10.0f).Float(8, 1.0f);
  Fogger* fog = Make<Fogger>(w.Finish());
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(fog) % 16) << "from the general heap, aligned to 16";
  const std::pair<float, float> cases[] = {{0, 1.0f}, {10, 0.5f}, {20, 0.0f}, {35, 0.0f}, {5, 0.84375f}};
  for (const auto& [distance, weight] : cases)
    EXPECT_NEAR(weight, fog->GetWeight(ZwV3d{100 + distance, 0, 0}), 1e-6f) << distance;
  EXPECT_FLOAT_EQ(1.0f, fog->m_fog_color[0]);
  EXPECT_NEAR(128.0f / 255.0f, fog->m_fog_color[1], 1e-6f);
  EXPECT_FLOAT_EQ(0.0f, fog->m_fog_color[2]);
  EXPECT_FLOAT_EQ(0.5f, fog->m_fog_color[3]);
  Fogger::AddAllEffects(nullptr, ZwV3d{0, 0, 0});  // accepted by the screen fog
  // Off, and a zero radius taken as a tiny one.
  Fogger* off = Make<Fogger>(ChunkedPacketWriter("Fogger").Section("Fogger").Float(7, 0.0f).Finish());
  EXPECT_FLOAT_EQ(0.0f, off->GetWeight(ZwV3d{0, 0, 0}));
  EXPECT_FLOAT_EQ(1.0f / Fogger::kMinRadius, off->m_ooradius);
  EXPECT_EQ(off, Fogger::GetFirst());
  EXPECT_EQ(fog, off->GetNext());
}

TEST_F(VfxBehaviours, ExecuteVfxPlacesItsEffect) {
  const guid128_t effect{0xE, 0xF, 0xF, 0xC};
  // Spawned at load at its matrix, the bind offset carried by the matrix.
  ChunkedPacketWriter atLoad("ExecuteVFX");
  Placed(atLoad, {10, 0, 0}, 2.0f);
  atLoad.Section("ExecuteVFX").Guid(2, effect).Word(4, ExecuteVFX::kSpawnOnLoad).Floats(8, {1, 2, 3});
  ExecuteVFX* placed = Make<ExecuteVFX>(atLoad.Finish());
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(placed) % 16);
  ASSERT_EQ(1, placed->GetLastSpawn().count);
  EXPECT_FLOAT_EQ(12.0f, placed->GetLastSpawn().position.x);
  EXPECT_FLOAT_EQ(4.0f, placed->GetLastSpawn().position.y);
  EXPECT_FLOAT_EQ(6.0f, placed->GetLastSpawn().position.z);
  EXPECT_TRUE(placed->GetFlags() & ExecuteVFX::kHasBindOffset);

  // Without an effect id nothing is spawned.
  ExecuteVFX* none = Make<ExecuteVFX>(
      ChunkedPacketWriter("ExecuteVFX").Section("ExecuteVFX").Word(4, ExecuteVFX::kSpawnOnLoad).Finish());
  EXPECT_EQ(0, none->GetLastSpawn().count);

  // Attached to a target that is gone: nothing at post-spawn.
  PXD::CEventId postSpawn;
  PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
  ExecuteVFX* orphan = Make<ExecuteVFX>(ChunkedPacketWriter("ExecuteVFX")
                                            .Section("ExecuteVFX")
                                            .Guid(3, effect)
                                            .Word(4, ExecuteVFX::kSpawnOnLoad | ExecuteVFX::kAttach)
                                            .Guid(5, guid128_t{1, 2, 3, 4})
                                            .Finish());
  EXPECT_EQ(0, orphan->GetLastSpawn().count) << "waits for post-spawn";
  PXD::SendMsg(postSpawn);
  EXPECT_EQ(0, orphan->GetLastSpawn().count);

  // On the entity named by the spawn message.
  auto target = ChunkedPacketWriter("FXObject").InstanceId(guid128_t{5, 5, 5, 5}).Finish();
  FXObject* object = Make<FXObject>(target);
  object->SetEmitterLocation(4);
  PXD::CEventId spawn;
  PXD::CEventHandler::RegisterMsg(spawn, "iMsgTestSpawnEffect");
  ExecuteVFX* onEntity = Make<ExecuteVFX>(ChunkedPacketWriter("ExecuteVFX")
                                              .Section("ExecuteVFX")
                                              .Text(0, "iMsgTestSpawnEffect")
                                              .Guid(2, effect)
                                              .Word(4, ExecuteVFX::kEntityFromMessage | ExecuteVFX::kAttach)
                                              .Text(6, "Bip01 Head")
                                              .Finish());
  BasePtrMsgData payload(object);
  PXD::SendMsg(spawn, &payload);
  ASSERT_EQ(1, onEntity->GetLastSpawn().count);
  EXPECT_TRUE(onEntity->GetLastSpawn().attached);
  EXPECT_EQ(object, onEntity->GetLastSpawn().entity);
  EXPECT_EQ(4u, onEntity->GetLastSpawn().location);
  // Without an entity in the message it is placed at its matrix.
  PXD::SendMsg(spawn);
  EXPECT_EQ(2, onEntity->GetLastSpawn().count);
  EXPECT_FALSE(onEntity->GetLastSpawn().attached);
  PXD::CEventHandler::UnRegisterMsg(spawn);
  PXD::CEventHandler::UnRegisterMsg(postSpawn);
}

// Object handles register their name once named and bound to an object:
// the later of two with one name takes it over, and the earlier one going
// leaves the later registration; a handle without an id, or renamed, holds
// no name it was not given.
TEST_F(VfxBehaviours, FXObjectHandlesRegisterByNameTheLaterWinning) {
  using TULM::Fulgor::GetFXObject;
  using TULM::Fulgor::VFXName;
  auto handle = [](const char* name, const guid128_t* id) {
    ChunkedPacketWriter w("FXObjectHandle");
    w.Section("FXObjectHandle").Text(0, name);
    if (id != nullptr) w.Guid(1, *id);
    return w.Finish();
  };
  const guid128_t one{1, 2, 3, 4}, two{5, 6, 7, 8};
  const VFXName lamp("lamp_handle"), spare("spare");
  FXObjectHandle* unbound = Make<FXObjectHandle>(handle("spare", nullptr));
  EXPECT_EQ(GetFXObject(spare), nullptr) << "no object id: no registration";
  EXPECT_TRUE(unbound->GetGUID().IsClear());
  FXObjectHandle* first = Make<FXObjectHandle>(handle("lamp_handle", &one));
  EXPECT_EQ(GetFXObject(lamp), first);
  FXObjectHandle* second = Make<FXObjectHandle>(handle("lamp_handle", &two));
  EXPECT_EQ(GetFXObject(lamp), second) << "the later one wins";
  EXPECT_EQ(second->GetGUID(), two);
  objects_.erase(objects_.begin() + 1);  // the earlier one goes
  EXPECT_EQ(GetFXObject(lamp), second);
  // Renamed by a later section: the old name is given up.
  std::vector<std::uint8_t> rename = handle("spare", &two);
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(rename.data(), rename.size()));
  second->HandleAttributes(packet);
  EXPECT_EQ(GetFXObject(lamp), nullptr);
  EXPECT_EQ(GetFXObject(spare), second);
  objects_.clear();
  EXPECT_EQ(GetFXObject(spare), nullptr);
  EXPECT_EQ(TULM::Fulgor::GetNumFXObjects(), 0);
}

}  // namespace
