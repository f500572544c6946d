#include "framework/core/graphics/mesh_resource.h"

#include <algorithm>
#include <string>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "foundation/parse/string_compare.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/reinstance.h"
#include "framework/core/scene_manager.h"
#include "platform/debug/debug_channel.h"
#include "framework/core/tex_dictionary_manager.h"

namespace TULM {
namespace {

using namespace Framework;

// A material's texture: by fully qualified name hash, else hierarchically
// from the stream being loaded; the special textures count as none.
ZwTexture* FindTexture(std::uint32_t hash, void*) {
  ZwTexture* texture = LookupTextureFromFQNameHash_NoWarn(hash);
  if (texture == nullptr) texture = LookupTextureHierarchical(hash);
  if (texture == LookupSpecialTexture(0) || texture == LookupSpecialTexture(1)) return nullptr;
  return texture;
}

// Locks or unlocks the swap textures of the clump's table that were found
// among the loaded textures; the image's own stay with the image.
void LockSwapTextures(const MeshImageObjects& objects, bool lock) {
  const auto* table = static_cast<const TexSwapData*>(objects.swapTable);
  if (table == nullptr) return;
  for (std::uint32_t g = 0; g < kMeshTintGroups; ++g) {
    for (std::uint32_t i = 0; i < table->uiEntryCount[g]; ++i) {
      ZwTexture* texture = table->spEntry[g][i].texture;
      if (texture == nullptr ||
          std::find(objects.textures.begin(), objects.textures.end(), texture) != objects.textures.end())
        continue;
      if (lock)
        LockTexture(texture);
      else
        UnlockTexture(texture);
    }
  }
}

// What the fix-up locked goes with the image.
void Unfixup(const MeshImageObjects& objects) { LockSwapTextures(objects, false); }

// Whether an object is an atomic, a clump or a geometry (engine types 1, 2, 8).
ZwObject* FindDrawnObject(ZwObject* object, void* found) {
  if (object->type == zpATOMICOBJECTTYPE || object->type == zpCLUMPOBJECTTYPE ||
      object->type == zpGEOMETRYOBJECTTYPE) {
    *static_cast<bool*>(found) = true;
    return nullptr;
  }
  return object;
}

// Depth first, children before their parent: a frame whose subtree holds
// nothing drawn is static, so the frame syncs skip its children. True when
// the subtree holds something drawn.
bool MarkStaticFrames(ZwFrame* frame) {
  bool drawn = false;
  for (ZwFrame* child = frame->child; child != nullptr; child = child->next)
    drawn = MarkStaticFrames(child) || drawn;
  if (!drawn) ZwFrameForAllObjects(frame, &FindDrawnObject, &drawn);
  if (!drawn)
    frame->object.privateFlags = static_cast<std::uint8_t>(frame->object.privateFlags | zwFRAMEPRIVATESTATIC);
  return drawn;
}

}  // namespace

MeshResource::MeshResource() { AddHandledResourceType("TULM_MESH", 1, 2); }

MeshResource::~MeshResource() {
  RemoveHandledResourceType("TULM_MESH");
  for (Loaded& l : m_loaded) {
    Unfixup(l.objects);
    delete l.mesh;
    UnloadMeshImage(&l.objects);
    if (l.block != nullptr && l.allocator != nullptr) {
      l.allocator->Free(l.block, l.blockSize);
      l.allocator->Release();
    }
  }
}

void* MeshResource::LoadResource(CResourceLoadInfo& info) {
  // The image's body on 32 bytes, where the loader uses it in place.
  const KZ::TagValuePair alignment{2, MeshImage::kChipDataAlignment};
  auto* image =
      static_cast<const std::uint8_t*>(info.BindResourceData(nullptr, alignment, MeshImage::kHeaderBytes));
  if (image == nullptr) return nullptr;
  Loaded loaded{};
  std::string message;
  if (!LoadMeshImage(image, info.m_dataSize, &FindTexture, nullptr, &loaded.objects, &message)) {
    ReportChannel().Print("%s\n", message.c_str());
    info.ReleaseResourceData();
    return nullptr;
  }
  if (!info.OrphanData(loaded.block, loaded.allocator, loaded.blockSize)) loaded.block = nullptr;
  if (info.m_pName != nullptr) loaded.name = info.m_pName;
  LockSwapTextures(loaded.objects, true);
  // Every atomic syncs as a world atomic and draws through the material
  // pipelines from its draw-list layer.
  ZpClumpForAllAtomics(
      loaded.objects.clump,
      [](ZpAtomic* atomic, void* id) -> ZpAtomic* {
        atomic->object.sync = &TULM_WorldAtomicSync;
        ZpShaderSetupAtomic(atomic);
        ZpShaderSetDisplayListLayer(atomic, *static_cast<const std::uint32_t*>(id));
        return atomic;
      },
      &loaded.objects.clumpId);
  if (ZwFrame* root = ZpClumpGetFrame(loaded.objects.clump)) {
    ZwFrameUpdateObjects(root);
    MarkStaticFrames(root);
  }
  loaded.mesh = new Mesh;
  loaded.mesh->BindImage(loaded.objects.clump, loaded.objects.dictionary, loaded.objects.image);
  ZpClumpForAllAtomics(
      loaded.objects.clump,
      [](ZpAtomic* atomic, void*) -> ZpAtomic* {
        AtomicMorphTargetFixup(atomic);
        return atomic;
      },
      nullptr);
  m_loaded.push_back(loaded);
  return loaded.objects.clump;
}

void MeshResource::UnloadResource(CResourceUnloadInfo& info) {
  for (std::size_t k = 0; k < m_loaded.size(); ++k) {
    Loaded l = m_loaded[k];
    if (l.objects.clump != info.m_pData) continue;
    m_loaded.erase(m_loaded.begin() + static_cast<std::ptrdiff_t>(k));
    Unfixup(l.objects);
    delete l.mesh;
    UnloadMeshImage(&l.objects);
    if (l.block != nullptr && l.allocator != nullptr) {
      l.allocator->Free(l.block, l.blockSize);
      l.allocator->Release();
    }
    return;
  }
}

std::uint32_t MeshResource::ClumpId(const ZpClump* clump) const {
  for (const Loaded& l : m_loaded)
    if (l.objects.clump == clump) return l.objects.clumpId;
  return 0;
}

Mesh* MeshResource::GetMesh(const void* resourceData) const {
  for (const Loaded& l : m_loaded)
    if (resourceData != nullptr && l.objects.clump == resourceData) return l.mesh;
  return nullptr;
}

ZpClump* MeshResource::FindClumpByName(const char* name) const {
  if (name == nullptr || *name == '\0') return nullptr;
  for (auto it = m_loaded.rbegin(); it != m_loaded.rend(); ++it)
    if (SafeStricmp(it->name.c_str(), name) == 0) return it->objects.clump;
  return nullptr;
}

}  // namespace TULM
