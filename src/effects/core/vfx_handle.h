#pragma once
// How game code holds and feeds running effects: the move-only handle of a
// running sequence, the reference-counted context through which an effect asks
// its spawner for values, and the parent descriptions spawners pass. No
// sequence runs yet: every spawn answers with an empty handle.
#include <cstddef>
#include <cstdint>

#include "effects/core/vfx_name.h"

struct ZwCamera;
struct ZwMatrixTag;
struct ZwV3d;

namespace TULM::Framework {
class Entity;
}  // namespace TULM::Framework

namespace TULM::Fulgor {

template <class T>
class VFXBaseHandle;

// Base of a running effect object: it knows the one handle that refers to it.
class VFXBase {
 public:
  VFXBaseHandle<VFXBase>* m_pHandle = nullptr;
};

// A handle refers to at most one running object, and that object stores the
// handle's address; every operation does nothing on an empty handle.
template <class T>
class VFXBaseHandle {
 public:
  VFXBaseHandle() : p(nullptr) {}
  ~VFXBaseHandle() { Release(); }
  VFXBaseHandle(const VFXBaseHandle&) = delete;
  VFXBaseHandle& operator=(const VFXBaseHandle&) = delete;

  // Detaches from the object, which runs on.
  void Release() {
    if (p == nullptr) return;
    if (p->m_pHandle == this) p->m_pHandle = nullptr;
    p = nullptr;
  }
  // Releases what this held, then takes over the other's object; the other
  // becomes empty.
  void Assign(const VFXBaseHandle& other) {
    if (&other == this) return;
    Release();
    p = other.p;
    other.p = nullptr;
    if (p != nullptr) p->m_pHandle = this;
  }
  // Releases what this held and takes a new object.
  void Assign(T* object) {
    if (object == p) return;
    Release();
    p = object;
    if (p != nullptr) p->m_pHandle = this;
  }

  bool IsEmpty() const { return p == nullptr; }
  T* Get() const { return p; }

 protected:
  mutable T* p;
};

// Reference counting of effect contexts.
class VFXRCBase {
 public:
  VFXRCBase() : refs(0) {}
  VFXRCBase(const VFXRCBase&) = delete;
  VFXRCBase& operator=(const VFXRCBase&) = delete;
  virtual ~VFXRCBase() = default;

  void Ref() { ++refs; }
  // Drops a reference; the last one calls Released().
  void DeRef() {
    if (refs-- == 1) Released();
  }
  int GetRefs() const { return refs; }

  // The last reference went: destroys the object.
  virtual void Released() { delete this; }

 protected:
  int refs;
};

class VFXShape;

// One link of the chain an attribute set is built from: a key, the size of
// its value in bytes and where the value is read from (null: not stored).
// The float form carries its value itself.
struct VFXAttr {
  VFXAttr() = default;
  VFXAttr(std::uint32_t k, float v) : key(k), size(sizeof(float)), psrc(&value), value(v) {}
  VFXAttr(std::uint32_t k, int bytes, const void* src) : key(k), size(bytes), psrc(src) {}
  // A copy of the float form reads its own value; the link is not copied.
  VFXAttr(const VFXAttr& other) { *this = other; }
  VFXAttr& operator=(const VFXAttr& other) {
    key = other.key;
    size = other.size;
    value = other.value;
    psrc = other.psrc == &other.value ? &value : other.psrc;
    pnext = nullptr;
    return *this;
  }

  // Links the entries of an array in order and answers the first.
  template <std::size_t N>
  static const VFXAttr* Chain(VFXAttr (&list)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) list[i].pnext = &list[i + 1];
    list[N - 1].pnext = nullptr;
    return list;
  }

  std::uint32_t key = 0;
  int size = 0;
  const void* psrc = nullptr;
  VFXAttr* pnext = nullptr;
  float value = 0.0f;
};

// A block of effect attributes: one u32 count, then per entry a u32 word
// (size << 24 | key & 0xFFFFFF) and the value padded to 4 bytes. Only values
// of 4, 8, 12, 16 and 64 bytes are copied in and out; other sizes keep their
// room and move nothing.
class VFXAttrSet {
 public:
  VFXAttrSet() = default;
  ~VFXAttrSet();
  VFXAttrSet(const VFXAttrSet&) = delete;
  VFXAttrSet& operator=(const VFXAttrSet&) = delete;

