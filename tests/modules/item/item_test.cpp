// The item entity: its attribute section and construction defaults, the
// type table, touching (the player is asked, but not for the item he has
// just dropped), the pickup phantom, dropping with and without a body and
// settling, melee hit points, the picked-up message, the ring of dropped
// items, the tick categories, the fading of dropped items far from the
// camera, and the visual state driving the item's metamodel.
#include "modules/item/item.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/camera_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/render.h"
#include "audio/audio_recording.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "modules/item/item_manager.h"
#include "physics/collision_filter.h"
#include "physkit/collector.h"
#include "physkit/phantom.h"
#include "physkit/world.h"
#include "support/one_part_metamodel.h"
#include "../player/player_test_support.h"

namespace {

using TULM::Modules::Item;
using TULM::Modules::Player;
namespace W = quillmoor::writers;
using guid128_t = TULM::Common::guid128_t;

// An 8-bit command carries its value in the first byte.
std::uint32_t Byte(std::uint32_t v) { return v << 24; }

// Names whose hashes are the ids of the dropped-item bodies.
constexpr const char* kItemBodyNames[] = {"item_body_bnx2jfd", "item_body_bidecy3", "item_body_fivbu0y"};
const guid128_t kItemGroundId(0x17E30000u, 0, 0, 2);
// Where the ground ray meets the slab (its top plus the box's 0.05 radius),
// plus 0.1.
constexpr float kClampHeight = 0.15f;
// One simulation frame of the game.
constexpr float kGameFrame = 0.03337f;

class ItemEntity : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    TULM::Modules::ItemManager::iQueue.FreeItemQueue();
  }
  // Made from its packet and told of post-spawn, as a stream's items are.
  template <typename More>
  std::unique_ptr<Item> MakeItem(More more, std::initializer_list<guid128_t> resources = {}) {
    W::ChunkedPacketWriter w("Item");
    w.Section("CSystemCommands");
    for (const guid128_t& id : resources) w.Resource(id);
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 4, 1});
    w.Section("Item");
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto item = std::make_unique<Item>(packet);
    item->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, item.get(), nullptr);
    return item;
  }
  std::unique_ptr<Item> MakeItem() {
    return MakeItem([](W::ChunkedPacketWriter&) {});
  }
  // A small body for dropped items named `body`, under an id of its own,
  // loaded by stream `stream`.
  guid128_t DispatchBody(const char* body, std::uint32_t n, std::uint32_t stream = 1) {
    const guid128_t id(0x17E30000u, 0, 1, n);
    Dispatch(restest::Section({restest::Full(restest::Asset(
                 "item", id, "HKO",
                 proptest::Resource(std::string("type HKO\nname \"item\"\nbody \"") + body +
                                    "\" dynamic mass 1\n  box 0.1 0.05 0.2\nend\n")))}),
             stream);
    return id;
  }
  // A ground slab whose top is at y 0, on the world layer.
  void DispatchGround() {
    Dispatch(restest::Section({
        restest::Full(restest::Asset("ground", kItemGroundId, "HKA", proptest::Resource(R"(
type HKA
name "ground"
body "ground" fixed position 0 -0.5 0 filter 1
  box 50 0.5 50
end)"))),
    }));
  }
  static bool InWorld(const hkSimpleShapePhantom* phantom) { return phantom != nullptr && phantom->getWorld() != nullptr; }
  static const hkRootCdPoint& NoPoint() {
    static const hkRootCdPoint point{};
    return point;
  }
};

TEST_F(ItemEntity, ANewItemCanBeDroppedPickedUpAndStowed) {
  auto item = MakeItem();
  EXPECT_EQ(0x0853, item->m_itemFlags) << "drop, pickup, stowed, fanfare, phantom";
  EXPECT_EQ(0, item->m_ListItemFlags);
  EXPECT_TRUE(item->CanPickup());
  EXPECT_FALSE(item->CanDrop()) << "nobody holds it to drop it";
  EXPECT_GE(item->m_safeHouseIndex, Item::kNumSafeHouses) << "no sign";
  EXPECT_FLOAT_EQ(2.0f, item->m_ownerVelocityThreshold);
  EXPECT_FLOAT_EQ(-100.0f, item->m_dropClampHeight);
}

TEST_F(ItemEntity, TheAttributeSection) {
  const guid128_t vfx(1, 2, 3, 4), sound(5, 6, 7, 8);
  auto item = MakeItem([&](W::ChunkedPacketWriter& w) {
    w.Text(0, "ITEM_BAT");
    w.Float(1, 2.5f);
    w.Word(2, Byte(2));
    w.Word(3, Byte(7));
    w.Word(4, 250);
    w.Word(5, 0);  // no phantom
    w.Word(6, 3);
    w.Word(7, Byte(2));
    w.Word(8, Byte(1));
    w.Word(9, 0);
    w.Word(10, 1);
    w.Word(11, 1);
    w.Word(12, 1);
    w.Word(13, 0);
    w.Float(15, 0.75f);
    w.Float(16, 1.5f);
    w.Float(17, 40.0f);
    w.Guid(18, vfx);
    w.Float(21, 3.5f);
    w.Guid(24, sound);
    w.Word(26, 99);  // not a command
    w.Word(27, Byte(24));
    w.Word(28, 0xABCD0005u);
    w.Word(40, 7);  // unknown
  });
  EXPECT_STREQ("ITEM_BAT", item->m_name.c_str());
  EXPECT_EQ(TULM::Common::HashString_SDBM("ITEM_BAT"), item->m_nameHash);
  EXPECT_FLOAT_EQ(2.5f, item->m_fadeTime);
  EXPECT_EQ(Item::kCategoryMelee, item->m_itemCategory);
  EXPECT_EQ(7, item->m_itemType);
  EXPECT_EQ(250, item->m_value);
  EXPECT_EQ(3, item->m_combatAnimType);
  EXPECT_EQ(2, item->m_itemHandUse);
  EXPECT_EQ(1, item->m_meleeItemLength);
  EXPECT_EQ(Item::kFlagCanDrop | Item::kFlagDesigner | Item::kFlagBreakable | Item::kFlagThrowable | Item::kFlagFanfare,
            item->m_itemFlags);
  EXPECT_FALSE(item->CanPickup());
  EXPECT_FLOAT_EQ(0.75f, item->m_itemScariness);
  EXPECT_FLOAT_EQ(1.5f, item->m_fDamageModifier);
  EXPECT_FLOAT_EQ(40.0f, item->m_meleeHitPoints);
  EXPECT_TRUE(item->m_useItemVFXguid == vfx);
  EXPECT_TRUE(item->m_pickupEMXGUID == sound);
  EXPECT_FLOAT_EQ(3.5f, item->m_ownerVelocityThreshold);
  EXPECT_EQ(24, item->m_safeHouseIndex) << "24 is a sign";
  EXPECT_EQ(0x0005, item->m_ListItemFlags) << "the low half";
  EXPECT_STREQ("baseball_bat", item->GetImpactName());
}

// Hit points from the data: negative become 0; without the breakable flag
// there are none; once used up they stay at 0.
TEST_F(ItemEntity, MeleeHitPoints) {
  const struct {
    float data;
    bool breakable;
    float kept;
  } cases[] = {{30.0f, true, 30.0f}, {-5.0f, true, 0.0f}, {30.0f, false, 0.0f}};
  for (const auto& c : cases) {
    auto item = MakeItem([&](W::ChunkedPacketWriter& w) {
      w.Float(17, c.data);
      w.Word(11, c.breakable ? 1 : 0);
    });
    EXPECT_FLOAT_EQ(c.kept, item->m_meleeHitPoints) << c.data << " " << c.breakable;
  }
  auto bat = MakeItem([](W::ChunkedPacketWriter& w) {
    w.Float(17, 10.0f);
    w.Word(11, 1);
  });
  bat->ReduceHitPoints(4.0f);
  EXPECT_FLOAT_EQ(6.0f, bat->m_meleeHitPoints);
  bat->ReduceHitPoints(20.0f);
  EXPECT_FLOAT_EQ(0.0f, bat->m_meleeHitPoints);
  bat->ReduceHitPoints(5.0f);
  EXPECT_FLOAT_EQ(0.0f, bat->m_meleeHitPoints);
}

TEST_F(ItemEntity, TheTypeTable) {
  const struct {
    std::uint8_t type;
    unsigned int slot;
    int level;
    const char* impact;
  } cases[] = {
      {0, 10, -1, nullptr},        {6, 9, -1, nullptr},         {7, 5, -1, "baseball_bat"},
      {16, 5, -1, "tire_iron"},    {17, 5, -1, "lead_pipe"},    {21, 5, -1, nullptr},
      {22, 0, 0, "revolver"},      {25, 0, 3, "revolver"},      {26, 0, 2, "revolver"},
      {31, 1, 2, "pistol"},        {34, 2, 2, "magnum"},        {35, 3, 2, "tommy_gun"},
      {37, 3, 1, "tommy_gun"},     {41, 4, 3, "shotgun"},       {42, 3, 0, "tommy_gun"},
      {43, 6, -1, nullptr},        {44, 8, -1, nullptr},        {45, 7, -1, nullptr},
      {46, 11, -1, nullptr},       {50, 2, 3, nullptr},         {51, 3, 3, nullptr},
      {52, 11, -1, nullptr},       {255, 11, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(c.slot, Item::InventorySlotOfType(c.type));
    EXPECT_EQ(c.level, Item::GunLevelOfType(c.type));
    if (c.impact == nullptr)
      EXPECT_EQ(nullptr, Item::ImpactNameOfType(c.type));
    else
      EXPECT_STREQ(c.impact, Item::ImpactNameOfType(c.type));
  }
}

// Touching: an item that cannot be picked up answers false and never
// reaches the player; anything else touching a pickable item is answered
// true, and the player is asked to take it.
TEST_F(ItemEntity, TouchingAsksThePlayer) {
  Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  auto fixed = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(13, 0); });
  EXPECT_FALSE(fixed->Touch(player, 0, NoPoint()));
  EXPECT_EQ(nullptr, fixed->GetOwner());

  auto loose = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); });
  EXPECT_TRUE(loose->Touch(nullptr, 0, NoPoint())) << "nobody: no offer";
  EXPECT_EQ(nullptr, loose->GetOwner());
  EXPECT_TRUE(loose->Touch(player, 0, NoPoint()));
  EXPECT_EQ(static_cast<TULM::Modules::Sentient*>(player), loose->GetOwner()) << "the player took it";
  player->SetActiveItem(nullptr);
}

