#pragma once
// An NPC's reaction to a hit: a hit animation by posture, side, body part
// and the kind and level of the damage; stumbles and falls through their
// child machines, kneeling at the kneel threshold; and when the hit was
// fatal the death, with a dying gunman's burst from an automatic gun and
// the reactions to further hits from a tommy gun. It ends itself; the
// parent then chooses death or recovery.
#include <cstdint>

#include "framework/toolkits/animate_state_machine.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {

class NPC;

class PainStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xACA9334B;
  static constexpr const char* kTableName = "painStateTable";

  // Bits of m_painFlags.
  enum : std::uint8_t {
    kPainSecondaryLayer = 0x01,
    kPainKneesChatterPlayed = 0x02,
    kPainTommyGunReacts = 0x04,
    kPainBoxCompensation = 0x08,
    kPainDeathSprayArmed = 0x10,
  };
  // The tests (9 to 18) and messages (12 to 31) of the table.
  enum : std::uint32_t {
    kTestCharacterFlags = 9,
    kTestPosture = 11,
    kTestHitMayEnd = 12,
    kTestDead = 13,
    kTestStumbleBeforeDeath = 14,
    kTestSpecialStumble = 15,
    kTestTommyGunHit = 16,
    kTestLightMarker = 17,
    kTestStumbleBecomesFall = 18,
    kTestAnimDoneNoResult = 20,
  };
  enum : std::uint32_t {
    kMsgStandingHit = 12,
    kMsgKneelingHit = 14,
    kMsgKneelToGround = 15,
    kMsgCrawlingHit = 16,
    kMsgTakeHit = 17,
    kMsgClearInPain = 18,
    kMsgClearMarkers = 19,
    kMsgKneesChatter = 20,
    kMsgDeathAnim = 21,
    kMsgDeathComplete = 22,
    kMsgKneecapHit = 23,
    kMsgBackBend = 24,
    kMsgBackBendKneeling = 25,
    kMsgBoxCompensationOn = 26,
    kMsgBoxCompensationOff = 27,
    kMsgStumbleThrower = 28,
    kMsgArmDeathSpray = 29,
    kMsgDeathSpray = 30,
    kMsgLongCastFalling = 31,
  };

  // Body-part groups of the collision binding locations.
  enum BodyPart : int {
    PART_NONE,
    PART_HEAD,
    PART_NECK,
    PART_TORSO4,
    PART_TORSO22,
    PART_ARM1,
    PART_ARM2,
    PART_LEG1,
    PART_LEG2
  };

  PainStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PainStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  // False without a state-machine manager; a second build keeps the first.
  static bool BuildPainStateTable();
  static StateMachineSys::StateMachine* S_PainStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  bool IsFacingAttacker() const;
  bool CheckShotgunDeathConditionals() const;
  void EnableAABBCollComp(bool on);
  void ResetSecondaryAnim();
  void PlayPainBackBender();
  void PlayStandingHitAnim();
  void PlayKneelingHitAnim();
  void PlayCrawlingHitAnim();
  void PlayDeathAnim();

  // The binding location (0 to 22) whose bone is the hit bone, or -1.
  int HitLocation() const;
  static BodyPart PartOf(int location);

  NPC* m_pNPC = nullptr;
  std::uint8_t m_painFlags = 0;
  std::int8_t m_desiredPosture = 0;
  WeaponUtils::DamageData m_painDamage;
  float m_deathSprayShootTime = 0.0f;

  // The last animation this machine asked for (0: none), and whether the
  // state's animation could not play: a reaction that cannot play counts as
  // played out, so the state does not wait for it for ever.
  std::uint32_t m_lastAnim = 0;
  bool m_animMissing = false;

 private:
  void Play(std::uint32_t hash);
  void KnockDown();
  void Blast();
  void FallWithThePlainDeath(bool front, std::int8_t& pose);
  bool SpecialReactionApplies();
  void PlaySpecialReaction();
};

}  // namespace TULM::Modules
