#pragma once
// Gets a hurt NPC back on its feet after a reaction that left it lying,
// crawling or kneeling: it waits out the knock-out and kneel times of its
// combat behaviour, crawls, kneels and stands, or springs up blocking when
// asked to.
#include <cstdint>

#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class NPC;

class RecoverStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x01C07B25;
  static constexpr const char* kTableName = "recoverStateTable";

  enum : std::uint32_t {
    kTestCharacterFlags = 9,
    kTestPosture = 11,
    kTestCrawlToKneel = 12,
    kTestStunOver = 13,
    kTestKneelToStand = 14,
    kTestKneelToStandBlock = 15,
    kTestGetUpBlocking = 16,
    kTestCrawlingDisallowed = 17,
  };
  enum : std::uint32_t {
    kMsgClearCharacterFlags = 11,
    kMsgSetCharacterFlags = 12,
    kMsgSetKnockoutTime = 13,
    kMsgSetKneelTime = 14,
    kMsgSetStunTime = 15,
    kMsgRecovering = 16,
    kMsgRecovered = 17,
  };
  // Bits of the NPC's character flags this machine reads and clears.
  static constexpr std::uint32_t kCharStunned = 0x2;
  static constexpr std::uint32_t kCharKnockedOut = 0x4;
  static constexpr std::uint32_t kCharHurt = 0x8;
  static constexpr std::uint32_t kCharKneeHit = 0x80;
  static constexpr std::uint32_t kCharGetUpBlocking = 0x2000;
  static constexpr std::uint32_t kCharForcedKneel = 0x8000;
  static constexpr int kBehaviorRecovering = 15;
  static constexpr int kBehaviorNoCrawlingRecover = 73;

  RecoverStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~RecoverStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static bool BuildRecoverStateTable();
  static StateMachineSys::StateMachine* S_RecoverStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  NPC* m_pNPC = nullptr;
  float m_knockoutTime = 0.0f;
  float m_kneelTime = 0.0f;
  float m_stunTime = 0.0f;
  // Whether the state's enter animation could not play: a move that cannot
  // play counts as done.
  bool m_animMissing = false;

 private:
  static float Now();
};

}  // namespace TULM::Modules
