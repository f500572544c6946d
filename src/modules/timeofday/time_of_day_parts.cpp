// The time-of-day metamodel parts.
#include "modules/timeofday/time_of_day_parts.h"

#include <cmath>
#include <new>

#include "engine/core/atomic.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader_format.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_plugin.h"
#include "framework/modules/metamodel/metamodel.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/timeofday/time_of_day_rendering.h"

namespace TULM::Modules {

namespace {

using Framework::MM_Attribute;
using Framework::MM_Object;

// Pins both class ids to fixed numbers, so a change to either id stops the build here instead of
// surfacing at run time.
static_assert(TimeOfDayControllerPart::kClassId == 0x339FD5E7);
static_assert(TimeOfDayVfxPart::kClassId == 0x97FB9223);

// Hashes attribute keys and also the runtime material name, so the name can be compared with the
// hash kept in a material's game data.
constexpr std::uint32_t H(const char* s) { return Common::HashString_SDBM(s); }

// The low byte of a numeric parameter, or the fallback.
std::uint8_t ByteOr(const MM_Object& object, const char* key, std::uint8_t fallback) {
  // The fallback covers a missing attribute only. A value that is present is cut to its low byte,
  // so 300 becomes 44 and no hour, minute, duration or colour read here can exceed 255. A float
  // loses its fraction first: 30.7 gives 30.
  const MM_Attribute* a = object.GetAttributeByName(H(key));
  if (a == nullptr) return fallback;
  if (a->m_valueType.get() == Framework::MM_VALUE_TYPE_FLOAT)
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(a->m_value.GetFloat()) & 0xFF);
  return static_cast<std::uint8_t>(a->m_value.GetUInt() & 0xFF);
}

// The apparent minute of the day, or -1 without a clock.
int ApparentMinute() {
  // Both parts take their time from here, so they follow the apparent clock, and their colour or
  // alpha can step only when its minute changes. Callers must treat a negative result as "leave
  // everything as it is".
  TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr();
  if (clock == nullptr) return -1;
  TimeOfDayManager::GameTime now;
  clock->GetApparentGameTime(&now);
  return now.iHour * 60 + now.iMin;
}

// Tint slot 1 of the material flags: the material takes the clump's first
// tint colour.
constexpr std::uint16_t kMaterialTintSlot1 = 0x0040;

// Calls fn(material, data) for every material of the atomic's geometry whose
// game data carries the name hash.
template <typename Fn>
void ForMaterialsNamed(ZpAtomic* atomic, std::uint32_t hash, Fn fn) {
  // A null atomic, missing geometry, or a material without game data is passed over quietly. The
  // loop does not stop at the first match, so several materials sharing the name are all handled.
  const ZpGeometry* geometry = atomic != nullptr ? ZpAtomicGetGeometry(atomic) : nullptr;
  if (geometry == nullptr) return;
  for (std::int32_t i = 0; i < geometry->matList.numMaterials; ++i) {
    ZpMaterial* material = _zpMaterialListGetMaterial(&geometry->matList, i);
    ZpTULMMaterialData* data = material != nullptr ? ZpTULMMaterialGetData(material) : nullptr;
    if (data != nullptr && data->uiHashCode == hash) fn(*material, *data);
  }
}

class SetMaterialTintGroupTask : public Framework::MetaModelAtomicTask {
 public:
  explicit SetMaterialTintGroupTask(std::uint32_t hash) : m_materialNameHash(hash) {}
  bool ForActivePartsOnly() const override { return false; }
  void Execute(ZpAtomic* atomic) override {
    ForMaterialsNamed(atomic, m_materialNameHash, [](ZpMaterial&, ZpTULMMaterialData& data) {
      // OR-ing keeps the material's other flag bits.
      data.uiFlags = static_cast<std::uint16_t>(data.uiFlags | kMaterialTintSlot1);
    });
  }

 private:
  std::uint32_t m_materialNameHash;
};

class SetMaterialColorTask : public Framework::MetaModelAtomicTask {
 public:
  SetMaterialColorTask(std::uint32_t hash, const ZwRGBA& color) : m_materialNameHash(hash), m_color(color) {}
  bool ForActivePartsOnly() const override { return false; }
  void Execute(ZpAtomic* atomic) override {
    ZpClump* clump = ZpAtomicGetClump(atomic);
    ForMaterialsNamed(atomic, m_materialNameHash, [&](ZpMaterial& material, ZpTULMMaterialData&) {
      // The tint is set inside the per-material callback, so a clump whose atomics have no
      // matching material keeps its tint. The colour goes to both the clump tint and the material
      // itself, alpha included.
      if (clump != nullptr) Framework::MeshPlugin_SetClumpTintColor(clump, m_color, 0);
      material.color = m_color;
    });
  }