// The player drops the item where he stands: it is not offered to him while
// he keeps touching it; two ticks without a touch and it is offered again.
TEST_F(ItemEntity, TheItemJustDroppedIsNotOfferedAgain) {
  Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  auto item = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); });
  ASSERT_TRUE(item->Touch(player, 0, NoPoint()));
  ASSERT_EQ(static_cast<TULM::Modules::Sentient*>(player), item->GetOwner());
  player->SetActiveItem(nullptr);
  const ZwV3d at{1.0f, 0.0f, 2.0f};
  item->Drop(&at, false, 0.0f, 0.0f);
  EXPECT_EQ(nullptr, item->GetOwner());
  EXPECT_NE(0, item->m_itemFlags & Item::kFlagJustDropped);
  EXPECT_EQ(&Item::GlobalItemDeletionPolicyCallbackFn, item->m_pDeletionPolicyFn);
  EXPECT_FLOAT_EQ(1.0f, item->GetPosition().x) << "no ground below: where it was let go";
  for (int tick = 0; tick < 5; ++tick) {
    EXPECT_TRUE(item->Touch(player, 0, NoPoint()));
    Item::ItemTick(*item);
    EXPECT_EQ(nullptr, item->GetOwner()) << "standing on it, tick " << tick;
  }
  for (int tick = 0; tick < 3; ++tick) Item::ItemTick(*item);
  EXPECT_EQ(0, item->m_itemFlags & Item::kFlagJustDropped);
  EXPECT_TRUE(item->Touch(player, 0, NoPoint()));
  EXPECT_EQ(static_cast<TULM::Modules::Sentient*>(player), item->GetOwner()) << "offered again";
  EXPECT_EQ(nullptr, item->m_pDeletionPolicyFn) << "owned items are kept";
  player->SetActiveItem(nullptr);
}

