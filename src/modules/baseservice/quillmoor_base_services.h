#pragma once
// The game's live-object registry: 25 category lists and the fixed order of
// passes over them on the running pre-tick, tick and post-tick. The order is
// what makes vehicles move before NPCs think, NPCs before the player, state
// machines before animation and animation before physics binding. Nothing
// runs on paused ticks.
//
// The per-object update functions belong to the classes of the game's
// subsystems; each installs its functions here when it exists. A pass whose
// function is not installed visits nobody (no object of that class can be
// in its list) and only compacts the list.
#include <cstdint>

#include "framework/core/event_handler.h"
#include "modules/baseservice/base_service_manager.h"

namespace TULM::Modules {

class QuillmoorBaseServices : public PXD::CEventHandler {
 public:
  using UpdateFn = BaseService::UpdateFn;

  static constexpr unsigned int kCategoryCount = 25;
  static constexpr unsigned int kDefaultReserve = 256;
  enum Category : unsigned int {
    kPlayerPreTick = 0,
    kNPCPreTick = 1,
    kNPCEntityTick = 2,
    kNPCAnimation = 3,
    kNPCCharacter = 4,
    kNPCTick = 5,
    kPedestrianStateMachines = 6,
    kGangsterStateMachines = 7,
    kLawOfficerStateMachines = 8,
    kPlayer = 9,
    kDestructibles = 10,
    kItems = 11,
    kThrowableItems = 12,
    kGuns = 13,
    kCars = 14,
    kAICarBehaviors = 15,
    kRacketTruckBehaviors = 16,
    kVehicleBrains = 17,
    kCarsNoPass = 18,
    kTrafficManager = 19,
    kChaseManagers = 20,
    kBuildings = 21,
    kPedestrianProxies = 22,
    kCharacterPostTick = 23,
    kNPCPostTick = 24,
  };

  // The update functions of the game's classes, by the function each pass
  // calls, and the direct calls made between passes.
  struct UpdateFunctions {
    UpdateFn PlayerPreTick = nullptr;
    UpdateFn NPCPreTick = nullptr;
    UpdateFn TrafficManagerTick = nullptr;
    UpdateFn ChaseManagerTick = nullptr;
    UpdateFn VehicleBrainUpdateProxy = nullptr;
    UpdateFn VehicleBrainUpdateStateMachine = nullptr;
    UpdateFn VehicleBrainUpdate = nullptr;
    UpdateFn AnimatedTick = nullptr;
    UpdateFn AnimatedUpdateHavokBinding = nullptr;
    UpdateFn EntityTick = nullptr;
    UpdateFn AICarBehaviorUpdate = nullptr;
    UpdateFn WheeledVehicleUpdate = nullptr;
    UpdateFn WheeledVehicleUpdateWheels = nullptr;
    UpdateFn WhiteboxCarUpdate = nullptr;
    UpdateFn AICarBehaviorUpdatePhantom = nullptr;
    UpdateFn WhiteboxCarTick = nullptr;
    UpdateFn AICarBehaviorTick = nullptr;
    UpdateFn AIRacketTruckBehaviorTick = nullptr;
    UpdateFn SentientUpdateStateMachine = nullptr;
    UpdateFn SentientUpdateCharacterProxy = nullptr;
    UpdateFn SentientUpdate = nullptr;
    UpdateFn NPCTick = nullptr;
    UpdateFn PlayerTick = nullptr;
    UpdateFn ItemTick = nullptr;
    UpdateFn GunTick = nullptr;
    UpdateFn ThrowableItemTick = nullptr;
    UpdateFn DestructibleTick = nullptr;
    UpdateFn BuildingTick = nullptr;
    UpdateFn PedestrianProxyTick = nullptr;
    UpdateFn SentientPostTick = nullptr;
    UpdateFn NPCPostTick = nullptr;
    // Direct calls, each made only when installed (the owner tests whether
    // its manager exists).
    void (*RoadblockManagerTick)() = nullptr;
    void (*RacketTruckThugManagerTick)() = nullptr;
    void (*ComputeVehicleListForSkidMarks)() = nullptr;  // only while the camera manager exists
    // NPC thinking (TULM::Modules::NPC::s_bThink); on when not installed.
    bool (*IsNPCThinking)() = nullptr;
  };
  static UpdateFunctions& Functions();

  QuillmoorBaseServices();
  ~QuillmoorBaseServices() override;
  QuillmoorBaseServices(const QuillmoorBaseServices&) = delete;
  QuillmoorBaseServices& operator=(const QuillmoorBaseServices&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  BaseServiceManager& GetManager() { return m_manager; }

 private:
  void Pass(unsigned int category, UpdateFn f);
  void UpdateVehicles();
  void UpdateNPCs();
  void UpdatePlayer();
  void UpdateItems();

  BaseServiceManager m_manager;
};

}  // namespace TULM::Modules
