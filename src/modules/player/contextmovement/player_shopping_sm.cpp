/*
 * Runs the purchase of a house as a small state table: set up, wait for a button, ask, pay, shut
 * down. CheckTransition answers the table's tests and HandleStateMessage does the work on entering
 * a state. The pop-up answers through a static callback, so the choice travels in a global that
 * the confirm state polls. Setup has to come first, since it picks the house the later steps use.
 */
#include "modules/player/contextmovement/player_shopping_sm.h"

#include <cstdio>

#include "engine/core/clump.h"
#include "foundation/default_allocator.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/target_panel.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/safehouses/safe_house.h"
#include "modules/scoring/money_ledger.h"

namespace TULM::Modules {

// Holds the pop-up's selection plus one, which leaves 0 free for no answer. All instances share
// it, so the constructor and AskForConfirmation both clear it.
std::uint32_t g_playerShoppingConfirmationCallbackValue = 0;

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

enum : std::uint32_t {
  kTestPlayerDead = 15,
  kTestCanBuy = 16,
  kTestBuy = 17,
  kTestLeave = 18,
  kTestActivate = 19,
  kTestSellsOnce = 20,
  kTestAccepted = 21,
  kTestDeclined = 22,
};
enum : std::uint32_t { kMsgSetup = 39, kMsgPurchase = 40, kMsgShutdown = 41, kMsgConfirm = 42 };
constexpr int kEventBuy = 60;
constexpr int kEventLeave = 59;
constexpr int kEventActivate = 66;
constexpr std::uint32_t kHouseModel = SELL_HOUSE;

// Setup and shutdown both build the name here, so the element that gets the model is the one whose
// clump is destroyed later. The format's 25 fixed characters, at most 10 digits and the terminator
// fit the 64 bytes.
void ModelElementName(char (&name)[64]) {
  std::snprintf(name, sizeof name, PlayerShoppingSM::kModelElementFormat, static_cast<unsigned>(kHouseModel));
}

}  // namespace

// The counter tells how many non-null clumps came before this one, so 1 means the second and 3 the
// fourth. The fourth goes to slot 0 and the second to slot 1; a model with two or three clumps
// leaves slot 0 null.
void GrabMetaModelClumpArray::Execute(ZpClump* clump) {
  if (clump == nullptr) return;
  if (m_clumpCounter == 3) m_ppClump[0] = ZpClumpClone(clump);
  if (m_clumpCounter == 1) m_ppClump[1] = ZpClumpClone(clump);
  ++m_clumpCounter;
}

StateMachineSys::StateMachine* S_PlayerShoppingSM_FactoryFn(std::uint32_t tableId,
                                                            StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerShoppingSM>(tableId, params);
}

PlayerShoppingSM::PlayerShoppingSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  g_playerShoppingConfirmationCallbackValue = 0;
}

// Also covers a machine destroyed before its done state. After a normal end the shutdown runs a
// second time here, so it has to bear being repeated. The upper-body behaviors are given back only
// here, not by the shutdown message.
PlayerShoppingSM::~PlayerShoppingSM() {
  ShutdownShoppingInterface();
  if (m_pUpperBodyInfo != nullptr) m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  m_pSafeHouse = nullptr;
}

void PlayerShoppingSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager(kTableName)) return;
  Framework::SMBuilder b(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* idle = b.AddState("ShoppingIdle", -1);
  Framework::SMBuilderState* canBuy = b.AddState("ShoppingCanBuy", -1);
  Framework::SMBuilderState* confirm = b.AddState("ShoppingConfirm", -1);
  Framework::SMBuilderState* purchase = b.AddState("ShoppingPurchase", -1);
  Framework::SMBuilderState* done = b.AddState("ShoppingDone", -1);
  Framework::SMBuilderState* end = b.AddState("Terminate", -1);
  if (idle == nullptr || canBuy == nullptr || confirm == nullptr || purchase == nullptr || done == nullptr ||
      end == nullptr)
    return;
  idle->AddEnterMessage(kMsgSetup);
  // A house that can be bought leads on to the buttons. Otherwise the spent update ends the visit,
  // after setup has had its chance to show the price.
  idle->AddTransition("ShoppingCanBuy", kTestCanBuy);
  idle->AddTransition("ShoppingDone", StateMachineSys::kTestSpentAnUpdate);
  canBuy->AddTransition("ShoppingConfirm", kTestBuy);
  canBuy->AddTransition("ShoppingDone", kTestLeave);
  canBuy->AddTransition("ShoppingDone", kTestPlayerDead);
  canBuy->AddTransition("ShoppingDone", kTestActivate);
  confirm->AddEnterMessage(kMsgConfirm);
  confirm->AddTransition("ShoppingPurchase", kTestAccepted);
  confirm->AddTransition("ShoppingDone", kTestPlayerDead);
  confirm->AddTransition("ShoppingDone", kTestDeclined);
  purchase->AddEnterMessage(kMsgPurchase);
  // SellerOnlySellsOnce is true for every seller, so a purchase ends the visit; the transition to
  // idle is the way to another round.
  purchase->AddTransition("ShoppingDone", kTestSellsOnce);
  purchase->AddTransition("ShoppingIdle", StateMachineSys::kTestSpentAnUpdate);
  done->AddEnterMessage(kMsgShutdown);
  done->AddTransition("Terminate", StateMachineSys::kTestAlways);
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerShoppingSM_FactoryFn, "PlayerShoppingSM");
}

// Asks for some time in the state, so that a press which led into it is not also taken as the next
// choice on the first check. A missing player counts as no press.
bool PlayerShoppingSM::JustPressed(int event) const {
  return m_pPlayer != nullptr && m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(event)) &&
         GetTimeInCurrentState() > 0.0f;
}

