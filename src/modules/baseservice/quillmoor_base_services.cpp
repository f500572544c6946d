/*
 * Drives the per-tick work of the game's live objects from three linked messages. The constructor
 * sizes the category lists and fills the gaps in one shared function table; HandleEvents then
 * picks a branch by message and gives Pass a category and a function. Objects enter the lists
 * through the manager, so an object gets the passes of the categories it has joined. A pass over
 * one list ends before the next begins, so a later step can count on the earlier one being done
 * for the whole category.
 */
#include "modules/proxies/pedestrian_proxy.h"
#include "modules/baseservice/quillmoor_base_services.h"

#include "framework/core/camera_manager.h"
#include "framework/core/animated_entity.h"
#include "framework/core/logic.h"
#include "modules/buildings/building.h"
#include "modules/destructible/destructible.h"
#include "modules/item/item.h"
#include "modules/item/throwable_item.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/roadblock/roadblock_manager.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/chasemanager/ai_racket_truck_thug_manager.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/chasemanager/ai_racket_truck_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/vehicle_brain.h"
#include "physics/wheeled_vehicle.h"

namespace TULM::Modules {

// The table is a local static, built at the first call, so functions can be installed before a
// registry object exists. It also outlives that object: the destructor leaves the entries in
// place, and a registry built later keeps them.
QuillmoorBaseServices::UpdateFunctions& QuillmoorBaseServices::Functions() {
  static UpdateFunctions functions;
  return functions;
}

QuillmoorBaseServices::QuillmoorBaseServices() : m_manager(kCategoryCount) {
  for (unsigned int c = 0; c < kCategoryCount; ++c) {
    // The reserve also decides when Add compacts outside a pass, which happens once the size
    // reaches the capacity with removals pending. GetService cannot return null here, because c
    // stays below the count given to the manager.
    unsigned int reserve = kDefaultReserve;
    if (c == kDestructibles) reserve = 1536;
    if (c == kBuildings) reserve = 64;
    if (c == kPedestrianProxies) reserve = 80;
    m_manager.GetService(c)->Reserve(reserve);
  }
  // The vehicle update's functions of the physics layer and the framework,
  // and the characters' passes, unless something else has installed them.
  UpdateFunctions& fn = Functions();
  // Each entry is filled when it is still null, so a function installed before construction wins
  // over the default. One installed afterwards simply replaces the default, since the passes read
  // the table again on each message.
  if (fn.AnimatedTick == nullptr) fn.AnimatedTick = &TULM::Framework::Animated::AnimatedTick;
  if (fn.AnimatedUpdateHavokBinding == nullptr)
    fn.AnimatedUpdateHavokBinding = &TULM::Framework::Animated::AnimatedUpdateHavokBinding;
  if (fn.EntityTick == nullptr) fn.EntityTick = &TULM::Framework::Entity::EntityTick;
  if (fn.BuildingTick == nullptr) fn.BuildingTick = &Building::BuildingTickFn;
  if (fn.DestructibleTick == nullptr) fn.DestructibleTick = &Destructible::DestructibleTick;
  if (fn.PedestrianProxyTick == nullptr) fn.PedestrianProxyTick = &PedestrianProxy::PedestrianProxyTick;
  if (fn.ItemTick == nullptr) fn.ItemTick = &Item::ItemTick;
  if (fn.ThrowableItemTick == nullptr) fn.ThrowableItemTick = &ThrowableItem::ThrowableItemTick;
  if (fn.SentientUpdateStateMachine == nullptr) fn.SentientUpdateStateMachine = &Sentient::SentientUpdateStateMachine;
  if (fn.SentientUpdateCharacterProxy == nullptr)
    fn.SentientUpdateCharacterProxy = &Sentient::SentientUpdateCharacterProxy;
  if (fn.SentientUpdate == nullptr) fn.SentientUpdate = &Sentient::SentientUpdate;
  if (fn.SentientPostTick == nullptr) fn.SentientPostTick = &Sentient::SentientPostTick;
  if (fn.NPCPreTick == nullptr) fn.NPCPreTick = &NPC::NPCPreTick;
  if (fn.NPCTick == nullptr) fn.NPCTick = &NPC::NPCTick;
  if (fn.NPCPostTick == nullptr) fn.NPCPostTick = &NPC::NPCPostTick;
  // The lambda captures nothing, so it converts to a plain function pointer. It reads the flag at
  // the time of the call, so a change of s_bThink takes effect at the next running tick.
  if (fn.IsNPCThinking == nullptr) fn.IsNPCThinking = [] { return NPC::s_bThink; };
  if (fn.RoadblockManagerTick == nullptr) fn.RoadblockManagerTick = &RoadblockManager::Tick;
  if (fn.TrafficManagerTick == nullptr) fn.TrafficManagerTick = &TrafficManager::TrafficManagerTick;
  if (fn.ChaseManagerTick == nullptr) fn.ChaseManagerTick = &ChaseManager::ChaseManagerTick;
  if (fn.RacketTruckThugManagerTick == nullptr)
    fn.RacketTruckThugManagerTick = &TULM::Vehicles::AIRacketTruckThugManager::Tick;
  if (fn.PlayerPreTick == nullptr) fn.PlayerPreTick = &Player::PlayerPreTick;
  if (fn.PlayerTick == nullptr) fn.PlayerTick = &Player::PlayerTick;
  if (fn.WheeledVehicleUpdate == nullptr) fn.WheeledVehicleUpdate = &TULM::Vehicles::WheeledVehicle::WheeledVehicleUpdate;
  if (fn.WheeledVehicleUpdateWheels == nullptr)
    fn.WheeledVehicleUpdateWheels = &TULM::Vehicles::WheeledVehicle::WheeledVehicleUpdateWheels;
  if (fn.WhiteboxCarUpdate == nullptr) fn.WhiteboxCarUpdate = &TULM::Vehicles::WhiteboxCar::WhiteboxCarUpdate;
  if (fn.WhiteboxCarTick == nullptr) fn.WhiteboxCarTick = &TULM::Vehicles::WhiteboxCar::WhiteboxCarTick;
  if (fn.ComputeVehicleListForSkidMarks == nullptr)
    fn.ComputeVehicleListForSkidMarks = &TULM::Vehicles::WhiteboxCar::ComputeVehicleListForSkidMarks;
  using TULM::Vehicles::AICarBehavior;
  if (fn.AICarBehaviorUpdate == nullptr) fn.AICarBehaviorUpdate = &AICarBehavior::AICarBehaviorUpdate;
  if (fn.AICarBehaviorUpdatePhantom == nullptr) fn.AICarBehaviorUpdatePhantom = &AICarBehavior::AICarBehaviorUpdatePhantom;
  if (fn.AICarBehaviorTick == nullptr) fn.AICarBehaviorTick = &AICarBehavior::AICarBehaviorTick;
  if (fn.AIRacketTruckBehaviorTick == nullptr)
    fn.AIRacketTruckBehaviorTick = &TULM::Vehicles::AIRacketTruckBehavior::AIRacketTruckBehaviorTick;
  using TULM::Modules::VehicleBrain;
  if (fn.VehicleBrainUpdateProxy == nullptr) fn.VehicleBrainUpdateProxy = &VehicleBrain::VehicleBrainUpdateProxy;
  if (fn.VehicleBrainUpdateStateMachine == nullptr)
    fn.VehicleBrainUpdateStateMachine = &VehicleBrain::VehicleBrainUpdateStateMachine;
  if (fn.VehicleBrainUpdate == nullptr) fn.VehicleBrainUpdate = &VehicleBrain::VehicleBrainUpdate;
  // Linked last, when the lists and the function table are ready for the first message.
  LinkMsg(PXD::iMsgRunningPreTick);
  LinkMsg(PXD::iMsgRunningTick);
  LinkMsg(PXD::iMsgRunningPostTick);
}

QuillmoorBaseServices::~QuillmoorBaseServices() {
  UnLinkMsg(PXD::iMsgRunningPreTick);
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgRunningPostTick);
}

