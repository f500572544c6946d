/*
 * Owns the link between loaded metamodel data and the runtime objects made from it. Metamodel and
 * lighting resources pass through LoadResource, which fixes them up in place and records them, and
 * UnloadResource, which takes them out again. Before an instance is built,
 * PreInstantiationValidate has BindAssets resolve asset GUIDs to pointers held in a shared slot
 * table, and the image itself keeps just a slot number. States and parts are then made by
 * factories looked up by class id, so these must be registered beforehand. On running post-tick
 * the manager also drives the instance sync pass.
 */
#include "framework/modules/metamodel/metamodel_mgr.h"

#include <algorithm>
#include <bit>

#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/core/graphics/partial_instance.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

// An optional hook that HandleEvents skips while it is null.
void (*MetaModelMgr::s_pCollisionUpdate)() = nullptr;

namespace {

KZ::Allocator::IAllocator* Default() { return Common::DefaultIAllocator::GetSingletonPtr(); }

// Binary search, so the entries must stay sorted by key. Insert keeps that order by placing a new
// entry exactly at the position found here.
template <typename Map, typename Key>
auto LowerBound(Map& map, const Key& key) {
  return std::lower_bound(map.begin(), map.end(), key, [](const auto& e, const Key& k) { return e.first < k; });
}

// A key occurs once at most: inserting it again overwrites the value, so the latest factory or
// lighting image registered for a key wins.
template <typename Map, typename Key, typename Value>
void Insert(Map& map, const Key& key, Value value) {
  auto it = LowerBound(map, key);
  if (it != map.end() && it->first == key) {
    it->second = value;
  } else {
    map.insert(it, {key, value});
  }
}

// Returns the mapped value by copy, with nullptr standing for a missing key, so it suits only maps
// whose values are data or function pointers.
template <typename Map, typename Key>
auto Find(const Map& map, const Key& key) -> decltype(map.begin()->second) {
  auto it = LowerBound(map, key);
  return it != map.end() && it->first == key ? it->second : nullptr;
}

}  // namespace

MetaModelMgr::MetaModelMgr(KZ::Allocator::IAllocator* allocator, KZ::Allocator::IAllocator* lightingAllocator)
    : m_defaultVarValueArr(allocator),
      m_pAllocator(allocator),
      m_pLightingAllocator(lightingAllocator),
      m_metaModelArr(allocator),
      m_stateFactoryMap(Default()),
      m_partFactoryMap(Default()),
      m_instanceLightingMap(Default()),
      m_assetSlots(allocator),
      m_freeAssetSlots(allocator) {
  // Both allocators are kept as raw pointers, so a reference is taken on each; the destructor
  // gives them back.
  m_pAllocator->AddRef();
  m_pLightingAllocator->AddRef();
  AddHandledResourceType(MM_MetaModel::GetResourceTypeName(), 0, 2);
  AddHandledResourceType(MM_InstanceLightingData::GetResourceTypeName(), 0, 2);
  LinkMsg(PXD::iMsgRunningPostTick, kPostTickPriority);
}

MetaModelMgr::~MetaModelMgr() {
  UnLinkMsg(PXD::iMsgRunningPostTick);
  RemoveHandledResourceType(MM_InstanceLightingData::GetResourceTypeName());
  RemoveHandledResourceType(MM_MetaModel::GetResourceTypeName());
  m_pLightingAllocator->Release();
  m_pAllocator->Release();
}

void* MetaModelMgr::LoadResource(CResourceLoadInfo& info) {
  if (info.m_typeID == MM_MetaModel::kTypeId) {
    void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
    const char* error = nullptr;
    MM_MetaModel* mm = MM_MetaModel::Fixup(data, info.m_dataSize, &error);
    // A message is printed only when data arrived and was refused; a bind that yielded nothing
    // fails quietly. Either way the resource data is released before returning null.
    if (mm == nullptr) {
      if (data != nullptr) ReportChannel().Print("MetaModelMgr: \"MetaModel\" resource refused: %s\n", error);
      info.ReleaseResourceData();
      return nullptr;
    }
    m_metaModelArr.push_back(mm);
    return mm;
  }
  // The constructor registers two types, so whatever is not a metamodel is taken as lighting data
  // here. It is bound through the lighting allocator with 16-byte alignment, while the metamodel
  // above passes no allocator.
  void* data = info.BindResourceData(m_pLightingAllocator, KZ::TagValuePair{KZ::kTagAlignment, 16}, 0);
  auto* lighting = static_cast<MM_InstanceLightingData*>(data);
  const char* error = nullptr;
  if (lighting == nullptr || !lighting->InplaceFixup(info.m_dataSize, &error)) {
    if (lighting != nullptr)
      ReportChannel().Print("MetaModelMgr: \"MM_InstanceLightingData\" resource refused: %s\n", error);
    info.ReleaseResourceData();
    return nullptr;
  }
  Insert(m_instanceLightingMap, lighting->m_metaModelGUID.Get(), lighting);
  // The entries' blind data lie in this image: instances bind them against it.
  PartialInstance::RegisterBlindDataRegion(lighting, info.m_dataSize);
  return lighting;
}

