// The effects library's life cycle, its sequence registry and the frame
// messages that drive simulation and submission.
#include "effects/core/vfx_manager.h"

#include <cstring>
#include <new>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/variables.h"
#include "effects/decals/decal_manager.h"
#include "effects/glue/sfx_random.h"
#include "effects/glue/vfx_cull_state_manager.h"
#include "effects/shapes/shape_manager.h"
#include "foundation/array.h"
#include "foundation/hash.h"
#include "framework/core/logic.h"
#include "framework/core/memory/vfx_allocator.h"
#include "framework/core/render.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/allocator/allocator.h"
#include "effects/core/vfx_report.h"

namespace TULM::Fulgor {
namespace {

int g_state = 0;
// Ticks left until closing is complete; VFXManager_Close sets it and HandleEvents counts it down.
int g_closing = 0;
// Holds one reference, taken in VFXManager_Init. While it is null, effect memory comes from
// VFX_MemAlloc.
TULM::Allocator::VFXAllocator* g_pAllocator = nullptr;
const VFXBoneNames* pBoneNames = nullptr;
struct {
  const TSkeletonStrip* strips = nullptr;
  int count = 0;
  const char* name = nullptr;
} gSkeletonShape;
VFXManager::ScreenFXCallback screen_fx_callback = nullptr;
VFXManager::ScreenFXCallback screenFade_fx_callback = nullptr;
// Kept apart from the manager so that a filter set while no manager exists can still be read back.
std::uint32_t s_explosionFilter = 0;

// A chained hash table of 16-byte keys that grows; keys hash with the SDBM
// hash of their stored bytes.
template <class Value>
class KeyTable {
 public:
  struct Node {
    std::uint8_t key[16];
    Value value;
    Node* next;
  };

  ~KeyTable() { Clear(); }

  Node* Find(const std::uint8_t (&key)[16]) const {
    if (m_bins == nullptr) return nullptr;
    for (Node* n = m_bins[Bin(key, m_numBins)]; n != nullptr; n = n->next)
      if (std::memcmp(n->key, key, 16) == 0) return n;
    return nullptr;
  }

  // Puts the node at the head of its bin without looking for an equal key. Callers use Find first,
  // since a duplicate would hide the older node.
  Node* Insert(const std::uint8_t (&key)[16], const Value& value) {
    if (m_bins == nullptr) Resize(kInitialBins);
    // Grows when chains average two nodes: 257 bins hold 514 entries, and the next insertion makes
    // 515 bins.
    if (m_count >= 2 * m_numBins) Resize(2 * m_numBins + 1);
    auto* n = new (std::nothrow) Node;
    if (n == nullptr) return nullptr;
    std::memcpy(n->key, key, 16);
    n->value = value;
    Node*& bin = m_bins[Bin(key, m_numBins)];
    n->next = bin;
    bin = n;
    ++m_count;
    return n;
  }

  void Remove(const std::uint8_t (&key)[16]) {
    if (m_bins == nullptr) return;
    // link is the address of the pointer that leads to the node, either the bin head or a next
    // field, so unlinking the first node needs no special case.
    for (Node** link = &m_bins[Bin(key, m_numBins)]; *link != nullptr; link = &(*link)->next) {
      if (std::memcmp((*link)->key, key, 16) != 0) continue;
      Node* n = *link;
      *link = n->next;
      delete n;
      --m_count;
      return;
    }
  }

  void Clear() {
    for (std::uint32_t b = 0; b < m_numBins; ++b) {
      for (Node* n = m_bins[b]; n != nullptr;) {
        Node* next = n->next;
        delete n;
        n = next;
      }
    }
    // The table is back in its unallocated state afterwards, and a later Insert starts again with
    // the initial bins.
    delete[] m_bins;
    m_bins = nullptr;
    m_numBins = 0;
    m_count = 0;
  }

  std::uint32_t Size() const { return m_count; }

