/*
 * Gives an innocent NPC its state machine, filters what it sees, answers whether it is hostile and
 * turns decided actions into queued states. The knowledge record is attached before the machines
 * are built and detached after they are cleared. Fight requests come in through
 * HandleActionRequestEvent, which passes them to HandleAction, and that fills the innocent
 * machine's queue. Where the innocent table is not available the base NPC's machine can stand in,
 * so methods that need the innocent machine check for null and back out.
 */
#include "modules/npc/pedestrian.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/animate_state_machine.h"
#include "framework/toolkits/group_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc_action_request.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/innocent_state_machine.h"
#include "modules/player/player.h"
#include "navigation/graph_manager.h"

namespace TULM::Modules {

namespace {

using namespace NPCDecisionMaking;
using S = NPCStateMachine;

// Bit of m_flags the pedestrian clears at construction.
constexpr std::uint32_t kFlagClearedForPedestrians = 0x1000;
// Bits of m_scriptedSequenceTargetFlags that keep the blocker on outdoors.
constexpr std::uint32_t kSequenceBlockerBits = 0x1 | 0x8;

// Registers the id on first use and hands back the same one afterwards, so events are compared by
// id without registering the name again.
PXD::CEventId& PostSpawnMessage() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

// A missing graph manager also counts as no graph, which makes the pedestrian idle where it would
// have walked.
bool GraphExists(const Common::guid128_t& id) {
  const auto* graphs = Framework::Navigation::GraphManager::GetSingletonPtr();
  return graphs != nullptr && graphs->FindGraphByID(id) != nullptr;
}

bool Burns(Framework::Entity* e) {
  const Sentient* s = AsSentient(e);
  return s != nullptr && (!s->m_burnVFXHandle.IsEmpty() || !s->m_FireLiteVFXHandle.IsEmpty());
}

}  // namespace

Pedestrian::Pedestrian(const PXD::CAttributePacket& packet) : NPC(packet, 0x8000) {
  m_pedestrianKnowledge.m_pNPC = this;
  // Points at a member of this object, so there is nothing to free. It is set before
  // InitStateMachine so that machines find the record from the start.
  m_pKnowledge = &m_pedestrianKnowledge;
  m_flags &= ~kFlagClearedForPedestrians;
  // In a constructor this call cannot reach an override in a class derived from Pedestrian. For
  // the same reason the NPC constructor could not have reached this version.
  InitStateMachine();
}

Pedestrian::~Pedestrian() {
  UnLinkTick();
  // The machines read the knowledge and the whole NPC as they end.
  if (m_smTree.GetRoot() != nullptr) m_smTree.Clear();
  // The member is destroyed right after this body and the NPC base only later, so the base must
  // not keep a pointer to it.
  m_pKnowledge = nullptr;
}

PXD::CAttributeHandler* Pedestrian::MakeNew(const PXD::CAttributePacket& packet) { return new Pedestrian(packet); }

void Pedestrian::HandleAttributes(const PXD::CAttributePacket& packet) {
  NPC::HandleAttributes(packet);
  // Zero counts as unset, so a packet that gives zero also ends up with the default. The base has
  // to read the packet first.
  if (m_deathScoreEvent == 0) m_deathScoreEvent = kDefaultDeathScoreEvent;
  if (m_stunScoreEvent == 0) m_stunScoreEvent = kDefaultStunScoreEvent;
  if (m_familyType == FAMILY_TYPE_NONE) SetFamily(FAMILY_TYPE_INNOCENT);
}

bool Pedestrian::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return NPC::QueryInterface(interfaceId, out);
}

void Pedestrian::HandleEvents(PXD::CMsg& msg) {
  // The message is recognized before the base handles it, but the building reference is set only
  // once the base has finished with it.
  const bool postSpawn = msg.IsMsg(PostSpawnMessage());
  NPC::HandleEvents(msg);
  if (postSpawn) BuildingManager::SetBuildingReference(*this);
}

void Pedestrian::InitStateMachine() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  const std::uint32_t table =
      StateMachineSys::StateMachineManager::GetStateTableIDFromName(InnocentStateMachine::kTableName);
  // Without the table an existing root is kept and only an empty tree gets the base's machine, so
  // a repeated call does not rebuild the fallback.
  if (manager == nullptr || manager->GetStateTableFromID(table) == nullptr) {
    if (m_smTree.GetRoot() == nullptr) NPC::InitStateMachine();
    return;
  }
  // Any earlier root, a fallback included, has to go before the innocent one is inserted. If
  // CreateStateMachine then returns null, the tree stays empty.
  if (m_smTree.GetRoot() != nullptr) m_smTree.Clear();
  Framework::AnimateStateMachineParams params;
  params.m_classID = Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = this;
  StateMachineSys::StateMachine* root =
      manager->CreateStateMachine(InnocentStateMachine::kStateMachineID, table, &params);
  if (root != nullptr)
    m_smTree.Insert(reinterpret_cast<StateMachineSys::Context>(this), GetFrameTime(), root, nullptr, true);
}

