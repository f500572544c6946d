#include "framework/modules/hud/hud_map_element.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "framework/core/camera_helper.h"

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

bool Fail(HudReader& reader, const char* what) {
  PXD::CResourceHandler::ReportChannel().Print("HUD: map element refused: %s\n", what);
  reader.Fail();
  return false;
}

}  // namespace

HUDMapElement::~HUDMapElement() {
  DestroyCamera(m_minimapCam);
  m_minimapCam = nullptr;
  delete[] m_markerTypes;
}

bool HUDMapElement::CreateCamera(ZwCamera*& camera) {
  camera = nullptr;
  if (m_rasterInfo.w <= 0 || m_rasterInfo.h <= 0) return false;
  camera = PXD::CameraHelper::CreateMainRasterCamera(m_rasterInfo.w, m_rasterInfo.h, m_rasterInfo.d);
  if (camera == nullptr) return false;
  ZwCameraSetFarClipPlane(camera, 5000.0f);
  return true;
}

void HUDMapElement::DestroyCamera(ZwCamera* camera) {
  if (camera != nullptr) PXD::CameraHelper::Destroy(camera);
}

void SetCameraFrame(ZwCamera* camera, const ZwV3d& pos, const ZwV3d& angles, float fov) {
  if (camera == nullptr) return;
  constexpr float kDegrees = 57.2957763f;
  static const ZwV3d kX{1.0f, 0.0f, 0.0f}, kY{0.0f, 1.0f, 0.0f}, kZ{0.0f, 0.0f, 1.0f};
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  ZwMatrixTranslate(&m, &pos, zwCOMBINEREPLACE);
  ZwMatrixRotate(&m, &kZ, angles.z * kDegrees, zwCOMBINEPRECONCAT);
  ZwMatrixRotate(&m, &kY, angles.y * kDegrees, zwCOMBINEPRECONCAT);
  ZwMatrixRotate(&m, &kX, angles.x * kDegrees, zwCOMBINEPRECONCAT);
  if (ZwFrame* frame = ZwCameraGetFrame(camera)) {
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZwFrameOrthoNormalize(frame);
  }
  if (fov <= 0.0f) fov = static_cast<float>(std::numbers::pi / 3.0);
  ZwV2d window{std::tan(0.5f * fov), 0.0f};
  const ZwRaster* raster = ZwCameraGetRaster(camera);
  window.y = (raster != nullptr && raster->width != 0)
                 ? window.x * static_cast<float>(raster->height) / static_cast<float>(raster->width)
                 : window.x;
  if (VIGetTvFormat() == VI_PAL) {
    window.x *= 1.075f;
    window.y *= 0.9302325f;
  }
  ZwCameraSetViewWindow(camera, &window);
}

bool HUDMapElement::Read(HudReader& reader, const std::uint8_t* image) {
  if (!HUDElement::Read(reader, image)) return false;
  m_w = HudImageF32(image, kMapW);
  m_h = HudImageF32(image, kMapH);
  HudImageRGBA(image, kMapColor, m_color);
  HudImageRGBA(image, kMapBgColor, m_bgColor);
  m_hideSet0 = image[kHideSet0];
  m_hideSet1 = image[kHideSet1];
  const std::uint32_t count = reader.GetUInt16FromMemory();
  reader.GetUInt16FromMemory();
  if (!reader.Ok()) return false;
  if (count != 0) {
    m_markerTypes = new (std::nothrow) MarkerInfo[count];
    if (m_markerTypes == nullptr) return Fail(reader, "no memory for its marker types");
  }
  m_numMarkerTypes = static_cast<std::int32_t>(count);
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
  m_rasterInfo.w = static_cast<std::int32_t>(HudImageU32(raster, 0));
  m_rasterInfo.h = static_cast<std::int32_t>(HudImageU32(raster, 4));
  m_rasterInfo.d = static_cast<std::int32_t>(HudImageU32(raster, 8));
  if (!reader.Ok()) return false;
  HUDManager::ResolveTexture(m_dispatchStreamGUID, m_borderTexture.texName, &m_borderTexture.tex);
  HUDManager::ResolveTexture(m_dispatchStreamGUID, m_maskTexture.texName, &m_maskTexture.tex);
  // The camera needs a running engine; a HUD read without one has none.
  if (ZwEngineInstance != nullptr && ZwEngineInstance->status == zwENGINESTATUSSTARTED) CreateCamera(m_minimapCam);
  return true;
}

HUDMapElement* HUDMapElement::FindElement(const char* name) { return FindTypedElement<HUDMapElement>(name); }

std::uint32_t HUDMapElement::GetLowestTier(const MarkerInfo* type) {
  if (type == nullptr) return 0;
  const std::uint32_t tiers = type->m_flags & MARKER_TIERS;
  return tiers & (~tiers + 1);
}

std::int32_t HUDMapElement::AddMarker(MarkerInfo* type, const ZwV3d* pos, unsigned char floor,
                                      const TULM::Common::guid128_t* guid, TULM::Framework::Entity* entity) {
  const std::uint32_t f = type != nullptr ? type->m_flags : 0;
  const bool down = (f & (MARKER_FROM_199 | MARKER_FROM_150)) != 0;
  std::int32_t i = (f & MARKER_FROM_199) != 0 ? 199 : (f & MARKER_FROM_150) != 0 ? 150 : 0;
  for (; i >= 0 && i < kNumMarkers; i += down ? -1 : 1) {
    if ((m_marker[i].marker_flags & kInUse) == 0) break;
  }
  if (i < 0 || i >= kNumMarkers) return -1;
  MarkerElement& m = m_marker[i];
  m.marker_flags = kInUse | kShown;
  m.type = type;
  m.floor = floor;
  const std::uint32_t tier = GetLowestTier(type);
  if (tier > m_currentTier) m_currentTier = tier;
  if ((f & MARKER_SETS_HIDE0) != 0) m_hideSet0 = 1;
  if ((f & MARKER_SETS_HIDE1) != 0) m_hideSet1 = 1;
  m.world_coords = pos != nullptr ? *pos : ZwV3d{0.0f, 0.0f, 0.0f};
  if (entity != nullptr) m.world_coords = entity->GetPosition();
  if (guid != nullptr) m.m_GUID = *guid;
  else m.m_GUID.Invalidate();
  m.pEntity = entity;
  return i;
}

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
  m.marker_flags &= static_cast<std::uint8_t>(~kInUse);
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

