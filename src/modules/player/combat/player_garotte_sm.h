#pragma once
// Strangling a grabbee from behind with a garrotte: the child of the grab
// from behind. It wraps the wire round the victim, pulls a kneeling victim
// up, holds, strangles while the player keeps the gesture going, and ends
// with a release, a break-free, a kill or a neck snap.
#include <cstdint>

#include "modules/player/player_sm.h"

namespace TULM::Modules {

class Player;
class Sentient;

class PlayerGarotteSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x8DBE4DC7;
  static constexpr const char* kTableName = "playerGarotteStateTable";

  enum : std::uint32_t {
    kTestBreakFree = 15,
    kTestLetGo = 16,
    kTestPullup = 17,
    kTestStrangle = 18,
    kTestReleased = 19,
    kTestNeckSnap = 20,
    kTestPosture = 21,
    kTestStrangleStopped = 22,
  };
  enum : std::uint32_t {
    kMsgEscapeClock = 39,
    kMsgStrangleDrain = 40,
    kMsgKill = 41,
    kMsgBoxCompensation = 42,
    kMsgPullupTutorial = 43,
    kMsgStrangleStart = 44,
    kMsgNeckSnap = 45,
    kMsgWrapDamage = 46,
  };
  // Bits of m_garotteFlags.
  static constexpr std::uint8_t kFlagPullupTutorialSent = 0x01;
  static constexpr std::uint8_t kFlagVictimCompensation = 0x02;

  PlayerGarotteSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerGarotteSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  // Reports each state the garrotte reaches, with the player's paired state.
  StateMachineSys::StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t& changedDepth, std::uint32_t depth) override;
  static void BuildStateMachine();

  void ProcessGarotteStrangleBlending();
  void GarotteKill();

  float m_strangleEscapeTime = 0.0f;
  float m_damageAmount = 0.0f;
  float m_garotteStartHealth = 0.0f;
  std::uint8_t m_garotteFlags = 0;
  Player* m_pPlayer = nullptr;

 protected:
  virtual bool EventHappening(int eventIndex) const;
  virtual bool GestureTriggered(std::uint32_t gestureHash) const;
  Sentient* Victim() const;
  Sentient* Grabbee() const;
};
StateMachineSys::StateMachine* S_PlayerGarotteSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
