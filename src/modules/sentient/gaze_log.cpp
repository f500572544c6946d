/*
 * Holds the log's on/off switch, creates its channel on first use and turns an attitude preset
 * back into a name by searching the presets for the same address.
 */
#include "modules/sentient/gaze_log.h"

#include "modules/sentient/attitude.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

bool GazeLog::s_enabled = false;

KZ::Core::Debug::Channel& GazeLog::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Gaze");
  return channel;
}

const char* GazeLog::AttitudeName(const AttitudeMayaData* preset) {
  // Indexed by AttitudeType, so the order must follow the enum; a missing entry would be a null
  // pointer.
  static constexpr const char* kNames[e_AttitudeType_NumAttitudes] = {
      "Neutral", "Angry",   "Arrogant", "Delight",
      "Disgust", "Embarrassed", "Fear", "Flirt",
      "Insulted", "MedLOD", "Nervous", "LW_Neutral_Reputationn2",
      "LW_Neutral_Reputationn1", "LW_Neutral_Reputation0", "LW_Neutral_Reputation1", "LW_Neutral_Reputation2",
  };
  for (int type = 0; type < e_AttitudeType_NumAttitudes; ++type)
    if (GetAttitudePreset(static_cast<AttitudeType>(type)) == preset) return kNames[type];
  return "unknown";
}

}  // namespace TULM::Modules
