// Street gangster proxies and their manager: registration across zone
// reloads, what an unloaded proxy leaves behind, respawns delivered on
// running time, the purge of the oldest at 150 and the purge of all.
#include "modules/proxies/street_gangster_proxy_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "cinematics/quorl.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "support/capture_channel.h"
#include "../generic/level_script_world.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;
using M::StreetGangsterProxy;

std::uint32_t g_streetClockMs = 0;
std::uint32_t StreetClock() { return g_streetClockMs; }

class StreetGangsters : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    if (HasFatalFailure()) return;
    g_streetClockMs = 1000;
    TULM::Framework::EventScheduler::SetSimClock(&StreetClock);
    scheduler = std::make_unique<TULM::Framework::EventScheduler>(256, 2);
    manager = std::make_unique<M::StreetGangsterProxyManager>();
  }
  void TearDown() override {
    Flush();
    for (SafePtr<Base>& e : owned)
      if (Base* b = e.Get()) delete b;
    owned.clear();
    manager.reset();
    scheduler.reset();
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
    LevelWorld::TearDown();
  }
  StreetGangsterProxy* Make(std::uint32_t n, std::uint32_t flags, float delay = 60.0f) {
    W::ChunkedPacketWriter w("StreetGangsterProxy");
    w.InstanceId(guid128_t(0x57E0, n, 0, 1));
    w.Section("StreetGangsterProxy").Float(0, delay).Word(1, 7).Word(2, flags);
    return Place<StreetGangsterProxy>(w.Finish());
  }
  void Deliver(StreetGangsterProxy& proxy) {
    M::RespawnStreetGangsterMsgData data(proxy.GetProxyID());
    PXD::CEventHandler::SendMsgToEventHandler(manager->m_respawnMsg, manager.get(), &data);
  }
  std::unique_ptr<TULM::Framework::EventScheduler> scheduler;
  std::unique_ptr<M::StreetGangsterProxyManager> manager;
};

TEST_F(StreetGangsters, AReloadedProxyTakesOverItsEntryAndWaitsForItsRespawn) {
  StreetGangsterProxy* first = Make(1, 0x0002);
  EXPECT_FLOAT_EQ(60.0f, first->m_RespawnDelay);
  EXPECT_EQ(7u, first->m_VenueID);
  EXPECT_EQ(StreetGangsterProxy::kFlagArmed | StreetGangsterProxy::kFlagFreshEntry | 0x0002u, first->m_Flags);
  EXPECT_EQ(0u, first->EntityProxy::m_Flags & M::EntityProxy::kFlagBlocked);
  EXPECT_FALSE(first->IsTiedToBuilding());
  const M::StreetGangsterProxyManager::ProxyEntry* entry = manager->FindEntry(first->GetProxyID());
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(first, entry->m_pProxy);

  // Its gangster came and died: no longer fresh, armed again, a respawn queued.
  first->m_Flags &= ~(StreetGangsterProxy::kFlagArmed | StreetGangsterProxy::kFlagFreshEntry);
  manager->PrimeRespawnEvent(guid128_t(0x57E0, 1, 0, 1));
  EXPECT_NE(0u, first->m_Flags & StreetGangsterProxy::kFlagArmed);
  manager->ScheduleRespawnEvent(guid128_t(0x57E0, 1, 0, 1), -1.0f, false);
  EXPECT_EQ(1u, manager->m_NumProxiesAwaitingRespawn);

  // The zone unloads: the entry stays, without a proxy.
  delete first;
  entry = manager->FindEntry(TULM::Common::guid32_t(0x57E0 + 1));
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(nullptr, entry->m_pProxy);

  // Reloaded before the respawn: blocked at load, the entry is its.
  StreetGangsterProxy* again = Make(1, 0x0002);
  EXPECT_NE(0u, again->EntityProxy::m_Flags & M::EntityProxy::kFlagBlocked);
  EXPECT_EQ(0u, again->m_Flags & StreetGangsterProxy::kFlagFreshEntry);
  EXPECT_EQ(again, manager->FindEntry(again->GetProxyID())->m_pProxy);

  // 60 s of running time later the respawn arrives (not a moment before).
  g_streetClockMs += 59000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(1u, manager->m_NumProxiesAwaitingRespawn);
  g_streetClockMs += 1000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(0u, again->EntityProxy::m_Flags & M::EntityProxy::kFlagBlocked) << "it tried to respawn";
  // No gangster could be chosen here (no business, no budget manager): it
  // tries again after its delay.
  EXPECT_EQ(1u, manager->m_NumProxiesAwaitingRespawn);
  EXPECT_EQ(1u, scheduler->GetEventCount());
}

