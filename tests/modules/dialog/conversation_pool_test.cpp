// Conversation pools: their packet and total weight, registration when
// created and on their messages, the gender criteria, the pick by weight,
// and the manager refusing a pick that is already speaking.
#include "modules/dialog/conversation_pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "modules/dialog/chatter_box.h"
#include "modules/dialog/conversation_pool_manager.h"
#include "writers/attribute_packet_writer.h"
#include "audio_world_fixture.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Framework::SimManager;
using guid128_t = TULM::Common::guid128_t;

// Builds pools, chatter boxes and plain objects from attribute packets written in memory, then
// queries them through a live pool manager. Place is the common route: it writes a one-section
// packet, binds a view to its bytes, lets the class make itself from the view and then hands it
// the same attributes; Box and Pool choose the class and the id. The manager must exist before the
// first pool, because a pool can register as soon as it is made. Tests reach pools by reference
// while the fixture owns them, and later steps depend on the order of the manager's list.
class ConversationPools : public audiotest::AudioWorld {
 protected:
  void SetUp() override {
    AudioWorld::SetUp();
    if (HasFatalFailure()) return;
    manager = std::make_unique<ConversationPoolManager>();
  }
  // Objects go before the manager because a destroyed pool takes itself out of the manager's list.
  // The packets and their views are left to the fixture's destructor, so they outlive the objects
  // made from them.
  void TearDown() override {
    objects.clear();
    manager.reset();
    AudioWorld::TearDown();
  }

  // T must offer a static MakeNew and derive from Base, since the result is stored as a Base and
  // cast back. The reference returned stays valid until objects is cleared; growth of the vector
  // moves pointers, not objects.
  template <typename T>
  T& Place(const char* className, const char* section, const guid128_t& id,
           const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    W::ChunkedPacketWriter w(className);
    w.InstanceId(id);
    w.Section(section);
    fill(w);
    packets.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    (*packets.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    // The view is bound to the stored buffer, not to the writer's result, and both are kept by the
    // fixture, so an object that refers back to its packet finds it intact.
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(packets.back()->data(), packets.back()->size()));
    // The object is owned before it handles its attributes. Registration and total weight are
    // therefore ready to check when Place returns.
    objects.emplace_back(static_cast<T*>(T::MakeNew(*bound.back())));
    objects.back()->HandleAttributes(*bound.back());
    return *static_cast<T*>(objects.back().get());
  }
  SingleEventChatterBox& Box(std::uint32_t n) {
    return Place<SingleEventChatterBox>("SingleEventChatterBox", "SingleEventChatterBox", {0xC0, 0xB, 0, n},
                                        [](W::ChunkedPacketWriter&) {});
  }
  // Pools carry 0xF and boxes 0xB in the second word of the id, so pool 0 and box 0 can live side
  // by side.
  ConversationPool& Pool(std::uint32_t n, const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    return Place<ConversationPool>("ConversationPool", "ConversationPool", {0xC0, 0xF, 0, n}, fill);
  }

  // Copies the intrusive order of the manager's list into a vector, so that a whole order can be
  // compared at once.
  std::vector<ConversationPool*> Order() const {
    std::vector<ConversationPool*> order;
    for (ConversationPool* p : manager->m_conversationpools) order.push_back(p);
    return order;
  }

  std::unique_ptr<ConversationPoolManager> manager;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> packets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects;
};

TEST_F(ConversationPools, WeightsOneZeroThreePickTheFirstAQuarterOfTheTimeAndNeverTheSecond) {
  SingleEventChatterBox* boxes[] = {&Box(0), &Box(1), &Box(2)};
  ConversationPool& pool = Pool(0, [](W::ChunkedPacketWriter& w) {
    // Each box takes two consecutive attribute ids, its guid and then its weight: box 2 uses
    // kFirstBox + 4 and kFirstBox + 5.
    const float weights[] = {1.0f, 0.0f, 3.0f};
    for (std::uint32_t i = 0; i < 3; ++i)
      w.Guid(ConversationPool::kFirstBox + 2 * i, {0xC0, 0xB, 0, i}).Float(ConversationPool::kFirstBox + 2 * i + 1, weights[i]);
    // A weight without a box adds nothing; ids past the boxes are ignored.
    w.Float(ConversationPool::kFirstBox + 2 * 5 + 1, 9.0f);
    w.Word(ConversationPool::kEndBoxes, 1);
  });
  // 1 + 0 + 3 gives 4; the stray 9 of slot 5 would have made it 13.
  EXPECT_FLOAT_EQ(4.0f, pool.m_fTotalWeight);
  std::map<ChatterBoxBase*, int> picks;
  constexpr int kDraws = 4000;
  for (int i = 0; i < kDraws; ++i) ++picks[pool.GetConversation()];
  // Counting before indexing matters with a map: reading picks[boxes[1]] would insert the key that
  // must be absent.
  EXPECT_EQ(0, picks.count(boxes[1]));
  EXPECT_EQ(0, picks.count(nullptr));
  // The standard deviation of the share over 4000 draws is about 0.007, so a margin of 0.03 is
  // more than four of them and a chance failure is very unlikely.
  EXPECT_NEAR(0.25, static_cast<double>(picks[boxes[0]]) / kDraws, 0.03);
  EXPECT_NEAR(0.75, static_cast<double>(picks[boxes[2]]) / kDraws, 0.03);
}

