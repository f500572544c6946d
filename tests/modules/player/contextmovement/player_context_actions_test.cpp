// The phone, plant and safehouse-purchase machines: a drawn weapon put away
// and drawn again around a call, the voice stream's status, the receiver in
// the hand, the ride's selection; a bomb planted at a spot with a pistol
// drawn and a free plant; a purchase accepted, declined and unaffordable.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "../player_test_support.h"
#include "framework/core/message_test_support.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/hud/popup_window.h"
#include "modules/item/item.h"
#include "modules/item/throwable_item.h"
#include "modules/player/contextmovement/player_phone_sm.h"
#include "modules/player/contextmovement/player_plant_sm.h"
#include "modules/player/contextmovement/player_shopping_sm.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/safehouses/safe_house.h"
#include "modules/scoring/money_ledger.h"
#include "support/channel_reports.h"

namespace playertest {
namespace {

namespace M = TULM::Modules;
using M::PlayerPhoneSM;
using M::PlayerPlantSM;
using M::PlayerShoppingSM;
using TULM::StateMachineSys::StateMachineManager;

// Tests set this behaviour bit by hand to say that the active item is out. The phone and plant
// machines react to it, so it must be set before a machine is made or asked.
constexpr int kBehaviorDrawn = 9;

// The machines made here sit in no tree: a test sends state messages and asks for transitions
// itself, in the order the state table would, and plays the part of neighbouring machines by
// changing the player directly. A step left out or swapped therefore changes what the next
// question answers.
class ContextActions : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so the failure has
    // to be asked for here before a player is made in a half-built world.
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    // The entities go while the world they were made in still stands. Machines are locals of the
    // test bodies, so they are already destroyed by now and can still reach their booth, spot or
    // items when they end.
    entities.clear();
    PlayerWorld::TearDown();
  }
  // Asks the manager for the machine by the class's own id, which is what makes the unchecked cast
  // to SM hold. The player is passed as the animated object, and the caller owns the result. A
  // null result passes through, so tests assert on it before use.
  template <typename SM>
  std::unique_ptr<SM> Machine(const char* table) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = player;
    return std::unique_ptr<SM>(static_cast<SM*>(smManager->CreateStateMachine(
        SM::kStateMachineID, StateMachineManager::GetStateTableIDFromName(table), &params)));
  }
  // Builds an object from a packet that holds nothing but an identity matrix, so it starts
  // unrotated at the origin. The fixture keeps ownership; the returned pointer is good until
  // TearDown.
  template <typename T>
  T* Make(const char* className) {
    W::ChunkedPacketWriter w(className);
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    T* e = nullptr;
    // A plain Entity is built with a link priority as second argument, the other types with the
    // packet alone. The branch not chosen is discarded at compile time, so T needs only the
    // constructor its own branch uses.
    if constexpr (std::is_same_v<T, TULM::Framework::Entity>)
      e = new T(Bind(w.Finish()), TULM::Framework::Entity::kDefaultLinkPriority);
    else
      e = new T(Bind(w.Finish()));
    entities.emplace_back(e);
    return e;
  }
  // Puts a new item in the player's inventory but neither makes it active nor assigns it to a
  // slot; tests do that themselves where it matters. AddItem is checked with EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  M::Item* GiveItem(std::uint8_t type, bool throwable) {
    M::Item* item = Make<M::Item>("Item");
    item->m_itemType = type;
    if (throwable) item->m_itemFlags |= M::Item::kFlagThrowable;
    item->SetOwner(player);
    EXPECT_TRUE(player->m_inventory.AddItem(item));
    return item;
  }
  // Asks one numbered transition test. The numbers belong to the machine: 15 is the holster test
  // for the phone, the item switch for the plant and the player's death for shopping. Asking can
  // change state, as a second identical question may get another answer, so the count and order of
  // calls matter.
  static bool Test(TULM::StateMachineSys::StateMachine& sm, std::uint32_t id) {
    return sm.CheckTransition(0, kStepSeconds, id, nullptr);
  }
  // Delivers one numbered state message without parameters, as if the table had reached that
  // state. Like the transition ids, the numbers mean something only together with the machine's
  // class.
  static void Send(TULM::StateMachineSys::StateMachine& sm, std::uint32_t id) {
    sm.HandleStateMessage(0, kStepSeconds, 0, id, nullptr);
  }

  Player* player = nullptr;
  // Objects of different classes share this list and are deleted through Base, so whatever Make
  // builds has to derive from it.
  std::vector<std::unique_ptr<TULM::Framework::Base>> entities;
};