// The category must be below kCategoryCount, as the list pointer is used without a test. Both
// branches end in compacting, so cells blanked by removals do not pile up in a list whose function
// is missing.
void QuillmoorBaseServices::Pass(unsigned int category, UpdateFn f) {
  BaseService* list = m_manager.GetService(category);
  if (f != nullptr) {
    list->Update(f);
  } else {
    list->FlushPendingRemoves();
  }
}

// Cars and their behaviors sit in separate lists, so the steps of the two can be interleaved:
// behaviors update after the cars' entity tick and before the wheeled vehicle update. An object
// that joins kCars during AICarBehaviorUpdate gets the four car passes that follow, but not the
// three that have already run this tick.
void QuillmoorBaseServices::UpdateVehicles() {
  const UpdateFunctions& fn = Functions();
  Pass(kVehicleBrains, fn.VehicleBrainUpdateProxy);
  Pass(kVehicleBrains, fn.VehicleBrainUpdateStateMachine);
  Pass(kVehicleBrains, fn.VehicleBrainUpdate);
  Pass(kCars, fn.AnimatedTick);
  Pass(kCars, fn.AnimatedUpdateHavokBinding);
  Pass(kCars, fn.EntityTick);
  Pass(kAICarBehaviors, fn.AICarBehaviorUpdate);
  Pass(kCars, fn.WheeledVehicleUpdate);
  Pass(kCars, fn.WheeledVehicleUpdateWheels);
  Pass(kCars, fn.WhiteboxCarUpdate);
  Pass(kAICarBehaviors, fn.AICarBehaviorUpdatePhantom);
  Pass(kCars, fn.WhiteboxCarTick);
  Pass(kAICarBehaviors, fn.AICarBehaviorTick);
  Pass(kRacketTruckBehaviors, fn.AIRacketTruckBehaviorTick);
}

