#pragma once
// How the clock reaches rendering: the per-tick update that sets the zone
// world's fog sets, building-ring light and skybox fog from their per-time
// tables; a mesh whose scrolling textures follow the hour; and the sky dome,
// turned to a bearing and colouring the sky fog from a ring of twelve
// colours. All read the apparent game time.
#include <cstdint>

#include "engine/core/image.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/event_id.h"
#include "framework/core/graphics/mesh_behavior.h"

namespace TULM {
class SceneObj;
}

namespace TULM::Modules {

class TimeOfDayManager;

// out = trunc(a + t × (b - a)) per byte, the difference signed, in single precision.
void InterpZwRGBA(ZwRGBA& out, const ZwRGBA& a, const ZwRGBA& b, float t);

// The fog sets, the ring light and the skybox fog for the manager's
// apparent time; nothing without a zone world.
void TimeOfDayRendering_Update(TimeOfDayManager* manager);

class TimeOfDayUVAnim : public MeshBehavior {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("timeofdayuvanim");

  explicit TimeOfDayUVAnim(const PXD::CAttributePacket& packet);
  ~TimeOfDayUVAnim() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Where in the forward span the hour lies: 0..1 forwards, then back down.
  float Ratio(std::int32_t hour, std::int32_t minute) const;

  std::int32_t m_animationFrames = 0;
  std::int32_t m_framesPerSecond = 0;
  std::int32_t m_hourBias = 0;
  std::int32_t m_hourScale = 0;
  bool m_repeatInReverse = false;
  float m_currentTimeInAnimation = 0.0f;
  float m_totalForwardAnimationTime = 0.0f;

 protected:
  PXD::CEventId m_postSpawn;
};

class TimeOfDayUVSkyDome : public Singleton<TimeOfDayUVSkyDome>, public TimeOfDayUVAnim {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("timeofdayuvskydome");
  static constexpr int kNumFogColors = 12;

  explicit TimeOfDayUVSkyDome(const PXD::CAttributePacket& packet);
  ~TimeOfDayUVSkyDome() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // The ring colour for an hour and minute.
  ZwRGBA FogColorAt(std::int32_t hour, std::int32_t minute) const;

  // The entity's scene operations, as the dome's scene object asks them.
  void OnGetBoundingVolume(ZwSphere& /*sphere*/) override {}
  bool OnZoneOrphan() override { return false; }
  void OnPerformForAllAtomics(ZpAtomicCallBack /*fn*/, void* /*data*/) override {}
  // Calls the render callback of every atomic of the dome.
  void OnRender() override;
  // The draw-list callback of the dome's atomics: the atomic drawn at viewport
  // 0's camera, without fog or depth; returns 1.
  static int ExecuteDisplayElement(void* atomic);

  ZwRGBA m_fogColorTable[kNumFogColors];
  ZwRGBA m_currentFogColor{128, 128, 128, 255};
  std::uint16_t m_bearing = 0;
  SceneObj* m_pSceneObj = nullptr;

 private:
  // Turns the dome's atomics by the bearing's change and orders their draws.
  void PrepareAtomics(float turn);
};

}  // namespace TULM::Modules