// Both rounds use the same player, so the second also depends on the first having put everything
// back. With nothing drawn the holster and draw tests must both say no.
TEST_F(ContextActions, ThePhonePutsADrawnWeaponAwayAndDrawsItAgainAfterwards) {
  for (const bool drawn : {true, false}) {
    SCOPED_TRACE(drawn ? "weapon drawn" : "nothing drawn");
    M::Item* pistol = GiveItem(2, false);
    player->m_pActiveItem = pistol;
    player->SetBehaviorFlag(kBehaviorDrawn, drawn);
    // Read before the machine exists: making it clears the kUpperBodyBehaviors bits, and
    // destroying it must bring back exactly this value.
    const std::uint32_t upper = player->m_UpperBodyInfo.m_EnabledBehaviors;
    auto phone = Machine<PlayerPhoneSM>(PlayerPhoneSM::kTableName);
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(player->TestPlayerFlag(PlayerPhoneSM::kPlayerFlagPhoneCall));
    EXPECT_EQ(player->m_UpperBodyInfo.m_EnabledBehaviors & PlayerPhoneSM::kUpperBodyBehaviors, 0u);
    EXPECT_EQ(player->m_playerSettings.m_safehouseSelection, -1);
    // The holster question comes first because its outcome is remembered in m_bAutoHidWeapon. Only
    // a weapon the call itself put away is drawn again, and only one time.
    EXPECT_EQ(Test(*phone, 15), drawn) << "holster";
    EXPECT_EQ(phone->m_bAutoHidWeapon, drawn);
    EXPECT_EQ(Test(*phone, 17), drawn) << "draw again";
    EXPECT_FALSE(Test(*phone, 17)) << "once";
    // The end of the machine, not a message, clears the call flag and restores the upper-body
    // bits, so a call that is cut off leaves nothing behind either.
    phone.reset();
    EXPECT_FALSE(player->TestPlayerFlag(PlayerPhoneSM::kPlayerFlagPhoneCall));
    EXPECT_EQ(player->m_UpperBodyInfo.m_EnabledBehaviors, upper);
    player->m_pActiveItem = nullptr;
  }
}

TEST_F(ContextActions, ThePhoneHangsUpWhenTheMessageEndsAndKeepsTheStreamWhileItPlays) {
  M::CSAPhone* booth = Make<M::CSAPhone>("CSAPhone");
  player->m_ActionableInfo.SetActionableCSAPhone(booth);
  auto phone = Machine<PlayerPhoneSM>(PlayerPhoneSM::kTableName);
  ASSERT_NE(phone, nullptr);
  // Message 39 takes the booth from the player's actionable info, so the booth has to be set there
  // beforehand.
  Send(*phone, 39);
  EXPECT_EQ(phone->m_pCSAPhone.Get(), booth);
  EXPECT_FALSE(Test(*phone, 16));
  struct Case {
    std::int32_t status;
    bool finished;
    std::uint32_t stream;
  };
  // Statuses 0, 3 and 4 end the message and drop the stream handle; 1, 2, 5 and 9 keep handle 7.
  // The order mixes them on purpose for the check: after 4 has set finished and zeroed the handle,
  // 5 must turn both back to false and 7.
  for (const Case& c : {Case{1, false, 7}, Case{4, true, 0}, Case{5, false, 7}, Case{9, false, 7}, Case{0, true, 0},
                        Case{2, false, 7}, Case{3, true, 0}}) {
    PlayerPhoneSM::StaticVoiceoverStatusCallback(7, c.status, phone.get());
    EXPECT_EQ(phone->m_bPhoneMessageFinished, c.finished) << "status " << c.status;
    EXPECT_EQ(phone->m_hAudioStream, c.stream) << "status " << c.status;
  }
  // The callback's last argument is the machine. With null there is nothing to update, and the
  // handle stays at the 0 that status 3 left, not 8.
  PlayerPhoneSM::StaticVoiceoverStatusCallback(8, 1, nullptr);
  EXPECT_EQ(phone->m_hAudioStream, 0u) << "no machine, no change";
  // Without a message and without safehouse teleports the call is over at once.
  Send(*phone, 47);
  EXPECT_TRUE(phone->m_bPhoneMessageFinished);
  EXPECT_TRUE(Test(*phone, 16));
}