void QuillmoorBaseServices::UpdateNPCs() {
  const UpdateFunctions& fn = Functions();
  // Leaving here skips the compacting too, so objects removed while thinking is off stay as null
  // cells until thinking resumes or Add finds the list full. The NPC pre-tick and post-tick passes
  // do not look at this switch.
  if (fn.IsNPCThinking != nullptr && !fn.IsNPCThinking()) return;
  // Three lists share one state machine function, and the character passes begin after the last of
  // them. An object in two of these lists would have its state machine run twice in a tick.
  Pass(kPedestrianStateMachines, fn.SentientUpdateStateMachine);
  Pass(kLawOfficerStateMachines, fn.SentientUpdateStateMachine);
  Pass(kGangsterStateMachines, fn.SentientUpdateStateMachine);
  Pass(kNPCCharacter, fn.SentientUpdateCharacterProxy);
  Pass(kNPCCharacter, fn.SentientUpdate);
  Pass(kNPCAnimation, fn.AnimatedTick);
  Pass(kNPCAnimation, fn.AnimatedUpdateHavokBinding);
  Pass(kNPCEntityTick, fn.EntityTick);
  Pass(kNPCTick, fn.NPCTick);
}

// The same character, animation and entity functions as for NPCs, but over a single list and
// without the thinking switch, so the player keeps updating while NPCs stand still.
void QuillmoorBaseServices::UpdatePlayer() {
  const UpdateFunctions& fn = Functions();
  Pass(kPlayer, fn.SentientUpdateStateMachine);
  Pass(kPlayer, fn.SentientUpdateCharacterProxy);
  Pass(kPlayer, fn.SentientUpdate);
  Pass(kPlayer, fn.AnimatedTick);
  Pass(kPlayer, fn.AnimatedUpdateHavokBinding);
  Pass(kPlayer, fn.EntityTick);
  Pass(kPlayer, fn.PlayerTick);
}

// Work goes from general to specific: the entity tick for the three lists, then the item tick for
// the three, then the ticks of guns and throwables. A throwable therefore belongs in
// kThrowableItems alone; if it were in kItems as well, its entity and item ticks would run twice.
void QuillmoorBaseServices::UpdateItems() {
  const UpdateFunctions& fn = Functions();
  Pass(kItems, fn.EntityTick);
  Pass(kThrowableItems, fn.EntityTick);
  Pass(kGuns, fn.EntityTick);
  Pass(kItems, fn.ItemTick);
  Pass(kThrowableItems, fn.ItemTick);
  Pass(kGuns, fn.ItemTick);
  Pass(kGuns, fn.GunTick);
  Pass(kThrowableItems, fn.ThrowableItemTick);
}

void QuillmoorBaseServices::HandleEvents(PXD::CMsg& msg) {
  const UpdateFunctions& fn = Functions();
  if (msg.IsMsg(PXD::iMsgRunningPreTick)) {
    Pass(kPlayerPreTick, fn.PlayerPreTick);
    Pass(kNPCPreTick, fn.NPCPreTick);
  } else if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Pass(kTrafficManager, fn.TrafficManagerTick);
    // Called directly rather than through a list, between the traffic and chase passes, so it
    // needs its own null test where Pass would have made one.
    if (fn.RoadblockManagerTick != nullptr) fn.RoadblockManagerTick();
    Pass(kChaseManagers, fn.ChaseManagerTick);
    if (fn.RacketTruckThugManagerTick != nullptr) fn.RacketTruckThugManagerTick();
    UpdateVehicles();
    UpdateNPCs();
    UpdatePlayer();
    UpdateItems();
    // Destructibles come after vehicles, characters and items, so they see the state those have
    // reached in this tick.
    Pass(kDestructibles, fn.EntityTick);
    Pass(kDestructibles, fn.DestructibleTick);
    Pass(kBuildings, fn.BuildingTick);
    Pass(kPedestrianProxies, fn.PedestrianProxyTick);
  } else if (msg.IsMsg(PXD::iMsgRunningPostTick)) {
    // The function is installed by the constructor, so the camera test is what holds it back until
    // a camera manager exists. The character passes below run either way.
    if (fn.ComputeVehicleListForSkidMarks != nullptr &&
        TULM::Framework::CameraManager::GetSingletonPtr() != nullptr)
      fn.ComputeVehicleListForSkidMarks();
    Pass(kCharacterPostTick, fn.SentientPostTick);
    Pass(kNPCPostTick, fn.NPCPostTick);
  }
}

}  // namespace TULM::Modules
