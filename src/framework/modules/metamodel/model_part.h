#pragma once
// The part that shows one clump: an instance of the clump bound to the part
// object's asset (or a bare clump given to an instance), under the client's
// frame. A part whose root-level client has a scene object hands the clump
// to the client on activation; otherwise it shows and hides the clump by the
// render flags of its atomics.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel_instance.h"

namespace TULM::PartialInstance {
class ClumpInstance;
}

namespace TULM::Framework {

// Engine clump resources: a part object's clump is the data of the resource
// bound to its asset when the asset has this type.
inline constexpr std::uint32_t kClumpResourceTypeId = 0x300FB84A;

class ModelPart : public MetaModelInstance::Part {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ModelPart");

  // Null unless the object's asset is a bound clump resource.
  static void* Create(const MM_Object& object, MetaModelInstance& instance);
  // The one part of an instance built from a bare clump (not visible, no attach point).
  static MetaModelInstance::Part* CreateFromClump(MetaModelInstance& instance, ZpClump* clump);

  ModelPart(const MM_Object* object, MetaModelInstance& instance, ZpClump* clump, bool visible);
  ~ModelPart() override;

  bool RequiresSyncs() const override { return mClumpInstance != nullptr && m_pAttachPoint != nullptr; }
  bool AcceptsClumpTasks() const override { return true; }
  bool AcceptsAtomicTasks() const override { return true; }
  bool HasWorldBoundingSphere() const override { return true; }
  bool RequiresRendering() const override { return m_bSceneManagerLinked; }
  bool RequiresLighting() const override;
  void Activate() override;
  void Deactivate() override;
  void Sync() override;
  using MetaModelInstance::Part::Perform;
  void Perform(MetaModelClumpTask& task) override;
  void Perform(MetaModelAtomicTask& task) override;
  void MergeWorldBoundingSphere(ZwSphere& sphere) override;
  void Render() override;
  void Show() override;
  void Hide() override;
  bool IsVisible() const override { return m_bVisible; }

  // The instanced clump, or null.
  ZpClump* GetClump() const;
  const ZwMatrix* GetAttachPoint() const { return m_pAttachPoint; }
  bool IsSceneManagerLinked() const { return m_bSceneManagerLinked; }

  PartialInstance::ClumpInstance* mClumpInstance = nullptr;
  const ZwMatrix* m_pAttachPoint = nullptr;
  bool m_bVisible : 1;
  bool m_bSceneManagerLinked : 1;

 private:
  void Initialize(ZpClump* clump);
  void SetRenderFlags(bool on);
};

}  // namespace TULM::Framework