 private:
  static constexpr std::uint32_t kInitialBins = 257;
  static std::uint32_t Bin(const std::uint8_t (&key)[16], std::uint32_t bins) {
    return TULM::Common::HashMem_SDBM(key, 16) % bins;
  }
  // Moves the existing nodes to the new bins by relinking them, so node pointers stay valid and
  // nothing can fail halfway. A failed allocation leaves the table as it was.
  void Resize(std::uint32_t bins) {
    // The trailing parentheses zero the array; the chains need null heads to end on.
    auto** fresh = new (std::nothrow) Node*[bins]();
    if (fresh == nullptr) return;
    for (std::uint32_t b = 0; b < m_numBins; ++b) {
      for (Node* n = m_bins[b]; n != nullptr;) {
        Node* next = n->next;
        Node*& bin = fresh[Bin(n->key, bins)];
        n->next = bin;
        bin = n;
        n = next;
      }
    }
    delete[] m_bins;
    m_bins = fresh;
    m_numBins = bins;
  }

  Node** m_bins = nullptr;
  std::uint32_t m_numBins = 0;
  std::uint32_t m_count = 0;
};

// The sequences loaded under one key: the newest answers, the older ones
// wait underneath until it unloads.
struct RegistryEntry {
  TSFXSequencerInit* current;
  // Null until a second sequence is loaded under the key; Drop deletes it together with the entry.
  Array<TSFXSequencerInit*>* shadowed;
};

KeyTable<RegistryEntry>& GuidTable() {
  // A static inside the function is built on first use, so registering does not depend on the
  // order of static initialisation. VFXManager_Shutdown does not clear it.
  static KeyTable<RegistryEntry> table;
  return table;
}

KeyTable<RegistryEntry>& NameTable() {
  static KeyTable<RegistryEntry> table;
  return table;
}

// Makes init the current sequence of its key, the previous one shadowed.
void Push(KeyTable<RegistryEntry>& table, const std::uint8_t (&key)[16], TSFXSequencerInit* init) {
  auto* n = table.Find(key);
  if (n == nullptr) {
    table.Insert(key, RegistryEntry{init, nullptr});
    return;
  }
  RegistryEntry& e = n->value;
  if (e.shadowed == nullptr) e.shadowed = new (std::nothrow) Array<TSFXSequencerInit*>(8);
  if (e.shadowed != nullptr) e.shadowed->Add(e.current);
  e.current = init;
}

// Takes init out of its key's entry: a current one gives way to the newest
// shadowed one, and the key goes with its last sequence. False when init
// was not there.
bool Drop(KeyTable<RegistryEntry>& table, const std::uint8_t (&key)[16], TSFXSequencerInit* init) {
  auto* n = table.Find(key);
  if (n == nullptr) return false;
  RegistryEntry& e = n->value;
  if (e.current == init) {
    if (e.shadowed != nullptr && e.shadowed->Size() > 0) {
      e.current = (*e.shadowed)[e.shadowed->Size() - 1];
      e.shadowed->pop_back();
    } else {
      // The list must go first: e lives in the node that Remove deletes and may not be touched
      // after that.
      delete e.shadowed;
      table.Remove(key);
    }
    return true;
  }
  if (e.shadowed == nullptr) return false;
  for (std::uint32_t i = e.shadowed->Size(); i-- > 0;) {
    if ((*e.shadowed)[i] != init) continue;
    (*e.shadowed)[i] = (*e.shadowed)[e.shadowed->Size() - 1];
    e.shadowed->pop_back();
    return true;
  }
  return false;
}

// The big-endian bytes of a GUID's four words (the console's memory order).
void GuidKey(const VFXGUID& id, std::uint8_t (&key)[16]) {
  // Shifts of 24, 16, 8 and 0 take each word from its top byte down, so 0x01020304 is stored as 01
  // 02 03 04 whatever the byte order of the host.
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) key[4 * w + b] = static_cast<std::uint8_t>(id.m_data[w] >> (24 - 8 * b));
}

void NameKey(const VFXName_& name, std::uint8_t (&key)[16]) { std::memcpy(key, name.m_bytes, 16); }

struct FXObjectEntry {
  TULM::Modules::VFX::FXObjectHandle* handle;
};
// Made by VFXManager_Init or by the first RegisterFXObject, whichever comes first. The entries
// hold plain pointers, and removing one does not destroy its handle.
KeyTable<FXObjectEntry>* g_fxobjects = nullptr;

}  // namespace

