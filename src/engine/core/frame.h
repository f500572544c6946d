#pragma once
// Frames: nodes of transform hierarchies with lazily synchronised world
// matrices. Changing a frame only marks it and puts its hierarchy's root on
// the engine's dirty list; _zwFrameSyncDirty recomputes what changed and
// calls the attached objects' sync callbacks.
#include <cstdint>

#include "engine/core/link_list.h"
#include "engine/core/matrix.h"
#include "engine/core/plugin_registry.h"

struct ZwFrame {
  ZwObject object;            // parent = the parent frame
  ZwLLLink inDirtyListLink;   // in the engine's dirty list (roots only)
  ZwMatrixTag modelling;      // relative to the parent
  ZwMatrixTag ltm;            // world matrix
  ZwLinkList objectList;      // attached ZwObjectHasFrame, newest first
  ZwFrame* child;             // first child
  ZwFrame* next;              // next sibling
  ZwFrame* root;              // root of the hierarchy
};

// Private flags of a frame (ZwObject::privateFlags).
enum : std::uint8_t {
  zwFRAMEPRIVATEHIERARCHYSYNCLTM = 0x01,  // root: world matrices need synchronising
  zwFRAMEPRIVATEHIERARCHYSYNCOBJ = 0x02,  // root: objects need synchronising
  zwFRAMEPRIVATESUBTREESYNCLTM = 0x04,    // this frame's modelling matrix changed
  zwFRAMEPRIVATESUBTREESYNCOBJ = 0x08,    // this frame's objects need synchronising
  zwFRAMEPRIVATESTATIC = 0x20,            // the sync walks skip this frame's children
  zwFRAMEPRIVATEHIERARCHYSYNC = zwFRAMEPRIVATEHIERARCHYSYNCLTM | zwFRAMEPRIVATEHIERARCHYSYNCOBJ,
  zwFRAMEPRIVATESUBTREESYNC = zwFRAMEPRIVATESUBTREESYNCLTM | zwFRAMEPRIVATESUBTREESYNCOBJ,
};

struct ZwObjectHasFrame;
using ZwObjectHasFrameSyncFunction = ZwObjectHasFrame* (*)(ZwObjectHasFrame* object);

// Header of every object attached to a frame (atomics, lights, cameras).
struct ZwObjectHasFrame {
  ZwObject object;  // parent = the frame
  ZwLLLink lFrame;  // in the frame's objectList
  ZwObjectHasFrameSyncFunction sync;
};

using ZwFrameCallBack = ZwFrame* (*)(ZwFrame* frame, void* data);
using ZwObjectCallBack = ZwObject* (*)(ZwObject* object, void* data);

// Frames are allocated at this alignment (the class's size from the registry).
inline constexpr std::size_t zwFRAMEALIGNMENT = 16;

// Frame module data in the engine instance (the dirty list itself is the
// instance's dirtyFrames).
struct ZwFrameModule {
  std::uint32_t reserved;
};

extern ZwPluginRegistry frameTKList;

inline ZwFrame* ZwFrameGetParent(const ZwFrame* frame) { return static_cast<ZwFrame*>(frame->object.parent); }
inline ZwFrame* ZwFrameGetRoot(const ZwFrame* frame) { return frame->root; }
inline ZwMatrix* ZwFrameGetMatrix(ZwFrame* frame) { return &frame->modelling; }

ZwFrame* ZwFrameCreate();
std::int32_t ZwFrameDestroy(ZwFrame* frame);
std::int32_t ZwFrameDestroyHierarchy(ZwFrame* frame);

// Marks the frame changed and its root dirty; every modifying operation ends with it.
ZwFrame* ZwFrameUpdateObjects(ZwFrame* frame);
// Nonzero while the frame's hierarchy waits for synchronisation.
std::uint32_t ZwFrameDirty(const ZwFrame* frame);
// The up-to-date world matrix (a root's is its modelling matrix).
ZwMatrix* ZwFrameGetLTM(ZwFrame* frame);

ZwFrame* ZwFrameAddChild(ZwFrame* parent, ZwFrame* child);
ZwFrame* ZwFrameRemoveChild(ZwFrame* frame);
ZwFrame* ZwFrameForAllChildren(ZwFrame* frame, ZwFrameCallBack callBack, void* data);
ZwFrame* ZwFrameForAllObjects(ZwFrame* frame, ZwObjectCallBack callBack, void* data);

ZwFrame* ZwFrameTranslate(ZwFrame* frame, const ZwV3d* translation, std::int32_t mode);
ZwFrame* ZwFrameRotate(ZwFrame* frame, const ZwV3d* axis, float angle, std::int32_t mode);
ZwFrame* ZwFrameTransform(ZwFrame* frame, const ZwMatrix* matrix, std::int32_t mode);
ZwFrame* ZwFrameSetIdentity(ZwFrame* frame);
ZwFrame* ZwFrameOrthoNormalize(ZwFrame* frame);

std::int32_t ZwFrameRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZwFrameRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                         ZwPluginDataChunkWriteCallBack writeCB,
                                         ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZwFrameGetPluginOffset(std::uint32_t pluginID);

// Cloning for clump cloning: each source frame's root designates its clone
// until _zwFramePurgeClone runs on the source root.
ZwFrame* _zwFrameCloneAndLinkClones(ZwFrame* root);
ZwFrame* _zwFramePurgeClone(ZwFrame* frame);

ZwObjectHasFrame* _zwObjectHasFrameSetFrame(ZwObjectHasFrame* object, ZwFrame* frame);
ZwObjectHasFrame* _zwObjectHasFrameReleaseFrame(ZwObjectHasFrame* object);

// Synchronises every dirty hierarchy and empties the dirty list; 1.
std::int32_t _zwFrameSyncDirty();

void* _zwFrameOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwFrameClose(void* instance, std::int32_t offset, std::int32_t size);
