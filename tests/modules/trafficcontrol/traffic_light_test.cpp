// The level's traffic lights: registration after spawning (keys, slots, a
// full table, a colliding key), the red test for any heading, the common
// cycle on running ticks only, and leaving the table on destruction.
#include "modules/trafficcontrol/traffic_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "physics/havok_resource.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/trafficcontrol/traffic_light_manager.h"
#include "writers/attribute_packet_writer.h"
#include "../../physics/prop_test_support.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Common::guid32_t;
using TULM::Modules::TrafficLight;
using TULM::Modules::TrafficLightManager;
namespace W = quillmoor::writers;

// Builds lights by hand from packets and drives the manager with running ticks. Each light's image
// and packet stay alive beside it until TearDown.
class TrafficLights : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
    // The id may be registered already, so it is only registered when null; postSpawn belongs to
    // this fixture and is unregistered in TearDown.
    if (PXD::iMsgPausedTick.IsNull()) PXD::CEventHandler::RegisterMsg(PXD::iMsgPausedTick, "iMsgPausedTick");
    manager = std::make_unique<TrafficLightManager>();
    // Seconds counts 30 ticks to a second, so the two must change together.
    TULM::Time::g_simFrameTimeInSec = 1.0f / 30.0f;
  }
  void TearDown() override {
    // Lights go while the manager still stands, so that they can leave its table; then the
    // packets, then the bytes the packets are bound to.
    lights.clear();
    manager.reset();
    packets.clear();
    images.clear();
    PXD::CEventHandler::UnRegisterMsg(postSpawn);
    PropWorld::TearDown();
  }
  // A light facing `yaw` (its at axis (sin, 0, cos)), id words w0 and w1.
  TrafficLight& Make(std::uint32_t w0, std::uint32_t w1, float yaw = 0.0f, bool spawn = true) {
    W::ChunkedPacketWriter w("TrafficLight");
    w.InstanceId(guid128_t(w0, w1, 7, 9)).Section("CSystemCommands");
    const float s = std::sin(yaw), c = std::cos(yaw);
    // Rows are right, up, at and position: yaw 0 gives at (0, 0, 1), yaw 90 degrees gives (1, 0,
    // 0). The position (1, 2, 3) is the same for every light.
    w.Floats(1, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 1, 2, 3, 1});
    // Bytes and packets are held by pointer, so a growing vector never moves what an earlier light
    // was built from.
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    lights.emplace_back(static_cast<TrafficLight*>(TrafficLight::MakeNew(*packets.back())));
    lights.back()->HandleAttributes(*packets.back());
    // What the simulation manager records from the packet.
    lights.back()->m_InstanceId = guid128_t(w0, w1, 7, 9);
    if (spawn) {
      PXD::CMsg msg(postSpawn);
      // Handed to this light alone rather than sent, so lights made earlier do not get the message
      // again.
      lights.back()->HandleEvents(msg);
    }
    return *lights.back();
  }
  void Seconds(float s) {
    // Rounds to whole ticks, so a product just under a whole number does not lose one: 14.9 s is
    // 447 ticks and 0.2 s is 6.
    for (int n = static_cast<int>(std::lround(s * 30.0f)); n > 0; --n) PXD::SendMsg(PXD::iMsgRunningTick);
  }
  // Uses the same angle convention as Make's yaw: 0 is +z and 90 is +x.
  static ZwV3d Heading(float degrees) {
    const float r = degrees * 3.14159265f / 180.0f;
    return ZwV3d{std::sin(r), 0.0f, std::cos(r)};
  }

  PXD::CEventId postSpawn;
  std::unique_ptr<TrafficLightManager> manager;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<TrafficLight>> lights;
};

TEST_F(TrafficLights, ALightJoinsUnderTheSumOfItsFirstTwoIdWordsAfterSpawning) {
  TrafficLight& waiting = Make(0x10, 0x20, 0.0f, false);
  EXPECT_EQ(manager->GetRegisteredCount(), 0u) << "not before its post-spawn message";
  PXD::CMsg msg(postSpawn);
  waiting.HandleEvents(msg);
  EXPECT_EQ(manager->GetTrafficLight(guid32_t(0x30)), &waiting);
  EXPECT_EQ(waiting.m_visualUpdates, 1u) << "the current phase is shown at once";
  EXPECT_EQ(waiting.m_shownState, 0u);
  // The sum wraps.
  TrafficLight& wrapped = Make(0xFFFFFFF0u, 0x20);
  EXPECT_EQ(manager->GetTrafficLight(guid32_t(0x10)), &wrapped);
  EXPECT_EQ(manager->GetTrafficLight(guid32_t(0x31)), nullptr);
  // Starts true, so the false below proves that IsRed wrote it.
  bool known = true;
  EXPECT_FALSE(manager->IsRed(guid32_t(0x31), Heading(0), &known));
  EXPECT_FALSE(known) << "an unknown light is no light";
}