namespace states {
int GetState() { return g_state; }
int GetClosing() { return g_closing; }
}  // namespace states

// VFXManager_MemFree chooses its path by the allocator set at that moment, so a block must be
// given back under the same allocator, or the same lack of one, as it was taken. The allocator
// also wants the original size back.
void* VFXManager_MemAlloc(std::size_t size, unsigned alignment) {
  if (g_pAllocator != nullptr)
    return g_pAllocator->Alloc(size, KZ::TagValuePair(KZ::kTagAlignment, alignment < 8 ? 8 : alignment));
  return VFX_MemAlloc(static_cast<unsigned>(size), alignment);
}

void VFXManager_MemFree(void* p, std::size_t size) {
  if (p == nullptr) return;
  if (g_pAllocator != nullptr) {
    g_pAllocator->Free(p, size);
  } else {
    VFX_MemFree(p);
  }
}

void VFXManager_Init(TULM::Allocator::VFXAllocator* allocator) {
  if (allocator != g_pAllocator) {
    // The new reference is taken before the old one is dropped. Passing the allocator already held
    // changes nothing.
    if (allocator != nullptr) allocator->AddRef();
    if (g_pAllocator != nullptr) g_pAllocator->Release();
    g_pAllocator = allocator;
  }
  // Later calls can thus still swap the allocator, but they leave the state and the managers
  // alone.
  if (VFXManager::GetSingletonPtr() != nullptr) return;  // once per run
  g_state = states::kInitialising;
  if (g_fxobjects == nullptr) g_fxobjects = new (std::nothrow) KeyTable<FXObjectEntry>;
  if (auto* manager = new (std::nothrow) VFXManager) manager->Init();
  // The pointer is not kept here; the other functions reach the object through GetSingletonPtr.
  if (DecalManager::GetSingletonPtr() == nullptr) new (std::nothrow) DecalManager;
  if (VfxCullStateManager::GetSingletonPtr() == nullptr) new (std::nothrow) VfxCullStateManager;
  g_state = states::kInitialised;
}

// Sequences end first, while the effect types, shapes and decals still exist. The allocator is
// released last, so memory freed on the way can still go back to it. Deleting a null singleton
// does nothing, so a missing one needs no check.
void VFXManager_Shutdown() {
  TFXSequencer::KillAll();
  TEffectType::CleanupEffectFreeLists();
  delete VFXManager::GetSingletonPtr();
  delete DecalManager::GetSingletonPtr();
  delete ShapeManager::GetSingletonPtr();
  delete VfxCullStateManager::GetSingletonPtr();
  delete g_fxobjects;
  g_fxobjects = nullptr;
  Glue_CloseModule();
  g_state = 0;
  if (g_pAllocator != nullptr) g_pAllocator->Release();
  g_pAllocator = nullptr;
}

TULM::Allocator::VFXAllocator* VFXManager_GetAllocator() { return g_pAllocator; }

VFXManager::VFXManager() = default;

VFXManager::~VFXManager() {
  // These mirror the LinkMsg calls in Init; a message added there needs its counterpart here.
  UnLinkMsg(PXD::iMsgRunningPostTick);
  UnLinkMsg(PXD::iMsgPausedPostTick);
  UnLinkMsg(PXD::iMsgPreRender);
  UnLinkMsg(PXD::iMsgDoRenderFullScreen);
  UnLinkMsg(PXD::iMsgPreShowRaster);
}