TEST_F(StreetGangsters, ABuildingTiedGangsterComesBackOnlyWhenForced) {
  StreetGangsterProxy* tied = Make(2, StreetGangsterProxy::kFlagTiedToBuilding);
  EXPECT_TRUE(tied->IsTiedToBuilding());
  tied->m_Flags &= ~StreetGangsterProxy::kFlagFreshEntry;
  Deliver(*tied);
  EXPECT_EQ(0u, tied->m_Flags & StreetGangsterProxy::kFlagArmed) << "disarmed, nothing spawned";
  // Removed by the budget manager: armed, forced, due in 5 s.
  manager->PrimeRespawnEvent(tied->m_InstanceId);
  manager->ScheduleRespawnEvent(tied->m_InstanceId, 5.0f, true);
  EXPECT_NE(0u, tied->m_Flags & StreetGangsterProxy::kFlagForcedRespawn);
  EXPECT_EQ(1u, manager->m_NumProxiesAwaitingRespawn);
  // Unloaded and loaded again while it is pending: a tied one reports its death and goes.
  tied->m_Flags &= ~StreetGangsterProxy::kFlagFreshEntry;
  delete tied;
  StreetGangsterProxy* reloaded = Make(2, StreetGangsterProxy::kFlagTiedToBuilding);
  EXPECT_NE(0u, reloaded->EntityProxy::m_Flags & M::EntityProxy::kFlagDead);
  // A proxy gone for good: the respawn drops its entry.
  delete reloaded;
  ASSERT_NE(nullptr, manager->FindEntry(TULM::Common::guid32_t(0x57E0 + 2)));
  g_streetClockMs += 5000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(nullptr, manager->FindEntry(TULM::Common::guid32_t(0x57E0 + 2)));
  EXPECT_EQ(0u, manager->m_NumProxiesAwaitingRespawn);
}

TEST_F(StreetGangsters, AFreshProxyThatGoesTakesItsRespawnsWithIt) {
  StreetGangsterProxy* fresh = Make(3, 0);
  manager->ScheduleRespawnEvent(*fresh, 60.0f);
  manager->ScheduleRespawnEvent(*fresh, 30.0f);
  EXPECT_EQ(2u, manager->m_NumProxiesAwaitingRespawn);
  EXPECT_EQ(2u, scheduler->GetEventCount());
  delete fresh;
  EXPECT_EQ(0u, manager->m_NumProxiesAwaitingRespawn);
  EXPECT_EQ(0u, scheduler->GetEventCount());
  EXPECT_EQ(0u, manager->NumEntries());
  // One neither fresh nor armed leaves nothing either.
  StreetGangsterProxy* quiet = Make(4, 0);
  quiet->m_Flags = 0;
  delete quiet;
  EXPECT_EQ(0u, manager->NumEntries());
}

TEST_F(StreetGangsters, At150PendingTheOldestOfGoneProxiesAreDeliveredFirst) {
  for (std::uint32_t i = 0; i < M::StreetGangsterProxyManager::kPurgeThreshold; ++i) {
    StreetGangsterProxy* proxy = Make(100 + i, 0);
    proxy->m_Flags &= ~StreetGangsterProxy::kFlagFreshEntry;
    manager->ScheduleRespawnEvent(*proxy, 60.0f);
    delete proxy;  // armed: the entry stays without a proxy
  }
  EXPECT_EQ(150u, manager->m_NumProxiesAwaitingRespawn);
  EXPECT_EQ(150u, manager->NumEntries());
  StreetGangsterProxy* live = Make(999, 0);
  manager->ScheduleRespawnEvent(*live, 60.0f);
  EXPECT_EQ(141u, manager->m_NumProxiesAwaitingRespawn);
  EXPECT_EQ(141u, scheduler->GetEventCount());
  EXPECT_EQ(141u, manager->NumEntries());
}

// A respawn that comes due while a cinematic plays asks for no gangster and
// waits the proxy's whole delay again; due after the cinematic, it asks.
TEST_F(StreetGangsters, ARespawnDueDuringACinematicWaitsItsDelayAgain) {
  StreetGangsterProxy* proxy = Make(8, 0);
  proxy->m_Flags &= ~StreetGangsterProxy::kFlagFreshEntry;
  manager->ScheduleRespawnEvent(*proxy, 60.0f);
  qmtest::CaptureChannel report(&TULM::Framework::SimManager::ReportChannel());
  struct CinematicRuns {
    CinematicRuns() { TULM::Quorl::Quorl::smbIsIGCRunning = true; }
    ~CinematicRuns() { TULM::Quorl::Quorl::smbIsIGCRunning = false; }
  };
  {
    CinematicRuns cinematic;
    g_streetClockMs += 60000;
    PXD::SendMsg(PXD::iMsgRunningTick);
    EXPECT_NE(std::string::npos, report.Text().find("a cinematic runs, the gangster is put off"));
    EXPECT_EQ(std::string::npos, report.Text().find("creation asked")) << "nothing was asked of the budget";
    EXPECT_NE(std::string::npos, report.Text().find("in 60.0 s"));
    EXPECT_EQ(1u, manager->m_NumProxiesAwaitingRespawn) << "delivered and queued again";
    EXPECT_EQ(1u, scheduler->GetEventCount());
    // Not a moment before the whole delay has passed again.
    g_streetClockMs += 59000;
    PXD::SendMsg(PXD::iMsgRunningTick);
    EXPECT_EQ(1u, scheduler->GetEventCount());
  }
  ASSERT_EQ(proxy, manager->FindEntry(proxy->GetProxyID())->m_pProxy);
  report.Clear();
  g_streetClockMs += 1000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_NE(std::string::npos, report.Text().find("its proxy tries"));
  EXPECT_EQ(std::string::npos, report.Text().find("a cinematic runs"));
  // This world has no business to choose a gangster by: he is asked for
  // again after the delay.
  EXPECT_EQ(1u, manager->m_NumProxiesAwaitingRespawn);
  EXPECT_EQ(1u, scheduler->GetEventCount());
}

