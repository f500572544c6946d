/*
 * Runs one placed building on top of its store record, whose flags hold the state of the business.
 * Attributes set up messages, streams and scores; the post-spawn message then makes the building
 * active, starts its tick and brings interior, models, doors and reward safe in line with the
 * flags. Doors, windows, the sign and the safe register with the building and are given the
 * current state at once. Later messages lead to unlocking, takeover, discovery or bombing, which
 * work on the store and pass the news to the managers. A building without a store is removed, and
 * the null tests on m_pStore cover it until then.
 */
#include "modules/buildings/building.h"

#include <algorithm>

#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/mission_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/families/family_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/player/player.h"
#include "modules/rackets/racket_manager.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr std::uint16_t kLinkPriority = 0x4000;
// A destructible that breaks without a sound raises no pressure either.
constexpr std::uint32_t kDestructibleSilent = 0x20000;
// The owner's weak spot of broken property.
constexpr int kWeakSpotDestroyProperty = 5;

PXD::CEventId g_postSpawn;
PXD::CEventId g_hearDamage;

PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

// The shared id is looked at on each call and wins as soon as it is registered. Until then an id
// of the same name, registered here, stands in for it.
PXD::CEventId& HearDamageStimulusId() {
  PXD::CEventId& shared = NPCDecisionMaking::NPCDM_DataManager::iMsgSendStimulusHearDamage;
  if (!shared.IsNull()) return shared;
  if (g_hearDamage.IsNull()) PXD::CEventHandler::RegisterMsg(g_hearDamage, "iMsgSendStimulusHearDamage");
  return g_hearDamage;
}

KZ::Core::Debug::Channel& Channel() { return BuildingManager::ReportChannel(); }

// Event 0 means that no score was configured, and nothing is issued. A null context picks the call
// without one.
void IssueScore(std::uint32_t event, const ScoreContext* context) {
  ScoreKeeper* keeper = ScoreKeeper::GetSingletonPtr();
  if (keeper == nullptr || event == 0) return;
  if (context != nullptr) {
    keeper->IssueScoreEvent(event, *context);
  } else {
    keeper->IssueScoreEvent(event);
  }
}

// Guards the casts to NeighborhoodType; the parameter is unsigned, so a negative value passed in
// fails as a very large one.
bool IsValidNeighborhood(std::uint32_t n) { return n <= 10; }

// Attribute commands of "Building".
enum : std::uint32_t {
  kCmdMissionClosable = 1,
  kCmdFirstStream = 2,
  kCmdLastStream = 5,
  kCmdUnlock = 10,
  kCmdSetPlayerOwned = 11,
  kCmdSendOnPlayerOwned = 12,
  kCmdSetExploded = 13,
  kCmdSendOnFireBegins = 14,
  kCmdSendOnFireEnds = 15,
  kCmdRacketReveal = 16,
  kCmdTakeoverScore = 17,
  kCmdIntimidateScore = 18,
  kCmdLedgerAmount = 19,
};

}  // namespace

Building::Building(const PXD::CAttributePacket& packet) : Entity(packet, kLinkPriority) {
  m_BuildingStreamHandler.m_pBuilding = this;
  m_LedgerItem.m_itemType = LEDGER_ITEM_INCOME;
  BuildingManager* manager = BuildingManager::GetSingletonPtr();
  // The simulation manager files the id after construction: it is read
  // from the packet.
  m_guid32 = ToGuid32(packet.GetInstanceId());
  m_pStore = manager != nullptr ? manager->GetStoreByGUID(m_guid32, false) : nullptr;
  if (m_pStore == nullptr) {
    // No business for this building: it goes, unseen.
    PXD::CEventHandler::Delete(this);
    if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr()) sim->HideEntityFromFind(this);
    return;
  }
  // Reached only with a store, so a building that is being removed does not get the post-spawn
  // step.
  LinkMsgOnce(PostSpawnMsgId());
}

