/*
 * Works out, while the search behaviour is on, which nearby objects the player can act on, and
 * enables the matching actions in PlayerActionableInfo. A physics phantom follows the player, and
 * a four-frame rotation collects what overlaps it, examines those entities, prunes the character
 * and item lists and refreshes the destructible targets. Examining marks list entries as seen and
 * pruning drops the unmarked ones, so the order of the passes matters. Vaults, wall cover and
 * moves on a held character are tested on each search update instead. With the search off, the
 * vehicle update looks after the rail-shooting actions.
 */
#include "modules/player/player_actionable_target_sm.h"

#include <algorithm>
#include <cmath>

#include "foundation/default_allocator.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "framework/toolkits/controller_manager.h"
#include "modules/destructible/destructible.h"
#include "framework/toolkits/group_manager.h"
#include "modules/door/door.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/player/contextmovement/player_hold_throw_sm.h"
#include "modules/player/contextmovement/player_slam_sm.h"
#include "modules/player/contextmovement/player_vault_sm.h"
#include "modules/player/contextmovement/player_wall_cover_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/safehouses/safe_house.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"
#include "modules/weapons/targeting_manager.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "savedata/save_game.h"

namespace TULM::Modules {

namespace {

// The box about the player's centroid whose overlaps are the candidates.
constexpr float kBoxHalfWidth = 4.05f;
// The box is a thin slab: with the centroid at a height of 1.0 it runs from 0.95 to 1.4, while it
// reaches 4.05 to each side. An object becomes a candidate when its bounds cross the slab,
// wherever its own origin lies.
constexpr float kBoxBelow = 0.05f;
constexpr float kBoxAbove = 0.4f;
// The phantom's filter: what the player's layer meets of the world, the
// characters, cars, objects, windows and the cache's probes.
constexpr unsigned int kPhantomLayerMask = 0x68F36;
constexpr unsigned int kPhantomMaterialMask = 0xFFFFFFFFu;
// The door's sight line: raised by 0.33, against the world.
constexpr float kDoorRayHeight = 0.33f;
constexpr unsigned int kDoorRayLayerMask = 0x2;
constexpr unsigned int kDoorRayMaterialMask = 0x10000;
constexpr std::uint32_t kDoorElevator = 0x10;
// The disposable object's sight line: against the world and large objects.
constexpr unsigned int kDisposableRayLayerMask = 0x40002;
constexpr unsigned int kDisposableRayMaterialMask = 0x100000;
// Behaviour flags read.
constexpr int kBehaviorInVehicle = 3;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorInWallCover = 16;
// The nearest wanting a passive meter, within 16 m and 2 m of height.
constexpr float kPassiveMeterRangeSq = 256.0f;
constexpr float kPassiveMeterHeight = 2.0f;
// Nearer than 1.5 m a character's dialog tree is asked for.
constexpr float kCloseDialogDistSq = 2.25f;
// Characters at or below this health are neither listed nor marked as seen, so one that dies while
// listed drops out at a later clean-up, unless a paired animation holds it there.
constexpr float kLeastHealth = 1.1920929e-07f;
// The face-to-face target: within 1.75 m, less than a quarter turn off.
constexpr float kF2FRange = 1.75f;
constexpr float kF2FMaxDeviation = 1.5707964f;
// Item categories with an interest point: firearms and melee items.
constexpr std::uint8_t kCategoryMelee = 2;
// The bomb the player plants on a car.
constexpr std::uint8_t kItemTypeBomb = 44;
// A phone is used from within 0.33 pi of its direction.
constexpr float kPhoneAngle = 1.0367256f;
// Bombs whose timer runs are in this reserved group.
constexpr int kArmedBombGroup = 8;
// A plant spot is reached within 1.0 of its height.
constexpr float kPlantHeight = 1.0f;
// A safehouse's sign is read within 120 degrees and 1.5 m.
constexpr float kSafeHouseAngle = 2.0943952f;
constexpr float kSafeHouseDist = 1.5f;
// The car's accessibility ray: from the knee to above the seat.
constexpr float kKneeHeight = 0.5f;
constexpr float kSeatHeight = 0.7f;
// Goes straight into the filter info of a plain hkWorldRayCastInput, unlike the layer and material
// mask pairs, which are for FilteredWorldRayCastInput.
constexpr unsigned int kVehicleRayFilter = 2;
// The bomb's sight line to the car, at 0.65 above both.
constexpr float kBombRayHeight = 0.65f;
constexpr unsigned int kBombRayLayerMask = 0x62;
constexpr unsigned int kBombRayMaterialMask = 0x10000;

// The result is null when there is no physics manager or no world, and callers have to decide what
// that means for them: IsVehicleAccessible accepts the car, IsBombableVehicle refuses it.
hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// Whether the segment meets anything the filter lets through.
bool RayHits(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask, unsigned int materialMask) {
  hkWorld* world = PhysicsWorld();
  // Without a world nothing is hit, so the door and disposable object tests take their line of
  // sight as clear.
  if (world == nullptr) return false;
  Havok::FilteredWorldRayCastInput input(from, to, layerMask, materialMask, nullptr, 0);
  hkClosestRayHitCollector closest;
  world->castRay(input, closest);
  return closest.hasHit();
}


template <typename T>
T* As(Framework::Entity* e) {
  // An entity of another kind gives null, which is what the chain of tests in ExamineEntities
  // branches on. NPC is looked up by kInterfaceId instead, so it does not go through this helper.
  return Framework::_QueryInterface<T>(e, T::kClassId);
}

// The heading difference of the direction to pos from the facing, in the
// ground plane, in [0, pi].
float Deviation(const ZwV3d& from, const ZwV3d& facing, const ZwV3d& pos) {
  // With x before z the heading is 0 along +z and grows towards +x. Height is left out, so a
  // character on a step above is judged by its ground direction alone.
  const float want = std::atan2(pos.x - from.x, pos.z - from.z);
  const float have = std::atan2(facing.x, facing.z);
  // Two headings can differ by almost a full turn though they lie close together, so the
  // difference is wrapped. With want 3.0 and have -3.0, d is 6.0, becomes about -0.283 after one
  // turn is taken off, and 0.283 is returned.
  float d = want - have;
  while (d > 3.14159265f) d -= 6.2831853f;
  while (d < -3.14159265f) d += 6.2831853f;
  return std::fabs(d);
}

float HorizontalDistSq(const ZwV3d& a, const ZwV3d& b) { return ZwSqr(a.x - b.x) + ZwSqr(a.z - b.z); }

// The player carries an explosive of that item type.
bool CarriesItemType(const Player& p, std::uint8_t type) { return p.m_inventory.FindItemByType(type) != nullptr; }

// Takes null because list entries hold safe pointers, and the character behind one may be gone by
// the time the list is walked.
NPCDialogManager* DialogOf(NPC* npc) { return npc != nullptr ? npc->m_pDialogManager : nullptr; }

// Entries are matched by the pointer they yield now. An entry whose character is gone yields null
// and would match a null npc, so callers must rule null out before they act on the result.
std::vector<NPCValidityPair>::iterator Find(std::vector<NPCValidityPair>& list, const NPC* npc) {
  return std::find_if(list.begin(), list.end(), [npc](const NPCValidityPair& p) { return p.m_pNpc.Get() == npc; });
}

}  // namespace

StateMachineSys::StateMachine* S_PlayerActionableTargetSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerActionableTargetSM>(tableId, params);
}

