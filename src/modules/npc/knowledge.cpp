/*
 * Claims and returns a knowledge object's scheduler slot, both skipped when no scheduler exists,
 * and moves the look-ahead phantom once an NPC is set.
 */
#include "modules/npc/knowledge.h"

#include "modules/npc/npc.h"
#include "modules/npc/npc_scheduler.h"

namespace TULM::Modules {

Knowledge::Knowledge() {
  if (NPCScheduler* scheduler = NPCScheduler::GetSingletonPtr()) scheduler->SetUpdateSlot(*this);
}

Knowledge::~Knowledge() {
  if (NPCScheduler* scheduler = NPCScheduler::GetSingletonPtr()) scheduler->RemoveUpdateSlot(*this);
}

void Knowledge::ProcessSituation() {
  if (m_pNPC != nullptr) m_pNPC->UpdateLookaheadPhantom();
}

}  // namespace TULM::Modules
