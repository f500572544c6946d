/*
 * Shares the NPCs' thinking out over frames, one slot per running tick. SetUpdateSlot places a
 * knowledge in the least used slot, RemoveUpdateSlot gives the place back, and the tick message
 * drives RunSlot. The slot counts serve only to balance new arrivals; the walk itself goes by the
 * slot index stored in each knowledge.
 */
#include "modules/npc/npc_scheduler.h"

#include "framework/core/logic.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/knowledge.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {
constexpr int kNPCGroupHandle = 2;  // reserved group "GroupNPC"
constexpr float kDeadHealth = 1.19209e-07f;
}  // namespace

NPCScheduler::NPCScheduler(unsigned int numSlots)
    : m_numUpdateSlots(numSlots == 0 ? 1u : (numSlots > kMaxUpdateSlots ? kMaxUpdateSlots : numSlots)) {
  LinkMsg(PXD::iMsgRunningTick, kTickPriority);
}

NPCScheduler::~NPCScheduler() { UnLinkMsg(PXD::iMsgRunningTick); }

void NPCScheduler::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) RunSlot();
}

void NPCScheduler::SetUpdateSlot(Knowledge& k) {
  std::uint32_t best = 0;
  // The strict comparison gives ties to the lowest slot: counts of 2, 1, 1 choose slot 1. A
  // knowledge that already has a slot must be removed first, or its old place stays counted.
  for (std::uint32_t i = 1; i < m_numUpdateSlots; ++i)
    if (m_updateSlotCounts[i] < m_updateSlotCounts[best]) best = i;
  k.m_updateSlotIndex = best;
  k.m_hasUpdateSlot = true;
  ++m_updateSlotCounts[best];
}

void NPCScheduler::RemoveUpdateSlot(Knowledge& k) {
  // A second removal does nothing, so the count is lowered once per assignment.
  if (!k.m_hasUpdateSlot || k.m_updateSlotIndex >= m_numUpdateSlots) return;
  if (m_updateSlotCounts[k.m_updateSlotIndex] > 0) --m_updateSlotCounts[k.m_updateSlotIndex];
  k.m_hasUpdateSlot = false;
}

void NPCScheduler::RunSlot() {
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr()) {
    const float now = Time::g_simTimeElapsedInSec;
    const Framework::GroupManager::MemberList& members = groups->FindGroupMembers(kNPCGroupHandle);
    bool restarted = false;
    auto it = members.Begin();
    while (it != members.End()) {
      Framework::Entity* member = *it;
      // Stepped on before the update, so an NPC that deletes itself does not take the iterator
      // with it.
      ++it;
      void* out = nullptr;
      if (member == nullptr || !member->QueryInterface(NPC::kInterfaceId, out) || out == nullptr) continue;
      NPC* npc = static_cast<NPC*>(out);
      if (npc->IsSuspended() || npc->GetHealth() <= kDeadHealth) continue;
      Knowledge* k = npc->m_pKnowledge;
      if (k == nullptr || k->m_updateSlotIndex != m_knowledgeUpdateIndex) continue;
      // An update that deletes the next NPC frees the node the walk stands
      // on: the walk then starts again, past the knowledges already updated.
      SafePtr<Framework::Entity> next(it != members.End() ? *it : nullptr);
      const bool hadNext = it != members.End();
      // Depends on an update leaving m_lastUpdateTime at the current time. If A's update deletes
      // B, the walk restarts, passes over A here and goes on to C.
      if (restarted && k->m_lastUpdateTime == now) continue;
      k->Observe(now);
      k->ProcessSituation();
      if (hadNext && next.Get() == nullptr) {
        restarted = true;
        it = members.Begin();
      }
    }
  }
  // Moves on even when no group manager exists; with 4 slots, 3 is followed by 0.
  m_knowledgeUpdateIndex = (m_knowledgeUpdateIndex + 1) % m_numUpdateSlots;
}

}  // namespace TULM::Modules
