/*
 * Handles the creation and teardown of what effect and model controls hold. An effect gives up its
 * handle and context reference; a model detaches its clump copy from the entity, then deletes or
 * hides that entity.
 */
#include "system/ui/ui_custom_control.h"

#include <new>

#include "framework/core/clump_helper.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"

namespace TULM::Vyx {

// --- Effect ---

UIEffectContext* UIEffectContext::Create(int layer) {
  void* memory = Fulgor::VFX_MemAlloc(sizeof(UIEffectContext), 16);
  return memory != nullptr ? new (memory) UIEffectContext(layer) : nullptr;
}

void UIEffectContext::Released() {
  this->~UIEffectContext();
  Fulgor::VFX_MemFree(this);
}

UIEffect::~UIEffect() { Release(); }

void UIEffect::Release() {
  // The effect is killed while its context is still referenced; clearing the pointer lets the
  // destructor repeat this harmlessly.
  m_VFXHandle.Kill();
  if (m_VFXContext != nullptr) m_VFXContext->DeRef();
  m_VFXContext = nullptr;
}

// --- Model ---

UIModel::~UIModel() {
  Framework::Entity* entity = m_pEntity.Get();
  if (m_pClump != nullptr) {
    // The entity shows the copy (or its instance of it): it lets go of it
    // before the copy goes.
    if (entity != nullptr) {
      entity->DeleteMetaModelInstance();
      // The entity may show another clump by now, so it is detached only from this model's copy.
      if (entity->GetClump() == m_pClump) {
        entity->RemoveFromScene();
        entity->SetClump(nullptr);
      }
    }
    PXD::ClumpHelper::Destroy(m_pClump);
    m_pClump = nullptr;
  }
  if (entity == nullptr) return;
  if ((m_Flags & kFlagSpawned) != 0) {
    PXD::CEventHandler::Delete(entity);
  } else {
    entity->HideModel();
  }
}

}  // namespace TULM::Vyx