void PlayerActionableTargetSM::BuildStateMachine() {
  // The table is shared by name, so it is built once; later calls leave here.
  if (StateTableBuiltOrNoManager("playerActionableTargetStateTable")) return;
  Framework::SMBuilder builder("playerActionableTargetStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* search = builder.AddState("search", -1);
  // Giving up before CompileAndRegister means that a half-built table is never registered.
  if (search == nullptr) return;
  search->AddUpdateMessage(kMsgSearch);
  search->AddTransition("disabled", kTestSearchOff);
  Framework::SMBuilderState* disabled = builder.AddState("disabled", -1);
  if (disabled == nullptr) return;
  // The clearing is tied to entering the state and runs once, while the vehicle message repeats
  // for as long as the state lasts. The two transitions test opposite answers of one flag, so the
  // states cannot both want to be left at once.
  disabled->AddEnterMessage(kMsgDisable);
  disabled->AddUpdateMessage(kMsgVehicle);
  disabled->AddTransition("search", kTestSearchOn);
  builder.CompileAndRegister(kStateMachineID, &S_PlayerActionableTargetSM_FactoryFn, "PlayerActionableTargetSM");
}

// Just the filter is prepared here. The phantom is made by the first search update that finds a
// physics world, since the machine may be constructed before there is one.
PlayerActionableTargetSM::PlayerActionableTargetSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params),
      m_detailedFilterInfo(Havok::LAYER_PLAYER, 0, kPhantomLayerMask, kPhantomMaterialMask, nullptr, 0) {
  m_collectedEntities.reserve(kCollectedCapacity);
  m_NearbyDestructibles.reserve(kDestructiblesCapacity);
}

PlayerActionableTargetSM::~PlayerActionableTargetSM() {
  // The world and this machine each hold a reference to the phantom. It is taken out of the world
  // first, and then the machine gives up the reference it has had since the phantom was created,
  // even if the world has already gone.
  if (m_pActionablePhantom != nullptr) {
    if (hkWorld* world = PhysicsWorld()) world->removePhantom(m_pActionablePhantom);
    m_pActionablePhantom->removeReference();
  }
  if (m_pPlayer != nullptr) ClearActionables();
  // Each listed character's dialog manager was told on entry that the player is near, so it is
  // told of the exit here. This balances the calls made by HandleNPC and HandleCloserNPC.
  for (NPCValidityPair& pair : m_NPCs)
    if (NPCDialogManager* dialog = DialogOf(pair.m_pNpc.Get())) dialog->NPCExitedLargePlayerRadius();
  for (NPCValidityPair& pair : m_CloserNPCs)
    if (NPCDialogManager* dialog = DialogOf(pair.m_pNpc.Get())) dialog->NPCExitedBroadcastPlayerRadius();
  // The destructibles listed keep no reference of a machine that is gone.
  bool dropped = false;
  // The decrement has to stand on the left of the "or". With dropped first, the first reference to
  // reach zero would short-circuit the rest, and the remaining destructibles would keep theirs.
  for (SafePtr<Destructible>& ptr : m_NearbyDestructibles)
    if (Destructible* d = ptr.Get()) dropped = d->TargetDecRef() == 0 || dropped;
  if (dropped) {
    if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->BatchDeregisterDestructibles();
  }
}

bool PlayerActionableTargetSM::CheckTransition(StateMachineSys::Context context, float dt,
                                               std::uint32_t transitionId,
                                               const StateMachineSys::TransitionData* data) {
  if (transitionId != kTestSearchOff && transitionId != kTestSearchOn)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  // Missing logical info counts as search off, so the machine moves to or stays in the disabled
  // state until the info is there. Both transition ids are answered from this one value.
  const bool search = m_pLogicalInfo != nullptr && (m_pLogicalInfo->m_EnabledBehaviors & kLogicalSearch) != 0;
  return transitionId == kTestSearchOn ? search : !search;
}

bool PlayerActionableTargetSM::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                  std::uint32_t actorFlags, std::uint32_t messageId,
                                                  const StateMachineSys::StateMessageData* data) {
  // The three messages are recognised as a range, so their ids must stay next to each other, with
  // kMsgSearch lowest and kMsgVehicle highest. A new id placed between them would no longer reach
  // the base class.
  if (messageId < kMsgSearch || messageId > kMsgVehicle)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  // Without a player the message still counts as handled. The update functions below use m_pPlayer
  // unchecked and rely on this test.
  if (m_pPlayer == nullptr) return true;
  switch (messageId) {
    case kMsgSearch:
      // A meter given for a while goes when its time is up.
      if (m_passivePressureMeterTime > 0.0f && Time::g_simTimeElapsedMSec >= m_passivePressureMeterUntilMs) {
        m_passivePressureMeterNPC = nullptr;
        m_passivePressureMeterTime = 0.0f;
      }
      // The phantom is moved before anything reads its overlaps. The surface tests follow on each
      // search update, outside the four-frame rotation.
      UpdateActionablePhantom();
      UpdateTaggedSurfaceActionableCache();
      break;
    case kMsgDisable:
      ClearActionables();
      m_passivePressureMeterNPC = nullptr;
      m_passivePressureMeterTime = 0.0f;
      m_passivePressureMeterUntilMs = 0;
      break;
    case kMsgVehicle:
      UpdateVehicleActionables();
      break;
  }
  // Reporting comes last, so that it sees the actions as this message has left them.
  ReportActions();
  return true;
}

void PlayerActionableTargetSM::ReportActions() {
  if (m_pActionableInfo == nullptr) return;
  const auto actions = static_cast<std::uint32_t>(m_pActionableInfo->m_EnabledActions);
  const int prompt = static_cast<int>(m_pActionableInfo->GetPrioritizedHUD());
  // A hold-throw offered through a window says so.
  const bool window =
      m_pActionableInfo->IsHUDEnabled(ACTION_HOLDTHROW) && m_pActionableInfo->m_cachedHoldThrowStartData.m_window;
  // A line is printed just when the action bits, the prompt or the window flag differ from the
  // last report; otherwise each update would print the same text again.
  if (actions == m_reportedActions && prompt == m_reportedPrompt && window == m_reportedWindow) return;
  m_reportedActions = actions;
  m_reportedPrompt = prompt;
  m_reportedWindow = window;
  PlayerReportChannel().Print("Player: actions 0x%08X, prompt %d, action %d%s\n", actions, prompt,
                              static_cast<int>(m_pActionableInfo->GetPrioritizedAction()),
                              window ? ", through a window" : "");
}