bool PlayerShoppingSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                       const TransitionData* data) {
  switch (transitionId) {
    case kTestPlayerDead:
      return m_pPlayer != nullptr && m_pPlayer->GetHealth() <= Sentient::kDeadHealth;
    case kTestCanBuy:
      return CanBuySafeHouse();
    case kTestBuy:
      return JustPressed(kEventBuy);
    case kTestLeave:
    case kTestActivate:
      if (!JustPressed(transitionId == kTestLeave ? kEventLeave : kEventActivate)) return false;
      PlayerReportChannel().Print("Player: leaves the buy interface (%s)\n",
                                  transitionId == kTestLeave ? "leave" : "activate");
      return true;
    case kTestSellsOnce:
      return SellerOnlySellsOnce();
    case kTestAccepted:
      return g_playerShoppingConfirmationCallbackValue == 1;
    case kTestDeclined:
      return g_playerShoppingConfirmationCallbackValue == 2;
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerShoppingSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                          std::uint32_t messageId, const StateMessageData* data) {
  switch (messageId) {
    case kMsgSetup:
      // Without actionable info the house is null: setup then shows nothing, and CanBuySafeHouse
      // stays false.
      m_pSafeHouse = m_pActionableInfo != nullptr ? m_pActionableInfo->GetActionableSafeHouse() : nullptr;
      PlayAnim(static_cast<int>(kClipIdle), true, true, false, 1.0f);
      SetupShoppingInterface();
      if (m_pUpperBodyInfo != nullptr) {
        // Read before Disable is called, because the destructor hands this value back to Enable.
        m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
        m_pUpperBodyInfo->Disable(kUpperBodyBehaviors);
      }
      return true;
    case kMsgPurchase:
      PurchaseItem();
      return true;
    case kMsgShutdown:
      ShutdownShoppingInterface();
      return true;
    case kMsgConfirm:
      AskForConfirmation();
      return true;
    default:
      return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool PlayerShoppingSM::CanBuySafeHouse() const {
  const SafeHouse* house = m_pSafeHouse.Get();
  return house != nullptr && house->CanBeBought();
}

// Selection 0 accepts and is stored as 1; selection 1 declines and is stored as 2. The store
// stands outside the HUD checks, so the confirm state gets its answer even with no HUD to play the
// sound.
void PlayerShoppingSM::ConfirmationCallback(std::uint32_t selection, void*) {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (selection == 0) {
    if (hud != nullptr) {
      hud->m_SafeHouseWasJustPurchased = 1;
      hud->PlaySoundFromElement("buyinterface_accept");
    }
  } else if (hud != nullptr) {
    hud->PlaySoundFromElement("buyinterface_reject");
  }
  g_playerShoppingConfirmationCallbackValue = selection + 1;
}

void PlayerShoppingSM::SetupShoppingInterface() {
  SafeHouse* house = m_pSafeHouse.Get();
  if (house == nullptr) return;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (!house->CanBeBought()) {
    String title, text;
    Qmhud::LocalizeMoneyAmount(title, kTextPriceTitle, house->m_price);
    Qmhud::Localize(text, kTextCannotAfford);
    if (hud != nullptr) hud->m_tutorialTextManager.ShowTutorialText(title.c_str(), text.c_str(), kPriceReadTime, nullptr, false);
    return;
  }
  GrabMetaModelClumpArray task;
  const Item* sign = house->GetForSaleSign();
  Framework::MetaModelInstance* model = sign != nullptr ? sign->GetMetaModelInstance() : nullptr;
  if (model != nullptr) model->Perform(task);
  char name[64];
  ModelElementName(name);
  PlayerReportChannel().Print("Player: buy interface offers a safehouse for %d\n", house->m_price);
  if (hud == nullptr) {
    // No HUD is there to take the clones over, so they are destroyed here; otherwise they would
    // leak.
    for (ZpClump*& clone : task.m_ppClump)
      if (clone != nullptr) ZpClumpDestroy(clone);
    return;
  }
  hud->ReplaceTopElement("f2f_HUD");
  ZwSphere sphere;
  sphere.center = ZwV3d{0.0f, 0.0f, 0.0f};
  sphere.radius = 1.0f;
  hud->UpdateItemModel(name, model != nullptr ? task.m_ppClump : nullptr, 2, &sphere, false);
  Qmhud::Localize(m_itemText, kTextHouse);
  hud->ShowF2FBuyInterface(m_itemText.c_str(), SELL_HOUSE, 0, 0xFFFFFFFFu, 0, static_cast<float>(house->m_price),
                           Common::guid128_t(0, 0, 0, 0), 0);
  hud->SetF2FBuyInterfaceQuantity(0);
  Qmhud::Localize(m_hudTextLeft, kTextLeft);
  Qmhud::Localize(m_hudTextRight, kTextRight);
  hud->SetText("f2f_left_Text", m_hudTextLeft.c_str());
  hud->SetText("f2f_right_Text", m_hudTextRight.c_str());
}

// Runs even when the interface was not opened, hence the lookup that may find no element. The
// clump goes first because a missing HUD ends the method early.
void PlayerShoppingSM::ShutdownShoppingInterface() {
  char name[64];
  ModelElementName(name);
  if (HUD::HUDModelElement* model = HUD::HUDModelElement::FindElement(name)) model->DestroyAssociatedClump();
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  hud->Hide("f2f_HUD", false);
  hud->HideF2FBuyInterface();
  hud->ReplaceTopElement("normal_HUD");
}

void PlayerShoppingSM::AskForConfirmation() {
  // Clears an earlier answer before asking; a leftover 1 would let the purchase go through
  // unasked.
  g_playerShoppingConfirmationCallbackValue = 0;
  PopupWindow* popup = PopupWindow::GetSingletonPtr();
  if (popup == nullptr) {
    // Nobody can answer: counted as declined, so the shopping ends.
    g_playerShoppingConfirmationCallbackValue = 2;
    return;
  }
  popup->SetPopup(&ConfirmationCallback, 0, kTextConfirm, kTextAccept, kTextDecline, F2F_BUY_INTERFACE, nullptr, 0);
}

void PlayerShoppingSM::PurchaseItem() {
  SafeHouse* house = m_pSafeHouse.Get();
  MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  // Checks the money again at the moment of paying: at a price of 500, a player with 499 keeps
  // everything, while one with 500 pays and has 0 left. The table moves on to its end either way.
  if (house == nullptr || ledger == nullptr || ledger->GetMoney() < house->m_price) return;
  ledger->RemoveMoney(house->m_price);
  PlayerReportChannel().Print("Player: buys the safehouse for %d, %d left\n", house->m_price,
                              ledger->GetMoney());
  house->Sold();
}

}  // namespace TULM::Modules