  // Replaces the block with one built from the chain (null: none). Entries
  // without a source are left out, and so are sizes the word cannot hold
  // (below 0 or above 255). False when the block cannot be had.
  bool Init(const VFXAttr* chain);
  // Copy the value of the first entry with the key; false when the key or
  // the block is missing.
  bool Set(std::uint32_t key, const void* value);
  bool Get(std::uint32_t key, void* value) const;
  int GetCount() const;
  // Bytes of the block, 0 without one.
  std::uint32_t GetBlockSize() const { return m_size; }

 private:
  std::uint8_t* Find(std::uint32_t key, std::uint32_t& size) const;
  std::uint8_t* m_pBlock = nullptr;
  std::uint32_t m_size = 0;
};

// What a running effect asks its spawner; derived contexts override. Its
// attribute set carries the values effects read by key (screen effects'
// colour overrides).
class VFXContext : public VFXRCBase, public VFXAttrSet {
 public:
  VFXContext() = default;
  ~VFXContext() override = default;

  virtual VFXShape* GetShape() { return nullptr; }
  virtual void GetColorScale(float (&out)[4]) { out[0] = out[1] = out[2] = out[3] = 1.0f; }
  virtual float GetSizeScale() { return 1.0f; }
  virtual float GetAngle() { return 0.0f; }
  virtual void GetStart(float (&out)[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
  }
  virtual void GetEnd(float (&out)[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
  }
  // -1: drawn in the world; 0 and up: the UI layer that draws it.
  virtual int GetUILayer() { return -1; }
  virtual TULM::Framework::Entity* GetEntity() { return nullptr; }
  virtual int GetEntityBoneID() { return 0; }
  virtual bool IsValidPlayerID(int id) { return id == 0; }
  virtual TULM::Framework::Entity* GetInflictor() { return nullptr; }
  virtual std::uint32_t GetInflictorFlags() { return 0; }
  virtual TULM::Framework::Entity* GetAttacker() { return nullptr; }
  virtual std::uint32_t GetMOD() { return 0; }
  virtual bool GetCreateDecals() { return true; }
  // Leaves both untouched; a trail context fills them and answers its intensity.
  virtual float GetTrailVerts(float (&)[4], float (&)[4]) const { return 0.0f; }
  virtual bool GetCreateMetaModelParts() { return true; }
};

// Holds one reference to a context.
template <class T>
class VFXRCPtr {
 public:
  VFXRCPtr() : m_p(nullptr) {}
  VFXRCPtr(T* object) : m_p(object) {  // NOLINT: raw contexts convert
    if (m_p != nullptr) m_p->Ref();
  }
  VFXRCPtr(const VFXRCPtr& other) : VFXRCPtr(other.m_p) {}
  ~VFXRCPtr() {
    if (m_p != nullptr) m_p->DeRef();
  }
  VFXRCPtr& operator=(const VFXRCPtr& other) { return *this = other.m_p; }
  // The new reference is taken before the old one goes, so assigning the
  // object already held never releases it.
  VFXRCPtr& operator=(T* object) {
    if (object != nullptr) object->Ref();
    T* old = m_p;
    m_p = object;
    if (old != nullptr) old->DeRef();
    return *this;
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p;
};

using VFXContextPtr = VFXRCPtr<VFXContext>;

// What an effect follows.
class VFXParent {
 public:
  enum TYPE : std::int32_t {
    TYPE_NONE = 0,
    TYPE_ACTOR = 1,
    TYPE_BONE = 2,
    TYPE_LOCATOR = 3,
    TYPE_EMITTERTREE = 4,
    TYPE_CAMERA = 5,
    TYPE_N_ACTIVE = 6,
    TYPE_TEST = 7,
  };

  explicit VFXParent(TYPE t = TYPE_NONE) : type(t) {}

  TYPE type;
};

// A bone (index below 1: no bone) of an entity, with an offset in the
// parent's space or null; the camera type keeps the camera in the same place.
class VFXParentToBone : public VFXParent {
 public:
  VFXParentToBone(TULM::Framework::Entity* entity, int bone, const float (*offset)[4] = nullptr)
      : VFXParent(TYPE_BONE), pactor(entity), boneidx(bone), poffset(offset) {}

  union {
    TULM::Framework::Entity* pactor;
    ZwCamera* pcamera;
  };
  int boneidx;
  const float (*poffset)[4];

 protected:
  VFXParentToBone(TYPE t, TULM::Framework::Entity* entity, int index, const float (*offset)[4])
      : VFXParent(t), pactor(entity), boneidx(index), poffset(offset) {}
};

class VFXParentToLocator : public VFXParentToBone {
 public:
  VFXParentToLocator(TULM::Framework::Entity* entity, int locator, const float (*offset)[4] = nullptr)
      : VFXParentToBone(TYPE_LOCATOR, entity, locator, offset) {}
};

class VFXParentToCamera : public VFXParentToBone {
 public:
  VFXParentToCamera(ZwCamera* camera, int index = -1, const float (*offset)[4] = nullptr)
      : VFXParentToBone(TYPE_CAMERA, nullptr, index, offset) {
    pcamera = camera;
  }
};

extern const VFXParent kSFXOwnerID_None;
extern const VFXParent kSFXOwnerID_Test;

// The holder of one running sequence. Move-only: assignment takes over the
// other handle's effect (the previous effect is released, not stopped).
class VFXHandle : public VFXBaseHandle<VFXBase> {
 public:
  VFXHandle() = default;
  VFXHandle(VFXHandle&& other) noexcept { Assign(other); }
  VFXHandle& operator=(VFXHandle&& other) noexcept {
    Assign(other);
    return *this;
  }

  // Running effects finish; start again.
  void Stop();
  void Start();
  // Ends the effect at once / stops spawning and lets live parts fade; both
  // leave the handle empty.
  void Kill();
  void SoftKill();
  void SetMatrix(const float (&matrix)[4][4]);
  void SetMatrix(const ZwMatrixTag& matrix);
  // The instance matrix; identity for an empty handle.
  void GetMatrix(float (&matrix)[4][4]) const;
  void SetContext(VFXContext* context);
  void SetContext(const VFXContextPtr& context);
  void ScaleAlpha(float scale);
};

struct TSFXSequencerInit;

// Spawning. Each answers with the handle of the started sequence, empty when
// the sequence is not loaded, the library is not open for spawning or the
// spawn declines.
VFXHandle Create_FromInit(TSFXSequencerInit* init, const float (&matrix)[4][4], unsigned location, int flags,
                          const VFXParent& parent);
VFXHandle Create_ByGuid(const VFXGUID& id, const float (&matrix)[4][4], unsigned location, int flags,
                        const VFXParent& parent);
VFXHandle Create_ByGuid(const VFXGUID& id, const ZwMatrixTag& matrix, unsigned location, int flags,
                        const VFXParent& parent);
VFXHandle Create_ByName(const VFXName& name, const float (&matrix)[4][4], unsigned location, int flags,
                        const VFXParent& parent);
VFXHandle Create_ByName(const VFXName& name, const ZwMatrixTag& matrix, unsigned location, int flags,
                        const VFXParent& parent);
// With a bone parent of the entity (the offset extended to w 1; none when null).
VFXHandle Create_ByGuid(const VFXGUID& id, const ZwMatrixTag& matrix, unsigned location, int flags,
                        TULM::Framework::Entity* owner, int bone, const ZwV3d* offset);
VFXHandle Create_ByName(const VFXName& name, const ZwMatrixTag& matrix, unsigned location, int flags,
                        TULM::Framework::Entity* owner, int bone, const ZwV3d* offset);
// Packs the text name, then as Create_ByName with a bone parent (no bone
// below 1, no offset when null).
VFXHandle Create(const char* name, const ZwMatrixTag& matrix, unsigned location, int flags,
                 TULM::Framework::Entity* owner, int bone, const ZwV3d* offset);

// Effect memory: size bytes at the given alignment (a power of two), null
// when it cannot be had; given back with VFX_MemFree.
void* VFX_MemAlloc(unsigned size, unsigned alignment);
void VFX_MemFree(void* p);

// Stops the instances of the named sequence (any, for an all-zero name)
// parented to the entity's bone.
void Stop_ByName(const VFXName& name, TULM::Framework::Entity* owner, int bone);
// Stops every effect the entity owns (an actor parent of it), except those of
// sequences kept on owner removal.
void RemoveOwner(TULM::Framework::Entity* owner);

}  // namespace TULM::Fulgor
