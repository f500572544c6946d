/*
 * Keeps the player with his back to a wall: entering cover, sliding along it, stopping at its end
 * or corner, and leaning out there to shoot or throw. The static tests find a wall in the
 * environment cache, and SetWallCoverStartData fixes the start point, normal and facing side that
 * the later probes measure from. The state table sends messages that read the stick, cast the
 * probes and play clips; these record their findings in m_flags, and the transition tests read
 * them there. The facing side is mirrored into the player's behaviour flags by WriteFacingFlags,
 * where the static roll-out code reads it. The destructor undoes the player's changed state, also
 * when cover ends midway.
 */
#include "modules/player/contextmovement/player_wall_cover_sm.h"

#include <cmath>
#include <iterator>

#include "foundation/default_allocator.h"
#include "framework/core/camera_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "gesture/tarvo_callbacks.h"
#include "modules/camera/game_cameras.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/player_camera_infos.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/item/item.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

constexpr float kRadToDeg = 57.2957763671875f;
const ZwV3d kUp{0.0f, 1.0f, 0.0f};
// Heights and reaches of the probes.
constexpr float kProbeHeight = 0.75f;
// GetCornerCheckInputs places its ray with these: it begins this far out on the facing side, the
// far value serving the first check and a target attempt, and runs to the back value on the other
// side.
constexpr float kCornerReach = 0.75f;
constexpr float kCornerReachFar = 1.5f;
constexpr float kCornerReachBack = 1.0f;
constexpr float kInsideWallFace = 0.12f;
constexpr float kBehindPlayer = 0.55f;
constexpr float kFirstProbeOffWall = 0.5f;
constexpr float kCornerClearance = 0.88f;
constexpr float kCornerStandOff = 0.55f;
constexpr float kCornerStandBack = 0.5f;
constexpr float kBoundarySide = 0.38f;
constexpr std::uint32_t kBoundaryMaterialMask = 0x80000000u;
constexpr float kBoundaryNormalTolerance = 0.02f;
constexpr float kMoveStep = 0.05f;
constexpr unsigned int kStuckMs = 100;
constexpr float kTargetBehindWall = -0.7f;
// Roll-out scales along the wall's right side, and the pull back from the
// wall when facing right: the two sides are not mirror images.
constexpr float kRolloutRightTwoHanded = 0.8f;
constexpr float kRolloutLeftTwoHanded = -1.0f;
constexpr float kRolloutRight = 1.0f;
constexpr float kRolloutLeft = -1.02f;
constexpr float kRolloutPullBack = 0.07f;
constexpr std::uint8_t kTwoHanded = 2;
// Behaviour flags read: drawn item, leave cover, item use held by the item
// code, concealing, an item use under way, gun blocked by a wall; 38 is a
// special move owning the body.
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorLeaveCover = 14;
constexpr int kBehaviorConcealing = 28;
constexpr int kBehaviorItemUse = 30;
constexpr int kBehaviorItemUseHeld = 31;
constexpr int kBehaviorGunBlocked = 54;
constexpr int kBehaviorSpecialMove = 38;
// Upper-body behaviours off while throwing: item switching and revealing.
constexpr std::uint32_t kUpperBodyNoSwitch = 0x4;
constexpr std::uint32_t kUpperBodyNoReveal = 0x8;
// Ledge detection while in cover (off) and after it.
constexpr float kLedgeOffDistance = 0.15f;
constexpr float kLedgeOnDistance = 0.18f;
constexpr unsigned int kLedgeOnFrequency = 3;
// Disengage frames beyond which the stick leaves cover.
constexpr std::uint32_t kDisengageFrames = 5;
// The corner look-at point: head height, and the reach past the corner on
// each side (not symmetric).
constexpr float kHeadHeight = 1.6f;
constexpr float kLookRight = 0.5f;
constexpr float kLookLeft = 1.5f;

// Returns a plus k times b, so a negative k steps backwards along b.
ZwV3d Add(const ZwV3d& a, const ZwV3d& b, float k) { return ZwV3d{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k}; }
// The wall's right side for normal n.
ZwV3d WallRight(const ZwV3d& n) { return ZwV3d{n.z, 0.0f, -n.x}; }
// The opposite of WallRight: for the normal (0, 0, 1) the right is (1, 0, 0) and the left (-1, 0,
// 0). Dropping the height keeps the result horizontal, but its length is 1 only for a level unit
// normal, which is why SetWallCoverStartData flattens the normal it stores.
ZwV3d WallLeft(const ZwV3d& n) { return ZwV3d{-n.z, 0.0f, n.x}; }

// The closest hit of a filtered world ray; false without a world or a hit.
bool CastClosest(const ZwV3d& from, const ZwV3d& to, std::uint32_t materialMask, hkClosestRayHitCollector& closest) {
  // The result is read from the caller's collector, which may still hold a hit from an earlier
  // cast, so give it a new one for each ray, as the probes below do.
  const Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  if (manager == nullptr || manager->mp_World == nullptr) return false;
  Havok::FilteredWorldRayCastInput input(from, to, PlayerWallCoverSM::kProbeLayerMask, materialMask, nullptr, 0);
  manager->mp_World->castRay(input, closest);
  return closest.hasHit();
}

// One matching bit is enough, and a hit without a material has none. For the probes that means
// such a surface neither counts as see-through nor as a wall to take cover on.
bool HasMaterialFlags(const KZMaterial* material, std::uint32_t flags) {
  return material != nullptr && (static_cast<std::uint32_t>(material->m_materialFlags) & flags) != 0;
}

// The machine's states, in the order they are added (their indices).
constexpr const char* kStateNames[] = {"init",           "refine",         "cornerCheck", "enter",     "enterAtCorner",
                                       "idle",           "starting",       "move",        "stopping",  "lockToBoundary",
                                       "boundaryIdle",   "lockToCorner",   "cornerIdle",  "throwItem", "shootEnter",
                                       "shoot",          "shootExit",      "shootExitToCorner",       "exitFromCornerShoot",
                                       "exit",           "terminate"};

}  // namespace

StateMachineSys::StateMachine* S_PlayerWallCoverSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerWallCoverSM>(tableId, params);
}

// Flags left by an earlier corner fight are cleared first, because CheckExitWallCover treats the
// damaged flag as a reason to leave and would end the new cover at once. Crouching is disabled
// until the destructor enables it again.
PlayerWallCoverSM::PlayerWallCoverSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.ClearVelocity();
  p.SetBehaviorFlag(kBehaviorInWallCover, true);
  p.SetBehaviorFlag(kBehaviorMayFireFromCorner, false);
  ClearPlayerFlag(kPlayerFlagCoverDamaged);
  ClearPlayerFlag(kPlayerFlagShootingFromCorner);
  p.SetBehaviorFlag(kBehaviorSpecialMove, true);
  m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorCrouch;
  p.m_characterProxy.EnableLedgeDetection(0, kLedgeOffDistance, 1);
  p.SendTutorialMsgCallback(TUTORIALMSGTYPE_ENTER_WALL_WALK, 0);
}

// Has to cope with leaving from any state, since the exit messages of the table cannot be relied
// on to have tidied up everything.
PlayerWallCoverSM::~PlayerWallCoverSM() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  // Clears the whole run of cover flags by number, so the constants from kBehaviorInWallCover to
  // kBehaviorFacingRight must stay a run that belongs to cover alone.
  for (int flag = kBehaviorInWallCover; flag <= kBehaviorFacingRight; ++flag) p.SetBehaviorFlag(flag, false);
  ClearPlayerFlag(kPlayerFlagCoverDamaged);
  ClearPlayerFlag(kPlayerFlagShootingFromCorner);
  p.SetBehaviorFlag(kBehaviorSpecialMove, false);
  // Non-zero means a throw stored the mask and has not yet restored it; without this the item
  // switching and revealing it turned off would stay off after cover.
  if (m_storedUpperBodyBehaviors != 0) {
    m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
    m_storedUpperBodyBehaviors = 0;
  }
  m_pLogicalInfo->m_EnabledBehaviors |= PlayerLogicalInfo::kBehaviorCrouch;
  p.m_characterProxy.EnableLedgeDetection(1, kLedgeOnDistance, kLedgeOnFrequency);
  // The pointer is taken from the handle before the handle is cleared further down, because the
  // camera manager needs it to know which camera to pop.
  WallCoverCameraInfo* camera = m_pWallCoverCameraInfo.Get();
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (camera != nullptr && cameras != nullptr)
    cameras->PopCameraInfo(p.m_PlayerID, camera, kCameraBlend, Framework::CAMERA_INTERP_TAPERED_RADIAL, false);
  p.m_wallCoverMaterialType = 0;
  m_pWallCoverCameraInfo = nullptr;
}

