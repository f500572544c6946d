// The fighting NPC: its own combat knowledge and perception, the hostility
// rule, danger nearby, designer requests, weapons, guard and tether, and the
// player's crew (hire, dismiss, suspend, health, run speed, deletion).
#include <cmath>

#include "engine/core/random.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/hostage_options.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_action_request.h"
#include "modules/player/player.h"
#include "modules/player/player_persistence.h"
#include "modules/scoring/score_keeper.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/weapons/combat_danger.h"
#include "navigation/graph_manager.h"

namespace TULM::Modules {

namespace {

constexpr int kGroupPlayer = 1;
constexpr int kGroupNPC = 2;
constexpr int kGroupSentient = 3;
constexpr float kEpsilon = 1.1920929e-07f;
// NPC flags (m_flags) read here.
constexpr std::uint32_t kNPCPrefersSecondary = 0x00100000;
// Designer flags (m_PXDflags) read or set here.
constexpr std::uint32_t kPXDHostileToInnocents = 0x04000000;
// The same bit value as kFlagSpawnedGuard below, but it belongs to m_PXDflags and not to m_flags,
// so the two can't be exchanged.
constexpr std::uint32_t kPXDBoundToProxy = 0x8000;
// NPC flag of a guard sent out to fight (one a building's gangster proxy binds
// or a racket truck lets out): he goes for his target at his post-spawn.
constexpr std::uint32_t kFlagSpawnedGuard = 0x8000;
// Character flags of the sentient.
constexpr std::uint32_t kCharNeverHostile = 0x00800000;
constexpr std::uint32_t kCharCrewFollower = 0x00020000;
// Sentient gameplay flag of a hired crew member.
constexpr std::uint32_t kGameplayCrew = 0x10;
// The player's second flag word: a primary crew member is hired.
constexpr std::uint32_t kPlayerPrimaryCrew = 0x02000000;
// Behaviour flag 41 narrows the crew-truce exemption to the police.
constexpr int kBehaviorCrewTruceLawOnly = 41;
// In the player's crew hire time this value means that no hire is being timed.
constexpr float kFloatMax = 3.40282347e+38f;

// A family without a group may have a negative handle. The test answers no for it and doesn't pass
// it on to the group manager.
bool InGroup(const Framework::Entity& e, int handle) {
  return handle >= 0 && Framework::GroupManager::TestGroupMembership(e, handle);
}

const NPC* AsNPC(const Framework::Entity* e) {
  void* out = nullptr;
  if (e != nullptr && const_cast<Framework::Entity*>(e)->QueryInterface(NPC::kInterfaceId, out)) return static_cast<NPC*>(out);
  return nullptr;
}

CombatNPC* AsCombatNPC(Framework::Entity* e) {
  void* out = nullptr;
  if (e != nullptr && e->QueryInterface(CombatNPC::kInterfaceId, out)) return static_cast<CombatNPC*>(out);
  return nullptr;
}

// Empty slots and items that aren't firearms give null, so callers can pass whatever an inventory
// index returns.
Gun* GunOf(Item* item) { return item != nullptr && item->m_itemCategory == Item::kCategoryFirearm ? dynamic_cast<Gun*>(item) : nullptr; }

// The post-spawn message, under its registered name.
PXD::CEventId& PostSpawnMessage() {
  // The id is registered on first use and then kept, so it doesn't depend on the order in which
  // static objects are built.
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

float SimSeconds() { return Time::g_simTimeElapsedInSec; }

int ControllingFamily(const Common::guid128_t& building) {
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  return buildings != nullptr ? buildings->GetControllingFamily(building, true) : FAMILY_TYPE_NONE;
}
std::uint32_t SimMs() { return static_cast<std::uint32_t>(Time::g_simTimeElapsedInSec * 1000.0f); }

}  // namespace

void RegisterCombatNPCEvents() {
  // Ids already registered are left alone, so the call that each constructor makes costs little
  // and changes nothing after the first.
  const struct {
    PXD::CEventId* id;
    const char* name;
  } entries[] = {{&CombatNPC::iMsgRepeatGuardObjectSearch, "iMsgRepeatGuardObjectSearch"},
                 {&CombatNPC::iMsgCombatDanger, "iMsgCombatDanger"},
                 {&CombatNPC::iMsgHireCrew, "iMsgHireCrew"},
                 {&CombatNPC::iMsgDismissCrew, "iMsgDismissCrew"},
                 {&CombatNPC::iMsgCrewHired, "iMsgCrewHired"},
                 {&CombatNPC::iMsgCrewDismissed, "iMsgCrewDismissed"}};
  for (const auto& e : entries)
    if (e.id->IsNull()) PXD::CEventHandler::RegisterMsg(*e.id, e.name);
}

// ---------------------------------------------------------------------------
// Construction

CombatNPC::CombatNPC(const PXD::CAttributePacket& packet) : NPC(packet, 0x8000) {
  // The ids have to exist before the LinkMsg calls below use them.
  RegisterCombatNPCEvents();
  // The perception comes first because the knowledge is given a pointer to it. The two base
  // pointers set below name the same objects and own nothing themselves.
  m_pCombatPerception = new CombatPerception(this);
  m_pCombatKnowledge = new CombatKnowledge(this, m_pCombatPerception);
  m_pKnowledge = m_pCombatKnowledge;
  m_pPerception = m_pCombatPerception;
  LinkMsg(iMsgCombatDanger);
  LinkMsg(iMsgHireCrew);
  LinkMsg(iMsgDismissCrew);
}

CombatNPC::~CombatNPC() {
  // The combat machines give back their nodes and disturbances through the
  // knowledge, so they end while it and the whole NPC still exist.
  m_smTree.Clear();
  // The secondary gun is deleted here. If it is in the hand it is put away first, or the active
  // item would be left naming a deleted gun.
  if (Gun* secondary = m_pSecondaryGun.Get()) {
    if (m_pActiveItem.Get() == secondary) SetActiveItem(nullptr);
    delete secondary;
  }
  UnLinkMsg(iMsgCombatDanger);
  UnLinkMsg(iMsgHireCrew);
  UnLinkMsg(iMsgDismissCrew);
  UnLinkMsg(iMsgRepeatGuardObjectSearch);
  if (IsCrew() || IsHiredCrew()) {
    // Asked before the player drops the member, because the steps after the removal still depend
    // on the answer.
    const bool primary = IsPrimaryHiredCrew();
    if (Player* player = GetFirstPlayer()) {
      player->RemoveHiredCrew(this);
      if (primary) {
        // Losing the member ends the hire: its length is scored, and a health base of zero lets
        // the next hire set a new one.
        CheckForBestCrewHireTime(true);
        player->m_PlayerFlags[1] &= ~kPlayerPrimaryCrew;
        player->m_playerSettings.m_crewHealthClean = 0.0f;
      }
    }
  }
  // The base class pointers are cleared first so that its destructor doesn't meet deleted objects.
  // The knowledge goes before the perception, which it was given at construction.
  m_pKnowledge = nullptr;
  m_pPerception = nullptr;
  delete m_pCombatKnowledge;
  m_pCombatKnowledge = nullptr;
  delete m_pCombatPerception;
  m_pCombatPerception = nullptr;
}

PXD::CAttributeHandler* CombatNPC::MakeNew(const PXD::CAttributePacket& packet) { return new CombatNPC(packet); }

unsigned int CombatNPC::GetStateMachineService() const { return QuillmoorBaseServices::kGangsterStateMachines; }

bool CombatNPC::QueryInterface(std::uint32_t interfaceId, void*& out) {
  // The own id is answered here and any other goes to the parent, so the same object can be asked
  // for as a CombatNPC or as an NPC.
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return NPC::QueryInterface(interfaceId, out);
}

// The control is reached through the knowledge, so it can be used only between the constructor and
// the deletion in the destructor.
CombatControl& CombatNPC::GetCombatControl() const { return m_pCombatKnowledge->GetCombatControl(); }
bool CombatNPC::IsGuardingPlayer() const { return GetCombatControl().TestFlag(CombatControl::kGuardingPlayer); }

void CombatNPC::HandleAttributes(const PXD::CAttributePacket& packet) {
  // AI type, combat behaviour and first weapon are taken only from the NPC's own packet.
  // Everything a proxy may change as well goes through HandleCombatOverrideableAttributes, which
  // both routes share.
  NPC::HandleAttributes(packet);
  m_pCombatPerception->HandlePerceptionAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kInterfaceId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_curAIType = it->GetAs_u32(); break;
      case 2: m_combatRangedBehaviorGUID = it->GetAs_PXDGUID(); break;
      case 3: m_initialWeaponGuid = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
  HandleCombatOverrideableAttributes(packet);
}

void CombatNPC::HandleAttributesFromProxy(const PXD::CAttributePacket& packet) {
  // The proxy's values are applied by the same code as the NPC's own, so whichever packet comes
  // later wins, except for the flags of command 1, which only add up.
  NPC::HandleAttributesFromProxy(packet);
  HandleCombatOverrideableAttributes(packet);
}

void CombatNPC::HandleCombatOverrideableAttributes(const PXD::CAttributePacket& packet) {
  CombatControl& control = GetCombatControl();
  for (PXD::CAttributeCommandIterator it(packet, kInterfaceId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 1: m_combatNPCFlags |= it->GetAs_u32(); break;
      case 4: m_secondaryWeaponGuid = it->GetAs_PXDGUID(); break;
      case 5:
        if (it->GetAs_bool())
          m_combatNPCFlags |= kFlagConcealWeapon;
        else
          m_combatNPCFlags &= ~kFlagConcealWeapon;
        break;
      case 6: control.SetFlag(CombatControl::kOnlyTrueThreats, it->GetAs_u32() == 1); break;
      case 7:
        // Settings 0 and 1 let the fighter charge and 2 forbids it. Any higher value is stored but
        // leaves the charge flag as it was.
        m_matchSetting = static_cast<std::uint8_t>(it->GetAs_u32() & 0xFF);
        if (m_matchSetting <= 1) control.SetFlag(CombatControl::kMayCharge, true);
        else if (m_matchSetting == 2) control.SetFlag(CombatControl::kMayCharge, false);
        break;
      case 8: m_guardObject = it->GetAs_PXDGUID(); break;
      case 9: {
        // Only the square is kept, because the range is compared with squared distances: 15 m
        // becomes 225.
        const float r = it->GetAs_f32();
        control.m_guardRangeSq = r * r;
        break;
      }
      case 10: control.SetFlag(CombatControl::kTetheredGuard, it->GetAs_bool()); break;
      case 11: control.SetFlag(CombatControl::kGuardPointActive, it->GetAs_bool()); break;
      case 12:
        // The two values set different flags and neither clears the other, so a later packet can
        // add a mode but not take one away.
        if (it->GetAs_u32() == 1) control.SetFlag(CombatControl::kAmbush, true);
        else if (it->GetAs_u32() == 2) control.SetFlag(CombatControl::kDisturbancesNeverWin, true);
        break;
      case 13: control.m_waitNodeGUID = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------
// Events

bool CombatNPC::ShouldReactToDanger(float d2, float r2, float dy, bool alwaysFlee, float roll) {
  // Danger more than 2 m above or below is ignored, as on another floor, and so is any at or
  // beyond the radius. Inside, the chance to react grows towards the centre.
  if (std::fabs(dy) >= 2.0f || !(d2 < r2)) return false;
  if (alwaysFlee) return true;
  // No division by zero can happen here, because a squared distance below r2 means r2 is above
  // zero. With r2 = 100, danger at 8 m gives (100 - 64) / 100 = 0.36, so a roll of 0.3 reacts and
  // 0.4 doesn't.
  float chance = (r2 - d2) / r2;
  if (chance < 0.0f) chance = 0.0f;
  // With the cap, one roll in four ignores even danger right at the feet, so a group doesn't
  // scatter as one.
  if (chance > 0.75f) chance = 0.75f;
  return roll < chance;
}

void CombatNPC::HandleCombatDangerEvent(CombatDanger_MsgData& data) {
  // Hired crew, bribed NPCs and timid ones get away without a roll.
  const bool alwaysFlee = IsHiredCrew() || IsBribed() || (GetF2FCategory() & kTimidProperties) != 0;
  if (IsInVehicle()) return;
  // An NPC that isn't fighting and doesn't always flee is moved only by danger type 3.
  if (!(Sentient::InCombat() || InCombat() || alwaysFlee || static_cast<int>(data.m_dangerType) == 3)) return;
  const ZwV3d me = GetPosition();
  const float dx = me.x - data.m_position.x, dy = me.y - data.m_position.y, dz = me.z - data.m_position.z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  // Only a danger in reach draws the roll.
  const bool inReach = std::fabs(dy) < 2.0f && d2 < data.m_radiusSq;
  // The low 31 random bits divided by 2^31 give a fraction between 0 and 1. Where no roll is
  // needed 1.0 is passed, which is above any chance capped at 0.75.
  const float roll = inReach && !alwaysFlee ? static_cast<float>(ZpRandom() & 0x7FFFFFFFu) / 2147483648.0f : 1.0f;
  if (!ShouldReactToDanger(d2, data.m_radiusSq, dy, alwaysFlee, roll)) return;
  // The knowledge is told first, then the source, if it still exists, becomes the entity of
  // interest.
  m_pCombatKnowledge->HandleCombatDanger(&data);
  if (Framework::Entity* source = data.m_source.Get()) SetCombatFleeInterrupt(source);
}

void CombatNPC::SetCombatFleeInterrupt(Framework::Entity* ent) {
  // The combat root's "combatFlee" interrupt comes with its machine; the
  // target is kept for it.
  m_EOITarget = ent;
}

void CombatNPC::HandleEvents(PXD::CMsg& msg) {
  // The base class handles each message first and may delete the NPC while doing so, so nothing of
  // it is touched until the SafePtr has been checked.
  const bool postSpawn = msg.IsMsg(PostSpawnMessage());
  SafePtr<CombatNPC> alive(this);
  NPC::HandleEvents(msg);
  if (alive.Get() == nullptr) return;
  if (postSpawn) {
    // The behaviour id has to lead to an NPCCombatInitializer. If it does, combat is restored with
    // it; if the id is empty or leads to something else, combat is closed.
    if (m_combatRangedBehaviorGUID.IsValid() && !m_combatRangedBehaviorGUID.IsClear()) {
      Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
      bool found = false;
      PXD::CAttributeHandler* h = sim != nullptr ? sim->FindOrCreateAttributeHandler(m_combatRangedBehaviorGUID, found) : nullptr;
      void* init = nullptr;
      if (h != nullptr && Framework::SimManager::QueryEntityInterface(h, NPCCombatInitializer::kClassId, init) && init != nullptr) {
        // The initializer has to be set before combat is restored, because the knowledge does no
        // assessment without one.
        GetCombatControl().SetInitializer(static_cast<NPCCombatInitializer*>(init));
        m_pCombatKnowledge->RestoreCombat();
      } else {
        m_pCombatKnowledge->CloseCombat();
      }
    } else {
      m_pCombatKnowledge->CloseCombat();
    }
    const bool armed = m_initialWeaponGuid.IsValid() && !m_initialWeaponGuid.IsClear();
    Item* weapon = armed ? SpawnAndEquipItem(m_initialWeaponGuid) : nullptr;
    if (armed && weapon == nullptr)
      Sentient::ReportChannel().Print("CombatNPC %08x: initial weapon %08x not made\n", GetInstanceId().m_data[3],
                                      m_initialWeaponGuid.m_data[3]);
    if (weapon != nullptr) {
      // The conceal flag also applies to an item already in hand when no first weapon was made,
      // but revealing is done only for a new weapon.
      if ((m_combatNPCFlags & kFlagConcealWeapon) != 0)
        ConcealActiveItem();
      else
        RevealActiveItem();
    } else if ((m_combatNPCFlags & kFlagConcealWeapon) != 0 && m_pActiveItem.Get() != nullptr) {
      ConcealActiveItem();
    }
    // The true marks the first try, which may schedule a second one if the guarded object can't be
    // found yet.
    SetUpGuardInfo(true);
    // A graph that carries the patrol flag makes a patroller (and lets the
    // NPC search it).
    const auto* graphs = Framework::Navigation::GraphManager::GetSingletonPtr();
    const Framework::Navigation::Graph* graph = graphs != nullptr ? graphs->FindGraphByID(m_GraphID) : nullptr;
    if (graph != nullptr && (graph->GetHeader().m_bmGraphFlags.get() & kGraphFlagPatrol) != 0)
      m_flags |= kFlagPatrolGraph;
    else
      m_flags &= ~kFlagPatrolGraph;
    if ((m_flags & kFlagSpawnedGuard) != 0) {
      // The root is otherwise made at the first machine pass, after this.
      if (m_smTree.GetRoot() == nullptr) InitStateMachine();
      // The target is whatever entity of interest was set before this message, so whoever sends
      // the guard out has to set it first.
      EntityOrInterestingObject target(m_EOITarget.Get());
      HandleAction(NPCDecisionMaking::ACTION__COMBAT_STUN, target, 0.0f, NPCDecisionMaking::STIMULUS__UNDEFINED, true,
                   true);
    }
    // Spawning is finished here; the ids below are tested only for other messages.
    return;
  }
  if (!iMsgCombatDanger.IsNull() && msg.IsMsg(iMsgCombatDanger)) {
    if (msg.pData != nullptr) HandleCombatDangerEvent(*static_cast<CombatDanger_MsgData*>(msg.pData));
  } else if (!iMsgRepeatGuardObjectSearch.IsNull() && msg.IsMsg(iMsgRepeatGuardObjectSearch)) {
    SetUpGuardInfo(false);
  } else if (!iMsgHireCrew.IsNull() && msg.IsMsg(iMsgHireCrew)) {
    // A hire by message counts as scripted. The test keeps a repeated message from running the
    // hire steps twice on the same member.
    if (IsCrew() && !IsHiredCrew()) HireCrew(false, true);
  } else if (!iMsgDismissCrew.IsNull() && msg.IsMsg(iMsgDismissCrew)) {
    if (IsCrew() && IsHiredCrew()) DismissCrew();
  }
}

// ---------------------------------------------------------------------------
// Hostility

float CombatNPC::IsHostile(const Framework::Entity& other) const {
  // The answer starts at 0 and is built in order: first the rules that raise it to 1, then the
  // exemptions that put it back to 0. An exemption moved further up would be overwritten.
  float result = 0.0f;
  const int familyGroup = static_cast<int>(m_familyHandle);
  // 0xFF means that the NPC has no family group, so nobody counts as its own family.
  const bool partOfMyFamily = m_familyHandle != 0xFF && InGroup(other, familyGroup);
  const bool worker = m_familyType == FAMILY_TYPE_WORKER;
  const Player* player = GetFirstPlayer();
  const bool otherIsPlayer = player != nullptr && &other == static_cast<const Framework::Entity*>(player);
  bool decided = false;
  // A worker of a business the family does not hold stands up to the player.
  if (worker && m_buildingGUID.IsValid() && !m_buildingGUID.IsClear() && otherIsPlayer &&
      (GetF2FCategory() & kTimidProperties) != 0 && ControllingFamily(m_buildingGUID) != FAMILY_TYPE_VANTORRE)
    result = IsCrew() ? 0.0f : 1.0f;
  // For anyone but a worker, everybody outside the own family is hostile except innocents and
  // workers. Those two have to give a reason first.
  if (!worker && !partOfMyFamily && !InGroup(other, Sentient::m_familyHandles[FAMILY_TYPE_INNOCENT]) &&
      !InGroup(other, Sentient::m_familyHandles[FAMILY_TYPE_WORKER])) {
    result = 1.0f;
    decided = true;
  }
  // Having done the last damage makes even an innocent or a worker hostile, but not a member of
  // the own family, and only if bit 0x1 is set in the damage flags.
  if (!decided && !partOfMyFamily && m_lastDamageRecord.m_inflictor.Get() == &other &&
      (m_lastDamageRecord.m_damageFlags.mFlags & 0x1) != 0) {
    result = 1.0f;
    decided = true;
  }
  if (!decided && (m_PXDflags.mFlags & kPXDHostileToInnocents) != 0 &&
      InGroup(other, Sentient::m_familyHandles[FAMILY_TYPE_INNOCENT]))
    result = 1.0f;
  // This bit overrules everything above, so even someone who has just hurt the NPC comes back to
  // 0.
  if (InGroup(other, kGroupSentient)) {
    void* s = nullptr;
    if (const_cast<Framework::Entity&>(other).QueryInterface(Sentient::kInterfaceId, s) && s != nullptr &&
        (static_cast<Sentient*>(s)->m_characterFlags.mFlags & kCharNeverHostile) != 0)
      result = 0.0f;
  }
  // Crew leave certain NPCs alone whatever their family. The exemption by kFlags2HostileOption2
  // ends when that NPC hurts a hired member, because ProcessDamage clears the bit.
  if (IsCrew() && InGroup(other, kGroupNPC)) {
    if (const NPC* npc = AsNPC(&other)) {
      if ((npc->m_flags & NPC::kFlagRacketTruckThug) != 0 || (npc->m_flags2 & NPC::kFlags2HostileOption1) != 0)
        result = 0.0f;
      // While behaviour 41 is set, only the police keep this exemption; without it, everyone with
      // the bit does.
      if ((npc->m_flags2 & NPC::kFlags2HostileOption2) != 0 &&
          (!GetBehaviorFlag(kBehaviorCrewTruceLawOnly) || npc->m_familyType == FAMILY_TYPE_LAW))
        result = 0.0f;
    }
  }
  return result;
}

bool CombatNPC::ValidCombat(const Framework::Entity& e) {
  const CombatKnowledge& k = *m_pCombatKnowledge;
  // Being unable to fight is tested first, because a standing alert or an active enemy would
  // otherwise allow the fight anyway.
  if (k.TestSituationFlag(SIT_UNABLETOCOMBAT)) return false;
  return NPC::ValidCombat(e) || k.TestSituationFlag(SIT_HASACTIVEENEMY) || k.m_alertState > ALERTSTATE_NONE;
}

void CombatNPC::ResetCombat() {
  NPC::ResetCombat();
  // The history and the flags are emptied before the enemies step runs, because that step fills
  // both with fresh results. Running it here gives the NPC a target at once and not only on its
  // next update.
  m_pCombatKnowledge->ResetEnemyHistory();
  m_pCombatKnowledge->ResetSituationFlags();
  m_pCombatKnowledge->ProcessSituationEnemies();
}

bool CombatNPC::MoreEnemiesThanFriends() const {
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return false;
  const ZwV3d me = GetPosition();
  // A balance over everyone within 10 m: each hostile adds one and each family member takes one
  // away. Three enemies against two friends gives 1 and so true; a tie gives false. The NPC
  // doesn't count itself.
  int sum = 0;
  for (Framework::Entity* e : groups->FindGroupMembers(kGroupSentient)) {
    if (e == nullptr || e == this) continue;
    const ZwV3d p = e->GetPosition();
    const float dx = p.x - me.x, dy = p.y - me.y, dz = p.z - me.z;
    if (dx * dx + dy * dy + dz * dz >= 100.0f) continue;
    // Hostility is asked first, so a family member who is hostile counts as an enemy.
    if (IsHostile(*e) > 0.0f)
      ++sum;
    else if (m_familyHandle != 0xFF && InGroup(*e, static_cast<int>(m_familyHandle)))
      --sum;
  }
  return sum > 0;
}

bool CombatNPC::PlayerCausedVantorreAlertness() const {
  // Only Vantorre men and bribed police can answer yes, and only when they have no target of their
  // own and the player did them the last damage.
  if (!(m_familyType == FAMILY_TYPE_VANTORRE || (m_familyType == FAMILY_TYPE_LAW && IsBribed()))) return false;
  const Player* player = GetFirstPlayer();
  return player != nullptr && m_pCombatKnowledge->GetTargetEntity() == nullptr &&
         m_lastDamageRecord.m_inflictor.Get() == player;
}

void CombatNPC::AttackAppropriately(Framework::Entity* pTarget) {
  // Answers the player with a stunning attack, and only for an NPC that reacts to true threats
  // alone and stands at aggression level 2 or lower. In other cases nothing happens.
  if (GetCombatControl().TestFlag(CombatControl::kOnlyTrueThreats) && GetAggressionLevel() <= 2 && pTarget != nullptr &&
      pTarget == GetFirstPlayer())
    CombatStun();
}

// ---------------------------------------------------------------------------
// Damage

void CombatNPC::ProcessDamage(std::uint32_t time, WeaponUtils::DamageData& d) {
  Framework::Entity* inflictor = d.m_inflictor.Get();
  // Hurting the player's crew is direct pressure on the attacker.
  if (IsHiredCrew()) {
    // The attacker loses the exemption that held the crew back in IsHostile, so the member may
    // fight back from now on.
    if (NPC* attacker = const_cast<NPC*>(AsNPC(inflictor))) {
      attacker->m_flags2 &= ~NPC::kFlags2HostileOption2;
      attacker->IncreasePressure(1.0f, true, false);
    }
  }
  // Read before the base class applies the damage, so the death is tied to this one hit and later
  // hits on the body score nothing.
  const bool wasAlive = GetHealth() > 0.0f;
  // The base class may delete the NPC while it handles the damage, and then nothing below may run.
  SafePtr<CombatNPC> alive(this);
  NPC::ProcessDamage(time, d);
  if (alive.Get() == nullptr) return;
  // Cleared after the base class has run, so that what it sets for this hit doesn't stay on a
  // hired member.
  if (IsHiredCrew()) m_characterFlags.mFlags &= ~(0x08u | 0x10u | 0x80u);
  const bool diedThisHit = wasAlive && GetHealth() <= 0.0f;
  // Only a survivor feels pain. The time comes in milliseconds and the knowledge works in seconds.
  if (GetHealth() > 0.0f) m_pCombatKnowledge->ProcessPain(static_cast<float>(time) * 0.001f, d);
  if (diedThisHit && m_familyType >= FAMILY_TYPE_MALDESSI && m_familyType <= FAMILY_TYPE_CRIMINAL) {
    // The score goes to a hired member who killed someone else from the families in this range.
    // Killing himself earns nothing.
    CombatNPC* killer = AsCombatNPC(d.m_inflictor.Get());
    if (killer != nullptr && killer != this && killer->IsHiredCrew())
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(kScoreCrewKilledRival);
  }
}

// ---------------------------------------------------------------------------
// Designer requests

void CombatNPC::HandleActionRequestEvent(NPCActionRequestData* data) {
  // Cases that break go on to HandleAction at the end with the chosen action; those that return
  // have done everything themselves or refused. A null entity is turned away in each case that
  // breaks.
  if (data == nullptr) return;
  Framework::Entity* entity = data->m_spTarget.Get();
  CombatKnowledge& k = *m_pCombatKnowledge;
  using NPCDecisionMaking::ACTION__COMBAT_KILL;
  using NPCDecisionMaking::ACTION__COMBAT_STUN;
  Action action = NPCDecisionMaking::ACTION__UNDEFINED;
  switch (data->m_eAction) {
    case eNPCActionMessages_FIGHT_TO_DEATH:
    case eNPCActionMessages_FIGHT_TO_STUN:
      // The base class test is called directly. The override would also accept any target while
      // the NPC is alerted or has an active enemy.
      if (entity == nullptr || k.TestSituationFlag(SIT_UNABLETOCOMBAT) || !NPC::ValidCombat(*entity)) return;
      k.ForceTarget(entity);
      ForceCoverSearch();
      action = data->m_eAction == eNPCActionMessages_FIGHT_TO_DEATH ? ACTION__COMBAT_KILL : ACTION__COMBAT_STUN;
      break;
    case eNPCActionMessages_FIGHT_TO_DEATH_OVERRIDE:
      // The override request skips the tests for disability and valid combat and needs nothing but
      // a target.
      if (entity == nullptr) return;
      k.ForceTarget(entity);
      ForceCoverSearch();
      action = ACTION__COMBAT_KILL;
      break;
    case eNPCActionMessages_START_COMBAT:
      if (entity == nullptr) return;
      action = ACTION__COMBAT_KILL;
      // The kill action is issued either way, but the entity is made the current target only if it
      // is hostile, and it isn't forced as in the fight requests.
      if (IsHostile(*entity) > 0.0f) {
        k.SetCurrentTarget(entity);
        ForceCoverSearch();
      }
      break;
    case eNPCActionMessages_TAKEHOSTAGE: {
      // The options name the hostage (the secondary target, handed to the
      // hostage machine) and the enemy (forced as the target); the hostage
      // state is queued on its own.
      auto* machine = dynamic_cast<CombatNPCStateMachine*>(m_smTree.GetRoot());
      // The hostage state exists only in the combat machine, so the request ends here before
      // anything is changed if another root is in place.
      if (entity == nullptr || machine == nullptr) return;
      k.m_attackOn = true;
      machine->ClearStateQueue();
      // If the entity carries no hostage options, the state is still queued with the entity itself
      // as its target.
      if (auto* options = Framework::_QueryInterface<HostageOptions>(entity, HostageOptions::kClassId)) {
        options->InitHostageParticipants();
        machine->SetHostageOptions(options);
        if (Sentient* shield = options->m_pShield.Get()) k.m_pSecondaryTarget = shield;
        if (Sentient* enemy = options->m_pTarget.Get()) k.ForceTarget(enemy);
      }
      EntityOrInterestingObject target(entity);
      machine->AddToStateQueue(CombatNPCStateMachine::STATE_TAKE_HOSTAGE, NPCDecisionMaking::ACTION__COMBAT, target,
                               NPCDecisionMaking::STIMULUS__UNDEFINED, data->m_fTimer, true, false);
      // The interrupt makes the machine take up the queued state; without it the request would
      // wait for the present state to end.
      machine->m_interrupt = NPCStateMachine::INTERRUPT_FLAG_FORCESTATE;
      return;
    }
    case eNPCActionMessages_GUARD:
    case eNPCActionMessages_GUARD_HARD_EDGE: {
      if (entity == nullptr) return;
      CombatControl& control = GetCombatControl();
      // An NPC not yet tethered gets the default range. One that already is keeps the range it
      // has, so a second request doesn't undo a designer's value.
      if (!control.TestFlag(CombatControl::kTetheredGuard)) {
        control.SetFlag(CombatControl::kTetheredGuard, true);
        control.m_guardRangeSq = CombatControl::DEFAULT_GUARD_RANGE_SQRED;
      }
      SetTether(control.m_guardRangeSq, control.m_guardOffset, entity,
                data->m_eAction == eNPCActionMessages_GUARD_HARD_EDGE);
      return;
    }
    default:
      // Requests without a combat meaning go to the base class, whose handling replaces the
      // HandleAction call below.
      NPC::HandleActionRequestEvent(data);
      return;
  }
  EntityOrInterestingObject target(entity);
  HandleAction(action, target, data->m_fTimer, NPCDecisionMaking::STIMULUS__UNDEFINED, true, true);
}

// ---------------------------------------------------------------------------
// Guard object and tether

void CombatNPC::SetTether(float distanceSqred, const ZwV3d& offset, Framework::Entity* pObject, bool hardTether) {
  CombatControl& control = GetCombatControl();
  // A new guard object makes an old lost guard point meaningless, so the flag goes. Setting the
  // same object again leaves it standing.
  if (control.GetGuardObject() != pObject) {
    m_combatNPCFlags |= kFlagTetherChanged;
    m_pCombatKnowledge->ClearSituationFlag(SIT_LOSTGUARDPOINT);
  }
  control.m_guardOffset = offset;
  control.m_guardRangeSq = distanceSqred;
  control.SetGuardObject(pObject);
  // A hard tether also fixes the point in the NPC itself. The guard point is asked for only after
  // offset, range and object are stored, so that it reflects the new values.
  if (hardTether) {
    control.SetFlag(CombatControl::kGuardPointActive, true);
    ZwV3d point{0.0f, 0.0f, 0.0f};
    control.GetGuardPoint(point);
    m_tetherPoint = point;
    m_tetherDistanceSqred = distanceSqred;
    m_PXDflags.mFlags |= kPXDTethered;
  }
}

void CombatNPC::SetupGuardObject() {
  // Stays null if the id isn't found or doesn't lead to an entity; SetTether then gets no object.
  Framework::Entity* guard = nullptr;
  if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr()) {
    void* out = nullptr;
    if (PXD::CAttributeHandler* h = sim->Find(m_guardObject); h != nullptr &&
        Framework::SimManager::QueryEntityInterface(h, Framework::Entity::kClassId, out))
      guard = static_cast<Framework::Entity*>(out);
  }
  CombatControl& control = GetCombatControl();
  // With no object to be measured from, the offset has to be a place in the world, so the NPC
  // guards the spot where it stands.
  if (guard == nullptr) control.m_guardOffset = GetPosition();
  SetTether(control.m_guardRangeSq, control.m_guardOffset, guard, control.TestFlag(CombatControl::kGuardPointActive));
}

void CombatNPC::SetUpGuardInfo(bool bFirstTry) {
  // Runs at spawn with bFirstTry true and again when the delayed message arrives. Without a guard
  // object the NPC guards its own position, so it has a usable guard point between the two tries.
  const bool hasGuid = m_guardObject.IsValid() && !m_guardObject.IsClear();
  if (hasGuid) SetupGuardObject();
  CombatControl& control = GetCombatControl();
  const bool notFound = hasGuid && control.GetGuardObject() == nullptr;
  if (control.GetGuardObject() == nullptr) {
    control.SetFlag(CombatControl::kGuardPointIsTether, true);
    ZwV3d here = GetPosition();
    // Lifts the point a little above the position, so that it doesn't lie exactly in the floor.
    here.y += 0.25f;
    SetTether(control.m_guardRangeSq, here, nullptr, control.TestFlag(CombatControl::kGuardPointActive));
  }
  // The guarded object may be created after the NPC, so a missing one is looked for again a second
  // later. NPCs of a house get the second look in any case.
  if (bFirstTry && (notFound || IsHouseNPC())) {
    LinkMsg(iMsgRepeatGuardObjectSearch);
    if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
      scheduler->SendDelayedMsgToEventHandler(iMsgRepeatGuardObjectSearch, this, 1.0f, nullptr, 0);
  } else if (!bFirstTry && notFound) {
    // Only the first try schedules a message, so after a second failure no more are expected and
    // the link is dropped.
    UnLinkMsg(iMsgRepeatGuardObjectSearch);
  }
}

// ---------------------------------------------------------------------------
// Team

void CombatNPC::SetTeam(std::uint32_t teamHandle) {
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  // The old team is left before the new one is joined, so the NPC is in one team group at a time.
  // 0xFF stands for no team and is skipped both times.
  if (groups != nullptr && m_teamHandle != 0xFF) groups->RemoveFromReservedGroup(*this, static_cast<int>(m_teamHandle));
  if (groups != nullptr && teamHandle != 0xFF) groups->AddToReservedGroup(*this, static_cast<int>(teamHandle));
  m_teamHandle = teamHandle;
}

void CombatNPC::SetFamily(FamilyType family) {
  NPC::SetFamily(family);
  // The array is read only for a family within its bounds. Any other family, or one with a
  // negative handle, leaves the NPC without a team.
  const int handle = family >= 0 && family < Sentient::kNumFamilies ? m_combatantHandles[family] : -1;
  SetTeam(handle >= 0 ? static_cast<std::uint32_t>(handle) : 0xFFu);
}

// ---------------------------------------------------------------------------
// Weapons

Gun* CombatNPC::GetBestGun() const {
  // A disarmed NPC has no gun to offer, whatever its inventory holds.
  if ((m_flags & kFlagDisarmed) != 0) return nullptr;
  const bool preferSecondary = (m_flags & kNPCPrefersSecondary) != 0;
  const Gun* secondary = m_pSecondaryGun.Get();
  for (int i = 0; i < m_inventory.GetCapacity(); ++i) {
    Item* item = m_inventory.GetItemByIndex(static_cast<std::uint32_t>(i));
    Gun* gun = GunOf(item);
    if (gun == nullptr) continue;
    // Takes the first gun of the wanted kind. Without the preference the secondary gun compares as
    // true == false and is passed over, and the first other gun is returned. There is no fallback
    // to the other kind.
    if ((gun == secondary) == preferSecondary) return gun;
  }
  return nullptr;
}

bool CombatNPC::HasPrimaryGun() const {
  for (int i = 0; i < m_inventory.GetCapacity(); ++i) {
    Item* item = m_inventory.GetItemByIndex(static_cast<std::uint32_t>(i));
    Gun* gun = GunOf(item);
    if (gun != nullptr && gun != m_pSecondaryGun.Get()) return true;
  }
  return false;
}

bool CombatNPC::HasEffectiveGun() const {
  // The combat knowledge asks this to decide between fighting and fleeing, so an empty gun counts
  // like none.
  const Gun* gun = GetBestGun();
  return gun != nullptr && gun->HasAmmo();
}

bool CombatNPC::WasMeleeAttackedRecently() const {
  // Only the last damage is recorded, so a shot that follows a blow hides the blow from this test.
  return m_lastDamageRecord.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND && SimMs() < m_lastDamageRecord.m_time + 5000u;
}

bool CombatNPC::WasShotRecently() const {
  return m_lastDamageRecord.m_type == WeaponUtils::DAMAGE_TYPE_GUN && SimMs() < m_lastDamageRecord.m_time + 5000u;
}

bool CombatNPC::ShouldCrewDrawWeapon() const {
  // Anyone but hired crew may draw at once, and so may crew when there is no player to follow.
  if (!IsHiredCrew()) return true;
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return true;
  // Crew wait until the player's weapon has been out for a while, and longer with a wider range: a
  // squared range of 25 asks for more than 0.125 on the timer, the 75 of a fight for more than
  // 0.375.
  return player->m_fActiveItemRevealTimer > 0.005f * GetCombatControl().m_guardRangeSq;
}

bool CombatNPC::ValidRangedAttack() const {
  // Hired crew follow the player's example and skip every test that the other fighters go through
  // below.
  if (IsHiredCrew()) {
    const Player* player = GetFirstPlayer();
    if (player == nullptr) return HasEffectiveGun();
    // Flag 9 is the one the combat knowledge reads as an item being drawn. If the player holds
    // something that isn't like a gun, the member doesn't shoot either.
    if (player->GetBehaviorFlag(9)) {
      const Item* active = player->m_pActiveItem.Get();
      const bool gunLike = active != nullptr && (active->m_itemType == 1 || (active->m_itemFlags & 0x4) != 0);
      return gunLike && HasEffectiveGun() && ShouldCrewDrawWeapon();
    }
    // With nothing drawn and the timer below zero, the member shoots only if he was shot himself
    // within the last five seconds.
    if (player->m_fActiveItemDrawnTimer < 0.0f) return WasShotRecently();
    return true;
  }
  const CombatControl& control = GetCombatControl();
  if (!control.m_rangedAllowed) return false;
  // A fighter told to rush its target, or an unarmed one who can reach it by hand, fights by hand.
  if (control.TestFlag(CombatControl::kMayCharge) && m_pCombatKnowledge->TestSituationFlag(SIT_CHARGEENEMY)) return false;
  if (!HasEffectiveGun() && m_pCombatKnowledge->TestSituationFlag(SIT_CANH2HENEMY)) return false;
  // A recent blow means that somebody is within arm's reach, so for five seconds the NPC answers
  // by hand.
  return !WasMeleeAttackedRecently();
}

void CombatNPC::GetTargetingPosition(ZwV3d& out, Framework::Entity* target) const {
  // Without a target given, the entity of interest is used. If there is none either, the result is
  // the origin, which callers can't tell from a real position.
  if (target == nullptr) target = m_EOITarget;
  if (target == nullptr) {
    out = ZwV3d{0.0f, 0.0f, 0.0f};
    return;
  }
  out = target->GetPosition();
  // An entity's position is taken as its foot, so the aim is raised to the body.
  out.y += 1.35f;
}

void CombatNPC::GetMissTargetingPosition(ZwV3d& out, Framework::Entity* target) const {
  if (target == nullptr) target = m_EOITarget;
  if (target == nullptr) {
    out = ZwV3d{0.0f, 0.0f, 0.0f};
    return;
  }
  out = target->GetPosition();
  // Much higher than the 1.35 m of an aimed shot, so that the line passes over a standing target.
  out.y += 3.0f;
}

// ---------------------------------------------------------------------------
// Chatter friends

bool CombatNPC::IsNPCChatterFriend(const NPC* other) const {
  // The test is the same from both sides: both alive, of one family, less than 15 m apart and less
  // than 2 m in height. That lets one search mark both.
  if (other == nullptr || other->GetHealth() <= kEpsilon || GetHealth() <= kEpsilon) return false;
  if (other->m_familyType != m_familyType) return false;
  const ZwV3d a = GetPosition(), b = other->GetPosition();
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::fabs(dy) < 2.0f && dx * dx + dy * dy + dz * dz < 225.0f;
}

void CombatNPC::SetHasChatterFriend() {
  m_combatNPCFlags |= kFlagChatterFriend;
  m_framesTillNextChatterFriendCheck = 30;
}

void CombatNPC::CheckForNearbyChatterFriends() {
  // Counts calls and not time. From 30, thirty calls return early and the next one reaches -1 and
  // searches, so the group is walked on every 31st call.
  if (--m_framesTillNextChatterFriendCheck >= 0) return;
  m_framesTillNextChatterFriendCheck = 30;
  // Cleared before the search, so a friend who has walked away or died doesn't count any longer.
  m_combatNPCFlags &= ~kFlagChatterFriend;
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return;
  for (Framework::Entity* e : groups->FindGroupMembers(kGroupNPC)) {
    if (e == this) continue;
    CombatNPC* other = AsCombatNPC(e);
    if (other != nullptr && other->IsNPCChatterFriend(this)) {
      SetHasChatterFriend();
      // Marking the friend also restarts his counter, which saves him a search of his own with the
      // same result.
      other->SetHasChatterFriend();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The player's crew

void CombatNPC::HireCrew(bool bUnsuspend, bool bScripted) {
  // Sets the crew flags first, then the record and health of a new hire, then player, tether,
  // lifetime and display. The later steps ask what kind of crew this is, so the flags have to come
  // before them. bUnsuspend skips the score, the health and the message.
  m_combatNPCFlags |= kFlagHiredCrew;
  if (bScripted) m_combatNPCFlags |= kFlagScriptedCrew;
  if (bScripted || IsResponseTeamCrew()) m_PXDflags.mFlags |= kPXDBoundToProxy;
  m_GameplayFlags |= kGameplayCrew;
  Player* player = GetFirstPlayer();
  if (!bUnsuspend && !IsResponseTeamCrew()) {
    if (!bScripted) {
      PlayerPersistence* persistence = PlayerPersistence::GetSingletonPtr();
      // If the persistence already notes a hired crew, this hire isn't scored; the note is used up
      // instead, so the next one is.
      if (persistence == nullptr || (persistence->GetFlags() & PlayerPersistence::kFlagHiredCrew) == 0) {
        if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(kScoreCrewHired);
      } else {
        persistence->ClearFlags(PlayerPersistence::kFlagHiredCrew);
      }
      if (player != nullptr) player->m_fCrewHiredTime = SimSeconds();
    }
    if (player != nullptr) {
      // The first hire sets the crew's health base; later ones reuse it.
      if (player->m_playerSettings.m_crewHealthClean == 0.0f) player->m_playerSettings.m_crewHealthClean = m_initialHealth;
      // The base itself isn't changed by the tuner. With a base of 100 and a tuner of 1.5 each
      // hire gets 150; storing 150 as the base would make the next one 225.
      m_initialHealth = player->m_playerSettings.m_crewHealthClean * player->m_playerSettings.m_crewHealthTuner;
      SetHealth(m_initialHealth);
    }
    if (!iMsgCrewHired.IsNull()) PXD::SendMsg(iMsgCrewHired);
  }
  if (player != nullptr) {
    player->SetHiredCrew(this);
    if (!IsResponseTeamCrew()) player->m_PlayerFlags[1] |= kPlayerPrimaryCrew;
  }
  CombatControl& control = GetCombatControl();
  // A member who was already tethered follows within 5 m (25). Any other brings his own guard
  // range along and is tethered now.
  float maxFollowDistSq = 25.0f;
  if (!control.TestFlag(CombatControl::kTetheredGuard)) {
    maxFollowDistSq = control.m_guardRangeSq;
    control.SetFlag(CombatControl::kTetheredGuard, true);
  }
  m_PXDflags.mFlags |= kPXDNeverSuspend;
  m_characterFlags.mFlags |= kCharCrewFollower;
  control.SetFlag(CombatControl::kGuardPointActive, true);
  // Zero offset makes the player himself the centre. The tether is soft, so no fixed point in the
  // world is stored that the player would walk away from.
  SetTether(maxFollowDistSq, ZwV3d{0.0f, 0.0f, 0.0f}, player, false);
  if (player != nullptr) {
    if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr()) {
      const std::uint32_t h = player->m_hStream;
      // He is tied to the player's stream and not to the place he was made in. The items he
      // carries have to go with him, or they could be unloaded from his hands.
      sim->AssociateEntityLifetimeWithStream(this, h);
      for (int i = 0; i < m_inventory.GetCapacity(); ++i)
        if (Item* item = m_inventory.GetItemByIndex(static_cast<std::uint32_t>(i)))
          sim->AssociateEntityLifetimeWithStream(item, h);
    }
  }
  // Distance and camera no longer matter while he is hired; only a missing player lets him be
  // deleted.
  SetDeletionPolicy(&GlobalCrewDeletionPolicyCallbackFn);
  if (NPCManager* people = NPCManager::GetManager(NPC::kInterfaceId)) people->ChangePriority(this, kPriorityCritical);
  m_createPriority = kPriorityCritical;
  SetImperviousToGroup(kGroupPlayer);
  if (IsResponseTeamCrew()) {
    ActivateHudIndicator(5);
  } else {
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->InitCrewHud(this);
    ActivateHudIndicator(3);
  }
}

void CombatNPC::HandleCrewTeleport() {
  ++m_crewTeleports;
  Player* player = GetFirstPlayer();
  // He arrives fully transparent so that he doesn't pop into view, and the out-of-range timer
  // starts over. If no place is found he stays where he is and, while hired, says so.
  if (player != nullptr && player->TeleportCrewNearPlayer(true, this)) {
    SetAlpha(0.0f);
    m_pCombatKnowledge->ReInitCrewGuardOutOfRange();
    return;
  }
  if (IsHiredCrew())
    PlayChatterEvent(eCHATTER_MESSAGE_CREW_CANT_NAV_TO_PLAYER, 0x94, VoiceoverStatusCallbackFunctor());
}

void CombatNPC::DismissCrew() {
  // Asked while the hired flag is still set and kept for the health step at the end, when the flag
  // is gone.
  const bool primary = IsPrimaryHiredCrew();
  if (primary) CheckForBestCrewHireTime(true);
  CombatControl& control = GetCombatControl();
  control.SetFlag(CombatControl::kTetheredGuard, false);
  control.SetFlag(CombatControl::kStationaryAttack, true);
  m_combatNPCFlags &= ~kFlagHiredCrew;
  m_GameplayFlags &= ~kGameplayCrew;
  if (!IsResponseTeamCrew()) {
    PlayChatterEvent(eCHATTER_MESSAGE_CREW_DISMISSED, 0, VoiceoverStatusCallbackFunctor());
    if (!iMsgCrewDismissed.IsNull()) PXD::SendMsg(iMsgCrewDismissed);
  }
  m_characterFlags.mFlags &= ~kCharCrewFollower;
  Player* player = GetFirstPlayer();
  if (player != nullptr) player->RemoveHiredCrew(this);
  if (IsResponseTeamCrew()) {
    ActivateHudIndicator(5);
    // The two kinds of crew leave differently: response crew may go as soon as they are off
    // camera, other crew only when they are also far from the player.
    SetDeletionPolicy(&GlobalDismissedResponseCrewDeletionPolicyCallbackFn);
  } else {
    ActivateHudIndicator(3);
    if (player != nullptr) player->m_PlayerFlags[1] &= ~kPlayerPrimaryCrew;
    SetDeletionPolicy(&GlobalDismissedCrewDeletionPolicyCallbackFn);
  }
  SetImperviousToGroup(0);
  if (NPCManager* people = NPCManager::GetManager(NPC::kInterfaceId)) people->ChangePriority(this, kPriorityHigh);
  m_createPriority = kPriorityHigh;
  if (primary && player != nullptr) {
    // Takes the tuner's bonus back. With a base of 100, a member at 130 drops to 100 and one at 80
    // keeps his 80. The base is then cleared so that the next hire sets a new one.
    m_initialHealth = player->m_playerSettings.m_crewHealthClean;
    if (GetHealth() > player->m_playerSettings.m_crewHealthClean) SetHealth(player->m_playerSettings.m_crewHealthClean);
    player->m_playerSettings.m_crewHealthClean = 0.0f;
  }
}

void CombatNPC::SuspendCrew() {
  // Suspending ends the timed hire but keeps the player's health base, and it sends no dismissal
  // message, so the member can be taken back with bUnsuspend.
  if (!IsResponseTeamCrew()) CheckForBestCrewHireTime(true);
  CombatControl& control = GetCombatControl();
  control.SetFlag(CombatControl::kTetheredGuard, false);
  control.SetFlag(CombatControl::kStationaryAttack, true);
  m_combatNPCFlags &= ~kFlagHiredCrew;
  m_GameplayFlags &= ~kGameplayCrew;
  PlayChatterEvent(eCHATTER_MESSAGE_CREW_STAY_IN_LOCATION, 0, VoiceoverStatusCallbackFunctor());
  if (Player* player = GetFirstPlayer()) {
    // The player takes him as suspended before dropping him as hired, so there is no moment at
    // which the player doesn't know of him.
    player->SetSuspendedHiredCrew(this);
    player->RemoveHiredCrew(this);
    if (!IsResponseTeamCrew()) player->m_PlayerFlags[1] &= ~kPlayerPrimaryCrew;
  }
  m_myHudIndicator.Kill();
  m_hudIndicatorActive = 0;
  m_flags &= ~kFlagLeavingVehicle;
  ZwV3d p = GetPosition();
  // He isn't deleted but put below the ground, straight down from where he stood.
  p.y = -25.0f;
  SetPosition(p);
}

void CombatNPC::CheckForBestCrewHireTime(bool bResetHireTime) {
  // Only a running hire is timed. The note in the persistence is cleared below in any case.
  if (Player* player = GetFirstPlayer(); player != nullptr && player->m_fCrewHiredTime != kFloatMax) {
    const float amount = SimSeconds() - player->m_fCrewHiredTime;
    if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
      float best = 0.0f;
      if (!scores->GetScoreValue(kScoreBestCrewTime, best)) best = 0.0f;
      // The score keeps the longest hire. With 300 seconds stored, a hire of 250 changes nothing
      // and one of 320 replaces it.
      if (amount > best) scores->SetScoreValue(kScoreBestCrewTime, amount, false);
    }
    // Marks the time as used, so that dismissing a member and later destroying him doesn't count
    // the same hire twice.
    if (bResetHireTime) player->m_fCrewHiredTime = kFloatMax;
  }
  if (PlayerPersistence* persistence = PlayerPersistence::GetSingletonPtr())
    persistence->ClearFlags(PlayerPersistence::kFlagHiredCrew);
}

float CombatNPC::GetCrewRunSpeed(std::uint32_t moveAnim) const {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return 1.0f;
  // While the player drives, his speed alone sets the pace; the animation tuner below plays no
  // role.
  if (player->GetVehicle() != nullptr) {
    ZwV3d v{0.0f, 0.0f, 0.0f};
    player->GetVelocity(v);
    return CrewRunSpeedInVehicle(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
  }
  if (player->GetAnimViewInfo() == nullptr) return 1.0f;
  float scale = 1.0f;
  // Only these three movements are adapted to the player's state. With a tuner of 1.1 the results
  // are 1.584, 0.99 or, for anything else, 1.1.
  if (moveAnim == 0x4CC1EB71 || moveAnim == 0x389804AB || moveAnim == 0x5E358A5F) {
    const auto state = static_cast<std::uint32_t>(player->GetCurrentState());
    if (state == 0x9984AC3A)
      scale = 1.44f;
    else if (state == 0xEE017029 || state == 0xA50904DA || state == 0x20391F0E)
      scale = 0.9f;
  }
  return scale * player->m_playerSettings.m_sprintRunWalkAnimationTuner;
}

void CombatNPC::GlobalCrewDeletionPolicyCallbackFn(Framework::Entity& entity) {
  // Hired crew last as long as there is a player, however far away or out of sight they are.
  if (GetFirstPlayer() == nullptr) PXD::CEventHandler::Delete(&entity);
}

void CombatNPC::GlobalDismissedCrewDeletionPolicyCallbackFn(Framework::Entity& entity) {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) {
    PXD::CEventHandler::Delete(&entity);
    return;
  }
  const ZwV3d p = entity.GetPosition(), q = player->GetPosition();
  const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  // Both conditions have to hold: more than 100 m from the player and off camera, so that he isn't
  // seen to vanish and isn't missed nearby.
  if (dx * dx + dy * dy + dz * dz > 10000.0f && OffCamera(p, false, false)) PXD::CEventHandler::Delete(&entity);
}

void CombatNPC::GlobalDismissedResponseCrewDeletionPolicyCallbackFn(Framework::Entity& entity) {
  // No distance is asked here, so a dismissed response member goes as soon as the camera turns
  // away, even beside the player.
  if (GetFirstPlayer() == nullptr || OffCamera(entity.GetPosition(), false, false)) PXD::CEventHandler::Delete(&entity);
}

}  // namespace TULM::Modules
