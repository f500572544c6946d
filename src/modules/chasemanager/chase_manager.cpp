/*
 * Runs a police or mobster chase against the player: a countdown, chasers owned by a traffic
 * manager, slots around the target, and spawn points found along the road graph. HandleEvents
 * starts and stops chases; Simulate drives the open one, refreshing the routes, restarting the
 * clock when heat climbs and closing the chase once the clock is at zero and no chaser car is
 * still driving. PostSpawnInitialize must have found the traffic manager first, since StartChase
 * refuses without it. The steps share the flags, the clock and the override fields, and both
 * EndChase and ForceEndChase reset those overrides.
 */
#include "modules/chasemanager/chase_manager.h"

#include <cmath>

#include "foundation/math/scalar.h"
#include "foundation/rand_float.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/render.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/roadblock/roadblock_manager.h"
#include "modules/sentient/sentient.h"
#include "modules/families/family_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/chasemanager/chase_node_visitor.h"

namespace TULM::Modules {

PXD::CEventId iMsgChaseTimerStarted;
PXD::CEventId iMsgLongChaseStarted;
PXD::CEventId iMsgChaseStarted;
PXD::CEventId iMsgSetChaseComplete;
PXD::CEventId iMsgChaseTimerExpiredWhilePlayerOnFoot;
PXD::CEventId iMsgSetChaseEnable;
PXD::CEventId iMsgSetChaseDisable;

namespace {

namespace FM = Framework::Modules;

// An id that is still null is skipped. iMsgChaseTimerStarted, for one, gets no registration from
// this class, so it goes out only when something else has registered it.
void SendIfRegistered(const PXD::CEventId& id) {
  if (!id.IsNull()) PXD::SendMsg(id);
}

// A first slot beside the target: the car's own side first (0 on the right,
// 4 on the left), the side with more free slots behind it winning; 8 last.
int ChooseNewSlot(const bool (&taken)[kNumChaseOffsets], bool carOnRight) {
  const int a = carOnRight ? 0 : 4;
  const int b = carOnRight ? 4 : 0;
  // The slot next to x weighs 2 and the one after it 1. For a car on the right with slot 1 taken
  // and 2 free, side 0 scores 1; with 5 and 6 free, side 4 scores 3 and wins if slot 4 is free.
  const auto room = [&](int x) { return 2 * (taken[x + 1] ? 0 : 1) + (taken[x + 2] ? 0 : 1); };
  // A free slot on the car's side is not passed over because the other
  // side, itself taken, has more room behind it.
  if (!taken[a] && (room(a) >= room(b) || taken[b])) return a;
  if (!taken[b]) return b;
  if (!taken[8]) return 8;
  return -1;
}

// Player flag 26: the rear view is showing.
constexpr std::uint32_t kRearViewFlag = 0x4000000;

// The slot each pair of offset commands (Z, then X) fills, from command 7.
constexpr int kSlotOfOffsetPair[9] = {0, 1, 4, 5, 8, 3, 7, 2, 6};

}  // namespace

// Moves a car one step along its side of the target: 0 goes to 1 or 2, 2 goes to 3, and 4 to 7
// mirror that. The odd slots are final and return themselves. A car without a slot (-1) or in slot
// 8 gets a first slot chosen afresh. The result is -1 when no wanted slot is open, and
// AcquireChaseOffset then keeps the old one.
int NextChaseOffsetSlot(int held, const bool (&taken)[kNumChaseOffsets], bool carOnRight, bool takeCutoff) {
  int next = -1;
  switch (held) {
    case 0:
    case 4: next = held + (takeCutoff ? 2 : 1); break;
    case 2:
    case 6: next = held + 1; break;
    case 1:
    case 3:
    case 5:
    case 7: return held;
    default: return ChooseNewSlot(taken, carOnRight);
  }
  // Two cars never share a slot: the mover stays where it is.
  return taken[next] ? -1 : next;
}

// Returns the slot the car holds, or -1. The null test matters: an empty slot also reads as null,
// so a null car would otherwise match the first free slot.
int ChaseManager::FindChaseOffset(const Vehicles::WhiteboxCar* car) const {
  if (car == nullptr) return -1;
  for (int i = 0; i < kNumChaseOffsets; ++i)
    if (m_ChaseOffsetInfo[i].m_ChaseOffsetVehicle.Get() == car) return i;
  return -1;
}

namespace {
KZ::Core::Debug::Channel& ChaseReport() { return Framework::SimManager::ReportChannel(); }
}  // namespace

// Gives the car its next slot and hands back that slot's offsets and flavor. Each call tries to
// advance, so calling again moves a car from 0 to 1 or 2 and does not just read its position. It
// fails only for a null car, or when a car without a slot finds 0, 4 and 8 all occupied.
bool ChaseManager::AcquireChaseOffset(Vehicles::WhiteboxCar* car, float& x, float& z, int& flavor) {
  if (car == nullptr) return false;
  const int held = FindChaseOffset(car);
  bool taken[kNumChaseOffsets];
  for (int i = 0; i < kNumChaseOffsets; ++i) taken[i] = m_ChaseOffsetInfo[i].m_ChaseOffsetVehicle.Get() != nullptr;

  bool onRight = true;
  // The side counts only when a first slot is chosen, which includes leaving slot 8. The offset
  // projected on the player's right axis decides: with right (1, 0, 0), a car 3 to the right gives
  // +3 and one 2 to the left gives -2. Zero, a missing player or a missing matrix counts as right.
  if (held < 0 || held == 8) {
    if (const Player* player = GetFirstPlayer(); player != nullptr && player->GetMatrix() != nullptr) {
      const ZwV3d& right = player->GetMatrix()->right;
      const ZwV3d from = player->GetPosition();
      const ZwV3d to = car->GetPosition();
      onRight = right.x * (to.x - from.x) + right.y * (to.y - from.y) + right.z * (to.z - from.z) >= 0.0f;
    }
  }
  bool takeCutoff = false;
  // Only slots 0 and 4 branch, so the draw is made just there. When the configuration suppresses
  // cut-off chasers the draw is skipped and the car heads for slot 1 or 5.
  if (held == 0 || held == 4)
    takeCutoff = (m_chaseConfigFlags & kSuppressCutoffChasers) == 0 && RandFloat() < m_ChaseManeuverTuning.m_chanceToAttemptCutoff;

  int next = NextChaseOffsetSlot(held, taken, onRight, takeCutoff);
  // No slot was open. A car that already holds one keeps it and the call still succeeds, with the
  // current offsets.
  if (next < 0) {
    if (held < 0) return false;
    next = held;
  }
  // The old slot is emptied before the new one is filled, so a car holds one slot at a time. When
  // next equals held, clearing afterwards would drop the car altogether.
  if (held >= 0) m_ChaseOffsetInfo[held].m_ChaseOffsetVehicle = nullptr;
  ChaseOffsetInfo_t& slot = m_ChaseOffsetInfo[next];
  slot.m_ChaseOffsetVehicle = car;
  x = slot.m_ChaseOffsetX;
  z = slot.m_ChaseOffsetZ;
  flavor = flavorsPerOffsetIndexTable[next];
  if (next != held)
    ChaseReport().Print("ChaseManager %08X: car %08x takes slot %d (%s) at (%.1f, %.1f)\n",
                        GetInstanceId().m_data[3], car->GetUID(), next,
                        flavor == 2   ? "ram"
                        : flavor == 1 ? "cut-off"
                                      : "plain",
                        static_cast<double>(x), static_cast<double>(z));
  return true;
}

// Translates numbered commands into fields and converts units on the way: some angles become
// sines, two durations become milliseconds and one distance is squared. Commands above 68 have no
// effect. The pointer tables are indexed by command number, so the order of their entries must
// match the data.
void ChaseManager::HandleAttributes(const PXD::CAttributePacket& packet) {
  ChaseManeuverTuning& t = m_ChaseManeuverTuning;
  const auto ms = [](float seconds) { return Common::SaturatingFloatToU32(seconds * 1000.0f); };
  const auto sine = [](float degrees) { return std::sin(degrees * kDegreesToRadians); };
  // The tuning's floats in section order: commands 27 to 39, 40 to 45 and
  // 47 to 68, with the millisecond fields (46, 58) handled apart.
  float* const cutoff[13] = {&t.m_chanceToAttemptCutoff, &t.m_pastPlayerCutoffStartThreshold, &t.m_cutoffDuration,
                             &t.m_pastPlayerCutoffStopThresholdBase, &t.m_pastPlayerCutoffStopThresholdPerSpeed,
                             &t.m_cutoffNoSteerLateralRange, &t.m_cutoffDriftMinSpeed, &t.m_cutoffDriftDistanceRatio,
                             &t.m_cutoffDriftSteeringRatio, &t.m_cutoffDesiredSpeedDiff, &t.m_cutoffExtraBrakingSpeed,
                             &t.m_cutoffExtraBrakingLateralDistance, &t.m_cutoffDoneHeadingDot};
  float* const ram[6] = {&t.m_pastPlayerRamThreshold,        &t.m_ramDurationBase,
                         &t.m_ramDurationVariation,          &t.m_ramSteerAwayDurationBase,
                         &t.m_ramSteerAwayDurationVariation, &t.m_ramSteerAwaySteeringMultiplier};
  float* const frontal[22] = {&t.m_frontalSpawnChanceIfRealSpawn,
                              &t.m_frontalSpawnChanceIfTeleport,
                              &t.m_frontalSpawnSidestreetDotCutoff,
                              &t.m_frontalSpawnMinDistanceBase,
                              &t.m_frontalSpawnMinDistancePerSpeed,
                              &t.m_frontalSpawnMinDistanceRandomVariation,
                              &t.m_frontalSpawnMinDistanceForwardRatio,
                              &t.m_frontalSpawnVisibleDistance,
                              &t.m_frontalSpawnMaxDistance,
                              &t.m_frontalSpawnRangeOverride,
                              &t.m_frontalTeleportSuppressionDistance,
                              nullptr,
                              &t.m_frontalSeekToChargeThreshold,
                              &t.m_frontalManeuverDuration,
                              &t.m_frontalChargeSpeed,
                              &t.m_frontalChargeSteeringMultiplier,
                              &t.m_frontalChargeToCutoffLateralRangeBase,
                              &t.m_frontalChargeToCutoffLateralRangePerSpeed,
                              &t.m_frontalChargeToCutoffDistanceBase,
                              &t.m_frontalChargeToCutoffDistancePerSpeed,
                              &t.m_frontalChargeToCutoffMinSpeed,
                              &t.m_frontalChargeToCutoffFallbackDistance};
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == 0) {
      // Both kinds are cleared first, so a repeated command leaves just one set: 0 makes a police
      // manager, any other value a mobster manager.
      m_Flags &= ~(kFlagPoliceManager | kFlagMobsterManager);
      m_Flags |= it->GetAs_s32() == 0 ? kFlagPoliceManager : kFlagMobsterManager;
    } else if (id == 1) {
      m_TrafficManagerGUID = it->GetAs_PXDGUID();
    } else if (id == 2) {
      // The increment a chase's end restores.
      m_ChaseTimeIncrement = m_origChaseTimeIncrement = it->GetAs_f32();
    } else if (id == 3) {
      m_chaseTimeForLongChase = it->GetAs_f32();
    } else if (id == 4) {
      FM::RelinkMsg(*this, m_ChaseEnableEvent, it->GetAs_char_ptr());
    } else if (id == 5) {
      FM::RelinkMsg(*this, m_ChaseDisableEvent, it->GetAs_char_ptr());
    } else if (id == 6) {
      // The manager sends this event and does not test for it in HandleEvents, so it takes a
      // registration where the enable and disable events take a link.
      FM::ReplaceRegistration(m_ChaseCompleteEvent, it->GetAs_char_ptr());
    } else if (id >= 7 && id <= 24) {
      // Odd commands carry Z and even ones X. Command 11 belongs to pair 2, which the table maps
      // to slot 4, and sets its Z; command 24 belongs to pair 8, slot 6, and sets its X.
      ChaseOffsetInfo_t& slot = m_ChaseOffsetInfo[kSlotOfOffsetPair[(id - 7) / 2]];
      ((id - 7) % 2 == 0 ? slot.m_ChaseOffsetZ : slot.m_ChaseOffsetX) = it->GetAs_f32();
    } else if (id == 25) {
      const float d = it->GetAs_f32();
      // Squared because UpdateChase compares it with a squared distance: 50 is stored as 2500.
      m_roadblockDistSqaredToSuppressTeleports = d * d;
    } else if (id == 26) {
      m_roadblockTeleportSuppressionTime = it->GetAs_f32();
    } else if (id >= 27 && id <= 39) {
      float v = it->GetAs_f32();
      switch (id) {
        case 31: v /= kPer60Mph; break;
        case 33:
        case 36:
        case 37: v *= kMphToMetresPerSecond; break;
        case 39: v = sine(v); break;
        default: break;
      }
      *cutoff[id - 27] = v;
    } else if (id >= 40 && id <= 45) {
      *ram[id - 40] = it->GetAs_f32();
    } else if (id == 46) {
      t.m_ramIntervalDurationMilliseconds = ms(it->GetAs_f32());
    } else if (id == 58) {
      // Command 58 has to be tested before the range 47 to 68, whose table holds a null pointer at
      // index 11; taken through the range, it would write through that null.
      t.m_frontalTeleportSuppressionMilliseconds = ms(it->GetAs_f32());
    } else if (id >= 47 && id <= 68) {
      float v = it->GetAs_f32();
      switch (id) {
        // Stored as a sine because WalkConnectionsAndFillList compares it with the cosine between
        // two directions. 30 degrees becomes 0.5, which admits streets lying within 30 degrees of
        // square to the road.
        case 49: v = sine(v); break;
        case 51:
        case 64: v /= kPer60Mph; break;
        case 66: v /= kPer120Mph; break;
        case 61:
        case 67: v *= kMphToMetresPerSecond; break;
        default: break;
      }
      *frontal[id - 47] = v;
    }
  }
}

