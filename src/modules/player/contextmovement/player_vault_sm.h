#pragma once
// The vault over a low obstacle ahead: its test on the environment cache
// (an obstacle tagged for vaulting, no edge, nothing above it or beyond
// it), its start test, and the machine: a crouched player stands up first,
// is walked onto the start point, vaults and crouches again.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/player/player_records.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

class EnvCollisionCache;
class Player;

class PlayerVaultSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xA033CBAB;
  enum VaultStartType : int { START_RUNNING = 0, START_STANDING = 1 };
  // Material flag of a surface to vault over.
  static constexpr std::uint32_t kMaterialVault = 0x80;
  static constexpr int kBehaviorConversationChatter = 37;
  static constexpr int kEventVault = 5;
  // A vault begun nearer the surface than this starts standing.
  static constexpr float kVaultOverStartDist = 0.2f;

  static constexpr std::uint32_t kClipVaultOver = 0x84D99455;
  // How long a crouched player stands before vaulting (s).
  static constexpr float kStandUpTime = 0.2f;

  PlayerVaultSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerVaultSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  // The track child walks the player onto the start point.
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  static void BuildStateMachine();
  void PlayVaultAnim();
  // The standing idle for the drawn item's combat animation type.
  static std::uint32_t StandingIdleClip(int combatAnimType, int gunAnimType);

  static bool CheckVaultPossible(const Player& player, EnvCollisionCache& cache, VaultStartData& found);
  static bool CheckVaultStart(const Player& player, const PlayerActionableInfo* actionable);
  void SetVaultStartData(const VaultStartData& data);

  VaultStartData m_vaultStartData;
  VaultStartType m_vaultStartType = START_RUNNING;
  float m_vaultStartDist = 1.0f;
  ZwV3d m_vaultStartPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_vaultStartDir{0.0f, 0.0f, 0.0f};
  bool m_bWasCrouched = false;
  // The vault clip could not play (the player has no such clip): the vault
  // counts as played out rather than holding the player in it for ever.
  bool m_clipMissing = false;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  std::uint32_t m_prevEnvCollisionDirs = 0;
};
StateMachineSys::StateMachine* S_PlayerVaultSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
