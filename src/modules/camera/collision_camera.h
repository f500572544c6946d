#pragma once
// The base of the gameplay cameras that keep clear of the world: a small
// sphere swept through the physics world to find the first obstacle, blend
// rates compensated for the frame time, the controller read through dead
// zones and response curves, a critically damped smoother, helpers that
// orbit a camera round a pivot, and whether the target stands inside.
// Angles are radians: x pitch (positive looking down), y yaw (heading of the
// view, atan2(dx, dz)), z roll.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"
#include "framework/toolkits/controller_manager.h"
#include "modules/camera/collision_camera_settings.h"
#include "physkit/collector.h"

class hkSimpleShapePhantom;
class hkSphereShape;

namespace TULM::Havok {
class ShapeQueryObject;
}

namespace TULM::Modules {

class Player;

// The closest contact of a sweep, leaving out the contacts whose body
// belongs to one of the excluded entities (each may be null).
class CollisionCameraPointCollector : public hkClosestCdPointCollector {
 public:
  void addCdPoint(const hkCdPoint& point) override;

  Framework::Entity* m_pExcludeEntity = nullptr;
  Framework::Entity* m_pExcludePlayer = nullptr;
  Framework::Entity* m_pExcludeVehicle = nullptr;
};

class CollisionCamera : public Framework::Camera {
 public:
  // One frame at 59.94 Hz: the length every per-frame rate is tuned for.
  static constexpr float kNominalFrame = 0.01668335f;
  static constexpr std::uint32_t kNoController = 0xFFFFFFFFu;
  // The camera's collision layer, its subsystem id and the world-object
  // property that names the description.
  static constexpr unsigned int kCameraLayer = 12;
  static constexpr unsigned int kCameraSubsystem = 23;
  static constexpr std::uint32_t kPropertyCameraInfo = 0x2000;
  // The filter flags of the camera's rays.
  static constexpr unsigned int kRayMaterialFlags = 0x1000000u;
  // Device button masks: reset (just released), preset (just pressed) and
  // the rear view.
  static constexpr std::uint16_t kResetMask = 0x8000;
  static constexpr std::uint16_t kPresetMask = 0x0001;
  static constexpr std::uint16_t kReverseViewMask = 0x8002;
  static constexpr std::uint32_t kResetEventHash = 0xB04FE1EAu;

  // The sphere has diameter `size`.
  CollisionCamera(Framework::CameraInfo* description, float size);
  ~CollisionCamera() override;
  CollisionCamera(const CollisionCamera&) = delete;
  CollisionCamera& operator=(const CollisionCamera&) = delete;

  void Init(unsigned int viewport, int reset) override;
  void Update(float dt) override;
  void HandleCollision(ZwV3d& pos, float& dist, ZwV3d& rot, float& fov, Framework::CameraInterpType interp,
                       float weight) override;

  // (Re)makes the sphere of radius size / 2 in the physics world (none
  // without a world).
  void SetPhantom(Framework::CameraInfo* description, float size);
  // The free fraction (0..1) of a sweep of the sphere from `from` to `to`;
  // the target is never met, nor with `excludePlayer` the first player and
  // his vehicle. `hitNormal` gets the contact's normal (zero: no hit).
  float GetMoveFraction(const ZwV3d& from, const ZwV3d& to, ZwV3d* hitNormal = nullptr,
                        bool excludePlayer = false) const;
  // The two halves of GetMoveFraction, which is 0 (with the start contact's
  // normal) when StartContactBlocks, else GetCastFraction: the hits along
  // the way alone, and whether a surface touched at the start blocks the way.
  float GetCastFraction(const ZwV3d& from, const ZwV3d& to, ZwV3d* hitNormal = nullptr,
                        bool excludePlayer = false) const;
  bool StartContactBlocks(const ZwV3d& from, const ZwV3d& to, ZwV3d* hitNormal = nullptr,
                          bool excludePlayer = false) const;
  float TryMove(const ZwV3d& from, const ZwV3d& to, ZwV3d& out) const;
  // While a scope of this kind is open the world stands still for the
  // camera (one update): what the sphere touches at a start point already
  // tested is taken from that test instead of being asked again.
  class StartContactReuse {
   public:
    explicit StartContactReuse(const CollisionCamera& camera) : m_camera(camera) {
      m_camera.m_startReuse = true;
      m_camera.ForgetStartContacts();
    }
    ~StartContactReuse() {
      m_camera.m_startReuse = false;
      m_camera.ForgetStartContacts();
    }
    StartContactReuse(const StartContactReuse&) = delete;
    StartContactReuse& operator=(const StartContactReuse&) = delete;

   private:
    const CollisionCamera& m_camera;
  };
  // A ray through the world that meets the collision layers of `layerMask`
  // (one bit per layer, as the physics filter reads it: 2 the world, 0x22 the
  // world and vehicle bodies) with the camera's filter flags: the hit
  // fraction, 1 when nothing is hit.
  static float GetRayFraction(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask);

  float MoveToward(float a, float b, float rate) const { return a + (b - a) * rate * m_scaledFrameTime; }
  ZwV3d MoveToward(const ZwV3d& a, const ZwV3d& b, float rate) const;
  float MoveTowardAng(float a, float b, float rate) const;
  // min(value * dt / kNominalFrame, 1).
  static float FrameCompScale(float value, float dt);
  // y0 to y1 along sin^2 over x0..x1; equal bounds give a step (reported).
  static float Sigmoid(float x, float x0, float x1, float y0, float y1);
  // One critically damped step of `current` toward `target`; the new value
  // goes into both.
  static void ComputeCriticallyDampedMotion(float& target, float& current, float& rate, float omega, float dt);
  static void CalcAngles(ZwV3d& out, const ZwV3d& from, const ZwV3d& to);
  static void ZwV3dProjectXZ(ZwV3d& out, const ZwV3d& in) { out = ZwV3d{in.x, 0.0f, in.z}; }
  // The view direction of the angles (the cameras' own convention, not the
  // blender's): (sin yaw cos pitch, -sin pitch, cos yaw cos pitch).
  static ZwV3d ForwardFromAngles(float pitch, float yaw);
  // v turned by `angle` about the unit axis (right-handed).
  static ZwV3d RotateAboutAxis(const ZwV3d& v, const ZwV3d& axis, float angle);