// The static_cast checks nothing at run time: it relies on a machine found under this ID being an
// InnocentStateMachine.
InnocentStateMachine* Pedestrian::GetInnocentStateMachine(StateMachineSys::StateMachineTree* tree) {
  return tree != nullptr ? static_cast<InnocentStateMachine*>(tree->FindStateMachine(InnocentStateMachine::kStateMachineID))
                         : nullptr;
}

NPCStateMachine* Pedestrian::GetNPCStateMachine(StateMachineSys::StateMachineTree* tree) {
  return GetInnocentStateMachine(tree);
}

void Pedestrian::SetFamily(FamilyType family) {
  Sentient::SetFamily(family == FAMILY_TYPE_NONE ? FAMILY_TYPE_INNOCENT : family);
}

bool Pedestrian::InCombat() const {
  const InnocentStateMachine* machine = GetInnocentStateMachine(const_cast<StateMachineSys::StateMachineTree*>(&m_smTree));
  // This comes before the grab test, so an NPC on the fallback root is not in combat even while
  // grabbed.
  if (machine == nullptr) return false;
  const std::uint32_t state = machine->GetCurrentStateIndex();
  return state == kStateKungFu || state == kStatePreMelee || state == kStateMelee || IsInGrab();
}

float Pedestrian::IsHostile(const Framework::Entity& e) const {
  const Player* player = GetFirstPlayer();
  // The rules run in order and the first match decides. This one beats the rest, so a pedestrian
  // of this family answers 0 for the first player even right after being hurt by them.
  if (m_familyType == FAMILY_TYPE_VANTORRE && player != nullptr && &e == static_cast<const Framework::Entity*>(player))
    return 0.0f;
  // Workers, and NPCs whose handle is 0xFF, skip the group test but can still turn hostile through
  // the damage record below.
  if (m_familyType != FAMILY_TYPE_WORKER && m_familyHandle != 0xFF &&
      Framework::GroupManager::TestGroupMembership(e, static_cast<int>(m_familyHandle)))
    return 1.0f;
  // Looks only at the last damage record, so the entity stops counting once another inflictor
  // replaces it there. Bit 0x1 of the damage flags must be set as well.
  if (m_lastDamageRecord.m_inflictor.Get() == &e && (m_lastDamageRecord.m_damageFlags.mFlags & 0x1) != 0) return 1.0f;
  return 0.0f;
}

void Pedestrian::HandleEntitySighting(Framework::Entity* entity) {
  if (Sentient* s = AsSentient(entity)) {
    // Another floor or the other side of a wall: not seen.
    if (s->IsInside() != IsInside()) return;
    // A difference of exactly 2 still passes: from y = 3, a sentient at y = 5 is handled and one
    // at y = 5.5 is ignored.
    if (std::fabs(s->GetPosition().y - GetPosition().y) > kSightingMaxHeightDifference) return;
    HandleSentientSighting(s);
    return;
  }
  NPC::HandleEntitySighting(entity);
}

// The order decides: being in a vehicle rules the blocker out even indoors, and being indoors
// turns it on whatever the flags. Outdoors the mask is 0x9, so flags of 0x6 give false and 0x8
// gives true.
bool Pedestrian::ShouldActivateDynamicBlocker() const {
  if (IsInVehicle()) return false;
  if (IsInside()) return true;
  return (m_scriptedSequenceTargetFlags.mFlags & kSequenceBlockerBits) != 0;
}

void Pedestrian::HandleActionRequestEvent(NPCActionRequestData* data) {
  if (data == nullptr) return;
  const bool death = data->m_eAction == eNPCActionMessages_FIGHT_TO_DEATH;
  if (!death && data->m_eAction != eNPCActionMessages_FIGHT_TO_STUN) {
    NPC::HandleActionRequestEvent(data);
    return;
  }
  Framework::Entity* target = data->m_spTarget.Get();
  // A fight request whose target no longer exists is dropped before HandleAction, so the current
  // queue is left alone.
  if (target == nullptr) return;
  EntityOrInterestingObject eoi(target);
  // The two true arguments block new decisions and clear the queue, so the requested fight
  // replaces whatever was waiting.
  HandleAction(death ? ACTION__COMBAT_KILL : ACTION__COMBAT_STUN, eoi, data->m_fTimer, STIMULUS__UNDEFINED, true, true);
}

