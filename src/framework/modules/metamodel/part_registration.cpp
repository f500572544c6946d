/*
 * Fills the manager's factory table, through which an object's class id leads to the code that
 * creates its part, and sets two static hooks.
 */
#include "framework/modules/metamodel/part_registration.h"

#include "framework/modules/metamodel/collision_part.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/metamodel_part.h"
#include "framework/modules/metamodel/model_part.h"
#include "framework/modules/metamodel/shadow_blob_part.h"

namespace TULM::Framework {

void RegisterMetaModelParts(MetaModelMgr& mgr) {
  mgr.RegisterPartFactory(ModelPart::kClassId, &ModelPart::Create);
  mgr.RegisterPartFactory(MetaModelPart::kClassId, &MetaModelPart::Create);
  mgr.RegisterPartFactory(ShadowBlobPart::kClassId, &ShadowBlobPart::Create);
  mgr.RegisterPartFactory(CollisionPart::kClassId, &CollisionPart::Create);
  // These two are static pointers and not entries of mgr, so they apply to every manager and
  // instance.
  MetaModelInstance::s_pClumpPartFactory = &ModelPart::CreateFromClump;
  MetaModelMgr::s_pCollisionUpdate = &CollisionPart::UpdateAll;
}

}  // namespace TULM::Framework