// The image must still be readable and writable at this point: FreeAssetSlots clears fields inside
// a metamodel, and the lighting branch reads the GUID to find its map entry.
void MetaModelMgr::UnloadResource(CResourceUnloadInfo& info) {
  if (info.m_typeID == MM_MetaModel::kTypeId) {
    auto* mm = static_cast<MM_MetaModel*>(info.m_pData);
    if (mm == nullptr) return;
    auto it = std::find(m_metaModelArr.begin(), m_metaModelArr.end(), mm);
    if (it != m_metaModelArr.end()) m_metaModelArr.erase(it);
    // Also a metamodel forgotten by ResetArrays and bound again since.
    FreeAssetSlots(mm);
    return;
  }
  const auto* lighting = static_cast<const MM_InstanceLightingData*>(info.m_pData);
  if (lighting == nullptr) return;
  PartialInstance::UnregisterBlindDataRegion(lighting);
  auto it = LowerBound(m_instanceLightingMap, lighting->m_metaModelGUID.Get());
  if (it != m_instanceLightingMap.end() && it->first == lighting->m_metaModelGUID.Get()) m_instanceLightingMap.erase(it);
}

void MetaModelMgr::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgRunningPostTick)) return;
  // Runs ahead of the sync pass, so parts that sync in this tick see whatever the hook has
  // changed.
  if (s_pCollisionUpdate != nullptr) s_pCollisionUpdate();
  MetaModelInstance::SyncAll();
}

// Binding is put off until an instance is wanted. The flag makes later calls cheap, and a null
// metamodel is ignored.
void MetaModelMgr::PreInstantiationValidate(MM_MetaModel* metaModel) {
  if (metaModel != nullptr && (metaModel->m_flags & MM_MetaModel::kFlagAssetsBound) == 0) BindAssets(metaModel);
}

void MetaModelMgr::BindAssets(MM_MetaModel* metaModel) {
  // Set before the outcome is known, so an asset not found now stays unbound and is not looked up
  // again until FreeAssetSlots clears the flag.
  metaModel->m_flags = metaModel->m_flags | MM_MetaModel::kFlagAssetsBound;
  for (std::uint32_t i = 0, n = metaModel->m_nAssets; i < n; ++i) {
    MM_Asset& asset = *metaModel->GetAsset(i);
    const guid128_t id = asset.m_GUID.Get();
    void* found = nullptr;
    if (asset.m_typeID == MM_MetaModel::kOccluderTypeId) {
      // The occluder manager keys its copies by GUID word 0 + word 1.
      if (auto* occluders = Modules::OccluderMgr::GetSingletonPtr())
        found = occluders->m_OccluderHashTable.Lookup(Common::ToGuid32(id).m_data);
    } else if (PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&id)) {
      // The parts read the bound data as the asset's type says.
      if (resource->GetTypeID() == asset.m_typeID) {
        found = resource;
      } else {
        ReportChannel().Print("MetaModelMgr: asset %s of type 0x%08X names a resource of type 0x%08X; left unbound\n",
                              id.guid_str().c_str(), static_cast<std::uint32_t>(asset.m_typeID), resource->GetTypeID());
      }
    }
    if (found == nullptr) continue;
    // An asset that already holds a slot keeps its number and just has the pointer renewed, so no
    // second slot is used up.
    if (asset.m_pUserData != 0 && asset.m_pUserData <= m_assetSlots.size()) {
      m_assetSlots[asset.m_pUserData - 1] = found;
      continue;
    }
    // Slot numbers are one-based because 0 means unbound. With three slots and none free,
    // push_back makes the size 4 and the asset gets number 4, stored at index 3. If number 2 had
    // been freed, it would be taken instead and index 1 filled.
    std::uint32_t slot;
    if (!m_freeAssetSlots.empty()) {
      slot = m_freeAssetSlots.back();
      m_freeAssetSlots.pop_back();
      m_assetSlots[slot - 1] = found;
    } else {
      m_assetSlots.push_back(found);
      slot = static_cast<std::uint32_t>(m_assetSlots.size());
    }
    asset.m_pUserData = slot;
  }
}

void MetaModelMgr::FreeAssetSlots(MM_MetaModel* metaModel) {
  for (std::uint32_t i = 0, n = metaModel->m_nAssets; i < n; ++i) {
    MM_Asset& asset = *metaModel->GetAsset(i);
    const std::uint32_t slot = asset.m_pUserData;
    // Cleared before the check, so a second call for the same metamodel reads 0 and skips the
    // asset instead of putting one slot on the free list twice.
    asset.m_pUserData = 0;
    if (slot == 0 || slot > m_assetSlots.size()) continue;
    m_assetSlots[slot - 1] = nullptr;
    m_freeAssetSlots.push_back(slot);
  }
  // Bound again when its next instance is built.
  metaModel->m_flags = metaModel->m_flags & ~MM_MetaModel::kFlagAssetsBound;
}

