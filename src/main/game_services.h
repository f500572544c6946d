#pragma once
// The game's managers in three sets with fixed lifetimes: the global
// services, made once when the framework opens and never destroyed; the
// front-end services, alive while the front-end loop runs; and the level
// services, made when the game loop starts a level and destroyed when it
// leaves it. Every manager is a singleton reached through its class; the
// services only make them, in a fixed order, and unmake the shorter-lived
// sets in the reverse order. A manager that cannot be made stops start-up
// with a fatal report: no later code meets a missing manager.
#include <cstddef>
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/input_device_manager.h"
#include "framework/modules/logic/variable_manager.h"
#include "framework/toolkits/group_manager.h"
#include "main/start_gate.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/families/family_manager.h"
#include "modules/hud/hud_managers.h"
#include "modules/hud/popup_window.h"
#include "modules/missions/mission_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/name_generator.h"
#include "modules/npc/npc_scheduler.h"
#include "modules/proxies/street_gangster_proxy_manager.h"
#include "modules/rackets/racket_globals.h"
#include "modules/rackets/racket_manager.h"
#include "modules/schedulers/game_time_event_scheduler.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "modules/streaming/stream_enable_manager.h"
#include "modules/sentient/cheap_shot_tunable_data.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/trafficcontrol/traffic_light_manager.h"
#include "modules/chasemanager/ai_racket_truck_thug_manager.h"
#include "navigation/graph_manager.h"
#include "navigation/path_finder.h"
#include "navigation/path_finder_service.h"
#include "savedata/save_point_manager.h"

namespace TULM::MainLoop {

class Services {
 public:
  class FrontEndServices;
  class LevelServices;

  // The global services, in their fixed order.
  Services();
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The streaming memory policies of the game's stream kinds.
  static void RegisterMemPolicies();

  void OpenLevelServices();
  void CloseLevelServices();
  void OpenFrontEndServices();
  void CloseFrontEndServices();

  TULM::Modules::QuillmoorBaseServices m_quillmoorBaseServices;
  LevelServices* m_pLevelServices = nullptr;
  FrontEndServices* m_pFrontEndServices = nullptr;

 private:
  alignas(16) unsigned char m_pFrontEndServicesBuffer[1024];
};

class Services::FrontEndServices {
 public:
  explicit FrontEndServices(Services& services);
  ~FrontEndServices();
  FrontEndServices(const FrontEndServices&) = delete;
  FrontEndServices& operator=(const FrontEndServices&) = delete;

  Services& m_services;
  TULM::Framework::GroupManager m_groupManager;
  TULM::Framework::EventScheduler m_evScheduler;
  TULM::Modules::MoneyLedger m_moneyLedger;
};

class Services::LevelServices {
 public:
  // The family groups reserved per level: "GroupFamily" + the family, and
  // the same + "Combatant", by family type.
  static const char* const kFamilyNames[11];

  explicit LevelServices(Services& services);
  ~LevelServices();
  LevelServices(const LevelServices&) = delete;
  LevelServices& operator=(const LevelServices&) = delete;

  Services& m_services;
  TULM::Modules::ObjectiveManager m_objectiveManager;
  TULM::Framework::Modules::VariableManager m_variableManager;
  TULM::Modules::MissionManager m_missionManager;
  TULM::Modules::SavePointManager m_savePointManager;
  TULM::Modules::ScoreKeeper m_scoreKeeper;
  TULM::Modules::StreamEnableManager m_streamEnableManager;
  TULM::Framework::GroupManager m_groupManager;
  TULM::Modules::NPCScheduler m_npcScheduler;
  TULM::Framework::EventScheduler m_evScheduler;
  TULM::Modules::GameTimeEventScheduler m_gameTimeEvScheduler;
  TULM::Modules::FamilyManager m_familyManager;
  TULM::Modules::TimeOfDayPersistableManager m_timeOfDayPersistableManager;
  TULM::Modules::BuildingManager m_buildingManager;
  TULM::Modules::RacketGlobals m_racketGlobals;
  TULM::Modules::TrafficLightManager m_trafficLightManager;
  TULM::Modules::StreetGangsterProxyManager m_streetGangsterProxyManager;
  TULM::Modules::BankHeistManager m_bankHeistManager;
  TULM::Modules::NeighborhoodManager m_neighborhoodManager;
  TULM::Modules::RacketManager m_racketManager;
  TULM::Modules::DialogTreeManager* m_dialogTreeManager = nullptr;
  TULM::Framework::Navigation::GraphManager m_graphManager;
  TULM::Framework::Navigation::PathFinderService* m_pathFinderService = nullptr;
  TULM::Framework::Navigation::PathFinder m_pathFinder;
  TULM::Framework::PlayerManager m_playerManager;
  TULM::Modules::NameGenerator m_nameGenerator;
  TULM::Modules::MobWarManager m_mobwarManager;
  TULM::Modules::FanfareManager m_fanfareManager;
  TULM::Modules::ButtonAnimManager m_buttonAnimManager;
  TULM::Modules::PopupWindow m_popupWindow;
  TULM::Modules::NPCDecisionMaking::NPCDM_DataManager m_npcDmDataManager;
  TULM::Modules::OneTimeTextManager m_oneTimeTextManager;
  TULM::Vehicles::AIRacketTruckThugManager m_aiRacketTruckThugManager;
  TULM::Modules::CheapShotTunableData m_cheapShotTunableData;
  TULM::Modules::MoneyLedger m_moneyLedger;
  SafePtr<BeginSimOnStreamIdle> m_pBeginSimOnStreamIdle;
};

// The services, made by GameServices_Create.
extern Services* s_pServices;

// Made last when the framework opens.
void GameServices_Create();
void GameServices_OpenFrontEndServices();
void GameServices_CloseFrontEndServices();
void GameServices_OpenLevelServices();
void GameServices_CloseLevelServices();
// The services exist and a level is open.
bool GameServices_AreLevelServicesOpen();

// The game clock's messages (the clock's own), registered by the global services.
using TULM::Modules::iMsgGameTimeMidnight;
using TULM::Modules::iMsgGameTimeReset;
using TULM::Modules::iMsgGameTimeUpdated;

}  // namespace TULM::MainLoop
