/*
 * Prints one line per NPC event, such as a sound heard, a stimulus or a hit, to a debug channel
 * while one shared switch is on. The switch starts off, and each event method tests it before
 * formatting anything. Numeric codes become words where a name table covers them and otherwise
 * appear as bare numbers.
 */
#include "modules/npc/npc_senses_log.h"

#include <iterator>

#include "framework/core/event_id.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/npc.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {

bool g_enabled = false;

// Indexed by sound type, so order matters: type 1 prints "a gunshot", 13 prints "a reload", and 14
// falls back to "sound type 14".
constexpr const char* kSoundNames[] = {
    "nothing",  "a gunshot", "an explosion", "a door",  "a machine", "something break", "footsteps",
    "an impact", "a voice",  "pain",         "a death", "a fight",   "an alert",        "a reload",
};

// Every NPC has its runtime id by the time it senses anything.
std::uint32_t Id(const NPC& npc) { return const_cast<NPC&>(npc).GetUID(); }

}  // namespace

KZ::Core::Debug::Channel& NPCSensesLog::ReportChannel() {
  // Built on the first call, so it doesn't depend on the initialization order of globals in other
  // source files.
  static KZ::Core::Debug::Channel channel("NPCSenses");
  return channel;
}

void NPCSensesLog::Enable() { g_enabled = true; }
void NPCSensesLog::Disable() { g_enabled = false; }
bool NPCSensesLog::IsEnabled() { return g_enabled; }

// Returns null for a stimulus outside the name table, so callers must check before printing it
// with %s.
const char* NPCSensesLog::StimulusName(int stimulus) {
  using NPCDecisionMaking::kStimulusNames;
  return stimulus >= 0 && stimulus < static_cast<int>(std::size(kStimulusNames)) ? kStimulusNames[stimulus] : nullptr;
}

void NPCSensesLog::Heard(const NPC& npc, int soundType) {
  if (!g_enabled) return;
  if (soundType >= 0 && soundType < static_cast<int>(std::size(kSoundNames)))
    ReportChannel().Print("NPC %08x: hears %s\n", Id(npc), kSoundNames[soundType]);
  else
    ReportChannel().Print("NPC %08x: hears sound type %d\n", Id(npc), soundType);
}

void NPCSensesLog::Stimulus(const NPC& npc, int stimulus, bool taken) {
  if (!g_enabled) return;
  const char* name = StimulusName(stimulus);
  if (name != nullptr)
    ReportChannel().Print("NPC %08x: stimulus %s %s\n", Id(npc), name, taken ? "taken" : "not taken");
  else
    ReportChannel().Print("NPC %08x: stimulus %d %s\n", Id(npc), stimulus, taken ? "taken" : "not taken");
}

void NPCSensesLog::Message(const NPC& npc, const PXD::CEventId& id) {
  // A null id is dropped silently, even while logging is on.
  if (!g_enabled || id.IsNull()) return;
  ReportChannel().Print("NPC %08x: sends message 0x%08X\n", Id(npc), id.GetHash());
}

void NPCSensesLog::Hit(const NPC& npc, int location, int level, float amount) {
  if (!g_enabled) return;
  // %.2f expects a double, hence the cast below; an amount of 7.5 prints as 7.50.
  ReportChannel().Print("NPC %08x: hit at location %d, level %d, %.2f damage\n", Id(npc), location, level,
                        static_cast<double>(amount));
}

void NPCSensesLog::Knees(const NPC& npc, bool shot) {
  if (!g_enabled) return;
  ReportChannel().Print("NPC %08x: %s\n", Id(npc), shot ? "shot in the knee" : "falls to the knees");
}

void NPCSensesLog::Named(const NPC& npc, const String& name) {
  if (!g_enabled) return;
  ReportChannel().Print("NPC %08x: named \"%s\"\n", Id(npc), name.c_str());
}

}  // namespace TULM::Modules