TEST_F(ContextActions, AnsweringPlaysTheWaitingMessageAndHangingUpSendsItsFollowUp) {
  TULM::Modules::PhoneMessageManager messages;
  msgtest::ScopedMsg taken("phone_taken");
  // The log is declared before the listener that writes to it, so it outlives the listener when
  // the locals are destroyed in reverse order.
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(taken.id());
  W::ChunkedPacketWriter w("PhoneMessage");
  w.Section("PhoneMessage").Word(M::PhoneMessage::kType, M::PhoneMessage::kActive);
  w.Text(M::PhoneMessage::kOutputMessage, taken.name());
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto* message = static_cast<M::PhoneMessage*>(M::PhoneMessage::MakeNew(packet));
  ASSERT_NE(message, nullptr);
  entities.emplace_back(message);
  message->HandleAttributes(packet);
  // The message is placed in the manager's active slot by hand. This is where the phone looks for
  // a waiting message when it is answered.
  messages.m_activeMessage = message;
  M::CSAPhone* booth = Make<M::CSAPhone>("CSAPhone");
  player->m_ActionableInfo.SetActionableCSAPhone(booth);
  auto phone = Machine<PlayerPhoneSM>(PlayerPhoneSM::kTableName);
  ASSERT_NE(phone, nullptr);
  Send(*phone, 39);
  // Answering moves the message from the manager to the phone: the machine now refers to it and
  // the manager's slot is empty, so the same message is not waiting a second time.
  Send(*phone, 47);
  EXPECT_EQ(phone->m_pPhoneMessage.Get(), message);
  EXPECT_EQ(messages.m_activeMessage, nullptr) << "answered";
  // Its voice cannot start here: the message counts as over at once.
  EXPECT_TRUE(phone->m_bPhoneMessageFinished);
  // Hanging up sends the output message named in the packet. The log must hold one entry, no more,
  // since a repeated follow-up would trigger its listeners again.
  Send(*phone, 49);
  EXPECT_EQ(log.size(), 1u);
  // No voice started, so a handle is set by hand to give message 50 something to stop; the check
  // is that the handle returns to 0.
  phone->m_hAudioStream = 5;
  Send(*phone, 50);
  EXPECT_EQ(phone->m_hAudioStream, 0u) << "the stream stopped";
}

