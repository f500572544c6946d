/*
 * Draws a minimap into a rectangle of the screen, with a mask, clumps seen from above, a border
 * and markers on top. Read fills the layout, marker types and textures from a reader and builds a
 * camera whose rasters borrow the screen's pixels. Markers live in a fixed array of slots; one
 * slot set lists those in use, another those that follow an entity. Once per frame DoRender aims
 * the camera, writes depth to limit the map to the mask, renders the clumps of the shown floors
 * and then projects the markers with that camera's view matrix. UpdateMarkerPositions flags
 * markers whose entity is gone, and FindLostMarkerEntities acts on that flag.
 */
#include "framework/modules/hud/hud_map_element.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/device_render_state.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/camera_helper.h"
#include "framework/core/clump_helper.h"

#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "framework/core/resource_handler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/hud/hud_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules::HUD {

namespace {

// Stored fields of the map image.
constexpr std::size_t kMapW = 9136, kMapH = 9140, kMapColor = 9144, kMapBgColor = 9148, kHideSet0 = 9172,
                      kHideSet1 = 9173;
// Trailing blocks.
constexpr std::size_t kMarkerInfoSize = 56, kBorderSize = 36, kMaskSize = 24, kRasterInfoSize = 12;

// Engine blend modes and alpha-test functions the map draws with.
constexpr std::intptr_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendDestAlpha = 7, kBlendInvDestAlpha = 8;
constexpr std::intptr_t kAlphaEqual = 3, kAlphaGreater = 5, kAlphaAlways = 8;
constexpr std::intptr_t kCullNone = 1;
constexpr std::int32_t kPrimTriStrip = 4;
// SetCameraFrame uses the same two factors as literals for its view window, so a change here has
// to be made there too.
constexpr float kPalWidth = 0.9302325f, kPalHeight = 1.075f;

// Depth given to the 2-D vertices. Quads at the near depth also serve as the blocker that the map
// pass is tested against.
float NearScreenZ() { return ZwEngineInstance != nullptr ? ZwEngineInstance->device.depthNear : 0.0f; }

// The vertices must come in strip order: with four of them, the second and third form the edge
// shared by both triangles.
void DrawStrip(ZwIm2DVertex* v, std::int32_t n) {
  if (ZwEngineInstance != nullptr && ZwEngineInstance->device.drawPrimitive2D != nullptr)
    ZwEngineInstance->device.drawPrimitive2D(kPrimTriStrip, v, n);
}

// A quad from (x0, y0) to (x1, y1) in pixels in one colour, textured with
// the rectangle when a texture is given.
void DrawPixelQuad(float x0, float y0, float x1, float y1, const std::uint8_t* rgba, ZwTexture* tex, float u,
                   float v, float w, float h) {
  // Set on each call, null included, so an untextured quad does not pick up the raster of the quad
  // drawn before it.
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, reinterpret_cast<std::intptr_t>(tex != nullptr ? tex->raster : nullptr));
  const float z = NearScreenZ();
  // Left pair first, then right pair, as the strip needs. w and h are extents added to u and v,
  // not the far texture coordinates.
  ZwIm2DVertex q[4] = {{x0, y0, z, rgba[0], rgba[1], rgba[2], rgba[3], u, v},
                       {x0, y1, z, rgba[0], rgba[1], rgba[2], rgba[3], u, v + h},
                       {x1, y0, z, rgba[0], rgba[1], rgba[2], rgba[3], u + w, v},
                       {x1, y1, z, rgba[0], rgba[1], rgba[2], rgba[3], u + w, v + h}};
  DrawStrip(q, 4);
}

// Returns false so that a caller can log, mark the reader as failed and leave in one statement.
bool Fail(HudReader& reader, const char* what) {
  PXD::CResourceHandler::ReportChannel().Print("HUD: map element refused: %s\n", what);
  reader.Fail();
  return false;
}

}  // namespace

// The clumps and entities the element points to are not released here; it deletes just its camera
// and its marker type array.
HUDMapElement::~HUDMapElement() {
  DestroyCamera(m_minimapCam);
  m_minimapCam = nullptr;
  delete[] m_markerTypes;
}

// Null means a second call, a count of zero or less, or no memory. After a failed allocation the
// count is 0, so loops over the types do nothing.
MarkerInfo* HUDMapElement::AllocateMarkerTypes(std::int32_t count) {
  // Markers and up/down links point into the array: it is made once.
  if (m_markerTypes != nullptr || count <= 0) return nullptr;
  m_markerTypes = new (std::nothrow) MarkerInfo[count];
  m_numMarkerTypes = m_markerTypes != nullptr ? count : 0;
  return m_markerTypes;
}

