#include "facegen/pelvan.h"

#include <cstdio>
#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/texture.h"
#include "framework/core/clump_helper.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/revolution_reinstance.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/memory/pelvan_baking_allocator.h"
#include "framework/modules/lights/lightmap_plugin.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "foundation/rand_float.h"
#include "framework/core/graphics/reinstance.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/memory/pelvan_wii_memory_manager.h"
#include "framework/core/resource_handler.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Pelvan {

namespace {

const KZ::TagValuePair kAlign16(KZ::kTagAlignment, 16);

// Positions are compared as integers of value x 100000.
int Bucket(float v) { return KZ::TextureFX::TruncToInt(v * 100000.0f); }

ZpAtomic* MorphAtomic(ZpAtomic* atomic, void*) {
  auto* reinstance = TULM::Framework::ReInstance::GetSingletonPtr();
  ZpGeometry* geometry = ZpAtomicGetGeometry(atomic);
  if (reinstance == nullptr || geometry == nullptr) return atomic;
  const TULM::Framework::RuntimeMorphData* data = reinstance->getData(geometry);
  if (data != nullptr && data->m_numDMorphTargets > 0) reinstance->MorphGeometry(geometry);
  return atomic;
}

ZpAtomic* UpdateAtomicVertexBuffers(ZpAtomic* atomic, void*) {
  if (auto* reinstance = TULM::Framework::ReInstance::GetSingletonPtr()) reinstance->UpdateVertexBuffers(atomic);
  return atomic;
}

const char* StateName(std::int32_t state) {
  static const char* const kNames[] = {"Movie",   "PreInitialize", "Initializing", "ResetingDefaults",
                                       "Ready",   "Unloading",     "Unloaded"};
  return state >= 0 && state < 7 ? kNames[state] : "?";
}

struct PartVisibility {
  const char* name;
  bool show;
};

ZpAtomic* SetPartVisible(ZpAtomic* atomic, void* data) {
  const auto* v = static_cast<const PartVisibility*>(data);
  TULM::ZpTULMPartSetVisible(atomic, v->name, v->show ? 1 : 0);
  return atomic;
}

}  // namespace

TextureCache* Pelvan::s_pTextureCache = nullptr;
std::uint32_t Pelvan::s_textureStream = 0;

namespace {

using TULM::Framework::StreamManager;

// The stream messages the controller follows: load complete, cancel, unload
// complete, begin dispatch and all dispatched.
constexpr std::uint32_t kStreamMessages = TULM::Framework::STREAM_EV_LOAD_COMPLETE | TULM::Framework::STREAM_EV_CANCEL |
                                          TULM::Framework::STREAM_EV_UNLOAD_COMPLETE |
                                          TULM::Framework::STREAM_EV_BEGIN_DISPATCH |
                                          TULM::Framework::STREAM_EV_ALL_DISPATCHED;
static_assert(kStreamMessages == 0x1A6);
constexpr std::uint16_t kRelinkPriority = 0x8000;
// One second of the timer's ticks: what the streams may dispatch per step
// while the controller is stepped to Ready outside the frame loop.
constexpr unsigned int kDispatchTicks = 60750000;
constexpr std::uint32_t kMeshResourceType = TULM::Common::HashString_SDBM("TULM_MESH");

// "root\name": reused when the stream manager knows it (its delayed dispatch
// cleared), loaded otherwise; its sections low priority. 0 without a manager
// or when the load is refused.
std::uint32_t OpenStream(const char* root, const char* name, bool lock) {
  StreamManager* streams = StreamManager::GetSingletonPtr();
  if (streams == nullptr) return 0;
  char path[256];
  std::snprintf(path, sizeof path, "%s\\%s", root, name);
  std::uint32_t handle = streams->GetStreamHandle(path);
  if (handle != 0) {
    streams->ClearDelayedDispatch(handle);
  } else {
    handle = streams->Load(path, TULM::Framework::STREAM_PRIORITY_DEFAULT, 1, false);
    if (handle != 0 && lock) streams->LockStream(handle);
  }
  if (handle != 0) streams->SetSectionPriorityLow(handle);
  return handle;
}

void UnloadStream(std::uint32_t handle) {
  StreamManager* streams = StreamManager::GetSingletonPtr();
  if (streams == nullptr || handle == 0 || streams->StreamFromHandle(handle) == nullptr) return;
  streams->UnlockStream(handle);
  streams->Unload(handle);
}

// Engine allocations go to the lifetime manager's baking heap (and blocks of
// short duration to its allocator, with `alternative`) for the scope.
class BakingHeapScope {
 public:
  explicit BakingHeapScope(bool alternative) {
    PelvanLifetimeManager* manager = PelvanLifetimeManager::GetSingletonPtr();
    m_heap = manager != nullptr ? manager->GetBakingAllocator() : nullptr;
    if (m_heap == nullptr || m_heap->IsOverriding()) {
      m_heap = nullptr;
      return;
    }
    if (alternative) TULM::Allocator::PelvanBakingAllocator::m_pAltIAllocator = manager->GetAllocator();
    m_heap->OverrideZWMemoryAllocations();
  }
  ~BakingHeapScope() {
    if (m_heap != nullptr) m_heap->RestoreZWMemoryAllocations();
  }
  BakingHeapScope(const BakingHeapScope&) = delete;
  BakingHeapScope& operator=(const BakingHeapScope&) = delete;

 private:
  TULM::Allocator::PelvanBakingAllocator* m_heap;
};

}  // namespace

Pelvan::Pelvan(KZ::Allocator::IAllocator* allocator, const char* rootFolder, const void*)
    : m_pAllocator(allocator != nullptr ? allocator : TULM::Common::DefaultIAllocator::GetSingletonPtr()),
      m_StreamRootDir(rootFolder != nullptr ? rootFolder : "") {
  PelvanLifetimeManager* lifetime = PelvanLifetimeManager::GetSingletonPtr();
  if (PelvanWiiMemoryManager::GetSingletonPtr() == nullptr && lifetime != nullptr)
    m_pMemoryManager = new PelvanWiiMemoryManager(lifetime->GetBakingAllocator());
  AddHandledResourceType("PNDB", 0, 2);
  if (s_pTextureCache == nullptr) {
    s_pTextureCache = KZ::TextureFX::AllocateObject<TextureCache>(m_pAllocator, rootFolder, m_pAllocator);
    m_ownsTextureCache = s_pTextureCache != nullptr;
  }
  if (TULM::Framework::ReInstance::GetSingletonPtr() == nullptr) {
    new TULM::Framework::ReInstance();
    m_ownsReInstance = true;
  }
  if (s_textureStream == 0) s_textureStream = OpenStream(m_StreamRootDir.c_str(), "PelvanTextures.str", true);
  m_mainStream = OpenStream(m_StreamRootDir.c_str(), "Pelvan.str", false);
  if (m_mainStream != 0) LinkMainStream(kStreamMessages, 0);
}

Pelvan::~Pelvan() {
  if (StreamManager* streams = StreamManager::GetSingletonPtr()) {
    if (m_mainStream != 0) streams->UnLinkStreamMsg(m_mainStream, kStreamMessages, *this);
    streams->UnLinkStreamMsg(kStreamMessages, *this);
  }
  FreeSliderArrays();
  UnbindDatabase();
  if (m_pPrevConfiguration != nullptr) m_pAllocator->Free(m_pPrevConfiguration, m_prevConfigurationSize);
  if (TULM::Allocator::PelvanBakingAllocator::m_pBakingAllocator != nullptr)
    TULM::Allocator::PelvanBakingAllocator::m_pAltIAllocator = nullptr;
  {
    // Baked rasters came from the baking heap; the others go back to the
    // functions they came from.
    BakingHeapScope baking(false);
    DestroyWorkingTextures();
  }
  {
    ZwHeapScope heap;
    if (m_ownsReInstance) delete TULM::Framework::ReInstance::GetSingletonPtr();
    if (m_ownsTextureCache) {
      s_pTextureCache->~TextureCache();
      m_pAllocator->Free(s_pTextureCache, sizeof(TextureCache));
      s_pTextureCache = nullptr;
    }
  }
  delete m_pMemoryManager;
}

void Pelvan::LinkMainStream(std::uint32_t mask, std::uint16_t priority) {
  StreamManager* streams = StreamManager::GetSingletonPtr();
  if (streams == nullptr) return;
  if (priority == 0) {
    if (m_mainStream != 0) streams->LinkStreamMsg(m_mainStream, mask, *this);
  } else {
    streams->LinkStreamMsg(mask, *this, priority);
  }
}

void Pelvan::UnlinkMainStream(std::uint32_t mask) {
  StreamManager* streams = StreamManager::GetSingletonPtr();
  if (streams == nullptr) return;
  if (m_mainStream != 0) streams->UnLinkStreamMsg(m_mainStream, mask, *this);
  streams->UnLinkStreamMsg(mask, *this);
}

