/*
 * Draws atomics and world sectors through a single pipeline node that instances, reinstances,
 * lights and renders by way of callbacks held in the node's private data. The node body fills a
 * ZxGameCubePipeData on its stack, and the callbacks pass the instanced entry, flags and light
 * results along in it. Instanced data is cached in the owner's repEntry slot and thrown away when
 * its serial number no longer matches the mesh header's. Two static node definitions, one per
 * object type, serve for building pipelines, and the create functions at the end install the
 * platform defaults.
 */
#include "engine/driver/dl_pipeline.h"

#include <cmath>

#include "console/gx.h"
#include "console/os.h"
#include "engine/core/atomic.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/mesh.h"
#include "engine/core/pipeline.h"
#include "engine/core/resources.h"
#include "engine/core/texture.h"
#include "engine/core/world.h"
#include "engine/driver/dl_condition.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_light.h"
#include "engine/driver/dl_morph.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_skin.h"
#include "engine/driver/dl_texture.h"
#include "engine/driver/dl_vertex_format.h"

namespace {

constexpr std::uint32_t kTextured = zpGEOMETRYTEXTURED | zpGEOMETRYTEXTURED2;

// The cast holds only for nodes made from the two definitions below, whose private data size is
// that of the callback record.
ZxGameCubeAllInOneCallBacks* CallBacks(ZxPipelineNode* node) {
  return static_cast<ZxGameCubeAllInOneCallBacks*>(node->privateData);
}

// Reads the object's first byte as its type tag. The render callback is shared by both object
// types and has no other way to tell them apart.
bool IsAtomic(const void* object) { return *static_cast<const std::uint8_t*>(object) == zpATOMICOBJECTTYPE; }

// The mesh array sits firstMeshOffset bytes past the start of the header, not past its end.
const ZpMesh* Meshes(const ZpMeshHeader* header) {
  return reinterpret_cast<const ZpMesh*>(reinterpret_cast<const char*>(header) + header->firstMeshOffset);
}

// The owner of an atomic's instanced data: the geometry when it has one
// morph target, else the atomic.
ZwResEntry** OwnerRef(ZpAtomic* atomic, void** owner) {
  // With one morph target the instanced vertices are the same for each atomic of the geometry, so
  // they share one entry. With several, the vertices depend on the atomic's interpolator, so each
  // atomic needs its own.
  ZpGeometry* geometry = atomic->geometry;
  if (geometry->numMorphTargets == 1) {
    *owner = geometry;
    return &geometry->repEntry;
  }
  *owner = atomic;
  return &atomic->repEntry;
}

// Waits until the chip is done with the instanced data.
void WaitDone(ZwResEntry* entry) {
  if (entry != nullptr) _zxGCResEntryWaitDone(entry);
}

// An absent callback counts as success. A callback stops the node by returning anything other than
// the object it was given, null included.
bool Run(ZxGameCubeAllInOneCallBack callback, void* object, ZxGameCubePipeData* p) {
  return callback == nullptr || callback(object, p) == object;
}

// Touches an arena entry as most recently used.
void Touch(ZwResEntry* entry) {
  // An entry with no next link is left where it is, since there is no neighbour to unlink it from.
  if (entry->link.next == nullptr) return;
  ZwResourcesGlobals* g = _zwResourcesGetGlobals();
  if (g == nullptr) return;
  // The entry has a single link, so it must leave its old place before it joins the frame list.
  ZwLLLinkRemove(&entry->link);
  ZwLinkListAddLLLink(g->frameEntries, &entry->link);
}

// Answers 0 when a step fails, and 1 when the atomic was drawn or had nothing to draw.
std::int32_t AtomicNodeBody(ZxPipelineNode* node, const ZxPipelineNodeParam* params) {
  auto* atomic = static_cast<ZpAtomic*>(params->dataParam);
  ZpGeometry* geometry = atomic != nullptr ? atomic->geometry : nullptr;
  if (geometry == nullptr) return 0;
  ZxGameCubeAllInOneCallBacks* cb = CallBacks(node);
  // Value-initialised, so fields this body does not set, such as lightMask, are zero until a
  // callback fills them.
  ZxGameCubePipeData p{};
  p.nodeData = cb;
  p.flags = static_cast<std::int32_t>(geometry->flags);
  p.meshHeader = geometry->mesh;
  // Native data arrives already instanced on the geometry. The entry is taken as it stands, with
  // no serial check and no instance step, and even with several morph targets it is the geometry's
  // entry and not the atomic's.
  if ((geometry->flags & zpGEOMETRYNATIVEDATA) != 0) {
    p.resEntry = geometry->repEntry;
    if (!Run(cb->reinstance, atomic, &p)) return 0;
  } else {
    // An empty geometry is no error: the node reports success without calling any callback.
    if (geometry->numVertices == 0 || geometry->mesh == nullptr || geometry->mesh->numMeshes == 0) return 1;
    void* owner;
    ZwResEntry** ref = OwnerRef(atomic, &owner);
    // A differing serial number means the meshes were rebuilt after instancing, so the display
    // lists are stale. The slot is read again only after the free, which is what empties it.
    if (*ref != nullptr && _zxGCResEntryVertexBuffer(*ref)->serialNumber != geometry->mesh->serialNum)
      ZwResourcesFreeResEntry(*ref);
    p.resEntry = *ref;
    if (p.resEntry == nullptr) {
      // A fresh entry still goes through reinstance. The default instance callback has cleared the
      // lock bits by then, so for the default pair only the morph update can have work left.
      if (!Run(cb->instance, atomic, &p) || !Run(cb->reinstance, atomic, &p)) return 0;
    } else {
      if (!Run(cb->reinstance, atomic, &p)) return 0;
      // Touched after the callback, because reinstance may free the entry and put another, or
      // none, in p.resEntry.
      if (p.resEntry != nullptr) Touch(p.resEntry);
    }
  }
  // Lighting must come first, as the render callback reads the light mask and ambient light from
  // p. A failed lighting step skips the drawing.
  return Run(cb->lighting, atomic, &p) && Run(cb->render, atomic, &p) ? 1 : 0;
}

// Follows the atomic's body with two differences: flags come from the current world, since one set
// of flags covers its sectors, and the reinstance callback is not called.
std::int32_t SectorNodeBody(ZxPipelineNode* node, const ZxPipelineNodeParam* params) {
  auto* sector = static_cast<ZpWorldSector*>(params->dataParam);
  const auto* world = static_cast<const ZpWorld*>(ZwEngineInstance->currentWorld);
  if (sector == nullptr || world == nullptr) return 0;
  ZxGameCubeAllInOneCallBacks* cb = CallBacks(node);
  ZxGameCubePipeData p{};
  p.nodeData = cb;
  p.flags = static_cast<std::int32_t>(world->flags);
  p.meshHeader = sector->mesh;
  p.resEntry = sector->repEntry;
  // A native world's sectors skip the serial check and instancing and draw the entry they came
  // with.
  if ((world->flags & zpGEOMETRYNATIVEDATA) == 0) {
    if (sector->numVertices == 0 || sector->mesh == nullptr || sector->mesh->numMeshes == 0) return 1;
    if (sector->repEntry != nullptr &&
        _zxGCResEntryVertexBuffer(sector->repEntry)->serialNumber != sector->mesh->serialNum)
      ZwResourcesFreeResEntry(sector->repEntry);
    p.resEntry = sector->repEntry;
    // Either the slot was empty or the stale entry has just been freed.
    if (p.resEntry == nullptr) {
      if (!Run(cb->instance, sector, &p)) return 0;
    } else {
      Touch(p.resEntry);
    }
  }
  return Run(cb->lighting, sector, &p) && Run(cb->render, sector, &p) ? 1 : 0;
}

// Gives a new node working defaults before any setter runs. PipelineCreate overwrites all four
// afterwards.
std::int32_t AtomicNodeInit(ZxPipelineNode* node) {
  *CallBacks(node) = ZxGameCubeAllInOneCallBacks{&_zxGCAtomicDefaultInstanceCallback,
                                                 &_zxGCAtomicDefaultReinstanceCallback,
                                                 &_zxGCAtomicLightingCallBack, &_zxGCDefaultRenderCallback};
  return 1;
}

std::int32_t SectorNodeInit(ZxPipelineNode* node) {
  *CallBacks(node) = ZxGameCubeAllInOneCallBacks{&_zxGCSectorDefaultInstanceCallback, nullptr,
                                                 &_zxGCSectorLightingCallBack, &_zxGCDefaultRenderCallback};
  return 1;
}

// The private data size set here is what makes room for the record that CallBacks casts to.
ZxNodeDefinition MakeDefinition(const char* name, ZxNodeBodyFn body, ZxPipelineNodeInitFn init) {
  ZxNodeDefinition d{};
  d.name = name;
  d.nodeMethods.nodeBody = body;
  d.nodeMethods.pipelineNodeInit = init;
  d.pipelineNodePrivateDataSize = sizeof(ZxGameCubeAllInOneCallBacks);
  d.editable = zxNODEDEFCONST;
  return d;
}

ZxNodeDefinition atomicAllInOne = MakeDefinition(zxGCATOMICALLINONENAME, &AtomicNodeBody, &AtomicNodeInit);
ZxNodeDefinition sectorAllInOne = MakeDefinition(zxGCSECTORALLINONENAME, &SectorNodeBody, &SectorNodeInit);

// The calls are chained so that the first failure leaves node null, and one branch then destroys
// the half-built pipeline.
ZxPipeline* PipelineCreate(ZxNodeDefinition* definition, std::uint32_t pluginId, std::uint32_t pluginData,
                           ZxGameCubeAllInOneCallBack instance, ZxGameCubeAllInOneCallBack reinstance,
                           ZxGameCubeAllInOneCallBack lighting, ZxGameCubeAllInOneCallBack render) {
  ZxPipeline* pipeline = ZxPipelineCreate();
  if (pipeline == nullptr) return nullptr;
  pipeline->pluginId = pluginId;
  pipeline->pluginData = pluginData;
  ZxPipelineNode* node = nullptr;
  // The node is looked up only once the unlock has succeeded. The typed null closes the
  // variable-length list of definitions.
  if (ZxPipelineLock(pipeline) != nullptr &&
      ZxLockedPipeAddFragment(pipeline, nullptr, definition, static_cast<ZxNodeDefinition*>(nullptr)) != nullptr &&
      ZxLockedPipeUnlock(pipeline) != nullptr)
    node = ZxPipelineFindNodeByName(pipeline, definition->name, nullptr, nullptr);
  if (node == nullptr) {
    _zxPipelineDestroy(pipeline);
    return nullptr;
  }
  // These replace the defaults from the node's init function, so a null argument switches its step
  // off and does not keep the default.
  _zxGameCubeAllInOneSetInstanceCallBack(node, instance);
  _zxGameCubeAllInOneSetReinstanceCallBack(node, reinstance);
  _zxGameCubeAllInOneSetLightingCallBack(node, lighting);
  ZxGameCubeAllInOneSetRenderCallBack(node, render);
  return pipeline;
}

// Refills the array of one attribute when its lock bit is set.
struct Refill {
  const ZxGameCubeVertexAttr* attrs;
  std::uint32_t n;
  std::uint32_t k = 0;
  // Each call moves on by one array, whether or not the caller refills it, and gives null past the
  // end. Callers must therefore call it once for every attribute that is present.
  const ZxGameCubeVertexAttr* Next() { return k < n ? &attrs[k++] : nullptr; }
};

}  // namespace

