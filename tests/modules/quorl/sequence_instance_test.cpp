// The placed cinematic: the sequence masters attached to its placement.
#include "modules/quorl/sequence_instance.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cinematics/quorl_manager.h"
#include "cinematics/sequence_format.h"
#include "foundation/default_allocator.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "cinematics/quorl_test_support.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "framework/core/resource_test_support.h"
#include "modules/quorl/quorl_interface_project.h"
#include "support/message_counter.h"
#include "writers/attribute_packet_writer.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Framework::EventScheduler;
using TULM::Modules::QuorlInterfaceProject;
using TULM::Modules::SequenceInstance;

std::uint32_t gNowMs = 0;
std::uint32_t TestClock() { return gNowMs; }

class SequenceInstanceTest : public restest::ResourceFixture {};

// More masters than the instance first reserves room for: the first one
// attached resets the instance onto it, and it stays there (and on the
// right record) while the array grows under it.
TEST_F(SequenceInstanceTest, CurrentMasterStaysFirstPastTheReservedMasters) {
  constexpr std::uint32_t kMasters = 40;
  TULM::Quorl::QuorlManager quorl(nullptr, 1u);
  std::vector<std::pair<std::uint32_t, restest::Bytes>> chunks;
  std::vector<guid128_t> ids;
  for (std::uint32_t i = 0; i < kMasters; ++i) {
    const std::string name = "master" + std::to_string(i);
    quillmoor::writers::SequenceMasterDesc desc;
    desc.bins = {quorltest::Bin(name.c_str(), i + 1, {quorltest::Event(0, name.c_str()), quorltest::End()})};
    ids.emplace_back(0x5E000000u + i, 1, 2, 3);
    chunks.push_back(restest::Full(restest::Asset(name.c_str(), ids.back(), TULM::Quorl::SequenceFormat::kResourceType,
                                                  quillmoor::writers::WriteSequenceMaster(desc))));
  }
  Dispatch(1, restest::Section(chunks));

  quillmoor::writers::ChunkedPacketWriter w("SequenceInstance");
  w.InstanceId({0x5E, 1, 1, 1}).Section("CSystemCommands");
  for (const guid128_t& id : ids) w.Resource(id);
  const std::vector<std::uint8_t> image = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  {
    SequenceInstance instance(packet);
    instance.HandleAttributes(packet);
    ASSERT_EQ(kMasters, instance.m_seqMasterArray.Size());
    EXPECT_TRUE(instance.m_seqIterAssigned);
    ASSERT_NE(nullptr, instance.m_seqIter);
    EXPECT_STREQ("master0", instance.m_seqIter->mpName);
    EXPECT_EQ(&instance.m_seqMasterArray[0], instance.m_seqIter);
    ASSERT_NE(nullptr, instance.m_pSeqBin);
    EXPECT_STREQ("master0", instance.m_pSeqBin->maName);
  }
  UnloadStream(1);
}