// The caller's pointer stays null until the camera is complete. Read ignores the result, so a
// failure here costs the map but not the element: DoRender returns early without a camera.
bool HUDMapElement::CreateCamera(ZwCamera*& camera) {
  camera = nullptr;
  if (m_rasterInfo.w <= 0 || m_rasterInfo.h <= 0) return false;
  // Engine raster types.
  constexpr std::int32_t kRasterTypeZBuffer = 1, kRasterTypeCamera = 2;
  ZwCamera* cam = ZwCameraCreate();
  if (cam == nullptr) return false;
  // The rasters own no pixels: each frame they become the map's rectangle of
  // the screen camera's rasters (AttachToScreen), so the map draws in place.
  ZwCameraSetRaster(cam, ZwRasterCreate(m_rasterInfo.w, m_rasterInfo.h, 0, kRasterTypeCamera | zwRASTERDONTALLOCATE));
  ZwCameraSetZRaster(cam, ZwRasterCreate(m_rasterInfo.w, m_rasterInfo.h, m_rasterInfo.d,
                                         kRasterTypeZBuffer | zwRASTERDONTALLOCATE));
  ZwFrame* frame = ZwFrameCreate();
  if (frame != nullptr) {
    ZwFrameSetIdentity(frame);
    ZwCameraSetFrame(cam, frame);
  }
  // One check covers the frame and both rasters, so a half-built camera has a single way out and
  // is never handed to the caller.
  if (frame == nullptr || ZwCameraGetRaster(cam) == nullptr || ZwCameraGetZRaster(cam) == nullptr) {
    DestroyCamera(cam);
    return false;
  }
  ZwCameraSetProjection(cam, zwPERSPECTIVE);
  ZwCameraSetNearClipPlane(cam, 1.0f);
  ZwCameraSetFarClipPlane(cam, 5000.0f);
  // The window holds half extents, so tan 30 degrees gives a 60 degree view across. Height follows
  // the aspect: a 128 by 64 raster gives about 0.577 by 0.289. SetCameraFrame replaces this window
  // in each rendered frame.
  const float tan30 = std::tan(std::numbers::pi_v<float> / 6.0f);
  const ZwV2d window{tan30, tan30 * static_cast<float>(m_rasterInfo.h) / static_cast<float>(m_rasterInfo.w)};
  ZwCameraSetViewWindow(cam, &window);
  camera = cam;
  return true;
}

// Needs m_rasterX and m_rasterY of the current frame, which DoRender sets beforehand. Returning
// false makes DoRender skip the clumps, while border and markers are still drawn.
bool HUDMapElement::AttachToScreen(ZwCamera* screen) {
  ZwRaster* colour = ZwCameraGetRaster(m_minimapCam);
  ZwRaster* z = ZwCameraGetZRaster(m_minimapCam);
  ZwRaster* screenColour = ZwCameraGetRaster(screen);
  ZwRaster* screenZ = ZwCameraGetZRaster(screen);
  if (colour == nullptr || z == nullptr || screenColour == nullptr || screenZ == nullptr) return false;
  // One rectangle serves colour and depth, so the depth written through the screen camera lines up
  // with the map's pixels. For example, a 128 wide map at x 520 would end at 648 and is refused on
  // a 640 wide raster.
  const ZwRect rect{static_cast<std::int32_t>(m_rasterX), static_cast<std::int32_t>(m_rasterY), m_rasterInfo.w,
                    m_rasterInfo.h};
  // A map reaching past the screen would draw outside its pixels.
  if (rect.x < 0 || rect.y < 0 || rect.x + rect.w > screenColour->width || rect.y + rect.h > screenColour->height ||
      rect.x + rect.w > screenZ->width || rect.y + rect.h > screenZ->height)
    return false;
  return ZwRasterSubRaster(colour, screenColour, &rect) != nullptr && ZwRasterSubRaster(z, screenZ, &rect) != nullptr;
}

void HUDMapElement::DestroyCamera(ZwCamera* camera) {
  if (camera != nullptr) PXD::CameraHelper::Destroy(camera);
}

// Angles and fov are in radians; the angles become degrees for the rotate calls. The camera's
// frame is replaced, not added to, so calling this each frame accumulates nothing.
void SetCameraFrame(ZwCamera* camera, const ZwV3d& pos, const ZwV3d& angles, float fov) {
  if (camera == nullptr) return;
  constexpr float kDegrees = 57.2957763f;
  static const ZwV3d kX{1.0f, 0.0f, 0.0f}, kY{0.0f, 1.0f, 0.0f}, kZ{0.0f, 0.0f, 1.0f};
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  ZwMatrixTranslate(&m, &pos, zwCOMBINEREPLACE);
  // Pre-concatenated rotations act in the reverse of the written order: a point is turned about X,
  // then Y, then Z, and moved to the position last. Reordering these lines would change where the
  // camera looks.
  ZwMatrixRotate(&m, &kZ, angles.z * kDegrees, zwCOMBINEPRECONCAT);
  ZwMatrixRotate(&m, &kY, angles.y * kDegrees, zwCOMBINEPRECONCAT);
  ZwMatrixRotate(&m, &kX, angles.x * kDegrees, zwCOMBINEPRECONCAT);
  if (ZwFrame* frame = ZwCameraGetFrame(camera)) {
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    // Three rotations in floats leave small errors; this makes the axes unit length and
    // perpendicular again.
    ZwFrameOrthoNormalize(frame);
  }
  // Zero or a negative fov selects 60 degrees, which gives a half width of tan 30 degrees, about
  // 0.577.
  if (fov <= 0.0f) fov = static_cast<float>(std::numbers::pi / 3.0);
  ZwV2d window{std::tan(0.5f * fov), 0.0f};
  const ZwRaster* raster = ZwCameraGetRaster(camera);
  // The height follows the raster's aspect. Without a raster, or with a width of 0, the window is
  // square, which also avoids a division by zero.
  window.y = (raster != nullptr && raster->width != 0)
                 ? window.x * static_cast<float>(raster->height) / static_cast<float>(raster->width)
                 : window.x;
  // A wider window makes its content narrower, so on PAL things shrink to 0.93 in width and grow
  // to 1.075 in height, the same factors DoRender applies to the map's quad.
  if (VIGetTvFormat() == VI_PAL) {
    window.x *= 1.075f;
    window.y *= 0.9302325f;
  }
  ZwCameraSetViewWindow(camera, &window);
}

