/*
 * Carries an NPC from creation to deletion: it reads designer attributes, ticks the character,
 * suspends it far from the camera, and supplies its target points, display name and talk prompt.
 * Many attributes are kept as ids; PostSpawnInitialize resolves several of them, and the first
 * NPCTick completes the setup through InitFirstFrame. From then on the bits of m_flags and
 * m_flags2 carry state between the methods. Suspend drops the model and the main tick, NPCPreTick
 * requests the model when the camera returns, and FinishUnSuspend restores both.
 */
#include "modules/npc/npc.h"
#include "modules/npc/npc_transition_log.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/locale/locale_manager.h"
#include "framework/core/camera_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/group_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/item/item.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/name_generator.h"
#include "modules/npc/npc_senses_log.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/perception.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/sentient/sentient_bone_names.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/weapons/targeting_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/worldgraph/world_index.h"
#include "physics/havok_manager.h"
#include "physkit/phantom.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/proxies/street_gangster_proxy_manager.h"
#include "modules/npc/state_machines/npc_f2f_state_machine.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

namespace {

using Q = QuillmoorBaseServices;
// The passes a linked NPC joins (its kind's machine service comes beside).
constexpr unsigned int kNPCCategories[] = {Q::kNPCEntityTick, Q::kNPCAnimation, Q::kNPCCharacter, Q::kNPCTick};

constexpr int kNPCGroupHandle = 2;  // reserved group "GroupNPC"
constexpr unsigned int kNPCCollisionMask = 0x40B3E;
constexpr unsigned int kAltMaterialMask = 0x10001;

// The post-spawn message, under its registered name.
PXD::CEventId& PostSpawnMessage() {
  static PXD::CEventId id;
  // Registered on first use, so the comparison in HandleEvents works without an earlier
  // registration step.
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

StateMachineSys::StateMachine* MakeIdleMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new Framework::InterruptableStateMachine(tableId, params);
}

// The idle table, built and registered once.
std::uint32_t IdleTable() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  // InitStateMachine reads 0 as "no table" and then creates no machine; the failures further down
  // return the same value.
  if (manager == nullptr) return 0;
  const std::uint32_t id = StateMachineSys::StateMachineManager::GetStateTableIDFromName(NPC::kIdleTableName);
  if (manager->GetStateTableFromID(id) != nullptr) return id;
  // A talk with the player interrupts the idle; its end brings it back.
  if (!NPCF2FStateMachine::BuildStateMachine()) return 0;
  Framework::SMBuilder builder(NPC::kIdleTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* idle = builder.AddState("idle", -1);
  if (idle == nullptr) return 0;
  // Idle declares both interrupt flags on entry: its own transition below tests the start flag,
  // and the transition out of f2f tests the end flag.
  idle->AddIntEnterMessage(Framework::InterruptableStateMachine::kMsgAddInterruptsHandled,
                           NPCF2FStateMachine::kInterruptStart | NPCF2FStateMachine::kInterruptEnd, 0);
  idle->AddIntTransition("f2f", Framework::InterruptableStateMachine::kTestInterruptConsumed, NPCF2FStateMachine::kInterruptStart, 0);
  Framework::SMBuilderState* f2f = builder.AddState("f2f", -1);
  if (f2f == nullptr) return 0;
  // The child is looked up by name, which is why NPCF2FStateMachine's table is built before this
  // one.
  f2f->AddChild(NPCF2FStateMachine::kTableName, true);
  f2f->AddIntTransition("idle", Framework::InterruptableStateMachine::kTestInterruptConsumed, NPCF2FStateMachine::kInterruptEnd, 0);
  if (!builder.CompileAndRegister(Framework::InterruptableStateMachine::kStateMachineID, &MakeIdleMachine,
                                  NPC::kIdleTableName))
    return 0;
  return id;
}

}  // namespace

namespace {

BaseServiceManager* Services() { return BaseServiceManager::GetSingletonPtr(); }

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

const char* TextOf(const PXD::CAttributeCommand& command) {
  // Turns null text into an empty string, since callers such as the group name command read the
  // first character without a null test.
  const char* text = command.GetAs_char_ptr();
  return text != nullptr ? text : "";
}

// The object of a designer id, found (or created) by instance id; null for
// a clear id.
PXD::CAttributeHandler* FindOrCreateRecord(const Common::guid128_t& id) {
  if (id.IsClear() || !id.IsValid()) return nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  bool found = false;
  return sim->FindOrCreateAttributeHandler(id, found);
}

// The record of a designer id queried for the class; null for any other.
template <typename T>
T* Resolve(const Common::guid128_t& id, std::uint32_t classId) {
  // Two steps, each of which may fail: the record must be a Framework::Base and must answer
  // classId. A designer id that names the wrong kind of object is thus treated like a clear one.
  auto* base = dynamic_cast<Framework::Base*>(FindOrCreateRecord(id));
  return base != nullptr ? Framework::_QueryInterface<T>(base, classId) : nullptr;
}

// The pip parameters are a plain attribute object, not an entity: found by
// their type alone.
PipTargetingParameters* ResolvePipParameters(const Common::guid128_t& id) {
  return dynamic_cast<PipTargetingParameters*>(FindOrCreateRecord(id));
}

}  // namespace

// Corners in the NPC's own axes (right, up, ahead): about 0.3 wide, 0.6 high, and reaching from
// 0.1 to 6.1 in front. MoveLookaheadPhantom turns them into world space.
const ZwV3d NPC::kLookaheadPhantomBox[8] = {
    {-0.1524f, -0.3049f, 0.1f}, {0.1524f, -0.3049f, 0.1f}, {-0.1524f, 0.3049f, 0.1f}, {0.1524f, 0.3049f, 0.1f},
    {-0.1524f, -0.3049f, 6.1f}, {0.1524f, -0.3049f, 6.1f}, {-0.1524f, 0.3049f, 6.1f}, {0.1524f, 0.3049f, 6.1f},
};

PXD::CEventId NPC::iMsgAvoidStreetEvent;
PXD::CEventId NPC::iMsgNPCActionRequest;
PXD::CEventId NPC::iMsgSendStimulusHearPressure;
PXD::CEventId NPC::iMsgPressureNearSubmissionZone;
PXD::CEventId NPC::iMsgPressureInSubmissionZone;
PXD::CEventId NPC::iMsgPressureAboveSubmissionZone;
PXD::CEventId NPC::iMsgApplyPlayerInViewPressure;
PXD::CEventId NPC::iMsgHearDamageEvent;
PXD::CEventId NPC::iMsgHearHijackEvent;
PXD::CEventId NPC::iMsgHitByCarEvent;
PXD::CEventId NPC::iMsgSeeDeathEvent;
PXD::CEventId NPC::iMsgHearCarEvent;
PXD::CEventId NPC::iMsgPoliceBribed;
PXD::CEventId NPC::iMsgMerchantNPCH2HDamagedByPlayer;
PXD::CEventId NPC::iMsgFuelTruckExploded;
PXD::CEventId NPC::iMsgAttractEvent;

void RegisterNPCEvents() {
  struct Entry {
    PXD::CEventId* id;
    const char* name;
  };
  // The text identifies the message, not the member's name: iMsgHearDamageEvent is registered as
  // "iMsgHearDamage", and two entries use the name of a data type with a star.
  const Entry entries[] = {
      {&NPC::iMsgAvoidStreetEvent, "AvoidStreetEventData*"},
      {&NPC::iMsgNPCActionRequest, "iMsgNPCActionRequest"},
      {&NPC::iMsgSendStimulusHearPressure, "Stimulus_HearPressure_MsgData*"},
      {&NPC::iMsgPressureNearSubmissionZone, "iMsgPressureNearSubmissionZone"},
      {&NPC::iMsgPressureInSubmissionZone, "iMsgPressureInSubmissionZone"},
      {&NPC::iMsgPressureAboveSubmissionZone, "iMsgPressureAboveSubmissionZone"},
      {&NPC::iMsgApplyPlayerInViewPressure, "iMsgApplyPlayerInViewPressure"},
      {&NPC::iMsgHearDamageEvent, "iMsgHearDamage"},
      {&NPC::iMsgHearHijackEvent, "iMsgHearHijack"},
      {&NPC::iMsgHitByCarEvent, "iMsgHitByCar"},
      {&NPC::iMsgSeeDeathEvent, "iMsgSeeDeath"},
      {&NPC::iMsgHearCarEvent, "iMsgHearCar"},
      {&NPC::iMsgPoliceBribed, "iMsgPoliceBribed"},
      {&NPC::iMsgMerchantNPCH2HDamagedByPlayer, "iMsgMerchantNPCH2HDamagedByPlayer"},
      {&NPC::iMsgFuelTruckExploded, "iMsgFuelTruckExploded"},
  };
  // Once: a second call keeps the registrations it finds.
  for (const Entry& e : entries)
    if (e.id->IsNull()) PXD::CEventHandler::RegisterMsg(*e.id, e.name);
}