void Pelvan::Reset() {
  UnlinkMainStream(kStreamMessages);
  LinkMainStream(kStreamMessages, kRelinkPriority);
}

void* Pelvan::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) return nullptr;
  if (!BindDatabase(data, info.m_dataSize)) {
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  return data;
}

void Pelvan::UnloadResource(CResourceUnloadInfo& info) {
  // A database replaced by a later one is no longer bound.
  if (info.m_pData != nullptr && info.m_pData == m_pDBData) UnbindDatabase();
}

void Pelvan::HandleEvents(PXD::CMsg& msg) {
  const auto* ev = static_cast<const TULM::Framework::StreamEvent*>(msg.pData);
  if (ev == nullptr) return;
  PelvanLifetimeManager* manager = PelvanLifetimeManager::GetSingletonPtr();
  switch (ev->m_ID) {
    case TULM::Framework::STREAM_EV_LOAD_COMPLETE:
      UnlinkMainStream(TULM::Framework::STREAM_EV_LOAD_COMPLETE);
      if (StreamManager* streams = StreamManager::GetSingletonPtr(); streams != nullptr && m_mainStream != 0)
        streams->UnLinkStreamMsg(m_mainStream, TULM::Framework::STREAM_EV_CANCEL, *this);
      if (manager != nullptr && !manager->PelvanReady())
        LinkMainStream(TULM::Framework::STREAM_EV_LOAD_COMPLETE, kRelinkPriority);
      break;
    case TULM::Framework::STREAM_EV_CANCEL: {
      // Only a cancel of one of the controller's own streams ends its load.
      const std::uint32_t handle = ev->GetStreamHandle();
      if (handle == 0 || (handle != m_mainStream && handle != s_textureStream)) break;
      if (StreamManager* streams = StreamManager::GetSingletonPtr(); streams != nullptr && m_mainStream != 0)
        streams->UnLinkStreamMsg(m_mainStream, TULM::Framework::STREAM_EV_CANCEL, *this);
      m_bLoadFailed = true;
      if (manager != nullptr) manager->PelvanFailed();
      break;
    }
    case TULM::Framework::STREAM_EV_UNLOAD_COMPLETE:
      UnlinkMainStream(TULM::Framework::STREAM_EV_UNLOAD_COMPLETE);
      if (manager != nullptr && !manager->PelvanUnloaded())
        LinkMainStream(TULM::Framework::STREAM_EV_UNLOAD_COMPLETE, kRelinkPriority);
      break;
    default:
      break;
  }
  if (ev->m_ID == TULM::Framework::STREAM_EV_BEGIN_DISPATCH) {
    const std::int32_t previous = TULM::Framework::SetZwTextureResolutionEnabled(1);
    if (m_bTextureResolveLatched == 0) m_bTextureResolveRestoreVal = previous;
    m_bTextureResolveLatched = 1;
  } else if (m_bTextureResolveLatched != 0) {
    TULM::Framework::SetZwTextureResolutionEnabled(m_bTextureResolveRestoreVal);
    m_bTextureResolveLatched = 0;
  }
}

void Pelvan::Process() {
  m_bWaiting = false;
  switch (m_eState) {
    case PreInitialize:
      if (TULM::Framework::ReInstance::GetSingletonPtr() == nullptr) {
        new TULM::Framework::ReInstance();
        m_ownsReInstance = true;
      }
      m_eState = Initializing;
      break;
    case Initializing: {
      ZwHeapScope heap;
      InitialisingStep();
      break;
    }
    case ResetingDefaults:
      ResettingDefaultsStep();
      break;
    case Ready:
      MorphAllAtomics();
      if (m_pClump != nullptr && TULM::Framework::ReInstance::GetSingletonPtr() != nullptr)
        ZpClumpForAllAtomics(m_pClump, UpdateAtomicVertexBuffers, nullptr);
      break;
    case Unloading:
      if (StreamGone(m_mainStream) && StreamGone(s_textureStream) &&
          (s_pTextureCache == nullptr || s_pTextureCache->NumEntries() == 0))
        m_eState = Unloaded;
      break;
    default:
      break;
  }
}

void Pelvan::InitialisingStep() {
  if (m_pDB == nullptr) {
    m_bWaiting = true;
  } else if (m_pClump == nullptr) {
    if (!BindMesh()) m_bWaiting = true;
  } else if (!m_bWorkingTexturesCreated) {
    CreateWorkingTextures();
  } else if (!m_bSourceTexturesLoaded) {
    CheckSourceTextures();
    if (!m_bSourceTexturesLoaded) m_bWaiting = true;
  } else {
    m_bPelvanAssetsLoaded = true;
    m_eState = ResetingDefaults;
  }
}

bool Pelvan::BindMesh() {
  const TULM::Common::guid128_t id = m_pDB->ModelGuid();
  PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&id);
  // Another kind of resource under the model's id is not the head.
  if (resource == nullptr || resource->GetTypeID() != kMeshResourceType || resource->m_pResData == nullptr)
    return false;
  m_pClump = static_cast<ZpClump*>(resource->m_pResData);
  return true;
}

namespace {

// The texture a face material draws with: a default shader's slot.
ShaderTextureSlot* DefaultSlot(ZpMaterial* material) {
  ZpTULMMaterialData* data = TULM::ZpTULMMaterialGetData(material);
  if (data == nullptr || data->opShader == nullptr || data->opShader->m_uiShaderType != kShaderKindDefault)
    return nullptr;
  return &static_cast<ShaderDefault*>(data->opShader)->m_texture;
}

template <typename F>
void ForAllMaterials(ZpClump* clump, F&& f) {
  struct Walk {
    static ZpAtomic* Atomic(ZpAtomic* atomic, void* data) {
      ZpGeometry* geometry = ZpAtomicGetGeometry(atomic);
      if (geometry == nullptr) return atomic;
      for (std::int32_t i = 0; i < geometry->matList.numMaterials; ++i)
        if (ZpMaterial* m = geometry->matList.materials[i]) (*static_cast<F*>(data))(m);
      return atomic;
    }
  };
  if (clump != nullptr) ZpClumpForAllAtomics(clump, &Walk::Atomic, &f);
}

}  // namespace

void Pelvan::CreateWorkingTextures() {
  m_bWorkingTexturesCreated = true;
  ForAllMaterials(m_pClump, [this](ZpMaterial* material) {
    ShaderTextureSlot* slot = DefaultSlot(material);
    if (slot == nullptr || slot->texture == nullptr) return;
    const std::uint32_t key = TULM::Framework::GetTextureNameHash(slot->texture->name);
    WorkingTexture* working = m_workingTexturesHash.Lookup(key);
    if (working == nullptr) {
      // The slot may already hold a working texture (a material met twice).
      for (auto it = TULM::Common::HashTable<WorkingTexture, 256, unsigned int>::Iterator(m_workingTexturesHash);
           it.IsValid(); ++it)
        if (it->GetTexture() == slot->texture) return;
      working = new WorkingTexture(slot->texture, m_pAllocator, m_pClump);
      if (working->GetTexture() == nullptr) {
        delete working;
        return;
      }
      m_workingTexturesHash.Add(key, working);
    }
    slot->texture = working->GetTexture();
  });
}

void Pelvan::DestroyWorkingTextures() {
  for (auto it = TULM::Common::HashTable<WorkingTexture, 256, unsigned int>::Iterator(m_workingTexturesHash);
       it.IsValid();)
    it.Remove(true);
}

WorkingTexture* Pelvan::GetWorkingTexture(const char* name) const {
  return name != nullptr ? m_workingTexturesHash.Lookup(TULM::Framework::GetTextureNameHash(name)) : nullptr;
}

void Pelvan::CheckSourceTextures() {
  m_bSourceTexturesLoaded = true;
  m_bAllDefaultValuesSet = false;
  m_allDefaultValuesSetStep = 0;
  for (int i = 0; i < GetNumMaterialSets(); ++i) {
    const KZ::Murrin::SwappableMaterialSet* set = m_pDB->GetSwappableMaterialSet(static_cast<std::uint32_t>(i));
    if (set->mCurrentSelection.get() >= set->mSelectionCount.get()) continue;
    if (!SelectionTexturesCached(set->mpSelections.get()[set->mCurrentSelection.get()])) {
      m_bSourceTexturesLoaded = false;
      return;
    }
  }
  for (int f = 0; f < m_numTxrFiles; ++f) {
    if (!GetTxrTextures(f, 0, nullptr, nullptr)) {
      m_bSourceTexturesLoaded = false;
      return;
    }
  }
}

