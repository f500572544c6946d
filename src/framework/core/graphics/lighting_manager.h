#pragma once
// The lighting manager owns the game's lights and chooses, for every lit
// object, the (at most four) lights the chip uses. Lights come from light
// tables ("LightTOC" resources) and from placed light entities; each is a
// reference-counted game light found by its id. The scene files each light
// here as the ambient light, a directional light (the brightest casts the
// shadows) or one of up to 32 dynamic lights; the rest reach objects through
// the scene's spatial tree. Main thread only: a selection writes each light's
// score into its light data.
#include <cstdint>

#include "engine/core/light.h"
#include "foundation/hash.h"
#include "foundation/hash_table.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "framework/core/graphics/light_construct_params.h"
#include "framework/core/graphics/light_entity_format.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/resource_handler.h"

struct ZwV3d;

namespace PXD {
class CAttributePacket;
}  // namespace PXD

namespace KZ::Core::Debug {
class Channel;
}  // namespace KZ::Core::Debug

namespace TULM::Modules {
class TULMLight;
}  // namespace TULM::Modules

namespace TULM {

class SceneObj;

// One light a loaded light table holds.
struct LightTocListNode {
  Modules::TULMLight* light;
  LightTocListNode* next;
  Common::guid128_t guid;  // the record's id: unloading releases the light that has it then
};

struct DirectionalLightNode {
  ZpLight* light;
  DirectionalLightNode* next;
};

class LightingManager : public Singleton<LightingManager>, public PXD::CResourceHandler {
 public:
  static constexpr std::uint32_t kMaxDynamicLights = 32;
  static constexpr std::uint32_t kHashBuckets = 256;
  static constexpr std::uint32_t kHashPoolEntries = 1024;
  // Class ids of placed light entities and the section of their placement.
  static constexpr std::uint32_t kLightClassId = LightEntityFormat::kLightSection;
  static constexpr std::uint32_t kBoxLightClassId = LightEntityFormat::kBoxLightSection;
  static constexpr std::uint32_t kSystemCommandsClassId = LightEntityFormat::kSystemCommandsSection;
  // HandleAttributes operations.
  static constexpr std::uint32_t kCreate = 0;
  static constexpr std::uint32_t kDestroy = 2;

  LightingManager();
  ~LightingManager() override;

  // Lights made, filed and destroyed, and refused tables.
  static KZ::Core::Debug::Channel& ReportChannel();

  // Light tables: a version-1 table makes (or adds a reference to) one game
  // light per record and becomes the list of them; anything else loads
  // nothing. Unloading releases each light still known.
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  // The table in `data` as LoadResource reads it: the list of its lights
  // (newest first), null when it loads nothing (reported when damaged).
  LightTocListNode* LoadLightTable(const void* data, std::size_t size);
  void UnloadLightTable(LightTocListNode* list);

  // Light entities: operation 0 creates the light of the packet, 2 releases
  // the light with that id. Returns 1.
  int HandleAttributes(std::uint32_t classId, const Common::guid128_t& guid, std::uint32_t operation,
                       const PXD::CAttributePacket* packet);
  // The simulation manager's class handler of "TULMLight" and "TULMBoxLight"
  // objects: their packets go to the manager's HandleAttributes as a light or
  // a box light. False while there is no manager.
  static bool ClassHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                           const PXD::CAttributePacket& packet, std::uint32_t operation);
  static constexpr std::uint32_t kTULMLightClassName = LightEntityFormat::kTULMLightClassName;
  static constexpr std::uint32_t kTULMBoxLightClassName = LightEntityFormat::kTULMBoxLightClassName;

  // The light with the record's id with one more reference, or a new one
  // (hashed and put into the world). The record's type is the engine's.
  Modules::TULMLight* CreateLight(const Framework::LightConstructParams& record);
  Modules::TULMLight* CreateLight(const Framework::BoxLightConstructParams& record);
  // Takes an unreferenced light out of the world and the table and deletes
  // it; 1, or 0 for null or a light still referenced.
  int DestroyLight(Modules::TULMLight* light);
  Modules::TULMLight* FindTULMLightByGuid(const Common::guid128_t& guid) const;

  // Filing by the scene manager (directional and ambient lights that are not
  // box lights; dynamic lights).
  void AddGlobalLight(ZpLight* light);
  void RemoveGlobalLight(ZpLight* light);
  void AddDynamicLight(ZpLight* light);
  void RemoveDynamicLight(ZpLight* light);

  // The ambient light's colour, or (0, 0, 0, 0).
  void GetAmbientLightingColor(ZwRGBAReal& colour) const;
  // Writes `dir` into the at row of the shadow-casting light's frame matrix;
  // nothing without such a light (or without a frame).
  void SetShadowCastingLightDir(const ZwV3d& dir);

  static float CalcLightDistanceAttenuation(const ZpLight* light, const ZwV3d& position, float distance,
                                            float radius);
  static float CalcLightAttenuation(const ZpLight* light, std::int32_t type, const ZwMatrix* frameMatrix,
                                    const ZwV3d& position, float distance, float radius);
  // Returns max(acc, the clamped ramp of `coordinate` from `falloff` to `edge`).
  static float AccumulateBoxFalloff(float acc, float coordinate, float falloff, float edge);
  static bool IsLightCacheInvalid(const LightingContext& context, const ZwV3d& position);

  // Computes the object's lighting into `context` (`parent` may be null);
  // true when the context ends with at least one light.
  bool CalcObjectLighting(LightingContext* context, LightingContext* parent);

  ZpLight* GetAmbientLight() const { return m_pAmbientLight; }
  std::uint16_t GetNumDirectionalLights() const { return m_numDirectionalLights; }
  const DirectionalLightNode* GetDirectionalLights() const { return m_pDirectionalLightingList; }
  std::uint32_t GetNumDynamicLights() const { return m_dynamicLightArr.m_size; }
  std::uint32_t GetNumLights() const { return m_numLights; }

  ZpLight* m_pAmbientLight = nullptr;
  DirectionalLightNode* m_pDirectionalLightingList = nullptr;
  std::uint16_t m_numDirectionalLights = 0;
  ZpLight* m_shadowCastingLight = nullptr;
  ZwRGBAReal m_shadowCastingLightColor{0.0f, 0.0f, 0.0f, 1.0f};
  StaticArray<ZpLight*, kMaxDynamicLights> m_dynamicLightArr;
  bool m_bDisableLightCache = false;

 private:
  struct Picks;
  void ProcessDynamicLights(Picks& out, const ZwSphere& sphere);
  void SelectLights(LightingContext& context, SceneObj* obj, const ZwSphere& sphere, Picks& picks);
  void RegisterOcclusionBox(Modules::TULMLight* light);
  Modules::TULMLight* Insert(Modules::TULMLight* light);
  void Remove(Modules::TULMLight* light);

  // Inside-marker box lights alive (no inside test is needed without one).
  std::uint32_t m_numInsideMarkers = 0;
  // All game lights, keyed by word 0 + word 1 of the id. Lights of other ids
  // with the same key hang off the entry's light (m_pNextSameKey).
  Common::HashTable<Modules::TULMLight, kHashPoolEntries, std::uint32_t> m_lights;
  std::uint32_t m_numLights = 0;
};

// The key of a light id in the light table.
constexpr std::uint32_t LightGuidKey(const Common::guid128_t& guid) { return Common::ToGuid32(guid).m_data; }

}  // namespace TULM
