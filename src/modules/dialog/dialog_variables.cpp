/*
 * Turns the numbers in dialog tree records into live questions and actions of the game.
 * EvaluatePredicateRecord takes the record's layout from its kind, fetches variables through Read
 * and the Get functions, and hands the values to Compare, Logic or the switch search, whose result
 * is the connection to follow. Assignments go through Assign to the Set functions instead and give
 * 0. The table number travels along, but no Get or Set function here uses it. No value is kept
 * between calls: an answer is worked out when it is asked for.
 */
#include "modules/dialog/dialog_variables.h"

#include <cstring>

#include "framework/core/graphics/screen_fx.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/dialog_event_queue.h"
#include "modules/item/inventory_manager.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/mru_manager.h"
#include "system/ui/ui_screen_manager.h"

namespace TULM::Modules::DialogVariables {

namespace F = DialogTreeFormat;

namespace {

// Gives null both when there is no character and when it lacks interface T, so one null test
// covers the two cases.
template <typename T>
T* As(Sentient* s) {
  void* out = nullptr;
  return s != nullptr && s->QueryInterface(T::kInterfaceId, out) ? static_cast<T*>(out) : nullptr;
}

// The two characters, both present; false otherwise.
bool Characters(SentientPair* pair, Sentient*& player, Sentient*& npc) {
  if (pair == nullptr) return false;
  player = pair->pSentient1.Get();
  npc = pair->pSentient2.Get();
  return player != nullptr && npc != nullptr;
}

// 0 to 99, from the runtime generator.
std::uint32_t PercentageDraw() { return static_cast<std::uint32_t>(PXD::RealRand() * 99.9990234375f); }

float ScoreValue(std::uint32_t id) {
  float value = 0.0f;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->GetScoreValue(id, value);
  return value;
}

bool HasReputation(const Player* player) {
  return player != nullptr && player->m_reputationTracker.DoesPlayerHaveReputationAtAll();
}

// The recently-met list of a predicate's list id less its kind's base;
// false outside the seven lists.
bool MRUList(std::int32_t id, MRUListType& list) {
  // The bounds keep the cast below inside the enum. For a test record the caller passes id - 12:
  // id 14 gives list 2, while id 11 gives -1 and is refused.
  if (id < 0 || id >= MRULIST_Count) return false;
  list = static_cast<MRUListType>(id);
  return true;
}

constexpr std::uint32_t kScoreBribeAtLeastA = 0x5389C567;
constexpr std::uint32_t kScoreBribeAtMostA = 0x4B0C9259;
constexpr std::uint32_t kScoreBribeAtLeastB = 0xFF9869AD;
constexpr std::uint32_t kScoreBribeAtMostB = 0xB35FF23B;
constexpr std::uint32_t kWorkedWithPlayerListId = 21;

// Numbers without a case read false. playerSentient must not be null, which GetBooleanVariable
// ensures, while npc and the cast to Player below may be.
bool BooleanQuery(std::int32_t index, Sentient* playerSentient, NPC* npc) {
  Player* player = As<Player>(playerSentient);
  NPCDialogManager* dialog = npc != nullptr ? npc->m_pDialogManager : nullptr;
  // The lambda dereferences npc without a test, so a case must check npc before calling it. The
  // amount becomes a float because the score limits are floats.
  const auto bribe = [&] { return static_cast<float>(npc->GetBribeAmount(true)); };
  switch (index) {
    case 0:
    case 2:
      return npc != nullptr && npc->IsInSubmissionZone();
    case 1:
      return npc != nullptr && npc->IsBelowSubmissionZone();
    case 4: {
      const auto* hits = HitMissionGenerationSystem::GetSingletonPtr();
      return hits != nullptr && hits->IsMissionActive();
    }
    case 5:
      return dialog != nullptr && dialog->CanPlayerAffordItem(player, 1);
    case 9: {
      const MoneyLedger* money = MoneyLedger::GetSingletonPtr();
      return npc != nullptr && money != nullptr &&
             money->GetMoney() >= static_cast<std::int32_t>(npc->GetBribeAmount(true));
    }
    case 10:
      return dialog != nullptr && dialog->WasPressuredAtLastF2F();
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
      return IsNPCInMRUList(npc, static_cast<MRUListType>(index - 12));
    case 33:
      return dialog != nullptr && dialog->IsNPCBuildingVantorreControlled();
    case 37:
      // The draw comes last, made only when the NPC exists and the player has a reputation. A
      // probability of 30 passes on draws 0 to 29, and 0 never passes. Each read draws anew, so
      // two reads of this variable can differ.
      return npc != nullptr && HasReputation(player) && PercentageDraw() < npc->m_reputationChatterProbability;
    case 43:
      return dialog != nullptr && (dialog->m_dialogFlags & NPCDialogManager::kDialogFlagBit2) != 0;
    case 47:
      return npc != nullptr && npc->IsBribed();
    case 50:
      return npc != nullptr && PercentageDraw() < npc->m_reputationChatterProbability;
    case 51:
      // A time of 0 is ruled out first, since 0 + 60000 would otherwise pass all through the first
      // minute of the clock. Chatter at 5000 ms counts up to 64999 ms.
      return npc != nullptr && HasReputation(player) && npc->m_lastReputationChatterTime != 0 &&
             npc->m_lastReputationChatterTime + 60000u > Time::g_simTimeElapsedMSec;
    case 52:
      return playerSentient->IsInGrab() || (playerSentient->m_behaviorFlags[1] & 0x80u) != 0;
    case 53:
      return npc != nullptr && npc->IsCrew() && npc->IsHiredCrew();
    case 54:
      return npc != nullptr && npc->IsPlayerHigherEqualRank(player);
    case 55:
      return npc != nullptr && bribe() >= ScoreValue(kScoreBribeAtLeastA);
    case 56:
      return npc != nullptr && bribe() <= ScoreValue(kScoreBribeAtMostA);
    case 59: {
      const auto* favors = FavorMissionManager::GetSingletonPtr();
      return favors != nullptr && favors->IsAnyMissionActive();
    }
    case 60:
      return npc != nullptr && bribe() >= ScoreValue(kScoreBribeAtLeastB);
    case 61:
      return npc != nullptr && bribe() <= ScoreValue(kScoreBribeAtMostB);
    case 66: {
      if (player == nullptr) return false;
      const std::uint32_t word = player->m_PlayerFlags[1];
      // Only with bit 0x20000 set and bit 0x2000000 clear does the answer depend on the NPC. A
      // word of 0x20000 asks for a response team member; 0 and 0x2020000 pass with any NPC or
      // none.
      if (!((word & 0x20000u) != 0 && (word & 0x2000000u) == 0)) return true;
      return npc != nullptr && npc->IsResponseTeamCrew();
    }
    case 67: {
      if (player == nullptr) return false;
      const InventoryManager& inventory = player->GetInventoryManager();
      const Item* item = inventory.GetItemInSlot(7);
      return item != nullptr && inventory.GetItemCount(item) != 0;
    }
    case 68: {
      const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
      const BuildingStore* store = buildings != nullptr ? buildings->GetStoreByVenueID(27, nullptr, nullptr) : nullptr;
      return store != nullptr && (store->m_Flags & 0x50000u) != 0;
    }
    case 69: {
      const MissionManager* missions = MissionManager::GetSingletonPtr();
      const CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
      // Absence means yes here: without a manager or an active checkpoint mission the query holds,
      // and only an active mission can turn it down.
      return mission == nullptr || mission->IsSafeHouseSaveAllowed();
    }
    default:
      return false;
  }
}

// A variable's value by its type; false for an unknown type.
struct Value {
  std::int32_t i = 0;
  float f = 0.0f;
  bool normal = false;
  bool NonZero() const { return normal ? f != 0.0f : i != 0; }
};

// Clearing out first keeps an earlier value from surviving an unknown type. True says only that
// the type is known: without both characters a boolean still reads 0, so a test for equality with
// 0 then gives 1.
bool Read(std::int32_t type, std::int32_t table, std::int32_t index, SentientPair* pair, Value& out) {
  out = Value{};
  switch (type) {
    case F::kBooleanVariable:
      out.i = GetBooleanVariable(table, index, pair);
      return true;
    case F::kIntegerVariable:
      out.i = GetIntegerVariable(table, index, pair);
      return true;
    case F::kNormalVariable:
      out.normal = true;
      out.f = GetNormalVariable(table, index, pair);
      return true;
    default:
      return false;
  }
}

// The constant of a record, in the variable's form.
Value Constant(std::int32_t type, std::uint32_t bits) {
  Value v;
  v.normal = type == F::kNormalVariable;
  if (v.normal) {
    // The record keeps a float as its raw bit pattern, so the bytes are copied, not converted:
    // 0x3F800000 becomes 1.0, where a converting cast would give 1065353216.0.
    std::memcpy(&v.f, &bits, sizeof v.f);
  } else {
    v.i = static_cast<std::int32_t>(bits);
  }
  return v;
}

// Both values must have the same type, since a's flag alone picks the field; the caller decodes
// both sides with the record's single type. The generic lambda lets one switch serve integers and
// floats.
std::int32_t Compare(F::PredicateKind kind, const Value& a, const Value& b) {
  const auto test = [&](auto x, auto y) {
    switch (kind) {
      case F::kVarEqualConst:
      case F::kVarEqualVar:
        return x == y;
      case F::kVarNotEqualConst:
      case F::kVarNotEqualVar:
        return x != y;
      case F::kVarLessThanConst:
      case F::kVarLessThanVar:
        return x < y;
      case F::kVarGreaterThanConst:
      case F::kVarGreaterThanVar:
        return x > y;
      case F::kVarLessThanEqualConst:
      case F::kVarLessThanEqualVar:
        return x <= y;
      default:
        return x >= y;
    }
  };
  return (a.normal ? test(a.f, b.f) : test(a.i, b.i)) ? 1 : 0;
}

std::int32_t Logic(F::PredicateKind kind, const Value& a, const Value& b) {
  const bool x = a.NonZero();
  const bool y = b.NonZero();
  switch (kind) {
    case F::kVarAndVar:
      return x && y ? 1 : 0;
    case F::kVarOrVar:
      return x || y ? 1 : 0;
    case F::kVarNandVar:
      return !x || !y ? 1 : 0;
    case F::kVarNorVar:
      return !x && !y ? 1 : 0;
    default: {
      const bool differ = a.normal ? a.f != b.f : a.i != b.i;
      return differ && (x || y) ? 1 : 0;
    }
  }
}

// Each list operation has its own base in the id: 12 for tests, 19 for inserting and 26 for
// removal, so ids 14, 21 and 28 all mean list 2. Tests answer 1 or 0; inserting and removing give
// 0 whether or not they changed a list.
std::int32_t ListKind(F::PredicateKind kind, const DialogPredList& record, SentientPair* pair) {
  Sentient* player = nullptr;
  Sentient* npcSentient = nullptr;
  if (!Characters(pair, player, npcSentient)) return 0;
  NPC* npc = As<NPC>(npcSentient);
  MRUManager* mru = MRUManager::GetSingletonPtr();
  const std::int32_t id = record.varListId.get();
  MRUListType list{};
  switch (kind) {
    case F::kIsNpcInList:
      return MRUList(id - 12, list) && IsNPCInMRUList(npc, list) ? 1 : 0;
    case F::kIsNpcNotInList:
      // An id outside the lists gives 0 here as well, so this is not the plain negation of the
      // test above.
      return MRUList(id - 12, list) && !IsNPCInMRUList(npc, list) ? 1 : 0;
    case F::kInsertNpcInList:
      if (!MRUList(id - 19, list) || mru == nullptr || npc == nullptr) return 0;
      mru->AddNPCToList(npc, list);
      if (static_cast<std::uint32_t>(id) == kWorkedWithPlayerListId) {
        if (Player* p = As<Player>(player)) {
          auto* sm = static_cast<PlayerActionableTargetSM*>(
              p->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
          if (sm != nullptr) sm->RemovePassivePressureMeter(npc);
        }
      }
      return 0;
    default:  // removal
      if (MRUList(id - 26, list) && mru != nullptr && npc != nullptr) mru->RemoveNPCFromList(npc, list);
      return 0;
  }
}

void Assign(std::int32_t type, std::int32_t table, std::int32_t index, SentientPair* pair, std::uint32_t bits) {
  const Value c = Constant(type, bits);
  switch (type) {
    case F::kBooleanVariable:
      SetBooleanVariable(table, index, pair, c.i);
      break;
    case F::kIntegerVariable:
      SetIntegerVariable(table, index, pair, c.i);
      break;
    case F::kNormalVariable:
      SetNormalVariable(table, index, pair, c.f);
      break;
    default:
      break;
  }
}

}  // namespace

// ---- variables ----

std::int32_t GetBooleanVariable(std::int32_t, std::int32_t index, SentientPair* pair) {
  Sentient* player = nullptr;
  Sentient* npc = nullptr;
  // Both characters are needed even for queries that look at neither, such as number 4. A second
  // character that is no NPC is let through as null: cases that test npc then fail, while 59, 67,
  // 68 and 69 can still hold.
  if (!Characters(pair, player, npc)) return 0;
  return BooleanQuery(index, player, As<NPC>(npc)) ? 1 : 0;
}

// The value is ignored: assigning 0 runs the same action as assigning 1. No number is both an
// action and a query, so an action number reads 0 in GetBooleanVariable and writing a query number
// does nothing.
void SetBooleanVariable(std::int32_t, std::int32_t index, SentientPair* pair, std::int32_t) {
  Sentient* player = nullptr;
  Sentient* npcSentient = nullptr;
  if (!Characters(pair, player, npcSentient)) return;
  NPC* npc = As<NPC>(npcSentient);
  switch (index) {
    case 3:
    case 35:
    case 36:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 44:
    case 45:
    case 46:
      // These numbers share one route: the variable's number itself becomes the event id, so 38
      // queues event 38. The second character goes in as it is, without having to be an NPC.
      if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) {
        DialogEvent event;
        event.eventID = static_cast<std::uint32_t>(index);
        event.sentient1 = player;
        event.sentient2 = npcSentient;
        queue->QueueEvent(event);
      }
      break;
    case 8:
      if (npc != nullptr) npc->PutInSubmissionZone();
      break;
    case 48:
      if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) fx->lbx.Start(1.0f, ScreenFX::DIRECTION_IN, true);
      break;
    case 49:
      if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) fx->lbx.Stop(1.0f);
      break;
    case 57: {
      auto* crew = As<CombatNPC>(npcSentient);
      // The test for an existing hire keeps a repeated assignment from hiring the same crew member
      // twice.
      if (npcSentient->IsCrew() && crew != nullptr && !crew->IsHiredCrew()) crew->HireCrew(false, false);
      break;
    }
    case 58: {
      auto* crew = As<CombatNPC>(npcSentient);
      if (!npcSentient->IsCrew() || crew == nullptr || !crew->IsHiredCrew()) break;
      if (crew->IsResponseTeamCrew()) {
        if (Player* p = As<Player>(player)) p->DismissResponseTeamCrew();
      } else {
        crew->DismissCrew();
      }
      break;
    }
    case 64:
      if (auto* screens = UI::UIScreenManagerEventHandler::GetSingletonPtr()) screens->FadeToPelvanScreen();
      break;
    case 65:
      if (auto* screens = UI::UIScreenManagerEventHandler::GetSingletonPtr()) screens->FadeToApparelScreen();
      break;
    default:
      break;
  }
}

