#pragma once
// What the action button would do here and now. The machine runs beside the
// logical machine's other children and writes the player's actionable
// record: the tagged-surface actions from the environment cache every frame
// while searching; entering "disabled" (while the logical machine allows no
// search, as when driving) clears the nearby-entity actions. It also keeps
// the character whose pressure meter the HUD shows for a while after a
// face-to-face (the HUD asks for it every frame): until the given seconds of
// simulation time have passed.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

class NPC;

class PlayerActionableTargetSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xC4BC3CE7;
  enum : std::uint32_t {
    kTestSearchOff = 15,
    kTestSearchOn = 16,
  };
  enum : std::uint32_t {
    kMsgSearch = 39,
    kMsgDisable = 40,
    kMsgVehicle = 41,
  };
  // Bit of the logical record's behaviours that allows the search.
  static constexpr std::uint32_t kLogicalSearch = 0x08;
  // Bits of the lower-body and face-to-face records' behaviours.
  static constexpr std::uint32_t kLowerWallCover = 0x02;
  static constexpr std::uint32_t kF2FContextMoves = 0x02;
  // Behaviour flags read: holding a character over a ledge; locked on.
  static constexpr int kBehaviorHoldOverLedge = 75;
  static constexpr int kBehaviorLockedOn = 8;

  using PlayerSM::PlayerSM;
  ~PlayerActionableTargetSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildStateMachine();

  // The nearby-entity actions and the objects they found, cleared (the
  // disposable item and generic spot keep their pointers).
  void ClearActionables();
  void UpdateTaggedSurfaceActionableCache();
  void UpdateVehicleActionables();

  NPC* GetPassivePressureMeterNPC() const;
  void SetTemporaryPassivePressureMeter(NPC* npc, float seconds);
  float GetPassivePressureMeterTime() const { return m_passivePressureMeterTime; }
  // Takes the passive meter off the NPC when it shows that NPC's.
  void RemovePassivePressureMeter(NPC* npc);
  // Forgets the NPC as an actionable target: of what the machine keeps, the
  // passive meter is the NPC's.
  void RemoveFromNPCLists(NPC* npc) { RemovePassivePressureMeter(npc); }

 private:
  SafePtr<NPC> m_passivePressureMeterNPC;
  float m_passivePressureMeterTime = 0.0f;
  std::uint32_t m_passivePressureMeterUntilMs = 0;
};
StateMachineSys::StateMachine* S_PlayerActionableTargetSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
