#include "modules/player/player_actionable_target_sm.h"

#include <algorithm>

#include "foundation/default_allocator.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "framework/toolkits/controller_manager.h"
#include "modules/destructible/destructible.h"
#include "modules/door/door.h"
#include "modules/npc/npc.h"
#include "modules/player/contextmovement/player_hold_throw_sm.h"
#include "modules/player/contextmovement/player_slam_sm.h"
#include "modules/player/contextmovement/player_vault_sm.h"
#include "modules/player/contextmovement/player_wall_cover_sm.h"
#include "modules/player/player.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/weapons/targeting_manager.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "savedata/save_game.h"

namespace TULM::Modules {

namespace {

// The box about the player's centroid whose overlaps are the candidates.
constexpr float kBoxHalfWidth = 4.05f;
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

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// Whether the segment meets anything the filter lets through.
bool RayHits(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask, unsigned int materialMask) {
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return false;
  Havok::FilteredWorldRayCastInput input(from, to, layerMask, materialMask, nullptr, 0);
  hkClosestRayHitCollector closest;
  world->castRay(input, closest);
  return closest.hasHit();
}


}  // namespace

StateMachineSys::StateMachine* S_PlayerActionableTargetSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerActionableTargetSM>(tableId, params);
}

void PlayerActionableTargetSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerActionableTargetStateTable")) return;
  Framework::SMBuilder builder("playerActionableTargetStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* search = builder.AddState("search", -1);
  if (search == nullptr) return;
  search->AddUpdateMessage(kMsgSearch);
  search->AddTransition("disabled", kTestSearchOff);
  Framework::SMBuilderState* disabled = builder.AddState("disabled", -1);
  if (disabled == nullptr) return;
  disabled->AddEnterMessage(kMsgDisable);
  disabled->AddUpdateMessage(kMsgVehicle);
  disabled->AddTransition("search", kTestSearchOn);
  builder.CompileAndRegister(kStateMachineID, &S_PlayerActionableTargetSM_FactoryFn, "PlayerActionableTargetSM");
}

PlayerActionableTargetSM::PlayerActionableTargetSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params),
      m_detailedFilterInfo(Havok::LAYER_PLAYER, 0, kPhantomLayerMask, kPhantomMaterialMask, nullptr, 0) {
  m_collectedEntities.reserve(kCollectedCapacity);
  m_NearbyDestructibles.reserve(kDestructiblesCapacity);
}

PlayerActionableTargetSM::~PlayerActionableTargetSM() {
  if (m_pActionablePhantom != nullptr) {
    if (hkWorld* world = PhysicsWorld()) world->removePhantom(m_pActionablePhantom);
    m_pActionablePhantom->removeReference();
  }
  if (m_pPlayer != nullptr) ClearActionables();
  // The destructibles listed keep no reference of a machine that is gone.
  bool dropped = false;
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
  const bool search = m_pLogicalInfo != nullptr && (m_pLogicalInfo->m_EnabledBehaviors & kLogicalSearch) != 0;
  return transitionId == kTestSearchOn ? search : !search;
}