ZxNodeDefinition* ZxNodeDefinitionGetGameCubeAtomicAllInOne() { return &atomicAllInOne; }
ZxNodeDefinition* ZxNodeDefinitionGetGameCubeWorldSectorAllInOne() { return &sectorAllInOne; }

ZxPipeline* _zpDlAtomicPipelineCreate(std::uint32_t pluginId, std::uint32_t pluginData,
                                      ZxGameCubeAllInOneCallBack instance, ZxGameCubeAllInOneCallBack reinstance,
                                      ZxGameCubeAllInOneCallBack lighting, ZxGameCubeAllInOneCallBack render) {
  return PipelineCreate(&atomicAllInOne, pluginId, pluginData, instance, reinstance, lighting, render);
}

ZxPipeline* _zpDlSectorPipelineCreate(std::uint32_t pluginId, std::uint32_t pluginData,
                                      ZxGameCubeAllInOneCallBack instance, ZxGameCubeAllInOneCallBack reinstance,
                                      ZxGameCubeAllInOneCallBack lighting, ZxGameCubeAllInOneCallBack render) {
  return PipelineCreate(&sectorAllInOne, pluginId, pluginData, instance, reinstance, lighting, render);
}

// The four setters write into the node's private data, so the node must come from one of the two
// all-in-one definitions. Null makes Run pass over the step.
ZxPipelineNode* _zxGameCubeAllInOneSetInstanceCallBack(ZxPipelineNode* node, ZxGameCubeAllInOneCallBack callback) {
  CallBacks(node)->instance = callback;
  return node;
}

