#pragma once
// The metamodel manager: resource handler of "MetaModel" and
// "MM_InstanceLightingData" images, asset binding, the registries of state
// and part factories, default values of metamodel variables, and the
// running post-tick that syncs the instances.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "foundation/std_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"
#include "framework/modules/metamodel/metamodel.h"

namespace TULM::Framework {

class MetaModelInstance;
namespace NS_MetaModel {
class State;
}

class MetaModelMgr : public PXD::CResourceHandler, public PXD::CEventHandler, public Singleton<MetaModelMgr> {
 public:
  using StateFactory = NS_MetaModel::State* (*)(const MM_State& state, MetaModelInstance& instance);
  // Returns the part as MetaModelInstance::Part*.
  using PartFactory = void* (*)(const MM_Object& object, MetaModelInstance& instance);

  struct DefaultVarValue {
    std::uint32_t varID;
    std::uint32_t word;  // a float or u32 as stored; a bool is its first (most significant) byte
  };

  static constexpr std::uint16_t kPostTickPriority = 0x1010;

  MetaModelMgr(KZ::Allocator::IAllocator* allocator, KZ::Allocator::IAllocator* lightingAllocator);
  ~MetaModelMgr() override;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void PreInstantiationValidate(MM_MetaModel* metaModel);
  void BindAssets(MM_MetaModel* metaModel);
  // What BindAssets stored for the asset (a PXD::CResource* or an occluder), or null.
  void* GetAssetData(const MM_Asset* asset) const;
  // The data of the resource bound to the asset, or null.
  void* GetAssetResourceData(const MM_Asset* asset) const;
  const MM_InstanceLightingData::MM_InstanceLightingInfo* GetInstanceLighting(const guid128_t& metaModelGuid) const;

  void RegisterStateFactory(std::uint32_t classId, StateFactory factory);
  void RegisterPartFactory(std::uint32_t classId, PartFactory factory);
  void RegisterDefaultPartFactory(PartFactory factory) { m_defaultPartFactory = factory; }
  NS_MetaModel::State* Construct(const MM_MetaModel& metaModel, const MM_State& state, MetaModelInstance& instance) const;
  void* Construct(const MM_Object& object, MetaModelInstance& instance) const;

  void SetVariableDefault(std::uint32_t id, float value);
  bool GetVariableDefault(std::uint32_t id, std::uint32_t& out) const;
  bool GetVariableDefault(std::uint32_t id, float& out) const;
  bool GetVariableDefault(std::uint32_t id, bool& out) const;

  void ResetArrays();

  const std::vector<MM_MetaModel*, Common::STLIAllocatorAdapter<MM_MetaModel*>>& GetMetaModels() const {
    return m_metaModelArr;
  }

  // Called on running post-tick before the instances sync (the collision
  // parts' updaters); null until collision parts register it.
  static void (*s_pCollisionUpdate)();

 private:
  template <typename T>
  using Vec = std::vector<T, Common::STLIAllocatorAdapter<T>>;
  const DefaultVarValue* FindDefault(std::uint32_t id) const;
  // Unbinds the metamodel's assets and clears its "assets bound" flag.
  void FreeAssetSlots(MM_MetaModel* metaModel);

  Vec<DefaultVarValue> m_defaultVarValueArr;
  KZ::Allocator::IAllocator* m_pAllocator;
  KZ::Allocator::IAllocator* m_pLightingAllocator;
  Vec<MM_MetaModel*> m_metaModelArr;
  Vec<std::pair<std::uint32_t, StateFactory>> m_stateFactoryMap;  // sorted by class id
  Vec<std::pair<std::uint32_t, PartFactory>> m_partFactoryMap;    // sorted by class id
  PartFactory m_defaultPartFactory = nullptr;
  Vec<std::pair<guid128_t, MM_InstanceLightingData*>> m_instanceLightingMap;  // sorted by GUID
  // Bound assets: an asset's m_pUserData holds its slot here, counted from 1.
  Vec<void*> m_assetSlots;
  Vec<std::uint32_t> m_freeAssetSlots;
};

}  // namespace TULM::Framework