void PlayerActionableTargetSM::UpdateActionablePhantom() {
  ZwV3d centre = m_pPlayer->GetPosition();
  // The centroid replaces the entity position when the player has a character proxy. Without one
  // the box is laid about the entity position itself.
  if (m_pPlayer->m_characterProxy.m_pCharacterProxy != nullptr) m_pPlayer->m_characterProxy.GetCentroid(centre);
  hkAabb box;
  box.m_min = hkVector4(centre.x - kBoxHalfWidth, centre.y - kBoxBelow, centre.z - kBoxHalfWidth);
  box.m_max = hkVector4(centre.x + kBoxHalfWidth, centre.y + kBoxAbove, centre.z + kBoxHalfWidth);
  // An existing phantom is moved rather than made anew, so the physics world can keep its overlap
  // list up to date. If there is no world yet, creation is tried again at the next update.
  if (m_pActionablePhantom != nullptr) {
    m_pActionablePhantom->setAabb(box);
  } else if (hkWorld* world = PhysicsWorld()) {
    m_pActionablePhantom = new hkAabbPhantom(box, Havok::CalcFilterInfo(m_detailedFilterInfo));
    world->addPhantom(m_pActionablePhantom);
  }
  // Searching needs the player to have control and no shutdown manager to exist. Otherwise the
  // targets are cleared at each update and the rotation below stands still, so the lists are
  // neither marked nor pruned meanwhile.
  if (ShutdownManager::GetSingletonPtr() == nullptr && m_pPlayer->TestPlayerFlag(PlayerFlags::ControlEnabled))
    SetActionables();
  else
    ClearActionables();
}

void PlayerActionableTargetSM::SetActionables() {
  // One quarter of the work is done per frame. On frame 40 the entities are collected, on 41 they
  // are examined, on 42 the lists are pruned and on 43 the destructibles are handled. An action
  // can therefore lag a few frames behind the player's movement.
  switch (Time::g_elapsedFrameCount % 4) {
    case 0:
      CollectCollidables();
      break;
    case 1:
      ExamineCollidables();
      break;
    case 2:
      UpdateNearbyInterestPoints();
      break;
    default:
      UpdateDestructibleTargeting();
      break;
  }
}

void PlayerActionableTargetSM::CollectCollidables() {
  // The list is used over the next three frames. It holds safe pointers, so an entity destroyed in
  // between reads as null and is skipped by the later passes.
  m_collectedEntities.clear();
  if (m_pActionablePhantom == nullptr) return;
  for (int i = 0; i < m_pActionablePhantom->getNumOverlappingCollidables(); ++i)
    if (Framework::Entity* e = Havok::GetEntity(m_pActionablePhantom->getOverlappingCollidable(i)))
      m_collectedEntities.emplace_back(e);
  CollectSpotPhantoms();
}

// The physics kit's phantoms meet bodies, not other phantoms; the action
// spots, the safehouses' buy triggers and the NPCs' character proxies are
// phantoms only, so the box asks the world for the phantoms of those three
// kinds inside it as well.
void PlayerActionableTargetSM::CollectSpotPhantoms() {
  hkWorld* world = m_pActionablePhantom->getWorld();
  if (world == nullptr) return;
  const hkAabb& box = m_pActionablePhantom->getAabb();
  // The query writes into a fixed array, and the count is capped to match, so that the loop cannot
  // read past it. Phantoms beyond the first 64 collidables found are not considered in this pass.
  constexpr int kCapacity = 64;
  const hkCollidable* found[kCapacity];
  const int count = std::min(world->queryAabb(box.m_min, box.m_max, found, kCapacity), kCapacity);
  for (int i = 0; i < count; ++i) {
    Framework::Entity* e = Havok::GetEntity(found[i]);
    // The query returns whatever lies in the box, so other kinds are turned away here; bodies have
    // already come in through the phantom's own overlaps.
    if (e == nullptr || (As<CSABase>(e) == nullptr && As<SafeHouse>(e) == nullptr &&
                         Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId) == nullptr))
      continue;
    // A character can be met both as a body and as a proxy. Listing it once keeps the examining
    // pass from handling it twice.
    const bool known = std::any_of(m_collectedEntities.begin(), m_collectedEntities.end(),
                                   [e](const SafePtr<Framework::Entity>& p) { return p.Get() == e; });
    if (!known) m_collectedEntities.emplace_back(e);
  }
}

void PlayerActionableTargetSM::ExamineCollidables() { ExamineEntities(m_collectedEntities); }