void VFXManager::Init() {
  SFXHub_InitGlobals();
  if (ShapeManager::GetSingletonPtr() == nullptr) new (std::nothrow) ShapeManager(25);
  TEffectType::InitAllEffectModules();
  // The seed is a constant, so it does not vary from run to run.
  SFX_Misc_SetSeed2(static_cast<int>(0xDECAFBADu));
  LinkMsg(PXD::iMsgRunningPostTick, 0x1000);
  LinkMsg(PXD::iMsgPausedPostTick, 0x1000);
  LinkMsg(PXD::iMsgPreRender, 0x8000);
  LinkMsg(PXD::iMsgDoRenderFullScreen, 0x8000);
  LinkMsg(PXD::iMsgPreShowRaster, 0x8000);
}

void VFXManager_Open() {
  g_state = states::kOpening;
  // Create_FromInit refuses until the state is kOpen, so types and shape resources are set up
  // before a handle can start a sequence.
  TEffectType::OnOpenAllTypes();
  if (ShapeManager* shapes = ShapeManager::GetSingletonPtr()) shapes->AddShapeResources();
  g_state = states::kOpen;
}

// Just begins the closing: sequences are killed here, and HandleEvents finishes the work over the
// following ticks. A second call during that time starts the count at 4 again.
void VFXManager_Close() {
  if (g_state == states::kInitialised) return;
  g_closing = 4;
  render_contexts.Clear();
  TFXSequencer::KillAll();
  g_state = states::kClosing;
}

bool VFXManager_IsClosing() { return g_state == states::kClosing; }
bool VFXManager_IsOpen() { return g_state == states::kOpen; }
bool SFX_IsCinematicFrame() { return SFX_InIgc(); }

void VFXManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgPreRender)) {
    render_contexts.Update();
    // With no context to draw into there is nothing to submit, so the message ends here.
    if (render_contexts.nctx == 0) return;
  }
  if (msg.IsMsg(PXD::iMsgPreShowRaster)) {
    // Sits before the state check, so the flush happens in whatever state the library is.
    if (VfxCullStateManager* cull = VfxCullStateManager::GetSingletonPtr()) cull->Flush();
  }
  // Depends on the numeric order of the states: those below kOpening neither simulate nor submit.
  if (g_state < states::kOpening) return;
  const bool running = msg.IsMsg(PXD::iMsgRunningPostTick);
  const bool paused = msg.IsMsg(PXD::iMsgPausedPostTick);
  if ((running || paused) && g_state == states::kClosing) {
    // A zero time step updates the effect types without advancing them in time.
    TEffectType::SimulateAll(0.0f);
    if (ShapeManager* shapes = ShapeManager::GetSingletonPtr()) shapes->Update();
    // From 4, three ticks leave 3, 2 and 1 and the fourth reaches 0. That tick cleans up, gives
    // back the shape resources and returns the state to kInitialised, from which the library can
    // be opened again.
    if (--g_closing <= 0) {
      g_closing = 0;
      TEffectType::CleanupEffectFreeLists();
      TEffectType::OnCloseAllTypes();
      if (ShapeManager* shapes = ShapeManager::GetSingletonPtr()) shapes->RemoveShapeResources();
      g_state = states::kInitialised;
    }
  } else if ((running || paused) && g_state == states::kOpen) {
    const float dt = TULM::Time::g_simFrameTimeInSec;
    TEffectType::SimulateAll(dt);
    // A paused tick passes the same time step; the flag leaves it to the sequencer to treat the
    // pause.
    TFXSequencer::SimulateAll(dt, paused);
    if (ShapeManager* shapes = ShapeManager::GetSingletonPtr()) shapes->Update();
    if (DecalManager* decals = DecalManager::GetSingletonPtr()) decals->Update(dt);
  } else if (msg.IsMsg(PXD::iMsgPreRender)) {
    // Layer -1 is the world, as in VFXContext::GetUILayer; RenderUILayer submits the UI layers.
    TFXSequencer::SubmitAll(-1);
  }
}

// ---- sequences ----

