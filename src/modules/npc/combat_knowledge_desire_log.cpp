/*
 * Writes a combat NPC's alert state and desire levels as text, but only when that text changes.
 * Update formats the line from the knowledge it is given, compares it with the one stored under
 * the NPC's id, and stores and prints it if they differ. Enable and Disable switch a flag shared
 * by all NPCs, and while it is off Update returns before any formatting.
 */
#include "modules/npc/combat_knowledge_desire_log.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "modules/npc/combat_knowledge.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {

bool g_enabled = false;

// Indexed by the alert state's number, so the order must follow the enum's values.
constexpr const char* kAlertNames[] = {"none", "investigate", "search", "combat search", "combat"};

// Every NPC's last logged line, by its runtime id.
std::unordered_map<std::uint32_t, std::string>& LastLines() {
  static std::unordered_map<std::uint32_t, std::string> lines;
  return lines;
}

}  // namespace

KZ::Core::Debug::Channel& CombatKnowledgeDesireLog::ReportChannel() {
  static KZ::Core::Debug::Channel channel("NPCAlert");
  return channel;
}

void CombatKnowledgeDesireLog::Enable() { g_enabled = true; }
void CombatKnowledgeDesireLog::Disable() {
  g_enabled = false;
  // Forgetting the lines makes every NPC report afresh after the next Enable, even if nothing
  // changed.
  LastLines().clear();
}
bool CombatKnowledgeDesireLog::IsEnabled() { return g_enabled; }

const char* CombatKnowledgeDesireLog::AlertStateName(int state) {
  return state >= 0 && state < static_cast<int>(sizeof kAlertNames / sizeof kAlertNames[0]) ? kAlertNames[state]
                                                                                           : nullptr;
}

void CombatKnowledgeDesireLog::Update(const CombatKnowledge& k, std::uint32_t npcId) {
  if (!g_enabled) return;
  // Holds the longest case, "state " with an 11-character negative number, with room to spare.
  char alert[24];
  if (const char* name = AlertStateName(k.m_alertState)) {
    std::snprintf(alert, sizeof alert, "%s", name);
  } else {
    std::snprintf(alert, sizeof alert, "state %d", static_cast<int>(k.m_alertState));
  }
  char line[160];
  std::snprintf(line, sizeof line, "alert %s %.2f, fear %.2f, frustration %.2f, initiative %.2f%s", alert,
                static_cast<double>(k.m_alertness), static_cast<double>(k.m_fearLevel),
                static_cast<double>(k.m_frustrationLevel), static_cast<double>(k.m_initiativeLevel),
                k.TestSituationFlag(SIT_WANTSCOVER) ? ", wants cover" : "");
  // A new id gets an empty string, which no formatted line equals, so an NPC's first update is
  // logged.
  std::string& last = LastLines()[npcId];
  if (last == line) return;
  last = line;
  ReportChannel().Print("NPC %08x: %s\n", npcId, line);
}

}  // namespace TULM::Modules