// Two streams of two sequences: only the second sequence of the second
// stream is the absolute last, and the end time is the current sequence's.
TEST_F(SequenceInstanceTest, KnowsTheAbsoluteLastSequenceAndItsEndTime) {
  struct LogicOpen {
    LogicOpen() { PXD::MainLoop::Logic::Open(); }
    ~LogicOpen() { PXD::MainLoop::Logic::Close(); }
  } logic;
  TULM::Quorl::QuorlManager quorl(nullptr, 1u);
  std::vector<std::pair<std::uint32_t, restest::Bytes>> chunks;
  std::vector<guid128_t> ids;
  for (std::uint32_t i = 0; i < 2; ++i) {
    quillmoor::writers::SequenceMasterDesc desc;
    for (std::uint32_t b = 0; b < 2; ++b) {
      const std::string name = "s" + std::to_string(i) + "b" + std::to_string(b);
      desc.bins.push_back(quorltest::Bin(name.c_str(), 10 * i + b + 1, {quorltest::End()}));
      desc.bins.back().endTime = 1.5f + static_cast<float>(2 * i + b);
    }
    ids.emplace_back(0x5E100000u + i, 1, 2, 3);
    const std::string master = "stream" + std::to_string(i);
    chunks.push_back(restest::Full(restest::Asset(master.c_str(), ids.back(), TULM::Quorl::SequenceFormat::kResourceType,
                                                  quillmoor::writers::WriteSequenceMaster(desc))));
  }
  Dispatch(1, restest::Section(chunks));
  quillmoor::writers::ChunkedPacketWriter w("SequenceInstance");
  w.InstanceId({0x5E, 1, 1, 2}).Section("CSystemCommands");
  for (const guid128_t& id : ids) w.Resource(id);
  w.Section("SequenceInstance").Word(14, 1);
  const std::vector<std::uint8_t> image = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  {
    SequenceInstance instance(packet);
    instance.HandleAttributes(packet);
    ASSERT_EQ(2u, instance.m_seqMasterArray.Size());
    EXPECT_NE(0u, instance.m_uiflags & SequenceInstance::kFlagNoFadeUp);
    const struct {
      std::uint32_t master, bin;
      bool last;
    } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const auto& c : cases) {
      instance.m_seqIter = &instance.m_seqMasterArray[c.master];
      instance.m_currentSeqBinIndex = c.bin;
      instance.m_pSeqBin = instance.m_seqIter->mpRawData->GetBin(c.bin);
      EXPECT_EQ(c.last, instance.IsPlayingAbsoluteLastSequenceBin()) << c.master << " " << c.bin;
      EXPECT_FLOAT_EQ(1.5f + static_cast<float>(2 * c.master + c.bin), instance.GetEndTime());
    }
    instance.m_pSeqBin = nullptr;
    EXPECT_EQ(0.0f, instance.GetEndTime());

    // The stop flag waits for the running tick, which asks the manager to
    // check the streams, here without the fade-up (command 14).
    instance.SetStopFlag();
    EXPECT_FALSE(quorl.mbIsCheckingStreamLoad);
    PXD::CMsg tick(PXD::iMsgRunningTick);
    instance.HandleEvents(tick);
    EXPECT_FALSE(instance.IsStopRequested());
    EXPECT_TRUE(quorl.mbIsCheckingStreamLoad);
    EXPECT_FALSE(quorl.mbFadeUpOnStreamLoadComplete);
    quorl.SetIsCheckingStreamLoad(false, true);
    instance.HandleEvents(tick);
    EXPECT_FALSE(quorl.mbIsCheckingStreamLoad) << "one hand-back per stop";
  }
  UnloadStream(1);
}

