/*
 * Fills a plain record of combat tuning from a level packet, field by field. A placed record is
 * made through MakeNew, which reports its id, and takes its values in HandleAttributes, where some
 * commands are converted, capped or refused before they are stored. QueryInterface hands out the
 * record itself. One made by the default constructor starts with the header's defaults and reports
 * neither its making nor its end.
 */
#include "modules/npc/designer_controls/npc_combat_initializer.h"

#include <cmath>

#include "framework/core/attribute_packet.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// The id as the level's description writes it.
Common::guidstr_t DescribedId(const PXD::CAttributeHandler& h) {
  // The swap is done on a copy, so the handler keeps its own id as it is.
  Common::guid128_t id = h.GetInstanceId();
  id.SwapEndianness();
  return id.guid_str();
}

// Numbers 0 and 8 have no entry here, so the switch sends them to its default and skips them.
enum Command : std::uint32_t {
  kStationaryAttack = 1,
  kCoverPref = 2,
  kFearWeighting = 3,
  kCoverScalar = 4,
  kTotalFearThreshold = 5,
  kFlushTarget = 6,
  kInitiativeRiseScalar = 7,
  kPeekFromCoverProbability = 9,
  kCoverFirstChance = 10,
  kMeleeCoverLevel = 11,
  kChargeThreshold = 12,
  kGunCombatRange = 13,
  kCoverShotDelay = 14,
  kDashShotDelay = 15,
  kStandingShotDelay = 16,
  kShotDelayVariance = 17,
  kPeekTime = 18,
  kPainFireProbability = 19,
  kMeleeFireExpectedShots = 20,
  kGrabFireExpectedShots = 21,
  kFirstBurstSize = 22,    // 22, 23, 24: entries 1, 2, 3
  kFirstCoverBurstSize = 25,  // 25, 26, 27
  kBlindFirePercent = 28,
};

// The squared gun combat ranges the selector of command 13 picks.
constexpr float kGunCombatRanges[] = {9.0f, 324.0f, 400.0f};

}  // namespace

NPCCombatInitializer::NPCCombatInitializer() : Base(nullptr, 0) {}

// Only this constructor sets m_placed, which pairs the report made here with the one in the
// destructor.
NPCCombatInitializer::NPCCombatInitializer(const PXD::CAttributePacket& packet) : Base(packet), m_placed(true) {
  Sentient::ReportChannel().Print("NPCCombatInitializer %s: made\n", DescribedId(*this).c_str());
}

NPCCombatInitializer::~NPCCombatInitializer() {
  if (m_placed) Sentient::ReportChannel().Print("NPCCombatInitializer %s: freed\n", DescribedId(*this).c_str());
}

PXD::CAttributeHandler* NPCCombatInitializer::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCCombatInitializer(packet);
}

// out is written only on a match; other ids are refused here without asking Base.
bool NPCCombatInitializer::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId != kClassId) return false;
  out = this;
  return true;
}

void NPCCombatInitializer::HandleAttributes(const PXD::CAttributePacket& packet) {
  // Fields a packet leaves out keep the value they have, so a second packet changes just what it
  // names.
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    switch (command) {
      case kStationaryAttack:
        // Any non-zero byte is stored as 1, so the int field holds just 0 or 1.
        m_stationaryAttack = it->GetAs_u8() != 0 ? 1 : 0;
        break;
      case kCoverPref:
        m_coverPref = it->GetAs_f32();
        break;
      case kFearWeighting:
        m_fearWeighting = it->GetAs_f32();
        break;
      case kCoverScalar:
        m_coverScalar = it->GetAs_f32();
        break;
      case kTotalFearThreshold:
        m_totalFearThreshold = it->GetAs_f32();
        break;
      case kFlushTarget:
        m_flushTarget = it->GetAs_u8() != 0 ? 1 : 0;
        break;
      case kInitiativeRiseScalar: {
        // The value is a divisor: a zero would make the scalar infinite.
        const float v = it->GetAs_f32();
        // Testing the quotient rather than v also catches a NaN and values so tiny that 1 / v
        // overflows. An accepted 4 is stored as 0.25.
        if (!std::isfinite(1.0f / v)) {
          Sentient::ReportChannel().Print("NPCCombatInitializer: command 7 of %g refused, rise scalar kept at %g\n",
                                          static_cast<double>(v), static_cast<double>(m_initiativeRiseScalar));
        } else {
          m_initiativeRiseScalar = 1.0f / v;
        }
        break;
      }
      case kPeekFromCoverProbability:
        m_peekFromCoverProbability = it->GetAs_f32();
        break;
      case kCoverFirstChance:
        m_coverFirstChance = it->GetAs_f32();
        break;
      case kMeleeCoverLevel:
        m_meleeCoverLevel = it->GetAs_u8();
        break;
      case kChargeThreshold:
        m_chargeThreshold = it->GetAs_f32();
        break;
      case kGunCombatRange: {
        const std::int32_t selector = it->GetAs_s32();
        // The selectors stand for 3, 18 and 20 metres, stored squared; any other number leaves the
        // range as it was, 324 by default.
        if (selector >= 0 && selector < 3) m_gunCombatRange = kGunCombatRanges[selector];
        break;
      }
      case kCoverShotDelay:
        m_coverShotDelay = it->GetAs_f32();
        break;
      case kDashShotDelay:
        m_dashShotDelay = it->GetAs_f32();
        break;
      case kStandingShotDelay:
        m_standingShotDelay = it->GetAs_f32();
        break;
      case kShotDelayVariance: {
        const float v = it->GetAs_f32();
        // Capped at 1: 1.5 is stored as 1, 0.3 as it is.
        m_shotDelayVariance = v >= 1.0f ? 1.0f : v;
        break;
      }
      case kPeekTime: {
        // Whole seconds only; negative, huge or undefined values give 0.
        const float seconds = it->GetAs_f32();
        std::uint32_t whole = 0;
        // The upper limit keeps whole * 1000 inside 32 bits: at most 4294966 gives 4294966000. A
        // NaN fails both tests and is not cast. 2.7 seconds becomes 2 and so 2000 ms, while 0.9
        // becomes 0.
        if (seconds >= 1.0f && seconds < 4294967.0f) whole = static_cast<std::uint32_t>(seconds);
        m_peekTimeMSecs = whole * 1000u;
        break;
      }
      case kPainFireProbability:
        m_painFireProbability = it->GetAs_f32();
        break;
      case kMeleeFireExpectedShots:
        m_meleeFireExpectedShots = it->GetAs_f32();
        break;
      case kGrabFireExpectedShots:
        m_grabFireExpectedShots = it->GetAs_f32();
        break;
      case kFirstBurstSize:
      case kFirstBurstSize + 1:
      case kFirstBurstSize + 2:
        // Command 23 gives 23 - 22 + 1 = 2. The + 1 skips entry 0, and the three case labels keep
        // the index inside the four entries.
        m_burstSizes[command - kFirstBurstSize + 1] = it->GetAs_s32();
        break;
      case kFirstCoverBurstSize:
      case kFirstCoverBurstSize + 1:
      case kFirstCoverBurstSize + 2:
        // The same mapping counted from 25: command 27 writes entry 3.
        m_coverBurstSizes[command - kFirstCoverBurstSize + 1] = it->GetAs_s32();
        break;
      case kBlindFirePercent:
        m_blindFirePercent = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
}

}  // namespace TULM::Modules