// Two rounds share one receiver. In the first, UsePhone is called twice, to pick up and to put
// back; in the second the machine is destroyed with the receiver still in the hand and has to put
// it back itself.
TEST_F(ContextActions, TheReceiverGoesToTheHandAndBackAndIsNotLeftThereWhenTheCallIsCut) {
  M::CSAPhone* booth = Make<M::CSAPhone>("CSAPhone");
  TULM::Framework::Entity* receiver = Make<TULM::Framework::Entity>("Entity");
  ZwMatrix hook = *receiver->GetMatrix();
  // The hook lies away from the origin, so the later check for x = 3 can tell a receiver returned
  // to its place from one merely unbound.
  hook.pos = ZwV3d{3.0f, 1.0f, 2.0f};
  receiver->SetMatrix(hook);
  booth->m_pReceiver = receiver;
  player->m_ActionableInfo.SetActionableCSAPhone(booth);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "hung up");
    auto phone = Machine<PlayerPhoneSM>(PlayerPhoneSM::kTableName);
    ASSERT_NE(phone, nullptr);
    Send(*phone, 39);
    // UsePhone is a toggle: the first call binds the receiver to the player and marks it picked up
    // on the booth, the next one detaches it.
    phone->UsePhone();
    EXPECT_TRUE(phone->m_bReceiverAttached);
    EXPECT_TRUE(booth->m_bReceiverPickedUp);
    EXPECT_EQ(receiver->GetBindParent(), player);
    if (!cut) {
      phone->UsePhone();
      EXPECT_FALSE(phone->m_bReceiverAttached);
    }
    phone.reset();
    EXPECT_FALSE(booth->m_bReceiverPickedUp);
    EXPECT_EQ(receiver->GetBindParent(), nullptr);
    EXPECT_FLOAT_EQ(receiver->GetMatrix()->pos.x, 3.0f);
  }
  // A selection with no safehouse behind it takes the player nowhere and is reset.
  auto phone = Machine<PlayerPhoneSM>(PlayerPhoneSM::kTableName);
  // Set after the machine is made, because making it resets the selection to -1 and would wipe the
  // 2.
  player->m_playerSettings.m_safehouseSelection = 2;
  phone.reset();
  EXPECT_EQ(player->m_playerSettings.m_safehouseSelection, -1);
  EXPECT_FALSE(player->TestPlayerFlag(PF::TeleportInProgress));
}

// Follows one full planting: remember the pistol, switch to the bomb, draw it, plant it, switch
// back and draw the pistol. The test makes the item and drawn-flag changes that other machines
// would make in between.
TEST_F(ContextActions, ABombPlantedWithAPistolDrawnGivesThePistolBackDrawn) {
  M::CSAPlant* spot = Make<M::CSAPlant>("CSAPlant");
  spot->m_PlantTimer = 12.0f;
  player->m_ActionableInfo.SetActionableCSAPlant(spot);
  M::Item* pistol = GiveItem(2, false);
  M::Item* bomb = GiveItem(PlayerPlantSM::kItemTypeBomb, true);
  player->GetInventoryManager().SetItemInSlot(PlayerPlantSM::kSlotBomb, bomb);
  player->m_pActiveItem = pistol;
  player->SetBehaviorFlag(kBehaviorDrawn, true);
  auto plant = Machine<PlayerPlantSM>(PlayerPlantSM::kTableName);
  ASSERT_NE(plant, nullptr);
  EXPECT_TRUE(player->TestPlayerFlag(PlayerPlantSM::kPlayerFlagPlanting));
  plant->SetPlantType(PlayerPlantSM::kPlantBomb);
  // Messages 41 and 43 come before the switch, while the pistol is still active and drawn; later
  // the bomb would be taken for the original item.
  Send(*plant, 41);
  Send(*plant, 43);
  EXPECT_EQ(plant->m_pOrigItem.Get(), pistol);
  EXPECT_EQ(plant->m_flags.mFlags, PlayerPlantSM::kFlagOrigDrawn | PlayerPlantSM::kFlagOrigRemembered);
  ASSERT_TRUE(Test(*plant, 15)) << "switch to the bomb";
  // A yes to test 15 only names the bomb as the desired item. The active item is still the pistol
  // until something carries the switch out.
  EXPECT_EQ(player->m_pDesiredItem.Get(), bomb);
  // The switch machine's work: the bomb active, not drawn yet.
  player->m_pActiveItem = bomb;
  player->SetBehaviorFlag(kBehaviorDrawn, false);
  EXPECT_FALSE(Test(*plant, 15));
  EXPECT_TRUE(Test(*plant, 16)) << "draw it";
  player->SetBehaviorFlag(kBehaviorDrawn, true);
  // s_lastPlant is static and shared by the tests, so the plant is checked as a rise of one over
  // this count rather than as a fixed number.
  const int planted = M::ThrowableItem::s_lastPlant.count;
  Send(*plant, 40);
  EXPECT_EQ(M::ThrowableItem::s_lastPlant.count, planted + 1);
  EXPECT_EQ(M::ThrowableItem::s_lastPlant.item, bomb);
  EXPECT_EQ(M::ThrowableItem::s_lastPlant.spot, spot);
  EXPECT_FLOAT_EQ(M::ThrowableItem::s_lastPlant.timer, 12.0f);
  EXPECT_NEAR(M::ThrowableItem::s_lastPlant.position.y, 0.15f, 1e-5f);
  EXPECT_NEAR(M::ThrowableItem::s_lastPlant.position.z, 0.25f, 1e-5f) << "ahead of the player";
  EXPECT_NE(spot->m_flags & M::CSAPlant::kFlagPlanted, 0u) << "the spot is used";
  EXPECT_TRUE(Test(*plant, 18));
  // Message 42 makes the pistol active directly, without going through the desired item. Drawing
  // it is a separate step, which test 17 asks for because the pistol was drawn at the start.
  Send(*plant, 42);
  EXPECT_EQ(player->m_pActiveItem.Get(), pistol);
  EXPECT_TRUE(Test(*plant, 17)) << "drawn again";
  plant.reset();
  EXPECT_FALSE(player->TestPlayerFlag(PlayerPlantSM::kPlayerFlagPlanting));
}

