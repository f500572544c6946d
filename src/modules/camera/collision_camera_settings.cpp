/*
 * Builds the starting values of a block of ten camera floats and writes those floats by number.
 * The default builders start from the header's member initialisers and change just the members
 * that differ. The two setters number the same members differently, and only the attribute one
 * clamps, so a caller must match the setter to the order of its data.
 */
#include "modules/camera/collision_camera_settings.h"

namespace TULM::Modules {

float ClampUnitInterval(float value) {
  if (value <= 0.0f) return 0.0f;
  if (value >= 1.0f) return 1.0f;
  return value;
}

float ClampAtLeastOne(float value) { return value <= 1.0f ? 1.0f : value; }

float ClampNonNegative(float value) { return value <= 0.0f ? 0.0f : value; }

CollisionCameraSettings CollisionCameraSettings::ChaseDefaults() {
  CollisionCameraSettings s;
  s.m_lookVelX = 1.5f;
  s.m_lookVelY = 0.7f;
  return s;
}

CollisionCameraSettings CollisionCameraSettings::RailDefaults() {
  CollisionCameraSettings s;
  s.m_lookVelXMax = 2.0f;
  s.m_lookVelYMax = 1.0f;
  s.m_LookVelMaxDelay = 2.0f;
  s.m_controllerSlope = 0.25f;
  s.m_controllerExponent = 2.5f;
  s.m_controllerDeadZone = 0.29f;
  return s;
}

CollisionCameraSettings CollisionCameraSettings::WallCoverFreeAimDefaults() {
  CollisionCameraSettings s;
  s.m_controllerDeadZone = 0.29f;
  return s;
}

// Indices 0 to 4 are stored as given, and the clamps start at 5. A 0.4 sent to index 6 is stored
// as 1.0.
bool CollisionCameraSettings::SetFromAttribute(std::uint32_t index, float value) {
  switch (index) {
    case 0: m_lookVelX = value; return true;
    case 1: m_lookVelY = value; return true;
    case 2: m_lookVelXMax = value; return true;
    case 3: m_lookVelYMax = value; return true;
    case 4: m_LookVelMaxDelay = value; return true;
    case 5: m_controllerSlope = ClampUnitInterval(value); return true;
    case 6: m_controllerExponent = ClampAtLeastOne(value); return true;
    case 7: m_controllerDeadZone = ClampUnitInterval(value); return true;
    case 8: m_controllerXRate = ClampNonNegative(value); return true;
    case 9: m_controllerYRate = ClampNonNegative(value); return true;
    default: return false;
  }
}

bool CollisionCameraSettings::SetInRecordOrder(std::uint32_t index, float value) {
  // Index 1 is the X maximum here but look Y in SetFromAttribute, so reordering this table changes
  // which member a record value lands in.
  float* const members[] = {&m_lookVelX,        &m_lookVelXMax,        &m_lookVelY,           &m_lookVelYMax,
                            &m_LookVelMaxDelay, &m_controllerSlope,    &m_controllerExponent, &m_controllerDeadZone,
                            &m_controllerXRate, &m_controllerYRate};
  if (index >= sizeof(members) / sizeof(members[0])) return false;
  *members[index] = value;
  return true;
}

}  // namespace TULM::Modules