// ---------------------------------------------------------------------------
// Construction and destruction

NPC::NPC(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : Sentient(packet, linkPriority, kInventoryCapacity) {
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr())
    groups->AddToReservedGroup(*this, kNPCGroupHandle);
  PXD::CEventHandler::RegisterMsg(iMsgVoxPlayWQT, "vox: play");
  // The destructor unlinks through the same list, so a message added to ListenedMessages is
  // covered at both ends.
  for (PXD::CEventId* id : ListenedMessages()) LinkMsg(*id);
  LinkMsg(NPCManager::iMsgManagedEntityCreated());
  LinkMsg(NPCManager::iMsgManagedEntityCancelled());
  RegisterSenseMessages();
  // Starts invisible; NPCTick raises the alpha to 1.
  SetAlpha(0.0f);
  // Two pointers on purpose to keep apart: m_pDialogManager is the one in use, while
  // m_pOwnDialogManager marks the object this NPC owns and is the one the destructor deletes.
  m_pOwnDialogManager = new NPCDialogManager(this);
  m_pDialogManager = m_pOwnDialogManager;
  m_rcbGuid = Animated::GetRCBGUID(packet);
  NPCTransitionLog::Register(*this);
}

NPC::~NPC() {
  // A street gangster's proxy respawns him: after its delay once he died,
  // after 5 s when his budget manager removed him to keep its limit.
  if ((m_flags & kFlagProxySpawned) != 0) {
    if (StreetGangsterProxyManager* proxies = StreetGangsterProxyManager::GetSingletonPtr()) {
      if ((m_flags2 & kFlags2QuickRespawn) != 0) {
        proxies->PrimeRespawnEvent(m_InstanceId);
        proxies->ScheduleRespawnEvent(m_InstanceId, StreetGangsterProxyManager::kInstanceOverflowRespawnSeconds, true);
      } else {
        proxies->ScheduleRespawnEvent(m_InstanceId, -1.0f, false);
      }
    }
  }
  // The machines read the NPC as they end (a face-to-face line tells its
  // dialog manager), so they end while it still exists.
  if (m_smTree.GetRoot() != nullptr) m_smTree.Clear();
  NPCTransitionLog::Unregister(*this);
  if (BaseServiceManager* services = Services()) {
    // PostSpawnInitialize adds these two services, not LinkTick, so they have to be removed
    // separately from the categories below.
    services->RemoveBase(QuillmoorBaseServices::kNPCPostTick, *this);
    services->RemoveBase(QuillmoorBaseServices::kNPCPreTick, *this);
    for (unsigned int c : kNPCCategories) services->RemoveBase(c, *this);
    // The kind's own machine service: a virtual call here would answer the
    // NPC's, not a gangster's or an officer's, so every kind's is cleared.
    for (unsigned int c : {QuillmoorBaseServices::kPedestrianStateMachines, QuillmoorBaseServices::kGangsterStateMachines,
                           QuillmoorBaseServices::kLawOfficerStateMachines})
      services->RemoveBase(c, *this);
  }
  for (PXD::CEventId* id : ListenedMessages()) UnLinkMsg(*id);
  UnLinkMsg(NPCManager::iMsgManagedEntityCreated());
  UnLinkMsg(NPCManager::iMsgManagedEntityCancelled());
  // Unlinked while the id is still registered: the DesignerMessages loop below unregisters this
  // same id.
  UnLinkMsg(m_putInSubmissionZone);
  UnLinkMsg(iMsgSendStimulusHearPressure);
  for (PXD::CEventId* id : DesignerMessages()) PXD::CEventHandler::UnRegisterMsg(*id);
  PXD::CEventHandler::UnRegisterMsg(iMsgVoxPlayWQT);
  UnregisterSenseMessages();
  RemoveNPCAsTarget();
  // Takes the phantom out of its world before the NPC's reference to it is dropped a few lines
  // down.
  DeactivateLookaheadPhantom();
  SetActiveItem(nullptr);
  m_myHudIndicator.Kill();
  m_hudIndicatorActive = 0;
  if (m_pLookaheadPhantom != nullptr) {
    m_pLookaheadPhantom->removeReference();
    m_pLookaheadPhantom = nullptr;
  }
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr()) {
    if (m_groupID != Framework::GroupManager::kNoGroupID) groups->RemoveFromGroupByGroupID(*this, m_groupID);
    groups->RemoveFromReservedGroup(*this, kNPCGroupHandle);
  }
  // A lock held or asked for by a character that is gone would block every
  // other conversation.
  if (DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr()) {
    if (!m_dialogTreeStreamName.empty()) trees->RequestDialogTreeUnload(m_dialogTreeStreamName, this);
    trees->CancelLockRequest(this);
  }
  // Cleared before the delete, so the working pointer does not outlive the manager it may point
  // to.
  m_pDialogManager = nullptr;
  delete m_pOwnDialogManager;
  m_pOwnDialogManager = nullptr;
  if (NPCManager* people = NPCManager::GetManager(kInterfaceId)) people->Release(this);
}

// Used by the constructor and the destructor alike. iMsgSendStimulusHearPressure is left out
// because PostSpawnInitialize links it just for NPCs whose decision table answers it; the
// destructor unlinks it by itself.
std::vector<PXD::CEventId*> NPC::ListenedMessages() {
  using DM = NPCDecisionMaking::NPCDM_DataManager;
  return {&iMsgAvoidStreetEvent,          &iMsgHitByCarEvent,        &iMsgHearDamageEvent,
          &iMsgHearHijackEvent,           &iMsgSeeDeathEvent,        &iMsgHearCarEvent,
          &iMsgNPCActionRequest,          &DM::iMsgSendStimulusHearDanger, &DM::iMsgSendStimulusHearDamage,
          &DM::iMsgSendStimulusSeeFighting, &iMsgApplyPlayerInViewPressure, &iMsgFuelTruckExploded};
}

// The ids this NPC registers from packet text through ReplaceMessage. A new designer message has
// to be added here too, or the destructor will not unregister it.
std::vector<PXD::CEventId*> NPC::DesignerMessages() {
  return {&m_faceToFaceSuccessTarget,  &m_faceToFaceFailureIntimidatedTarget, &m_faceToFaceFailureNegotiatedTarget,
          &m_abovePressureThresholdTarget, &m_faceToFaceCompleteTarget, &m_faceToFaceInitiatedTarget,
          &m_surrenderTarget,          &m_tauntTarget,                   &m_healthBelowFiftyPercent,
          &m_seePlayerFirstTime,       &m_gunfireReactTarget,            &m_damageAnyReactTarget,
          &m_damageGunReactTarget,     &m_damageNonGunReactTarget,       &m_seeFightingStimuliTarget,
          &m_seeWeaponStimuliTarget,   &m_putInSubmissionZone};
}

void NPC::ReplaceMessage(PXD::CEventId& id, const char* name) {
  // The old name is given up first, so reading the same command twice does not leave a
  // registration behind. With null or empty text the method stops there, which is how a packet
  // removes a message.
  PXD::CEventHandler::UnRegisterMsg(id);
  if (name != nullptr && name[0] != '\0') PXD::CEventHandler::RegisterMsg(id, name);
}

// ---------------------------------------------------------------------------
// Attributes