ZxPipelineNode* _zxGameCubeAllInOneSetReinstanceCallBack(ZxPipelineNode* node,
                                                         ZxGameCubeAllInOneCallBack callback) {
  CallBacks(node)->reinstance = callback;
  return node;
}

ZxPipelineNode* _zxGameCubeAllInOneSetLightingCallBack(ZxPipelineNode* node, ZxGameCubeAllInOneCallBack callback) {
  CallBacks(node)->lighting = callback;
  return node;
}

ZxPipelineNode* ZxGameCubeAllInOneSetRenderCallBack(ZxPipelineNode* node, ZxGameCubeAllInOneCallBack callback) {
  CallBacks(node)->render = callback;
  return node;
}

// Only the value 1 selects the optimised instancing. A change affects later instancing and leaves
// existing entries as they are.
void ZxGameCubePreInstanceSetOptimize(std::int32_t flag) { _ZwDlPreInstanceOptimize = flag; }
std::int32_t ZxGameCubePreInstanceGetOptimize() { return _ZwDlPreInstanceOptimize; }

void* _zxGCAtomicDefaultInstanceCallback(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  ZpGeometry* geometry = atomic->geometry;
  void* owner;
  ZwResEntry** ref = OwnerRef(atomic, &owner);
  // Both the geometry's request flag and the global switch are needed; otherwise the fast
  // instancer is used.
  const bool optimised = (geometry->flags & zpGEOMETRYNATIVEINSTANCEREQUEST) != 0 && _ZwDlPreInstanceOptimize == 1;
  p->resEntry = optimised ? _zwDlGeometryInstanceOptimized(geometry, owner, ref)
                          : _zwDlGeometryInstanceFast(geometry, owner, ref);
  // The new copy already holds every edit so far, so reinstance must not refill the arrays for the
  // old lock bits.
  geometry->lockedSinceLastInst = 0;
  return p->resEntry != nullptr ? atomic : nullptr;
}