Building::~Building() {
  if (m_pStore != nullptr) {
    m_BuildingStreamHandler.ReleaseStreamState();
    if ((m_pStore->m_Flags & BUILDING_FLAG_LOADED) != 0) m_pStore->ClearBuildingFlags(BUILDING_FLAG_LOADED);
  }
  // These ids are listened to, so they are unlinked before they are unregistered. The three
  // further down are only sent and have no link to undo.
  for (PXD::CEventId* id : {&m_EventSetPlayerOwned, &m_EventUnlock, &m_RacketNodeEventSetRevealed, &m_EventSetExploded}) {
    UnLinkMsg(*id);
    UnRegisterMsg(*id);
  }
  for (PXD::CEventId* id : {&m_EventSendOnPlayerOwned, &m_EventSendWhenOnFireBegins, &m_EventSendWhenOnFireEnds})
    UnRegisterMsg(*id);
  if (InteractiveBuildingSign* sign = m_pSign.Get()) sign->BuildingUnloading(*this);
  UnLinkTick();
  // Tells which of two states to undo: after post-spawn the building is in the manager's active
  // list, before it the message is still linked.
  if (m_postSpawnDone) {
    if (BuildingManager* manager = BuildingManager::GetSingletonPtr()) manager->RemoveActiveBuilding(*this);
  } else {
    UnLinkMsg(PostSpawnMsgId());
  }
}

PXD::CAttributeHandler* Building::MakeNew(const PXD::CAttributePacket& packet) { return new Building(packet); }

guid32_t Building::GetGuid32() const { return m_guid32; }

bool Building::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

void Building::HandleAttributes(const PXD::CAttributePacket& packet) {
  if (m_pStore == nullptr) return;
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    // Messages the building listens to go through RelinkMsg with its priority; those it only sends
    // go through ReplaceRegistration, which takes no handler.
    const std::uint32_t id = it->GetCommandId();
    switch (id) {
      case kCmdMissionClosable:
        if (it->GetAs_s32() != 0) m_pStore->SetBuildingFlags(BUILDING_FLAG_MISSION_CLOSABLE);
        break;
      case kCmdUnlock: Framework::Modules::RelinkMsg(*this, m_EventUnlock, it->GetAs_char_ptr(), kLinkPriority); break;
      case kCmdSetPlayerOwned:
        Framework::Modules::RelinkMsg(*this, m_EventSetPlayerOwned, it->GetAs_char_ptr(), kLinkPriority);
        break;
      case kCmdSendOnPlayerOwned:
        Framework::Modules::ReplaceRegistration(m_EventSendOnPlayerOwned, it->GetAs_char_ptr());
        break;
      case kCmdSetExploded:
        Framework::Modules::RelinkMsg(*this, m_EventSetExploded, it->GetAs_char_ptr(), kLinkPriority);
        break;
      case kCmdSendOnFireBegins:
        Framework::Modules::ReplaceRegistration(m_EventSendWhenOnFireBegins, it->GetAs_char_ptr());
        break;
      case kCmdSendOnFireEnds:
        Framework::Modules::ReplaceRegistration(m_EventSendWhenOnFireEnds, it->GetAs_char_ptr());
        break;
      case kCmdRacketReveal:
        Framework::Modules::RelinkMsg(*this, m_RacketNodeEventSetRevealed, it->GetAs_char_ptr(), kLinkPriority);
        break;
      case kCmdTakeoverScore: m_ScoreEventPlayerTakeover = it->GetAs_u32(); break;
      case kCmdIntimidateScore: m_ScoreEventPlayerIntimidate = it->GetAs_u32(); break;
      case kCmdLedgerAmount: m_LedgerItem.m_amount = it->GetAs_u32(); break;
      default:
        // Commands 2 to 5 mean the same thing, one stream each, so they share this range test.
        if (id >= kCmdFirstStream && id <= kCmdLastStream) {
          const Common::guid128_t stream = it->GetAs_PXDGUID();
          // Neither clear nor the building's own stream (ancestors are the
          // stream system's to refuse).
          if (!stream.IsClear() && ToGuid32(stream) != m_guid32)
            m_BuildingStreamHandler.AddStreamGUID(stream, this);
        }
        break;
    }
  }
  // Tested after the loop, so the flag counts whether this packet set it or the store already had
  // it. The building is then closed if the active checkpoint mission does not allow saving in a
  // safe house; with no such mission nothing changes.
  if ((m_pStore->m_Flags & BUILDING_FLAG_MISSION_CLOSABLE) != 0) {
    const MissionManager* missions = MissionManager::GetSingletonPtr();
    const CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
    if (mission != nullptr && !mission->IsSafeHouseSaveAllowed()) m_pStore->m_Flags |= BUILDING_FLAG_MISSION_CLOSED;
  }
}

