// The action spots over a real player: their data, the phone's ring logic
// (every second tick, the height band and the ring distance, the wait
// between rings), the bomb spot's target registration and score rule, and
// the generic spot's message.
#include "modules/safehouses/csa_spots.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/broadcast/phone_message_manager.h"
#include "modules/item/item.h"
#include "modules/weapons/targeting_manager.h"
#include "writers/mission_writer.h"
#include "../../support/message_counter.h"
#include "../player/player_test_support.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using playertest::Player;
using Counter = qmtest::MessageCounter;
using TULM::Common::guid128_t;

// A message is addressed by its name: the id registered here reaches whatever has linked itself
// under the same name, so a test can drive a spot without touching the ids it holds. The id is
// released again after the one send.
void Send(const char* name) {
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, name);
  PXD::SendMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}

class Spots : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it must be looked
    // for here; otherwise the player would be made in a half-built world.
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    phones = std::make_unique<M::PhoneMessageManager>();
  }
  void TearDown() override {
    // The spots go first, while the player and the world they were made in still stand; the base
    // TearDown comes last for the same reason.
    spots.clear();
    call.reset();
    phones.reset();
    PlayerWorld::TearDown();
  }
  template <typename T>
  T* Make(std::vector<std::uint8_t> image) {
    // One packet serves both the constructor and HandleAttributes, so no other Bind comes between
    // the two. The fixture owns the spot; the returned pointer is good until TearDown.
    const PXD::CAttributePacket& packet = Bind(std::move(image));
    auto* spot = new T(packet);
    spots.emplace_back(spot);
    spot->HandleAttributes(packet);
    return spot;
  }
  // A call waiting to ring.
  void Call() {
    call = std::make_unique<M::PhoneMessage>(Bind(W::ChunkedPacketWriter("PhoneMessage").Finish()));
    // The manager gets a plain pointer while the fixture keeps ownership. With zero time left
    // before the ring, the call is due at once, so only the phone's own rules can hold a ring
    // back.
    phones->m_activeMessage = call.get();
    phones->m_timeBeforeRing = 0.0f;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Send("iMsgRunningTick");
  }

  Player* player = nullptr;
  std::unique_ptr<M::PhoneMessageManager> phones;
  std::unique_ptr<M::PhoneMessage> call;
  std::vector<std::unique_ptr<TULM::Framework::Entity>> spots;
};

TEST_F(Spots, DataIsReadInTheStoredUnitsAndEverySpotHasItsSphere) {
  W::CSAPhoneDesc phone;
  phone.ringDistance = 10.0f;
  phone.maxYDelta = 1.5f;
  M::CSAPhone* p = Make<M::CSAPhone>(W::CSAPhonePacket(phone));
  EXPECT_FLOAT_EQ(p->m_phoneRingDistanceSq, 100.0f) << "a distance of 10 is kept squared";
  EXPECT_FLOAT_EQ(p->m_maxYDelta, 1.5f);
  EXPECT_FALSE(p->m_receiverGUID.IsValid()) << "no receiver: the invalid id";
  EXPECT_TRUE(p->HasPhantom());
  W::CSAPlantDesc plant;
  plant.plantAngleDegrees = 90.0f;
  plant.plantType = 1;
  M::CSAPlant* b = Make<M::CSAPlant>(W::CSAPlantPacket(plant));
  // Data angles are in degrees and are kept in radians: 90 * pi / 180 = 1.5707964.
  EXPECT_FLOAT_EQ(b->m_PlantAngle, 1.5707964f);
  EXPECT_EQ(b->m_PlantType, M::CSAPlant::TYPE_DYNAMITE);
  W::GenericCSADesc g;
  g.promptKey = "csa_use_lever";
  g.angleDegrees = 90.0f;
  g.active = false;
  M::GenericCSA* c = Make<M::GenericCSA>(W::GenericCSAPacket(g));
  // The prompt is kept as the hash of its key, not as text, so the test hashes the same key to
  // compare.
  EXPECT_EQ(c->m_CSAStringID, TULM::Common::HashString_SDBM("csa_use_lever"));
  EXPECT_FLOAT_EQ(c->m_ActionableAngle, 1.5707964f);
  EXPECT_NE(c->m_flags & M::GenericCSA::kFlagDeactivated, 0u) << "activation 0 deactivates";
}