// Fixed fields come from the image, the rest from the reader as a sequence: type count, types,
// border, mask, raster size. Each read moves the position, so the order is part of the format.
// Failure part way leaves earlier fields filled, and the destructor frees the array.
bool HUDMapElement::Read(HudReader& reader, const std::uint8_t* image) {
  if (!HUDElement::Read(reader, image)) return false;
  m_w = HudImageF32(image, kMapW);
  m_h = HudImageF32(image, kMapH);
  HudImageRGBA(image, kMapColor, m_color);
  HudImageRGBA(image, kMapBgColor, m_bgColor);
  m_hideSet0 = image[kHideSet0];
  m_hideSet1 = image[kHideSet1];
  const std::uint32_t count = reader.GetUInt16FromMemory();
  // The second 16-bit value is dropped, but it must be read to reach the first marker block.
  reader.GetUInt16FromMemory();
  if (!reader.Ok()) return false;
  // A count of zero is valid and leaves the array null. Since the array is made once, a second
  // Read with a nonzero count ends here as well.
  if (count != 0 && AllocateMarkerTypes(static_cast<std::int32_t>(count)) == nullptr)
    return Fail(reader, "no memory for its marker types");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* b = reader.GetBlockFromMemory(kMarkerInfoSize);
    if (b == nullptr) return false;
    MarkerInfo& t = m_markerTypes[i];
    t.u = HudImageF32(b, 12);
    t.v = HudImageF32(b, 16);
    t.w = HudImageF32(b, 20);
    t.h = HudImageF32(b, 24);
    t.clampradius = HudImageF32(b, 28);
    t.size = HudImageF32(b, 32);
    t.visibleDistance = HudImageF32(b, 36);
    t.m_flags = HudImageU32(b, 40);
    HudImageRGBA(b, 44, t.color);
    // The array already has its full size, so a type may link to one that is read later, such as
    // type 0 to type 5. An index whose flag is clear is ignored, even when out of range.
    const std::uint32_t upIndex = HudImageU32(b, 48), downIndex = HudImageU32(b, 52);
    // The indices are checked against the type count before they become links.
    if ((t.m_flags & MARKER_HAS_UP) != 0) {
      if (upIndex >= count) return Fail(reader, "up-marker index outside the marker types");
      t.upmarker = &m_markerTypes[upIndex];
    }
    if ((t.m_flags & MARKER_HAS_DOWN) != 0) {
      if (downIndex >= count) return Fail(reader, "down-marker index outside the marker types");
      t.downmarker = &m_markerTypes[downIndex];
    }
    // Both strings directly follow their own type's block, so they have to be taken before the
    // next block is fetched.
    t.name = reader.GetStringFromMemory();
    t.texName = reader.GetStringFromMemory();
    if (!reader.Ok()) return false;
  }
  const std::uint8_t* border = reader.GetBlockFromMemory(kBorderSize);
  if (border == nullptr) return false;
  m_borderTexture.u = HudImageF32(border, 8);
  m_borderTexture.v = HudImageF32(border, 12);
  m_borderTexture.w = HudImageF32(border, 16);
  m_borderTexture.h = HudImageF32(border, 20);
  m_borderTexture.radius = HudImageF32(border, 24);
  m_borderTexture.clampradius = HudImageF32(border, 28);
  HudImageRGBA(border, 32, m_borderTexture.color);
  m_borderTexture.texName = reader.GetStringFromMemory();
  const std::uint8_t* mask = reader.GetBlockFromMemory(kMaskSize);
  if (mask == nullptr) return false;
  m_maskTexture.u = HudImageF32(mask, 8);
  m_maskTexture.v = HudImageF32(mask, 12);
  m_maskTexture.w = HudImageF32(mask, 16);
  m_maskTexture.h = HudImageF32(mask, 20);
  m_maskTexture.texName = reader.GetStringFromMemory();
  const std::uint8_t* raster = reader.GetBlockFromMemory(kRasterInfoSize);
  if (raster == nullptr) return false;
  // Sizes of 0x80000000 and above turn negative in the cast, and CreateCamera refuses them along
  // with zero.
  m_rasterInfo.w = static_cast<std::int32_t>(HudImageU32(raster, 0));
  m_rasterInfo.h = static_cast<std::int32_t>(HudImageU32(raster, 4));
  m_rasterInfo.d = static_cast<std::int32_t>(HudImageU32(raster, 8));
  if (!reader.Ok()) return false;
  // Border and mask are looked up once here; marker textures are looked up when a marker is drawn.
  HUDManager::ResolveTexture(m_dispatchStreamGUID, m_borderTexture.texName, &m_borderTexture.tex);
  HUDManager::ResolveTexture(m_dispatchStreamGUID, m_maskTexture.texName, &m_maskTexture.tex);
  // The camera needs a running engine; a HUD read without one has none.
  if (ZwEngineInstance != nullptr && ZwEngineInstance->status == zwENGINESTATUSSTARTED) CreateCamera(m_minimapCam);
  return true;
}

HUDMapElement* HUDMapElement::FindElement(const char* name) { return FindTypedElement<HUDMapElement>(name); }

// Picks the type that supplies the look of a marker: with the camera position at height 10, a
// marker at 14 is 4 above and uses its up type, while one at 13 keeps its own. Visibility is still
// decided by the marker's own type. A missing link falls back to that type.
MarkerInfo* HUDMapElement::GetDisplayedMarkerType(std::uint32_t i) const {
  if (i >= kNumMarkers) return nullptr;
  const MarkerElement& m = m_marker[i];
  MarkerInfo* t = m.type;
  if (t == nullptr || m_currentFloor == MINIMAPFLOOR_UNSPECIFIED || m_currentFloor == MINIMAPFLOOR_EXTERIOR) return t;
  // Inside a building: markers well above or below the camera show arrows.
  const float dy = m.world_coords.y - m_minimapCamPos.y;
  if ((t->m_flags & MARKER_HAS_UP) != 0 && dy > 3.5f) return t->upmarker != nullptr ? t->upmarker : t;
  if ((t->m_flags & MARKER_HAS_DOWN) != 0 && dy < -3.5f) return t->downmarker != nullptr ? t->downmarker : t;
  return t;
}