// The machine waits for the hang-up clip to finish. A clip that was refused can never finish, so a
// refusal has to count as done, or the player would be held in the call.
TEST_F(ContextActions, AHangUpClipTheFigureLacksEndsTheCall) {
  M::CSAPhone* booth = Make<M::CSAPhone>("CSAPhone");
  player->m_ActionableInfo.SetActionableCSAPhone(booth);
  auto phone = Machine<PlayerPhoneSM>(PlayerPhoneSM::kTableName);
  ASSERT_NE(phone, nullptr);
  Send(*phone, 39);
  Send(*phone, 47);
  ASSERT_TRUE(Test(*phone, 16)) << "no message: hang up";
  Send(*phone, 49);  // the hang-up clip, which this figure does not have
  ASSERT_TRUE(phone->AnimRefused());
  EXPECT_TRUE(Test(*phone, TULM::Framework::AnimateStateMachine::kTestAnimDone)) << "the call is over";
}

// The bomb is already active but not drawn, so no switch is needed and the draw is the first step.
// The reveal is requested once; if it leaves the bomb undrawn, the next question makes the plant
// machine set the drawn flag itself, which keeps the table from asking for reveals without end.
TEST_F(ContextActions, AStowedBombWhoseDrawNeverComesIsDrawnByThePlantAndPlanted) {
  M::CSAPlant* spot = Make<M::CSAPlant>("CSAPlant");
  player->m_ActionableInfo.SetActionableCSAPlant(spot);
  M::Item* bomb = GiveItem(PlayerPlantSM::kItemTypeBomb, true);
  player->GetInventoryManager().SetItemInSlot(PlayerPlantSM::kSlotBomb, bomb);
  player->m_pActiveItem = bomb;
  player->SetBehaviorFlag(kBehaviorDrawn, false);
  auto plant = Machine<PlayerPlantSM>(PlayerPlantSM::kTableName);
  ASSERT_NE(plant, nullptr);
  plant->SetPlantType(PlayerPlantSM::kPlantBomb);
  Send(*plant, 41);
  Send(*plant, 43);
  EXPECT_FALSE(Test(*plant, 15)) << "the bomb is already active";
  ASSERT_TRUE(Test(*plant, 16)) << "draw it";
  // The reveal machine ended without its clip's event: back in "decide".
  EXPECT_FALSE(player->GetBehaviorFlag(kBehaviorDrawn));
  EXPECT_FALSE(Test(*plant, 15));
  // The same question as before now answers no and has a side effect: it draws the bomb. The line
  // above must still find nothing to switch.
  EXPECT_FALSE(Test(*plant, 16)) << "not a second reveal: on to planting";
  EXPECT_TRUE(player->GetBehaviorFlag(kBehaviorDrawn)) << "drawn by the plant machine";
  EXPECT_EQ(player->m_pActiveItem.Get(), bomb);
  const int planted = M::ThrowableItem::s_lastPlant.count;
  Send(*plant, 40);
  EXPECT_EQ(M::ThrowableItem::s_lastPlant.count, planted + 1);
  EXPECT_EQ(M::ThrowableItem::s_lastPlant.item, bomb);
  EXPECT_FALSE(Test(*plant, 17)) << "nothing was drawn before";
}