// --- the table ---

StateMachineSys::StateMachine* PlayerWallCoverSM::Update(StateMachineSys::Context context, float dt,
                                                         std::uint32_t actorFlags,
                                                         std::uint32_t& changedDepth, std::uint32_t depth) {
  // The names are passed in table order, so a state's index finds its name in the report.
  return UpdateReportingStates(context, dt, actorFlags, changedDepth, depth, "cover", kStateNames, false);
}

void PlayerWallCoverSM::BuildStateMachine() {
  constexpr const char* kTable = "playerWallCoverStateTable";
  if (StateTableBuiltOrNoManager(kTable)) return;
  Framework::SMBuilder b(kTable, Common::DefaultIAllocator::GetSingletonPtr());
  const auto& names = kStateNames;
  // The indices below are positions in kStateNames. Inserting or moving a name shifts every later
  // index, and the 21 here and in the loop must match the length of that list.
  Framework::SMBuilderState* s[21] = {};
  for (int i = 0; i < 21; ++i)
    if ((s[i] = b.AddState(names[i], -1)) == nullptr) return;
  using StateMachineSys::kTestAlways;
  using StateMachineSys::kTestNoChildren;
  using StateMachineSys::kTestSpentAnUpdate;
  using StateMachineSys::kTestTimeInStateAbove;
  const char* track = TrackToPositionAndDirectionSM::kTableName;
  constexpr std::uint32_t kAlign = 4;
  // The three ways out shared by starting, move and stopping; the loop below adds them in this
  // order.
  const std::uint32_t standing[] = {kTestExit, kTestLockToCorner, kTestAtBoundary};

  s[0]->AddEnterMessage(kMsgClearHeadTrack);
  s[0]->AddTransition("refine", kTestSpentAnUpdate);
  s[1]->AddEnterMessage(kMsgRefineStart);
  s[1]->AddTransition("cornerCheck", kTestSpentAnUpdate);
  s[2]->AddEnterMessage(kMsgCornerCheckBothSides);
  // Sent on leaving, so both probes of this state still run as the first check, measured from the
  // wall's contact point. After it the probes measure from the player, and ShouldLockToCorner
  // starts to care about distance.
  s[2]->AddExitMessage(kMsgFirstCornerCheckDone);
  // While the first check is not marked done, any corner found passes this test however far off it
  // is; the kTestAlways transition is the fallback when there is none.
  s[2]->AddTransition("enterAtCorner", kTestLockToCorner);
  s[2]->AddTransition("enter", kTestAlways);
  // "enter": walks onto the start point with the entry clip.
  s[3]->AddEnterMessage(kMsgPlayEnter);
  s[3]->AddIntEnterMessage(kMsgEnteringCover, 1, kAlign);
  s[3]->AddEnterMessage(kMsgCreateCamera);
  s[3]->AddIntExitMessage(kMsgEnteringCover, 0, kAlign);
  s[3]->AddExitMessage(kMsgValidCoverPos);
  s[3]->AddChild(track, false);
  s[3]->AddTransition("idle", kTestNoChildren);
  s[3]->AddTransition("exit", kTestExit);
  // "enterAtCorner": walks onto the corner point.
  s[4]->AddEnterMessage(kMsgPlayEnter);
  s[4]->AddIntEnterMessage(kMsgEnteringCoverAtCorner, 1, kAlign);
  s[4]->AddIntEnterMessage(kMsgSetAtCorner, 1, kAlign);
  s[4]->AddEnterMessage(kMsgCreateCamera);
  s[4]->AddIntExitMessage(kMsgEnteringCoverAtCorner, 0, kAlign);
  s[4]->AddExitMessage(kMsgValidCoverPos);
  s[4]->AddChild(track, true);
  s[4]->AddTransition("cornerIdle", kTestArrivedAtCorner);
  s[4]->AddTransition("exit", kTestExit);
  // "idle"
  s[5]->AddEnterMessage(kMsgHidePromptPlayIdle);
  s[5]->AddUpdateMessage(kMsgProcessMovement);
  s[5]->AddUpdateMessage(kMsgPlayIdle);
  s[5]->AddUpdateMessage(kMsgCoverCheck);
  s[5]->AddTransition("exit", kTestExit);
  s[5]->AddTransition("lockToCorner", kTestLockToCorner);
  s[5]->AddTransition("starting", kTestMoveStart);
  // "starting", "move" and "stopping"
  s[6]->AddEnterMessage(kMsgProcessMovement);
  // The at-corner flag is cleared here and not on leaving cornerIdle, because throwing and
  // shooting also leave that state while the player is still at the corner, and the firing and
  // exit tests need the flag then.
  s[6]->AddIntEnterMessage(kMsgSetAtCorner, 0, kAlign);
  s[6]->AddEnterMessage(kMsgPlayStarting);
  s[7]->AddEnterMessage(kMsgWallMaterialOn);
  s[7]->AddUpdateMessage(kMsgPlayMoving);
  s[7]->AddExitMessage(kMsgWallMaterialOff);
  s[8]->AddEnterMessage(kMsgPlayStopping);
  // The three moving states share their upkeep. Movement is processed before the snap, so whatever
  // drift a step leaves is put back onto the wall in the same round of messages.
  for (int i = 6; i <= 8; ++i) {
    s[i]->AddUpdateMessage(kMsgProcessMovement);
    s[i]->AddUpdateMessage(kMsgSnap);
    s[i]->AddUpdateMessage(kMsgCoverCheck);
    s[i]->AddTransition("exit", standing[0]);
    s[i]->AddTransition("lockToCorner", standing[1]);
    s[i]->AddTransition("lockToBoundary", standing[2]);
  }
  s[6]->AddFloatTransition("move", kTestTimeInStateAbove, 0.1f, kAlign);
  s[7]->AddTransition("stopping", kTestMoveStop);
  s[8]->AddTransition("starting", kTestMoveStart);
  s[8]->AddFloatTransition("idle", kTestTimeInStateAbove, 0.1f, kAlign);
  // "lockToBoundary" and "boundaryIdle"
  s[9]->AddEnterMessage(kMsgPlayStopping);
  // Turned on here and off on leaving boundaryIdle, so the boundary stays marked across both
  // states.
  s[9]->AddIntEnterMessage(kMsgSetAtBoundary, 1, kAlign);
  s[9]->AddUpdateMessage(kMsgCoverCheck);
  s[9]->AddChild(track, true);
  s[9]->AddTransition("boundaryIdle", kTestNoChildren);
  s[9]->AddTransition("exit", kTestExit);
  // This state sets no clip of its own, so the stopping clip asked for by lockToBoundary carries
  // over.
  s[10]->AddUpdateMessage(kMsgProcessMovement);
  s[10]->AddUpdateMessage(kMsgCoverCheck);
  s[10]->AddIntExitMessage(kMsgSetAtBoundary, 0, kAlign);
  s[10]->AddTransition("exit", kTestExit);
  s[10]->AddTransition("starting", kTestMoveStart);
  s[10]->AddTransition("lockToCorner", kTestLockToCorner);
  // "lockToCorner" and "cornerIdle"
  s[11]->AddEnterMessage(kMsgPlayStopping);
  s[11]->AddIntEnterMessage(kMsgSetAtCorner, 1, kAlign);
  s[11]->AddUpdateMessage(kMsgCoverCheck);
  s[11]->AddChild(track, true);
  s[11]->AddTransition("cornerIdle", kTestNoChildren);
  s[11]->AddTransition("exit", kTestExit);
  s[12]->AddEnterMessage(kMsgHidePromptPlayIdle);
  s[12]->AddEnterMessage(kMsgCornerTargetLock);
  s[12]->AddEnterMessage(kMsgSetHeadTrack);
  // The stick and the corner probe run here without the rest of ProcessMovement: no game movement
  // is applied and no boundary is probed. The probe must still run on each update, since shooting
  // and throwing both require kFlagCornerFound.
  s[12]->AddUpdateMessage(kMsgInterpretControls);
  s[12]->AddUpdateMessage(kMsgCornerCheck);
  s[12]->AddUpdateMessage(kMsgCoverCheck);
  s[12]->AddUpdateMessage(kMsgPlayIdle);
  s[12]->AddUpdateMessage(kMsgUpdateCornerCamera);
  s[12]->AddExitMessage(kMsgClearHeadTrack);
  s[12]->AddChild(track, true);
  s[12]->AddTransition("exit", kTestExit);
  s[12]->AddTransition("throwItem", kTestThrowableItem);
  s[12]->AddTransition("shootEnter", kTestShoot);
  s[12]->AddTransition("starting", kTestMoveStart);
  // "throwItem"
  s[13]->AddEnterMessage(kMsgPlayThrow);
  s[13]->AddEnterMessage(kMsgStoreUpperBody);
  s[13]->AddIntEnterMessage(kMsgCornerAction, 1, kAlign);
  s[13]->AddUpdateMessage(Framework::AnimateStateMachine::kMsgApplyGameMovement);
  s[13]->AddExitMessage(kMsgRestoreUpperBody);
  s[13]->AddIntExitMessage(kMsgCornerAction, 0, kAlign);
  s[13]->AddTransition("cornerIdle", Framework::AnimateStateMachine::kTestAnimDone);
  // Leaning out and firing.
  s[14]->AddIntEnterMessage(kMsgShootingFromCorner, 1, kAlign);
  s[14]->AddIntEnterMessage(kMsgCornerAction, 1, kAlign);
  s[14]->AddEnterMessage(kMsgPlayShootEnter);
  s[14]->AddUpdateMessage(kMsgShootIdleWhenDone);
  s[14]->AddIntExitMessage(kMsgShootingFromCorner, 0, kAlign);
  s[14]->AddChild(track, true);
  s[14]->AddTransition("shoot", kTestShootArrived);
  s[14]->AddTransition("shootExit", kTestShootDone);
  s[14]->AddTransition("exitFromCornerShoot", kTestExit);
  s[15]->AddEnterMessage(kMsgShot);
  s[15]->AddUpdateMessage(Framework::AnimateStateMachine::kMsgApplyGameMovement);
  s[15]->AddUpdateMessage(kMsgShootIdleAfterShot);
  s[15]->AddTransition("shoot", kTestShootAgain);
  s[15]->AddTransition("shootExit", kTestShootDone);
  s[15]->AddTransition("exitFromCornerShoot", kTestExit);
  // A state without messages that passes straight on, giving shootEnter and shoot one common way
  // back.
  s[16]->AddTransition("shootExitToCorner", kTestAlways);
  s[17]->AddIntEnterMessage(kMsgReenteringCoverAtCorner, 1, kAlign);
  s[17]->AddEnterMessage(kMsgShootExit);
  s[17]->AddIntExitMessage(kMsgReenteringCoverAtCorner, 0, kAlign);
  s[17]->AddIntExitMessage(kMsgCornerAction, 0, kAlign);
  s[17]->AddChild(track, true);
  s[17]->AddTransition("cornerIdle", kTestShootExitArrived);
  s[17]->AddTransition("exitFromCornerShoot", kTestExit);
  // Leaving.
  s[18]->AddEnterMessage(kMsgClearCoverFlags);
  // Leaving while leaning out waits for the clip in play to finish, unlike the plain exit state
  // below, which goes on at once.
  s[18]->AddTransition("terminate", kTestExitAnimDone);
  s[19]->AddEnterMessage(kMsgClearCoverFlags);
  s[19]->AddTransition("terminate", kTestAlways);
  s[20]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerWallCoverSM_FactoryFn, "PlayerWallCoverSM");
}

