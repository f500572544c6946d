#pragma once
// A character stumbling backwards after a throw or a hard hit: it plays the
// stumble, casts rays behind itself to find what it runs into and reacts by
// the kind of obstacle (a ledge it goes over into a fall, a railing, a
// ramp, an object, a wall, a standing or lying character). Hits hurt it on
// behalf of its thrower and hurt a character it runs into on its own
// behalf. The start record is filled by whoever throws or hits it.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

class KZMaterial;

namespace TULM::Modules {

class Player;
class Sentient;

class StumbleSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xDEA4F75C;
  static constexpr const char* kTableName = "stumbleStateTable";

  enum ThrowType : std::int32_t { THROW_NONE = 0, THROW_LEFT = 1, THROW_RIGHT = 2, THROW_BACK = 3 };
  // The player's controller event of holding a grab.
  static constexpr int kEventGrabIdle = 25;

  // m_flags.
  static constexpr std::uint32_t kFlagHit = 0x1;
  static constexpr std::uint32_t kFlagSideHit = 0x2;
  static constexpr std::uint32_t kFlagEdgeObstructed = 0x4;
  static constexpr std::uint32_t kFlagMadeImpervious = 0x8;
  static constexpr std::uint32_t kFlagBoxCompensation = 0x10;

  // Material bits of the surface run into.
  static constexpr int kMaterialLedge = 0x20;
  static constexpr int kMaterialRailing = 0xC0;
  static constexpr int kMaterialRamp = 0x100;
  static constexpr int kMaterialObject = 0x20410;

  static constexpr std::uint32_t kAnimStumble = 0x0A1BE204;
  static constexpr std::uint32_t kAnimOverEdge = 0x81CFD529;
  static constexpr std::uint32_t kAnimHitLow = 0x76AB6C71;
  static constexpr std::uint32_t kAnimHitHigh = 0x3517CB82;
  static constexpr float kStumbleAnimSpeed = 1.3f;
  static constexpr float kSideThrowAngle = 20.0f;
  static constexpr float kUprightTurn = 0.3490658f;

  enum : std::uint32_t {
    kMsgStartStumble = 11,
    kMsgPlayStumble = 12,
    kMsgSideTrack = 13,
    kMsgWeaponCollision = 14,
    kMsgUpdateStumbling = 15,
    kMsgTerrainCollision = 16,
    kMsgFaceContact = 17,
    kMsgOverLedge = 18,
    kMsgStumbleDamage = 19,
    kMsgDamageHitEntity = 20,
    kMsgExcludeHitEntity = 21,
    kMsgRestorePainGuard = 22,
    kMsgStumblingDone = 23,
    kMsgSetUpright = 24,
    kMsgMakeImpervious = 25,
    kMsgEndImpervious = 26,
    kMsgBoxCompensationOn = 27,
    kMsgBoxCompensationOff = 28,
  };
  enum : std::uint32_t {
    kTestHitWall = 9,
    kTestHitLedge = 10,
    kTestHitRailing = 11,
    kTestHitRamp = 12,
    kTestHitObject = 13,
    kTestHitEntity = 14,
    kTestHitProneEntity = 15,
    kTestMostlyPlayed = 16,
  };

  // What a thrower hands to the next stumble machine.
  struct StumbleStartData {
    ThrowType m_throwType = THROW_NONE;
    float m_throwTimeElapsed = 0.0f;
    ZwV3d m_initialThrowerPos{0.0f, 0.0f, 0.0f};
    SafePtr<Sentient> m_thrower;
  };
  static StumbleStartData s_stumbleData;

  StumbleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~StumbleSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  static StateMachineSys::StateMachine* S_StumbleSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);
  static bool BuildStateMachine();

  // The throw may start while the grab is not held or a throw gesture fired;
  // states 28 and 29 throw left and right, 24 and 27 back, any other state
  // back only on the forward throw. True records the throw.
  static bool CheckStumbleStart(Player& thrower, float elapsedStateTime, int currPairedState);
  static void SetStumbleData(Sentient& thrower, float elapsedStateTime, ThrowType type);

  void UpdateStumbling();
  void PerformStumbleDetection();
  void ApplyStumbleDamage();
  void DamageHitEntity();
  void PlayImpactFX();

  Sentient* m_pSentient = nullptr;
  ZwV3d m_InitialPosition{0.0f, 0.0f, 0.0f};
  std::uint32_t m_stumbleStartTime = 0;
  ZwV3d m_desiredTrackDir{0.0f, 0.0f, 1.0f};
  SafePtr<Sentient> m_throwerSentient;
  ThrowType m_throwType = THROW_NONE;
  float m_hitFraction = 0.0f;
  ZwV3d m_hitContactPoint{0.0f, 0.0f, 0.0f};
  ZwV3d m_hitContactNormal{0.0f, 0.0f, 0.0f};
  const KZMaterial* m_pKZMaterial = nullptr;
  SafePtr<Sentient> m_pHitSentient;
  std::uint32_t m_flags = 0;

 private:
  bool MaterialHas(int bits) const;
  // A hit character that is not the thrower.
  Sentient* HitOtherCharacter() const;
  bool Impact(bool holds);
  void EndImperviousness();
};

}  // namespace TULM::Modules