TEST_F(TrafficLights, RedAlongTheLightAtFirstAndAcrossAfterTheFlip) {
  Make(1, 2, 0.0f);  // facing +z
  const guid32_t key(3);
  struct Case {
    const char* name;
    ZwV3d heading;
    bool aligned;
  };
  // The light's line counts both ways, so 180 degrees is aligned like 0. The limit is 45 degrees,
  // itself included, and only the flat part of the heading matters; a vertical heading has none
  // and falls on the across side.
  const Case cases[] = {
      {"along", Heading(0), true},
      {"against", Heading(180), true},
      {"45 degrees is aligned", Heading(45), true},
      {"46 degrees is across", Heading(46), false},
      {"across", Heading(90), false},
      {"height ignored", ZwV3d{0.0f, 5.0f, 1.0f}, true},
      {"vertical counts as across", ZwV3d{0.0f, 1.0f, 0.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool known = false;
    EXPECT_EQ(manager->IsRed(key, c.heading, &known), c.aligned) << "phase 0: red along";
    EXPECT_TRUE(known);
  }
  // 447 ticks, three short of the 450 that make 15 s.
  Seconds(14.9f);
  EXPECT_TRUE(manager->IsRed(key, Heading(0), nullptr)) << "still the first phase before 15 s";
  // Six more make 453, past the flip.
  Seconds(0.2f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case turns round, the vertical one too, so across is red in this phase. The known
    // pointer may be null.
    EXPECT_EQ(manager->IsRed(key, c.heading, nullptr), !c.aligned) << "phase 1: green along";
  }
}

TEST_F(TrafficLights, AllLightsFlipTogetherEveryFifteenSecondsOfRunningTime) {
  TrafficLight& a = Make(1, 0, 0.0f);
  TrafficLight& b = Make(2, 0, 1.5707964f);
  Seconds(14.0f);
  // The one update came with registration; 420 ticks have added none.
  EXPECT_EQ(a.m_visualUpdates, 1u);
  Seconds(1.0f);
  EXPECT_EQ(a.m_shownState, 1u);
  EXPECT_EQ(b.m_shownState, 1u);
  // The 450th tick flips the phase and puts the timer back to a full cycle.
  EXPECT_FLOAT_EQ(manager->m_TimeRemainingInCycle, TrafficLightManager::kCycleTime);
  // Paused: only running ticks count.
  PXD::SendMsg(PXD::iMsgPausedTick);
  EXPECT_FLOAT_EQ(manager->m_TimeRemainingInCycle, TrafficLightManager::kCycleTime);
  Seconds(15.0f);
  EXPECT_EQ(a.m_shownState, 0u);
  EXPECT_EQ(b.m_shownState, 0u);
  // One update at registration and one for each of the two flips.
  EXPECT_EQ(a.m_visualUpdates, 3u);
  // The second light, across the first, is green where the first is red.
  EXPECT_TRUE(manager->IsRed(guid32_t(1), Heading(0), nullptr));
  EXPECT_FALSE(manager->IsRed(guid32_t(2), Heading(0), nullptr));
}

TEST_F(TrafficLights, AFullTableOrATakenKeyLeavesALightOut) {
  // Keys 0x1000 to 0x10FF, all different, so each light takes a slot.
  for (std::uint32_t i = 0; i < 256; ++i) Make(i, 0x1000);
  EXPECT_EQ(manager->GetRegisteredCount(), 256u);
  // Its key is free, so only the lack of a slot keeps it out.
  TrafficLight& extra = Make(999, 0x1000);
  EXPECT_EQ(manager->GetRegisteredCount(), 256u) << "the 257th finds no slot";
  EXPECT_EQ(manager->GetTrafficLight(guid32_t(999 + 0x1000)), nullptr);
  bool known = true;
  manager->IsRed(guid32_t(999 + 0x1000), Heading(0), &known);
  EXPECT_FALSE(known);
  Seconds(15.0f);
  EXPECT_EQ(extra.m_visualUpdates, 0u) << "its lamps never change";
  // A light gone frees its slot, which the next one takes.
  TrafficLight* gone = manager->GetTrafficLight(guid32_t(5 + 0x1000));
  ASSERT_NE(gone, nullptr);
  // The entry stays in the vector as a null pointer; only the light is destroyed.
  for (auto& l : lights)
    if (l.get() == gone) l.reset();
  // The refused light does not step into the gap by itself; 255 remain.
  EXPECT_EQ(manager->GetRegisteredCount(), 255u);
  // Slots were filled in order from 0, so key 5 + 0x1000 had slot 5.
  EXPECT_EQ(manager->GetFreeBitVectorIndex(), 5);
  TrafficLight& late = Make(1000, 0x1000);
  EXPECT_EQ(manager->GetTrafficLight(guid32_t(1000 + 0x1000)), &late);
  // The 15 s above moved the lights to phase 1, and the newcomer shows that at once instead of
  // starting at 0.
  EXPECT_EQ(late.m_shownState, 1u) << "it joins in the current phase of its slot";
}

TEST_F(TrafficLights, ALightWithATakenKeyIsNotRegisteredAndItsEndLeavesTheOtherIn) {
  TrafficLight& first = Make(4, 4);
  Make(3, 5);  // the same key 8
  EXPECT_EQ(manager->GetRegisteredCount(), 1u);
  EXPECT_EQ(manager->GetTrafficLight(guid32_t(8)), &first);
  // The last one made is the refused light. Its destructor must not clear key 8, which belongs to
  // the other.
  lights.back().reset();
  EXPECT_EQ(manager->GetTrafficLight(guid32_t(8)), &first) << "the refused light's end takes nothing with it";
  lights.front().reset();
  EXPECT_EQ(manager->GetRegisteredCount(), 0u);
}

TEST_F(TrafficLights, LightsOutlivingTheManagerDoNotReachIt) {
  TrafficLight& a = Make(1, 1);
  // The reverse of TearDown's order: the manager goes while a light is still registered.
  manager.reset();
  EXPECT_EQ(TrafficLightManager::GetSingletonPtr(), nullptr);
  lights.clear();  // their destructors find no manager
  (void)a;
}

}  // namespace