// d is the marker's offset from the map centre in pixels, with y growing downwards. False means
// the marker is not drawn, and out is then left untouched.
bool HUDMapElement::PlaceMarker(std::uint32_t i, MarkerInfo* t, ZwV2d d, MarkerPlacement& out) const {
  if (t == nullptr || i >= kNumMarkers) return false;
  const float W = static_cast<float>(m_rasterInfo.w), H = static_cast<float>(m_rasterInfo.h);
  // The quad's side is half of size: a size of 32 gives a half side of 8 and a quad of 16 pixels.
  const float half = t->size * 0.25f;
  const std::uint32_t f = t->m_flags;
  float r = std::sqrt(d.x * d.x + d.y * d.y);
  if ((f & MARKER_HIDE_BEYOND_DISTANCE) != 0 && r > t->visibleDistance) return false;
  // The centre's distance is used for the hide test above. Adding the half side afterwards makes a
  // clamped marker stop when its edge reaches the ring, not its centre.
  if ((f & MARKER_CLAMP) != 0) r += half;
  const float R = m_borderTexture.radius;
  if (R != 0.0f) {
    // The radius is a fraction of the raster size, so on a map that is not square the shorter side
    // sets the limit.
    if (r > R * W || r > R * H) {
      if ((f & MARKER_CLAMP) == 0) return false;
      // The type's own clamp radius wins; zero means the border's is used.
      const float K = t->clampradius != 0.0f ? t->clampradius : m_borderTexture.clampradius;
      const float len = std::sqrt(d.x * d.x + d.y * d.y);
      // Keeps the direction and sets the distance. With W and H 128, K 0.5 and half 8, an offset
      // of (100, 0) becomes (56, 0), leaving the quad's edge at 64. A zero length has no direction
      // and is left alone.
      if (len > 0.0f) d = ZwV2d{d.x / len * (K * W - half), d.y / len * (K * H - half)};
    }
  } else {
    // Square map: everything outside is pulled to the edge.
    const float bx = W * 0.5f - half, by = H * 0.5f - half;
    if (std::fabs(d.x) > bx || std::fabs(d.y) > by) {
      // Both axes are scaled by the smaller factor, which keeps the direction. With limits of 56,
      // (100, 50) gives 0.56 and 1.12, so it becomes (56, 28). Infinity for a zero component
      // leaves the choice to the other axis.
      const float sy = d.y != 0.0f ? std::fabs(by / d.y) : INFINITY;
      const float sx = d.x != 0.0f ? std::fabs(bx / d.x) : INFINITY;
      const float k = sy < sx ? sy : sx;
      d = ZwV2d{d.x * k, d.y * k};
    }
  }
  float angle = 0.0f;
  const TULM::Framework::Entity* entity = m_marker[i].pEntity.Get();
  const ZwMatrix* em = entity != nullptr ? entity->GetMatrix() : nullptr;
  // Rounding can push a cosine slightly past 1 or -1, where acos would return NaN and spoil all
  // four corners.
  auto clamp1 = [](float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); };
  if ((f & MARKER_ROTATE_WITH_ENTITY) != 0 && em != nullptr) {
    const ZwV3d& at = em->at;
    const float len = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    // acos gives the angle from +Z without a side, so the sign comes from x. An entity facing +X
    // gets -pi/2; with the viewer facing +X the map rotation is pi/2, the sum is 0 and the marker
    // stands upright.
    angle = len > 0.0f ? std::acos(clamp1(at.z / len)) : 0.0f;
    if (at.x > 0.0f) angle = -angle;
    angle += m_mapRotation;
  } else if ((f & MARKER_ROTATE_TO_MARKER) != 0 && (d.x != 0.0f || d.y != 0.0f)) {
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // Measured from straight up, hence the minus on y. An offset of (0, -10) gives 0, (10, 0)
    // gives pi/2 and (-10, 0) gives -pi/2.
    angle = std::acos(clamp1(-d.y / len));
    if (d.x < 0.0f) angle = -angle;
  }
  out.type = t;
  out.offset = d;
  out.half = half;
  out.angle = angle;
  return true;
}

// Relies on DoRender having synced the map camera, set the raster origin and chosen the blend
// states in this frame.
void HUDMapElement::DrawMarkers() {
  const float W = static_cast<float>(m_rasterInfo.w), H = static_cast<float>(m_rasterInfo.h);
  const ZwMatrix* view = m_minimapCam != nullptr ? ZwCameraGetViewMatrix(m_minimapCam) : nullptr;
  if (view == nullptr) return;
  const float z = NearScreenZ();
  ForEachSlot(m_usedSlots, [&](std::int32_t slot) {
    const auto i = static_cast<std::uint32_t>(slot);
    if (!GetInternalMarkerVisibility(i)) return;
    MarkerInfo* t = GetDisplayedMarkerType(i);
    if (t == nullptr) return;
    // Resolved for the type on display, which may be an up or down type instead of the marker's
    // own.
    HUDManager::ResolveTexture(m_dispatchStreamGUID, t->texName, &t->tex);
    const ZwV3d& p = m_marker[i].world_coords;
    // World position times the view matrix, with the axes as rows and pos as the translation.
    const ZwV3d q{p.x * view->right.x + p.y * view->up.x + p.z * view->at.x + view->pos.x,
                  p.x * view->right.y + p.y * view->up.y + p.z * view->at.y + view->pos.y,
                  p.x * view->right.z + p.y * view->up.z + p.z * view->at.z + view->pos.z};
    // Guards the perspective division below when the marker lies in the camera's plane.
    const float depth = std::fabs(q.z) < 1e-6f ? 1.0f : std::fabs(q.z);
    MarkerPlacement place;
    // After the division 0.5 is the middle of the view, so half the size is subtracted to get an
    // offset from the centre: 0.75 on a 128 wide map gives 32.
    if (!PlaceMarker(i, t, ZwV2d{q.x * W / depth - W * 0.5f, q.y * H / depth - H * 0.5f}, place)) return;
    const float cx = place.offset.x + W * 0.5f + m_rasterX, cy = place.offset.y + H * 0.5f + m_rasterY;
    const float c = std::cos(place.angle), s = std::sin(place.angle), h = place.half;
    // Same strip order as in DrawPixelQuad. The texture coordinates stay with their corners, so
    // the image turns with the quad.
    const float corners[4][2] = {{-h, -h}, {-h, h}, {h, -h}, {h, h}};
    const float uv[4][2] = {{t->u, t->v}, {t->u, t->v + t->h}, {t->u + t->w, t->v}, {t->u + t->w, t->v + t->h}};
    ZwIm2DVertex v[4];
    for (int k = 0; k < 4; ++k) {
      const float x = corners[k][0], y = corners[k][1];
      v[k] = ZwIm2DVertex{cx + x * c - y * s, cy + x * s + y * c, z, t->color[0], t->color[1], t->color[2],
                          t->color[3], uv[k][0], uv[k][1]};
    }
    ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, reinterpret_cast<std::intptr_t>(t->tex != nullptr ? t->tex->raster : nullptr));
    DrawStrip(v, 4);
    ++m_markersDrawn;
  });
}

