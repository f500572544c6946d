/*
 * Attaches animation hierarchies and node ids to frames through a frame plug-in, and creates,
 * copies and destroys those hierarchies. ZpHAnimPluginAttach must run first, since it obtains the
 * extension offset through which the public frame functions find their data. The frame callbacks
 * then keep hierarchies in step with frames: construction starts empty, copying clones the
 * hierarchy, and destruction unbinds the nodes and frees the hierarchy if the frame is its parent.
 * Ownership of the node table is carried by flags, which ZpHAnimHierarchyDestroy reads to decide
 * what to free.
 */
#include "engine/core/hanim.h"

#include <cstring>

#include "engine/core/anim_toolkit.h"
#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"

namespace {

ZpHAnimModule HAnimModule = {0, 0};
// Negative means not attached; ExtOf(ZwFrame*) then yields null, and the public frame functions
// fall back to null or zpHANIMNONODEID.
std::int32_t HAnimFrameOffset = -1;
std::int32_t CopyBindingTableWhenCloning = 0;

// For the plug-in callbacks, which are handed the offset and so don't depend on HAnimFrameOffset.
ZpHAnimFrameExt* ExtOf(void* frame, std::int32_t offset) { return _zwPluginData<ZpHAnimFrameExt>(frame, offset); }
ZpHAnimFrameExt* ExtOf(ZwFrame* frame) {
  if (frame == nullptr || HAnimFrameOffset < 0) return nullptr;
  return ExtOf(frame, HAnimFrameOffset);
}

const ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

// Writes 16 floats, ones at 0, 5, 10 and 15, and so also fills the fourth word of each row.
// ZwMatrix must therefore be at least 64 bytes.
void SetIdentity(ZwMatrix* m) {
  float words[16] = {};
  words[0] = words[5] = words[10] = words[15] = 1.0f;
  std::memcpy(static_cast<void*>(m), words, sizeof words);
}

void* HAnimOpen(void*, std::int32_t, std::int32_t) {
  HAnimModule.word1 = 0;
  return &HAnimModule;
}

void* HAnimClose(void* instance, std::int32_t, std::int32_t) { return instance; }

void* HAnimConstructor(void* frame, std::int32_t offset, std::int32_t) {
  ZpHAnimFrameExt* ext = ExtOf(frame, offset);
  ext->id = zpHANIMNONODEID;
  ext->hierarchy = nullptr;
  return frame;
}

// Clears the frame binding of every node, even when the hierarchy belongs to another frame, but
// destroys it only when this frame is its parent.
void* HAnimDestructor(void* frame, std::int32_t offset, std::int32_t) {
  ZpHAnimFrameExt* ext = ExtOf(frame, offset);
  if (ZpHAnimHierarchy* h = ext->hierarchy) {
    if (h->pNodeInfo != nullptr)
      for (std::int32_t i = 0; i < h->numNodes; ++i) h->pNodeInfo[i].pFrame = nullptr;
    if (h->parentFrame == frame) ZpHAnimHierarchyDestroy(h);
    // Needed for a hierarchy that belongs to another frame, because ZpHAnimHierarchyDestroy was
    // not called to clear the link.
    ext->hierarchy = nullptr;
  }
  ext->id = zpHANIMNONODEID;
  return frame;
}

// The id is copied in any case, but a sub-hierarchy is not cloned. A clone gets its own
// interpolator and identity matrices; the source's current pose and animation are not carried
// over. Returns null if the clone can't be allocated.
void* HAnimCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  const ZpHAnimFrameExt* from = _zwPluginData<ZpHAnimFrameExt>(src, offset);
  ZpHAnimFrameExt* to = ExtOf(dst, offset);
  to->id = from->id;
  const ZpHAnimHierarchy* source = from->hierarchy;
  if (source == nullptr || (source->flags & zpHANIMHIERARCHYSUBHIERARCHY) != 0) return dst;
  const std::int32_t keyFrameSize = source->currentAnim != nullptr ? source->currentAnim->maxInterpKeyFrameSize : 0;
  // Creation must not make a node table the copy is going to share.
  ZpHAnimHierarchy* copy =
      ZpHAnimHierarchyCreate(source->numNodes, nullptr, nullptr, source->flags, keyFrameSize);
  if (copy == nullptr) return nullptr;
  if ((source->flags & zpHANIMHIERARCHYSHAREDNODETABLE) != 0) {
    copy->pNodeInfo = source->pNodeInfo;
    // The source's flags were passed on whole and may include ownership. Left set, destroying the
    // copy would free a table that the source still uses.
    copy->flags &= ~zpHANIMHIERARCHYOWNSNODETABLE;
  } else if (copy->pNodeInfo != nullptr && source->pNodeInfo != nullptr) {
    for (std::int32_t i = 0; i < source->numNodes; ++i) {
      copy->pNodeInfo[i].nodeID = source->pNodeInfo[i].nodeID;
      copy->pNodeInfo[i].nodeIndex = source->pNodeInfo[i].nodeIndex;
      copy->pNodeInfo[i].flags = source->pNodeInfo[i].flags;
      // The source's bindings point at the frames of its own skeleton, so the copy starts unbound.
      copy->pNodeInfo[i].pFrame = nullptr;
    }
  }
  copy->parentFrame = static_cast<ZwFrame*>(dst);
  to->hierarchy = copy;
  return dst;
}

}  // namespace

