/*
 * Groups atomics, lights and cameras under one frame hierarchy and creates, clones, renders and
 * destroys them as a unit. Each group is a circular list whose head doubles as the terminator. An
 * atomic carries its own link, while lights and cameras get theirs from a small plug-in extension,
 * which _zpClumpRegisterExtensions must add before they can join a clump. The walks recover an
 * object from its link by subtracting offsets, and read the next link before handing the object
 * on. A clump owns its members: destroying it destroys them and then the frames.
 */
#include "engine/core/clump.h"

#include <cstddef>

#include "engine/core/camera.h"
#include "engine/core/error.h"
#include "engine/core/light.h"

ZwPluginRegistry clumpTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZpClump)));

extern const std::int32_t zpCLUMPMODULEBYTES = static_cast<std::int32_t>(sizeof(ZpClumpGlobals));

namespace {

ZwModuleInfo clumpModule;
// Stay negative until registration succeeds; ExtOf turns a negative offset into a null extension.
std::int32_t clumpCameraExtOffset = -1;
std::int32_t clumpLightExtOffset = -1;

// Includes the registered plug-in data. The same figure is passed when a clump is allocated and
// when it is freed, so it must not change while clumps exist.
std::size_t ClumpBytes() { return static_cast<std::size_t>(clumpTKList.sizeOfStruct); }

// Inserts before the head, which is the tail of the circular list, so members keep the order in
// which they were added. The old tail is read through list->link.prev, so that field has to be
// overwritten last.
void AppendLink(ZwLinkList* list, ZwLLLink* link) {
  link->next = &list->link;
  link->prev = list->link.prev;
  list->link.prev->next = link;
  list->link.prev = link;
}

ZpAtomic* AtomicFromLink(ZwLLLink* link) { return ZwLLLinkGetData<ZpAtomic>(link, offsetof(ZpAtomic, inClumpLink)); }

// The object holding an extension link at `extOffset`.
template <typename T>
T* MemberFromLink(ZwLLLink* link, std::int32_t extOffset) {
  // Undoes two offsets: that of the link within the extension and that of the extension within the
  // object. If they were 8 and 200, a link at base + 208 would lead back to base. The offset must
  // belong to the type asked for, as lights and cameras have separate ones.
  return reinterpret_cast<T*>(reinterpret_cast<char*>(link) - offsetof(ZpClumpObjectExt, link) - extOffset);
}

ZpClumpObjectExt* ExtOf(void* object, std::int32_t offset) {
  return offset < 0 ? nullptr : reinterpret_cast<ZpClumpObjectExt*>(static_cast<char*>(object) + offset);
}

// Gives each new light or camera an unattached link, so that the attachment tests in the add and
// remove calls have a defined state to read.
void* ClumpExtConstructor(void* object, std::int32_t offset, std::int32_t) {
  ZpClumpObjectExt* ext = ExtOf(object, offset);
  ext->clump = nullptr;
  ZwLLLinkInitialize(&ext->link);
  return object;
}

void* ClumpExtDestructor(void* object, std::int32_t, std::int32_t) { return object; }

// Takes the member out of whichever list holds it; the clump argument is merely passed back.
// Resetting the link makes a second removal harmless. A null extension means that the plug-in is
// not registered, and nothing is done.
ZpClump* RemoveMember(ZpClump* clump, ZpClumpObjectExt* ext) {
  if (ext == nullptr) return clump;
  if (ZwLLLinkAttached(&ext->link)) ZwLLLinkRemove(&ext->link);
  ext->clump = nullptr;
  ZwLLLinkInitialize(&ext->link);
  return clump;
}

struct CloneContext {
  ZpClump* source;
  ZpClump* clone;
  std::int32_t success;
};

ZpAtomic* CloneAtomicInto(ZpAtomic* atomic, void* data) {
  auto* context = static_cast<CloneContext*>(data);
  ZpAtomic* copy = ZpAtomicClone(atomic);
  if (copy == nullptr) {
    // The flag carries the failure to ZpClumpClone, because ZpClumpForAllAtomics returns the clump
    // whether or not a callback stopped it.
    context->success = 0;
    return nullptr;
  }
  ZwFrame* frame = ZpAtomicGetFrame(atomic);
  if (frame == nullptr) {
    ZpAtomicDestroy(copy);
    _zwErrorRecord(2, _zwerror(5));
    return nullptr;
  }
  // While the hierarchy is being cloned each source frame's root names its clone.
  ZpAtomicSetFrame(copy, ZwFrameGetRoot(frame));
  // Appending during a front-to-back walk gives the clone the same atomic order as the source.
  _zpClumpAddAtomic(context->clone, copy);
  return atomic;
}

}  // namespace