void Pelvan::ResettingDefaultsStep() {
  if (m_pDB == nullptr || m_pClump == nullptr || !m_bSourceTexturesLoaded) {
    m_bWaiting = true;
    return;
  }
  if (m_bAllDefaultValuesSet) {
    m_eState = Ready;
    return;
  }
  SetDefaultValues(m_allDefaultValuesSetStep);
  ++m_allDefaultValuesSetStep;
}

bool Pelvan::StreamGone(std::uint32_t handle) const {
  StreamManager* streams = StreamManager::GetSingletonPtr();
  if (streams == nullptr || handle == 0) return true;
  const TULM::Framework::Stream* stream = streams->StreamFromHandle(handle);
  return stream == nullptr || stream->m_status == TULM::Framework::STREAM_STATUS_INVALID;
}

bool Pelvan::StreamFailed(std::uint32_t handle) const {
  StreamManager* streams = StreamManager::GetSingletonPtr();
  if (streams == nullptr || handle == 0) return false;
  const TULM::Framework::Stream* stream = streams->StreamFromHandle(handle);
  return stream != nullptr && stream->m_status == TULM::Framework::STREAM_STATUS_FAILED;
}

void Pelvan::UnloadAssets() {
  m_eState = Unloading;
  UnloadStream(m_mainStream);
  UnloadTextureStream();
  m_bPelvanAssetsLoaded = false;
}

void Pelvan::UnloadTextureStream() {
  if (s_textureStream == 0) return;
  UnloadStream(s_textureStream);
  s_textureStream = 0;
}

bool Pelvan::StepUntilReady() {
  if (m_eState == Movie) m_eState = PreInitialize;
  StreamManager* streams = StreamManager::GetSingletonPtr();
  while (m_eState != Ready) {
    // Unloading, unloaded or no state at all: it will not get there.
    if (m_eState < PreInitialize || m_eState >= Unloading) return false;
    Process();
    if (m_eState == Ready) break;
    const bool failed = m_bLoadFailed || StreamFailed(m_mainStream) || StreamFailed(s_textureStream);
    // Idle streams bring nothing more to a controller that waits.
    const bool starved = m_bWaiting && (streams == nullptr || streams->IsIdle());
    if (failed || starved) {
      PXD::CResourceHandler::ReportChannel().Print("Pelvan: face creation ends, its data did not load (state %s)\n",
                                                   StateName(m_eState));
      if (!m_bLoadFailed) {
        m_bLoadFailed = true;
        if (PelvanLifetimeManager* manager = PelvanLifetimeManager::GetSingletonPtr()) manager->PelvanFailed();
      }
      UnloadAssets();
      return false;
    }
    if (m_bWaiting) {
      streams->ForceTick();
      streams->ProcessDispatchTimeSlice(kDispatchTicks);
    }
  }
  return true;
}

PelvanCharacter* Pelvan::CreatePelvanCharacter(KZ::Allocator::IAllocator* allocator) {
  KZ::Allocator::IAllocator* a = allocator != nullptr ? allocator : m_pAllocator;
  void* block = nullptr;
  std::uint32_t size = 0;
  if (!GetConfiguration(a, &block, &size)) return nullptr;
  PelvanCharacter* character = KZ::TextureFX::AllocateObject<PelvanCharacter>(a, block, size);
  if (character == nullptr) a->Free(block, size);
  return character;
}

namespace {

// The baked model goes with the lifetime manager's shader textures.
void DestroyBakedClump(ZpClump* clump) {
  if (clump == nullptr) return;
  if (PelvanLifetimeManager* manager = PelvanLifetimeManager::GetSingletonPtr()) manager->DestroyShaderTextures();
  ZpClumpDestroy(clump);
}

// A compact geometry of the atomic's own (its display lists rebuilt without
// the morph data), keeping the old bounds, light-map flag and mesh record.
ZpAtomic* BakeAtomic(ZpAtomic* atomic, void*) {
  ZpGeometry* old = ZpAtomicGetGeometry(atomic);
  if (old == nullptr) return atomic;
  ZpGeometry* baked = TULM::RevolutionReinstance(old);
  if (baked == nullptr) return atomic;
  const TULM::Framework::MeshPluginGeometryData* oldRecord = TULM::Framework::MeshPlugin_GetGeometryData(atomic);
  TULM::Framework::MeshPluginGeometryData record{};
  if (oldRecord != nullptr) record = *oldRecord;
  const bool sphere = old->morphTarget != nullptr && baked->morphTarget != nullptr;
  const ZwSphere bounds = sphere ? old->morphTarget[0].boundingSphere : ZwSphere{};
  if (sphere) baked->morphTarget[0].boundingSphere = bounds;
  ZpAtomicSetGeometry(atomic, baked, 0);
  ZpGeometryDestroy(baked);
  if (sphere) baked->morphTarget[0].boundingSphere = bounds;
  if ((baked->flags & 0x20) != 0) {
    if (std::uint16_t* flags = ZpLtMap2AtomicFlags(atomic)) *flags |= 0x8;
  }
  if (oldRecord != nullptr) {
    if (TULM::Framework::MeshPluginGeometryData* newRecord = TULM::Framework::MeshPlugin_GetGeometryData(atomic))
      *newRecord = record;
  }
  return atomic;
}

}  // namespace

void Pelvan::FreePelvanCharacter(PelvanCharacter* character, KZ::Allocator::IAllocator* allocator) {
  if (character == nullptr || allocator == nullptr) return;
  if (character->m_pConfiguration != nullptr) allocator->Free(character->m_pConfiguration, character->m_nBytes);
  BakingHeapScope heap(false);
  DestroyBakedClump(character->m_pClump);
  character->m_pClump = nullptr;
  character->~PelvanCharacter();
  allocator->Free(character, sizeof(PelvanCharacter));
}

void Pelvan::DestroyPelvanCharacter(PelvanCharacter* character) {
  if (character != nullptr && character->m_pClump == m_pBakedClump) m_pBakedClump = nullptr;
  const PelvanLifetimeManager* manager = PelvanLifetimeManager::GetSingletonPtr();
  FreePelvanCharacter(character, manager != nullptr && manager->GetAllocator() != nullptr ? manager->GetAllocator()
                                                                                          : m_pAllocator);
}

void Pelvan::DestroyFinalMesh(ZpClump* clump) {
  if (clump == m_pBakedClump) m_pBakedClump = nullptr;
  BakingHeapScope heap(false);
  DestroyBakedClump(clump);
}

ZpClump* Pelvan::BakePelvanCharacter(PelvanCharacter* character) {
  if (character == nullptr) return nullptr;
  character->m_pClump = GetFinalMesh();
  return character->m_pClump;
}

void Pelvan::AssociateTexuresWithMateralSet() {
  const KZ::Murrin::SwappableMaterials* m = m_pDB != nullptr ? m_pDB->Materials() : nullptr;
  for (int i = 0; i < GetNumMaterialSets(); ++i) {
    const KZ::Murrin::SwappableMaterialSet* set = m_pDB->GetSwappableMaterialSet(static_cast<std::uint32_t>(i));
    for (std::uint32_t j = 0; j < set->mSelectionCount.get(); ++j) {
      const KZ::Murrin::SwappableMaterialSelection& selection = set->mpSelections.get()[j];
      for (std::uint32_t k = 0; k < selection.mMaterials.mCount.get(); ++k)
        if (WorkingTexture* working = GetWorkingTexture(m->mppMaterialNames.get()[selection.mMaterials.GetValue(k)].get()))
          working->SetMaterialSwapSetSelection(&selection);
    }
  }
}

ZpClump* Pelvan::GetFinalMesh() {
  if (m_pClump == nullptr) return nullptr;
  AssociateTexuresWithMateralSet();
  ZpClump* clone = nullptr;
  {
    BakingHeapScope heap(true);
    clone = PXD::FullClumpClone(m_pClump);
    if (clone != nullptr) {
      ZpClumpForAllAtomics(clone, &BakeAtomic, nullptr);
      CreateFinalTextures(clone);
    }
  }
  TULM::Allocator::PelvanBakingAllocator::m_pAltIAllocator = nullptr;
  if (clone == nullptr) {
    PXD::CResourceHandler::ReportChannel().Print("Pelvan: the face could not be baked (no memory)\n");
    return nullptr;
  }
  TULM::Mesh::SetClumpToUseCompressedFormat(clone);
  m_pBakedClump = clone;
  return clone;
}

