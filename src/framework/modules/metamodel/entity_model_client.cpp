#include "framework/modules/metamodel/entity_model_client.h"

#include <new>

#include "framework/core/animated_entity.h"
#include "framework/modules/metamodel/collision_part.h"

namespace TULM::Framework {

EntityModelClient::EntityModelClient(Entity& entity) : m_pEntity(&entity), m_pAnimated(nullptr) {
  void* out = nullptr;
  if (entity.QueryInterface(Animated::kClassId, out)) m_pAnimated = static_cast<Animated*>(out);
}

MetaModelInstance* EntityModelClient::MakeInstance(MM_MetaModel* metaModel) {
  if (metaModel == nullptr) return nullptr;
  return new (std::nothrow) MetaModelInstance(*this, metaModel, nullptr);
}

MetaModelInstance* EntityModelClient::MakeInstance(ZpClump* clump) {
  if (clump == nullptr) return nullptr;
  return new (std::nothrow) MetaModelInstance(*this, clump);
}

ZwFrame* EntityModelClient::GetFrame() { return m_pEntity->GetZwFrame(); }

const ZwMatrix* EntityModelClient::GetAttachPoint(const char* name) {
  return m_pAnimated != nullptr ? m_pAnimated->GetAttachPoint(name) : nullptr;
}

void EntityModelClient::SetClump(ZpClump* clump) {
  if (m_pAnimated != nullptr) {
    m_pAnimated->SetClump(clump);
  } else {
    m_pEntity->SetClump(clump);
  }
}

void EntityModelClient::SetSkeleton(const char* name) {
  if (m_pAnimated != nullptr) m_pAnimated->SetSkeleton(name);
}

void EntityModelClient::OnCreate(ZpClump* clump) {
  if (m_pAnimated != nullptr) m_pAnimated->OnCreate(clump);
}

void EntityModelClient::OnDestroy(ZpClump* clump) {
  if (m_pAnimated != nullptr) m_pAnimated->OnDestroy(clump);
}

void EntityModelClient::GetCollisionPartCInfo(CollisionPartCInfo& info) {
  if (m_pAnimated != nullptr) {
    std::int32_t type = 0, layer = 0;
    m_pAnimated->GetCollisionPartCInfo(type, layer);
    info.m_creationType = static_cast<CreationType>(type);
    if (type != 0) info.m_layer = static_cast<Havok::CollisionLayer>(layer);
    return;
  }
  std::uint32_t type = 0, layer = 0;
  m_pEntity->GetCollisionPartCInfo(type, layer);
  info.m_creationType = static_cast<CreationType>(type);
  info.m_layer = static_cast<Havok::CollisionLayer>(layer);
}

void EntityModelClient::AddLightingReference() { ++m_pEntity->m_uLightingReferences; }

void EntityModelClient::RemoveLightingReference() {
  if (m_pEntity->m_uLightingReferences > 0) --m_pEntity->m_uLightingReferences;
}

bool EntityModelClient::IsAnimating() const { return m_pAnimated != nullptr && m_pAnimated->IsAnimating(); }

}  // namespace TULM::Framework