bool ZpHAnimPluginAttach() {
  if (ZwEngineRegisterPlugin(0, zpID_HANIMPLUGIN, &HAnimOpen, &HAnimClose) < 0) return false;
  HAnimFrameOffset = ZwFrameRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpHAnimFrameExt)), zpID_HANIMPLUGIN,
                                           &HAnimConstructor, &HAnimDestructor, &HAnimCopy);
  _zwEngineResetOffsetAtTerm(&HAnimFrameOffset);
  return HAnimFrameOffset >= 0;
}

// Allocates the record, then the interpolator, the matrices and the node table, leaving out what
// the flags exclude. Each failure frees what was obtained before it. Zero nodes is valid; a
// negative count returns null.
ZpHAnimHierarchy* ZpHAnimHierarchyCreate(std::int32_t numNodes, const std::int32_t* nodeFlags,
                                         const std::int32_t* nodeIDs, std::int32_t flags,
                                         std::int32_t maxInterpKeyFrameSize) {
  if (numNodes < 0) return nullptr;
  auto* h = static_cast<ZpHAnimHierarchy*>(Mem().zwmallocaligned(sizeof(ZpHAnimHierarchy), zpHANIMMATRIXALIGNMENT));
  if (h == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, sizeof(ZpHAnimHierarchy)));
    return nullptr;
  }
  // The null pointers left by this tell the failure paths and ZpHAnimHierarchyDestroy which parts
  // exist.
  std::memset(h, 0, sizeof(*h));
  if ((flags & zpHANIMHIERARCHYNOINTERPOLATOR) == 0) {
    h->currentAnim = ZtAnimInterpolatorCreate(numNodes, maxInterpKeyFrameSize);
    if (h->currentAnim == nullptr) {
      Mem().zwfreealigned(h, sizeof(ZpHAnimHierarchy), zpHANIMMATRIXALIGNMENT);
      return nullptr;
    }
  }
  h->flags = flags;
  h->numNodes = numNodes;
  h->parentFrame = nullptr;
  const auto count = static_cast<std::size_t>(numNodes);
  if ((flags & zpHANIMHIERARCHYNOMATRICES) == 0) {
    // The 15 spare bytes leave room to move the start up to a 16-byte boundary: a block at 0x1004
    // gives 0x1013, masked to 0x1010. The unaligned address is kept because that is the one to
    // free.
    const std::size_t bytes = count * sizeof(ZwMatrix) + (zpHANIMMATRIXALIGNMENT - 1);
    void* block = Mem().zwmalloc(bytes, zpMEMHINT_HANIM);
    if (block == nullptr) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
      if (h->currentAnim != nullptr) ZtAnimInterpolatorDestroy(h->currentAnim);
      Mem().zwfreealigned(h, sizeof(ZpHAnimHierarchy), zpHANIMMATRIXALIGNMENT);
      return nullptr;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    h->pMatrixArrayUnaligned = block;
    h->pMatrixArray = reinterpret_cast<ZwMatrix*>((address + zpHANIMMATRIXALIGNMENT - 1) &
                                                  ~static_cast<std::uintptr_t>(zpHANIMMATRIXALIGNMENT - 1));
    for (std::size_t i = 0; i < count; ++i) SetIdentity(&h->pMatrixArray[i]);
  }
  if ((flags & zpHANIMHIERARCHYSHAREDNODETABLE) == 0) {
    const std::size_t bytes = count * sizeof(ZpHAnimNodeInfo);
    // At least one byte is requested, so that with zero nodes a null result still means failure.
    h->pNodeInfo = static_cast<ZpHAnimNodeInfo*>(Mem().zwmalloc(bytes > 0 ? bytes : 1, zpMEMHINT_HANIM));
    if (h->pNodeInfo == nullptr) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
      if (h->pMatrixArrayUnaligned != nullptr) Mem().zwfree(h->pMatrixArrayUnaligned);
      if (h->currentAnim != nullptr) ZtAnimInterpolatorDestroy(h->currentAnim);
      Mem().zwfreealigned(h, sizeof(ZpHAnimHierarchy), zpHANIMMATRIXALIGNMENT);
      return nullptr;
    }
    for (std::int32_t i = 0; i < numNodes; ++i) {
      ZpHAnimNodeInfo& node = h->pNodeInfo[i];
      node.nodeID = nodeIDs != nullptr ? nodeIDs[i] : 0;
      node.nodeIndex = i;
      node.flags = nodeFlags != nullptr ? nodeFlags[i] : 0;
      node.pFrame = nullptr;
    }
    h->flags |= zpHANIMHIERARCHYOWNSNODETABLE;
  }
  // A new hierarchy is its own parent hierarchy.
  h->parentHierarchy = h;
  return h;
}

