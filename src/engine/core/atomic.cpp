/*
 * Creates, clones and destroys atomics and keeps their bounding spheres. The local sphere comes
 * from the geometry's morph targets, the world sphere from the local one and the frame's matrix.
 * Both are brought up to date on demand: dirty flags are set when something changes, and
 * ZpAtomicGetWorldBoundingSphere settles the local sphere first and then the world one. Plug-in
 * data goes through one shared registry, whose struct size also decides how many bytes an atomic
 * takes, so plug-ins have to be registered before the first atomic is created.
 */
#include "engine/core/atomic.h"

#include <cmath>

#include "engine/core/error.h"
#include "engine/core/pipeline.h"
#include "engine/core/resources.h"
#include "engine/core/world.h"

ZwPluginRegistry atomicTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZpAtomic)));

namespace {

// Read anew on each call. Allocation and release both pass this size on, so it must not change
// while an atomic exists.
std::size_t AtomicBytes() { return static_cast<std::size_t>(atomicTKList.sizeOfStruct); }

inline std::uint8_t& PrivateFlags(ZpAtomic* atomic) { return atomic->object.object.privateFlags; }

float SquaredLength(const ZwV3d& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// The factor is not clamped: 0 gives the first sphere, 1 the second, and values outside that range
// extrapolate.
void Lerp(ZwSphere* out, const ZwSphere& a, const ZwSphere& b, float f) {
  out->center.x = a.center.x + f * (b.center.x - a.center.x);
  out->center.y = a.center.y + f * (b.center.y - a.center.y);
  out->center.z = a.center.z + f * (b.center.z - a.center.z);
  out->radius = a.radius + f * (b.radius - a.radius);
}

}  // namespace

ZpAtomic* ZpAtomicCreate() {
  auto* atomic =
      static_cast<ZpAtomic*>(ZwEngineInstance->memoryFunctions.zwmallocaligned(AtomicBytes(), zpATOMICALIGNMENT));
  if (atomic == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, AtomicBytes()));
    return nullptr;
  }
  atomic->object.object.type = zpATOMICOBJECTTYPE;
  atomic->object.object.subType = 0;
  atomic->object.object.flags = zpATOMICCOLLISIONTEST | zpATOMICRENDER;
  atomic->object.object.privateFlags = zpATOMICPRIVATEWORLDBOUNDDIRTY;
  atomic->object.object.parent = nullptr;
  ZwLLLinkInitialize(&atomic->object.lFrame);
  atomic->object.sync = &AtomicSync;
  atomic->repEntry = nullptr;
  atomic->geometry = nullptr;
  atomic->boundingSphere = ZwSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  atomic->worldBoundingSphere = ZwSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  atomic->clump = nullptr;
  ZwLLLinkInitialize(&atomic->inClumpLink);
  atomic->renderCallBack = &AtomicDefaultRenderCallBack;
  // Starting with a dirty sphere makes the first bounds query or frame sync with a geometry in
  // place take the sphere from its morph targets.
  atomic->interpolator = ZpInterpolator{zpINTERPOLATORDIRTYINSTANCE | zpINTERPOLATORDIRTYSPHERE, 0, 0, 1.0f, 1.0f, 0.0f};
  atomic->renderFrame = 0;
  atomic->pad = 0;
  ZwLinkListInitialize(&atomic->llWorldSectorsInAtomic);
  atomic->pipeline = nullptr;
  ZpAtomicSetFrame(atomic, nullptr);
  // Runs last, so plug-in constructors find all the atomic's own fields set.
  _zwPluginRegistryInitObject(&atomicTKList, atomic);
  return atomic;
}

std::int32_t ZpAtomicDestroy(ZpAtomic* atomic) {
  // Plug-in destructors run first, while the geometry and the frame are still attached.
  _zwPluginRegistryDeInitObject(&atomicTKList, atomic);
  if (atomic->repEntry != nullptr) ZwResourcesFreeResEntry(atomic->repEntry);
  // Setting a null geometry gives up the atomic's reference to the old one.
  ZpAtomicSetGeometry(atomic, nullptr, 0);
  _zwObjectHasFrameReleaseFrame(&atomic->object);
  ZwEngineInstance->memoryFunctions.zwfreealigned(atomic, AtomicBytes(), zpATOMICALIGNMENT);
  return 1;
}

