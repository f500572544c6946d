#pragma once
// Shapes placed in the physics world to ask what overlaps them: at a point,
// or following a bone of an entity, and the collector that turns the pairs
// found into the entities they belong to.
#include "engine/core/vector.h"
#include "framework/core/entity.h"
#include "physkit/world.h"

namespace TULM::Havok {

class AllEntityCdBodyPairCollector;

// A query collidable with a transform of its own. It holds one reference
// on its shape. Its filter word is 0 (everything passes) unless the caller
// sets one on m_Collidable. The collidable names m_MotionState, so the
// object is neither copied nor moved.
class ShapeQueryObject {
 public:
  // Identity rotation, zero position, no shape, filter word 0, no entity.
  ShapeQueryObject();
  ShapeQueryObject(const ShapeQueryObject&) = delete;
  ShapeQueryObject& operator=(const ShapeQueryObject&) = delete;
  // Releases the shape.
  virtual ~ShapeQueryObject();
  virtual void DebugDisplay(const hkAllCdBodyPairCollector* collector, int r, int g, int b);

  // Holds `shape` in place of the current one (nothing when it is the same).
  void SetShape(hkShape* shape);
  // The position (p, 1); the rotation stays.
  void SetPosition(const ZwV3d& p);
  // The world position of m_BoneInfo on mp_Entity (which must be set).
  void UpdatePosFromBone();
  // Position and rotation from mp_Entity's world-to-bone matrix of
  // m_BoneInfo, the rotation with its scale taken out.
  void UpdatePosAndRotFromBone();
  // Reports to `collector` every collidable of the manager's world that
  // overlaps the shape and passes the filter (with `input`, or the world's
  // own input when null). Clears the collector's early-out first. Nothing
  // without a shape or a world.
  void GetInterpenetrations(hkCdBodyPairCollector& collector, hkCollisionInput* input);

  hkMotionState m_MotionState;
  hkCollidable m_Collidable;
  TULM::Framework::Entity* mp_Entity = nullptr;
  TULM::Framework::BoneInfo m_BoneInfo;
};

// A query of a sphere shape given at construction (and shared with whoever
// else references it).
class SphereQueryObject : public ShapeQueryObject {
 public:
  explicit SphereQueryObject(hkSphereShape& sphere);
  // Writes the held sphere's radius; nothing when the shape held is no
  // longer a sphere.
  void SetRadius(float r);
};

// Collects the entities of the collidables a query meets, each once, in the
// order first met. Collidables without an entity are skipped; the base's
// own pair list stays empty.
class AllEntityCdBodyPairCollector : public hkAllCdBodyPairCollector {
 public:
  AllEntityCdBodyPairCollector() = default;
  ~AllEntityCdBodyPairCollector() override;
  void addCdBodyPair(const hkCdBody& a, const hkCdBody& b) override;

  int GetNumEntityHits() const { return m_numEntityHits; }
  TULM::Framework::Entity* GetEntityHit(int i) const { return m_entityHits[i]; }
  // Forgets the entities.
  void ClearEntityHits() { m_numEntityHits = 0; }

 private:
  static constexpr int kInPlaceHits = 16;
  TULM::Framework::Entity* m_inPlaceHits[kInPlaceHits];
  // The in-place room until it is full, then a heap array.
  TULM::Framework::Entity** m_entityHits = m_inPlaceHits;
  int m_numEntityHits = 0;
  int m_entityHitCapacity = kInPlaceHits;
};

}  // namespace TULM::Havok