// Level 0 is worth one increment and level 4 five, so an increment of 20 seconds gives lengths
// from 20 to 100. A positive override replaces the increment; zero or a negative value leaves the
// normal one in use.
float ChaseManager::ChaseLength(int level) const {
  const float increment = m_ChaseTimeIncrementOverride > 0.0f ? m_ChaseTimeIncrementOverride : m_ChaseTimeIncrement;
  return static_cast<float>(level + 1) * increment;
}

// Sets the clock for starting, extending and clearing alike. A time above the float epsilon
// re-arms the on-foot expiry message and announces the timer; zero does neither, so ending a chase
// announces no new timer.
void ChaseManager::SetChaseTime(float seconds) {
  m_ChaseTime = seconds;
  if (seconds > 1.1920929e-07f) {
    m_Flags &= ~kFlagExpiredOnFootSent;
    SendIfRegistered(iMsgChaseTimerStarted);
  }
}

// Counts down the chase clock and the teleport delay, and does nothing once the clock is at zero.
// Simulate calls it last, so the road flag left here is read by UpdateChase on the next tick.
void ChaseManager::ProcessTimers(float dt, std::uint32_t renderFrame) {
  if (!(m_ChaseTime > 0.0f)) return;
  m_TeleportTime = m_TeleportTime - dt > 0.0f ? m_TeleportTime - dt : 0.0f;
  const bool frozen =
      (m_Flags & kFlagPlayerInPoliceChaseCar) != 0 || m_ChaseTimeIncrementOverride == kFrozenOverride;
  // Sent once per chase, as the flag is cleared only when the chase ends. The clock is compared
  // before it is reduced, so a chase that begins exactly at the threshold counts as long; a frozen
  // clock counts at once.
  if ((m_Flags & kFlagLongChaseSent) == 0 && (m_ChaseTime >= m_chaseTimeForLongChase || frozen)) {
    SendIfRegistered(iMsgLongChaseStarted);
    m_Flags |= kFlagLongChaseSent;
  }
  // Freezing holds the chase clock only; the teleport delay has already been reduced above.
  if (!frozen) {
    m_ChaseTime -= dt;
    if (m_ChaseTime <= 0.0f) {
      EndChase();
      m_ChaseTime = 0.0f;
    }
  }
  m_Flags = renderFrame % 5 == 0 ? (m_Flags | kFlagUpdateRoad) : (m_Flags & ~kFlagUpdateRoad);
}

