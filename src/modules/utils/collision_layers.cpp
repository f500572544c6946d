/*
 * Switches collisions on or off between pairs of layers in the open manager's filter, and leaves
 * at once when the manager or its filter is absent.
 */
#include "modules/utils/collision_layers.h"

#include "physics/havok_manager.h"

namespace TULM::Havok {

void SetupCollisionLayers() {
  HavokManager* manager = HavokManager::GetSingletonPtr();
  if (manager == nullptr || manager->mp_CollisionFilter == nullptr) return;
  CollisionFilter& filter = *manager->mp_CollisionFilter;
  constexpr unsigned int kLayer21 = 1u << 21;
  // Both arguments are masks with one bit per layer, not layer numbers: layer 21 goes in as
  // 0x00200000.
  filter.enableCollisionsUsingBitfield(kLayer21, 1u << LAYER_WORLD);
  filter.disableCollisionsUsingBitfield(1u << LAYER_CAMERA, 1u << LAYER_SMALL_OBJECT);
  filter.disableCollisionsUsingBitfield(1u << LAYER_OBSTACLE_DETECT, 1u << LAYER_SMALL_OBJECT);
  filter.disableCollisionsUsingBitfield(1u << LAYER_OBSTACLE_DETECT, 1u << LAYER_WINDOW);
}

}  // namespace TULM::Havok
