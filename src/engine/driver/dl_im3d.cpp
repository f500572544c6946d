/*
 * Sets up two one-node pipelines for immediate-mode 3D and supplies their node bodies. In a draw
 * the transform node stores the pool's address in _zwDlImmPool, then the render node checks that
 * pool, sets up the chip and sends the vertices. That pointer is all the two share, so the
 * transform pipeline must run first and the pool must stay alive until the render node returns. A
 * single render pipeline serves all five drawable primitive types.
 */
#include "engine/driver/dl_im3d.h"

#include "console/gx.h"
#include "engine/core/error.h"
#include "engine/core/im3d.h"
#include "engine/core/pipeline.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

// Borrowed from the node parameters; no node here resets it after a draw.
const ZwIm3DPool* _zwDlImmPool = nullptr;

namespace {

ZxNodeDefinition immInstanceDefinition = {
    "ImmInstance.csl", {&_zwDlImmInstanceNode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, {}, 0,
    zxNODEDEFCONST,    0};
ZxNodeDefinition submitNoLightDefinition = {
    "SubmitNoLight.csl", {&DlSubmitNode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, {}, 0,
    zxNODEDEFCONST,      0};

// Primitive types sharing the render pipeline, in the order they are installed.
constexpr std::int32_t kRenderTypes[] = {zwPRIMTYPETRILIST, zwPRIMTYPETRIFAN, zwPRIMTYPETRISTRIP,
                                         zwPRIMTYPELINELIST, zwPRIMTYPEPOLYLINE};
constexpr std::int32_t kRenderSlots = 5;

// A platform pipeline of one node; null (with nothing left behind) on failure.
ZxPipeline* OneNodePipeline(ZxNodeDefinition* definition) {
  ZxPipeline* pipeline = ZxPipelineCreate();
  if (pipeline == nullptr) return nullptr;
  pipeline->pluginId = 1;
  // The steps run in this order and stop at the first failure, which then destroys the pipeline in
  // one place.
  if (ZxPipelineLock(pipeline) == nullptr ||
      ZxLockedPipeAddFragment(pipeline, nullptr, definition, static_cast<ZxNodeDefinition*>(nullptr)) == nullptr ||
      ZxLockedPipeUnlock(pipeline) == nullptr) {
    _zxPipelineDestroy(pipeline);
    return nullptr;
  }
  return pipeline;
}

// Relies on the five types having consecutive values, and keeps the index into _zwDlPrimConvTbl
// within its seven entries.
bool Drawable(std::int32_t type) { return type >= zwPRIMTYPELINELIST && type <= zwPRIMTYPETRIFAN; }

// The write order must match the declared attributes: a value too many or too few would shift the
// rest of the FIFO stream.
void PutVertex(const ZwIm3DVertex& v, bool textured) {
  GXPosition3f32(v.x, v.y, v.z);
  GXColor4u8(v.red, v.green, v.blue, v.alpha);
  if (textured) GXTexCoord2f32(v.u, v.v);
}

}  // namespace

std::int32_t _zwIm3DCreatePlatformTransformPipeline(ZxPipeline** slot) {
  ZxPipeline* pipeline = OneNodePipeline(&immInstanceDefinition);
  if (pipeline == nullptr) return 0;
  *slot = pipeline;
  ZwIm3DSetTransformPipeline(pipeline);
  return 1;
}

void _zwIm3DDestroyPlatformTransformPipeline(ZxPipeline** slot) {
  // Unhooked before the destroy, so the module is not left holding a freed pipeline.
  ZwIm3DSetTransformPipeline(nullptr);
  if (*slot != nullptr) _zxPipelineDestroy(*slot);
  *slot = nullptr;
  // The module's default is gone too: nothing stays current.
  ZwIm3DSetTransformPipeline(nullptr);
}

// On failure neither the slots nor the current render pipelines are touched.
std::int32_t _zwIm3DCreatePlatformRenderPipelines(ZxPipeline** slots) {
  ZxPipeline* pipeline = OneNodePipeline(&submitNoLightDefinition);
  if (pipeline == nullptr) return 0;
  for (std::int32_t i = 0; i < kRenderSlots; ++i) slots[i] = pipeline;
  for (std::int32_t type : kRenderTypes) ZwIm3DSetRenderPipeline(pipeline, type);
  return 1;
}

void _zwIm3DDestroyPlatformRenderPipelines(ZxPipeline** slots) {
  for (std::int32_t type : kRenderTypes) ZwIm3DSetRenderPipeline(nullptr, type);
  // The slots all hold the same pointer, so destroying it through slot 0 frees it exactly once.
  if (slots[0] != nullptr) _zxPipelineDestroy(slots[0]);
  for (std::int32_t i = 0; i < kRenderSlots; ++i) slots[i] = nullptr;
  for (std::int32_t type : kRenderTypes) ZwIm3DSetRenderPipeline(nullptr, type);
}

ZxNodeDefinition* ZxNodeDefinitionGetGameCubeImmInstance() { return &immInstanceDefinition; }
ZxNodeDefinition* ZxNodeDefinitionGetGameCubeSubmitNoLight() { return &submitNoLightDefinition; }

// Null parameters clear the pool, which makes DlSubmitNode return 0.
std::int32_t _zwDlImmInstanceNode(ZxPipelineNode*, const ZxPipelineNodeParam* params) {
  _zwDlImmPool = params != nullptr ? static_cast<const ZwIm3DPool*>(params->dataParam) : nullptr;
  return 1;
}

void _zw3DRenderPrimitiveInit(const ZwIm3DPoolStash* stash) {
  const bool textured = (stash->flags & zwIM3D_VERTEXUV) != 0;
  _zwDlTransformSetup(stash->ltm, 0);
  // Attributes left enabled by an earlier draw would make the chip expect data that PutVertex does
  // not send.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetNumTevStages(1);
  GXSetNumChans(1);
  // With lighting off and the material taken from the vertex, the vertex colour passes through
  // unchanged.
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  if (textured) {
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    // The identity matrix hands u and v on as they are.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    _zwDlTextureRasterFlush();
  } else {
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  }
}

std::int32_t DlSubmitNode(ZxPipelineNode*, const ZxPipelineNodeParam*) {
  const ZwIm3DPool* pool = _zwDlImmPool;
  if (pool == nullptr) return 0;
  const ZwIm3DPoolStash& stash = pool->stash;
  if (!Drawable(stash.primType)) {
    _zwErrorRecord(1, E_ZW_DL_BADPRIMITIVE);
    return 0;
  }
  const std::uint32_t vertexCount = pool->numElements;
  const bool indexed = stash.indices != nullptr;
  // GXBegin takes a 16-bit count, so 0x10003 indices draw as 3 and 0x10000 as none.
  const std::uint16_t count = indexed ? static_cast<std::uint16_t>(stash.numIndices & 0xFFFF)
                                      : static_cast<std::uint16_t>(vertexCount);
  if (count == 0 || pool->elements == nullptr) return 1;
  // An index past the vertices draws nothing rather than read past them.
  if (indexed) {
    // Checked in full before GXBegin, since a begun primitive must receive all the vertices it
    // announced. With 4 vertices, index 3 passes and index 4 drops the draw.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (stash.indices[i] >= vertexCount) return 1;
    }
  }
  _zw3DRenderPrimitiveInit(&stash);
  const bool textured = (stash.flags & zwIM3D_VERTEXUV) != 0;
  GXBegin(static_cast<GXPrimitive>(_zwDlPrimConvTbl[stash.primType]), GX_VTXFMT0, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    PutVertex(pool->elements[indexed ? stash.indices[i] : i], textured);
  }
  GXEnd();
  return 1;
}
