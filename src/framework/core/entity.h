#pragma once
// The positioned world object: a Base with an engine frame (its transform),
// a scale, an alpha value with timed fades, a scene object through which the
// scene manager culls and draws it, a binding to a parent entity's bone,
// counters that enable, disable, hide and stop simulating it, and a 64-bit
// entity-group membership mask. Characters, vehicles, props and placed
// gameplay objects derive from it.
//
// The model is a metamodel instance made by the metamodel module, which sits
// above this layer and installs its model services (SetModelServices) when it
// starts: without them an entity's model is the bare clump it was given,
// drawn and walked atomic by atomic. Sounds play through the game audio
// layer at the entity's position; the support-geometry check casts its ray
// through the physics world. With its scene object the entity makes its own
// lighting context, which its model's atomics share and which the lighting
// manager fills before each draw.
#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "foundation/safe_ptr.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/scene_obj.h"

struct ZpClump;
struct ZwCamera;
struct hkRootCdPoint;

namespace TULM {
class LightingContext;
}  // namespace TULM

namespace PXD {
class CResource;
}

namespace TULM::Audio {
struct PlaybackOpts;
}

namespace TULM::Framework {

class Entity;
class EntityModelClient;
class MetaModelInstance;

// What an entity asks of its model. The metamodel module implements these
// (the instance, its parts and its client live above this layer) and
// installs them with Entity::SetModelServices.
class EntityModelServices {
 public:
  virtual ~EntityModelServices() = default;
  // The instance of a resource's model for the entity: "TULM_MESH" makes it
  // from the resource's clump (with the resource's id as its metamodel id),
  // "MetaModel" from the metamodel data; null for any other type.
  virtual MetaModelInstance* MakeInstance(Entity& entity, PXD::CResource& resource) = 0;
  // For a "MetaModel" resource: the metamodel validated, the clump of its
  // parts whose animation hierarchy has the most nodes (the first on ties);
  // null for none or another type.
  virtual ZpClump* LargestHierarchyClump(PXD::CResource& resource) = 0;
  // The one-part instance of a bare clump; null when none can be made.
  virtual MetaModelInstance* MakeInstance(Entity& entity, ZpClump* clump) = 0;
  virtual void DestroyInstance(MetaModelInstance* instance) = 0;
  // Frees the entity's client of its instances (at the entity's end).
  virtual void DestroyClient(Entity& entity) = 0;
  // Makes `target` the instance's client.
  virtual void Retarget(MetaModelInstance& instance, Entity& target) = 0;
  // Tint and texture swap of group 0 on every clump.
  virtual void ResetTints(MetaModelInstance& instance) = 0;
  // The instance's two refresh operations after an attach: activation (the
  // current state and its parts) and the refresh of its syncs.
  virtual void Refresh(MetaModelInstance& instance) = 0;
  // Tells the active parts the model is shown or hidden.
  virtual void SetShown(MetaModelInstance& instance, bool shown) = 0;
  virtual void MarkForSync(MetaModelInstance& instance) = 0;
  // The instance's update for a camera (null: none).
  virtual void Update(MetaModelInstance& instance, ZwCamera* camera) = 0;
  virtual void Render(MetaModelInstance& instance) = 0;
  // Every clump (fn) or atomic of every part, active or not.
  virtual void ForAllClumps(MetaModelInstance& instance, void (*fn)(ZpClump* clump, void* data), void* data) = 0;
  virtual void ForAllAtomics(MetaModelInstance& instance, ZpAtomicCallBack fn, void* data) = 0;
  // The world bounding sphere, computed now; the last one computed.
  virtual ZwSphere CalcWorldBoundingSphere(MetaModelInstance& instance) = 0;
  virtual ZwSphere GetBoundingSphere(const MetaModelInstance& instance) = 0;
  virtual void SetWorldBoundingSphere(MetaModelInstance& instance, const ZwSphere& sphere) = 0;
};

// Groups are kept above this layer (the group manager registers these at
// its creation): what the entity asks of them when it is made and destroyed.
struct EntityGroupHooks {
  void (*addToReservedGroup)(Entity& entity, int handle);
  void (*removeFromAllGroups)(Entity& entity);
};

// {bit 31 locator, bit 30 root, bits 0-29 bone index}; zero when unbound.
struct BoneInfo {
  static constexpr std::uint32_t kRoot = 0x40000000;
  std::uint32_t m_word = 0;
};

class Entity : public Base, public PXD::CSystemCommands, public ISceneLinkableObj {
 public:
  static constexpr std::uint32_t kClassId = 0x38523FC3;           // "Entity"
  static constexpr std::uint32_t kSystemCommandsClassId = 0xB390B11A;  // "CSystemCommands"
  static constexpr std::uint16_t kDefaultLinkPriority = 0x4000;
  static constexpr int kEntityGroupHandle = 4;  // reserved group "GroupEntity"

