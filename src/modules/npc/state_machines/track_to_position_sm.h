#pragma once
// A small child other machines start and set up in their InitializeChild:
// it walks its owner to a position by its velocity (through the character
// proxy for a sentient) and turns it to a facing a little each update, over
// a given time.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class Sentient;

class TrackToPositionAndDirectionSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x27A0F69C;
  static constexpr const char* kTableName = "trackToPositionAndDirectionStateTable";
  static constexpr const char* kClassName = "TrackToPositionAndDirectionSM";
  // m_flags bits.
  static constexpr unsigned int kLeaveMovement = 0x1;
  static constexpr unsigned int kApplyGameMovement = 0x2;
  static constexpr unsigned int kZeroVelocity = 0x4;
  static constexpr unsigned int kWaitForAnim = 0x8;
  static constexpr unsigned int kForceSense = 0x10;
  static constexpr unsigned int kPositiveSense = 0x20;
  // m_TrackToPosAndDirFlags bits.
  static constexpr std::uint32_t kUseProxyVelocity = 0x1;
  enum : std::uint32_t { kMsgTrack = 11 };
  enum : std::uint32_t { kTestArrived = 9 };

  static inline float defaultTrackTime = 0.16f;

  // Registers the table and the factory once; false without a state-machine
  // manager or memory.
  static bool BuildStateMachine();
  static StateMachine* S_TrackToPositionAndDirectionSM_FactoryFn(std::uint32_t tableId,
                                                                 StateMachineSys::StateMachineParams* params);

  TrackToPositionAndDirectionSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params = nullptr);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  void SetupTrackToPositionAndDirection(const ZwV3d& pos, const ZwV3d& dir, unsigned int flags, float trackTime,
                                        bool turnImmediately, bool useProxy);
  // A position above the owner is mirrored about its height first.
  void SetupTrackToHeightCorrectedPositionAndDirection(const ZwV3d& pos, const ZwV3d& dir, unsigned int flags,
                                                       float trackTime, bool turnImmediately);
  // Shortens the turn towards zero by angle (radians).
  void ForceUndershoot(float angle);

  // Degrees, atan2(x, z) of the owner's forward axis (0 without an owner).
  float GetOwnerHeading() const;
  void GetOwnerVelocity(ZwV3d& out) const;
  void SetOwnerVelocity(const ZwV3d& v);
  void TrackToPosition(float dt);
  void TrackToRotation(float dt);

  bool m_inited = false;
  Sentient* m_pSentient = nullptr;
  unsigned int m_flags = 0;
  float m_trackTimeLeft = 0.0f;
  float m_trackSpeed = 0.0f;
  ZwV3d m_trackPos{0.0f, 0.0f, 0.0f};
  bool m_trackDone = false;
  float m_rotTrackSpeed = 0.0f;
  float m_rotTrackTotal = 0.0f;
  float m_rotTrackTravelled = 0.0f;
  bool m_rotTrackDone = false;
  std::uint32_t m_TrackToPosAndDirFlags = 0;
};

}  // namespace TULM::Modules
