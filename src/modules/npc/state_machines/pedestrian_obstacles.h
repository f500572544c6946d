#pragma once
// What a walking pedestrian finds in its way: the geometry of the current
// connection's edges and the obstacle classification and avoidance helpers
// of the pedestrian machine.
#include "engine/core/vector.h"
#include "navigation/graph_client.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

enum SightedEntityType {
  SIGHTED_ENTITY_TYPE_Unknown = 0,
  SIGHTED_ENTITY_TYPE_Player = 1,
  SIGHTED_ENTITY_TYPE_NPC = 2,
  SIGHTED_ENTITY_TYPE_Pedestrian = 3,
  SIGHTED_ENTITY_TYPE_Entity = 4,
};

inline constexpr float kPedestrianRadius = 0.38f;
inline constexpr float kPedestrianPersonalGap = 0.855f;
inline constexpr float kPedestrianLookAhead = 5.0f;

// Radius for the clearance from the entity's box: 0.575 of its larger
// horizontal extent for a near-square footprint, else half of it.
float GetRadius(const Framework::Entity* entity);
// The two edges of the client's connection (node 1 to node 2), each end
// shifted by that node's half width and raised 1.0; false without them.
bool GetLinesForEdgesOfCurrentGraphConnection(const Framework::Navigation::GraphClient& client, ZwV3d (&left)[2],
                                              ZwV3d (&right)[2]);
// Both edges pass through the box.
bool CheckForObstacleCoveringEntirePath(const Framework::Navigation::GraphClient& client, const ZwV3d& mins,
                                        const ZwV3d& maxs);
bool IsPositionToOurLeft(const ZwV3d& position, const ZwV3d& forward, const ZwV3d& point);
// The point's signed distance from the connection's line, negative to the
// left of its heading; 0 when a node is missing.
float GetPointFromCurrentGraphConnection(const ZwV3d& point, const Framework::Navigation::GraphClient& client);
float getSpeedSquared(const ZwV3d& v);

}  // namespace TULM::Modules