void Building::PostSpawnInitialize() {
  // Set before the building joins the active list, because the destructor goes by it to decide
  // whether to take the building off that list.
  m_postSpawnDone = true;
  BuildingManager* manager = BuildingManager::GetSingletonPtr();
  if (manager != nullptr) manager->AddActiveBuilding(*this);
  m_pStore->SetBuildingFlags(BUILDING_FLAG_LOADED);
  // A store may already be burning when its building loads; the tick then takes up the fire
  // broadcasts again.
  if ((m_pStore->m_Flags & BUILDING_FLAG_ON_FIRE) != 0) m_Flags |= kFlagFireStimulus;
  LinkTick();
  UpdateLoadedState();
  // Sent after UpdateLoadedState, so a receiver finds the doors, models and streams matching the
  // store's flags.
  if (manager != nullptr) PXD::SendMsg(manager->iMsgBuildingInitialized, this);
  if (IsValidNeighborhood(m_pStore->m_Neighborhood))
    m_LedgerItem.SetNeighborhood(static_cast<NeighborhoodType>(m_pStore->m_Neighborhood));
  m_LedgerItem.SetName(BuildingStore::GetLocalizedName(m_pStore->m_VenueID));
  m_LedgerItem.m_itemType = LEDGER_ITEM_INCOME;
  m_LedgerItem.m_category = (m_pStore->m_Flags & BUILDING_FLAG_RACKET) != 0 ? CATEGORY_INCOME_RACKET
                                                                             : CATEGORY_INCOME_EXTORTION;
  UnLinkMsg(PostSpawnMsgId());
}

void Building::LinkTick() {
  // The mark keeps the building from being added to the service twice. It is set only once a
  // service manager was there to take it.
  if (m_ticking) return;
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr()) {
    services->AddBase(QuillmoorBaseServices::kBuildings, *this);
    m_ticking = true;
  }
}

void Building::UnLinkTick() {
  if (!m_ticking) return;
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(QuillmoorBaseServices::kBuildings, *this);
  m_ticking = false;
}

// The cast is unchecked, so nothing but a Building may be passed in.
void Building::BuildingTickFn(Framework::Base& base) { static_cast<Building&>(base).BuildingTick(); }

// Counts down the alert time on each tick and, while the store burns, sends a damage stimulus
// about once a second with the building itself as target.
void Building::BuildingTick() {
  const float dt = Time::g_simFrameTimeInSec;
  if (m_NumSecondsToAlertStatusEnd > 0.0f) m_NumSecondsToAlertStatusEnd -= dt;
  if ((m_Flags & kFlagFireStimulus) == 0 || m_pStore == nullptr) return;
  if ((m_pStore->m_Flags & BUILDING_FLAG_ON_FIRE) == 0) {
    // The fire flag is the tick's own and is dropped here once the store no longer burns, so
    // whoever puts the fire out need not touch it.
    m_Flags &= static_cast<std::uint8_t>(~kFlagFireStimulus);
    return;
  }
  m_NumSecondsToNextFireDamageBroadcast -= dt;
  if (m_NumSecondsToNextFireDamageBroadcast > 0.0f) return;
  // The timer starts again from a full second and the overshoot is not carried over, so a long
  // frame gives one broadcast and not several.
  m_NumSecondsToNextFireDamageBroadcast = 1.0f;
  NPCDecisionMaking::Stimulus_HearDamage_MsgData data;
  data.m_spTarget = this;
  data.m_isThrowable = 0;
  PXD::SendMsg(HearDamageStimulusId(), &data);
}

// ---- state ---------------------------------------------------------------

void Building::BindOwner(NPC* npc) {
  m_pOwner = npc;
  if (npc != nullptr)
    Channel().Print("Buildings: business 0x%08X has its owner %08X\n", GetGuid32().m_data, npc->GetInstanceId().m_data[3]);
}

// One bit of the mask is enough to lock. UpdateLoadedState tests the same mask without 0x4, so
// that bit locks the doors but leaves the interior loaded.
bool Building::IsLocked() const { return m_pStore != nullptr && (m_pStore->m_Flags & 0x20F10004) != 0; }

void Building::SynchLockedState(bool locked) {
  if (m_pStore == nullptr) return;
  if (locked) {
    m_pStore->m_Flags |= BUILDING_FLAG_LOCKED;
  } else {
    // Clears this one bit. The doors follow IsLocked, so they stay locked while another bit of its
    // mask is set.
    m_pStore->m_Flags &= ~BUILDING_FLAG_LOCKED;
  }
  SynchStatusOfDoors();
}

