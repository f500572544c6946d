#pragma once
// UI screens: one movie shown at a player path (a level such as "_level1",
// or a clip path below a parent screen), with its own step sequence for
// opening and closing, its own input listener and a tree of child screens.
// Screens are script-visible extension objects, so movies drive the flow
// themselves. The first screen with a movie to open switches the player on,
// closing the last one switches it off.
//
// Ownership: a screen is a counted script value. Whoever keeps a screen holds
// a reference (AddRef) and gives it back with Release; an open screen holds
// one on itself until its hide step has run.
#include <cstddef>
#include <vector>

#include "foundation/string.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/game/ui_sequence.h"
#include "uiplayer/vyx_object.h"

namespace TULM::Vyx {

class VyxScreen;

// The screen's listener: screen priority, forwarding to its screen.
class VyxScreenListener : public VyxListener {
 public:
  explicit VyxScreenListener(VyxScreen* parent) : VyxListener(PRIORITY_SCREEN), m_Parent(parent) {}
  void HandleInput(eUIController controller, eUIEvent event) override;
  void HandleInputHeld(eUIController controller, eUIEvent event) override;
  void HandleInputReleased(eUIController controller, eUIEvent event) override;

  VyxScreen* m_Parent;
};

class VyxScreen : public VyxExtObject {
 public:
  enum eScreenState : int {
    STATE_HIDDEN = 0,
    STATE_VISIBLE = 1,
  };
  // Close flags.
  static constexpr unsigned kFlagSaveFlow = 1;
  static constexpr unsigned kFlagUnload = 2;
  static constexpr unsigned kFlagInheritController = 4;
  // Native slots the base class takes for its script methods.
  static constexpr unsigned kBaseNativeSlots = 7;
  // Pause bit of the main loop's logic that UI screens hold.
  static constexpr unsigned int kPauseSimMask = 0x01;

  // The priority is not applied: the listener keeps screen priority.
  VyxScreen(const char* name, unsigned nativeSlots, unsigned sequenceCapacity, eUIPriority priority);
  ~VyxScreen() override;

  // Own name, else the parent's.
  const char* GetName() override;
  void Initialize() override;

  void SetScreen(const char* movie) { m_Screen.assign(movie != nullptr ? movie : ""); }
  const String& GetScreen() const { return m_Screen; }
  // The path the movie is loaded into; "" when there is none.
  const char* GetPath() const { return m_Path != nullptr ? m_Path->c_str() : ""; }
  void SetPredecessor(VyxScreen* predecessor);
  VyxScreen* GetPredecessor() const { return m_Predecessor; }
  VyxScreen* GetParent() const { return m_Parent; }
  eScreenState GetState() const { return m_State; }
  bool IsVisible() const { return m_State == STATE_VISIBLE; }
  VyxSequence& GetSequence() { return m_Sequence; }
  VyxScreenListener& GetListener() { return m_Listener; }
  int GetNumChildren() const { return static_cast<int>(m_Children.size()); }
  VyxScreen* GetChild(int i) const { return i >= 0 && i < GetNumChildren() ? m_Children[i] : nullptr; }

  // Only when hidden.
  virtual void Open(VyxScreen* parent, const char* path);
  // Only when visible.
  virtual void Close(unsigned flags);
  // Only when visible, and only for a child that is hidden.
  void OpenChild(VyxScreen* child, const char* path, unsigned flags);
  // Closes (when visible) and empties the step queue at once, giving back
  // now what the dropped steps would have: the movie and its activation,
  // the controller, the input hold and the reference of each open whose
  // hide step has not run. The hide hook is not called. May delete the
  // screen.
  virtual void ForceClose(unsigned flags);
  void CloseAndOpen(VyxScreen* next, unsigned flags);
  void Back();
  void RemoveChild(VyxScreen* child);

  // Hooks of the screens the game derives.
  virtual void NotifyOpenScreen() {}
  virtual void BuildCustomCloseScreenSequence() {}
  virtual void BuildCustomOpenScreenSequence() {}
  virtual void OnShowComplete() {}
  virtual void OnHideComplete() {}
  virtual void OnCloseChild(VyxScreen*) {}
  // Calls the movie function "HandleInput" at the screen's path.
  virtual void HandleInput(eUIController controller, eUIEvent event);
  virtual void HandleInputHeld(eUIController, eUIEvent) {}
  virtual void HandleInputReleased(eUIController, eUIEvent) {}

  // One pause level of the game logic, and its release.
  static void PauseSim();
  static void UnPauseSim();
  static void ActivateVyx();
  static void DeactivateVyx();
  static int GetNumActive() { return s_Active; }
  // Whether a screen has been closed and its close steps (up to its hide
  // step) have not all run yet.
  bool IsClosing() const { return m_Closing > 0 && m_Sequence.GetNumSteps() > 0; }
  static bool IsAnyScreenClosing();
  // Clears the stall of the first screen whose path is `path`; null when none.
  static VyxScreen* OnLoadComplete(const char* path);
  static std::vector<VyxScreen*>& AllScreens();

 private:
  static VyxSequence::eVyxSequenceStatus LoadStep(void* screen, unsigned count, void* data);
  static VyxSequence::eVyxSequenceStatus EnableInputStep(void* screen, unsigned count, void* data);
  static VyxSequence::eVyxSequenceStatus ShowStep(void* screen, unsigned count, void* data);
  static VyxSequence::eVyxSequenceStatus ControllerReleaseStep(void* screen, unsigned count, void* data);
  static VyxSequence::eVyxSequenceStatus UnloadStep(void* screen, unsigned count, void* data);
  static VyxSequence::eVyxSequenceStatus HideStep(void* screen, unsigned count, void* data);
  // Script methods.
  static VyxValue* ScriptOpenChild(VyxValue* self, int argumentCount);
  static VyxValue* ScriptCloseAndOpen(VyxValue* self, int argumentCount);
  static VyxValue* ScriptClose(VyxValue* self, int argumentCount);
  static VyxValue* ScriptBack(VyxValue* self, int argumentCount);
  static VyxValue* ScriptHasPredecessor(VyxValue* self, int argumentCount);
  static VyxValue* ScriptSetPredecessor(VyxValue* self, int argumentCount);
  static VyxValue* ScriptLoadComplete(VyxValue* self, int argumentCount);

  char* m_Name;
  String m_Screen;
  eScreenState m_State = STATE_HIDDEN;
  VyxScreen* m_Parent = nullptr;
  VyxScreen* m_Predecessor = nullptr;
  std::vector<VyxScreen*> m_Children;
  VyxSequence m_Sequence;
  String* m_Path = nullptr;
  // Full paths of queued load steps, oldest first.
  std::vector<String> m_PendingPaths;
  // The oldest pending loads belong to opens closed before they ran.
  std::size_t m_CancelledLoads = 0;
  // Opens whose ActivateVyx has not been given back by an unload step.
  int m_ActiveCount = 0;
  // Closes whose hide step has not run yet.
  unsigned m_Closing = 0;
  VyxScreenListener m_Listener;

  static int s_Active;
};

// The screen a script value stands for, or null.
VyxScreen* VyxToScreen(VyxValue* value);

}  // namespace TULM::Vyx
