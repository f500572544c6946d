/*
 * Turns a stack of camera descriptions into one output pose. A push or pop edits the stack and
 * usually activates the description on top, which puts a new live camera into a ring at weight
 * zero and starts a timed blend. Update then shifts weight from the older cameras to the active
 * one, drops those that have faded out, and lets Combine average the rest and add the modifiers.
 * While m_updating is set, pushes and pops are queued, and Update replays them once the pose is
 * done.
 */
#include "framework/core/camera_blender.h"

#include <cfloat>
#include <cmath>

#include "foundation/math/matrix.h"
#include "foundation/math/quaternion.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/math_helpers.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
namespace {

KZ::Core::Debug::Channel& Report() {
  static KZ::Core::Debug::Channel channel("CameraManager");
  return channel;
}

CameraBlender::FrameTimeFn g_frameTime = nullptr;
// The smoothed frame time of the yaw velocity, shared by every blender.
float g_smoothedFrameTime = 0.033f;

bool IsRadial(CameraInterpType t) {
  return t == CAMERA_INTERP_RADIAL || t == CAMERA_INTERP_TAPERED_RADIAL || t == CAMERA_INTERP_COS_RADIAL;
}
// For these curves the outgoing cameras keep their last pose while they fade, as Update skips
// their own Update call.
bool UpdatesActiveOnly(CameraInterpType t) { return IsRadial(t) || t == CAMERA_INTERP_RAMP_WITHOUT_UPDATE; }

ZwV3d Dir(const ZwV3d& rot) {
  ZwV3d v;
  CameraBlender::ConvertAnglesToUnitVector(v, rot.x, rot.y);
  return v;
}

// The weights are used as given; Combine passes b and a that add up to 1.
ZwV3d Mix(const ZwV3d& p, float b, const ZwV3d& q, float a) {
  return ZwV3d{b * p.x + a * q.x, b * p.y + a * q.y, b * p.z + a * q.z};
}

}  // namespace

void CameraBlender::SetSimFrameTimeSource(FrameTimeFn fn) { g_frameTime = fn; }
float CameraBlender::SimFrameSeconds() { return g_frameTime != nullptr ? g_frameTime() : 1.0f / 29.97f; }

// The blender owns its live cameras outright, but a stacked description only when m_freeOnPop is
// set. The null test covers descriptions already deleted elsewhere, whose safe pointers have
// cleared.
CameraBlender::~CameraBlender() {
  for (CameraBlend& e : m_activeCameraList) {
    delete e.camera;
    e.camera = nullptr;
  }
  for (CameraModifier& m : m_cameraModifiers) {
    delete m.camera;
    m.camera = nullptr;
  }
  for (int i = 0; i <= m_cameraInfoStackIdx; ++i) {
    CameraInfo* info = m_cameraInfoStack[i].Get();
    if (info != nullptr && info->m_freeOnPop) delete info;
  }
}