void PlayerActionableTargetSM::ExamineEntities(const std::vector<SafePtr<Framework::Entity>>& entities) {
  // Lowered here, then raised by HandleNPC and HandleItem for new entries and by the clean-up for
  // removed ones. UpdateNearbyInterestPoints reads it in its own turn of the rotation.
  m_interestPointUpdateNeeded = false;
  // Targets are rebuilt from nothing in each pass, so a cached car or door that is no longer in
  // reach cannot linger.
  ClearActionables();
  PlayerActionableInfo& info = *m_pActionableInfo;
  Player& p = *m_pPlayer;
  const ZwV3d at = p.GetPosition();
  const bool inVehicle = p.GetBehaviorFlag(kBehaviorInVehicle);
  float closestPassiveSq = kPassiveMeterRangeSq;
  NPC* passive = nullptr;
  // These two distances mean something only once a door or car is cached. Until then the null test
  // on the cached target decides, so the starting value of zero does not shut out the first find.
  float doorDistSq = 0.0f;
  float vehicleDistSq = 0.0f;
  for (const SafePtr<Framework::Entity>& ptr : entities) {
    Framework::Entity* e = ptr.Get();
    if (e == nullptr || e == m_pPlayer) continue;
    const ZwV3d pos = e->GetPosition();
    const float distSq = ZwV3dDistanceBetweenSq(at, pos);
    // The first kind the object is resolves it.
    if (NPC* npc = Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId)) {
      // In a vehicle characters are not marked as seen, so the next clean-up drops them from both
      // lists, except for those in a paired animation.
      if (inVehicle) continue;
      HandleNPC(*npc);
      if (distSq <= ZwSqr(npc->m_fDialogBroadcastRadius)) {
        HandleCloserNPC(*npc, distSq);
        // A new character is sought only while no meter is held. The choice is stored after the
        // loop, so the whole pass compares candidates by distance: one at 5 m (25) gives way to
        // one at 3 m (9), whichever comes first in the list.
        if (GetPassivePressureMeterNPC() == nullptr && npc->ShouldDisplayPassivePressureMeter() &&
            distSq < closestPassiveSq && std::fabs(at.y - pos.y) < kPassiveMeterHeight) {
          passive = npc;
          closestPassiveSq = distSq;
        }
      }
      Flags32 f2fFlags;
      // One face-to-face prompt is enough, so the check is skipped for further characters once
      // ACTION_NPC is on.
      if (!info.IsHUDEnabled(ACTION_NPC) && PlayerF2FSM::IsF2FAllowed(p, npc, true, f2fFlags))
        info.EnableAction(npc->IsF2Fexception() ? ACTION_NPC_NO_DISPLAY : ACTION_NPC);
      if (!p.GetBehaviorFlag(kBehaviorInWallCover) && p.m_EOITarget == npc && npc->CanBeExecuted(false))
        info.EnableAction(ACTION_EXECUTION);
      // Neck snapping is for the character already held, with the strangler equipped and the tuner
      // at exactly 1.0; a value in between counts as off.
      if (p.m_pGrabInfo.m_pGrabbedSentient.Get() == npc && p.IsStranglerEquipped() && npc->CanBeExecuted(true) &&
          p.m_playerSettings.m_neckSnapTuner == 1.0f)
        info.EnableAction(ACTION_NECK_SNAP);
    } else if (Vehicles::WhiteboxCar* car = As<Vehicles::WhiteboxCar>(e)) {
      if (inVehicle) continue;
      Vehicles::WhiteboxCar* cached = info.GetActionableVehicle();
      // Once a car is cached, one at the same distance or farther is passed over before the costly
      // door and ray tests are run.
      if (car == cached || (cached != nullptr && distSq >= vehicleDistSq)) continue;
      const PlayerActions action = IsActionableVehicle(car);
      if (action != ACTION_NONE) {
        info.SetActionableVehicle(car);
        vehicleDistSq = distSq;
        info.EnableAction(action);
      }
      const Item* active = p.m_pActiveItem.Get();
      // Planting a bomb is tested apart from entering, so the same car can offer both actions at
      // once.
      if (active != nullptr && active->m_itemType == kItemTypeBomb && p.GetBehaviorFlag(kBehaviorItemDrawn) &&
          IsBombableVehicle(car)) {
        info.SetActionableVehicle(car);
        vehicleDistSq = distSq;
        info.EnableAction(ACTION_BOMB_VEHICLE);
      }
    } else if (Item* item = As<Item>(e)) {
      if (item->m_itemCategory == Item::kCategoryFirearm || item->m_itemCategory == kCategoryMelee) HandleItem(*item);
      // The squared distance against the unsquared reach.
      if (distSq <= p.m_ActionableItemDistance && p.CheckEntityAlignment(item, p.m_ActionableItemAngle) != 0)
        info.EnableAction(ACTION_ITEM);
    } else if (Door* door = As<Door>(e)) {
      // The nearest suitable door wins. IsActionableDoor runs first, so a nearer door that is
      // blocked or not ready cannot displace a usable one.
      if (IsActionableDoor(*door) && (info.GetActionableDoor() == nullptr || distSq < doorDistSq)) {
        info.SetActionableDoor(door);
        doorDistSq = distSq;
        // The lock is tested before the elevator flag, so a locked elevator door is offered as
        // locked.
        if (door->IsLocked(m_pPlayer))
          info.EnableAction(ACTION_DOOR_LOCKED);
        else if ((door->m_DoorFlags & kDoorElevator) != 0)
          info.EnableAction(ACTION_ELEVATOR);
        else
          info.EnableAction(ACTION_DOOR);
      }
    } else if (SaveGame* spot = As<SaveGame>(e)) {
      // Save points, phones, plant spots, safehouses and generic spots are not compared by
      // distance: when two of a kind pass, the later one in the list replaces the earlier.
      // Disposable objects below keep the first instead.
      if (IsActionableSaveGame(*spot)) {
        info.SetActionableSaveGame(spot);
        info.EnableAction(ACTION_SAVEGAME);
      }
    } else if (CSAPhone* phone = As<CSAPhone>(e)) {
      if (IsActionableCSAPhone(*phone)) {
        info.SetActionableCSAPhone(phone);
        info.EnableAction(ACTION_CSAPHONE);
      }
    } else if (CSAPlant* plant = As<CSAPlant>(e)) {
      if (IsActionableCSAPlant(plant)) {
        info.SetActionableCSAPlant(plant);
        info.EnableAction(plant->m_PlantType == CSAPlant::TYPE_BOMB ? ACTION_CSAPLANT_BOMB : ACTION_CSAPLANT_DYNAMITE);
      }
    } else if (SafeHouse* safeHouse = As<SafeHouse>(e)) {
      if (IsActionableSafeHouse(safeHouse) && SafeHouseManager::AreSafehousesEnabled()) {
        info.SetActionableSafeHouse(safeHouse);
        info.EnableAction(ACTION_BUYSAFEHOUSE);
      }
    } else if (GenericCSA* csa = As<GenericCSA>(e)) {
      if (IsActionableGenericCSA(csa)) {
        info.SetActionableGenericCSA(csa);
        info.EnableAction(ACTION_GENERIC_CSA);
      }
    } else if (Destructible* d = As<Destructible>(e)) {
      // The cheap prompt test comes first, so the sight line is not cast again once an object has
      // been chosen.
      if (!info.IsHUDEnabled(ACTION_DISPOSABLE_ITEM) && IsActionableDisposableItem(*d)) {
        info.EnableAction(ACTION_DISPOSABLE_ITEM);
        info.SetActionableDisposableItem(d);
      }
    }
  }
  if (passive != nullptr) {
    // Shown while it stays the nearest, with no time-out.
    m_passivePressureMeterNPC = passive;
    m_passivePressureMeterTime = 0.0f;
    m_passivePressureMeterUntilMs = 0;
  }
}

bool PlayerActionableTargetSM::IsActionableCSAPhone(const CSAPhone& phone) const {
  const Player& p = *m_pPlayer;
  if (!phone.m_bIsActivated || !p.CheckEntityRange(&phone, p.m_ActionableItemDistance) ||
      p.CheckEntityAlignment(&phone, kPhoneAngle) == 0)
    return false;
  // On the side the phone faces.
  const ZwV3d to = ZwV3dSub(p.GetPosition(), phone.GetPosition());
  if (ZwV3dDot(to, phone.GetMatrix()->at) <= 0.0f) return false;
  // Not while a bomb ticks anywhere.
  const Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  // With no group manager no bomb is taken to be running, and the phone stays usable.
  return groups == nullptr || groups->FindMemberCount(kArmedBombGroup) <= 0;
}

