#include "modules/hud/minimap_asset_container.h"

namespace TULM::Modules {

PXD::CAttributeHandler* MiniMapAssetContainer::MakeNew(const PXD::CAttributePacket& packet) {
  auto* container = new MiniMapAssetContainer(packet);
  container->HandleAttributes(packet);
  container->LinkTick();
  return container;
}

// The mesh's own commands are not read: only those of every placed object.
void MiniMapAssetContainer::HandleAttributes(const PXD::CAttributePacket& packet) {
  Framework::Base::HandleAttributes(packet);
}

}  // namespace TULM::Modules