// The sector owns its entry itself, and the request flag is read from the current world.
void* _zxGCSectorDefaultInstanceCallback(void* object, ZxGameCubePipeData* p) {
  auto* sector = static_cast<ZpWorldSector*>(object);
  auto* world = static_cast<ZpWorld*>(ZwEngineInstance->currentWorld);
  const bool optimised = (world->flags & zpGEOMETRYNATIVEINSTANCEREQUEST) != 0 && _ZwDlPreInstanceOptimize == 1;
  p->resEntry = optimised ? _zwDlWorldSectorInstanceOptimized(world, sector, sector, &sector->repEntry)
                          : _zwDlWorldSectorInstanceFast(world, sector, sector, &sector->repEntry);
  return p->resEntry != nullptr ? sector : nullptr;
}

// Handles two independent changes in order: edits made under a geometry lock, then a moved morph
// interpolation. With neither, it returns at once and the entry is reused.
void* _zxGCAtomicDefaultReinstanceCallback(void* object, ZxGameCubePipeData* p) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  ZpGeometry* geometry = atomic->geometry;
  if (p->resEntry == nullptr) return atomic;
  if (geometry->lockedSinceLastInst != 0) {
    ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(p->resEntry);
    if ((vb->flags & zxGCVBCONDITIONED) != 0) {
      // Conditioned arrays hold unique values, not one per vertex: an edit
      // takes a fresh instance.
      auto* cb = static_cast<ZxGameCubeAllInOneCallBacks*>(p->nodeData);
      ZwResourcesFreeResEntry(p->resEntry);
      // Cleared before instancing, so that a failing callback does not leave the freed entry in p.
      p->resEntry = nullptr;
      // Goes through the node's own callback, so a pipeline with custom instancing keeps its
      // format. Without one, made is null and the node stops.
      void* made = cb != nullptr && cb->instance != nullptr ? cb->instance(atomic, p) : nullptr;
      if (made != atomic) return made;
    } else {
      // The arrays are overwritten in place, so the chip must have finished reading the old
      // vertices.
      WaitDone(p->resEntry);
      _zxGCDefaultReinstance(geometry, vb);
      // The refill only reads the lock bits, so they are cleared here. In the branch above, the
      // instance callback has to do it.
      geometry->lockedSinceLastInst = 0;
    }
  }
  if (geometry->numMorphTargets > 1 && (atomic->interpolator.flags & zpINTERPOLATORDIRTYINSTANCE) != 0) {
    WaitDone(p->resEntry);
    // The vertex buffer is fetched anew, because the branch above may have replaced the entry and
    // vb would then point into freed data.
    _zxGCInstanceMorphUpdate(geometry, _zxGCResEntryVertexBuffer(p->resEntry), atomic->interpolator);
    // Without this the same blend would be written again on each draw.
    atomic->interpolator.flags &= ~zpINTERPOLATORDIRTYINSTANCE;
  }
  return atomic;
}

