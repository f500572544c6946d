#pragma once
// Buying the safehouse whose for-sale sign the player faces: the buy
// interface shows the house's model and price, a pop-up asks for
// confirmation, the money is taken and the house handed over; a player who
// cannot afford it is told the price. One visit buys at most one house.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/player/player_sm.h"

struct ZpClump;

namespace TULM::Modules {

class SafeHouse;

// The pop-up's answer: 0 none yet, 1 accepted, 2 declined.
extern std::uint32_t g_playerShoppingConfirmationCallbackValue;

// Run over the for-sale sign's metamodel: full clones of its second and
// fourth clumps, for the buy interface's model (which takes them over).
class GrabMetaModelClumpArray : public Framework::MetaModelClumpTask {
 public:
  bool ForActivePartsOnly() const override { return false; }
  void Execute(ZpClump* clump) override;

  int m_clumpCounter = 0;
  int m_indexCounter = 0;
  ZpClump* m_ppClump[2] = {nullptr, nullptr};
};

class PlayerShoppingSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x8B584EC3;
  static constexpr const char* kTableName = "playerShoppingStateTable";
  static constexpr std::uint32_t kClipIdle = 0x46F5C7B4;
  static constexpr std::uint32_t kUpperBodyBehaviors = 0x1F;
  // The buy interface's model element of a house.
  static constexpr const char* kModelElementFormat = "f2f_BuyInterface_Model_0_%u";
  // Texts: the house, the two choices, the price title and text, the
  // pop-up's question and its two answers.
  static constexpr std::uint32_t kTextHouse = 0x378EF26F;
  static constexpr std::uint32_t kTextLeft = 0x8564F752;
  static constexpr std::uint32_t kTextRight = 0x868A38C7;
  static constexpr std::uint32_t kTextPriceTitle = 0xA4F503CB;
  static constexpr std::uint32_t kTextCannotAfford = 0xF5C82B80;
  static constexpr std::uint32_t kTextConfirm = 0x792CB01C;
  static constexpr std::uint32_t kTextAccept = 0x7671B8DE;
  static constexpr std::uint32_t kTextDecline = 0x7671B8DF;
  static constexpr float kPriceReadTime = 0.125f;

  PlayerShoppingSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerShoppingSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildStateMachine();

  bool CanBuySafeHouse() const;
  static bool SellerOnlySellsOnce() { return true; }
  static void ConfirmationCallback(std::uint32_t selection, void* userData);
  void SetupShoppingInterface();
  void ShutdownShoppingInterface();
  void PurchaseItem();

  SafePtr<SafeHouse> m_pSafeHouse;
  String m_hudTextLeft;
  String m_hudTextRight;
  String m_itemText;
  std::uint32_t m_storedUpperBodyBehaviors = 0;

 private:
  void AskForConfirmation();
  bool JustPressed(int event) const;
};
StateMachineSys::StateMachine* S_PlayerShoppingSM_FactoryFn(std::uint32_t tableId,
                                                            StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
