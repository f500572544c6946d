#pragma once
// Collision helpers of the level code. For now the level services' layer
// set-up, which changes the physics filter's layer table: the table arrives
// with the collision filter, so there is nothing to change yet.
namespace TULM::Havok {

inline void SetupCollisionLayers() {}

}  // namespace TULM::Havok
