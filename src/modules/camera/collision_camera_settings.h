#pragma once
// The stick and look-velocity block shared by the chase, rail-shooting and
// wall-cover free-aim settings, with the value clamps the descriptions apply
// when they read it from a packet.
#include <cstdint>

namespace TULM::Modules {

struct CollisionCameraSettings {
  float m_lookVelX = 1.0f;
  float m_lookVelXMax = 3.0f;
  float m_lookVelY = 0.5f;
  float m_lookVelYMax = 2.0f;
  float m_LookVelMaxDelay = 1.0f;
  float m_controllerSlope = 0.5f;
  float m_controllerExponent = 5.0f;
  float m_controllerDeadZone = 0.125f;
  float m_controllerXRate = 0.5f;
  float m_controllerYRate = 0.5f;

  // The block as the chase, rail and wall-cover free-aim settings start it.
  static CollisionCameraSettings ChaseDefaults();
  static CollisionCameraSettings RailDefaults();
  static CollisionCameraSettings WallCoverFreeAimDefaults();

  // Attribute order of the block in the chase and rail sections (look X, look
  // Y, their maxima, the delay, then slope, exponent, dead zone and the two
  // rates): stores value at that index with its clamp. False for an index
  // outside 0..9.
  bool SetFromAttribute(std::uint32_t index, float value);
  // Record order (as the wall-cover section writes it), stored as given.
  bool SetInRecordOrder(std::uint32_t index, float value);
};

// Value clamps of the descriptions' attribute readers.
float ClampUnitInterval(float value);  // at or below 0 gives 0, at or above 1 gives 1
float ClampAtLeastOne(float value);    // at or below 1 gives 1
float ClampNonNegative(float value);   // at or below 0 gives 0

}  // namespace TULM::Modules
