/*
 * Loads a fighter's melee odds, timings and drop chances, then answers random queries from them.
 * HandleAttributes stores the packet's values and normalises the attack odds; the post-spawn
 * message later resolves the pattern GUIDs and normalises again. Until then GetMeleePattern has no
 * resolved patterns to give. The query methods are const and draw afresh on each call, so profiles
 * can be shared without one caller changing another's settings.
 */
#include "modules/npc/designer_controls/combat_behavior.h"

#include <cfloat>
#include <cmath>

#include "engine/core/random.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/simulation_manager.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

// Held registered by every profile while it lives, so its link always goes
// with it.
PXD::CEventId s_postSpawn;

// Uniform in [0, 1] from the engine's generator.
float UnitDraw() { return static_cast<float>(ZpRandom()) / 2147483647.0f; }

// The range a low/high command pair sets, and whether it is the high end;
// -1 for commands of other members.
int RangeOfCommand(std::uint32_t command, bool& high) {
  struct Pair {
    std::uint32_t low;
    int range;
  };
  // Each entry names the low command, and the high end is the next id: 15 is 14 + 1, so it sets
  // the high end of GRAB_ESCAPE_HIGH_HEALTH. The ids skipped between pairs (13, 16, 21 and 22) are
  // health percentages, which HandleAttributes takes itself.
  static constexpr Pair kPairs[] = {
      {11, CombatBehavior::TIME_BETWEEN_ATTACKS},      {14, CombatBehavior::GRAB_ESCAPE_HIGH_HEALTH},
      {17, CombatBehavior::GRAB_ESCAPE_MEDIUM_HEALTH}, {19, CombatBehavior::GRAB_ESCAPE_LOW_HEALTH},
      {23, CombatBehavior::STRANGLE_ESCAPE},           {25, CombatBehavior::STUN_TIME},
      {27, CombatBehavior::KO_TIME},                   {29, CombatBehavior::KNEEL_TIME},
      {31, CombatBehavior::KNEES_SHOT_OFF_TIME},       {33, CombatBehavior::DISARM_TIME},
      {35, CombatBehavior::COMBAT_IDLE_TIME},
  };
  for (const Pair& p : kPairs) {
    if (command == p.low || command == p.low + 1) {
      high = command == p.low + 1;
      return p.range;
    }
  }
  return -1;
}

// A designer count: negative or not a number counts as 0.
std::uint32_t CountOf(std::int32_t value) { return value < 0 ? 0u : static_cast<std::uint32_t>(value); }

// Seconds stored as whole milliseconds, held within the word.
std::uint32_t MillisecondsOf(float seconds) {
  const float ms = seconds * 1000.0f;
  // Written as a negated test so that NaN, which fails every comparison, also gives 0.
  if (!(ms > 0.0f)) return 0;
  // 4294967040 is the largest float below 2^32. Converting a float beyond the word's range is
  // undefined, so larger values stop here; an ordinary 2.5 seconds becomes 2500.
  if (ms >= 4294967040.0f) return 0xFFFFFF00u;
  return static_cast<std::uint32_t>(ms);
}

MeleePattern* FindPattern(const Common::guid128_t& id) {
  if (id.IsClear() || !id.IsValid()) return nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  bool found = false;
  // The GUID may name a handler of another type; the cast then gives null instead of a wrong
  // pattern.
  return dynamic_cast<MeleePattern*>(sim->FindOrCreateAttributeHandler(id, found));
}

bool DropOnDisarm(float chance, bool forced) {
  // Tested before the forced flag, so even a forced disarm leaves the weapon in hand when its
  // chance is zero.
  if (chance <= FLT_EPSILON) return false;
  if (forced) return true;
  const Player* player = GetFirstPlayer();
  const float tuner = player != nullptr ? player->m_playerSettings.m_disarmTuner : 1.0f;
  // With a chance of 0.5 and a tuner of 1.5, draws up to 0.75 drop the weapon; a product of 1 or
  // more drops it every time.
  return chance * tuner >= UnitDraw();
}

// A draw between 0 and the maximum when the maximum exceeds the minimum.
float ClipFill(float lo, float hi) { return hi > lo ? hi * UnitDraw() : hi; }

}  // namespace

CombatBehavior::CombatBehavior() : Base(nullptr, 0) {
  // Registers the id without linking to it. The registration is still needed, because the
  // destructor unregisters for both constructors.
  PXD::CEventHandler::RegisterMsg(s_postSpawn, "iMsgPostSpawnInitialize");
}

CombatBehavior::CombatBehavior(const PXD::CAttributePacket& packet) : Base(packet) {
  PXD::CEventHandler::RegisterMsg(s_postSpawn, "iMsgPostSpawnInitialize");
  LinkMsg(s_postSpawn);
}

CombatBehavior::~CombatBehavior() {
  // A profile that goes before its post-spawn is still linked to it.
  if (IsLinked(s_postSpawn)) UnLinkMsg(s_postSpawn);
  // Comes after the unlinking, which still needs the registered id.
  PXD::CEventHandler::UnRegisterMsg(s_postSpawn);
}