// A proxy placed without a respawn delay whose gangster cannot be made:
// each failed respawn asks for the next, on the next running tick, not from
// inside the one that failed (which would never return).
TEST_F(StreetGangsters, ARespawnDueAtOnceWaitsForTheNextTick) {
  StreetGangsterProxy* proxy = Make(7, 0, 0.0f);
  proxy->m_Flags &= ~StreetGangsterProxy::kFlagFreshEntry;
  Deliver(*proxy);
  EXPECT_EQ(1u, manager->m_NumProxiesAwaitingRespawn);
  EXPECT_EQ(1u, scheduler->GetEventCount());
  g_streetClockMs += 16;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(1u, manager->m_NumProxiesAwaitingRespawn) << "delivered, failed and queued again";
  EXPECT_EQ(1u, scheduler->GetEventCount());
}

// Only a gangster a street proxy made carries the proxy's mark, and only his
// death and removal bring a respawn from it.
TEST_F(StreetGangsters, OnlyAStreetProxysGangsterIsMarkedAndBroughtBack) {
  enum class Maker { kStreetProxy, kBuildingProxy, kNobody };
  struct Case {
    const char* what;
    Maker maker;
  };
  const Case cases[] = {
      {"made by a street proxy", Maker::kStreetProxy},
      {"made by a building gangster proxy", Maker::kBuildingProxy},
      {"placed on its own", Maker::kNobody},
  };
  qmtest::CaptureChannel report(&TULM::Framework::SimManager::ReportChannel());
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    report.Clear();
    StreetGangsterProxy* street = Make(200 + n, 0);
    M::EntityProxy* maker = street;
    if (c.maker == Maker::kBuildingProxy) {
      W::ChunkedPacketWriter w("BuildingGangsterProxy");
      w.InstanceId(guid128_t(0x57E1, n, 0, 1));
      maker = Place<M::BuildingGangsterProxy>(w.Finish());
    }
    auto* gangster = MakeNPC<M::Gangster>(guid128_t(0x57E2, n, 0, 1));
    if (c.maker != Maker::kNobody) {
      TULM::Framework::BasePtrMsgData created(gangster);
      PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCreated(), maker, &created);
    }
    const bool byStreet = c.maker == Maker::kStreetProxy;
    EXPECT_EQ(byStreet, (gangster->m_flags & M::NPC::kFlagProxySpawned) != 0);
    EXPECT_EQ(byStreet, (street->m_Flags & StreetGangsterProxy::kFlagArmed) == 0) << "his proxy waits for his death";

    gangster->TriggerDeathTarget();
    EXPECT_NE(0u, street->m_Flags & StreetGangsterProxy::kFlagArmed);
    delete gangster;  // his body became a corpse
    EXPECT_EQ(byStreet ? 1u : 0u, manager->m_NumProxiesAwaitingRespawn);
    g_streetClockMs += 60000;
    PXD::SendMsg(PXD::iMsgRunningTick);
    EXPECT_EQ(byStreet, report.Text().find("its proxy tries") != std::string::npos) << report.Text();
    manager->PurgeAllRespawnEvents();
  }
}

TEST_F(StreetGangsters, ThePlayersRespawnDropsEveryPendingRespawn) {
  StreetGangsterProxy* a = Make(5, 0);
  StreetGangsterProxy* b = Make(6, 0);
  manager->ScheduleRespawnEvent(*a, 10.0f);
  manager->ScheduleRespawnEvent(*b, 10.0f);
  manager->PurgeAllRespawnEvents();
  EXPECT_EQ(0u, manager->m_NumProxiesAwaitingRespawn);
  EXPECT_EQ(0u, manager->NumEntries());
  EXPECT_EQ(0u, scheduler->GetEventCount());
  EXPECT_NE(0u, a->m_Flags & StreetGangsterProxy::kFlagRegistryPurged);
  delete a;  // does not unregister from the emptied registry
  delete b;
  g_streetClockMs += 20000;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(0u, manager->NumEntries());
}

}  // namespace
}  // namespace leveltest
