/*
 * Keeps trees of frames, each with a local matrix (modelling) and a world matrix (ltm), and
 * updates world matrices and attached objects in batches. A change goes through
 * ZwFrameUpdateObjects, which flags the frame and puts its root on the engine's dirtyFrames list;
 * _zwFrameSyncDirty later empties that list and walks each hierarchy from the root down. Every
 * frame stores its root, so attaching, detaching and destroying must rewrite that field through
 * the subtree before marking anything dirty. Cloning borrows the same field for a while to map
 * source frames to their clones.
 */
#include "engine/core/frame.h"

#include <cstddef>
#include <cstring>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"

ZwPluginRegistry frameTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZwFrame)));

const std::int32_t zwFRAMEMODULEBYTES = static_cast<std::int32_t>(sizeof(ZwFrameModule));

namespace {

ZwModuleInfo frameModule;

inline std::uint8_t& Flags(ZwFrame* frame) { return frame->object.privateFlags; }

inline ZwFrame* FrameFromDirtyLink(ZwLLLink* link) {
  return ZwLLLinkGetData<ZwFrame>(link, offsetof(ZwFrame, inDirtyListLink));
}

inline ZwObjectHasFrame* ObjectFromLink(ZwLLLink* link) {
  return ZwLLLinkGetData<ZwObjectHasFrame>(link, offsetof(ZwObjectHasFrame, lFrame));
}

// Must not change while frames exist: FreeFrame passes the present value as the size of a block
// allocated earlier. Plug-ins therefore have to be registered before the first frame is created.
std::size_t FrameBytes() { return static_cast<std::size_t>(frameTKList.sizeOfStruct); }

ZwFrame* AllocateFrame() {
  void* block = ZwEngineInstance->memoryFunctions.zwmallocaligned(FrameBytes(), zwFRAMEALIGNMENT);
  if (block == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, FrameBytes()));
    return nullptr;
  }
  return static_cast<ZwFrame*>(block);
}

void FreeFrame(ZwFrame* frame) {
  ZwEngineInstance->memoryFunctions.zwfreealigned(frame, FrameBytes(), zwFRAMEALIGNMENT);
}

// The frame's own fields at creation: header cleared, no links, identity matrices.
void InitFields(ZwFrame* frame) {
  frame->object.type = 0;
  frame->object.subType = 0;
  frame->object.flags = 0;
  frame->object.privateFlags = 0;
  frame->object.parent = nullptr;
  ZwLLLinkInitialize(&frame->inDirtyListLink);
  _zwMatrixSetIdentity(&frame->modelling);
  _zwMatrixSetIdentity(&frame->ltm);
  ZwLinkListInitialize(&frame->objectList);
  frame->child = nullptr;
  frame->next = nullptr;
  frame->root = frame;
}

inline bool OnDirtyList(ZwFrame* frame) { return (Flags(frame) & zwFRAMEPRIVATEHIERARCHYSYNC) != 0; }

void TakeOffDirtyList(ZwFrame* frame) {
  // The flag alone does not prove that the link is in a list: a root being synchronised has
  // already been unlinked, and a new clone copies the flag but starts with a detached link.
  if (OnDirtyList(frame) && ZwLLLinkAttached(&frame->inDirtyListLink)) ZwLLLinkRemove(&frame->inDirtyListLink);
}

// Attached objects of a frame that goes away become frameless, so that
// releasing them later does not touch the freed frame.
void DetachObjects(ZwFrame* frame) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&frame->objectList);
  ZwLLLink* link = ZwLinkListGetFirstLLLink(&frame->objectList);
  while (link != end) {
    ZwLLLink* next = link->next;
    ZwObjectHasFrame* object = ObjectFromLink(link);
    ZwLLLinkRemove(link);
    object->object.parent = nullptr;
    link = next;
  }
}

// Sets `root` on the frame and its whole subtree.
void SetSubtreeRoot(ZwFrame* frame, ZwFrame* root) {
  frame->root = root;
  // Only the children's siblings are walked; those of the starting frame keep their root.
  for (ZwFrame* c = frame->child; c != nullptr; c = c->next) SetSubtreeRoot(c, root);
}