ZpAtomic* ZpAtomicClone(ZpAtomic* atomic) {
  ZpAtomic* clone = ZpAtomicCreate();
  if (clone == nullptr) return nullptr;
  clone->object.object.type = atomic->object.object.type;
  clone->object.object.subType = atomic->object.object.subType;
  clone->object.object.flags = atomic->object.object.flags;
  clone->object.object.privateFlags = atomic->object.object.privateFlags;
  clone->object.object.parent = nullptr;
  // The clone's frame is null already; what counts is that this call marks the world sphere dirty.
  // The flags copied above may say it is up to date, though the clone has not computed its own
  // yet.
  ZpAtomicSetFrame(clone, nullptr);
  ZpAtomicSetGeometry(clone, atomic->geometry, 0);
  // Must follow ZpAtomicSetGeometry, which takes the sphere of morph target 0 and would overwrite
  // the source's, possibly interpolated, one.
  clone->boundingSphere = atomic->boundingSphere;
  clone->renderCallBack = atomic->renderCallBack;
  clone->pipeline = atomic->pipeline;
  clone->interpolator = atomic->interpolator;
  // Comes last, so plug-in copy callbacks see a clone whose own fields are filled in.
  _zwPluginRegistryCopyObject(&atomicTKList, clone, atomic);
  return clone;
}

ZpAtomic* ZpAtomicSetGeometry(ZpAtomic* atomic, ZpGeometry* geometry, std::uint32_t flags) {
  if (geometry == atomic->geometry) return atomic;
  // The new geometry is referenced before the old one is let go, so it survives even if the old
  // one held the last other reference to it.
  if (geometry != nullptr) ZpGeometryAddRef(geometry);
  if (atomic->geometry != nullptr) ZpGeometryDestroy(atomic->geometry);
  atomic->geometry = geometry;
  // With zpATOMICSAMEBOUNDINGSPHERE the caller vouches for the present sphere, and both the sphere
  // and the frame update are skipped.
  if ((flags & zpATOMICSAMEBOUNDINGSPHERE) == 0) {
    if (geometry != nullptr && geometry->morphTarget != nullptr) {
      atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
    }
    ZwFrame* frame = ZpAtomicGetFrame(atomic);
    if (frame != nullptr && ZpAtomicGetWorld(atomic) != nullptr) ZwFrameUpdateObjects(frame);
  }
  return atomic;
}

ZpAtomic* ZpAtomicSetFrame(ZpAtomic* atomic, ZwFrame* frame) {
  _zwObjectHasFrameSetFrame(&atomic->object, frame);
  PrivateFlags(atomic) |= zpATOMICPRIVATEWORLDBOUNDDIRTY;
  return atomic;
}

ZpAtomic* _zpAtomicResyncInterpolatedSphere(ZpAtomic* atomic) {
  const ZpGeometry* geometry = atomic->geometry;
  // Returns with the dirty flag still set, so the sphere is taken once there is a geometry.
  if (geometry == nullptr) return atomic;
  ZpInterpolator& in = atomic->interpolator;
  if (geometry->morphTarget == nullptr || geometry->numMorphTargets <= 0) {
    // No target to take a sphere from: the local sphere stays as it is.
    in.flags &= ~zpINTERPOLATORDIRTYSPHERE;
    PrivateFlags(atomic) |= zpATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
  }
  const std::int32_t s = in.startMorphTarget;
  const std::int32_t e = in.endMorphTarget;
  const std::int32_t n = geometry->numMorphTargets;
  // Negative indices are out of range like those at or above the count.
  const bool inRange = s >= 0 && e >= 0 && s < n && e < n;
  if (inRange && s != e) {
    // With recipTime 0.5 and position 0.5 the factor is 0.25, so radii of 2 and 4 give 2.5.
    Lerp(&atomic->boundingSphere, geometry->morphTarget[s].boundingSphere, geometry->morphTarget[e].boundingSphere,
         in.recipTime * in.position);
  } else if (inRange) {
    atomic->boundingSphere = geometry->morphTarget[s].boundingSphere;
  } else {
    // Target 0 is known to exist here, since a count of 0 or less has returned above.
    atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
  }
  in.flags &= ~zpINTERPOLATORDIRTYSPHERE;
  // The world sphere is derived from the local one and is out of date as soon as that changes.
  PrivateFlags(atomic) |= zpATOMICPRIVATEWORLDBOUNDDIRTY;
  return atomic;
}