TEST_F(Spots, APhoneChecksEverySecondTickWithinItsHeightBandAndWaitsBetweenRings) {
  W::CSAPhoneDesc d;
  d.position[0] = 3.0f;
  M::CSAPhone* phone = Make<M::CSAPhone>(W::CSAPhonePacket(d));
  // The phone learns its player from this message, not while its data is read.
  Send("iMsgPostSpawnInitialize");
  EXPECT_EQ(phone->m_pPlayer.Get(), player);
  // Ticks before activation leave the frame counter at 0, so the odd and even ticks below are
  // counted from the activation.
  Ticks(4);
  EXPECT_EQ(phone->m_playerProximityCheckFrame, 0u) << "inactive: no checks";
  Send("iMsgCSAPhoneActivateEvent");
  ASSERT_EQ(phone->m_bIsActivated, 1);
  Ticks(2);
  EXPECT_EQ(phone->m_nextRingTime, 0u) << "no call: no ring";
  Call();
  // The two ticks above brought the counter to an even value. The next tick is therefore odd and
  // is skipped, and the one after it checks: 20000 + 5000 = 25000 ms.
  TULM::Time::g_simTimeElapsedMSec = 20000;
  Ticks(1);
  EXPECT_EQ(phone->m_nextRingTime, 0u) << "an odd tick checks nothing";
  Ticks(1);
  EXPECT_EQ(phone->m_nextRingTime, 25000u) << "a ring is tried, 5 s to the next";
  EXPECT_EQ(phone->m_ringCount, 0u) << "no sound played: the ring is not counted";
  TULM::Time::g_simTimeElapsedMSec = 24000;
  // Two ticks hold exactly one check whatever the parity, so the unchanged time comes from the
  // wait (24000 is before 25000) and not from a skipped tick.
  Ticks(2);
  EXPECT_EQ(phone->m_nextRingTime, 25000u) << "at most one ring every 5 s";

  // Leaving the height band restarts the burst; leaving the ring distance
  // does not.
  phone->m_ringCount = 2;
  // Thirty units away along z but level with the phone: too far to ring, yet inside the height
  // band, so the count of 2 stays.
  player->SetPosition(ZwV3d{3.0f, 0.0f, 30.0f});
  Ticks(2);
  EXPECT_EQ(phone->m_ringCount, 2u);
  // Right over the phone but 3 units up, which is outside the height band, so the count falls to
  // 0.
  player->SetPosition(ZwV3d{3.0f, 3.0f, 0.0f});
  Ticks(2);
  EXPECT_EQ(phone->m_ringCount, 0u);
  Send("iMsgCSAPhoneDeActivateEvent");
  EXPECT_EQ(phone->m_bIsActivated, 0);
}