// Walks the arrays in the order positions, normals, prelit colours, texture coordinates, which
// must match the order they were instanced in. The lock bits are 0x02, 0x04, 0x08 and then 0x10
// shifted by the set, so set 2 is 0x40.
void _zxGCDefaultReinstance(ZpGeometry* geometry, ZxGameCubeVertexBuffer* vb) {
  // The record is kept apart from fmt, since the alpha test below differs when the geometry has no
  // format of its own.
  const ZpGameCubeVtxFmt* record = _zpDlGeometryGetVtxFmt(geometry);
  const ZpGameCubeVtxFmt* fmt = record != nullptr ? record : _zpGameCubeVtxFmtGetDefault();
  const std::uint32_t locked = geometry->lockedSinceLastInst;
  const auto count = static_cast<std::uint32_t>(geometry->numVertices);
  const ZpMorphTarget* target = geometry->numMorphTargets > 0 ? &geometry->morphTarget[0] : nullptr;
  Refill arrays{ZxGameCubeVertexBufferAttrs(vb), vb->numAttrArrays};
  // The last argument scales to fixed point: with posFrac 8 it is 256, so 1.5 becomes 384. The
  // mask keeps the shift within 32 bits.
  if (const ZxGameCubeVertexAttr* a = arrays.Next(); a != nullptr && (locked & 0x02) != 0 && target != nullptr &&
                                                     target->verts != nullptr) {
    const std::uint32_t bytes = _zwGCNVtxFmtInstPos3D(a->array, target->verts, fmt->pos, count, a->stride, nullptr,
                                                      static_cast<float>(1u << (fmt->posFrac & 31)));
    // The chip reads main memory, so vertices still in the CPU's data cache have to be written
    // back.
    DCFlushRange(a->array, bytes);
  }
  if ((geometry->flags & zpGEOMETRYNORMALS) != 0) {
    // Taken before the lock bit is tested, so the later attributes still meet their own arrays.
    const ZxGameCubeVertexAttr* a = arrays.Next();
    if (a != nullptr && (locked & 0x04) != 0 && target != nullptr && target->normals != nullptr) {
      if (fmt->nbt != 0) _zwGCNVtxFmtInstNBT(a->array, target->normals, fmt->norm, count, a->stride);
      else _zwGCNVtxFmtInstNrm(a->array, target->normals, fmt->norm, count, a->stride);
    }
  }
  if ((geometry->flags & zpGEOMETRYPRELIT) != 0) {
    const ZxGameCubeVertexAttr* a = arrays.Next();
    const ZwRGBA* colours = geometry->numPreLitLumSets > 0 ? geometry->preLitLumX[0] : nullptr;
    if (a != nullptr && (locked & 0x08) != 0 && colours != nullptr) {
      // With a record, the colour format alone decides: GX's component types from 3 up carry
      // alpha. Without one, the colours are searched, and a single alpha other than 255 is enough.
      bool alpha = record != nullptr && record->preLight >= 3;
      for (std::uint32_t i = 0; record == nullptr && i < count; ++i) alpha = alpha || colours[i].alpha != 255;
      // The render callback passes this flag on to the render setup, so it has to follow the new
      // colours in both directions.
      vb->flags = alpha ? vb->flags | zxGCVBPRELITALPHA : vb->flags & ~zxGCVBPRELITALPHA;
      _zwGCNVtxFmtInstClr(a->array, colours, fmt->preLight, count, a->stride);
    }
  }
  if ((geometry->flags & kTextured) != 0) {
    for (std::int32_t k = 0; k < geometry->numTexCoordSets && k < 8; ++k) {
      const ZxGameCubeVertexAttr* a = arrays.Next();
      if (a == nullptr || (locked & (0x10u << k)) == 0 || geometry->texCoords[k] == nullptr) continue;
      _zwGCNVtxFmtInstTex(a->array, geometry->texCoords[k], fmt->texCoord[k], count, a->stride,
                          static_cast<float>(1u << (fmt->texCoordFrac[k] & 31)));
    }
  }
  // The arrays keep their addresses, so the chip's vertex cache could otherwise go on serving old
  // values.
  GXInvalidateVtxCache();
}

