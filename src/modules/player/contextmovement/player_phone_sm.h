#pragma once
// Answering a ringing public phone: the player puts a drawn weapon away,
// walks up to the phone, lifts the receiver, listens to the message waiting
// for him (or, with none, picks a safehouse on the teleport screen when that
// is allowed), hangs up and draws the weapon again. A safehouse chosen is
// reached by teleport once the machine ends.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/safe_ptr.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

class CSAPhone;
class PhoneMessage;

class PlayerPhoneSM : public PlayerSM, public SafeObj {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xF4895C47;
  static constexpr const char* kTableName = "playerPhoneStateTable";
  static constexpr std::uint32_t kClipWalkUp = 0xDA0146C4;
  static constexpr std::uint32_t kClipAnswer = 0xC56F9D7C;
  static constexpr std::uint32_t kClipHangUp = 0x070DFEF5;
  // How far in front of the phone the player stands.
  static constexpr float kStandOff = 0.65f;
  static constexpr int kPlayerFlagPhoneCall = 50;
  // The upper-body behaviours switched off during the call.
  static constexpr std::uint32_t kUpperBodyBehaviors = 0x1F;
  // The teleport of the ride to a safehouse: clean, the item concealed.
  static constexpr std::uint32_t kSafehouseTeleportOptions = 0x104;
  static constexpr const char* kReceiverBone = "JO_weapon_R";

  PlayerPhoneSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerPhoneSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  static void BuildStateMachine();

  // The receiver animation event: lifts the receiver, or hangs it back.
  void UsePhone();
  void AttachPhoneReceiver();
  void DetachPhoneReceiver();
  static void StaticVoiceoverStatusCallback(std::uint32_t hStream, std::int32_t status, void* userData);
  void VoiceoverStatusCallback(std::uint32_t hStream, std::int32_t status);

  bool m_bAutoHidWeapon = false;
  bool m_bReceiverAttached = false;
  bool m_bPhoneMessageFinished = false;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  ZwMatrix m_receiverRotMat;
  SafePtr<CSAPhone> m_pCSAPhone;
  SafePtr<PhoneMessage> m_pPhoneMessage;
  std::uint32_t m_hAudioStream = 0;

 private:
  void AnswerPhone();
  void HangUp();
  void LeaveHangUp();
  void RideToSafehouse();
};
StateMachineSys::StateMachine* S_PlayerPhoneSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