// The exclusive load before a cinematic opens a scheduler context of its
// own. The hand-back closes it: what was queued inside is dropped, and a
// message queued before the load (a run's 8 s start) is delivered again.
// An instance that keeps the other actors running hands nothing back.
TEST_F(SequenceInstanceTest, HandBackClosesTheContextTheLoadPushed) {
  struct LogicOpen {
    LogicOpen() { PXD::MainLoop::Logic::Open(); }
    ~LogicOpen() { PXD::MainLoop::Logic::Close(); }
  } logic;
  EventScheduler::SetSimClock(&TestClock);
  gNowMs = 1000;
  TULM::Quorl::QuorlManager quorl(nullptr, 1u);
  quillmoor::writers::ChunkedPacketWriter w("SequenceInstance");
  w.InstanceId({0x5E, 1, 1, 3}).Section("CSystemCommands");
  const std::vector<std::uint8_t> image = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  QuorlInterfaceProject& igc = QuorlInterfaceProject::smInterface;
  PXD::CMsg tick(PXD::iMsgRunningTick);
  for (const bool keepsActors : {false, true}) {
    SCOPED_TRACE(keepsActors ? "non-sequence actors kept" : "actors handed back");
    EventScheduler scheduler(8, 2);
    qmtest::MessageCounter before("iMsgTestBeforeTheLoad"), inside("iMsgTestInsideTheLoad");
    PXD::CEventId beforeId, insideId;
    PXD::CEventHandler::RegisterMsg(beforeId, "iMsgTestBeforeTheLoad");
    PXD::CEventHandler::RegisterMsg(insideId, "iMsgTestInsideTheLoad");
    ASSERT_TRUE(scheduler.SendDelayedMsgToEventHandler(beforeId, nullptr, 8.0f, nullptr, 0));
    ASSERT_TRUE(scheduler.Push());
    igc.setHasPushedEventScheduler(true);
    ASSERT_TRUE(scheduler.SendDelayedMsgToEventHandler(insideId, nullptr, 1.0f, nullptr, 0));
    {
      SequenceInstance instance(packet);
      instance.HandleAttributes(packet);
      instance.m_nonSequenceActorsActive = keepsActors;
      instance.SetStopFlag();
      instance.HandleEvents(tick);
      EXPECT_EQ(keepsActors ? 1 : 0, scheduler.GetCurrentContext());
      EXPECT_EQ(keepsActors, igc.hasPushedEventScheduler());
      EXPECT_EQ(keepsActors ? 1u : 0u, scheduler.GetEventCount(1));
      // A later stop finds nothing left to pop.
      instance.SetStopFlag();
      instance.HandleEvents(tick);
      EXPECT_EQ(keepsActors ? 1 : 0, scheduler.GetCurrentContext());
    }
    gNowMs += 9000;
    scheduler.HandleEvents(tick);
    EXPECT_EQ(keepsActors ? 0 : 1, before.count);
    EXPECT_EQ(keepsActors ? 1 : 0, inside.count);
    igc.setHasPushedEventScheduler(false);
    quorl.SetIsCheckingStreamLoad(false, true);
    PXD::CEventHandler::UnRegisterMsg(beforeId);
    PXD::CEventHandler::UnRegisterMsg(insideId);
  }
  EventScheduler::SetSimClock(nullptr);
}

// Instances that play: the cinematic library with a recording interface,
// masters loaded from a section, and a packet for each instance.
class SequencePlayTest : public restest::ResourceFixture {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    PXD::MainLoop::Logic::Open();
    if (TULM::Modules::iMsgFadeComplete.IsNull())
      PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgFadeComplete, "iMsgFadeComplete");
    sim = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                        2000, 4000);
    TULM::Quorl::QuorlInterface::smpInterface = &game;
    quorl = std::make_unique<TULM::Quorl::QuorlManager>(nullptr, 1u);
    TULM::Quorl::Quorl::initialize();
    TULM::Quorl::Quorl::smTimeScale = 1.0f;
  }
  void TearDown() override {
    instance.reset();
    quorl.reset();
    TULM::Quorl::Quorl::terminate();
    UnloadStream(1);
    TULM::Quorl::QuorlInterface::smpInterface = nullptr;
    sim.reset();
    PXD::MainLoop::Logic::Close();
    ResourceFixture::TearDown();
  }
  // Masters of `bins` sequences each, sequence b of master m named "mMbB",
  // each saying its name and lasting a second.
  std::vector<guid128_t> LoadMasters(std::uint32_t masters, std::uint32_t bins) {
    std::vector<std::pair<std::uint32_t, restest::Bytes>> chunks;
    std::vector<guid128_t> ids;
    for (std::uint32_t m = 0; m < masters; ++m) {
      quillmoor::writers::SequenceMasterDesc desc;
      for (std::uint32_t b = 0; b < bins; ++b) {
        const std::string name = "m" + std::to_string(m) + "b" + std::to_string(b);
        desc.bins.push_back(quorltest::Bin(name.c_str(), 10 * m + b + 1,
                                           {quorltest::Event(0, name.c_str()), quorltest::Wait(1), quorltest::End()}));
      }
      ids.emplace_back(0x5E200000u + m, 1, 2, 3);
      const std::string master = "master" + std::to_string(m);
      chunks.push_back(restest::Full(restest::Asset(master.c_str(), ids.back(),
                                                    TULM::Quorl::SequenceFormat::kResourceType,
                                                    quillmoor::writers::WriteSequenceMaster(desc))));
    }
    Dispatch(1, restest::Section(chunks));
    return ids;
  }
  SequenceInstance& Place(const std::vector<guid128_t>& masters,
                          const std::function<void(quillmoor::writers::ChunkedPacketWriter&)>& section) {
    quillmoor::writers::ChunkedPacketWriter w("SequenceInstance");
    w.InstanceId({0x5E, 2, 2, 2}).Section("CSystemCommands");
    for (const guid128_t& id : masters) w.Resource(id);
    w.Section("SequenceInstance");
    section(w);
    image = w.Finish();
    EXPECT_TRUE(packet.Bind(image.data(), image.size()));
    instance = std::make_unique<SequenceInstance>(packet);
    instance->HandleAttributes(packet);
    return *instance;
  }
  void RunningTick(float dt) {
    TULM::Time::g_simFrameTimeInSec = dt;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  // The sequences' events and the stream calls, in order.
  std::vector<std::string> Played() const {
    std::vector<std::string> out;
    for (const std::string& c : game.calls) {
      if (c.rfind("event", 0) == 0 || c.rfind("quorlStream", 0) == 0) out.push_back(c);
    }
    return out;
  }

  quorltest::TestInterface game;
  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<TULM::Quorl::QuorlManager> quorl;
  std::vector<std::uint8_t> image;
  PXD::CAttributePacket packet;
  std::unique_ptr<SequenceInstance> instance;
  // An instance the simulation manager makes (it keeps the packet to the end).
  std::vector<std::uint8_t> spawnImage;
  PXD::CAttributePacket spawnPacket;
};