void Building::SynchStatusOfDoors() {
  const bool locked = IsLocked();
  for (std::uint32_t i = 0; i < m_Doors.m_size; ++i) {
    Door* door = m_Doors.m_arr[i].Get();
    // A door not connected to the building's locked state keeps its own.
    if (door != nullptr && door->IsConnectedToBuildingLockedState()) door->SetLockedState(locked, true, false);
  }
}

void Building::ReportOverflow(const char* what) {
  // One report for the whole building, shared by doors and windows: after one kind has overflowed,
  // the other does so silently.
  if (m_overflowReported) return;
  m_overflowReported = true;
  Channel().Print("Building 0x%08X: more than 12 %s; the rest are not kept\n", GetGuid32().m_data, what);
}

// Registering a door twice has no effect. A new one gets the lock state at once, since it may have
// missed the last change.
void Building::RegisterDoor(Door* door) {
  if (door == nullptr) return;
  for (std::uint32_t i = 0; i < m_Doors.m_size; ++i) {
    if (m_Doors.m_arr[i].Get() == door) return;
  }
  if (m_Doors.m_size >= kMaxDoors) {
    ReportOverflow("doors");
    return;
  }
  m_Doors.Add(SafePtr<Door>(door));
  Channel().Print("Buildings: business 0x%08X has its door 0x%08X\n", GetGuid32().m_data, door->GetUID());
  if (door->IsConnectedToBuildingLockedState()) door->SetLockedState(IsLocked(), true, false);
  if (m_pStore != nullptr && (m_pStore->m_Flags & BUILDING_FLAG_SAFEHOUSE) != 0) door->SetSafeHouseFlag(true);
}

void Building::UnregisterDoor(Door* door) {
  for (std::uint32_t i = 0; i < m_Doors.m_size; ++i) {
    if (m_Doors.m_arr[i].Get() == door) {
      // RegisterDoor lets no door in twice, so the search can stop at the first match.
      m_Doors.Delete(i);
      return;
    }
  }
}

void Building::RegisterWindow(BuildingWindow* window) {
  if (window == nullptr) return;
  for (std::uint32_t i = 0; i < m_Windows.m_size; ++i) {
    if (m_Windows.m_arr[i].Get() == window) return;
  }
  if (m_Windows.m_size >= kMaxWindows) {
    ReportOverflow("windows");
    return;
  }
  m_Windows.Add(SafePtr<BuildingWindow>(window));
  // The new window starts with a spread of 0; the next UpdateMetaModels works out the spread for
  // the full set and hands it to every window.
  window->HandleBuildingStateChange(m_pStore->GetVisualState(), 0.0f);
}

void Building::UnregisterWindow(BuildingWindow* window) {
  for (std::uint32_t i = 0; i < m_Windows.m_size; ++i) {
    if (m_Windows.m_arr[i].Get() == window) {
      m_Windows.Delete(i);
      return;
    }
  }
}

void Building::RegisterInteractiveSign(InteractiveBuildingSign* sign) {
  // A null sign clears the pointer and updates nothing.
  m_pSign = sign;
  if (sign != nullptr) sign->HandleBuildingStateChange(m_pStore->GetVisualState(), false);
}

void Building::RegisterRewardSafe(Destructible* safe) {
  m_pRewardSafe = safe;
  if (safe != nullptr)
    Channel().Print("Buildings: business 0x%08X has its reward safe 0x%08X\n", GetGuid32().m_data, safe->GetUID());
  ForceRewardSafeState();
}

void Building::ForceRewardSafeState() {
  Destructible* safe = m_pRewardSafe.Get();
  if (safe == nullptr || m_pStore == nullptr) return;
  // The store's flag decides, not the object, so a safe cracked earlier is broken again when it
  // registers anew and does not come back whole.
  if ((m_pStore->m_Flags & BUILDING_FLAG_SAFE_CRACKED) != 0) {
    safe->SilentDestroy();
  } else {
    safe->SilentRestore();
  }
}

// The pointer leads into the owner itself and must not be kept beyond the owner's life. Without an
// owner it is null.
const Common::guid128_t* Building::GetOwnerGUID() const {
  const NPC* owner = m_pOwner.Get();
  return owner != nullptr ? &owner->GetInstanceId() : nullptr;
}

void Building::SendOnFireEvent(bool begins) {
  PXD::CEventId& id = begins ? m_EventSendWhenOnFireBegins : m_EventSendWhenOnFireEnds;
  if (!id.IsNull()) PXD::SendMsg(id);
}