TEST_F(ConversationPools, APickThatIsNotABoxOrIsSpeakingGivesNothing) {
  Place<TULM::Framework::Base>("Base", "Base", {0xC0, 0xB, 0, 7}, [](W::ChunkedPacketWriter&) {});
  ConversationPool& notABox = Pool(0, [](W::ChunkedPacketWriter& w) {
    w.Guid(ConversationPool::kFirstBox, {0xC0, 0xB, 0, 7}).Float(ConversationPool::kFirstBox + 1, 1.0f);
  });
  EXPECT_EQ(nullptr, notABox.GetConversation());
  EXPECT_EQ(nullptr, manager->FindConversation(CONVGC_2ANY, CONVCONTEXT_ANY));
  // Taken out so that the next searches meet pool 1. Left in the list it would come first, match
  // the same criteria and give nothing.
  manager->UnregisterPool(&notABox);

  SingleEventChatterBox& box = Box(0);
  Pool(1, [](W::ChunkedPacketWriter& w) {
    w.Guid(ConversationPool::kFirstBox, {0xC0, 0xB, 0, 0}).Float(ConversationPool::kFirstBox + 1, 1.0f);
  });
  EXPECT_EQ(&box, manager->FindConversation(CONVGC_2ANY, CONVCONTEXT_ANY));
  box.Set(ChatterBoxBase::kActivatedConversation, true);
  EXPECT_EQ(nullptr, manager->FindConversation(CONVGC_2ANY, CONVCONTEXT_ANY)) << "already active";
}

TEST_F(ConversationPools, GenderCriteria) {
  using G = ConversationTargetGender;
  // Read the table by column: criterion 3 accepts a mixed pair in either order, 4 wants female
  // then male, 5 male then female. ANY stands for either gender, so {M, A} meets 1, 3 and 5 but
  // not 2 or 4.
  const G F = CONVGENDER_FEMALE, M = CONVTARGET_MALE, A = CONVTARGET_ANY;
  const struct {
    G g1, g2;
    bool meets[7];  // criteria 0 to 5 and an unknown value
  } cases[] = {
      {M, M, {true, true, false, false, false, false, false}},
      {F, F, {true, false, true, false, false, false, false}},
      {F, M, {true, false, false, true, true, false, false}},
      {M, F, {true, false, false, true, false, true, false}},
      {M, A, {true, true, false, true, false, true, false}},
      {A, A, {true, true, true, true, true, true, false}},
  };
  // One pool serves all rows, as MeetsCriteria reads the two gender fields when asked and they can
  // be rewritten between calls.
  ConversationPool& pool = Pool(0, [](W::ChunkedPacketWriter&) {});
  for (const auto& c : cases) {
    pool.m_gender1 = c.g1;
    pool.m_gender2 = c.g2;
    for (std::uint32_t criteria = 0; criteria < 7; ++criteria)
      EXPECT_EQ(c.meets[criteria], pool.MeetsCriteria(criteria)) << c.g1 << c.g2 << " criteria " << criteria;
  }
}

TEST_F(ConversationPools, PoolsRegisterWhenCreatedAndOnTheirMessagesAsTheirFlagsSay) {
  msgtest::ScopedMsg on{"cp_on"};
  msgtest::ScopedMsg off{"cp_off"};
  ConversationPool& males = Pool(0, [&](W::ChunkedPacketWriter& w) {
    w.Text(ConversationPool::kRegisterEvent, on.name().c_str()).Text(ConversationPool::kUnregisterEvent, off.name().c_str());
    w.Word(ConversationPool::kGender1, CONVTARGET_MALE).Word(ConversationPool::kGender2, CONVTARGET_MALE);
    w.Word(ConversationPool::kContext, CONVCONTEXT_SHOPING);
  });
  ConversationPool& any = Pool(1, [&](W::ChunkedPacketWriter&) {});
  // With kRegisterOnEvent this pool stays out of the list until its message comes, whereas males,
  // whose packet sets no flags, is listed on creation.
  ConversationPool& late = Pool(2, [&](W::ChunkedPacketWriter& w) {
    w.Word(ConversationPool::kFlags, ConversationPool::kRegisterOnEvent).Text(ConversationPool::kRegisterEvent, on.name().c_str());
    w.Text(ConversationPool::kUnregisterEvent, off.name().c_str());
  });
  EXPECT_EQ(CONVCONTEXT_SHOPING, males.m_context);
  EXPECT_EQ(&males, manager->FindConversationPool(CONVGC_2MALE, CONVCONTEXT_ANY)) << "first in list order";
  EXPECT_EQ(&any, manager->FindConversationPool(CONVGC_2FEMALE, CONVCONTEXT_ANY));
  // Even the pool open to both genders fails a criterion outside 0 to 5.
  EXPECT_EQ(nullptr, manager->FindConversationPool(9, CONVCONTEXT_ANY));

  PXD::SendMsg(on.id());  // males moves to the end; late registers
  EXPECT_EQ((std::vector<ConversationPool*>{&any, &late, &males}), Order());
  // The same query gave males before the message. Registering again moved that pool behind this
  // one, and the first match wins.
  EXPECT_EQ(&any, manager->FindConversationPool(CONVGC_2MALE, CONVCONTEXT_ANY));

  PXD::SendMsg(off.id());  // late has no 0x4: it stays
  EXPECT_EQ((std::vector<ConversationPool*>{&any, &late}), Order());

  // The manager is still alive here, so the list can be inspected after the pools are gone.
  objects.clear();
  EXPECT_TRUE(manager->m_conversationpools.IsEmpty()) << "destroyed pools leave the list";
}

}  // namespace
