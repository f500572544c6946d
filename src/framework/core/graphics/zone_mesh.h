#pragma once
// Zone meshes: the drawable pieces of the static city, one per zone stream.
// A zone mesh shows the clump of its packet's mesh resource, registered with
// the scene manager's world tree, its atomics tagged with the zone plug-in
// so that the draw list runs them through the zone mesh's own render states.
// ZoneRender fades in after loading and out towards its visible distance;
// SkyboxRender draws distant scenery on the skybox layer, following the
// camera. Zone meshes register with the zone world, which decides each
// render which of them are within their visible distance.
//
// A zone mesh whose resource is not a mesh (a metamodel) spawns a host
// entity under its own instance id: a ZoneMeshEntity that builds the
// metamodel and hands its clumps to the zone's tree. The zone mesh owns its
// host entity: the entity never outlives it and is deleted at once (not
// deferred, so it never outlives the stream's resources) by the zone mesh's
// destructor. The stream's records list the entity too, so an unload may
// delete it first; the weak host pointer then reads null and nothing is
// deleted twice. The host is hidden from the simulation manager's lookups,
// so the shared instance id keeps naming the zone mesh.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/scene_obj.h"

struct ZpAtomic;
struct ZpClump;
struct ZwCamera;

namespace TULM {

class ZoneMesh : public Framework::Base {
 public:
  enum Type : std::int32_t {
    ZONEMESH_TYPE_STANDARD = 0,
    ZONEMESH_TYPE_DEFAULT = 0,
    ZONEMESH_TYPE_SKYBOX = 1,
  };
  static constexpr float kNoVisibleDistance = 3.4028235e38f;  // FLT_MAX: no distance limit
  // Centre, radius and draw distance of the zone a mesh belongs to; false
  // when it has none.
  using ZoneDataFn = bool (*)(const ZoneMesh& mesh, ZwV3d& center, float& radius, float& drawDist);

  // The world streaming's zone lookup, installed by the global services at
  // start-up (null until then).
  static inline ZoneDataFn s_zdFn = nullptr;

  // Shows the packet's first resource. A zone mesh is registered with the
  // zone world only when the resource gave it atomics and a zone world with
  // its table exists; otherwise it stays uninitialised (reported when there
  // is no zone world) and draws nothing.
  explicit ZoneMesh(const PXD::CAttributePacket& packet, Type type = ZONEMESH_TYPE_STANDARD);
  // Unregisters from the zone world and disables its zone's rendering.
  ~ZoneMesh() override;
  ZoneMesh(const ZoneMesh&) = delete;
  ZoneMesh& operator=(const ZoneMesh&) = delete;

  virtual void SetMaterialRenderState(ZpAtomic* atomic);
  virtual void ResetMaterialRenderState(ZpAtomic* atomic);
  // Draws one of its atomics (the draw list's execute callback calls it).
  virtual void RenderAtomic(ZpAtomic* atomic);
  // Sets m_fDistanceFromCamera to the distance from the camera to the
  // bounding sphere's surface; returns the distance to its centre.
  virtual float ComputeDistanceFromCamera(ZwCamera* camera);
  virtual void Update(float seconds);

  // Tags the atomic as one of the zone mesh's: draw-list callbacks, a frame
  // (an identity one when it has none), the zone plug-in record.
  static void AddAtomicToWorld(ZpAtomic* atomic, ZoneMesh* zoneMesh);
  // The draw-list callbacks of zone atomics (user data: the atomic).
  static int ExecuteDisplayElement(void* atomic);
  static void ReleaseDisplayElement(void* atomic);

  bool IsInitialized() const { return m_bInitialized != 0; }
  ZpClump* GetClump() const { return m_pClump; }
  // The entity spawned for a resource that is not a mesh, while it lives.
  Framework::Entity* GetMetaModelHostEntity() const { return m_pMetaModelHostEntity.Get(); }