ZpClump* ZpClumpCreate() {
  auto* clump =
      static_cast<ZpClump*>(ZwEngineInstance->memoryFunctions.zwmallocaligned(ClumpBytes(), zpCLUMPALIGNMENT));
  if (clump == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, ClumpBytes()));
    return nullptr;
  }
  clump->object.type = zpCLUMPOBJECTTYPE;
  clump->object.subType = 0;
  clump->object.flags = 0;
  clump->object.privateFlags = 0;
  clump->object.parent = nullptr;
  ZwLinkListInitialize(&clump->atomicList);
  ZwLinkListInitialize(&clump->lightList);
  ZwLinkListInitialize(&clump->cameraList);
  ZwLLLinkInitialize(&clump->inWorldLink);
  // Null selects ClumpCallBack, so the callback field is never left empty.
  ZpClumpSetCallBack(clump, nullptr);
  // Plug-in constructors come last and find the lists and the callback ready to use.
  _zwPluginRegistryInitObject(&clumpTKList, clump);
  return clump;
}

std::int32_t ZpClumpDestroy(ZpClump* clump) {
  // Plug-in destructors run while the members and frames still exist.
  _zwPluginRegistryDeInitObject(&clumpTKList, clump);
  ZwLLLink* const atomicsEnd = ZwLinkListGetTerminator(&clump->atomicList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&clump->atomicList); link != atomicsEnd;) {
    // The link lies inside the atomic's own memory, so the next one has to be fetched before the
    // atomic is destroyed.
    ZwLLLink* next = link->next;
    ZpAtomicDestroy(AtomicFromLink(link));
    link = next;
  }
  ZwLinkListInitialize(&clump->atomicList);
  ZwLLLink* const lightsEnd = ZwLinkListGetTerminator(&clump->lightList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&clump->lightList); link != lightsEnd;) {
    ZwLLLink* next = link->next;
    auto* light = MemberFromLink<ZpLight>(link, clumpLightExtOffset);
    // Unlinks before destroying, since the extension's destructor leaves the list alone and the
    // neighbours would keep pointing at freed memory.
    ZpClumpRemoveLight(clump, light);
    ZpLightDestroy(light);
    link = next;
  }
  ZwLLLink* const camerasEnd = ZwLinkListGetTerminator(&clump->cameraList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&clump->cameraList); link != camerasEnd;) {
    ZwLLLink* next = link->next;
    auto* camera = MemberFromLink<ZwCamera>(link, clumpCameraExtOffset);
    ZpClumpRemoveCamera(clump, camera);
    ZwCameraDestroy(camera);
    link = next;
  }
  // The hierarchy goes last, because the members destroyed above may still be attached to its
  // frames and have to release them first.
  if (ZwFrame* frame = ZpClumpGetFrame(clump)) ZwFrameDestroyHierarchy(frame);
  ZwEngineInstance->memoryFunctions.zwfreealigned(clump, ClumpBytes(), zpCLUMPALIGNMENT);
  return 1;
}

