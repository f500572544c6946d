/*
 * Passes the aim members to ConvertAimAngles, which fills in the intensity and circumference.
 */
#include "modules/npc/wqt/npc_wqt_variables.h"

#include "modules/wqt/aim_conversion.h"

namespace TULM::Modules {

bool NPC_WQTVariables::ConvertAimVariables() {
  return ConvertAimAngles(m_AimYawRadians, m_AimPitchRadians, m_AimIntensity, m_AimCircumference);
}

}  // namespace TULM::Modules
