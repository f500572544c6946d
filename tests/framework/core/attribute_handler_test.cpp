#include "framework/core/attribute_handler.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/attribute_packet.h"

namespace {

using PXD::AttributePacketEntityList;
using PXD::CAttributeHandler;
using PXD::CAttributePacket;

class Handler : public CAttributeHandler {};

class RuntimeIdTest : public ::testing::Test {
 protected:
  void SetUp() override { CAttributeHandler::ResetRuntimeIDs(); }
  void TearDown() override { CAttributeHandler::ResetRuntimeIDs(); }
};

TEST_F(RuntimeIdTest, IdsStartAtOneAndAreReusedSoonAfterTheyAreFreed) {
  auto first = std::make_unique<Handler>();
  EXPECT_EQ(first->m_flagsAndID, 0u);
  EXPECT_EQ(first->m_InstanceId, TULM::Common::guid128_t(0, 0, 0, 0));
  EXPECT_EQ(first->GetUID(), 1u);
  EXPECT_EQ(first->GetUID(), 1u);  // kept
  EXPECT_NE(first->m_flagsAndID & CAttributeHandler::kFlagHasRuntimeId, 0u);
  first.reset();
  auto again = std::make_unique<Handler>();
  EXPECT_EQ(again->GetUID(), 1u);

  std::vector<std::unique_ptr<Handler>> more;
  for (int i = 0; i < 40; ++i) {
    more.push_back(std::make_unique<Handler>());
    EXPECT_EQ(more.back()->GetUID(), static_cast<std::uint32_t>(i + 2));
  }
  // The search starts in the word of the id freed last: after freeing 5
  // (word 0) and then 40 (word 1), 40 comes back first and then 42, the next
  // free id of word 1, before the lower 5.
  more[3].reset();   // id 5
  more[38].reset();  // id 40
  Handler a;
  EXPECT_EQ(a.GetUID(), 40u);
  Handler b;
  EXPECT_EQ(b.GetUID(), 42u);
  b.FreeRuntimeUID();
  more[2].reset();  // id 4: now 4 and 5 are free in word 0
  Handler c;
  EXPECT_EQ(c.GetUID(), 4u);
  Handler d;
  EXPECT_EQ(d.GetUID(), 5u);
}

TEST_F(RuntimeIdTest, SearchMovesOnToLaterWordsAndWrapsAround) {
  std::vector<std::unique_ptr<Handler>> all;
  for (std::uint32_t id = 1; id < CAttributeHandler::kNumRuntimeIds; ++id) {
    all.push_back(std::make_unique<Handler>());
    ASSERT_EQ(all.back()->GetUID(), id);
  }
  // All taken: the reserved id 0, shared, and freeing it frees nothing.
  Handler full;
  EXPECT_EQ(full.GetUID(), 0u);
  Handler full2;
  EXPECT_EQ(full2.GetUID(), 0u);
  full.FreeRuntimeUID();
  EXPECT_EQ(full.m_flagsAndID & CAttributeHandler::kFlagHasRuntimeId, 0u);

  // Free one id of the first word; the search starts at the last word and wraps.
  all[6].reset();  // id 7
  all[4094 - 1].reset();  // id 4094: the next search starts in the last word
  Handler x;
  EXPECT_EQ(x.GetUID(), 4094u);
  Handler y;
  EXPECT_EQ(y.GetUID(), 7u);  // wrapped from word 127 to word 0
}

TEST(PacketEntityList, HandlersJoinAtTheFrontAndLeaveFromAnywhere) {
  alignas(16) std::uint8_t buffer[256];
  std::uint32_t at = 0;
  CAttributePacket* packet = CAttributePacket::CreateDynamic(buffer, sizeof buffer, &at);
  ASSERT_NE(packet, nullptr);
  Handler h1, h2, h3;
  packet->AddEntity(&h1);
  packet->AddEntity(&h2);
  packet->AddEntity(&h3);
  AttributePacketEntityList list(packet);
  auto order = [&] {
    std::vector<CAttributeHandler*> v;
    for (CAttributeHandler* h = list.GetFirst(); h != nullptr; h = AttributePacketEntityList::GetNext(h)) v.push_back(h);
    return v;
  };
  EXPECT_EQ(order(), (std::vector<CAttributeHandler*>{&h3, &h2, &h1}));
  h2.RemoveFromPacketEntityList();
  EXPECT_EQ(order(), (std::vector<CAttributeHandler*>{&h3, &h1}));
  EXPECT_EQ(h2.m_pNextHandlerFromPacket, nullptr);
  EXPECT_EQ(h2.m_pPrevNextHandlerFromPacket, nullptr);
  packet->AddEntity(&h1);  // already in the list: moves to the front
  EXPECT_EQ(order(), (std::vector<CAttributeHandler*>{&h1, &h3}));
  {
    Handler dying;
    packet->AddEntity(&dying);
  }  // a destroyed handler leaves the list
  EXPECT_EQ(order(), (std::vector<CAttributeHandler*>{&h1, &h3}));
  EXPECT_EQ(list.RemoveFront(), &h1);
  EXPECT_EQ(list.RemoveFront(), &h3);
  EXPECT_EQ(list.RemoveFront(), nullptr);
  EXPECT_EQ(packet->m_entityList, nullptr);
}

}  // namespace
