#pragma once
// A placed object that shows one mesh resource at a fixed world matrix: it
// takes the mesh over from the global update list and advances its UV
// animations itself on every running tick, keeping the clump's frame at the
// placed matrix.
#include "engine/core/matrix.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/mesh.h"

namespace TULM {

class MeshBehavior : public Framework::Entity {
 public:
  static constexpr std::uint32_t kMeshResourceTypeId = 0x300FB84A;  // "TULM_MESH"

  explicit MeshBehavior(const PXD::CAttributePacket& packet);
  // The mesh belongs to its resource and stays.
  ~MeshBehavior() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleEvents(PXD::CMsg& msg) override;
  // Command 1 of the system section is the world matrix; the first attached
  // "TULM_MESH" resource's mesh is shown and switched to manual update.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  // Advances the mesh by `seconds` and keeps the clump shown at the matrix.
  void MeshUpdate(float seconds);

  // The step the last MeshUpdate was given.
  float GetLastUpdateSeconds() const { return m_lastUpdateSeconds; }

  SafePtr<Mesh> m_pMesh;  // clears itself when the resource goes
  ZwMatrix m_WorldMatrix;

 private:
  float m_lastUpdateSeconds = 0.0f;
};

}  // namespace TULM
