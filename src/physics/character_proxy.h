#pragma once
// The game's character controller: a character's standing and crouching
// capsule phantoms driven by its desired velocity plus gravity through the
// kit-level proxy, with what it stands on, stuck and unsupported times, a
// cheap ray-cast mode and moves tested without moving.
#include <cstdint>

#include "engine/core/matrix.h"
#include "physics/kz_character_proxy.h"

namespace KZ::Core::Debug {
class Channel;
}
namespace TULM::Framework {
class Entity;
}

namespace TULM::Havok {

class CharacterProxy;

// A character's capsule phantom, tied to its entity and proxy.
class CharacterPhantom : public hkSimpleShapePhantom, private hkPhantomOverlapListener {
 public:
  CharacterPhantom(const hkShape* shape, const hkTransform& transform, hkUint32 filterInfo)
      : hkSimpleShapePhantom(shape, transform, filterInfo) {
    addPhantomOverlapListener(this);
  }
  // Moves and casts; with triangle-edge filtering on, the edge hits behind
  // face hits are dropped first.
  void setPositionAndLinearCast(const hkVector4& position, const hkLinearCastInput& input,
                                hkCdPointCollector& castCollector, hkCdPointCollector* startCollector) override;
  // The short downward ray of ray-cast mode against the overlaps only.
  bool checkSupportRay(hkWorldRayCastOutput& output, float& height, bool& tooSteep, int& materialType,
                       int& materialFlags, const hkVector4& lookAhead) const;

  Framework::Entity* m_pOwner = nullptr;
  CharacterProxy* m_CharacterProxy = nullptr;

 private:
  // With automatic mode switching on, a body or the player coming close
  // switches a ray-cast character to full mode and the last one leaving
  // switches it back.
  void collidableAddedCallback(const hkCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkCollidableRemovedEvent& event) override;
};

class TULMCharacterProxyListener : public KZ_hkCharacterProxyListener {
 public:
  void processConstraintsCallback(const std::vector<hkRootCdPoint>& manifold, hkSimplexSolverInput& input) override;
  void objectInteractionCallback(KZ_hkCharacterProxy* proxy, const KZ_hkCharacterObjectInteractionEvent& event,
                                 KZ_hkCharacterObjectInteractionResult& result) override;

  CharacterProxy* m_pCharacterProxy = nullptr;
  float m_startPushTime = -1.0f;
  float m_lastPushTime = -1.0f;
};

// Stops a cast at its first hit.
class FlagCdPointCollector : public hkCdPointCollector {
 public:
  void addCdPoint(const hkCdPoint&) override {
    m_hasHit = 1;
    m_earlyOutDistance = 0.0f;
  }
  hkUint8 m_hasHit = 0;
};

inline const hkVector4 hkWorldUp(0.0f, 1.0f, 0.0f, 0.0f);

class CharacterProxy {
 public:
  enum CollisionState : std::int32_t {
    CS_ENABLED = 0,
    CS_TERRAIN_DISABLED = 1,
    CS_TRIGGERS_ONLY = 2,
    CS_ALL_DISABLED = 3,
  };
  enum TryMoveResult : std::int32_t {
    TRYMOVE_RESULT_STUCK = 0,
    TRYMOVE_RESULT_PARTIALLY_BLOCKED = 1,
    TRYMOVE_RESULT_SUCCESS = 2,
  };
  static constexpr std::uint32_t kFlagGravityOff = 0x001;
  static constexpr std::uint32_t kFlagLedgeDetectionOff = 0x002;
  static constexpr std::uint32_t kFlagCheckingSupport = 0x004;
  static constexpr std::uint32_t kFlagNoGroundMaterial = 0x008;
  static constexpr std::uint32_t kFlagUpFromOwner = 0x010;
  static constexpr std::uint32_t kFlagOverLedge = 0x020;
  static constexpr std::uint32_t kFlagRaycast = 0x040;
  static constexpr std::uint32_t kFlagAutoRaycast = 0x080;
  static constexpr std::uint32_t kFlagModeSwitched = 0x100;
  static constexpr std::uint32_t kFlagRaycastTriggers = 0x200;
  static constexpr std::uint32_t kFlagEdgeFiltering = 0x400;
  static constexpr std::uint32_t kNoSupport = 0xBADBADBAu;

  CharacterProxy();
  virtual ~CharacterProxy();

