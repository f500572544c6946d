/*
 * Keeps a phantom's box around an entity. The update calls end in MakeOrMove, which creates the
 * phantom the first time and moves it from then on; UpdatePhantom first turns eight local corners
 * into a world box. Creation and world membership are separate steps, so a new phantom has to go
 * through ActivatePhantom before the physics world holds it.
 */
#include "modules/utils/phantom_utils.h"

#include <new>

#include "engine/core/frame.h"
#include "framework/core/entity.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"

namespace TULM::PhantomUtils {

namespace {

void MakeOrMove(Framework::Entity* pEnt, hkAabbPhantom*& pPhantom, const hkAabb& aabb, std::uint32_t filterInfo) {
  if (pPhantom != nullptr) {
    // The filter info counts at creation alone: a later call with another layer moves the box and
    // keeps the old layer.
    pPhantom->setAabb(aabb);
    return;
  }
  pPhantom = new (std::nothrow) hkAabbPhantom(aabb, filterInfo);
  if (pPhantom != nullptr) Havok::SetEntity(*pPhantom, pEnt);
}

}  // namespace

void UpdatePhantomWithAabb(Framework::Entity* pEnt, hkAabbPhantom*& pPhantom, const hkAabb& aabb,
                           std::uint32_t whichLayer) {
  MakeOrMove(pEnt, pPhantom, aabb, Havok::CalcFilterInfo(whichLayer & 0xFFu, 31u, 0u));
}

void UpdatePhantomWithAabb(Framework::Entity* pEnt, hkAabbPhantom*& pPhantom, const hkAabb& aabb,
                           const Havok::DetailedFilterInfo& detailedFilterInfo) {
  MakeOrMove(pEnt, pPhantom, aabb, Havok::CalcFilterInfo(detailedFilterInfo));
}

void UpdatePhantom(Framework::Entity* pEnt, hkAabbPhantom*& pPhantom, const ZwV3d* corners, std::uint32_t whichLayer) {
  if (pEnt == nullptr || corners == nullptr) return;
  ZwFrame* frame = pEnt->GetZwFrame();
  // The frame's matrix comes first; the entity's own serves when there is no frame.
  const ZwMatrix* m = frame != nullptr ? ZwFrameGetLTM(frame) : pEnt->GetMatrix();
  if (m == nullptr) return;
  float lo[3] = {0.0f, 0.0f, 0.0f};
  float hi[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) {
    ZwV3d w{0.0f, 0.0f, 0.0f};
    ZwV3dTransformPoint(&w, &corners[i], m);
    const float at[3] = {w.x, w.y, w.z};
    for (int k = 0; k < 3; ++k) {
      // The first corner seeds both bounds. Starting from the zeros would stretch the box to the
      // world's origin.
      if (i == 0) {
        lo[k] = hi[k] = at[k];
      } else if (at[k] < lo[k]) {
        lo[k] = at[k];
      } else if (at[k] > hi[k]) {
        hi[k] = at[k];
      }
    }
  }
  hkAabb box;
  box.m_min = hkVector4(lo[0], lo[1], lo[2]);
  box.m_max = hkVector4(hi[0], hi[1], hi[2]);
  UpdatePhantomWithAabb(pEnt, pPhantom, box, whichLayer);
}

void ActivatePhantom(hkAabbPhantom*& pPhantom) {
  // A phantom that is already in a world is left there, so a repeated call doesn't add it twice.
  if (pPhantom == nullptr || pPhantom->getWorld() != nullptr) return;
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  if (manager != nullptr && manager->mp_World != nullptr) manager->mp_World->addPhantom(pPhantom);
}

void DeactivatePhantom(hkAabbPhantom*& pPhantom) {
  if (pPhantom == nullptr) return;
  if (hkWorld* world = pPhantom->getWorld()) world->removePhantom(pPhantom);
}

}  // namespace TULM::PhantomUtils