bool PlayerWallCoverSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                        const StateMachineSys::TransitionData* data) {
  // The tests of this machine are recognised by their range, so a new one has to be numbered
  // between kTestExit and kTestExitAnimDone or it goes to PlayerSM instead.
  if (transitionId < kTestExit || transitionId > kTestExitAnimDone)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  switch (transitionId) {
    case kTestExit: return CheckExitWallCover();
    case kTestMoveStart: return CheckMoveStart();
    case kTestMoveStop: return CheckMoveStop();
    case kTestLockToCorner: return ShouldLockToCorner();
    case kTestAtBoundary: return (m_flags & kFlagAtBoundary) != 0;
    // The three arrivals are the same test: the track child has gone, so the walk is over.
    case kTestArrivedAtCorner:
    case kTestShootArrived:
    case kTestShootExitArrived: return IsLeaf();
    case kTestShoot: return CheckShoot();
    case kTestShootAgain: return CheckShootAgain(now);
    case kTestShootDone: return CheckShootDone(now);
    case kTestThrowableItem: return CheckThrowableItem();
    // A looping clip has no end to wait for, so it counts as done; otherwise the player could be
    // held in exitFromCornerShoot.
    case kTestExitAnimDone: return AnimDone() || IsLoopingAnim();
    default: return false;
  }
}

bool PlayerWallCoverSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                           std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  // Two number ranges belong to this machine. A message inside them is reported as handled even if
  // no case matches or there is no player, so it does not reach PlayerSM.
  const bool own = (messageId >= kMsgProcessMovement && messageId <= kMsgUpdateCornerCamera) ||
                   (messageId >= kMsgPlayEnter && messageId <= kMsgWallMaterialOff);
  if (!own) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  // Messages that switch something carry 1 or 0; one that arrives without data counts as off.
  const bool on = data != nullptr && data->GetIntData() != 0;
  switch (messageId) {
    case kMsgProcessMovement: ProcessMovement(); break;
    case kMsgInterpretControls: InterpretControls(); break;
    case kMsgFirstCornerCheckDone: m_flags |= kFlagFirstCornerCheckDone; break;
    case kMsgEnteringCover: SetEnteringCover(on); break;
    case kMsgEnteringCoverAtCorner: SetEnteringCoverAtCorner(on); break;
    case kMsgReenteringCoverAtCorner: SetReenteringCoverAtCorner(on); break;
    case kMsgShootingFromCorner: SetFlag(kFlagShootingFromCorner, on); break;
    case kMsgCornerCheck: PerformCornerCheck(); break;
    case kMsgCornerCheckBothSides: PerformCornerCheckFromBothSides(); break;
    case kMsgSetAtCorner: SetAtCorner(on); break;
    case kMsgCornerAction: p.SetBehaviorFlag(kBehaviorCornerAction, on); break;
    case kMsgBoundaryCheck: PerformBoundaryCheck(); break;
    case kMsgSetAtBoundary: SetAtBoundary(on); break;
    case kMsgCreateCamera: CreateCamera(kCameraBlend, Framework::CAMERA_INTERP_TAPERED_RADIAL); break;
    case kMsgUpdateCornerCamera: UpdateCornerCamera(); break;
    case kMsgPlayEnter: PlayEnterAnim(); break;
    case kMsgHidePromptPlayIdle:
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Hide("actionButton", true);
      PlayIdleAnim(true);
      break;
    case kMsgPlayIdle: PlayIdleAnim(false); break;
    case kMsgPlayStarting: PlayStartingAnim(); break;
    case kMsgPlayStopping: PlayStoppingAnim(); break;
    case kMsgPlayMoving: PlayMovingAnim(); break;
    case kMsgPlayShootEnter:
      PlayShootEnterAnim();
      // Leaning out stamps the shot time too, so CheckShootDone has a valid starting moment before
      // the first shot is made.
      m_lastShootTime = Time::g_simTimeElapsedMSec;
      break;
    case kMsgShootIdleWhenDone:
    case kMsgShootIdleAfterShot:
      // Both messages arrive on every update, so the aiming idle waits for the current clip to end
      // and does not cut off the lean or the shot.
      if (AnimDone()) PlayShootIdleAnim();
      break;
    case kMsgShot:
      SetPlayerFlag(kPlayerFlagShootingFromCorner);
      m_lastShootTime = Time::g_simTimeElapsedMSec;
      break;
    case kMsgShootExit:
      ClearPlayerFlag(kPlayerFlagShootingFromCorner);
      PlayShootExitAnim();
      break;
    case kMsgClearCoverFlags:
      ClearPlayerFlag(kPlayerFlagCoverDamaged);
      ClearPlayerFlag(kPlayerFlagShootingFromCorner);
      break;
    case kMsgSnap: SnapToCorrectPosAndDir(); break;
    case kMsgValidCoverPos:
      // Stored on leaving an entry state, which gives lockToBoundary a place to walk back to even
      // if no boundary probe has succeeded yet.
      m_lastValidCoverPos = p.GetPosition();
      m_flags |= kFlagValidCoverPos;
      break;
    case kMsgRefineStart:
      RefineStartPoint(p.m_envCollisionCache, m_wallCoverStartPos, m_wallCoverStartData.m_contactPt,
                       m_wallCoverStartData.m_contactNormal, kMaterialOuterMask, kMaterialWallCover);
      break;
    case kMsgSetHeadTrack: SetHeadTrack(); break;
    case kMsgClearHeadTrack: ClearHeadTrack(); break;
    case kMsgPlayThrow:
      PlayAnim(static_cast<int>(m_facingDir == DIR_RIGHT ? kClipThrowRight : kClipThrowLeft), true, true, false,
               1.0f);
      break;
    case kMsgStoreUpperBody:
      // Copied before the two Disable calls so that the restore message can return the original
      // set. Any non-zero value also tells the destructor that a restore is due.
      m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
      m_pUpperBodyInfo->Disable(kUpperBodyNoSwitch);
      m_pUpperBodyInfo->Disable(kUpperBodyNoReveal);
      break;
    case kMsgRestoreUpperBody:
      m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
      // Back to zero, or the destructor would enable this set a second time.
      m_storedUpperBodyBehaviors = 0;
      break;
    case kMsgCornerTargetLock:
      // A target attempt that brought the player to a corner becomes a lock request here. It is
      // used up in the same step, so a later return to cornerIdle does not repeat it.
      if ((m_flags & kFlagTargetAttempt) != 0) SetPlayerFlag(kPlayerFlagCornerTargetLock);
      m_flags &= ~kFlagTargetAttempt;
      break;
    case kMsgCoverCheck: PerformCoverCheck(); break;
    // Published while the move state lasts and zeroed on leaving it; the cached type comes from
    // the latest valid boundary probe.
    case kMsgWallMaterialOn: p.m_wallCoverMaterialType = m_cachedWallMaterialType; break;
    case kMsgWallMaterialOff: p.m_wallCoverMaterialType = 0; break;
    default: break;
  }
  return true;
}