// Each command of the section lands in its field; a sequence name that is
// loaded becomes the current sequence (the masters then wait), one that is
// not leaves the instance on its first master.
TEST_F(SequencePlayTest, CommandsSetTheMessagesTheSoundtrackTheChainAndTheFlags) {
  const std::vector<guid128_t> masters = LoadMasters(2, 2);
  const guid128_t audio(0xA0D10, 1, 2, 3), next(0xC17E0240u, 7, 7, 7);
  for (const char* name : {"m1b1", "nothing"}) {
    SCOPED_TRACE(name);
    SequenceInstance& ti = Place(masters, [&](quillmoor::writers::ChunkedPacketWriter& w) {
      w.Text(0, "iMsgTestStart").Text(1, "iMsgTestEnd").Text(2, "iMsgTestPlay").Text(3, "iMsgTestPrime");
      w.Text(4, "iMsgTestUnprime").Text(5, "iMsgTestInterrupt").Text(6, "iMsgTestGotInterrupted");
      w.Guid(7, audio).Guid(8, next).Text(9, name);
      w.Word(10, 1).Word(11, 1).Word(12, 1).Word(13, 0).Word(14, 1);
    });
    const struct {
      const PXD::CEventId& id;
      const char* name;
      bool linked;
    } messages[] = {{ti.m_startEventID, "iMsgTestStart", true},        {ti.m_endEventID, "iMsgTestEnd", false},
                    {ti.m_playEventID, "iMsgTestPlay", false},          {ti.m_primeEventID, "iMsgTestPrime", true},
                    {ti.m_unprimeEventID, "iMsgTestUnprime", true},     {ti.m_interruptEventID, "iMsgTestInterrupt", true},
                    {ti.m_gotInterruptedID, "iMsgTestGotInterrupted", false}};
    for (const auto& m : messages) {
      ASSERT_TRUE(m.id.IsValid()) << m.name;
      EXPECT_EQ(TULM::Common::HashString_SDBM(m.name), m.id.pEventId->ui_msgname) << m.name;
      EXPECT_EQ(m.linked, ti.IsLinked(m.id)) << m.name;
    }
    EXPECT_EQ(audio, ti.m_audioStreamGuid);
    EXPECT_EQ(TULM::Quorl::QuorlInstance::kAudioKnown, ti.m_state);
    EXPECT_EQ(next, ti.m_guidNextTI);
    EXPECT_TRUE(ti.m_nonSequenceActorsActive);
    EXPECT_TRUE(ti.m_sequenceRelative);
    EXPECT_TRUE(ti.m_dontStopAudio);
    EXPECT_FALSE(ti.m_initSeq);
    EXPECT_NE(0u, ti.m_uiflags & SequenceInstance::kFlagNoFadeUp);
    const bool known = std::string(name) == "m1b1";
    ASSERT_NE(nullptr, ti.m_pSeqBin);
    EXPECT_STREQ(known ? "m1b1" : "m0b0", ti.m_pSeqBin->maName);
    EXPECT_EQ(!known, ti.m_seqIterAssigned);
    // Masters that came with the instance's stream need no load.
    EXPECT_EQ(SequenceInstance::kStreamLoaded, ti.StreamState(ti.m_seqMasterArray[0]));
    EXPECT_TRUE(Played().empty());
    instance.reset();
  }
}