TSFXSequencerInit* VFXManager::LoadInit(void* data, std::uint32_t size, const TULM::Common::guid128_t* id) {
  char error[128] = "";
  TSFXSequencerInit* init = TFXSequencer::PatchInit(data, size, error, sizeof error);
  if (init == nullptr) {
    VFXReportChannel().Print("VFX: sequence %s refused: %s\n", id != nullptr ? id->guid_str().c_str() : "", error);
    return nullptr;
  }
  // Must come before RegisterInit, which takes its key from this field. Without an id, the GUID
  // already in the init is used.
  if (id != nullptr) init->guid = *id;
  // Points into the init itself, so the struct must stay at its address.
  init->pGuid = &init->guid;
  RegisterInit(init);
  return init;
}

void VFXManager::UnloadInit(TSFXSequencerInit* init) {
  if (init == nullptr) return;
  // Leaves the registry first, so lookups stop finding this init before its decals and instances
  // are dealt with. A result of 0 means it was not registered, and then it is just freed.
  if (DeregisterInit(init) != 0) {
    if (DecalManager* decals = DecalManager::GetSingletonPtr()) decals->OnInitUnload(init);
    TFXSequencer::OnInitUnload(init);
  }
  // Last, because decals and instances refer to the init until the calls above have run.
  TFXSequencer::FreeInit(init);
}

// One id may be loaded by several streams: each load is registered under it
// as under its name, so unloading either copy leaves the other findable and
// the unloaded copy's instances and decals go with it.
void VFXManager::RegisterInit(TSFXSequencerInit* init) {
  std::uint8_t key[16];
  GuidKey(VFXGUID(init->guid), key);
  Push(GuidTable(), key, init);
  // A sequence without a name can be found by its GUID alone.
  if (init->nameID.IsNull()) return;
  NameKey(init->nameID, key);
  Push(NameTable(), key, init);
}

int VFXManager::DeregisterInit(TSFXSequencerInit* init) {
  std::uint8_t key[16];
  // The key is rebuilt from the init, so guid and nameID must not change while it is registered.
  GuidKey(VFXGUID(init->guid), key);
  // The GUID table decides: if init is not there, the name table is left untouched.
  if (!Drop(GuidTable(), key, init)) return 0;
  if (!init->nameID.IsNull()) {
    NameKey(init->nameID, key);
    Drop(NameTable(), key, init);
  }
  return 1;
}

TSFXSequencerInit* VFXManager::FindInitByGuid(const VFXGUID& id) {
  if (id.IsClear()) return nullptr;
  std::uint8_t key[16];
  GuidKey(id, key);
  auto* n = GuidTable().Find(key);
  return n != nullptr ? n->value.current : nullptr;
}

TSFXSequencerInit* VFXManager::FindInitByName(const VFXName_& name) {
  if (name.IsNull()) return nullptr;
  std::uint8_t key[16];
  NameKey(name, key);
  auto* n = NameTable().Find(key);
  return n != nullptr ? n->value.current : nullptr;
}

// Counts distinct GUIDs, not loads: two copies loaded under one GUID count as one.
int VFXManager::GetNumRegistered() { return static_cast<int>(GuidTable().Size()); }

void VFXManager::HideAll(TULM::Framework::Entity* e) { TFXSequencer::HideAll(e); }
void VFXManager::ShowAll(TULM::Framework::Entity* e) { TFXSequencer::ShowAll(e); }
void VFXManager::DisableAll(TULM::Framework::Entity* e) { TFXSequencer::DisableAll(e); }
void VFXManager::EnableAll(TULM::Framework::Entity* e) { TFXSequencer::EnableAll(e); }

void VFXManager::RenderUILayer(int layer) {
  ZwCamera* camera = PXD::MainLoop::Render::GetCamera();
  if (camera == nullptr) return;
  // SubmitAll takes no contexts as an argument, so the shared set is swapped for one holding the
  // main camera and put back afterwards.
  const RenderCtxSet saved = render_contexts;
  render_contexts.Clear();
  render_contexts.Add(camera, -1);
  TFXSequencer::SubmitAll(layer);
  render_contexts = saved;
}

