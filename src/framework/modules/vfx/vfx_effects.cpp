// Effect spawning helpers.
#include "framework/modules/vfx/vfx_effects.h"

#include "framework/core/animated_entity.h"
#include "framework/core/entity.h"

namespace TULM::Modules::VFX {

using TULM::Fulgor::VFXHandle;

VFXHandle CreateEffect(const TULM::Fulgor::VFXGUID& id, const ZwMatrixTag& matrix, unsigned location) {
  return TULM::Fulgor::Create_ByGuid(id, matrix, location, 0, TULM::Fulgor::kSFXOwnerID_None);
}

VFXHandle CreateEffect(const TULM::Fulgor::VFXGUID& id, TULM::Framework::Entity* entity, std::uint32_t boneHash,
                       const float (*offset)[4]) {
  // Tested first because the matrix and emitter location below are read from the entity.
  if (entity == nullptr) return VFXHandle();
  TULM::Framework::BoneInfo bone;
  if (boneHash != 0) {
    void* animated = nullptr;
    if (entity->QueryInterface(TULM::Framework::Animated::kClassId, animated) && animated != nullptr)
      static_cast<TULM::Framework::Animated*>(animated)->GetBoneInfoByHash(boneHash, bone);
  }
  // The low 30 bits of the word are the index and the top bit tells a locator from a bone:
  // 0x80000005 is locator 5, 0x00000005 is bone 5. With a zero hash, or an entity that is not
  // animated, the word keeps the value BoneInfo starts with.
  const int index = static_cast<int>(bone.m_word & 0x3FFFFFFFu);
  ZwMatrixTag matrix;
  // An entity without a matrix starts its effect from the identity; the parent built below binds
  // it to the entity.
  if (const ZwMatrix* m = entity->GetMatrix()) {
    matrix = *m;
  } else {
    matrix.right = ZwV3d{1, 0, 0};
    matrix.up = ZwV3d{0, 1, 0};
    matrix.at = ZwV3d{0, 0, 1};
    matrix.pos = ZwV3d{0, 0, 0};
  }
  const unsigned location = entity->GetEmitterLocation();
  if ((bone.m_word & 0x80000000u) != 0) {
    const TULM::Fulgor::VFXParentToLocator parent(entity, index, offset);
    return TULM::Fulgor::Create_ByGuid(id, matrix, location, 0, parent);
  }
  const TULM::Fulgor::VFXParentToBone parent(entity, index, offset);
  return TULM::Fulgor::Create_ByGuid(id, matrix, location, 0, parent);
}

}  // namespace TULM::Modules::VFX
