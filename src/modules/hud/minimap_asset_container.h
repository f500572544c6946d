#pragma once
// A level's minimap geometry: a minimap mesh taking its clump from the
// resources of its packet and reading none of the mesh's attributes, so it
// has no enable or disable message and puts itself on the map at its first
// running tick.
#include "foundation/hash.h"
#include "framework/modules/hud/minimap_mesh.h"

namespace TULM::Modules {

class MiniMapAssetContainer : public HUD::MiniMapMesh {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("MiniMapAssetContainer");

  explicit MiniMapAssetContainer(const PXD::CAttributePacket& packet) : MiniMapMesh(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
};

}  // namespace TULM::Modules