// Picks the track child's goal from the phase flags, which the enter messages of each state set.
// With no flag set the goal is the corner point with the current facing, as for lockToCorner and
// cornerIdle. The flags are tested in order and the first match wins, with the boundary ahead of
// the rest.
void PlayerWallCoverSM::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID || m_pPlayer == nullptr) return;
  auto& track = static_cast<TrackToPositionAndDirectionSM&>(child);
  const bool right = m_facingDir == DIR_RIGHT;
  ZwV3d pos = m_cornerPos;
  ZwV3d dir = m_pPlayer->GetMatrix()->at;
  unsigned int flags = 4;
  float time = kShortTrack;
  bool undershoot = false;
  if ((m_flags & kFlagLockedAtBoundary) != 0) {
    pos = m_lastValidCoverPos;
    dir = m_wallCoverStartData.m_contactNormal;
  } else if ((m_flags & kFlagEnteringCover) != 0) {
    pos = m_wallCoverStartPos;
    // For a positive kEntryTurn, facing right gives a negative angle. With d at (0, 0, 1) the x of
    // the result is then sin(a), below zero, and the wall's right there is (-1, 0, 0): the entry
    // heading leans towards the side he will face.
    const float a = right ? -kEntryTurn : kEntryTurn;
    const ZwV3d& d = m_wallCoverStartDir;
    // Turned about the up axis (headings grow from +z towards +x).
    dir = ZwV3d{d.x * std::cos(a) + d.z * std::sin(a), d.y, d.z * std::cos(a) - d.x * std::sin(a)};
    flags = 10;
  } else if ((m_flags & kFlagEnteringCoverAtCorner) != 0) {
    // The start direction points into the wall, so its negative is the wall's normal and he ends
    // with his back to the wall.
    dir = ZwV3dScaled(m_wallCoverStartDir, -1.0f);
    flags = 12;
    time = kCornerTrack;
  } else if ((m_flags & kFlagReenteringCoverAtCorner) != 0) {
    dir = ZwV3dScaled(m_wallCoverStartDir, -1.0f);
    // The 0x20 bit goes with the left side here and with the right side when leaning out below,
    // since the way back is the reverse of the way out.
    flags = 0x1C | (right ? 0u : 0x20u);
    time = kCornerTrack;
  } else if ((m_flags & kFlagShootingFromCorner) != 0) {
    FillInRolloutDestination(pos, dir);
    flags = 0x14 | (right ? 0x20u : 0u);
    time = kCornerTrack;
    undershoot = true;
  }
  track.SetupTrackToPositionAndDirection(pos, dir, flags, time, false, true);
  // Applied after the setup and for leaning out alone; the other walks keep the goal they were
  // given.
  if (undershoot) track.ForceUndershoot(kRolloutUndershoot);
}

void PlayerWallCoverSM::ProcessMovement() {
  // The order matters. The target attempt comes first because it lengthens the reach of the corner
  // probe, and it judges by the corner flag of the previous update. The stick comes next because
  // it sets the side that both probes look at. Movement is applied last, once the probes have
  // recorded the present position.
  CheckTargetAttemptMade();
  InterpretControls();
  PerformCornerCheck();
  PerformBoundaryCheck();
  if (m_pPlayer != nullptr) m_pPlayer->ApplyGameMovement();
}

// --- the cover camera ---

void PlayerWallCoverSM::CreateCamera(float blendTime, Framework::CameraInterpType interpType) {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  bool hadCamera = false;
  // A camera from an earlier call is popped before its handle is dropped, and the fact is passed
  // on to the new camera's settings.
  if (WallCoverCameraInfo* held = m_pWallCoverCameraInfo.Get()) {
    if (cameras != nullptr) cameras->PopCameraInfo(p.m_PlayerID, held, blendTime, interpType, false);
    hadCamera = true;
  }
  m_pWallCoverCameraInfo = nullptr;
  WallCoverCameraSettings settings;
  WallCoverCameraInfo* camera =
      SpawnCameraInfoByReference<WallCoverCameraInfo>(p.m_cameraInfoReferenceGUIDs[kCameraRefWallCover], "cover");
  // Settings authored on the spawned reference are kept as the base; when none could be spawned a
  // default camera is made, and the fields below are filled in either way.
  if (camera != nullptr) settings = camera->m_settings;
  else camera = new WallCoverCameraInfo();
  m_pWallCoverCameraInfo = camera;
  settings.m_targetEntity = &p;
  settings.m_wallNormal = m_wallCoverStartData.m_contactNormal;
  settings.m_previousWallCoverCamera = hadCamera ? 1 : 0;
  // Written before the push, so the manager never receives a camera that lacks its target and wall
  // normal.
  camera->m_settings = settings;
  camera->m_freeOnPop = 1;
  if (cameras != nullptr) cameras->PushCameraInfo(p.m_PlayerID, camera, blendTime, interpType, false);
}

// --- head tracking ---

void PlayerWallCoverSM::SetHeadTrack() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  ZwV3d point = Add(p.GetPosition(), kUp, kHeadHeight);
  // For a player at the origin whose right is (1, 0, 0), facing right looks at (0.5, 1.6, 0) and
  // facing left at (-1.5, 1.6, 0).
  point = Add(point, p.GetMatrix()->right, m_facingDir == DIR_RIGHT ? kLookRight : -kLookLeft);
  p.SetHeadTrackingLookAtPos(&point);
  p.LockTorsoFromHeadTracking();
  p.ActivateHeadTracking();
}