void NPC::HandleAttributes(const PXD::CAttributePacket& packet) {
  Sentient::HandleAttributes(packet);
  // The model the NPC reloads after a suspension: the Entity section's
  // model id, else the packet's first attached resource.
  for (PXD::CAttributeCommandIterator it(packet, Framework::Entity::kClassId); !it.IsFinished(); ++it)
    if (it->GetCommandId() == 1 && !it->GetAs_PXDGUID().IsClear()) m_modelGuid = it->GetAs_PXDGUID();
  // The Entity section's id wins; this fallback takes the first command 0 of the system section
  // and stops, so later resources are not mistaken for the model.
  if (m_modelGuid.IsClear()) {
    for (PXD::CAttributeCommandIterator it(packet, Framework::Entity::kSystemCommandsClassId); !it.IsFinished(); ++it) {
      if (it->GetCommandId() != 0) continue;
      m_modelGuid = it->GetAs_PXDGUID();
      break;
    }
  }
  for (PXD::CAttributeCommandIterator it(packet, kInterfaceId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    // Consecutive commands map to array slots: kCmdDamageModifier0 + 3 writes
    // m_damageModifiers[3]. The motives and their weights below work the same way, each with its
    // own base and count.
    if (id >= kCmdDamageModifier0 && id < kCmdDamageModifier0 + 5) {
      m_damageModifiers[id - kCmdDamageModifier0] = it->GetAs_f32();
      continue;
    }
    if (id >= kCmdMotive0 && id < kCmdMotive0 + NPCDecisionMaking::kNumMotives) {
      m_decisionMaking.m_motives[id - kCmdMotive0] = it->GetAs_f32();
      continue;
    }
    if (id >= kCmdMotiveWeight0 && id < kCmdMotiveWeight0 + NPCDecisionMaking::kNumMotives) {
      m_decisionMaking.m_motiveWeights[id - kCmdMotiveWeight0] = it->GetAs_f32();
      continue;
    }
    if (id >= kCmdF2FSuccessTarget && id <= kCmdF2FCompleteTarget) {
      // The order must follow the command numbers from kCmdF2FSuccessTarget to
      // kCmdF2FCompleteTarget, because the difference is the index. Initiated stands before
      // complete here, the reverse of DesignerMessages, so the two lists cannot be swapped.
      PXD::CEventId* targets[] = {&m_faceToFaceSuccessTarget,      &m_faceToFaceFailureIntimidatedTarget,
                                  &m_faceToFaceFailureNegotiatedTarget, &m_abovePressureThresholdTarget,
                                  &m_faceToFaceInitiatedTarget,    &m_faceToFaceCompleteTarget};
      ReplaceMessage(*targets[id - kCmdF2FSuccessTarget], TextOf(*it));
      continue;
    }
    switch (id) {
      case kCmdPutInSubmissionZone:
        // The link belongs to the old id, so it goes before ReplaceMessage changes the id, and a
        // new link is made afterwards.
        UnLinkMsg(m_putInSubmissionZone);
        ReplaceMessage(m_putInSubmissionZone, TextOf(*it));
        LinkMsg(m_putInSubmissionZone);
        break;
      case kCmdSubmissionMin: m_submissionThresholdMin = it->GetAs_f32(); break;
      case kCmdSubmissionMax: m_submissionThresholdMax = it->GetAs_f32(); break;
      case kCmdF2FCategory: SetNPCProperty(0, ConvertF2FCatToBit(it->GetAs_u32())); break;
      case kCmdReputationChatterProbability: m_reputationChatterProbability = it->GetAs_u32(); break;
      case kCmdDialogTreeStream: SetDialogTree(TextOf(*it)); break;
      case kCmdTetherRadius: {
        const float r = it->GetAs_f32();
        // Stored squared so that WithInTetherRegion needs no square root: a radius of 10 is kept
        // as 100.
        m_tetherDistanceSqred = r * r;
        break;
      }
      case kCmdAvoidProbability: m_avoidProbability = it->GetAs_f32(); break;
      case kCmdOgleProbability: m_ogleProbability = it->GetAs_f32(); break;
      case kCmdPairedAmbientAnimProbability: m_pairedAmbientAnimProbability = it->GetAs_f32(); break;
      case kCmdCombatBehavior: m_combatBehaviorGUID = it->GetAs_PXDGUID(); break;
      case kCmdF2FPressureSettings: m_f2fPressureSettingsGUID = it->GetAs_PXDGUID(); break;
      case kCmdPipTargetingParameters: m_pipTargetingParametersGUID = it->GetAs_PXDGUID(); break;
      case kCmdInitItem: m_initItemGUID = it->GetAs_PXDGUID(); break;
      case kCmdDeathVFX: {
        const guid128_t effect = it->GetAs_PXDGUID();
        m_deathVFXEffect = Fulgor::VFXGUID(effect);
        break;
      }
      case kCmdHudStringID: m_hudStringID = it->GetAs_u32(); break;
      case kCmdCashItem: m_cashItemGUID = it->GetAs_PXDGUID(); break;
      case kCmdCashProbability: m_cashDropProbability = it->GetAs_f32(); break;
      case kCmdCashMin: m_cashMinDropAmount = it->GetAs_u32(); break;
      case kCmdCashMax: m_cashMaxDropAmount = it->GetAs_u32(); break;
      case kCmdHealthItem: m_healthItemGUID = it->GetAs_PXDGUID(); break;
      case kCmdHealthProbability: m_healthDropProbability = it->GetAs_f32(); break;
      case kCmdHealthMin: m_healthMinDropAmount = it->GetAs_u32(); break;
      case kCmdHealthMax: m_healthMaxDropAmount = it->GetAs_u32(); break;
      case kCmdGraphTargetType: {
        using GC = Framework::Navigation::GraphClient;
        const int type = it->GetAs_s32();
        // Seek and avoid both target an entity and differ by the flee flag alone; seek clears it
        // in case an earlier packet set it. Any other value chooses random targets.
        if (type == TARGET_TYPE_ATTRIBUTE__SEEK_ENTITY || type == TARGET_TYPE_ATTRIBUTE__AVOID_ENTITY) {
          m_GraphClient.m_TargetType = GC::TARGET_TYPE__ENTITY;
          if (type == TARGET_TYPE_ATTRIBUTE__AVOID_ENTITY)
            m_GraphClient.m_Flags |= GC::kFlagFlee;
          else
            m_GraphClient.m_Flags &= ~GC::kFlagFlee;
        } else {
          m_GraphClient.m_TargetType = GC::TARGET_TYPE__RANDOM;
        }
        break;
      }
      case kCmdGraphTargetEntity: {
        const guid128_t target = it->GetAs_PXDGUID();
        Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
        // A plain lookup, unlike FindOrCreateRecord: a target that does not exist at this moment
        // leaves the graph client with a null entity.
        Framework::Base* base = sim != nullptr && !target.IsClear() ? sim->FindBase(target) : nullptr;
        m_GraphClient.SetTargetEntity(
            base != nullptr ? Framework::_QueryInterface<Framework::Entity>(base, Framework::Entity::kClassId) : nullptr);
        break;
      }
      case kCmdGraphRandomTurn: m_GraphClient.m_RandomTurnPercentage = it->GetAs_f32(); break;
      case kCmdDesignerSwitch: {
        // Just 0 and 1 change the switch; any other number keeps its present state.
        const std::int32_t v = it->GetAs_s32();
        if (v == 1) m_flags |= kFlagDesignerSwitch;
        if (v == 0) m_flags &= ~kFlagDesignerSwitch;
        break;
      }
      case kCmdHudIndicatorType: m_hudIndicatorType = it->GetAs_u32(); break;
      default: break;
    }
  }
  // A second pass over the same section for the commands a proxy's packet may also carry; false
  // lets all of them through.
  HandleOverrideableAttributes(packet, false);
  // Attributes that arrive after the first frame end a running fade at once, so the NPC is shown
  // in full.
  if (GetAlpha() < 1.0f && (m_flags & kFlagFirstFrameDone) != 0) SetAlpha(1.0f);
  // Tested after the pass above, which is where kCmdPXDFlags is read; any earlier and the test
  // would see the flags from before this packet.
  if ((m_PXDflags.mFlags & kPXDAltCollisionFilter) != 0)
    m_detailedFilterInfo = Havok::DetailedFilterInfo(Havok::LAYER_NPC, GetUID(), kNPCCollisionMask, kAltMaterialMask,
                                                     m_excludeEntityIds, 0);
}

void NPC::HandleAttributesFromProxy(const PXD::CAttributePacket& packet) {
  Sentient::HandleAttributesFromProxy(packet);
  // Goes through the same command table as the NPC's own packet, so the proxy's values replace the
  // earlier ones. A pedestrian proxy is recognised by the class its packet creates.
  HandleOverrideableAttributes(packet, packet.GetIdOfClassToCreate() == kPedestrianProxyClassId);
}

void NPC::HandleOverrideableAttributes(const PXD::CAttributePacket& packet, bool fromPedestrianProxy) {
  for (PXD::CAttributeCommandIterator it(packet, kInterfaceId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    // A pedestrian proxy's packet changes only the graph, the group and the
    // decision table.
    if (fromPedestrianProxy && id != kCmdGraphID && id != kCmdGroupName && id != kCmdDecisionTable) continue;
    if (id >= kCmdF2FSuccessTarget && id <= kCmdF2FCompleteTarget) continue;  // table 1 reads them
    switch (id) {
      case kCmdCreatePriority: {
        const std::uint32_t p = it->GetAs_u32();
        // A number above kPriorityCritical becomes medium instead of being cast to a priority past
        // the highest.
        m_createPriority = p <= kPriorityCritical ? static_cast<CreationPriority>(p) : kPriorityMedium;
        break;
      }
      case kCmdGraphID:
        m_GraphID = it->GetAs_PXDGUID();
        ResetPedestrianGraph(true);
        break;
      case kCmdDialogBroadcastRadius: m_fDialogBroadcastRadius = it->GetAs_f32(); break;
      case kCmdSellableItem: m_sellableItemGUID = it->GetAs_PXDGUID(); break;
      case kCmdBribeAmountNeeded: m_bribeAmountNeeded = it->GetAs_u32(); break;
      case kCmdPXDFlags: m_PXDflags.mFlags = it->GetAs_u32(); break;
      case kCmdCannotBeExecuted:
        // Zero does not clear the flag, so once one packet has set it a later one cannot take it
        // back. The alert flag below follows the same rule.
        if (it->GetAs_u32() != 0) m_flags2 |= kFlags2CannotBeExecuted;
        break;
      case kCmdMaySpawnAlert:
        if (it->GetAs_u32() != 0) m_flags2 |= kFlags2MaySpawnAlert;
        break;
      case kCmdGroupName: {
        const char* name = TextOf(*it);
        Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
        // An empty name keeps the present group instead of leaving it.
        if (name[0] == '\0' || groups == nullptr) break;
        // m_groupID holds a single group, so the old one has to be left before its id is
        // overwritten; the destructor could not find it afterwards.
        if (m_groupID != Framework::GroupManager::kNoGroupID) groups->RemoveFromGroupByGroupID(*this, m_groupID);
        m_groupID = groups->AddToGroupByName(*this, name);
        break;
      }
      case kCmdRewardItem: m_rewardItemGUID = it->GetAs_PXDGUID(); break;
      case kCmdLivingWorldProp: m_livingWorldPropId = it->GetAs_PXDGUID(); break;
      case kCmdBuilding: m_buildingGUID = it->GetAs_PXDGUID(); break;
      case kCmdSurrenderTarget: ReplaceMessage(m_surrenderTarget, TextOf(*it)); break;
      case kCmdTauntTarget: ReplaceMessage(m_tauntTarget, TextOf(*it)); break;
      case kCmdDecisionTable: m_decisionTableGUID = it->GetAs_PXDGUID(); break;
      case 65: ReplaceMessage(m_gunfireReactTarget, TextOf(*it)); break;
      case 66: ReplaceMessage(m_damageAnyReactTarget, TextOf(*it)); break;
      case 67: ReplaceMessage(m_damageGunReactTarget, TextOf(*it)); break;
      case 68: ReplaceMessage(m_damageNonGunReactTarget, TextOf(*it)); break;
      case 69: ReplaceMessage(m_healthBelowFiftyPercent, TextOf(*it)); break;
      case 70: ReplaceMessage(m_seePlayerFirstTime, TextOf(*it)); break;
      case 71: ReplaceMessage(m_seeFightingStimuliTarget, TextOf(*it)); break;
      case 72: ReplaceMessage(m_seeWeaponStimuliTarget, TextOf(*it)); break;
      case kCmdFirstTimeDamagedScoreEvent: m_firstTimeDamagedScoreEvent = it->GetAs_u32(); break;
      case kCmdHostility: {
        const std::int32_t v = it->GetAs_s32();
        if (v == 1) m_flags2 |= kFlags2HostileOption1;
        if (v == 2) m_flags2 |= kFlags2HostileOption2;
        break;
      }
      default: break;
    }
  }
}

void NPC::ResetPedestrianGraph(bool hard) {
  // A hard reset marks the NPC as having no graph node, a soft one asks for a graph reset. The
  // mark is set even when the tree holds no pedestrian machine, in which case there is nothing to
  // interrupt and the flag alone remains.
  m_flags |= hard ? kFlagNoGraphNode : kFlagResetGraph;
  if (auto* pedestrian =
          dynamic_cast<Framework::InterruptableStateMachine*>(m_smTree.FindStateMachine(kPedestrianStateMachineId))) {
    // Its own reset comes with the pedestrian machine.
    pedestrian->SetInterruptFlag(1);
  }
}

// ---------------------------------------------------------------------------
// Messages and the lifecycle

void NPC::HandleEvents(PXD::CMsg& msg) {
  // A sense event handled here stops: neither the sentient nor the post-spawn step sees it.
  if (HandleSenseEvent(msg)) return;
  // The sentient's handler gives damage to ProcessDamage.
  const bool postSpawn = msg.IsMsg(PostSpawnMessage());
  Sentient::HandleEvents(msg);
  // Runs after the sentient has handled the same message, so the NPC's part builds on a sentient
  // that is already set up.
  if (postSpawn) PostSpawnInitialize();
  HandleSenseEventAfterSentient(msg);
}

void NPC::PostSpawnInitialize() {
  SetSecondaryAnimSlots(1);
  if (m_familyType == FAMILY_TYPE_VANTORRE) m_PXDflags.mFlags |= 0x20u | 0x200u | 0x400000u;
  // Has to come before the decision table is read below for the hear-pressure link, and before
  // SpawnAlert, which reads it too.
  ResolveDesignerRecords();
  if (!m_initItemGUID.IsClear()) SpawnAndEquipItem(m_initItemGUID);
  BindToBuilding();
  // Spawn setup is meant to run once; without the link a repeated message no longer arrives.
  UnLinkMsg(PostSpawnMessage());
  const NPCDecisionMaking::NPCDM_DecisionInfo* table = m_decisionMaking.m_pDecisionInfo.Get();
  // An undefined action in the first slot is taken as no answer to the stimulus, and such an NPC
  // does not listen for the message at all.
  if (table != nullptr && table->m_DecisionTable[NPCDecisionMaking::STIMULUS__HEAR_PRESSURE][0].actionID !=
                              NPCDecisionMaking::ACTION__UNDEFINED)
    LinkMsg(iMsgSendStimulusHearPressure);
  if (BaseServiceManager* services = Services()) {
    // LinkTick and UnLinkTick leave these two services alone, so they keep running during
    // suspension. NPCPreTick depends on that to notice the camera coming back.
    services->AddBase(QuillmoorBaseServices::kNPCPreTick, *this);
    services->AddBase(QuillmoorBaseServices::kNPCPostTick, *this);
  }
  // The zone stream that made it: the first word of its instance id, in the
  // id's own word order (as the writers put it on disc).
  bool type3 = false;
  if (StreamIsInterior(Common::guid32_t(GetInstanceId().m_data[0]), type3)) m_flags |= kFlagInterior;
  if (type3) m_flags2 |= kFlags2InteriorType3;
  // The tether is centred on the spot where the NPC stands at the end of its spawn.
  m_tetherPoint = GetPosition();
  SpawnAlert();
}

void NPC::BindToBuilding() {
  if (m_buildingGUID.IsClear()) return;
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  // The building has to exist by now: with no manager or an unknown id the NPC stays without a
  // parent building, and no later attempt is made here.
  Building* building = buildings != nullptr ? buildings->LookupBuilding(ToGuid32(m_buildingGUID)) : nullptr;
  if (building == nullptr) return;
  // Designer flag 0x100: the business owner binds himself.
  if ((m_PXDflags.mFlags & kPXDHouseNPC) != 0) building->BindOwner(this);
  SetParentBuilding(building);
}

// Makes an NPC who spawns near a recent disturbance react as if he had just heard a gunshot. The
// disturbance must have a time above 0, be younger than the player's limit and lie within range,
// and the decision table must answer the stimulus. With a limit of 10 s and a disturbance at 100
// s, a spawn at 105 s reacts and one at 110 s does not.
void NPC::SpawnAlert() {
  if ((m_flags2 & kFlags2MaySpawnAlert) == 0) return;
  Player* player = GetFirstPlayer();
  if (player == nullptr || !(player->m_LastNearbyDisturbanceTime > 0.0f)) return;
  if (!(Time::g_simTimeElapsedInSec - player->m_LastNearbyDisturbanceTime < player->m_NearbyDisturbanceMaxTime)) return;
  if (!(DistanceToPositionSq(player->m_LastNearbyDisturbanceLocation) < player->m_NearbyDisturbanceNPCRangeDistSqred))
    return;
  const NPCDecisionMaking::NPCDM_DecisionInfo* table = m_decisionMaking.m_pDecisionInfo.Get();
  if (table == nullptr ||
      table->m_DecisionTable[NPCDecisionMaking::STIMULUS__HEAR_GUNSHOT][0].actionID == NPCDecisionMaking::ACTION__UNDEFINED)
    return;
  m_decisionMaking.ReportStimulus(this, NPCDecisionMaking::STIMULUS__HEAR_GUNSHOT, player);
  PlayChatterEvent(kChatterSpawnedInAlertState, 16, VoiceoverStatusCallbackFunctor());
}

void NPC::ResolveDesignerRecords() {
  // Each pointer ends up null for a clear id or a record of another kind, and callers have to
  // allow for that: SpawnAlert gives up without a table, and RegisterNPCAsTarget passes null pip
  // parameters on for the built-in configuration.
  m_pCombatBehavior = Resolve<CombatBehavior>(m_combatBehaviorGUID, CombatBehavior::kClassId);
  m_decisionMaking.m_pDecisionInfo = Resolve<NPCDecisionMaking::NPCDM_DecisionInfo>(
      m_decisionTableGUID, NPCDecisionMaking::NPCDM_DecisionInfo::kClassId);
  m_pF2FPressureSettings = Resolve<F2FPressureSettings>(m_f2fPressureSettingsGUID, F2FPressureSettings::kClassId);
  m_pSellableItem = Resolve<SellItem>(m_sellableItemGUID, SellItem::kClassId);
  m_pPipTargetingParameters = ResolvePipParameters(m_pipTargetingParametersGUID);
}

// LinkTick and UnLinkTick both ask this, so an override has to give the same answer each time;
// otherwise the NPC would be left behind in a service it was added to.
unsigned int NPC::GetStateMachineService() const { return QuillmoorBaseServices::kPedestrianStateMachines; }

void NPC::LinkTick() {
  Sentient::LinkTick();
  if (BaseServiceManager* services = Services()) {
    for (unsigned int c : kNPCCategories) services->AddBase(c, *this);
    services->AddBase(GetStateMachineService(), *this);
  }
}

void NPC::UnLinkTick() {
  // Undoes LinkTick in reverse order, with the sentient's part last.
  if (BaseServiceManager* services = Services()) {
    for (unsigned int c : kNPCCategories) services->RemoveBase(c, *this);
    services->RemoveBase(GetStateMachineService(), *this);
  }
  Sentient::UnLinkTick();
}

// Static forms that take the base object. The cast is unchecked, so these may be registered just
// for services whose members are NPCs.
void NPC::NPCPreTick(Framework::Base& object) { static_cast<NPC&>(object).NPCPreTick(); }
void NPC::NPCTick(Framework::Base& object) { static_cast<NPC&>(object).NPCTick(Time::g_simFrameTimeInSec); }
void NPC::NPCPostTick(Framework::Base& object) { static_cast<NPC&>(object).NPCPostTick(); }

void NPC::NPCPreTick() {
  if (IsSuspended()) {
    const float d = GetDistanceFromCameraSquared(GetPosition());
    // A negative distance means there is no active camera, and that must not wake the NPC. Waking
    // compares with the enable distance, whereas NPCTick suspends by the disable distance.
    if (d >= 0.0f && d < GetEnableDistanceSquared()) UnSuspend();
  }
  // Both flags are renewed each frame, for suspended NPCs as well.
  m_flags |= kFlagTargetCacheStale;
  m_flags &= ~kFlagTouchedThisFrame;
  // Pip parameters gone with their stream leave the target on the built-in
  // body configuration rather than on freed points.
  if (RegisteredTarget* record = m_pTargetRecord.Get();
      record != nullptr && !m_pipTargetingParametersGUID.IsClear() && m_pPipTargetingParameters.Get() == nullptr)
    record->SetPipConfig(static_cast<const PipTargetingParameters*>(nullptr), 1);
}

void NPC::NPCTick(float dt) {
  if (GetAlpha() < 1.0f) {
    // Two units per second, so a fade from 0 takes half a second: at 30 frames a second a step is
    // about 0.067, some 15 frames. The minimum keeps the last step from passing 1.
    SetAlpha(std::min(1.0f, GetAlpha() + 2.0f * dt));
    if (GetAlpha() >= 1.0f) ReportChannel().Print("Sentient %08x: faded in\n", GetUID());
  }
  m_decisionMaking.Update(this, dt, false);
  if (m_pDialogManager != nullptr && !IsSuspended()) m_pDialogManager->UpdateF2F(dt);
  UpdateDelayedPressure(dt);
  // The one-time setup waits for the first tick; InitFirstFrame sets the flag tested here.
  if ((m_flags & kFlagFirstFrameDone) == 0) InitFirstFrame();
  const ZwV3d position = GetPosition();
  if (position.y < kDeleteHeight) {
    ReportChannel().Print("Sentient %08x: below the world at %.1f m, deleted\n", GetUID(), static_cast<double>(position.y));
    PXD::CEventHandler::Delete(this);
    // Leaves at once, so an NPC whose deletion has been requested is not also suspended or hidden
    // in this tick.
    return;
  }
  const float now = static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f;
  // A recovery time of 0 means none is planned, and the NPC stays disarmed.
  if ((m_flags & kFlagDisarmed) != 0 && m_recoverFromDisarmTime > 0.0f && m_recoverFromDisarmTime < now)
    m_flags &= ~kFlagDisarmed;
  // Without an active camera nothing is near or far.
  const float cameraDistanceSq = GetDistanceFromCameraSquared(position);
  if (!IsSuspended() && cameraDistanceSq >= 0.0f) {
    // Suspension is considered first; the hiding test below applies to an NPC that is within the
    // disable distance or may not be suspended.
    if (cameraDistanceSq > GetDisableDistanceSquared() && (m_PXDflags.mFlags & kPXDNeverSuspend) == 0) {
      Suspend();
    } else {
      const bool tooClose = GetCharacterDistanceFromCameraSquared(position) < CLIPPING_DISTANCE_SQUARED &&
                            !GetBehaviorFlag(kBehaviorKeepVisible);
      // The flag makes hiding and showing happen on a change rather than every frame. It also
      // means the model is shown again here just when this code hid it.
      if (tooClose && (m_flags2 & kFlags2HiddenByCamera) == 0) {
        HideModel();
        m_flags2 |= kFlags2HiddenByCamera;
      } else if (!tooClose && (m_flags2 & kFlags2HiddenByCamera) != 0) {
        ShowModel();
        m_flags2 &= ~kFlags2HiddenByCamera;
      }
    }
  }
  const std::uint32_t ms = Time::g_simTimeElapsedMSec;
  // The blocked mark lapses once more than 500 ms have passed since the last block, the strafe ban
  // after more than 2000 ms. At exactly 500 ms the mark still stands.
  if (ms - m_lastMovementBlockedTime > 500) m_characterFlags.mFlags &= ~kCharMovementBlocked;
  if ((m_characterFlags.mFlags & kCharStrafeForbidden) != 0 && ms - m_lastStrafeForbidTime > 2000)
    m_characterFlags.mFlags &= ~kCharStrafeForbidden;
  CheckForNearbyChatterFriends();
  m_attackerInfo.RunningTick();
  SendPeriodicOnFireStimulus();
}

void NPC::NPCPostTick() {
  if ((m_flags & kFlagAvoidStreet) != 0 && Time::g_simTimeElapsedMSec - m_lastAvoidStreetTime > MAX_AVOIDSTREET_TIME) {
    m_flags &= ~kFlagAvoidStreet;
    m_lastAvoidStreetTime = 0;
  }
  // NPCTick is unlinked during suspension, so this is where a suspended NPC keeps following the
  // object it is bound to and where its deletion policy is applied.
  if (IsSuspended()) {
    if (GetBindParent() != nullptr) UpdateMatrixFromBinding();
    ApplyDeletionPolicy();
  }
}

void NPC::InitFirstFrame() {
  // Set before anything else, because RegisterNPCAsTarget below returns without doing anything
  // while the flag is missing.
  m_flags |= kFlagFirstFrameDone;
  if (!GetBehaviorFlag(kBehaviorInVehicle)) {
    if (auto* pedestrian = dynamic_cast<Framework::InterruptableStateMachine*>(
            m_smTree.FindStateMachine(kPedestrianStateMachineId))) {
      // Starts the pedestrian machine's own reset, which an NPC already in a vehicle does not get.
      // Without a graph id the NPC is also marked as having no node.
      pedestrian->SetInterruptFlag(1);
      if (m_GraphID.IsClear()) m_flags |= kFlagNoGraphNode;
    }
  }
  Init();
  RegisterNPCAsTarget();
  UseRaycastCollision(true);
  // Move comes before activate: on the first call it creates the phantom, and activation does
  // nothing while there is none.
  MoveLookaheadPhantom();
  ActivateLookaheadPhantom();
  InitializePressure(false);
  m_pressure = m_initialPressure;
  m_delayedPressure = m_initialPressure;
  UpdateLivingWorldHeadtrackingAttitude(true);
  ActivateHudIndicator(getInitialNPCHudIndicatorType(this));
  ReportChannel().Print("Sentient %08x: first frame: %s, look-ahead phantom %s, alpha %.2f\n", GetUID(),
                        m_pTargetRecord.Get() != nullptr ? "a target" : "no target",
                        m_pLookaheadPhantom != nullptr && m_pLookaheadPhantom->getWorld() != nullptr ? "active" : "inactive",
                        static_cast<double>(GetAlpha()));
}

void NPC::RegisterNPCAsTarget() {
  // Does nothing before the first frame or when a record already exists, so InitFirstFrame and
  // FinishUnSuspend can both call it without registering twice.
  if ((m_flags & kFlagFirstFrameDone) == 0 || m_pTargetRecord.Get() != nullptr) return;
  TargetingManager* targeting = TargetingManager::GetSingletonPtr();
  if (targeting == nullptr) return;
  m_pTargetRecord = targeting->RegisterTarget(this);
  // Its own pip parameters, or the built-in body configuration.
  if (RegisteredTarget* record = m_pTargetRecord.Get()) record->SetPipConfig(m_pPipTargetingParameters.Get(), 1);
}

void NPC::RemoveNPCAsTarget() {
  // A suspended NPC has already given up its record. Suspend therefore has to call this before it
  // sets kFlagSuspended, or the target would stay registered.
  if (IsSuspended() || (m_flags & kFlagFirstFrameDone) == 0) return;
  if (m_pTargetRecord.Get() != nullptr)
    if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->DeRegisterTarget(this);
  m_pTargetRecord = nullptr;
}

void NPC::UseRaycastCollision(bool on) {
  if (on)
    m_characterProxy.m_flags |= kProxyRaycastCharacter;
  else
    m_characterProxy.m_flags &= ~kProxyRaycastCharacter;
}

void NPC::MoveLookaheadPhantom() {
  const ZwMatrix* m = GetMatrix();
  if (m == nullptr) return;
  hkAabb box;
  bool first = true;
  for (const ZwV3d& c : kLookaheadPhantomBox) {
    // Each corner becomes position + right * x + up * y + at * z, and the box grows to hold all
    // eight. For an NPC at the origin facing along +x, the box runs from 0.1 to 6.1 in x. It stays
    // aligned with the world axes, so a diagonal facing gives a box much wider than the beam
    // itself.
    const ZwV3d w{m->pos.x + m->right.x * c.x + m->up.x * c.y + m->at.x * c.z,
                  m->pos.y + m->right.y * c.x + m->up.y * c.y + m->at.y * c.z,
                  m->pos.z + m->right.z * c.x + m->up.z * c.y + m->at.z * c.z};
    if (first) {
      // The first corner seeds both bounds; starting from zero would stretch the box to the
      // world's origin.
      box.m_min = hkVector4(w.x, w.y, w.z);
      box.m_max = box.m_min;
      first = false;
    } else {
      box.m_min = hkVector4(std::min(box.m_min(0), w.x), std::min(box.m_min(1), w.y), std::min(box.m_min(2), w.z));
      box.m_max = hkVector4(std::max(box.m_max(0), w.x), std::max(box.m_max(1), w.y), std::max(box.m_max(2), w.z));
    }
  }
  if (m_pLookaheadPhantom != nullptr) {
    // Later calls just replace the box. The collision filter is read when the phantom is created,
    // so this path does not pick up a changed m_detailedFilterInfo.
    m_pLookaheadPhantom->setAabb(box);
    return;
  }
  m_pLookaheadPhantom = new hkAabbPhantom(box, Havok::CalcFilterInfo(m_detailedFilterInfo));
  // Characters stand in the world as their proxies' phantoms: the box lists
  // them from the start, so an NPC that has not walked yet sees the people
  // before it too.
  m_pLookaheadPhantom->setListsPhantoms(true);
}

void NPC::ActivateLookaheadPhantom() {
  hkWorld* world = PhysicsWorld();
  // The getWorld test keeps a phantom that is already in a world from being added again.
  if (m_pLookaheadPhantom != nullptr && world != nullptr && m_pLookaheadPhantom->getWorld() == nullptr)
    world->addPhantom(m_pLookaheadPhantom);
}

void NPC::DeactivateLookaheadPhantom() {
  if (m_pLookaheadPhantom == nullptr) return;
  // Asks the phantom for its world instead of the manager, so a phantom that is in no world is
  // left alone, and a second call does no harm.
  if (hkWorld* world = m_pLookaheadPhantom->getWorld()) world->removePhantom(m_pLookaheadPhantom);
}

void NPC::Suspend() {
  // Health at or below the float epsilon counts as dead. A dead NPC is not suspended but marked
  // for removal, unless its flags ask to keep the body.
  if (GetHealth() <= 1.1920929e-07f) {
    if ((m_PXDflags.mFlags & kPXDKeepBody) == 0) m_flags2 |= kFlags2DueForRemoval;
    return;
  }
  if (GetBehaviorFlag(kBehaviorInVehicle)) return;
  RemoveNPCAsTarget();
  m_flags |= kFlagSuspended;
  // The model id and, below, the animation state are noted before the clump, animation data and
  // model instance are removed. Coming back depends on both.
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance(); instance != nullptr && m_modelGuid.IsClear())
    m_modelGuid = instance->GetMetaModelGuid();
  m_suspendedAnimation = static_cast<std::uint32_t>(GetCurrentState());
  SetClump(nullptr);
  RemoveAnimationInfo();
  DeleteMetaModelInstance();
  // Gives up this NPC's hold on the model; FinishUnSuspend takes it again with AddRef.
  if (NPCManager* people = NPCManager::GetManager(kInterfaceId)) people->Release(this);
  for (int i = 0; i < m_inventory.GetCapacity(); ++i)
    if (Item* item = m_inventory.GetItemByIndex(static_cast<std::uint32_t>(i))) item->Disable();
  m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_TRIGGERS_ONLY);
  EnableCharShadowRender(0);
  // From here on NPCTick no longer runs for this NPC, and it is up to NPCPreTick to bring it back.
  UnLinkTick();
  ReportChannel().Print("Sentient %08x: suspended\n", GetUID());
}