// Handles the clock running out without closing the chase. Spawning stops and the overrides return
// to their defaults, while the police or mobster flag and the player's link stay set until
// Simulate finds no chaser car still driving. ForceEndChase, by contrast, clears those too.
void ChaseManager::EndChase() {
  ChaseReport().Print("ChaseManager %08X: the chase's time is out\n", GetInstanceId().m_data[3]);
  SetChaseTime(0.0f);
  if (TrafficManager* chasers = m_pTrafficManager.Get()) {
    chasers->m_Flags |= TrafficManager::kFlagSpawningDisabled;
    RestoreChaserCounts();
  }
  EnableTeleports(false);
  m_Flags &= ~(kFlagScripted | kFlagUpdateRoad | kFlagLongChaseSent);
  m_ChaseTimeIncrement = m_origChaseTimeIncrement;
  m_MobsterOccupantFamilyOverride = 0;
  m_ChaseTimeIncrementOverride = 0.0f;
  m_chaseConfigFlags = 0;
  m_SpawnFrequency = -1.0f;
}

// Clearing the whole lists matters for the side streets: the walk writes an entry only for a node
// it goes on from, so the last node of a shorter route would otherwise keep a street from an
// earlier one.
void ChaseManager::ResetCachedNodeInfo() {
  for (std::uint32_t i = 0; i < kMaxRouteNodes; ++i) {
    m_frontNodeList[i] = m_frontSideStreetNodeList[i] = m_backNodeList[i] = nullptr;
    m_frontNodeDistances[i] = m_backNodeDistances[i] = 0.0f;
  }
  m_frontNodeListSize = m_backNodeListSize = 0;
}

// Extends a route node by node from its first two entries, which the caller must supply. The last
// two nodes give the direction; at a junction the walk goes on along the connection most in line
// with it and, for the front route, also notes the street most nearly across. It stops early at a
// dead end and never fills more than kMaxRouteNodes entries.
void ChaseManager::WalkConnectionsAndFillList(std::uint32_t& count, const Graph::Node** nodes,
                                              const Graph::Node** sideStreets, float* distances,
                                              const Graph::Node* current, float limit) const {
  const Graph* graph = m_pGraph.Get();
  if (graph == nullptr || count < 2 || current == nullptr) return;
  // A zero-length vector comes back unchanged, so two nodes at one position give a product of 0
  // and no division by zero.
  const auto unit = [](ZwV3d v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? ZwV3d{v.x / len, v.y / len, v.z / len} : v;
  };
  while (distances[count - 1] < limit && count < kMaxRouteNodes) {
    const ZwV3d a = nodes[count - 2]->GetPos();
    const ZwV3d b = nodes[count - 1]->GetPos();
    const ZwV3d d = unit(ZwV3d{b.x - a.x, b.y - a.y, b.z - a.z});
    // The connections the route may take, with how much in line with the
    // last segment each runs (1 straight on or back, 0 across).
    const Graph::Connection* open[256];
    float inLine[256];
    unsigned numOpen = 0;
    for (unsigned i = 0; i < current->m_nConnection; ++i) {
      const Graph::Connection& c = graph->GetNodeConnection(*current, i);
      if (IsConnectionClosedToChases(*graph, c)) continue;
      const Graph::Node* dest = &graph->GetConnectionDestination(c);
      // Nodes already on the route are left out, so it cannot loop. This includes the node just
      // come from, which normally leaves one way on from a node with two connections.
      bool listed = false;
      for (std::uint32_t k = 0; k < count && !listed; ++k) listed = nodes[k] == dest;
      if (listed) continue;
      const ZwV3d p = dest->GetPos();
      const ZwV3d e = unit(ZwV3d{b.x - p.x, b.y - p.y, b.z - p.z});
      open[numOpen] = &c;
      inLine[numOpen] = std::fabs(d.x * e.x + d.y * e.y + d.z * e.z);
      ++numOpen;
    }
    const Graph::Connection* next = nullptr;
    const Graph::Connection* side = nullptr;
    // With two connections there is no junction to judge, so a bend is followed however sharp it
    // is.
    if (current->m_nConnection == 2) {
      if (numOpen > 0) next = open[0];
    } else if (current->m_nConnection > 2) {
      unsigned best = 0;
      for (unsigned i = 0; i < numOpen; ++i)
        if (inLine[i] >= inLine[best]) best = i;
      if (numOpen > 0) next = open[best];
      // The side street is never the road the route goes on along.
      float across = 2.0f;
      // across starts at 2, above the largest possible value of about 1, so the first street
      // within the cutoff is taken and a later one must be at least as square to the road.
      for (unsigned i = 0; sideStreets != nullptr && i < numOpen; ++i) {
        if (i == best || inLine[i] > m_ChaseManeuverTuning.m_frontalSpawnSidestreetDotCutoff) continue;
        if (inLine[i] <= across) {
          across = inLine[i];
          side = open[i];
        }
      }
    }
    if (next == nullptr) return;
    nodes[count] = &graph->GetConnectionDestination(*next);
    // Each entry added here is the length of the segment ending at that node, not a running total;
    // FindValidChaseSpawnPosition does the adding up.
    distances[count] = next->m_fLength.get();
    // count - 1 is the node the walk is leaving, so the street is stored beside its own junction
    // and not beside the node just added. Null means no street there.
    if (sideStreets != nullptr) sideStreets[count - 1] = side != nullptr ? &graph->GetConnectionDestination(*side) : nullptr;
    current = nodes[count];
    ++count;
  }
}

void ChaseManager::ReleaseChaseOffset(Vehicles::WhiteboxCar* car) {
  const int held = FindChaseOffset(car);
  if (held >= 0) m_ChaseOffsetInfo[held].m_ChaseOffsetVehicle = nullptr;
}

}  // namespace TULM::Modules