void PlayerWallCoverSM::ClearHeadTrack() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->UnlockTorsoFromHeadTracking();
  m_pPlayer->DeactivateHeadTracking(false);
}

// --- the clips ---

bool PlayerWallCoverSM::DrawnTwoHanded() const {
  // No drawn gun counts as not two-handed, so empty hands get the one-handed clips.
  const Gun* gun = GetPlayerActiveDrawnGun();
  return gun != nullptr && gun->m_itemHandUse == kTwoHanded;
}

// Gun types 2 and 3 replace the default entry clip. They differ on the right side but share one
// clip on the left; other gun types keep the default pair.
void PlayerWallCoverSM::PlayEnterAnim() {
  const bool right = m_facingDir == DIR_RIGHT;
  const Gun* gun = GetPlayerActiveDrawnGun();
  std::uint32_t clip = right ? 0x95099FBDu : 0x9F32D986u;
  if (gun != nullptr && gun->GetGunAnimType() == 2) clip = right ? 0x6324D1E8u : 0x8A0F321Bu;
  else if (gun != nullptr && gun->GetGunAnimType() == 3) clip = right ? 0x07C9307Au : 0x8A0F321Bu;
  PlayAnim(static_cast<int>(clip), true, true, true, 1.0f);
}

// States entering an idle pass true to restart it. The per-update call passes false, so a running
// clip goes on, while a gun drawn or put away in cover still changes the choice.
void PlayerWallCoverSM::PlayIdleAnim(bool restart) {
  const bool right = m_facingDir == DIR_RIGHT;
  const std::uint32_t clip =
      DrawnTwoHanded() ? (right ? 0xD41AC450u : 0x48FDD9B3u) : (right ? 0xA7456DC9u : 0xE9F68E7Au);
  PlayAnim(static_cast<int>(clip), true, restart, true, 1.0f);
}

void PlayerWallCoverSM::PlayMovingAnim() {
  const bool right = m_facingDir == DIR_RIGHT;
  const std::uint32_t clip =
      DrawnTwoHanded() ? (right ? 0x495C40E9u : 0xA0B4835Au) : (right ? 0xD2F35030u : 0x8C2845D3u);
  PlayAnim(static_cast<int>(clip), true, false, false, 1.0f);
}

void PlayerWallCoverSM::PlayShootEnterAnim() {
  const bool right = m_facingDir == DIR_RIGHT;
  const Gun* gun = GetPlayerActiveGun();
  const bool twoHanded = gun != nullptr && gun->m_itemHandUse == kTwoHanded;
  const std::uint32_t clip = twoHanded ? (right ? 0xCB7328EFu : 0xB69F5A60u) : (right ? 0xCCCA4102u : 0x2A3930A5u);
  PlayAnim(static_cast<int>(clip), true, true, true, 1.0f);
  if (m_pPlayer != nullptr) m_pPlayer->SendTutorialMsgCallback(TUTORIALMSGTYPE_CORNER_SHOT, 0);
}

void PlayerWallCoverSM::PlayShootIdleAnim() {
  // Two-handed guns are decided first, so the clip for a gun blocked by a wall is reached by the
  // others alone.
  const Gun* gun = GetPlayerActiveDrawnGun();
  if (gun == nullptr || m_pPlayer == nullptr) return;
  std::uint32_t clip = 0xC4405102u;
  if (gun->m_itemHandUse == kTwoHanded) clip = 0xDEC19ABBu;
  else if (m_pPlayer->GetBehaviorFlag(kBehaviorGunBlocked)) clip = 0x3F392923u;
  PlayAnim(static_cast<int>(clip), true, false, true, 1.0f);
}

void PlayerWallCoverSM::PlayShootExitAnim() {
  const Gun* gun = GetPlayerActiveGun();
  if (gun == nullptr || m_pPlayer == nullptr) {
    // Without a gun there is no matching way back, so the ordinary cover idle is restarted in its
    // place.
    PlayIdleAnim(true);
    return;
  }
  // Permission to fire ends as he pulls back; PerformCornerCheck grants it again once he is at the
  // corner and aiming.
  m_pPlayer->SetBehaviorFlag(kBehaviorMayFireFromCorner, false);
  const bool right = m_facingDir == DIR_RIGHT;
  const std::uint32_t clip =
      gun->m_itemHandUse == kTwoHanded ? (right ? 0xC430DDA0u : 0x03D9E1EFu) : (right ? 0xF643181Fu : 0xDB6F0FBCu);
  PlayAnim(static_cast<int>(clip), true, true, true, 1.0f);
}

// --- the tests ---

bool PlayerWallCoverSM::CheckExitWallCover() const {
  if (m_pPlayer == nullptr) return true;
  const Player& p = *m_pPlayer;
  // The same event also starts cover in CheckWallCoverStart. Requiring some time in the state
  // keeps the press that brought him in from taking him straight out again.
  const bool block = p.IsEventJustTriggered(p.GetEventHash(kEventBlock)) && GetTimeInCurrentState() > 0.0f;
  // Holding the stick away has to last: a count of 5 is not enough and 6 is. The no-exit flag
  // blocks these two deliberate exits, but not the forced ones that follow.
  if ((block || m_disengageTicks > kDisengageFrames) && !TestPlayerFlag(kPlayerFlagNoCoverExit)) return true;
  if ((m_flags & kFlagCoverLost) != 0) return true;
  if (p.GetBehaviorFlag(kBehaviorLeaveCover) || TestPlayerFlag(kPlayerFlagCoverDamaged)) return true;
  // While locked on, the answer is settled in this block. Without a target he stays, away from a
  // corner he leaves, and at a corner it depends on which side of the wall the target is.
  if (TestPlayerFlag(PlayerFlags::TargetLockedOn)) {
    if (p.m_EOITarget == nullptr) return false;
    if (!p.GetBehaviorFlag(kBehaviorAtCorner)) return true;
    return ShouldTargetBreakPlayerFromCornerCover(p.m_EOITarget, &p);
  }
  return TestPlayerFlag(kPlayerFlagEnterFoundVehicle);
}

bool PlayerWallCoverSM::CheckShoot() const {
  // The item use must already be under way and not held back by the item code, and a corner must
  // be found by the latest probe. An empty clip keeps him in cover.
  const Gun* gun = GetPlayerActiveDrawnGun();
  return gun != nullptr && m_pPlayer != nullptr && !m_pPlayer->GetBehaviorFlag(kBehaviorItemUseHeld) &&
         m_pPlayer->GetBehaviorFlag(kBehaviorItemUse) && (m_flags & kFlagCornerFound) != 0 && gun->HasAmmoInClip();
}

// Ends the shooting once the item use is over. Close to a shot it is more patient: with the last
// shot at 1000, times up to 1001 keep him out as long as the drawn gun has ammunition and nothing
// holds back or conceals it, while from 1002 the item use alone decides.
bool PlayerWallCoverSM::CheckShootDone(std::uint32_t simTime) const {
  if (m_pPlayer == nullptr) return true;
  const Player& p = *m_pPlayer;
  const bool useOver = !p.GetBehaviorFlag(kBehaviorItemUse);
  if (simTime > m_lastShootTime + 1) return useOver;
  const Gun* gun = GetPlayerActiveGun();
  if (gun != nullptr && p.GetBehaviorFlag(kBehaviorItemDrawn) && gun->HasAmmoInClip() &&
      !p.GetBehaviorFlag(kBehaviorConcealing) && !p.GetBehaviorFlag(kBehaviorItemUseHeld))
    return false;
  return useOver;
}

bool PlayerWallCoverSM::CheckShootAgain(std::uint32_t simTime) const {
  // The shot state is entered again for each shot, and its time stamp equals the current time on
  // that first step. Refusing it here stops one press from firing twice in the same step.
  if (m_pPlayer == nullptr || m_lastShootTime == simTime) return false;
  const Player& p = *m_pPlayer;
  const Gun* gun = GetPlayerActiveDrawnGun();
  if (gun == nullptr) return false;
  const std::uint32_t use = p.GetEventHash(kEventUseItem);
  // An automatic gun repeats while the button is held; any other needs a new press for each shot.
  const bool pressed = gun->IsAutomatic() ? p.IsEventHappening(use) : p.IsEventJustTriggered(use);
  return pressed && gun->IsReadyToUse() && gun->HasAmmoInClip() &&
         (p.GetBehaviorFlag(kBehaviorFreeAiming) || TestPlayerFlag(PlayerFlags::TargetLockedOn));
}