// Queues one or two entries: for some actions a lead-in such as a startle or a turn towards the
// target, then the main state chosen by the switch. The lead-in has to be added first to be ahead
// in the queue. The look at the stimulus source happens even when there is no innocent machine.
void Pedestrian::HandleAction(Action action, EntityOrInterestingObject& target, float timeLimit, Stimulus stimulus,
                              bool disableNewDecisions, bool clearQueue) {
  LookAtStimulusSource(timeLimit, stimulus, target);
  InnocentStateMachine* machine = GetInnocentStateMachine(&m_smTree);
  if (machine == nullptr) return;
  // Without clearQueue the new entries join those already waiting and no interrupt is raised.
  if (clearQueue) {
    machine->ClearStateQueue();
    machine->m_interrupt = S::INTERRUPT_FLAG_FORCESTATE;
  }
  const bool graph = GraphExists(m_GraphID);
  std::uint32_t state = S::STATE_IDLE;
  switch (action) {
    case ACTION__FLEE:
    case ACTION__TAKE_COVER:
      // The random number is drawn only for these two stimuli. With a chance of 0.25, a draw of
      // 0.2 startles before fleeing and 0.3 flees at once; a burning target is fled without a
      // startle.
      if ((stimulus == STIMULUS__HEAR_GUNSHOT || stimulus == STIMULUS__SEE_FLEEING) && PXD::RealRand() < kStartleChance &&
          !Burns(target.m_pentity.Get()))
        machine->AddToStateQueue(S::STATE_STARTLE, ACTION__FLEE, stimulus, -1.0f, false, false);
      state = S::STATE_FLEE;
      break;
    case ACTION__AVOID:
      // Avoiding needs a position to keep away from. Without one the pedestrian walks on, though
      // the entry still carries ACTION__AVOID.
      if (target.HasValidPosition()) {
        machine->AddToStateQueue(S::STATE_STARTLE, ACTION__AVOID, stimulus, -1.0f, false, false);
        state = S::STATE_AVOID;
      } else {
        state = S::STATE_PEDESTRIAN;
      }
      break;
    case ACTION__SURRENDER:
      machine->AddToStateQueue(S::STATE_TURN_TOWARDS_TARGET, action, target, stimulus, timeLimit, disableNewDecisions,
                               false);
      state = S::STATE_SURRENDER;
      break;
    case ACTION__PEDESTRIAN:
      state = graph ? S::STATE_PEDESTRIAN : S::STATE_IDLE;
      break;
    case ACTION__IDLE:
      if (stimulus == STIMULUS__SEE_WEAPON)
        machine->AddToStateQueue(S::STATE_STARTLE, ACTION__UNDEFINED, stimulus, -1.0f, false, false);
      state = S::STATE_IDLE;
      break;
    case ACTION__COMBAT:
    case ACTION__COMBAT_STUN:
    // All three fight actions lead to the same state; the action stored with the entry still tells
    // them apart. The caller's time limit is replaced by -1, the value the startle entries use.
    case ACTION__COMBAT_KILL: {
      Framework::Entity* entity = target.m_pentity.Get();
      if (entity != nullptr && m_pCombatBehavior.Get() != nullptr) {
        SendNPCCombatEvent(entity, this, AISOUNDTYPE_NONE);
        state = kStateKungFu;
        timeLimit = -1.0f;
      } else {
        // No fight of its own: it idles a moment.
        state = S::STATE_IDLE;
        action = ACTION__IDLE;
        timeLimit = 1.0f;
      }
      break;
    }
    case ACTION__GATHER:
      state = S::STATE_GATHER;
      if (NPCDM_InterestingObject* object = target.m_pintobj.Get()) {
        // An object that refuses the use turns the gathering into a walk. A target with no object
        // at all still gathers.
        if (!object->UseObject(this, 0.0f)) {
          state = S::STATE_PEDESTRIAN;
          action = ACTION__PEDESTRIAN;
        }
      }
      break;
    case ACTION__SHOW_REPUTATION:
      machine->AddToStateQueue(S::STATE_TURN_TOWARDS_TARGET, action, target, stimulus, timeLimit, disableNewDecisions,
                               false);
      state = S::STATE_SHOW_REPUTATION;
      break;
    case ACTION__ACT_THREATENING:
      machine->AddToStateQueue(S::STATE_TURN_TOWARDS_TARGET, action, target, stimulus, timeLimit, disableNewDecisions,
                               false);
      state = S::STATE_ACT_THREATENING;
      break;
    default:
      // Actions not listed fall back to the machine's default pair, with walking again swapped for
      // idling when there is no graph. This case queues its own entry and returns because the
      // caller's stimulus, time limit and decision block must not go with it.
      state = machine->m_defaultState;
      action = machine->m_defaultAction;
      if (action == ACTION__PEDESTRIAN && !graph) {
        state = S::STATE_IDLE;
        action = ACTION__IDLE;
      }
      machine->AddToStateQueue(state, action, target, STIMULUS__UNDEFINED, -1.0f, false, false);
      return;
  }
  machine->AddToStateQueue(state, action, target, stimulus, timeLimit, disableNewDecisions, false);
}

}  // namespace TULM::Modules