// Brings everything that depends on the store's flags into line; it can be called again after a
// change of flags.
void Building::UpdateLoadedState() {
  if (m_pStore == nullptr) return;
  if ((m_pStore->m_Flags & 0x20F10000) != 0) {
    // A building burning in front of the player keeps its interior.
    if ((m_pStore->m_Flags & BUILDING_FLAG_FLAMES) == 0) m_BuildingStreamHandler.UnloadStreams();
  } else {
    m_BuildingStreamHandler.LoadStreams();
  }
  UpdateMetaModels();
  SynchStatusOfDoors();
  ForceRewardSafeState();
}

void Building::UpdateMetaModels() {
  if (m_pStore == nullptr) return;
  const BuildingStateEnum state = m_pStore->GetVisualState();
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance())
    instance->SetVariable(kStateVariable, static_cast<std::uint32_t>(state));
  float spread = 0.0f;
  if (state == BUILDING_STATE_ON_FIRE || state == BUILDING_STATE_SMOLDERING_ON_FIRE) {
    const float n = static_cast<float>(m_Windows.m_size);
    // Spread grows with the number of windows: one gives 0, three give 0.6, and six would give 1.5
    // but are held at 1.25. With no windows the formula gives -0.3, which the next test lifts to
    // 0.
    spread = std::min(0.3f * (n - 1.0f), 1.25f);
    if (spread < 0.0f) spread = 0.0f;
  }
  for (std::uint32_t i = 0; i < m_Windows.m_size; ++i) {
    if (BuildingWindow* w = m_Windows.m_arr[i].Get()) w->HandleBuildingStateChange(state, spread);
  }
  if (InteractiveBuildingSign* sign = m_pSign.Get()) sign->HandleBuildingStateChange(state, false);
}

void Building::SetBoundingSphere(const ZwSphere& sphere) {
  m_BoundingSphere = sphere;
  m_Flags |= kFlagSphereSet;
}

// True if the point lies within the scaled radius of a door that is not closed. Doors with flag
// 0x20 do not count.
bool Building::IsNearOpenDoor(const ZwV3d& pos, float scale) const {
  for (std::uint32_t i = 0; i < m_Doors.m_size; ++i) {
    const Door* door = m_Doors.m_arr[i].Get();
    if (door == nullptr || (door->m_DoorFlags & 0x20) != 0 || door->IsClosed()) continue;
    // The door's centre at the height of its own frame.
    ZwV3d c;
    door->GetCentroid(c);
    c.y = door->GetPosition().y;
    const float dx = c.x - pos.x, dy = c.y - pos.y, dz = c.z - pos.z;
    // The squared distance is compared with the squared radius, which saves a root: radius 1.5 at
    // scale 2 reaches 3, so the limit is 9. A point exactly on the edge is outside.
    const float r = scale * door->GetRadius();
    if (dx * dx + dy * dy + dz * dz < r * r) return true;
  }
  return false;
}

bool Building::IsNearOpenWindow(const ZwV3d& pos, float scale) const {
  for (std::uint32_t i = 0; i < m_Windows.m_size; ++i) {
    // A window counts as open once its health is below half its maximum: at 40 of 100 it does, at
    // 50 it does not. Windows without an exterior are passed over.
    const BuildingWindow* window = m_Windows.m_arr[i].Get();
    if (window == nullptr || (window->m_WindowFlags & BuildingWindow::kFlagNoExterior) != 0 ||
        window->GetHealth() >= 0.5f * window->GetMaxHealth())
      continue;
    ZwSphere sphere;
    window->CalcWorldBoundingSphere(sphere);
    const float dx = sphere.center.x - pos.x, dy = sphere.center.y - pos.y, dz = sphere.center.z - pos.z;
    const float r = scale * sphere.radius;
    if (dx * dx + dy * dy + dz * dz < r * r) return true;
  }
  return false;
}

// ---- the business --------------------------------------------------------