PXD::CAttributeHandler* CombatBehavior::MakeNew(const PXD::CAttributePacket& packet) {
  return new CombatBehavior(packet);
}

bool CombatBehavior::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void CombatBehavior::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    bool high = false;
    const int range = RangeOfCommand(command, high);
    // Range commands are taken out first, so the tests below see only the ids that belong to no
    // low/high pair.
    if (range >= 0) {
      (high ? m_meleeTimeRangeHigh : m_meleeTimeRangeLow)[range] = it->GetAs_f32();
      continue;
    }
    // Commands 0 to 5 are themselves the array index, IDLE to FINISH, so the order of those enum
    // values must match the packet format.
    if (command <= 5) {
      m_attackProbabilities[command] = it->GetAs_f32();
      continue;
    }
    switch (command) {
      // The command's value is not read: its mere presence sets the grab odds to 0.
      case kCmdGrab: m_attackProbabilities[GRAB] = 0.0f; break;
      case kCmdPattern1Odds: m_attackProbabilities[PATTERN1] = it->GetAs_f32(); break;
      case kCmdPattern1GUID: m_pattern1GUID = it->GetAs_PXDGUID(); break;
      case kCmdPattern2Odds: m_attackProbabilities[PATTERN2] = it->GetAs_f32(); break;
      case kCmdPattern2GUID: m_pattern2GUID = it->GetAs_PXDGUID(); break;
      case 13: m_healthPercentages[0] = it->GetAs_f32(); break;
      case 16: m_healthPercentages[1] = it->GetAs_f32(); break;
      case 21: m_healthPercentages[2] = it->GetAs_f32(); break;
      case 22: m_healthPercentages[3] = it->GetAs_f32(); break;
      case 37: m_blockProbability = it->GetAs_f32(); break;
      case 38: m_evadeProbability = it->GetAs_f32(); break;
      case 39: m_maxQuickAttacksBeforeBlock = CountOf(it->GetAs_s32()); break;
      case kCmdBlockHoldTime: m_blockHoldTime = MillisecondsOf(it->GetAs_f32()); break;
      case kCmdCounterPatternGUID: m_counterPatternGUID = it->GetAs_PXDGUID(); break;
      // A designer limit of 0 stays 0 rather than wrapping round.
      case kCmdQuickPatternLimit: {
        const std::uint32_t n = CountOf(it->GetAs_s32());
        // A designer's 4 is kept as 3, so the fourth identical attack is the first to exceed the
        // limit. Both 1 and 0 are kept as 0.
        m_quickPatternRecognitionLimit = n > 0 ? n - 1 : 0;
        break;
      }
      case kCmdChargedPatternLimit: {
        const std::uint32_t n = CountOf(it->GetAs_s32());
        m_chargedPatternRecognitionLimit = n > 0 ? n - 1 : 0;
        break;
      }
      case 44: m_counterProbability = it->GetAs_f32(); break;
      case 45:
      case 46:
      // Commands 45, 46 and 47 fill entries 0, 1 and 2.
      case 47: m_mercyProbabilities[command - 45] = it->GetAs_f32(); break;
      case 48: m_firearmDropOnDeathProbability = it->GetAs_f32(); break;
      case 49: m_firearmMinimumAmmoPercentageOnDeath = it->GetAs_f32(); break;
      case 50: m_firearmMaximumAmmoPercentageOnDeath = it->GetAs_f32(); break;
      case 51: m_firearmDropOnDisarmProbability = it->GetAs_f32(); break;
      case 52: m_firearmMinimumAmmoPercentageOnDisarm = it->GetAs_f32(); break;
      case 53: m_firearmMaximumAmmoPercentageOnDisarm = it->GetAs_f32(); break;
      case 54: m_meleeDropOnDeathPercentage = it->GetAs_f32(); break;
      case 55: m_meleeDropOnDisarmPercentage = it->GetAs_f32(); break;
      case 56: m_weaponPickupDelaySec = it->GetAs_f32(); break;
      case kCmdLast: m_weaponPickupRadius = it->GetAs_f32(); break;
      default: break;  // ids above 57 mean nothing here
    }
  }
  // Waits for the whole packet, so command order does not affect the result. Odds the packet omits
  // keep their earlier values and still count: from the defaults, setting only IDLE to 1.4 makes
  // the sum 2.0, so IDLE ends at 0.7 and QUICK_ATTACK at 0.05.
  FixupProbabilities(m_attackProbabilities, NUM_ATTACK_PROBABILITIES);
}

void CombatBehavior::HandleEvents(PXD::CMsg& msg) {
  if (s_postSpawn.IsNull() || !msg.IsMsg(s_postSpawn)) return;
  // Unlinked before the work starts, since the patterns are to be resolved only once.
  if (IsLinked(s_postSpawn)) UnLinkMsg(s_postSpawn);
  PostSpawnInitialize();
}