bool PlayerActionableTargetSM::IsActionableCSAPlant(const CSAPlant* plant) const {
  if (plant == nullptr || (plant->m_flags & CSAPlant::kFlagActivated) == 0) return false;
  Player& p = *m_pPlayer;
  const ZwV3d at = p.GetPosition();
  const ZwV3d pos = plant->GetPosition();
  if (p.CheckEntityAlignment(plant, plant->m_PlantAngle) == 0) return false;
  // Ground distance and height are judged apart, and both limits are exclusive: a height
  // difference of exactly 1.0 is refused.
  if (!(HorizontalDistSq(at, pos) < ZwSqr(plant->m_PlantDistance)) || !(std::fabs(at.y - pos.y) < kPlantHeight))
    return false;
  // The explosive has to match the spot. Any type other than TYPE_BOMB asks for dynamite, just as
  // ExamineEntities offers the dynamite action for it.
  return CarriesItemType(p, plant->m_PlantType == CSAPlant::TYPE_BOMB ? CSAPlant::kItemTypeBomb
                                                                      : CSAPlant::kItemTypeDynamite);
}

bool PlayerActionableTargetSM::IsActionableSafeHouse(const SafeHouse* safeHouse) const {
  if (safeHouse == nullptr || !safeHouse->IsForSale()) return false;
  const Player& p = *m_pPlayer;
  if (p.CheckEntityAlignment(safeHouse, kSafeHouseAngle) == 0) return false;
  // The angle is taken to the safehouse itself but the distance to its sign, on the ground plane:
  // the squared distance must be below 2.25. Whether safehouses are enabled at all is left to the
  // caller.
  return HorizontalDistSq(p.GetPosition(), safeHouse->GetForSaleSignPosition()) < ZwSqr(kSafeHouseDist);
}

bool PlayerActionableTargetSM::IsActionableGenericCSA(const GenericCSA* csa) const {
  // This flag marks a spot that is switched off, the reverse of the activated flag on plant spots,
  // so a generic spot with no flags set is usable.
  if (csa == nullptr || (csa->m_flags & GenericCSA::kFlagDeactivated) != 0) return false;
  const Player& p = *m_pPlayer;
  return p.CheckEntityRange(csa, csa->m_ActionableDistance) &&
         p.CheckEntityAlignment(csa, csa->m_ActionableAngle) != 0;
}

PlayerActions PlayerActionableTargetSM::IsActionableVehicle(Vehicles::WhiteboxCar* car) const {
  Player& p = *m_pPlayer;
  if (car == nullptr || p.IsInGrab() || (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagStealable) == 0)
    return ACTION_NONE;
  bool enter = PlayerVehicleSM::IsViableVehicle(car, &p);
  const bool hijack = car->HasOccupants() && car->CanHijackVehicle(p);
  if (!enter && !hijack) return ACTION_NONE;
  // The door is worked out for this player and car and then read back from the player, so the copy
  // below must come after this call.
  VehicleEntrySM::DetermineEntryLocator(&p, car);
  const VehicleLocator door = p.m_vehicleDoorLocator;
  if (enter) {
    // The player and the vehicle code have locator types of their own, so the two fields are
    // carried over by hand.
    Vehicles::BaseVehicle::VehicleLocator entry;
    entry.m_LocatorID = door.m_LocatorID;
    entry.m_BoneInfo = door.m_BoneInfo;
    enter = car->CanUseEntryLocatorAndAssociateSeatLocator(p, entry);
  }
  // Entering lost to the door, and no hijack either: nothing to offer.
  if (!enter && !hijack) return ACTION_NONE;
  // Entering wins when both are possible. Its reach and angle are then used, and the hijack
  // settings count only if entering is ruled out.
  const float dist = enter ? p.m_ActionableVehicleDistance : p.m_ActionableHijackVehicleDistance;
  const float angle = enter ? p.m_ActionableVehicleAngle : p.m_ActionableHijackVehicleAngle;
  if (!IsVehicleAccessible(*car, door, dist, angle)) return ACTION_NONE;
  return enter ? ACTION_VEHICLE : ACTION_VEHICLE_HIJACK;
}

bool PlayerActionableTargetSM::IsVehicleAccessible(Vehicles::WhiteboxCar& car, const VehicleLocator& door, float dist,
                                                   float angle) const {
  const Player& p = *m_pPlayer;
  const ZwV3d at = p.GetPosition();
  ZwV3d doorPos = car.GetPosition();
  car.GetWorldBonePos(doorPos, door.m_BoneInfo);
  // The reach is measured to the door, but the angle to the car as a whole.
  if (ZwV3dDistanceBetweenSq(at, doorPos) > ZwSqr(dist) || p.CheckEntityAlignment(&car, angle) == 0) return false;
  Vehicles::BaseVehicle::VehicleLocator entry, seat;
  entry.m_LocatorID = door.m_LocatorID;
  entry.m_BoneInfo = door.m_BoneInfo;
  // The middle of the car stands in as the ray's end when the door has no seat assigned to it.
  ZwV3d seatPos = car.GetPosition();
  if (car.GetEntryLocatorAssociatedSeatLocator(entry, seat)) car.GetWorldBonePos(seatPos, seat.m_BoneInfo);
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return true;
  hkWorldRayCastInput input;
  input.m_from = hkVector4(at.x, at.y + kKneeHeight, at.z);
  input.m_to = hkVector4(seatPos.x, seatPos.y + kSeatHeight, seatPos.z);
  input.m_filterInfo = kVehicleRayFilter;
  hkClosestRayHitCollector closest;
  world->castRay(input, closest);
  if (!closest.hasHit()) return true;
  const hkShape* shape = closest.getHit().m_rootCollidable->getShape();
  // Only a hit on a MOPP shape, the kind Havok uses for large meshes, blocks the way. Any other
  // shape in between, the car's own included, leaves the car accessible.
  return shape == nullptr || shape->getType() != HK_SHAPE_MOPP;
}