  // Bits of m_flags.
  static constexpr std::uint16_t kBindPositionOnly = 0x001;
  static constexpr std::uint16_t kAttributeFlag0 = 0x002;
  static constexpr std::uint16_t kDeleteAtFadeEnd = 0x004;
  static constexpr std::uint16_t kHideAtFadeEnd = 0x008;
  static constexpr std::uint16_t kFadeEndHideDone = 0x010;
  static constexpr std::uint16_t kCharCollisionRequired = 0x020;
  static constexpr std::uint16_t kLargeCollisionPart = 0x040;
  static constexpr std::uint16_t kIsTerrain = 0x080;
  static constexpr std::uint16_t kAlphaChanged = 0x100;
  static constexpr std::uint16_t kNoDeletionPolicy = 0x200;

  // The support check's time of the last failed check while none failed.
  static constexpr std::uint32_t LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN = 0xFFFFFFFF;

  using DeletionPolicyFn = void (*)(Entity& entity);
  // Where entities read the frame time in seconds (the time toolkit registers
  // it at start-up; one field until then).
  using FrameTimeFn = float (*)();
  static void SetFrameTimeSource(FrameTimeFn fn);
  static float GetFrameTime();

  Entity(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~Entity() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  static void SetGroupHooks(const EntityGroupHooks* hooks);
  static void SetModelServices(EntityModelServices* services);
  static EntityModelServices* GetModelServices();

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleAttributesFromProxy(const PXD::CAttributePacket& packet) override;
  void HandleOverrideableAttributes(const PXD::CAttributePacket& packet);
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void LinkTick() override;
  void UnLinkTick() override;
  // The tick of an entity (also called by the live-object registry).
  static void EntityTick(Base& object);

  // Transform.
  virtual void SetPosition(const ZwV3d& pos);
  virtual void SetRotation(const ZwV3d& axis, float angle);
  virtual void SetRotation(const ZwMatrix& matrix);
  virtual void SetMatrix(const ZwMatrix& matrix);
  virtual void SetMatrixNoScale(const ZwMatrix& matrix);
  virtual void GetMatrixNoScale(ZwMatrix& out) const;
  void GetRotationMatrix(ZwMatrix& out) const;
  ZwV3d GetPosition() const;
  const ZwMatrix* GetMatrix() const;
  virtual void Translate(const ZwV3d& v);
  virtual void Rotate(const ZwV3d& axis, float angle);
  void RecalculateTransform();
  void SetHeadingToDirection(const ZwV3d& direction, const ZwV3d& up = ZwV3d{0, 1, 0});
  void SetHeadingToPosition(const ZwV3d& p, const ZwV3d& up = ZwV3d{0, 1, 0});
  void SetHeadingToTarget(const Entity& target, const ZwV3d& up = ZwV3d{0, 1, 0});
  float TurnToDirection(const ZwV3d& direction, float maxAngle, const ZwV3d& up = ZwV3d{0, 1, 0});
  float TurnToPosition(const ZwV3d& p, float maxAngle, const ZwV3d& up = ZwV3d{0, 1, 0});
  float TurnToTarget(const Entity& target, float maxAngle, const ZwV3d& up = ZwV3d{0, 1, 0});
  float DistanceToPosition(const ZwV3d& p) const;
  float DistanceToPositionSq(const ZwV3d& p) const;
  float DistanceToTarget(const Entity& target) const;
  float DistanceToTargetSq(const Entity& target) const;
  float GetAngleToPosition(const ZwV3d& p) const;
  float GetCosAngleToPosition(const ZwV3d& p) const;
  virtual void GetCentroid(ZwV3d& out) const;
  virtual void GetVelocity(ZwV3d& out) const;
  virtual void GetAABBMinsMaxs(ZwV3d& mins, ZwV3d& maxs) const;
  virtual void GetAABBMinsMaxsRelative(ZwV3d& mins, ZwV3d& maxs) const;
  virtual void SceneSync();

  // Activity and visibility counters; each call is matched by its opposite.
  virtual void Enable();
  virtual void Disable();
  virtual void EnableSim();
  virtual void DisableSim();
  virtual void HideModel();
  virtual void ShowModel();
  virtual void ReShowModel();
  void SetIsTerrain(bool terrain);

  // Alpha and fades.
  void SetAlpha(float alpha);
  float GetAlpha() const { return m_fAlphaValue; }
  virtual void ApplyAlpha(bool force);
  void FadeOut(std::uint32_t durationMs, bool deleteAtEnd, bool hideAtEnd);
  void UpdateFade();
  void SetMaxAlphaIfFadedDown();

  // Model and scene.
  virtual void AttachModel(PXD::CResource* resource);
  virtual void AttachModel(ZpClump* clump);
  void AttachModelUpdate();
  virtual void DeleteMetaModelInstance();
  bool TransferModelTo(Entity& target);
  virtual void InitMetaModelVars() {}
  MetaModelInstance* GetMetaModelInstance() const { return m_pMetaModelInstance; }
  void SetWorldBoundingSphere(const ZwSphere& sphere);
  virtual bool RequiresSceneObject() const { return m_pMetaModelInstance != nullptr || m_pClump != nullptr; }
  virtual bool ShouldRenderShadow() const { return !m_pBindParent; }
  virtual void CalcWorldBoundingSphere(ZwSphere& out) const;
  virtual bool AddToScene();
  virtual void RemoveFromScene();
  void CreateSceneObject();
  void MarkForSceneManagerRelink();
  // The entity's own lighting context (made with its scene object), or null.
  LightingContext* GetLightingContext() const { return m_pLightingContext; }
  // Gives every atomic of the model the entity's lighting context.
  void ApplyLightingContextToAllParts();
  // Sets the context's static-lit bit while lighting references are held,
  // then computes the lighting (with the bound parent's context as parent).
  virtual void UpdateLighting();
  // Sets (non-zero) or clears the character-shadow or environment-shadow
  // flag of every atomic's geometry.
  void EnableCharShadowRender(int on);
  void EnableEnvShadowRender(int on);
  virtual void AddLightingReference();
  virtual void RemoveLightingReference();
  SceneObj* GetSceneObj() const { return m_pSceneObj; }
  ZpClump* GetClump() const { return m_pClump; }
  void SetClump(ZpClump* clump) { m_pClump = clump; }
  ZwFrame* GetZwFrame() const { return m_pFrame; }
  Entity* AsEntity() { return this; }
  Entity* GetRootLevelEntity() { return this; }
  void GetCollisionPartCInfo(std::uint32_t& layer, std::uint32_t& system) const;
  bool CharacterCollisionIsRequired() const { return (m_flags & kCharCollisionRequired) != 0; }

  // ISceneLinkableObj.
  void OnRender() override;
  void OnPerformForAllAtomics(ZpAtomicCallBack fn, void* data) override;
  bool OnZoneOrphan() override { return true; }
  void OnGetBoundingVolume(ZwSphere& sphere) override { CalcWorldBoundingSphere(sphere); }

  // Binding.
  virtual void Bind(Entity* parent, const char* parentBone, const char* childBone, std::uint16_t flags);
  virtual void Bind(Entity* parent, BoneInfo parentBone, BoneInfo childBone, std::uint16_t flags);
  virtual void UnBind();
  virtual void UpdateMatrixFromBinding();
  // An entity without bones: every name is the root (false), and a bone's
  // position is the entity's.
  virtual bool GetBoneInfo(const char* name, BoneInfo& out) const;
  virtual bool GetBoneInfoByHash(std::uint32_t hash, BoneInfo& out) const;
  virtual bool DoesBoneExist(const char*) const { return false; }
  virtual bool GetLocalBonePos(ZwV3d& out, BoneInfo bone) const;
  virtual bool GetWorldBonePos(ZwV3d& out, BoneInfo bone) const;
  virtual void GetRootToBoneMatrix(BoneInfo bone, ZwMatrix& out) const;
  virtual void GetWorldToBoneMatrix(BoneInfo bone, ZwMatrix& out) const;
  virtual bool HasCollisionBinding() const { return false; }
  virtual std::uint32_t GetEmitterLocation() const;

  // Missing ground. A check is due when lastCheck is
  // LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN or more than 100 ms old; when the
  // entity wants it, the ray is cast, the reaction may overrule what it
  // found, and lastCheck becomes the unknown value when supported, else now.
  virtual void HandleMissingSupportGeometry(std::uint32_t& lastCheck);
  virtual bool ShouldCheckForMissingSupportGeometry(bool) { return false; }
  // A closest-hit ray through the physics world from 0.25 above the position
  // (lowered by a frame's fall while moving down) to 100 below that start.
  virtual bool CheckForSupportGeometry();
  virtual void ReactToStateOfSupportGeometry(bool&) {}

  // Sounds: the handle (0: nothing played) of a sound started at the
  // entity's position, with the given options or the defaults.
  virtual std::uint32_t PlaySound(const guid128_t& id, const Audio::PlaybackOpts* options = nullptr);
  virtual std::uint32_t PlaySound(const char* name, const Audio::PlaybackOpts* options = nullptr);
  virtual std::uint32_t PlaySound(std::uint32_t nameHash, const Audio::PlaybackOpts* options = nullptr);
  virtual void SetSoundLocation(std::uint32_t handle);
  virtual void SetEmitterLocation(std::uint32_t location) { m_location = location; }
  Entity* GetBindParent() const { return m_pBindParent.Get(); }

  // Simple answers of an entity that derived classes refine.
  virtual bool IsDamageable() const { return false; }
  // Above 0.0: this entity is hostile towards the other.
  virtual float IsHostile(const Entity&) const { return 0.0f; }
  virtual float GetHealth() const { return 1.0f; }
  virtual float GetMaxHealth() const { return 1.0f; }
  // Another entity ran into this one (the owner type tells bodies, phantoms
  // and triggers apart); true when the contact was consumed.
  virtual bool Touch(Entity*, int, const hkRootCdPoint&) { return false; }

  void SetDeletionPolicy(DeletionPolicyFn fn) { m_pDeletionPolicyFn = fn; }

  std::uint16_t GetFlags() const { return m_flags; }
  std::uint8_t GetHideCount() const { return m_uiHideCount; }
  std::uint8_t GetDisableCount() const { return m_uiDisableCount; }
  std::uint8_t GetDisableSimCount() const { return m_uiDisableSimCount; }
  const ZwV3d& GetScale() const { return m_vScale; }
  std::uint16_t GetLinkPriority() const { return m_linkPriority; }

  SafePtr<Entity> m_pBindParent;
  BoneInfo m_parentBoneInfo;
  BoneInfo m_childBoneInfo;
  std::uint32_t m_location = 0;
  std::uint16_t m_linkPriority;
  MetaModelInstance* m_pMetaModelInstance = nullptr;
  // The entity as its instance's client (made with the first instance).
  EntityModelClient* m_pModelClient = nullptr;
  ZwFrame* m_pFrame = nullptr;
  ZpClump* m_pClump = nullptr;
  ZwV3d m_vScale{1.0f, 1.0f, 1.0f};
  SceneObj* m_pSceneObj = nullptr;
  LightingContext* m_pLightingContext = nullptr;  // owned
  std::uint64_t m_groupMembership = 0;
  float m_fAlphaValue = 1.0f;
  DeletionPolicyFn m_pDeletionPolicyFn = nullptr;
  std::uint32_t m_fadeEndTime = 0;
  std::uint32_t m_totalFadeTime = 0;
  std::uint16_t m_uLightingReferences = 0;
  std::uint16_t m_flags = 0;
  std::uint16_t m_disableRenderFlags = 0;  // bit v: not rendered in viewport v
  std::uint8_t m_uiHideCount = 0;
  std::uint8_t m_uiDisableCount = 0;
  std::uint8_t m_uiDisableSimCount = 0;

 protected:
  // Replaces the frame's transform with the rotation and position of m,
  // scaled by m_vScale.
  void SetTransformScaled(const ZwMatrix& m);
  void ApplyDeletionPolicy();

 private:
  PXD::CEventId& PostSpawnId();
  void ReleaseSceneObject();
};

}  // namespace TULM::Framework
