#pragma once
// One visit of the player to a car: the drawn weapon put away, the vehicle
// subsystem's entry machine, driving (the movement model steers) with the
// driving and engine-shake cameras, the engine's rumble and the driving
// statistics, pedestrians in the car's path warned and hard braking heard,
// then the exit machine, or a teleport to the nearest clear spot of the road
// graph when no door can be used. The car exploding kills the player. The
// class also offers the tests of whether a car may be entered and the
// instant exit of teleports, arrests and scripts.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "modules/camera/game_cameras.h"
#include "modules/camera/shake_camera.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player_sm.h"
#include "modules/sentient/sentient.h"
#include "navigation/graph.h"

class hkAabbPhantom;

namespace TULM::Vehicles {
class WhiteboxCar;
class PlayerWheeledVehicleDriver;
}  // namespace TULM::Vehicles

namespace TULM::Modules {

class Player;

// The movement model while driving: the car's steering comes with the car's
// player driver, which the model updates with the frame time; the model
// keeps the car it drives.
class PlayerVehicleMovement : public PlayerMovement {
 public:
  void Update(const Input& input, Output& output) override;
  Vehicles::WhiteboxCar* m_pVehicle = nullptr;
};

// Visits the road graphs' nodes nearest a point for the closest free spot on
// a connection.
class TeleportNodeVisitor : public Framework::Navigation::Graph::INodeVisitor {
 public:
  static constexpr float kSearchRadiusSq = 30625.0f;
  static constexpr float kInitialBestSq = 61250.0f;
  static constexpr float kGoodEnoughSq = 64.0f;
  static constexpr float kStep = 10.0f;
  static constexpr float kSpotHalfSize = 1.5f;
  static constexpr std::uint16_t kRoadGraphFlag = 0x4;

  TeleportNodeVisitor(const ZwV3d& searchPos, bool inside);
  ~TeleportNodeVisitor() override;
  bool VisitNode(const Framework::Navigation::Graph& graph, const Framework::Navigation::Graph::Node& node,
                 const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Framework::Navigation::Graph& graph) override;
  // Whether anything overlaps a box of pos ± 1.5 (the spot is occupied).
  bool CheckSpawnCollisions(const ZwV3d& pos);

  ZwV3d m_SearchPos;
  float m_BestDistanceSq = kInitialBestSq;
  ZwV3d m_ClosestPosOnConn;
  float m_maxHeightDelta;
  hkAabbPhantom* m_pPhantom = nullptr;
};

class PlayerVehicleSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xE76C9833;
  static constexpr const char* kTableName = "playerVehicleStateTable";
  enum : std::uint32_t {
    kTestExitRequested = 15,
    kTestWeaponDrawn = 16,
    kTestNoVehicle = 17,
    kTestExploded = 18,
    kTestExitsBlocked = 19,
    kTestExitsClear = 20,
  };
  enum : std::uint32_t {
    kMsgUpdateVehicle = 39,
    kMsgEnterVehicle = 40,
    kMsgEnteredVehicle = 41,
    kMsgExitVehicle = 42,
    kMsgExitedVehicle = 43,
    kMsgEnableCollision = 44,
    kMsgCheckForNPCs = 45,
    kMsgExploded = 46,
    kMsgTestExits = 47,
    kMsgTeleportOut = 48,
  };
  // Player flag 50 lives as long as the machine; behaviour flag 64 while
  // entering.
  static constexpr int kPlayerFlagInVehicleSM = 50;
  static constexpr int kBehaviorEnteringVehicle = 64;
  // Score values: time driven, top speed, miles driven.
  static constexpr std::uint32_t kScoreTimeDriven = 0x2BC2E885;
  static constexpr std::uint32_t kScoreTopSpeed = 0x59E1D13D;
  static constexpr std::uint32_t kScoreMilesDriven = 0xA6AD7E03;
  // The lookahead box: half its width, and its reach past the front.
  static constexpr float kLookaheadHalfWidth = 4.5731707f;
  static constexpr float kLookaheadReach = 7.6219511f;

  PlayerVehicleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerVehicleSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();
  // The machine's update, reporting each change of state.
  StateMachineSys::StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t& changedDepth, std::uint32_t depth) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  void SetVehicle(Vehicles::WhiteboxCar* car);
  static bool IsVehicleAttitudeAcceptable(const Vehicles::WhiteboxCar* car);
  static bool IsViableVehicle(Vehicles::WhiteboxCar* car, Player* player);
  bool CanExitVehicle() const;
  // Takes a character out of his car at once; true when he was in one.
  static bool InstantExitVehicle(Sentient* s);
  static bool InstantExitVehicle(Player* p);
  static void TeleportPlayerToVehicleGraph(Player* player);

  void EnterVehicle();
  void EnteredVehicle();
  void ExitVehicle();
  void ExitedVehicle() {}
  void ProcessVehicleMovement(float dt);
  void ProcessVehicleVibrations();
  void ActivatePhantom();
  void DeActivatePhantom();
  void UpdatePhantom();
  void CheckForNPCs();
  bool ExitRequested();

  Vehicles::WhiteboxCar* GetCar() const;

  PlayerVehicleMovement m_VehicleMovement;
  VehicleLocator m_DoorLocator;
  Vehicles::PlayerWheeledVehicleDriver* m_pPlayerDriver = nullptr;
  SafePtr<ChaseCameraInfo> m_pVehicleCamera;
  SafePtr<ShakeCameraInfo> m_pVehicleCameraModifier;
  float m_FrontOffset = 0.0f;
  float m_Top = 0.0f;
  float m_Bottom = 0.0f;
  float m_lastSkidStimulusTime = -1.0f;
  float m_lastHandBrakeTime = -1.5f;
  hkAabbPhantom* m_pLookaheadPhantom = nullptr;
  bool m_phantomActive = false;
  std::uint32_t m_storedLogicalInfoBehaviors = 0;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  bool m_VehicleExitsClear = false;
  // The pedestrians warned, for the player's report.
  int m_numDodgeWarnings = 0;
};
StateMachineSys::StateMachine* S_PlayerVehicleSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