 private:
  std::uint32_t m_materialNameHash;
  ZwRGBA m_color;
};

// Queued atomics draw through the unfogged callback, with no lighting
// context or release of their own.
class SetExecuteCallbackTask : public Framework::MetaModelAtomicTask {
 public:
  bool ForActivePartsOnly() const override { return false; }
  // There is no material test here: each atomic the task visits gets the unfogged callback, not
  // just those using the named material.
  void Execute(ZpAtomic* atomic) override {
    Framework::TULMAtomicPluginData* data = Framework::TULMAtomicPlugin_GetData(atomic);
    if (data == nullptr) return;
    data->pLightingContext = nullptr;
    data->pExecuteCallback = &TimeOfDayControllerPart::ExecuteDisplayElement;
    data->pReleaseCallback = nullptr;
  }
};

// The clump's alpha in its mesh record, translucent below 255.
class TimeOfDayControllerPartSetAlphaLevelTask : public Framework::MetaModelClumpTask {
 public:
  explicit TimeOfDayControllerPartSetAlphaLevelTask(std::uint8_t alpha) : m_alpha(alpha) {}
  bool ForActivePartsOnly() const override { return false; }
  void Execute(ZpClump* clump) override {
    Framework::MeshPluginClumpData* data = clump != nullptr ? Framework::MeshPlugin_GetClumpData(clump) : nullptr;
    if (data == nullptr) return;
    // The flag has to follow the alpha in both directions: 254 marks the clump translucent, and a
    // return to 255 clears the mark again so that it counts as opaque.
    data->uiAlpha = m_alpha;
    if (m_alpha < 255)
      data->uiFlags |= Framework::MESHCLUMP_TRANSLUCENT;
    else
      data->uiFlags &= static_cast<std::uint8_t>(~Framework::MESHCLUMP_TRANSLUCENT);
  }

 private:
  std::uint8_t m_alpha;
};

// Whether the clump's first atomic belongs to a zone mesh that is fading
// (only the first atomic is looked at).
bool FirstAtomicInFadingZone(ZpClump* clump) {
  ZpAtomic* first = clump != nullptr ? ZpClumpGetNthAtomic(clump, 0) : nullptr;
  const ZonePluginData* zone = first != nullptr ? ZonePlugin_GetData(first) : nullptr;
  // Any zone alpha other than 255 counts as fading, including a zone that has settled at 0. An
  // atomic without zone data or without a zone mesh counts as not fading.
  return zone != nullptr && zone->opZoneMesh != nullptr && zone->opZoneMesh->m_AlphaVal != 255;
}

}  // namespace

// Splits the day into night, day and two blends centred on dawn and dusk. With dawn 6:30 (390),
// dusk 18:30 (1110) and a crossover of 60, half is 30: night holds up to 360 and from 1140, day
// from 420 to 1080. Minute 375 gives kToDay with t = (375 + 30 - 390) / 60 = 0.25. The tests
// assume that dawn comes before dusk and that neither window crosses midnight.
TimeOfDayCrossover CrossoverAt(int m, int dawnHour, int dawnMinute, int duskHour, int duskMinute, int crossover) {
  const int dawn = dawnHour * 60 + dawnMinute;
  const int dusk = duskHour * 60 + duskMinute;
  const int half = crossover / 2;
  // A crossover of 0 minutes has no blend to divide by.
  const auto fraction = [&](int from) {
    return crossover > 0 ? static_cast<float>(m + half - from) / static_cast<float>(crossover) : 0.0f;
  };
  // Night is tested first and includes its boundaries, so it wins ties. With a crossover of 0,
  // minute 390 is still night, 391 is day and 1110 is night again, with no blend between.
  if (m <= dawn - half || m >= dusk + half) return {TimeOfDayCrossover::kNight, 0.0f};
  if (m >= dawn + half && m <= dusk - half) return {TimeOfDayCrossover::kDay, 0.0f};
  if (m >= dawn - half && m <= dawn + half) return {TimeOfDayCrossover::kToDay, fraction(dawn)};
  return {TimeOfDayCrossover::kToNight, fraction(dusk)};
}

// --- TimeOfDayControllerPart ---

void* TimeOfDayControllerPart::Create(const MM_Object& object, Framework::MetaModelInstance& instance) {
  return new (std::nothrow) TimeOfDayControllerPart(object, instance);
}