// The designer's picked-up message goes once, naming the item.
TEST_F(ItemEntity, ThePickedUpMessageGoesOnce) {
  struct Listener : PXD::CEventHandler {
    void HandleEvents(PXD::CMsg& msg) override {
      if (!msg.IsMsg(id)) return;
      ++count;
      named = static_cast<TULM::Framework::BasePtrMsgData*>(msg.pData)->GetBase();
    }
    PXD::CEventId id;
    int count = 0;
    TULM::Framework::Base* named = nullptr;
  } listener;
  PXD::CEventHandler::RegisterMsg(listener.id, "iMsgTestRevolverTaken");
  listener.LinkMsg(listener.id);
  auto item = MakeItem([](W::ChunkedPacketWriter& w) { w.Text(14, "iMsgTestRevolverTaken"); });
  item->SendPickedUpMessage();
  item->SendPickedUpMessage();
  EXPECT_EQ(1, listener.count);
  EXPECT_EQ(item.get(), listener.named);
  listener.UnLinkMsg(listener.id);
  PXD::CEventHandler::UnRegisterMsg(listener.id);
}

// A dropped item more than 200 m from the camera fades at half its opacity
// a second; nearer it is shown in full again.
TEST_F(ItemEntity, DroppedItemsFadeFarFromTheCamera) {
  ZwFrame frame{};
  frame.root = &frame;  // a frame of its own: its matrix is its place in the world
  ZwCamera render{};
  render.object.object.parent = &frame;
  ZwFrameGetMatrix(&frame)->pos = ZwV3d{3.0f, 0.0f, 4.0f + 250.0f};
  PXD::MainLoop::Render::SetCamera(&render);
  auto cameras = std::make_unique<TULM::Framework::CameraManager>();
  const float savedStep = TULM::Time::g_simFrameTimeInSec;
  TULM::Time::g_simFrameTimeInSec = 0.2f;
  auto item = MakeItem();
  EXPECT_FLOAT_EQ(4.0f, item->GetPosition().z);
  item->SetAlpha(1.0f);
  Item::GlobalItemDeletionPolicyCallbackFn(*item);
  EXPECT_NEAR(0.9f, item->GetAlpha(), 1e-5f);
  Item::GlobalItemDeletionPolicyCallbackFn(*item);
  EXPECT_NEAR(0.8f, item->GetAlpha(), 1e-5f);
  ZwFrameGetMatrix(&frame)->pos = ZwV3d{3.0f, 0.0f, 4.0f + 150.0f};
  Item::GlobalItemDeletionPolicyCallbackFn(*item);
  EXPECT_FLOAT_EQ(1.0f, item->GetAlpha()) << "within 200 m";
  Item::FadeOutDeletionPolicyCallbackFn(*item);
  EXPECT_NEAR(0.9f, item->GetAlpha(), 1e-5f) << "fades wherever it is";
  TULM::Time::g_simFrameTimeInSec = savedStep;
  cameras.reset();
  PXD::MainLoop::Render::SetCamera(nullptr);
}

// The pickup sphere is in the world from post-spawn on the pickup layer,
// follows the item, leaves when it is picked up and comes back when it is
// put down; an item told to make none has none.
TEST_F(ItemEntity, ThePickupPhantomFollowsTheLooseItem) {
  Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  auto none = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(5, 0); });
  EXPECT_EQ(nullptr, none->m_pPhantom);
  auto item = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); });
  ASSERT_TRUE(InWorld(item->m_pPhantom));
  const std::uint32_t info = item->m_pPhantom->getCollidable()->getCollisionFilterInfo();
  EXPECT_EQ(TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_OBJECT_PICKUP, 31, item->GetUID()), info);
  EXPECT_FLOAT_EQ(4.0f, item->m_pPhantom->getTransform().getTranslation().m_z);
  item->SetPosition(ZwV3d{5.0f, 0.0f, 6.0f});
  EXPECT_FLOAT_EQ(5.0f, item->m_pPhantom->getTransform().getTranslation().m_x);
  ASSERT_TRUE(item->Touch(player, 0, NoPoint()));
  ASSERT_EQ(static_cast<TULM::Modules::Sentient*>(player), item->GetOwner());
  EXPECT_FALSE(InWorld(item->m_pPhantom)) << "owned";
  player->SetActiveItem(nullptr);
  const ZwV3d at{1.0f, 0.0f, 2.0f};
  item->Drop(&at, false, 0.0f, 0.0f);
  ASSERT_TRUE(InWorld(item->m_pPhantom)) << "no body: straight onto the ground";
  EXPECT_FLOAT_EQ(1.0f, item->m_pPhantom->getTransform().getTranslation().m_x);
}

