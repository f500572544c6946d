// The pedestrian proxy's data, its ring around the spot and its checks on
// every third tick; a proxy that finds no traffic manager goes.
#include "modules/proxies/pedestrian_proxy.h"

#include <gtest/gtest.h>

#include "../generic/level_script_world.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;

class PedestrianProxies : public LevelWorld {
 protected:
  std::vector<std::uint8_t> Packet(float x, float y, float z, bool withTraffic, float inner = 0.0f,
                                   float outer = 0.0f) {
    W::ChunkedPacketWriter w("PedestrianProxy");
    w.InstanceId(guid128_t(0x9ED0, 0, 0, ++n));
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    auto& section = w.Section("PedestrianProxy");
    if (withTraffic) section.Guid(0, guid128_t(0x7AFF, 0, 0, 1));
    if (inner > 0.0f) section.Float(1, inner);
    if (outer > 0.0f) section.Float(2, outer);
    return w.Finish();
  }
  std::uint32_t n = 0;
};

TEST_F(PedestrianProxies, ReadsItsRingAndWaitsForTheTickWhenBoundToTraffic) {
  M::PedestrianProxy* plain = Place<M::PedestrianProxy>(Packet(0, 0, 0, false));
  EXPECT_FLOAT_EQ(4.0f, plain->m_MinSpawnRadiusSqr);
  EXPECT_FLOAT_EQ(30.0f, plain->m_MaxSpawnRadiusSqr);
  EXPECT_EQ(0u, plain->EntityProxy::m_Flags & M::EntityProxy::kFlagBlocked);
  EXPECT_NE(0u, plain->EntityProxy::m_Flags & M::EntityProxy::kFlagPersistent);
  EXPECT_EQ(2, plain->m_ticksSinceLastCheck);

  M::PedestrianProxy* bound = Place<M::PedestrianProxy>(Packet(10, 0, -2, true, 3.0f, 7.0f));
  EXPECT_FLOAT_EQ(9.0f, bound->m_MinSpawnRadiusSqr);
  EXPECT_FLOAT_EQ(49.0f, bound->m_MaxSpawnRadiusSqr);
  EXPECT_FLOAT_EQ(10.0f, bound->m_Position.x);
  EXPECT_FLOAT_EQ(-2.0f, bound->m_Position.z);
  EXPECT_NE(0u, bound->EntityProxy::m_Flags & M::EntityProxy::kFlagBlocked);
  void* out = nullptr;
  EXPECT_TRUE(bound->QueryInterface(M::PedestrianProxy::kClassId, out));
  EXPECT_EQ(bound, out);
  EXPECT_TRUE(bound->QueryInterface(M::EntityProxy::kClassId, out));
}

// With the default radii (2 m inside, the root of 30 outside): 1.5 m is too
// close to spawn, 5 m spawns, 6 m is beyond the ring.
TEST_F(PedestrianProxies, TheRingDecidesFromThePlayersDistance) {
  M::PedestrianProxy* proxy = Place<M::PedestrianProxy>(Packet(0, 0, 0, false));
  const M::PedestrianProxy::Range none = proxy->WithinPlayerSpawnRange();
  EXPECT_FALSE(none.outsideInner) << "no player";
  EXPECT_FALSE(none.insideOuter);
  const struct {
    float distance;
    bool outsideInner, insideOuter;
  } cases[] = {{1.5f, false, true}, {2.0f, true, true}, {5.0f, true, true}, {6.0f, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    Player* player = MakePlayerAt(c.distance, 0, 0);
    ASSERT_NE(nullptr, player);
    const M::PedestrianProxy::Range r = proxy->WithinPlayerSpawnRange();
    EXPECT_EQ(c.outsideInner, r.outsideInner);
    EXPECT_EQ(c.insideOuter, r.insideOuter);
    Destroy(player);
  }
}

TEST_F(PedestrianProxies, WithoutItsTrafficManagerTheProxyGoes) {
  // At post-spawn: the traffic manager named is not there.
  SafePtr<M::PedestrianProxy> missing(Place<M::PedestrianProxy>(Packet(0, 0, 0, true)));
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, missing.Get(), nullptr);
  Flush();
  EXPECT_EQ(nullptr, missing.Get());
  // On the tick, checked on every third one only.
  SafePtr<M::PedestrianProxy> ticking(Place<M::PedestrianProxy>(Packet(0, 0, 0, false)));
  ticking->m_ticksSinceLastCheck = 0;
  for (int i = 0; i < 2; ++i) {
    M::PedestrianProxy::PedestrianProxyTick(*ticking.Get());
    Flush();
    ASSERT_NE(nullptr, ticking.Get()) << "tick " << i;
  }
  M::PedestrianProxy::PedestrianProxyTick(*ticking.Get());
  Flush();
  EXPECT_EQ(nullptr, ticking.Get());
}

}  // namespace
}  // namespace leveltest
