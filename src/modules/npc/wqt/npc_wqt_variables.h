#pragma once
// The animation-control variables every NPC carries: its machines write the
// aim yaw and pitch, and ConvertAimVariables turns them into the aim
// intensity and the angle round the aim circumference that the
// character-control animation reads.

#include <cstdint>

namespace TULM::Modules {

struct NPC_WQTVariables {
  float m_HitStrengthBlendAmt = 0.0f;
  std::uint8_t m_isAimCircumferenceEnabled = 0;
  float m_FearRespectReactionBlend = 0.0f;
  float m_StrafeBlend = 1.0f;
  float m_AimYawRadians = 0.0f;
  float m_AimPitchRadians = 0.0f;
  // 0 to 1.
  float m_AimIntensity = 0.0f;
  // Degrees, 0 to 360.
  float m_AimCircumference = 0.0f;

  // Fills the intensity and the circumference from the yaw and pitch; false
  // when the yaw lay beyond the 45 degrees the animation can show (the
  // values are then those of the clamped yaw).
  bool ConvertAimVariables();
};

}  // namespace TULM::Modules