void Pelvan::CreateFinalTextures(ZpClump* clump) {
  // A geometry the bake could not rebuild is still the face's own: its
  // materials are left to the face.
  auto shared = [this](ZpMaterial* material) {
    bool found = false;
    ForAllMaterials(m_pClump, [&](ZpMaterial* m) { found = found || m == material; });
    return found;
  };
  ForAllMaterials(clump, [this, &shared](ZpMaterial* material) {
    if (shared(material)) return;
    ZpTULMMaterialData* data = TULM::ZpTULMMaterialGetData(material);
    const bool hasData = data != nullptr && data->opShader != nullptr;
    ShaderTextureSlot* slot = DefaultSlot(material);
    ZwTexture* texture = hasData ? (slot != nullptr ? slot->texture : nullptr) : material->texture;
    if (texture == nullptr) return;
    WorkingTexture* working = m_workingTexturesHash.Lookup(TULM::Framework::GetTextureNameHash(texture->name));
    if (working == nullptr || working->GetTexture() == nullptr) return;
    const bool isTextureRule = IsTxrTexture(texture->name);
    // The material holds a reference of its own, so the model outlives the
    // working textures.
    if (slot != nullptr) slot->texture = working->GetTexture();
    ZpMaterialSetTexture(material, working->GetTexture());
    working->CreateBakedZwRaster(isTextureRule);
  });
  ApplySwappableMaterials(true);
  ApplyCompositeTextures(true);
}

void Pelvan::SetStartingCompositeValues() {
  for (int f = 0; f < m_numTxrFiles; ++f) {
    KZ::TextureFX::TXRFile* file = m_paTxrFiles[f];
    for (int v = 0; v < file->GetNumTexStates(); ++v) file->SetVariable(file->GetTexStateName(v), 0);
    for (int i = 0; i < file->GetNumSliders(); ++i) file->SetSliderValue(file->GetSliderName(i), 0.0f);
  }
}

void Pelvan::SetDefaultValues() {
  HideAllParts();
  ShowFirstStatePerPart();
  SetStartingSliderValues();
  for (int i = 0; i < GetNumMaterialSets(); ++i) SetStartingMaterialSetSelectionValues(i);
  SetStartingCompositeValues();
  ApplyCompositeTextures(false);
  ApplySwappableMaterials(false);
  m_bAllDefaultValuesSet = true;
}

void Pelvan::SetDefaultValues(int step) {
  const int sets = GetNumMaterialSets();
  if (step == 0) {
    AllocateSliderArrays();
    HideAllParts();
    ShowFirstStatePerPart();
    SetStartingSliderValues();
  }
  if (step >= 0 && step < sets) SetStartingMaterialSetSelectionValues(step);
  if (sets > 0 && step == sets - 1) {
    SetStartingCompositeValues();
    ApplyCompositeTextures(false);
  }
  if (step == sets) {
    ApplySwappableMaterials(false);
    m_bAllDefaultValuesSet = true;
  }
}

// ---------------------------------------------------------------- database

bool Pelvan::BindDatabase(void* data, std::size_t size) {
  UnbindDatabase();
  if (!m_db.FixUp(data, size, m_pAllocator)) {
    PXD::CResourceHandler::ReportChannel().Print("Pelvan: the face database is refused: %s\n", m_db.Error());
    return false;
  }
  const std::uint32_t count = m_db.NumTxrs();
  if (count > 0) {
    m_paTxrFiles = static_cast<KZ::TextureFX::TXRFile**>(
        m_pAllocator->Alloc(sizeof(KZ::TextureFX::TXRFile*) * count, kAlign16));
    if (m_paTxrFiles == nullptr) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto* file = KZ::TextureFX::AllocateObject<KZ::TextureFX::TXRFile>(m_pAllocator, m_pAllocator);
      if (file == nullptr) break;
      std::uint32_t bytes = 0;
      const std::uint8_t* rules = m_db.TxrData(i, &bytes);
      // A file that does not read stays empty (and composites nothing).
      if (!file->ReadFromStream(rules, bytes))
        PXD::CResourceHandler::ReportChannel().Print("Pelvan: texture-rule file %u is refused: %s\n", i, file->Error());
      file->m_centerU = m_db.TxrCenterU(i);
      m_paTxrFiles[m_numTxrFiles++] = file;
    }
  }
  m_pDB = &m_db;
  m_pDBData = data;
  return true;
}

void Pelvan::UnbindDatabase() {
  for (int i = 0; i < m_numTxrFiles; ++i) {
    m_paTxrFiles[i]->~TXRFile();
    m_pAllocator->Free(m_paTxrFiles[i], sizeof(KZ::TextureFX::TXRFile));
  }
  if (m_paTxrFiles != nullptr) m_pAllocator->Free(m_paTxrFiles, 0);
  m_paTxrFiles = nullptr;
  m_numTxrFiles = 0;
  // The slider arrays are sized by the database.
  FreeSliderArrays();
  m_pDB = nullptr;
  m_pDBData = nullptr;
}

void Pelvan::MorphAllAtomics() {
  if (m_pClump != nullptr) ZpClumpForAllAtomics(m_pClump, &MorphAtomic, nullptr);
}

// ---------------------------------------------------------------- sliders

const KZ::Murrin::Slider* Pelvan::Slider(int index) const {
  if (index < 0 || index >= GetNumSliders()) return nullptr;
  return &m_pDB->Sliders()->mSliders.get()[index];
}

int Pelvan::GetNumSliders() const {
  return m_pDB != nullptr ? static_cast<int>(m_pDB->Sliders()->mSlidersSize.get()) : 0;
}

std::uint32_t Pelvan::GetSliderHash(int i) const {
  const KZ::Murrin::Slider* s = Slider(i);
  return s != nullptr ? TULM::Common::HashString_SDBM(s->mpName.get()) : 0;
}

std::uint32_t Pelvan::GetBlendHash(int i) const {
  if (m_pDB == nullptr || i < 0 || static_cast<std::uint32_t>(i) >= m_pDB->Sliders()->mBlendShapesSize.get()) return 0;
  return TULM::Common::HashString_SDBM(m_pDB->Sliders()->mBlendShapes.get()[i].get());
}

int Pelvan::GetSliderIndex(const char* name) const {
  if (name == nullptr) return -1;
  const std::uint32_t hash = TULM::Common::HashString_SDBM(name);
  for (int i = 0; i < GetNumSliders(); ++i)
    if (GetSliderHash(i) == hash) return i;
  return -1;
}

int Pelvan::GetSliderPairIndex(const char* name) const {
  const KZ::Murrin::Slider* s = Slider(GetSliderIndex(name));
  if (s == nullptr || !s->mpPairedSlider) return -1;
  return static_cast<int>(s->mpPairedSlider.get()->mId.get());
}

bool Pelvan::AllocateSliderArrays() {
  const int sliders = GetNumSliders();
  const int shapes = m_pDB != nullptr ? static_cast<int>(m_pDB->Sliders()->mBlendShapesSize.get()) : 0;
  if (m_pCurrentSliderPosition == nullptr && sliders > 0) {
    m_pCurrentSliderPosition = static_cast<float*>(m_pAllocator->Alloc(sizeof(float) * sliders, kAlign16));
    m_pVisualSliderPosition = static_cast<float*>(m_pAllocator->Alloc(sizeof(float) * sliders, kAlign16));
  }
  if (m_pCurrentBlendValue == nullptr && shapes > 0)
    m_pCurrentBlendValue = static_cast<float*>(m_pAllocator->Alloc(sizeof(float) * shapes, kAlign16));
  if ((sliders > 0 && (m_pCurrentSliderPosition == nullptr || m_pVisualSliderPosition == nullptr)) ||
      (shapes > 0 && m_pCurrentBlendValue == nullptr)) {
    FreeSliderArrays();
    return false;
  }
  for (int i = 0; i < sliders; ++i) m_pCurrentSliderPosition[i] = m_pVisualSliderPosition[i] = 0.0f;
  for (int i = 0; i < shapes; ++i) m_pCurrentBlendValue[i] = 0.0f;
  return true;
}

void Pelvan::FreeSliderArrays() {
  if (m_pCurrentSliderPosition != nullptr) m_pAllocator->Free(m_pCurrentSliderPosition, 0);
  if (m_pVisualSliderPosition != nullptr) m_pAllocator->Free(m_pVisualSliderPosition, 0);
  if (m_pCurrentBlendValue != nullptr) m_pAllocator->Free(m_pCurrentBlendValue, 0);
  m_pCurrentSliderPosition = m_pVisualSliderPosition = m_pCurrentBlendValue = nullptr;
}

float Pelvan::GetBlendValue(int i) const {
  if (m_pCurrentBlendValue == nullptr || m_pDB == nullptr || i < 0 ||
      static_cast<std::uint32_t>(i) >= m_pDB->Sliders()->mBlendShapesSize.get())
    return 0.0f;
  return m_pCurrentBlendValue[i];
}

