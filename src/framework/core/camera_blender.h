#pragma once
// One viewport's camera blender: a stack of up to 8 camera descriptions, a
// ring of 12 live cameras cross-faded by weight along a blend curve, up to 3
// modifier cameras added on top, and up to 4 pushes or pops queued while the
// blender itself is updating.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"

namespace TULM::Framework {

enum DelayedCameraAction : std::int32_t {
  INVALID = 0,
  PUSH_CAMERAINFO = 1,
  POP_CAMERAINFO = 2,
  PUSH_CAMERAMODIFIER = 3,
  POP_CAMERAMODIFIER = 4,
};

class CameraBlender {
 public:
  static constexpr int kStackSize = 8;
  static constexpr int kNumActiveCameras = 12;
  static constexpr int kNumModifiers = 3;
  static constexpr int kNumDelayedActions = 4;
  static constexpr float kMinWeight = 0.001f;

  struct CameraBlend {
    Camera* camera = nullptr;
    float weight = 0.0f;
    float weightToBlend = 0.0f;
  };
  struct CameraModifier {
    SafePtr<CameraInfo> cameraInfo;
    Camera* camera = nullptr;
  };
  struct DelayedAction {
    DelayedCameraAction action = INVALID;
    SafePtr<CameraInfo> cameraInfo;
    float blendTime = 0.0f;
    unsigned int playerID = 0;
    CameraInterpType interpType = CAMERA_INTERP_NONE;
    bool resetNextCamera = false;
  };

  CameraBlender() = default;
  // Deletes the live cameras and the descriptions still stacked that are
  // marked to be freed on pop.
  ~CameraBlender();
  CameraBlender(const CameraBlender&) = delete;
  CameraBlender& operator=(const CameraBlender&) = delete;

  void PushCameraInfo(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                      bool resetNext);
  void PopCameraInfo(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                     bool resetNext);
  void PushCameraModifier(unsigned int viewport, CameraInfo* info);
  void PopCameraModifier(unsigned int viewport, CameraInfo* info);
  void Update();
  bool IsActiveCameraValid() const;
  // Asks every live camera to reset through Init(viewport, 1), then updates.
  void ResetCameraBlender(unsigned int viewport);

  static void ConvertAnglesToUnitVector(ZwV3d& v, float pitch, float yaw);
  // Euler angles from a towards b by t (yaw the short way; quaternions when the rolls differ).
  static ZwV3d InterpolateRotation(const ZwV3d& a, const ZwV3d& b, float t);
  // The blend curve's value at t in [0, 1], clamped to [0, 1].
  static float BlendCurve(CameraInterpType interp, float t);
  // Simulation frame seconds (the framework's clock lives above this layer;
  // the program installs it). Null: one frame at 29.97 Hz.
  using FrameTimeFn = float (*)();
  static void SetSimFrameTimeSource(FrameTimeFn fn);

  // Output pose.
  ZwV3d m_pos{0.0f, 0.0f, 0.0f};
  float m_dist = 0.0f;
  ZwV3d m_rot{0.0f, 0.0f, 0.0f};
  float m_fov = 0.0f;
  float m_yawVel = 0.0f;

  SafePtr<CameraInfo> m_cameraInfoStack[kStackSize];
  int m_cameraInfoStackIdx = -1;
  CameraBlend m_activeCameraList[kNumActiveCameras];
  int m_activeCameraIdx = 0;
  std::uint32_t m_blendStartTime = 0;
  float m_blendValue = 0.0f;
  float m_blendTimeTotal = 0.0f;
  CameraInterpType m_blendInterpType = CAMERA_INTERP_NONE;
  // The blend of the last activation asked for, also of a description that
  // makes no live camera.
  float m_requestedBlendTime = 0.0f;
  CameraInterpType m_requestedInterpType = CAMERA_INTERP_NONE;
  CameraModifier m_cameraModifiers[kNumModifiers];
  DelayedAction m_delayedCameraActions[kNumDelayedActions];
  int m_delayedCameraIdx = -1;
  bool m_updating = false;

 private:
  void Activate(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp, int flag);
  void Queue(DelayedCameraAction action, CameraInfo* info, float blendTime, unsigned int viewport,
             CameraInterpType interp, bool reset);
  void Combine(float frameSeconds);
  static float SimFrameSeconds();

  unsigned int m_viewport = 0;
};

}  // namespace TULM::Framework
