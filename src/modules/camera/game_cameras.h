#pragma once
// Every camera description kind, for code that pushes several of them.
#include "modules/camera/chase_camera_info.h"
#include "modules/camera/f2f_camera.h"
#include "modules/camera/rail_shooting_camera.h"
#include "modules/camera/shake_camera.h"
#include "modules/camera/targeting_camera.h"
#include "modules/camera/wall_cover_camera.h"

namespace TULM::Modules {

// The collision camera's process-wide switches: the player's axis-inversion
// options and the chase section's restore switches (commands 48 and 49).
// Stand-in until the collision camera base is built.
class CollisionCamera {
 public:
  static inline bool m_InvertYawStickInterpretation = false;
  static inline bool m_InvertPitchStickInterpretation = false;
  static inline bool m_RestorePitchAngle = true;
  static inline bool m_RestoreYawAngle = false;
};

}  // namespace TULM::Modules