bool PlayerActionableTargetSM::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                  std::uint32_t actorFlags, std::uint32_t messageId,
                                                  const StateMachineSys::StateMessageData* data) {
  if (messageId < kMsgSearch || messageId > kMsgVehicle)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  switch (messageId) {
    case kMsgSearch:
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
  return true;
}

void PlayerActionableTargetSM::UpdateActionablePhantom() {
  ZwV3d centre = m_pPlayer->GetPosition();
  if (m_pPlayer->m_characterProxy.m_pCharacterProxy != nullptr) m_pPlayer->m_characterProxy.GetCentroid(centre);
  hkAabb box;
  box.m_min = hkVector4(centre.x - kBoxHalfWidth, centre.y - kBoxBelow, centre.z - kBoxHalfWidth);
  box.m_max = hkVector4(centre.x + kBoxHalfWidth, centre.y + kBoxAbove, centre.z + kBoxHalfWidth);
  if (m_pActionablePhantom != nullptr) {
    m_pActionablePhantom->setAabb(box);
  } else if (hkWorld* world = PhysicsWorld()) {
    m_pActionablePhantom = new hkAabbPhantom(box, Havok::CalcFilterInfo(m_detailedFilterInfo));
    world->addPhantom(m_pActionablePhantom);
  }
  if (ShutdownManager::GetSingletonPtr() == nullptr && m_pPlayer->TestPlayerFlag(PlayerFlags::ControlEnabled))
    SetActionables();
  else
    ClearActionables();
}

void PlayerActionableTargetSM::SetActionables() {
  switch (Time::g_elapsedFrameCount % 4) {
    case 0:
      CollectCollidables();
      break;
    case 1:
      ExamineCollidables();
      break;
    case 2:
      // The near lists' interest points arrive with the characters' dialog.
      break;
    default:
      UpdateDestructibleTargeting();
      break;
  }
}

void PlayerActionableTargetSM::CollectCollidables() {
  m_collectedEntities.clear();
  if (m_pActionablePhantom == nullptr) return;
  for (int i = 0; i < m_pActionablePhantom->getNumOverlappingCollidables(); ++i)
    if (Framework::Entity* e = Havok::GetEntity(m_pActionablePhantom->getOverlappingCollidable(i)))
      m_collectedEntities.emplace_back(e);
}

void PlayerActionableTargetSM::ExamineCollidables() { ExamineEntities(m_collectedEntities); }

void PlayerActionableTargetSM::ExamineEntities(const std::vector<SafePtr<Framework::Entity>>& entities) {
  ClearActionables();
  PlayerActionableInfo& info = *m_pActionableInfo;
  const ZwV3d at = m_pPlayer->GetPosition();
  float doorDistSq = 0.0f;
  for (const SafePtr<Framework::Entity>& ptr : entities) {
    Framework::Entity* e = ptr.Get();
    if (e == nullptr || e == m_pPlayer) continue;
    const float distSq = ZwV3dDistanceBetweenSq(at, e->GetPosition());
    // The first kind the object is resolves it.
    if (Door* door = Framework::_QueryInterface<Door>(e, Door::kClassId)) {
      if (IsActionableDoor(*door) && (info.GetActionableDoor() == nullptr || distSq < doorDistSq)) {
        info.SetActionableDoor(door);
        doorDistSq = distSq;
        if (door->IsLocked(m_pPlayer))
          info.EnableAction(ACTION_DOOR_LOCKED);
        else if ((door->m_DoorFlags & kDoorElevator) != 0)
          info.EnableAction(ACTION_ELEVATOR);
        else
          info.EnableAction(ACTION_DOOR);
      }
    } else if (SaveGame* spot = Framework::_QueryInterface<SaveGame>(e, SaveGame::kClassId)) {
      if (IsActionableSaveGame(*spot)) {
        info.SetActionableSaveGame(spot);
        info.EnableAction(ACTION_SAVEGAME);
      }
    } else if (Destructible* d = Framework::_QueryInterface<Destructible>(e, Destructible::kClassId)) {
      if (!info.IsHUDEnabled(ACTION_DISPOSABLE_ITEM) && IsActionableDisposableItem(*d)) {
        info.EnableAction(ACTION_DISPOSABLE_ITEM);
        info.SetActionableDisposableItem(d);
      }
    }
  }
}

bool PlayerActionableTargetSM::IsActionableDoor(const Door& door) const {
  ZwV3d pos{0.0f, 0.0f, 0.0f};
  door.GetCenter(pos);
  pos.y = door.GetPosition().y;
  if (!door.IsReadyToOpen()) return false;
  const Player& p = *m_pPlayer;
  const ZwV3d at = p.GetPosition();
  if (ZwV3dDistanceBetweenSq(at, pos) > ZwSqr(p.m_ActionableItemDistance)) return false;
  if (p.CheckAlignment(pos, at, p.GetMatrix()->at, p.m_ActionableItemAngle) == 0) return false;
  const ZwV3d from{at.x, at.y + kDoorRayHeight, at.z};
  const ZwV3d to{pos.x, pos.y + kDoorRayHeight, pos.z};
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
  if (p.GetStickMag(ControllerManager::STICK_LEFT, false) >= deadZone) return false;
  if (p.m_pDisposableAttackItem.Get() != nullptr) return false;
  if (p.m_EOITarget != nullptr && p.m_EOITarget != &destructible) return false;
  if ((destructible.m_destructibleFlags & Destructible::kFlagDisposable) == 0) return false;
  const ZwV3d at = p.GetPosition();
  ZwV3d pos = destructible.GetPosition();
  pos.y = at.y;
  // The squared distance against the unsquared reach, as the item test has it.
  if (ZwV3dDistanceBetweenSq(at, pos) > p.m_ActionableItemDistance) return false;
  if (p.CheckAlignment(pos, at, p.GetMatrix()->at, p.m_ActionableItemAngle) == 0) return false;
  const ZwV3d grab = destructible.GetGrabPosition();
  return !RayHits(ZwV3d{at.x, grab.y, at.z}, grab, kDisposableRayLayerMask, kDisposableRayMaterialMask);
}

void PlayerActionableTargetSM::UpdateDestructibleTargeting() {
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
  for (std::size_t i = m_NearbyDestructibles.size(); i-- > 0;) {
    Destructible* d = m_NearbyDestructibles[i].Get();
    if (d != nullptr && d->TargetDecRef() != 0) continue;
    if (d != nullptr) m_destructiblesDisabled = true;
    m_NearbyDestructibles[i] = m_NearbyDestructibles.back();
    m_NearbyDestructibles.pop_back();
  }
}

void PlayerActionableTargetSM::ClearActionables() {
  if (m_pActionableInfo == nullptr) return;
  m_pActionableInfo->SetActionableDoor(nullptr);
  m_pActionableInfo->SetActionableSaveGame(nullptr);
  m_pActionableInfo->ResetNearbyEntityActionableCache();
}

void PlayerActionableTargetSM::UpdateTaggedSurfaceActionableCache() {
  PlayerActionableInfo& info = *m_pActionableInfo;
  Player& p = *m_pPlayer;
  info.ResetTaggedSurfaceActionableCache();
  const std::uint32_t lower = GetPlayerLowerBodyInfo()->m_enabledBehaviors;
  const std::uint32_t f2f = m_pF2FInfo->m_enabledBehaviors;
  const std::int32_t masterState = p.m_pPairedInfo.m_MasterState;
  const bool contextMoves = (f2f & kF2FContextMoves) != 0;
  if (p.m_pGrabInfo.m_pGrabbedSentient != nullptr && (masterState < 32 || masterState > 47)) {
    // Holding a character: the moves on him, once this state has run a
    // while.
    const bool settled = GetTimeInCurrentState() > 0.0f;
    if ((lower & kLowerHoldThrow) != 0 && contextMoves &&
        PlayerHoldThrowSM::CheckHoldThrowPossible(p, p.m_envCollisionCache, info.m_cachedHoldThrowStartData) &&
        settled)
      info.EnableAction(ACTION_HOLDTHROW);
    if ((lower & kLowerSlam) != 0 && contextMoves) {
      SlamStartData* found[] = {&info.m_cachedSlamForwardStartData, &info.m_cachedSlamLeftStartData,
                                &info.m_cachedSlamRightStartData};
      for (std::uint32_t dir = 0; dir < 3; ++dir)
        if (PlayerSlamSM::CheckSlamPossible(p, p.m_envCollisionCache, *found[dir], dir) && settled)
          info.EnableAction(static_cast<PlayerActions>(ACTION_SLAM_FORWARD + dir));
    }
    if (p.GetBehaviorFlag(kBehaviorHoldOverLedge)) info.EnableAction(ACTION_LEDGE_THROW);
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
  // The rail-shooting seats arrive with the crew's cars.
  m_pActionableInfo->m_EnabledActions &= ~((1u << ACTION_RAILSHOOT_RIGHT) | (1u << ACTION_RAILSHOOT_BOTH));
}

NPC* PlayerActionableTargetSM::GetPassivePressureMeterNPC() const {
  if (Time::g_simTimeElapsedMSec >= m_passivePressureMeterUntilMs) return nullptr;
  return m_passivePressureMeterNPC.Get();
}

void PlayerActionableTargetSM::RemovePassivePressureMeter(NPC* npc) {
  if (npc == nullptr || m_passivePressureMeterNPC.Get() != npc) return;
  m_passivePressureMeterNPC = nullptr;
  m_passivePressureMeterTime = 0.0f;
  m_passivePressureMeterUntilMs = 0;
}

void PlayerActionableTargetSM::SetTemporaryPassivePressureMeter(NPC* npc, float seconds) {
  m_passivePressureMeterNPC = npc;
  m_passivePressureMeterTime = seconds;
  const float ms = seconds > 0.0f ? seconds * 1000.0f : 0.0f;
  m_passivePressureMeterUntilMs = Time::g_simTimeElapsedMSec + static_cast<std::uint32_t>(ms);
}

}  // namespace TULM::Modules