// Adapts the typed lighting function to the node's void pointer form; calling it through a cast
// function pointer would be undefined.
void* _zxGCAtomicLightingCallBack(void* atomic, ZxGameCubePipeData* p) {
  return _zxGCAtomicDefaultLightingCallback(static_cast<ZpAtomic*>(atomic), p);
}

void* _zxGCSectorLightingCallBack(void* sector, ZxGameCubePipeData* p) {
  return _zxGCSectorDefaultLightingCallback(static_cast<ZpWorldSector*>(sector), p);
}

void* _zxGCDefaultRenderCallback(void* object, ZxGameCubePipeData* p) {
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(p->resEntry);
  if (vb == nullptr || p->meshHeader == nullptr) return nullptr;
  // Stamps the buffer with the current token before its lists are queued, recording the last use
  // of this data.
  vb->token = _ZwDlTokenCurrent;
  const ZpGameCubeVtxFmt* fmt = nullptr;
  const ZwMatrix* matrix = nullptr;
  // Declared at this level because matrix may point to it until the transform setup below.
  ZwMatrix sectorMatrix;
  if (IsAtomic(object)) {
    auto* atomic = static_cast<ZpAtomic*>(object);
    fmt = _zpDlGeometryGetVtxFmt(atomic->geometry);
    ZwFrame* frame = ZpAtomicGetFrame(atomic);
    matrix = frame != nullptr ? ZwFrameGetLTM(frame) : nullptr;
  } else {
    const auto* sector = static_cast<const ZpWorldSector*>(object);
    fmt = _zpDlWorldGetVtxFmt(static_cast<const ZpWorld*>(ZwEngineInstance->currentWorld));
    // Sector vertices in an integer format are drawn through a translation to the box's lower
    // corner, snapped to the format's grid: posFrac 3 gives a scale of 8, so steps of 1/8. Float
    // positions need no such matrix.
    if (fmt != nullptr && fmt->pos != GX_F32) {
      _zwMatrixSetIdentity(&sectorMatrix);
      sectorMatrix.pos = _zwGCNSnapOrigin(sector->tightBoundingBox.inf, static_cast<float>(1u << (fmt->posFrac & 31)));
      matrix = &sectorMatrix;
    }
  }
  const auto flags = static_cast<std::uint32_t>(p->flags);
  _zwDlVtxFmtSetup(fmt, p);
  _zwDlTransformSetup(matrix, (flags & zpGEOMETRYNORMALS) != 0 ? 1 : 0);
  const ZxGameCubeMatFunc function =
      _zwDlObjectRenderSetup(flags & 0xFF, p->lightMask, p->ambientLight, (vb->flags & zxGCVBPRELITALPHA) != 0 ? 1 : 0);
  _zxGCDrawMeshes(p, function, nullptr);
  return object;
}

