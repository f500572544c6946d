#pragma once
// Metamodel parts that follow the clock: one recolours one material of its
// model between a night and a day colour around dawn and dusk, the other scales its effect's
// strength between a night and a day alpha. Both read the apparent time.
#include <cstdint>

#include "engine/core/image.h"
#include "foundation/hash.h"
#include "framework/modules/metamodel/model_part.h"
#include "framework/modules/vfx/effect_parts.h"

namespace TULM::Modules {

// Where a minute of the day lies between the dawn and dusk crossovers.
struct TimeOfDayCrossover {
  enum Phase { kNight, kDay, kToDay, kToNight };
  Phase phase = kNight;
  float t = 0.0f;  // blend fraction of kToDay and kToNight
};
TimeOfDayCrossover CrossoverAt(int minute, int dawnHour, int dawnMinute, int duskHour, int duskMinute,
                               int crossoverMinutes);

class TimeOfDayControllerPart : public Framework::ModelPart {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("timeofdaycontrollerpart");

  static void* Create(const Framework::MM_Object& object, Framework::MetaModelInstance& instance);
  TimeOfDayControllerPart(const Framework::MM_Object& object, Framework::MetaModelInstance& instance);

  bool RequiresUpdates() const override { return true; }
  // The model's activation; then, with a material named, marks that
  // material's tint group (and, with nofog, draws its atomics unfogged).
  void Activate() override;
  void Update(ZwCamera* camera) override;

  // The draw-list callback of unfogged atomics: draws the atomic (the user
  // data) with fog off, then puts the fog state back; answers 1.
  static int ExecuteDisplayElement(void* atomic);

  // The colour for the apparent minute of the day (before zone fading).
  ZwRGBA ColorAt(int minute) const;

  std::uint32_t m_materialNameHash = 0;
  ZwRGBA m_nightColor{255, 255, 255, 255};
  ZwRGBA m_dayColor{0, 0, 0, 0};
  ZwRGBA m_curColor{255, 255, 255, 255};
  std::uint8_t m_nightToDayHour = 6;
  std::uint8_t m_nightToDayMinute = 30;
  std::uint8_t m_dayToNightHour = 18;
  std::uint8_t m_dayToNightMinute = 30;
  std::uint8_t m_crossoverDuration = 60;
  std::int32_t m_noFog = 0;
  bool m_ZoneFading = false;  // the clump's zone mesh is fading (set on every update)
};

class TimeOfDayVfxPart : public Framework::VFXPart {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("timeofdayvfxpart");
  // Bits of m_flags.
  static constexpr std::uint8_t kFlagAlwaysApply = 0x01;
  static constexpr std::uint8_t kFlagTailAlpha = 0x02;
  static constexpr std::uint32_t kAlwaysApplyKey = 0x8101D11F;
  static constexpr std::uint32_t kTailAlphaKey = 0x3CAA702F;
  static constexpr std::uint32_t kTailAlphaVariable = 3942298314u;
  static constexpr float kDefaultTailAlphaMod = 0.4f;

  static void* Create(const Framework::MM_Object& object, Framework::MetaModelInstance& instance);
  TimeOfDayVfxPart(const Framework::MM_Object& object, Framework::MetaModelInstance& instance);

  bool RequiresUpdates() const override { return true; }
  bool AcceptsStateVariables() const override { return true; }
  void Activate() override {}
  void Update(ZwCamera* camera) override;
  using Framework::VFXPart::SetVariable;
  void SetVariable(std::uint32_t id, float value) override;

  // The alpha (0..255) for the apparent minute of the day.
  float AlphaAt(int minute) const;

  std::uint8_t m_nightAlpha = 255;
  std::uint8_t m_dayAlpha = 0;
  std::uint8_t m_nightToDayHour = 6;
  std::uint8_t m_nightToDayMinute = 30;
  std::uint8_t m_dayToNightHour = 18;
  std::uint8_t m_dayToNightMinute = 30;
  std::uint8_t m_crossoverDuration = 60;
  std::uint8_t m_flags = 0;
  float m_alpha = 1.0f;
  float m_tailAlphaMod = kDefaultTailAlphaMod;
};

}  // namespace TULM::Modules