void CombatBehavior::PostSpawnInitialize() {
  m_pPattern1 = FindPattern(m_pattern1GUID);
  m_pPattern2 = FindPattern(m_pattern2GUID);
  m_pCounterPattern = FindPattern(m_counterPatternGUID);
  // Without a pattern GUID its odds must go, or an attack with nothing to play could be chosen.
  // The counter pattern has no entry in this table, so it needs no such step.
  if (m_pattern1GUID.IsClear()) m_attackProbabilities[PATTERN1] = 0.0f;
  if (m_pattern2GUID.IsClear()) m_attackProbabilities[PATTERN2] = 0.0f;
  // Clearing odds leaves the sum short of 1. Odds of 0.5, 0.25 and a cleared 0.25 are rescaled to
  // about 0.67 and 0.33.
  FixupProbabilities(m_attackProbabilities, NUM_ATTACK_PROBABILITIES);
}

void CombatBehavior::FixupProbabilities(float* values, unsigned int count) {
  if (values == nullptr || count == 0) return;
  // Odds below 0 or not numbers count as 0, so the sum cannot cancel out.
  float sum = 0.0f;
  for (unsigned int i = 0; i < count; ++i) {
    // The negated comparison catches NaN as well as negatives; infinity passes it and is caught by
    // the second test.
    if (!(values[i] > 0.0f) || !std::isfinite(values[i])) values[i] = 0.0f;
    sum += values[i];
  }
  // Also avoids dividing by zero below.
  if (sum == 0.0f) {
    values[0] = 1.0f;
    return;
  }
  if (sum == 1.0f) return;
  // Finite values can still overflow when added. Two odds of 3e38 sum to infinity; divided by the
  // largest they become 1 and 1, the new sum is 2, and each ends at 0.5.
  if (!std::isfinite(sum)) {
    // Odds too large to add up are scaled down by the largest first.
    float largest = 0.0f;
    for (unsigned int i = 0; i < count; ++i) largest = values[i] > largest ? values[i] : largest;
    sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i) sum += values[i] /= largest;
  }
  for (unsigned int i = 0; i < count; ++i) values[i] /= sum;
}

float CombatBehavior::GetGrabTimeFromAttribute(float value) {
  if (const Player* player = GetFirstPlayer()) value += player->m_playerSettings.m_grabHoldTuner;
  return value;
}

float CombatBehavior::GetMeleeTimeRandom(MeleeTimeRanges range) const {
  // Guards the array reads against a number cast to the enum from outside its range.
  if (range < 0 || range >= NUM_MELEE_TIME_RANGES) return 0.0f;
  const float lo = m_meleeTimeRangeLow[range];
  const float hi = m_meleeTimeRangeHigh[range];
  // For a range of 2 to 5, a draw of 0.5 gives 3.5. Equal ends return the high value without using
  // up a random number.
  float t = lo >= hi ? hi : lo + (hi - lo) * UnitDraw();
  // Relies on the four escape ranges being consecutive in the enum; a value inserted among them
  // would receive the tuner too. The tuner can be negative, which the final check holds at 0.
  if (range >= GRAB_ESCAPE_HIGH_HEALTH && range <= STRANGLE_ESCAPE) t = GetGrabTimeFromAttribute(t);
  // A negative time, or one that is not a number, is no time.
  return t >= 0.0f ? t : 0.0f;
}

const MeleePattern* CombatBehavior::GetMeleePattern(int index) const {
  switch (index) {
    case 0: return m_pPattern1.Get();
    case 1: return m_pPattern2.Get();
    case -1: return m_pCounterPattern.Get();
    default: return nullptr;
  }
}

// A chance of 1 succeeds on every draw, since a draw does not exceed 1. The death drops use the
// chance as it stands, without the player's disarm tuner.
bool CombatBehavior::ShouldMeleeDropOnDeath() const { return m_meleeDropOnDeathPercentage >= UnitDraw(); }
bool CombatBehavior::ShouldFirearmDropOnDeath() const { return m_firearmDropOnDeathProbability >= UnitDraw(); }
bool CombatBehavior::ShouldMeleeDropOnDisarm(bool forced) const {
  return DropOnDisarm(m_meleeDropOnDisarmPercentage, forced);
}
bool CombatBehavior::ShouldFirearmDropOnDisarm(bool forced) const {
  return DropOnDisarm(m_firearmDropOnDisarmProbability, forced);
}
float CombatBehavior::PercentageOfClipInDeathWeapon() const {
  // When the maximum is not above the minimum, the result is the maximum itself and no random
  // number is drawn.
  return ClipFill(m_firearmMinimumAmmoPercentageOnDeath, m_firearmMaximumAmmoPercentageOnDeath);
}
float CombatBehavior::PercentageOfClipInDisarmedWeapon() const {
  return ClipFill(m_firearmMinimumAmmoPercentageOnDisarm, m_firearmMaximumAmmoPercentageOnDisarm);
}

}  // namespace TULM::Modules