void HUDMapElement::SetMarkerVisibility(std::int32_t index, bool shown) {
  if (index < 0 || index >= kNumMarkers) return;
  if (shown) m_marker[index].marker_flags |= kShown;
  else m_marker[index].marker_flags &= static_cast<std::uint8_t>(~kShown);
}

std::int32_t HUDMapElement::SetMiniMapMarkerEntity(std::int32_t index, TULM::Framework::Entity* entity) {
  if (index < 0 || index >= kNumMarkers || (m_marker[index].marker_flags & kInUse) == 0) return 0;
  m_marker[index].pEntity = entity;
  return 1;
}

const ZwV3d* HUDMapElement::GetMarkerPosition(std::uint32_t i) const {
  return (i < kNumMarkers && (m_marker[i].marker_flags & kInUse) != 0) ? &m_marker[i].world_coords : nullptr;
}

bool HUDMapElement::GetMarkerVisibility(std::uint32_t i) const {
  if (i >= kNumMarkers) return false;
  const MarkerElement& m = m_marker[i];
  if ((m.marker_flags & kInUse) == 0 || m.type == nullptr) return false;
  const std::uint32_t f = m.type->m_flags;
  if ((f & m_currentTier) == 0) return false;
  if ((m_hideSet0 != 0 && (f & MARKER_HIDDEN_BY_SET0) != 0) || (m_hideSet1 != 0 && (f & MARKER_HIDDEN_BY_SET1) != 0))
    return false;
  return m.floor == 0 || m.floor == m_currentFloor;
}

bool HUDMapElement::GetInternalMarkerVisibility(std::uint32_t i) const {
  return GetMarkerVisibility(i) && (m_marker[i].marker_flags & kShown) != 0;
}

MarkerInfo* HUDMapElement::GetMarkerType(const char* name) const {
  if (name == nullptr) return nullptr;
  for (std::int32_t i = 0; i < m_numMarkerTypes; ++i) {
    if (m_markerTypes[i].name != nullptr && std::strcmp(m_markerTypes[i].name, name) == 0) return &m_markerTypes[i];
  }
  return nullptr;
}

void HUDMapElement::UpdateMarkerPositions() {
  m_flags &= ~kFlagLostMarkerEntities;
  for (MarkerElement& m : m_marker) {
    if ((m.marker_flags & kInUse) == 0) continue;
    if (m.pEntity != nullptr) {
      m.world_coords = m.pEntity->GetPosition();
    } else if (m.m_GUID.IsValid()) {
      m_flags |= kFlagLostMarkerEntities;
    }
  }
}

void HUDMapElement::FindLostMarkerEntities() {
  if ((m_flags & kFlagLostMarkerEntities) == 0) return;
  auto* sim = TULM::Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return;
  static constexpr std::uint32_t kEntityInterface = TULM::Common::HashString_SDBM("Entity");
  for (MarkerElement& m : m_marker) {
    if ((m.marker_flags & kInUse) == 0 || m.pEntity != nullptr || !m.m_GUID.IsValid()) continue;
    TULM::Framework::Base* object = sim->FindBase(m.m_GUID);
    if (object == nullptr) continue;
    if (auto* entity = TULM::Framework::_QueryInterface<TULM::Framework::Entity>(object, kEntityInterface))
      m.pEntity = entity;
  }
}

void HUDMapElement::UpdateExclusiveMarkers() {
  for (std::int32_t t = 0; t < m_numMarkerTypes; ++t) {
    MarkerInfo* type = &m_markerTypes[t];
    if ((type->m_flags & MARKER_EXCLUSIVE) == 0) continue;
    MarkerElement* best = nullptr;
    for (MarkerElement& m : m_marker) {
      if ((m.marker_flags & kInUse) == 0 || m.type != type) continue;
      if (best == nullptr) {
        m.marker_flags |= kShown;
        best = &m;
        continue;
      }
      // Horizontal distance: the reference point takes the best marker's height.
      const ZwV3d ref{m_minimapCamPos.x, best->world_coords.y, m_minimapCamPos.z};
      auto dist2 = [&ref](const ZwV3d& p) {
        const float dx = p.x - ref.x, dy = p.y - ref.y, dz = p.z - ref.z;
        return dx * dx + dy * dy + dz * dz;
      };
      if (dist2(m.world_coords) <= dist2(best->world_coords)) {
        best->marker_flags &= static_cast<std::uint8_t>(~kShown);
        m.marker_flags |= kShown;
        best = &m;
      } else {
        m.marker_flags &= static_cast<std::uint8_t>(~kShown);
      }
    }
  }
}

bool HUDMapElement::isClumpInList(ZpClump* clump, MinimapFloor floor) const {
  for (const ClumpEntry& e : m_clumpList) {
    if (e.clump == clump && e.clump != nullptr && e.floor == floor) return true;
  }
  return false;
}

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
    for (std::uint8_t j = i; j + 1 < m_numClumps; ++j) m_clumpList[j] = m_clumpList[j + 1];
    m_clumpList[--m_numClumps] = {};
    return true;
  }
  return false;
}

}  // namespace TULM::Modules::HUD