// With a body in its physics resource, a dropped item falls, is not offered
// to the player who dropped it while it falls, and settles on the ground:
// the body leaves the world and the phantom comes back.
TEST_F(ItemEntity, ADroppedBodyFallsAndSettles) {
  DispatchGround();
  Player* player = MakePlayer({10.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(nullptr, player);
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(kItemBodyNames[i]);
    const guid128_t resource = DispatchBody(kItemBodyNames[i], i);
    auto item = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); }, {resource});
    ASSERT_NE(nullptr, item->m_pBodyTemplate);
    ASSERT_TRUE(item->Touch(player, 0, NoPoint()));
    player->SetActiveItem(nullptr);
    const ZwV3d at{0.0f, 0.5f, 0.0f};
    item->Drop(&at, false, 0.0f, 0.0f);
    ASSERT_NE(nullptr, item->m_pRigidBody);
    EXPECT_NE(0, item->m_itemFlags & Item::kFlagFalling);
    EXPECT_NE(0, item->m_itemFlags & Item::kFlagBodyInWorld);
    EXPECT_NE(nullptr, item->m_pRigidBody->getWorld());
    EXPECT_FALSE(InWorld(item->m_pPhantom)) << "out while falling";
    EXPECT_NEAR(kClampHeight, item->m_dropClampHeight, 1e-4f);
    int ticks = 0;
    for (; ticks < 900 && (item->m_itemFlags & Item::kFlagFalling) != 0; ++ticks) {
      world->stepDeltaTime(kGameFrame);
      Item::ItemTick(*item);
      if (ticks == 5) {
        EXPECT_TRUE(item->Touch(player, 0, NoPoint()));
        EXPECT_EQ(nullptr, item->GetOwner()) << "not offered while it falls";
      }
    }
    ASSERT_EQ(0, item->m_itemFlags & Item::kFlagFalling) << "settled";
    EXPECT_GT(ticks, 5);
    EXPECT_EQ(0, item->m_itemFlags & (Item::kFlagBodyInWorld | Item::kFlagJustDropped));
    EXPECT_EQ(nullptr, item->m_pRigidBody->getWorld());
    EXPECT_TRUE(InWorld(item->m_pPhantom));
    EXPECT_NEAR(0.15f, item->GetPosition().y, 0.06f) << "lying on the ground";
    EXPECT_TRUE(item->Touch(player, 0, NoPoint()));
    EXPECT_EQ(static_cast<TULM::Modules::Sentient*>(player), item->GetOwner()) << "offered again";
    player->SetActiveItem(nullptr);
  }
}

// A body that falls through the world is held at the ground found when it
// was dropped; picked up while it falls, the body leaves the world. Dropped
// without a place, it starts a step in front of its owner at speed 1.0
// whatever horizontal speed is asked.
TEST_F(ItemEntity, AFallingBodyIsHeldAtTheGroundAndLeavesWhenPickedUp) {
  DispatchGround();
  Player* player = MakePlayer({10.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(nullptr, player);
  const guid128_t resource = DispatchBody(kItemBodyNames[0], 0);
  auto item = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); }, {resource});
  ASSERT_TRUE(item->Touch(player, 0, NoPoint()));
  player->SetActiveItem(nullptr);
  const ZwV3d at{0.0f, 2.0f, 0.0f};
  item->Drop(&at, false, 0.0f, 0.0f);
  ASSERT_NE(nullptr, item->m_pRigidBody);
  item->m_pRigidBody->setPosition(hkVector4(0.0f, -3.0f, 0.0f));
  item->m_pRigidBody->setLinearVelocity(hkVector4(0.0f, -4.0f, 0.0f));
  Item::ItemTick(*item);
  EXPECT_NEAR(kClampHeight, item->m_pRigidBody->getPosition().m_y, 1e-5f);
  EXPECT_NEAR(kClampHeight, item->GetPosition().y, 1e-5f);
  hkVector4 v;
  item->m_pRigidBody->getLinearVelocity(v);
  EXPECT_FLOAT_EQ(0.0f, v.m_y);

  item->Pickup(player);
  EXPECT_EQ(nullptr, item->m_pRigidBody->getWorld());
  EXPECT_EQ(0, item->m_itemFlags & (Item::kFlagFalling | Item::kFlagJustDropped | Item::kFlagBodyInWorld));
  EXPECT_FALSE(InWorld(item->m_pPhantom));

  item->Drop(nullptr, false, 7.0f, 0.0f);
  ASSERT_NE(nullptr, item->m_pRigidBody->getWorld()) << "the same body goes back";
  const ZwV3d owner = player->GetPosition();
  const ZwV3d ahead = player->GetMatrix()->at;
  const hkVector4 start = item->m_pRigidBody->getPosition();
  EXPECT_NEAR(owner.x + ahead.x, start.m_x, 1e-4f);
  EXPECT_NEAR(owner.y + 1.0f, start.m_y, 1e-4f);
  EXPECT_NEAR(owner.z + ahead.z, start.m_z, 1e-4f);
  item->m_pRigidBody->getLinearVelocity(v);
  EXPECT_NEAR(1.0f, std::sqrt(v.m_x * v.m_x + v.m_z * v.m_z), 1e-4f) << "speed 1.0, not the 7.0 asked";
}

// The game's registry runs the item tick on its items: a dropped item's
// entity follows its body down and lies where the body settles, on the
// ground below a drop from hand height, not hung in the air. Let go at a
// point (a prop's reward) it lies below that point; thrown out from it, it
// lands near it.
TEST_F(ItemEntity, TheRegistrysTickTakesADroppedItemDownWithItsBody) {
  using S = TULM::Modules::QuillmoorBaseServices;
  DispatchGround();
  const guid128_t resource = DispatchBody(kItemBodyNames[0], 8);
  const S::UpdateFunctions installed = S::Functions();
  services.reset();
  auto registry = std::make_unique<S>();
  struct Case {
    const char* name;
    ZwV3d at;
    bool thrown;
    float horizontalSpeed, upwardSpeed;
  };
  const Case cases[] = {
      {"let go at a point", {5.0f, 1.3f, -2.0f}, false, 1.0f, 0.0f},
      {"thrown out from a point", {-4.0f, 1.0f, 6.0f}, true, 4.0f, 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); }, {resource});
    item->Drop(&c.at, c.thrown, c.horizontalSpeed, c.upwardSpeed);
    ASSERT_NE(nullptr, item->m_pRigidBody);
    int ticks = 0;
    for (; ticks < 300 && (item->m_itemFlags & Item::kFlagFalling) != 0; ++ticks) {
      world->stepDeltaTime(kGameFrame);
      PXD::SendMsg(PXD::iMsgRunningTick);
      if (ticks == 3) {
        const hkVector4 body = item->m_pRigidBody->getPosition();
        EXPECT_NEAR(body.m_y, item->GetPosition().y, 1e-5f) << "the entity follows its body";
        EXPECT_LT(body.m_y, c.at.y + (c.thrown ? 2.0f : 0.0f));
      }
    }
    ASSERT_EQ(0, item->m_itemFlags & Item::kFlagFalling) << "settled";
    EXPECT_LT(ticks, 150) << "within five seconds";
    EXPECT_EQ(nullptr, item->m_pRigidBody->getWorld());
    EXPECT_TRUE(InWorld(item->m_pPhantom));
    const ZwV3d lies = item->GetPosition();
    EXPECT_NEAR(kClampHeight, lies.y, 0.06f) << "on the ground";
    const float dx = lies.x - c.at.x, dz = lies.z - c.at.z;
    const float off = std::sqrt(dx * dx + dz * dz);
    EXPECT_LT(off, c.thrown ? 4.0f : 0.05f) << "below or near the point";
    EXPECT_GE(off, c.thrown ? 0.2f : 0.0f) << "thrown out";
  }
  registry.reset();
  S::Functions() = installed;
}