// Copies the frame hierarchy, the atomics, the callback and the plug-in data; lights and cameras
// are not carried over. A clump without a frame cannot be cloned and gives null.
ZpClump* ZpClumpClone(ZpClump* clump) {
  ZpClump* clone = ZpClumpCreate();
  if (clone == nullptr) return nullptr;
  ZwFrame* sourceFrame = ZpClumpGetFrame(clump);
  ZwFrame* frame = sourceFrame != nullptr ? _zwFrameCloneAndLinkClones(sourceFrame) : nullptr;
  if (frame == nullptr) {
    ZpClumpDestroy(clone);
    return nullptr;
  }
  // Attached before the atomics are copied, so that destroying a half-built clone also disposes of
  // the new hierarchy.
  ZpClumpSetFrame(clone, frame);
  CloneContext context{clump, clone, 1};
  ZpClumpForAllAtomics(clump, &CloneAtomicInto, &context);
  // The cloning step leaves the source frames' root pointers naming their clones. They must be
  // restored on success and on failure alike, hence the call before the result is checked.
  _zwFramePurgeClone(sourceFrame);
  if (context.success != 1) {
    ZpClumpDestroy(clone);
    return nullptr;
  }
  clone->callback = clump->callback;
  // Runs once the atomics and frames are in place, so copy callbacks can work on a complete clone.
  _zwPluginRegistryCopyObject(&clumpTKList, clone, clump);
  return clone;
}

ZpClump* ZpClumpSetCallBack(ZpClump* clump, ZpClumpCallBack callback) {
  clump->callback = callback != nullptr ? callback : &ClumpCallBack;
  return clump;
}

ZpClump* ClumpCallBack(ZpClump* clump, void*) { return clump; }

// Draws the atomics flagged for rendering in list order. One that fails does not stop the rest; it
// merely turns the final result into null.
ZpClump* ZpClumpRender(ZpClump* clump) {
  ZpClump* result = clump;
  ZwLLLink* const end = ZwLinkListGetTerminator(&clump->atomicList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&clump->atomicList); link != end;) {
    ZwLLLink* next = link->next;
    ZpAtomic* atomic = AtomicFromLink(link);
    if ((atomic->object.object.flags & zpATOMICRENDER) != 0) {
      // Called for its effect on the frame, with the returned matrix dropped, so that the render
      // callback works from a current world matrix.
      if (ZwFrame* frame = ZpAtomicGetFrame(atomic)) ZwFrameGetLTM(frame);
      if (atomic->renderCallBack(atomic) == nullptr) result = nullptr;
    }
    link = next;
  }
  return result;
}

// A null from the callback ends the walk early, yet the clump is returned either way. The callback
// may unlink or destroy the atomic it is given, but not the one after it, whose link is already
// held.
ZpClump* ZpClumpForAllAtomics(ZpClump* clump, ZpAtomicCallBack callback, void* data) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&clump->atomicList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&clump->atomicList); link != end;) {
    ZwLLLink* next = link->next;
    if (callback(AtomicFromLink(link), data) == nullptr) break;
    link = next;
  }
  return clump;
}

ZpClump* ZpClumpForAllLights(ZpClump* clump, ZpLightCallBack callback, void* data) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&clump->lightList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&clump->lightList); link != end;) {
    ZwLLLink* next = link->next;
    if (callback(MemberFromLink<ZpLight>(link, clumpLightExtOffset), data) == nullptr) break;
    link = next;
  }
  return clump;
}

ZpClump* ZpClumpForAllCameras(ZpClump* clump, ZwCameraCallBack callback, void* data) {
  ZwLLLink* const end = ZwLinkListGetTerminator(&clump->cameraList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&clump->cameraList); link != end;) {
    ZwLLLink* next = link->next;
    if (callback(MemberFromLink<ZwCamera>(link, clumpCameraExtOffset), data) == nullptr) break;
    link = next;
  }
  return clump;
}

// Walks the whole list on each call, as no count is stored.
std::int32_t ZpClumpGetNumAtomics(ZpClump* clump) {
  std::int32_t count = 0;
  ZwLLLink* const end = ZwLinkListGetTerminator(&clump->atomicList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&clump->atomicList); link != end; link = link->next) ++count;
  return count;
}