bool PlayerWallCoverSM::CheckThrowableItem() const {
  if (m_pPlayer == nullptr) return false;
  const Player& p = *m_pPlayer;
  const Item* drawn = GetPlayerActiveDrawnItem();
  // Either the drawn item is of the throwable category or a disposable attack item is in hand.
  const bool throwable =
      (drawn != nullptr && drawn->m_itemCategory == kCategoryThrowable) || p.m_pDisposableAttackItem.Get() != nullptr;
  const bool freeAiming = p.GetBehaviorFlag(kBehaviorFreeAiming);
  if (!throwable || (m_flags & kFlagCornerFound) == 0 || !(freeAiming || TestPlayerFlag(PlayerFlags::TargetLockedOn)))
    return false;
  // The throw gesture is ignored during free aiming, where the button alone throws.
  return p.IsEventJustTriggered(p.GetEventHash(kEventUseItem)) ||
         (KZ::Tarvo::IsGestureTriggered(kGestureThrow) && !freeAiming);
}

// --- the entry tests ---

bool PlayerWallCoverSM::CheckWallCoverPossible(const Player& player, EnvCollisionCache& cache,
                                               WallCoverStartData& out) {
  // A player already in cover cannot start it again, which would spawn the move on top of itself.
  if (player.GetBehaviorFlag(kBehaviorInWallCover)) return false;
  const EnvCollisionCache::TestResult* hit =
      cache.QueryClosestHit(EnvCollisionCache::kForwardLeft | EnvCollisionCache::kForward |
                                EnvCollisionCache::kForwardRight,
                            kMaterialWallCover, player.m_WallWalkEngageRange, player.m_WallWalkEngageAngle,
                            EnvCollisionCache::kForward, 0);
  if (hit == nullptr) return false;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  // Given to CheckForEdge by address, so the point stored below is the one left there by that test
  // and not necessarily the raw contact.
  ZwV3d pt = hit->m_contactPoint;
  if (CheckForEdge(cache, start, hit->m_contactPoint, hit->m_contactNormal, kMaterialOuterMask, kMaterialWallCover,
                   &pt))
    return false;
  const ZwV3d& n = hit->m_contactNormal;
  out.m_contactPt = pt;
  out.m_contactNormal = n;
  out.m_distFromStartPt = ZwV3dDistanceBetween(start, pt);
  // Tells which way along the wall he is heading. For the normal (0, 0, 1) the left is (-1, 0, 0),
  // so a heading with x at -0.5 gives 0.5 and means left; heading straight at the wall gives 0 and
  // counts as right.
  out.m_left = ZwV3dDot(WallLeft(n), player.GetMatrix()->at) > 0.0f ? 1 : 0;
  return true;
}

bool PlayerWallCoverSM::CheckWallCoverStart(const Player& player, const PlayerActionableInfo* actionable) {
  return player.IsEventJustTriggered(player.GetEventHash(kEventBlock)) && actionable != nullptr &&
         actionable->IsActionEnabled(ACTION_WALLCOVER);
}

// Derives all that entry needs from the contact: a level unit normal, a start point off the wall
// at the player's own height, the direction into the wall, and the side to face. Later probes and
// the snap reuse this normal, so it must be set before the table runs.
void PlayerWallCoverSM::SetWallCoverStartData(const WallCoverStartData& data) {
  m_wallCoverStartData = data;
  ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  // The side vectors and the snap assume a horizontal normal; a slanted one would tilt the player
  // and shorten the sideways steps.
  n.y = 0.0f;
  float length = 0.0f;
  ZwV3dProtectedNormalize(n, n, length);
  if (m_pPlayer == nullptr) return;
  m_wallCoverStartPos = Add(m_wallCoverStartData.m_contactPt, n, m_pPlayer->m_WallWalkSurfaceDistance);
  m_wallCoverStartPos.y = m_pPlayer->GetPosition().y;
  m_wallCoverStartDir = ZwV3dScaled(n, -1.0f);

  EnvCollisionCache& cache = m_pPlayer->m_envCollisionCache;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  const ZwV3d& contact = m_wallCoverStartData.m_contactPt;
  const ZwV3d left = WallLeft(n);
  // Looks for more wall one unit to either side of the contact. With the normal (0, 0, 1) and the
  // contact at x 0, the two points are at x -1 and x 1.
  const bool hitL = SurfaceCheck(cache, start, Add(contact, left, 1.0f), n, kMaterialOuterMask, kMaterialWallCover);
  const bool hitR = SurfaceCheck(cache, start, Add(contact, left, -1.0f), n, kMaterialOuterMask, kMaterialWallCover);
  // The open side when the wall holds on one side only, else the side he
  // walked towards.
  if (hitL != hitR)
    m_facingDir = hitL ? DIR_RIGHT : DIR_LEFT;
  else
    m_facingDir = m_wallCoverStartData.m_left != 0 ? DIR_LEFT : DIR_RIGHT;
  // The choice is published at once because the roll-out position is worked out from the player's
  // flags and not from this machine.
  WriteFacingFlags(m_facingDir);
}

// --- the stick ---

void PlayerWallCoverSM::InterpretControls() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  const float camYaw = cameras != nullptr ? cameras->GetActiveCamRot(p.m_PlayerID).y * kRadToDeg : 0.0f;
  const ZwV3d& forward = p.GetMatrix()->at;
  // Measured from +z towards +x. Once snapped, the player faces away from the wall, so this is the
  // heading that leads out of cover.
  const float heading = std::atan2(forward.x, forward.z) * kRadToDeg;

  bool move = false;
  bool disengage = false;
  // With a target locked or being locked the stick is ignored: no move, no disengage, and the
  // facing side stays as it was.
  if (!p.TestPlayerFlag(PlayerFlags::TargetLockedOn) && !p.IsEventHappening(p.GetEventHash(kEventTargetLock))) {
    const float mag = p.GetStickMag(ControllerManager::STICK_LEFT, true);
    if (mag > PadDeadZone()) {
      const float stick = p.GetStickHeading(ControllerManager::STICK_LEFT, false) * kRadToDeg;
      // The stick's direction relative to the player's facing. With the camera at 0, the stick at
      // 90 and the player heading 180, the difference is -90, which means a move to his left.
      const float rel = LimitAngleDeg(camYaw + stick - heading);
      // A firm push close to his facing means leaving the wall; a weaker push at the same angle
      // still counts as a move to one side.
      if (mag > kDisengageMagnitude && std::fabs(rel) < kDisengageAngle) {
        disengage = true;
      } else {
        m_facingDir = rel < 0.0f ? DIR_LEFT : DIR_RIGHT;
        move = true;
      }
    }
  }
  SetFlag(kFlagWantsMove, move);
  // One update without the outward push sets the count back to zero, so the frames must follow
  // each other directly.
  m_disengageTicks = disengage ? m_disengageTicks + 1 : 0;
  WriteFacingFlags(m_facingDir);
}

// --- the corner ---

void PlayerWallCoverSM::GetCornerCheckInputs(EnvCollisionCache& cache, ZwV3d& start, ZwV3d& end) const {
  // The ray starts beyond the possible corner and runs back through the wall's thickness, so the
  // first thing it meets there is the end face. First check, normal (0, 0, 1), contact (0, 1, 0),
  // facing right: the base is (0, 1, -0.12), the start (1.5, 1, -0.12) and the end (-1, 1, -0.12).
  const ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  const ZwV3d side = CornerProbeSide();
  float offset = kCornerReach;
  ZwV3d base{0.0f, 0.0f, 0.0f};
  if ((m_flags & kFlagFirstCornerCheckDone) == 0) {
    base = Add(m_wallCoverStartData.m_contactPt, n, -kInsideWallFace);
    offset = kCornerReachFar;
  } else {
    cache.GetRayCastsStartPt(base);
    // The player now has his back to the wall, so stepping backwards from him gets inside it, as
    // the step against the normal does in the first check.
    base = Add(Add(base, kUp, kProbeHeight), m_pPlayer->GetMatrix()->at, -kBehindPlayer);
    if ((m_flags & kFlagTargetAttempt) != 0) offset = kCornerReachFar;
  }
  start = Add(base, side, offset);
  end = Add(base, side, -kCornerReachBack);
}