// Angles are in radians. Zero pitch and yaw give (0, 0, -1), and positive pitch tilts the vector
// towards +y. Combine uses it as the direction from the looked-at point to the camera.
void CameraBlender::ConvertAnglesToUnitVector(ZwV3d& v, float pitch, float yaw) {
  v = ZwV3d{-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

// Maps elapsed blend time to the share of weight already moved. At t = 0.5 the linear and cosine
// curves both give 0.5, while the ramp gives about 0.975 because it does most of its work early.
float CameraBlender::BlendCurve(CameraInterpType interp, float t) {
  float f;
  switch (interp) {
    case CAMERA_INTERP_NONE: f = 1.0f; break;
    case CAMERA_INTERP_LINEAR:
    case CAMERA_INTERP_RADIAL: f = t; break;
    case CAMERA_INTERP_COS:
    case CAMERA_INTERP_COS_RADIAL: f = 0.5f * (1.0f - std::cos(TULM::kPi * t)); break;
    case CAMERA_INTERP_RAMP:
    case CAMERA_INTERP_RAMP_WITHOUT_UPDATE: {
      const float r = 1.0f - std::sin(TULM::kPi * t * 0.5f);
      f = 1.0f - r * r * r;
      break;
    }
    case CAMERA_INTERP_TAPERED_RADIAL: {
      const float r = 1.0f - t;
      // The two pieces meet at t = 0.5, where both give 0.75 with slope 1.5, so the motion has no
      // jump or kink there.
      f = t <= 0.5f ? 1.5f * t : 1.0f - 2.0f * r * r * r;
      break;
    }
    default: f = t; break;
  }
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

ZwV3d CameraBlender::InterpolateRotation(const ZwV3d& a, const ZwV3d& b, float t) {
  // With equal rolls, pitch and yaw can be blended directly, which keeps the roll untouched.
  // Different rolls go through quaternions below.
  if (std::fabs(b.z - a.z) < FLT_MIN) {
    ZwV3d r;
    r.x = a.x + t * (b.x - a.x);
    r.z = a.z + t * (b.z - a.z);
    float diff = b.y - a.y;
    // A yaw gap over half a turn is taken the other way round. From 3.0 to -3.0 the difference is
    // -6.0, which becomes about 0.283, so halfway is about 3.14 and not 0.
    if (std::fabs(diff) > TULM::kPi) {
      diff += b.y > a.y ? -TULM::kTwoPi : TULM::kTwoPi;
      r.y = TULM::LimitAngle(a.y + t * diff);
    } else {
      r.y = a.y + t * diff;
    }
    return r;
  }
  float qa[4];
  float qb[4];
  float q[4];
  Quat_BuildFromEulerAnglesRPY(a.y, a.x, a.z, qa);
  Quat_BuildFromEulerAnglesRPY(b.y, b.x, b.z, qb);
  Quat_Slerp(t, qa, qb, q);
  ZwV3d r;
  Quat_ExtractEulerAngles(q, &r.y, &r.x, &r.z);
  return r;
}

bool CameraBlender::IsActiveCameraValid() const { return m_activeCameraList[m_activeCameraIdx].camera != nullptr; }

// m_delayedCameraIdx is the index of the last queued action, -1 when empty. With four queued it is
// 3, and a fifth is reported and dropped.
void CameraBlender::Queue(DelayedCameraAction action, CameraInfo* info, float blendTime, unsigned int viewport,
                          CameraInterpType interp, bool reset) {
  if (m_delayedCameraIdx + 1 >= kNumDelayedActions) {
    Report().Print("CameraBlender: %d camera actions are queued already; one is dropped\n", kNumDelayedActions);
    return;
  }
  DelayedAction& d = m_delayedCameraActions[++m_delayedCameraIdx];
  d.action = action;
  d.cameraInfo = info;
  d.blendTime = blendTime;
  d.playerID = viewport;
  d.interpType = interp;
  d.resetNextCamera = reset;
}

// Modifiers are sent to their own slots before anything else, so they never take up stack space. A
// null description, or one that is already on top, changes nothing; only the top is compared.
void CameraBlender::PushCameraInfo(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                                   bool resetNext) {
  if (info == nullptr) return;
  if (info->IsCameraModifier()) {
    PushCameraModifier(viewport, info);
    return;
  }
  if (m_updating) {
    Queue(PUSH_CAMERAINFO, info, blendTime, viewport, interp, false);
    return;
  }
  if (m_cameraInfoStackIdx + 1 >= kStackSize) {
    Report().Print("CameraBlender: the description stack holds %d entries; a push is refused\n", kStackSize);
    return;
  }
  if (m_cameraInfoStackIdx >= 0 && m_cameraInfoStack[m_cameraInfoStackIdx].Get() == info) return;
  if (m_cameraInfoStackIdx >= 0) {
    // A top that must not be interrupted swaps places with the newcomer: pushing B on [A, N] gives
    // [A, B, N]. B is not activated now; it gets its turn when N is popped.
    CameraInfo* top = m_cameraInfoStack[m_cameraInfoStackIdx].Get();
    if (top != nullptr && top->m_isNonInterruptable) {
      // Below the top, which stays on top and active.
      m_cameraInfoStack[m_cameraInfoStackIdx + 1] = top;
      m_cameraInfoStack[m_cameraInfoStackIdx] = info;
      ++m_cameraInfoStackIdx;
      return;
    }
  }
  if (m_cameraInfoStackIdx < 0) {
    m_dist = 0.0f;
    resetNext = true;
    // Nothing to blend from: the first camera takes full weight at once, so
    // that the next update does not blend it in from an empty picture.
    blendTime = 0.0f;
  }
  m_cameraInfoStack[++m_cameraInfoStackIdx] = info;
  Activate(viewport, info, blendTime, interp, resetNext ? 1 : 0);
  // For the first entry the output pose is copied straight from the new camera, so readers have a
  // usable pose before the next Update.
  if (m_cameraInfoStackIdx == 0) {
    if (Camera* c = m_activeCameraList[m_activeCameraIdx].camera) {
      m_pos = c->m_pos;
      m_rot = c->m_rot;
      m_fov = c->m_fov;
    }
  }
}

// Removes the description wherever it sits in the stack, then activates what is left on top. If
// the stack runs empty nothing is activated, and the live cameras stay as they are.
void CameraBlender::PopCameraInfo(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                                  bool resetNext) {
  if (info == nullptr) return;
  if (info->IsCameraModifier()) {
    PopCameraModifier(viewport, info);
    return;
  }
  if (m_updating) {
    Queue(POP_CAMERAINFO, info, blendTime, viewport, interp, resetNext);
    return;
  }
  int at = -1;
  // Searched from the top down, so of repeated entries the uppermost is removed.
  for (int i = m_cameraInfoStackIdx; i >= 0; --i) {
    if (m_cameraInfoStack[i].Get() == info) {
      at = i;
      break;
    }
  }
  if (at < 0) return;
  // The index was found beforehand because info may not be used after this; from here on the stack
  // is edited by position alone.
  if (info->m_freeOnPop) delete info;
  for (int i = at; i < m_cameraInfoStackIdx; ++i) m_cameraInfoStack[i] = m_cameraInfoStack[i + 1].Get();
  m_cameraInfoStack[m_cameraInfoStackIdx] = nullptr;
  --m_cameraInfoStackIdx;
  while (m_cameraInfoStackIdx >= 0 && m_cameraInfoStack[m_cameraInfoStackIdx].Get() == nullptr) --m_cameraInfoStackIdx;
  if (m_cameraInfoStackIdx >= 0) {
    // Entries on top whose description has been deleted were dropped just above, so the one
    // activated here is still alive.
    Activate(viewport, m_cameraInfoStack[m_cameraInfoStackIdx].Get(), blendTime, interp, resetNext ? 1 : 0);
  }
}

// Starts a blend towards a new live camera made from info. The flag is handed to the camera's
// Init, 1 asking for a reset. The previous cameras stay in the ring and fade from whatever weight
// they have, so a blend can be interrupted by another.
void CameraBlender::Activate(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                             int flag) {
  if (info == nullptr) return;
  m_viewport = viewport;
  // A description that makes no live camera (the game cameras' until their
  // motion comes) leaves the view with the live cameras there are; only the
  // blend asked for is recorded (as for every activation).
  m_requestedBlendTime = blendTime;
  m_requestedInterpType = interp;
  Camera* made = info->Create();
  if (made == nullptr) return;
  // Init may itself push or pop. Marking the blender as updating sends such calls to the queue, so
  // they can't change the ring halfway through; the old value is restored at the end because this
  // may be nested.
  const bool wasUpdating = m_updating;
  m_updating = true;
  int next = -1;
  // Takes the nearest slot after the active one that is empty or has practically no weight. The
  // active slot itself is not tried, since its camera must still fade out.
  for (int k = 1; k <= kNumActiveCameras - 1; ++k) {
    const int i = (m_activeCameraIdx + k) % kNumActiveCameras;
    if (m_activeCameraList[i].camera == nullptr || m_activeCameraList[i].weight < kMinWeight) {
      next = i;
      break;
    }
  }
  // With every other slot still visible, the one after the active camera is reused and its camera
  // is cut off mid-fade.
  if (next < 0) next = (m_activeCameraIdx + 1) % kNumActiveCameras;
  m_activeCameraIdx = next;
  CameraBlend& active = m_activeCameraList[next];
  delete active.camera;
  active.camera = made;
  active.weight = 0.0f;
  if (active.camera != nullptr) {
    active.camera->m_cameraInfo = info;
    active.camera->Init(viewport, flag);
  }
  // weightToBlend is the total each camera will gain or lose over the blend. If a blend stops with
  // weights 0.25 and 0.75, the newcomer has 1 to gain and those two have 0.25 and 0.75 to lose, so
  // the sum stays 1. A zero blend time applies the final weights at once.
  for (int i = 0; i < kNumActiveCameras; ++i) {
    CameraBlend& e = m_activeCameraList[i];
    if (i == next) {
      e.weightToBlend = 1.0f - e.weight;
      if (blendTime == 0.0f) e.weight = 1.0f;
    } else {
      if (blendTime == 0.0f) e.weight = 0.0f;
      e.weightToBlend = e.weight;
    }
  }
  // The start time is in milliseconds while the blend time is in seconds; Update converts when it
  // compares them.
  m_blendStartTime = EventScheduler::GetSimTimeMSec();
  m_blendValue = 0.0f;
  m_blendTimeTotal = blendTime;
  m_blendInterpType = interp;
  m_updating = wasUpdating;
}

// Takes the first slot without a live camera. If all three are in use, the push has no effect.
void CameraBlender::PushCameraModifier(unsigned int viewport, CameraInfo* info) {
  if (info == nullptr) return;
  if (m_updating) {
    Queue(PUSH_CAMERAMODIFIER, info, 0.0f, viewport, CAMERA_INTERP_NONE, false);
    return;
  }
  for (CameraModifier& m : m_cameraModifiers) {
    if (m.camera != nullptr) continue;
    m.cameraInfo = info;
    m.camera = info->Create();
    if (m.camera != nullptr) m.camera->m_cameraInfo = info;
    return;
  }
}

// Matches on the description, not the camera. The slot is cleared before the description may be
// deleted, and the loop returns right after, so info is not touched again.
void CameraBlender::PopCameraModifier(unsigned int viewport, CameraInfo* info) {
  if (info == nullptr) return;
  if (m_updating) {
    Queue(POP_CAMERAMODIFIER, info, 0.0f, viewport, CAMERA_INTERP_NONE, false);
    return;
  }
  for (CameraModifier& m : m_cameraModifiers) {
    if (m.cameraInfo.Get() != info) continue;
    delete m.camera;
    m.camera = nullptr;
    m.cameraInfo = nullptr;
    if (info->m_freeOnPop) delete info;
    return;
  }
}

// Advances the blend by one frame. Weights must move before the cameras update and both must be
// done before Combine, which reads the poses and weights they leave.
void CameraBlender::Update() {
  m_updating = true;
  const float frame = SimFrameSeconds();
  float delta;
  const float elapsed = static_cast<float>(EventScheduler::GetSimTimeMSec() - m_blendStartTime) * 0.001f;
  const float t = m_blendTimeTotal <= 0.0f ? 1.0f : elapsed / m_blendTimeTotal;
  if (t < 1.0f) {
    // Only the growth of the curve since the last frame is applied, so the steps add up to the
    // curve itself. With a linear 2 second blend, 0.5 s gives f = 0.25 and delta 0.25; at 1.0 s f
    // is 0.5 and delta is again 0.25, leaving both cameras at 0.5.
    const float f = BlendCurve(m_blendInterpType, t);
    delta = f - m_blendValue;
    m_blendValue = f;
  } else {
    // Once time is up a full step is applied, and the clamps below bring the active camera to 1
    // and the others to 0.
    delta = 1.0f;
  }
  const bool activeOnly = UpdatesActiveOnly(m_blendInterpType);
  for (int i = 0; i < kNumActiveCameras; ++i) {
    CameraBlend& e = m_activeCameraList[i];
    if (e.camera == nullptr) continue;
    if (i == m_activeCameraIdx) {
      e.weight += e.weightToBlend * delta;
      if (e.weight > 1.0f) e.weight = 1.0f;
    } else {
      e.weight -= e.weightToBlend * delta;
      if (e.weight < 0.0f) e.weight = 0.0f;
    }
    if (e.weight > kMinWeight) {
      if (!activeOnly || i == m_activeCameraIdx) e.camera->Update(frame);
    } else if (i != m_activeCameraIdx) {
      delete e.camera;
      e.camera = nullptr;
      e.weight = 0.0f;
    }
  }
  for (CameraModifier& m : m_cameraModifiers) {
    if (m.camera != nullptr) m.camera->Update(frame);
  }
  Combine(frame);
  m_updating = false;

  // m_updating is already clear, so the replayed calls act directly, in the order they were
  // queued.
  const int queued = m_delayedCameraIdx;
  m_delayedCameraIdx = -1;
  for (int i = 0; i <= queued; ++i) {
    DelayedAction& d = m_delayedCameraActions[i];
    CameraInfo* info = d.cameraInfo.Get();
    const DelayedCameraAction action = d.action;
    d.action = INVALID;
    d.cameraInfo = nullptr;
    if (info == nullptr) continue;  // deleted meanwhile
    switch (action) {
      case PUSH_CAMERAINFO: PushCameraInfo(d.playerID, info, d.blendTime, d.interpType, false); break;
      case POP_CAMERAINFO: PopCameraInfo(d.playerID, info, d.blendTime, d.interpType, d.resetNextCamera); break;
      case PUSH_CAMERAMODIFIER: PushCameraModifier(d.playerID, info); break;
      case POP_CAMERAMODIFIER: PopCameraModifier(d.playerID, info); break;
      default: break;
    }
  }
}

// Folds the cameras into a running weighted average, starting with the active one, then applies
// collision and modifiers. Cameras at or below kMinWeight are left out, which also keeps the
// divisor above zero. If none qualifies, the blended pose is all zeros.
void CameraBlender::Combine(float frameSeconds) {
  float W = 0.0f;
  ZwV3d P{0, 0, 0};
  ZwV3d R{0, 0, 0};
  float D = 0.0f;
  float F = 0.0f;
  const bool radial = IsRadial(m_blendInterpType);
  for (int k = 0; k < kNumActiveCameras; ++k) {
    const CameraBlend& e = m_activeCameraList[(m_activeCameraIdx + k) % kNumActiveCameras];
    if (e.camera == nullptr || e.weight <= kMinWeight) continue;
    const Camera& c = *e.camera;
    const float w = e.weight;
    // For the first camera a is 1 and b is 0, so the zero starting values drop out. With weights
    // 0.25 and 0.75 and m_fov 60 and 80, the second step has a = 0.75 and gives 0.25 * 60 + 0.75 *
    // 80 = 75.
    const float a = w / (W + w);
    const float b = W / (W + w);
    W += w;
    F = b * F + a * c.m_fov;
    D = b * D + a * c.m_dist;
    // Radial blends average the looked-at points and rebuild the position from the blended angle
    // and distance. The camera therefore swings around its target, where averaging positions would
    // cut straight across and come too close. lookBlend needs the old R, so it is computed before
    // R changes.
    if (radial) {
      const ZwV3d dirR = Dir(R);
      const ZwV3d lookBlend{P.x - D * dirR.x, P.y - D * dirR.y, P.z - D * dirR.z};
      const ZwV3d dirC = Dir(c.m_rot);
      const ZwV3d lookC{c.m_pos.x - c.m_dist * dirC.x, c.m_pos.y - c.m_dist * dirC.y, c.m_pos.z - c.m_dist * dirC.z};
      const ZwV3d look = Mix(lookBlend, b, lookC, a);
      R = InterpolateRotation(R, c.m_rot, a);
      const ZwV3d dirNew = Dir(R);
      P = ZwV3d{look.x + D * dirNew.x, look.y + D * dirNew.y, look.z + D * dirNew.z};
    } else {
      P = Mix(P, b, c.m_pos, a);
      R = InterpolateRotation(R, c.m_rot, a);
    }
  }
  const float previousYaw = m_rot.y;
  m_pos = P;
  m_dist = D;
  m_rot = R;
  m_fov = F;
  CameraBlend& active = m_activeCameraList[m_activeCameraIdx];
  // Only called mid-blend: the averaged position is one that no single camera chose, so the active
  // camera gets the chance to adjust it.
  if (active.camera != nullptr && active.weight < 1.0f) {
    active.camera->HandleCollision(m_pos, m_dist, m_rot, m_fov, m_blendInterpType, active.weight);
  }
  // Smoothing the divisor keeps one uneven frame from making the velocity jump: from 0.033, a 0.1
  // s frame raises it only to about 0.043. The yaw difference goes through LimitAngle so that
  // crossing the wrap point does not look like a full turn.
  g_smoothedFrameTime = 0.85f * g_smoothedFrameTime + 0.15f * frameSeconds;
  m_yawVel = g_smoothedFrameTime > 0.0f ? TULM::LimitAngle(m_rot.y - previousYaw) / g_smoothedFrameTime : 0.0f;

  // Modifiers are offsets added at full strength, outside the weights. Rotations are composed as
  // matrices because Euler angles can't simply be added; a zero rotation skips that work.
  for (const CameraModifier& m : m_cameraModifiers) {
    if (m.camera == nullptr) continue;
    const Camera& c = *m.camera;
    m_fov += c.m_fov;
    m_pos = ZwV3d{m_pos.x + c.m_pos.x, m_pos.y + c.m_pos.y, m_pos.z + c.m_pos.z};
    if (c.m_rot.x == 0.0f && c.m_rot.y == 0.0f && c.m_rot.z == 0.0f) continue;
    float mod[4][4];
    float out[4][4];
    float product[4][4];
    mat44flt_EulerAngles34(c.m_rot.y, c.m_rot.x, c.m_rot.z, mod);
    mat44flt_EulerAngles34(m_rot.y, m_rot.x, m_rot.z, out);
    mat44flt_MultiplySafe34(mod, out, product);
    mat44flt_ExtractEulerAngles33(product, &m_rot.y, &m_rot.x, &m_rot.z);
  }
}

void CameraBlender::ResetCameraBlender(unsigned int viewport) {
  for (CameraBlend& e : m_activeCameraList) {
    if (e.camera != nullptr) e.camera->Init(viewport, 1);
  }
  Update();
}

}  // namespace TULM::Framework
