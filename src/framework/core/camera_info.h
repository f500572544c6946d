#pragma once
// Camera descriptions and live cameras. Game code pushes a description (a
// placed or code-made CameraInfo) onto a viewport's stack; the description
// makes the live Camera that the viewport's blender mixes into the view.
// Rotations are Euler angles in radians: x pitch, y yaw, z roll.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"

namespace TULM::Framework {

enum CameraInterpType : std::int32_t {
  CAMERA_INTERP_NONE = 0,
  CAMERA_INTERP_LINEAR = 1,
  CAMERA_INTERP_COS = 2,
  CAMERA_INTERP_RAMP = 3,
  CAMERA_INTERP_RADIAL = 4,
  CAMERA_INTERP_TAPERED_RADIAL = 5,
  CAMERA_INTERP_COS_RADIAL = 6,
  CAMERA_INTERP_RAMP_WITHOUT_UPDATE = 7,
};

class Camera;

class CameraInfo : public Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = 0x66F692B3;  // "CameraInfo"

  // A description made by code (no packet).
  CameraInfo();
  explicit CameraInfo(const PXD::CAttributePacket& packet);

  // The class factory function (a placed description).
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  virtual bool IsCameraModifier() const { return false; }
  // Makes the live camera; null in the base.
  virtual Camera* Create() { return nullptr; }

  int m_freeOnPop = 0;  // the blender deletes the description when it is popped
  int m_isNonInterruptable = 0;
};

class Camera : public SafeObj {
 public:
  Camera() = default;
  ~Camera() override = default;
  virtual void Init(unsigned int viewport, int flag);
  virtual void Update(float seconds);
  // Lets the active camera correct the blended pose while its weight is below 1.
  virtual void HandleCollision(ZwV3d& pos, float& dist, ZwV3d& rot, float& fov, CameraInterpType interp,
                               float weight);
  void SetFOV(float fov) { m_fov = fov; }

  // Distance and Euler angles of a camera at `from` looking at `to` with
  // world up (0, 1, 0); each output may be null.
  static void ConvertLookPointToYawPitchRoll(const ZwV3d& from, const ZwV3d& to, float* dist, float* yaw,
                                             float* pitch, float* roll);

  ZwV3d m_pos{0.0f, 0.0f, 0.0f};
  float m_dist = 0.0f;
  ZwV3d m_rot{0.0f, 0.0f, 0.0f};
  float m_fov = 0.0f;
  SafePtr<CameraInfo> m_cameraInfo;
};

}  // namespace TULM::Framework
