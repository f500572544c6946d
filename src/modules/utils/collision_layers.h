#pragma once
// The game's collision layers in the physics world. The physics manager's
// world already uses the game's filter; the layer pairs arrive with the
// weapons and level scripting.
namespace TULM::Havok {

inline void SetupCollisionLayers() {}

}  // namespace TULM::Havok