// pos is a fraction of the screen raster's size. The steps depend on their order: the mask quads
// must write depth before the clumps are tested against it, and the overlays come after the
// clumps.
void HUDMapElement::DoRender(const ZwV2d& pos) {
  HUDManager* manager = HUDManager::GetSingletonPtr();
  ZwCamera* screen = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  if (screen == nullptr || m_minimapCam == nullptr || ZwCameraGetFrame(screen) == nullptr) return;
  const ZwRaster* screenRaster = ZwCameraGetRaster(screen);
  if (screenRaster == nullptr) return;
  // 1. The map turns with the viewer's heading.
  const ZwMatrix* c = ZwFrameGetLTM(ZwCameraGetFrame(screen));
  // Facing +Z gives 0 and facing +X gives pi/2. PlaceMarker adds this angle to entity headings, so
  // it must be set before the markers are drawn.
  m_mapRotation = std::atan2(c->at.x, c->at.z);
  ZwCameraSetFarClipPlane(m_minimapCam, 5000.0f);
  // The offset raises just the camera; m_minimapCamPos stays as it is, and the up and down marker
  // test compares against that unraised height.
  const ZwV3d camPos{m_minimapCamPos.x, m_minimapCamPos.y + m_cameraOffsetY, m_minimapCamPos.z};
  // A pitch of pi/2 turns the view from +Z to straight down, and the heading then turns the map
  // beneath it.
  SetCameraFrame(m_minimapCam, camPos, ZwV3d{std::numbers::pi_v<float> / 2.0f, m_mapRotation, 0.0f},
                 std::numbers::pi_v<float> / 3.0f);
  // The markers are projected with the view matrix of this frame.
  ZwCameraSync(m_minimapCam);
  // 2. Save what is changed.
  float mx = 0, my = 0, mw = 0, mh = 0;
  Zt2dDeviceGetMetric(&mx, &my, &mw, &mh);
  const std::intptr_t savedTex = ZwDeviceGetRenderState(zwDlRSTEXTURERASTER), savedSrc = ZwDeviceGetRenderState(zwDlRSSRCBLEND),
                      savedDst = ZwDeviceGetRenderState(zwDlRSDESTBLEND), savedAlpha = ZwDeviceGetRenderState(zwDlRSALPHATESTFUNCTION),
                      savedZ = ZwDeviceGetRenderState(zwDlRSZTESTENABLE), savedZWrite = ZwDeviceGetRenderState(zwDlRSZWRITEENABLE);
  // Cut to whole pixels because the sub-raster rectangle is made of integers; quads, clumps and
  // markers then share one origin. For example, 0.33 of 640 is 211.2 and becomes 211.
  m_rasterX = static_cast<float>(static_cast<std::int32_t>(pos.x * static_cast<float>(screenRaster->width)));
  m_rasterY = static_cast<float>(static_cast<std::int32_t>(pos.y * static_cast<float>(screenRaster->height)));
  // 3. The screen quad of the map, and on PAL the strip beside it.
  const bool pal = VIGetTvFormat() == VI_PAL;
  // On PAL a 128 by 128 map gets a quad of 119 by 137, from 119.07 and 137.6 cut down.
  const float cw = pal ? static_cast<float>(static_cast<std::int32_t>(static_cast<float>(m_rasterInfo.w) * kPalWidth))
                       : static_cast<float>(m_rasterInfo.w);
  const float ch = pal ? static_cast<float>(static_cast<std::int32_t>(static_cast<float>(m_rasterInfo.h) * kPalHeight))
                       : static_cast<float>(m_rasterInfo.h);
  const float x0 = m_rasterX, y0 = m_rasterY, x1 = x0 + cw + 1.0f, y1 = y0 + ch + 1.0f;
  static const std::uint8_t kWhite[4] = {255, 255, 255, 255};
  const MaskTexture& mk = m_maskTexture;
  // 4. Mask, then the background where it passes.
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaAlways);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvSrcAlpha);
  // With depth test and writes off, the scene cannot hide these quads, and they leave no depth
  // before step 5.
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSCULLMODE, kCullNone);
  DrawPixelQuad(x0, y0, x1, y1, kWhite, mk.tex, mk.u, mk.v, mk.w, mk.h);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaGreater);
  DrawPixelQuad(x0, y0, x1, y1, m_bgColor, mk.tex, mk.u, mk.v, mk.w, mk.h);
  // 5. Depth only where the mask passes.
  ZwRGBA black{0, 0, 0, 0};
  // Clears depth alone, so the colour passed is not used. Depth left by the scene would otherwise
  // hide parts of the map.
  ZwCameraClear(screen, &black, zwCAMERACLEARZ);
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 1);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaEqual);
  // The "equal" test against the reference in force (0) keeps the pixels
  // the mask leaves out, so depth lands outside the mask and the map pass
  // fails there. The chip tests alpha before depth only for a texture with
  // alpha; an untextured quad has depth written first, before any alpha
  // test. Without a mask the quad's alpha is the background's alone, one
  // value over the whole square: it is tested here, so a visible background
  // writes no depth and the map shows in the whole square.
  if (mk.tex != nullptr || static_cast<std::intptr_t>(m_bgColor[3]) ==
                               ZwDeviceGetRenderState(zwDlRSALPHATESTFUNCTIONREF))
    DrawPixelQuad(x0, y0, x1, y1, m_bgColor, mk.tex, mk.u, mk.v, mk.w, mk.h);
  // The map's sub-raster keeps its full width while the PAL quad is narrower. For a width of 128
  // the quad ends 120 pixels in and this strip reaches to about 138, past the map's edge. Its zero
  // alpha leaves the colours as they are, but its depth keeps the clumps out.
  if (pal) {
    static const std::uint8_t kClear[4] = {0, 0, 0, 0};
    ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaAlways);
    DrawPixelQuad(x1, y0, x0 + 1.15f * cw + 1.0f, y1, kClear, nullptr, 0, 0, 0, 0);
  }
  // This test stays in force through the clumps, the border and the markers, until the saved one
  // is put back.
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaGreater);
  // 6. The map camera's pass over the clumps of the current floor.
  // The clumps are drawn through the map camera into its sub-raster of the
  // screen (sharing the depth just written), not into the screen camera's
  // update; the screen camera's update resumes afterwards.
  if ((m_flags & kFlagNoMapPass) == 0 && AttachToScreen(screen)) {
    // The engine tracks one current camera, so the screen's update is closed around the map pass.
    // It is reopened only if it was running, even when the map camera fails to begin.
    const bool screenUpdating = ZwEngineInstance != nullptr && ZwEngineInstance->currentCamera == screen;
    if (screenUpdating) ZwCameraEndUpdate(screen);
    if (ZwCameraBeginUpdate(m_minimapCam) != nullptr) {
      ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 1);
      ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 1);
      ZwDeviceSetRenderState(zwDlRSCULLMODE, kCullNone);
      // The clumps are weighted by the alpha already in the frame buffer, which the mask and
      // background quads have just drawn into, and not by their own.
      ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendDestAlpha);
      ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvDestAlpha);
      m_mapPassCamera = ZwEngineInstance != nullptr ? static_cast<ZwCamera*>(ZwEngineInstance->currentCamera) : nullptr;
      for (std::uint8_t k = 0; k < m_numClumps; ++k) {
        // A clump can be listed for several floors; its entries are tested one by one.
        if (m_clumpList[k].clump == nullptr || !IsClumpFloorShown(m_clumpList[k].floor)) continue;
        PXD::ClumpHelper::RenderAllAtomics(m_clumpList[k].clump);
        ++m_clumpsDrawn;
      }
      ZwCameraEndUpdate(m_minimapCam);
    }
    if (screenUpdating) ZwCameraBeginUpdate(screen);
  }
  // 7. Border and markers over it, then everything back.
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, savedZ);
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, savedZWrite);
  ZwDeviceSetRenderState(zwDlRSCULLMODE, kCullNone);
  // The map pass left blending on destination alpha; border and markers blend by their own alpha.
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 0);
  const BorderTexture& b = m_borderTexture;
  // Covers the same rectangle as the mask. The markers follow, so one clamped to the edge lies
  // over the border.
  DrawPixelQuad(x0, y0, x1, y1, b.color, b.tex, b.u, b.v, b.w, b.h);
  DrawMarkers();
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, savedSrc);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, savedDst);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, savedAlpha);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, savedZ);
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, savedZWrite);
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, savedTex);
  // A metric never set (the 2-D toolkit not open) is not put back.
  if (mw > 0.0f && mh > 0.0f) Zt2dDeviceSetMetric(mx, my, mw, mh);
}