void SyncObjects(ZwFrame* frame) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&frame->objectList);
  ZwLLLink* link = ZwLinkListGetFirstLLLink(&frame->objectList);
  while (link != end) {
    // Read before the callback runs, so the object may leave this frame during its own sync.
    ZwLLLink* next = link->next;
    ZwObjectHasFrame* object = ObjectFromLink(link);
    if (object->sync != nullptr) object->sync(object);
    link = next;
  }
}

void FrameSyncHierarchyRecurse(ZwFrame* frame, std::uint32_t inherited) {
  for (; frame != nullptr; frame = frame->next) {
    // Flags flow downwards only: a changed frame forces new world matrices on all the frames
    // visited below it, while its siblings start again from what the parent passed in.
    const std::uint32_t g = inherited | Flags(frame);
    if ((g & zwFRAMEPRIVATESUBTREESYNCLTM) != 0) {
      ZwMatrixMultiply(&frame->ltm, &frame->modelling, &ZwFrameGetParent(frame)->ltm);
    }
    // Runs after the matrix product, so the sync callbacks find this frame's ltm up to date.
    SyncObjects(frame);
    Flags(frame) = static_cast<std::uint8_t>(Flags(frame) & ~zwFRAMEPRIVATESUBTREESYNC);
    // The walk stops at a static frame: it is synchronised itself, but its children are not
    // visited and keep their flags and matrices.
    if ((Flags(frame) & zwFRAMEPRIVATESTATIC) == 0) FrameSyncHierarchyRecurse(frame->child, g);
  }
}

// Used when no world matrix in the hierarchy has to be rebuilt; it still visits the frames to run
// the object callbacks.
void FrameSyncHierarchyRecurseNoLTM(ZwFrame* frame) {
  for (; frame != nullptr; frame = frame->next) {
    SyncObjects(frame);
    Flags(frame) = static_cast<std::uint8_t>(Flags(frame) & ~zwFRAMEPRIVATESUBTREESYNCOBJ);
    if ((Flags(frame) & zwFRAMEPRIVATESTATIC) == 0) FrameSyncHierarchyRecurseNoLTM(frame->child);
  }
}

void FrameSyncHierarchy(ZwFrame* root) {
  const std::uint32_t f = Flags(root);
  if ((f & zwFRAMEPRIVATEHIERARCHYSYNCLTM) != 0) {
    if ((f & zwFRAMEPRIVATESUBTREESYNCLTM) != 0) {
      // A root has no parent, so its world matrix is simply its local one.
      std::memcpy(static_cast<void*>(&root->ltm), &root->modelling, sizeof(ZwMatrix));
    }
    SyncObjects(root);
    // Only the subtree matrix bit is handed down. If just one grandchild moved, the root passes 0
    // and the frames outside that branch skip the multiplication.
    FrameSyncHierarchyRecurse(root->child, f & zwFRAMEPRIVATESUBTREESYNCLTM);
  } else {
    SyncObjects(root);
    FrameSyncHierarchyRecurseNoLTM(root->child);
  }
  // The low four bits are cleared only now. Until then the root counts as listed, so a callback
  // that calls ZwFrameUpdateObjects during this pass does not link it again.
  Flags(root) = static_cast<std::uint8_t>(f & 0xF0);
}

// World matrices from the root down to `frame`.
void UpdateLTMChain(ZwFrame* frame) {
  ZwFrame* parent = ZwFrameGetParent(frame);
  if (parent == nullptr) {
    std::memcpy(static_cast<void*>(&frame->ltm), &frame->modelling, sizeof(ZwMatrix));
    return;
  }
  // The parent comes first because the product needs its finished ltm. No flags are cleared, so
  // the next synchronisation still does its full pass.
  UpdateLTMChain(parent);
  ZwMatrixMultiply(&frame->ltm, &frame->modelling, &parent->ltm);
}

// Plug-in destructors, off the dirty list and freed (hierarchy destruction).
void DestroyRecurse(ZwFrame* frame) {
  ZwFrame* c = frame->child;
  while (c != nullptr) {
    ZwFrame* next = c->next;
    DestroyRecurse(c);
    c = next;
  }
  // The destructors run while the frame still has its objects and links; its children, however,
  // are already gone.
  _zwPluginRegistryDeInitObject(&frameTKList, frame);
  TakeOffDirtyList(frame);
  DetachObjects(frame);
  FreeFrame(frame);
}

