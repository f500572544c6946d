#pragma once
// The resource handler of mesh resources ("TULM_MESH"): each asset is a mesh
// image, bound into a block that keeps it for as long as the resource, and
// its clump is the resource's data; a mesh bound to the clump goes with it.
// Resources keep their names, so that effects can find a mesh by name.
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/singleton.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "framework/core/resource_handler.h"

namespace TULM {

class MeshResource : public PXD::CResourceHandler, public Singleton<MeshResource> {
 public:
  MeshResource();
  ~MeshResource() override;
  MeshResource(const MeshResource&) = delete;
  MeshResource& operator=(const MeshResource&) = delete;

  // The loaded clump, or null (reported) for an image that does not load.
  void* LoadResource(CResourceLoadInfo& info) override;
  // Destroys the clump (waiting for the chip's last draw of it), then frees the image.
  void UnloadResource(CResourceUnloadInfo& info) override;

  // The stable id of a clump this handler loaded; 0 for any other.
  std::uint32_t ClumpId(const ZpClump* clump) const;
  // The mesh bound to a loaded resource's clump, or null.
  Mesh* GetMesh(const void* resourceData) const;
  // The clump of the newest loaded resource of that name (compared without
  // case), or null.
  ZpClump* FindClumpByName(const char* name) const;

 private:
  struct Loaded {
    MeshImageObjects objects;
    Mesh* mesh;
    void* block;  // null when the image is used where it lies
    KZ::Allocator::IAllocator* allocator;
    std::size_t blockSize;
    std::string name;  // the resource's name; empty when it has none
  };
  std::vector<Loaded> m_loaded;
};

}  // namespace TULM
