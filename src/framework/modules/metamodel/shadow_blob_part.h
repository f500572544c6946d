#pragma once
// The part that drops a textured blob shadow under a bone of the owning
// entity, submitted to the shadow manager every frame it renders.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/shadow_manager.h"
#include "framework/modules/metamodel/metamodel_instance.h"

namespace TULM::Framework {

class ShadowBlobPart : public MetaModelInstance::Part {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ShadowBlobPart");
  static constexpr const char* kDefaultBone = "JO_pelvis";
  static constexpr const char* kDefaultTexture = "shadow_player";

  static void* Create(const MM_Object& object, MetaModelInstance& instance);

  ShadowBlobPart(const MM_Object& object, MetaModelInstance& instance);

  bool RequiresRendering() const override { return true; }
  void Activate() override {}
  void Deactivate() override { m_boneInfoSet = false; }
  void Render() override;

  // The texture name looked up for a "Texture" path: the file name after the
  // last slash (either kind) without its extension.
  static void TextureNameFromPath(const char* path, char* out, std::uint32_t outSize);

  TULM::Graphics::ShadowInfo m_shadow;
  BoneInfo m_rootBone;
  const char* m_pAttachPoint = kDefaultBone;
  bool m_boneInfoSet = false;
};

}  // namespace TULM::Framework