  // False (reported, nothing changed) for a radius of 0 or less, a
  // negative height, a non-finite matrix or no physics world.
  bool Init(Framework::Entity* entity, float standHeight, float crouchHeight, float standRadius, float crouchRadius,
            ZwMatrixTag& matrix, unsigned int filterInfo);
  CharacterPhantom* CreatePhantomShape(Framework::Entity* entity, float height, float radius,
                                       unsigned int filterInfo) const;
  CharacterPhantom* CreatePhantomShapeProne(Framework::Entity* entity, float length, float radius,
                                            unsigned int filterInfo) const;
  void DestroyPhantomShape(CharacterPhantom* phantom) const;
  void SetPhantomShape(CharacterPhantom* phantom);
  void SetPhantomShapeToStanding() { SetPhantomShape(m_pPhantomShapeStanding); }
  bool IsActivePhantomUserDefined() const {
    return m_pPhantomShapeActive != m_pPhantomShapeStanding && m_pPhantomShapeActive != m_pPhantomShapeCrouching;
  }
  void SetCrouch(int crouch);
  void AddCharacterProxyListener(KZ_hkCharacterProxyListener* listener);
  void ChangeCollisionFilter(unsigned int filterInfo);
  void SetCollisionState(CollisionState state);
  void EnableLedgeDetection(int enable, float distance, unsigned int frequency);
  void SetCosLedgeAngle(float cosAngle) { m_cosLedgeAngle = cosAngle; }
  void ResetCosLedgeAngle() { m_cosLedgeAngle = 0.95f; }
  void SetUseRaycastCharacter(bool useRaycast, hkRigidBody* ignore, bool force);

  void Update(float dt);
  void SetPosition(const ZwV3d& position);
  bool IsStuck(unsigned int milliseconds) const;
  bool IsNotSupported(float seconds) const;
  bool IsFalling() const;
  void GetCentroid(ZwV3d& out);
  void GetAABBMinsMaxs(ZwV3d& mins, ZwV3d& maxs);
  void GetAABBMinsMaxsRelative(ZwV3d& mins, ZwV3d& maxs);
  bool ProxyCast(const ZwV3d& from, const ZwV3d& to) const;
  bool ProxyCast(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask, unsigned int* excludes,
                 unsigned int count) const;
  bool CanReach(const ZwV3d& target) const;
  // The proxy's position; false while it has none.
  bool GetProxyPosition(ZwV3d& out) const;
  bool CanReach(const ZwV3d& target, unsigned int layerMask) const;
  TryMoveResult TryMove(ZwV3d* target, ZwV3d* reached, float cosAngle);
  static bool IsCollidableThePlayer(hkCollidable* collidable);

  static KZ::Core::Debug::Channel& ReportChannel();

  KZ_hkCharacterProxy* m_pCharacterProxy = nullptr;
  CharacterPhantom* m_pPhantomShapeActive = nullptr;
  CharacterPhantom* m_pPhantomShapeStanding = nullptr;
  CharacterPhantom* m_pPhantomShapeCrouching = nullptr;
  KZ_hkSurfaceInfo m_siSupportingSurfaceInfo;
  std::uint32_t m_supportingStreamGuid = kNoSupport;
  ZwV3d m_vLinearVelocity{0.0f, 0.0f, 0.0f};
  hkVector4 m_vGravity;
  ZwV3d m_vProxyScale{1.0f, 1.0f, 1.0f};
  hkVector4 m_vUp{0.0f, 1.0f, 0.0f, 0.0f};
  std::uint32_t m_stuckStartTime = 0;
  float m_cosStuckAngle = 0.707f;
  float m_cosLedgeAngle = 0.95f;
  std::uint32_t m_notSupportedStartTime = 0;
  float m_characterCheckSupportDist = 0.0f;
  std::uint32_t m_CheckSupportFreq = 1;
  TULMCharacterProxyListener m_proxyListener;
  std::int32_t m_supportingKZMaterialType = 0;
  std::int32_t m_supportingKZMaterialFlags = 0;
  unsigned int m_defaultCollisionFilterInfo = 0;
  std::uint32_t m_flags = 0;
  CollisionState m_collisionState = CS_TRIGGERS_ONLY;
  // Set while automatic mode switching holds the character in full mode.
  bool m_autoSwitchedToFull = false;

 private:
  hkWorld* World() const;
  void UpdateFullManifoldCharacter(float dt);
  void UpdateSimpleRaycastCharacter(float dt);
  void UpdateGravity(float dt);
  bool LedgeCheck();
  void GroundCheck(hkWorldRayCastOutput& output) const;
  void GroundMaterial();
  bool DetectIfStuck() const;
  void UpdateStuckTime(bool stuck);
  void UpdateNotSupportedTime();
  void ProcessTouchTriggers(float dt);
  void Integrate(float dt);
  void Refilter(CharacterPhantom* phantom, unsigned int filterInfo);
};

}  // namespace TULM::Havok