// Three masters of two sequences: six sequences in order, each master given
// back after its last; the world is handed back once, after the sixth, with
// the end message. Started again and interrupted, it sends the
// got-interrupted message instead.
TEST_F(SequencePlayTest, SixSequencesPlayInOrderAndTheEndIsHandedBackOnce) {
  qmtest::MessageCounter ended("iMsgTestEnd"), interrupted("iMsgTestGotInterrupted");
  SequenceInstance& ti = Place(LoadMasters(3, 2), [](quillmoor::writers::ChunkedPacketWriter& w) {
    w.Text(0, "iMsgTestStart").Text(1, "iMsgTestEnd").Text(6, "iMsgTestGotInterrupted");
  });
  // The exclusive load before it pushed the scheduler.
  EventScheduler scheduler(8, 2);
  ASSERT_TRUE(scheduler.Push());
  QuorlInterfaceProject::smInterface.setHasPushedEventScheduler(true);
  ASSERT_TRUE(ti.Activate(nullptr, 0.0f));
  // Level logic on the end message queues a message for later: it must not
  // go with the cinematic's context.
  struct Later : PXD::CEventHandler {
    explicit Later(EventScheduler& s) : scheduler(s) {
      RegisterMsg(end, "iMsgTestEnd");
      RegisterMsg(later, "iMsgTestLater");
      LinkMsg(end);
    }
    ~Later() override {
      UnLinkMsg(end);
      UnRegisterMsg(end);
      UnRegisterMsg(later);
    }
    void HandleEvents(PXD::CMsg& msg) override {
      if (msg.IsMsg(end)) scheduler.SendDelayedMsgToEventHandler(later, nullptr, 5.0f, nullptr, 0);
    }
    EventScheduler& scheduler;
    PXD::CEventId end, later;
  } later(scheduler);
  std::size_t playedAtHandBack = 0;
  for (int i = 0; i < 20; ++i) {
    RunningTick(0.5f);
    if (playedAtHandBack == 0 && scheduler.GetCurrentContext() == 0) playedAtHandBack = Played().size();
  }
  EXPECT_EQ(1u, scheduler.GetEventCount(0)) << "queued after the pop";
  EXPECT_EQ((std::vector<std::string>{"event 0 0 m0b0", "event 0 0 m0b1", "quorlStream master0 1", "event 0 0 m1b0",
                                      "event 0 0 m1b1", "quorlStream master1 1", "event 0 0 m2b0", "event 0 0 m2b1",
                                      "quorlStream master2 1"}),
            Played());
  EXPECT_EQ(9u, playedAtHandBack) << "handed back after the sixth sequence, not before";
  EXPECT_EQ(1, ended.count);
  EXPECT_FALSE(QuorlInterfaceProject::smInterface.hasPushedEventScheduler());
  EXPECT_FALSE(ti.IsStopRequested());
  EXPECT_EQ(1, ended.count);
  EXPECT_EQ(0, interrupted.count);

  game.calls.clear();
  ASSERT_TRUE(ti.Activate(nullptr, 0.0f));
  RunningTick(0.5f);
  TULM::Quorl::Quorl::stop();
  EXPECT_EQ(0, interrupted.count) << "sent with the hand-back";
  RunningTick(0.5f);
  EXPECT_EQ(1, ended.count);
  EXPECT_EQ(1, interrupted.count);
  ASSERT_NE(nullptr, ti.m_pSeqBin);
  EXPECT_STREQ("m0b0", ti.m_pSeqBin->maName) << "back on its first master";
}

