#pragma once
// The HUD's radar: a window in which the city's minimap geometry is drawn
// around a point, with up to 200 markers of the marker types stored in the
// HUD resource (following entities, clamped to the rim, filtered by floor,
// priority tier, hide sets and exclusivity).
#include <bit>
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/modules/hud/hud_element.h"

struct ZpClump;
struct ZwCamera;
struct ZwTexture;

namespace TULM::Modules::HUD {

enum MinimapFloor : std::uint8_t {
  MINIMAPFLOOR_UNSPECIFIED = 0,
  MINIMAPFLOOR_EXTERIOR = 1,
  MINIMAPFLOOR_FIRST = 2,
  MINIMAPFLOOR_SECOND = 3,
  MINIMAPFLOOR_THIRD = 4,
  MINIMAPFLOOR_FOURTH = 5,
  MINIMAPFLOOR_FIFTH = 6,
  MINIMAPFLOOR_SIXTH = 7,
  MINIMAPFLOOR_BASEMENT_ONE = 8,
  MINIMAPFLOOR_BASEMENT_TWO = 9,
  MINIMAPFLOOR_BASEMENT_THREE = 10,
};

// Marker type flags.
enum MarkerFlag : std::uint32_t {
  MARKER_ROTATE_TO_MARKER = 0x1,
  MARKER_ROTATE_WITH_ENTITY = 0x2,
  MARKER_CLAMP = 0x4,
  MARKER_HIDE_BEYOND_DISTANCE = 0x8,
  MARKER_EXCLUSIVE = 0x10,
  MARKER_TIERS = 0x20 | 0x40 | 0x80 | 0x100 | 0x200,
  MARKER_FROM_199 = 0x400,
  MARKER_FROM_150 = 0x800,
  MARKER_HAS_UP = 0x1000,
  MARKER_HAS_DOWN = 0x2000,
  MARKER_HIDDEN_BY_SET0 = 0x4000,
  MARKER_SETS_HIDE0 = 0x8000,
  MARKER_HIDDEN_BY_SET1 = 0x10000,
  MARKER_SETS_HIDE1 = 0x20000,
};

// A marker type, read out of its 56-byte stored image.
struct MarkerInfo {
  const char* name = nullptr;
  const char* texName = nullptr;
  ZwTexture* tex = nullptr;
  float u = 0, v = 0, w = 0, h = 0;
  float clampradius = 0, size = 0, visibleDistance = 0;
  std::uint32_t m_flags = 0;
  std::uint8_t color[4] = {};
  MarkerInfo* upmarker = nullptr;
  MarkerInfo* downmarker = nullptr;
};

struct BorderTexture {
  const char* texName = nullptr;
  ZwTexture* tex = nullptr;
  float u = 0, v = 0, w = 0, h = 0;
  float radius = 0, clampradius = 0;
  std::uint8_t color[4] = {};
};

struct MaskTexture {
  const char* texName = nullptr;
  ZwTexture* tex = nullptr;
  float u = 0, v = 0, w = 0, h = 0;
};

struct RasterInfo {
  std::int32_t w = 0, h = 0, d = 0;
};

struct MarkerElement {
  // Cleared when the entity is deleted; a marker with an id then finds it again.
  SafePtr<TULM::Framework::Entity> pEntity;
  TULM::Common::guid128_t m_GUID{};
  ZwV3d world_coords{0.0f, 0.0f, 0.0f};
  MarkerInfo* type = nullptr;
  std::uint8_t marker_flags = 0x2;  // bit 0 in use, bit 1 shown
  std::uint8_t floor = 0;
};

class HUDMapElement : public HUDElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_MAP;
  static constexpr std::int32_t kNumMarkers = 200;
  static constexpr std::uint32_t kMaxClumps = 32;
  static constexpr std::uint8_t kInUse = 0x1, kShown = 0x2;

  explicit HUDMapElement(std::uint32_t streamGuid = 0) : m_dispatchStreamGUID(streamGuid) {}
  ~HUDMapElement() override;
  bool Read(HudReader& reader, const std::uint8_t* image) override;
  // The radar: mask, background, the map camera's pass over the clumps of
  // the current floor, border and markers, at the element's position.
  void DoRender(const ZwV2d& pos) override;

  // Where marker i is drawn: the type it shows (up or down markers inside
  // buildings), its centre's offset from the map centre in pixels and its
  // angle; false when it is not drawn.
  struct MarkerPlacement {
    MarkerInfo* type = nullptr;
    ZwV2d offset{0.0f, 0.0f};
    float half = 0.0f;
    float angle = 0.0f;
  };
  // The marker type shown for marker i (its own, or its up or down marker).
  MarkerInfo* GetDisplayedMarkerType(std::uint32_t i) const;
  // Steps after projection: `d` is the marker's offset from the map centre
  // in pixels on a W x H raster.
  bool PlaceMarker(std::uint32_t i, MarkerInfo* type, ZwV2d d, MarkerPlacement& out) const;
  // Whether a listed clump of this floor is drawn on the current floor.
  bool IsClumpFloorShown(std::uint8_t floor) const {
    return floor == m_currentFloor || (floor == MINIMAPFLOOR_UNSPECIFIED && m_currentFloor == MINIMAPFLOOR_EXTERIOR);
  }
  void DrawMarkers();
  // Map camera pass, skipped while this element flag is set.
  static constexpr std::uint32_t kFlagNoMapPass = 0x1000;
  // Draws (tests count them).
  std::uint32_t m_markersDrawn = 0, m_clumpsDrawn = 0;

