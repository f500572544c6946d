#pragma once
// The channel of the NPCs' fighting and hurting: attack choices, blocks,
// counters, hit reactions, getting up and gathering, one line each.
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& FightReportChannel();

}  // namespace TULM::Modules