ZwFrame* zwFrameCloneRecurse(ZwFrame* frame, ZwFrame* cloneRoot) {
  ZwFrame* clone = AllocateFrame();
  if (clone == nullptr) return nullptr;
  clone->object.type = frame->object.type;
  clone->object.subType = frame->object.subType;
  clone->object.flags = frame->object.flags;
  clone->object.privateFlags = frame->object.privateFlags;
  clone->object.parent = nullptr;
  ZwLLLinkInitialize(&clone->inDirtyListLink);
  ZwLinkListInitialize(&clone->objectList);
  std::memcpy(static_cast<void*>(&clone->modelling), &frame->modelling, sizeof(ZwMatrix));
  std::memcpy(static_cast<void*>(&clone->ltm), &frame->ltm, sizeof(ZwMatrix));
  clone->child = nullptr;
  clone->next = nullptr;
  // A null cloneRoot marks the top call, whose clone becomes the root that the clones below it
  // share.
  clone->root = cloneRoot != nullptr ? cloneRoot : clone;
  // From here until _zwFramePurgeClone the source's root field names its clone, so that code
  // copying attached data can find the counterpart of a frame. Calls that rely on the real root
  // must not be made on the source meanwhile.
  frame->root = clone;

  for (ZwFrame* c = frame->child; c != nullptr; c = c->next) {
    ZwFrame* childClone = zwFrameCloneRecurse(c, clone->root);
    if (childClone == nullptr) {
      // The cloned children are complete; this clone's plug-in data is not
      // constructed yet, so it is freed without its destructors.
      ZwFrame* cc = clone->child;
      while (cc != nullptr) {
        ZwFrame* next = cc->next;
        DestroyRecurse(cc);
        cc = next;
      }
      FreeFrame(clone);
      return nullptr;
    }
    // Children are added at the head, so the clone holds them in reverse: A, B, C becomes C, B, A.
    childClone->next = clone->child;
    clone->child = childClone;
    childClone->object.parent = clone;
  }
  // Constructed before copying, so the copy callbacks write into initialised data. The cloned
  // children are linked by now, but this clone's own parent is not set until its caller gets it
  // back.
  _zwPluginRegistryInitObject(&frameTKList, clone);
  _zwPluginRegistryCopyObject(&frameTKList, clone, frame);
  return clone;
}

}  // namespace

ZwFrame* ZwFrameCreate() {
  ZwFrame* frame = AllocateFrame();
  if (frame == nullptr) return nullptr;
  InitFields(frame);
  _zwPluginRegistryInitObject(&frameTKList, frame);
  return frame;
}

ZwFrame* ZwFrameUpdateObjects(ZwFrame* frame) {
  ZwFrame* root = frame->root;
  // Tested before the flag is set below, since the flag is what tells that the root is listed;
  // setting it first would leave the root off the list.
  if (!OnDirtyList(root)) ZwLinkListAddLLLink(&ZwEngineInstance->dirtyFrames, &root->inDirtyListLink);
  Flags(root) |= zwFRAMEPRIVATEHIERARCHYSYNC;
  Flags(frame) |= zwFRAMEPRIVATESUBTREESYNC;
  return frame;
}

std::uint32_t ZwFrameDirty(const ZwFrame* frame) {
  return frame->root->object.privateFlags & zwFRAMEPRIVATEHIERARCHYSYNC;
}

ZwMatrix* ZwFrameGetLTM(ZwFrame* frame) {
  // For a root the local matrix itself is returned, which is current even before synchronisation.
  if (frame->root == frame) return &frame->modelling;
  // While the hierarchy is dirty each call recomputes the chain up to the root; afterwards the
  // stored matrix is returned at once.
  if ((Flags(frame->root) & zwFRAMEPRIVATEHIERARCHYSYNCLTM) != 0) UpdateLTMChain(frame);
  return &frame->ltm;
}

