#pragma once
// The player's animation inputs that the game's animation variables read,
// and the conversion of the aim angles into the aim intensity and the aim
// circumference (degrees round a square of yaw and pitch).
namespace TULM::Modules {

struct PlayerWQTVariables {
  // Called after the aim yaw or pitch changed.
  void ConvertAimVariables();

  float m_WalkRunMoveStickSpeed = 0.0f;
  float m_WalkRunTurnAmnt = 0.0f;
  float m_WalkRunAgentUnderFireAmnt = 0.0f;
  float m_GrabStrangleBlendAmount = 0.0f;
  float m_HitStrengthBlendAmt = 0.0f;
  float m_StrafeBlend = 1.0f;
  float m_AimYawRadians = 0.0f;
  float m_AimPitchRadians = 0.0f;
  float m_PeekBlendAmt = 0.0f;
  float m_AimIntensity = 0.0f;
  float m_AimCircumference = 0.0f;
};

}  // namespace TULM::Modules