// The same fallback for the switch: the first yes hands the work to the switch machine, and when
// the pistol is still active at the second question the plant machine makes the bomb active itself
// and answers no. Message 41 alone is enough here for the pistol to be wanted back.
TEST_F(ContextActions, ASwitchWhoseEventNeverComesIsMadeByThePlant) {
  M::CSAPlant* spot = Make<M::CSAPlant>("CSAPlant");
  player->m_ActionableInfo.SetActionableCSAPlant(spot);
  M::Item* pistol = GiveItem(2, false);
  M::Item* bomb = GiveItem(PlayerPlantSM::kItemTypeBomb, true);
  player->GetInventoryManager().SetItemInSlot(PlayerPlantSM::kSlotBomb, bomb);
  player->m_pActiveItem = pistol;
  player->SetBehaviorFlag(kBehaviorDrawn, true);
  auto plant = Machine<PlayerPlantSM>(PlayerPlantSM::kTableName);
  ASSERT_NE(plant, nullptr);
  plant->SetPlantType(PlayerPlantSM::kPlantBomb);
  Send(*plant, 41);
  ASSERT_TRUE(Test(*plant, 15)) << "switch to the bomb";
  EXPECT_EQ(player->m_pActiveItem.Get(), pistol) << "the switch machine changed nothing";
  EXPECT_FALSE(Test(*plant, 15)) << "not a second switch";
  EXPECT_EQ(player->m_pActiveItem.Get(), bomb) << "switched by the plant machine";
  EXPECT_FALSE(Test(*plant, 15));
  EXPECT_TRUE(Test(*plant, 18)) << "the pistol comes back afterwards";
}

TEST_F(ContextActions, AFreePlantReArmsThePlayerAndWithoutAnExplosiveNothingIsPlanted) {
  // An earlier test's plant may have used an item at the address this one's
  // gets: start from no plant.
  M::ThrowableItem::s_lastPlant = {};
  M::Item* dynamite = GiveItem(PlayerPlantSM::kItemTypeDynamite, true);
  M::Item* spare = GiveItem(PlayerPlantSM::kItemTypeDynamite, true);
  // The dynamite being planted is the active item; the spare sits in the slot, which is where the
  // replacement is taken from after planting.
  player->GetInventoryManager().SetItemInSlot(PlayerPlantSM::kSlotDynamite, spare);
  player->m_pActiveItem = dynamite;
  auto plant = Machine<PlayerPlantSM>(PlayerPlantSM::kTableName);
  ASSERT_NE(plant, nullptr);
  plant->SetPlantType(PlayerPlantSM::kPlantAnywhere);
  EXPECT_FALSE(Test(*plant, 15)) << "a free plant switches nothing";
  const int planted = M::ThrowableItem::s_lastPlant.count;
  Send(*plant, 40);
  EXPECT_EQ(M::ThrowableItem::s_lastPlant.count, planted + 1);
  // With no spot to supply a timer or to be marked as used, the plant is made with -1 and a null
  // spot.
  EXPECT_FLOAT_EQ(M::ThrowableItem::s_lastPlant.timer, -1.0f);
  EXPECT_EQ(M::ThrowableItem::s_lastPlant.spot, nullptr);
  EXPECT_EQ(player->m_pActiveItem.Get(), spare) << "re-armed";
  // Neither a switch back nor a draw is due, as a free plant has remembered no original item.
  EXPECT_FALSE(Test(*plant, 17));
  EXPECT_FALSE(Test(*plant, 18));

  // The active item is now a pistol without the throwable flag, so the same message 40 must leave
  // the plant count where it was.
  player->m_pActiveItem = GiveItem(2, false);
  Send(*plant, 40);
  EXPECT_EQ(M::ThrowableItem::s_lastPlant.count, planted + 1) << "a pistol is not planted";
  // At a spot whose charge is not in the inventory nothing is switched in.
  plant->SetPlantType(PlayerPlantSM::kPlantBomb);
  EXPECT_FALSE(Test(*plant, 15));
}

