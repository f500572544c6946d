#pragma once
// The resource handler of mesh resources ("TULM_MESH"); none loads yet.
#include "foundation/singleton.h"

namespace TULM {

class MeshResource : public Singleton<MeshResource> {
 public:
  MeshResource() = default;
  ~MeshResource() override = default;
  MeshResource(const MeshResource&) = delete;
  MeshResource& operator=(const MeshResource&) = delete;
};

}  // namespace TULM
