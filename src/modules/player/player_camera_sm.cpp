/*
 * Picks one camera behaviour per update from the player's behaviour flags and swaps camera infos
 * on his viewport to match. The chase info is pushed once at construction and stays beneath the
 * others, so returning to chase only takes a pop. ProcessPlayerCamera pops what no longer fits and
 * records the new behaviour, then the targeting or free-aim step creates and pushes its info if
 * none is held. A null info pointer therefore means "not pushed yet". Ownership depends on
 * m_freeOnPop: the camera manager deletes infos that have it set, this machine deletes the rest.
 */
#include "modules/player/player_camera_sm.h"

#include "foundation/default_allocator.h"
#include "framework/core/camera_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/player/player.h"
#include "modules/player/player_camera_infos.h"
#include "modules/player/player_state_machines.h"

namespace TULM::Modules {

namespace {

// Behaviour flags: engaged, targeting, in wall cover, the camera choice
// frozen, rail shooting, free aiming.
constexpr int kFlagEngaged = 2;
constexpr int kFlagTargeting = 8;
constexpr int kFlagInWallCover = 16;
constexpr int kFlagCameraFrozen = 37;
constexpr int kFlagRailShooting = 41;
constexpr int kFlagFreeAiming = 55;
// Player flag 5: the locked target died at the player's feet.
constexpr int kPlayerFlagTargetDiedClose = 5;
// Squared distance, so the limit is 0.5 units.
constexpr float kTargetDiedCloseSq = 0.25f;
constexpr float kDeadHealth = 1.1920928955078125e-07f;

// Blends.
constexpr float kTargetingBlendScale = 2.5f;
// Leaving the targeting camera takes four times as long after a fall over a ledge as otherwise,
// 2.0 s against 0.5 s.
constexpr float kLedgeFallBlend = 2.0f;
constexpr float kTargetingPopBlend = 0.5f;
constexpr float kFreeAimPopBlend = 1.0f;
constexpr float kFreeAimPushBlend = 0.5f;

}  // namespace

StateMachineSys::StateMachine* S_PlayerCameraSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerCameraSM>(tableId, params);
}

// Registers a table with a single state and no transitions; the camera choice lives in the message
// handler, not in the states. Does nothing when the table already exists.
void PlayerCameraSM::BuildStateMachine() {
  constexpr const char* kTable = "playerCameraStateTable";
  if (StateTableBuiltOrNoManager(kTable)) return;
  Framework::SMBuilder b(kTable, Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* main = b.AddState("main", -1);
  if (main == nullptr) return;
  main->AddUpdateMessage(kMsgProcessPlayerCamera);
  b.CompileAndRegister(kStateMachineID, &S_PlayerCameraSM_FactoryFn, "PlayerCameraSM");
}

// The camera record belongs to the player and is only pointed to here. InitializeChaseCamera must
// come before the push, which takes the info it stores. The blend time of 0 shows the chase view
// at once. Without a player the pointers stay null and later updates do nothing.
PlayerCameraSM::PlayerCameraSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  m_pPlayerCameraInfo = &m_pPlayer->m_CameraInfo;
  InitializeChaseCamera();
  m_pPlayerCameraInfo->m_CurrentCameraBehavior = kBehaviorChase;
  m_pPlayerCameraInfo->m_DesiredCameraBehavior = kBehaviorChase;
  Push(m_pChaseCameraInfo.Get(), 0.0f, Framework::CAMERA_INTERP_LINEAR);
}