// Answers the callback it replaces, null if there was none, so the caller can put it back later.
VFXManager::ScreenFXCallback VFXManager::RegisterScreenFXRender(ScreenFXCallback fn) {
  ScreenFXCallback old = screen_fx_callback;
  screen_fx_callback = fn;
  return old;
}

VFXManager::ScreenFXCallback VFXManager::RegisterScreenFadeFXRender(ScreenFXCallback fn) {
  ScreenFXCallback old = screenFade_fx_callback;
  screenFade_fx_callback = fn;
  return old;
}

VFXManager::ScreenFXCallback VFXManager::GetScreenFXRender() { return screen_fx_callback; }
VFXManager::ScreenFXCallback VFXManager::GetScreenFadeFXRender() { return screenFade_fx_callback; }

void VFXManager::SetExplosionCollisionFilter(std::uint32_t filterInfo) {
  s_explosionFilter = filterInfo;
  // The manager keeps its own copy, while the getter reads the static one, so both are written.
  if (VFXManager* m = GetSingletonPtr()) m->m_explosionCollisionFilter = filterInfo;
}
std::uint32_t VFXManager::GetExplosionCollisionFilter() { return s_explosionFilter; }
void VFXManager::SetBoneNames(const VFXBoneNames* names) { pBoneNames = names; }
const VFXBoneNames* VFXManager::GetBoneNames() { return pBoneNames; }

// One shape is held at a time. The pointers are stored without copying, so strips and name must
// stay valid until another call replaces them.
void VFXManager::RegisterSkeletonShape(const TSkeletonStrip* strips, int count, const char* name) {
  gSkeletonShape.strips = strips;
  gSkeletonShape.count = count;
  gSkeletonShape.name = name;
}

const TSkeletonStrip* VFXManager::GetSkeletonShape(const char* name, int* count) {
  // Names are compared by content. A null or different name gives a null result and a count of 0.
  const bool match = name != nullptr && gSkeletonShape.name != nullptr && std::strcmp(name, gSkeletonShape.name) == 0;
  if (count != nullptr) *count = match ? gSkeletonShape.count : 0;
  return match ? gSkeletonShape.strips : nullptr;
}

// Answers whatever is registered without comparing a name; either out pointer may be null.
const TSkeletonStrip* VFXManager::GetRegisteredSkeletonShape(int* count, const char** name) {
  if (count != nullptr) *count = gSkeletonShape.count;
  if (name != nullptr) *name = gSkeletonShape.name;
  return gSkeletonShape.strips;
}

// ---- game effect objects ----

void RegisterFXObject(const VFXName& name, TULM::Modules::VFX::FXObjectHandle* handle) {
  // Made on demand so that objects can register before VFXManager_Init, which then keeps this
  // table.
  if (g_fxobjects == nullptr) g_fxobjects = new (std::nothrow) KeyTable<FXObjectEntry>;
  if (g_fxobjects == nullptr) return;
  std::uint8_t key[16];
  NameKey(name, key);
  if (auto* n = g_fxobjects->Find(key)) {
    // Registering a name again replaces its handle, so one DeregisterFXObject is enough to remove
    // it.
    n->value.handle = handle;
  } else {
    g_fxobjects->Insert(key, FXObjectEntry{handle});
  }
}

void DeregisterFXObject(const VFXName& name) {
  if (g_fxobjects == nullptr) return;
  std::uint8_t key[16];
  NameKey(name, key);
  g_fxobjects->Remove(key);
  // Removing the last node leaves the bin array allocated; Clear gives that back too.
  if (g_fxobjects->Size() == 0) g_fxobjects->Clear();
}

TULM::Modules::VFX::FXObjectHandle* GetFXObject(const VFXName& name) {
  if (g_fxobjects == nullptr) return nullptr;
  std::uint8_t key[16];
  NameKey(name, key);
  auto* n = g_fxobjects->Find(key);
  return n != nullptr ? n->value.handle : nullptr;
}

int GetNumFXObjects() { return g_fxobjects != nullptr ? static_cast<int>(g_fxobjects->Size()) : 0; }

}  // namespace TULM::Fulgor