  std::int32_t m_iType = ZONEMESH_TYPE_STANDARD;
  ZwSphere m_sBoundingSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  std::uint8_t m_uiVisible = 0;
  std::uint8_t m_bInitialized = 0;
  float m_fVisibleDistance = kNoVisibleDistance;
  float m_fDistanceFromCamera = 0.0f;
  std::int32_t m_eViewTest = 0;  // 1 once a distance was computed
  Common::guid128_t m_oHigherLodGuid{};
  ZoneMesh* m_opLowerLodRef = nullptr;
  ZoneMesh* m_opHigherLodRef = nullptr;
  Common::guid128_t m_GUID{};  // the resource shown: the zone's id in the scene manager
  std::int32_t m_AlphaVal = 255;  // 255: fully shown
  SafePtr<Framework::Entity> m_pMetaModelHostEntity;

 protected:
  // Registers every atomic of the clump; returns their number.
  std::int32_t CreateAtomicsInWorldFromClump(ZpClump* clump);

 private:
  std::int32_t CreateAtomicsInWorldFromResources(const PXD::CAttributePacket& packet);
  // Spawns the host entity of a resource that is not a mesh; false when none
  // could be spawned.
  bool SpawnHostEntity(const PXD::CAttributePacket& packet, const PXD::CResource& resource);
  // Deletes the host entity when it still lives, its atomics no longer this
  // zone mesh's.
  void DeleteHostEntity();

  ZpClump* m_pClump = nullptr;  // the mesh resource's clump (owned by the resource)
};

}  // namespace TULM

namespace TULM::Modules {

class ZoneRender : public ZoneMesh {
 public:
  static constexpr std::uint32_t kClassId = 0x77A210A2;  // "ZoneRender"
  static constexpr float kDefaultFadeDelta = 32.0f;
  static constexpr float kMaxFadeDeltaShare = 0.2f;  // of the visible distance

  explicit ZoneRender(const PXD::CAttributePacket& packet);

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  void SetMaterialRenderState(ZpAtomic* atomic) override;
  void ResetMaterialRenderState(ZpAtomic* atomic) override;
  void RenderAtomic(ZpAtomic* atomic) override;
  // The fades: out over the band before the visible distance, and in over
  // the fade time after construction (which then wins).
  void Update(float seconds) override;

  // The override when it is non-zero, else m_fFadeDelta.
  float GetFadeDelta() const { return s_fOverrideFadeDelta != 0.0f ? s_fOverrideFadeDelta : m_fFadeDelta; }

  // Set by world streaming.
  static void SetFadeDeltaOverride(float delta) { s_fOverrideFadeDelta = delta; }
  static void SetFadeTimeMSec(std::uint32_t ms) { s_fadeTimeMSec = ms; }
  static float GetFadeDeltaOverride() { return s_fOverrideFadeDelta; }
  static std::uint32_t GetFadeTimeMSec() { return s_fadeTimeMSec; }

  std::uint8_t m_uiFoggable = 1;
  std::uint8_t m_uiCanFade = 0;
  std::uint8_t m_uiForceFade = 0;
  float m_fFadeDelta = kDefaultFadeDelta;
  std::uint32_t m_constructTime = 0;  // elapsed milliseconds at construction
  bool m_bFaded = false;
  std::int32_t m_bEnableFog = 0;

 private:
  static inline float s_fOverrideFadeDelta = 0.0f;
  static inline std::uint32_t s_fadeTimeMSec = 0;
};

// Distant scenery on the skybox layer (0): its atomics sort by its layer key
// within it and follow the camera by a share per axis.
// With a mesh resource it owns a scene object among the distant objects,
// whose render queues the mesh's atomics on the skybox layer. With a host
// entity (a metamodel resource) the entity's scene object is put among the
// distant objects instead, and the entity follows the camera.
class SkyboxRender : public ZoneMesh, public ISceneLinkableObj {
 public:
  static constexpr std::uint32_t kClassId = 0x5B7EDE60;  // "SkyboxRender"
  static constexpr std::int32_t kLayerCommandOffset = 20;
  static constexpr std::int32_t kDepthWritingKeyOffset = 100;
  static constexpr std::uint32_t kClearDepthAfter = 0x1;  // m_skyRenderOptions