PlayerCameraSM::~PlayerCameraSM() {
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras != nullptr && m_pPlayer != nullptr) {
    // Every info still held goes at once; the chase info is freed on pop.
    if (ChaseCameraInfo* chase = m_pChaseCameraInfo.Get())
      cameras->PopCameraInfo(m_pPlayer->m_PlayerID, chase, 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
    // These go through PopAndDelete because whether the manager deletes them depends on each
    // info's own m_freeOnPop, which a placed info may bring with it.
    PopAndDelete(m_pTargetingCameraInfo.Get(), 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
    PopAndDelete(m_pMeleeCameraInfo.Get(), 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
    PopAndDelete(m_pFreeAimCameraInfo.Get(), 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
  } else {
    // Without a camera manager nothing holds the infos: they go with the machine.
    delete m_pChaseCameraInfo.Get();
    delete m_pTargetingCameraInfo.Get();
    delete m_pMeleeCameraInfo.Get();
    delete m_pFreeAimCameraInfo.Get();
  }
  m_pChaseCameraInfo = nullptr;
  m_pTargetingCameraInfo = nullptr;
  m_pMeleeCameraInfo = nullptr;
  m_pFreeAimCameraInfo = nullptr;
}

bool PlayerCameraSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (messageId != kMsgProcessPlayerCamera) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  // While the choice is frozen the message still counts as handled; the record and the pushed
  // infos stay as they were.
  if (m_pPlayer != nullptr && !m_pPlayer->GetBehaviorFlag(kFlagCameraFrozen)) ProcessPlayerCamera();
  return true;
}

// Uses the placed chase info if one spawns, else a default one. Setting m_freeOnPop hands deletion
// to the camera manager, which is why the destructor pops this info without deleting it. Player
// control is read from its flag only here, so a later change of the flag does not reach these
// settings.
void PlayerCameraSM::InitializeChaseCamera() {
  Player& p = *m_pPlayer;
  ChaseCameraInfo* info =
      SpawnCameraInfoByReference<ChaseCameraInfo>(p.m_cameraInfoReferenceGUIDs[kCameraRefChase], "chase");
  if (info == nullptr) info = new ChaseCameraInfo();
  info->m_freeOnPop = 1;
  ChaseCameraSettings settings = info->m_chaseCameraSettings;
  settings.m_allowPlayerControl = TestPlayerFlag(PlayerFlags::ChaseCameraControl) ? 1 : 0;
  settings.m_targetEntity = &p;
  info->m_chaseCameraSettings = settings;
  m_pChaseCameraInfo = info;
}

void PlayerCameraSM::ProcessPlayerCamera() {
  if (m_pPlayer == nullptr || m_pPlayerCameraInfo == nullptr) return;
  Player& p = *m_pPlayer;
  PlayerCameraInfo& record = *m_pPlayerCameraInfo;
  // Free aim wins over targeting but needs both its behaviour flag and its player flag, and is
  // refused in wall cover. A free-aiming player in cover gets targeting if he is targeting or
  // engaged, else chase.
  std::uint32_t desired = kBehaviorChase;
  if (p.GetBehaviorFlag(kFlagFreeAiming) && TestPlayerFlag(PlayerFlags::FreeAiming) &&
      !p.GetBehaviorFlag(kFlagInWallCover))
    desired = kBehaviorFreeAim;
  else if (p.GetBehaviorFlag(kFlagTargeting) || p.GetBehaviorFlag(kFlagEngaged))
    desired = kBehaviorTargeting;
  record.m_DesiredCameraBehavior = desired;

  // A desired behaviour that is not enabled changes nothing: with chase and targeting enabled (1 |
  // 2 = 3), free aim gives 3 & 8 = 0, so the current camera and its info stay.
  if ((record.m_EnabledCameraBehaviors & desired) != 0) {
    if (record.m_CurrentCameraBehavior == kBehaviorTargeting) {
      if (TargetingCameraInfo* info = m_pTargetingCameraInfo.Get()) {
        // Losing the target while still engaged keeps the camera, since a null m_EOITarget counts
        // as unchanged. A different target pops the info, and ProcessTargetingCamera below builds
        // one for the new target in the same update.
        const bool stays = desired == kBehaviorTargeting &&
                           (p.m_EOITarget == nullptr || p.m_EOITarget == info->m_targetingCameraSettings.m_aimTargetEntity.Get());
        if (!stays) {
          const bool ledge = TargetingCameraInfo::GetWasFallingOverLedge();
          PopAndDelete(info, ledge ? kLedgeFallBlend : kTargetingPopBlend,
                       ledge ? Framework::CAMERA_INTERP_RADIAL : Framework::CAMERA_INTERP_RAMP_WITHOUT_UPDATE,
                       desired == kBehaviorChase);
          m_pTargetingCameraInfo = nullptr;
        }
      }
    } else if (record.m_CurrentCameraBehavior == kBehaviorFreeAim) {
      if (RailShootingCameraInfo* info = m_pFreeAimCameraInfo.Get(); info != nullptr && desired != kBehaviorFreeAim) {
        PopAndDelete(info, kFreeAimPopBlend, Framework::CAMERA_INTERP_LINEAR, false);
        m_pFreeAimCameraInfo = nullptr;
      }
    }
    // Chase needs no push here: its info is already on the stack and shows again once the one
    // above is popped.
    record.m_CurrentCameraBehavior = desired;
  }

  const std::uint32_t current = record.m_CurrentCameraBehavior;
  // The current behaviour can itself have been disabled since it was chosen; its info then stays
  // pushed but gets no processing.
  if ((record.m_EnabledCameraBehaviors & current) == 0) return;
  if (current == kBehaviorTargeting) ProcessTargetingCamera();
  else if (current == kBehaviorFreeAim) ProcessFreeAimCamera();
}

// The first call with a usable target creates and pushes the info. Later calls, while that info is
// held, only watch for the target dying at the player's feet.
void PlayerCameraSM::ProcessTargetingCamera() {
  Player& p = *m_pPlayer;
  Framework::Entity* target = p.m_EOITarget;
  const float d2 = target != nullptr ? ZwV3dDistanceBetweenSq(p.GetPosition(), target->GetPosition()) : 0.0f;
  if (m_pTargetingCameraInfo.Get() == nullptr) {
    // d2 is 0 without a target or when both stand on the same point. Nothing is pushed then, and
    // as the pointer stays null the next update tries again.
    if (!(d2 > 0.0f)) return;
    TargetingCameraSettings settings;
    TargetingCameraInfo* info = nullptr;
    // On rails a different reference is used. A placed info brings its own settings, so only the
    // default one needs InitForRailShooter.
    if (p.GetBehaviorFlag(kFlagRailShooting)) {
      info = SpawnCameraInfoByReference<TargetingCameraInfo>(
          p.m_cameraInfoReferenceGUIDs[kCameraRefLockedOnRailShooting], "locked-on rail-shooting");
      if (info != nullptr) {
        settings = info->m_targetingCameraSettings;
      } else {
        info = new TargetingCameraInfo();
        settings.InitForRailShooter();
      }
    } else {
      info = SpawnCameraInfoByReference<TargetingCameraInfo>(p.m_cameraInfoReferenceGUIDs[kCameraRefTargeting],
                                                             "targeting");
      if (info != nullptr) settings = info->m_targetingCameraSettings;
      else info = new TargetingCameraInfo();
    }
    // Set after the placed settings were copied, so that these two always name the player and his
    // present target. ProcessPlayerCamera later compares m_aimTargetEntity with m_EOITarget to
    // notice a change of target.
    settings.m_targetEntity = &p;
    settings.m_aimTargetEntity = target;
    info->SetTargetingCameraSettings(settings);
    m_pTargetingCameraInfo = info;
    // The blend time is worked out from the completed settings and then stretched: a result of 0.4
    // s becomes 1.0 s.
    Push(info, TargetingCamera::CalcBlendTime(p.m_PlayerID, settings) * kTargetingBlendScale,
         Framework::CAMERA_INTERP_TAPERED_RADIAL);
    return;
  }
  const Sentient* sentient = Framework::_QueryInterface<Sentient>(target, Sentient::kInterfaceId);
  // A dead target 0.4 units away sets the flag (0.16 < 0.25), one 0.6 away does not (0.36). The
  // sentient test is needed because a target may be an entity without health.
  if (d2 < kTargetDiedCloseSq && sentient != nullptr && sentient->GetHealth() <= kDeadHealth)
    SetPlayerFlag(kPlayerFlagTargetDiedClose);
}

// Runs its body once per stretch of free aiming, because ProcessPlayerCamera clears the pointer
// when the behaviour changes.
void PlayerCameraSM::ProcessFreeAimCamera() {
  if (m_pFreeAimCameraInfo.Get() != nullptr) return;
  Player& p = *m_pPlayer;
  const Common::guid128_t& ref = p.m_cameraInfoReferenceGUIDs[kCameraRefFreeAim];
  RailShootingCameraSettings settings;
  RailShootingCameraInfo* info = SpawnCameraInfoByReference<RailShootingCameraInfo>(ref, "free-aim");
  if (info != nullptr) settings = info->m_railShootingCameraSettings;
  else info = new RailShootingCameraInfo();
  // Applied to placed and default settings alike, after the copy, so the free-aim values go on top
  // of what the placed info brought.
  settings.InitForFreeAim(&p, ref.IsClear());
  info->m_railShootingCameraSettings = settings;
  m_pFreeAimCameraInfo = info;
  Push(info, kFreeAimPushBlend, Framework::CAMERA_INTERP_LINEAR);
}

// Matches by pointer, so an info is named only while its member holds it. That is why members are
// set before Push and cleared after PopAndDelete. Null is tested first, as it would otherwise
// match an unset member.
const char* PlayerCameraSM::KindOf(const Framework::CameraInfo* info) const {
  if (info == nullptr) return "none";
  if (info == m_pChaseCameraInfo.Get()) return "chase";
  if (info == m_pTargetingCameraInfo.Get()) return "targeting";
  if (info == m_pMeleeCameraInfo.Get()) return "melee";
  if (info == m_pFreeAimCameraInfo.Get()) return "free aim";
  return "other";
}

// The info may be gone on return, so the caller must clear its own pointer to it.
void PlayerCameraSM::PopAndDelete(Framework::CameraInfo* info, float blendTime, Framework::CameraInterpType interp,
                                  bool resetNext) {
  if (info == nullptr) return;
  PlayerReportChannel().Print("PlayerCamera: pop %s, blend %.2f s, interpolation %d\n", KindOf(info),
                              static_cast<double>(blendTime), static_cast<int>(interp));
  // An info freed on pop is the camera manager's to delete.
  const bool managerFrees = info->m_freeOnPop != 0;
  // m_freeOnPop is read before this call because the manager may delete the info during the pop.
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras != nullptr) cameras->PopCameraInfo(m_pPlayer->m_PlayerID, info, blendTime, interp, resetNext);
  // Exactly one side deletes: the manager if it exists and the info is freed on pop, else this
  // line.
  if (cameras == nullptr || !managerFrees) delete info;
}

// Without a camera manager nothing is pushed, but the member still holds the info and the
// destructor deletes it.
void PlayerCameraSM::Push(Framework::CameraInfo* info, float blendTime, Framework::CameraInterpType interp) {
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (info == nullptr || cameras == nullptr || m_pPlayer == nullptr) return;
  PlayerReportChannel().Print("PlayerCamera: push %s, blend %.2f s, interpolation %d\n", KindOf(info),
                              static_cast<double>(blendTime), static_cast<int>(interp));
  cameras->PushCameraInfo(m_pPlayer->m_PlayerID, info, blendTime, interp, false);
}

}  // namespace TULM::Modules
