#pragma once
// The base of every screen opened as the child of another. A sub-screen's
// movie need not be resident: when it is missing, the screen loads the world
// stream that carries it (by menu name, through the screen manager's table),
// waits until the stream is dispatched and the movie is known, and only then
// opens, holding the logic paused one level meanwhile; on closing it unloads
// that stream again and waits until it is gone. A menu without a stream, or
// a stream that disappears, makes the open fail quietly: the screen leaves
// its parent, waits for its movie and stream to go and releases itself.
#include <cstdint>

#include "foundation/string.h"
#include "uiplayer/game/ui_screen.h"

namespace TULM::UI {

class UISubScreen : public Vyx::VyxScreen {
 public:
  static constexpr float kStreamPriority = 100.0f;
  // The folded id of the invalid 128-bit id.
  static constexpr std::uint32_t kInvalidFoldedId = 0xBADBADBA;

  // The name is the movie's and the menu's; without `eatPauseButton` the
  // pause event passes on to the screen below.
  UISubScreen(const char* pSwf, unsigned int nativeCount, unsigned int sequenceCapacity, bool eatPauseButton);

  const char* GetName() override { return VyxScreen::GetName(); }
  void Initialize() override;
  void Open(Vyx::VyxScreen* parent, const char* target) override;
  void BuildCustomCloseScreenSequence() override;
  void OnShowComplete() override;
  void OnHideComplete() override;
  void HandleInput(Vyx::eUIController controller, Vyx::eUIEvent event) override;
  // Also gives back what a wait for its stream holds: the stream, the
  // simulation pause and the reference.
  void ForceClose(unsigned flags) override;

  // The 32-bit stream id a stream-id text folds to: the sum of the first two
  // words of the id in file order; kInvalidFoldedId for text that is no id.
  static std::uint32_t FoldStreamId(const char* text);

  std::uint32_t GetStreamHandle() const { return m_hStream; }

  // The gesture-page button conditions and gesture table (group, page, variant).
  static bool IsBeforeGestureButtonStateValid(int group, int page);
  static bool IsAfterGestureButtonStateValid(int group, int page);
  // The page's gesture for a variant, -1 when none.
  static int GestureOfPage(int group, int page, int variant);

 private:
  static Vyx::VyxSequence::eVyxSequenceStatus WaitForLoad(void* screen, unsigned count, void* data);
  static Vyx::VyxSequence::eVyxSequenceStatus WaitForUnload(void* screen, unsigned count, void* data);
  static Vyx::VyxValue* NativeGetPlatform(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeIsGestureLocked(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeIsBeforeGestureButtonStateValid(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeIsGestureSuccess(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeIsAfterGestureButtonStateValid(Vyx::VyxValue* self, int argumentCount);

  std::uint32_t m_hStream = 0;
  Vyx::VyxScreen* m_pParent = nullptr;
  String m_Target;
  // Opens that paused the simulation and took a reference for the stream
  // wait, not yet given back by their unload wait.
  int m_StreamHolds = 0;
};

}  // namespace TULM::UI
