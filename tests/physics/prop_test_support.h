#pragma once
// Props in a test: the engine (entities have frames), the messages, the
// resource manager with the stand-in stream answers and the physics manager;
// physics resources arrive through a dispatched section, props are made from
// packets as a stream's objects are, and the world steps with the running tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/world_family_fixture.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/core/resource_test_support.h"
#include "physics/dynamic_object_behavior.h"
#include "physics/havok_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace proptest {

using Bytes = std::vector<std::uint8_t>;
using TULM::Common::guid128_t;
using TULM::Havok::DynamicObjectBehavior;
namespace W = quillmoor::writers;

constexpr std::uint32_t kOn = 0x01000000;  // a switch: the command's first byte
constexpr float kStep = 1.0f / 60.0f;

// A resource file from its text description.
inline Bytes Resource(const std::string& text) {
  W::PhysicsResourceDesc desc;
  std::string error;
  EXPECT_TRUE(W::ParsePhysicsDescription(text, &desc, &error)) << error;
  return W::WritePhysicsResource(desc);
}

// A packet of a prop: its resources, placement and the commands `more` adds.
template <typename More>
inline Bytes Packet(std::initializer_list<guid128_t> resources, const float* position, More more) {
  W::ChunkedPacketWriter w("DynamicObjectBehavior");
  w.Section("CSystemCommands");
  for (const guid128_t& id : resources) w.Resource(id);
  if (position != nullptr)
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, position[0], position[1], position[2], 1});
  more(w);
  return w.Finish();
}
inline Bytes Packet(std::initializer_list<guid128_t> resources, const float* position) {
  return Packet(resources, position, [](W::ChunkedPacketWriter&) {});
}

inline float Height(hkRigidBody* body) { return body->getPosition().m_y; }

// The local inertia of the first body of the prop's resource.
inline hkMatrix3 ResourceInertia(const DynamicObjectBehavior& prop) {
  hkMatrix3 inertia;
  prop.GetResourceHeader()->GetPhysicsSystem()->getRigidBody(0)->getInertiaLocal(inertia);
  return inertia;
}

// The engine (entities have frames), the messages and the resource manager
// with the stand-in stream answers, as restest::ResourceFixture opens them.
class PropWorld : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::CResourceManager::SetStreamQuery(&restest::kStreamQuery);
    PXD::CResourceManager::Open();
    PXD::CEventHandler::RegisterMsg(m_beginUnload, "iMsgStreamBeginUnload");
    PXD::CEventHandler::RegisterMsg(m_unloading, "iMsgStreamUnloading");
    if (PXD::iMsgRunningTick.IsNull()) PXD::CEventHandler::RegisterMsg(PXD::iMsgRunningTick, "iMsgRunningTick");
    PXD::CEventHandler::RegisterMsg(m_postSpawn, "iMsgPostSpawnInitialize");
    manager = TULM::Havok::HavokManager_Open(true);
    ASSERT_NE(nullptr, manager);
    world = manager->mp_World;
  }
  // Dispatches a section of stream `handle` (kept until the test ends).
  void Dispatch(Bytes section, std::uint32_t handle = 1) {
    m_sections.push_back(std::move(section));
    ZwStream stream = restest::MemoryStream(m_sections.back());
    restest::StreamState::dispatching = handle;
    restest::WalkSection(stream);
    restest::StreamState::dispatching = 0;
  }
  // The stream's unload: begin-unload, then unloading while incomplete.
  void UnloadStream(std::uint32_t handle = 1) {
    restest::FakeStreamEvent ev{handle, 0, 0};
    PXD::SendMsg(m_beginUnload, &ev);
    for (std::uint32_t count = 1; ev.status == 1 && count < 300; ++count) {
      ev.status = 0;
      ev.count = count;
      PXD::SendMsg(m_unloading, &ev);
    }
  }
  void TearDown() override {
    for (Held* p : m_packets) delete p;
    m_packets.clear();
    UnloadStream();
    Close();
    PXD::CEventHandler::UnRegisterMsg(m_postSpawn);
    PXD::CEventHandler::UnRegisterMsg(m_beginUnload);
    PXD::CEventHandler::UnRegisterMsg(m_unloading);
    PXD::CResourceManager::Close();
    PXD::CResourceManager::SetStreamQuery(nullptr);
    EXPECT_EQ(0, physkit::LiveObjectCount());
    WorldFamilyTest::TearDown();
  }

  // Made, given its first packet and told of post-spawn, as a stream's
  // objects are.
  DynamicObjectBehavior* Make(const Bytes& bytes) {
    const PXD::CAttributePacket& packet = Bind(bytes);
    auto* prop = static_cast<DynamicObjectBehavior*>(DynamicObjectBehavior::MakeNew(packet));
    prop->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, prop, nullptr);
    return prop;
  }
  // A bound packet that lives as long as the test.
  const PXD::CAttributePacket& Bind(const Bytes& bytes) {
    m_packets.push_back(new Held{bytes, {}});
    Held& h = *m_packets.back();
    EXPECT_TRUE(h.packet.Bind(h.bytes.data(), h.bytes.size()));
    return h.packet;
  }
  void Again(DynamicObjectBehavior* prop, const Bytes& bytes) { prop->HandleAttributes(Bind(bytes)); }
  // A world step and the props' running tick.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      world->stepDeltaTime(kStep);
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }

  // Closes the physics manager (the props must be gone).
  void Close() {
    if (manager != nullptr) TULM::Havok::HavokManager_Close();
    manager = nullptr;
    world = nullptr;
  }

  TULM::Havok::HavokManager* manager = nullptr;
  hkWorld* world = nullptr;
  PXD::CEventId m_postSpawn;
  PXD::CEventId m_beginUnload;
  PXD::CEventId m_unloading;
  std::vector<Bytes> m_sections;
  struct Held {
    Bytes bytes;
    PXD::CAttributePacket packet;
  };
  std::vector<Held*> m_packets;
};

}  // namespace proptest