// Isolates the lowest set tier bit: tier bits 0110 give 0010. A null type or one without tier bits
// gives 0, which is below any tier.
std::uint32_t HUDMapElement::GetLowestTier(const MarkerInfo* type) {
  if (type == nullptr) return 0;
  const std::uint32_t tiers = type->m_flags & MARKER_TIERS;
  return tiers & (~tiers + 1);
}

// Returns the slot index, or -1 when the search finds no free slot. Indices are reused after
// RemoveMarker, so a caller must not keep one for a removed marker.
std::int32_t HUDMapElement::AddMarker(MarkerInfo* type, const ZwV3d* pos, unsigned char floor,
                                      const TULM::Common::guid128_t* guid, TULM::Framework::Entity* entity) {
  const std::uint32_t f = type != nullptr ? type->m_flags : 0;
  const bool down = (f & (MARKER_FROM_199 | MARKER_FROM_150)) != 0;
  // Types flagged for 199 or 150 search downwards from there, the others upwards from 0. A type
  // with just the 150 flag thus never gets a slot above 150.
  std::int32_t i = (f & MARKER_FROM_199) != 0 ? 199 : (f & MARKER_FROM_150) != 0 ? 150 : 0;
  for (; i >= 0 && i < kNumMarkers; i += down ? -1 : 1) {
    if ((m_marker[i].marker_flags & kInUse) == 0) break;
  }
  if (i < 0 || i >= kNumMarkers) return -1;
  MarkerElement& m = m_marker[i];
  // Assigned rather than or-ed, so no bits of the slot's former marker remain. New markers start
  // shown.
  m.marker_flags = kInUse | kShown;
  m.type = type;
  m.floor = floor;
  const std::uint32_t tier = GetLowestTier(type);
  // The current tier is the highest among the markers' lowest tiers, so adding can only raise it.
  // With tiers 32 and 64 in use it is 64, and a type with just bit 32 is hidden.
  if (tier > m_currentTier) m_currentTier = tier;
  if ((f & MARKER_SETS_HIDE0) != 0) m_hideSet0 = 1;
  if ((f & MARKER_SETS_HIDE1) != 0) m_hideSet1 = 1;
  m.world_coords = pos != nullptr ? *pos : ZwV3d{0.0f, 0.0f, 0.0f};
  // The entity's position takes precedence over pos.
  if (entity != nullptr) m.world_coords = entity->GetPosition();
  if (guid != nullptr) m.m_GUID = *guid;
  else m.m_GUID.Invalidate();
  m.pEntity = entity;
  SetSlot(m_usedSlots, i);
  // A marker with an id but no entity is listed too, so that its entity can be looked up later. A
  // marker with neither stays where it was put and is not visited by the updates.
  if (entity != nullptr || m.m_GUID.IsValid()) SetSlot(m_followingSlots, i);
  else ClearSlot(m_followingSlots, i);
  return i;
}

