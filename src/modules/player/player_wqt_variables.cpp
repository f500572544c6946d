/*
 * Refreshes the aim intensity and circumference from the current yaw and pitch through
 * ConvertAimAngles.
 */
#include "modules/player/player_wqt_variables.h"

#include "modules/wqt/aim_conversion.h"

namespace TULM::Modules {

void PlayerWQTVariables::ConvertAimVariables() {
  ConvertAimAngles(m_AimYawRadians, m_AimPitchRadians, m_AimIntensity, m_AimCircumference);
}

}  // namespace TULM::Modules