namespace TULM::Modules {

ChaseManager* PlayersChaseManager() {
  const Player* player = GetFirstPlayer();
  return player != nullptr ? player->GetChaseManager() : nullptr;
}

// Reads the tuning through the player's current chase, so it is null whenever the player has none.
// The pointer is good only while that manager lives.
const ChaseManeuverTuning* ChaseManager::GetChaseManeuverTuningStatic() {
  const ChaseManager* manager = PlayersChaseManager();
  return manager != nullptr ? &manager->m_ChaseManeuverTuning : nullptr;
}

namespace {

// The crime-watch opposition level where the player stands; 0 outside the
// neighbourhoods or without their manager.
int OppositionLevelAt(const ZwV3d& pos) {
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  return hoods != nullptr ? hoods->GetCrimeWatchOppositionLevel(hoods->FindNeighborhood(pos)) : 0;
}

// Families 2 to 7 count as mobsters. A cleared override is 0 and fails this test, as does a value
// above the range.
bool IsMobsterFamily(std::int32_t family) { return family >= 2 && family <= 7; }

// The connection's property keeping roadblocks off it has bit 0x1.
bool IsRoadblockForbidden(const TULM::Framework::Navigation::Graph& graph,
                          const TULM::Framework::Navigation::Graph::Connection& c) {
  // A connection with this index is not looked up and counts as allowed, as does one whose
  // property is missing or cannot be read as an integer.
  if (c.m_iPropertyInstance.get() == 0xFFFF) return false;
  TULM::Framework::Navigation::Graph::Property p;
  unsigned v = 0;
  return graph.GetPropertyByInstanceIndex(c.m_iPropertyInstance.get(), Vehicles::RoadGraph::kNoRoadblock, p) &&
         p.GetUInt32(v) && (v & 0x1u) != 0;
}

}  // namespace

// While time remains the chase goes on even with no chaser left. At zero, one AI car in a state
// other than parked keeps it open. Entities that are gone or are not AI cars are passed over, and
// without a traffic manager nothing can hold the chase open.
bool ChaseManager::IsChaseComplete() const {
  if (m_ChaseTime != 0.0f) return false;
  const TrafficManager* chasers = m_pTrafficManager.Get();
  if (chasers == nullptr) return true;
  // The second bound keeps the index inside the list whatever count the traffic manager reports.
  for (int i = 0; i < chasers->m_NumActive && i < TrafficManager::kMaxSpawned; ++i) {
    const SafePtr<Framework::Entity>& listed = chasers->m_SpawnedList[i];
    Framework::Entity* entity = listed.Get();
    const auto* car = entity != nullptr
                          ? Framework::_QueryInterface<Vehicles::AICarBehavior>(entity, Vehicles::AICarBehavior::kClassId)
                          : nullptr;
    if (car != nullptr && car->m_State != Vehicles::AICarBehavior::STATE__PARKED) return false;
  }
  return true;
}

// Refuses when the player is missing, barred from chases or already linked to a manager, when
// there is no traffic manager, when the clock has not run down, and when this manager does not
// handle the type. The level sets the length: scripted and mobster chases use 0, a witnessed
// police chase the level where the player stands. The clock, the flags and the player's link
// change only after the level is accepted.
bool ChaseManager::StartChase(ChaseType type, bool scripted) {
  Player* player = GetFirstPlayer();
  TrafficManager* chasers = m_pTrafficManager.Get();
  if (player == nullptr || (player->m_PlayerFlags[0] & kPlayerFlagNoChase) != 0 || player->GetChaseManager() != nullptr ||
      chasers == nullptr || m_ChaseTime != 0.0f)
    return false;
  // Copied afresh at each start, because the route walk and the spawn search work from these
  // members and not from the traffic manager.
  m_minSpawnDist = chasers->m_MinSpawnDistance;
  m_maxSpawnDist = chasers->m_MaxSpawnDistance;
  m_maxVisibleSpawnDist = chasers->m_MinOnscreenSpawnDistance;
  int level = -1;
  if (type == CHASETYPE_POLICE && (m_Flags & kFlagPoliceManager) != 0) {
    level = scripted ? 0 : OppositionLevelAt(player->GetPosition());
  } else if (type == CHASETYPE_MOBSTER && (m_Flags & kFlagMobsterManager) != 0) {
    TrafficManager* occupants = m_pOccupantTrafficManager.Get();
    if (occupants == nullptr) return false;
    level = 0;
    // An override in the mobster range wins. Otherwise the primary family of the player's
    // neighbourhood is taken, and a family at war replaces it if one is returned.
    if (IsMobsterFamily(m_MobsterOccupantFamilyOverride)) {
      occupants->UpdateMobsterList(static_cast<FamilyType>(m_MobsterOccupantFamilyOverride));
    } else {
      FamilyType family = static_cast<FamilyType>(0);
      if (const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr())
        family = hoods->FindNeighborhoodPrimaryFamily(hoods->FindNeighborhood(player->GetPosition()));
      if (const FamilyManager* families = FamilyManager::GetSingletonPtr()) {
        const FamilyType atWar = families->GetRandomMobWarFamily();
        if (IsMobsterFamily(atWar)) family = atWar;
      }
      occupants->UpdateMobsterList(family);
      // The chosen family is kept as the override, so the roadblock test and
      // GetMobsterOccupantFamily see it even when no configuration named one. Ending the chase
      // sets it back to 0.
      m_MobsterOccupantFamilyOverride = family;
    }
  }
  // Level -1 remains when the type did not match the manager's kind; levels 0 to 4 are accepted.
  if (level < 0 || level > 4) return false;
  SetChaseTime(ChaseLength(level));
  chasers->m_Flags &= ~TrafficManager::kFlagSpawningDisabled;
  m_Flags |= type == CHASETYPE_POLICE ? kFlagPoliceChase : kFlagMobsterChase;
  m_Flags = scripted ? (m_Flags | kFlagScripted) : (m_Flags & ~kFlagScripted);
  // Set here so that the next UpdateChase builds the routes at once and does not wait for a render
  // frame divisible by five.
  m_Flags |= kFlagUpdateRoad;
  player->m_PlayerFlags[0] |= kPlayerFlagInChase;
  player->SetChaseManager(this);
  ChaseReport().Print("ChaseManager %08X: %s %s chase at level %d, %.1f s\n", GetInstanceId().m_data[3],
                      scripted ? "scripted" : "witnessed", type == CHASETYPE_POLICE ? "police" : "mobster",
                      level, static_cast<double>(m_ChaseTime));
  // Sent last, when the clock, the flags and the player's link are in place for a handler to read.
  SendIfRegistered(iMsgChaseStarted);
  return true;
}

// Closes or updates an open chase, then runs the timers. Because the timers come last, a clock
// that runs out in this tick is noticed by the completion test on the next one. A disabled manager
// does nothing, its timers included.
void ChaseManager::Simulate(std::uint32_t, float dt) {
  if ((m_Flags & kFlagDisabled) != 0) return;
  if ((m_Flags & (kFlagPoliceChase | kFlagMobsterChase)) != 0) {
    Player* player = GetFirstPlayer();
    if (IsChaseComplete()) {
      ChaseReport().Print("ChaseManager %08X: the chase is over\n", GetInstanceId().m_data[3]);
      // Both messages go out before the player's link is cleared, so a handler that asks for a new
      // chase while that link stands is refused by StartChase.
      SendIfRegistered(m_ChaseCompleteEvent);
      SendIfRegistered(iMsgSetChaseComplete);
      m_Flags &= ~(kFlagPoliceChase | kFlagMobsterChase);
      if (player != nullptr) {
        player->m_PlayerFlags[0] &= ~kPlayerFlagInChase;
        if (player->GetChaseManager() == this) player->SetChaseManager(nullptr);
      }
    } else {
      // Heat can restart the clock only in an unscripted chase; a scripted one keeps the length it
      // started with.
      if ((m_Flags & kFlagPoliceManager) != 0 && (m_Flags & kFlagScripted) == 0) MonitorHeat();
      UpdateChase();
      // Time is up and the player is on foot, but chasers are still driving. The message goes out
      // once, until a new time re-arms it; the despawn is asked for again on render frames
      // divisible by 15.
      if (m_ChaseTime <= 0.0f && player != nullptr && !player->IsInVehicle()) {
        if ((m_Flags & kFlagExpiredOnFootSent) == 0) {
          SendIfRegistered(iMsgChaseTimerExpiredWhilePlayerOnFoot);
          m_Flags |= kFlagExpiredOnFootSent;
        }
        if (PXD::MainLoop::Render::GetFrameCount() % 15 == 0) AttemptChaserDespawn(true, true);
      }
    }
  }
  ProcessTimers(dt, PXD::MainLoop::Render::GetFrameCount());
}

// The routes are rebuilt before the roadblock step because that step searches them. The roadblock
// distance test below runs on every call, whether or not the routes were refreshed.
void ChaseManager::UpdateChase() {
  if ((m_Flags & kFlagUpdateRoad) != 0) {
    UpdateChaseGraphInfo();
    UpdateChaseRoadblocks();
  }
  // Near the active roadblock the chasers are not teleported.
  const RoadblockManager* roadblocks = RoadblockManager::GetSingletonPtr();
  const Roadblock* active = roadblocks != nullptr ? roadblocks->m_pActiveRoadblock.Get() : nullptr;
  const Player* player = GetFirstPlayer();
  if (active == nullptr || player == nullptr) return;
  const ZwV3d p = player->GetPosition();
  const float dx = p.x - active->m_position.x, dy = p.y - active->m_position.y, dz = p.z - active->m_position.z;
  // Both sides of the distance test are squared. The delay is only raised here: one that is
  // already longer is left to run.
  if (dx * dx + dy * dy + dz * dz < m_roadblockDistSqaredToSuppressTeleports &&
      m_TeleportTime < m_roadblockTeleportSuppressionTime)
    m_TeleportTime = m_roadblockTeleportSuppressionTime;
}

// Police use roadblocks only where the opposition level is 4 or more, read at the player's present
// position, so the answer can change during a chase. Mobsters use them only while their family is
// in a mob war. The suppress flag overrules both.
bool ChaseManager::DoesChaseGenerateRoadblocks() const {
  if ((m_chaseConfigFlags & CHASECONFIG_FLAG_SUPPRESS_ROADBLOCKS) != 0) return false;
  if ((m_Flags & kFlagPoliceChase) != 0) {
    const Player* player = GetFirstPlayer();
    return player != nullptr && OppositionLevelAt(player->GetPosition()) >= 4;
  }
  if ((m_Flags & kFlagMobsterChase) != 0) {
    const FamilyManager* families = FamilyManager::GetSingletonPtr();
    return IsMobsterFamily(m_MobsterOccupantFamilyOverride) && families != nullptr &&
           families->IsInMobWar(static_cast<FamilyType>(m_MobsterOccupantFamilyOverride));
  }
  return false;
}

// While a roadblock is active no other is searched for. Otherwise the search is repeated at each
// route refresh until a position is found and a roadblock becomes active.
void ChaseManager::UpdateChaseRoadblocks() {
  RoadblockManager* roadblocks = RoadblockManager::GetSingletonPtr();
  if (roadblocks == nullptr || !DoesChaseGenerateRoadblocks() || roadblocks->m_pActiveRoadblock.Get() != nullptr) return;
  roadblocks->m_roadblockFamily = (m_Flags & kFlagMobsterChase) != 0 && IsMobsterFamily(m_MobsterOccupantFamilyOverride)
                                      ? static_cast<FamilyType>(m_MobsterOccupantFamilyOverride)
                                      : FAMILY_TYPE_LAW;
  ZwV3d pos{0.0f, 0.0f, 0.0f};
  ZwV3d heading{0.0f, 0.0f, 1.0f};
  bool frontal = false;
  if (FindValidChaseSpawnPosition(pos, heading, frontal, kSpawnRoadblock)) roadblocks->AttemptToActivateRoadblock(pos, heading);
}

bool ChaseManager::RearViewCamera() {
  const Player* player = GetFirstPlayer();
  return player != nullptr && (player->m_PlayerFlags[0] & kRearViewFlag) != 0;
}

// A rise in the raw crime watch level since the last call restarts the clock at the length for the
// current level and lets the chasers teleport. Going from 10 to 12 restarts it; staying at 12 does
// not. The stored level follows drops too, so 12, 8, 9 restarts it at the 9.
void ChaseManager::MonitorHeat() {
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  const Player* player = GetFirstPlayer();
  if (hoods == nullptr || player == nullptr) return;
  const NeighborhoodType hood = hoods->FindNeighborhood(player->GetPosition());
  const float cw = hoods->GetRawCrimeWatchLevel(hood);
  if ((m_Flags & kFlagPoliceChase) != 0 && cw > m_PrevCWPoints) {
    SetChaseTime(ChaseLength(hoods->GetCrimeWatchOppositionLevel(hood)));
    EnableTeleports(true);
  }
  m_PrevCWPoints = cw;
}

// Puts back the counts recorded by PostSpawnInitialize, undoing a configuration's chaser count.
// All three maximums get the one recorded value, that of m_MaxActive.
void ChaseManager::RestoreChaserCounts() {
  TrafficManager* chasers = m_pTrafficManager.Get();
  if (chasers == nullptr) return;
  chasers->m_MaxActive = chasers->m_MaxActiveAtNight = chasers->m_MaxActiveWhileRaining = m_origMaxEntities;
  chasers->m_MinActive = m_origMinEntities;
}

// Ends the chase in one call without waiting for the chasers to park. Without a traffic manager it
// stops after the clock, the overrides and the roadblock. With one, the two complete messages are
// sent even when no chase was running, so a listener must not take them as proof that one was.
void ChaseManager::ForceEndChase(bool offCameraOnly, bool includeSelfManaged) {
  SetChaseTime(0.0f);
  m_MobsterOccupantFamilyOverride = 0;
  m_ChaseTimeIncrementOverride = 0.0f;
  m_chaseConfigFlags = 0;
  EnableTeleports(false);
  // The roadblock takes the opposite value: an end limited to off-camera chasers passes false
  // here.
  if (RoadblockManager* roadblocks = RoadblockManager::GetSingletonPtr()) roadblocks->DeactivateRoadblock(!offCameraOnly);
  TrafficManager* chasers = m_pTrafficManager.Get();
  if (chasers == nullptr) return;
  if ((m_Flags & (kFlagPoliceChase | kFlagMobsterChase)) != 0)
    ChaseReport().Print("ChaseManager %08X: the chase is ended at once\n", GetInstanceId().m_data[3]);
  chasers->m_Flags |= TrafficManager::kFlagSpawningDisabled;
  AttemptChaserDespawn(offCameraOnly, includeSelfManaged);
  SendIfRegistered(m_ChaseCompleteEvent);
  SendIfRegistered(iMsgSetChaseComplete);
  RestoreChaserCounts();
  m_Flags &= ~(kFlagScripted | kFlagUpdateRoad | kFlagPoliceChase | kFlagMobsterChase | kFlagLongChaseSent);
  m_ChaseTimeIncrement = m_origChaseTimeIncrement;
  if (Player* player = GetFirstPlayer()) {
    player->m_PlayerFlags[0] &= ~kPlayerFlagInChase;
    if (player->GetChaseManager() == this) player->SetChaseManager(nullptr);
  }
  m_SpawnFrequency = -1.0f;
}

// Sets or clears the teleport flag on the brains of the cars now in the spawned list; a car
// spawned later is not touched. Entities that are not whitebox cars, and cars without a brain, are
// skipped.
void ChaseManager::EnableTeleports(bool on) {
  TrafficManager* chasers = m_pTrafficManager.Get();
  if (chasers == nullptr) return;
  for (int i = 0; i < chasers->m_NumActive && i < TrafficManager::kMaxSpawned; ++i) {
    const SafePtr<Framework::Entity>& listed = chasers->m_SpawnedList[i];
    Framework::Entity* entity = listed.Get();
    auto* car = entity != nullptr ? Framework::_QueryInterface<Vehicles::WhiteboxCar>(entity, Vehicles::WhiteboxCar::kClassId)
                                  : nullptr;
    auto* brain = car != nullptr ? static_cast<VehicleBrain*>(car->GetAttachedBrain()) : nullptr;
    if (brain != nullptr) brain->SetFlag(VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED, on);
  }
}

// The occupants belong to a second traffic manager, so despawning through the first alone would
// not reach them. Either one may be missing.
void ChaseManager::AttemptChaserDespawn(bool offCameraOnly, bool includeSelfManaged) {
  if (TrafficManager* chasers = m_pTrafficManager.Get()) chasers->DespawnAll(offCameraOnly, includeSelfManaged);
  if (TrafficManager* occupants = m_pOccupantTrafficManager.Get()) occupants->DespawnAll(offCameraOnly, includeSelfManaged);
}

// Takes the highest speed among the chaser cars and the player, so the result is never below the
// player's own speed.
float ChaseManager::GetChaseVelocity() const {
  float best = 0.0f;
  if (const TrafficManager* chasers = m_pTrafficManager.Get()) {
    for (int i = 0; i < chasers->m_NumActive && i < TrafficManager::kMaxSpawned; ++i) {
      const SafePtr<Framework::Entity>& listed = chasers->m_SpawnedList[i];
      Framework::Entity* entity = listed.Get();
      const auto* car = entity != nullptr
                            ? Framework::_QueryInterface<Vehicles::WhiteboxCar>(entity, Vehicles::WhiteboxCar::kClassId)
                            : nullptr;
      if (car != nullptr) best = std::fmax(best, car->GetSpeedGUPS());
    }
  }
  ZwV3d v;
  GetPlayerVelocityVector(&v);
  return std::fmax(best, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}

std::int32_t ChaseManager::GetMobsterOccupantFamily() const {
  return IsMobsterFamily(m_MobsterOccupantFamilyOverride) ? m_MobsterOccupantFamilyOverride : 0;
}

// Finds the road segment the player is on, rebuilds the routes from it and tells the AI cars when
// it has changed. The old graph and nodes are saved first because Reset and the search work on the
// same visitor; they are only compared, never followed.
void ChaseManager::UpdateChaseGraphInfo() {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  const ZwV3d pos = player->GetPosition();
  const ZwMatrix* m = player->GetMatrix();
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const Graph* prevGraph = m_pGraph.Get();
  const Graph::Node* prevNext = m_ChaseNodeVisitor.m_pNextNode;
  const Graph::Node* prevPrev = m_ChaseNodeVisitor.m_pPrevNode;
  m_ChaseNodeVisitor.Reset(pos, at, true);
  Graph::VisitNearestNodesForAllGraphs(pos, m_ChaseNodeVisitor, ChaseNodeVisitor::kMaxSearchDistanceSq);
  UpdateChaseRoutes(pos);
  if (m_pGraph.Get() == nullptr || m_ChaseNodeVisitor.m_pNextNode == nullptr) return;
  // The same graph and the same two nodes mean nothing to report. Nodes that have swapped places
  // do count as a change.
  if (m_pGraph.Get() == prevGraph && m_ChaseNodeVisitor.m_pNextNode == prevNext &&
      m_ChaseNodeVisitor.m_pPrevNode == prevPrev)
    return;
  if (TrafficManager* chasers = m_pTrafficManager.Get()) {
    for (int i = 0; i < chasers->m_NumActive && i < TrafficManager::kMaxSpawned; ++i) {
      auto* car = Framework::_QueryInterface<Vehicles::AICarBehavior>(chasers->m_SpawnedList[i].Get(),
                                                                      Vehicles::AICarBehavior::kClassId);
      if (car != nullptr) car->PlayerGraphSegmentChanged();
    }
  }
}

// Searches with a visitor of its own, so the chase's cached segment and routes are not disturbed.
// Returns null without a player or when the search finds no graph.
ChaseManager::Graph* ChaseManager::GetOccupantGraph() const {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return nullptr;
  const ZwV3d pos = player->GetPosition();
  const ZwMatrix* m = player->GetMatrix();
  ChaseNodeVisitor visitor;
  visitor.Reset(pos, m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f}, false);
  Graph::VisitNearestNodesForAllGraphs(pos, visitor, ChaseNodeVisitor::kMaxSearchDistanceSq);
  return visitor.m_pGraph.Get();
}

// Rebuilds both routes from the segment under the player. They begin with the same two nodes in
// opposite order: next, prev makes the back route run on behind the player, and prev, next makes
// the front route run ahead.
void ChaseManager::UpdateChaseRoutes(const ZwV3d& pos) {
  m_pGraph = m_ChaseNodeVisitor.m_pGraph.Get();
  const Graph* graph = m_pGraph.Get();
  if (graph == nullptr) return;
  Graph::Property property;
  float seek = 0.0f;
  // A graph can carry its own seek distance. One that is missing, unreadable, zero or negative
  // gives 225, the square of 15.
  if (graph->GetPropertyByInstanceIndex(graph->GetHeader().m_iPropertyInstance.get(), kSeekDistanceProperty, property) &&
      property.GetReal(seek) && seek > 0.0f)
    m_SeekDistanceSquared = seek * seek;
  else
    m_SeekDistanceSquared = 225.0f;
  const Graph::Node* next = m_ChaseNodeVisitor.m_pNextNode;
  const Graph::Node* prev = m_ChaseNodeVisitor.m_pPrevNode;
  if (next == nullptr || prev == nullptr) return;
  ResetCachedNodeInfo();
  const auto dist = [&pos](const ZwV3d& p) {
    const float dx = p.x - pos.x, dy = p.y - pos.y, dz = p.z - pos.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  m_backNodeList[0] = next;
  m_backNodeList[1] = prev;
  // The player is between the first two nodes, so this first distance is measured from the player
  // and not over the whole segment.
  m_backNodeDistances[1] = dist(prev->GetPos());
  m_backNodeListSize = 2;
  WalkConnectionsAndFillList(m_backNodeListSize, m_backNodeList, nullptr, m_backNodeDistances, prev, m_maxSpawnDist);
  m_frontNodeList[0] = prev;
  m_frontNodeList[1] = next;
  m_frontNodeDistances[1] = dist(next->GetPos());
  m_frontNodeListSize = 2;
  // The front route also serves the roadblock search, so when roadblocks are possible their
  // largest distance replaces the chasers' one. kMinFrontRouteLimit is the least that is asked
  // for.
  float limit = m_maxSpawnDist;
  if (const RoadblockManager* roadblocks = RoadblockManager::GetSingletonPtr();
      roadblocks != nullptr && DoesChaseGenerateRoadblocks())
    limit = roadblocks->m_maxSpawnDistance;
  WalkConnectionsAndFillList(m_frontNodeListSize, m_frontNodeList, m_frontSideStreetNodeList, m_frontNodeDistances,
                             next, std::fmax(limit, kMinFrontRouteLimit));
}

bool ChaseManager::CheckForCollisions(const ZwV3d& p) {
  TrafficManager* chasers = m_pTrafficManager.Get();
  if (chasers == nullptr) return false;
  return chasers->CheckForNearbyChildren(p) || chasers->CheckSpawnCollisions(p);
}

// A spawn is reported frontal (a blocker standing across the road) only on
// a side street, never for a roadblock.
bool ChaseManager::FindValidChaseSpawnPosition(ZwV3d& pos, ZwV3d& heading, bool& frontal, unsigned mode) {
  // The search picks a route (back, front, or the side streets off the front), finds where the
  // near distance falls on it and steps outward until a point passes the camera and collision
  // tests. pos and heading are written only on success, while frontal is reset at once.
  frontal = false;
  const Graph* graph = m_pGraph.Get();
  if (graph == nullptr || graph->GetNodeCount() == 0) return false;
  // This bit does not hold back roadblocks, because their branch below is tested before it.
  if ((m_chaseConfigFlags & kSuppressFrontChasers) != 0) mode |= kSpawnBehindOnly;
  const bool roadblock = (mode & kSpawnRoadblock) != 0;
  const Player* player = GetFirstPlayer();
  const bool inVehicle = player != nullptr && player->IsInVehicle();
  float nearDist = inVehicle ? m_minSpawnDist : m_maxVisibleSpawnDist;
  float farDist = m_maxSpawnDist;
  float visible = m_maxVisibleSpawnDist;
  float frontMin = 0.0f;
  bool ahead = false;
  bool sideStreets = false;
  if (roadblock) {
    // Ahead on the road itself, at the roadblock manager's distances.
    const RoadblockManager* roadblocks = RoadblockManager::GetSingletonPtr();
    if (!inVehicle || roadblocks == nullptr) return false;
    ahead = true;
    nearDist = roadblocks->m_minSpawnDistance;
    farDist = roadblocks->m_maxSpawnDistance;
  } else if ((mode & kSpawnBehindOnly) == 0) {
    const float chance = (mode & kSpawnTeleport) != 0 ? m_ChaseManeuverTuning.m_frontalSpawnChanceIfTeleport
                                                       : m_ChaseManeuverTuning.m_frontalSpawnChanceIfRealSpawn;
    // A real spawn and a teleport have separate chances of going ahead. With the rear view
    // showing, the road behind is in sight, so the search goes ahead whatever the draw gave.
    ahead = RandFloat() < chance;
    if (RearViewCamera()) ahead = true;
    sideStreets = ahead;
  }
  const ChaseManeuverTuning& t = m_ChaseManeuverTuning;
  if (sideStreets) {
    visible = t.m_frontalSpawnVisibleDistance;
    farDist = t.m_frontalSpawnMaxDistance;
    nearDist = t.m_frontalSpawnMinDistanceBase;
    if (t.m_frontalSpawnMinDistanceRandomVariation > 0.0f) nearDist += t.m_frontalSpawnMinDistanceRandomVariation * RandFloat();
    if (inVehicle && player->GetVehicle() != nullptr)
      nearDist += t.m_frontalSpawnMinDistancePerSpeed * player->GetVehicle()->GetSpeedGUPS();
    // Speed and random variation can push the near distance up to the far one, so a span is kept
    // between them. With a far distance of 200, a range override of 50 and a near distance of 180,
    // the search starts at 150.
    nearDist = std::fmin(nearDist, farDist - t.m_frontalSpawnRangeOverride);
    frontMin = nearDist * t.m_frontalSpawnMinDistanceForwardRatio;
  }
  const std::uint32_t size = ahead ? m_frontNodeListSize : m_backNodeListSize;
  const Graph::Node* const* nodes = ahead ? m_frontNodeList : m_backNodeList;
  const float* distances = ahead ? m_frontNodeDistances : m_backNodeDistances;
  const ZwV3d closest = m_ChaseNodeVisitor.m_closestPosOnConn;
  // Index 0 stands for the closest point on the road, because the node listed there lies on the
  // player's other side.
  const auto posOf = [&](std::uint32_t i) { return i == 0 ? closest : nodes[i]->GetPos(); };
  const auto sub = [](const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; };
  const auto len = [](const ZwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };

  bool found = false;
  if (size >= 2) {
    // The start: a segment and how far along it.
    std::uint32_t startSeg = 0;
    float startAlong = 0.0f;
    bool started = nearDist <= 0.0f;
    float before = 0.0f;
    // Finds the segment in which the near distance falls. With segments of 40 and 60 and a near
    // distance of 70, the second covers 40 to 100, so startSeg is 1 and startAlong 30. frontMin
    // can differ from zero only for side streets, which ignore startAlong, so the later start it
    // causes needs no offset.
    for (std::uint32_t k = 1; k < size && !started; ++k) {
      const float withIt = before + distances[k];
      if (distances[k] > 0.0f && before >= frontMin && withIt >= nearDist) {
        startSeg = k - 1;
        startAlong = nearDist - before;
        started = true;
      }
      before = withIt;
    }
    if (started) {
      float sum = 0.0f;
      // sum is the road length up to the first segment searched. The loop adds the segments it
      // passes and stops once farDist is reached.
      for (std::uint32_t k = 1; k <= startSeg; ++k) sum += distances[k];
      for (std::uint32_t i = startSeg; i < size && sum < farDist && !found; ++i) {
        const bool side = sideStreets;
        ZwV3d from = posOf(i);
        ZwV3d to;
        if (roadblock && i + 1 < size) {
          // The connection may be found from either end, so both are tried. A forbidden segment
          // still adds its length; otherwise the search would run past the far distance.
          const Graph::Connection* c = graph->GetNodeConnectionFromDestination(*nodes[i], *nodes[i + 1]);
          if (c == nullptr) c = graph->GetNodeConnectionFromDestination(*nodes[i + 1], *nodes[i]);
          if (c != nullptr && IsRoadblockForbidden(*graph, *c)) {
            sum += distances[i + 1];
            continue;
          }
        }
        if (side) {
          const Graph::Node* street = m_frontSideStreetNodeList[i];
          if (street == nullptr) {
            if (i + 1 < size) sum += distances[i + 1];
            continue;
          }
          from = nodes[i]->GetPos();
          to = street->GetPos();
        } else {
          if (i + 1 >= size) break;
          to = nodes[i + 1]->GetPos();
        }
        const ZwV3d seg = sub(to, from);
        const float segLen = len(seg);
        // Only the first road segment starts part of the way along; later ones, and side streets,
        // start at their beginning.
        const float along0 = (i == startSeg && !side) ? startAlong : 0.0f;
        if (segLen > 0.0f) {
          const ZwV3d d{seg.x / segLen, seg.y / segLen, seg.z / segLen};
          for (float a = along0; a <= segLen && !found; a += kSpawnStep) {
            const ZwV3d p{from.x + d.x * a, from.y + d.y * a, from.z + d.z * a};
            const float camDist = GetDistanceFromCamera(p);
            // A point in view is still acceptable when it lies farther from the camera than the
            // visible distance.
            if (!(OffCamera(p, false, false) || camDist > visible)) continue;
            // Points nearer to the junction than kSideStreetClearance are left out, so a blocker
            // does not stand in the crossing itself.
            if (side && a < kSideStreetClearance) continue;
            if (CheckForCollisions(p)) continue;
            pos = p;
            if (side) {
              // A quarter turn in the ground plane puts the car across the side street: a street
              // running along (1, 0, 0) gives (0, 0, 1).
              heading = ZwV3d{-d.z, 0.0f, d.x};
              frontal = true;
            } else {
              // The search runs away from the player, so the reversed direction faces back along
              // the route, for a chaser behind and for a roadblock ahead alike.
              heading = ZwV3d{-d.x, -d.y, -d.z};
            }
            found = true;
          }
        }
        if (i + 1 < size) sum += distances[i + 1];
      }
    }
  }
  // A real spawn that found no place on a side street tries once more behind the player. Adding
  // kSpawnBehindOnly keeps that second search from coming here again. A teleport does not retry.
  if (!found && sideStreets && (mode & (kSpawnTeleport | kSpawnBehindOnly)) == 0)
    return FindValidChaseSpawnPosition(pos, heading, frontal, mode | kSpawnBehindOnly);
  return found;
}

}  // namespace TULM::Modules

namespace TULM::Modules {

ChaseManager::ChaseManager(const PXD::CAttributePacket& packet) : Base(packet) { Construct(); }

ChaseManager::ChaseManager() : Base(nullptr, 0) { Construct(); }

void ChaseManager::Construct() {
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->AddBase(QuillmoorBaseServices::kChaseManagers, *this);
  // The level at creation is recorded so that heat already present does not count as a rise on the
  // first MonitorHeat call.
  if (const Player* player = GetFirstPlayer()) {
    if (const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr())
      m_PrevCWPoints = hoods->GetRawCrimeWatchLevel(hoods->FindNeighborhood(player->GetPosition()));
  }
  // Each registration here is given back once in the destructor, so a message added to this list
  // needs an entry there too.
  PXD::CEventHandler::RegisterMsg(iMsgSetChaseEnable, "iMsgSetChaseEnable");
  PXD::CEventHandler::RegisterMsg(iMsgSetChaseDisable, "iMsgSetChaseDisable");
  PXD::CEventHandler::RegisterMsg(iMsgChaseStarted, "iMsgChaseStarted");
  PXD::CEventHandler::RegisterMsg(iMsgLongChaseStarted, "iMsgLongChaseStarted");
  PXD::CEventHandler::RegisterMsg(iMsgChaseTimerExpiredWhilePlayerOnFoot, "iMsgChaseTimerExpiredWhilePlayerOnFoot");
  PXD::CEventHandler::RegisterMsg(iMsgSetChaseComplete, "iMsgSetChaseComplete");
  PXD::CEventHandler::RegisterMsg(iMsgChaseConfig, "iMsgChaseConfig");
  FM::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
  FM::RelinkMsg(*this, m_crimeWitnessedByPolice, "iMsgCrimeWitnessedEventSentByPolice");
  FM::RelinkMsg(*this, m_witnessedByMob, "iMsgWitnessedEventSentByMob");
  FM::RelinkMsg(*this, m_playerReset, "iMsgPlayerReset");
  FM::RelinkMsg(*this, m_enteredSafehouse, "iMsgPlayerHasEnteredSafehouse");
  // iMsgChaseConfig is held twice: registered above through the global id, and linked here through
  // the member that HandleEvents compares.
  FM::RelinkMsg(*this, m_chaseConfigLink, "iMsgChaseConfig");
}

ChaseManager::~ChaseManager() {
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(QuillmoorBaseServices::kChaseManagers, *this);
  // A player still pointing here would reach a freed manager.
  if (Player* player = GetFirstPlayer(); player != nullptr && player->GetChaseManager() == this) {
    player->SetChaseManager(nullptr);
    player->m_PlayerFlags[0] &= ~kPlayerFlagInChase;
  }
  // Linked ids and plain registrations are given back by different calls; m_ChaseCompleteEvent
  // belongs to the second kind.
  for (PXD::CEventId* id : {&m_postSpawn, &m_crimeWitnessedByPolice, &m_witnessedByMob, &m_playerReset,
                            &m_enteredSafehouse, &m_chaseConfigLink, &m_ChaseEnableEvent, &m_ChaseDisableEvent})
    FM::ReleaseLinkedId(*this, *id);
  FM::ReleaseRegisteredId(m_ChaseCompleteEvent);
  for (PXD::CEventId* id : {&iMsgSetChaseEnable, &iMsgSetChaseDisable, &iMsgChaseStarted, &iMsgLongChaseStarted,
                            &iMsgChaseTimerExpiredWhilePlayerOnFoot, &iMsgSetChaseComplete, &iMsgChaseConfig})
    PXD::CEventHandler::UnRegisterMsg(*id);
}

bool ChaseManager::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

// The entry point is static and receives a plain Base, so the class id is checked first and an
// object of another class is ignored.
void ChaseManager::ChaseManagerTick(Framework::Base& object) {
  if (auto* manager = Framework::_QueryInterface<ChaseManager>(&object, kClassId))
    manager->Simulate(Time::g_simTimeElapsedMSec, Time::g_simFrameTimeInSec);
}

// Drops its own link first, so a later post-spawn message does not run it again and record counts
// that a configuration has changed. The chasers' manager has to be found before the occupants'
// one, whose id is one of its fields.
void ChaseManager::PostSpawnInitialize() {
  FM::ReleaseLinkedId(*this, m_postSpawn);
  m_origChaseTimeIncrement = m_ChaseTimeIncrement;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const auto find = [sim](const Common::guid128_t& id) -> TrafficManager* {
    if (sim == nullptr || id.IsClear()) return nullptr;
    return Framework::_QueryInterface<TrafficManager>(sim->FindBase(id), TrafficManager::kClassId);
  };
  m_pTrafficManager = find(m_TrafficManagerGUID);
  TrafficManager* chasers = m_pTrafficManager.Get();
  if (chasers == nullptr) return;
  m_origMinEntities = chasers->m_MinActive;
  m_origMaxEntities = chasers->m_MaxActive;
  m_pOccupantTrafficManager = find(chasers->m_OverrideOccupantTrafficManagerGUID);
}

// At most one branch runs for a message, in the order written, and the base class sees the message
// in every case.
void ChaseManager::HandleEvents(PXD::CMsg& msg) {
  const auto is = [&msg](const PXD::CEventId& id) { return !id.IsNull() && msg.IsMsg(id); };
  if (is(m_postSpawn)) {
    PostSpawnInitialize();
  } else if (is(m_ChaseEnableEvent)) {
    m_Flags &= ~kFlagDisabled;
  } else if (is(m_ChaseDisableEvent)) {
    // The chase is ended before the flag is set, because Simulate returns at once for a disabled
    // manager and would leave the chase open.
    ForceEndChase(true, true);
    m_Flags |= kFlagDisabled;
  } else if (is(m_crimeWitnessedByPolice)) {
    StartChase(CHASETYPE_POLICE, false);
  } else if (is(m_witnessedByMob)) {
    StartChase(CHASETYPE_MOBSTER, false);
  } else if (is(m_playerReset) || is(m_enteredSafehouse)) {
    ForceEndChase(false, true);
  } else if (is(m_chaseConfigLink) && msg.pData != nullptr) {
    const auto& d = *static_cast<const ChaseConfigMsgData*>(msg.pData);
    // The message reaches managers of both kinds, so each acts only on configurations of its own
    // type.
    const bool ours = (d.m_type == CHASETYPE_POLICE && (m_Flags & kFlagPoliceManager) != 0) ||
                      (d.m_type == CHASETYPE_MOBSTER && (m_Flags & kFlagMobsterManager) != 0);
    if (ours && d.m_action == CHASEACTION_START) {
      if (const Player* player = GetFirstPlayer(); player != nullptr && player->GetChaseManager() != nullptr)
        ForceEndChase(false, true);
      // The overrides have to be set between the two calls: ForceEndChase clears them, and
      // StartChase reads the timer and the family.
      m_ChaseTimeIncrementOverride = d.m_overrideTimer;
      if (TrafficManager* chasers = m_pTrafficManager.Get(); chasers != nullptr && d.m_overrideNumEntities >= 0) {
        // The spawned list holds kMaxSpawned entities: a larger count is held there.
        const std::int32_t n =
            d.m_overrideNumEntities > TrafficManager::kMaxSpawned ? TrafficManager::kMaxSpawned : d.m_overrideNumEntities;
        if (n != d.m_overrideNumEntities)
          Framework::SimManager::ReportChannel().Print("ChaseManager %08X: a chaser count of %d is held at %d\n",
                                                       GetInstanceId().m_data[3], d.m_overrideNumEntities, n);
        // Minimum and maximums are set alike, so a count of 3 asks for three chasers at all times.
        // The default of -1 leaves the normal numbers, while 0 is a real count.
        chasers->m_MaxActive = chasers->m_MaxActiveAtNight = chasers->m_MaxActiveWhileRaining = chasers->m_MinActive = n;
      }
      m_MobsterOccupantFamilyOverride = d.m_overrideMobsterOccupantFamily;
      m_SpawnFrequency = d.m_SpawnFrequency;
      m_chaseConfigFlags = d.m_chaseConfigFlags;
      StartChase(d.m_type, true);
    } else if (ours) {
      // Any action other than start ends the chase; only CHASEACTION_END_PERFORM_OFF_CAMERA_CHECK
      // passes true for the off-camera limit.
      ForceEndChase(d.m_action == CHASEACTION_END_PERFORM_OFF_CAMERA_CHECK, true);
    }
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
