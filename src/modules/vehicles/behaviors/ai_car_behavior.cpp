/*
 * Drives AI cars along a road graph. A graph client moves a reference point from node to node,
 * while static callbacks choose the roads and keep a count, shared by the cars, of how many are on
 * each connection. A driving step sets steering and pedals toward the point, then advances the
 * point unless the car lags too far behind. Timers and flags on the car record lights, stop signs,
 * obstacles and pull-overs for the pedal code. Reset puts a car on its graph and has to run before
 * the per-frame update acts. Messages can turn a car to fleeing or chasing.
 */
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/vehicle_brain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/matrix.h"
#include "foundation/array.h"
#include "foundation/rand_float.h"
#include "foundation/report.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/player/player.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/trafficcontrol/road_log.h"
#include "modules/trafficcontrol/traffic_light_manager.h"
#include "modules/utils/phantom_utils.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "physics/havok_manager.h"
#include "physics/collision_filter.h"
#include "physkit/world.h"
#include "framework/core/event_scheduler.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/weapons/damage_data.h"
#include "navigation/graph_manager.h"
#include "physics/havok_wheeled_vehicle.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"

namespace TULM::Vehicles {

namespace {

using Modules::QuillmoorBaseServices;
using Framework::Navigation::GraphManager;
namespace RG = RoadGraph;

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kFourDegrees = 0.06981317f;
constexpr float kEightDegrees = 0.13962634f;
constexpr float kTwoDegrees = 0.034906585f;
constexpr float kPerRadianToEight = 7.1619725f;  // 1 / 8 degrees
constexpr float kHundredTwentyDegrees = 2.0943952f;
constexpr float kDoublingBack = 2.3561945f;      // 135 degrees
constexpr float kEightyDegrees = 1.3962634f;
// The speeds are in game units per second at 0.44715447 per mph, and the lengths below in game
// units at about 0.3048780 per foot: 10 mph is 4.4715447 and 10 feet 3.0487805.
constexpr float kTenMph = 4.4715447f;
constexpr float kFiveMph = 2.2357724f;
constexpr float kThreeMph = 1.3414633f;
constexpr float kHalfMph = 0.22357723f;
constexpr float kFifteenMph = 6.707317f;
constexpr float kFortyMph = 17.886179f;
constexpr float kTenFeet = 3.0487805f;
constexpr float kTwentyFeet = 6.097561f;
constexpr float kFiftyFeet = 15.243902f;
constexpr float kQuarterFoot = 0.22865854f;
constexpr float kOneFoot = 0.30487806f;
constexpr float kOneLaneSpeed = 4.9986777f;
constexpr float kTwoLaneSpeed = 6.998149f;
// Both meta-model variables are set to 0 when the car parks and to 1 when it drives.
constexpr std::uint32_t kParkVariables[2] = {0xE143E67D, 0xBE171EFB};

Modules::BaseServiceManager* Services() { return Modules::BaseServiceManager::GetSingletonPtr(); }

KZ::Core::Debug::Channel& Report() { return WhiteboxCar::ReportChannel(); }

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

float WrapAngle(float a) { return AICarBehavior::GraphClient::CheckAngle(a); }

float Length2d(float x, float z) { return std::sqrt(x * x + z * z); }

// The list of AI cars per connection, shared by all cars; made on first use.
Array<EntityConnection>* g_pEntityConnections = nullptr;

// Used where an entry is about to be added. The lookups read g_pEntityConnections directly, so
// asking for a count doesn't create the list.
Array<EntityConnection>& EntityConnections() {
  if (g_pEntityConnections == nullptr) g_pEntityConnections = new Array<EntityConnection>();
  return *g_pEntityConnections;
}

// Drops entries whose nodes have gone with their graph.
void PruneEntityConnections() {
  if (g_pEntityConnections == nullptr) return;
  Array<EntityConnection>& list = *g_pEntityConnections;
  // Back to front, so that a deletion doesn't shift entries that are still to be looked at.
  for (std::uint32_t i = list.m_Size; i-- > 0;) {
    if (!list.m_arr[i].sourceNode || !list.m_arr[i].destNode) list.Delete(i);
  }
}

// The property of an element's instance, when it has one.
bool ReadProperty(const AICarBehavior::Graph& graph, std::uint16_t instance, std::uint32_t id,
                  AICarBehavior::Graph::Property& out) {
  // An index of 0xFFFF marks an element that has no property instance.
  if (instance == 0xFFFF) return false;
  return graph.GetPropertyByInstanceIndex(instance, id, out);
}

// The default covers three cases alike: no instance, no such property, or a property that doesn't
// read as an unsigned integer.
std::uint32_t ReadU32(const AICarBehavior::Graph& graph, std::uint16_t instance, std::uint32_t id, std::uint32_t dflt) {
  AICarBehavior::Graph::Property p;
  unsigned v = 0;
  if (ReadProperty(graph, instance, id, p) && p.GetUInt32(v)) return v;
  return dflt;
}

// The connection from a to b, in one graph, or the neighbour connection.
const AICarBehavior::Graph::Connection* ConnectionBetween(const AICarBehavior::NodeHandle& a,
                                                           const AICarBehavior::NodeHandle& b,
                                                           const AICarBehavior::Graph** pGraph) {
  const AICarBehavior::Graph* ga = nullptr;
  const AICarBehavior::Graph* gb = nullptr;
  const AICarBehavior::Graph::Node* na = nullptr;
  const AICarBehavior::Graph::Node* nb = nullptr;
  // Both handles have to lead to live nodes. After that *pGraph is set to a's graph even when no
  // connection is found, so callers test the returned connection as well.
  if (!a.Dereference(ga, na) || !b.Dereference(gb, nb) || na == nullptr || nb == nullptr) return nullptr;
  if (pGraph != nullptr) *pGraph = ga;
  if (ga == gb) return ga->GetNodeConnectionFromDestination(*na, *nb);
  return ga->GetNodeNeighborConnectionFromDestination(*na, b);
}

// On failure `out` is left as it was, so callers either preset it or test the result.
bool NodePosition(const AICarBehavior::NodeHandle& h, ZwV3d& out) {
  const AICarBehavior::Graph* g = nullptr;
  const AICarBehavior::Graph::Node* n = nullptr;
  if (!h.Dereference(g, n) || n == nullptr) return false;
  out = g->GetNodePos(*n);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

AICarBehavior::AICarBehavior(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : WhiteboxCar(packet, linkPriority) {
  // The static callbacks get back to this car through m_pUserData, so it is set before the client
  // can call either of them.
  m_GraphClient.m_pUserData = this;
  m_GraphClient.m_NodeEvalCallback = &VehicleNodeEvalCallback;
  m_GraphClient.m_NodeTransitionCallback = &VehicleNodeTransitionCallback;
  m_GraphClient.SetMaxTurnDistance(7.5f, 0.5f);
  m_GraphClient.m_Flags |= GraphClient::kFlagEnterDisabled | GraphClient::kFlagCrossGraphs;
  m_GraphClient.m_TargetType = GraphClient::TARGET_TYPE__RANDOM;
  m_GraphClient.m_RandomTurnPercentage = 0.5f;
  // The street-avoidance request is the pedestrians' own message: a siren or
  // a horn sends it once to every listener, walkers and drivers alike.
  if (Modules::NPC::iMsgAvoidStreetEvent.IsValid()) LinkMsg(Modules::NPC::iMsgAvoidStreetEvent);
  using Framework::Modules::RelinkMsg;
  // These seven ids are released again by the list in the destructor; an id added here has to be
  // added there too.
  RelinkMsg(*this, m_iMsgVehicleIsReversing, "iMsgVehicleIsReversing");
  RelinkMsg(*this, m_iMsgRawCrimewatchChangeEvent, "iMsgRawCrimewatchChangeEvent");
  RelinkMsg(*this, m_iMsgNotifyCopPatrolCarOfPlayerCrime, "iMsgNotifyCopPatrolCarOfPlayerCrime");
  RelinkMsg(*this, m_iMsgPlayerUsedItem, "iMsgPlayerUsedItem");
  RelinkMsg(*this, m_iMsgChaseStarted, "iMsgChaseStarted");
  RelinkMsg(*this, m_iMsgPlayerReset, "iMsgPlayerReset");
  RelinkMsg(*this, m_iMsgPlayerHasEnteredSafehouse, "iMsgPlayerHasEnteredSafehouse");
}

AICarBehavior::~AICarBehavior() {
  using Framework::Modules::ReleaseLinkedId;
  UnLinkMsg(Modules::NPC::iMsgAvoidStreetEvent);
  for (PXD::CEventId* id : {&m_iMsgVehicleIsReversing, &m_iMsgRawCrimewatchChangeEvent,
                            &m_iMsgNotifyCopPatrolCarOfPlayerCrime, &m_iMsgPlayerUsedItem, &m_iMsgChaseStarted,
                            &m_iMsgPlayerReset, &m_iMsgPlayerHasEnteredSafehouse})
    ReleaseLinkedId(*this, *id);
  // The phantom leaves the physics world first, and then the car gives up its reference to it.
  if (m_pLookaheadPhantom != nullptr) {
    PhantomUtils::DeactivatePhantom(m_pLookaheadPhantom);
    m_pLookaheadPhantom->removeReference();
    m_pLookaheadPhantom = nullptr;
  }
  // Clears the shared pointer to the player's car if it is this one, and leaves it alone if the
  // player has taken another.
  if (s_pPlayerCar.Get() == this) s_pPlayerCar = nullptr;
  // The car's own pass list: the base's destructor unlinks only what a
  // plain car linked, and a deleted car left here is updated next frame.
  if (Modules::BaseServiceManager* services = Services())
    services->RemoveBase(QuillmoorBaseServices::kAICarBehaviors, *this);
  // The graph client leaves its connection through the transition callback
  // while this car still answers it.
  m_GraphClient.m_pUserData = nullptr;
}

PXD::CAttributeHandler* AICarBehavior::MakeNew(const PXD::CAttributePacket& packet) {
  auto* car = new AICarBehavior(packet, 0x4000);
  return car;
}

void AICarBehavior::RegisterAICarBehaviorMessages() {
  if (WhiteboxCarMessages::iMsgSetVehicleSirenOn.IsNull())
    PXD::CEventHandler::RegisterMsg(WhiteboxCarMessages::iMsgSetVehicleSirenOn, "iMsgSetVehicleSirenOn");
  if (WhiteboxCarMessages::iMsgSetVehicleSirenOff.IsNull())
    PXD::CEventHandler::RegisterMsg(WhiteboxCarMessages::iMsgSetVehicleSirenOff, "iMsgSetVehicleSirenOff");
  if (AICarBehaviorMessages::iMsgVehicleIsReversing.IsNull())
    PXD::CEventHandler::RegisterMsg(AICarBehaviorMessages::iMsgVehicleIsReversing, "iMsgVehicleIsReversing");
}

void AICarBehavior::UnRegisterAICarBehaviorMessages() {
  Framework::Modules::ReleaseRegisteredId(AICarBehaviorMessages::iMsgVehicleIsReversing);
}

// Answers for its own class id and passes other ids to the base, so the car can still be reached
// through its base interfaces.
bool AICarBehavior::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return WhiteboxCar::QueryInterface(interfaceId, out);
}

void AICarBehavior::HandleAttributes(const PXD::CAttributePacket& packet) {
  WhiteboxCar::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kSystemCommandsClassId); !it.IsFinished(); ++it) {
    // Command 1 makes the car read its scale afresh from its matrix and clears FLAG_INITIALIZED,
    // which leads to the Reset at the end of this function.
    if (it->GetCommandId() != 1) continue;
    const ZwMatrix* m = GetMatrix();
    if (m == nullptr) break;
    const ZwV3d* rows[3] = {&m->right, &m->up, &m->at};
    // The length of each matrix row is the scale along that axis: a right row of (0, 0, 2) gives
    // 2.
    for (int i = 0; i < 3; ++i)
      m_VehicleScale[i] = std::sqrt(rows[i]->x * rows[i]->x + rows[i]->y * rows[i]->y + rows[i]->z * rows[i]->z);
    m_Flags &= ~FLAG_INITIALIZED;
  }
  ReadAICarSection(packet);
  // Reached after a command 1 and after a change of the parked setting, as both clear
  // FLAG_INITIALIZED. The driver gets its neutral inputs before Reset places the car.
  if (!IsInitialized()) {
    if (m_pAIDriver != nullptr) m_pAIDriver->StartVehicle();
    Reset(true, false, nullptr);
  }
}

void AICarBehavior::ReadAICarSection(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      // The choice is stored as kVehicleFlagPlacedParked besides being applied at once, because
      // Reset reads that flag to pick the state again.
      case 0:
        if (it->GetAs_bool()) {
          SetStateToParked();
          m_VehicleFlags |= kVehicleFlagPlacedParked;
        } else {
          SetStateToDriving();
          m_VehicleFlags &= ~kVehicleFlagPlacedParked;
        }
        m_Flags &= ~FLAG_INITIALIZED;
        break;
      case 1: m_AggressiveTurnFactor = it->GetAs_f32(); break;
      // Pedal times are stored as rates per second: a time of 0.5 s becomes 2, so the pedal can go
      // from 0 to 1 in half a second.
      case 2:
      case 3: {
        // A time of 0 or less would give an endless or negative pedal rate.
        const float t = it->GetAs_f32();
        if (!(t > 0.0f) || !std::isfinite(t)) {
          Report().Print("AICarBehavior: a pedal time of %g s is refused; the default rate stays\n",
                          static_cast<double>(t));
          break;
        }
        (it->GetCommandId() == 2 ? m_FullBrakePressureDelta : m_FullAcceleratorPressureDelta) = 1.0f / t;
        break;
      }
      case 4: m_Radius = it->GetAs_f32(); break;
      // Given in degrees and kept in radians: 90 becomes about 1.5708.
      case 5: m_Angle = it->GetAs_f32() * 0.017453292f; break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------
// Per-frame passes

void AICarBehavior::LinkTick() {
  WhiteboxCar::LinkTick();
  // The car joins its own pass list after the base has linked, and UnLinkTick goes the other way
  // round, leaving the list before the base unlinks.
  if (Modules::BaseServiceManager* services = Services()) services->AddBase(QuillmoorBaseServices::kAICarBehaviors, *this);
}

void AICarBehavior::UnLinkTick() {
  if (Modules::BaseServiceManager* services = Services())
    services->RemoveBase(QuillmoorBaseServices::kAICarBehaviors, *this);
  WhiteboxCar::UnLinkTick();
}

// The passes skip anything in the list that is no AI car.
void AICarBehavior::AICarBehaviorUpdate(Framework::Base& object) {
  if (auto* car = Framework::_QueryInterface<AICarBehavior>(&object, kClassId)) car->AICarBehaviorUpdate();
}
void AICarBehavior::AICarBehaviorUpdatePhantom(Framework::Base& object) {
  if (auto* car = Framework::_QueryInterface<AICarBehavior>(&object, kClassId)) car->AICarBehaviorUpdatePhantom();
}
void AICarBehavior::AICarBehaviorTick(Framework::Base& object) {
  if (auto* car = Framework::_QueryInterface<AICarBehavior>(&object, kClassId)) car->AICarBehaviorTick();
}

void AICarBehavior::Update(float dt) {
  // The state update runs ahead of the base's update, and the phantom pass follows it, so that the
  // phantom is built from where the car stands after the move.
  AICarBehaviorUpdate();
  WhiteboxCar::Update(dt);
  AICarBehaviorUpdatePhantom();
}

void AICarBehavior::AICarBehaviorUpdate() {
  if (!IsInitialized()) return;
  const float speed = GetSpeedGUPS();
  // A car that moves makes the stored collision spheres stale; GetCollisionData works them out
  // again when next asked.
  if (speed > 0.01f) m_Flags &= ~FLAG_COLLISION_SPHERES_VALID;
  if (GetHavokVehicleMode() != SIMPLE_HAVOK_VEHICLE_MODE) UpdateSimpleVehicleRestoreCounter();
  // The "just" flags last until a phantom pass has run in the driving state. The two state setters
  // each clear the other's flag, so at most one of them is set here.
  if ((m_Flags & FLAG_UPDATED_ONCE) != 0) {
    if ((m_Flags & FLAG_JUST_STARTED_DRIVING) != 0)
      m_Flags &= ~FLAG_JUST_STARTED_DRIVING;
    else
      m_Flags &= ~FLAG_JUST_PARKED;
  }
  // The collision timer holds the brake after a hit, see UpdatePhysicsControls. It stands still
  // for parked cars and for those fleeing or responding.
  if (m_State != STATE__PARKED && (m_Flags & FLAG_FLEE_OR_RESPONSE) == 0 && m_CollisionTimer > 0.0f) {
    m_CollisionTimer -= Framework::Entity::GetFrameTime();
  }
  // A stopped or parked car is held by its hand brake, applied again on each update.
  if (m_State == STATE__STOPPED || m_State == STATE__PARKED) ApplyInputs(0.0f, 0.0f, 0.0f, true);
}

void AICarBehavior::AICarBehaviorUpdatePhantom() {
  // A suspended car, one the player drives, needs no look ahead, and neither does a car that isn't
  // driving.
  if ((m_Flags & FLAG_AI_SUSPENDED) == 0 && m_State == STATE__DRIVING) {
    UpdatePhantom();
    m_Flags |= FLAG_UPDATED_ONCE;
  }
  // A car that fell out of the world goes.
  if (GetPosition().y < -30.0f) DeleteSelf();
}

void AICarBehavior::AICarBehaviorTick() {
  EnableExhaust(m_State != STATE__PARKED);
  CheckForCrew();
  CheckForFares();
}

bool AICarBehavior::IsInitialized() const {
  // Both parts have to be ready: the base car, and this class's Reset, which sets FLAG_INITIALIZED
  // at its end.
  return WhiteboxCar::IsInitialized() && (m_Flags & FLAG_INITIALIZED) != 0;
}

float AICarBehavior::GetSpeedGUPS() const {
  // Speeds below kMinReportedSpeed read as 0, so slight jitter of a standing car doesn't count as
  // motion.
  const float speed = WhiteboxCar::GetSpeedGUPS();
  return speed < kMinReportedSpeed ? 0.0f : speed;
}

void AICarBehavior::DeleteSelf() {
  // More than one path can ask for the deletion of the same car, for instance a dead end and a
  // fall out of the world; the delete request goes out once.
  if (m_DeleteRequested) return;
  m_DeleteRequested = true;
  PXD::CEventHandler::Delete(this);
}

// ---------------------------------------------------------------------------
// States

void AICarBehavior::SetStateToParked() {
  // Refused while the AI is suspended. ExitVehicle therefore clears FLAG_AI_SUSPENDED before it
  // parks the car.
  if ((m_Flags & FLAG_AI_SUSPENDED) != 0) return;
  if (m_State != STATE__PARKED) m_Flags |= FLAG_JUST_PARKED;
  m_Flags &= ~FLAG_JUST_STARTED_DRIVING;
  m_State = STATE__PARKED;
  if (Framework::MetaModelInstance* mm = GetMetaModelInstance())
    for (std::uint32_t v : kParkVariables) mm->SetVariable(v, std::uint32_t{0});
  m_VehicleFlags |= kVehicleFlagParked;
}

void AICarBehavior::SetStateToDriving() {
  if (m_State != STATE__DRIVING) m_Flags |= FLAG_JUST_STARTED_DRIVING;
  m_Flags &= ~FLAG_JUST_PARKED;
  m_State = STATE__DRIVING;
  if (Framework::MetaModelInstance* mm = GetMetaModelInstance())
    for (std::uint32_t v : kParkVariables) mm->SetVariable(v, std::uint32_t{1});
  // Driving off cancels an unfinished order to slow down, park or let the occupants out.
  m_Flags &= ~(FLAG_SLOW_AND_PARK | FLAG_OCCUPANTS_EXIT);
  m_VehicleFlags &= ~kVehicleFlagParked;
}

// This just raises the two flags. UpdatePhysicsControls brakes on them and, once the car stands,
// lets the occupants out.
void AICarBehavior::StopVehicleAndHaveOccupantsExit() { m_Flags |= FLAG_SLOW_AND_PARK | FLAG_OCCUPANTS_EXIT; }

void AICarBehavior::HandleHijackFailure() {
  // The failed hijack is recorded on the car, which then reacts to the player as it does after a
  // failed spawn of its last occupant.
  m_VehicleFlags |= kVehicleFlagHijackFailed;
  HandleLastOccupantSpawnFailure();
}

void AICarBehavior::HandleLastOccupantSpawnFailure() {
  if (Framework::Entity* player = Modules::GetFirstPlayer()) EnterFleeOrResponseTeamMode(player);
}

void AICarBehavior::HandleLastOccupantExit() {
  // The car parks when the occupants left on its own order. If they left for another reason, the
  // state stays and just the order flags are cleared.
  if ((m_Flags & FLAG_OCCUPANTS_EXIT) != 0) SetStateToParked();
  m_Flags &= ~(FLAG_SLOW_AND_PARK | FLAG_OCCUPANTS_EXIT);
}

AICarBehavior::Graph* AICarBehavior::FindGraph() const {
  GraphManager* graphs = GraphManager::GetSingletonPtr();
  // A clear graph id means that the car has not been given a road yet; callers treat the null like
  // a graph that can't be found.
  if (graphs == nullptr || m_GraphID.IsClear()) return nullptr;
  return graphs->FindGraphByID(m_GraphID);
}

void AICarBehavior::Reset(bool snapToNearestGraphNode, bool bUseOrientation, const ZwV3d* pOrientation) {
  // The state comes from how the car was placed, not from what it was doing, so a reset starts a
  // stopped car driving again.
  if ((m_VehicleFlags & kVehicleFlagPlacedParked) != 0)
    SetStateToParked();
  else
    SetStateToDriving();
  m_TurnStatus = TURN_STATUS_Unknown;
  if (hkRigidBody* chassis = GetChassis()) {
    // The chassis is woken and its velocities are zeroed, so nothing of the motion before the
    // reset carries over; a driving car gets its new speed further down.
    chassis->activate();
    chassis->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    chassis->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    // The car's measures come from the chassis shape's box in its own space: y gives top and
    // bottom, z the front and back offsets, and x the radius of the collision spheres.
    if (const hkShape* shape = chassis->getCollidable()->getShape()) {
      hkAabb box;
      shape->getAabb(hkTransform::getIdentity(), 0.0f, box);
      m_Top = box.m_max(1);
      m_Bottom = box.m_min(1);
      m_FrontOffset = box.m_max(2);
      m_BackOffset = std::fabs(box.m_min(2));
      m_CollideRadius = box.m_max(0);
    }
  }
  m_Flags &= ~FLAG_COLLISION_SPHERES_VALID;
  bool halted = m_State != STATE__DRIVING || (m_Flags & FLAG_AI_SUSPENDED) != 0;
  // A suspended car keeps its place and its graph position; for it the reset ends in the halted
  // part below.
  if ((m_Flags & FLAG_AI_SUSPENDED) == 0) {
    Graph* graph = FindGraph();
    if (graph == nullptr) {
      // Without a road the car stands parked.
      SetStateToParked();
      halted = true;
    } else {
      m_GraphClient.m_Flags &= ~GraphClient::kFlagStopped;
      // The client's speed is set before SoftReset, which borrows it for one long step and puts it
      // back.
      m_GraphClient.m_Speed = m_SpeedLimit;
      if (snapToNearestGraphNode) {
        SoftReset(bUseOrientation, pOrientation);
        // The car takes over the client's whole matrix, so it is turned onto the road as well as
        // moved.
        ZwMatrix m;
        m_GraphClient.GetMatrix(m);
        SetMatrix(m);
      } else {
        // Without the snap the car stays where it is, and the client is placed from the car's
        // ground position and heading instead.
        ZwV3d ground, heading;
        GetGroundPosition(ground, &heading);
        m_GraphClient.SetPosition(&m_GraphID, &ground, &heading, false);
      }
      if (m_State == STATE__DRIVING) {
        ZwV3d heading;
        GetCarHeading(heading);
        // The car starts at speed along its heading, which by now is the road's if it was snapped,
        // rather than pulling away from a standstill.
        if (hkRigidBody* chassis = GetChassis()) {
          const float v = GetChaserSpawnVelocity();
          chassis->setLinearVelocity(hkVector4(heading.x * v, heading.y * v, heading.z * v));
        }
        // UpdatePhantom comes first, because it is the step that can create the phantom and
        // ActivatePhantom ignores a null one.
        UpdatePhantom();
        PhantomUtils::ActivatePhantom(m_pLookaheadPhantom);
      }
    }
  }
  // A car that isn't to drive also stops its graph client and takes its look-ahead phantom out of
  // the world.
  if (halted) {
    m_GraphClient.m_Flags |= GraphClient::kFlagStopped;
    m_GraphClient.m_Speed = 0.0f;
    PhantomUtils::DeactivatePhantom(m_pLookaheadPhantom);
  }
  // The lane is chosen after the client has been placed, since the number of lanes is read from
  // the connection it is now on.
  ChooseNewLaneOffset();
  m_Flags |= FLAG_INITIALIZED;
  if (Modules::RoadLog::IsEnabled()) LogPlacement();
}

void AICarBehavior::LogFourResets(const char* outcome) const {
  const ZwV3d p = GetPosition();
  Modules::RoadLog::ReportChannel().Print("Roads: AI car %08X reset four times at (%.1f, %.1f), %s\n",
                                          GetInstanceId().m_data[3], p.x, p.z, outcome);
}

void AICarBehavior::LogPlacement() {
  const ZwV3d p = GetPosition();
  const std::uint32_t id = GetInstanceId().m_data[3];
  if (m_State != STATE__DRIVING) {
    Modules::RoadLog::ReportChannel().Print("Roads: AI car %08X %s at (%.1f, %.1f, %.1f)\n", id,
                                            m_State == STATE__PARKED ? "parked" : "stopped", p.x, p.y, p.z);
    return;
  }
  const NodeHandle& prev = m_GraphClient.GetNode(GraphClient::PREVIOUS_NODE);
  const NodeHandle& next = m_GraphClient.GetNode(GraphClient::NEXT_NODE);
  ZwV3d a{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.0f};
  NodePosition(prev, a);
  NodePosition(next, b);
  Modules::RoadLog::ReportChannel().Print(
      "Roads: AI car %08X on the graph at (%.1f, %.1f, %.1f) from (%.1f, %.1f) to (%.1f, %.1f), lane %d of %d%s, "
      "offset %.2f, cars on its connection %d\n",
      id, p.x, p.y, p.z, a.x, a.z, b.x, b.z, m_LaneNumber, GetDrivingLaneCount(),
      GetParkingLaneExists() ? " and a parking lane" : "", m_LaneOffset, GetEntityCountForConnection(prev, next));
}

bool ResetNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  const ZwV3d& a = graph.GetNodePos(node);
  const float dx = a.x - m_searchPos.x, dy = a.y - m_searchPos.y, dz = a.z - m_searchPos.z;
  // A node out of range answers true, as does one that has offered a connection with a score of 1
  // or less; other nodes answer false once their connections have been weighed.
  if (dx * dx + dy * dy + dz * dz >= m_maxNodeDistanceSq) return true;
  for (unsigned c = 0; c < node.m_nConnection; ++c) {
    const Graph::Connection& conn = graph.GetNodeConnection(node, c);
    Consider(graph, node, graph.GetConnectionDestination(conn), false);
    if (m_bestDistanceSq <= 1.0f) return true;
  }
  return false;
}

void ResetNodeVisitor::Consider(const Graph& graph, const Graph::Node& from, const Graph::Node& to, bool) {
  const Graph::Connection* conn = graph.GetNodeConnectionFromDestination(from, to);
  if (conn == nullptr) return;
  const bool chaseOnly = AICarBehavior::IsChaseOnlyConnection(graph, *conn);
  const bool notForChase = AICarBehavior::IsNotForChaseConnection(graph, *conn);
  // Roads kept for chases are skipped for ordinary cars, and roads closed to chases for chase
  // cars.
  if ((chaseOnly && !m_bVehicleIsChaser) || (notForChase && m_bVehicleIsChaser)) return;
  const Graph::Node* prev = &from;
  const Graph::Node* next = &to;
  const ZwV3d* a = &graph.GetNodePos(from);
  const ZwV3d* b = &graph.GetNodePos(to);
  float cosine = 1.0f;
  if (m_bUseDesiredHeading && m_pDesiredHeading != nullptr) {
    const float len = Length2d(b->x - a->x, b->z - a->z);
    const float hl = Length2d(m_pDesiredHeading->x, m_pDesiredHeading->z);
    // Compares the directions on the ground alone. A connection or heading of no length counts as
    // fully aligned, which also avoids a division by zero.
    cosine = len > 0.0f && hl > 0.0f
                 ? ((b->x - a->x) * m_pDesiredHeading->x + (b->z - a->z) * m_pDesiredHeading->z) / (len * hl)
                 : 1.0f;
    if (cosine < 0.0f) {
      // Against the heading: the way back, if there is one and it is allowed.
      if (const Graph::Connection* back = graph.GetNodeConnectionFromDestination(to, from)) {
        const bool bOnly = AICarBehavior::IsChaseOnlyConnection(graph, *back);
        const bool bNot = AICarBehavior::IsNotForChaseConnection(graph, *back);
        if (!((bOnly && !m_bVehicleIsChaser) || (bNot && m_bVehicleIsChaser)) && -cosine > cosine) {
          // Nodes and positions change places together, so that the distance and the height below
          // are worked out along the way that will be driven.
          std::swap(prev, next);
          std::swap(a, b);
          cosine = -cosine;
        }
      }
    }
  }
  ZwV2d closest{0.0f, 0.0f};
  float d = AICarBehavior::GraphClient::MinDistPointToLineSq(ZwV2d{m_searchPos.x, m_searchPos.z}, ZwV2d{a->x, a->z},
                                              ZwV2d{b->x, b->z}, &closest, true);
  // Adds 0.1 for a road along the wanted heading and up to 2.1 for one against it, so direction
  // decides between roads at nearly the same distance.
  if (m_bUseDesiredHeading && m_pDesiredHeading != nullptr) d += 1.1f - cosine;
  if (d >= m_bestDistanceSq) return;
  m_bestDistanceSq = d;
  m_pNextGraph = &graph;
  m_pNextNode = next;
  m_pPrevNode = prev;
  // The height is interpolated by how far along the road the closest point lies: with ends at 2
  // and 4 and the point a quarter of the way along, it is 2.5.
  const float t = Length2d(b->x - a->x, b->z - a->z);
  const float u = t > 0.0f ? Length2d(closest.x - a->x, closest.y - a->z) / t : 0.0f;
  m_closestPosOnConn = ZwV3d{closest.x, a->y + (b->y - a->y) * u, closest.y};
}

void AICarBehavior::SoftReset(bool bUseOrientation, const ZwV3d* pOrientation) {
  Graph* graph = FindGraph();
  if (graph == nullptr) return;
  const ZwV3d pos = GetPosition();
  // The visitor weighs connections rather than nodes, so a car halfway along a road is put on that
  // road and not on the nearest junction.
  ResetNodeVisitor visitor(graph, pos);
  visitor.m_bVehicleIsChaser = IsChaseCar();
  visitor.m_bUseDesiredHeading = bUseOrientation && pOrientation != nullptr;
  visitor.m_pDesiredHeading = pOrientation;
  graph->VisitNearestNodes(pos, visitor, visitor.m_maxNodeDistanceSq);
  if (visitor.m_pNextNode != nullptr) {
    const ZwV3d& a = graph->GetNodePos(*visitor.m_pPrevNode);
    const ZwV3d& b = graph->GetNodePos(*visitor.m_pNextNode);
    ZwV3d dir{b.x - a.x, 0.0f, b.z - a.z};
    ZwV3d at = visitor.m_closestPosOnConn;
    const NodeHandle to(*graph, *visitor.m_pNextNode);
    const NodeHandle from(*graph, *visitor.m_pPrevNode);
    // A connection of no length gives no direction to follow.
    const bool hasDirection = dir.x != 0.0f || dir.z != 0.0f;
    m_GraphClient.SetPositionToNode(to, &at, hasDirection ? &dir : nullptr, false, &from);
  } else {
    ZwV3d p = pos;
    // No connection fitted, so the client is placed by plain position. The car's own rules can
    // exclude roads, so the default rating stands in for this one call and is then put back.
    GraphClient::NodeEvalCallback own = m_GraphClient.m_NodeEvalCallback;
    m_GraphClient.m_NodeEvalCallback = &GraphClient::DefaultNodeEvalCallback;
    m_GraphClient.SetPosition(&m_GraphID, &p, nullptr, false);
    m_GraphClient.m_NodeEvalCallback = own;
  }
  // The reference point starts 25 ft ahead.
  const float speed = m_GraphClient.m_Speed;
  // The time of the step is the distance divided by the speed, so the point advances 7.621951
  // units whatever the speed is; the floor of 0.1 keeps a stopped client from dividing by zero.
  m_GraphClient.m_Speed = std::max(speed, 0.1f);
  m_GraphClient.UpdatePosition(7.621951f / m_GraphClient.m_Speed, nullptr, false, false, nullptr);
  m_GraphClient.m_Speed = speed;
  ChooseNewLaneOffset();
}

bool AICarBehavior::FindStartNodeEvalCallback(const GraphClient& graphClient, const NodeHandle& node,
                                              float& distanceScore) {
  const auto* car = static_cast<const AICarBehavior*>(graphClient.m_pUserData);
  const Graph* graph = nullptr;
  const Graph::Node* n = nullptr;
  // Without a car or a node there is nothing to rate, and distanceScore stays as it came in.
  if (car == nullptr || !node.Dereference(graph, n) || n == nullptr) return true;
  ZwV3d ground;
  car->GetGroundPosition(ground, nullptr);
  ZwV3d heading;
  car->GetCarHeading(heading);
  const ZwV3d& at = graph->GetNodePos(*n);
  const float dx = at.x - ground.x, dy = at.y - ground.y, dz = at.z - ground.z;
  // A difference in height weighs nine times as much as the same difference squared along the
  // ground, which steers the search away from a road on another level.
  distanceScore = dx * dx + 9.0f * dy * dy + dz * dz;
  // The angle on the ground between the car's heading and a direction, from 0 to pi. A direction
  // of no length counts as straight ahead.
  const auto angleTo = [&heading](float x, float z) {
    const float l = Length2d(x, z), h = Length2d(heading.x, heading.z);
    if (l <= 0.0f || h <= 0.0f) return 0.0f;
    return std::acos(Clamp((x * heading.x + z * heading.z) / (l * h), -1.0f, 1.0f));
  };
  float angle = angleTo(dx, dz);
  if (angle < kHalfPi) {
    // Ahead: how well the node's roads go on the car's way, each road
    // counting as more of a turn the more cars are on it.
    float best = kPi;
    for (unsigned c = 0; c < n->m_nConnection; ++c) {
      const Graph::Node& dest = graph->GetConnectionDestination(graph->GetNodeConnection(*n, c));
      const ZwV3d& d = graph->GetNodePos(dest);
      // A car count stands for at least that many eighths of a full turn: two cars make a road
      // count as 90 degrees off even if it runs straight on, and four or more as 180.
      const int cars = std::min(GetEntityCountForConnection(node, NodeHandle(*graph, dest)), 4);
      best = std::min(best, std::max(angleTo(d.x - at.x, d.z - at.z), 0.7853982f * static_cast<float>(cars)));
    }
    angle = n->m_nConnection > 0 ? best : angle;
  }
  // Straight ahead halves the score and straight behind multiplies it by 1.5, so of two nodes
  // equally far away the one ahead gets the smaller score.
  distanceScore *= 0.5f + angle / kPi;
  return true;
}

void AICarBehavior::ResetReferencePoint() {
  const hkRigidBody* chassis = GetChassis();
  // A car out of the camera's view, or one whose body is fixed, is removed instead of being put
  // right.
  const bool offCamera = Modules::OffCamera(GetPosition(), false, false);
  if (offCamera || (chassis != nullptr && chassis->getMotionType() == hkMotion::MOTION_FIXED)) {
    if (Modules::RoadLog::IsEnabled()) LogFourResets(offCamera ? "off camera: deletes itself" : "fixed: deletes itself");
    SetStateToParked();
    DeleteSelf();
    return;
  }
  // While the car waits for another one to reverse, its lack of progress is expected: the count
  // goes back to 3 and the reference point stays.
  if (m_ReverseMessageReceivedTimer > 0.0f) {
    m_ResetCounter = 3;
    return;
  }
  ReplaceReferencePoint();
  if (Modules::RoadLog::IsEnabled()) {
    LogFourResets("in view: looks for a new start node");
    LogPlacement();
  }
  // Counted afresh, whatever the search found (a three-point turn it starts
  // may have counted one more).
  m_ResetCounter = 0;
  m_LowSpeedTimer = 0.0f;
}

void AICarBehavior::ReplaceReferencePoint() {
  Graph* graph = FindGraph();
  if (graph == nullptr) return;
  ZwV3d ground;
  GetGroundPosition(ground, nullptr);
  NodeHandle found;
  if (!m_GraphClient.FindNearestStartingNode(ground, graph, found, &FindStartNodeEvalCallback)) return;
  const Graph* fg = nullptr;
  const Graph::Node* node = nullptr;
  if (!found.Dereference(fg, node) || node == nullptr) return;
  const NodeHandle& prev = m_GraphClient.GetNode(GraphClient::PREVIOUS_NODE);
  const NodeHandle& next = m_GraphClient.GetNode(GraphClient::NEXT_NODE);
  // The search came up with the node the car is already heading for, so a new start would change
  // nothing.
  if (next.GetNode() == node) return;
  const ZwV3d p = GetPosition();
  const ZwV3d& at = fg->GetNodePos(*node);
  const float dx = at.x - p.x, dy = at.y - p.y, dz = at.z - p.z;
  // The node has to lie within 5 units of the car, 25 being the square.
  if (dx * dx + dy * dy + dz * dz >= 25.0f) return;
  // It must be in sight of the nearer end of the road the car is on.
  ZwV3d a{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.0f};
  const bool hasPrev = NodePosition(prev, a), hasNext = NodePosition(next, b);
  const auto dist2 = [&p](const ZwV3d& q) {
    return (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z);
  };
  // A node whose position can't be read drops out of the comparison; with neither end known there
  // is no `nearer` and the function gives up.
  const NodeHandle* nearer = hasPrev && (!hasNext || dist2(a) <= dist2(b)) ? &prev : (hasNext ? &next : nullptr);
  const Graph* ng = nullptr;
  const Graph::Node* nn = nullptr;
  if (nearer == nullptr || !nearer->Dereference(ng, nn) || nn == nullptr || ng != fg ||
      !fg->GetNodeVisibility(*nn, *node))
    return;
  ZwV3d heading;
  GetCarHeading(heading);
  // The sign of this product tells ahead from behind, and behind leads to the three-point turn at
  // the bottom.
  if (dx * heading.x + dy * heading.y + dz * heading.z >= 0.0f) {
    // Ahead: the reference point starts at that node, on the car's nearest
    // point of the graph.
    ResetNodeVisitor visitor(graph, p);
    graph->VisitNearestNodes(p, visitor, visitor.m_maxNodeDistanceSq);
    ZwV3d closest = visitor.m_pNextNode != nullptr ? visitor.m_closestPosOnConn : p;
    ZwV3d dir{closest.x - at.x, 0.0f, closest.z - at.z};
    // If the closest point falls on the node itself there is no direction to give, so null is
    // passed.
    const bool hasDirection = dir.x != 0.0f || dir.z != 0.0f;
    m_GraphClient.SetPositionToNode(found, &closest, hasDirection ? &dir : nullptr, false, nullptr);
    m_Flags &= ~FLAG_OFF_CONNECTION;
    ZwV3d lanePoint;
    // The rest tests whether the car can steer to its lane at the new node: with a lane point more
    // than about 30 degrees off the heading (cosine below 0.866) it prepares a three-point turn.
    adjustRefPoint(lanePoint, at, m_GraphClient.m_CurrentYaw, m_LaneOffset);
    const float lx = lanePoint.x - p.x, lz = lanePoint.z - p.z;
    const float ll = Length2d(lx, lz), hl = Length2d(heading.x, heading.z);
    if (ll > 0.0f && hl > 0.0f && (lx * heading.x + lz * heading.z) / (ll * hl) < 0.866f) {
      float left = 0.0f, right = 0.0f;
      GetSidewalkDistances(&left, &right);
      const float bl = Length2d(p.x - at.x, p.z - at.z);
      // The direction from the node to the car; a car standing exactly on the node uses its
      // heading.
      ZwV3d toCar = bl > 0.0f ? ZwV3d{(p.x - at.x) / bl, 0.0f, (p.z - at.z) / bl} : heading;
      PrepareForThreePointTurn(false, &left, &right, &toCar, false, false);
    }
  } else if ((m_Flags & FLAG_OFF_CONNECTION) == 0 && !IsTryingToReverse()) {
    // The node lies behind: the car turns round, unless it is off its connection or already trying
    // to reverse.
    PrepareForThreePointTurn(true, nullptr, nullptr, nullptr, true, true);
  }
}

void AICarBehavior::SetPosition(const ZwV3d& position) {
  WhiteboxCar::SetPosition(position);
  // The reset decides afresh whether the car drives here (a car made before
  // its graph was known stood parked until now); a parked car is only moved.
  // The reset turns the car onto its road and sets its reference point
  // ahead, but the car itself stands where it was put (a spawner has lifted
  // that point onto the ground), moved sideways onto its lane unless parked.
  Reset(true, false, nullptr);
  ZwV3d placed = position;
  if (m_State != STATE__PARKED) adjustRefPoint(placed, position, m_GraphClient.m_CurrentYaw, m_LaneOffset);
  WhiteboxCar::SetPosition(placed);
  m_Flags &= ~FLAG_COLLISION_SPHERES_VALID;
}

// ---------------------------------------------------------------------------
// Lanes and the reference point

float AICarBehavior::GetOffsetForLane(int lane, int laneCount, bool parkingLane) {
  // Lanes count outward from the centre line, so lane 0 is half a lane width out and lane 1 one
  // and a half. An index at or past laneCount means the kerb: the middle of the parking lane, or
  // 0.75 inside the outer edge where there is none.
  if (lane < laneCount) return 0.5f * kLaneWidth + kLaneWidth * static_cast<float>(std::max(lane, 0));
  return parkingLane ? kLaneWidth * static_cast<float>(laneCount) + 0.5f * kParkingLaneWidth
                     : kLaneWidth * static_cast<float>(laneCount) - 0.75f;
}

// Moves the point sideways to the direction of the road. At yaw 0, along +z, an offset of 2
// changes x by -2; at 90 degrees, along +x, it changes z by +2.
void AICarBehavior::adjustRefPoint(ZwV3d& adjustedPos, const ZwV3d& originalPos, float connYaw, float offset) {
  adjustedPos = originalPos;
  if (offset == 0.0f) return;
  adjustedPos.x = originalPos.x + offset * -std::cos(connYaw);
  adjustedPos.z = originalPos.z + offset * std::sin(connYaw);
}

// The client runs along the centre line; what the car steers for is that position moved out onto
// its lane.
void AICarBehavior::GetReferencePoint(ZwV3d& out) const {
  ZwV3d p;
  m_GraphClient.GetPosition(p);
  adjustRefPoint(out, p, m_GraphClient.m_CurrentYaw, m_LaneOffset);
}

// Reads the lanes of the connection between the previous and the next node, then sets lane, speed
// limit and offset from them. Without a connection the lane information already held is used.
void AICarBehavior::ChooseNewLaneOffset() {
  const Graph::Connection* conn = m_GraphClient.GetConnectionForNodes(GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE);
  const Graph* graph = nullptr;
  const Graph::Node* prevNode = nullptr;
  m_GraphClient.GetNode(GraphClient::PREVIOUS_NODE).Dereference(graph, prevNode);
  int n = GetDrivingLaneCount();
  bool parking = GetParkingLaneExists();
  if (conn != nullptr && graph != nullptr) {
    n = GetConnectionDrivingLaneCount(*graph, *conn);
    parking = DoesConnectionHaveParkingLane(*graph, *conn);
    if (n == 0) {
      m_LaneInfo = 1;
      m_LaneNumber = 0;
    } else {
      // A lane is drawn at random for the first road, and again when a road has fewer lanes than
      // the last one; otherwise the car keeps its lane from road to road.
      const bool fewer = m_LaneTakenFromRoad && n < GetDrivingLaneCount();
      if (!m_LaneTakenFromRoad || fewer) {
        // The largest random values would give n itself.
        const int r = s_LaneRandom != nullptr ? s_LaneRandom() : std::rand();
        // With two lanes the divisor is 1073741823: values below it give lane 0 and larger ones
        // lane 1, while the topmost give 2 and are brought back to 1.
        m_LaneNumber = std::min(r / (0x7FFFFFFF / n), n - 1);
      }
      m_LaneNumber = std::min(m_LaneNumber, n - 1);
      m_LaneInfo = n;
    }
    m_LaneTakenFromRoad = true;
    // The top bit of m_LaneInfo marks a parking lane and is set after the count has been stored,
    // so the count must be read with the bit left out.
    if (parking) m_LaneInfo = static_cast<int>(static_cast<std::uint32_t>(m_LaneInfo) | 0x80000000u);
  }
  const bool flee = (m_Flags & FLAG_FLEE_OR_RESPONSE) != 0;
  if (IsChaseCar()) {
    // Chasing and fleeing cars leave the lane system: they use lane 0 and a speed limit of their
    // own.
    m_LaneNumber = 0;
    m_SpeedLimit = kChaseSpeedLimit;
  } else if (flee) {
    m_LaneNumber = 0;
    m_SpeedLimit = GetRuleBreakerMaxSpeedGUPS();
  } else {
    m_SpeedLimit = (m_LaneInfo != -1 && GetDrivingLaneCount() <= 1) ? kOneLaneSpeed : kTwoLaneSpeed;
  }
  if (m_LaneNumber == -1) m_LaneNumber = 0;
  if (m_LaneInfo == -1) m_LaneInfo = 1;
  // Read again, because m_LaneInfo may have changed above.
  n = GetDrivingLaneCount();
  parking = GetParkingLaneExists();
  const bool pullingOver = m_PullOverTimer != 0.0f;
  // While the car pulls over, or its countdown to do so runs, the offset is kept; the kerb offset
  // that PullOver set would otherwise be lost at the next node.
  if (!pullingOver) m_LaneOffset = 0.0f;
  if (IsChaseCar()) {
    m_LaneOffset += 0.6f * RandFloat() - 0.3f;
  } else if (flee) {
    // the centre line
  } else if (!pullingOver) {
    m_LaneOffset = GetOffsetForLane(m_LaneNumber, n, parking);
    // A small random shift keeps cars from driving in one line. At the kerb it goes inward alone,
    // so that the car isn't pushed out over the edge.
    m_LaneOffset += m_LaneNumber < n ? 0.6f * RandFloat() - 0.3f : -0.3f * RandFloat();
  }
}

// ---------------------------------------------------------------------------
// Road-graph properties

std::uint32_t AICarBehavior::GetNodeFlags(const Graph& graph, const Graph::Node& node) {
  return ReadU32(graph, node.m_iPropertyInstance, RG::kNodeFlags, 0);
}

bool AICarBehavior::getTrafficControlGuid(const Graph& graph, const Graph::Node& node, Common::guid32_t& out) {
  // The flag is tested before the id is read, so an id left on a node that isn't marked as a light
  // has no effect.
  if ((GetNodeFlags(graph, node) & RG::kNodeFlagTrafficLight) == 0) return false;
  Graph::Property p;
  Common::guid128_t id(0, 0, 0, 0);
  if (!ReadProperty(graph, node.m_iPropertyInstance, RG::kTrafficLight, p) || !p.GetGuid(id)) return false;
  out = Common::ToGuid32(id);
  return true;
}

int AICarBehavior::GetConnectionDrivingLaneCount(const Graph& graph, const Graph::Connection& connection) {
  // One property holds the whole layout: 2 means two driving lanes, 1 one driving lane beside a
  // parking lane, and other values or no property one plain lane.
  return ReadU32(graph, connection.m_iPropertyInstance, RG::kLaneLayout, 0) == 2 ? 2 : 1;
}

bool AICarBehavior::DoesConnectionHaveParkingLane(const Graph& graph, const Graph::Connection& connection) {
  return ReadU32(graph, connection.m_iPropertyInstance, RG::kLaneLayout, 0) == 1;
}

bool AICarBehavior::IsChaseOnlyConnection(const Graph& graph, const Graph::Connection& connection) {
  return ReadU32(graph, connection.m_iPropertyInstance, RG::kChaseOnly, 0) != 0;
}

bool AICarBehavior::IsNotForChaseConnection(const Graph& graph, const Graph::Connection& connection) {
  return ReadU32(graph, connection.m_iPropertyInstance, RG::kNotForChase, 0) != 0;
}

void AICarBehavior::ComputeNewTrafficControlStopDistance(const Graph* graph, const Graph::Connection* connection) {
  // The default of 10 also stands when there is no connection to ask.
  m_TrafficControlStopDistance = 10.0f;
  if (graph == nullptr || connection == nullptr) return;
  const std::uint32_t kind = ReadU32(*graph, connection->m_iPropertyInstance, RG::kIntersectionKind, 1);
  // Kind 0 stops 7 short and kind 2 stops 11 short; other kinds, and a road without the property,
  // give 10. A finite extra distance is added on top: kind 2 with an extra of 1.5 gives 12.5.
  float d = kind == 0 ? 7.0f : kind == 2 ? 11.0f : 10.0f;
  Graph::Property p;
  float extra = 0.0f;
  if (ReadProperty(*graph, connection->m_iPropertyInstance, RG::kExtraStopDistance, p) && p.GetReal(extra) &&
      std::isfinite(extra))
    d += extra;
  m_TrafficControlStopDistance = d;
}

void AICarBehavior::CheckForTrafficControls() {
  // One control is handled at a time: while one is being approached or waited at, the next node
  // isn't looked at.
  if ((m_Flags & (FLAG_APPROACHING_LIGHT | FLAG_APPROACHING_STOP_SIGN | FLAG_AT_STOP_SIGN)) != 0) return;
  const Graph* graph = nullptr;
  const Graph::Node* node = nullptr;
  if (!m_GraphClient.GetNode(GraphClient::NEXT_NODE).Dereference(graph, node) || node == nullptr) return;
  const ZwV3d& at = graph->GetNodePos(*node);
  // A control is taken up while the car is still outside its stop distance; from inside it there
  // would be no room left to stop.
  if (GroundDistanceTo(at) <= m_TrafficControlStopDistance) return;
  const std::uint32_t flags = GetNodeFlags(*graph, *node);
  if ((flags & RG::kNodeFlagTrafficLight) != 0) {
    Common::guid32_t key;
    Modules::TrafficLightManager* lights = Modules::TrafficLightManager::GetSingletonPtr();
    // The light has to exist in the manager as well as on the node. Otherwise the key is cleared
    // and the node is passed as if it had no light.
    if (getTrafficControlGuid(*graph, *node, key) && lights != nullptr && lights->GetTrafficLight(key) != nullptr) {
      m_TrafficControlGuid = key;
      m_Flags |= FLAG_APPROACHING_LIGHT;
      m_StopLocation = at;
    } else {
      m_TrafficControlGuid = Common::guid32_t(0);
    }
  }
  if ((flags & RG::kNodeFlagStopSign) != 0) {
    // A node marked with both is treated as a stop sign: the light's flag is dropped in favour of
    // the sign's.
    m_Flags = (m_Flags & ~FLAG_APPROACHING_LIGHT) | FLAG_APPROACHING_STOP_SIGN;
    m_StopLocation = at;
  }
}

// ---------------------------------------------------------------------------
// Cars per connection

EntityConnection* AICarBehavior::FindEntityConnection(const NodeHandle& source, const NodeHandle& dest) {
  // Finds the entry for one direction of travel, as source and destination aren't interchangeable.
  // The pointer leads into the list's storage, so it is to be used before the list changes again.
  if (!source || !dest) return nullptr;
  PruneEntityConnections();
  if (g_pEntityConnections == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < g_pEntityConnections->m_Size; ++i) {
    EntityConnection& e = g_pEntityConnections->m_arr[i];
    if (e.sourceNode == source && e.destNode == dest) return &e;
  }
  return nullptr;
}

int AICarBehavior::GetEntityCountForConnection(const NodeHandle& source, const NodeHandle& dest) {
  const EntityConnection* e = FindEntityConnection(source, dest);
  return e != nullptr ? e->entityCount : 0;
}

void AICarBehavior::IncrementCountForConnection(const NodeHandle& source, const NodeHandle& dest) {
  // A car that isn't on a road yet has empty handles, and these are not counted.
  if (!source || !dest) return;
  if (EntityConnection* e = FindEntityConnection(source, dest)) {
    ++e->entityCount;
    return;
  }
  EntityConnection e;
  e.sourceNode = source;
  e.destNode = dest;
  e.entityCount = 1;
  EntityConnections().Add(e);
}

void AICarBehavior::DecrementCountForConnection(const NodeHandle& source, const NodeHandle& dest) {
  EntityConnection* e = FindEntityConnection(source, dest);
  if (e == nullptr) return;
  // An entry goes with its last car, so the list holds connections in use and doesn't grow with
  // the roads driven.
  if (--e->entityCount > 0) return;
  Array<EntityConnection>& list = *g_pEntityConnections;
  // The entry's index is its distance from the start of the array.
  list.Delete(static_cast<std::uint32_t>(e - list.m_arr));
}

std::uint32_t AICarBehavior::GetEntityConnectionCount() {
  PruneEntityConnections();
  return g_pEntityConnections != nullptr ? g_pEntityConnections->m_Size : 0;
}

void AICarBehavior::ClearEntityConnectionList() {
  delete g_pEntityConnections;
  g_pEntityConnections = nullptr;
}

// ---------------------------------------------------------------------------
// Choosing the next node

float AICarBehavior::getAngleBetweenTwoNodes(const NodeHandle& a, const NodeHandle& b) {
  // The direction of travel from b to a, measured from +z toward +x: 0 along +z and pi/2 along +x.
  // It is 0 as well if either node has gone.
  ZwV3d pa, pb;
  if (!NodePosition(a, pa) || !NodePosition(b, pb)) return 0.0f;
  return std::atan2(pa.x - pb.x, pa.z - pb.z);
}

int AICarBehavior::VehicleNodeEvalCallback(const GraphClient& graphClient, const NodeHandle& currentNode,
                                           const NodeHandle& possibleNode) {
  int score = GraphClient::DefaultNodeEvalCallback(graphClient, currentNode, possibleNode);
  // A node that the default rating rejects stays rejected; the rules below can just lower a score
  // or exclude a node.
  if (score < 0) return score;
  const auto* car = static_cast<const AICarBehavior*>(graphClient.m_pUserData);
  if (car == nullptr || !currentNode || !possibleNode) return score;

  // Road restrictions.
  const Graph* graph = nullptr;
  const Graph::Connection* conn = ConnectionBetween(currentNode, possibleNode, &graph);
  if (conn != nullptr && graph != nullptr) {
    if (IsChaseOnlyConnection(*graph, *conn) && !car->IsChaseCar()) return kExcluded;
    if (IsNotForChaseConnection(*graph, *conn) && car->IsChaseCar()) {
      // A patrol car may use it while no chase runs.
      if ((car->m_GameplayFlags & VEHICLE_FLAG_IS_PATROLLER) == 0) return kExcluded;
      // Zero keeps the road possible but gives it the lowest score that isn't an exclusion.
      score = 0;
    }
  }

  // Direction: never double back.
  const float newYaw = getAngleBetweenTwoNodes(possibleNode, currentNode);
  float curYaw = 0.0f;
  NodeHandle previous;
  // Looks the current node up among the client's own nodes to learn where the car comes from. The
  // search starts at PREVIOUS_NODE, so index i - 1 is valid.
  for (int i = GraphClient::PREVIOUS_NODE; i < GraphClient::NUM_NODES; ++i) {
    if (graphClient.GetNode(static_cast<GraphClient::NodeIndex>(i)) == currentNode) {
      previous = graphClient.GetNode(static_cast<GraphClient::NodeIndex>(i - 1));
      break;
    }
  }
  if (previous && !(previous == currentNode)) {
    curYaw = getAngleBetweenTwoNodes(currentNode, previous);
  } else {
    // With no node before this one, the direction from the car to the node stands in for the road
    // behind. If that can't be had either, the turn counts as straight.
    ZwV3d cur;
    const ZwV3d p = car->GetPosition();
    curYaw = NodePosition(currentNode, cur) ? std::atan2(cur.x - p.x, cur.z - p.z) : newYaw;
  }
  // The current yaw less the new one: negative is a left turn and positive a right turn.
  const float deltaYaw = WrapAngle(curYaw - newYaw);
  if (std::fabs(deltaYaw) >= kDoublingBack) return kExcluded;
  // Cars with a target stop here, so neither the lane rules nor the count of cars on the road
  // limits a pursuit.
  if (graphClient.m_TargetType != GraphClient::TARGET_TYPE__RANDOM && graphClient.m_pTargetEntity.Get() != nullptr)
    return score;

  // Lanes: a left turn only from lane 0, a right turn only from the
  // outermost lane onto a road with as many lanes.
  if (deltaYaw < -kQuarterPi) {
    // Turns are also made rarer than driving straight on: a score of 100 becomes 12 for a left
    // turn and 25 for a right turn.
    if (car->m_LaneNumber != 0) return kExcluded;
    score >>= 3;
  } else if (deltaYaw > kQuarterPi) {
    const int lanes = car->GetDrivingLaneCount();
    const int roadLanes = conn != nullptr && graph != nullptr ? GetConnectionDrivingLaneCount(*graph, *conn) : 1;
    if (car->m_LaneNumber < lanes - 1 || roadLanes < lanes) return kExcluded;
    score >>= 2;
  }
  // The more cars already on the road, the less it is wanted; seven or
  // more leave nothing of any score.
  const int cars = GetEntityCountForConnection(currentNode, possibleNode);
  // Each car on the road halves the score: 100 with three cars there gives 12. As scores end at
  // 127, seven halvings leave 0.
  score = cars >= 7 ? 0 : score >> cars;
  return std::min(std::max(score, 0), 127);
}

void AICarBehavior::VehicleNodeTransitionCallback(GraphClient& graphClient, const NodeHandle& previousSegmentStart,
                                                  const NodeHandle& previousSegmentEnd,
                                                  const NodeHandle& newSegmentStart, const NodeHandle& newSegmentEnd) {
  // The counts are moved before the car is looked up, so they stay right even when the destructor
  // has already cleared the user data.
  DecrementCountForConnection(previousSegmentStart, previousSegmentEnd);
  IncrementCountForConnection(newSegmentStart, newSegmentEnd);
  auto* car = static_cast<AICarBehavior*>(graphClient.m_pUserData);
  if (car == nullptr) return;
  const Graph* graph = nullptr;
  const Graph::Connection* conn = ConnectionBetween(newSegmentStart, newSegmentEnd, &graph);
  // The new road sets how far from its end the car has to stop, so this is worked out at each
  // change of segment.
  car->ComputeNewTrafficControlStopDistance(graph, conn);
  // A car steering round an obstacle has an offset of its own, which a new lane would overwrite.
  if (car->m_AvoidObstacleTimer <= 0.0f) car->ChooseNewLaneOffset();
}

// ---------------------------------------------------------------------------
// The driving step

void AICarBehavior::UpdateDriving(float dt) {
  // Skips parked cars and those the player drives, whose controls must not be touched from here.
  if ((m_Flags & FLAG_AI_SUSPENDED) != 0 || m_State == STATE__PARKED) return;
  // The pedals are set first, toward the reference point of the step before; then the point is
  // moved on.
  UpdatePhysicsControls(dt);
  UpdateGraphPosition(dt);
  if (m_ShootTimer > 0.0f) m_ShootTimer -= dt;
  // A reaction to damage waits here until m_ShootTimer has gone below 0. Its pending flag is
  // cleared on the same step, so it happens once.
  if (m_ShootTimer < 0.0f) {
    if ((m_Flags & FLAG_PENDING_FLEE) != 0) {
      EnterFleeOrResponseTeamMode(m_pReactionTarget.Get());
      m_Flags &= ~FLAG_PENDING_FLEE;
    } else if ((m_Flags & FLAG_PENDING_BAIL_OUT) != 0) {
      StopVehicleAndHaveOccupantsExit();
      m_Flags &= ~FLAG_PENDING_BAIL_OUT;
    }
  }
  UpdatePatrolSighting();
}

void AICarBehavior::EnterFleeOrResponseTeamMode(Framework::Entity* player) {
  // Applies to a driving car and just once, as a repeat would start the siren and choose the
  // target all over again.
  if (m_State != STATE__DRIVING || (m_Flags & FLAG_FLEE_OR_RESPONSE) != 0) return;
  m_Flags |= FLAG_FLEE_OR_RESPONSE;
  // The client may now take wider turns. UpdateForRuleBreaker puts the ordinary values 7.5 and 0.5
  // back when the flight ends.
  m_GraphClient.SetMaxTurnDistance(10.0f, 10.0f);
  m_SpeedLimit = IsChaseCar() ? kChaseSpeedLimit : GetRuleBreakerMaxSpeedGUPS();
  // Of the cars of no family, 30 % use the siren.
  const bool siren = !(m_ControllingFamily == 0 && RandFloat() * 100.0f > 30.0f);
  m_VehicleFlags |= kVehicleFlagHasSiren;
  m_AvoidStreetMessageInterval = 0.5f;
  if (siren) EnableSiren(true);
  if (player != nullptr) {
    m_GraphClient.m_TargetType = GraphClient::TARGET_TYPE__ENTITY;
    // With a target entity set, the rating callback leaves out its lane and crowding rules.
    m_GraphClient.SetTargetEntity(player);
  }
  if (m_ControllingFamily == 9)
    EnablePoliceLight(true);
  else if (!IsChaseCar())
    m_GraphClient.m_Flags |= GraphClient::kFlagFlee;
  // The node after the next was picked under the ordinary rules, so it is chosen again now that
  // target and flags have changed.
  m_GraphClient.ReevaluateFutureNode();
  // Stops that were already being prepared for lights, signs or parking are forgotten, or the car
  // would still brake for them.
  m_Flags &= ~(FLAG_APPROACHING_LIGHT | FLAG_APPROACHING_STOP_SIGN | FLAG_AT_STOP_SIGN | FLAG_SLOW_AND_PARK |
               FLAG_OCCUPANTS_EXIT);
  m_ResetCounter = 0;
  m_BlockedTimer = 0.0f;
  m_StuckTimer = 0.0f;
  m_PullOverTimer = 0.0f;
  // Comes last, since it reads both FLAG_FLEE_OR_RESPONSE and m_PullOverTimer: with the timer at 0
  // the old kerb offset is dropped and the car takes the centre line.
  ChooseNewLaneOffset();
}

void AICarBehavior::CalculateCollisionSpherePositions() {
  ZwV3d at;
  GetCarHeading(at);
  const ZwV3d p = GetPosition();
  // The centres are drawn in by the radius, so that the spheres end at the bumpers: a front offset
  // of 2.5 and a radius of 0.9 put the front centre 1.6 ahead.
  const float front = m_FrontOffset - m_CollideRadius, back = m_BackOffset - m_CollideRadius;
  m_FrontSpherePos = ZwV3d{p.x + at.x * front, p.y + at.y * front, p.z + at.z * front};
  m_BackSpherePos = ZwV3d{p.x - at.x * back, p.y - at.y * back, p.z - at.z * back};
  m_Flags |= FLAG_COLLISION_SPHERES_VALID;
}

void AICarBehavior::GetCollisionData(ZwV3d* pFront, ZwV3d* pBack, float* pRadius) {
  // The spheres are worked out when first asked for after a move, and each output may be null if
  // it isn't wanted.
  if ((m_Flags & FLAG_COLLISION_SPHERES_VALID) == 0) CalculateCollisionSpherePositions();
  if (pFront != nullptr) *pFront = m_FrontSpherePos;
  if (pBack != nullptr) *pBack = m_BackSpherePos;
  if (pRadius != nullptr) *pRadius = m_CollideRadius;
}

void AICarBehavior::UpdateForRuleBreaker(float& accel, float& braking, bool& handBrake, float& speed,
                                         float dt, const Framework::Entity* player) {
  // The flight or chase ends for a car that has been blocked or stuck for a second, or that has
  // had to be reset.
  bool stop = m_BlockedTimer >= 1.0f || m_StuckTimer >= 1.0f || m_ResetCounter > 0;
  bool holdThisFrame = false;
  if (IsChaseCar() && player != nullptr) {
    ZwV3d heading;
    GetHeadingVector(heading);
    const ZwV3d p = GetPosition();
    const ZwV3d q = player->GetPosition();
    ZwV3d to{q.x - p.x, q.y - p.y, q.z - p.z};
    const float distanceSq = to.x * to.x + to.y * to.y + to.z * to.z;
    const float len = std::sqrt(distanceSq);
    // The direction is made a unit vector so that the product with the heading can be compared
    // with fixed cosines; with no distance at all it stays zero and counts as ahead.
    if (len > 0.0f) to = ZwV3d{to.x / len, to.y / len, to.z / len};
    const float dot = to.x * heading.x + to.y * heading.y + to.z * heading.z;
    if (dot < 0.0f) {
      if (m_BehindTimer >= 1.0f) stop = true;
      const auto* sentient = Framework::_QueryInterface<Modules::Sentient>(
          const_cast<Framework::Entity*>(player), Modules::Sentient::kInterfaceId);
      const Vehicles::BaseVehicle* vehicle = sentient != nullptr ? sentient->GetVehicle() : nullptr;
      if (vehicle != nullptr) {
        // A player who drives off past the car is let go; one who waits
        // behind it ends the chase after a second.
        if (vehicle->GetSpeedGUPS() <= kTenMph)
          m_BehindTimer += dt;
        else if (distanceSq > 225.0f)
          holdThisFrame = true;
      } else {
        // On foot, more than 135 degrees behind: the chase ends next frame.
        m_BehindTimer = dot < -0.707f ? 1.0f : -5.0f;
      }
    } else {
      // With the player ahead, the timer goes back to -5. It ends the chase at 1, so from here a
      // slow vehicle has to stay behind for 6 s.
      m_BehindTimer = -5.0f;
    }
  }
  if (holdThisFrame && !stop) {
    accel = 0.0f;
    braking = 1.0f;
    handBrake = false;
    speed = 0.0f;
    return;
  }
  if (!stop) return;
  StopVehicleAndHaveOccupantsExit();
  // An ordinary car goes back to normal driving, with its siren off and its ordinary turn
  // distances; a chase car keeps its flag and its siren.
  if (!IsChaseCar()) {
    EnableSiren(false);
    m_Flags &= ~FLAG_FLEE_OR_RESPONSE;
    m_GraphClient.SetMaxTurnDistance(7.5f, 0.5f);
  }
  accel = 0.0f;
  braking = 1.0f;
  speed = 0.0f;
  handBrake = false;
}

bool AICarBehavior::IsPositionWithinRadiusAngleAndVisible(const ZwV3d& position, bool bPerformRaycast) const {
  const ZwV3d p = GetPosition();
  const float dx = position.x - p.x, dy = position.y - p.y, dz = position.z - p.z;
  const float distSq = dx * dx + dy * dy + dz * dz;
  // Squares are compared, so the root is taken just for positions within range.
  if (distSq > m_Radius * m_Radius) return false;
  ZwV3d heading;
  GetHeadingVector(heading);
  const float hl = std::sqrt(heading.x * heading.x + heading.y * heading.y + heading.z * heading.z);
  const float dl = std::sqrt(distSq);
  if (hl > 0.0f && dl > 0.0f) {
    // The cosine is clamped because rounding can take it slightly past 1, where acos has no value.
    // m_Angle is the limit to either side of the heading, so the whole field is twice as wide.
    const float c = std::clamp((heading.x * dx + heading.y * dy + heading.z * dz) / (hl * dl), -1.0f, 1.0f);
    if (std::fabs(std::acos(c)) > m_Angle) return false;
  }
  if (!bPerformRaycast) return true;
  Havok::HavokManager* havok = Havok::HavokManager::GetSingletonPtr();
  // Without a physics world nothing can block the view, so range and angle decide.
  if (havok == nullptr || havok->mp_World == nullptr) return true;
  hkWorldRayCastInput input;
  input.m_from = hkVector4(p.x, p.y, p.z);
  // The ray ends 0.1 above the position, so a target on the ground isn't hidden by the ground
  // itself.
  input.m_to = hkVector4(position.x, position.y + 0.1f, position.z);
  input.m_filterInfo = Havok::CalcFilterInfo(Havok::LAYER_PLAYER, 0, 0);
  hkWorldRayCastOutput output;
  havok->mp_World->castRay(input, output);
  return !output.hasHit();
}

bool AICarBehavior::PlayerInUnbribedNeighborhood(const ZwV3d& playerPosition, int* neighborhood) {
  const Modules::NeighborhoodManager* hoods = Modules::NeighborhoodManager::GetSingletonPtr();
  if (hoods == nullptr) return false;
  const Modules::NeighborhoodType n = hoods->FindNeighborhood(playerPosition);
  const int index = static_cast<int>(n);
  // Accepts neighbourhood indices 0 to 10; a place outside them counts as not in an unbribed
  // neighbourhood, and so does one in the bribed state.
  if (index < 0 || index > 10) return false;
  const Modules::Neighborhood* hood = hoods->GetNeighborhood(n);
  if (hood == nullptr || hood->IsInBribedState()) return false;
  if (neighborhood != nullptr) *neighborhood = index;
  return true;
}

void AICarBehavior::ReportCrimeToPolice(const char* why) {
  // Logged before SetChaseBrain, which sets the chase-car flag that keeps LogCrimeReport quiet
  // afterwards.
  if (Modules::RoadLog::IsEnabled()) LogCrimeReport(why);
  Modules::NeighborhoodManager* hoods = Modules::NeighborhoodManager::GetSingletonPtr();
  Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr();
  // The message goes out 5 s later, but the car starts its chase at once, even if the message
  // can't be scheduled.
  if (hoods != nullptr && scheduler != nullptr && !hoods->iMsgCrimeWitnessedEventSentByPolice.IsNull())
    scheduler->SendDelayedMsgToEventHandler(hoods->iMsgCrimeWitnessedEventSentByPolice, nullptr, 5.0f, nullptr, 0);
  SetChaseBrain();
}

void AICarBehavior::UpdatePatrolSighting() {
  if ((m_GameplayFlags & VEHICLE_FLAG_IS_PATROLLER) == 0) return;
  Modules::Player* player = Modules::GetFirstPlayer();
  if (player == nullptr) return;
  const ZwV3d at = player->GetPosition();
  // Tests range and angle without a ray, so walls don't hide the player from a patrol car.
  if (!IsPositionWithinRadiusAngleAndVisible(at, false)) return;
  if (m_ControllingFamily == Modules::FAMILY_TYPE_LAW) {
    int n = -1;
    if (!PlayerInUnbribedNeighborhood(at, &n)) return;
    // Not null here, since PlayerInUnbribedNeighborhood returns true just when the manager exists.
    const Modules::NeighborhoodManager* hoods = Modules::NeighborhoodManager::GetSingletonPtr();
    const int level = hoods->GetCrimeWatchOppositionLevel(static_cast<Modules::NeighborhoodType>(n));
    // Level 4 or more is enough by itself, level 3 needs a weapon in view, and lower levels bring
    // no report.
    if (level < 4 && !(level == 3 && PlayerShowsAWeapon(*player))) return;
    ReportCrimeToPolice(level >= 4 ? "sees him where the crime watch is at level 4" : "sees him armed at level 3");
  } else if (m_ControllingFamily >= 2 && m_ControllingFamily <= 7) {
    // The patrol car of a family tells its own side and takes up the chase, unless the police are
    // already chasing the player.
    Modules::NeighborhoodManager* hoods = Modules::NeighborhoodManager::GetSingletonPtr();
    if (hoods != nullptr && !hoods->iMsgWitnessedEventSentByMob.IsNull()) PXD::SendMsg(hoods->iMsgWitnessedEventSentByMob);
    const Modules::ChaseManager* chase = player->GetChaseManager();
    if (chase == nullptr || (chase->m_Flags & Modules::ChaseManager::kFlagPoliceChase) == 0) SetChaseBrain();
  }
}

// The first report of a car only: a patrol car's sighting repeats every frame the player stays in view, and a car
// that reported him is a chase car from then on.
void AICarBehavior::LogCrimeReport(const char* why) const {
  if ((m_VehicleFlags & kVehicleFlagChaseCar) != 0) return;
  const Modules::Player* player = Modules::GetFirstPlayer();
  const ZwV3d p = GetPosition();
  const ZwV3d q = player != nullptr ? player->GetPosition() : p;
  const float dx = q.x - p.x, dz = q.z - p.z;
  Modules::RoadLog::ReportChannel().Print(
      "Roads: police car %08X at (%.1f, %.1f) reports the player at (%.1f, %.1f), %.1f m away: %s\n",
      GetInstanceId().m_data[3], p.x, p.z, q.x, q.z, std::sqrt(dx * dx + dz * dz), why);
}

bool AICarBehavior::PlayerShowsAWeapon(const Modules::Player& player) {
  constexpr std::uint32_t kBehavior0ItemDrawn = 0x200;
  // Holding an item isn't enough, as it must also be drawn; a disposable attack item counts as
  // soon as he has one.
  const bool itemOut = player.GetActiveGun() != nullptr || player.GetActiveThrowableItem() != nullptr;
  return (itemOut && (player.m_behaviorFlags[0] & kBehavior0ItemDrawn) != 0) ||
         player.m_pDisposableAttackItem.Get() != nullptr;
}

void AICarBehavior::SetChaseBrain() {
  // The flag is set before the brain is looked up, so the car counts as a chase car even without
  // one.
  m_VehicleFlags |= kVehicleFlagChaseCar;
  auto* brain = Framework::_QueryInterface<Modules::VehicleBrain>(GetAttachedBrain(), Modules::VehicleBrain::kClassId);
  // A brain that is already chasing isn't set again, which leaves its shooter timer running; a
  // patrol car may come through here frame after frame.
  if (brain == nullptr || brain->GetBrainType() == Modules::CHASEOFFSET_BRAIN) return;
  brain->SetBrainType(Modules::CHASEOFFSET_BRAIN, true);
  brain->SetShooterTimer();
}

void AICarBehavior::OnDamagedByPlayer(const ZwV3d& playerPosition, bool isPolice) {
  if (m_State == STATE__PARKED) return;
  const ZwV3d p = GetPosition();
  const float dx = playerPosition.x - p.x, dy = playerPosition.y - p.y, dz = playerPosition.z - p.z;
  if (dx * dx + dy * dy + dz * dz > 60.0f * 60.0f) return;
  // A car that already flees, or has a reaction waiting, ignores further hits, so these can't push
  // the timer back.
  if ((m_Flags & (FLAG_FLEE_OR_RESPONSE | FLAG_PENDING_FLEE | FLAG_PENDING_BAIL_OUT)) != 0) return;
  const bool flee = isPolice || RandFloat() < m_VehicleDamageFleeChance || GetHealth() < m_minHealthThreshold;
  if (!flee) return;
  m_Flags |= FLAG_PENDING_FLEE;
  // The reaction follows after 0.5 to 0.75 s and is carried out by UpdateDriving.
  m_ShootTimer = 0.5f + RandFloat() * 0.25f;
  // One in five of the cars that allow it has its occupants bail out instead; the two pending
  // flags are not left set together.
  if (AllowSpawnOnPlayerWeaponDamage() && RandFloat() < 0.2f) {
    m_Flags = (m_Flags & ~FLAG_PENDING_FLEE) | FLAG_PENDING_BAIL_OUT;
    m_ShootTimer = 0.5f + RandFloat() * 0.25f;
  }
}

void AICarBehavior::GetCarHeading(ZwV3d& out) const {
  const ZwMatrix* m = GetMatrix();
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const float len = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
  // A missing or zero matrix row gives +z, so callers get a unit vector in any case.
  out = len > 0.0f ? ZwV3d{at.x / len, at.y / len, at.z / len} : ZwV3d{0.0f, 0.0f, 1.0f};
}

// Measured from the car's ground position, since stop points and nodes lie on the road and the
// car's own position may be higher.
float AICarBehavior::GroundDistanceTo(const ZwV3d& p) const {
  ZwV3d ground;
  GetGroundPosition(ground, nullptr);
  const float dx = p.x - ground.x, dy = p.y - ground.y, dz = p.z - ground.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float AICarBehavior::WheelSideSlip(unsigned int wheel) const {
  const HavokWheeledVehicle* v = GetHavokWheeledVehicle();
  // A car without its full vehicle, or with fewer wheels, reads as not slipping, so the traction
  // limits in UpdatePhysicsControls don't act.
  if (v == nullptr || wheel >= v->m_wheelsInfo.size()) return 0.0f;
  return v->m_wheelsInfo[wheel].m_sideSlipVelocity;
}

float AICarBehavior::WheelSkidEnergy(unsigned int wheel) const {
  const HavokWheeledVehicle* v = GetHavokWheeledVehicle();
  if (v == nullptr || wheel >= v->m_wheelsInfo.size()) return 0.0f;
  return v->m_wheelsInfo[wheel].m_skidEnergyDensity;
}

void AICarBehavior::ApplyInputs(float steering, float accel, float braking, bool handBrake) {
  // The values are kept on the car even when there is no input object to take them.
  m_Steering = steering;
  m_Accelerator = accel;
  m_Brake = braking;
  m_HandBrake = handBrake;
  if (DefaultWheeledDriverInput* input = GetInput()) {
    input->setSteeringWheelInput(steering);
    input->setAcceleratorPedalInput(accel);
    input->setBrakePedalInput(braking);
    input->setHandbrakeOn(handBrake);
  }
}

bool AICarBehavior::IsTaxi() const {
  return (m_GameplayFlags & (VEHICLE_FLAG_ALLOW_TAXI_PICKUP | VEHICLE_FLAG_ALLOW_TAXI_DROPOFF)) != 0;
}

void AICarBehavior::UpdatePhysicsControls_Steering(float& steeringInput, float& distanceToGoal,
                                                   float& relativeAngleToGoal) {
  ZwV3d ref;
  GetReferencePoint(ref);
  const ZwV3d p = GetPosition();
  distanceToGoal = std::sqrt((ref.x - p.x) * (ref.x - p.x) + (ref.y - p.y) * (ref.y - p.y) + (ref.z - p.z) * (ref.z - p.z));
  relativeAngleToGoal = 0.0f;
  steeringInput = 0.0f;
  // Closer than a foot, the direction to the point changes wildly with small moves, so the wheel
  // stays straight.
  if (distanceToGoal < kOneFoot) return;
  CalculateSteering(ref, steeringInput, relativeAngleToGoal);
  const float mph = GetSpeedMPH();
  if (IsChaseCar() && mph > 40.0f) {
    ZwV3d h, road;
    GetCarHeading(h);
    GraphClient::GetHeadingFromYaw(m_GraphClient.m_CurrentYaw, road);
    // Over 40 mph and within about 10 degrees of the road's direction, steering weakens with the
    // square of the speed, which calms a fast chase car: at 80 mph a quarter is left.
    if (h.x * road.x + h.z * road.z > 0.9848f) steeringInput *= (40.0f / mph) * (40.0f / mph);
  }
}

bool AICarBehavior::PrepareToStop(float& accel, float& braking, bool& handBrake, float distance,
                                  float stopDistance) const {
  // Inside the stop distance the car is held with full brake and hand brake. The function returns
  // true whenever it has taken over the pedals.
  if (distance < stopDistance) {
    accel = 0.0f;
    braking = 1.0f;
    handBrake = true;
    return true;
  }
  const float d = distance - stopDistance;
  float ratio = 0.0f;
  bool hand = false;
  if (d < kStopHoldBand) {
    ratio = 2.0f;
    hand = d < 0.25f;
  } else {
    // Compares the way the car needs to stop with the way it has left. With 20 left, a need of 17
    // changes nothing, 19 (0.95) takes the foot off the accelerator and 21 (1.05) brakes fully.
    ratio = GetStoppingDistanceGU() / d;
  }
  if (ratio <= 0.9f) return false;
  if (hand) handBrake = true;
  accel = 0.0f;
  if (ratio > 1.0f) braking = 1.0f;
  return true;
}

void AICarBehavior::UpdatePhysicsControls_AdjustSpeedForTurns(float& accel, float& braking, bool& handBrake,
                                                              float relativeAngleToGoal) {
  const float remaining = m_GraphClient.m_CurSegmentLength - m_GraphClient.m_DistanceTravelled;
  const bool sharp = m_TurnStatus == TURN_STATUS_LeftTurn || m_TurnStatus == TURN_STATUS_RightTurn;
  // Something stands beyond the corner, so the car stops 7.5 before the end of its segment instead
  // of turning into it.
  if (sharp && (m_Flags & FLAG_OBSTACLE_AHEAD) != 0) {
    PrepareToStop(accel, braking, handBrake, remaining, 7.5f);
    return;
  }
  const float absAngle = std::fabs(relativeAngleToGoal);
  if (m_TurnStatus == TURN_STATUS_Unknown && m_GraphClient.m_TurnStatus != GraphClient::TURN_STATUS__STARTING_TURN) {
    // While the next turn isn't known, the angle to the reference point stands in for it: at 2
    // degrees a quarter of the accelerator is taken away, and from 4 degrees on the car brakes,
    // with half pressure at 45.
    if (absAngle < kFourDegrees) {
      accel *= Clamp(1.0f - kPerRadianToEight * absAngle, 0.0f, 1.0f);
    } else {
      accel = 0.0f;
      braking = Clamp(0.63661975f * absAngle, 0.0f, 1.0f);
    }
  } else if (remaining > 0.0f) {
    ZwV3d ground, ref;
    GetGroundPosition(ground, nullptr);
    GetReferencePoint(ref);
    // The way to the corner is what the reference point has left of its segment plus the gap from
    // the car to the point.
    const float toCorner =
        remaining + std::sqrt((ref.x - ground.x) * (ref.x - ground.x) + (ref.y - ground.y) * (ref.y - ground.y) +
                              (ref.z - ground.z) * (ref.z - ground.z));
    const float turn = std::min(std::fabs(m_TurnAngle), kHundredTwentyDegrees);
    if (turn > kEightDegrees && toCorner > 0.0f) {
      // A 90 degree turn with a stopping distance of 8 and 16 to go gives 0.75 * 8 / 16 = 0.375.
      // With a turn factor of 1 that is over 0.32, so the car brakes with 0.2 + 0.055; at 0.21 it
      // would keep at most half the accelerator. A larger factor moves these limits up and corners
      // are taken faster.
      const float speedRatio = (turn / kHundredTwentyDegrees) * GetStoppingDistanceGU() / toCorner;
      const float f = m_AggressiveTurnFactor;
      if (speedRatio > 0.32f * f) {
        accel = 0.0f;
        braking = Clamp(0.2f + (speedRatio - 0.32f * f), 0.0f, 1.0f);
      } else if (speedRatio > 0.26f * f) {
        accel = 0.0f;
      } else if (speedRatio > 0.16f * f) {
        accel = std::min(accel, 1.0f - (speedRatio - 0.16f * f) / (0.26f * f - 0.16f * f));
      }
    }
  }
  // Off the line, the accelerator is limited by the angle: 45 degrees allow 0.5, and from 54
  // degrees on the lower bound of 0.4 lets the car still come round.
  if (absAngle > kFourDegrees) accel = Clamp(accel, 0.0f, Clamp(1.0f - absAngle / kHalfPi, 0.4f, 1.0f));
}

void AICarBehavior::GetLightTimes(float& timeLeft, float& timeToCross) const {
  const float d = GroundDistanceTo(m_StopLocation);
  // The way to cross is the distance to the light plus the stop distance once more. The speed
  // counts as at least 10 mph, so a standing car gets a finite time: 20 + 10 at 4.4715 is about
  // 6.7 s.
  timeToCross = (d + m_TrafficControlStopDistance) / std::max(GetSpeedGUPS(), kTenMph);
  timeLeft = 0.0f;
  if (const Modules::TrafficLightManager* lights = Modules::TrafficLightManager::GetSingletonPtr()) {
    ZwV3d heading;
    // The light is asked with the yaw the road came in on, so the answer is for the car's own
    // approach.
    GraphClient::GetHeadingFromYaw(m_GraphClient.m_OriginalYaw, heading);
    timeLeft = lights->IsRed(m_TrafficControlGuid, heading, nullptr) ? 0.0f : lights->m_TimeRemainingInCycle;
  }
}

void AICarBehavior::UpdatePhysicsControls_AdjustSpeedForTrafficControls(float& accel, float& braking, bool& handBrake) {
  const float d = GroundDistanceTo(m_StopLocation);
  bool mustStop = false;
  if ((m_Flags & FLAG_APPROACHING_LIGHT) != 0) {
    float timeLeft = 0.0f, timeToCross = 0.0f;
    GetLightTimes(timeLeft, timeToCross);
    // A red light gives a time left of 0, which is below any crossing time, so the car stops for
    // red and also for a green it can't use up in time.
    if (timeLeft < timeToCross) {
      mustStop = true;
    } else if (d < m_TrafficControlStopDistance) {
      // Inside the stop distance with time enough, the car is committed to crossing and the light
      // is forgotten.
      m_Flags &= ~(FLAG_AT_STOP_SIGN | FLAG_APPROACHING_LIGHT);
    }
  }
  const bool stopSign = (m_Flags & FLAG_APPROACHING_STOP_SIGN) != 0;
  if (mustStop || stopSign) {
    ZwV3d heading;
    GetCarHeading(heading);
    const ZwV3d p = GetPosition();
    const float dx = m_StopLocation.x - p.x, dz = m_StopLocation.z - p.z;
    const float len = Length2d(dx, dz);
    const float cosine = len > 0.0f ? (dx * heading.x + dz * heading.z) / (len * Length2d(heading.x, heading.z)) : 1.0f;
    if (len > 0.0f && std::acos(Clamp(cosine, -1.0f, 1.0f)) >= kEightyDegrees) {
      // The control is behind the car.
      m_Flags &= ~(FLAG_AT_STOP_SIGN | FLAG_APPROACHING_LIGHT);
    } else {
      const bool slowing = PrepareToStop(accel, braking, handBrake, d, m_TrafficControlStopDistance);
      // A car held just short of its stop distance has arrived at the stop
      // sign too: it would otherwise stand there braking and never wait its
      // turn.
      const float arrival = m_TrafficControlStopDistance + (stopSign ? kStopHoldBand : 0.0f);
      if (d < arrival) {
        // The clock starts from its idle value alone, so it isn't set back for a car that is
        // already waiting or has just been let go.
        if (stopSign && m_StopSignTimer <= kStopSignIdle) m_StopSignTimer = 0.0f;
        m_Flags |= FLAG_AT_STOP_SIGN;
      } else if (slowing) {
        m_Flags |= FLAG_AT_STOP_SIGN;
      }
    }
  }
  // The flag caps the accelerator at 0.4, also while the car pulls away, until UpdateGraphPosition
  // clears it.
  if ((m_Flags & FLAG_AT_STOP_SIGN) != 0) accel = std::min(accel, 0.4f);
}

void AICarBehavior::UpdatePhysicsControls(float simTime) {
  float accel = 0.0f, braking = 0.0f;
  bool handBrake = false;
  const float speed = GetSpeedMPH() * kMphToGups;
  // A taxi whose fare has just got in (which takes the taxi flags away) is
  // still standing at the kerb until it pulls out.
  const bool taxiAtKerb = (IsTaxi() || (m_Flags & FLAG_PULLING_OVER_FOR_FARE) != 0) && m_PullOverTimer > 0.0f;
  // Steering is worked out ahead of the branches below, as most of them need the distance and the
  // angle to the reference point.
  float steeringInput = 0.0f, distanceToGoal = 0.0f, relativeAngleToGoal = 0.0f;
  UpdatePhysicsControls_Steering(steeringInput, distanceToGoal, relativeAngleToGoal);

  bool skipToControls = false;
  float ruleSpeed = speed;
  if ((m_Flags & FLAG_FLEE_OR_RESPONSE) != 0)
    UpdateForRuleBreaker(accel, braking, handBrake, ruleSpeed, simTime, Modules::GetFirstPlayer());
  if ((m_Flags & FLAG_FLEE_OR_RESPONSE) == 0 && m_CollisionTimer > 0.0f && !taxiAtKerb) {
    // Just hit something: brake, keep the rest.
    if (DefaultWheeledDriverInput* input = GetInput()) {
      // The pedals are written directly instead of through ApplyInputs, so the wheel and the hand
      // brake stay as they are. The last pedal values are set too, and the accelerator then builds
      // up from 0 after the timer ends.
      input->setAcceleratorPedalInput(0.0f);
      input->setBrakePedalInput(1.0f);
    }
    m_Accelerator = 0.0f;
    m_Brake = 1.0f;
    m_LastAccelerator = 0.0f;
    m_LastBrake = 1.0f;
    return;
  }
  if ((m_Flags & FLAG_SLOW_AND_PARK) != 0) {
    handBrake = true;
    braking = 1.0f;
    // The car first has to come to rest. Then it parks, or, if the occupants are to leave, it
    // waits for them and HandleLastOccupantExit parks it.
    if (speed < kStillSpeed) {
      if ((m_Flags & FLAG_OCCUPANTS_EXIT) == 0) {
        SetStateToParked();
        m_Flags &= ~FLAG_SLOW_AND_PARK;
      } else if (HasOccupants() && !OccupantsExitVehicle()) {
        // When the occupants can't get out the ordinary way, a chase car's brain may do it; if
        // that fails during a hijack, the hijack counts as failed.
        auto* brain = Framework::_QueryInterface<Modules::VehicleBrain>(GetAttachedBrain(), Modules::VehicleBrain::kClassId);
        const bool brainTook = IsChaseCar() && brain != nullptr && brain->ChaseOccupantsExitVehicle();
        if (!brainTook && (m_VehicleFlags & kVehicleFlagHijackUnderWay) != 0) HandleHijackFailure();
      }
    }
    skipToControls = true;
  }
  if (!skipToControls) {
    if (m_BlockedTimer >= 0.0f && !taxiAtKerb) {
      // Both distances contain 1.5 front offsets, so the car is held once the obstacle is nearer
      // than three of them: with an offset of 2.5 that is 7.5.
      PrepareToStop(accel, braking, handBrake, m_DistanceToObstacle - 1.5f * m_FrontOffset, 1.5f * m_FrontOffset);
    } else if (m_ReverseTimer > 0.0f && m_ReverseMessageReceivedTimer <= 0.0f) {
      UpdatePhysicsControls_ForReversingState(simTime, accel, braking, handBrake, steeringInput);
    } else {
      if (m_AvoidObstacleTimer > 0.0f) UpdatePhysicsControls_ForAvoidObstacle(accel, braking, handBrake);
      // Speed regulation.
      if (m_GraphClientMoveStatus == GraphClient::STATUS__NOT_MOVED) {
        // The reference point didn't move, so the car comes to rest at it. At speed 4 there is no
        // brake beyond 6 units, 0.8 at 5 units, and more the closer it gets.
        if (distanceToGoal < kQuarterFoot)
          braking = 2.0f;
        else if (speed < kThreeMph)
          braking = 0.0f;
        else if (distanceToGoal > 1.5f * speed)
          braking = 0.0f;
        else
          braking = speed / distanceToGoal;
      } else if (speed > m_SpeedLimit) {
        // Well over the limit the car brakes in proportion to its speed: 10 with a limit of 5
        // gives 10 / 22.9, about 0.44. Slightly over, it just rolls.
        if (speed > m_SpeedLimit + kFiveMph)
          braking = std::min(speed / (kFortyMph + m_SpeedLimit), 1.0f);
        else
          accel = 0.0f;
      } else {
        // Full accelerator up to 5 mph below the limit, then less and less: with a limit of 5 and
        // a speed of 4 it is 2.76 / 4, about 0.69.
        accel = speed > m_SpeedLimit - kFiveMph ? (m_SpeedLimit - kFiveMph) / speed : 1.0f;
      }
      // Turns.
      const float turnLimit = (m_VehicleFlags & kVehicleFlagSirenOn) != 0 ? GetRuleBreakerMaxTurnSpeedGUPS() : kTenMph;
      const bool sharp = m_TurnStatus == TURN_STATUS_LeftTurn || m_TurnStatus == TURN_STATUS_RightTurn;
      if (speed > turnLimit || (sharp && (m_Flags & FLAG_OBSTACLE_AHEAD) != 0))
        UpdatePhysicsControls_AdjustSpeedForTurns(accel, braking, handBrake, relativeAngleToGoal);
      // Pulling over and reversing cars.
      if (m_PullOverTimer < 0.0f && m_PullOverTimer > -60.0f &&
          !((m_Flags & FLAG_AT_STOP_SIGN) != 0 && (m_Flags & FLAG_PULLING_OVER_FOR_FARE) != 0))
        m_PullOverTimer -= simTime;
      // m_PullOverTimer has three ranges: 0 is idle, positive is the time left at the kerb, and
      // negative counts down toward -60, where the car tries to pull over.
      if (m_PullOverTimer < 0.0f && m_PullOverTimer <= -60.0f) {
        const bool pickUp = (m_GameplayFlags & VEHICLE_FLAG_ALLOW_TAXI_PICKUP) != 0 && m_NumOccupants == 1;
        const bool dropOff = (m_GameplayFlags & VEHICLE_FLAG_ALLOW_TAXI_DROPOFF) != 0 && m_NumOccupants > 1;
        // If PullOver refuses, the timer stays at or below -60 and the attempt is made again on
        // the next step.
        PullOver(dropOff ? 10.0f : pickUp ? 20.0f : 4.0f);
      }
      if (m_PullOverTimer > 0.0f)
        UpdatePhysicsControls_PullOver(simTime, accel, braking, handBrake, speed);
      else if (m_ReverseMessageReceivedTimer > 0.0f && m_ReverseTimer <= 0.0f)
        UpdatePhysicsControls_StopForReversingCar(simTime, accel, braking, handBrake);
    }
  }
  // Traffic controls.
  if ((m_Flags & (FLAG_APPROACHING_STOP_SIGN | FLAG_APPROACHING_LIGHT)) != 0 && m_ReverseTimer <= 0.0f &&
      (m_Flags & FLAG_FLEE_OR_RESPONSE) == 0)
    UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, braking, handBrake);
  // Recovering from a block.
  if (m_BlockedTimer >= -2.0f && m_BlockedTimer < 0.0f) accel *= 0.5f * -m_BlockedTimer;

  // Front-wheel side slip.
  const float turnLimit = (m_VehicleFlags & kVehicleFlagSirenOn) != 0 ? GetRuleBreakerMaxTurnSpeedGUPS() : kTenMph;
  // The mean side slip of wheels 0 and 1. From 1 up to 2.5 it cuts the accelerator, to two thirds
  // at 1.5; above 2.5, at more than half the turn limit, the car brakes instead, with 0.2 more at
  // 3.5.
  const float slip = 0.5f * (std::fabs(WheelSideSlip(0)) + std::fabs(WheelSideSlip(1)));
  if (slip > 1.0f) {
    if (slip > 2.5f) {
      if (speed > 0.5f * turnLimit) {
        accel = 0.0f;
        braking = std::min(braking + 0.5f * 0.4f * (slip - 2.5f), 1.0f);
      }
    } else if (accel > 0.0f) {
      accel *= 0.6666667f * Clamp(2.5f - slip, 0.0f, 1.5f);
    }
  }
  // Rear-wheel skid.
  const float rearSkid = 0.5f * (WheelSkidEnergy(2) + WheelSkidEnergy(3));
  // Spinning rear wheels limit the accelerator: a mean skid of 200 allows 0.4, and above 300 just
  // 0.05 is left so that the tyres can grip again.
  if (accel > 0.0f && rearSkid > 50.0f) {
    accel = rearSkid > 300.0f ? std::min(accel, 0.05f)
                              : std::min(accel, Clamp(0.004f * Clamp(300.0f - rearSkid, 0.0f, 250.0f), 0.05f, 1.0f));
  }
  // Pedal rates.
  if (!IsChaseCar()) accel = std::min(accel, m_LastAccelerator + m_FullAcceleratorPressureDelta * simTime);
  const float frontSkid = 0.5f * (WheelSkidEnergy(0) + WheelSkidEnergy(1));
  if (braking > 0.0f && frontSkid > 50.0f)
    braking = std::min(braking, 1.0f - Clamp(200.0f - frontSkid, 0.0f, 150.0f) * 0.0066666668f);
  // The brake can't rise faster than its rate allows: at a rate of 2 and a step of 0.05 s it gains
  // at most 0.1. Letting go isn't limited.
  braking = std::min(braking, m_LastBrake + m_FullBrakePressureDelta * simTime);
  // The values after the limits are kept, so the next step's rates start from what was really
  // applied.
  m_LastAccelerator = accel;
  m_LastBrake = braking;
  ApplyInputs(steeringInput, accel, braking, handBrake);
}

// Decides whether the reference point may advance and at what speed. False leaves it where it is
// for this step.
bool AICarBehavior::UpdateGraphPosition_ForPhysicsControl(float simTime) {
  if (!UpdateManoeuvreClocks(simTime)) return false;
  const float speed = GetSpeedGUPS();
  ZwV3d ref;
  GetReferencePoint(ref);
  const ZwV3d p = GetPosition();
  const float dist = std::sqrt((ref.x - p.x) * (ref.x - p.x) + (ref.y - p.y) * (ref.y - p.y) + (ref.z - p.z) * (ref.z - p.z));
  // The lead that the point should keep starts from the stopping distance, so a faster car looks
  // farther ahead.
  float D = GetStoppingDistanceGU();
  const float m = (m_Flags & FLAG_FLEE_OR_RESPONSE) != 0 ? kTwentyFeet : kTenFeet;
  const float a = getRelativeAngleToPositionFromVehicle(*this, ref);
  float multiplier = 0.25f;
  if (std::fabs(a) >= kHalfPi && WrapAngle(a - m_GraphClient.m_CurrentYaw) < kHalfPi) {
    multiplier = 8.0f;
  } else {
    // The lead shrinks while the car is still turning toward the point, to half at 4 degrees, and
    // is then kept between the front offset plus the margin and 50 feet.
    if (std::fabs(a) > kTwoDegrees) D *= Clamp(1.0f - kPerRadianToEight * std::fabs(a), 0.0f, 1.0f);
    D = std::min(std::max(D, m_FrontOffset + m), kFiftyFeet);
    // The reference point waits for the car to catch up.
    if (dist > 1.05f * D) return false;
    // Close in front of the car the point runs at four times the car's speed, within the lead at
    // 1.5 times, and just past it at a quarter, so the gap settles around D.
    multiplier = dist < m_FrontOffset + m ? 4.0f : dist < D ? 1.5f : 0.25f;
  }
  // The floor of half a mph keeps the point moving ahead of a standing car, which would otherwise
  // have nothing to drive toward.
  float clientSpeed = std::max(speed * multiplier, kHalfMph);
  if (m_TurnStatus == TURN_STATUS_Unknown) {
    float distanceToNode = 0.0f, deltaYaw = 0.0f, deltaPitch = 0.0f;
    if (m_GraphClient.GetNextTurnInfo(distanceToNode, deltaYaw, deltaPitch)) {
      // The turn is read once per segment; UpdateGraphPosition sets the status back to unknown
      // when the next node changes.
      m_TurnAngle = -deltaYaw;
      m_TurnStatus = m_TurnAngle < -kQuarterPi  ? TURN_STATUS_LeftTurn
                     : m_TurnAngle > kQuarterPi ? TURN_STATUS_RightTurn
                                                : TURN_STATUS_NotMakingSharpTurn;
    }
  }
  if (m_TurnStatus == TURN_STATUS_LeftTurn || m_TurnStatus == TURN_STATUS_RightTurn) {
    float minDist = m_FrontOffset + m;
    // A right turn allows a larger gap, and the point runs at no less than the turning speed.
    if (m_TurnStatus == TURN_STATUS_RightTurn) {
      minDist += 4.0f;
      const float turnLimit =
          (m_VehicleFlags & kVehicleFlagSirenOn) != 0 ? GetRuleBreakerMaxTurnSpeedGUPS() : kTenMph;
      clientSpeed = std::max(clientSpeed, turnLimit);
    }
    if (dist > minDist) {
      const float f = std::min(dist * 0.25f * m, 1.0f);
      if (std::fabs(m_TurnAngle) >= kQuarterPi - 0.66758847f * f) {
        const float remaining = m_GraphClient.m_CurSegmentLength - m_GraphClient.m_DistanceTravelled;
        // The point is held when it would reach the corner within two steps, so that the car
        // doesn't cut the corner while it is still far behind.
        if (remaining > 0.0f && remaining <= 2.0f * clientSpeed * simTime) return false;
      }
    }
  }
  m_GraphClient.m_Speed = clientSpeed;
  return true;
}

void AICarBehavior::UpdateGraphPosition(float simTime) {
  // The obstacle check comes first, as a blocked car stops its stop-sign clock and its pedals
  // depend on the same timer.
  UpdateBlockedClock(simTime, FindObstacleOnRoute());
  // Stop-sign clock.
  if (m_BlockedTimer < 0.0f) {
    // From 0 upward the clock measures the wait. After kStopSignWait, and once CheckStopSignStatus
    // agrees, it turns negative and the car may go; when it falls below kStopSignIdle the sign is
    // done with and can be started anew.
    if (m_StopSignTimer >= 0.0f) {
      m_StopSignTimer += simTime;
      if (m_StopSignTimer > kStopSignWait && CheckStopSignStatus()) {
        m_StopSignTimer = -simTime;
        m_Flags &= ~FLAG_APPROACHING_STOP_SIGN;
      }
    } else if (m_StopSignTimer > kStopSignIdle) {
      m_StopSignTimer -= simTime;
      if (m_StopSignTimer < kStopSignIdle) m_Flags &= ~FLAG_AT_STOP_SIGN;
    }
  }
  if (!UpdateGraphPosition_ForPhysicsControl(simTime)) return;
  // A copy and not a reference, because UpdatePosition changes the client's nodes.
  const NodeHandle nextBefore = m_GraphClient.GetNode(GraphClient::NEXT_NODE);
  m_GraphClientMoveStatus = m_GraphClient.UpdatePosition(simTime, nullptr, false, false, nullptr);
  switch (m_GraphClientMoveStatus) {
    case GraphClient::STATUS__REPATH: break;
    case GraphClient::STATUS__HIT_DEAD_END: DeleteSelf(); break;
    case GraphClient::STATUS__NOT_MOVED:
      // The point couldn't move, so the car is placed again from where it stands, without a snap,
      // and Reset makes it drive once more.
      m_State = STATE__STOPPED;
      Reset(false, false, nullptr);
      break;
    case GraphClient::STATUS__MOVED: {
      const NodeHandle& next = m_GraphClient.GetNode(GraphClient::NEXT_NODE);
      if (next == nextBefore) break;
      const Graph* graph = nullptr;
      const Graph::Node* node = nullptr;
      // The client may have crossed into another graph; the car's graph id follows, or a later
      // reset would look on the old one.
      if ((m_GraphClient.m_Flags & GraphClient::kFlagCrossGraphs) != 0 && next.Dereference(graph, node) &&
          graph != nullptr && !graph->GetGuid().EqualLow96(m_GraphID)) {
        m_GraphID = graph->GetGuid();
      }
      m_TurnStatus = TURN_STATUS_Unknown;
      m_Flags &= ~FLAG_OBSTACLE_AHEAD;
      // No connection leads from the old next node to the new one, so the car is marked as off its
      // connections, which keeps ReplaceReferencePoint from starting a three-point turn.
      if (ConnectionBetween(nextBefore, next, nullptr) == nullptr)
        m_Flags |= FLAG_OFF_CONNECTION;
      else
        m_Flags &= ~FLAG_OFF_CONNECTION;
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Taxis and street-avoidance requests

void AICarBehavior::OnVehicleIsReversing(const ZwV3d& origin) {
  // A car at the kerb, or reversing itself, takes no notice.
  if (m_PullOverTimer > 0.0f || m_ReverseTimer > 0.0f) return;
  ZwV3d heading;
  GetHeadingVector(heading);
  const ZwV3d p = GetPosition();
  const float dx = origin.x - p.x, dy = origin.y - p.y, dz = origin.z - p.z;
  const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Its own message, and cars behind or 25 units away, are no concern.
  if (dist <= 0.0f || dist >= 25.0f) return;
  const float cosine = (dx * heading.x + dy * heading.y + dz * heading.z) / dist;
  if (std::acos(Clamp(cosine, -1.0f, 1.0f)) >= kHalfPi) return;
  // A car already waiting renews its 2 s and keeps its stop point, so repeated messages don't move
  // it on.
  if (m_ReverseMessageReceivedTimer > 0.0f) {
    m_ReverseMessageReceivedTimer = 2.0f;
    return;
  }
  // The stop point lies half a unit beyond the car's stopping distance, so it can be reached
  // without an emergency stop.
  const float ahead = 0.5f + GetStoppingDistanceGU();
  m_DesiredStopLocation = ZwV3d{p.x + heading.x * ahead, p.y + heading.y * ahead, p.z + heading.z * ahead};
  const float bx = origin.x - m_DesiredStopLocation.x, by = origin.y - m_DesiredStopLocation.y,
              bz = origin.z - m_DesiredStopLocation.z;
  // The car waits just when the reversing one is beyond that point. If it is nearer, the car
  // couldn't stop short of it anyway.
  if (bx * heading.x + by * heading.y + bz * heading.z > 0.0f) m_ReverseMessageReceivedTimer = 2.0f;
}

void AICarBehavior::UpdatePhysicsControls_StopForReversingCar(float simTime, float& accel, float& braking,
                                                              bool& handBrake) {
  ZwV3d heading;
  GetHeadingVector(heading);
  const ZwV3d p = GetPosition();
  const float dx = m_DesiredStopLocation.x - p.x, dy = m_DesiredStopLocation.y - p.y,
              dz = m_DesiredStopLocation.z - p.z;
  const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The stop point is still ahead, so the car slows down for it; once it is up to 2 units behind,
  // the car is simply held.
  if (dx * heading.x + dy * heading.y + dz * heading.z >= 0.0f) {
    PrepareToStop(accel, braking, handBrake, dist, 1.0f);
  } else if (dist <= 2.0f) {
    accel = 0.0f;
    braking = 1.0f;
    handBrake = true;
  }
  m_ReverseMessageReceivedTimer = std::max(m_ReverseMessageReceivedTimer - simTime, 0.0f);
}

// Tells the vehicle group that this car backs up. The sender may be in the group as well;
// OnVehicleIsReversing drops a message from its own position.
void AICarBehavior::SendStopTrafficMessage() {
  m_StopTimerMessageSentTimer = 0.0f;
  if (AICarBehaviorMessages::iMsgVehicleIsReversing.IsNull()) return;
  // The position is taken once and the same data goes to each member in turn.
  VehicleReverseEventData data(GetPosition());
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return;
  for (Framework::Entity* member : groups->FindGroupMembers(BaseVehicle::kVehicleGroupHandle)) {
    if (member == nullptr) continue;
    PXD::CMsg msg(AICarBehaviorMessages::iMsgVehicleIsReversing, &data);
    PXD::CEventHandler::SendMsgToEventHandler(msg, member);
  }
}

float AICarBehavior::GetDistanceFromGraph(const ZwV3d& position, ZwV3d* closestPoint) const {
  const ZwV3d* a = nullptr;
  const ZwV3d* b = nullptr;
  // -1 means that there is no current road segment, which callers have to tell apart from a
  // distance of 0.
  if (!m_GraphClient.GetNodePos(GraphClient::PREVIOUS_NODE, &a) || !m_GraphClient.GetNodePos(GraphClient::NEXT_NODE, &b) ||
      a == nullptr || b == nullptr)
    return -1.0f;
  ZwV2d closest{0.0f, 0.0f};
  const float d2 = GraphClient::MinDistPointToLineSq(ZwV2d{position.x, position.z}, ZwV2d{a->x, a->z},
                                                     ZwV2d{b->x, b->z}, &closest, false);
  // The search is flat, so the closest point takes the height of the given position.
  if (closestPoint != nullptr) *closestPoint = ZwV3d{closest.x, position.y, closest.y};
  return std::sqrt(d2);
}

bool AICarBehavior::GetPositionForLane(int lane, ZwV3d& position) const {
  const float offset = GetOffsetForLane(lane, GetDrivingLaneCount(), GetParkingLaneExists());
  ZwV3d closest;
  if (GetDistanceFromGraph(GetPosition(), &closest) >= 0.0f) {
    adjustRefPoint(position, closest, m_GraphClient.m_CurrentYaw, offset);
    return true;
  }
  const ZwMatrix* m = GetMatrix();
  const ZwV3d p = GetPosition();
  // Without a road, the car's own place is shifted sideways by the difference between its present
  // lane offset and the wanted one.
  const float shift = m_LaneOffset - offset;
  position = m != nullptr ? ZwV3d{p.x + m->right.x * shift, p.y + m->right.y * shift, p.z + m->right.z * shift} : p;
  return true;
}

void AICarBehavior::GetTrafficControlDistances(float* pNext, float* pPrevious) const {
  // A side without a traffic light keeps this very large distance, so a light that isn't there
  // doesn't keep PullOver from stopping.
  float next = 1000000.0f, previous = 1000000.0f;
  const ZwV3d p = GetPosition();
  for (int i = GraphClient::BEFORE_PREVIOUS_NODE; i < GraphClient::NUM_NODES; ++i) {
    const Graph* graph = nullptr;
    const Graph::Node* node = nullptr;
    if (!m_GraphClient.GetNode(static_cast<GraphClient::NodeIndex>(i)).Dereference(graph, node) || node == nullptr)
      continue;
    if ((GetNodeFlags(*graph, *node) & RG::kNodeFlagTrafficLight) == 0) continue;
    const ZwV3d& at = graph->GetNodePos(*node);
    const float d = std::sqrt((at.x - p.x) * (at.x - p.x) + (at.y - p.y) * (at.y - p.y) + (at.z - p.z) * (at.z - p.z));
    // Nodes from NEXT_NODE on count as ahead, those before it as passed.
    if (i >= GraphClient::NEXT_NODE)
      next = std::min(next, d);
    else
      previous = std::min(previous, d);
  }
  if (pNext != nullptr) *pNext = next;
  if (pPrevious != nullptr) *pPrevious = previous;
}

bool AICarBehavior::PullOver(float pulloverDuration) {
  // The refusals below come before the first member is written, so a car that can't pull over
  // drives on unchanged.
  const float cl = m_FrontOffset + m_BackOffset;
  float next = 0.0f, previous = 0.0f;
  GetTrafficControlDistances(&next, &previous);
  // The farther of the two lights is measured: from one ahead the car keeps
  // four car lengths, past one behind it counts two more.
  const float measure = next > previous ? next - 4.0f * cl : previous + 2.0f * cl;
  if (measure <= 14.0f) return false;
  const int count = GetDrivingLaneCount();
  const bool parking = GetParkingLaneExists();
  // Pulling over starts from the outermost driving lane, or from either lane where the road has a
  // parking lane.
  if (m_LaneNumber < count - 1 && !parking) return false;
  // Something standing in the kerb lane near the stop point refuses.
  float kerbObstacle = 0.0f;
  // With a car length of 5 the lane is searched for 40 units, and something nearer than 22
  // refuses.
  if (CheckLaneObstacles(count, kerbObstacle, 8.0f * cl) && kerbObstacle < 1.1f * 4.0f * cl) return false;
  ZwV3d kerb;
  GetPositionForLane(count, kerb);
  ZwV3d road{0.0f, 0.0f, 1.0f};
  if (!m_GraphClient.GetHeadingForNodes(road, GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE))
    GetCarHeading(road);
  // The stop point lies four car lengths down the road at the kerb, which leaves room to slow down
  // and move across.
  m_DesiredStopLocation = ZwV3d{kerb.x + road.x * 4.0f * cl, kerb.y, kerb.z + road.z * 4.0f * cl};
  m_PullOverTimer = pulloverDuration;
  m_BlockedTimer = 0.0f;
  m_StuckTimer = 0.0f;
  m_LowSpeedTimer = 0.0f;
  // A lane index equal to the lane count picks the kerb position in GetOffsetForLane; the steering
  // then draws the car over by itself.
  m_LaneOffset = GetOffsetForLane(count, count, parking);
  return true;
}

void AICarBehavior::UpdatePhysicsControls_PullOver(float simTime, float& accel, float& braking, bool& handBrake,
                                                   float speed) {
  const float d = GroundDistanceTo(m_DesiredStopLocation);
  const float g = GetDistanceFromGraph(GetPosition(), nullptr);
  PrepareToStop(accel, braking, handBrake, d, 1.0f);
  // Nearly there but not yet far enough over, the car would stop out in the lane. A little
  // accelerator without brakes lets it roll the last bit toward the kerb.
  if (d >= 1.0f && d <= 2.0f && g < 0.75f * m_LaneOffset && braking >= 0.9f) {
    // Creep to the kerb.
    accel = 0.2f;
    braking = 0.0f;
    handBrake = false;
  }
  const bool dropOff = (m_GameplayFlags & VEHICLE_FLAG_ALLOW_TAXI_DROPOFF) != 0;
  const bool pickUp = (m_GameplayFlags & VEHICLE_FLAG_ALLOW_TAXI_PICKUP) != 0;
  if ((m_Flags & FLAG_PULLING_OVER_FOR_FARE) != 0) {
    // The fare got in: getting in takes both taxi flags away, so a car
    // pulling over for a fare with neither left is a pick-up taxi whose fare
    // is aboard. It pulls out within a second.
    const bool fareGotIn = (pickUp || !dropOff) && m_NumOccupants > 1;
    if (fareGotIn) m_PullOverTimer = std::min(m_PullOverTimer, 1.0f);
    // The fare gets out when the car stands, or below 10 mph in the last 2 s, provided it is near
    // the stop point or more than halfway over to the kerb.
    if (dropOff && m_NumOccupants > 1 && (speed < kStillSpeed || (m_PullOverTimer < 2.0f && speed < kTenMph)) &&
        (d < 1.5f || g > 0.5f * m_LaneOffset)) {
      // At the kerb the fare gets out; the driver stays.
      SpawnOccupants(false, 1);
      m_PullOverTimer = std::min(m_PullOverTimer, 2.0f);
    }
  }
  const float cl = m_FrontOffset + m_BackOffset;
  // More than five car lengths from the stop point means that the car has missed it, and the
  // pull-over is given up.
  if (d > 1.25f * 4.0f * cl) m_PullOverTimer = 0.0f;
  m_PullOverTimer -= simTime;
  if (m_PullOverTimer <= 0.0f) {
    // Set to 0 before the lane is chosen, since ChooseNewLaneOffset keeps the kerb offset for as
    // long as the timer isn't 0.
    m_PullOverTimer = 0.0f;
    ChooseNewLaneOffset();
  }
}

bool AICarBehavior::EnterVehicle(Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                                 VehicleLocator& seatOut) {
  // The base decides whether the entity gets in; on a refusal nothing here has been changed.
  if (!WhiteboxCar::EnterVehicle(entity, asDriver, entry, seatOut)) return false;
  EnableExhaust(true);
  const bool player = Framework::_QueryInterface<Modules::Player>(&entity, Modules::Player::kInterfaceId) != nullptr;
  if (player) {
    m_CarAudio.SetOvrsCarActive(true);
    ScaleWheelFriction(1.0f);
    s_pPlayerCar = this;
    if (m_ControllingFamily != 9) EnableSiren(false);  // a police car keeps it
  }
  if ((asDriver || player) && m_CarAudio.m_carAudioParams.running == 0) m_CarAudio.SetRunning(true);
  if (player) {
    // Suspension keeps the driving step from steering while the state still reads as driving. The
    // AI driver goes to its parked inputs, and the player's own take over.
    m_Flags |= FLAG_AI_SUSPENDED;
    if (m_pAIDriver != nullptr) m_pAIDriver->StopVehicle();
    SetStateToDriving();
  } else if (m_pAIDriver != nullptr) {
    m_pAIDriver->StartVehicle();
  }
  return true;
}

bool AICarBehavior::ExitVehicle(Framework::Entity& entity, VehicleLocator& exitOut) {
  // Asked before the base handles the exit, because the part below depends on the seat the entity
  // had.
  const bool driver = IsVehicleDriver(entity);
  if (!WhiteboxCar::ExitVehicle(entity, exitOut)) return false;
  EnableExhaust(false);
  const bool player = Framework::_QueryInterface<Modules::Player>(&entity, Modules::Player::kInterfaceId) != nullptr;
  if (driver) {
    if (player) {
      // Cleared before SetStateToParked, which does nothing while the AI is suspended.
      m_Flags &= ~FLAG_AI_SUSPENDED;
      ScaleWheelFriction(1.0f);
    }
    SetStateToParked();
    m_CarAudio.SetRunning(false);
  }
  if (player) {
    m_CarAudio.SetOvrsCarActive(false);
    if (s_pPlayerCar.Get() == this) s_pPlayerCar = nullptr;
  }
  return true;
}

bool AICarBehavior::CanEnterVehicle(const Framework::Entity& entity) const {
  if (!WhiteboxCar::CanEnterVehicle(entity)) return false;
  // A car under way can't be entered unless the player is aboard or it is pulling over for a fare.
  if (m_State != STATE__DRIVING || (m_VehicleFlags & kVehicleFlagPlayerAboard) != 0) return true;
  return m_PullOverTimer > 0.0f && CanEnterVehicleWhilePullingOver(entity);
}

bool AICarBehavior::CanEnterVehicleWhilePullingOver(const Framework::Entity& entity) const {
  void* player = nullptr;
  const bool isPlayer = const_cast<Framework::Entity&>(entity).QueryInterface(kPlayerClassId, player);
  // A taxi at the kerb takes its fare below 3 mph, but the player can't use this way in.
  return (m_Flags & FLAG_PULLING_OVER_FOR_FARE) != 0 && GetSpeedMPH() < 3.0f && !isPlayer;
}

bool AICarBehavior::CanHijackVehicle(const Framework::Entity& entity) const {
  return WhiteboxCar::CanHijackVehicle(entity) && m_State == STATE__DRIVING;
}

float AICarBehavior::GetChaserSpawnVelocity() const {
  // An ordinary car starts at 15 mph, and so does a chaser when there is no player to measure
  // against.
  if (!IsChaseCar()) return kFifteenMph;
  const Modules::Player* player = Modules::GetFirstPlayer();
  if (player == nullptr) return kFifteenMph;
  float v = 0.0f;
  if (const Modules::ChaseManager* chase = player->GetChaseManager()) v = chase->GetChaseVelocity() + kTenMph;
  ZwV3d pv;
  Modules::GetPlayerVelocityVector(&pv);
  // The chaser comes at least 15 mph faster than the player moves, or 10 mph faster than the chase
  // if that is more.
  v = std::fmax(v, std::sqrt(pv.x * pv.x + pv.y * pv.y + pv.z * pv.z) + kFifteenMph);
  // A chaser that starts ahead of its target comes at a fixed 40 mph.
  const Framework::Entity* target = player->GetVehicle() != nullptr
                                        ? static_cast<const Framework::Entity*>(player->GetVehicle())
                                        : static_cast<const Framework::Entity*>(player);
  if (const ZwMatrix* m = target->GetMatrix()) {
    const ZwV3d p = GetPosition(), q = target->GetPosition();
    if ((p.x - q.x) * m->at.x + (p.y - q.y) * m->at.y + (p.z - q.z) * m->at.z > 0.0f) v = kFortyMph;
  }
  return v;
}

void AICarBehavior::ReEvaluateFutureNode() {
  // While the chase's segment for the player is on this car's route, the route already leads to
  // him and isn't chosen again.
  if (IsPlayerSegmentKnown()) return;
  m_GraphClient.ReevaluateFutureNode();
  // The route may now lead elsewhere, so stops prepared for the old one are dropped.
  m_Flags &= ~(FLAG_APPROACHING_LIGHT | FLAG_APPROACHING_STOP_SIGN | FLAG_AT_STOP_SIGN);
}

bool AICarBehavior::IsPlayerSegmentKnown() const {
  const Modules::Player* player = Modules::GetFirstPlayer();
  // This applies to a car whose target is the player himself and whose chase still runs.
  if (player == nullptr || m_GraphClient.m_TargetType != GraphClient::TARGET_TYPE__ENTITY ||
      m_GraphClient.m_pTargetEntity.Get() != player)
    return false;
  const Modules::ChaseManager* chase = player->GetChaseManager();
  if (chase == nullptr || chase->IsChaseComplete()) return false;
  using Graph = Framework::Navigation::Graph;
  const Graph::Node* a = chase->m_ChaseNodeVisitor.m_pPrevNode;
  const Graph::Node* b = chase->m_ChaseNodeVisitor.m_pNextNode;
  const auto node = [this](GraphClient::NodeIndex i) {
    const Graph* g = nullptr;
    const Graph::Node* n = nullptr;
    m_GraphClient.GetNode(i).Dereference(g, n);
    return n;
  };
  const Graph::Node* prev = node(GraphClient::PREVIOUS_NODE);
  const Graph::Node* next = node(GraphClient::NEXT_NODE);
  const Graph::Node* future = node(GraphClient::FUTURE_NODE);
  // The segment counts in both directions, as the player may come toward the car. Null nodes match
  // nothing, so two unknown ends aren't taken as the same road.
  const auto same = [a, b](const Graph::Node* p, const Graph::Node* q) {
    return p != nullptr && q != nullptr && ((p == a && q == b) || (p == b && q == a));
  };
  return same(prev, next) || same(next, future);
}

bool AICarBehavior::HailTaxi(const Framework::Entity& npc) {
  // Just a taxi open for a fare, with its driver alone aboard, can be hailed.
  if ((m_GameplayFlags & VEHICLE_FLAG_ALLOW_TAXI_PICKUP) == 0 || m_NumOccupants != 1) return false;
  if (m_PullOverTimer > 0.0f) return false;
  ZwV3d heading;
  GetCarHeading(heading);
  const ZwV3d p = GetPosition();
  const ZwV3d q = npc.GetPosition();
  // The distance along the heading is turned into a time: an NPC 134 units ahead gives about 10 s
  // and a timer of -50, so the countdown reaches -60 as the car gets near.
  float t = ((q.x - p.x) * heading.x + (q.y - p.y) * heading.y + (q.z - p.z) * heading.z) / 13.414634f;
  if (t <= -5.0f) return false;
  // An NPC beside the car or a little behind gives a small or negative time; half a second is the
  // least the car gets.
  t = std::max(t, 0.5f);
  const float candidate = -60.0f + t;
  // A lower value means an earlier stop, so a new hail can bring a waiting one forward but not put
  // it off.
  if (candidate >= 0.0f || !(candidate < m_PullOverTimer)) return false;
  // Marks a fare when no countdown was running; one already under way keeps its own reason.
  if (m_PullOverTimer == 0.0f) m_Flags |= FLAG_PULLING_OVER_FOR_FARE;
  m_PullOverTimer = candidate;
  return true;
}

void AICarBehavior::OnAvoidStreetEvent(const ZwV3d& origin) {
  // A car with its own siren on, or one in flight, doesn't make way.
  if ((m_VehicleFlags & kVehicleFlagSirenOn) != 0 || (m_GraphClient.m_Flags & GraphClient::kFlagFlee) != 0) return;
  if (m_ControllingFamily == 9) return;  // police
  float clock = m_PullOverTimer;
  // A car that drives normally gets a value just above -60 and so pulls over within a second; the
  // random part keeps several cars from moving at the same moment. One already at the kerb waits 4
  // s afresh.
  if (m_PullOverTimer == 0.0f || (m_PullOverTimer > -59.0f && m_PullOverTimer < 0.0f))
    clock = -60.0f + RandFloat();
  else if (m_PullOverTimer > 0.0f)
    clock = 4.0f;
  const ZwV3d p = GetPosition();
  const float dx = origin.x - p.x, dy = origin.y - p.y, dz = origin.z - p.z;
  // Requests from more than 90 units away leave the timer alone.
  if (dx * dx + dy * dy + dz * dz <= 90.0f * 90.0f) m_PullOverTimer = clock;
  m_Flags &= ~FLAG_PULLING_OVER_FOR_FARE;
}

void AICarBehavior::HandleEvents(PXD::CMsg& msg) {
  WhiteboxCar::HandleEvents(msg);
  if (!Modules::NPC::iMsgAvoidStreetEvent.IsNull() && msg.IsMsg(Modules::NPC::iMsgAvoidStreetEvent)) {
    const auto* avoid = static_cast<const Modules::AvoidStreetEventData*>(static_cast<PXD::IMsgData*>(msg.pData));
    // The car's own request reaches it too and is skipped, so a siren doesn't send its own car to
    // the kerb.
    if (avoid != nullptr && avoid->m_pEntity.Get() != static_cast<Framework::Entity*>(this))
      OnAvoidStreetEvent(avoid->m_position);
    return;
  }
  if (!m_iMsgVehicleIsReversing.IsNull() && msg.IsMsg(m_iMsgVehicleIsReversing)) {
    if (const auto* data = static_cast<const VehicleReverseEventData*>(msg.pData)) OnVehicleIsReversing(data->m_origin);
    return;
  }
  if (!m_iMsgRawCrimewatchChangeEvent.IsNull() && msg.IsMsg(m_iMsgRawCrimewatchChangeEvent)) {
    // A rise of the crime watch: a police patrol car that sees the player
    // reports him; one that does not joins a chase that runs on.
    const auto* raw = static_cast<const Modules::RawCrimewatchChangeEventData*>(msg.pData);
    Modules::Player* player = Modules::GetFirstPlayer();
    // A falling crime watch changes nothing, and cars that aren't police patrols aren't concerned.
    if (raw == nullptr || !(raw->cwOffset > 0.0f) || player == nullptr ||
        (m_GameplayFlags & VEHICLE_FLAG_IS_PATROLLER) == 0 || m_ControllingFamily != Modules::FAMILY_TYPE_LAW)
      return;
    // Here, too, seeing means range and angle without a ray, as in UpdatePatrolSighting.
    if (IsPositionWithinRadiusAngleAndVisible(player->GetPosition(), false)) {
      if (PlayerInUnbribedNeighborhood(player->GetPosition(), nullptr))
        ReportCrimeToPolice("sees him as the crime watch rises");
    } else if (const Modules::ChaseManager* chase = player->GetChaseManager()) {
      if ((chase->m_Flags & Modules::ChaseManager::kFlagPoliceChase) != 0 && !chase->IsChaseComplete()) SetChaseBrain();
    }
    return;
  }
  if (!m_iMsgChaseStarted.IsNull() && msg.IsMsg(m_iMsgChaseStarted)) {
    if ((m_GameplayFlags & VEHICLE_FLAG_IS_PATROLLER) == 0) return;
    Modules::Player* player = Modules::GetFirstPlayer();
    if (m_ControllingFamily == Modules::FAMILY_TYPE_LAW && player != nullptr) {
      const Modules::ChaseManager* chase = player->GetChaseManager();
      const ZwV3d p = GetPosition(), q = player->GetPosition();
      const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
      // A police patrol joins a police chase that starts within its sight radius, whichever way it
      // is facing.
      if (chase != nullptr && (chase->m_Flags & Modules::ChaseManager::kFlagPoliceChase) != 0 &&
          dx * dx + dy * dy + dz * dz <= m_Radius * m_Radius)
        SetChaseBrain();
    }
    // A chase now runs: a patrol car already chasing may no longer be
    // teleported.
    if (auto* brain = Framework::_QueryInterface<Modules::VehicleBrain>(GetAttachedBrain(),
                                                                        Modules::VehicleBrain::kClassId))
      if (brain->GetBrainType() == Modules::CHASEOFFSET_BRAIN)
        brain->SetFlag(Modules::VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED, false);
    // A patrol car of neither the police nor a family takes the family of
    // the streets it stands in.
    if (m_ControllingFamily != Modules::FAMILY_TYPE_LAW && !(m_ControllingFamily >= 2 && m_ControllingFamily <= 7))
      if (const Modules::NeighborhoodManager* hoods = Modules::NeighborhoodManager::GetSingletonPtr())
        m_ControllingFamily = hoods->FindNeighborhoodPrimaryFamily(hoods->FindNeighborhood(GetPosition()));
    return;
  }
  if (!m_iMsgPlayerUsedItem.IsNull() && msg.IsMsg(m_iMsgPlayerUsedItem)) {
    // A civilian driving in sight of the player as he uses his weapon runs.
    Modules::Player* player = Modules::GetFirstPlayer();
    // The car must be on camera, have the player within its range and angle, and not be fleeing
    // already.
    if (player != nullptr && m_ControllingFamily == Modules::FAMILY_TYPE_NONE && m_State == STATE__DRIVING &&
        (m_Flags & FLAG_FLEE_OR_RESPONSE) == 0 && !Modules::OffCamera(GetPosition(), false, false) &&
        IsPositionWithinRadiusAngleAndVisible(player->GetPosition(), false))
      EnterFleeOrResponseTeamMode(player);
    return;
  }
  if (!m_iMsgNotifyCopPatrolCarOfPlayerCrime.IsNull() && msg.IsMsg(m_iMsgNotifyCopPatrolCarOfPlayerCrime)) {
    // A police patrol car that sees the player where its police are not bribed.
    Modules::Player* player = Modules::GetFirstPlayer();
    if (player != nullptr && (m_GameplayFlags & VEHICLE_FLAG_IS_PATROLLER) != 0 &&
        m_ControllingFamily == Modules::FAMILY_TYPE_LAW && IsPositionWithinRadiusAngleAndVisible(player->GetPosition(), false) &&
        PlayerInUnbribedNeighborhood(player->GetPosition(), nullptr))
      ReportCrimeToPolice("sees him, told of his crime");
    return;
  }
  if (!WeaponUtils::iMsgDamage.IsNull() && msg.IsMsg(WeaponUtils::iMsgDamage)) {
    // The player's damage: the car flees (a police car always) or its
    // occupants bail out.
    const auto* damage = static_cast<const WeaponUtils::DamageData*>(msg.pData);
    Modules::Player* player = Modules::GetFirstPlayer();
    // Damage from others, such as a collision or an NPC's shot, brings no reaction here.
    if (damage != nullptr && player != nullptr &&
        damage->m_inflictor.Get() == static_cast<Framework::Entity*>(player)) {
      const bool police = m_ControllingFamily == Modules::FAMILY_TYPE_LAW;
      // The car he drives himself is his: his blows to it are no crime and
      // no hijack.
      if ((m_Flags & FLAG_AI_SUSPENDED) == 0) {
        if (police && (m_GameplayFlags & VEHICLE_FLAG_IS_PATROLLER) != 0) ReportCrimeToPolice("damaged by him");
        if (police)
          if (Modules::ViolenceTracking* violence = Modules::ViolenceTracking::GetSingletonPtr()) {
            if (damage->m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND)
              violence->CountHandToHandEngagementFrame(Modules::FAMILY_TYPE_VANTORRE);
            else
              violence->CountGunshotsFromPlayer(1);
          }
        // Sent for a car that the player isn't driving, whether it belongs to the police or not.
        SendVehicleHijackedMessage();
      }
      // Stored before the reaction is set up: the flight starts later, in UpdateDriving, and takes
      // its target from here.
      m_pReactionTarget = player;
      OnDamagedByPlayer(player->GetPosition(), police);
    }
    return;
  }
  if ((!m_iMsgPlayerReset.IsNull() && msg.IsMsg(m_iMsgPlayerReset)) ||
      (!m_iMsgPlayerHasEnteredSafehouse.IsNull() && msg.IsMsg(m_iMsgPlayerHasEnteredSafehouse))) {
    // After a player reset or his arrival at a safehouse, the patrol cars remove themselves and
    // other cars stay.
    if ((m_GameplayFlags & VEHICLE_FLAG_IS_PATROLLER) != 0) DeleteSelf();
  }
}

}  // namespace TULM::Vehicles