void NPC::UnSuspend() {
  // NPCPreTick calls this every frame while the camera is near. The flag keeps the model from
  // being requested again until FinishUnSuspend clears it.
  if ((m_flags & kFlagUnsuspending) != 0) return;
  m_flags |= kFlagUnsuspending;
  NPCManager* people = NPCManager::GetManager(kInterfaceId);
  // A refused load deletes the NPC (deferred), never leaving it half back.
  if (people == nullptr || !people->LoadModel(m_modelGuid, m_createPriority, this)) PXD::CEventHandler::Delete(this);
}

void NPC::FinishUnSuspend() {
  // Ignores a call for an NPC that is not suspended, which would otherwise add a second model
  // reference and link the ticks again.
  if (!IsSuspended()) return;
  NPCManager* people = NPCManager::GetManager(kInterfaceId);
  if (people != nullptr) people->AddRef(m_modelGuid, this, m_createPriority);
  // Animation data and model return before SetAnimation further down, which needs them to resume
  // the state saved by Suspend.
  SetAnimationInfo(m_rcbGuid);
  SetSecondaryAnimSlots(1);
  if (PXD::CResource* model = PXD::CResourceManager::FindResourceById(&m_modelGuid)) AttachModel(model);
  ShowModel();
  // Starts invisible again, so NPCTick fades the returning NPC in like a new one.
  SetAlpha(0.0f);
  InitializeBoneMods();
  SetAnimation(static_cast<int>(m_suspendedAnimation), false, false);
  EnableCharShadowRender(1);
  for (int i = 0; i < m_inventory.GetCapacity(); ++i)
    if (Item* item = m_inventory.GetItemByIndex(static_cast<std::uint32_t>(i))) item->Enable();
  m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
  // Both flags go together: a leftover kFlagUnsuspending would make the next UnSuspend return at
  // once, and the NPC would stay suspended.
  m_flags &= ~(kFlagSuspended | kFlagUnsuspending);
  RegisterNPCAsTarget();
  LinkTick();
  ReportChannel().Print("Sentient %08x: back from suspension\n", GetUID());
}

