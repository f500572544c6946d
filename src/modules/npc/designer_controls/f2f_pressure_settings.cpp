/*
 * Loads a record of face-to-face pressure tuning from an attribute packet. A table of member
 * pointers, indexed by command number, replaces a long switch: HandleAttributes asks
 * FloatForCommand where a value belongs and writes it there. The weak spot is an integer and the
 * two squeezes are percentages, so those are treated apart. Table order is the packet format, so
 * an entry inserted in the middle would shift the commands after it onto the wrong members.
 */
#include "modules/npc/designer_controls/f2f_pressure_settings.h"

#include "framework/core/attribute_packet.h"

namespace TULM::Modules {

namespace {

// Commands 1 to 53 in order.
constexpr float F2FPressureSettings::* kFloatMembers[F2FPressureSettings::kNumFloatCommands] = {
    &F2FPressureSettings::m_F2FPressureGreyGloveAttackHit,
    &F2FPressureSettings::m_F2FPressureUnarmedAttackChargeOverTime,
    &F2FPressureSettings::m_F2FPressure1HMeleeAttackChargeOverTime,
    &F2FPressureSettings::m_F2FPressure2HMeleeAttackChargeOverTime,
    &F2FPressureSettings::m_F2FPressureGrabAttackChargeOverTime,
    &F2FPressureSettings::m_F2FPressureGrabOverTime,
    &F2FPressureSettings::m_F2FPressureStrangleOverTime,
    &F2FPressureSettings::m_F2FPressureThrownIntoStumble,
    &F2FPressureSettings::m_F2FPressureHoldThrowLowActivate,
    &F2FPressureSettings::m_F2FPressureHoldThrowLowThrow,
    &F2FPressureSettings::m_F2FPressureHoldThrowHighActivate,
    &F2FPressureSettings::m_F2FPressureHoldThrowHighThrow,
    &F2FPressureSettings::m_F2FPressureHoldThrowLeanOverTime,
    &F2FPressureSettings::m_F2FPressureFallOverTime,
    &F2FPressureSettings::m_F2FPressureForwardSlam,
    &F2FPressureSettings::m_F2FPressureSideSlam,
    &F2FPressureSettings::m_F2FPressurePutInStun,
    &F2FPressureSettings::m_F2FPressurePutInKneel,
    &F2FPressureSettings::m_F2FPressurePutInCrawl,
    &F2FPressureSettings::m_F2FPressureDestroyPropertyItem,
    &F2FPressureSettings::m_F2FPressureKillInView,
    &F2FPressureSettings::m_F2FPressureBeatenInView,
    &F2FPressureSettings::m_F2FPressureFirstF2F,
    &F2FPressureSettings::m_F2FPressure1HFirearmWieldOverTime,
    &F2FPressureSettings::m_F2FPressure2HFirearmWieldOverTime,
    &F2FPressureSettings::m_F2FPressure1HMeleeWieldOverTime,
    &F2FPressureSettings::m_F2FPressure2HMeleeWieldOverTime,
    &F2FPressureSettings::m_F2FPressureUnarmedTargetLockOverTime,
    &F2FPressureSettings::m_F2FPressure1HFirearmTargetLockOverTime,
    &F2FPressureSettings::m_F2FPressure2HFirearmTargetLockOverTime,
    &F2FPressureSettings::m_F2FPressure1HMeleeTargetLockOverTime,
    &F2FPressureSettings::m_F2FPressure2HMeleeTargetLockOverTime,
    &F2FPressureSettings::m_F2FPressurePropertyTargetLockOverTime,
    &F2FPressureSettings::m_F2FPressureAllyTargetLockOverTime,
    &F2FPressureSettings::m_F2FPressureShotHead,
    &F2FPressureSettings::m_F2FPressureShotGroin,
    &F2FPressureSettings::m_F2FPressureShotKnees,
    &F2FPressureSettings::m_F2FPressureShotArms,
    &F2FPressureSettings::m_F2FPressureShotTorso,
    &F2FPressureSettings::m_F2FPressureAttackCharge2HMeleeExclusionTime,
    &F2FPressureSettings::m_F2FPressureGrabExclusionTime,
    &F2FPressureSettings::m_F2FPressureGrabAttackChargeExclusionTime,
    &F2FPressureSettings::m_F2FPressureTargetLock1HFirearmExclusionTime,
    &F2FPressureSettings::m_F2FPressureTargetLock2HFirearmExclusionTime,
    &F2FPressureSettings::m_F2FPressureLeanOverEdgeExclusionTime,
    &F2FPressureSettings::m_F2FPressureDestructibleExclusionTime,
    &F2FPressureSettings::m_F2FNegativePressureEnterEnemyVenue,
    &F2FPressureSettings::m_F2FSqueezeLow,
    &F2FPressureSettings::m_F2FSqueezeHigh,
    &F2FPressureSettings::m_F2FMaxRewardMultiplier,
    &F2FPressureSettings::m_F2FBaseRewardMultiplier,
    &F2FPressureSettings::m_F2FPressureHitByDestructible,
    &F2FPressureSettings::m_F2FPressureCrewNearby,
};

}  // namespace

float* F2FPressureSettings::FloatForCommand(std::uint32_t command) {
  // Command 0 is the weak spot and has no float, so valid commands start at 1. The unsigned type
  // leaves no negative case to test.
  if (command < 1 || command > kNumFloatCommands) return nullptr;
  // Commands count from 1 and the table from 0: command 48 reads entry 47, m_F2FSqueezeLow. Each
  // slot must be filled, because a shorter list would still compile and leave null member pointers
  // at the end. The result points into this record and is valid only as long as the record lives.
  return &(this->*kFloatMembers[command - 1]);
}

bool F2FPressureSettings::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void F2FPressureSettings::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The base reads the same packet first; the loop below visits only this class's own section.
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    // Handled before the float lookup, which returns null for command 0 and would skip it.
    if (command == kCmdWeakSpot) {
      const std::int32_t v = it->GetAs_s32();
      // A type outside the table has no weak spot to find.
      m_weakSpot = v >= WEAK_SPOT_NONE && v <= WEAK_SPOT_CREW ? static_cast<WeakSpotType>(v) : WEAK_SPOT_NONE;
      continue;
    }
    float* member = FloatForCommand(command);
    // Ids above 53 are passed over, and the rest of the packet is still read.
    if (member == nullptr) continue;
    // A member changes only when its command is present, so omitted ones keep their defaults; if a
    // command is repeated, the last value stays.
    float v = it->GetAs_f32();
    // The packet holds percent and the members hold fractions, so 25 is stored as 0.25. The
    // conversion happens only here: code that writes through FloatForCommand must supply a
    // fraction.
    if (command == kCmdSqueezeLow || command == kCmdSqueezeHigh) v /= 100.0f;
    *member = v;
  }
}

}  // namespace TULM::Modules