ZwSphere* ZpAtomicGetWorldBoundingSphere(ZpAtomic* atomic) {
  // Must come before the tests below: the resync sets the world dirty flag they look at.
  if ((atomic->interpolator.flags & zpINTERPOLATORDIRTYSPHERE) != 0) _zpAtomicResyncInterpolatedSphere(atomic);
  ZwFrame* frame = ZpAtomicGetFrame(atomic);
  if (frame == nullptr) {
    // Without a frame the atomic sits at the origin unscaled.
    if ((PrivateFlags(atomic) & zpATOMICPRIVATEWORLDBOUNDDIRTY) != 0) {
      atomic->worldBoundingSphere = atomic->boundingSphere;
      PrivateFlags(atomic) = static_cast<std::uint8_t>(PrivateFlags(atomic) & ~zpATOMICPRIVATEWORLDBOUNDDIRTY);
    }
    return &atomic->worldBoundingSphere;
  }
  if (ZwFrameDirty(frame) != 0 || (PrivateFlags(atomic) & zpATOMICPRIVATEWORLDBOUNDDIRTY) != 0) {
    const ZwMatrix* ltm = ZwFrameGetLTM(frame);
    ZwV3dTransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center, ltm);
    // A sphere stays a sphere under uneven scaling only if the largest axis scale is used. Squared
    // lengths are compared so that one square root is enough: axes with squares 1, 4 and 9 scale
    // the radius by 3.
    float largest = SquaredLength(ltm->right);
    const float up = SquaredLength(ltm->up);
    const float at = SquaredLength(ltm->at);
    if (up > largest) largest = up;
    if (at > largest) largest = at;
    atomic->worldBoundingSphere.radius = atomic->boundingSphere.radius * std::sqrt(largest);
    PrivateFlags(atomic) = static_cast<std::uint8_t>(PrivateFlags(atomic) & ~zpATOMICPRIVATEWORLDBOUNDDIRTY);
  }
  // Points into the atomic itself, so a later call can change the values behind it.
  return &atomic->worldBoundingSphere;
}

// Installed as the sync callback by ZpAtomicCreate. It only marks the world sphere dirty and
// leaves the matrix work to the next ZpAtomicGetWorldBoundingSphere.
ZwObjectHasFrame* AtomicSync(ZwObjectHasFrame* object) {
  // The header is the atomic's first member.
  auto* atomic = reinterpret_cast<ZpAtomic*>(object);
  if ((atomic->interpolator.flags & zpINTERPOLATORDIRTYSPHERE) != 0) _zpAtomicResyncInterpolatedSphere(atomic);
  PrivateFlags(atomic) |= zpATOMICPRIVATEWORLDBOUNDDIRTY;
  return object;
}

// The atomic's own pipeline takes precedence over the default one, and a null result from the
// pipeline is passed on as null.
ZpAtomic* AtomicDefaultRenderCallBack(ZpAtomic* atomic) {
  ZxPipeline* pipeline = atomic->pipeline != nullptr ? atomic->pipeline : ZpAtomicGetDefaultPipeline();
  return ZxPipelineExecute(pipeline, atomic, 1) != nullptr ? atomic : nullptr;
}

// Hands the registration to the shared registry, whose struct size ZpAtomicCreate and
// ZpAtomicDestroy both use; registering while atomics exist would let the two sizes differ.
std::int32_t ZpAtomicRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                    ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&atomicTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZpAtomicRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                          ZwPluginDataChunkWriteCallBack writeCB,
                                          ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&atomicTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZpAtomicSetStreamAlwaysCallBack(std::uint32_t pluginID, ZwPluginDataChunkAlwaysCallBack alwaysCB) {
  return _zwPluginRegistryAddPlgnStrmlwysCB(&atomicTKList, pluginID, alwaysCB);
}

std::int32_t ZpAtomicSetStreamRightsCallBack(std::uint32_t pluginID, ZwPluginDataChunkRightsCallBack rightsCB) {
  return _zwPluginRegistryAddPlgnStrmRightsCB(&atomicTKList, pluginID, rightsCB);
}

std::int32_t ZpAtomicGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&atomicTKList, pluginID);
}