float Pelvan::GetSliderMin(const char* name) const {
  const int index = GetSliderIndex(name);
  const KZ::Murrin::Slider* s = Slider(index);
  if (s == nullptr || m_pCurrentSliderPosition == nullptr) return 0.0f;
  float result = 0.0f;
  float a = 0.0f;
  for (int t = 0; t < GetNumSliders(); ++t) {
    const KZ::Murrin::Slider* other = Slider(t);
    if (t == index || other->mRaisesCount.get() == 0) continue;
    const KZ::Murrin::Effect& e = other->mpRaises.get()[0];
    if (static_cast<int>(e.mpSlider.get()->mId.get()) != index) continue;
    const float p = m_pCurrentSliderPosition[t];
    if (e.mStart.get() <= p && p <= e.mEnd.get()) {
      a += e.mAmount.get() * (p - e.mStart.get()) / (e.mEnd.get() - e.mStart.get());
      result = s->mMinValue.get() + a;
    }
  }
  return result;
}

float Pelvan::GetSliderMax(const char* name) const {
  const int index = GetSliderIndex(name);
  const KZ::Murrin::Slider* s = Slider(index);
  if (s == nullptr || m_pCurrentSliderPosition == nullptr) return 1.0f;
  float result = 1.0f;
  float a = 0.0f;
  for (int t = 0; t < GetNumSliders(); ++t) {
    const KZ::Murrin::Slider* other = Slider(t);
    if (t == index || other->mLowersCount.get() == 0) continue;
    const KZ::Murrin::Effect& e = other->mpLowers.get()[0];
    if (static_cast<int>(e.mpSlider.get()->mId.get()) != index) continue;
    const float p = m_pCurrentSliderPosition[t];
    if (e.mEnd.get() <= p && p <= e.mStart.get()) {
      a -= e.mAmount.get() * (e.mStart.get() - p) / (e.mStart.get() - e.mEnd.get());
      result = s->mMaxValue.get() + a;
    }
  }
  const int pair = GetSliderPairIndex(name);
  if (pair >= 0 && pair < GetNumSliders()) {
    const float q = m_pCurrentSliderPosition[pair];
    const float m = Slider(pair)->mPairedMaxAmount.get();
    if (q + s->mMaxValue.get() <= m) {
      if (result > s->mMaxValue.get()) result = s->mMaxValue.get() + a;
    } else if (result > m - q) {
      result = m - q + a;
    }
  }
  return result;
}

bool Pelvan::SetSliderVisualPosition(const char* name, float visual, bool morph) {
  const int index = GetSliderIndex(name);
  if (index < 0 || m_pCurrentSliderPosition == nullptr) return false;
  const float lo = GetSliderMin(name);
  const float hi = GetSliderMax(name);
  SetSliderPosition(name, lo + visual * (hi - lo));
  m_pVisualSliderPosition[index] = visual;
  if (morph) MorphAllAtomics();
  SetAffectedSliders(name);
  return true;
}

float Pelvan::GetSliderVisualPosition(const char* name) const {
  const int index = GetSliderIndex(name);
  if (index < 0 || m_pVisualSliderPosition == nullptr) return 0.0f;
  return m_pVisualSliderPosition[index];
}

bool Pelvan::SetSliderPosition(const char* name, float position) {
  const int index = GetSliderIndex(name);
  if (index < 0 || m_pCurrentSliderPosition == nullptr) return false;
  const float delta = position - m_pCurrentSliderPosition[index];
  if (delta == 0.0f) return true;
  const bool result = SetBlendPosition(name, position, delta);
  m_pCurrentSliderPosition[index] = position;
  return result;
}

bool Pelvan::SetBlendPosition(const char* name, float x, float delta) {
  const int index = GetSliderIndex(name);
  const KZ::Murrin::Slider* s = Slider(index);
  if (s == nullptr || delta == 0.0f || m_pCurrentBlendValue == nullptr) return false;
  const int n = Bucket(x);
  const int d = Bucket(delta);
  const int o = n - d;
  auto* reinstance = TULM::Framework::ReInstance::GetSingletonPtr();
  for (std::uint32_t k = 0; k < s->mSliderBlendsCount.get(); ++k) {
    const KZ::Murrin::SliderBlend& b = s->mpSliderBlends.get()[k];
    const float bs = b.mStart.get();
    const float be = b.mEnd.get();
    const int sb = Bucket(bs);
    const int eb = Bucket(be);
    for (std::uint32_t j = 0; j < b.mBlendCount.get(); ++j) {
      const KZ::Murrin::Blend& l = b.mpBlends.get()[j];
      const float slope = (l.mEnd.get() - l.mStart.get()) / (be - bs);
      float& weight = m_pCurrentBlendValue[l.mIndex.get()];
      bool changed = false;
      if (sb <= n && n <= eb) {
        float amount = delta;
        if (o < sb) amount = x - bs;
        else if (o > eb) amount = x - be;
        weight += slope * amount;
        changed = true;
      } else if ((sb <= o && o <= eb) || (n < sb && o > eb) || (o < sb && n > eb)) {
        float old = x - delta;
        if (old < bs) old = bs;
        if (old > be) old = be;
        if (n > eb) {
          weight += slope * (be - old);
          changed = true;
        } else if (n < sb) {
          weight += slope * (bs - old);
          changed = true;
        }
      }
      if (!changed) continue;
      CheckBounds(index);
      if (reinstance != nullptr) reinstance->setNewMorphAmount(GetBlendHash(static_cast<int>(l.mIndex.get())), weight);
    }
  }
  return true;
}