// The hide flags are not counts, so all markers are scanned to learn whether another one still
// sets them. This also discards the values Read took from the image.
void HUDMapElement::RecomputeHideSets() {
  m_hideSet0 = m_hideSet1 = 0;
  for (const MarkerElement& m : m_marker) {
    if ((m.marker_flags & kInUse) == 0 || m.type == nullptr) continue;
    if ((m.type->m_flags & MARKER_SETS_HIDE0) != 0) m_hideSet0 = 1;
    if ((m.type->m_flags & MARKER_SETS_HIDE1) != 0) m_hideSet1 = 1;
  }
}

std::int32_t HUDMapElement::RemoveMarker(std::int32_t index) {
  if (index < 0 || index >= kNumMarkers || (m_marker[index].marker_flags & kInUse) == 0) return 0;
  MarkerElement& m = m_marker[index];
  // Cleared before the scans below, so the removed marker no longer counts. Its type pointer stays
  // in the slot and is still needed by them.
  m.marker_flags &= static_cast<std::uint8_t>(~kInUse);
  ClearSlot(m_usedSlots, index);
  ClearSlot(m_followingSlots, index);
  // A rescan is needed only when the removed marker's tier was the current one. 32 is the lowest
  // result, also when no marker is left.
  if (GetLowestTier(m.type) == m_currentTier) {
    m_currentTier = 32;
    for (const MarkerElement& o : m_marker) {
      const std::uint32_t t = (o.marker_flags & kInUse) != 0 ? GetLowestTier(o.type) : 0;
      if (t > m_currentTier) m_currentTier = t;
    }
  }
  if (m.type != nullptr && (m.type->m_flags & (MARKER_SETS_HIDE0 | MARKER_SETS_HIDE1)) != 0) RecomputeHideSets();
  return 1;
}

// Changes just the marker's own switch; tier, floor and hide sets still apply. For exclusive types
// UpdateExclusiveMarkers sets the switch again.
void HUDMapElement::SetMarkerVisibility(std::int32_t index, bool shown) {
  if (index < 0 || index >= kNumMarkers) return;
  if (shown) m_marker[index].marker_flags |= kShown;
  else m_marker[index].marker_flags &= static_cast<std::uint8_t>(~kShown);
}

// The position changes at the next UpdateMarkerPositions. Passing null leaves the slot listed as
// following, and that update either drops it or, given a valid id, flags it for lookup.
std::int32_t HUDMapElement::SetMiniMapMarkerEntity(std::int32_t index, TULM::Framework::Entity* entity) {
  if (index < 0 || index >= kNumMarkers || (m_marker[index].marker_flags & kInUse) == 0) return 0;
  m_marker[index].pEntity = entity;
  if (entity != nullptr) SetSlot(m_followingSlots, index);
  return 1;
}

// Points into the slot itself, so the value changes as the marker moves, and after reuse it
// belongs to another marker.
const ZwV3d* HUDMapElement::GetMarkerPosition(std::uint32_t i) const {
  return (i < kNumMarkers && (m_marker[i].marker_flags & kInUse) != 0) ? &m_marker[i].world_coords : nullptr;
}

bool HUDMapElement::GetMarkerVisibility(std::uint32_t i) const {
  if (i >= kNumMarkers) return false;
  const MarkerElement& m = m_marker[i];
  if ((m.marker_flags & kInUse) == 0 || m.type == nullptr) return false;
  const std::uint32_t f = m.type->m_flags;
  // The type needs the current tier's own bit; having a different tier bit is not enough.
  if ((f & m_currentTier) == 0) return false;
  if ((m_hideSet0 != 0 && (f & MARKER_HIDDEN_BY_SET0) != 0) || (m_hideSet1 != 0 && (f & MARKER_HIDDEN_BY_SET1) != 0))
    return false;
  // Floor 0 means the marker shows on whatever floor is current.
  return m.floor == 0 || m.floor == m_currentFloor;
}

// Adds the marker's own switch to the rules of GetMarkerVisibility; DrawMarkers goes by this one.
bool HUDMapElement::GetInternalMarkerVisibility(std::uint32_t i) const {
  return GetMarkerVisibility(i) && (m_marker[i].marker_flags & kShown) != 0;
}

