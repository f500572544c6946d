// Manual load sets and world graph commands made from packets: what a set
// lists, which slot of the world graph it takes, the exclusive road behind
// a fade to black to the finished message, cancels, and the commands.
#include "modules/worldgraph/world_graph_manual_load_set.h"

#include "cinematics/quorl_instance.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/screen_fx.h"
#include "modules/hud/qmhud.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/worldgraph/world_graph_manager.h"

#include "../streaming/streaming_test_support.h"

namespace streamingtest {
namespace {

using namespace TULM::Modules;
using quillmoor::writers::ChunkedPacketWriter;

// Each test builds sets from packets, sends messages by hand and reads the results from the world
// graph, the fade, the HUD and the cinematic interface, so no real frames or streaming have to
// run. The listener turns the finished and cancelled messages into entries that can be counted.
class ManualLoadSets : public StreamingFixture {
 protected:
  void SetUp() override {
    StreamingFixture::SetUp();
    graphs_ = std::make_unique<WorldGraphManager>();
    fx_ = std::make_unique<ScreenFX>();
    hud_ = std::make_unique<Qmhud>();
    scheduler_ = std::make_unique<TULM::Framework::EventScheduler>(64, 2);
    // The interface is a static object that outlives a test. It is reset here and again in
    // TearDown, so that flags or a starting-object pointer left by one test cannot decide the
    // next.
    QuorlInterfaceProject::smInterface = QuorlInterfaceProject();
    listener_ = std::make_unique<msgtest::RecordingHandler>("listener", &log_);
    listener_->Link(finished_.id());
    listener_->Link(cancelled_.id());
  }
  void TearDown() override {
    // The order matters: the listener goes while its log and messages still exist, and the objects
    // go before the managers, because a set that is destroyed takes itself out of the world graph
    // and the cinematic interface.
    listener_.reset();
    objects_.clear();
    scheduler_.reset();
    hud_.reset();
    fx_.reset();
    graphs_.reset();
    QuorlInterfaceProject::smInterface = QuorlInterfaceProject();
    StreamingFixture::TearDown();
  }
  // Every set made here shares the same three messages: go at 0, finished at 1, cancelled at 32.
  // Since go reaches each living set, a test destroys one set before it sends go for the next.
  WorldGraphManualLoadSet* MakeSet(const std::function<void(ChunkedPacketWriter&)>& more) {
    return Make<WorldGraphManualLoadSet>("WorldGraphManualLoadSet", [&](ChunkedPacketWriter& w) {
      w.Text(0, go_.name()).Text(1, finished_.name()).Text(32, cancelled_.name());
      more(w);
    });
  }
  // The log holds both messages and keeps growing during a test, so a count covers everything
  // since the start or the last clear of the log.
  int Count(msgtest::ScopedMsg& msg) {
    int n = 0;
    for (const msgtest::Call& c : log_) n += c.msg == msg.id().pEventId;
    return n;
  }
  WorldGraph& Graph() { return *WorldGraphManager::GetGraph(); }