  void SetControllerID(Framework::Entity* entity);
  void SetControllerID(std::uint32_t id);
  static std::uint32_t GetControllerIDFromTargetEntity(Framework::Entity* entity);

  // The frame's camera input: movement stick, camera buttons, reset and
  // preset. Nothing while the weapon wheel shows or without controller.
  void GetStickValues(float& moveX, float& moveY, float& camX, float& camY, float deadZoneX, float deadZoneY,
                      bool& reset, bool& preset) const;
  void GetStickDir(ControllerManager::eStickIndex stick, float& x, float& y, float deadZoneX, float deadZoneY) const;
  static float MapToLiveZone(float value, float deadZone);
  static void MapStickDir(float& x, float& y, float slope, float exponent);
  static void ExtendStickDir(float& x, float& y);
  void UpdateLookPitchVelocity(const CollisionCameraSettings& settings, float& velocity, float input, float dt);
  void UpdateLookYawVelocity(const CollisionCameraSettings& settings, float& velocity, float input, float dt);
  // Orbits `position` round `pivot` by the smoothed input; `anglesOut` in degrees.
  void StickPitchOverride(float input, float dt, float speed, float omega, const ZwV3d& pivot, ZwV3d& position,
                          ZwV3d& anglesOut);
  void StickYawOverride(float input, float dt, float speed, float omega, const ZwV3d& pivot, ZwV3d& position,
                        ZwV3d& anglesOut);
  bool GetRightStickReset() const;
  bool GetPresetButtonPressed() const;
  // mode 0 up, 1 held, 2 just pressed, 3 just released.
  bool CheckReverseViewButtonStatus(int mode) const;
  static bool IsWeaponWheelShowing();

  void SetIsInside(Framework::Entity* entity);
  void InitInsideInfo(Framework::Entity* entity);
  void UpdateInsideInfo(Framework::Entity* entity, bool moving, bool cameraInput, float dt);
  static bool IsPlayerTeleporting();
  // The entity's speed; below 0.01 m/s it counts as standing.
  static float CalcTargetVelocity(Framework::Entity* entity);
  // The first player of the player manager, or null.
  static Player* FirstPlayer();

  // The stick switches of the player's options and the restore switches
  // the chase descriptions set (process-wide).
  static inline bool m_InvertPitchStickInterpretation = true;
  static inline bool m_InvertYawStickInterpretation = true;
  static inline bool m_RestorePitchAngle = true;
  static inline bool m_RestoreYawAngle = false;

  float m_scaledFrameTime = 0.0f;
  float m_fVisHeadingAdjust = 0.0f;
  float m_fVisLostTimer = 0.0f;
  std::uint32_t m_ControllerID = kNoController;
  float m_prevRadius = 0.0f;
  float m_fLookVelXMaxTimer = 0.0f;
  float m_fLookVelYMaxTimer = 0.0f;
  std::uint8_t m_bIsInside = 0;
  float m_fInsideness = 0.0f;
  hkSimpleShapePhantom* m_pPhantomShape = nullptr;
  // Reads null once the target is gone.
  SafePtr<Framework::Entity> m_pTargetEntity;
  float m_PrevPitch = 0.0f;
  float m_PrevPitchDot = 0.0f;
  float m_PrevYaw = 0.0f;
  float m_PrevYawDot = 0.0f;
  float m_fVisHeading = 0.0f;
  float m_prevfVisHeadingAdjust = 0.0f;
  float m_prevDistFirstLastIntPnt = 0.0f;

 private:
  void RemovePhantom();
  struct SweepResult {
    float castFraction = 1.0f;
    ZwV3d castNormal{0.0f, 0.0f, 0.0f};
    bool startBlocks = false;
    ZwV3d startNormal{0.0f, 0.0f, 0.0f};
  };
  // One cast from `from` to `to`; with `start` also what the sphere touches
  // where it starts (asked of the kit unless already known).
  void Sweep(const ZwV3d& from, const ZwV3d& to, bool excludePlayer, bool start, SweepResult& out) const;
  static bool StartBlocksPath(const ZwV3d& from, const ZwV3d& to, bool touched, const ZwV3d& normal);
  // The last start points tested while start contacts may be reused.
  struct StartContact {
    bool valid = false;
    bool excludePlayer = false;
    bool touched = false;
    ZwV3d from{0.0f, 0.0f, 0.0f};
    ZwV3d normal{0.0f, 0.0f, 0.0f};
  };
  mutable bool m_startReuse = false;
  static constexpr int kStartContacts = 4;
  void ForgetStartContacts() const;
  const StartContact* FindStartContact(const ZwV3d& from, bool excludePlayer) const;
  mutable StartContact m_startContacts[kStartContacts];
  mutable int m_nextStartContact = 0;
  hkSphereShape* m_pSphere = nullptr;
  // The sphere's sweeps start from a query copy of the phantom's shape and
  // filter word: moving the phantom itself would recompute its overlaps for
  // every sweep.
  Havok::ShapeQueryObject* m_pSweep = nullptr;
};

}  // namespace TULM::Modules