  explicit SkyboxRender(const PXD::CAttributePacket& packet);
  // Takes the scene object it owns out of the scene and releases it.
  ~SkyboxRender() override;
  SkyboxRender(const SkyboxRender&) = delete;
  SkyboxRender& operator=(const SkyboxRender&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  void RenderAtomic(ZpAtomic* atomic) override;
  float ComputeDistanceFromCamera(ZwCamera* camera) override;

  // Calls every atomic's render callback, which queues it.
  void OnRender() override;
  void OnPerformForAllAtomics(ZpAtomicCallBack, void*) override {}
  bool OnZoneOrphan() override { return false; }
  void OnGetBoundingVolume(ZwSphere&) override {}
  // Its own scene object, or the host entity's while the host lives.
  SceneObj* GetSceneObj() const;

  // Puts every atomic of the mesh and of the host's metamodel on the skybox
  // layer under the sort key (the layer, plus kDepthWritingKeyOffset for a
  // skybox that writes depth), drawn through this skybox.
  void SetupMeshPluginData();
  std::uint32_t GetSortKey() const;

  std::int32_t m_iSkyboxLayer = 50;
  float m_fCameraInfluenceX = 0.0f;
  float m_fCameraInfluenceY = 0.0f;
  float m_fCameraInfluenceZ = 0.0f;
  std::uint8_t m_uiZWriteDisable = 0;
  std::uint8_t m_uiFoggable = 1;
  float m_fpFogStart[2] = {256.0f, 256.0f};
  float m_fpFogStop[2] = {1024.0f, 1024.0f};
  float m_fFogStartFinal = 256.0f;
  float m_fFogStopFinal = 1024.0f;
  std::uint32_t m_skyRenderOptions = 0;

 private:
  void ReleaseOwnSceneObject();
  // Switches to the host entity's scene object, placed among the distant
  // objects.
  void TakeHostSceneObject();

  SceneObj* m_pSceneObj = nullptr;
  bool m_bIOwnMySceneObj = false;  // made by the skybox, else the host entity's
};

// The host entity of a zone mesh whose resource is a metamodel: a terrain
// entity without a scene object, whose metamodel's clumps are the world
// atomics of its zone's tree (the zone of the first word of its instance id,
// which is the zone mesh's). It is lit as an exterior or an interior.
class ZoneMeshEntity : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = 0xA206299C;  // "ZoneMeshEntity"
  static constexpr std::uint32_t kMaxClumps = 600;       // handed to the scene manager
  static constexpr std::uint16_t kAtomicExterior = 0x0001;  // game atomic flag

  ZoneMeshEntity(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  // Gives the zone's tree back its world atomics when they were this
  // entity's, and disables the zone's rendering.
  ~ZoneMeshEntity() override;
  ZoneMeshEntity(const ZoneMeshEntity&) = delete;
  ZoneMeshEntity& operator=(const ZoneMeshEntity&) = delete;

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // After the entity's own handling: at post-spawn, a standard zone mesh's
  // host hands up to kMaxClumps clumps of its metamodel to the zone's tree
  // and enables the zone's rendering.
  void HandleEvents(PXD::CMsg& msg) override;
  bool RequiresSceneObject() const override { return false; }
  // Set by the zone mesh that spawned it; registers with the zone at once
  // when its post-spawn has already come.
  void SetZoneMesh(ZoneMesh* mesh);

  // Stores the flag and marks every atomic of the metamodel: exterior sets
  // the game atomic flag (and the no-inside-test flag of its lighting
  // context), interior clears it.
  void SetIsExterior(bool exterior);
  bool IsExterior() const { return m_bIsExterior; }
  // Whether the zone's tree holds this entity's atomics.
  bool HasResolvedZone() const { return m_bZoneResolved; }

  Common::guid32_t m_zoneGuid;
  ZoneMesh* m_pMesh = nullptr;  // the zone mesh that spawned it (and owns it)
  bool m_bIsExterior = true;

 private:
  // Hands the metamodel's clumps to the zone's tree, once.
  void RegisterWithZone();

  bool m_bPostSpawned = false;
  bool m_bZoneResolved = false;
};

}  // namespace TULM::Modules
