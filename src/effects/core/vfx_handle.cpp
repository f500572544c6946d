/*
 * Turns spawn requests into handles on running sequences and forwards handle calls to the sequence
 * behind them. The Create functions convert an engine matrix where they get one, look the sequence
 * up through VFXManager and meet in Create_FromInit, which spawns while the library state is open
 * and otherwise answers with an empty handle. The rest supplies aligned memory and the attribute
 * block that contexts carry, a flat byte buffer that Init builds and Find walks entry by entry.
 */
#include "effects/core/vfx_handle.h"

#include <cstdlib>
#include <cstring>

#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "engine/core/matrix.h"

namespace TULM::Fulgor {
const VFXParent kSFXOwnerID_None(VFXParent::TYPE_NONE);
const VFXParent kSFXOwnerID_Test(VFXParent::TYPE_TEST);

namespace {

// The cast is unchecked, so it relies on the object in a VFXHandle being a TFXSequencer, as those
// from Create_FromInit are.
TFXSequencer* Seq(VFXBase* p) { return static_cast<TFXSequencer*>(p); }

}  // namespace

void VFXHandle::Stop() {
  if (p != nullptr) Seq(p)->Stop();
}
void VFXHandle::Start() {
  if (p != nullptr) Seq(p)->Start();
}
void VFXHandle::Kill() {
  if (p != nullptr) Seq(p)->Kill();
  // Release does nothing on a null p, so this also holds if the kill has already detached the
  // handle.
  Release();
}
void VFXHandle::SoftKill() {
  if (p != nullptr) Seq(p)->SoftKill();
  Release();
}
void VFXHandle::SetMatrix(const float (&matrix)[4][4]) {
  if (p != nullptr) Mat44Copy(Seq(p)->matrix, matrix);
}
void VFXHandle::SetMatrix(const ZwMatrixTag& matrix) {
  if (p != nullptr) SFX_ConvertZwMatrixToMat44flt(Seq(p)->matrix, matrix);
}

void VFXHandle::GetMatrix(float (&matrix)[4][4]) const {
  if (p != nullptr) {
    Mat44Copy(matrix, Seq(p)->matrix);
  } else {
    Mat44Identity(matrix);
  }
}

void VFXHandle::SetContext(VFXContext* context) {
  if (p != nullptr) Seq(p)->pcontext = context;
}
void VFXHandle::SetContext(const VFXContextPtr& context) { SetContext(context.Get()); }
void VFXHandle::ScaleAlpha(float scale) {
  if (p != nullptr) Seq(p)->ScaleAlpha(scale);
}

VFXHandle Create_FromInit(TSFXSequencerInit* init, const float (&matrix)[4][4], unsigned location, int flags,
                          const VFXParent& parent) {
  VFXHandle h;
  // A null init is how a failed lookup by GUID or name arrives here.
  if (init == nullptr || states::GetState() != states::kOpen) return h;
  const std::uint64_t owner = TFXSequencer::CreateOwnerID(parent);
  // Assign stores the address of h in the new object. If returning h moves it, the move
  // constructor's Assign points the object at the new handle.
  h.Assign(TFXSequencer::Spawn(init, matrix, location, flags, parent, owner));
  return h;
}

VFXHandle Create_ByGuid(const VFXGUID& id, const float (&matrix)[4][4], unsigned location, int flags,
                        const VFXParent& parent) {
  return Create_FromInit(VFXManager::FindInitByGuid(id), matrix, location, flags, parent);
}

VFXHandle Create_ByGuid(const VFXGUID& id, const ZwMatrixTag& matrix, unsigned location, int flags,
                        const VFXParent& parent) {
  float m[4][4];
  SFX_ConvertZwMatrixToMat44flt(m, matrix);
  return Create_ByGuid(id, m, location, flags, parent);
}

VFXHandle Create_ByName(const VFXName& name, const float (&matrix)[4][4], unsigned location, int flags,
                        const VFXParent& parent) {
  return Create_FromInit(VFXManager::FindInitByName(name), matrix, location, flags, parent);
}

VFXHandle Create_ByName(const VFXName& name, const ZwMatrixTag& matrix, unsigned location, int flags,
                        const VFXParent& parent) {
  float m[4][4];
  SFX_ConvertZwMatrixToMat44flt(m, matrix);
  return Create_ByName(name, m, location, flags, parent);
}

namespace {

// Storage for the offset a VFXParentToBone points to. The parent keeps just the pointer, so
// callers hold this as a local for the whole spawn call.
struct BoneOffset {
  float v[4];
  const float (*Get(const ZwV3d* offset))[4] {
    if (offset == nullptr) return nullptr;
    v[0] = offset->x;
    v[1] = offset->y;
    v[2] = offset->z;
    v[3] = 1.0f;
    return &v;
  }
};

}  // namespace

VFXHandle Create_ByGuid(const VFXGUID& id, const ZwMatrixTag& matrix, unsigned location, int flags,
                        TULM::Framework::Entity* owner, int bone, const ZwV3d* offset) {
  BoneOffset o;
  return Create_ByGuid(id, matrix, location, flags, VFXParentToBone(owner, bone, o.Get(offset)));
}

VFXHandle Create_ByName(const VFXName& name, const ZwMatrixTag& matrix, unsigned location, int flags,
                        TULM::Framework::Entity* owner, int bone, const ZwV3d* offset) {
  BoneOffset o;
  return Create_ByName(name, matrix, location, flags, VFXParentToBone(owner, bone, o.Get(offset)));
}

VFXHandle Create(const char* name, const ZwMatrixTag& matrix, unsigned location, int flags,
                 TULM::Framework::Entity* owner, int bone, const ZwV3d* offset) {
  return Create_ByName(VFXName(name), matrix, location, flags, owner, bone, offset);
}

void Stop_ByName(const VFXName& name, TULM::Framework::Entity* owner, int bone) {
  TSFXSequencerInit* init = nullptr;
  if (!name.IsNull()) {
    init = VFXManager::FindInitByName(name);
    // A null init asks StopAll for any sequence. A name that is given but not loaded must
    // therefore end here, or it would stop unrelated effects on the bone.
    if (init == nullptr) return;
  }
  TFXSequencer::StopAll(init, VFXParentToBone(owner, bone));
}

void RemoveOwner(TULM::Framework::Entity* owner) {
  VFXParentToBone actor(owner, -1);
  // The constructor sets TYPE_BONE; overwriting it makes this an actor parent, while pactor still
  // carries the entity.
  actor.type = VFXParent::TYPE_ACTOR;
  TFXSequencer::RemoveOwner(actor);
}

void* VFX_MemAlloc(unsigned size, unsigned alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  // aligned_alloc expects a multiple of the alignment: 20 bytes at 16 become 32. A size of 0 is
  // given one alignment unit.
  const std::size_t rounded = (static_cast<std::size_t>(size) + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

void VFX_MemFree(void* p) { std::free(p); }

namespace {

constexpr std::uint32_t kAttrWordBytes = 4;

// Rounds up to whole words: 5 gives 8 and 8 stays 8.
std::uint32_t PaddedAttrSize(int size) { return (static_cast<std::uint32_t>(size) + 3u) & ~3u; }

// Both passes of Init use this test, so the counted bytes match the written ones. The limit of 255
// comes from the 8 bits the entry word has for the size.
bool AttrStored(const VFXAttr& a) { return a.psrc != nullptr && a.size >= 0 && a.size <= 0xFF; }

// Sizes whose values move in and out of the block.
bool AttrCopied(std::uint32_t size) { return size == 4 || size == 8 || size == 12 || size == 16 || size == 64; }

// memcpy reads the word from the byte buffer without breaking the aliasing rules.
std::uint32_t ReadWord(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

void WriteWord(std::uint8_t* p, std::uint32_t w) { std::memcpy(p, &w, sizeof w); }

}  // namespace

VFXAttrSet::~VFXAttrSet() { VFX_MemFree(m_pBlock); }

// The first pass counts and measures, the second writes. A float and a 16-byte value need 4 + (4 +
// 4) + (4 + 16) = 32 bytes. The old block goes first, so a failed allocation leaves the set empty.
bool VFXAttrSet::Init(const VFXAttr* chain) {
  VFX_MemFree(m_pBlock);
  m_pBlock = nullptr;
  m_size = 0;
  std::uint32_t count = 0, bytes = kAttrWordBytes;
  for (const VFXAttr* a = chain; a != nullptr; a = a->pnext) {
    if (!AttrStored(*a)) continue;
    ++count;
    bytes += kAttrWordBytes + PaddedAttrSize(a->size);
  }
  // A null chain gives no block, while a chain whose entries are all skipped still gets one with
  // count 0.
  if (chain == nullptr) return true;
  auto* block = static_cast<std::uint8_t*>(VFX_MemAlloc(bytes, 16));
  if (block == nullptr) return false;
  // Padding and values of sizes that are not copied are not written below, so they read as zero.
  std::memset(block, 0, bytes);
  WriteWord(block, count);
  std::uint8_t* at = block + kAttrWordBytes;
  for (const VFXAttr* a = chain; a != nullptr; a = a->pnext) {
    if (!AttrStored(*a)) continue;
    const auto size = static_cast<std::uint32_t>(a->size);
    // Size 16 with key 0x12345 gives 0x10012345. Key bits above the low 24 are dropped, and Find
    // drops them too.
    WriteWord(at, size << 24 | (a->key & 0xFFFFFFu));
    if (AttrCopied(size)) std::memcpy(at + kAttrWordBytes, a->psrc, size);
    at += kAttrWordBytes + PaddedAttrSize(a->size);
  }
  m_pBlock = block;
  m_size = bytes;
  return true;
}

int VFXAttrSet::GetCount() const { return m_pBlock != nullptr ? static_cast<int>(ReadWord(m_pBlock)) : 0; }

// size is overwritten at each entry visited, so it means something to the caller just when the
// result is not null.
std::uint8_t* VFXAttrSet::Find(std::uint32_t key, std::uint32_t& size) const {
  if (m_pBlock == nullptr) return nullptr;
  const std::uint32_t count = ReadWord(m_pBlock);
  std::uint8_t* at = m_pBlock + kAttrWordBytes;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t word = ReadWord(at);
    size = word >> 24;
    if ((word & 0xFFFFFFu) == (key & 0xFFFFFFu)) return at + kAttrWordBytes;
    at += kAttrWordBytes + PaddedAttrSize(static_cast<int>(size));
  }
  return nullptr;
}

bool VFXAttrSet::Set(std::uint32_t key, const void* value) {
  std::uint32_t size = 0;
  std::uint8_t* slot = Find(key, size);
  if (slot == nullptr || value == nullptr) return false;
  // The stored size decides how much is read, so value must supply that many bytes. An entry of a
  // size that is not copied still answers true.
  if (AttrCopied(size)) std::memcpy(slot, value, size);
  return true;
}

bool VFXAttrSet::Get(std::uint32_t key, void* value) const {
  std::uint32_t size = 0;
  const std::uint8_t* slot = Find(key, size);
  if (slot == nullptr || value == nullptr) return false;
  // The caller's buffer must have room for the stored size, up to 64 bytes; nothing here checks
  // it.
  if (AttrCopied(size)) std::memcpy(value, slot, size);
  return true;
}

}  // namespace TULM::Fulgor
