/*
 * Counts down the time left of the managed blockers on each running tick and has the path finder
 * delete those that run out. The constructor links the tick message, HandleEvents passes it to
 * Update, and the destructor drops the link.
 */
#include "modules/utils/blocker_manager.h"

#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "navigation/path_finder.h"

namespace TULM::Modules {

BlockerManager::BlockerManager(KZ::Allocator::IAllocator*) {
  if (!PXD::iMsgRunningTick.IsNull()) LinkMsg(PXD::iMsgRunningTick);
}

BlockerManager::~BlockerManager() {
  if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
}

void BlockerManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) Update();
}

void BlockerManager::Update() {
  auto* finder = Framework::Navigation::PathFinder::GetSingletonPtr();
  if (finder == nullptr) return;
  // Runs from the end, so that deleting entry i leaves the indices still to be visited as they
  // were.
  for (std::uint32_t i = m_listManagedBlockers.Size(); i-- > 0;) {
    ManagedBlocker& entry = m_listManagedBlockers[i];
    entry.m_iTimeLeft -= Time::g_simFrameTimeInSec;
    Framework::Navigation::DynamicBlocker* blocker = entry.m_pBlocker.Get();
    if (entry.m_iTimeLeft >= 0.0f && blocker != nullptr) continue;
    if (blocker != nullptr) finder->DeleteDynamicBlocker(blocker);
    m_listManagedBlockers.Delete(i);
  }
}

}  // namespace TULM::Modules
