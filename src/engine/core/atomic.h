#pragma once
// Atomics: one drawable instance each, a geometry placed by a frame with a
// render callback, an optional pipeline, a morph-target interpolator and a
// bounding sphere kept in local and in world space.
#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/link_list.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/vector.h"

struct ZwResEntry;
struct ZxPipeline;
struct ZpClump;
struct ZpAtomic;

using ZpAtomicCallBackRender = ZpAtomic* (*)(ZpAtomic* atomic);
using ZpAtomicCallBack = ZpAtomic* (*)(ZpAtomic* atomic, void* data);

// Interpolation between two morph targets of the atomic's geometry.
struct ZpInterpolator {
  std::uint32_t flags;  // zpINTERPOLATORDIRTYSPHERE: re-interpolate the local sphere
  std::int16_t startMorphTarget;
  std::int16_t endMorphTarget;
  float time;
  float recipTime;
  float position;
};

// Plug-in data follows the record.
struct ZpAtomic {
  ZwObjectHasFrame object;  // type 1; sync AtomicSync
  ZwResEntry* repEntry;     // the driver's instanced data
  ZpGeometry* geometry;     // one reference held
  ZwSphere boundingSphere;  // local
  ZwSphere worldBoundingSphere;
  ZpClump* clump;
  ZwLLLink inClumpLink;
  ZpAtomicCallBackRender renderCallBack;
  ZpInterpolator interpolator;
  std::uint16_t renderFrame;
  std::uint16_t pad;
  ZwLinkList llWorldSectorsInAtomic;
  ZxPipeline* pipeline;  // null: the engine's default atomic pipeline
};

inline constexpr std::uint8_t zpATOMICOBJECTTYPE = 1;
// Atomic flags (object.flags).
inline constexpr std::uint8_t zpATOMICCOLLISIONTEST = 0x01;
inline constexpr std::uint8_t zpATOMICRENDER = 0x04;
// Private flag: the world bounding sphere is out of date.
inline constexpr std::uint8_t zpATOMICPRIVATEWORLDBOUNDDIRTY = 0x01;
inline constexpr std::uint32_t zpINTERPOLATORDIRTYINSTANCE = 0x1;
inline constexpr std::uint32_t zpINTERPOLATORDIRTYSPHERE = 0x2;
// Flag of ZpAtomicSetGeometry: keep the local bounding sphere as it is.
inline constexpr std::uint32_t zpATOMICSAMEBOUNDINGSPHERE = 0x1;
inline constexpr std::size_t zpATOMICALIGNMENT = 16;

extern ZwPluginRegistry atomicTKList;

ZpAtomic* ZpAtomicCreate();
std::int32_t ZpAtomicDestroy(ZpAtomic* atomic);
ZpAtomic* ZpAtomicClone(ZpAtomic* atomic);
ZpAtomic* ZpAtomicSetGeometry(ZpAtomic* atomic, ZpGeometry* geometry, std::uint32_t flags);
ZpAtomic* ZpAtomicSetFrame(ZpAtomic* atomic, ZwFrame* frame);
ZwSphere* ZpAtomicGetWorldBoundingSphere(ZpAtomic* atomic);
ZpAtomic* _zpAtomicResyncInterpolatedSphere(ZpAtomic* atomic);

inline ZwFrame* ZpAtomicGetFrame(const ZpAtomic* atomic) { return static_cast<ZwFrame*>(atomic->object.object.parent); }
inline ZpGeometry* ZpAtomicGetGeometry(const ZpAtomic* atomic) { return atomic->geometry; }
inline ZpClump* ZpAtomicGetClump(const ZpAtomic* atomic) { return atomic->clump; }
inline const ZwSphere* ZpAtomicGetBoundingSphere(const ZpAtomic* atomic) { return &atomic->boundingSphere; }
inline std::uint8_t ZpAtomicGetFlags(const ZpAtomic* atomic) { return atomic->object.object.flags; }
inline ZpAtomic* ZpAtomicSetFlags(ZpAtomic* atomic, std::uint8_t flags) {
  atomic->object.object.flags = flags;
  return atomic;
}
inline ZpAtomicCallBackRender ZpAtomicGetRenderCallBack(const ZpAtomic* atomic) { return atomic->renderCallBack; }
inline ZpAtomic* ZpAtomicSetPipeline(ZpAtomic* atomic, ZxPipeline* pipeline) {
  atomic->pipeline = pipeline;
  return atomic;
}
inline ZxPipeline* ZpAtomicGetPipeline(const ZpAtomic* atomic) { return atomic->pipeline; }

ZwObjectHasFrame* AtomicSync(ZwObjectHasFrame* object);
ZpAtomic* AtomicDefaultRenderCallBack(ZpAtomic* atomic);

inline ZpAtomic* ZpAtomicSetRenderCallBack(ZpAtomic* atomic, ZpAtomicCallBackRender callback) {
  atomic->renderCallBack = callback != nullptr ? callback : &AtomicDefaultRenderCallBack;
  return atomic;
}

std::int32_t ZpAtomicRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                    ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZpAtomicRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                          ZwPluginDataChunkWriteCallBack writeCB,
                                          ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZpAtomicSetStreamAlwaysCallBack(std::uint32_t pluginID, ZwPluginDataChunkAlwaysCallBack alwaysCB);
std::int32_t ZpAtomicSetStreamRightsCallBack(std::uint32_t pluginID, ZwPluginDataChunkRightsCallBack rightsCB);
std::int32_t ZpAtomicGetPluginOffset(std::uint32_t pluginID);