bool NPC::WithInTetherRegion(const ZwV3d& point) const {
  // An NPC without the tether flag may go anywhere. With it the border itself is outside: at
  // radius 10, a point 6 and 8 away on two axes gives 100 < 100, which is false.
  if ((m_PXDflags.mFlags & kPXDTethered) == 0) return true;
  const float dx = point.x - m_tetherPoint.x, dy = point.y - m_tetherPoint.y, dz = point.z - m_tetherPoint.z;
  return dx * dx + dy * dy + dz * dz < m_tetherDistanceSqred;
}

bool NPC::HasItems() const { return m_inventory.GetCount() > 0; }

// ---------------------------------------------------------------------------
// Camera distance and interiors

float GetCharacterDistanceFromCameraSquared(const ZwV3d& p) {
  // Measures from HEIGHT_OFFSET above the position. NPCTick uses this for the close-up hiding
  // test, while suspension compares the unshifted distance.
  return GetDistanceFromCameraSquared(ZwV3d{p.x, p.y + NPC::HEIGHT_OFFSET, p.z});
}

bool TestIsInterior(Common::guid32_t zone, bool& type3) {
  const ZoneStreamData* data = WorldGraphManager::GetZoneData(zone);
  if (data == nullptr) return false;
  // type3 is set but not cleared here, so the caller has to start it at false, as StreamIsInterior
  // does. Load type 3 counts as interior even without the 0x02 flag.
  if (data->loadType == 3) type3 = true;
  return (data->flags & 0x02) != 0 || data->loadType == 3;
}

