// The placed cinematic: the sequence masters attached to its placement.
#include "modules/quorl/sequence_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cinematics/quorl_manager.h"
#include "cinematics/sequence_format.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "cinematics/quorl_test_support.h"
#include "framework/core/attribute_packet.h"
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

}  // namespace