ZpClump* ZpClumpRemoveLight(ZpClump* clump, ZpLight* light) { return RemoveMember(clump, _zpClumpLightExt(light)); }

ZpClump* ZpClumpRemoveCamera(ZpClump* clump, ZwCamera* camera) {
  return RemoveMember(clump, _zpClumpCameraExt(camera));
}

ZpClump* _zpClumpAddAtomic(ZpClump* clump, ZpAtomic* atomic) {
  // An atomic sits in one clump at a time, so it leaves its old list first. Adding it again to the
  // same clump moves it to the end.
  if (ZwLLLinkAttached(&atomic->inClumpLink)) ZwLLLinkRemove(&atomic->inClumpLink);
  AppendLink(&clump->atomicList, &atomic->inClumpLink);
  atomic->clump = clump;
  return clump;
}

ZpClump* _zpClumpAddLight(ZpClump* clump, ZpLight* light) {
  ZpClumpObjectExt* ext = _zpClumpLightExt(light);
  // Without the extension there is no link to store, so adding reports null, whereas the remove
  // calls treat the same case as nothing to do and return the clump.
  if (ext == nullptr) return nullptr;
  if (ZwLLLinkAttached(&ext->link)) ZwLLLinkRemove(&ext->link);
  AppendLink(&clump->lightList, &ext->link);
  ext->clump = clump;
  return clump;
}

ZpClump* _zpClumpAddCamera(ZpClump* clump, ZwCamera* camera) {
  ZpClumpObjectExt* ext = _zpClumpCameraExt(camera);
  if (ext == nullptr) return nullptr;
  if (ZwLLLinkAttached(&ext->link)) ZwLLLinkRemove(&ext->link);
  AppendLink(&clump->cameraList, &ext->link);
  ext->clump = clump;
  return clump;
}

ZpClumpObjectExt* _zpClumpLightExt(ZpLight* light) { return ExtOf(light, clumpLightExtOffset); }

ZpClumpObjectExt* _zpClumpCameraExt(ZwCamera* camera) { return ExtOf(camera, clumpCameraExtOffset); }

std::int32_t ZpClumpRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&clumpTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZpClumpRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                         ZwPluginDataChunkWriteCallBack writeCB,
                                         ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&clumpTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZpClumpGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&clumpTKList, pluginID);
}

// Has to run before the camera module opens, because that fixes the size of a camera when it
// creates its free list. If the camera extension fails, the light one is not attempted.
bool _zpClumpRegisterExtensions() {
  constexpr auto kBytes = static_cast<std::int32_t>(sizeof(ZpClumpObjectExt));
  clumpCameraExtOffset =
      ZwCameraRegisterPlugin(kBytes, zpID_CLUMPEXTENSION, &ClumpExtConstructor, &ClumpExtDestructor, nullptr);
  _zwEngineResetOffsetAtTerm(&clumpCameraExtOffset);
  if (clumpCameraExtOffset < 0) return false;
  clumpLightExtOffset =
      ZpLightRegisterPlugin(kBytes, zpID_CLUMPEXTENSION, &ClumpExtConstructor, &ClumpExtDestructor, nullptr);
  _zwEngineResetOffsetAtTerm(&clumpLightExtOffset);
  return clumpLightExtOffset >= 0;
}

void* _zpClumpOpen(void* instance, std::int32_t offset, std::int32_t) {
  clumpModule.globalsOffset = offset;
  auto* g = reinterpret_cast<ZpClumpGlobals*>(static_cast<char*>(instance) + offset);
  g->words[0] = 0;
  g->words[1] = 0;
  ++clumpModule.numInstances;
  return instance;
}

void* _zpClumpClose(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZpClumpGlobals*>(static_cast<char*>(instance) + offset);
  g->words[0] = 0;
  g->words[1] = 0;
  // The count stops at zero, so an unmatched close cannot make it negative.
  if (clumpModule.numInstances > 0) --clumpModule.numInstances;
  return instance;
}

const ZwModuleInfo* _zpClumpModule() { return &clumpModule; }
