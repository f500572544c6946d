#pragma once
// The player's camera machine: one state that, every frame, chooses the
// camera kind showing the player (chase when exploring, targeting while a
// target is locked or he is engaged, free aim while free aiming) and keeps
// the player's viewport stack in step, pushing an info when its kind becomes
// current and popping it when it stops being current.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/camera/game_cameras.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

class PlayerCameraSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x12F25C12;
  // Camera behaviours, one bit each (4 is the melee info's, never chosen).
  static constexpr std::uint32_t kBehaviorChase = 1;
  static constexpr std::uint32_t kBehaviorTargeting = 2;
  static constexpr std::uint32_t kBehaviorMelee = 4;
  static constexpr std::uint32_t kBehaviorFreeAim = 8;
  enum : std::uint32_t { kMsgProcessPlayerCamera = 39 };

  PlayerCameraSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerCameraSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;

  void InitializeChaseCamera();
  void ProcessPlayerCamera();
  void ProcessTargetingCamera();
  void ProcessFreeAimCamera();

  PlayerCameraInfo* m_pPlayerCameraInfo = nullptr;
  SafePtr<ChaseCameraInfo> m_pChaseCameraInfo;
  SafePtr<TargetingCameraInfo> m_pTargetingCameraInfo;
  SafePtr<TargetingCameraInfo> m_pMeleeCameraInfo;
  SafePtr<RailShootingCameraInfo> m_pFreeAimCameraInfo;

 private:
  // Pops `info` from the player's viewport; deletes it when the camera
  // manager did not (it is not freed on pop).
  void PopAndDelete(Framework::CameraInfo* info, float blendTime, Framework::CameraInterpType interp,
                    bool resetNext);
  void Push(Framework::CameraInfo* info, float blendTime, Framework::CameraInterpType interp);
  // The report's name of one of the machine's infos.
  const char* KindOf(const Framework::CameraInfo* info) const;
};
StateMachineSys::StateMachine* S_PlayerCameraSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
