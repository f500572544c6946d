#pragma once
// Slamming the held character into the wall ahead or onto a table beside
// the player: the test on the environment cache for each direction and the
// start data it fills. Its table is a single state until the states arrive.
#include <cstdint>

#include "modules/player/player_records.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

class EnvCollisionCache;
class Player;
class Sentient;

class PlayerSlamSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x6BDA3054;
  enum SlamDir : std::uint32_t { SLAM_FORWARD = 0, SLAM_LEFT = 1, SLAM_RIGHT = 2 };
  // Material flags of a wall to slam into and a table to slam onto.
  static constexpr std::uint32_t kMaterialSlamWall = 0x200;
  static constexpr std::uint32_t kMaterialSlamTable = 0x400;
  // The controller events asking for a slam forward, left and right.
  static constexpr int kEventSlamForward = 50;
  static constexpr int kEventSlamLeft = 51;
  static constexpr int kEventSlamRight = 52;
  // How far ahead of the cache's ray start a side slam's table must reach.
  static constexpr float kSideSlamReach = 0.5f;

  using PlayerSM::PlayerSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();

  // The held character a slam or a hold-throw may take: standing, grabbed
  // from the front and no hired crew; null otherwise.
  static Sentient* SlammablePartner(const Player& player);
  static bool CheckSlamPossible(const Player& player, EnvCollisionCache& cache, SlamStartData& found,
                                std::uint32_t dir);
  // The first of forward, left and right that is asked for (its event or
  // its motion gesture) and is the move the prompt shows: its direction
  // through `dir`, which is left alone otherwise.
  static bool CheckSlamStart(const Player& player, const PlayerActionableInfo* actionable, std::uint32_t& dir);
  void SetSlamStartData(const SlamStartData& data) { m_slamStartData = data; }

  SlamStartData m_slamStartData;
  std::uint32_t m_prevEnvCollisionDirs = 0;
};
StateMachineSys::StateMachine* S_PlayerSlamSM_FactoryFn(std::uint32_t tableId,
                                                        StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