bool StreamIsInterior(Common::guid32_t stream, bool& type3) {
  type3 = false;
  if (TestIsInterior(stream, type3)) return true;
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  if (streams == nullptr) return false;
  // The parents, breadth first, each stream once.
  std::vector<std::uint32_t> pending;
  std::vector<std::uint32_t> seen;
  pending.push_back(streams->GetStreamHandle(stream));
  // Works by index because push_back below can move the vector's storage while the loop runs. At
  // most 64 entries are expanded, which bounds the search in a large stream graph.
  for (std::size_t i = 0; i < pending.size() && i < 64; ++i) {
    const Framework::Stream* s = streams->StreamFromHandle(pending[i]);
    if (s == nullptr) continue;
    for (std::uint32_t k = 0; k < s->m_parents.m_size; ++k) {
      const std::uint32_t parent = s->m_parents.m_arr[k];
      // Skipping the parents already seen stops streams that share a parent, or form a ring, from
      // queueing it over and over.
      if (parent == 0 || std::find(seen.begin(), seen.end(), parent) != seen.end()) continue;
      seen.push_back(parent);
      const Framework::Stream* p = streams->StreamFromHandle(parent);
      const Common::guid32_t id = p != nullptr ? p->m_guid : Common::guid32_t(Common::guid128_t::kInvalid0);
      if (TestIsInterior(id, type3)) return true;
      pending.push_back(parent);
    }
  }
  return false;
}

