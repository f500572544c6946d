/*
 * Decides which damage parts of a car model are visible and how transparent they are. A new zone
 * word marks the damage state dirty, and its next update runs a task over the parts that shows or
 * hides each by its attributes. Alpha takes a separate path: a damage part combines its own alpha
 * attribute with the car's and writes the result to its clump, on activation and again whenever
 * the alpha task visits it. The factories here must be registered with the metamodel manager
 * before it can build these classes by id.
 */
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car_model_parts.h"

#include <new>

#include "framework/core/graphics/mesh_plugin.h"
#include "framework/modules/metamodel/metamodel.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/metamodel_part.h"

namespace TULM::Vehicles {

namespace {

// A missing attribute reads as 0, the same as a stored 0. Callers that must tell the two apart
// pass the present flag.
std::uint32_t WordAttribute(const Framework::MetaModelInstance::Part& part, std::uint32_t id, bool* present = nullptr) {
  const Framework::MM_Attribute* a = part.GetAttributeByName(id);
  if (present != nullptr) *present = a != nullptr;
  return a != nullptr ? static_cast<std::uint32_t>(a->m_value.m_word) : 0u;
}

Framework::NS_MetaModel::State* HeadlightFactory(const Framework::MM_State& state,
                                                Framework::MetaModelInstance& instance) {
  return new (std::nothrow) VehicleHeadlightState(state, instance);
}

Framework::NS_MetaModel::State* TaillightFactory(const Framework::MM_State& state,
                                                Framework::MetaModelInstance& instance) {
  return new (std::nothrow) VehicleTaillightState(state, instance);
}

}  // namespace

Framework::NS_MetaModel::State* VehicleDamageState::Factory(const Framework::MM_State& state,
                                                            Framework::MetaModelInstance& instance) {
  return new (std::nothrow) VehicleDamageState(state, instance);
}

// For 0x5C, zone 0 has level 12 (12 / 4 = 3, bit 8), zone 1 has level 5 (bit 2) and the other six
// have level 0 (bit 1), giving 0x11111128. The early return for 0 matches what the loop would
// produce.
std::uint32_t VehicleDamageState::ClassWord(std::uint32_t zoneState) {
  if (zoneState == 0) return 0x11111111u;
  std::uint32_t word = 0;
  for (int zone = 0; zone < 8; ++zone) {
    const std::uint32_t level = (zoneState >> (4 * zone)) & 0xFu;
    word |= (1u << (level / 4)) << (4 * zone);
  }
  return word;
}

// With state 0x5C and selection 0x11 the sum is 12 + 5 = 17. Only the lowest bit of each selection
// nibble matters, and the sum cannot exceed 8 * 15 = 120.
std::uint32_t VehicleDamageState::SummedLevels(std::uint32_t zoneState, std::uint32_t selection) {
  if (zoneState == 0) return 0;
  std::uint32_t sum = 0;
  for (int zone = 0; zone < 8; ++zone)
    if ((selection & (1u << (4 * zone))) != 0) sum += (zoneState >> (4 * zone)) & 0xFu;
  return sum;
}

// Both tests must pass: at least one zone in a class the visibility mask accepts, and a sum within
// the inclusive limits. An empty selection sums to 0, so it passes only when the minimum is 0.
bool VehicleDamageState::Shows(std::uint32_t zoneState, std::uint32_t visibility, std::uint32_t selection,
                               std::uint32_t minSum, std::uint32_t maxSum) {
  if ((ClassWord(zoneState) & visibility) == 0) return false;
  const std::uint32_t sum = SummedLevels(zoneState, selection);
  return sum >= minSum && sum <= maxSum;
}

void VehicleDamageState::PartUpdate::Execute(Framework::MetaModelInstance::Part& part) {
  const std::uint32_t visibility = WordAttribute(part, kVisibilityAttribute);
  // A part with no visibility mask is not governed by damage and keeps whatever visibility it has.
  if (visibility == 0) return;
  const bool show = Shows(m_state, visibility, WordAttribute(part, kZoneSelectAttribute),
                          WordAttribute(part, kMinSumAttribute), WordAttribute(part, kMaxSumAttribute));
  if (show)
    part.Show();
  else
    part.Hide();
}

void VehicleDamageState::SetVariable(std::uint32_t id, std::uint32_t value) {
  if (id != kZoneStateVariable || value == m_zoneState) return;
  m_zoneState = value;
  m_bDirty = 1;
  m_instance->MarkForUpdate(true);
}

// Forces a pass even if the zone word has not changed, so the parts match the state from its first
// update after activation.
void VehicleDamageState::Activate() {
  m_bDirty = 1;
  m_instance->MarkForUpdate(true);
}

void VehicleDamageState::Update(ZwCamera*) {
  if (m_bDirty == 0) return;
  PartUpdate update(m_zoneState);
  Perform(update);
  ++m_partUpdates;
  m_bDirty = 0;
}

void VehicleModelsSetAlphaLevelTask::Apply(Framework::MeshPluginClumpData& data, std::uint8_t alpha) {
  data.uiAlpha = alpha;
  if (alpha < 255)
    data.uiFlags = static_cast<std::uint8_t>(data.uiFlags | Framework::MESHCLUMP_TRANSLUCENT);
  else
    data.uiFlags = static_cast<std::uint8_t>(data.uiFlags & ~Framework::MESHCLUMP_TRANSLUCENT);
}

void VehicleModelsSetAlphaLevelTask::Execute(ZpClump* clump) {
  Framework::MeshPluginClumpData* data = clump != nullptr ? Framework::MeshPlugin_GetClumpData(clump) : nullptr;
  if (data != nullptr) Apply(*data, m_alpha);
}

void* VehicleDamageModelPart::Create(const Framework::MM_Object& object, Framework::MetaModelInstance& instance) {
  auto* part = new (std::nothrow) VehicleDamageModelPart(&object, instance);
  // A part whose clump instance was not made is of no use, so it is destroyed and reported as a
  // failed creation.
  if (part != nullptr && part->mClumpInstance == nullptr) {
    delete part;
    return nullptr;
  }
  // The pointer leaves as void*, which loses its type, so it is first converted to the Part base.
  // Returning the derived pointer directly could give a wrong address when it is cast back.
  return static_cast<Framework::MetaModelInstance::Part*>(part);
}

void VehicleDamageModelPart::Activate() {
  ModelPart::Activate();
  ApplyOwnAlpha(1.0f);
}

void VehicleDamageModelPart::ApplyOwnAlpha(float carAlpha) {
  bool hasAlpha = false;
  const std::uint32_t alpha = WordAttribute(*this, kAlphaAttribute, &hasAlpha);
  if (!hasAlpha || GetClump() == nullptr) return;
  const float scale = carAlpha >= 1.0f ? 1.0f : (carAlpha > 0.0f ? carAlpha : 0.0f);
  // Adding 0.5 rounds to the nearest step: alpha 101 at half strength is 50.5 + 0.5 = 51. The
  // clamped scale and the low-byte mask keep the value within 0 to 255.
  VehicleModelsSetAlphaLevelTask task(static_cast<std::uint8_t>(static_cast<float>(alpha & 0xFFu) * scale + 0.5f));
  task.Execute(GetClump());
}

void VehicleDamagePartsAlphaTask::Execute(Framework::MetaModelInstance::Part& part) {
  // Parts of other classes fail the cast and keep the alpha they already have.
  if (auto* damagePart = dynamic_cast<VehicleDamageModelPart*>(&part)) damagePart->ApplyOwnAlpha(m_carAlpha);
}

void RegisterVehicleMetaModelClasses(Framework::MetaModelMgr& mgr) {
  mgr.RegisterStateFactory(VehicleDamageState::CLASS_ID(), &VehicleDamageState::Factory);
  mgr.RegisterPartFactory(VehicleDamageModelPart::kClassId, &VehicleDamageModelPart::Create);
  mgr.RegisterPartFactory(kVehicleDamageMetaModelPartClassId, &Framework::MetaModelPart::Create);
  mgr.RegisterStateFactory(VehicleHeadlightState::CLASS_ID(), &HeadlightFactory);
  mgr.RegisterStateFactory(VehicleTaillightState::CLASS_ID(), &TaillightFactory);
}

}  // namespace TULM::Vehicles
