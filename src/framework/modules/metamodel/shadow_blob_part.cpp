/*
 * Reads a blob shadow's texture, size and opacity from the object's attributes once, at
 * construction, and submits the shadow on each Render. The bone has to wait until the entity has
 * its clump, so construction stores only its name and Render resolves it later.
 */
#include "framework/modules/metamodel/shadow_blob_part.h"

#include <new>

#include "framework/core/tex_dictionary_manager.h"

namespace TULM::Framework {

namespace {

constexpr std::uint32_t kTextureId = Common::HashString_SDBM("Texture");
constexpr std::uint32_t kLengthId = Common::HashString_SDBM("Length");
constexpr std::uint32_t kWidthId = Common::HashString_SDBM("Width");
constexpr std::uint32_t kHeightId = Common::HashString_SDBM("Height");
constexpr std::uint32_t kOpacityId = Common::HashString_SDBM("Opacity");
constexpr std::uint32_t kAttachPointId = Common::HashString_SDBM("AttachPoint");
// Includes the terminator, so a texture name keeps at most 127 characters.
constexpr std::uint32_t kNameRoom = 128;

// Only a value stored as a float counts; an integer attribute gives the fallback too.
float FloatAttribute(const MetaModelInstance::Part& part, std::uint32_t id, float fallback) {
  const MM_Attribute* a = part.GetAttributeByName(id);
  if (a == nullptr || a->m_valueType != MM_VALUE_TYPE_FLOAT) return fallback;
  return a->m_value.GetFloat();
}

}  // namespace

void* ShadowBlobPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  return static_cast<MetaModelInstance::Part*>(new (std::nothrow) ShadowBlobPart(object, instance));
}

// Strips the directories and the last extension: "fx/blob.v2.png" becomes "blob.v2". The dot is
// searched for only after the last slash, so dots in directory names do not matter. A name that is
// too long is cut: "blob.png" with outSize 4 gives "blo".
void ShadowBlobPart::TextureNameFromPath(const char* path, char* out, std::uint32_t outSize) {
  if (outSize == 0) return;
  out[0] = '\0';
  if (path == nullptr) return;
  const char* start = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') start = p + 1;
  const char* end = nullptr;
  for (const char* p = start; *p != '\0'; ++p)
    if (*p == '.') end = p;
  std::uint32_t n = 0;
  for (const char* p = start; *p != '\0' && p != end && n + 1 < outSize; ++p) out[n++] = *p;
  out[n] = '\0';
}

ShadowBlobPart::ShadowBlobPart(const MM_Object& object, MetaModelInstance& instance)
    : Part(&object, instance), m_shadow(0) {
  if (const MM_Attribute* a = GetAttributeByName(kTextureId)) {
    if (const char* path = a->GetString()) {
      char name[kNameRoom];
      TextureNameFromPath(path, name, kNameRoom);
      m_shadow.ptexture = LookupTextureHierarchical(instance.GetMetaModelGuid(), name);
    }
  }
  // Reached when the attribute is missing, holds no string, or names a texture that was not found.
  if (m_shadow.ptexture == nullptr)
    m_shadow.ptexture = LookupTextureHierarchical(guid128_t(Common::kClear), kDefaultTexture);
  m_shadow.length = FloatAttribute(*this, kLengthId, 1.5f);
  m_shadow.width = FloatAttribute(*this, kWidthId, 1.5f);
  m_shadow.height = FloatAttribute(*this, kHeightId, 4.0f);
  m_shadow.opacity = FloatAttribute(*this, kOpacityId, 0.5f);
  if (const MM_Attribute* a = GetAttributeByName(kAttachPointId)) {
    if (const char* bone = a->GetString()) m_pAttachPoint = bone;
  }
}

void ShadowBlobPart::Render() {
  // A client that is not an entity casts no shadow.
  Entity* entity = m_MMI->GetClient()->AsEntity();
  if (entity == nullptr) return;
  // The bone is resolved once the entity has its model, retried every frame before.
  if (!m_boneInfoSet && entity->m_pClump != nullptr) {
    // Done once per part; later frames reuse m_rootBone.
    entity->GetBoneInfo(m_pAttachPoint, m_rootBone);
    m_boneInfoSet = true;
  }
  if (!m_boneInfoSet || !entity->ShouldRenderShadow()) return;
  if (auto* shadows = TULM::Graphics::ShadowManager::GetSingletonPtr())
    shadows->SubmitShadow(entity, m_shadow, m_rootBone);
}

}  // namespace TULM::Framework
