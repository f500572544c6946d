#pragma once
// Scene objects: the scene manager's record of one movable drawable owner
// (an entity, the distant objects, a created face), linked into the zone-tree
// leaves its bounding sphere touches or into the holding area.
#include <cstdint>

#include "engine/core/atomic.h"
#include "engine/core/vector.h"

namespace TULM {

struct KdNode;

enum RenderObjType : std::uint32_t {
  RENDER_OBJ_TYPE_UNKNOWN = 0,
  RENDER_OBJ_TYPE_ENTITY = 1,
  RENDER_OBJ_TYPE_DISTANT_OBJECTS = 2,
  RENDER_OBJ_TYPE_PELVAN = 3,
  MAX_RENDER_OBJ_TYPE = 4,
};

// The engine's atomic callback, also named here for the scene's callers.
using ::ZpAtomicCallBack;

// What the scene manager asks of a scene object's owner.
class ISceneLinkableObj {
 public:
  virtual ~ISceneLinkableObj() = default;
  virtual void OnRender() = 0;
  virtual void OnPerformForAllAtomics(ZpAtomicCallBack fn, void* data) = 0;
  // True: put me into the holding area when my zone goes away.
  virtual bool OnZoneOrphan() = 0;
  virtual void OnGetBoundingVolume(ZwSphere& sphere) = 0;
};

// One leaf an object is linked into.
struct SceneNodeLink {
  KdNode* node;
  SceneNodeLink* next;
};

class SceneObj {
 public:
  // Bits of m_flags.
  static constexpr std::uint8_t kExcluded = 0x1;      // lives in the holding area's excluded node
  static constexpr std::uint8_t kRelinkPending = 0x2;  // waits in the update list for a relink
  static constexpr std::uint8_t kInScene = 0x4;        // linked somewhere
  static constexpr std::uint8_t kRePlacePending = 0x8; // waits to be re-placed after a zone change

  bool IsInScene() const { return (m_flags & kInScene) != 0; }

  RenderObjType m_typeID = RENDER_OBJ_TYPE_UNKNOWN;
  ISceneLinkableObj* m_pObjInterface = nullptr;
  // Radius 0: no extent, never placed into zones, always drawn when its
  // holding node is visited.
  ZwSphere m_worldBoundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
  std::uint16_t m_serialNumber = 0;  // frame serial of the last visit
  std::uint8_t m_flags = 0;
  SceneNodeLink* m_pSceneNodeLinks = nullptr;
};

}  // namespace TULM
