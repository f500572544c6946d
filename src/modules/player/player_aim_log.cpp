/*
 * Prints one line for each state change of eight player state tables, by hooking the state machine
 * system's single change hook. Enable installs OnStateChange and keeps the hook it replaces, so
 * both run on each change. OnStateChange keeps only changes made under the first player's context,
 * looks the machine's table up in kTables and turns state numbers into names. Other code prints
 * its own lines through Print, which shares the channel and the IsOn test.
 */
#include "modules/player/player_aim_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/core/statemachine/state_machine.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/player/player.h"

namespace TULM::Modules {
namespace {

using StateMachineSys::Context;

// Ties a state table's registered name to its short label in the log and its state names. A
// state's number is its index in `states`, and `count` bounds that index.
struct LoggedTable {
  const char* table;
  const char* label;
  const char* const* states;
  std::uint32_t count;
};

// The position of a name is the state's number, here and in the lists below: targeting state 3
// prints as "targetLock". A state added to or moved in a table needs the same change here, or
// later names shift.
constexpr const char* kTargeting[] = {"noTarget",       "noTargetFreeAim",   "acquireTarget", "targetLock",
                                      "dropTargetLock", "disableTargetLock", "disabled"};
constexpr const char* kBrowser[] = {"idle",
                                    "initialnextitem",
                                    "initialpreviousitem",
                                    "initialweaponwheelitem",
                                    "nextitem",
                                    "previousitem",
                                    "delay",
                                    "setdesireditem",
                                    "revealItem",
                                    "disabled"};
constexpr const char* kReload[] = {"reload", "exit"};
constexpr const char* kReveal[] = {"reveal", "exit"};
constexpr const char* kSwitch[] = {"init", "switch", "exit"};
constexpr const char* kUse[] = {"useItemDelay", "useItem", "exit"};
constexpr const char* kThrow[] = {"throwStart", "throwHold", "throwDelay", "throwFinish", "terminate"};
constexpr const char* kDisposable[] = {"init", "conceal", "pickup", "idle", "reveal", "terminate"};

// The count comes from sizeof, so `states` must be the array itself and not a pointer to it;
// kTargeting gives 7.
#define QM_TABLE(name, label, states) \
  { name, label, states, sizeof states / sizeof states[0] }
constexpr LoggedTable kTables[] = {
    QM_TABLE("playerTargetingStateTable", "targeting", kTargeting),
    QM_TABLE("playerInventoryBrowserStateTable", "browser", kBrowser),
    QM_TABLE("playerReloadStateTable", "reload", kReload),
    QM_TABLE("playerRevealItemStateTable", "reveal", kReveal),
    QM_TABLE("playerSwitchItemStateTable", "switch", kSwitch),
    QM_TABLE("playerUseItemStateTable", "use", kUse),
    QM_TABLE("playerThrowItemStateTable", "throw", kThrow),
    QM_TABLE("playerUseDisposableItemStateTable", "disposable", kDisposable),
};
#undef QM_TABLE

const LoggedTable* Find(const char* table) {
  if (table == nullptr) return nullptr;
  for (const LoggedTable& t : kTables)
    if (std::strcmp(t.table, table) == 0) return &t;
  return nullptr;
}

// The hook that was installed before this one, or null.
StateMachineSys::StateChangeHook g_next = nullptr;

void OnStateChange(Context context, const StateMachineSys::StateMachine& sm, std::uint32_t from,
                   std::uint32_t to) {
  // Runs before the checks below, so the earlier hook still hears of changes when this log is off
  // or the change is not the player's.
  if (g_next != nullptr) g_next(context, sm, from, to);
  if (!PlayerAimLog::IsOn()) return;
  Player* player = GetFirstPlayer();
  // The tree runs with the sentient as its context (the player's first
  // insertion passes the player itself).
  if (player == nullptr || (context != reinterpret_cast<Context>(static_cast<Sentient*>(player)) &&
                            context != reinterpret_cast<Context>(player)))
    return;
  // The machine carries only its table's id, so each listed name is turned into an id to compare.
  const LoggedTable* logged = nullptr;
  for (const LoggedTable& t : kTables)
    if (StateMachineSys::StateMachineManager::GetStateTableIDFromName(t.table) == sm.GetStateTableID())
      logged = &t;
  if (logged == nullptr) return;
  // A number past the list prints "?" instead of reading beyond it, as state 2 of the two-state
  // reload table would.
  const auto name = [logged](std::uint32_t state) {
    return state < logged->count ? logged->states[state] : "?";
  };
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // A machine entering its first state has no previous one to name, so it gets the "starts in"
  // wording.
  if (from == StateMachineSys::kNoState)
    PlayerAimLog::Print("Aim: %s starts in %s at %u ms\n", logged->label, name(to), now);
  else
    PlayerAimLog::Print("Aim: %s %s -> %s at %u ms\n", logged->label, name(from), name(to), now);
}

}  // namespace

// The channel is built on the first call, so it is ready whichever code asks for it first.
KZ::Core::Debug::Channel& PlayerAimLog::ReportChannel() {
  static KZ::Core::Debug::Channel channel("PlayerAim");
  return channel;
}

// Returns early when this hook is already the current one; otherwise g_next would become
// OnStateChange itself and the first change would recurse without end.
void PlayerAimLog::Enable() {
  const StateMachineSys::StateChangeHook current = StateMachineSys::GetStateChangeHook();
  if (current == &OnStateChange) return;
  g_next = current;
  StateMachineSys::SetStateChangeHook(&OnStateChange);
}

bool PlayerAimLog::IsOn() {
  const KZ::Core::Debug::Channel& channel = ReportChannel();
  return channel.IsEnabled() && channel.GetDeviceCount() > 0;
}

// A line holds at most 255 characters and the rest is cut off, including a closing newline. The
// finished text goes out through "%s", so a percent sign in an item's name is not read as a
// format.
void PlayerAimLog::Print(const char* format, ...) {
  if (!IsOn()) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  ReportChannel().Print("%s", line);
}

// A named item returns its own string, not a copy, so use the result before the item is renamed or
// destroyed.
const char* PlayerAimLog::NameOf(const Item* item) {
  if (item == nullptr) return "none";
  const char* name = item->m_name.c_str();
  return name != nullptr && name[0] != '\0' ? name : "unnamed";
}

// Also null when the number is past the table's list: state 1 of "playerReloadStateTable" is
// "exit", state 2 gives null.
const char* PlayerAimLog::StateName(const char* table, std::uint32_t state) {
  const LoggedTable* logged = Find(table);
  return logged != nullptr && state < logged->count ? logged->states[state] : nullptr;
}

}  // namespace TULM::Modules
