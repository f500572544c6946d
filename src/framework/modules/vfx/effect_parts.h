#pragma once
// Metamodel parts that attach visual effects: VFXPart plays one effect while
// its state is current; AreaVfxPart also listens for area events near it
// and swaps to its on-hit effect for a while.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "engine/core/matrix.h"
#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/modules/vfx/area_event_manager.h"

namespace TULM::Framework {

class VFXPart : public MetaModelInstance::Part {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("VFXPart");
  static constexpr std::uint32_t kVfxId = TULM::Common::HashString_SDBM("VFX");
  static constexpr std::uint32_t kEmitterLocationId = TULM::Common::HashString_SDBM("EmitterLocation");
  static constexpr std::uint32_t kAttachPointId = 0x99369C6B;
  static constexpr std::uint32_t kXformId = TULM::Common::HashString_SDBM("Xform");

  static void* Create(const MM_Object& object, MetaModelInstance& instance);

  VFXPart(const MM_Object& object, MetaModelInstance& instance);
  // A part without object: the matrix is copied and followed; location 0
  // asks the owner.
  VFXPart(MetaModelInstance& instance, const TULM::Fulgor::VFXGUID& guid, const ZwMatrix* matrix,
          std::uint32_t location, TULM::Fulgor::VFXContext* context);
  ~VFXPart() override;

  bool RequiresSyncs() const override { return true; }
  void Activate() override;
  void Deactivate() override;
  void Sync() override;

  void GetMatrix(ZwMatrix& out) const;
  std::uint32_t GetEmitterLocation() const;

  const TULM::Fulgor::VFXGUID& GetGuid() const { return m_vfxguid; }
  const ZwMatrix* GetOffset() const { return m_pOffset; }

 protected:
  // Starts the effect into the handle (nothing without an id).
  void StartEffect(const TULM::Fulgor::VFXGUID& guid, TULM::Fulgor::VFXHandle& handle);

  TULM::Fulgor::VFXGUID m_vfxguid;
  TULM::Fulgor::VFXHandle m_vfxhandle;
  TULM::Fulgor::VFXContextPtr m_vfxcontext;
  std::uint32_t m_location = 0;  // emitter location + 1; 0: the owner's
  const ZwMatrix* m_pAttachPoint = nullptr;
  ZwMatrix* m_pOffset = nullptr;
  bool m_ownsAttachPoint = false;
};

class AreaVfxPart : public VFXPart, public IAreaEventTrigger {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("AreaVfxPart");
  static constexpr std::uint32_t kKindMask = 0xFF;
  static constexpr std::uint32_t kLineOfSight = 0x100;
  static constexpr std::uint32_t kFrontOnly = 0x200;
  static constexpr std::uint32_t kBoxShape = 0x400;
  static constexpr std::uint32_t kHitThisFrame = 0x1;
  static constexpr std::uint32_t kUnlimited = 0xFFFFFFFF;

  static void* Create(const MM_Object& object, MetaModelInstance& instance);

  AreaVfxPart(const MM_Object& object, MetaModelInstance& instance);
  ~AreaVfxPart() override;

  bool RequiresUpdates() const override { return true; }
  void Update(ZwCamera* camera) override;
  void Sync() override;
  void Deactivate() override;
  bool Trigger(const ZwSphere& sphere, float intensity, std::uint32_t kind) override;

  const AreaEventRec& GetRecord() const { return m_area_event_rec; }
  std::uint32_t GetNumberSpawns() const { return m_number_spawns; }
  std::uint32_t GetRuntimeFlags() const { return m_runtime_flags; }
  float GetMaxRadius() const { return m_max_radius; }

  AreaEventRec m_area_event_rec;
  TULM::Fulgor::VFXGUID m_on_hit_vfxguid;
  TULM::Fulgor::VFXHandle m_on_hit_vfxhandle;
  std::uint32_t m_activation_flags = 0;
  float m_radius = 1.0f;
  float m_half_height = 1.0f;
  float m_half_width = 1.0f;
  float m_half_length = 1.0f;
  float m_duration = -1.0f;
  float m_intensity_to_trigger = 0.0f;
  float m_fade_out_time = 0.0f;
  std::uint32_t m_number_spawns = 1;
  std::uint32_t m_runtime_flags = 0;
  float m_time_alive = 0.0f;
  float m_max_radius = 1.0f;
};

}  // namespace TULM::Framework

namespace TULM::Framework {

// Registers the faces of the object's occluder as a box in which effects
// are culled, while the part is active; the box follows the part's matrix.
class VFXOcclusionPart : public MetaModelInstance::Part {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("VFXOcclusionPart");
  static constexpr std::uint32_t kNoBox = 0xFFFFFFFF;

  static void* Create(const MM_Object& object, MetaModelInstance& instance);

  VFXOcclusionPart(const MM_Object& object, MetaModelInstance& instance);
  ~VFXOcclusionPart() override;

  bool RequiresSyncs() const override { return true; }
  void Activate() override;
  void Deactivate() override;
  void Sync() override;

  // The client's world matrix combined with the offset.
  void GetMatrix(ZwMatrix& out) const;
  std::uint32_t GetBoxHandle() const { return m_vfxOcclusionHandle; }
  bool IsSynced() const { return m_bSync; }

 private:
  ZwMatrix* m_pOffset = nullptr;
  ZwMatrix* m_pPrevLocalToWorld = nullptr;
  std::uint32_t m_vfxOcclusionHandle = kNoBox;
  bool m_bSync = false;
};

}  // namespace TULM::Framework