TEST_F(ContextActions, TheLowerBodyTellsThePlantMachineItsType) {
  // A phone is within reach, so the later no from IsCSAPhoneButtonPressed comes from the missing
  // press and not from a missing booth.
  player->m_ActionableInfo.SetActionableCSAPhone(Make<M::CSAPhone>("CSAPhone"));
  auto lower = Machine<M::PlayerLowerBodySM>("playerLowerBodyStateTable");
  ASSERT_NE(lower, nullptr);
  lower->m_plantType = PlayerPlantSM::kPlantDynamite;
  auto plant = Machine<PlayerPlantSM>(PlayerPlantSM::kTableName);
  ASSERT_NE(plant, nullptr);
  // The parent hands its plant type to the child when the child is initialised, so m_plantType has
  // to be set on the lower body before this call.
  lower->InitializeChild(*plant);
  EXPECT_EQ(plant->m_plantType, PlayerPlantSM::kPlantDynamite);
  EXPECT_FALSE(lower->IsCSAPhoneButtonPressed()) << "no press";
  EXPECT_FALSE(lower->IsBuySafeHouseButtonPressed()) << "no press";
}

// Adds a ledger and a house for sale at 1000, already set as the player's actionable safehouse.
// The ledger starts without money: each test adds its own sum to stand above, at or below the
// price.
class Shopping : public ContextActions {
 protected:
  void SetUp() override {
    ContextActions::SetUp();
    if (HasFatalFailure()) return;
    ledger = std::make_unique<M::MoneyLedger>(0u);
    house = Make<M::SafeHouse>("SafeHouse");
    house->m_state = M::SafeHouse::STATE_FOR_SALE;
    house->m_price = 1000;
    player->m_ActionableInfo.SetActionableSafeHouse(house);
    reports = std::make_unique<qmtest::ChannelReports>(M::PlayerReportChannel());
  }
  void TearDown() override {
    // The listener and the ledger go before the base teardown, which destroys the house and then
    // the world.
    reports.reset();
    ledger.reset();
    ContextActions::TearDown();
  }
  // Runs the machine in a tree of its own until it ends; the frames it ran.
  int Run() {
    auto sm = Machine<PlayerShoppingSM>(PlayerShoppingSM::kTableName);
    EXPECT_NE(sm, nullptr);
    // The pointer is converted to Sentient before it becomes a bare context value. A
    // reinterpret_cast does not adjust addresses between base classes, so whoever turns the
    // context back must name the same type that went in.
    const auto ctx = reinterpret_cast<TULM::StateMachineSys::Context>(static_cast<M::Sentient*>(player));
    TULM::StateMachineSys::StateMachineTree tree;
    // The tree receives the released pointer; sm is empty from here on.
    tree.Insert(ctx, kStepSeconds, sm.release(), nullptr, false);
    int frame = 0;
    // The limit of 30 frames turns a machine that does not end into a failed check instead of an
    // endless loop. The count includes the update in which the root disappears.
    for (; frame < 30 && tree.GetRoot() != nullptr; ++frame) tree.Update(ctx, kStepSeconds, 0);
    EXPECT_EQ(tree.GetRoot(), nullptr) << "the shopping ends";
    return frame;
  }

  std::unique_ptr<M::MoneyLedger> ledger;
  M::SafeHouse* house = nullptr;
  std::unique_ptr<qmtest::ChannelReports> reports;
};