std::int32_t GetIntegerVariable(std::int32_t, std::int32_t, SentientPair*) { return 0; }

// Asks only for the NPC, so unlike the boolean writes this works without a player. The value is
// ignored here too.
void SetIntegerVariable(std::int32_t, std::int32_t index, SentientPair* pair, std::int32_t) {
  NPC* npc = pair != nullptr ? As<NPC>(pair->pSentient2.Get()) : nullptr;
  if (npc == nullptr) return;
  if (index == 6) npc->SqueezeLowerSubmissionThreshold();
  if (index == 7) npc->SqueezeUpperSubmissionThreshold();
}

float GetNormalVariable(std::int32_t, std::int32_t, SentientPair*) { return 0.0f; }

void SetNormalVariable(std::int32_t, std::int32_t, SentientPair*, float) {}

// ---- predicates ----

std::int32_t EvaluatePredicateRecord(F::PredicateKind kind, const unsigned char* record, SentientPair* pair) {
  // The record must already be checked and must match kind: the casts below rely on both, with no
  // size at hand to test against. A null record picks connection 0.
  if (record == nullptr) return 0;
  switch (F::RecordFormOf(kind)) {
    case F::RecordForm::kVarConst: {
      const auto& r = *reinterpret_cast<const DialogPredVarConst*>(record);
      const std::int32_t type = r.varType.get();
      Value v;
      switch (kind) {
        case F::kAssignVarConst:
          Assign(type, r.varTableId.get(), r.varIndex.get(), pair, r.constant.get());
          return 0;
        case F::kAddConstToVariable:
        case F::kSubtractConstFromVariable:  // add and subtract change nothing
        case F::kMultiplyVariableByConst:
        case F::kDivideVariableByConst:
          return 0;
        default:
          if (!Read(type, r.varTableId.get(), r.varIndex.get(), pair, v)) return 0;
          return Compare(kind, v, Constant(type, r.constant.get()));
      }
    }
    case F::RecordForm::kTwoVars: {
      const auto& r = *reinterpret_cast<const DialogPredTwoVars*>(record);
      const std::int32_t type = r.varType.get();
      Value a, b;
      switch (kind) {
        case F::kMultiplyVariableByVariable:
        case F::kDivideVariableByVariable:
          return 0;
        case F::kAddVariableToVariable:
        case F::kSubtractVariableFromVariable:
          Read(type, r.varTableId2.get(), r.varIndex2.get(), pair, b);  // read, then added: no effect
          return 0;
        default:
          if (!Read(type, r.varTableId1.get(), r.varIndex1.get(), pair, a) ||
              !Read(type, r.varTableId2.get(), r.varIndex2.get(), pair, b))
            return 0;
          // This leans on the order of PredicateKind: the two-variable comparisons must be
          // numbered up to kVarGreaterThanEqualVar and the logic kinds above it. A comparison
          // added after them would go to Logic and end in its default, which answers whether the
          // values differ.
          return kind <= F::kVarGreaterThanEqualVar ? Compare(kind, a, b) : Logic(kind, a, b);
      }
    }
    case F::RecordForm::kOneVar: {
      const auto& r = *reinterpret_cast<const DialogPredOneVar*>(record);
      Value v;
      if (!Read(r.varType.get(), r.varTableId1.get(), r.varIndex1.get(), pair, v)) return 0;
      return v.NonZero() ? 0 : 1;
    }
    case F::RecordForm::kSwitch: {
      const auto& r = *reinterpret_cast<const DialogPredSwitch*>(record);
      Value v;
      if (!Read(r.varType.get(), r.varTableId.get(), r.varIndex.get(), pair, v)) return 0;
      const std::int32_t n = r.numCases.get();
      const DialogPredSwitchCase* cases = r.Cases();
      // The first match wins. The array holds n + 1 entries, the last being the default, whose
      // constant is not looked at. With n = 1 and constant 1 in cases[0], a value of 1 takes
      // cases[0].outcome and a value of 0 takes cases[1].outcome; with n = 0 the default is taken
      // at once.
      for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t c = cases[k].constant.get();
        // Case constants are whole numbers even for a normal variable, so they are converted by
        // value, unlike in Constant: 2 matches 2.0.
        if (v.normal ? static_cast<float>(c) == v.f : c == v.i) return cases[k].outcome.get();
      }
      return cases[n].outcome.get();
    }
    case F::RecordForm::kList:
      return ListKind(kind, *reinterpret_cast<const DialogPredList*>(record), pair);
    default:
      return 0;  // random, no-op and the kinds over other predicates
  }
}

}  // namespace TULM::Modules::DialogVariables
