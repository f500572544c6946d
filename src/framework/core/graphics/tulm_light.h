#pragma once
// Game lights: the reference-counted object behind every light of the world.
// It owns one engine light (on a frame of its own, with the game light data),
// remembers the designer's parameters and puts the engine light into the
// scene, which files it as a global, dynamic or spatial-tree light. Box
// lights add a box volume with falloffs. Made and destroyed by the lighting
// manager.
#include <cstdint>

#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/light_construct_params.h"

struct ZpLight;

namespace PXD {

// Owning pointer to an engine light: assigning another light (or null), and
// destruction, destroy the previous one through LightHelper::Destroy.
class CLightPtr {
 public:
  CLightPtr() = default;
  ~CLightPtr() { Reset(nullptr); }
  CLightPtr(const CLightPtr&) = delete;
  CLightPtr& operator=(const CLightPtr&) = delete;
  CLightPtr& operator=(ZpLight* light) {
    Reset(light);
    return *this;
  }
  ZpLight* Get() const { return m_pLight; }
  operator ZpLight*() const { return m_pLight; }

 private:
  void Reset(ZpLight* light);
  ZpLight* m_pLight = nullptr;
};

}  // namespace PXD

namespace TULM::Modules {

// The engine type of a record's light type (1 to 5), or 0.
std::uint32_t EngineLightType(std::uint8_t recordType);

class TULMLight : public SafeObj, public PXD::CSystemCommands {
 public:
  explicit TULMLight(const Framework::LightConstructParams& record);
  ~TULMLight() override;
  TULMLight(const TULMLight&) = delete;
  TULMLight& operator=(const TULMLight&) = delete;

  virtual bool IsBoxLight() const { return false; }

  // Makes the engine light from the record (type already the engine's);
  // nothing for type 0 or when the engine refuses.
  void Create(const Framework::LightConstructParams& record);
  // Releases the engine light.
  void Destroy() { m_pLight = nullptr; }
  void AddRef() { ++m_refCount; }
  // Drops one reference; the last one has the lighting manager delete the light.
  void Release();
  // Files the light with the scene (once).
  void AddLightToWorld();
  void RemoveLightFromWorld();

  ZpLight* GetLight() const { return m_pLight.Get(); }
  const Common::guid128_t& GetGuid() const { return m_guid; }

  PXD::CLightPtr m_pLight;
  std::uint32_t m_type = 0;           // engine light type, 0 none
  std::uint32_t m_insideOutside = 0;  // 1 inside, 2 outside
  ZwRGBA m_origColor{0, 0, 0, 0};
  float m_intensity = 0.0f;
  float m_diffuseAmbient = 0.0f;  // share also added to the lit object's ambient
  std::uint32_t m_refCount = 1;
  Common::guid128_t m_guid;
  // The next light whose id has the same key in the lighting manager's table.
  TULMLight* m_pNextSameKey = nullptr;
};

class TULMBoxLight : public TULMLight {
 public:
  static constexpr std::uint32_t kInvalidOcclusionHandle = 0xFFFFFFFFu;

  explicit TULMBoxLight(const Framework::BoxLightConstructParams& record);

  bool IsBoxLight() const override { return true; }
  // Box space to world (the inverse of m_invBoxTransform).
  void GetBoxTransform(ZwMatrix& matrix) const;

  ZwMatrix m_invBoxTransform;
  ZwV3d m_minBoxFalloff;
  ZwV3d m_maxBoxFalloff;
  std::uint32_t m_insideMarker;
  std::uint32_t m_vfxOcclusionHandle = kInvalidOcclusionHandle;
};

}  // namespace TULM::Modules