// A falling item ticks on when the world changes under it: its body taken
// out of the world, the ground's stream gone (it is held at the ground it
// was dropped over), the physics world closed. Each then lies where it is.
TEST_F(ItemEntity, AFallingItemOutlivesItsBodysWorld) {
  DispatchGround();
  const guid128_t resource = DispatchBody(kItemBodyNames[0], 9);
  std::unique_ptr<Item> items[2];
  for (int i = 0; i < 2; ++i) {
    items[i] = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); }, {resource});
    const ZwV3d at{3.0f * static_cast<float>(i), 1.5f, 0.0f};
    items[i]->Drop(&at, false, 0.0f, 0.0f);
    ASSERT_NE(nullptr, items[i]->m_pRigidBody);
  }
  const auto tick = [&](int n) {
    for (int t = 0; t < n; ++t) {
      if (world != nullptr) world->stepDeltaTime(kGameFrame);
      for (auto& item : items) Item::ItemTick(*item);
    }
  };
  const auto falling = [](const Item& item) { return (item.m_itemFlags & Item::kFlagFalling) != 0; };
  tick(4);
  ASSERT_TRUE(falling(*items[0]) && falling(*items[1]));

  world->removeEntity(items[0]->m_pRigidBody);
  const float taken = items[0]->m_pRigidBody->getPosition().m_y;
  UnloadStream();
  tick(60);
  EXPECT_FALSE(falling(*items[0]));
  EXPECT_NEAR(taken, items[0]->GetPosition().y, 1e-5f) << "where its body was taken out";
  EXPECT_FALSE(falling(*items[1]));
  EXPECT_NEAR(kClampHeight, items[1]->GetPosition().y, 1e-3f) << "held at the ground it was dropped over";

  // Dropped again (its body kept), then the world closes while it falls.
  const ZwV3d again{3.0f, 1.5f, 0.0f};
  items[1]->Drop(&again, false, 0.0f, 0.0f);
  ASSERT_TRUE(falling(*items[1]));
  Close();
  tick(3);
  EXPECT_FALSE(falling(*items[1]));
  EXPECT_EQ(0, items[1]->m_itemFlags & Item::kFlagBodyInWorld);
  EXPECT_EQ(nullptr, items[1]->m_pRigidBody->getWorld());
  for (auto& item : items) item.reset();
}

// The item's physics resource comes with another stream, which unloads
// while the item lives on (carried away, or placed in a stream that stays):
// dropped for the first time after that, it still falls as its body and
// settles on the ground; nothing of the gone resource is read.
TEST_F(ItemEntity, AnItemDroppedAfterItsPhysicsResourcesStreamUnloadedStillFallsAsItsBody) {
  constexpr std::uint32_t kResourceStream = 2;
  DispatchGround();
  const guid128_t resource = DispatchBody(kItemBodyNames[1], 10, kResourceStream);
  auto item = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); }, {resource});
  ASSERT_NE(nullptr, item->m_pBodyTemplate);
  UnloadStream(kResourceStream);
  ASSERT_EQ(nullptr, PXD::CResourceManager::FindResourceById(&resource)) << "its resource is gone";
  const ZwV3d at{1.0f, 1.2f, -1.0f};
  item->Drop(&at, false, 0.0f, 0.0f);
  ASSERT_NE(nullptr, item->m_pRigidBody);
  EXPECT_NE(nullptr, item->m_pRigidBody->getWorld());
  int ticks = 0;
  for (; ticks < 300 && (item->m_itemFlags & Item::kFlagFalling) != 0; ++ticks) {
    world->stepDeltaTime(kGameFrame);
    Item::ItemTick(*item);
  }
  ASSERT_EQ(0, item->m_itemFlags & Item::kFlagFalling) << "settled";
  EXPECT_NEAR(kClampHeight, item->GetPosition().y, 0.06f) << "lying on the ground";
  EXPECT_NEAR(at.x, item->GetPosition().x, 0.05f);
  EXPECT_TRUE(InWorld(item->m_pPhantom));
}

