#pragma once
// The face-to-face camera's description and settings and the camera it makes.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"
#include "engine/core/vector.h"
#include "modules/camera/collision_camera.h"

namespace TULM::Modules {

struct F2FCameraSettings {
  static constexpr std::uint32_t kCmdBase = 0;
  static constexpr std::uint32_t kCmdTarget = 1;
  static constexpr std::uint32_t kCmdFov = 2;
  static constexpr std::uint32_t kCmdFraming = 3;
  // m_camFlags: the framing must be chosen again.
  static constexpr std::uint32_t kFlagFramingRefresh = 0x80000;
  static constexpr std::uint32_t kDefaultFlags = 33;

  // The framing selector of a packet: the single bit 1 << selector, none for
  // a selector outside 0..31.
  static std::uint32_t FramingFlags(std::uint32_t selector);

  SafePtr<Framework::Entity> m_baseEntity;    // the first speaker
  SafePtr<Framework::Entity> m_targetEntity;  // the second speaker
  float m_angleOffset = 0.0f;
  float m_fov = 60.0f;
  std::uint32_t m_camFlags = kDefaultFlags;
};

class F2FCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = 0x5576ABCD;  // "F2FCameraInfo"

  F2FCameraInfo();
  explicit F2FCameraInfo(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  Framework::Camera* Create() override;
  void SetF2FCameraSettings(const F2FCameraSettings& settings) { m_f2fCameraSettings = settings; }
  // Looks each speaker without a live object up again from its GUID.
  void ResolveTargets();

  Common::guid128_t m_targetGUID;  // the invalid id until a packet names one
  Common::guid128_t m_baseGUID;
  F2FCameraSettings m_f2fCameraSettings;
};

// The conversation camera: a shot of two characters from a small framing
// table, at the distance where both fit, kept composed on screen, re-framed
// tighter when both sides of the line are blocked.
class F2FCamera : public CollisionCamera {
 public:
  static constexpr float kSphereSize = 0.105f;
  // m_camFlags bits.
  static constexpr std::uint32_t kRow0 = 1u << 0, kRow1 = 1u << 1, kRow2 = 1u << 2;
  static constexpr std::uint32_t kColumn0 = 1u << 5, kColumn1 = 1u << 6, kColumn2 = 1u << 7, kColumn3 = 1u << 8,
                                 kColumn4 = 1u << 9;
  static constexpr std::uint32_t kPointOfView = 1u << 10;
  static constexpr std::uint32_t kSnap = 1u << 11;
  static constexpr std::uint32_t kRefresh = 1u << 19;
  // The first player's flag that lets a blocked shot change sides.
  static constexpr int kFlagFlipWhenBlocked = 22;

  struct Framing {
    float fov;
    float angleOffset;
  };
  static const Framing gF2F_SettingsArray[3][5];

  explicit F2FCamera(F2FCameraInfo& info);
  ~F2FCamera() override;
  void SetF2FCameraSettings(const F2FCameraSettings& settings) {
    m_f2fCameraSettings = settings;
    m_f2fCameraSettings.m_camFlags |= kRefresh;
  }

  void Init(unsigned int viewport, int reset) override;
  void Update(float dt) override;

  void GetOffsets();
  void GetPositionsAndLocalAxes(ZwV3d& base, ZwV3d& target, ZwV3d& mid, ZwV3d& lower, ZwV3d& side, ZwV3d& up,
                                ZwV3d& forward, float& planeDistance);
  void CalcBasePos(ZwV3d& out) const;
  void CalcTargetPos(ZwV3d& out) const;
  void CalcMidPos(ZwV3d& out) const;
  void CalcLowerPos(ZwV3d& out) const;
  static void GetEntityEyePos(Framework::Entity* entity, ZwV3d& out);
  void GetEntityLowerPos(Framework::Entity* entity, ZwV3d& out) const;
  static void ComputeSideVector(const ZwV3d& a, const ZwV3d& b, float roll, ZwV3d& out);
  static float CineCameraFormula(float length, float angle, float fov, float k);
  float CineF2FCamera(float dt);
  void FlipCameraAim();
  static float GetAspectRatio();
  // Normalised screen coordinates (0.5 the centre) of a world point in the
  // view of viewport 0.
  // (the render camera's raster of width x and height y; without a render
  // camera the view of this camera with that aspect).
  void WorldSpace2ScreenSpace(ZwV3d& out, float x, float y, const ZwV3d& point) const;

  F2FCameraSettings m_f2fCameraSettings;
  ZwV3d m_basePosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_targetPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_midPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_lowerPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_localSide{0.0f, 0.0f, 0.0f};
  ZwV3d m_localUp{0.0f, 0.0f, 0.0f};
  ZwV3d m_localForward{0.0f, 0.0f, 0.0f};
  ZwV3d m_f2fEye{0.0f, 0.0f, 0.0f};
  ZwV3d m_f2fLook{0.0f, 0.0f, 0.0f};
  ZwV3d m_f2fPrevEye{0.0f, 0.0f, 0.0f};
  ZwV3d m_f2fPrevLook{0.0f, 0.0f, 0.0f};
  float m_cameraPlaneNormal = 0.0f;

 private:
  Framework::Entity* Base() const { return m_f2fCameraSettings.m_baseEntity.Get(); }
  bool m_hidBase = false;  // Init hid the base character (point of view)
  Framework::Entity* Other() const { return m_f2fCameraSettings.m_targetEntity.Get(); }
  // One pass of the shot (steps 1 to 9); the re-framing calls it again.
  float ComputeShot();
  ZwV3d SideDirection(float theta) const;
  // +1 when `right` points to the right of the image on screen, -1 when the
  // view on screen counts x the other way.
  float ScreenRightSign(const ZwV3d& at, const ZwV3d& right) const;
};

}  // namespace TULM::Modules
