/*
 * Runs a short table of states: dodgeInit makes the NPC stand and picks a direction, and the value
 * left in m_eDodgeDir decides whether dodgeLeft, dodgeRight, dodgeCower or terminate follows.
 * ChooseDirectionToDodge also leaves the dive flag and the end point in members for StartDodge,
 * which runs on entering a left or right state, so the choice must come first. Flags set by
 * StartDodge tell the destructor which collision settings to restore. BuildVehicleDodgeStateTable
 * registers the table together with the factory that makes the machines.
 */
#include "modules/npc/state_machines/vehicle_dodge_state_machine.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_senses_log.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
using V = VehicleDodgeStateMachine;

constexpr float kPi = 3.14159265f;

// Brings an angle into (-pi, pi]. The difference of two atan2 results lies within two pi of zero,
// so one turn is enough: 3.0 - (-3.0) = 6.0 becomes 6.0 - 6.283 = -0.283.
float Wrap(float a) {
  while (a > kPi) a -= 2.0f * kPi;
  while (a <= -kPi) a += 2.0f * kPi;
  return a;
}

}  // namespace

VehicleDodgeStateMachine::VehicleDodgeStateMachine(std::uint32_t tableId,
                                                   StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  // Can be null, so the methods here that use the NPC test for it first.
  m_pNPC = Framework::_QueryInterface<NPC>(GetAnimated(), NPC::kInterfaceId);
}

VehicleDodgeStateMachine::~VehicleDodgeStateMachine() {
  if (m_pNPC == nullptr) return;
  m_pNPC->ResetPedestrianGraph(false);
  // Settings are restored only where m_flags shows that StartDodge changed them, so a machine that
  // cowered or ended at once leaves the NPC's collision alone.
  if ((m_flags & kFlagBoxCompensation) != 0) m_pNPC->SetAABBCollCompFlag(false, false, 0.05f);
  if ((m_flags & kFlagRaycastOff) != 0) m_pNPC->UseRaycastCollision(true);
}

StateMachineSys::StateMachine* VehicleDodgeStateMachine::S_VehicleDodgeStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleDodgeStateMachine(tableId, params);
}

bool VehicleDodgeStateMachine::BuildVehicleDodgeStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A table that is already registered counts as success, so repeated calls do not build it twice.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = b.AddState("dodgeInit", -1);
  Framework::SMBuilderState* left = b.AddState("dodgeLeft", -1);
  Framework::SMBuilderState* right = b.AddState("dodgeRight", -1);
  Framework::SMBuilderState* cower = b.AddState("dodgeCower", -1);
  Framework::SMBuilderState* terminate = b.AddState("terminate", -1);
  for (auto* s : {init, left, right, cower, terminate})
    if (s == nullptr) return false;
  init->AddEnterMessage(kMsgStandUp);
  // The choice has to be made on entry because the four transitions below test m_eDodgeDir. They
  // cover invalid, right, left and cower, the four values ChooseDirectionToDodge can store, so one
  // of them matches and their order does not matter.
  init->AddEnterMessage(kMsgChoose);
  init->AddTransition("dodgeLeft", kTestLeft);
  init->AddTransition("dodgeRight", kTestRight);
  init->AddTransition("dodgeCower", kTestCower);
  init->AddTransition("terminate", kTestInvalid);
  left->AddEnterMessage(kMsgDodgeLeft);
  right->AddEnterMessage(kMsgDodgeRight);
  // Cowering needs just an animation: StartDodge is not run for it, so no collision setting
  // changes.
  cower->AddEnterAnim(static_cast<int>(kAnimCower), true);
  for (auto* s : {left, right, cower}) {
    s->AddUpdateMessage(kMsgApplyGameMovement);
    s->AddExitMessage(kMsgResetGraph);
    s->AddExitMessage(kMsgReportDanger);
    s->AddTransition("terminate", kTestAnimDone);
  }
  terminate->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_VehicleDodgeStateMachine_FactoryFn,
                              "VehicleDodgeStateMachine");
}

