/*
 * Formats pressure, zone, bribe, business, talk and sale events as text lines on one debug
 * channel, and writes nothing until logging is enabled. Each writer tests the shared flag first,
 * so a disabled log doesn't look up zones or balances. Those figures are read while the line is
 * being written and not passed in, so a caller must change the pressure or the ledger before it
 * logs.
 */
#include "modules/npc/npc_f2f_pressure_log.h"

#include <cstdio>

#include "modules/npc/npc.h"
#include "modules/scoring/money_ledger.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {

bool g_enabled = false;

// Every NPC that is pressed has its runtime id.
std::uint32_t Id(const NPC& npc) { return const_cast<NPC&>(npc).GetUID(); }

// A missing ledger is reported as 0.
long long Money() {
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  return ledger != nullptr ? static_cast<long long>(ledger->GetMoney()) : 0;
}

// A 64-bit amount as text: the channel's formatter knows no "ll".
struct Amount {
  explicit Amount(long long value) { std::snprintf(text, sizeof text, "%lld", value); }
  // Enough for the longest 64-bit value, 20 characters with its sign, plus the terminator.
  char text[24];
};

}  // namespace

KZ::Core::Debug::Channel& NPCPressureLog::ReportChannel() {
  // Built on the first call, so it doesn't depend on the order in which static objects start up.
  static KZ::Core::Debug::Channel channel("NPCPressure");
  return channel;
}

void NPCPressureLog::Enable() { g_enabled = true; }
void NPCPressureLog::Disable() { g_enabled = false; }
bool NPCPressureLog::IsEnabled() { return g_enabled; }

// The amount can exceed the difference shown, because pressure stops at 100: 95 to 100 may come
// with 15.
void NPCPressureLog::Raised(const NPC& npc, float from, float to, bool direct, float amount) {
  if (!g_enabled) return;
  ReportChannel().Print("NPC %08x: pressure %.2f -> %.2f, %s %.3f\n", Id(npc), from, to,
                        direct ? "direct" : "indirect", amount);
}

void NPCPressureLog::Zone(const NPC& npc, const char* where) {
  if (!g_enabled) return;
  float lo = 0.0f, hi = 0.0f;
  npc.GetAdjustedSubmissionZone(lo, hi);
  ReportChannel().Print("NPC %08x: pressure %s the submission zone %.1f to %.1f\n", Id(npc), where, lo, hi);
}

void NPCPressureLog::WeakSpot(const NPC& npc, int type) {
  if (!g_enabled) return;
  ReportChannel().Print("NPC %08x: weak spot %d found\n", Id(npc), type);
}

void NPCPressureLog::Set(const NPC& npc) {
  if (!g_enabled) return;
  float lo = 0.0f, hi = 0.0f;
  npc.GetAdjustedSubmissionZone(lo, hi);
  ReportChannel().Print("NPC %08x: pressure set to %.1f, zone %.1f to %.1f\n", Id(npc), npc.m_pressure, lo, hi);
}

void NPCPressureLog::Bribe(const NPC& npc, std::int64_t amount) {
  if (!g_enabled) return;
  // The Amount temporaries last until the end of this statement, which keeps their text valid
  // during Print.
  ReportChannel().Print("NPC %08x: bribe of %s paid, %s left\n", Id(npc), Amount(amount).text,
                        Amount(Money()).text);
}

void NPCPressureLog::Business(const NPC& npc, std::int32_t amount) {
  if (!g_enabled) return;
  ReportChannel().Print("NPC %08x: business pays %d, %s held\n", Id(npc), amount, Amount(Money()).text);
}

void NPCPressureLog::Step(const NPC& npc, bool speaks, const char* subtitle, const char* body) {
  if (!g_enabled) return;
  char action[96] = "none";
  // Quotes set a real action apart from the bare word none. Text past 95 characters is cut,
  // closing quote included.
  if (body != nullptr) std::snprintf(action, sizeof action, "\"%s\"", body);
  if (speaks)
    ReportChannel().Print("NPC %08x: face to face says \"%s\", body action %s\n", Id(npc),
                          subtitle != nullptr ? subtitle : "", action);
  else
    ReportChannel().Print("NPC %08x: face to face listens, body action %s\n", Id(npc), action);
}

void NPCPressureLog::Sale(const NPC& npc, std::uint32_t item, std::uint32_t quantity, std::int32_t unit,
                          const char* what) {
  if (!g_enabled) return;
  ReportChannel().Print("NPC %08x: sells item %u x%u at %d (%s), %s left\n", Id(npc), item, quantity, unit, what,
                        Amount(Money()).text);
}

}  // namespace TULM::Modules
