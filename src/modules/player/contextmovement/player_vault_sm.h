#pragma once
// The vault over a low obstacle ahead: its test on the environment cache
// (an obstacle tagged for vaulting, no edge, nothing above it or beyond
// it), its start test and the start point it walks the player onto. Its
// table is a single state until the states arrive.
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

  using PlayerSM::PlayerSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();

  static bool CheckVaultPossible(const Player& player, EnvCollisionCache& cache, VaultStartData& found);
  static bool CheckVaultStart(const Player& player, const PlayerActionableInfo* actionable);
  void SetVaultStartData(const VaultStartData& data);

  VaultStartData m_vaultStartData;
  VaultStartType m_vaultStartType = START_RUNNING;
  float m_vaultStartDist = 1.0f;
  ZwV3d m_vaultStartPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_vaultStartDir{0.0f, 0.0f, 0.0f};
  bool m_bWasCrouched = false;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  std::uint32_t m_prevEnvCollisionDirs = 0;
};
StateMachineSys::StateMachine* S_PlayerVaultSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