TEST_F(Spots, ABombSpotRegistersOnceAndScoresOnlyTheMatchingDrawnExplosive) {
  Counter none("iMsgSpot_Unused");
  W::CSAPlantDesc d;
  d.activateEvent = "iMsgSpot_On";
  d.deactivateEvent = "iMsgSpot_Off";
  // The manager has to exist before the spot is made: this spot starts active and registers itself
  // as a target while Make runs.
  M::TargetingManager targets;
  M::CSAPlant* spot = Make<M::CSAPlant>(W::CSAPlantPacket(d));
  EXPECT_EQ(spot->m_flags, M::CSAPlant::kFlagActivated | M::CSAPlant::kFlagTargetRegistered);
  EXPECT_TRUE(targets.IsTargetRegistered(spot));
  EXPECT_EQ(targets.GetNumTargets(M::TARGET_TYPE_SHOOTABLE), 1u);
  Send("iMsgSpot_On");
  EXPECT_EQ(spot->m_flags, M::CSAPlant::kFlagActivated | M::CSAPlant::kFlagTargetRegistered) << "once";
  EXPECT_EQ(targets.GetNumTargets(M::TARGET_TYPE_SHOOTABLE), 1u) << "once";
  Send("iMsgSpot_Off");
  EXPECT_EQ(spot->m_flags, 0u);
  EXPECT_FALSE(targets.IsTargetRegistered(spot));
  // A direct call with both flags already clear must change nothing.
  spot->RemoveCSATarget();
  EXPECT_EQ(spot->m_flags, 0u) << "nothing to deregister";

  // The item joins the spots only so that the fixture frees it; its type is set by hand because
  // its packet is empty.
  M::Item* bomb = new M::Item(Bind(W::ChunkedPacketWriter("Item").Finish()));
  spots.emplace_back(bomb);
  bomb->m_itemType = M::CSAPlant::kItemTypeBomb;
  struct Case {
    const char* what;
    bool item, drawn;
    std::uint32_t type;
    float score;
  };
  // Each case starts from a score of 0.5. A refused target gets -1, and an accepted one keeps 0.5,
  // as the rule never raises a score here.
  const Case cases[] = {
      {"no item", false, true, M::CSAPlant::TYPE_BOMB, -1.0f},
      {"not drawn", true, false, M::CSAPlant::TYPE_BOMB, -1.0f},
      {"the bomb drawn at a bomb spot", true, true, M::CSAPlant::TYPE_BOMB, 0.5f},
      {"the bomb at a dynamite spot", true, true, M::CSAPlant::TYPE_DYNAMITE, -1.0f},
      {"another plant type takes any drawn item", true, true, 7, 0.5f},
  };
  for (const Case& c : cases) {
    player->m_pActiveItem = c.item ? bomb : nullptr;
    // Whether the item is drawn is a flag on the player, apart from which item is active, so the
    // two can be varied separately.
    player->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorItemDrawn, c.drawn);
    spot->m_PlantType = static_cast<M::CSAPlant::PlantType>(c.type);
    float score = 0.5f;
    EXPECT_EQ(M::TM_ModifyTargetScoreCallbackFn_CSAPlant(*spot, player, score), 0u) << c.what;
    EXPECT_FLOAT_EQ(score, c.score) << c.what;
  }
  // The registered record scores through the same rule for its targeting player.
  Send("iMsgSpot_On");
  ASSERT_TRUE(targets.IsTargetRegistered(spot));
  // The spot is already registered, so this call serves as a lookup that gives back its record.
  const M::RegisteredTarget* record = targets.RegisterTarget(static_cast<TULM::Framework::Entity*>(spot));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->type, M::TARGET_TYPE_SHOOTABLE);
  ASSERT_NE(record->pCallbackBlock, nullptr);
  ASSERT_NE(record->pCallbackBlock->pModifyTargetScoreCallbackFn, nullptr);
  M::TargetingInfo aiming;
  aiming.m_pPlayer = player;
  // The last case left the drawn flag set and a plant type that takes any drawn item, so the
  // missing item alone causes the -1.
  player->m_pActiveItem = nullptr;
  float score = 0.5f;
  EXPECT_EQ(record->pCallbackBlock->pModifyTargetScoreCallbackFn(spot, aiming, score), 0u);
  EXPECT_FLOAT_EQ(score, -1.0f) << "nothing drawn";
  player->m_pActiveItem = nullptr;
}

TEST_F(Spots, AGenericSpotSendsItsMessageWhenUsedAndFollowsItsSwitches) {
  W::GenericCSADesc d;
  d.target = "iMsgSpot_Used";
  d.activateEvent = "iMsgSpot_Enable";
  d.deactivateEvent = "iMsgSpot_Disable";
  M::GenericCSA* spot = Make<M::GenericCSA>(W::GenericCSAPacket(d));
  Counter used("iMsgSpot_Used");
  // Trigger is called directly in place of a player using the spot; the message has gone out by
  // the time it returns.
  spot->Trigger();
  EXPECT_EQ(used.count, 1);
  Send("iMsgSpot_Disable");
  EXPECT_NE(spot->m_flags & M::GenericCSA::kFlagDeactivated, 0u);
  Send("iMsgSpot_Enable");
  EXPECT_EQ(spot->m_flags & M::GenericCSA::kFlagDeactivated, 0u);
  // This description names no target message. Triggering it must be harmless and must leave the
  // first spot's count at 1.
  W::GenericCSADesc silent;
  M::GenericCSA* quiet = Make<M::GenericCSA>(W::GenericCSAPacket(silent));
  quiet->Trigger();
  EXPECT_EQ(used.count, 1) << "no message: nothing";
}

}  // namespace