void PlayerWallCoverSM::PerformCornerCheck() {
  // Cleared before anything can return, so an old corner is not taken for a current one.
  m_flags &= ~kFlagCornerFound;
  if (m_pPlayer == nullptr) return;
  EnvCollisionCache& cache = m_pPlayer->m_envCollisionCache;
  const ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  const bool firstProbe = (m_flags & kFlagFirstCornerCheckDone) == 0;
  ZwV3d a{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.0f};
  GetCornerCheckInputs(cache, a, b);
  ZwV3d p{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(p);
  p = Add(p, kUp, kProbeHeight);
  // Moves the origin of the first ray further off the wall for the two cases that use the far
  // reach.
  if (firstProbe || (m_flags & kFlagTargetAttempt) != 0) p = Add(p, n, kFirstProbeOffWall);

  // A corner takes two answers: nothing solid between the player's side and the point beyond the
  // wall, and an end face met on the way back from that point. The first ray overlooks see-through
  // material. m_cornerPos is written after the tests pass, so a failure leaves the previous value.
  const auto found = [&]() -> bool {
    // The wall still continues past the side.
    hkClosestRayHitCollector along;
    if (CastClosest(p, a, kMaterialOuterMask, along) &&
        !HasMaterialFlags(Havok::GetMaterialHitByRaycast(along.getHit()), kMaterialSeeThrough))
      return false;
    // The end face of the wall.
    hkClosestRayHitCollector back;
    if (!CastClosest(a, b, kMaterialOuterMask, back)) return false;
    if (firstProbe) {
      // Left and right are swapped because he still faces the wall during the first check: what
      // will be his right with his back to it is now on his left.
      const std::uint32_t dir = m_facingDir == DIR_RIGHT ? EnvCollisionCache::kLeft : EnvCollisionCache::kRight;
      if (cache.QueryClosestHit(dir, 0, kCornerClearance, -1.0f, EnvCollisionCache::kForward, 0) != nullptr)
        return false;
    }
    ZwV3d hit{0.0f, 0.0f, 0.0f};
    // Taking the ray from (1.5, 1, -0.12) to (-1, 1, -0.12), a fraction of 0.2 puts the end face
    // at x 1.0. Stepping 0.55 off the wall and 0.5 back gives a corner point at x 0.5 and z 0.43.
    ZwV3dLerp(hit, a, b, back.getHit().m_hitFraction);
    // Back from the corner along the wall, on the side the probe came from.
    m_cornerPos = Add(Add(hit, n, kCornerStandOff), CornerProbeSide(), -kCornerStandBack);
    m_cornerPos.y = m_pPlayer->GetPosition().y;
    return true;
  };
  if (found()) m_flags |= kFlagCornerFound;
  // Called for failures as well, so permission to fire is withdrawn as soon as the corner is lost.
  UpdateCornerFireInfo();
}

// Probes the chosen side, then the other, and settles on the nearer corner. Each probe overwrites
// the corner point and flag, so the first result is kept aside and put back with the original side
// unless the other one wins.
void PlayerWallCoverSM::PerformCornerCheckFromBothSides() {
  if (m_pPlayer == nullptr) return;
  const Dir original = m_facingDir;
  const ZwV3d p = m_pPlayer->GetPosition();
  PerformCornerCheck();
  const bool firstFound = (m_flags & kFlagCornerFound) != 0;
  const ZwV3d firstCorner = m_cornerPos;
  const float d1 = ZwV3dDistanceBetweenSq(p, firstCorner);

  m_facingDir = original == DIR_RIGHT ? DIR_LEFT : DIR_RIGHT;
  PerformCornerCheck();
  const bool flippedFound = (m_flags & kFlagCornerFound) != 0;
  // Squared distances are enough for comparing: corners at 1.2 and 0.8 compare as 1.44 and 0.64.
  // The test is strict, so equal distances keep the side he already faced.
  const bool keepFlipped = flippedFound && (!firstFound || ZwV3dDistanceBetweenSq(p, m_cornerPos) < d1);
  if (!keepFlipped) {
    m_facingDir = original;
    m_cornerPos = firstCorner;
    SetFlag(kFlagCornerFound, firstFound);
  }
  WriteFacingFlags(m_facingDir);
}

void PlayerWallCoverSM::UpdateCornerFireInfo() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  // Starts from no permission and grants it again below, so whichever condition lapses takes it
  // away. Free aiming is enough by itself at a found corner; a lock also needs an actual target.
  p.SetBehaviorFlag(kBehaviorMayFireFromCorner, false);
  const bool freeAiming = p.GetBehaviorFlag(kBehaviorFreeAiming);
  if ((m_flags & kFlagCornerFound) != 0 && p.GetBehaviorFlag(kBehaviorAtCorner) &&
      (freeAiming || p.TestPlayerFlag(PlayerFlags::TargetLockedOn)) && (p.m_EOITarget != nullptr || freeAiming))
    p.SetBehaviorFlag(kBehaviorMayFireFromCorner, true);
}

bool PlayerWallCoverSM::ShouldLockToCorner() const {
  if ((m_flags & kFlagCornerFound) == 0) return false;
  // During entry and for a target attempt a found corner is taken from any distance; otherwise he
  // must first get there.
  if ((m_flags & kFlagFirstCornerCheckDone) == 0 || (m_flags & kFlagTargetAttempt) != 0) return true;
  if (m_pPlayer == nullptr) return false;
  const ZwV3d d = ZwV3dSub(m_cornerPos, m_pPlayer->GetPosition());
  // Either he has gone past the corner on the facing side, giving a negative product such as -0.3,
  // or he is close to it. The first part catches a step long enough to jump over the small lock
  // distance.
  return ZwV3dDot(d, SideVector(m_facingDir)) < 0.0f || ZwV3dLengthSquared(d) < kCornerLockDistanceSq;
}

void PlayerWallCoverSM::SetAtCorner(bool on) {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorAtCorner, on);
  // Cleared for both values; after arrival the next corner check decides about firing.
  m_pPlayer->SetBehaviorFlag(kBehaviorMayFireFromCorner, false);
}

// --- the wall's end and the wall behind ---

void PlayerWallCoverSM::GetBoundaryCheckInputs(EnvCollisionCache& cache, ZwV3d& start, ZwV3d& end) const {
  cache.GetRayCastsStartPt(start);
  // Probes the wall behind a point 0.38 ahead on the facing side, so the end of the wall is
  // noticed before his body passes it.
  start = Add(Add(start, kUp, kProbeHeight), SideVector(m_facingDir), kBoundarySide);
  end = Add(start, m_pPlayer->GetMatrix()->at, -kBehindPlayer);
}

void PlayerWallCoverSM::PerformBoundaryCheck() {
  if (m_pPlayer == nullptr) return;
  ZwV3d start{0.0f, 0.0f, 0.0f}, end{0.0f, 0.0f, 0.0f};
  GetBoundaryCheckInputs(m_pPlayer->m_envCollisionCache, start, end);
  hkClosestRayHitCollector closest;
  const KZMaterial* material = nullptr;
  bool valid = false;
  if (CastClosest(start, end, kBoundaryMaterialMask, closest)) {
    const hkWorldRayCastOutput& hit = closest.getHit();
    material = Havok::GetMaterialHitByRaycast(hit);
    const ZwV3d normal{hit.m_normal(0), hit.m_normal(1), hit.m_normal(2)};
    // The surface must suit cover and face the same way as the wall he entered on. A wall that
    // turns by 10 degrees changes one component of the normal from 0 to about 0.17, beyond the
    // 0.02 allowed, and so counts as the end.
    valid = HasMaterialFlags(material, kMaterialWallCover) &&
            ZwV3dEqual(normal, ZwV3dScaled(m_wallCoverStartDir, -1.0f), kBoundaryNormalTolerance);
  }
  if (valid) {
    // The last place with good wall ahead; lockToBoundary walks him back to it after a step too
    // far.
    m_lastValidCoverPos = m_pPlayer->GetPosition();
    m_flags = (m_flags | kFlagValidCoverPos) & ~kFlagAtBoundary;
    m_cachedWallMaterialType = material->m_materialType;
  } else {
    m_flags |= kFlagAtBoundary;
    // Remembers which way is closed, so CheckMoveStart can let him go the other way.
    m_boundaryDir = m_facingDir;
  }
}