float VehicleDodgeStateMachine::GetEntityAngleToMe(const Framework::Entity& vehicle) const {
  if (m_pNPC == nullptr) return 0.0f;
  ZwV3d velocity;
  vehicle.GetVelocity(velocity);
  const ZwV3d p = m_pNPC->GetPosition(), v = vehicle.GetPosition();
  // With x before z, angles are measured from the +z axis and height plays no part. For a car at
  // (0, 0, 10), the NPC at the origin and a velocity of (1, 0, -10), the heading is 3.042, the
  // direction to the NPC 3.142 and the result -0.100.
  const float toMe = std::atan2(p.x - v.x, p.z - v.z);
  return Wrap(std::atan2(velocity.x, velocity.z) - toMe);
}

void VehicleDodgeStateMachine::GenerateDodgeEndpoints(const ZwV3d& p, const ZwV3d& v, ZwV3d& right,
                                                      ZwV3d& left) const {
  ZwV3d d{v.x - p.x, v.y - p.y, v.z - p.z};
  float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (l > 0.0f) d = ZwV3d{d.x / l, d.y / l, d.z / l};
  const ZwMatrix* m = m_pNPC != nullptr ? m_pNPC->GetMatrix() : nullptr;
  const ZwV3d up = m != nullptr ? m->up : ZwV3d{0.0f, 1.0f, 0.0f};
  // The cross product of the direction to the vehicle and the up axis points sideways. With p at
  // the origin, v at (0, 0, 10) and up (0, 1, 0) it gives right = (-3, 0, 0) and left = (3, 0, 0).
  ZwV3d s{d.y * up.z - d.z * up.y, d.z * up.x - d.x * up.z, d.x * up.y - d.y * up.x};
  l = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
  // A vehicle at p, or straight along the up axis, leaves no sideways direction; both end points
  // then fall on p instead of a division by zero.
  s = l > 0.0f ? ZwV3d{3.0f * s.x / l, 3.0f * s.y / l, 3.0f * s.z / l} : ZwV3d{0.0f, 0.0f, 0.0f};
  right = ZwV3d{p.x + s.x, p.y + s.y, p.z + s.z};
  left = ZwV3d{p.x - s.x, p.y - s.y, p.z - s.z};
}

VehicleDodgeStateMachine::eTestTraceOrder VehicleDodgeStateMachine::TestTrace(const ZwV3d& from,
                                                                              const ZwV3d& to) const {
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = physics != nullptr ? physics->mp_World : nullptr;
  if (world == nullptr) return eTestTrace_First;
  Havok::FilteredWorldRayCastInput input(from, to, kTraceLayers, kTraceMaterials, nullptr, 0);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  if (!output.hasHit()) return eTestTrace_First;
  // On the three-metre ray a hit at 2 m has fraction 0.67 and gives Alternate, one at 1 m has 0.33
  // and gives Second. A missing physics world was treated above as a clear path.
  return output.m_hitFraction > 0.5f ? eTestTrace_Alternate : eTestTrace_Second;
}

VehicleDodgeStateMachine::eDodgeDirection VehicleDodgeStateMachine::INVERSE_DIR(eDodgeDirection dir) {
  if (dir == eDODGE_LEFT) return eDODGE_RIGHT;
  if (dir == eDODGE_RIGHT) return eDODGE_LEFT;
  return eDODGE_INVALID;
}

