#pragma once
// Slamming the held character into the wall ahead or onto a table beside
// the player: the test on the environment cache for each direction, the
// start data it fills, and the machine the grapple spawns: it walks the
// player onto the start point, plays the paired slam and deals the slam's
// damage when the partner's clip reaches its damage point.
#include <cstdint>

#include "modules/player/player_records.h"
#include "modules/player/player_sm.h"
#include "modules/weapons/damage_data.h"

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

  // Paired master states of the wall slam and the table slams.
  static constexpr int kPairedWallSlam = 64;
  static constexpr int kPairedTableSlamLeft = 65;
  static constexpr int kPairedTableSlamRight = 66;
  static constexpr int kBehaviorSlamRuns = 23;
  // On the partner: its paired clip reached the damage point.
  static constexpr int kBehaviorDamagePoint = 40;
  // The partner's attack sphere the forward slam widens, and its radii.
  static constexpr signed char kPartnerAttackSphere = 6;
  static constexpr float kWideAttackSphere = 0.5f;
  static constexpr float kNarrowAttackSphere = 0.25f;
  // Execution bits of a character killed by a forward and a side slam.
  static constexpr std::uint32_t kExecutionForwardSlam = 0x10;
  static constexpr std::uint32_t kExecutionSideSlam = 0x20;

  PlayerSlamSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerSlamSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  // The track child walks the player onto the start point beside the
  // surface: facing the wall, or along the table.
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  // Reports each state the move reaches, with the player's paired state.
  StateMachineSys::StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t& changedDepth, std::uint32_t depth) override;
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
  // The slam's blow on the held character, at the bone of its collision
  // location 11; a kill is recorded as the slam's execution.
  void ApplySlamDamage();
  // The player's blow on the partner at the bone of its collision location
  // 11, dealt as the slams and the window do.
  static void DealPartnerBlow(Player& player, Sentient& partner, WeaponUtils::DamageLevel level);

  SlamStartData m_slamStartData;
  std::uint32_t m_prevEnvCollisionDirs = 0;
};
StateMachineSys::StateMachine* S_PlayerSlamSM_FactoryFn(std::uint32_t tableId,
                                                        StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