// Dropped items go into a ring of 15: a sixteenth pushes the oldest out to
// fade; items picked up or destroyed leave it; an occupant left at the
// tail is pushed out without being counted twice.
TEST_F(ItemEntity, TheRingOfDroppedItems) {
  using Queue = TULM::Modules::ItemManager::ItemQueue;
  Queue& q = TULM::Modules::ItemManager::iQueue;
  const auto held = [&] {
    int n = 0;
    for (Item* item : q.buffer) n += item != nullptr ? 1 : 0;
    return n;
  };
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < 17; ++i) items.push_back(MakeItem());
  for (int i = 0; i < 15; ++i) items[i]->Drop(nullptr, false, 0.0f, 0.0f);
  EXPECT_EQ(15, q.count);
  EXPECT_NE(0, items[0]->m_itemFlags & Item::kFlagDropped);
  items[15]->Drop(nullptr, false, 0.0f, 0.0f);
  EXPECT_EQ(15, q.count);
  EXPECT_EQ(0, items[0]->m_itemFlags & Item::kFlagDropped) << "the oldest is pushed out";
  EXPECT_EQ(&Item::FadeOutDeletionPolicyCallbackFn, items[0]->m_pDeletionPolicyFn);
  EXPECT_EQ(&Item::GlobalItemDeletionPolicyCallbackFn, items[1]->m_pDeletionPolicyFn);
  EXPECT_EQ(1, q.head);

  // Picked up and destroyed items leave; the head moves on past the gap.
  items[1]->Pickup(nullptr);
  EXPECT_EQ(0, items[1]->m_itemFlags & Item::kFlagDropped);
  EXPECT_EQ(14, q.count);
  EXPECT_EQ(2, q.head);
  items[5].reset();
  EXPECT_EQ(13, q.count);
  EXPECT_EQ(held(), q.count);

  // The tail (slot 1) is free; then it reaches slot 2, still held by the
  // item dropped third: that one is pushed out and the count stays true.
  items[16]->Drop(nullptr, false, 0.0f, 0.0f);
  EXPECT_EQ(14, q.count);
  items[1]->Drop(nullptr, false, 0.0f, 0.0f);
  EXPECT_EQ(held(), q.count);
  EXPECT_LE(q.count, Queue::kNumSlots);
  EXPECT_EQ(&Item::FadeOutDeletionPolicyCallbackFn, items[2]->m_pDeletionPolicyFn);

  q.Remove(-1);
  q.Remove(Queue::kNumSlots);
  q.Remove(static_cast<Item*>(nullptr));
  EXPECT_EQ(held(), q.count) << "out-of-range and null removes are ignored";

  // An item dropped twice holds one slot, so its end leaves none behind.
  items[16]->Drop(nullptr, false, 0.0f, 0.0f);
  int slots = 0;
  for (Item* item : q.buffer) slots += item == items[16].get() ? 1 : 0;
  EXPECT_EQ(1, slots);
  EXPECT_EQ(held(), q.count);
  Item* const twice = items[16].get();
  items[16].reset();
  for (Item* item : q.buffer) EXPECT_NE(item, twice);
  EXPECT_EQ(held(), q.count);

  q.FreeItemQueue();
  EXPECT_EQ(0, q.count);
  EXPECT_EQ(0, held());
  EXPECT_EQ(0, items[3]->m_itemFlags & Item::kFlagDropped);
  EXPECT_EQ(&Item::FadeOutDeletionPolicyCallbackFn, items[3]->m_pDeletionPolicyFn);
}

// Items tick in category 11 from their attributes on, guns in 13; a
// destroyed item leaves its category.
TEST_F(ItemEntity, ItemsAndGunsTickInTheirCategories) {
  using S = TULM::Modules::QuillmoorBaseServices;
  const auto members = [this](unsigned int c) {
    services->GetService(c)->FlushPendingRemoves();
    return services->GetService(c)->GetSize();
  };
  const std::uint32_t items = members(S::kItems), guns = members(S::kGuns);
  auto item = MakeItem();
  EXPECT_EQ(items + 1, members(S::kItems));
  W::ChunkedPacketWriter w("Gun");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 4, 1});
  w.Section("Gun");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto gun = std::make_unique<TULM::Modules::Gun>(packet);
  gun->HandleAttributes(packet);
  EXPECT_EQ(guns + 1, members(S::kGuns));
  EXPECT_EQ(items + 1, members(S::kItems)) << "a gun ticks only as a gun";
  gun.reset();
  item.reset();
  EXPECT_EQ(guns, members(S::kGuns));
  EXPECT_EQ(items, members(S::kItems));
}

// A breakable melee weapon the player holds breaks once its hit points are
// used up: it leaves his hands and his inventory and is deleted. Without
// the breakable flag, with hit points left, or not the active item, it
// stays.
TEST_F(ItemEntity, ABrokenMeleeWeaponLeavesThePlayer) {
  Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  const auto bat = [this](bool breakable, float points) {
    return MakeItem([&](W::ChunkedPacketWriter& w) {
      w.Word(2, Byte(Item::kCategoryMelee));
      w.Word(3, Byte(7));
      w.Word(9, 0);
      w.Word(11, breakable ? 1 : 0);
      w.Float(17, points);
    });
  };
  const struct {
    bool breakable;
    float points;
    bool active;
  } kept[] = {{false, 10.0f, true}, {true, 10.0f, true}, {true, 0.0f, false}};
  for (const auto& c : kept) {
    auto item = bat(c.breakable, c.points);
    item->SetOwner(player);
    player->SetActiveItem(c.active ? item.get() : nullptr);
    item->MeleeKill();
    EXPECT_EQ(c.active ? item.get() : nullptr, player->m_pActiveItem.Get()) << c.breakable << " " << c.points;
    player->SetActiveItem(nullptr);
    item->SetOwner(nullptr);
  }

  std::unique_ptr<Item> made = bat(true, 5.0f);
  Item* broken = made.release();
  ASSERT_TRUE(broken->Touch(player, 0, NoPoint()));
  ASSERT_EQ(static_cast<TULM::Modules::Sentient*>(player), broken->GetOwner());
  player->GetInventoryManager().AddItemToInventory(broken);
  player->SetActiveItem(broken);
  EXPECT_EQ(broken, player->GetInventoryManager().GetItemInSlot(TULM::Modules::InventoryManager::kSlotMelee));
  broken->ReduceHitPoints(5.0f);
  SafePtr<Item> watch(broken);
  broken->MeleeKill();
  EXPECT_EQ(nullptr, player->m_pActiveItem.Get());
  EXPECT_EQ(nullptr, player->m_pDesiredItem.Get());
  EXPECT_EQ(nullptr, player->GetInventoryManager().GetItemInSlot(TULM::Modules::InventoryManager::kSlotMelee));
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(nullptr, watch.Get()) << "deleted";
}

