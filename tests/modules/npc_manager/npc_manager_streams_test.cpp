// The people's manager over the stream manager itself and a writer-made
// disc: a model reload loads the model's stream at priority 40 and answers
// its owner once that stream is dispatched; a model its disc lacks cancels
// the request; the model stream goes when its slot is given up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/npc_manager/npc_manager.h"
#include "../streaming/streaming_test_support.h"

namespace {

using streamingtest::kFreeA;
using streamingtest::kFreeB;
using TULM::Common::guid128_t;
using TULM::Common::guid32_t;
using TULM::Modules::NPCManager;
using TULM::Modules::NPCSlot;

class Owner : public TULM::Framework::Base {
 public:
  Owner() : Base(&kId, 0) {}
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(NPCManager::iMsgManagedEntityCreated())) heard.push_back("created");
    if (msg.IsMsg(NPCManager::iMsgManagedEntityPostSpawn())) heard.push_back("postspawn");
    if (msg.IsMsg(NPCManager::iMsgManagedEntityCancelled())) heard.push_back("cancelled");
  }
  static constexpr guid128_t kId{0x0B0C, 1, 2, 3};
  std::vector<std::string> heard;
};

class NPCManagerStreams : public streamingtest::StreamingFixture {};

TEST_F(NPCManagerStreams, AReloadLoadsTheModelStreamAndAnswersOnceItIsDispatched) {
  NPCManager people(25, 40);
  Owner owner;
  ASSERT_TRUE(people.LoadModel(guid128_t(kFreeA, 0, 0, 0), TULM::Modules::kPriorityMedium, &owner));
  const std::uint32_t h = sm_->GetStreamHandle(guid32_t(kFreeA));
  ASSERT_NE(h, 0u) << "the model's stream is asked for";
  EXPECT_FLOAT_EQ(sm_->StreamFromHandle(h)->m_priority, 40.0f);
  ASSERT_NE(people.GetSlot(guid32_t(kFreeA)), nullptr);
  EXPECT_EQ(people.GetSlot(guid32_t(kFreeA))->m_status, NPCSlot::kPending);
  EXPECT_TRUE(owner.heard.empty());
  ASSERT_TRUE(PumpUntilDispatched(h));
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"created", "postspawn"}));
  EXPECT_EQ(people.GetSlot(guid32_t(kFreeA))->m_status, NPCSlot::kInUse);

  // Given up empty, the slot unloads its stream and goes.
  people.ForceFreeSlot(guid32_t(kFreeA));
  EXPECT_EQ(people.GetSlot(guid32_t(kFreeA))->m_status, NPCSlot::kDieing);
  ASSERT_TRUE(PumpUntilGone(h));
  EXPECT_EQ(people.GetSlot(guid32_t(kFreeA)), nullptr);
}

TEST_F(NPCManagerStreams, AModelTheDiscLacksCancelsTheRequest) {
  NPCManager people(25, 40);
  Owner owner;
  EXPECT_TRUE(people.LoadModel(guid128_t(0x5151, 0, 0, 0), TULM::Modules::kPriorityMedium, &owner));
  Pump([&] { return !owner.heard.empty(); }, 200);
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"cancelled"}));
  EXPECT_EQ(people.GetSlot(guid32_t(0x5151)), nullptr);
  EXPECT_EQ(people.GetPendingInstanceCount(), 0);
  // A listed one still loads afterwards.
  ASSERT_TRUE(people.LoadModel(guid128_t(kFreeB, 0, 0, 0), TULM::Modules::kPriorityMedium, &owner));
  ASSERT_TRUE(PumpUntilDispatched(sm_->GetStreamHandle(guid32_t(kFreeB))));
  EXPECT_EQ(owner.heard.back(), "postspawn");
}

}  // namespace
