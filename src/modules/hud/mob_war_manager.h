#pragma once
// The mob-war display: up to six war timers with family crests sorted by
// time left, the personal vendetta meter of a family, and announcements of
// vendetta changes one family at a time. A repeater without limit; the
// fanfare queue waits while an announcement is in progress.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "modules/hud/hudutils/repeating.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace HUD {
class HUDElement;
class HUDRectElement;
class HUDTextBoxElement;
class HUDVFXElement;
}  // namespace HUD

enum WarCrestState : std::uint32_t { NONE = 0, MOBWAR = 1, VENDETTA = 2 };

struct WarCrestInfo {
  WarCrestState state = NONE;
  std::uint16_t crestType = 0;
  float points = 0.0f;
  float startPoints = 0.0f;
};

struct VendettaChangeInfo {
  FamilyType family = FAMILY_TYPE_VANTORRE;
  float pointsDelta = 0.0f;
  float oldPoints = 0.0f;
  bool inUse = false;
  std::uint16_t oldLevel = 0;
};

struct WarTimer {
  std::uint32_t m_family = 0;
  float m_timeLeftSec = 0.0f;
};

class MobWarManager : public Repeating, public Singleton<MobWarManager> {
 public:
  static constexpr int kNumSlots = 7;
  static constexpr int kNumTimers = 6;
  static constexpr int kNumMeterSegments = 5;
  // Thirty days: no war.
  static constexpr float kNoWarSec = 2592000.0f;
  static constexpr float kPointsPerLevel = 200.0f;
  static constexpr std::uint32_t kVendettaTextHash = 0x3F51B927;
  static constexpr std::uint32_t kStartMobWarTextHash = 2661533635u;
  static constexpr std::uint32_t kVendettaTextShowMs = 1500;

  // Slots empty, repeats without limit every 5000 ms, linked to the running tick.
  MobWarManager();
  ~MobWarManager() override;

  void HandleEvents(PXD::CMsg& msg) override;
  void InitFunction() override;
  void RepeatFunction() override;
  void FinishFunction() override;

  void ShowMobWarElement(FamilyType family, float startPoints, float unused);
  void SetMobWarElement(int slot, FamilyType family, float startPoints);
  void UpdateMobWarPoints(FamilyType family, float value);
  void HideMobWarElement(FamilyType family);
  bool IsInMobWar(FamilyType family) const;
  // Families 2 to 6 only.
  void ShowVendettaChange(FamilyType family, float newPoints, float oldPoints, std::uint8_t level);
  void ShowPersonalVendetta(FamilyType family, std::uint32_t unused);
  void HidePersonalVendetta();
  void UpdateAllMobWarTimes() { (void)UpdateWarTimers(); }
  // Frees every announcement, forgets the current family, stops and hides
  // the personal vendetta container.
  void ClearQueue();
  void AbortVendettaDisplay();
  // Whether any war time is running; fills the six timer positions.
  bool UpdateWarTimers();
  void SetVendettaMeter(FamilyType family);

  void ShowStartMobWarText(FamilyType family, bool showTutorial);
  void ShowMobWarSuccessText(FamilyType family);
  void ShowMobWarBuildingLostText(FamilyType family, std::uint32_t buildingText);
  void ShowMobWarFailureText(FamilyType family, const Array<std::uint32_t>& buildings);

  // Forgets the cached HUD elements when the element tree goes (the next
  // use looks them up in the new one).
  void InvalidatePointers();

  // The crest texture rectangle of a family (2 to 7), else null.
  static const char* CrestElementName(std::uint32_t family);

  WarCrestInfo m_WarCrestInfo[kNumSlots];
  VendettaChangeInfo m_vendettaDeltaQueue[kNumSlots];
  std::int32_t m_QueueFrontIndex = 0;
  String m_VendettaDeltaString, m_PersonalVendettaType;
  FamilyType m_currentFamily = FAMILY_TYPE_NONE;
  FamilyType m_priorityMobwarFamily = FAMILY_TYPE_NONE;
  bool m_playSound = false;
  bool m_vendettaInProgress = false;
  HUD::HUDTextBoxElement* m_apTimerText[kNumTimers] = {};
  HUD::HUDRectElement* m_apCrestPosition[kNumTimers] = {};
  HUD::HUDRectElement* m_apCrestTexture[kNumTimers] = {};
  HUD::HUDVFXElement* m_apStartedVfx[kNumTimers] = {};
  String m_asTimerText[kNumTimers];
  bool m_abMobWarWasActive[kNumTimers] = {};

 private:
  HUD::HUDTextBoxElement* TimerText(int k);
  HUD::HUDRectElement* CrestPosition(int k);
  HUD::HUDRectElement* CrestTexture(std::uint32_t family);
  HUD::HUDVFXElement* StartedVfx(int k);
  void ClearEntry(VendettaChangeInfo& e);
};

}  // namespace TULM::Modules
