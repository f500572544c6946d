/*
 * Draws screen-space lines, triangles and vertex lists, and clears or paints rasters on one
 * current target. The vertex calls check their input, run the screen-space set-up, send the
 * vertices and then put the camera's projection back. The raster calls act on the target that
 * _zwDlSetRasterContext stored, so that call has to come first. A clear becomes either a quad
 * drawn into the embedded frame buffer or a fill of texels in memory, depending on the target's
 * type, and a raster render becomes one textured quad. Both kinds of quad send temporary state to
 * the chip and afterwards restore it from _ZwDlStateCache or from values read beforehand.
 */
#include "engine/driver/dl_im2d.h"

#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/gx_texture_input.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "console/gx.h"
#include "console/vi.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_texture.h"
#include "engine/driver/dl_raster.h"

// Set by _zwDlSetRasterContext and read by the clears and raster renders. While it is null the
// clears return 0 and a render of a drawable source records an error.
ZwRaster* _ZwDlRasterTarget = nullptr;

namespace {

// Engine primitive types the chip draws: line list, polyline, triangle list,
// strip and fan.
bool Drawable(std::int32_t type) { return type >= 1 && type <= 5; }

// Returns 1 although an error is recorded: the call counts as handled and nothing is drawn.
std::int32_t Refuse() {
  _zwErrorRecord(1, E_ZW_DL_BADPRIMITIVE);
  return 1;
}

// Writes the low `bytes` bytes of value, highest first, whatever the host's byte order: 0x1234
// with two bytes gives 0x12, 0x34. Higher bits of the value are dropped.
void PutBigEndian(std::uint8_t* p, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// Fills a rectangle of a texture-like raster through a lock of level 0.
std::int32_t FillTexels(ZwRaster* target, const ZwRect& rect, std::int32_t fill) {
  // True only for a raster that is its own parent and a rectangle that covers it exactly. The
  // single memset below runs over stride times height, which in a sub-raster would also overwrite
  // the parent's texels beside it.
  const bool whole = target->parent == target && target->nOffsetX == 0 && target->nOffsetY == 0 && rect.x == 0 &&
                     rect.y == 0 && rect.w == target->width && rect.h == target->height;
  // A raster the caller already holds locked for writing is filled through its current cpPixels
  // and is not unlocked here, so the caller's lock outlives the fill.
  const bool lockedForWrite = (target->parent->privateFlags & zwDlLOCKEDWRITE) != 0;
  // Fill values 0 and -1 repeat one byte, 0x00 or 0xFF, at any depth. The order of texels in
  // memory then makes no difference, so a raw lock is enough.
  if (whole && (fill == 0 || fill == -1)) {
    std::uint8_t* texels = lockedForWrite ? target->cpPixels : ZwRasterLock(target, 0, zwDlLOCKWRITE | zwDlLOCKRAW);
    if (texels == nullptr) return 0;
    std::memset(texels, fill & 0xFF, static_cast<std::size_t>(target->stride) * static_cast<std::size_t>(target->height));
    if (!lockedForWrite) ZwRasterUnlock(target);
    return 1;
  }
  // This path may fill only part of the raster, so the lock asks for reading as well: the texels
  // outside the rectangle have to survive.
  std::uint8_t* pixels = lockedForWrite ? target->cpPixels : ZwRasterLock(target, 0, zwDlLOCKWRITE | zwDlLOCKREAD);
  if (pixels == nullptr) return 0;
  // Only the part of the rectangle that lies on the raster is filled.
  const std::int32_t x0 = rect.x < 0 ? 0 : rect.x;
  const std::int32_t y0 = rect.y < 0 ? 0 : rect.y;
  // The sum is made in 64 bits so that a large x plus w cannot overflow before it is clipped. With
  // x = -10, w = 30 and a raster 16 wide, x0 is 0 and x1 is 16.
  const std::int64_t x1 = std::int64_t{rect.x} + rect.w > target->width ? target->width : std::int64_t{rect.x} + rect.w;
  const std::int64_t y1 = std::int64_t{rect.y} + rect.h > target->height ? target->height : std::int64_t{rect.y} + rect.h;
  std::int32_t result = 1;
  // An empty width has to leave here, because a negative x1 - x0 would turn into a huge size in
  // the memset calls. An empty height needs no test, as the row loop then does not run.
  if (x1 <= x0) {
    if (!lockedForWrite) ZwRasterUnlock(target);
    return 1;
  }
  for (std::int64_t y = y0; y < y1 && result != 0; ++y) {
    std::uint8_t* row = pixels + y * target->stride;
    switch (target->depth) {
      case 4:
        // Two texels share a byte, so the low four bits of the fill are doubled: 0xA times 0x11 is
        // 0xAA.
        std::memset(row + x0 / 2, (fill & 0xF) * 0x11, static_cast<std::size_t>((x1 - x0) / 2));
        break;
      case 8:
        std::memset(row + x0, fill & 0xFF, static_cast<std::size_t>(x1 - x0));
        break;
      case 16:
      case 32:
        for (std::int64_t x = x0; x < x1; ++x) {
          PutBigEndian(row + x * target->depth / 8, static_cast<std::uint32_t>(fill), target->depth / 8);
        }
        break;
      default:
        // The zero result ends the row loop after the first row, so the error is recorded once and
        // the unlock below still runs.
        _zwErrorRecord(1, E_ZW_DL_BADDEPTH);
        result = 0;
        break;
    }
  }
  if (!lockedForWrite) ZwRasterUnlock(target);
  return result;
}

// Chooses the way to clear by the target's type. Camera and Z rasters live in the embedded frame
// buffer, so their rectangle is moved by the sub-raster's offset; FillTexels takes it unmoved,
// because it clips against the target's own width and height.
std::int32_t ClearGeneric(const ZwRect& rect, std::int32_t fill) {
  ZwRaster* target = _ZwDlRasterTarget;
  if (target == nullptr) return 0;
  const ZwRect moved = {rect.x + target->nOffsetX, rect.y + target->nOffsetY, rect.w, rect.h};
  switch (target->cType) {
    case zwDlRASTERTYPECAMERA: {
      ZwRGBA colour;
      // The fill value is a pixel in the raster's own format, so it is unpacked to a colour before
      // it can serve as the quad's material.
      ZwRGBASetFromPixel(&colour, static_cast<std::uint32_t>(fill), target->cFormat);
      _zwDlRasterCamera_ZClearRect(target, &moved, &colour, 1);
      return 1;
    }
    case zwDlRASTERTYPEZBUFFER: {
      // The fill value is not used for a Z raster: the quad's depth is what gets written, and the
      // colour passed here is not read when only the Z flag is set.
      const ZwRGBA black = {0, 0, 0, 255};
      _zwDlRasterCamera_ZClearRect(target, &moved, &black, 2);
      return 1;
    }
    case zwDlRASTERTYPENORMAL:
    case zwDlRASTERTYPETEXTURE:
    case zwDlRASTERTYPECAMERATEXTURE:
      return FillTexels(target, rect, fill);
    default:
      _zwErrorRecord(1, E_ZW_DL_BADFORMAT);
      return 0;
  }
}

}  // namespace

namespace {

// The engine's screen-space set-up, then the primitive.
void Apply2DState(std::uint32_t gxPrimitive, std::uint16_t count) {
  // State has to be complete before GXBegin, since between it and GXEnd only vertex data may be
  // sent. The caller must then send exactly `count` vertices.
  _zw2DRenderPrimitiveInit();
  GXBegin(static_cast<GXPrimitive>(gxPrimitive), GX_VTXFMT0, count);
}

// Position, colour, texture coordinate is the order the chip reads them in. A coordinate sent
// without a matching descriptor, or left out with one, would shift all the data that follows.
void PutVertex(const ZwIm2DVertex& v, bool textured) {
  GXPosition3f32(v.x, v.y, v.z);
  GXColor4u8(v.red, v.green, v.blue, v.alpha);
  if (textured) GXTexCoord2f32(v.u, v.v);
}

// Callers ask this after Apply2DState has run, so the answer goes with the set-up of the draw in
// hand.
bool Textured() { return _zw2DRenderState.tex0Desc != GX_NONE; }

}  // namespace

// Indexed by engine primitive type: type 3 gives GX_TRIANGLES. Entry 0 is only a placeholder, and
// Drawable turns away both 0 and 6 before the table is read.
const std::uint32_t _zwDlPrimConvTbl[7] = {0, GX_LINES, GX_LINESTRIP, GX_TRIANGLES,
                                           GX_TRIANGLESTRIP, GX_TRIANGLEFAN, GX_POINTS};

std::int32_t _zwDlIm2DRenderLine(ZwIm2DVertex* vertices, std::int32_t count, std::int32_t index1,
                                 std::int32_t index2) {
  // Indices outside the array draw nothing rather than read past it.
  if (vertices == nullptr || index1 < 0 || index2 < 0 || index1 >= count || index2 >= count) return 1;
  Apply2DState(GX_LINES, 2);
  PutVertex(vertices[index1], Textured());
  PutVertex(vertices[index2], Textured());
  GXEnd();
  _zw2DRenderPrimativeTerm();
  return 1;
}

// `count` is the length of the vertex array, not the number drawn. All three indices are checked
// before the set-up, so a bad one changes no chip state.
std::int32_t _zwDlIm2DRenderTriangle(ZwIm2DVertex* vertices, std::int32_t count, std::int32_t index1,
                                     std::int32_t index2, std::int32_t index3) {
  if (vertices == nullptr || index1 < 0 || index2 < 0 || index3 < 0 || index1 >= count || index2 >= count ||
      index3 >= count) {
    return 1;
  }
  Apply2DState(GX_TRIANGLES, 3);
  PutVertex(vertices[index1], Textured());
  PutVertex(vertices[index2], Textured());
  PutVertex(vertices[index3], Textured());
  GXEnd();
  _zw2DRenderPrimativeTerm();
  return 1;
}

std::int32_t _zwDlIm2DRenderPrimitive(std::int32_t type, ZwIm2DVertex* vertices, std::int32_t count) {
  if (!Drawable(type)) return Refuse();
  // GXBegin takes a 16-bit count. Without the upper limit, 65536 vertices would be announced as 0
  // while the loop still sent them all.
  if (vertices == nullptr || count <= 0 || count > 0xFFFF) return 1;
  Apply2DState(_zwDlPrimConvTbl[type], static_cast<std::uint16_t>(count));
  const bool textured = Textured();
  for (std::int32_t i = 0; i < count; ++i) PutVertex(vertices[i], textured);
  GXEnd();
  _zw2DRenderPrimativeTerm();
  return 1;
}

std::int32_t _zwDlIm2DRenderIndexedPrimitive(std::int32_t type, ZwIm2DVertex* vertices, std::int32_t vertexCount,
                                             std::uint16_t* indices, std::int32_t indexCount) {
  if (!Drawable(type)) return Refuse();
  if (vertices == nullptr || indices == nullptr || indexCount <= 0 || indexCount > 0xFFFF) return 1;
  // All indices are checked before GXBegin, because an open primitive cannot be abandoned halfway.
  // With four vertices, an index of 4 anywhere in the list means nothing is drawn.
  for (std::int32_t i = 0; i < indexCount; ++i) {
    if (indices[i] >= vertexCount) return 1;  // an index past the vertices draws nothing
  }
  Apply2DState(_zwDlPrimConvTbl[type], static_cast<std::uint16_t>(indexCount));
  const bool textured = Textured();
  for (std::int32_t i = 0; i < indexCount; ++i) PutVertex(vertices[indices[i]], textured);
  GXEnd();
  _zw2DRenderPrimativeTerm();
  return 1;
}

// Has to follow every draw that used Apply2DState. The viewport and scissor are set again only
// when the current camera draws to a sub-raster; the projection is reloaded in every case, even
// with no camera.
void _zw2DRenderPrimativeTerm() {
  const auto* camera = ZwEngineInstance != nullptr ? static_cast<const ZwCamera*>(ZwEngineInstance->currentCamera)
                                                   : nullptr;
  const ZwRaster* raster = camera != nullptr ? camera->frameBuffer : nullptr;
  if (raster != nullptr && raster->parent != raster && _ZwDlRenderMode != nullptr) {
    _zwDlCameraSetDisplayView(raster);
  }
  // Back to the camera's projection, which was in force before the set-up.
  GXSetProjectionv(_ZwDlProjection);
}

// Only the pointer is kept, so the raster must stay alive for as long as clears and renders use
// it.
std::int32_t _zwDlSetRasterContext(void*, void* raster, std::int32_t) {
  _ZwDlRasterTarget = static_cast<ZwRaster*>(raster);
  return 1;
}

std::int32_t _zwDlRasterClear(void*, void*, std::int32_t fill) {
  if (_ZwDlRasterTarget == nullptr) return 0;
  // The rectangle starts at 0, 0 because it is relative to the target; ClearGeneric adds the
  // sub-raster's offset where one is needed.
  return ClearGeneric({0, 0, _ZwDlRasterTarget->width, _ZwDlRasterTarget->height}, fill);
}

std::int32_t _zwDlRasterClearRect(void*, void* rectangle, std::int32_t fill) {
  return ClearGeneric(*static_cast<const ZwRect*>(rectangle), fill);
}

namespace {

// Screen space: pixel (x, y) maps to its centre, depth z to -z.
void ScreenSpace(float width, float height) {
  // The leading 1 selects an orthographic projection with y running downwards. Together with the
  // matrix below, depth z ends up as z - 1: 0 lands on the near plane at -1, and 1 on the far
  // plane at 0.
  const float projection[7] = {1.0f, 2.0f / width, -1.0f, -2.0f / height, 1.0f, -1.0f, -1.0f};
  GXSetProjectionv(projection);
  const float position[3][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, -1, 0}};
  GXLoadPosMtxImm(position, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
}

void SendCachedZMode() {
  const ZwDlStateCache& c = _ZwDlStateCache;
  GXSetZMode(TRUE, static_cast<GXCompare>(c.zCompare & 7), c.zWrite != 0 ? TRUE : FALSE);
}

// Cached cull modes count from 1 and the chip's from 0, so 1 becomes GX_CULL_NONE.
void SendCachedCull() { GXSetCullMode(static_cast<GXCullMode>((_ZwDlStateCache.cullMode - 1) & 3)); }

// With cached fog off there is nothing to send, which matches the clear: it switches fog off on
// the chip only when the cache says it is on.
void SendCachedFog() {
  const ZwDlStateCache& c = _ZwDlStateCache;
  if (c.fogOn == 0) return;
  GXSetFog(static_cast<GXFogType>(_ZwDlFogConvTable[c.fogType % 6]), c.fogStart, c.fogEnd, c.fogNear, c.fogFar,
           GXColor{c.fogColour[0], c.fogColour[1], c.fogColour[2], c.fogColour[3]});
}

// Packs an integer into the pointer-sized argument through which render states are set.
void* Value(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

}  // namespace

namespace {

// Draws the source raster as one textured quad onto the camera raster target.
void _zwDlRasterRenderQuad(ZwRaster* source, const ZwRect* rectangle, std::int32_t scaled, std::int32_t blended) {
  const ZwRaster* target = _ZwDlRasterTarget;
  const GXRenderModeObj* mode = _ZwDlRenderMode;
  if (mode == nullptr || _ZwDlTexture == nullptr) return;
  // The whole parent is bound as the texture, and the texture coordinates pick out the sub-raster.
  ZwRaster* parent = source->parent != nullptr ? source->parent : source;
  // Unscaled, the rectangle gives only the position and the source keeps its own size.
  const std::int32_t w = scaled != 0 ? rectangle->w : source->width;
  const std::int32_t h = scaled != 0 ? rectangle->h : source->height;
  const std::int32_t x = target->nOffsetX + rectangle->x, y = target->nOffsetY + rectangle->y;

  // The default texture carries the source for the draw; the render states
  // it changes come back afterwards.
  std::uint32_t keptFog = 0, keptFilter = 0, keptU = 0, keptV = 0;
  ZwRaster* keptRaster = nullptr;
  _zwDlGetRenderState(zwDlRSFOGENABLE, &keptFog);
  _zwDlGetRenderState(zwDlRSTEXTUREFILTER, &keptFilter);
  _zwDlGetRenderState(zwDlRSTEXTUREADDRESSU, &keptU);
  _zwDlGetRenderState(zwDlRSTEXTUREADDRESSV, &keptV);
  _zwDlGetRenderState(zwDlRSTEXTURERASTER, &keptRaster);
  // Sent straight to the chip, past the state cache, so the cached mode is still there for
  // SendCachedCull after the draw.
  GXSetCullMode(GX_CULL_NONE);
  if (blended != 0) _zwDlSetRenderStateSrcDestBlend(5, 6);
  else _zwDlSetRenderStateSrcDestBlend(2, 1);
  _zwDlSetRenderState(zwDlRSFOGENABLE, Value(0));
  _zwDlSetRenderState(zwDlRSTEXTUREFILTER, Value(scaled != 0 ? zwFILTERLINEAR : zwFILTERNEAREST));
  _zwDlSetRenderState(zwDlRSTEXTUREADDRESSU, Value(zwTEXTUREADDRESSCLAMP));
  _zwDlSetRenderState(zwDlRSTEXTUREADDRESSV, Value(zwTEXTUREADDRESSCLAMP));
  _zwDlSetRenderState(zwDlRSTEXTURERASTER, parent);
  _zwDlTextureRasterFlush();

  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_S16, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  // The texel replaces everything else, so no vertex colour is described and no colour channel is
  // enabled.
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  GXSetNumChans(0);
  if (mode->field_rendering != 0) {
    GXSetViewportJitter(0.0f, 0.0f, mode->fbWidth, mode->xfbHeight, 0.0f, 1.0f, VIGetNextField() ^ 1u);
  } else {
    GXSetViewport(0.0f, 0.0f, mode->fbWidth, mode->xfbHeight, 0.0f, 1.0f);
  }
  if (_ZwDlFSAA == 0) {
    GXSetScissor(x, y, w, h);
  } else {
    const std::int32_t ya = rectangle->y + 2 * target->nOffsetY, band = _ZwDlHalfHeight + 2;
    if (ya + h <= band) GXSetScissor(x, ya, w, h);
    else if (ya > band) GXSetScissor(0, 0, mode->fbWidth, band);
    else GXSetScissor(x, ya, w, band - ya);
  }
  GXSetScissorBoxOffset(0, 0);
  ScreenSpace(mode->fbWidth, mode->xfbHeight);

  // Coordinates are fractions of the parent: a source 64 wide at offset 32 in a parent 128 wide
  // runs from 0.25 to 0.75.
  const float pw = static_cast<float>(parent->width), ph = static_cast<float>(parent->height);
  const float s0 = source->nOffsetX / pw, s1 = (source->nOffsetX + source->width) / pw;
  const float t0 = source->nOffsetY / ph, t1 = (source->nOffsetY + source->height) / ph;
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition2s16(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  GXTexCoord2f32(s0, t0);
  GXPosition2s16(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y + h));
  GXTexCoord2f32(s0, t1);
  GXPosition2s16(static_cast<std::int16_t>(x + w), static_cast<std::int16_t>(y + h));
  GXTexCoord2f32(s1, t1);
  GXPosition2s16(static_cast<std::int16_t>(x + w), static_cast<std::int16_t>(y));
  GXTexCoord2f32(s1, t0);
  GXEnd();

  // The blend pair, cull and Z modes come back from the cache, which relies on the temporary blend
  // call leaving the cached pair alone. The states set through _zwDlSetRenderState come back from
  // the values kept above.
  const ZwDlStateCache& c = _ZwDlStateCache;
  SendCachedCull();
  _zwDlSetRenderStateSrcDestBlend(c.srcBlend, c.destBlend);
  SendCachedZMode();
  _zwDlSetRenderState(zwDlRSFOGENABLE, Value(keptFog));
  _zwDlSetRenderState(zwDlRSTEXTUREFILTER, Value(keptFilter));
  _zwDlSetRenderState(zwDlRSTEXTUREADDRESSU, Value(keptU));
  _zwDlSetRenderState(zwDlRSTEXTUREADDRESSV, Value(keptV));
  _zwDlSetRenderState(zwDlRSTEXTURERASTER, keptRaster);
  _zwDlCameraRestoreView();
}

}  // namespace

std::int32_t _zwDlRasterRenderGeneric(ZwRaster* source, const ZwRect* rectangle, std::int32_t scaled,
                                      std::int32_t blended) {
  const ZwRaster* target = _ZwDlRasterTarget;
  const std::uint8_t type = source->cType;
  // These types are accepted without drawing, and before the target is looked at, so they return 1
  // even with no target set.
  if (type == 3 || type == 6 || type == 7) return 1;
  const bool sourceDrawable =
      type == zwDlRASTERTYPENORMAL || type == zwDlRASTERTYPETEXTURE || type == zwDlRASTERTYPECAMERATEXTURE;
  if (target == nullptr || target->cType != zwDlRASTERTYPECAMERA || !sourceDrawable) {
    _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, "SRC, DST Raster render combination not supported"));
    return 0;
  }
  _zwDlRasterRenderQuad(source, rectangle, scaled, blended);
  return 1;
}