void PlayerWallCoverSM::PerformCoverCheck() {
  if (m_pPlayer == nullptr) return;
  // A run of probes that skipped a frame starts its window again.
  if (m_lastCoverCheckSimFrameNum + 1 < Time::g_simFrameCount)
    m_coverCheckBeginRenderFrameNum = EnvCollisionCache::FrameCount();
  // Updated after the comparison above: with 100 stored, frame 101 continues the window and frame
  // 102 begins a new one.
  m_lastCoverCheckSimFrameNum = Time::g_simFrameCount;
  std::uint32_t frame = 0;
  const EnvCollisionCache::TestResult* r =
      m_pPlayer->m_envCollisionCache.QueryHitAndFrameNum(EnvCollisionCache::kBackward, frame);
  // A cached result from before the window was taken when he may not yet have stood against the
  // wall, so it must not count as cover lost.
  if (frame < m_coverCheckBeginRenderFrameNum) return;
  if (r == nullptr || !HasMaterialFlags(r->m_pKZMaterial, kMaterialWallCover)) m_flags |= kFlagCoverLost;
}

// --- placing and moving the player ---

void PlayerWallCoverSM::CheckTargetAttemptMade() {
  // The attempt is valid for a single update. It is needed just when no corner is in reach yet:
  // the far probe that follows then looks for one further along the wall.
  m_flags &= ~kFlagTargetAttempt;
  if (m_pPlayer == nullptr || (m_flags & kFlagCornerFound) != 0) return;
  if (!m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventTargetLock))) return;
  // The coming probe is built from the player's position and axes, so he has to be lined up with
  // the wall first.
  if ((m_flags & kFlagSnapped) == 0) SnapToCorrectPosAndDir();
  m_flags |= kFlagTargetAttempt;
}

// Lines his axes up with the wall and corrects the distance from it, leaving his place along the
// wall unchanged. A player 0.6 from the wall's plane is moved along the normal by kSnapDistance
// minus 0.6. The normal is level, so his height does not change either.
void PlayerWallCoverSM::SnapToCorrectPosAndDir() {
  if (m_pPlayer == nullptr) return;
  const ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  ZwMatrix m = *m_pPlayer->GetMatrix();
  m.right = WallRight(n);
  m.up = kUp;
  m.at = n;
  m_pPlayer->SetMatrixNoScale(m);
  ZwV3d pos = m_pPlayer->GetPosition();
  const float fromPlane = ZwV3dDot(ZwV3dSub(pos, m_wallCoverStartData.m_contactPt), n);
  pos = Add(pos, n, kSnapDistance - fromPlane);
  m_pPlayer->SetPosition(pos);
  m_flags |= kFlagSnapped;
}

bool PlayerWallCoverSM::CheckMoveStart() const {
  // At the wall's end any turn to the other side is enough; facing changes together with a move
  // request, so the request needs no test of its own.
  if ((m_flags & kFlagLockedAtBoundary) != 0) return m_facingDir != m_boundaryDir;
  if ((m_flags & kFlagWantsMove) == 0 || ShouldLockToCorner() || m_pPlayer == nullptr) return false;
  // Tries a short step before starting, because a blocked player would otherwise swing between the
  // starting and stopping clips.
  ZwV3d target = Add(m_pPlayer->GetPosition(), SideVector(m_facingDir), kMoveStep);
  return m_pPlayer->m_characterProxy.TryMove(&target, nullptr, -1.0f) != Havok::CharacterProxy::TRYMOVE_RESULT_STUCK;
}

// Being stuck has to last 100 ms, so a brief contact while sliding does not interrupt the move.
bool PlayerWallCoverSM::CheckMoveStop() const {
  return (m_flags & kFlagWantsMove) == 0 || (m_pPlayer != nullptr && m_pPlayer->m_characterProxy.IsStuck(kStuckMs));
}

// --- leaning out at a corner ---

void PlayerWallCoverSM::FillInRolloutDestinationPos(ZwV3d& pos, const Player* player) {
  if (player == nullptr) return;
  // Reads the wall and the side from the player's own record, so the point can be worked out
  // without a running machine.
  const ZwV3d& n = player->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal;
  const bool facingRight = player->GetBehaviorFlag(kBehaviorFacingRight);
  const Gun* gun = player->GetActiveGun();
  float scale = 0.0f;
  if (gun != nullptr && gun->m_itemHandUse == kTwoHanded)
    scale = facingRight ? kRolloutRightTwoHanded : kRolloutLeftTwoHanded;
  else
    scale = facingRight ? kRolloutRight : kRolloutLeft;
  // With the normal (0, 0, 1) and a one-handed gun, a player at (0, 0, 0.4) facing right gets (1,
  // 0, 0.33) after the pull back below, and facing left (-1.02, 0, 0.4).
  pos = Add(player->GetPosition(), WallRight(n), scale);
  if (facingRight) {
    pos.x -= kRolloutPullBack * n.x;
    pos.z -= kRolloutPullBack * n.z;
  }
}

void PlayerWallCoverSM::FillInRolloutDestination(ZwV3d& pos, ZwV3d& dir) const {
  if (m_pPlayer == nullptr) return;
  FillInRolloutDestinationPos(pos, m_pPlayer);
  const ZwV3d at = m_pPlayer->GetPosition();
  // The target has first claim on the direction, then the free aim point, and with neither he
  // looks straight away from the wall. The vector is left unnormalized.
  if (m_pPlayer->m_EOITarget != nullptr)
    dir = ZwV3dSub(m_pPlayer->m_EOITarget->GetPosition(), at);
  else if (m_pPlayer->GetBehaviorFlag(kBehaviorFreeAiming))
    dir = ZwV3dSub(m_pPlayer->m_AimPos, at);
  else
    dir = m_wallCoverStartData.m_contactNormal;
}

// Measures how far the target lies in front of the player along the wall's normal. At -0.5 it is
// not far enough back to be beyond the wall, so cover at the corner no longer serves and the
// answer is true; at -2 he stays.
bool PlayerWallCoverSM::ShouldTargetBreakPlayerFromCornerCover(const Framework::Entity* target,
                                                               const Player* player) {
  if (target == nullptr || player == nullptr) return false;
  const ZwV3d& n = player->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal;
  return ZwV3dDot(ZwV3dSub(target->GetPosition(), player->GetPosition()), n) > kTargetBehindWall;
}

// --- helpers ---

void PlayerWallCoverSM::WriteFacingFlags(Dir side) {
  if (m_pPlayer == nullptr) return;
  // Both flags are written from one test, so exactly one of them is set, and a value other than
  // left counts as right.
  m_pPlayer->SetBehaviorFlag(kBehaviorFacingLeft, side == DIR_LEFT);
  m_pPlayer->SetBehaviorFlag(kBehaviorFacingRight, side != DIR_LEFT);
}

// In the first check the player still faces the wall and his own right points the wrong way, so
// the side is taken from the normal. Later his right vector serves, and after a snap it equals the
// wall's right.
ZwV3d PlayerWallCoverSM::CornerProbeSide() const {
  if ((m_flags & kFlagFirstCornerCheckDone) != 0) return SideVector(m_facingDir);
  const ZwV3d& n = m_wallCoverStartData.m_contactNormal;
  return m_facingDir == DIR_RIGHT ? WallRight(n) : WallLeft(n);
}

ZwV3d PlayerWallCoverSM::SideVector(Dir side) const {
  // The world's x axis stands in when there is no player, so callers get a usable unit vector.
  const ZwV3d right = m_pPlayer != nullptr ? m_pPlayer->GetMatrix()->right : ZwV3d{1.0f, 0.0f, 0.0f};
  return side == DIR_LEFT ? ZwV3dScaled(right, -1.0f) : right;
}

}  // namespace TULM::Modules
