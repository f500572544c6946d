#pragma once
// The car model's own metamodel classes: the damage state that shows each
// damage part by the eight zone levels, the damage part that fades its
// meshes by its alpha, and the head- and tail-light states.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/modules/metamodel/model_part.h"

namespace TULM::Framework {
class MetaModelMgr;
struct MeshPluginClumpData;
}

namespace TULM::Vehicles {

class VehicleDamageState : public Framework::NS_MetaModel::LodState {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("VehicleDamageState"); }
  static constexpr std::uint32_t kZoneStateVariable = 0xDD62B865;
  // Part attributes.
  static constexpr std::uint32_t kVisibilityAttribute = 0x9A13DE32;
  static constexpr std::uint32_t kZoneSelectAttribute = 0x70BEBCC6;
  static constexpr std::uint32_t kMinSumAttribute = 0xA05D3653;
  static constexpr std::uint32_t kMaxSumAttribute = 0xE343EC65;
  static Framework::NS_MetaModel::State* Factory(const Framework::MM_State& state,
                                                 Framework::MetaModelInstance& instance);
  using LodState::LodState;

  bool RequiresUpdates() const override { return true; }
  bool AcceptsStateVariables() const override { return true; }
  bool HasVariable(std::uint32_t id) const override { return id == kZoneStateVariable; }
  void Activate() override;
  void Update(ZwCamera* camera) override;
  using LodState::SetVariable;
  void SetVariable(std::uint32_t id, std::uint32_t value) override;

  // The zone word's classes: one bit per zone nibble (levels 0-3 give 1,
  // 4-7 give 2, 8-11 give 4, 12-15 give 8); every zone in class 1 for 0.
  static std::uint32_t ClassWord(std::uint32_t zoneState);
  // The summed levels of the zones whose bit 4i is set in the selection.
  static std::uint32_t SummedLevels(std::uint32_t zoneState, std::uint32_t selection);
  // Whether a part with these attributes shows for the zone word.
  static bool Shows(std::uint32_t zoneState, std::uint32_t visibility, std::uint32_t selection, std::uint32_t minSum,
                    std::uint32_t maxSum);

  class PartUpdate : public Framework::MetaModelInstance::Part::Task {
   public:
    explicit PartUpdate(std::uint32_t state) : m_state(state) {}
    bool ForActivePartsOnly() const override { return false; }
    void Execute(Framework::MetaModelInstance::Part& part) override;
    std::uint32_t m_state;
  };

  std::uint32_t m_zoneState = 0;
  std::uint8_t m_bDirty = 1;
  // Update passes that ran the parts (counted for the model's checks).
  int m_partUpdates = 0;
};

// Sets the alpha of every mesh of a clump; below 255 the clump is drawn
// translucent.
class VehicleModelsSetAlphaLevelTask : public Framework::MetaModelClumpTask {
 public:
  explicit VehicleModelsSetAlphaLevelTask(std::uint8_t alpha) : m_alpha(alpha) {}
  bool ForActivePartsOnly() const override { return false; }
  void Execute(ZpClump* clump) override;
  static void Apply(Framework::MeshPluginClumpData& data, std::uint8_t alpha);
  std::uint8_t m_alpha;
};

class VehicleDamageModelPart : public Framework::ModelPart {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("VehicleDamageModelPart");
  static constexpr std::uint32_t kAlphaAttribute = 0x94FEF25E;
  static void* Create(const Framework::MM_Object& object, Framework::MetaModelInstance& instance);
  VehicleDamageModelPart(const Framework::MM_Object* object, Framework::MetaModelInstance& instance)
      : ModelPart(object, instance, nullptr, false) {}
  void Activate() override;
  void Deactivate() override {}
  bool SyncsRequireAnimation() const override { return true; }
  // Sets the part's clump to its own alpha scaled by the car's (0-1); a part
  // without an alpha attribute or a model is left alone.
  void ApplyOwnAlpha(float carAlpha);
};

// After the car's alpha pass has written the car's alpha into every clump,
// gives each damage part its own alpha back, scaled by the car's, so the
// glass stays see-through at full alpha and fades with the car.
class VehicleDamagePartsAlphaTask : public Framework::MetaModelInstance::Part::Task {
 public:
  explicit VehicleDamagePartsAlphaTask(float carAlpha) : m_carAlpha(carAlpha) {}
  bool ForActivePartsOnly() const override { return false; }
  void Execute(Framework::MetaModelInstance::Part& part) override;
  float m_carAlpha;
};

class VehicleHeadlightState : public Framework::NS_MetaModel::State {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("VehicleHeadlightState"); }
  using State::State;
};

class VehicleTaillightState : public Framework::NS_MetaModel::State {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("VehicleTaillightState"); }
  using State::State;
};

inline constexpr std::uint32_t kVehicleDamageMetaModelPartClassId = Common::HashString_SDBM("VehicleDamageMetaModelPart");

static_assert(VehicleDamageState::CLASS_ID() == 0xD8A01FB6);
static_assert(VehicleDamageModelPart::kClassId == 0x9CC8BEC1);
static_assert(kVehicleDamageMetaModelPartClassId == 0x97B2B0DC);
static_assert(VehicleHeadlightState::CLASS_ID() == 0xF8DE6247);
static_assert(VehicleTaillightState::CLASS_ID() == 0xC2629737);

// Registers the five classes with the metamodel manager.
void RegisterVehicleMetaModelClasses(Framework::MetaModelMgr& mgr);

}  // namespace TULM::Vehicles
