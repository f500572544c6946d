#pragma once
// A character falling from a height: it plays the fall, keeps out of other
// characters, watches its vertical velocity for the landing and on landing
// takes fall damage by height (killed above its terminal height), raises
// pressure on NPCs and tells the pressure system what the player was seen
// doing. Whatever it set is undone however the machine ends.
#include <cstdint>

#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class Sentient;

class FallSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xD495FEC9;
  static constexpr const char* kTableName = "fallingStateTable";

  // m_flags.
  static constexpr std::uint32_t kFlagLanded = 0x1;
  static constexpr std::uint32_t kFlagMadeImpervious = 0x2;
  static constexpr std::uint32_t kFlagSetFallingMark = 0x4;

  static constexpr std::uint32_t kAnimFall = 0x37A4D62B;
  static constexpr std::uint32_t kAnimLand = 0xEE47C440;
  static constexpr float kFallTimeout = 10.0f;
  static constexpr float kBeatenInViewThreshold = 0.5f;

  enum : std::uint32_t {
    kMsgStartFall = 11,
    kMsgUpdateFalling = 12,
    kMsgFallPressure = 13,
    kMsgLand = 14,
    kMsgLedgeDetectOn = 15,
    kMsgLedgeDetectOff = 16,
  };
  enum : std::uint32_t { kTestLanded = 9 };

  FallSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~FallSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static StateMachineSys::StateMachine* S_FallSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params);
  static bool BuildStateMachine();

  void GetOwnerVelocity(ZwV3d& out) const;
  // Nothing below the character within its terminal fall height.
  bool PredictFatalFall() const;
  void UpdateFalling();
  void ApplyFallDamage();

  Sentient* m_pSentient = nullptr;
  std::uint32_t m_FallTime = 0;
  float m_InitialHeight = 0.0f;
  std::uint32_t m_flags = 0;

 private:
  void StartFall();
  void Land();
  void EndImperviousness();
};

}  // namespace TULM::Modules
