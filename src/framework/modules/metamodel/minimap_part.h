#pragma once
// The part that puts an instance of its clump on the HUD minimap (the map
// element "miniMap") for the floor named by its "MinimapFloor" attribute,
// from its first successful activation until it is destroyed. While the map
// element refuses the clump the part retries on every running tick.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/metamodel/metamodel_instance.h"

namespace TULM::PartialInstance {
class ClumpInstance;
}

namespace TULM::Framework {

class MinimapPart : public MetaModelInstance::Part, public PXD::CEventHandler {
 public:
  using MinimapFloor = TULM::Modules::HUD::MinimapFloor;
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("MinimapPart"); }
  static constexpr std::uint32_t kMinimapFloorId = Common::HashString_SDBM("MinimapFloor");
  static constexpr const char* kMapElementName = "miniMap";

  // Null unless the object's asset is a bound clump resource.
  static void* Create(const MM_Object& object, MetaModelInstance& instance);

  MinimapPart(const MM_Object& object, MetaModelInstance& instance, ZpClump* clump);
  ~MinimapPart() override;

  void Activate() override;
  void Deactivate() override {}
  void HandleEvents(PXD::CMsg& msg) override;

  // The instanced clump, or null.
  ZpClump* GetClump() const;
  bool IsRetrying() const;

  PartialInstance::ClumpInstance* mClumpInstance = nullptr;
  MinimapFloor m_floor = TULM::Modules::HUD::MINIMAPFLOOR_EXTERIOR;

 private:
  // Puts the clump on the map; true when it is there afterwards.
  bool TryAddClump();
};

}  // namespace TULM::Framework
