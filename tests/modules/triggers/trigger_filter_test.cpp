// Filtering trigger volumes over a real player: who may set a box off, its
// message on entering, and on leaving with the base's fire-on-exit option.
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "modules/npc/npc.h"
#include "modules/triggers/trigger_filter.h"
#include "writers/checkpoint_writer.h"
#include "../player/player_test_support.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using playertest::Player;
using F = M::TriggerFilter;

// Drives trigger boxes by hand: the fixture builds them from written packets, and the tests call
// Validate, Touch and HandleEvents themselves. Validate answers with the accepted entity or null,
// so the first test changes the flags of one box and compares the answers. The second goes through
// Touch and listens with one counter per message name; a counter registers its message when
// constructed and keeps the payload. Counters are declared ahead of the boxes and so outlive them,
// which keeps the messages registered as long as a box may send one.
class Counter : public PXD::CEventHandler {
 public:
  explicit Counter(const char* name) {
    RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  // Unlinks until IsLinked says no, however many links there are, and then gives up the id.
  ~Counter() override {
    while (IsLinked(m_id)) UnLinkMsg(m_id);
    UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(m_id)) return;
    ++count;
    // A message without data still counts but leaves last as it was. The cast is unchecked, so a
    // Counter fits only messages that carry a BasePtrMsgData.
    if (auto* data = static_cast<TULM::Framework::BasePtrMsgData*>(msg.pData)) last = data->GetBase();
  }
  int count = 0;
  TULM::Framework::Base* last = nullptr;

 private:
  PXD::CEventId m_id;
};

class TriggerVolumes : public playertest::PlayerWorld {
 protected:
  std::unique_ptr<M::TriggerBox> Place(const W::TriggerVolumeDesc& d) {
    const PXD::CAttributePacket& packet = Bind(W::TriggerVolumePacket(d));
    auto box = std::make_unique<M::TriggerBox>(packet);
    box->HandleAttributes(packet);
    return box;
  }
  std::unique_ptr<M::NPC> Character() {
    const PXD::CAttributePacket& packet = Bind(W::ChunkedPacketWriter("NPC").Finish());
    auto npc = std::make_unique<M::NPC>(packet);
    npc->HandleAttributes(packet);
    return npc;
  }
  static hkRootCdPoint Contact() {
    hkRootCdPoint point{};
    point.m_contact.m_position = hkVector4(4, 0, 6);
    return point;
  }
};

TEST_F(TriggerVolumes, TheFilterTakesThePlayerOnFootByDefaultAndOthersByTheirBits) {
  W::TriggerVolumeDesc d = W::SampleCheckpointTrigger();
  std::unique_ptr<M::TriggerBox> box = Place(d);
  EXPECT_EQ(F::kDefaultFilterFlags, box->m_FilterFlags);
  EXPECT_EQ(M::TriggerBox::kBox, box->GetPrimitive());
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<M::NPC> npc = Character();
  struct Case {
    std::uint16_t filter;
    bool playerCounts, npcCounts;
  } cases[] = {
      {F::kDefaultFilterFlags, true, false},
      {F::kFilterNPCOnFoot, false, true},
      {F::kFilterPlayerOnFoot | F::kFilterNPCOnFoot, true, true},
      {F::kFilterAnyVehicle, false, false},  // no car about
      {F::kFilterVehicleNotPlayers, false, false},
  };
  for (const Case& c : cases) {
    // One box serves all cases, so nothing but the filter differs between them.
    box->m_FilterFlags = c.filter;
    EXPECT_EQ(c.playerCounts ? p : nullptr, box->Validate(p, nullptr, nullptr)) << c.filter;
    EXPECT_EQ(c.npcCounts ? npc.get() : nullptr, box->Validate(npc.get(), nullptr, nullptr)) << c.filter;
  }
  // A single bit is left so that no other filter can let the player in once he is in a vehicle.
  box->m_FilterFlags = F::kFilterPlayerOnFoot;
  p->SetBehaviorFlag(M::Sentient::kBehaviorInVehicle, true);
  EXPECT_EQ(nullptr, box->Validate(p, nullptr, nullptr)) << "a player in a vehicle is not on foot";
  p->SetBehaviorFlag(M::Sentient::kBehaviorInVehicle, false);
  box->m_FilterFlags = F::kFilterNPCOnFoot;
  // The same NPC passed under this filter in the table above, so its zero health alone accounts
  // for the null.
  npc->SetHealth(0.0f);
  EXPECT_EQ(nullptr, box->Validate(npc.get(), nullptr, nullptr)) << "the dead count only with the flag";
  // Assigned, not or-ed: the box keeps no other trigger flag from here on.
  box->m_TriggerFlags = F::kTriggerFlagDeadToo;
  EXPECT_EQ(npc.get(), box->Validate(npc.get(), nullptr, nullptr));
  EXPECT_EQ(nullptr, box->Validate(nullptr, nullptr, nullptr));
}

TEST_F(TriggerVolumes, ABoxSendsItsMessageWhenThePlayerEntersAndAnotherWhenHeLeaves) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<M::NPC> npc = Character();
  Counter entered("iMsgSample_CheckpointEntered"), left("iMsgSample_ReturnToCheckpoint");
  std::unique_ptr<M::TriggerBox> entry = Place(W::SampleCheckpointTrigger());
  std::unique_ptr<M::TriggerBox> exit = Place(W::SampleReturnTrigger());

  EXPECT_TRUE(entry->Touch(npc.get(), 1, Contact())) << "refused touchers are no obstacle";
  EXPECT_EQ(0, entered.count);
  entry->Touch(p, 1, Contact());
  EXPECT_EQ(1, entered.count);
  EXPECT_EQ(p, entered.last) << "the player is the payload";

  // The exit box fires once the player is no longer touching it.
  PXD::CMsg tick(PXD::iMsgRunningTick);
  // Each pass moves the clock, touches and then ticks, so the box has a touch of the same frame
  // whenever it looks.
  for (int frame = 0; frame < 3; ++frame) {
    TULM::Time::g_simTimeElapsedMSec += playertest::kFrameMs;
    exit->Touch(p, 1, Contact());
    exit->HandleEvents(tick);
  }
  EXPECT_EQ(0, left.count) << "not while he stays";
  // A fourth frame without Touch: the last contact is now one kFrameMs old, and a single tick is
  // enough for the message.
  TULM::Time::g_simTimeElapsedMSec += playertest::kFrameMs;
  exit->HandleEvents(tick);
  EXPECT_EQ(1, left.count);
  EXPECT_EQ(p, left.last);
}

}  // namespace