bool PlayerActionableTargetSM::IsBombableVehicle(Vehicles::WhiteboxCar* car) const {
  Player& p = *m_pPlayer;
  if (p.m_playerSettings.m_carBombTuner != 1.0f) return false;
  if (car == nullptr || p.IsInGrab() || !(car->GetHealth() > 0.0f) || (car->m_GameplayFlags & 0x1) != 0) return false;
  const Item* active = p.m_pActiveItem.Get();
  // ExamineEntities has tested the drawn bomb already; repeating it here keeps the answer right
  // for a caller that has not.
  if (active == nullptr || active->m_itemType != kItemTypeBomb || !p.GetBehaviorFlag(kBehaviorItemDrawn)) return false;
  if (!PlayerVehicleSM::IsVehicleAttitudeAcceptable(car)) return false;
  if (p.CheckEntityAlignment(car, p.m_BombableVehicleAngle) == 0) return false;
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return false;
  const ZwV3d at = p.GetPosition();
  const ZwV3d pos = car->GetPosition();
  const ZwV3d from{at.x, at.y + kBombRayHeight, at.z};
  const ZwV3d to{pos.x, pos.y + kBombRayHeight, pos.z};
  Havok::FilteredWorldRayCastInput input(from, to, kBombRayLayerMask, kBombRayMaterialMask, nullptr, 0);
  hkClosestRayHitCollector closest;
  world->castRay(input, closest);
  // The first thing met must be this very car. A wall, a person or another car in between refuses
  // it, and so does a ray that meets nothing.
  if (!closest.hasHit() || Havok::GetEntity(closest.getHit().m_rootCollidable) != car) return false;
  // The distance to the car's side along the ray, not to its middle.
  const float fraction = closest.getHit().m_hitFraction;
  // Both ray ends are raised by the same 0.65, so the ray is as long as the distance from player
  // to car. With the middle 4 m away and a hit at fraction 0.5, this is 0.25 * 16 = 4, the square
  // of the 2 m to the car's side.
  return fraction * fraction * ZwV3dDistanceBetweenSq(at, pos) < ZwSqr(p.m_BombableVehicleDistance);
}

void PlayerActionableTargetSM::HandleNPC(NPC& npc) {
  if (npc.GetHealth() <= kLeastHealth) return;
  auto it = Find(m_NPCs, &npc);
  // A character already listed only has its mark renewed, so the dialog manager hears of the entry
  // once and not at each pass.
  if (it != m_NPCs.end()) {
    it->m_bIsValid = true;
    return;
  }
  m_NPCs.push_back(NPCValidityPair{SafePtr<NPC>(&npc), true});
  if (NPCDialogManager* dialog = npc.m_pDialogManager) dialog->NPCEnteredLargePlayerRadius();
  m_interestPointUpdateNeeded = true;
}

void PlayerActionableTargetSM::HandleCloserNPC(NPC& npc, float distSq) {
  if (npc.GetHealth() <= kLeastHealth) return;
  NPCDialogManager* dialog = npc.m_pDialogManager;
  auto it = Find(m_CloserNPCs, &npc);
  if (it != m_CloserNPCs.end()) {
    it->m_bIsValid = true;
    // The close request is made on a later sighting, never on the one that lists the character.
    // The flag keeps it to one request while it stays set, however long the player lingers within
    // 1.5 m.
    if (distSq < kCloseDialogDistSq && dialog != nullptr &&
        (dialog->m_dialogFlags & NPCDialogManager::kTreeRequestedClose) == 0) {
      npc.RequestDialogTreeLoad(false);
      dialog->m_dialogFlags |= NPCDialogManager::kTreeRequestedClose;
    }
    return;
  }
  m_CloserNPCs.push_back(NPCValidityPair{SafePtr<NPC>(&npc), true});
  if (dialog != nullptr) dialog->NPCEnteredBroadcastPlayerRadius();
}

void PlayerActionableTargetSM::HandleItem(Item& item) {
  auto it = std::find_if(m_NearbyItems.begin(), m_NearbyItems.end(),
                         [&item](const ItemValidityPair& p) { return p.m_pItem.Get() == &item; });
  if (it != m_NearbyItems.end()) {
    it->m_bIsValid = true;
    return;
  }
  // A new entry starts as seen, or the clean-up in the next step of the rotation would throw it
  // out at once. Registering here is matched by the unregistering in ClearOldItems.
  m_NearbyItems.push_back(ItemValidityPair{SafePtr<Item>(&item), true});
  item.RegisterInterestPoint();
  m_interestPointUpdateNeeded = true;
}

void PlayerActionableTargetSM::UpdateNearbyInterestPoints() {
  // Pruning comes before the flag is tested, because a removal raises it too.
  ClearOldNPCs();
  ClearOldItems();
  // With nobody and nothing come or gone, the costlier refresh of the interest points is left out.
  if (!m_interestPointUpdateNeeded) return;
  if (InterestPointManager* points = InterestPointManager::GetSingletonPtr()) points->OptimizeInterestPoints();
  for (NPCValidityPair& pair : m_NPCs)
    if (NPC* npc = pair.m_pNpc.Get(); npc != nullptr && npc->GetHealth() > 0.0f) npc->UpdateInterestPointSet();
  m_pPlayer->UpdateInterestPointSet();
}

void PlayerActionableTargetSM::ClearOldNPCs() {
  // Unseen characters go, but for those in a paired animation.
  const auto gone = [](const NPCValidityPair& pair) {
    const NPC* npc = pair.m_pNpc.Get();
    // A character that no longer exists is dropped too, but only when unmarked: one destroyed just
    // after being seen stays listed for one more round.
    return !pair.m_bIsValid && (npc == nullptr || !npc->IsInPairedAnim());
  };
  for (auto it = m_NPCs.begin(); it != m_NPCs.end();) {
    if (!gone(*it)) {
      ++it;
      continue;
    }
    NPC* npc = it->m_pNpc.Get();
    if (NPCDialogManager* dialog = DialogOf(npc)) dialog->NPCExitedLargePlayerRadius();
    m_interestPointUpdateNeeded = true;
    // Leaving the large radius also ends a passive meter shown for this character; for any other
    // character the call does nothing.
    RemovePassivePressureMeter(npc);
    it = m_NPCs.erase(it);
  }
  for (auto it = m_CloserNPCs.begin(); it != m_CloserNPCs.end();) {
    if (!gone(*it)) {
      ++it;
      continue;
    }
    if (NPCDialogManager* dialog = DialogOf(it->m_pNpc.Get())) dialog->NPCExitedBroadcastPlayerRadius();
    it = m_CloserNPCs.erase(it);
  }
  // The marks are wiped for the next round. An entry survives the next clean-up only if examining
  // marks it again, or if its character is in a paired animation.
  for (NPCValidityPair& pair : m_NPCs) pair.m_bIsValid = false;
  for (NPCValidityPair& pair : m_CloserNPCs) pair.m_bIsValid = false;
}

void PlayerActionableTargetSM::ClearOldItems() {
  for (auto it = m_NearbyItems.begin(); it != m_NearbyItems.end();) {
    // The mark is tested and wiped in one step, since items have no exception to wait for.
    if (it->m_bIsValid) {
      it->m_bIsValid = false;
      ++it;
      continue;
    }
    if (Item* item = it->m_pItem.Get()) item->UnregisterInterestPoint();
    m_interestPointUpdateNeeded = true;
    it = m_NearbyItems.erase(it);
  }
}