// Keeps the source's size and blends; the fast variant below differs only in drawing without that
// blend, and the scaled one in stretching to the rectangle with linear filtering.
std::int32_t _zwDlRasterRender(void* source, void* rectangle, std::int32_t) {
  return _zwDlRasterRenderGeneric(static_cast<ZwRaster*>(source), static_cast<const ZwRect*>(rectangle), 0, 1);
}

std::int32_t _zwDlRasterRenderFast(void* source, void* rectangle, std::int32_t) {
  return _zwDlRasterRenderGeneric(static_cast<ZwRaster*>(source), static_cast<const ZwRect*>(rectangle), 0, 0);
}

std::int32_t _zwDlRasterRenderScaled(void* source, void* rectangle, std::int32_t) {
  return _zwDlRasterRenderGeneric(static_cast<ZwRaster*>(source), static_cast<const ZwRect*>(rectangle), 1, 1);
}


// Clears by drawing a quad at the far depth. Flag 1 writes colour, 2 writes Z and 3 writes both;
// with neither, it returns before touching any state. The rectangle must already include any
// sub-raster offset, since none is added here.
void _zwDlRasterCamera_ZClearRect(const ZwRaster* raster, const ZwRect* rect, const ZwRGBA* colour,
                                  std::int32_t flags) {
  GXColor material;
  if ((flags & 1) != 0) {
    material = GXColor{colour->red, colour->green, colour->blue, colour->alpha};
    // The Z test stays enabled with GX_ALWAYS because the chip writes no depth while the test is
    // off.
    GXSetZMode(TRUE, GX_ALWAYS, (flags & 2) != 0 ? TRUE : FALSE);
  } else if ((flags & 2) != 0) {
    material = GXColor{0, 0, 0, 255};
    GXSetZMode(TRUE, GX_ALWAYS, TRUE);
    // With only Z to clear, the quad must leave the image as it is, so colour and alpha writes are
    // held off until after the draw.
    GXSetColorUpdate(FALSE);
    GXSetAlphaUpdate(FALSE);
  } else {
    return;
  }
  GXSetChanMatColor(GX_COLOR0A0, material);
  _zwDlSetRenderStateSrcDestBlend(2, 1);
  GXSetCullMode(GX_CULL_NONE);
  _zwDlRenderStateSetZCompLoc(1);
  // The quad lies at the far depth, where fog would tint the clear colour.
  if (_ZwDlStateCache.fogOn != 0) GXSetFog(GX_FOG_NONE, 5.0f, 10.0f, 0.05f, 10.0f, GXColor{0, 0, 0, 0});

  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetNumChans(1);
  // With lighting off and the material taken from the register, each pixel gets exactly the colour
  // set above, so the vertices carry only positions.
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  const GXRenderModeObj* mode = _ZwDlRenderMode;
  if (raster != nullptr && raster->cType == zwDlRASTERTYPECAMERATEXTURE) {
    // A raster with no extension is treated as one without alpha.
    const ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
    // Noted as sent, so that a later camera's begin-update sends its own.
    _ZwDlCurPixelFormat = ext != nullptr && ext->hasAlpha != 0 ? zwDlPIXELFMTRGBA6Z24 : zwDlPIXELFMTRGB8Z24;
    GXSetPixelFmt(static_cast<GXPixelFmt>(_ZwDlCurPixelFormat), GX_ZC_LINEAR);
    GXSetViewport(0.0f, 0.0f, 640.0f, 528.0f, 0.0f, 1.0f);
    GXSetScissor(0, 0, 640, 528);
    ScreenSpace(639.0f, 527.0f);
  } else if (mode != nullptr) {
    _ZwDlCurPixelFormat = _ZwDlPixelFormat;
    GXSetPixelFmt(static_cast<GXPixelFmt>(_ZwDlPixelFormat), GX_ZC_LINEAR);
    if (mode->field_rendering != 0) {
      GXSetViewportJitter(0.0f, 0.0f, mode->fbWidth, mode->xfbHeight, 0.0f, 1.0f, VIGetNextField() ^ 1u);
    } else {
      GXSetViewport(0.0f, 0.0f, mode->fbWidth, mode->xfbHeight, 0.0f, 1.0f);
    }
    // In anti-aliased mode only the top band is cleared: a half height of 240 gives 242 lines.
    GXSetScissor(0, 0, mode->fbWidth, _ZwDlFSAA != 0 ? static_cast<std::uint32_t>(_ZwDlHalfHeight + 2) : mode->xfbHeight);
    GXSetScissorBoxOffset(0, 0);
    ScreenSpace(mode->fbWidth, mode->xfbHeight);
  }
  const float x = static_cast<float>(rect->x), y = static_cast<float>(rect->y);
  const float w = static_cast<float>(rect->w), h = static_cast<float>(rect->h);
  // This is the value a Z clear leaves in the depth buffer.
  const float z = zwDlDriverDevice.depthFar;
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(x, y, z);
  GXPosition3f32(x, y + h, z);
  GXPosition3f32(x + w, y + h, z);
  GXPosition3f32(x + w, y, z);
  GXEnd();

  const ZwDlStateCache& c = _ZwDlStateCache;
  SendCachedFog();
  _zwDlSetRenderStateSrcDestBlend(c.srcBlend, c.destBlend);
  SendCachedZMode();
  SendCachedCull();
  // Turned on again whatever the flags were, so a Z-only clear does not mask later draws.
  GXSetColorUpdate(TRUE);
  GXSetAlphaUpdate(TRUE);
  // A clear inside a camera's update must not leave the screen-space
  // projection and full-screen viewport to the draws that follow.
  _zwDlCameraRestoreView();
}
