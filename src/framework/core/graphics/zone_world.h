#pragma once
// The zone world: while it exists its renderer clears the screen and draws the
// sky box from layer 0 of each camera's draw list. It holds the world's fog
// sets, the building ring lights' intensities and the table of zone meshes,
// which the time-of-day rendering update reads and writes. No zone world is
// created yet (tests install one); the sky-box callbacks draw nothing.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/graphics/fog_set_data.h"

namespace TULM {
class ZoneMesh;
}

namespace TULM::Modules {

class ZoneWorld : public Singleton<ZoneWorld> {
 public:
  static constexpr int kNumRingLightEntries = 4;

  // Layer-0 pre- and post-execute callbacks of a camera's draw list; return 1.
  static int SkyboxPreRender(unsigned int layer, void* userData);
  static int SkyboxPostRender(unsigned int layer, void* userData);

  // Indexed by eFogSet.
  FogSetData mFogSettings[eFogSet_MaxNumber];
  // Per time of day (06:00, 12:00, 18:00, 00:00), and the current value.
  float m_fpBuildingRingLightIntensitySet[kNumRingLightEntries] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::int32_t m_fpBuildingRingLightIntensity = 0;
  // The zone meshes (not owned).
  std::int32_t m_iZoneMeshCount = 0;
  ZoneMesh** m_opZoneMeshPtr = nullptr;

 protected:
  ZoneWorld() = default;
};

}  // namespace TULM::Modules
