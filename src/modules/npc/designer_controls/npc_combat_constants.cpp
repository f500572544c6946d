/*
 * Reads one attribute packet and pushes its values straight into the static tuning of
 * CombatPerception, CombatKnowledge, CoverSM and NPCMeleeSupporterSM. HandleAttributes sorts
 * commands by number: two dense blocks are decoded by arithmetic, the rest by a switch, and
 * unknown numbers are skipped. The supporter distances are held back until the loop ends, since
 * they are set as a pair.
 */
#include "modules/npc/designer_controls/npc_combat_constants.h"

#include <cmath>

#include "framework/core/attribute_packet.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/state_machines/cover_sm.h"
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// A time the rates divide by: below the floor it takes the floor, reported.
float GuardedTime(std::uint32_t command, float seconds) {
  // A NaN fails this comparison as well, so it takes the floor instead of reaching the rates.
  if (seconds >= NPCCombatConstants::kMinTime) return seconds;
  Sentient::ReportChannel().Print("NPCCombatConstants: command %u time %g below %g s, %g s taken\n", command,
                                  static_cast<double>(seconds), static_cast<double>(NPCCombatConstants::kMinTime),
                                  static_cast<double>(NPCCombatConstants::kMinTime));
  return NPCCombatConstants::kMinTime;
}

}  // namespace

NPCCombatConstants::NPCCombatConstants(const PXD::CAttributePacket& packet) : Entity(packet, kLinkPriority) {}

NPCCombatConstants::~NPCCombatConstants() = default;

PXD::CAttributeHandler* NPCCombatConstants::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCCombatConstants(packet);
}

void NPCCombatConstants::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  // Locals collect both ends, so commands 48 and 49 may come in either order; a packet with only
  // 48, at 4, gives a band of 4 to 5.
  float supporterMin = kDefaultSupporterMinDist;
  float supporterMax = kDefaultSupporterMaxDist;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command < kCmdFirstAlertValue) {
      // Commands 0 to 25 come in pairs per type: 5 gives 5 / 2 + 1 = 3 and is odd, so it is the
      // minimum range of type 3; 24 is the maximum of type 13.
      const unsigned int type = command / 2 + 1;
      if (command % 2 == 0) {
        CombatPerception::SetMaxHearingRange(it->GetAs_f32(), type);
      } else {
        CombatPerception::m_ssoundAlertValues[type].m_minRange = it->GetAs_f32();
      }
      continue;
    }
    if (command < kCmdAlertDropTime) {
      // Subtracting 25 makes the index start at 1: command 26 is type 1 and 38 is type 13.
      CombatPerception::SetHearingAlertValue(it->GetAs_f32(), command - 25);
      continue;
    }
    switch (command) {
      case kCmdAlertDropTime:
      {
        const float seconds = it->GetAs_f32();
        // The rate takes alert from 1 down to the investigate level in the given seconds. A time
        // below the floor, or a NaN, is replaced here too, but without the report GuardedTime
        // prints.
        CombatKnowledge::c_fAlertDropPerSec =
            (1.0f - CombatKnowledge::ALERT_LEVEL_INVESTIGATE) / (seconds >= kMinTime ? seconds : kMinTime);
      }
        break;
      case kCmdReactionTime:
        CombatPerception::SetCombatReactionTime(it->GetAs_f32());
        break;
      case kCmdFearDecreaseTime:
        CombatKnowledge::SetFearDecreaseTime(GuardedTime(command, it->GetAs_f32()));
        break;
      case kCmdInitiativeRiseTime:
        CombatKnowledge::SetInitiativeRiseTime(GuardedTime(command, it->GetAs_f32()));
        break;
      case kCmdFrustrationLevel:
        CombatKnowledge::SetFrustrationLevel(it->GetAs_u32());
        break;
      case kCmdRightCornerOffset:
        CoverSM::c_RightCornerOffset = it->GetAs_f32();
        break;
      case kCmdLeftCornerOffset:
        CoverSM::c_LeftCornerOffset = it->GetAs_f32();
        break;
      case kCmdCoverStrafeUse:
        CoverSM::SetCoverStrafeUse(it->GetAs_f32());
        break;
      case kCmdCoverStrafeDistance:
        CoverSM::SetCoverStrafeDistance(it->GetAs_f32());
        break;
      case kCmdSupporterMinDist:
        supporterMin = it->GetAs_f32();
        break;
      case kCmdSupporterMaxDist:
        supporterMax = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
  NPCMeleeSupporterSM::SetSupporterDistRange(supporterMin, supporterMax);
  Sentient::ReportChannel().Print("NPCCombatConstants: combat tuning applied (reaction %g s, supporters %g to %g m)\n",
                                  static_cast<double>(CombatPerception::COMBAT_REACTION_DELAY),
                                  static_cast<double>(supporterMin), static_cast<double>(supporterMax));
}

}  // namespace TULM::Modules