TimeOfDayControllerPart::TimeOfDayControllerPart(const MM_Object& object, Framework::MetaModelInstance& instance)
    : ModelPart(&object, instance, nullptr, false) {
  // A missing attribute or a null string leaves the name hash unassigned here; the other methods
  // read a hash of 0 as "no material to colour".
  if (const MM_Attribute* a = object.GetAttributeByName(H("material"))) {
    if (const char* name = a->GetString()) m_materialNameHash = H(name);
  }
  m_nightColor = ZwRGBA{ByteOr(object, "nightred", 255), ByteOr(object, "nightgreen", 255),
                        ByteOr(object, "nightblue", 255), ByteOr(object, "nightalpha", 255)};
  m_dayColor = ZwRGBA{ByteOr(object, "dayred", 0), ByteOr(object, "daygreen", 0), ByteOr(object, "dayblue", 0),
                      ByteOr(object, "dayalpha", 0)};
  m_nightToDayHour = ByteOr(object, "nighttodayhour", 6);
  m_nightToDayMinute = ByteOr(object, "nighttodayminute", 30);
  m_dayToNightHour = ByteOr(object, "daytonighthour", 18);
  m_dayToNightMinute = ByteOr(object, "daytonightminute", 30);
  m_crossoverDuration = ByteOr(object, "crossoverduration", 60);
  m_noFog = ByteOr(object, "nofog", 0);
}

// t runs from the phase being left to the one being entered, which is why the end colours swap
// between the two blends. With the default times and alphas, 6:45 is minute 405, t is 0.75, and
// the alpha falls from 255 towards 0 to about 64.
ZwRGBA TimeOfDayControllerPart::ColorAt(int minute) const {
  const TimeOfDayCrossover c = CrossoverAt(minute, m_nightToDayHour, m_nightToDayMinute, m_dayToNightHour,
                                           m_dayToNightMinute, m_crossoverDuration);
  ZwRGBA out;
  switch (c.phase) {
    case TimeOfDayCrossover::kNight:
      return m_nightColor;
    case TimeOfDayCrossover::kDay:
      return m_dayColor;
    case TimeOfDayCrossover::kToDay:
      InterpZwRGBA(out, m_nightColor, m_dayColor, c.t);
      return out;
    default:
      InterpZwRGBA(out, m_dayColor, m_nightColor, c.t);
      return out;
  }
}

void TimeOfDayControllerPart::Activate() {
  ModelPart::Activate();
  // Without a material name the part stops here, so "nofog" has no effect on its own. Update can
  // still drive the clump's alpha in that case.
  if (m_materialNameHash == 0) return;
  if (m_noFog != 0) {
    SetExecuteCallbackTask unfogged;
    Perform(unfogged);
  }
  // The tint flag must be on the materials for the clump tint that Update sets later to show on
  // them.
  SetMaterialTintGroupTask tint(m_materialNameHash);
  Perform(tint);
}

// Stored as a plain function pointer in the atomic's plugin data, so it works from the atomic
// alone and uses no part state.
int TimeOfDayControllerPart::ExecuteDisplayElement(void* atomic) {
  std::intptr_t fog = 0;
  // Fog is a device-wide render state, so the previous value is read and put back after the draw;
  // otherwise whatever is drawn next would lose its fog too.
  ZpDeviceRenderStateGet(zwRENDERSTATEFOGENABLE, &fog);
  ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, nullptr);
  AtomicDefaultRenderCallBack(static_cast<ZpAtomic*>(atomic));
  ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, reinterpret_cast<void*>(fog));
  return 1;
}

void TimeOfDayControllerPart::Update(ZwCamera* /*camera*/) {
  // Refreshed before the clock test, so the fading state stays current even when no clock exists.
  m_ZoneFading = FirstAtomicInFadingZone(GetClump());
  const int minute = ApparentMinute();
  if (minute < 0) return;
  ZwRGBA colour = ColorAt(minute);
  // While the zone fades the part is held fully transparent, whatever the hour. The colour
  // channels still follow the clock.
  if (m_ZoneFading) colour.alpha = 0;
  // Tasks run only when a channel differs from the last one applied, which spares walking the
  // atomics every frame.
  if (m_materialNameHash != 0 &&
      (colour.red != m_curColor.red || colour.green != m_curColor.green || colour.blue != m_curColor.blue ||
       colour.alpha != m_curColor.alpha)) {
    SetMaterialColorTask recolour(m_materialNameHash, colour);
    Perform(recolour);
    // Alpha is deliberately not stored here. The test below compares against the old value, and
    // storing it now would hide the change and leave the clump's alpha level and translucent flag
    // out of date.
    m_curColor.red = colour.red;
    m_curColor.green = colour.green;
    m_curColor.blue = colour.blue;
  }
  if (colour.alpha != m_curColor.alpha) {
    TimeOfDayControllerPartSetAlphaLevelTask alpha(colour.alpha);
    Perform(alpha);
    m_curColor.alpha = colour.alpha;
  }
}