void _zxGCDrawMeshes(ZxGameCubePipeData* p, ZxGameCubeMatFunc function, const ZpSkin* paletteSkin) {
  const auto flags = static_cast<std::uint32_t>(p->flags);
  const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(p->resEntry);
  const bool textured = (flags & kTextured) != 0;
  // Without a texture no texel alpha can reject a pixel, so depth may be compared before
  // texturing, and one setting serves for all meshes.
  if (!textured) _zwDlRenderStateSetZCompLoc(1);
  const ZpMesh* meshes = Meshes(p->meshHeader);
  const ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  // Display list m belongs to mesh m. The serial check in the node bodies keeps the two arrays in
  // step.
  for (std::uint32_t m = 0; m < p->meshHeader->numMeshes; ++m) {
    const ZpMaterial* material = meshes[m].material;
    if (textured) {
      ZwTexture* texture = material != nullptr ? material->texture : nullptr;
      _zwDlTextureSet(texture, 0);
      const ZwDlRasterExt* ext =
          texture != nullptr && texture->raster != nullptr ? _zwDlRasterGetExtension(texture->raster) : nullptr;
      // With an alpha texture the depth test must follow texturing, or texels rejected by the
      // alpha test would already have written their depth.
      _zwDlRenderStateSetZCompLoc(ext != nullptr && (ext->hasAlpha & 1) != 0 ? 0 : 1);
    }
    // A mesh without a material is still drawn, under whatever material state is current.
    if (function != nullptr && material != nullptr)
      function(p->ambientLightColor, &material->color, material, material->surfaceProps.ambient);
    if (paletteSkin != nullptr) _zpSkinLoadMatrixPalette(paletteSkin, m, (flags & zpGEOMETRYNORMALS) != 0);
    GXCallDisplayList(lists[m].displayList, lists[m].size);
  }
}

std::int32_t _zpCreatePlatformAtomicPipelines() {
  ZxPipeline* pipeline =
      _zpDlAtomicPipelineCreate(2, 0, &_zxGCAtomicDefaultInstanceCallback, &_zxGCAtomicDefaultReinstanceCallback,
                                &_zxGCAtomicLightingCallBack, &_zxGCDefaultRenderCallback);
  if (pipeline == nullptr) return 0;
  // Recorded as the platform's pipeline, which is the pointer the destroy function frees, and then
  // also made the default.
  _zpWorldPipelineDefaults()->platformAtomicPipeline = pipeline;
  ZpAtomicSetDefaultPipeline(pipeline);
  return 1;
}

// Reinstance is null because the sector body never calls it.
std::int32_t _zpCreatePlatformWorldSectorPipelines() {
  ZxPipeline* pipeline = _zpDlSectorPipelineCreate(2, 0, &_zxGCSectorDefaultInstanceCallback, nullptr,
                                                   &_zxGCSectorLightingCallBack, &_zxGCDefaultRenderCallback);
  if (pipeline == nullptr) return 0;
  _zpWorldPipelineDefaults()->platformWorldSectorPipeline = pipeline;
  ZpWorldSetDefaultSectorPipeline(pipeline);
  return 1;
}

void _zpDestroyPlatformAtomicPipelines() {
  ZpWorldPipelineDefaults* d = _zpWorldPipelineDefaults();
  // The current pointer is dropped first, so it cannot outlive the pipeline. With the null test
  // this also works after a failed create or a second call.
  d->currentAtomicPipeline = nullptr;
  if (d->platformAtomicPipeline != nullptr) _zxPipelineDestroy(d->platformAtomicPipeline);
  d->platformAtomicPipeline = nullptr;
}

void _zpDestroyPlatformWorldSectorPipelines() {
  ZpWorldPipelineDefaults* d = _zpWorldPipelineDefaults();
  d->currentWorldSectorPipeline = nullptr;
  if (d->platformWorldSectorPipeline != nullptr) _zxPipelineDestroy(d->platformWorldSectorPipeline);
  d->platformWorldSectorPipeline = nullptr;
}

// Materials have no pipeline here, so there is nothing to build and the answer is success.
std::int32_t _zpCreatePlatformMaterialPipelines() { return 1; }
void _zpDestroyPlatformMaterialPipelines() {}
