#include "modules/traffic/traffic_manager.h"

#include <cmath>

#include "framework/core/camera_manager.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kPlayerFlagRearView = 0x4000000;
constexpr float kWiden = 0.17453292f;
constexpr float kYawVelocityThreshold = 2.5f;
constexpr float kYawVelocityMax = 20.0f;
constexpr float kExtraPerYawVelocity = 0.02617994f;

// The heading and the half-angle cosine, recomputed only when their inputs
// change.
float s_cachedYaw = 0.0f;
float s_cachedSin = 0.0f;
float s_cachedCos = 1.0f;
float s_cachedFov = -1.0f;
float s_cachedCosHalfFovSq = 0.0f;

}  // namespace

float GetDistanceFromCameraSquared(const ZwV3d& pos) {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras == nullptr || !cameras->IsActiveCameraValid(0)) return -1.0f;
  const ZwV3d cam = cameras->GetActiveCamPos(0);
  const float dx = pos.x - cam.x, dy = pos.y - cam.y, dz = pos.z - cam.z;
  return dx * dx + dy * dy + dz * dz;
}

float GetDistanceFromCamera(const ZwV3d& pos) {
  const float squared = GetDistanceFromCameraSquared(pos);
  return squared < 0.0f ? -1.0f : std::sqrt(squared);
}

bool OffCamera(const ZwV3d& pos, bool useYawVelocity, bool widen) {
  if (const Player* player = GetFirstPlayer(); player != nullptr && (player->m_PlayerFlags[0] & kPlayerFlagRearView) != 0)
    return false;
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras == nullptr) return false;
  float yaw = cameras->GetActiveCamRot(0).y;
  float extra = widen ? kWiden : 0.0f;
  if (useYawVelocity) {
    const float v = cameras->GetActiveCamYawVelocity(0);
    if (std::fabs(v) > kYawVelocityThreshold) {
      const float a = std::fmin(std::fabs(v), kYawVelocityMax);
      extra += kExtraPerYawVelocity * a;
      yaw += extra * (v < 0.0f ? -0.5f : 0.5f);
    }
  }
  if (yaw != s_cachedYaw) {
    s_cachedYaw = yaw;
    s_cachedSin = std::sin(yaw);
    s_cachedCos = std::cos(yaw);
  }
  const ZwV3d cam = cameras->GetActiveCamPos(0);
  const float dx = pos.x - cam.x, dz = pos.z - cam.z;
  const float dot = dx * s_cachedSin + dz * s_cachedCos;
  if (dot <= 0.0f) return true;
  const float ratio = dot * dot / (dx * dx + dz * dz);
  const float fov = cameras->GetActiveCamApproxFovAsIfWidescreen(0) + extra;
  if (fov != s_cachedFov) {
    s_cachedFov = fov;
    const float c = std::cos(fov * 0.5f);
    s_cachedCosHalfFovSq = c * c;
  }
  return ratio < s_cachedCosHalfFovSq;
}

}  // namespace TULM::Modules
