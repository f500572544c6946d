#pragma once
// The NPC's side of a face-to-face conversation with the player. The
// player's machine leads and hands each dialog step here: this machine
// speaks the NPC's lines with the voice-over arbiter's permission, shows
// their subtitles, plays the body animations, reacts to pain while talking
// and, on leaving, hands a line that plays on to the NPC's dialog manager
// and applies the pressure of a first conversation.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

struct VoiceOver;
class NPC;
class Sentient;
class PlayerF2FSM;
class VoiceoverPlaybackInstance;

class NPCF2FStateMachine : public Framework::AnimateStateMachine, public SafeObj {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x187B7E2B;
  static constexpr const char* kTableName = "NPCF2FStateTable";
  // The player's face-to-face machine, found in the partner's tree.
  static constexpr std::uint32_t kPlayerF2FMachineID = 0xB47BB605;

  // Interrupts reaching the machine.
  static constexpr std::uint32_t kInterruptPain = 0x1;
  static constexpr std::uint32_t kInterruptStart = 0x8;
  static constexpr std::uint32_t kInterruptEnd = 0x10;

  // Voice-over statuses as kept here; 6 while waiting for permission or priming.
  enum : std::uint32_t {
    kStatusNone = 0,
    kStatusPrimed = 1,
    kStatusPlaying = 2,
    kStatusFinished = 3,
    kStatusStopped = 4,
    kStatusWaiting = 6,
  };

  enum : std::uint32_t {
    kTestTerminate = 9,
    kTestSpeaking = 10,
    kTestStepOver = 11,
    kTestPartnerLeft = 12,
    kTestNotPaired = 14,
    kTestInGrab = 15,
    kTestBurnt = 16,
    kTestLineOverrun = 17,
  };
  enum : std::uint32_t {
    kMsgOpen = 11,
    kMsgNothing12 = 12,
    kMsgListen = 13,
    kMsgNothing14 = 14,
    kMsgSpeak = 15,
    kMsgEnding = 16,
    kMsgNothing17 = 17,
    kMsgClose = 18,
    kMsgDropItem = 19,
    kMsgPainStimulus = 20,
    kMsgFlagBurnt = 21,
    kMsgAfterPain = 22,
  };

  static constexpr std::uint32_t kAnimAfterPainStanding = 0xCD15B392;
  static constexpr std::uint32_t kAnimAfterPainKneeling = 0x7FA41DAA;
  static constexpr std::uint32_t kAnimPartnerLong = 0xA25A5820;
  static constexpr std::uint32_t kAnimNPCLong = 0x0A56DE26;
  // Bit of the NPC's m_flags2 that ends an inactive machine (explosion or fire).
  static constexpr std::uint32_t kNPC2BurntInF2F = 0x400;
  // Behaviour flag 37: word 1 bit 0x20, in a conversation.
  static constexpr int kBehaviorInF2F = 37;

  NPCF2FStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~NPCF2FStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static StateMachineSys::StateMachine* S_NPCF2FStateMachine_FactoryFn(std::uint32_t tableId,
                                                                       StateMachineSys::StateMachineParams* params);
  // Registers "NPCF2FStateTable" (and the pain table it names) once; false
  // without a manager or memory.
  static bool BuildStateMachine();

  void DoDialogAction(VoiceOver* voiceOver, std::uint16_t variation, bool npcSpeaks, bool noBodyAnim);
  void DoReputationAction(VoiceOver* voiceOver, std::uint16_t variation, bool noBodyAnim);
  void DoDialogActionVoiceover(const Common::guid128_t* audio);
  void DoNPCBodyAnim(const char* name, bool noBodyAnim);
  void StopAudio();
  PlayerF2FSM* GetPlayerF2FSM() const;

  static void StaticVoPermissionCallback(std::uint32_t answer, void* data);
  void VoPermissionCallback(std::uint32_t answer);
  static void StaticVoiceoverStatusCallback(std::uint32_t stream, std::int32_t status, void* data);
  void VoiceoverStatusCallback(std::uint32_t stream, std::uint32_t status);
  void PlayF2FVoiceover();

  void InitializeNPCF2F();
  void UninitializeNPCF2F();

  std::uint8_t m_bSpeaking = 0;
  std::uint8_t m_bTerminate = 0;
  std::uint8_t m_bReputationJustPlayed = 0;
  NPC* m_pNPC = nullptr;
  SafePtr<PlayerF2FSM> m_pPlayerF2FSM;
  SafePtr<Sentient> m_pTargetSentient;
  VoiceOver* m_pLastVoiceover = nullptr;
  std::uint32_t m_audioStream = 0;
  std::uint32_t m_audioStreamStatus = 0;
  const Common::guid128_t* m_pPendingVoiceoverGuid = nullptr;
  VoiceoverPlaybackInstance* m_pPlaybackInstance = nullptr;
  std::uint32_t m_subtitleSessionNumber = 0;
  const char* m_pPendingVoiceoverSubtitle = nullptr;
  std::uint32_t m_audioDurationMS = 0xFFFFFFFF;

 private:
  // Takes a playback instance and primes the line on it.
  // A parent that is no animate machine spawns this one without its
  // entity: the NPC is then the context of its first update.
  void TakeNPCFrom(StateMachineSys::Context context);
  void PrimeLine(const Common::guid128_t* audio);
  void ReadStreamDuration();
  // With the transition log on: the pending subtitle shown (or not, with
  // the subtitles off) for the line's duration, under the NPC's id.
  void LogSubtitle() const;
  bool IsAudioOver() const;
  bool IsStepOver() const;
  void PlayAfresh(std::uint32_t anim);
  // A body animation, told to the dialog manager.
  void PlayBodyAnim(std::uint32_t anim);
  void SetPlayerFlag(std::uint32_t bit, bool on) const;
  bool PlayerFlag(std::uint32_t bit) const;
  void ApplyFirstF2FPressure();
  // The guid the pending or primed line names (the tree's entry is copied).
  Common::guid128_t m_lineGuid{0, 0, 0, 0};
};

}  // namespace TULM::Modules
