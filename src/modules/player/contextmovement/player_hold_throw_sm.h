#pragma once
// Leaning the held character over a ledge or into a window ahead and
// throwing him over: the test on the environment cache, the start data it
// fills, and the machine the grapple spawns: it walks the player onto the
// start point, leans the partner over (through the window, which hurts),
// holds him there building pressure, and lets him back or throws him.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/player/player_records.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

class EnvCollisionCache;
class Player;
class Sentient;

class PlayerHoldThrowSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x099B244E;
  // Material flags of a high and a low ledge.
  static constexpr std::uint32_t kMaterialHighLedge = 0x20;
  static constexpr std::uint32_t kMaterialLowLedge = 0x40;
  static constexpr int kBehaviorHoldThrowRuns = 22;
  // The controller event asking to lean the held character over a ledge.
  static constexpr int kEventLedgeLean = 53;

  // The controller events that push the partner over and take him back,
  // and the grab's idle event that must stay on while he is held.
  static constexpr int kEventLedgePush = 57;
  static constexpr int kEventLedgeUnlean = 54;
  static constexpr int kEventGrabIdle = 25;
  // Paired master states: lean, hold, release and throw.
  static constexpr int kPairedLean = 59;
  static constexpr int kPairedHold = 60;
  static constexpr int kPairedRelease = 62;
  static constexpr int kPairedThrow = 63;
  // The player leans a character over a ledge.
  static constexpr int kBehaviorHoldOverLedge = 75;
  // On the partner: held over a high or a low ledge, and thrown.
  static constexpr int kBehaviorOverHighLedge = 32;
  static constexpr int kBehaviorOverLowLedge = 33;
  static constexpr int kBehaviorThrown = 60;
  // Player flag: lean-over-edge pressure is building.
  static constexpr int kPlayerFlagLeanPressure = 18;
  // Bit of m_flags: this machine marked the partner thrown.
  static constexpr std::uint32_t kFlagMarkedThrown = 0x1;
  // The player's recovery after the throw.
  static constexpr std::uint32_t kClipThrowRecover = 0x230A3A4C;
  // Of the partner's paired clip, how far a high throw plays before the
  // player recovers.
  static constexpr float kHighThrowDoneFraction = 0.9f;

  PlayerHoldThrowSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerHoldThrowSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  // The track child walks the player onto the start point facing the ledge.
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  // Reports each state the move reaches, with the player's paired state.
  StateMachineSys::StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t& changedDepth, std::uint32_t depth) override;
  static void BuildStateMachine();

  static bool CheckHoldThrowPossible(const Player& player, EnvCollisionCache& cache, HoldThrowStartData& found);
  // Asked for now and the move the prompt shows.
  static bool CheckHoldThrowStart(const Player& player, const PlayerActionableInfo* actionable);
  void SetHoldThrowStartData(const HoldThrowStartData& data) { m_holdThrowStartData = data; }
  // The window's blow on the partner leant through it.
  void ApplyWindowSlamDamage();
  // The player lets the partner back: his button, or the grab's idle ended.
  bool CheckExitHoldThrow() const;

  HoldThrowStartData m_holdThrowStartData;
  std::uint32_t m_prevEnvCollisionDirs = 0;
  SafePtr<Sentient> m_pPairedSentient;
  std::uint32_t m_flags = 0;
  // The clip the state waits on could not play (no such clip, or no
  // partner): the state counts it as played out.
  bool m_clipMissing = false;
};
StateMachineSys::StateMachine* S_PlayerHoldThrowSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