void PlayerActionableTargetSM::RemoveFromNPCLists(NPC* npc) {
  auto it = Find(m_NPCs, npc);
  // The null test keeps a null argument from erasing an entry whose character has gone. The closer
  // list is looked at only for characters found in the large one, as ExamineEntities calls
  // HandleNPC before HandleCloserNPC.
  if (npc == nullptr || it == m_NPCs.end()) return;
  if (NPCDialogManager* dialog = npc->m_pDialogManager) dialog->NPCExitedLargePlayerRadius();
  m_NPCs.erase(it);
  RemovePassivePressureMeter(npc);
  auto closer = Find(m_CloserNPCs, npc);
  if (closer == m_CloserNPCs.end()) return;
  if (NPCDialogManager* dialog = npc->m_pDialogManager) dialog->NPCExitedBroadcastPlayerRadius();
  m_CloserNPCs.erase(closer);
}

NPC* PlayerActionableTargetSM::FindBestF2FNPC(const Framework::Entity* exclude1,
                                              const Framework::Entity* exclude2) const {
  // The character holding the passive meter comes before any choice by angle, and is returned
  // ahead of the range test.
  if (NPC* passive = GetPassivePressureMeterNPC()) return passive;
  if (m_pPlayer == nullptr) return nullptr;
  const Player& p = *m_pPlayer;
  NPC* best = nullptr;
  // Starting at a quarter turn makes the limit and the comparison one test: somebody exactly to
  // the side is not chosen, and of two with the same deviation the first listed stays.
  float bestDeviation = kF2FMaxDeviation;
  for (const NPCValidityPair& pair : m_NPCs) {
    NPC* npc = pair.m_pNpc.Get();
    if (npc == nullptr || npc == exclude1 || npc == exclude2 || !p.CheckEntityRange(npc, kF2FRange)) continue;
    const float deviation = Deviation(p.GetPosition(), p.GetMatrix()->at, npc->GetPosition());
    if (deviation < bestDeviation) {
      best = npc;
      bestDeviation = deviation;
    }
  }
  return best;
}

bool PlayerActionableTargetSM::IsActionableDoor(const Door& door) const {
  ZwV3d pos{0.0f, 0.0f, 0.0f};
  door.GetCenter(pos);
  // The centre gives the door's place on the ground while the height comes from its origin, so a
  // tall door does not seem farther away because its middle is high up.
  pos.y = door.GetPosition().y;
  if (!door.IsReadyToOpen()) return false;
  const Player& p = *m_pPlayer;
  const ZwV3d at = p.GetPosition();
  if (ZwV3dDistanceBetweenSq(at, pos) > ZwSqr(p.m_ActionableItemDistance)) return false;
  if (p.CheckAlignment(pos, at, p.GetMatrix()->at, p.m_ActionableItemAngle) == 0) return false;
  const ZwV3d from{at.x, at.y + kDoorRayHeight, at.z};
  const ZwV3d to{pos.x, pos.y + kDoorRayHeight, pos.z};
  // The ray is cast last, after the cheaper range and angle tests, and a door is usable only if
  // nothing in the filter stands between.
  return !RayHits(from, to, kDoorRayLayerMask, kDoorRayMaterialMask);
}

bool PlayerActionableTargetSM::IsActionableSaveGame(const SaveGame& saveGame) const {
  const Player& p = *m_pPlayer;
  return saveGame.m_bIsActivated && p.CheckEntityRange(&saveGame, p.m_ActionableItemDistance) &&
         p.CheckEntityAlignment(&saveGame, p.m_ActionableItemAngle) != 0 &&
         !p.GetBehaviorFlag(PlayerWallCoverSM::kBehaviorInWallCover);
}

bool PlayerActionableTargetSM::IsActionableDisposableItem(const Destructible& destructible) const {
  const Player& p = *m_pPlayer;
  const ControllerManager* controls = ControllerManager::GetSingletonPtr();
  const float deadZone = controls != nullptr ? controls->GetTuneVars().iPadDeadZoneRange
                                             : ControllerManager::ControllerTuneVars{}.iPadDeadZoneRange;
  // The left stick must be within the dead zone, so the object is offered only while the player is
  // not steering.
  if (p.GetStickMag(ControllerManager::STICK_LEFT, false) >= deadZone) return false;
  if (p.m_pDisposableAttackItem.Get() != nullptr) return false;
  // With a target of interest set, no object but that one may be offered.
  if (p.m_EOITarget != nullptr && p.m_EOITarget != &destructible) return false;
  if ((destructible.m_destructibleFlags & Destructible::kFlagDisposable) == 0) return false;
  const ZwV3d at = p.GetPosition();
  ZwV3d pos = destructible.GetPosition();
  // Height is taken out of both the distance and the angle; how high the object lies matters only
  // for the sight line below.
  pos.y = at.y;
  // The squared distance against the unsquared reach, as the item test has it.
  if (ZwV3dDistanceBetweenSq(at, pos) > p.m_ActionableItemDistance) return false;
  if (p.CheckAlignment(pos, at, p.GetMatrix()->at, p.m_ActionableItemAngle) == 0) return false;
  const ZwV3d grab = destructible.GetGrabPosition();
  // The ray starts above or below the player at the height of the grab point, so it runs level and
  // passes over anything lower than that point.
  return !RayHits(ZwV3d{at.x, grab.y, at.z}, grab, kDisposableRayLayerMask, kDisposableRayMaterialMask);
}

void PlayerActionableTargetSM::UpdateDestructibleTargeting() {
  // ClearOldDestructibles raises this when a reference count reaches zero. The deregistering then
  // happens once for the whole batch instead of once for each object.
  m_destructiblesDisabled = false;
  const ZwV3d at = m_pPlayer->GetPosition();
  for (const SafePtr<Framework::Entity>& ptr : m_collectedEntities) {
    Framework::Entity* e = ptr.Get();
    if (e == nullptr || e == m_pPlayer) continue;
    Destructible* d = Framework::_QueryInterface<Destructible>(e, Destructible::kClassId);
    if (d == nullptr || (d->m_destructibleFlags & Destructible::kFlagTargetable) == 0) continue;
    if (ZwV3dDistanceBetweenSq(at, d->GetPosition()) < kDestructibleTargetDistanceSq) HandleDestructible(*d);
  }
  ClearOldDestructibles();
  if (m_destructiblesDisabled) {
    if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->BatchDeregisterDestructibles();
  }
}

void PlayerActionableTargetSM::HandleDestructible(Destructible& destructible) {
  // The first reference registered it: a second one is this list's, which
  // the clean-up below leaves standing while it stays in range.
  if (destructible.TargetAddRef() != 0) return;
  destructible.TargetAddRef();
  m_NearbyDestructibles.emplace_back(&destructible);
}

void PlayerActionableTargetSM::ClearOldDestructibles() {
  // Removal moves the last entry into the gap. Walking from the end means that the moved entry has
  // been dealt with already, so each one loses exactly one reference per pass.
  for (std::size_t i = m_NearbyDestructibles.size(); i-- > 0;) {
    Destructible* d = m_NearbyDestructibles[i].Get();
    if (d != nullptr && d->TargetDecRef() != 0) continue;
    // An entry whose object has gone is removed as well, but leaves nothing to deregister.
    if (d != nullptr) m_destructiblesDisabled = true;
    m_NearbyDestructibles[i] = m_NearbyDestructibles.back();
    m_NearbyDestructibles.pop_back();
  }
}

