#pragma once
// The part that nests a child metamodel under an attach point of its owner:
// it owns the child instance and an engine frame of its own (a child of the
// owner client's frame) and is the child instance's client.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel_instance.h"

namespace TULM::Framework {

class MetaModelPart : public MetaModelInstance::Part, public MetaModelInstance::Client {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("MetaModelPart");

  // Null unless the object's asset has a bound resource (the child metamodel).
  static void* Create(const MM_Object& object, MetaModelInstance& instance);

  MetaModelPart(const MM_Object& object, MetaModelInstance& instance, MM_MetaModel* child,
                const MM_InstanceLightingData::MM_InstanceLightingInfo* lightingInfo);
  ~MetaModelPart() override;

  // Part: forwarded to the child instance.
  bool RequiresSyncs() const override;
  bool SyncsRequireAnimation() const override;
  bool AcceptsClumpTasks() const override;
  bool AcceptsAtomicTasks() const override;
  bool HasWorldBoundingSphere() const override;
  bool RequiresRendering() const override;
  bool AcceptsStateVariables() const override;
  void Activate() override;
  void Deactivate() override;
  void Render() override;
  void Refresh() override;
  void Sync() override;
  void MergeWorldBoundingSphere(ZwSphere& sphere) override;
  void Perform(MetaModelClumpTask& task) override;
  void Perform(MetaModelAtomicTask& task) override;
  // On itself first, then on the child instance's parts.
  void Perform(Task& task) override;
  void SetVariable(std::uint32_t id, float value) override;
  void SetVariable(std::uint32_t id, std::uint8_t value) override;
  void SetVariable(std::uint32_t id, std::uint32_t value) override;
  void SetVariable(std::uint32_t id, void* value) override;
  bool HasVariable(std::uint32_t id) const override;
  void Show() override;
  void Hide() override;

  // Client of the child instance.
  ZwFrame* GetFrame() override { return m_pFrame; }
  const ZwMatrix* GetAttachPoint(const char* name) override;
  Entity* GetRootLevelEntity() override;
  MetaModelInstance::Client* GetRootLevelClient() override;

  MetaModelInstance* GetChild() const { return m_pInstance; }

  MetaModelInstance* m_pInstance = nullptr;
  const ZwMatrix* m_pAttachPoint = nullptr;
  ZwFrame* m_pFrame = nullptr;

 private:
  MetaModelInstance::Client& Owner() const { return *m_MMI->GetClient(); }
};

}  // namespace TULM::Framework
