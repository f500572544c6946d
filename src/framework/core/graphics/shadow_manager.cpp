#include "framework/core/graphics/shadow_manager.h"

namespace TULM::Graphics {

void ShadowManager::SubmitShadow(TULM::Framework::Entity* entity, const ShadowInfo& info,
                                 const TULM::Framework::BoneInfo& bone) {
  if (m_numQueued >= kMaxQueuedShadows) {
    ++m_numDropped;
    return;
  }
  m_queue[m_numQueued++] = QueuedShadow{entity, info, bone};
}

}  // namespace TULM::Graphics