void Building::HandleTakeOver(float multiplier) {
  // A building that FAMILY_TYPE_VANTORRE already controls leaves here, before any score, ledger
  // line or message.
  if (m_pStore == nullptr || m_pStore->m_ControllingFamily == FAMILY_TYPE_VANTORRE) return;
  std::uint32_t score = m_ScoreEventPlayerTakeover;
  const NPC* owner = m_pOwner.Get();
  // An owner who was pressured at the last meeting gives the intimidation score in place of the
  // takeover score. If that one is 0, no score is issued; there is no falling back to the other.
  if (owner != nullptr && owner->m_pDialogManager != nullptr && owner->m_pDialogManager->WasPressuredAtLastF2F())
    score = m_ScoreEventPlayerIntimidate;
  if (score != 0) {
    ScoreContext context(0);
    context.BuildContext(*this, ScoreContext::kFlagPlayerCaused);
    IssueScore(score, &context);
  }
  if ((m_pStore->m_Flags & BUILDING_FLAG_COMPOUND) == 0) {
    // The scaled amount is written back to the item, so it stays scaled: 200 at 1.5 becomes 300. A
    // compound gets neither the scaling nor a ledger line.
    m_LedgerItem.m_amount = Common::SaturatingFloatToU32(static_cast<float>(m_LedgerItem.m_amount) * multiplier);
    m_LedgerItem.AddToLedger();
  }
  Channel().Print("Buildings: business 0x%08X of venue %u taken over from family %u (x%.2f): ledger line %u\n",
                  GetGuid32().m_data, m_pStore->m_VenueID, m_pStore->m_ControllingFamily, static_cast<double>(multiplier),
                  (m_pStore->m_Flags & BUILDING_FLAG_COMPOUND) == 0 ? m_LedgerItem.m_amount : 0u);
  RacketNode* node = nullptr;
  if ((m_pStore->m_Flags & BUILDING_FLAG_RACKET) != 0) {
    if (const RacketManager* rackets = RacketManager::GetSingletonPtr()) node = rackets->HasRacketNode(GetGuid32());
    // The node is looked up once and used twice: the screen is scheduled here, and the node's own
    // takeover runs further down, after the neighborhoods and the pause menu have been updated.
    if (node != nullptr) {
      if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr())
        screen->ScheduleNewRacketNodeTakeover(*node, *this);
    }
  }
  if (IsValidNeighborhood(m_pStore->m_Neighborhood)) {
    if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr())
      hoods->HandleBuildingTakeover(*this, FAMILY_TYPE_VANTORRE);
  }
  BuildingManager* manager = BuildingManager::GetSingletonPtr();
  if (manager != nullptr) manager->UpdatePauseMenuVisibility(m_pStore->m_VenueID);
  if (node != nullptr) node->HandleNodeTakeover();
  // A building that is neither a racket nor a compound is a business front, with its own message
  // and score.
  if ((m_pStore->m_Flags & (BUILDING_FLAG_RACKET | BUILDING_FLAG_COMPOUND)) == 0) {
    if (manager != nullptr) {
      Channel().Print("Buildings: business 0x%08X of venue %u: iMsgBusinessFrontTakenOver\n", GetGuid32().m_data,
                      m_pStore->m_VenueID);
      PXD::SendMsg(manager->iMsgBusinessFrontTakenOver);
    }
    IssueScore(0x8441D639, nullptr);
  }
  if (!m_EventSendOnPlayerOwned.IsNull()) PXD::SendMsg(m_EventSendOnPlayerOwned);
}

