#pragma once
// An entity as the client of its metamodel instance: the instance's requests
// (frame, clump, skeleton, clump instances, collision part info, lighting
// references) answered by the entity, and by its animated interface when it
// has one. The entity's model attachment makes one of these with the
// instance: MakeInstance builds the instance of a metamodel or a bare clump
// for the entity. The entity reaches its instance through the model services
// installed here.
#include "framework/modules/metamodel/metamodel_instance.h"

namespace TULM::Framework {

class Entity;

class EntityModelClient : public MetaModelInstance::Client {
 public:
  explicit EntityModelClient(Entity& entity);

  // The instance of a metamodel (no lighting information) or of a bare
  // clump, with this client; null when it cannot be made.
  MetaModelInstance* MakeInstance(MM_MetaModel* metaModel);
  MetaModelInstance* MakeInstance(ZpClump* clump);

  ZwFrame* GetFrame() override;
  const ZwMatrix* GetAttachPoint(const char* name) override;
  void SetClump(ZpClump* clump) override;
  void SetSkeleton(const char* name) override;
  void OnCreate(ZpClump* clump) override;
  void OnDestroy(ZpClump* clump) override;
  Entity* GetRootLevelEntity() override { return m_pEntity; }
  Entity* AsEntity() override { return m_pEntity; }
  Animated* AsAnimated() override { return m_pAnimated; }
  void GetCollisionPartCInfo(CollisionPartCInfo& info) override;
  bool HasSceneObject() const override { return true; }
  void AddLightingReference() override;
  void RemoveLightingReference() override;
  bool IsAnimating() const override;
  bool ClonedClumpsRequired() const override { return m_pAnimated != nullptr; }

  Entity& GetEntity() const { return *m_pEntity; }

  // Installs the entities' model services (their instances are made, driven
  // and destroyed here) and the animated entities' camera distance (their
  // instance's last one). Start-up calls it where the metamodel manager is
  // made; Remove takes both away again.
  static void InstallEntityModelServices();
  static void RemoveEntityModelServices();

 private:
  Entity* m_pEntity;
  Animated* m_pAnimated;
};

}  // namespace TULM::Framework