void PlayerActionableTargetSM::ClearActionables() {
  if (m_pActionableInfo == nullptr) return;
  m_pActionableInfo->SetActionableVehicle(nullptr);
  m_pActionableInfo->SetActionableDoor(nullptr);
  m_pActionableInfo->SetActionableSaveGame(nullptr);
  m_pActionableInfo->SetActionableCSAPhone(nullptr);
  m_pActionableInfo->SetActionableCSAPlant(nullptr);
  m_pActionableInfo->SetActionableSafeHouse(nullptr);
  m_pActionableInfo->ResetNearbyEntityActionableCache();
}

void PlayerActionableTargetSM::UpdateTaggedSurfaceActionableCache() {
  PlayerActionableInfo& info = *m_pActionableInfo;
  Player& p = *m_pPlayer;
  // The surface actions are reset and tested afresh at each search update, against the player's
  // cached environment collisions.
  info.ResetTaggedSurfaceActionableCache();
  const std::uint32_t lower = GetPlayerLowerBodyInfo()->m_enabledBehaviors;
  const std::uint32_t f2f = m_pF2FInfo->m_enabledBehaviors;
  const std::int32_t masterState = p.m_pPairedInfo.m_MasterState;
  const bool contextMoves = (f2f & kF2FContextMoves) != 0;
  // A held character whose master state lies from 32 to 47 does not take this branch: the vault
  // and wall cover tests below then run as if nobody were held.
  if (p.m_pGrabInfo.m_pGrabbedSentient != nullptr && (masterState < 32 || masterState > 47)) {
    // Holding a character: the moves on him, once this state has run a
    // while.
    const bool settled = GetTimeInCurrentState() > 0.0f;
    // The settled test stands last, so the check still runs with the cached start data on the
    // state's first update; only the offer waits for the next one.
    if ((lower & kLowerHoldThrow) != 0 && contextMoves &&
        PlayerHoldThrowSM::CheckHoldThrowPossible(p, p.m_envCollisionCache, info.m_cachedHoldThrowStartData) &&
        settled)
      info.EnableAction(ACTION_HOLDTHROW);
    if ((lower & kLowerSlam) != 0 && contextMoves) {
      // The order forward, left, right must match both the direction number given to
      // CheckSlamPossible and the order of the slam actions, since the action is found by adding
      // dir to ACTION_SLAM_FORWARD.
      SlamStartData* found[] = {&info.m_cachedSlamForwardStartData, &info.m_cachedSlamLeftStartData,
                                &info.m_cachedSlamRightStartData};
      for (std::uint32_t dir = 0; dir < 3; ++dir)
        if (PlayerSlamSM::CheckSlamPossible(p, p.m_envCollisionCache, *found[dir], dir) && settled)
          info.EnableAction(static_cast<PlayerActions>(ACTION_SLAM_FORWARD + dir));
    }
    if (p.GetBehaviorFlag(kBehaviorHoldOverLedge)) info.EnableAction(ACTION_LEDGE_THROW);
    // While a character is held, vaulting and wall cover are not offered.
    return;
  }
  if ((lower & kLowerVault) != 0 && contextMoves &&
      PlayerVaultSM::CheckVaultPossible(p, p.m_envCollisionCache, info.m_cachedVaultStartData))
    info.EnableAction(ACTION_VAULT);
  if ((lower & kLowerWallCover) != 0 && (f2f & kF2FContextMoves) != 0 && !p.GetBehaviorFlag(kBehaviorLockedOn) &&
      PlayerWallCoverSM::CheckWallCoverPossible(p, p.m_envCollisionCache, info.m_cachedWallCoverStartData))
    info.EnableAction(ACTION_WALLCOVER);
}

void PlayerActionableTargetSM::UpdateVehicleActionables() {
  // Only these two bits are cleared and worked out again; the other enabled actions pass through
  // untouched. The action values serve as bit positions here.
  m_pActionableInfo->m_EnabledActions &= ~((1u << ACTION_RAILSHOOT_RIGHT) | (1u << ACTION_RAILSHOOT_BOTH));
  Player& p = *m_pPlayer;
  if (!p.GetBehaviorFlag(kBehaviorInVehicle)) return;
  const CombatNPC* crew = p.GetPrimaryHiredCrew();
  // The crew member has to sit in the very vehicle the player is in; being in some other car does
  // not count.
  if (crew == nullptr || !crew->GetBehaviorFlag(kBehaviorInVehicle) || crew->GetVehicle() == nullptr ||
      crew->GetVehicle() != p.GetVehicle())
    return;
  const auto* car = Framework::_QueryInterface<Vehicles::WhiteboxCar>(p.GetVehicle(), Vehicles::WhiteboxCar::kClassId);
  // A vehicle that is not a WhiteboxCar falls back to the right side, like a car without rear
  // seating.
  m_pActionableInfo->EnableAction(car != nullptr && car->HasRearSeating() ? ACTION_RAILSHOOT_BOTH
                                                                          : ACTION_RAILSHOOT_RIGHT);
}

NPC* PlayerActionableTargetSM::GetPassivePressureMeterNPC() const {
  // A meter given for a while is over once its time is up.
  if (m_passivePressureMeterTime > 0.0f && Time::g_simTimeElapsedMSec >= m_passivePressureMeterUntilMs) return nullptr;
  return m_passivePressureMeterNPC.Get();
}

void PlayerActionableTargetSM::RemovePassivePressureMeter(NPC* npc) {
  // Removal names the character, so one leaving the area cannot take away a meter that belongs to
  // someone else.
  if (npc == nullptr || m_passivePressureMeterNPC.Get() != npc) return;
  m_passivePressureMeterNPC = nullptr;
  m_passivePressureMeterTime = 0.0f;
  m_passivePressureMeterUntilMs = 0;
}

void PlayerActionableTargetSM::SetTemporaryPassivePressureMeter(NPC* npc, float seconds) {
  // Given again for the same character: its running time is kept.
  if (npc != nullptr && GetPassivePressureMeterNPC() == npc) return;
  m_passivePressureMeterNPC = npc;
  m_passivePressureMeterTime = seconds;
  const float ms = seconds > 0.0f ? seconds * 1000.0f : 0.0f;
  // The end is a point in simulation time: 2.5 seconds given at 10000 ms ends at 12500. With zero
  // or negative seconds the time test never applies, so the meter stays until it is removed or
  // replaced.
  m_passivePressureMeterUntilMs = Time::g_simTimeElapsedMSec + static_cast<std::uint32_t>(ms);
}

}  // namespace TULM::Modules
