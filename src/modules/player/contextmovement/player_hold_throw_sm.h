#pragma once
// Leaning the held character over a ledge or into a window ahead and
// throwing him over: the test on the environment cache and the start data
// it fills. Its table is a single state until the states arrive.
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

  using PlayerSM::PlayerSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();

  static bool CheckHoldThrowPossible(const Player& player, EnvCollisionCache& cache, HoldThrowStartData& found);
  // Asked for now and the move the prompt shows.
  static bool CheckHoldThrowStart(const Player& player, const PlayerActionableInfo* actionable);
  void SetHoldThrowStartData(const HoldThrowStartData& data) { m_holdThrowStartData = data; }

  HoldThrowStartData m_holdThrowStartData;
  std::uint32_t m_prevEnvCollisionDirs = 0;
  SafePtr<Sentient> m_pPairedSentient;
  std::uint32_t m_flags = 0;
};
StateMachineSys::StateMachine* S_PlayerHoldThrowSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