void Pelvan::CheckBounds(int index) {
  if (index < 0 || index >= GetNumSliders() || m_pCurrentSliderPosition == nullptr) return;
  auto clamp = [](float& v) { v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
  clamp(m_pCurrentSliderPosition[index]);
  clamp(m_pVisualSliderPosition[index]);
}

void Pelvan::SetAffectedSlider(const char* name) {
  const int index = GetSliderIndex(name);
  if (index < 0 || m_pCurrentSliderPosition == nullptr) return;
  const float lo = GetSliderMin(name);
  const float hi = GetSliderMax(name);
  const float position = lo + m_pVisualSliderPosition[index] * (hi - lo);
  if (position != m_pCurrentSliderPosition[index]) {
    SetSliderPosition(name, position);
    MorphAllAtomics();
  }
}

void Pelvan::SetAffectedSliders(const char* name) {
  const KZ::Murrin::Slider* s = Slider(GetSliderIndex(name));
  if (s == nullptr) return;
  if (s->mRaisesCount.get() > 0) SetAffectedSlider(s->mpRaises.get()[0].mpSlider.get()->mpName.get());
  if (s->mLowersCount.get() > 0) SetAffectedSlider(s->mpLowers.get()[0].mpSlider.get()->mpName.get());
  if (s->mpPairedSlider) SetAffectedSlider(s->mpPairedSlider.get()->mpName.get());
}

void Pelvan::SetStartingBlendValues() {
  if (m_pCurrentBlendValue == nullptr) return;
  auto* reinstance = TULM::Framework::ReInstance::GetSingletonPtr();
  for (int i = 0; i < GetNumSliders(); ++i) {
    const KZ::Murrin::Slider* s = Slider(i);
    for (std::uint32_t k = 0; k < s->mSliderBlendsCount.get(); ++k) {
      const KZ::Murrin::SliderBlend& b = s->mpSliderBlends.get()[k];
      if (b.mStart.get() != m_pCurrentSliderPosition[i]) continue;
      for (std::uint32_t j = 0; j < b.mBlendCount.get(); ++j) {
        const KZ::Murrin::Blend& l = b.mpBlends.get()[j];
        m_pCurrentBlendValue[l.mIndex.get()] = l.mStart.get();
        if (reinstance != nullptr)
          reinstance->setNewMorphAmount(GetBlendHash(static_cast<int>(l.mIndex.get())), l.mStart.get());
      }
    }
  }
}

void Pelvan::SetStartingSliderValues() {
  SetStartingBlendValues();
  for (int i = 0; i < GetNumSliders(); ++i) SetSliderVisualPosition(Slider(i)->mpName.get(), 0.5f, false);
  MorphAllAtomics();
}

bool Pelvan::SetRandomSliderPosition(const char* name) {
  float lo = 0.0f, hi = 1.0f;
  if (m_limitRandom) {
    const float r = RandFloat();
    if (r < 0.05f) {
      lo = 0.0f;
      hi = 1.0f;
    } else if (r < 0.2f) {
      lo = 0.1f;
      hi = 0.9f;
    } else {
      lo = 0.2f;
      hi = 0.8f;
    }
  }
  return SetSliderVisualPosition(name, lo + (hi - lo) * RandFloat(), true);
}

// ---------------------------------------------------------------- parts

int Pelvan::GetNumParts() const { return m_pDB != nullptr ? static_cast<int>(m_pDB->Parts()->mPartCount.get()) : 0; }

int Pelvan::GetPartIndex(const char* name) const {
  if (name == nullptr) return -1;
  for (int i = 0; i < GetNumParts(); ++i)
    if (std::strcmp(m_pDB->GetSwappablePart(static_cast<std::uint32_t>(i))->mpName.get(), name) == 0) return i;
  return -1;
}

int Pelvan::GetNumPartStates(int part) const {
  if (part < 0 || part >= GetNumParts()) return -1;
  return static_cast<int>(m_pDB->GetSwappablePart(static_cast<std::uint32_t>(part))->mStateCount.get());
}

int Pelvan::GetPartState(int part) const {
  if (part < 0 || part >= GetNumParts()) return -1;
  return static_cast<int>(m_pDB->GetSwappablePart(static_cast<std::uint32_t>(part))->mCurrentState.get());
}

void Pelvan::ShowNameTag(const char* name, bool show) {
  if (m_pClump == nullptr || name == nullptr) return;
  PartVisibility v{name, show};
  ZpClumpForAllAtomics(m_pClump, &SetPartVisible, &v);
  MorphAllAtomics();
}

void Pelvan::ShowNameTag(int part, int state, int objectList, bool show) {
  if (part < 0 || part >= GetNumParts()) return;
  const KZ::Murrin::SwappablePart* p = m_pDB->GetSwappablePart(static_cast<std::uint32_t>(part));
  // States and lists outside the part are skipped.
  if (state < 0 || static_cast<std::uint32_t>(state) >= p->mStateCount.get() || objectList < 0 ||
      static_cast<std::uint32_t>(objectList) >= p->mObjectListCount.get())
    return;
  const KZ::Murrin::UInt32Array& list = p->mpStates.get()[state].mpObjectLists.get()[objectList];
  const KZ::Murrin::SwappableParts* parts = m_pDB->Parts();
  for (std::uint32_t i = 0; i < list.mCount.get(); ++i) ShowNameTag(parts->mpObjects.get()[list.GetValue(i)].get(), show);
}

bool Pelvan::SetPartState(int part, int state) {
  if (part < 0 || part >= GetNumParts()) return false;
  KZ::Murrin::SwappablePart* p = m_pDB->GetSwappablePart(static_cast<std::uint32_t>(part));
  // A state outside the part is refused.
  if (state < 0 || static_cast<std::uint32_t>(state) >= p->mStateCount.get()) return false;
  auto applySelectors = [this](const KZ::Murrin::SwappablePart& owner, std::uint32_t ownerState, bool show) {
    const KZ::Murrin::SwappablePartState& st = owner.mpStates.get()[ownerState];
    if (!st.mpObjectListSelectors) return;
    for (std::uint32_t i = 0; i < owner.mObjectListSelectorCount.get(); ++i) {
      const KZ::Murrin::ObjectListSelector& sel = st.mpObjectListSelectors.get()[i];
      KZ::Murrin::SwappablePart* target = m_pDB->GetSwappablePart(sel.mPart.get());
      target->mCurrentObjectList = sel.mObjectList.get();
      ShowNameTag(static_cast<int>(sel.mPart.get()), static_cast<int>(target->mCurrentState.get()),
                  static_cast<int>(sel.mObjectList.get()), show);
    }
  };
  const std::uint32_t current = p->mCurrentState.get();
  if (current < p->mStateCount.get()) applySelectors(*p, current, false);
  ShowNameTag(part, static_cast<int>(p->mCurrentState.get()), static_cast<int>(p->mCurrentObjectList.get()), false);
  p->mCurrentState = static_cast<std::uint32_t>(state);
  ShowNameTag(part, state, static_cast<int>(p->mCurrentObjectList.get()), true);
  applySelectors(*p, static_cast<std::uint32_t>(state), true);
  return true;
}

bool Pelvan::SetRandomPartState(const char* name) {
  const int part = GetPartIndex(name);
  const int n = GetNumPartStates(part);
  if (n <= 0) return false;
  int index = KZ::TextureFX::TruncToInt(static_cast<float>(n) * RandFloat());
  if (index >= n) index = n - 1;
  if (m_limitRandom && std::strcmp(name, "SideBurns") == 0) {
    const int hair = GetPartIndex("HeadHair");
    if (hair >= 0 && GetPartState(hair) >= GetNumPartStates(hair) - 4) index = 0;
  }
  return SetPartState(part, index);
}

void Pelvan::HideAllParts() {
  if (m_pDB == nullptr) return;
  const KZ::Murrin::SwappableParts* parts = m_pDB->Parts();
  for (std::uint32_t i = 0; i < parts->mObjectCount.get(); ++i) ShowNameTag(parts->mpObjects.get()[i].get(), false);
}

void Pelvan::ShowFirstStatePerPart() {
  for (int i = 0; i < GetNumParts(); ++i) SetPartState(m_pDB->GetSwappablePart(static_cast<std::uint32_t>(i))->mpName.get(), 0);
}

// ---------------------------------------------------------------- material sets

namespace {

int Lower(char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : static_cast<unsigned char>(c); }

bool SameName(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  while (*a != '\0' && *b != '\0' && Lower(*a) == Lower(*b)) {
    ++a;
    ++b;
  }
  return *a == '\0' && *b == '\0';
}

}  // namespace

int Pelvan::GetNumMaterialSets() const {
  return m_pDB != nullptr ? static_cast<int>(m_pDB->Materials()->mSetCount.get()) : 0;
}

KZ::Murrin::SwappableMaterialSet* Pelvan::GetMaterialSet(const char* name) const {
  for (int i = 0; i < GetNumMaterialSets(); ++i) {
    KZ::Murrin::SwappableMaterialSet* set = m_pDB->GetSwappableMaterialSet(static_cast<std::uint32_t>(i));
    if (SameName(set->mpName.get(), name)) return set;
  }
  return nullptr;
}

int Pelvan::GetNumMaterialSetSelections(const char* name) const {
  const KZ::Murrin::SwappableMaterialSet* set = GetMaterialSet(name);
  return set != nullptr ? static_cast<int>(set->mSelectionCount.get()) : 0;
}

int Pelvan::GetMaterialSetSelection(const char* name) const {
  const KZ::Murrin::SwappableMaterialSet* set = GetMaterialSet(name);
  return set != nullptr ? static_cast<int>(set->mCurrentSelection.get()) : 0;
}

bool Pelvan::SelectionTexturesCached(const KZ::Murrin::SwappableMaterialSelection& selection) const {
  if (s_pTextureCache == nullptr) return false;
  const KZ::Murrin::SwappableMaterials* m = m_pDB->Materials();
  for (std::uint32_t k = 0; k < selection.mMaterials.mCount.get(); ++k)
    if (s_pTextureCache->Get(m->mppMaterialNames.get()[selection.mMaterials.GetValue(k)].get()) == nullptr) return false;
  return true;
}

bool Pelvan::SetMaterialSetSelection(const char* name, int selection) {
  KZ::Murrin::SwappableMaterialSet* set = GetMaterialSet(name);
  if (set == nullptr || selection < 0 || static_cast<std::uint32_t>(selection) >= set->mSelectionCount.get()) return false;
  KZ::Murrin::SwappableMaterialSelection& chosen = set->mpSelections.get()[selection];
  if (!SelectionTexturesCached(chosen)) return false;
  set->mCurrentSelection = static_cast<std::uint32_t>(selection);
  if (SameName(name, "Brows")) {
    if (const KZ::Murrin::SwappableMaterialSet* hair = GetMaterialSet("Hair"); hair != nullptr && hair->mSelectionCount.get() > 0) {
      const std::uint32_t tint = hair->mpSelections.get()[0].mCurrentTint.get();
      if (chosen.mTints.mCount.get() == 0 || tint < chosen.mTints.mCount.get()) chosen.mCurrentTint = tint;
    }
  }
  ApplySwappableMaterialsSet(set, false);
  m_apparelChanged = true;
  return true;
}

WorkingTexture* Pelvan::SelectionZeroTexture(const KZ::Murrin::SwappableMaterialSet& set, std::uint32_t k) const {
  if (set.mSelectionCount.get() == 0) return nullptr;
  const KZ::Murrin::SwappableMaterialSelection& first = set.mpSelections.get()[0];
  if (k >= first.mMaterials.mCount.get()) return nullptr;
  return GetWorkingTexture(m_pDB->Materials()->mppMaterialNames.get()[first.mMaterials.GetValue(k)].get());
}

void Pelvan::ApplySwappableMaterialsSet(KZ::Murrin::SwappableMaterialSet* set, bool bakedOnly) {
  if (set == nullptr || s_pTextureCache == nullptr || set->mCurrentSelection.get() >= set->mSelectionCount.get())
    return;
  const KZ::Murrin::SwappableMaterialSelection& selection = set->mpSelections.get()[set->mCurrentSelection.get()];
  const KZ::Murrin::SwappableMaterials* m = m_pDB->Materials();
  for (std::uint32_t k = 0; k < selection.mMaterials.mCount.get(); ++k) {
    const char* name = m->mppMaterialNames.get()[selection.mMaterials.GetValue(k)].get();
    SourceTexture* source = s_pTextureCache->Get(name);
    WorkingTexture* working = SelectionZeroTexture(*set, k);
    if (source == nullptr || working == nullptr || (bakedOnly && !working->HasBakedRaster())) continue;
    ApplySwappableMaterialsTexture(working, source->Desc(), name, selection);
  }
}

void Pelvan::ApplySwappableMaterials(bool bakedOnly) {
  for (int i = 0; i < GetNumMaterialSets(); ++i)
    ApplySwappableMaterialsSet(m_pDB->GetSwappableMaterialSet(static_cast<std::uint32_t>(i)), bakedOnly);
}

bool Pelvan::ApplySwappableMaterialsTexture(WorkingTexture* texture, const KZ::TextureFX::TextureDesc& description,
                                            const char* name, const KZ::Murrin::SwappableMaterialSelection& selection) {
  const KZ::Murrin::SwappableMaterials* m = m_pDB->Materials();
  const std::uint32_t tints = selection.mTints.mCount.get();
  if (tints > 0) {
    const std::uint32_t current = selection.mCurrentTint.get() < tints ? selection.mCurrentTint.get() : 0;
    return texture->Tint(&description, &m->mpTints.get()[selection.mTints.GetValue(current)], m->mColors.get(),
                         m->mColorCount.get());
  }
  return texture->ReplaceTexture(description, name);
}

bool Pelvan::SetRandomMaterialSetSelection(const char* name) {
  const int n = GetNumMaterialSetSelections(name);
  if (GetMaterialSet(name) == nullptr || n <= 0) return false;
  int index = KZ::TextureFX::TruncToInt(static_cast<float>(n) * RandFloat());
  if (index >= n) index = n - 1;
  return SetMaterialSetSelection(name, index);
}

int Pelvan::GetNumTints(const char* name, int selection) const {
  const KZ::Murrin::SwappableMaterialSet* set = GetMaterialSet(name);
  if (set == nullptr || selection < 0 || static_cast<std::uint32_t>(selection) >= set->mSelectionCount.get()) return 0;
  return static_cast<int>(set->mpSelections.get()[selection].mTints.mCount.get());
}

int Pelvan::GetTint(const char* name) const {
  const KZ::Murrin::SwappableMaterialSet* set = GetMaterialSet(name);
  if (set == nullptr || set->mCurrentSelection.get() >= set->mSelectionCount.get()) return 0;
  return static_cast<int>(set->mpSelections.get()[set->mCurrentSelection.get()].mCurrentTint.get());
}

bool Pelvan::SetTint(const char* name, int tint) {
  KZ::Murrin::SwappableMaterialSet* set = GetMaterialSet(name);
  if (set == nullptr || set->mCurrentSelection.get() >= set->mSelectionCount.get()) return false;
  KZ::Murrin::SwappableMaterialSelection& selection = set->mpSelections.get()[set->mCurrentSelection.get()];
  if (!SelectionTexturesCached(selection)) return false;
  // A tint outside the selection's list is not taken.
  const std::uint32_t tints = selection.mTints.mCount.get();
  if (tint >= 0 && static_cast<std::uint32_t>(tint) < tints) {
    selection.mCurrentTint = static_cast<std::uint32_t>(tint);
    const KZ::Murrin::SwappableMaterials* m = m_pDB->Materials();
    const KZ::Murrin::SwappableMaterialTint& t = m->mpTints.get()[selection.mTints.GetValue(static_cast<std::uint32_t>(tint))];
    for (std::uint32_t k = 0; k < selection.mMaterials.mCount.get(); ++k) {
      WorkingTexture* working = SelectionZeroTexture(*set, k);
      SourceTexture* source = s_pTextureCache->Get(m->mppMaterialNames.get()[selection.mMaterials.GetValue(k)].get());
      if (working != nullptr && source != nullptr)
        working->Tint(&source->Desc(), &t, m->mColors.get(), m->mColorCount.get());
    }
  }
  if (SameName(name, "Hair")) {
    if (KZ::Murrin::SwappableMaterialSet* brows = GetMaterialSet("Brows");
        brows != nullptr && brows->mCurrentSelection.get() < brows->mSelectionCount.get()) {
      KZ::Murrin::SwappableMaterialSelection& b = brows->mpSelections.get()[brows->mCurrentSelection.get()];
      if (selection.mCurrentTint.get() < b.mTints.mCount.get()) b.mCurrentTint = selection.mCurrentTint.get();
      ApplySwappableMaterialsSet(brows, false);
    }
  }
  m_apparelChanged = true;
  return true;
}

bool Pelvan::SetRandomTint(const char* name) {
  const KZ::Murrin::SwappableMaterialSet* set = GetMaterialSet(name);
  if (set == nullptr) return false;
  int n = GetNumTints(name, static_cast<int>(set->mCurrentSelection.get()));
  int base = 0;
  if (m_limitRandom && n == 11 && SameName(name, "Hair")) {
    const float r = RandFloat();
    if (r < 0.05f) {
      base = 7;
      n = 4;
    } else if (r < 0.2f) {
      base = 4;
      n = 3;
    } else {
      n = 4;
    }
  }
  int part = KZ::TextureFX::TruncToInt(static_cast<float>(n) * RandFloat());
  if (part >= n) part = n - 1;
  return SetTint(name, base + (part < 0 ? 0 : part));
}

void Pelvan::SetStartingMaterialSetSelectionValues(int i) {
  if (i < 0 || i >= GetNumMaterialSets()) return;
  KZ::Murrin::SwappableMaterialSet* set = m_pDB->GetSwappableMaterialSet(static_cast<std::uint32_t>(i));
  const std::uint32_t count = set->mSelectionCount.get();
  if (count == 0) return;
  const char* name = set->mpName.get();
  SetMaterialSetSelection(name, 0);
  for (std::uint32_t j = 0; j < count; ++j) {
    set->mCurrentSelection = j;
    const KZ::Murrin::SwappableMaterialSelection& s = set->mpSelections.get()[j];
    if (s.mTints.mCount.get() > 0 && s.mCurrentTint.get() != 0) SetTint(name, 0);
  }
  set->mCurrentSelection = 0;
}

// ---------------------------------------------------------------- composite textures

int Pelvan::GetCompositeTextureNum(const char* name) const {
  for (int i = 0; i < m_numTxrFiles; ++i)
    if (SameName(m_paTxrFiles[i]->GetName(), name)) return i;
  return -1;
}

KZ::TextureFX::TXRFile* Pelvan::GetCompositeTextureTXR(const char* name) const {
  return GetTxrFile(GetCompositeTextureNum(name));
}

bool Pelvan::GetTxrTextures(int file, int n, KZ::TextureFX::RawTexture** out, int* count) const {
  KZ::TextureFX::TXRFile* f = GetTxrFile(file);
  if (f == nullptr || s_pTextureCache == nullptr) return false;
  constexpr int kMax = 64;
  const char* names[kMax];
  const int k = f->GetCurrentTextureList(names, kMax);
  for (int i = 0; i < k; ++i) {
    SourceTexture* source = s_pTextureCache->Get(names[i]);
    if (source == nullptr) return false;
    if (out != nullptr && i < n) out[i] = source->Raw();
  }
  if (count != nullptr) *count = k < n ? k : n;
  return true;
}

bool Pelvan::CompositeTexture(int file, KZ::TextureFX::RawTexture_PixelValue** pixels, int* width, int* height,
                              KZ::Allocator::IAllocator* allocator) {
  constexpr int kMax = 64;
  KZ::TextureFX::RawTexture* textures[kMax];
  int n = 0;
  if (!GetTxrTextures(file, kMax, textures, &n)) return false;
  int w = 1, h = 1;
  for (int i = 0; i < n; ++i) {
    if (textures[i]->Width() > w) w = textures[i]->Width();
    if (textures[i]->Height() > h) h = textures[i]->Height();
  }
  const std::size_t bytes = sizeof(KZ::TextureFX::RawTexture_PixelValue) * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  auto* data = static_cast<KZ::TextureFX::RawTexture_PixelValue*>(allocator->Alloc(bytes, kAlign16));
  if (data == nullptr) return false;
  std::memset(data, 0, bytes);
  {
    KZ::TextureFX::Texture32b workspace("workspace", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1,
                                        data, false, m_pAllocator);
    m_paTxrFiles[file]->RunRule(textures, n, &workspace);
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h); ++i) data[i].a = 255;
  *pixels = data;
  *width = w;
  *height = h;
  return true;
}