// The parent must not lie inside the child's own subtree, or the root update would recurse without
// end.
ZwFrame* ZwFrameAddChild(ZwFrame* parent, ZwFrame* child) {
  if (ZwFrameGetParent(child) != nullptr) ZwFrameRemoveChild(child);
  child->next = parent->child;
  parent->child = child;
  child->object.parent = parent;
  SetSubtreeRoot(child, parent->root);
  // A child that was a root, as ZwFrameRemoveChild has just made it if it had a parent, may be
  // listed as dirty. It has to leave the list, because the synchronisation treats each listed
  // frame as a root; the update below lists the new root instead.
  if (OnDirtyList(child)) {
    if (ZwLLLinkAttached(&child->inDirtyListLink)) ZwLLLinkRemove(&child->inDirtyListLink);
    Flags(child) = static_cast<std::uint8_t>(Flags(child) & ~zwFRAMEPRIVATEHIERARCHYSYNC);
  }
  ZwFrameUpdateObjects(child);
  return parent;
}

ZwFrame* ZwFrameRemoveChild(ZwFrame* frame) {
  ZwFrame* parent = ZwFrameGetParent(frame);
  if (parent == nullptr) return frame;
  if (parent->child == frame) {
    parent->child = frame->next;
  } else {
    // Siblings are singly linked, so the one before has to be searched for.
    ZwFrame* c = parent->child;
    while (c != nullptr && c->next != frame) c = c->next;
    if (c != nullptr) c->next = frame->next;
  }
  frame->object.parent = nullptr;
  frame->next = nullptr;
  SetSubtreeRoot(frame, frame);
  // The world matrix still includes the old parent, so the frame is marked as a root of its own.
  ZwFrameUpdateObjects(frame);
  return frame;
}

ZwFrame* ZwFrameForAllChildren(ZwFrame* frame, ZwFrameCallBack callBack, void* data) {
  ZwFrame* c = frame->child;
  while (c != nullptr) {
    // Read first, so that the callback may detach or destroy the child it is given. Only direct
    // children are visited, and a null return ends the walk.
    ZwFrame* next = c->next;
    if (callBack(c, data) == nullptr) break;
    c = next;
  }
  return frame;
}

ZwFrame* ZwFrameForAllObjects(ZwFrame* frame, ZwObjectCallBack callBack, void* data) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&frame->objectList);
  ZwLLLink* link = ZwLinkListGetFirstLLLink(&frame->objectList);
  while (link != end) {
    ZwLLLink* next = link->next;
    if (callBack(&ObjectFromLink(link)->object, data) == nullptr) break;
    link = next;
  }
  return frame;
}

ZwFrame* ZwFrameTranslate(ZwFrame* frame, const ZwV3d* translation, std::int32_t mode) {
  // Changes the local matrix only; ltm follows at the next synchronisation or through
  // ZwFrameGetLTM. The other transform calls work the same way.
  ZwMatrixTranslate(&frame->modelling, translation, mode);
  return ZwFrameUpdateObjects(frame);
}

ZwFrame* ZwFrameRotate(ZwFrame* frame, const ZwV3d* axis, float angle, std::int32_t mode) {
  ZwMatrixRotate(&frame->modelling, axis, angle, mode);
  return ZwFrameUpdateObjects(frame);
}

ZwFrame* ZwFrameTransform(ZwFrame* frame, const ZwMatrix* matrix, std::int32_t mode) {
  ZwMatrixTransform(&frame->modelling, matrix, mode);
  return ZwFrameUpdateObjects(frame);
}

ZwFrame* ZwFrameSetIdentity(ZwFrame* frame) {
  _zwMatrixSetIdentity(&frame->modelling);
  return ZwFrameUpdateObjects(frame);
}

ZwFrame* ZwFrameOrthoNormalize(ZwFrame* frame) {
  ZwMatrixOrthoNormalize(&frame->modelling, &frame->modelling);
  return ZwFrameUpdateObjects(frame);
}

std::int32_t ZwFrameDestroy(ZwFrame* frame) {
  // _zwFrameInternalDeInit
  _zwPluginRegistryDeInitObject(&frameTKList, frame);
  if (ZwFrameGetParent(frame) != nullptr) ZwFrameRemoveChild(frame);
  // Has to follow the removal above, which puts the frame itself on the dirty list as a new root.
  TakeOffDirtyList(frame);
  // The children are kept; each becomes the root of its own subtree (its old
  // root may be this frame) and is marked for synchronisation.
  ZwFrame* c = frame->child;
  while (c != nullptr) {
    ZwFrame* next = c->next;
    c->object.parent = nullptr;
    c->next = nullptr;
    // The root is rewritten before the update, which would otherwise mark the frame about to be
    // freed.
    SetSubtreeRoot(c, c);
    ZwFrameUpdateObjects(c);
    c = next;
  }
  DetachObjects(frame);
  FreeFrame(frame);
  return 1;
}

