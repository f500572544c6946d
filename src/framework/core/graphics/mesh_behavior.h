#pragma once
// A placed entity that owns a mesh (a clump) and its world matrix and
// animates it. The mesh animation player comes with the scene renderer;
// until then MeshUpdate records the time it is given.
#include "framework/core/entity.h"

struct ZpClump;

namespace TULM {

class MeshBehavior : public Framework::Entity {
 public:
  explicit MeshBehavior(const PXD::CAttributePacket& packet);
  ~MeshBehavior() override;

  void HandleEvents(PXD::CMsg& msg) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  // Advances the mesh animation by `seconds` and moves the mesh to the
  // behaviour's matrix.
  void MeshUpdate(float seconds);

  float GetLastUpdateSeconds() const { return m_lastUpdateSeconds; }
  float GetAnimationSeconds() const { return m_animationSeconds; }

  ZpClump* m_pMesh = nullptr;

 private:
  float m_lastUpdateSeconds = 0.0f;
  float m_animationSeconds = 0.0f;
};

}  // namespace TULM