bool Pelvan::CheckForCompositeTexture(int file, bool bakedOnly) const {
  const KZ::TextureFX::TXRFile* f = GetTxrFile(file);
  if (f == nullptr) return false;
  const WorkingTexture* working = GetWorkingTexture(f->GetName());
  if (working == nullptr || (bakedOnly && !working->HasBakedRaster())) return false;
  return GetTxrTextures(file, 0, nullptr, nullptr);
}

bool Pelvan::ApplyCompositeTexture(int file, bool bakedOnly) {
  if (!CheckForCompositeTexture(file, bakedOnly)) return false;
  constexpr int kMax = 64;
  KZ::TextureFX::RawTexture* textures[kMax];
  int n = 0;
  if (!GetTxrTextures(file, kMax, textures, &n)) return false;
  return GetWorkingTexture(m_paTxrFiles[file]->GetName())->RunTxrRule(m_paTxrFiles[file], textures, n);
}

void Pelvan::ApplyCompositeTextures(bool bakedOnly) {
  for (int f = 0; f < m_numTxrFiles; ++f) ApplyCompositeTexture(f, bakedOnly);
}

float Pelvan::GetCompositeTextureSliderValue(const char* texture, const char* slider) const {
  const KZ::TextureFX::TXRFile* f = GetCompositeTextureTXR(texture);
  float v = -1.0f;
  if (f == nullptr || !f->GetSliderValue(slider, &v)) return -1.0f;
  return v;
}

