#pragma once
// The game's kit-level character proxy: moves a character's shape phantom
// through the world by linear casts and the plane solver over a manifold
// of contact points, pushing only thrown items.
#include <vector>

#include "physkit/simplex_solver.h"
#include "physics/kz_material.h"
#include "physkit/world.h"

class KZ_hkCharacterProxy;

// The property under which a character's phantom names its kit proxy.
inline constexpr hkUint32 kPropertyCharacterProxy = 0x1300;

struct KZ_hkCharacterProxyCinfo {
  hkVector4 m_position;
  hkVector4 m_velocity;
  hkReal m_dynamicFriction = 1.0f;
  hkReal m_staticFriction = 0.0f;
  hkVector4 m_up{0.0f, 1.0f, 0.0f, 0.0f};
  hkReal m_extraUpStaticFriction = 0.0f;
  hkReal m_extraDownStaticFriction = 0.0f;
  hkShapePhantom* m_shapePhantom = nullptr;
  hkReal m_keepDistance = 0.05f;
  hkReal m_characterRadius = 1.0f;
  int m_userPlanes = 4;
  hkBool m_conservativeWalking = false;
};

struct KZ_hkSurfaceInfo {
  hkBool m_isSupported = false;
  hkBool m_isSliding = false;
  hkVector4 m_surfaceNormal;
  hkVector4 m_surfaceVelocity;
};

struct KZ_hkCharacterObjectInteractionEvent {
  hkVector4 m_position;
  hkVector4 m_normal;
  hkReal m_objectImpulse = 0.0f;
  hkReal m_timestep = 0.0f;
  hkReal m_projectedVelocity = 0.0f;
  hkReal m_objectMassInv = 0.0f;
  hkReal m_characterMassInv = 0.0f;
  hkRigidBody* m_body = nullptr;
};

struct KZ_hkCharacterObjectInteractionResult {
  hkVector4 m_objectImpulse;
  hkVector4 m_impulsePosition;
  hkVector4 m_characterImpulse;
};

// Told of the proxy's contacts and interactions; does nothing by default.
class KZ_hkCharacterProxyListener {
 public:
  virtual void processConstraintsCallback(const std::vector<hkRootCdPoint>& manifold, hkSimplexSolverInput& input);
  virtual void contactPointAddedCallback(const hkRootCdPoint& point);
  virtual void contactPointRemovedCallback(const hkRootCdPoint& point);
  virtual void characterInteractionCallback(KZ_hkCharacterProxy* proxy, KZ_hkCharacterProxy* other,
                                            const hkContactPoint& contact);
  virtual void objectInteractionCallback(KZ_hkCharacterProxy* proxy, const KZ_hkCharacterObjectInteractionEvent& event,
                                         KZ_hkCharacterObjectInteractionResult& result);
  virtual ~KZ_hkCharacterProxyListener() = default;
};

class KZ_hkCharacterProxy : public hkReferencedObject, public hkEntityListener {
 public:
  explicit KZ_hkCharacterProxy(const KZ_hkCharacterProxyCinfo& info);
  ~KZ_hkCharacterProxy() override;

  void updateFromCinfo(const KZ_hkCharacterProxyCinfo& info);
  void getCinfo(KZ_hkCharacterProxyCinfo& info) const;

  const hkVector4& getPosition() const;
  void setPosition(const hkVector4& position);
  const hkVector4& getLinearVelocity() const { return m_velocity; }
  void setLinearVelocity(const hkVector4& velocity) { m_velocity = velocity; }
  hkShapePhantom* getShapePhantom() { return m_shapePhantom; }
  const std::vector<hkRootCdPoint>& getManifold() const { return m_manifold; }
  void addCharacterProxyListener(KZ_hkCharacterProxyListener* listener) { m_listeners.push_back(listener); }

  // Whether the character would be held up moving along `direction`, and
  // by what surface.
  void checkSupport(const hkVector4& direction, KZ_hkSurfaceInfo& info) const;
  // One step of the character through the world; the caller's collectors
  // receive the cast's points and those near the start.
  void integrateWithCollectors(const hkStepInfo& step, hkAllCdPointCollector& cast, hkAllCdPointCollector& start);

  virtual void updateManifold(const hkAllCdPointCollector& start, const hkAllCdPointCollector& cast);
  virtual void applySurfaceInteractions(const hkStepInfo& step, const hkSurfaceConstraintInteraction* interactions,
                                        int count);
  // Whether the point lies deeper than the keep distance: its plane then
  // pushes the character out.
  bool isPenetrating(const hkRootCdPoint& point) const;
  virtual void extractSurfaceConstraintInfo(const hkRootCdPoint& point, hkSurfaceConstraintInfo& plane) const;
  void entityDeletedCallback(hkEntity* entity) override;
  // Drops the manifold's points on the phantom (phantoms in the manifold
  // are held by a reference, so this is for a phantom leaving the world).
  void phantomDeletedCallback(hkPhantom* phantom);