bool Building::FireBomb(Framework::Entity* bomber, bool force) {
  if (m_pStore == nullptr) return false;
  // One of these bits is enough to refuse the bomb. Force lifts just the bomb-proof bit, so a
  // forced bombing can still be turned down by the others.
  std::uint32_t refusal = 0x04D10108;
  if (force) refusal &= ~BUILDING_FLAG_BOMB_PROOF;
  if ((m_pStore->m_Flags & refusal) != 0) return false;
  m_pStore->SetBuildingFlags(BUILDING_FLAG_ON_FIRE | BUILDING_FLAG_OWNER_SUBDUED);
  BuildingManager* manager = BuildingManager::GetSingletonPtr();
  if (manager != nullptr) manager->UpdateSingleMinimapCrest(m_pStore->m_VenueID);
  NPC* owner = m_pOwner.Get();
  if (owner != nullptr) owner->IncreasePressure(100.0f, false, true);
  // The flag is read back from the store and not taken as given after SetBuildingFlags. It is also
  // the result, so true means that the building is burning.
  const bool onFire = (m_pStore->m_Flags & BUILDING_FLAG_ON_FIRE) != 0;
  Channel().Print("Buildings: business 0x%08X of venue %u bombed: %s\n", GetGuid32().m_data, m_pStore->m_VenueID,
                  !onFire ? "not on fire" : (m_pStore->m_Flags & BUILDING_FLAG_FLAMES) != 0 ? "flames" : "smouldering");
  // For a compound the bombing counts as the player's, whoever the bomber is, even with none.
  const bool byPlayer = (bomber != nullptr && Framework::_QueryInterface<Player>(bomber, Player::kClassId) != nullptr) ||
                        (m_pStore->m_Flags & BUILDING_FLAG_COMPOUND) != 0;
  if (const FamilyManager* families = FamilyManager::GetSingletonPtr()) {
    if (families->GetMobWarPoints(static_cast<FamilyType>(m_pStore->m_ControllingFamily)) > 0) IssueScore(0x19793875, nullptr);
  }
  ScoreContext context(0);
  context.BuildContext(*this, byPlayer ? ScoreContext::kFlagPlayerCaused : 0);
  IssueScore(0xC5300A7C, &context);
  // The owner dies only if neither bit of the mask is set, he is inside, and the zone he stands in
  // belongs to this same venue; an owner indoors elsewhere is spared.
  if ((m_pStore->m_Flags & 0x60000000) == 0 && owner != nullptr && owner->IsInside() && manager != nullptr &&
      manager->GetVenueIDFromZoneGUID(guid32_t(owner->m_currentZoneGuid), nullptr) == m_pStore->m_VenueID)
    owner->ForceKill(WeaponUtils::DAMAGE_TYPE_EXPLOSION, bomber);
  return onFire;
}

// Also runs on the racket reveal message, so a building can be discovered without the player
// walking in.
void Building::PlayerEntered() {
  if (m_pStore == nullptr) return;
  Channel().Print("Buildings: the player enters venue %u, name 0x%08X%s\n", m_pStore->m_VenueID,
                  BuildingStore::GetLocalizedName(m_pStore->m_VenueID),
                  (m_pStore->m_Flags & BUILDING_FLAG_DISCOVERED) == 0 ? ", discovered" : "");
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->ShowVenueName(m_LedgerItem.GetLocalizedName());
    hud->m_GroundLevel = GetPosition().y;
  }
  // Kept apart from the discovered flag, so the reveal message has its own once-only mark.
  if ((m_pStore->m_Flags & BUILDING_FLAG_REVEAL_SHOWN) == 0) {
    m_pStore->DisplayRevealedMsg(0);
    m_pStore->SetBuildingFlags(BUILDING_FLAG_REVEAL_SHOWN);
  }
  // From here on it is the first visit only. The flag is set before the reveal or the score, so
  // neither is repeated on the next entry.
  if ((m_pStore->m_Flags & BUILDING_FLAG_DISCOVERED) != 0) return;
  m_pStore->SetBuildingFlags(BUILDING_FLAG_DISCOVERED);
  if ((m_pStore->m_Flags & BUILDING_FLAG_RACKET) != 0) {
    const RacketManager* rackets = RacketManager::GetSingletonPtr();
    // A racket reveals its node and gives no discovery score, even if no node is found.
    if (RacketNode* node = rackets != nullptr ? rackets->HasRacketNode(m_pStore->m_GUID) : nullptr) node->Reveal(false);
  } else if (!BuildingManager::ShouldSuppressDiscoveryScoreEvent(m_pStore->m_VenueID)) {
    IssueScore(0x7073082C, nullptr);
  }
}

// A broken window sends the hear-damage message and stops there; other things press the owner,
// unless they break silently.
void Building::ItemDestroyed(Destructible& destructible) {
  if (m_pStore == nullptr) return;
  if (Framework::_QueryInterface<BuildingWindow>(&destructible, BuildingWindow::kClassId) != nullptr) {
    HearDamageEventData data;
    data.m_pSource = &destructible;
    if (!NPC::iMsgHearDamageEvent.IsNull()) PXD::SendMsg(NPC::iMsgHearDamageEvent, &data);
    return;
  }
  if ((destructible.m_destructibleFlags & kDestructibleSilent) == 0) PressureOwnerForBrokenProperty(destructible);
  // The store remembers the cracked safe, and ForceRewardSafeState reads this flag when a safe
  // registers again.
  if (&destructible == m_pRewardSafe.Get()) m_pStore->SetBuildingFlags(BUILDING_FLAG_SAFE_CRACKED);
}