// Exact match, first hit wins, unnamed types are skipped. The pointer stays good for the element's
// lifetime because the array is made once.
MarkerInfo* HUDMapElement::GetMarkerType(const char* name) const {
  if (name == nullptr) return nullptr;
  for (std::int32_t i = 0; i < m_numMarkerTypes; ++i) {
    if (m_markerTypes[i].name != nullptr && std::strcmp(m_markerTypes[i].name, name) == 0) return &m_markerTypes[i];
  }
  return nullptr;
}

void HUDMapElement::UpdateMarkerPositions() {
  // Reset first and raised again below, so the flag reflects this pass alone.
  m_flags &= ~kFlagLostMarkerEntities;
  // Only markers that follow an entity or wait for one can move; a marker
  // whose entity went away and which has no id to find another stops
  // being visited until it is given an entity again.
  ForEachSlot(m_followingSlots, [this](std::int32_t i) {
    MarkerElement& m = m_marker[i];
    if ((m.marker_flags & kInUse) == 0) {
      ClearSlot(m_followingSlots, i);
    } else if (m.pEntity != nullptr) {
      m.world_coords = m.pEntity->GetPosition();
    } else if (m.m_GUID.IsValid()) {
      m_flags |= kFlagLostMarkerEntities;
    } else {
      ClearSlot(m_followingSlots, i);
    }
  });
}

// The flag is not cleared here, so the search repeats on further calls until UpdateMarkerPositions
// finds no marker waiting. A marker found now takes its entity's position in that update as well.
void HUDMapElement::FindLostMarkerEntities() {
  if ((m_flags & kFlagLostMarkerEntities) == 0) return;
  auto* sim = TULM::Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return;
  static constexpr std::uint32_t kEntityInterface = TULM::Common::HashString_SDBM("Entity");
  ForEachSlot(m_followingSlots, [&](std::int32_t i) {
    MarkerElement& m = m_marker[i];
    if ((m.marker_flags & kInUse) == 0 || m.pEntity != nullptr || !m.m_GUID.IsValid()) return;
    TULM::Framework::Base* object = sim->FindBase(m.m_GUID);
    if (object == nullptr) return;
    // An object found under the id that does not offer the Entity interface is ignored, and the
    // marker goes on waiting.
    if (auto* entity = TULM::Framework::_QueryInterface<TULM::Framework::Entity>(object, kEntityInterface))
      m.pEntity = entity;
  });
}

// For each exclusive type, shows the marker nearest the map's camera position and hides the
// others. It needs current marker positions, so it belongs after UpdateMarkerPositions.
void HUDMapElement::UpdateExclusiveMarkers() {
  for (std::int32_t t = 0; t < m_numMarkerTypes; ++t) {
    MarkerInfo* type = &m_markerTypes[t];
    if ((type->m_flags & MARKER_EXCLUSIVE) == 0) continue;
    MarkerElement* best = nullptr;
    ForEachSlot(m_usedSlots, [&](std::int32_t i) {
      MarkerElement& m = m_marker[i];
      if ((m.marker_flags & kInUse) == 0 || m.type != type) return;
      if (best == nullptr) {
        m.marker_flags |= kShown;
        best = &m;
        return;
      }
      // Horizontal distance: the reference point takes the best marker's height.
      const ZwV3d ref{m_minimapCamPos.x, best->world_coords.y, m_minimapCamPos.z};
      auto dist2 = [&ref](const ZwV3d& p) {
        const float dx = p.x - ref.x, dy = p.y - ref.y, dz = p.z - ref.z;
        return dx * dx + dy * dy + dz * dz;
      };
      // The best marker's height term is zero, but a candidate's height difference from it still
      // counts. With the camera at x and z 0, a best at (3, 10, 4) scores 25 and a candidate at
      // (0, 14, 2) scores 20 and wins. On a tie the later visited marker wins.
      if (dist2(m.world_coords) <= dist2(best->world_coords)) {
        best->marker_flags &= static_cast<std::uint8_t>(~kShown);
        m.marker_flags |= kShown;
        best = &m;
      } else {
        m.marker_flags &= static_cast<std::uint8_t>(~kShown);
      }
    });
  }
}

// Scans the whole array, including entries past the count. Those hold null clumps, which are never
// reported as a match.
bool HUDMapElement::isClumpInList(ZpClump* clump, MinimapFloor floor) const {
  for (const ClumpEntry& e : m_clumpList) {
    if (e.clump == clump && e.clump != nullptr && e.floor == floor) return true;
  }
  return false;
}

// False covers a null clump, a pair already listed and a full list. The same clump may be added
// again for a different floor.
bool HUDMapElement::AddClump(ZpClump* clump, MinimapFloor floor) {
  if (clump == nullptr || isClumpInList(clump, floor)) return false;
  // The list has room for 32 pairs; a 33rd is refused.
  if (m_numClumps >= kMaxClumps) {
    PXD::CResourceHandler::ReportChannel().Print("HUD: minimap clump list full, clump refused\n");
    return false;
  }
  m_clumpList[m_numClumps++] = {clump, floor};
  return true;
}

bool HUDMapElement::RemoveClump(ZpClump* clump, MinimapFloor floor) {
  for (std::uint8_t i = 0; i < m_numClumps; ++i) {
    if (m_clumpList[i].clump != clump || m_clumpList[i].floor != floor) continue;
    // Moves the later entries down one, keeping draw order and leaving no gap: A, B, C without A
    // becomes B, C, C, and the last is then cleared. A leftover copy would make isClumpInList
    // report a removed pair.
    for (std::uint8_t j = i; j + 1 < m_numClumps; ++j) m_clumpList[j] = m_clumpList[j + 1];
    m_clumpList[--m_numClumps] = {};
    return true;
  }
  return false;
}

}  // namespace TULM::Modules::HUD