// A sub-hierarchy's matrices and node table are left alone, but its interpolator and record are
// freed. The result is always null.
ZpHAnimHierarchy* ZpHAnimHierarchyDestroy(ZpHAnimHierarchy* h) {
  if ((h->flags & zpHANIMHIERARCHYSUBHIERARCHY) == 0) {
    if ((h->flags & zpHANIMHIERARCHYNOMATRICES) == 0 && h->pMatrixArrayUnaligned != nullptr)
      Mem().zwfree(h->pMatrixArrayUnaligned);
    if ((h->flags & zpHANIMHIERARCHYOWNSNODETABLE) != 0 && h->pNodeInfo != nullptr) Mem().zwfree(h->pNodeInfo);
  }
  h->pMatrixArray = nullptr;
  h->pMatrixArrayUnaligned = nullptr;
  h->pNodeInfo = nullptr;
  if (h->currentAnim != nullptr) ZtAnimInterpolatorDestroy(h->currentAnim);
  h->currentAnim = nullptr;
  // Read before the record is freed; it is needed afterwards to clear the parent frame's link.
  ZwFrame* parent = h->parentFrame;
  Mem().zwfreealigned(h, sizeof(ZpHAnimHierarchy), zpHANIMMATRIXALIGNMENT);
  if (ZpHAnimFrameExt* ext = ExtOf(parent)) ext->hierarchy = nullptr;
  return nullptr;
}

ZwMatrix* ZpHAnimHierarchyGetMatrixArray(ZpHAnimHierarchy* hierarchy) { return hierarchy->pMatrixArray; }

ZpHAnimHierarchy* ZpHAnimFrameGetHierarchy(ZwFrame* frame) {
  ZpHAnimFrameExt* ext = ExtOf(frame);
  return ext != nullptr ? ext->hierarchy : nullptr;
}

std::int32_t ZpHAnimFrameGetID(ZwFrame* frame) {
  ZpHAnimFrameExt* ext = ExtOf(frame);
  return ext != nullptr ? ext->id : zpHANIMNONODEID;
}

// The first frame given becomes the parent and stays so when the hierarchy is attached to further
// frames. Null only clears this frame's link and destroys nothing. Returns null if the frame is
// null or the plug-in isn't attached.
ZwFrame* ZpHAnimFrameSetHierarchy(ZwFrame* frame, ZpHAnimHierarchy* hierarchy) {
  ZpHAnimFrameExt* ext = ExtOf(frame);
  if (ext == nullptr) return nullptr;
  ext->hierarchy = hierarchy;
  if (hierarchy != nullptr && hierarchy->parentFrame == nullptr) hierarchy->parentFrame = frame;
  return frame;
}

ZwFrame* ZpHAnimFrameSetID(ZwFrame* frame, std::int32_t id) {
  ZpHAnimFrameExt* ext = ExtOf(frame);
  if (ext == nullptr) return nullptr;
  ext->id = id;
  return frame;
}

void ZpHAnim_SetCopyBindingTableWhenCloning(std::int32_t value) { CopyBindingTableWhenCloning = value; }
std::int32_t ZpHAnim_GetCopyBindingTableWhenCloning() { return CopyBindingTableWhenCloning; }

std::int32_t _zpHAnimFrameExtOffset() { return HAnimFrameOffset; }