void TM_ModifyTargetValidPointCallbackFn_NPC(Framework::Entity* target, ZwV3d& point) {
  if (Framework::_QueryInterface<NPC>(target, NPC::kInterfaceId) != nullptr) point.y += 1.4f;
}

void TM_ModifyTargetVisPointCallbackFn_NPC(Framework::Entity* target, ZwV3d& point) {
  NPC* npc = Framework::_QueryInterface<NPC>(target, NPC::kInterfaceId);
  const ZwMatrix* m = npc != nullptr ? npc->GetMatrix() : nullptr;
  if (m == nullptr) return;
  // An NPC in cover who took it recently gets side points 0.75 out instead of 0.3.
  const float w = ShouldNPCExpandVisibilityWidth(npc, npc->m_lastCoverTime) ? 0.75f : 0.3f;
  // Successive calls step through three points: the left side, the right side and the lumbar bone,
  // then the left again. The counter lives on the NPC, so everyone who asks about the same NPC
  // advances the same cycle.
  const std::uint32_t call = npc->m_visibilityPointCounter;
  npc->m_visibilityPointCounter = call >= 2 ? 0 : call + 1;
  const ZwV3d& P = m->pos;
  if (call == 0) {
    float s = -w;
    float ahead = 0.0f;
    Framework::BoneInfo bone;
    ZwV3d local{0.0f, 0.0f, 0.0f};
    if (npc->GetBoneInfo(BoneNames::kWeapon[1], bone) && npc->GetLocalBonePos(local, bone)) {
      // The weapon can push the left point further out and forward, but not inward. With w at 0.3,
      // a weapon bone at x -0.5 and z 0.4 moves the point to 0.5 left and 0.4 ahead; at x -0.1 it
      // stays 0.3 left.
      if (local.x < s) s = local.x;
      if (local.z > 0.0f) ahead = local.z;
    }
    point = ZwV3d{P.x + s * m->right.x + ahead * m->at.x, 0.0f, P.z + s * m->right.z + ahead * m->at.z};
  } else if (call == 1) {
    point = ZwV3d{P.x + w * m->right.x, 0.0f, P.z + w * m->right.z};
  } else {
    Framework::BoneInfo bone;
    point = P;
    if (npc->GetBoneInfo(BoneNames::kLumbar, bone)) npc->GetWorldBonePos(point, bone);
  }
  // Replaces the height in all three cases, which is why the side points above can leave y at 0
  // and why the lumbar bone affects just x and z.
  point.y = P.y + 1.9f;
}

