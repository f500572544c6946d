// Fuzz target for the camera description and camera script sections: the
// input is taken as an attribute packet; one the packet reader accepts is
// read by each of the six description kinds and by PushCamera and PopCamera.
// Each description's clamped values must hold their ranges, and the camera
// it makes is started, run for a few frames and deleted; each script object
// is sent its message without data and with a payload naming nothing. When
// all are destroyed their links must be undone.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "modules/camera/game_cameras.h"
#include "modules/camera/push_pop_camera.h"
#include "packet_fuzz_support.h"
#include "message_pool_fuzz_support.h"

namespace {

using namespace TULM::Modules;

template <typename Info>
void RunDescription(const PXD::CAttributePacket& packet, void (*check)(const Info&)) {
  Info info(packet);
  info.HandleAttributes(packet);
  check(info);
  TULM::Framework::Camera* camera = info.Create();
  if (camera == nullptr) return;
  camera->Init(0, 0);
  for (int frame = 0; frame < 4; ++frame) camera->Update(1.0f / 30.0f);
  delete camera;
}

bool InUnit(float v) { return !(v < 0.0f || v > 1.0f); }

void CheckBlock(const CollisionCameraSettings& s) {
  qmfuzz::Check(InUnit(s.m_controllerSlope) && InUnit(s.m_controllerDeadZone));
  qmfuzz::Check(!(s.m_controllerExponent < 1.0f));
  qmfuzz::Check(!(s.m_controllerXRate < 0.0f) && !(s.m_controllerYRate < 0.0f));
}

void CheckChase(const ChaseCameraInfo& info) {
  const ChaseCameraSettings& s = info.m_chaseCameraSettings;
  CheckBlock(s);
  qmfuzz::Check(!(s.m_StartUpExtraPitch < 0.0f) && !(s.m_StartUpExtraYaw < 0.0f));
  qmfuzz::Check(!(s.m_StartUpExtraDist < 0.0f) && !(s.m_StartUpExtraDistRate < 0.0f));
  qmfuzz::Check((s.m_allowPlayerControl | s.m_GlobalBoolChaseCamAutoResetEnabled) <= 1);
}

void CheckTargeting(const TargetingCameraInfo& info) {
  qmfuzz::Check(info.m_targetingCameraSettings.m_ResetAngularVelocity >=
                TargetingCameraSettings::kMinResetAngularVelocity);
}

void CheckWallCover(const WallCoverCameraInfo& info) { qmfuzz::Check(!(info.m_settings.m_PeekYawLimit < 0.0f)); }

void CheckRail(const RailShootingCameraInfo& info) { CheckBlock(info.m_railShootingCameraSettings); }

void CheckF2F(const F2FCameraInfo&) {}

void CheckShake(const ShakeCameraInfo& info) { qmfuzz::Check(info.IsCameraModifier()); }

template <typename Script>
void RunScript(const PXD::CAttributePacket& packet) {
  Script script(packet);
  script.HandleAttributes(packet);
  if (!script.m_targetName.IsValid()) return;
  TULM::Framework::BasePtrMsgData nobody(nullptr);
  PXD::CEventHandler::SendMsgToEventHandler(script.m_targetName, &script, nullptr);
  PXD::CEventHandler::SendMsgToEventHandler(script.m_targetName, &script, &nobody);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool opened = [] {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    return true;
  }();
  (void)opened;
  qmfuzz::WithBoundPacket(data, size, [](const PXD::CAttributePacket& packet) {
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    RunDescription<ChaseCameraInfo>(packet, CheckChase);
    RunDescription<TargetingCameraInfo>(packet, CheckTargeting);
    RunDescription<WallCoverCameraInfo>(packet, CheckWallCover);
    RunDescription<RailShootingCameraInfo>(packet, CheckRail);
    RunDescription<F2FCameraInfo>(packet, CheckF2F);
    RunDescription<ShakeCameraInfo>(packet, CheckShake);
    RunScript<PushCamera>(packet);
    RunScript<PopCamera>(packet);
    qmfuzz::Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
    // Chase commands 48 and 49 set process-wide switches.
    CollisionCamera::m_RestorePitchAngle = true;
    CollisionCamera::m_RestoreYawAngle = false;
  });
  return 0;
}