// Two instances in a chain, the next one made by the simulation manager
// (where the first finds it by its id): the first hands over after its
// last sequence, sending its own end message, without handing the world
// back (that waits for the chain's end), fades back up from the black its
// last sequence went into, and counts as seen, so that it may be skipped
// when it plays again.
TEST_F(SequencePlayTest, AChainHandsOverOnceAtItsEndAndItsFirstInstanceCountsAsSeen) {
  const std::vector<guid128_t> masters = LoadMasters(2, 1);
  PXD::CClassFactory::RegisterClass(SequenceInstance::kClassId, "SequenceInstance", &SequenceInstance::MakeNew,
                                    sizeof(SequenceInstance));
  const guid128_t nextId(0x5E3, 0, 1, 0);
  quillmoor::writers::ChunkedPacketWriter nw("SequenceInstance");
  nw.InstanceId(nextId).Section("CSystemCommands").Resource(masters[1]);
  nw.Section("SequenceInstance").Text(1, "iMsgTestEnd").Text(6, "iMsgTestGotInterrupted");
  spawnImage = nw.Finish();
  ASSERT_TRUE(spawnPacket.Bind(spawnImage.data(), spawnImage.size()));
  sim->AddPacketToSpawnAttrs(spawnPacket, 0);
  auto* next = static_cast<SequenceInstance*>(sim->SpawnEntity(nextId, false));
  ASSERT_NE(nullptr, next);
  qmtest::MessageCounter ended("iMsgTestEnd"), interrupted("iMsgTestGotInterrupted");
  qmtest::MessageCounter firstEnded("iMsgTestFirstEnd");
  SequenceInstance& first = Place({masters[0]}, [&](quillmoor::writers::ChunkedPacketWriter& w) {
    w.Text(1, "iMsgTestFirstEnd").Text(6, "iMsgTestGotInterrupted").Guid(8, nextId);
  });
  ASSERT_TRUE(first.Activate(nullptr, 0.0f));
  int handedOverAt = -1;
  for (int i = 0; i < 8; ++i) {
    RunningTick(0.5f);
    if (handedOverAt < 0 && !game.With("event 0 0 m1b0").empty()) {
      handedOverAt = i;
      EXPECT_EQ(1, firstEnded.count);
      EXPECT_EQ(0, ended.count) << "the chain goes on";
      EXPECT_FALSE(first.IsStopRequested()) << "the world stays with the chain";
      EXPECT_EQ(1, game.Count("screenFadeOut 0.0 0.0 0.0 0.500")) << "back up from the black";
    }
  }
  EXPECT_GE(handedOverAt, 0);
  EXPECT_EQ((std::vector<std::string>{"event 0 0 m0b0", "quorlStream master0 1", "event 0 0 m1b0",
                                      "quorlStream master1 1"}),
            Played());
  EXPECT_EQ(1, ended.count) << "once, at the chain's end";
  EXPECT_EQ(0, interrupted.count);
  quorl->CheckSequenceRecord(&first.GetInstanceId());
  EXPECT_TRUE(quorl->IsSequenceSkippable()) << "the first instance was seen";
  PXD::CEventHandler::Delete(next);
  PXD::CClassFactory::UnRegisterClass(SequenceInstance::kClassId);
}

// An instance that starts itself announces that it was made, plays at once
// and announces that it plays.
TEST_F(SequencePlayTest, ASelfStartingInstanceAnnouncesItselfAndPlays) {
  qmtest::MessageCounter created(TULM::Modules::iMsgSequenceInstanceCreate, "iMsgSequenceInstanceCreate");
  qmtest::MessageCounter ready(TULM::Modules::iMsgSequenceInstanceReady, "iMsgSequenceInstanceReady");
  Place(LoadMasters(1, 1), [](quillmoor::writers::ChunkedPacketWriter& w) { w.Word(13, 1); });
  EXPECT_EQ(1, created.count);
  EXPECT_EQ(1, ready.count);
  RunningTick(0.5f);
  EXPECT_EQ((std::vector<std::string>{"event 0 0 m0b0"}), Played());
}

}  // namespace