void TM_ModifyTargetAimPointCallbackFn_NPC(Framework::Entity* target, ZwV3d& point) {
  NPC* npc = Framework::_QueryInterface<NPC>(target, NPC::kInterfaceId);
  if (npc == nullptr) return;
  Framework::BoneInfo lumbar, neck;
  // Both points start at the NPC's position, so a missing bone falls back to it. The aim point is
  // the middle of the two, for example 1.25 when the lumbar is at height 1.0 and the neck at 1.5.
  ZwV3d a = npc->GetPosition(), b = a;
  if (npc->GetBoneInfo(BoneNames::kLumbar, lumbar)) npc->GetWorldBonePos(a, lumbar);
  if (npc->GetBoneInfo(BoneNames::kNeck, neck)) npc->GetWorldBonePos(b, neck);
  point = ZwV3d{0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z)};
}

bool ShouldNPCExpandVisibilityWidth(const NPC* npc, std::uint32_t t) {
  if (npc == nullptr || !npc->GetBehaviorFlag(NPC::kBehaviorInCover)) return false;
  // A time of 0 stands for none recorded. The wider points apply for less than 3500 ms after t and
  // end sooner if the NPC leaves cover.
  return t != 0 && Time::g_simTimeElapsedMSec - t < 3500;
}

const String& NPC::GetHudDisplayName() const {
  // The name is kept after the first call, because the generator moves on with each draw and would
  // give the same NPC a different name every time.
  if (!m_hudDisplayName.empty()) return m_hudDisplayName;
  // An NPC with a string id does not fall back to the generator: if no text is found, the name
  // stays empty and the next call looks it up again.
  if (m_hudStringID != 0) {
    if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr())
      locale->GetLocalizedText(m_hudStringID, m_hudDisplayName);
  } else if (NameGenerator* names = NameGenerator::GetSingletonPtr()) {
    names->GetName(m_familyType, (m_PXDflags.mFlags & kPXDFemale) != 0, m_hudDisplayName);
    NPCSensesLog::Named(*this, m_hudDisplayName);
  }
  return m_hudDisplayName;
}

// The interfaces an NPC answers, and no other (not even the base object's).
namespace {
constexpr std::uint32_t kGraphClientInterface = Common::HashString_SDBM("GraphClient");
constexpr std::uint32_t kEntityInterface = Common::HashString_SDBM("Entity");
constexpr std::uint32_t kScriptedSequenceTargetInterface = Common::HashString_SDBM("IScriptedSequenceTarget");
constexpr std::uint32_t kSentientInterface = Common::HashString_SDBM("Sentient");
constexpr std::uint32_t kInventoryInterface = Common::HashString_SDBM("Inventory");
constexpr std::uint32_t kKnowledgeInterface = Common::HashString_SDBM("Knowledge");
constexpr std::uint32_t kAnimatedInterface = Common::HashString_SDBM("Animated");
constexpr std::uint32_t kCharacterProxyInterface = Common::HashString_SDBM("CharacterProxy");
// Compile-time checks that the hashed names still give these ids. A misspelt name would otherwise
// compile, and queries by the expected id would fail.
static_assert(kGraphClientInterface == 0x18645CD9 && IPerception::kInterfaceId == 0x246A9B4E);
static_assert(NPC::kInterfaceId == 0x369AC561 && kEntityInterface == 0x38523FC3);
static_assert(kScriptedSequenceTargetInterface == 0x3A8FDA85 && kSentientInterface == 0x55859EFA);
static_assert(kInventoryInterface == 0x9A37DA3C && kKnowledgeInterface == 0xAD29009E);
static_assert(kAnimatedInterface == 0xAE986323 && kCharacterProxyInterface == 0xC476E9C5);
}  // namespace

bool NPC::QueryInterface(std::uint32_t interfaceId, void*& out) {
  out = nullptr;
  switch (interfaceId) {
    case kInterfaceId:
    case kSentientInterface:
    case kAnimatedInterface:
    case kEntityInterface:
      out = this;
      break;
    case IPerception::kInterfaceId:
      // May be null when the NPC has no such part; the return at the end then reports the
      // interface as missing. Knowledge below works the same way.
      out = m_pPerception;
      break;
    case kKnowledgeInterface:
      out = m_pKnowledge;
      break;
    case kCharacterProxyInterface:
    case kGraphClientInterface:
    case kInventoryInterface:
    case kScriptedSequenceTargetInterface:
      // These parts belong to the sentient, so its answer is returned as it stands.
      return Sentient::QueryInterface(interfaceId, out);
    default:
      break;
  }
  return out != nullptr;
}

void NPC::InitStateMachine() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  const std::uint32_t table = IdleTable();
  // Without a manager or an idle table the tree stays empty, which the destructor allows for by
  // testing the root.
  if (manager == nullptr || table == 0) return;
  StateMachineSys::StateMachineParams params{Framework::InterruptableStateMachine::kStateMachineID};
  StateMachineSys::StateMachine* root =
      manager->CreateStateMachine(Framework::InterruptableStateMachine::kStateMachineID, table, &params);
  // The NPC itself goes in as the context of its machines, which is why the destructor clears the
  // tree while the object is still whole.
  if (root != nullptr) m_smTree.Insert(reinterpret_cast<StateMachineSys::Context>(this), 0.0f, root, nullptr, true);
}


PXD::CAttributeHandler* NPC::MakeNew(const PXD::CAttributePacket& packet) { return new NPC(packet); }


}  // namespace TULM::Modules

namespace TULM::Modules {

namespace {

// A score value of the score document, or its default without one.
float ScoreOr(std::uint32_t name, float fallback) {
  float value = fallback;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
    // Puts the fallback back in case a failed lookup has written to value.
    if (!scores->GetScoreValue(name, value)) value = fallback;
  }
  return value;
}

}  // namespace

float NPC::GetPlayerRespectLevel() { return ScoreOr(0xC96BA6EB, 0.0f); }
// Without a score document the two methods give 0 and 50, so a share worked out from them is 0 and
// does not divide by zero.
float NPC::GetMaxRespectLevel() { return ScoreOr(0x8A813F90, 50.0f); }

bool NPC::IsF2Fexception() const {
  const std::uint32_t category = GetF2FCategory();
  // The order decides: the first bit settles it alone, and with the second the answer is the
  // pressure state, even for hired crew. Crew membership counts just when neither bit is set.
  if ((category & kF2FCatAlwaysException) != 0) return true;
  if ((category & kF2FCatExceptionWhenPressured) != 0) return IsPressured();
  return IsHiredCrew();
}

std::uint32_t NPC::LookupF2FCategoryActionButtonName(const NPC* npc) {
  if (npc == nullptr) return 0;
  // The flag overrides the category, so none of the rows below is looked at.
  if ((npc->m_PXDflags.mFlags & kPXDFlagPlainF2FPrompt) != 0) return 0x8562F6CE;
  const std::uint32_t word = npc->GetF2FCategory();
  // The first row whose bits the category holds gives the prompt.
  if ((word & 0x451261FF) != 0) return 0x8562F6CE;
  if ((word & 0x10000E00) != 0) return 0x8562F6CF;
  // Row order matters for a category with several bits: 0x11000 holds both 0x1000 and 0x10000 and
  // gets 0x8562F6D2 from this row, not 0x8562F6D3 from the next.
  if ((word & 0x1000) != 0) return 0x8562F6D2;
  if ((word & 0x10000) != 0) return 0x8562F6D3;
  if ((word & 0x40000) != 0) return 0x868A38C7;
  if ((word & 0x200000) != 0) return npc->IsPressured() ? 0x8563F70F : 0x8562F6D5;
  if ((word & 0x400000) != 0) return 0x8562F6D6;
  if ((word & 0x800000) != 0) return 0x8563F70C;
  if ((word & 0x8000) != 0) return 0x8563F70D;
  if ((word & 0x80000) != 0) return 0x8562F6D1;
  if ((word & 0x80000000u) != 0) return 0x8562F6CE;
  if ((word & 0x08000000) != 0) return npc->IsHiredCrew() || npc->IsResponseTeamCrew() ? 0x8562F6CE : 0xCA4C312B;
  if ((word & 0x20000000) != 0) {
    // An NPC without a dialog manager is treated as not being in a controlled building.
    const bool family = npc->m_pDialogManager != nullptr && npc->m_pDialogManager->IsNPCBuildingVantorreControlled();
    return family ? 0xC996192D : 0x8562F6D3;
  }
  // No row matched; a null NPC gives the same 0, so callers cannot tell the two apart.
  return 0;
}

}  // namespace TULM::Modules