// The item manager's class handler: the three item classes and no others;
// a skipped entry makes nothing; a placed gun is made with its statistics
// and initialised at once (no stream), with the global items' deletion
// policy; a global-item id without a packet leaves the placed packet to
// build from.
TEST_F(ItemEntity, TheItemManagerMakesPlacedItems) {
  using TULM::Modules::ItemManager;
  for (const char* name : {"Item", "Gun", "ThrowableItem"})
    EXPECT_TRUE(ItemManager::HandledByItemManager(TULM::Common::HashString_SDBM(name))) << name;
  EXPECT_FALSE(ItemManager::HandledByItemManager(TULM::Common::HashString_SDBM("SellItem")));
  EXPECT_FALSE(ItemManager::HandledByItemManager(0));

  W::ChunkedPacketWriter w("Gun");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 3, 1});
  w.Section("Item");
  w.Text(0, "revolver");
  w.Word(3, Byte(22));
  w.Guid(26, guid128_t(0x17E30000u, 0, 9, 9));  // no packet under it
  w.Section("Gun");
  w.Word(5, 6);
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  const std::uint32_t gunClass = TULM::Common::HashString_SDBM("Gun");
  EXPECT_FALSE(ItemManager::HandleAttributes(gunClass, guid128_t(0, 0, 0, 1), 0, packet, 1)) << "skipped";
  EXPECT_EQ(nullptr, ItemManager::CreateItem(0, guid128_t(0, 0, 0, 1), 0, packet));
  EXPECT_EQ(nullptr, ItemManager::CreateItem(TULM::Common::HashString_SDBM("SellItem"), guid128_t(0, 0, 0, 1), 0, packet));

  std::unique_ptr<Item> item(ItemManager::CreateItem(gunClass, guid128_t(0, 0, 0, 1), 0, packet));
  ASSERT_NE(nullptr, item);
  auto* gun = TULM::Framework::_QueryInterface<TULM::Modules::Gun>(item.get(), TULM::Modules::Gun::kClassId);
  ASSERT_NE(nullptr, gun);
  EXPECT_EQ("revolver", std::string(item->m_name.c_str())) << "the placed packet";
  EXPECT_EQ(22, item->m_itemType);
  EXPECT_EQ(6u, gun->m_AmmoClipSize);
  EXPECT_TRUE(InWorld(item->m_pPhantom)) << "initialised at once";
  EXPECT_FLOAT_EQ(3.0f, item->m_pPhantom->getTransform().getTranslation().m_z);
  EXPECT_EQ(&Item::GlobalItemDeletionPolicyCallbackFn, item->m_pDeletionPolicyFn);
}

// The owner is held weakly: an owner destroyed while it holds the item
// leaves an item nobody holds (it can no longer be dropped, and is free to
// be picked up again).
TEST_F(ItemEntity, AnOwnerDestroyedFirstLeavesTheItemUnowned) {
  Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  auto item = MakeItem();
  item->SetOwner(player);
  EXPECT_EQ(static_cast<TULM::Modules::Sentient*>(player), item->GetOwner());
  EXPECT_TRUE(item->CanDrop());
  EXPECT_FALSE(item->CanPickup());
  item->m_itemFlags = static_cast<std::uint16_t>(item->m_itemFlags & ~Item::kFlagCanDrop);
  EXPECT_FALSE(item->CanDrop()) << "held, but not droppable";
  item->m_itemFlags = static_cast<std::uint16_t>(item->m_itemFlags | Item::kFlagCanDrop);
  Destroy(player);
  EXPECT_EQ(nullptr, item->GetOwner());
  EXPECT_FALSE(item->CanDrop());
  EXPECT_TRUE(item->CanPickup());
  item->Use(0);  // nothing at this level, and no owner to reach
}

// The interest point: one per item, on the item, radius 3, interest 30,
// looked at for 0.5 to 1.5 s; it leaves the manager when unregistered or
// when the item goes, and a manager that goes first leaves nothing behind.
TEST_F(ItemEntity, TheInterestPointIsTheItemsWhileRegistered) {
  auto item = MakeItem();
  item->RegisterInterestPoint();
  EXPECT_EQ(nullptr, item->m_interestPoint.Get()) << "no manager: nothing";
  {
    TULM::Modules::InterestPointManager points;
    const std::size_t before = points.m_interestPoints.size();  // its random points
    item->RegisterInterestPoint();
    const TULM::Modules::InterestPoint* point = item->m_interestPoint.Get();
    ASSERT_NE(nullptr, point);
    EXPECT_EQ(item.get(), point->m_pAttachedEntity.Get());
    EXPECT_FLOAT_EQ(3.0f, point->m_radius);
    EXPECT_FLOAT_EQ(30.0f, point->m_interestFactor);
    EXPECT_FLOAT_EQ(0.5f, point->m_minTime);
    EXPECT_FLOAT_EQ(1.5f, point->m_maxTime);
    item->RegisterInterestPoint();
    EXPECT_EQ(point, item->m_interestPoint.Get()) << "registered once";
    EXPECT_EQ(before + 1, points.m_interestPoints.size());
    item->UnregisterInterestPoint();
    EXPECT_EQ(nullptr, item->m_interestPoint.Get());
    EXPECT_EQ(before, points.m_interestPoints.size());

    auto other = MakeItem();
    other->RegisterInterestPoint();
    ASSERT_EQ(before + 1, points.m_interestPoints.size());
    other.reset();
    EXPECT_EQ(before, points.m_interestPoints.size()) << "the item's end unregisters it";
    item->RegisterInterestPoint();
  }
  EXPECT_EQ(nullptr, item->m_interestPoint.Get()) << "gone with its manager";
  item->UnregisterInterestPoint();
}

