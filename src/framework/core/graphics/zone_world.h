#pragma once
// The zone world: the one object that draws the city each frame. On its
// start-render message it clears the camera, decides which zone meshes are
// within their visible distance and lets the scene manager queue the visible
// atomics; the callbacks around layer 0 of each camera's draw list switch to
// the sky's far plane and fog and back. It holds the world's fog sets (world,
// sky, panorama), the building ring's fog and light values and the table of
// zone meshes, which the time-of-day rendering update reads and writes.
#include <cstdint>

#include "engine/core/image.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "framework/core/graphics/fog_set_data.h"

struct ZwCamera;

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM {
class ZoneMesh;
}

namespace TULM::Modules {

class ZoneWorld : public Singleton<ZoneWorld>, public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x0CC92646;  // "ZoneWorld"
  static constexpr int kNumRingLightEntries = 4;
  static constexpr std::int32_t kDefaultMaxZoneMeshes = 50;
  // A capacity beyond this is refused (no table; every zone mesh is refused).
  static constexpr std::int32_t kMaxZoneMeshTable = 4096;
  static constexpr float kDefaultFarClip = 300.0f;
  static constexpr float kDefaultNearClip = 0.1f;
  static constexpr float kSkyFarClip = 2300.0f;
  static constexpr std::uint16_t kStartRenderPriority = 0xFFFE;  // when the old message was not linked

  // Defaults, the running tick linked, the default fog sets.
  explicit ZoneWorld(const PXD::CAttributePacket& packet);
  ~ZoneWorld() override;
  ZoneWorld(const ZoneWorld&) = delete;
  ZoneWorld& operator=(const ZoneWorld&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // The table: a mesh not yet held is appended while there is room (beyond
  // the capacity it is silently not added); removal keeps the order of the
  // rest and relinks the LODs. Both return the count.
  std::int32_t AddZoneMesh(ZoneMesh* mesh);
  std::int32_t RemoveZoneMesh(ZoneMesh* mesh);
  std::int32_t GetZoneMeshIndex(const ZoneMesh* mesh) const;
  ZoneMesh* GetZoneMesh(const Common::guid128_t& guid) const;
  bool HasZoneMeshTable() const { return m_opZoneMeshPtr != nullptr; }
  void LinkZoneMeshLods();

  // One render of the world for the camera (nothing for null).
  void DoRender(ZwCamera* camera);
  // Fog type, enable and colour from the set's current values.
  void SetFogRenderingStates(ZwCamera* camera, eFogSet set) const;

  // Layer-0 pre- and post-execute callbacks of a camera's draw list.
  static int SkyboxPreRender(unsigned int layer, void* userData);
  static int SkyboxPostRender(unsigned int layer, void* userData);
  // Rewrites the depth terms of the chip's current projection for the planes.
  static void RewriteProjectionDepth(float nearClip, float farClip);
  // The main render camera (the render poll's).
  static ZwCamera* MainCamera();
  static KZ::Core::Debug::Channel& ReportChannel();

  std::int32_t m_iMaxManagedZoneMeshes = kDefaultMaxZoneMeshes;
  std::int32_t m_iZoneMeshCount = 0;
  ZoneMesh** m_opZoneMeshPtr = nullptr;
  ZwRGBA m_sBackgroundColor{0, 0, 0, 255};
  float m_fFarClipDistance = kDefaultFarClip;
  float m_fNearClipDistance = kDefaultNearClip;
  // Indexed by eFogSet.
  FogSetData mFogSettings[eFogSet_MaxNumber];
  float m_fpBuildingRingFogStart = 1020.0f;
  float m_fpBuildingRingFogStop = 1925.0f;
  // Per time of day (06:00, 12:00, 18:00, 00:00), and the current value.
  float m_fpBuildingRingLightIntensitySet[kNumRingLightEntries] = {0.6f, 1.0f, 0.8f, 0.5f};
  std::int32_t m_fpBuildingRingLightIntensity = 256;
  bool bLinkZoneMeshLods = false;
  bool m_bRenderEnabled = true;
  PXD::CEventId m_oStartRender;
  PXD::CEventId m_oEndRender;

 protected:
  // A zone world without a packet, for tools and tests.
  ZoneWorld();

 private:
  void Construct();
  void InitializeFogParams();
  void SetStartRenderMessage(const char* name);

  std::int32_t m_iTableCapacity = 0;  // slots of m_opZoneMeshPtr
};

}  // namespace TULM::Modules