bool Pelvan::SetCompositeTextureSliderValue(const char* texture, const char* slider, float value, bool apply) {
  const int file = GetCompositeTextureNum(texture);
  if (file < 0) return false;
  m_paTxrFiles[file]->SetSliderValue(slider, value);
  m_pelvanChanged = true;
  return apply ? ApplyCompositeTexture(file, false) : true;
}

bool Pelvan::SetRandomCompositeTextureSliderValue(const char* texture, const char* slider) {
  float lo = 0.0f, hi = 1.0f;
  if (m_limitRandom && slider != nullptr) {
    static const char* const kNone[] = {"blendfcscarrghtchk", "blendfcscarleftchk", "blendfcscarlftbrow",
                                        "blendfcscarrghtbrw", "blendfcscarleftlip", "blendfcscarrghtlip",
                                        "blendfcscarlftchin", "blendfcscarrghtchn", "blendfcbrowcleft",
                                        "blendfccheekdimpl1", "blendfccheekdimpl2", "blendfcmouthdefint"};
    static const char* const kHalf[] = {"group1TEX", "group2TEX", "group3TEX", "group4TEX"};
    hi = 0.4f;
    for (const char* n : kNone)
      if (std::strcmp(slider, n) == 0) hi = 0.0f;
    for (const char* n : kHalf)
      if (std::strcmp(slider, n) == 0) hi = 0.5f;
    if (std::strcmp(slider, "group5TEX") == 0) hi = 1.0f;
    if (std::strcmp(slider, "tintSkinColor") == 0) {
      lo = 0.4f;
      hi = 0.9f;
    }
  }
  return SetCompositeTextureSliderValue(texture, slider, lo + (hi - lo) * RandFloat(), false);
}

int Pelvan::GetCompositeTextureSwapTexNumChoices(const char* texture, const char* variable) const {
  const KZ::TextureFX::TXRFile* f = GetCompositeTextureTXR(texture);
  return f != nullptr ? f->GetNumStates(variable) : 0;
}

int Pelvan::GetCompositeTextureSwapTexChoice(const char* texture, const char* variable) const {
  const KZ::TextureFX::TXRFile* f = GetCompositeTextureTXR(texture);
  return f != nullptr ? f->GetCurrentState(variable) : -1;
}

bool Pelvan::SetCompositeTextureSwapTexChoice(const char* texture, const char* variable, int choice, bool apply) {
  const int file = GetCompositeTextureNum(texture);
  if (file < 0) return false;
  KZ::TextureFX::TXRFile* f = m_paTxrFiles[file];
  const int previous = f->GetCurrentState(variable);
  f->SetVariable(variable, choice);
  if (!(apply ? ApplyCompositeTexture(file, false) : CheckForCompositeTexture(file, false))) {
    f->SetVariable(variable, previous);
    return false;
  }
  m_pelvanChanged = true;
  return true;
}

bool Pelvan::SetRandomCompositeTextureSwapTexChoice(const char* texture, const char* variable) {
  const int file = GetCompositeTextureNum(texture);
  if (file < 0) return false;
  KZ::TextureFX::TXRFile* f = m_paTxrFiles[file];
  const int n = f->GetNumStates(variable);
  int choice = 0;
  if (!m_limitRandom && n > 0) {
    choice = KZ::TextureFX::TruncToInt(static_cast<float>(n) * RandFloat());
    if (choice >= n) choice = n - 1;
  }
  const int previous = f->GetCurrentState(variable);
  f->SetVariable(variable, choice);
  if (CheckForCompositeTexture(file, false)) return true;
  f->SetVariable(variable, previous);
  return false;
}

// ---------------------------------------------------------------- configuration

PnFaceState Pelvan::FaceState() const {
  PnFaceState s;
  s.db = m_pDB;
  s.sliderPositions = m_pCurrentSliderPosition;
  s.files = m_paTxrFiles;
  s.numFiles = m_numTxrFiles;
  return s;
}

bool Pelvan::GetConfiguration(KZ::Allocator::IAllocator* allocator, void** outBlock, std::uint32_t* outSize) {
  KZ::Allocator::IAllocator* a = allocator != nullptr ? allocator : m_pAllocator;
  const PnFaceState state = FaceState();
  const std::size_t size = ConfigurationSize(state);
  auto* block = static_cast<std::uint8_t*>(a->Alloc(size, kAlign16));
  if (block == nullptr) return false;
  WriteConfiguration(state, block);
  *outBlock = block;
  *outSize = static_cast<std::uint32_t>(size);
  return true;
}

bool Pelvan::ConfigurationIsValid(const PnConfiguration& block) const {
  return TULM::Pelvan::ConfigurationIsValid(block, FaceState());
}

bool Pelvan::SetConfiguration(const void* block, std::uint32_t size, bool keep) {
  if (block == nullptr || size == 0) return true;
  auto* copy = static_cast<std::uint8_t*>(m_pAllocator->Alloc(size, kAlign16));
  if (copy == nullptr) return false;
  std::memcpy(copy, block, size);
  bool ok = true;
  PnConfiguration c;
  char error[128];
  if (!c.FixUp(copy, size, error, sizeof error)) {
    PXD::CResourceHandler::ReportChannel().Print("Pelvan: a configuration block is ignored: %s\n", error);
  } else if (ConfigurationIsValid(c)) {
    for (std::uint32_t i = 0; ok && i < c.NumMaterialSets(); ++i) {
      const char* name = m_pDB->GetSwappableMaterialSet(i)->mpName.get();
      if (!SetMaterialSetSelection(name, static_cast<int>(c.Selection(i)))) {
        ok = false;
        break;
      }
      if (GetNumTints(name, static_cast<int>(c.Selection(i))) > 0) SetTint(name, static_cast<int>(c.Tint(i)));
    }
    for (std::uint32_t t = 0; ok && t < c.NumTextures(); ++t) {
      KZ::TextureFX::TXRFile* file = m_paTxrFiles[t];
      for (std::int32_t i = 0; i < c.TextureSliderCount(t); ++i)
        file->SetSliderValue(file->GetSliderName(i), c.TextureSliderValue(t, static_cast<std::uint32_t>(i)));
      for (std::int32_t i = 0; i < c.TextureSwapCount(t); ++i)
        file->SetVariable(file->GetTexStateName(i), c.TextureSwapValue(t, static_cast<std::uint32_t>(i)));
    }
    if (ok) ApplyCompositeTextures(false);
    for (std::uint32_t i = 0; ok && i < c.NumParts(); ++i)
      if (!SetPartState(static_cast<int>(i), static_cast<int>(c.PartState(i)))) ok = false;
    if (ok && m_pCurrentSliderPosition == nullptr) AllocateSliderArrays();
    for (std::uint32_t i = 0; ok && i < c.NumSliders(); ++i)
      SetSliderVisualPosition(Slider(static_cast<int>(i))->mpName.get(), c.SliderValue(i), false);
    MorphAllAtomics();
  }
  if (keep) {
    if (m_pPrevConfiguration != nullptr) m_pAllocator->Free(m_pPrevConfiguration, m_prevConfigurationSize);
    m_pPrevConfiguration = copy;
    m_prevConfigurationSize = size;
  } else {
    m_pAllocator->Free(copy, size);
  }
  return ok;
}

}  // namespace TULM::Pelvan