// Gives null for a null or unbound asset. What the pointer refers to depends on the asset's type:
// an entry from the occluder table, or otherwise a CResource.
void* MetaModelMgr::GetAssetData(const MM_Asset* asset) const {
  if (asset == nullptr) return nullptr;
  const std::uint32_t slot = asset->m_pUserData;
  return slot != 0 && slot <= m_assetSlots.size() ? m_assetSlots[slot - 1] : nullptr;
}

void* MetaModelMgr::GetAssetResourceData(const MM_Asset* asset) const {
  // An occluder's slot does not hold a CResource, so the cast below would misread it.
  if (asset == nullptr || asset->m_typeID == MM_MetaModel::kOccluderTypeId) return nullptr;
  auto* resource = static_cast<PXD::CResource*>(GetAssetData(asset));
  return resource != nullptr ? resource->m_pResData : nullptr;
}

// Returns the start of the entry array without a count, or null when no lighting is registered for
// this GUID.
const MM_InstanceLightingData::MM_InstanceLightingInfo* MetaModelMgr::GetInstanceLighting(
    const guid128_t& metaModelGuid) const {
  const MM_InstanceLightingData* data = Find(m_instanceLightingMap, metaModelGuid);
  return data != nullptr ? data->m_lightingInfoArr.get() : nullptr;
}

void MetaModelMgr::RegisterStateFactory(std::uint32_t classId, StateFactory factory) {
  Insert(m_stateFactoryMap, classId, factory);
}

void MetaModelMgr::RegisterPartFactory(std::uint32_t classId, PartFactory factory) {
  Insert(m_partFactoryMap, classId, factory);
}

// Unlike parts, states have no default factory: an unregistered class id gives null.
NS_MetaModel::State* MetaModelMgr::Construct(const MM_MetaModel&, const MM_State& state,
                                             MetaModelInstance& instance) const {
  StateFactory factory = Find(m_stateFactoryMap, static_cast<std::uint32_t>(state.m_classID));
  return factory != nullptr ? factory(state, instance) : nullptr;
}

void* MetaModelMgr::Construct(const MM_Object& object, MetaModelInstance& instance) const {
  PartFactory factory = Find(m_partFactoryMap, static_cast<std::uint32_t>(object.m_classID));
  // Class ids without a factory of their own share the default one; the result is null if that is
  // unset too.
  if (factory == nullptr) factory = m_defaultPartFactory;
  return factory != nullptr ? factory(object, instance) : nullptr;
}

const MetaModelMgr::DefaultVarValue* MetaModelMgr::FindDefault(std::uint32_t id) const {
  for (const DefaultVarValue& v : m_defaultVarValueArr)
    if (v.varID == id) return &v;
  return nullptr;
}

void MetaModelMgr::SetVariableDefault(std::uint32_t id, float value) {
  // The raw bits are stored, so one word serves all three getters: 1.0f is kept as 0x3F800000. An
  // id already present is changed in place, which keeps one entry per id.
  const std::uint32_t word = std::bit_cast<std::uint32_t>(value);
  for (DefaultVarValue& v : m_defaultVarValueArr) {
    if (v.varID == id) {
      v.word = word;
      return;
    }
  }
  m_defaultVarValueArr.push_back({id, word});
}

// In all three overloads an unknown id returns false and leaves out untouched.
bool MetaModelMgr::GetVariableDefault(std::uint32_t id, std::uint32_t& out) const {
  const DefaultVarValue* v = FindDefault(id);
  if (v == nullptr) return false;
  out = v->word;
  return true;
}

bool MetaModelMgr::GetVariableDefault(std::uint32_t id, float& out) const {
  const DefaultVarValue* v = FindDefault(id);
  if (v == nullptr) return false;
  out = std::bit_cast<float>(v->word);
  return true;
}

bool MetaModelMgr::GetVariableDefault(std::uint32_t id, bool& out) const {
  const DefaultVarValue* v = FindDefault(id);
  if (v == nullptr) return false;
  // A bool is the top byte of the word, as in InstanceVar. A default of 1.0f has top byte 0x3F and
  // reads as true, while 0.0f is all zero bits and reads as false.
  out = (v->word >> 24) != 0;
  return true;
}

void MetaModelMgr::ResetArrays() {
  // Must come before the clear, since this array is how the bound metamodels are found. The slot
  // table keeps its size and its freed numbers are reused; factories and variable defaults are
  // left alone.
  for (MM_MetaModel* mm : m_metaModelArr) FreeAssetSlots(mm);
  m_metaModelArr.clear();
  m_instanceLightingMap.clear();
}

}  // namespace TULM::Framework
