/*
 * Implements a handle interface in which creation yields an empty handle and the matrix, context
 * and alpha setters do nothing. Calls funnel inward: Create packs the name and builds a parent,
 * the engine-matrix overloads convert to 4 x 4 floats, and the float overloads return the result.
 * Beside this stand aligned allocation and VFXAttrSet, a small keyed table that Init must fill
 * before Set and Get can find a key.
 */
#include "effects/vfx_handle.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/matrix.h"

namespace TULM::Fulgor {
namespace {

// The engine matrix as 4 x 4 floats: its four rows, w 0 for the axes and 1
// for the position.
void ToMat44(float (&out)[4][4], const ZwMatrixTag& m) {
  const ZwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
  for (int r = 0; r < 4; ++r) {
    out[r][0] = rows[r]->x;
    out[r][1] = rows[r]->y;
    out[r][2] = rows[r]->z;
    out[r][3] = r == 3 ? 1.0f : 0.0f;
  }
}

}  // namespace

const VFXParent kSFXOwnerID_None(VFXParent::TYPE_NONE);
const VFXParent kSFXOwnerID_Test(VFXParent::TYPE_TEST);

// No effect object type exists yet, so a handle is never given one: the
// operations below have nothing to act on beyond emptying the handle.
void VFXHandle::Stop() {}
void VFXHandle::Start() {}
void VFXHandle::Kill() { Release(); }
void VFXHandle::SoftKill() { Release(); }
void VFXHandle::SetMatrix(const float (&)[4][4]) {}
void VFXHandle::SetMatrix(const ZwMatrixTag&) {}

// Writes the identity, so the caller's matrix is filled even from an empty handle.
void VFXHandle::GetMatrix(float (&matrix)[4][4]) const {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) matrix[r][c] = r == c ? 1.0f : 0.0f;
  }
}

void VFXHandle::SetContext(VFXContext*) {}
void VFXHandle::SetContext(const VFXContextPtr& context) { SetContext(context.Get()); }
void VFXHandle::ScaleAlpha(float) {}

VFXHandle Create_ByGuid(const VFXGUID&, const float (&)[4][4], unsigned, int, const VFXParent&) {
  return VFXHandle();
}

VFXHandle Create_ByGuid(const VFXGUID& id, const ZwMatrixTag& matrix, unsigned location, int flags,
                        const VFXParent& parent) {
  float m[4][4];
  ToMat44(m, matrix);
  return Create_ByGuid(id, m, location, flags, parent);
}

VFXHandle Create_ByName(const VFXName&, const float (&)[4][4], unsigned, int, const VFXParent&) {
  return VFXHandle();
}

VFXHandle Create_ByName(const VFXName& name, const ZwMatrixTag& matrix, unsigned location, int flags,
                        const VFXParent& parent) {
  float m[4][4];
  ToMat44(m, matrix);
  return Create_ByName(name, m, location, flags, parent);
}

VFXHandle Create(const char* name, const ZwMatrixTag& matrix, unsigned location, int flags,
                 TULM::Framework::Entity* owner, int bone, const ZwV3d* offset) {
  VFXName packed(name);
  float offset4[4];
  const float (*pOffset)[4] = nullptr;
  if (offset != nullptr) {
    offset4[0] = offset->x;
    offset4[1] = offset->y;
    offset4[2] = offset->z;
    offset4[3] = 1.0f;
    // Points at the local offset4, which lives until the call below returns; a null pOffset stands
    // for no offset.
    pOffset = &offset4;
  }
  return Create_ByName(packed, matrix, location, flags, VFXParentToBone(owner, bone, pOffset));
}

void Stop_ByName(const VFXName&, TULM::Framework::Entity*, int) {}
void RemoveOwner(TULM::Framework::Entity*) {}

void* VFX_MemAlloc(unsigned size, unsigned alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  // Power of two test: 16 & 15 is 0 and passes, while 12 & 11 is 8 and returns null.
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  // The size is rounded up to a multiple of the alignment, as std::aligned_alloc expects: 20 bytes
  // at 16 become 32, and 0 becomes 16.
  const std::size_t rounded = (static_cast<std::size_t>(size) + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

void VFX_MemFree(void* p) { std::free(p); }

void VFXAttrSet::Init(const VFXAttr* list) {
  m_count = 0;
  if (list == nullptr) return;
  // Key 0 ends the list, and entries past kMaxAttrs are left out; the limit is tested first so the
  // list is not read beyond it.
  for (; m_count < kMaxAttrs && list[m_count].key != 0; ++m_count) m_attrs[m_count] = list[m_count];
}

VFXAttr* VFXAttrSet::Find(std::uint32_t key) {
  // With duplicate keys the first entry wins.
  for (int i = 0; i < m_count; ++i)
    if (m_attrs[i].key == key) return &m_attrs[i];
  return nullptr;
}

const VFXAttr* VFXAttrSet::Find(std::uint32_t key) const { return const_cast<VFXAttrSet*>(this)->Find(key); }

// Changes the value of a key that Init loaded and adds no new ones; value must point to at least
// sizeof(float) readable bytes.
bool VFXAttrSet::Set(std::uint32_t key, const void* value) {
  VFXAttr* a = Find(key);
  if (a == nullptr || value == nullptr) return false;
  std::memcpy(&a->value, value, sizeof(float));
  return true;
}

bool VFXAttrSet::Get(std::uint32_t key, void* value) const {
  const VFXAttr* a = Find(key);
  if (a == nullptr || value == nullptr) return false;
  std::memcpy(value, &a->value, sizeof(float));
  return true;
}

}  // namespace TULM::Fulgor