// The model is hidden once (a hidden model is not hidden twice) and shown
// again when the item is dropped.
TEST_F(ItemEntity, HidingTheModelHidesItOnce) {
  Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  auto item = MakeItem();
  item->SetOwner(player);
  item->HideItemModel();
  item->HideItemModel();
  EXPECT_EQ(1, item->GetHideCount());
  item->Drop(nullptr, false, 0.0f, 0.0f);
  EXPECT_EQ(0, item->GetHideCount());
}

// The pickup and ammunition sounds play by their ids; a clear id plays
// nothing.
TEST_F(ItemEntity, PickupAndAmmoSoundsPlayTheirIds) {
  const guid128_t pickup(0x50D1, 1, 2, 3), ammo(0x50D2, 1, 2, 4);
  auto item = MakeItem([&](W::ChunkedPacketWriter& w) { w.Guid(24, pickup).Guid(25, ammo); });
  auto silent = MakeItem();
  TULM::Audio::AudioRecording::Clear();
  silent->PlayPickupItemSound();
  silent->PlayPickupAmmoSound();
  EXPECT_EQ(0u, TULM::Audio::AudioRecording::Count());
  item->PlayPickupItemSound();
  item->PlayPickupAmmoSound();
  ASSERT_EQ(2u, TULM::Audio::AudioRecording::Count());
  EXPECT_EQ(TULM::Audio::AudioOp::SoundPlay, TULM::Audio::AudioRecording::At(0).op);
  EXPECT_EQ(TULM::Audio::AudioOp::SoundPlay, TULM::Audio::AudioRecording::At(1).op);
  EXPECT_EQ(0x50D1u, TULM::Audio::AudioRecording::At(0).id) << "the pickup sound first";
  EXPECT_EQ(0x50D2u, TULM::Audio::AudioRecording::At(1).id);
  TULM::Audio::AudioRecording::Clear();
}

// Speeds of NaN or infinity asked of a drop never reach the physics: the
// body falls from rest.
TEST_F(ItemEntity, ADropAtSpeedsOfNoNumberFallsFromRest) {
  DispatchGround();
  Player* player = MakePlayer({10.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(nullptr, player);
  const guid128_t resource = DispatchBody(kItemBodyNames[0], 7);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const bool random : {false, true}) {
    SCOPED_TRACE(random);
    auto item = MakeItem([](W::ChunkedPacketWriter& w) { w.Word(9, 0); }, {resource});
    item->SetOwner(player);
    const ZwV3d at{0.0f, 0.5f, 0.0f};
    item->Drop(&at, random, inf, nan);
    ASSERT_NE(nullptr, item->m_pRigidBody);
    hkVector4 v;
    item->m_pRigidBody->getLinearVelocity(v);
    EXPECT_EQ(0.0f, v.m_x);
    EXPECT_EQ(0.0f, v.m_y);
    EXPECT_EQ(0.0f, v.m_z);
  }
}

// A stowed item destroyed while held leaves its owner's item list.
TEST_F(ItemEntity, AHeldItemDestroyedLeavesItsOwnersList) {
  Player* player = MakePlayer();
  ASSERT_NE(nullptr, player);
  auto item = MakeItem();
  ASSERT_TRUE(player->m_inventory.AddItem(item.get()));
  item->SetOwner(player);
  const int held = player->m_inventory.GetCount();
  item.reset();
  EXPECT_EQ(held - 1, player->m_inventory.GetCount());
}

// A for-sale sign's metamodel, written from its description: the visual
// state variable picks between the sold and the for-sale states, both of
// the items' state class. The item's visual state moves the model's state;
// a value no state names leaves the model in none; an item without a model
// ignores it.
TEST_F(ItemEntity, TheVisualStatePicksTheStateOfTheItemsModel) {
  namespace FW = TULM::Framework;
  using TULM::Modules::ItemMetaModelState;
  using TULM::Modules::ItemMetaModelStateEnum;
  W::MetaModelContents contents;
  std::string error;
  ASSERT_TRUE(W::ParseMetaModelDescription("variable \"ItemMetaModelState\" u32\n"
                                           "state \"sold\" \"ItemMetaModelState\"\n"
                                           "  when \"ItemMetaModelState\" eq 0\n"
                                           "end\n"
                                           "state \"for_sale\" \"ItemMetaModelState\"\n"
                                           "  when \"ItemMetaModelState\" eq 1\n"
                                           "end\n",
                                           &contents, &error))
      << error;
  ASSERT_EQ(contents.variables.size(), 1u);
  std::vector<std::uint64_t> block;
  FW::MM_MetaModel* mm = qmtest::WrittenMetaModel(contents, block);
  ASSERT_NE(mm, nullptr);
  auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  FW::MetaModelMgr models(heap, heap);
  models.RegisterStateFactory(ItemMetaModelState::CLASS_ID(), &ItemMetaModelState::Factory);

  auto bare = MakeItem();
  bare->SetVisualState(static_cast<ItemMetaModelStateEnum>(1));
  EXPECT_EQ(bare->GetMetaModelInstance(), nullptr);

  auto sign = MakeItem();
  qmtest::EntityClient client(sign.get());
  FW::MetaModelInstance instance(client, mm, nullptr);
  ASSERT_EQ(instance.GetNumStates(), 2u);
  ASSERT_NE(instance.GetState(1), nullptr) << "the items' state class has its factory";
  sign->m_pMetaModelInstance = &instance;
  const struct {
    std::uint32_t value;
    int state;  // -1: none
  } steps[] = {{1, 1}, {0, 0}, {7, -1}, {1, 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.value);
    sign->SetVisualState(static_cast<ItemMetaModelStateEnum>(step.value));
    instance.Update(nullptr);
    EXPECT_EQ(instance.GetCurrentState(),
              step.state < 0 ? nullptr : instance.GetState(static_cast<std::uint32_t>(step.state)));
  }
  sign->m_pMetaModelInstance = nullptr;
}

}  // namespace