void Building::PressureOwnerForBrokenProperty(const Destructible& destructible) {
  NPC* owner = m_pOwner.Get();
  const F2FPressureSettings* settings = owner != nullptr ? owner->GetF2FPressureSettings() : nullptr;
  Player* player = GetFirstPlayer();
  // Settings come from the owner, so past this line the owner is known to be there too and is used
  // without another test.
  if (settings == nullptr || player == nullptr) return;
  // Broken property presses the owner at most once per exclusion time.
  float& last = player->m_LogicalInfo.m_LastDestructiblePressureTime;
  const float now = Time::g_simTimeElapsedInSec;
  // The time is kept with the player, so the wait is shared by all owners. With an exclusion time
  // of 2 seconds and the last pressure at 10, a break at 11.5 is passed over and one at 12.5
  // counts. A negative time lets the break count at once.
  if (last >= 0.0f && now - last <= settings->m_F2FPressureDestructibleExclusionTime) return;
  last = now;
  owner->TestWeakSpot(kWeakSpotDestroyProperty);
  owner->IncreasePressure(settings->m_F2FPressureDestroyPropertyItem * destructible.m_pressureMultiplier, false, true);
  if (owner->CanPlayPressureChatter())
    owner->PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_DESTROY_PROPERTY, 0x74, VoiceoverStatusCallbackFunctor());
}

void Building::HandleOwnerDeath(NPC*) {
  // Both this test and the one in FireBomb use this mask; a bit already set means the death is not
  // handled again.
  if (m_pStore == nullptr || (m_pStore->m_Flags & 0x60000000) != 0) return;
  // Set before the news goes out, so a receiver that looks at the store finds the owner dead.
  m_pStore->SetBuildingFlags(BUILDING_FLAG_OWNER_KILLED | BUILDING_FLAG_OWNER_SUBDUED);
  const bool ours = m_pStore->m_ControllingFamily == FAMILY_TYPE_VANTORRE;
  // The news takes one path: a racket goes through the racket manager and returns, other buildings
  // send one of the two building messages.
  if ((m_pStore->m_Flags & BUILDING_FLAG_RACKET) != 0) {
    if (RacketManager* rackets = RacketManager::GetSingletonPtr()) {
      if (ours) {
        rackets->SendVantorreRacketShutdown();
      } else {
        rackets->SendRacketTakeOverFailed();
      }
    }
    return;
  }
  if (BuildingManager* manager = BuildingManager::GetSingletonPtr())
    PXD::SendMsg(ours ? manager->iMsgVantorreBuildingShutdown : manager->iMsgBuildingTakeoverFailed);
}

// ---- messages ------------------------------------------------------------

void Building::HandleEvents(PXD::CMsg& msg) {
  if (m_pStore != nullptr) {
    // The chain takes the first match, so one message causes one action here.
    if (msg.IsMsg(PostSpawnMsgId()) && !m_postSpawnDone) {
      PostSpawnInitialize();
    } else if (msg.IsMsg(m_EventUnlock)) {
      SynchLockedState(false);
      if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr())
        messages->DisplayMessage(TEXT_MESSAGE, 0xB456461Au, 3.0f, 0, nullptr, 16, 3, 3, false, 0, nullptr);
    } else if (msg.IsMsg(m_EventSetPlayerOwned)) {
      HandleTakeOver(1.0f);
    } else if (msg.IsMsg(m_RacketNodeEventSetRevealed)) {
      PlayerEntered();
    } else if (msg.IsMsg(m_EventSetExploded)) {
      // No bomber is named and force is on, so the bomb-proof bit does not stop a scripted
      // explosion.
      FireBomb(nullptr, true);
      // Set whether or not the bombing took. If the store is not burning, the next tick clears it
      // again.
      m_Flags |= kFlagFireStimulus;
      BuildingManager* manager = BuildingManager::GetSingletonPtr();
      if (IsValidNeighborhood(m_pStore->m_Neighborhood)) {
        ScoreContext context(0);
        context.BuildContext(*this, ScoreContext::kFlagPlayerCaused);
        IssueScore(0x2CC60947, &context);
        if (manager != nullptr)
          manager->GetFamilyCompoundManager().UpdateCompoundStatus(static_cast<std::int32_t>(m_pStore->m_Neighborhood));
      }
      if (manager != nullptr) manager->KillPlayerIfInBombedVenue(nullptr);
    }
  }
  // Entity gets every message, including those handled above, as no branch returns early.
  Entity::HandleEvents(msg);
}

}  // namespace TULM::Modules
