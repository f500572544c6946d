#pragma once
// The level's changes to the physics filter's layer table, made after the
// world is open: layer 21 meets the world; cameras and obstacle detection
// pass through small objects, and obstacle detection through windows.
namespace TULM::Havok {

// Changes the open manager's filter; nothing without an open manager.
void SetupCollisionLayers();

}  // namespace TULM::Havok