  std::int32_t AddMarker(MarkerInfo* type, const ZwV3d* pos, unsigned char floor,
                         const TULM::Common::guid128_t* guid, TULM::Framework::Entity* entity);
  std::int32_t RemoveMarker(std::int32_t index);
  void SetMarkerVisibility(std::int32_t index, bool shown);
  std::int32_t SetMiniMapMarkerEntity(std::int32_t index, TULM::Framework::Entity* entity);
  const ZwV3d* GetMarkerPosition(std::uint32_t i) const;
  MarkerInfo* GetMarkersType(std::uint32_t i) const { return i < kNumMarkers ? m_marker[i].type : nullptr; }
  bool GetMarkerVisibility(std::uint32_t i) const;
  bool GetInternalMarkerVisibility(std::uint32_t i) const;
  MarkerInfo* GetMarkerType(const char* name) const;
  static std::uint32_t GetLowestTier(const MarkerInfo* type);
  void UpdateExclusiveMarkers();
  // Markers following an entity take its position; markers waiting for an
  // entity by id mark the element so FindLostMarkerEntities looks for them.
  void UpdateMarkerPositions();
  void FindLostMarkerEntities();
  // Element flag: some marker waits for its entity.
  static constexpr std::uint32_t kFlagLostMarkerEntities = 0x800;

  bool AddClump(ZpClump* clump, MinimapFloor floor);
  bool RemoveClump(ZpClump* clump, MinimapFloor floor);
  bool isClumpInList(ZpClump* clump, MinimapFloor floor) const;
  static HUDMapElement* FindElement(const char* name);

  // The map camera: a frame, a camera raster and a z raster of the raster
  // info's size and depth, a 60-degree view shaped like the raster, far clip
  // 5000; null when a part cannot be made.
  bool CreateCamera(ZwCamera*& camera);
  static void DestroyCamera(ZwCamera* camera);
  // Makes the map camera's rasters the map's rectangle of the screen
  // camera's colour and depth rasters; false when it does not fit them.
  bool AttachToScreen(ZwCamera* screen);
  // The camera current while the last map pass drew (tests).
  ZwCamera* m_mapPassCamera = nullptr;

  // The element's marker types: `count` default ones for the caller to fill
  // (its reader, or a test), made once; null when it has types already or
  // there is no memory. The element frees them; nothing lends it types.
  MarkerInfo* AllocateMarkerTypes(std::int32_t count);

  std::int32_t m_numMarkerTypes = 0;
  MarkerElement m_marker[kNumMarkers];

 private:
  // Made only by AllocateMarkerTypes, freed with the element.
  MarkerInfo* m_markerTypes = nullptr;

 public:
  BorderTexture m_borderTexture;
  MaskTexture m_maskTexture;
  RasterInfo m_rasterInfo;
  struct ClumpEntry {
    ZpClump* clump = nullptr;
    std::uint8_t floor = 0;
  } m_clumpList[kMaxClumps];
  std::uint8_t m_numClumps = 0;
  std::uint8_t m_currentFloor = MINIMAPFLOOR_EXTERIOR;
  float m_cameraOffsetY = 0.0f;
  ZwCamera* m_minimapCam = nullptr;
  // Top-left corner of the map on the screen in pixels (set while drawing).
  float m_rasterX = 0.0f, m_rasterY = 0.0f;
  std::uint32_t m_dispatchStreamGUID = 0;
  float m_mapRotation = 0.0f;
  float m_w = 0.0f, m_h = 0.0f;
  std::uint8_t m_color[4] = {};
  std::uint8_t m_bgColor[4] = {};
  ZwV3d m_minimapCamPos{0.0f, 0.0f, 0.0f};
  std::uint32_t m_currentTier = 32;
  std::uint8_t m_hideSet0 = 0, m_hideSet1 = 0;

 private:
  void RecomputeHideSets();
  // Slots in use, and the used slots that follow an entity or wait for one
  // by id: one bit a slot, so the per-frame walks visit only those slots.
  // They change only through AddMarker, RemoveMarker and the entity setters.
  static constexpr std::int32_t kSlotWords = (kNumMarkers + 63) / 64;
  using SlotSet = std::uint64_t[kSlotWords];
  static void SetSlot(SlotSet& set, std::int32_t i) { set[i / 64] |= std::uint64_t{1} << (i % 64); }
  static void ClearSlot(SlotSet& set, std::int32_t i) { set[i / 64] &= ~(std::uint64_t{1} << (i % 64)); }
  // Calls f(slot) for each slot of the set in slot order; f may clear the
  // slot it is given.
  template <typename F>
  static void ForEachSlot(const SlotSet& set, F&& f) {
    for (std::int32_t w = 0; w < kSlotWords; ++w) {
      for (std::uint64_t bits = set[w]; bits != 0; bits &= bits - 1)
        f(w * 64 + static_cast<std::int32_t>(std::countr_zero(bits)));
    }
  }
  SlotSet m_usedSlots = {};
  SlotSet m_followingSlots = {};
};

// Places the camera at `pos` turned by `angles` (radians; a point is turned
// about x, then y, then z, then moved) and sets its view window from `fov`
// (pi/3 when not positive) and the shape of its raster, widened on PAL.
void SetCameraFrame(ZwCamera* camera, const ZwV3d& pos, const ZwV3d& angles, float fov);

}  // namespace TULM::Modules::HUD