// Walks one visit with 1500 in the ledger: the offer, both answers, a purchase that leaves 500,
// and a second attempt that 500 cannot pay for.
TEST_F(Shopping, TheConfirmationAnswersAndThePurchase) {
  ledger->AddMoney(1500);
  auto sm = Machine<PlayerShoppingSM>(PlayerShoppingSM::kTableName);
  ASSERT_NE(sm, nullptr);
  Send(*sm, 39);
  EXPECT_TRUE(sm->CanBuySafeHouse());
  EXPECT_TRUE(Test(*sm, 16));
  EXPECT_EQ(reports->Count("buy interface offers a safehouse for 1000"), 1);
  // The pop-up must exist before message 42 asks the question; without one the answer is a
  // refusal, as the next test shows.
  M::PopupWindow popup;
  struct Case {
    std::uint32_t selection;
    bool accepted;
  };
  // A pop-up without its HUD elements answers its first choice at once.
  Send(*sm, 42);
  EXPECT_TRUE(Test(*sm, 21));
  for (const Case& c : {Case{1, false}, Case{0, true}}) {
    // The answer is kept in a global, so the previous one has to be cleared by hand. At 0 neither
    // test 21 nor 22 passes and the machine keeps waiting; selection 0 then accepts and selection
    // 1 declines.
    M::g_playerShoppingConfirmationCallbackValue = 0;
    EXPECT_FALSE(Test(*sm, 21));
    EXPECT_FALSE(Test(*sm, 22));
    PlayerShoppingSM::ConfirmationCallback(c.selection, nullptr);
    EXPECT_EQ(Test(*sm, 21), c.accepted);
    EXPECT_EQ(Test(*sm, 22), !c.accepted);
  }
  Send(*sm, 40);
  EXPECT_EQ(ledger->GetMoney(), 500);
  EXPECT_EQ(house->m_state, M::SafeHouse::STATE_OWNED);
  EXPECT_TRUE(Test(*sm, 20)) << "one house per visit";
  // Confirmed again with too little money left: nothing is taken.
  house->m_state = M::SafeHouse::STATE_FOR_SALE;
  // The purchase checks the money again itself: 500 is less than 1000, so both the balance and the
  // state of the house must stay as they were.
  Send(*sm, 40);
  EXPECT_EQ(ledger->GetMoney(), 500);
  EXPECT_EQ(house->m_state, M::SafeHouse::STATE_FOR_SALE);
  EXPECT_FALSE(Test(*sm, 16));
}

// With nobody to ask, the machine must not wait for an answer. The balance equals the price
// exactly, so the refusal cannot come from a lack of money.
TEST_F(Shopping, WithoutAPopupTheQuestionCountsAsDeclined) {
  ledger->AddMoney(1000);
  auto sm = Machine<PlayerShoppingSM>(PlayerShoppingSM::kTableName);
  ASSERT_NE(sm, nullptr);
  Send(*sm, 42);
  EXPECT_TRUE(Test(*sm, 22));
  EXPECT_EQ(ledger->GetMoney(), 1000);
}

// The sum is 5 short of the price. The machine runs in a real tree here, so the state table itself
// must lead to the end within three frames and without the offer being made.
TEST_F(Shopping, APlayerWhoCannotAffordItIsToldThePriceAndTheShoppingEnds) {
  ledger->AddMoney(995);
  EXPECT_LE(Run(), 3);
  EXPECT_EQ(reports->Count("buy interface offers"), 0);
  EXPECT_EQ(ledger->GetMoney(), 995);
  EXPECT_EQ(house->m_state, M::SafeHouse::STATE_FOR_SALE);
}

TEST_F(Shopping, TheDeathOfThePlayerEndsTheShopping) {
  ledger->AddMoney(1000);
  auto sm = Machine<PlayerShoppingSM>(PlayerShoppingSM::kTableName);
  ASSERT_NE(sm, nullptr);
  // Asked first with a living player, so that the later yes can only come from the health dropping
  // to zero.
  EXPECT_FALSE(Test(*sm, 15));
  player->m_health = 0.0f;
  EXPECT_TRUE(Test(*sm, 15));
}

}  // namespace
}  // namespace playertest
