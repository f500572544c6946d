#pragma once
// The face-creation and apparel screen ("pelvan" or "apparel") at "_level1".
// It runs the movie and lets it drive the face-creation object through
// natives (sliders, swappable parts, material sets, tints, composite
// textures, the preview's animations); the face-creation handler owns the
// object. Input stays blocked until the object is ready. Opened from the
// front end (the flag below) it keeps the front end's player model; in game
// it bakes the face into a new character before it ends.
#include "foundation/string.h"
#include "framework/core/event_id.h"
#include "system/ui/ui_sub_screen.h"

namespace TULM::UI {

class UIPelvanScreen : public UISubScreen {
 public:
  // Control types of the natives' first argument.
  enum ControlType : int {
    kSlider = 0,
    kPart = 1,
    kMaterialSet = 2,
    kTint = 3,
    kCompositeSlider = 4,
    kCompositeSwap = 5,
  };

  explicit UIPelvanScreen(const char* name);
  ~UIPelvanScreen() override;

  void Initialize() override;
  void NotifyOpenScreen() override;
  void BuildCustomCloseScreenSequence() override;
  // Every UI event goes to the movie as raw input 600 + event.
  void HandleInput(Vyx::eUIController controller, Vyx::eUIEvent event) override;

  // From the handler: the object is ready (once per readiness).
  void OnPelvanReady();
  // From the handler: the face data cannot arrive; input comes back so the
  // movie can still be left.
  void OnPelvanLoadFailed();

  bool IsFrontEndScreenOpen() const { return m_UIFrontEndScreenOpen; }
  bool IsInputBlocked() const { return m_bInputBlocked; }

  // The natives' answers, also for the game's own callers.
  struct SliderInfo {
    float min = 0.0f;
    float max = 1.0f;
    float value = 0.0f;
  };
  static SliderInfo GetSliderInfo(int type, const char* name, const char* subName);
  static bool SetSliderValue(int type, const char* name, const char* subName, float value);
  static void RandomizeSliderValue(int type, const char* name, const char* subName);

 private:
  static Vyx::VyxValue* NativeGetSliderInfo(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetSliderValue(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeRandomizeSliderValue(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeApplyCompositeTextures(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativePlayAnimation(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetIdleAnimation(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSavePelvan(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeIsPelvanReady(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxSequence::eVyxSequenceStatus WaitForPelvanEnd(void* screen, unsigned count, void* data);
  void EnableInput();

  bool m_UIFrontEndScreenOpen = false;
  bool m_bInputBlocked = false;
  PXD::CEventId m_startMusic;
  PXD::CEventId m_stopMusic;
};

}  // namespace TULM::UI