std::int32_t ZwFrameDestroyHierarchy(ZwFrame* frame) {
  // The frame should have no parent, as this does not unlink it from one.
  DestroyRecurse(frame);
  return 1;
}

std::int32_t ZwFrameRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&frameTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZwFrameRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                         ZwPluginDataChunkWriteCallBack writeCB,
                                         ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&frameTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZwFrameGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&frameTKList, pluginID);
}

ZwFrame* _zwFrameCloneAndLinkClones(ZwFrame* root) {
  ZwFrame* clone = zwFrameCloneRecurse(root, nullptr);
  if (clone == nullptr) {
    // The records in the source point at freed clones: undo them.
    _zwFramePurgeClone(root);
    return nullptr;
  }
  // The clone copied its source's flags. Were this one left set, the update below would take the
  // clone for listed and never link it.
  Flags(clone) = static_cast<std::uint8_t>(Flags(clone) & ~zwFRAMEPRIVATEHIERARCHYSYNC);
  ZwFrameUpdateObjects(clone);
  return clone;
}

ZwFrame* _zwFramePurgeClone(ZwFrame* frame) {
  ZwFrame* parent = ZwFrameGetParent(frame);
  // Works for a source that is itself a child, because cloning leaves the frames above it alone
  // and the parent's root is still right.
  SetSubtreeRoot(frame, parent != nullptr ? parent->root : frame);
  return frame;
}

ZwObjectHasFrame* _zwObjectHasFrameSetFrame(ZwObjectHasFrame* object, ZwFrame* frame) {
  // An object has a single link, so it must leave the old frame's list before joining another.
  if (object->object.parent != nullptr && ZwLLLinkAttached(&object->lFrame)) ZwLLLinkRemove(&object->lFrame);
  object->object.parent = frame;
  if (frame != nullptr) {
    ZwLinkListAddLLLink(&frame->objectList, &object->lFrame);
    ZwFrameUpdateObjects(frame);
  }
  return object;
}

ZwObjectHasFrame* _zwObjectHasFrameReleaseFrame(ZwObjectHasFrame* object) {
  // Only the link is undone; the parent pointer keeps its value.
  if (object->object.parent != nullptr && ZwLLLinkAttached(&object->lFrame)) ZwLLLinkRemove(&object->lFrame);
  return object;
}

std::int32_t _zwFrameSyncDirty() {
  // The roots dirty now are taken into a local list, head first; a root that
  // a sync callback dirties again after its own pass goes back on the engine
  // list for the next pass.
  ZwLinkList* dirty = &ZwEngineInstance->dirtyFrames;
  ZwLinkList pending;
  ZwLinkListInitialize(&pending);
  // An empty list is skipped because its links point at its own head, and copying them would tie
  // the local list to the engine's.
  if (!ZwLinkListEmpty(dirty)) {
    pending.link.next = dirty->link.next;
    pending.link.prev = dirty->link.prev;
    // The first and last entries still point at the engine's list head and must be turned to the
    // local one before that head is reset.
    pending.link.next->prev = &pending.link;
    pending.link.prev->next = &pending.link;
    ZwLinkListInitialize(dirty);
  }
  // The head is read afresh each time, since a callback may destroy a root that is still waiting.
  while (!ZwLinkListEmpty(&pending)) {
    ZwLLLink* link = ZwLinkListGetFirstLLLink(&pending);
    ZwLLLinkRemove(link);
    FrameSyncHierarchy(FrameFromDirtyLink(link));
  }
  return 1;
}

void* _zwFrameOpen(void* instance, std::int32_t offset, std::int32_t) {
  frameModule.globalsOffset = offset;
  ZwLinkListInitialize(&static_cast<ZwGlobals*>(instance)->dirtyFrames);
  ++frameModule.numInstances;
  return instance;
}

void* _zwFrameClose(void* instance, std::int32_t, std::int32_t) {
  if (frameModule.numInstances > 0) --frameModule.numInstances;
  return instance;
}
