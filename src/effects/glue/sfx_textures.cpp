/*
 * Resolves names to textures and meshes and gives null for an empty name. The packed-name texture
 * lookup unpacks its text and goes on through the string one.
 */
#include "effects/glue/sfx_textures.h"

#include "effects/core/sequencer.h"
#include "effects/core/vfx_name.h"
#include "framework/core/graphics/mesh_resource.h"
#include "framework/core/tex_dictionary_manager.h"

namespace TULM::Fulgor {

ZwTexture* SFX_GetTexture(const char* name, const TSFXSequencerInit* init) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  // No sequence and a sequence without a resource id are treated alike: both use the fixed scope,
  // and the lookup still runs.
  const std::uint32_t scope = init != nullptr && init->pGuid != nullptr ? init->pGuid->m_data[0] : 0xBADBADBAu;
  return TULM::Framework::LookupTextureHierarchical(TULM::Common::guid32_t(scope), name);
}

ZwTexture* SFX_GetTexture_FromName(const VFXName_& name, const TSFXSequencerInit* init) {
  if (name.IsNull()) return nullptr;
  char text[24];
  name.Unpack(text);
  return SFX_GetTexture(text, init);
}

ZpClump* SFX_GetFXMesh(const VFXName_& name) {
  const TULM::MeshResource* meshes = TULM::MeshResource::GetSingletonPtr();
  if (name.IsNull() || meshes == nullptr) return nullptr;
  char text[24];
  name.Unpack(text);
  return meshes->FindClumpByName(text);
}

}  // namespace TULM::Fulgor