  msgtest::ScopedMsg go_{"go"}, finished_{"finished"}, cancelled_{"cancelled"};
  std::unique_ptr<WorldGraphManager> graphs_;
  std::unique_ptr<ScreenFX> fx_;
  std::unique_ptr<Qmhud> hud_;
  std::unique_ptr<TULM::Framework::EventScheduler> scheduler_;
  // Declared before the listener, which writes through a pointer to it, so the log is also
  // destroyed after it.
  std::vector<msgtest::Call> log_;
  std::unique_ptr<msgtest::RecordingHandler> listener_;
};

TEST_F(ManualLoadSets, ListsRequiredDesiredAndExcludedStreams) {
  // Slots 2 to 4 hold required streams, 6 a desired one, 10 and 29 excluded ones. The list is
  // packed in that order: the zero GUID at 3 is skipped, so the stream at 4 gets index 1.
  auto* set = MakeSet([&](ChunkedPacketWriter& w) {
    w.Guid(2, Guid128(kFreeA)).Guid(3, guid128_t(0, 0, 0, 0)).Guid(4, Guid128(kFreeB));
    w.Guid(6, Guid128(kParent)).Guid(10, Guid128(kChild)).Guid(29, Guid128(kSimGroup));
    w.Word(30, 0x1FF).Word(31, 0x102).Word(33, 3);
  });
  ASSERT_EQ(5u, set->NumStreams()) << "the all-zero GUID takes no place";
  const struct {
    std::uint32_t guid;
    ManualLoadType type;
  } expected[] = {{kFreeA, MANUAL_LOAD_REQUIRE},
                  {kFreeB, MANUAL_LOAD_REQUIRE},
                  {kParent, MANUAL_LOAD_DESIRE},
                  {kChild, MANUAL_LOAD_EXCLUDE},
                  {kSimGroup, MANUAL_LOAD_EXCLUDE}};
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(expected[i].guid, set->GetStreamGuid(i).m_data) << i;
    EXPECT_EQ(expected[i].type, set->GetStreamLoadType(i)) << i;
  }
  // Five streams have indices 0 to 4; an index past the end is answered with the invalid type.
  EXPECT_EQ(MANUAL_LOAD_INVALID, set->GetStreamLoadType(5));
  EXPECT_EQ(0xFF, set->m_uiflags) << "the low 8 bits";
  // The type is cut to its low byte as well: 0x102 becomes 2.
  EXPECT_EQ(2, set->m_uiLoadSetType);
  // The packet gives the reduction in units of 1024 * 1024 bytes: 3 * 1048576 = 3145728.
  EXPECT_EQ(3145728u, set->m_uiWorldGraphMemoryReduction);
  void* out = nullptr;
  EXPECT_TRUE(set->QueryInterface(WorldGraphManualLoadSet::kClassId, out));
  EXPECT_EQ(set, out);
  // The pointer still holds the set from the query before, so the null below shows that a refused
  // query also clears its output.
  EXPECT_FALSE(set->QueryInterface(TULM::Framework::Base::kClassId, out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(ManualLoadSets, TakeTheirSlotAndLeaveItWhenDestroyed) {
  auto* set = MakeSet([&](ChunkedPacketWriter& w) { w.Guid(2, Guid128(kFreeA)).Word(31, 1); });
  // Without the exclusive flag the set enters its slot while the message is being sent, with no
  // fade and no tick.
  PXD::SendMsg(go_.id());
  EXPECT_EQ(set, Graph().GetLoadSet(1));
  EXPECT_EQ(nullptr, Graph().GetLoadSet(0));
  // An empty set clears the slot it names.
  msgtest::ScopedMsg clear("clear");
  // Made without MakeSet so that it answers only to its own message and not to go.
  Make<WorldGraphManualLoadSet>("WorldGraphManualLoadSet",
                                [&](ChunkedPacketWriter& w) { w.Text(0, clear.name()).Word(31, 1); });
  PXD::SendMsg(clear.id());
  EXPECT_EQ(nullptr, Graph().GetLoadSet(1));

  // The slot is already empty, so this covers destroying a set that holds none. It also leaves the
  // next set alone in answering go.
  Destroy(set);
  auto* again = MakeSet([&](ChunkedPacketWriter& w) { w.Guid(6, Guid128(kFreeB)).Word(31, 2); });
  PXD::SendMsg(go_.id());
  ASSERT_EQ(again, Graph().GetLoadSet(2));
  Destroy(again);
  // This set was still in its slot; had it stayed listed, the graph would point at a destroyed
  // object.
  EXPECT_EQ(nullptr, Graph().GetLoadSet(2));
}

TEST_F(ManualLoadSets, ATypeAboveTwoIsRefusedAndTakesNoSlot) {
  auto* set = MakeSet([&](ChunkedPacketWriter& w) { w.Guid(2, Guid128(kFreeA)).Word(31, 3); });
  EXPECT_FALSE(set->HasValidLoadSetType());
  PXD::SendMsg(go_.id());
  for (unsigned char slot = 0; slot < WorldGraph::kMaxLoadSets; ++slot) EXPECT_EQ(nullptr, Graph().GetLoadSet(slot));
  Destroy(set);  // and leaves nothing behind
}

TEST_F(ManualLoadSets, AnExclusiveSetLoadsBehindAFadeAndReportsTheEnd) {
  auto* set = MakeSet([&](ChunkedPacketWriter& w) {
    w.Guid(2, Guid128(kFreeA)).Word(30, WorldGraphManualLoadSet::kFlagExclusive).Word(31, 0);
  });
  // Go only starts the sequence: the set registers as the starting object, player control and HUD
  // are suppressed and the fade begins. The slot is taken later, when the fade reports its end.
  PXD::SendMsg(go_.id());
  QuorlInterfaceProject& igc = QuorlInterfaceProject::smInterface;
  EXPECT_EQ(set, igc.mpIGCStartingObj);
  EXPECT_NE(0u, igc.muiFlags & QuorlInterfaceProject::kFlagPlayerControlDisabled);
  EXPECT_EQ(HUDSUPPRESSOR_FADE, hud_->GetSuppressors(SUPPRESSROOT_PAUSE));
  EXPECT_TRUE(fx_->fade.active);
  EXPECT_TRUE(set->CanCancel());
  EXPECT_EQ(nullptr, Graph().GetLoadSet(0)) << "not before the screen is black";

  // A fade that stopped is started again on the next running tick.
  fx_->fade.active = false;
  PXD::SendMsg(PXD::iMsgRunningTick);
  // The set waits for the fade's message, so a fade that stopped early and stayed off would leave
  // it waiting forever.
  EXPECT_TRUE(fx_->fade.active);

  PXD::SendMsg(iMsgFadeComplete);
  // The end of the fade is the point of no return: from here the set is in its slot and a cancel
  // is refused.
  EXPECT_FALSE(set->CanCancel());
  EXPECT_FALSE(set->Cancel()) << "refused after the fade";
  EXPECT_EQ(set, Graph().GetLoadSet(0));
  EXPECT_TRUE(Graph().IsLoadSetExclusive(0));
  EXPECT_EQ(nullptr, igc.mpIGCStartingObj);
  EXPECT_TRUE(igc.isIGCPending());
  EXPECT_NE(0u, igc.muiFlags & QuorlInterfaceProject::kFlagHUDHidden);

  // The stream manager is idle: the next running tick finishes the load.
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(1, Count(finished_));
  EXPECT_EQ(1, scheduler_->GetCurrentContext()) << "the event scheduler is pushed";
  EXPECT_TRUE(igc.hasPushedEventScheduler());
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(1, Count(finished_)) << "the tick is unlinked";
  EXPECT_EQ(0, Count(cancelled_));

  // The cinematic that starts then lifts the black; one that keeps the
  // world's actors going leaves it.
  TULM::Quorl::QuorlInstance keepsActors(nullptr, 0);
  keepsActors.m_nonSequenceActorsActive = true;
  igc.startIGC(&keepsActors);
  EXPECT_TRUE(fx_->fade.hold);
  TULM::Quorl::QuorlInstance stopsActors(nullptr, 0);
  igc.startIGC(&stopsActors);
  EXPECT_FALSE(fx_->fade.hold);
  EXPECT_EQ(0.5f, fx_->fade.duration);
  // Two stops match the two starts above.
  igc.stopIGC();
  igc.stopIGC();
  // Its colours are real colours, taken opaque.
  igc.screenFadeOut(1.0f, 0.5f, 2.0f, 0.5f);
  EXPECT_FALSE(fx_->fade.hold);
  EXPECT_EQ(0.5f, fx_->fade.duration);
  EXPECT_EQ(255, fx_->fade.color.red);
  // Channels are scaled to 255 and clamped: 0.5 gives 127.5, rounded to 128, while 2.0 in blue
  // ends at 255.
  EXPECT_EQ(128, fx_->fade.color.green);
  EXPECT_EQ(255, fx_->fade.color.blue);
  EXPECT_EQ(255, fx_->fade.color.alpha);
}

TEST_F(ManualLoadSets, OnlySlotZeroWaitsForACinematicToBeAllowed) {
  // An existing shutdown manager is what makes cinematics disallowed here; destroying it at the
  // end allows them again.
  ASSERT_NE(nullptr, ShutdownManager::Create());
  EXPECT_FALSE(WorldGraphManualLoadSet::IsIgcAllowed());
  struct Case {
    std::uint32_t slot;
    // While cinematics are disallowed, an exclusive set for slot 0 sends its cancelled message at
    // once and starts no fade; one for slot 1 goes ahead and fades.
    bool cancels;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // The log and the fade outlast a pass, so both are cleared to keep one case from answering for
    // the next.
    log_.clear();
    fx_->fade.active = false;
    auto* set = MakeSet([&](ChunkedPacketWriter& w) {
      w.Guid(2, Guid128(kFreeA)).Word(30, WorldGraphManualLoadSet::kFlagExclusive).Word(31, c.slot);
    });
    PXD::SendMsg(go_.id());
    EXPECT_EQ(c.cancels ? 1 : 0, Count(cancelled_));
    EXPECT_EQ(!c.cancels, fx_->fade.active);
    EXPECT_EQ(c.cancels ? nullptr : set, QuorlInterfaceProject::smInterface.mpIGCStartingObj);
    Destroy(set);
  }
  ShutdownManager::Destroy();
  EXPECT_TRUE(WorldGraphManualLoadSet::IsIgcAllowed());
}

TEST_F(ManualLoadSets, ACancelWhileFadingStopsTheSetAndDestructionForgetsIt) {
  auto* set = MakeSet([&](ChunkedPacketWriter& w) {
    w.Guid(2, Guid128(kFreeA)).Word(30, WorldGraphManualLoadSet::kFlagExclusive).Word(31, 1);
  });
  PXD::SendMsg(go_.id());
  ASSERT_TRUE(set->CanCancel());
  EXPECT_TRUE(set->Cancel());
  EXPECT_EQ(1, Count(cancelled_));
  PXD::SendMsg(iMsgFadeComplete);
  EXPECT_EQ(nullptr, Graph().GetLoadSet(1)) << "the fade no longer reaches the set";

  // Destroyed while fading: the cinematic interface keeps no pointer to it.
  PXD::SendMsg(go_.id());
  // The same set had been cancelled before, so this also shows that a cancel does not use it up: a
  // second go starts it afresh.
  ASSERT_EQ(set, QuorlInterfaceProject::smInterface.mpIGCStartingObj);
  Destroy(set);
  EXPECT_EQ(nullptr, QuorlInterfaceProject::smInterface.mpIGCStartingObj);
  PXD::SendMsg(iMsgFadeComplete);
  PXD::SendMsg(PXD::iMsgRunningTick);
}

TEST_F(ManualLoadSets, WorldGraphCommandsClearOrSwitchSlotZero) {
  auto* set = MakeSet([&](ChunkedPacketWriter& w) { w.Guid(2, Guid128(kFreeA)).Word(31, 0); });
  PXD::SendMsg(go_.id());
  ASSERT_EQ(set, Graph().GetLoadSet(0));
  struct Case {
    std::uint32_t command;
    bool exclusive;  // afterwards
    // The cases run in order on one set, each starting from the state the last one left. Command 1
    // makes slot 0 exclusive, 7 changes nothing, 2 takes exclusivity away. The second 1 restores
    // it, so that 0 is seen to drop both the flag and the set.
    bool stays;      // the set stays in slot 0
  } cases[] = {{1, true, true}, {7, true, true}, {2, false, true}, {1, true, true}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    msgtest::ScopedMsg run("run");
    Make<WorldGraphCommands>("WorldGraphCommands", [&](ChunkedPacketWriter& w) {
      w.Text(0, run.name()).Word(1, c.command);
    });
    PXD::SendMsg(run.id());
    EXPECT_EQ(c.exclusive, Graph().IsLoadSetExclusive(0));
    EXPECT_EQ(c.stays ? set : nullptr, Graph().GetLoadSet(0));
  }
}

}  // namespace
}  // namespace streamingtest
