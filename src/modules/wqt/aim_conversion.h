#pragma once
// The aim pose's inputs from an aim direction, shared by the player and the
// NPCs: the intensity (0 to 1, how far off centre) and the angle round the
// aim circumference (degrees, 0 to 360).

namespace TULM::Modules {

// Pitch reaches its end at +30 and -60 degrees, yaw at 45 either way; false
// when the yaw lay beyond that (the outputs are then those of the clamped
// yaw).
bool ConvertAimAngles(float yawRadians, float pitchRadians, float& intensity, float& circumference);

}  // namespace TULM::Modules
