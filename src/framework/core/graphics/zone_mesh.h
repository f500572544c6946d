#pragma once
// Zone meshes (the city's static geometry, one per zone stream), their
// fade controls and entities, and the sky box's fog. The scene renderer that
// draws them comes later; what the streaming and time-of-day code sets is
// stored here for it.
#include <cstdint>

#include "foundation/guid.h"
#include "framework/core/entity.h"

struct ZwV3d;

namespace TULM {

namespace Modules {
class SkyboxRender;
}

class ZoneMesh {
 public:
  enum Type : std::int32_t {
    ZONEMESH_TYPE_DEFAULT = 0,
    ZONEMESH_TYPE_SKYBOX = 1,
  };
  // Centre, radius and draw distance of the zone a mesh belongs to; false
  // when it has none.
  using ZoneDataFn = bool (*)(const ZoneMesh& mesh, ZwV3d& center, float& radius, float& drawDist);

  // The world streaming's zone lookup, installed by the global services at
  // start-up (null until then).
  static inline ZoneDataFn s_zdFn = nullptr;

  std::int32_t m_iType = ZONEMESH_TYPE_DEFAULT;
  std::int32_t m_AlphaVal = 255;  // 255: fully shown
  // The sky box's fog, for meshes of type ZONEMESH_TYPE_SKYBOX (not owned).
  Modules::SkyboxRender* m_pSkyboxRender = nullptr;
};

}  // namespace TULM

namespace TULM::Modules {

// The zones' fade: how fast zone meshes fade in and out.
class ZoneRender {
 public:
  static void SetFadeDeltaOverride(float delta) { s_fadeDeltaOverride = delta; }
  static void SetFadeTimeMSec(std::uint32_t ms) { s_fadeTimeMSec = ms; }
  static float GetFadeDeltaOverride() { return s_fadeDeltaOverride; }
  static std::uint32_t GetFadeTimeMSec() { return s_fadeTimeMSec; }

 private:
  static inline float s_fadeDeltaOverride = 0.0f;
  static inline std::uint32_t s_fadeTimeMSec = 0;
};

// The sky box's fog: per-time values (two each) and the current ones.
class SkyboxRender {
 public:
  float m_fpFogStart[2] = {0.0f, 0.0f};
  float m_fpFogStop[2] = {0.0f, 0.0f};
  float m_fFogStartFinal = 0.0f;
  float m_fFogStopFinal = 0.0f;
};

// A placed zone mesh: lit as an exterior or an interior, in the zone of its
// 32-bit GUID: the first word of its packet's instance id, which is the id of
// the zone mesh that spawns it, placed in that zone's stream.
class ZoneMeshEntity : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = 0xA206299C;  // "ZoneMeshEntity"

  ZoneMeshEntity(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
      : Entity(packet, linkPriority), m_zoneGuid(packet.GetInstanceId().m_data[0]) {}

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return Entity::QueryInterface(interfaceId, out);
  }

  void SetIsExterior(bool exterior) { m_bIsExterior = exterior; }
  bool IsExterior() const { return m_bIsExterior; }

  Common::guid32_t m_zoneGuid;
  bool m_bIsExterior = true;
};

}  // namespace TULM::Modules