void VehicleDodgeStateMachine::ChooseDirectionToDodge() {
  const Framework::Entity* vehicle = m_pTargetEntity.Get();
  if (vehicle == nullptr || m_pNPC == nullptr) {
    m_eDodgeDir = eDODGE_INVALID;
    return;
  }
  ZwV3d p = m_pNPC->GetPosition();
  p.y += kEyeLift;
  const ZwV3d v = vehicle->GetPosition();
  float a = GetEntityAngleToMe(*vehicle);
  // Within 0.02617994 rad, or 1.5 degrees, of dead on, a random draw less one half replaces the
  // angle. Otherwise its sign decides: a car at +z drifting towards +x gives -0.100, so the NPC
  // goes right, to -x and away from the car's path.
  if (std::fabs(a) <= kStraightAt) a = PXD::RealRand() - 0.5f;
  const eDodgeDirection side = a > 0.0f ? eDODGE_LEFT : eDODGE_RIGHT;
  ZwV3d right, left;
  GenerateDodgeEndpoints(p, v, right, left);
  const ZwV3d first = side == eDODGE_RIGHT ? right : left;
  switch (TestTrace(p, first)) {
    case eTestTrace_First:
      m_eDodgeDir = side;
      m_vDodgeEndPoint = first;
      if (PXD::RealRand() <= 0.2f) m_flags |= kFlagDive;
      break;
    case eTestTrace_Alternate:
      m_eDodgeDir = side;
      m_vDodgeEndPoint = first;
      // An obstacle in the far half rules out the run, so the dive is forced.
      m_flags |= kFlagDive;
      break;
    default:
      // The chosen side is blocked close by. Diving the other way stores no end point because
      // StartDodge turns a diving NPC to the vehicle and reads m_vDodgeEndPoint just for the run.
      if (PXD::RealRand() <= 0.2f) {
        m_flags |= kFlagDive;
        m_eDodgeDir = INVERSE_DIR(side);
      } else {
        m_eDodgeDir = eDODGE_COWER;
        m_vDodgeEndPoint = p;
      }
      break;
  }
}

void VehicleDodgeStateMachine::StartDodge(std::uint32_t diveAnim) {
  if (m_pNPC == nullptr) return;
  if ((m_flags & kFlagDive) != 0) {
    if (const Framework::Entity* vehicle = m_pTargetEntity.Get())
      m_pNPC->SetHeadingToPosition(vehicle->GetPosition());
    PlayAnim(static_cast<int>(diveAnim), true, true, false, 1.0f);
    m_pNPC->SetAABBCollCompFlag(true, false, 0.05f);
    // The flag must go with the setting, since the destructor undoes just what m_flags records.
    m_flags |= kFlagBoxCompensation;
  } else {
    // The end point serves as a heading; no distance is passed on, and the end of the animation
    // finishes the dodge through kTestAnimDone.
    m_pNPC->SetHeadingToPosition(m_vDodgeEndPoint);
    PlayAnim(static_cast<int>(m_pNPC->GetRunCowerAnim()), true, true, false, 1.0f);
    m_flags |= kFlagRaycastOff;
    m_pNPC->UseRaycastCollision(false);
  }
}

bool VehicleDodgeStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                  std::uint32_t actorFlags, std::uint32_t messageId,
                                                  const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgStandUp:
      if (m_pNPC != nullptr) m_pNPC->SetCrouching(false);
      return true;
    case kMsgChoose:
      ChooseDirectionToDodge();
      return true;
    case kMsgDodgeRight:
      StartDodge(kAnimDiveRight);
      return true;
    case kMsgDodgeLeft:
      StartDodge(kAnimDiveLeft);
      return true;
    case kMsgResetGraph:
      if (m_pNPC != nullptr) m_pNPC->ResetPedestrianGraph(false);
      return true;
    case kMsgReportDanger:
      if (m_pNPC != nullptr && m_pTargetEntity.Get() != nullptr) {
        // The senses log shows the danger the car brought like every
        // stimulus the NPC's senses report.
        const bool taken = m_pNPC->m_decisionMaking.ReportStimulus(m_pNPC, NPCDecisionMaking::STIMULUS__HEAR_DANGER,
                                                                   m_pTargetEntity.Get());
        NPCSensesLog::Stimulus(*m_pNPC, NPCDecisionMaking::STIMULUS__HEAR_DANGER, taken);
      }
      return true;
    default:
      // Ids not listed here, such as kMsgApplyGameMovement, are left to the base class.
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool VehicleDodgeStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                               std::uint32_t transitionId,
                                               const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestRight:
      return m_eDodgeDir == eDODGE_RIGHT;
    case kTestLeft:
      return m_eDodgeDir == eDODGE_LEFT;
    case kTestCower:
      return m_eDodgeDir == eDODGE_COWER;
    case kTestInvalid:
      return m_eDodgeDir == eDODGE_INVALID;
    case kTestAnimDone:
      // An animation the character could not play counts as done: the dodge
      // ends instead of holding the NPC in its state.
      return AnimDone() || AnimRefused();
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