// --- TimeOfDayVfxPart ---

void* TimeOfDayVfxPart::Create(const MM_Object& object, Framework::MetaModelInstance& instance) {
  return new (std::nothrow) TimeOfDayVfxPart(object, instance);
}

TimeOfDayVfxPart::TimeOfDayVfxPart(const MM_Object& object, Framework::MetaModelInstance& instance)
    : VFXPart(object, instance) {
  m_nightAlpha = ByteOr(object, "nightalpha", 255);
  m_dayAlpha = ByteOr(object, "dayalpha", 0);
  m_nightToDayHour = ByteOr(object, "nighttodayhour", 6);
  m_nightToDayMinute = ByteOr(object, "nighttodayminute", 30);
  m_dayToNightHour = ByteOr(object, "daytonighthour", 18);
  m_dayToNightMinute = ByteOr(object, "daytonightminute", 30);
  m_crossoverDuration = ByteOr(object, "crossoverduration", 60);
  // Only the presence of these two attributes counts; one that is present with a value of 0 still
  // sets its flag.
  if (object.GetAttributeByName(kAlwaysApplyKey) != nullptr) m_flags |= kFlagAlwaysApply;
  if (object.GetAttributeByName(kTailAlphaKey) != nullptr) m_flags |= kFlagTailAlpha;
}

// Same blend as the controller's colour, but kept as an unrounded float on the 0 to 255 scale.
// With the defaults, 18:45 is minute 1125, t is 0.75 and the result is 191.25.
float TimeOfDayVfxPart::AlphaAt(int minute) const {
  const TimeOfDayCrossover c = CrossoverAt(minute, m_nightToDayHour, m_nightToDayMinute, m_dayToNightHour,
                                           m_dayToNightMinute, m_crossoverDuration);
  const float night = m_nightAlpha;
  const float day = m_dayAlpha;
  switch (c.phase) {
    case TimeOfDayCrossover::kNight:
      return night;
    case TimeOfDayCrossover::kDay:
      return day;
    case TimeOfDayCrossover::kToDay:
      return night + (day - night) * c.t;
    default:
      return day + (night - day) * c.t;
  }
}

void TimeOfDayVfxPart::Update(ZwCamera* /*camera*/) {
  const int minute = ApparentMinute();
  if (minute < 0) return;
  float a = AlphaAt(minute);
  float scale = 1.0f;
  if ((m_flags & kFlagTailAlpha) != 0) {
    // Lets the variable show the effect by itself when the time of day gives no alpha. With a = 0
    // and a modifier of 0.5, a becomes 255 and the final alpha 127.5; without this the product
    // would stay 0.
    if (a <= 0.0f && m_tailAlphaMod != kDefaultTailAlphaMod) a = 255.0f;
    scale = m_tailAlphaMod;
  }
  const float alpha = a * scale;
  // Changes of at most 1 are skipped, and m_alpha is not updated then, so slow drift adds up until
  // it passes the threshold. Either flag bypasses the test, which also lets an effect whose handle
  // has become empty start again while the alpha holds steady.
  if ((m_flags & (kFlagAlwaysApply | kFlagTailAlpha)) == 0 && std::fabs(alpha - m_alpha) <= 1.0f) return;
  // Activation may leave the handle empty, hence the second check before it is used.
  if (m_vfxhandle.IsEmpty() && alpha >= 1.0f) VFXPart::Activate();
  if (!m_vfxhandle.IsEmpty()) {
    if (alpha >= 1.0f)
      m_vfxhandle.ScaleAlpha(scale * std::pow(a / 255.0f, 5.0f));
    else
      Deactivate();
  }
  m_alpha = alpha;
}

void TimeOfDayVfxPart::SetVariable(std::uint32_t id, float value) {
  // Ignored unless the part has the tail-alpha attribute. The value takes effect at the next
  // Update, which that same flag keeps from returning early on a small change.
  if (id == kTailAlphaVariable && (m_flags & kFlagTailAlpha) != 0) m_tailAlphaMod = value;
}

}  // namespace TULM::Modules