  // (1 - n1.n2) x 20 + 0.1 x |v1 - v2|^2 + (d1 - d2)^2, v the touched
  // body's velocity at the point.
  static hkReal surfaceDistance(const hkRootCdPoint& a, const hkRootCdPoint& b);
  // The manifold point nearest `point` within surface distance 0.05, or -1.
  int findSurface(const hkRootCdPoint& point) const;

  hkVector4 m_velocity;
  hkVector4 m_oldDisplacement;
  hkShapePhantom* m_shapePhantom = nullptr;
  hkReal m_dynamicFriction = 1.0f;
  hkReal m_staticFriction = 0.0f;
  hkVector4 m_up;
  hkReal m_extraUpStaticFriction = 0.0f;
  hkReal m_extraDownStaticFriction = 0.0f;
  hkReal m_keepDistance = 0.05f;
  hkReal m_characterRadius = 1.0f;
  int m_userPlanes = 4;
  std::vector<hkRootCdPoint> m_manifold;
  // The bodies and phantoms of the manifold before its update, held while it
  // is rebuilt.
  std::vector<hkRigidBody*> m_previousBodies;
  std::vector<hkPhantom*> m_previousPhantoms;
  std::vector<KZ_hkCharacterProxyListener*> m_listeners;
  std::vector<hkRigidBody*> m_bodies;
  std::vector<hkPhantom*> m_phantoms;
  hkBool m_conservativeWalking = false;

 private:
  // Working room kept from one update to the next, so that no update
  // allocates it again: the planes and interactions of the integration's
  // solves, those of the support check (apart, as a listener called during
  // the integration may check support), and a manifold update's start points.
  std::vector<hkSurfaceConstraintInfo> m_planes;
  std::vector<hkSurfaceConstraintInteraction> m_interactions;
  mutable std::vector<hkSurfaceConstraintInfo> m_supportPlanes;
  mutable std::vector<hkSurfaceConstraintInteraction> m_supportInteractions;
  std::vector<hkRootCdPoint> m_starts;

  void fireContactAdded(const hkRootCdPoint& point);
  void fireContactRemoved(const hkRootCdPoint& point);
  void fireConstraintsProcessed(hkSimplexSolverInput& input);
  void stopListening();
  // Casts the phantom from `from` to `to` (start points only when asked),
  // then orders the cast points and turns their fractions into distances.
  void cast(const hkVector4& from, const hkVector4& to, hkAllCdPointCollector& castCollector,
            hkAllCdPointCollector* startCollector);
  hkReal moveToLinearCastHitPosition(const hkSimplexSolverOutput& output, const hkRootCdPoint& hit,
                                     const hkVector4& target, hkVector4& position) const;
};

namespace TULM::Havok {

// All points of a character's cast, finding the supporting material on the
// way and handing each touched entity its contact (a point an entity takes
// is not kept).
class CharacterProxyPointCollector : public hkAllCdPointCollector {
 public:
  static constexpr hkUint32 kNoSupport = 0xBADBADBAu;
  explicit CharacterProxyPointCollector(const hkVector4& up) : m_up(up) {}
  void addCdPoint(const hkCdPoint& point) override;
  void reset();

  KZMaterial* m_pSupportingKZMaterial = nullptr;
  hkReal m_supportingSlope = 0.5f;
  hkUint32 m_supportingStreamGuid = kNoSupport;
  hkVector4 m_up;

 protected:
  // Collects the support and the touch; false when an entity took the point.
  bool notePoint(const hkCdPoint& point);
};

// A point collector that can drop triangle-edge hits lying behind a face
// hit of the same or the start collector.
class EdgeFilteringAllCdPointCollector : public CharacterProxyPointCollector {
 public:
  static constexpr hkUint32 kTagEdge = 0x80000000u;
  static constexpr hkUint32 kTagFace = 0x40000000u;
  static constexpr hkUint32 kTagMask = 0xC0000000u;
  explicit EdgeFilteringAllCdPointCollector(const hkVector4& up) : CharacterProxyPointCollector(up) {}
  void addCdPoint(const hkCdPoint& point) override;
  static bool causesRejection(const hkRootCdPoint& a, const hkRootCdPoint& b);
  // Only with at most 8 points.
  void filterOutEdgeHits();
  void repairKeys();

  EdgeFilteringAllCdPointCollector* m_startCollector = nullptr;
};

}  // namespace TULM::Havok
