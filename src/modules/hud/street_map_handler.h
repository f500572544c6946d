#pragma once
// The street map: the graph of street nodes (up to four links each) and the
// street names of the loaded "Streetmap" resource. Given the player's
// position it tracks the nearest street segment from frame to frame and
// answers which street he is on and which street crosses ahead.
//
// A map is checked whole when it loads (StreetMapFormat::Validate) and
// refused with a message otherwise; the last map loaded is the one read,
// and unloading it makes the handler answer nothing. Main thread only.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "modules/hud/street_map_format.h"

namespace TULM {

class StreetMapHandler : public PXD::CResourceHandler, public Singleton<StreetMapHandler> {
 public:
  // Half the X window the nearest-node search looks at around the position.
  static constexpr float kNodeWindow = 60.0f;
  // The exhaustive search's X and Z windows.
  static constexpr float kStreetWindow = 100.0f;
  // The squared margin a neighbouring segment must win by before it is tracked.
  static constexpr float kSwitchMargin = 1.0f;
  // The ahead node's squared distance from which no cross street is given.
  static constexpr float kCrossStreetRangeSq = 900.0f;

  StreetMapHandler();
  ~StreetMapHandler() override;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Binds a checked map of `size` bytes at `data` (used in place, kept by its
  // owner); false with a message on the report channel when it is refused.
  bool BindMap(const void* data, std::size_t size);
  // Forgets the map when `data` is the one bound.
  void ForgetMap(const void* data);

  // Starts tracking at a position (first sight of the player, teleports);
  // false when no map is loaded.
  bool Init(const ZwV3d* position);
  // Follows a position along the graph; true when the tracked segment moved.
  bool Update(const ZwV3d* position);
  // The name hashes of the street at the last position and of the street
  // crossing ahead along `facing`; 0 for none.
  void Gets(std::uint32_t& street, std::uint32_t& crossStreet, const ZwV3d* facing);

  float GetX(std::int32_t node) const;
  void GetXYZW(ZwV3d* position, float* halfWidth, std::int32_t node) const;
  // A node's four links; links naming a street or node outside the map are
  // given as empty.
  void getLinkData(StreetMapNodeLink links[StreetMapFormat::kLinkCount], const StreetMapNode* node) const;
  float SqDistToNode(std::int32_t node, const ZwV3d* point) const;
  static float SqDistPointToLine(const ZwV3d* point, const ZwV3d* a, const ZwV3d* b);
  static void GetUnitVector(ZwV3d* out, const ZwV3d* a, const ZwV3d* b);
  void findNearestNode();
  bool FindNearestStreet(std::int32_t* first, std::int32_t* second);

  bool HasMap() const { return m_Header != nullptr; }
  std::int32_t GetNodeCount() const { return m_Header != nullptr ? m_Header->nodeCount.get() : 0; }
  std::int32_t GetNameCount() const { return m_Header != nullptr ? m_Header->nameCount.get() : 0; }
  // The i-th street name of the loaded map, null when out of range.
  const char* GetStreetName(std::int32_t i) const;

  const StreetMapFormat::Header* m_Header = nullptr;
  const StreetMapNode* m_Node = nullptr;
  std::uint32_t* m_StreetNames = nullptr;  // null until the first Init after a map is bound
  const char* m_StreetTags = nullptr;
  ZwV3d m_marker{0.0f, 0.0f, 0.0f};
  std::int32_t m_NearestStreetN1Index = 0;
  std::int32_t m_NearestStreetN2Index = 0;
  std::uint32_t m_StreetHash[StreetMapFormat::kMaxNames] = {};

 private:
  // The name hash of a link's street (0 for none).
  std::uint32_t StreetHashOf(std::uint32_t streetIndex) const;
  ZwV3d NodePosition(std::int32_t node) const;
};

}  // namespace TULM
