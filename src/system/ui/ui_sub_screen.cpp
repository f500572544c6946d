/*
 * Opens a child screen whose movie may first have to be streamed in, and undoes that on closing.
 * Open either opens at once or takes a stream, a simulation pause and a reference, then leaves the
 * rest to steps on the screen's sequence: WaitForLoad finishes or abandons the open, WaitForUnload
 * gives the pause and the reference back. m_hStream, m_pParent and m_StreamHolds carry the state
 * between them, and ForceClose settles what is left of it. The gesture natives answer a movie's
 * pages from a gesture table, controller one's buttons and the player's settings.
 */
#include "system/ui/ui_sub_screen.h"

#include "foundation/guid.h"
#include "foundation/parse/string_compare.h"
#include "framework/core/stream_manager.h"
#include "framework/toolkits/controller_manager.h"
#include "gesture/tarvo_callbacks.h"
#include "modules/player/player.h"
#include "platform/startup_hooks.h"
#include "system/ui/pause_loader.h"
#include "system/ui/pause_unloader.h"
#include "system/ui/ui_custom_interface.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_player.h"

namespace TULM::UI {
namespace {

using Vyx::VyxSequence;
using Vyx::VyxValue;
using Controller = Modules::ControllerManager;

void AllowDialogs(bool allowed) { UISetIsDialogAllowed(allowed); }

bool MovieLoaded(Vyx::VyxScreen& screen) {
  const Vyx::VyxManager* service = Vyx::VyxManager::GetSingletonPtr();
  return service != nullptr && service->IsAnimationLoaded(screen.GetScreen().c_str());
}

Framework::Stream* StreamOf(std::uint32_t handle) {
  const Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  return streams != nullptr && handle != 0 ? streams->StreamFromHandle(handle) : nullptr;
}

// Controller one's buttons as the gesture pages read them.
struct Buttons {
  bool lst, rst, down;
};
Buttons HeldButtons() {
  const Controller* pads = Controller::GetSingletonPtr();
  if (pads == nullptr) return {false, false, false};
  return {pads->IsButtonHeld(0, Controller::BUTTON_LEFT_SHOULDER_TOP),
          pads->IsButtonHeld(0, Controller::BUTTON_RIGHT_SHOULDER_TOP),
          pads->IsButtonHeld(0, Controller::BUTTON_LEFT_DPAD_DOWN)};
}

// Bounds the rows of kGestures: shorter groups are zero-filled up to ten pages, so group 3 page 5
// would read gesture 0 rather than kNone. ValidPage must pass before the table is indexed, and a
// page added there needs its count raised here.
constexpr int kPagesOfGroup[] = {6, 10, 5, 4};
constexpr int kNone = -1;
// Gestures of each page: variant 0, variant 1 (kNone for one-gesture pages).
constexpr int kGestures[4][10][2] = {
    {{10, 11}, {12, 13}, {18, kNone}, {22, kNone}, {26, kNone}, {27, kNone}},
    {{36, kNone}, {32, kNone}, {30, 31}, {28, 29}, {28, 29}, {32, kNone}, {123, 124}, {39, kNone}, {25, kNone},
     {42, kNone}},
    {{45, 44}, {47, kNone}, {46, kNone}, {8, kNone}, {9, kNone}},
    {{4, kNone}, {5, 6}, {3, kNone}, {52, kNone}},
};

bool ValidPage(int group, int page) { return group >= 0 && group < 4 && page >= 0 && page < kPagesOfGroup[group]; }

// The before and after checks differ in group 1 alone: pages 4 and 5 want both shoulder buttons
// held before the gesture and both released after it. D-pad down must be up on every page but
// group 0 page 2, where it must be held along with the left shoulder and without the right.
bool ButtonCondition(int group, int page, bool after) {
  if (!ValidPage(group, page)) return false;
  const Buttons b = HeldButtons();
  bool shoulders = true;
  switch (group) {
    case 0:
      shoulders = b.lst && !b.rst;
      break;
    case 1:
      shoulders = after && (page == 4 || page == 5) ? !b.lst && !b.rst : b.lst && b.rst;
      break;
    case 2:
      shoulders = b.lst;
      break;
    default:
      shoulders = page != 2 || (b.lst && !b.rst);
      break;
  }
  const bool downWanted = group == 0 && page == 2;
  return shoulders && b.down == downWanted;
}

// A missing group or page becomes -1, which ValidPage rejects, while a missing variant means 0; a
// call with (1, 6) therefore asks for gesture 123.
void GesturePageArguments(int argumentCount, int* group, int* page, int* variant) {
  VyxValue* a[3] = {};
  for (int i = 0; i < 3 && i < argumentCount; ++i) a[i] = Vyx::VyxExtObject::GetParam(i);
  *group = a[0] != nullptr ? a[0]->toInteger() : -1;
  *page = a[1] != nullptr ? a[1]->toInteger() : -1;
  *variant = a[2] != nullptr ? a[2]->toInteger() : 0;
}

}  // namespace

// The five extra slots are for the natives that Initialize registers for every sub-screen. Dialogs
// are disallowed from construction on, until the show or hide completes.
UISubScreen::UISubScreen(const char* pSwf, unsigned int nativeCount, unsigned int sequenceCapacity,
                         bool eatPauseButton)
    : VyxScreen(pSwf, nativeCount + 5, sequenceCapacity, Vyx::PRIORITY_SCREEN) {
  AllowDialogs(false);
  SetScreen(pSwf);
  GetListener().m_EventMask = 0xFFFF;
  if (!eatPauseButton) GetListener().SetEvent(Vyx::UI_EVENT_PAUSE, 0);
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
}

void UISubScreen::Initialize() {
  VyxScreen::Initialize();
  SetFunction("GetPlatform", CreateNewVyxFunction(&NativeGetPlatform));
  SetFunction("IsGestureLocked", CreateNewVyxFunction(&NativeIsGestureLocked));
  SetFunction("IsBeforeGestureButtonStateValid", CreateNewVyxFunction(&NativeIsBeforeGestureButtonStateValid));
  SetFunction("IsGestureSuccess", CreateNewVyxFunction(&NativeIsGestureSuccess));
  SetFunction("IsAfterGestureButtonStateValid", CreateNewVyxFunction(&NativeIsAfterGestureButtonStateValid));
}

// The id is checked both as parsed and after its byte swap; a failure of either gives the sentinel
// that Open tests before it asks for a load.
std::uint32_t UISubScreen::FoldStreamId(const char* text) {
  Common::guid128_t id;
  id.Set(text);
  if (!id.IsValid()) return kInvalidFoldedId;
  id.SwapEndianness();
  if (!id.IsValid()) return kInvalidFoldedId;
  return Common::ToGuid32(id).m_data;
}

void UISubScreen::Open(Vyx::VyxScreen* parent, const char* target) {
  if (MovieLoaded(*this)) {
    VyxScreen::Open(parent, target);
    return;
  }
  // The reference keeps the screen alive while its step is queued, and the pause and the count go
  // with it: a hold counted here is later repaid by one UnPauseSim and one Release, in
  // WaitForUnload or ForceClose. The direct open above takes none.
  AddRef();
  PauseSim();
  ++m_StreamHolds;
  m_pParent = parent;
  m_Target.assign(target != nullptr ? target : "");
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  const char* guid = UIScreenManager::GetMenuGuidStr(GetName());
  if (guid != nullptr && streams != nullptr) {
    const std::uint32_t folded = FoldStreamId(guid);
    if (folded != kInvalidFoldedId) m_hStream = streams->Load(Common::guid32_t(folded), kStreamPriority, 0);
  }
  GetSequence().AddToSequence(this, &WaitForLoad, nullptr);
}

// Polled until it stops answering WAIT. Success needs the movie known and the stream dispatched;
// the pause and reference from Open are not returned here but stay held while the screen is open,
// until WaitForUnload after its close.
VyxSequence::eVyxSequenceStatus UISubScreen::WaitForLoad(void* screen, unsigned, void*) {
  auto* self = static_cast<UISubScreen*>(screen);
  Framework::Stream* stream = StreamOf(self->m_hStream);
  if (MovieLoaded(*self) && stream != nullptr && stream->m_status == Framework::STREAM_STATUS_DISPATCHED) {
    Vyx::VyxScreen* parent = self->m_pParent;
    // Cleared before the open, since a parent still stored here tells ForceClose that the screen
    // is waiting to load.
    self->m_pParent = nullptr;
    self->VyxScreen::Open(parent, self->m_Target.c_str());
    return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  }
  // Give up when there is no stream, and when the stream is in but did not
  // bring the movie (it never will): that stream is unloaded again.
  const bool dispatched = stream != nullptr && stream->m_status == Framework::STREAM_STATUS_DISPATCHED;
  if (self->m_hStream == 0 || stream == nullptr || dispatched) {
    std::uint32_t handle = 0;
    if (dispatched) {
      handle = self->m_hStream;
      Framework::StreamManager::GetSingletonPtr()->Unload(stream);
    }
    self->m_hStream = 0;
    if (Vyx::VyxScreen* parent = self->m_pParent) {
      self->m_pParent = nullptr;
      parent->GetSequence().WaitFor(self->GetSequence());
      parent->RemoveChild(self);
    }
    // The handle travels as the step's data because m_hStream is already 0; with handle 0 the step
    // waits for the movie alone.
    self->GetSequence().AddToSequence(self, &WaitForUnload, reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle)));
    return VyxSequence::VYXSEQUENCE_COMPLETE;
  }
  return VyxSequence::VYXSEQUENCE_WAIT;
}

VyxSequence::eVyxSequenceStatus UISubScreen::WaitForUnload(void* screen, unsigned, void* data) {
  auto* self = static_cast<UISubScreen*>(screen);
  const std::uint32_t handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  if (MovieLoaded(*self) || StreamOf(handle) != nullptr) return VyxSequence::VYXSEQUENCE_WAIT;
  if (self->m_StreamHolds > 0) --self->m_StreamHolds;
  UnPauseSim();
  if (PauseLoader::IsPauseScreenCurrentlyLoaded() && PauseLoader::IsTeleportMode()) PauseUnloader::Execute(true);
  // May delete the screen and the sequence running this step.
  self->Release();
  return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
}

void UISubScreen::BuildCustomCloseScreenSequence() {
  AllowDialogs(false);
  CallMovieFunction("onClose", GetPath());
  if (Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr()) custom->m_renderModel = false;
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  if (m_hStream != 0 && streams != nullptr) {
    if (Framework::Stream* stream = streams->StreamFromHandle(m_hStream)) streams->Unload(stream);
    GetSequence().AddToSequence(this, &WaitForUnload,
                                reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_hStream)));
    // Zeroed after its value went into the step, so a ForceClose that follows does not unload the
    // stream a second time.
    m_hStream = 0;
  }
}

void UISubScreen::ForceClose(unsigned flags) {
  // Keeps the screen alive while the holds are released below; the last Release balances it and
  // may delete the screen.
  AddRef();
  // The close queues the stream's unload; its wait is dropped below.
  VyxScreen::ForceClose(flags);
  if (m_hStream != 0) {
    if (Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr()) {
      if (Framework::Stream* stream = streams->StreamFromHandle(m_hStream)) streams->Unload(stream);
    }
    m_hStream = 0;
  }
  // Still set only if WaitForLoad has not finished, so the screen was not yet opened under this
  // parent.
  if (m_pParent != nullptr) {
    m_pParent->RemoveChild(this);
    m_pParent = nullptr;
  }
  // A single open that had to wait for its stream leaves a count of 1, giving one UnPauseSim and
  // one Release; an open whose movie was resident leaves 0 and gives back nothing.
  const int holds = m_StreamHolds;
  m_StreamHolds = 0;
  for (int i = 0; i < holds; ++i) {
    UnPauseSim();
    Release();
  }
  Release();
}

void UISubScreen::OnShowComplete() {
  AllowDialogs(true);
  if (Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr()) custom->m_renderModel = true;
}

void UISubScreen::OnHideComplete() {
  if (Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr())
    custom->DeleteAllMenuControls(String(GetName()));
  // The type_writer screen leaves dialogs disallowed, as its close set them.
  if (SafeStricmp(GetName(), "type_writer") != 0) AllowDialogs(true);
}

// The event is queued as a press of 600 plus its number, so event 3 becomes 603, under gamepad 0
// whichever controller sent it.
void UISubScreen::HandleInput(Vyx::eUIController, Vyx::eUIEvent event) {
  Vyx::VyxAddToInputQueue(600 + static_cast<int>(event), Vyx::VyxInputState_Pressed, Vyx::VyxInputController_Gamepad0);
}

bool UISubScreen::IsBeforeGestureButtonStateValid(int group, int page) { return ButtonCondition(group, page, false); }

bool UISubScreen::IsAfterGestureButtonStateValid(int group, int page) { return ButtonCondition(group, page, true); }

int UISubScreen::GestureOfPage(int group, int page, int variant) {
  if (!ValidPage(group, page) || variant < 0 || variant > 1) return kNone;
  return kGestures[group][page][variant];
}

VyxValue* UISubScreen::NativeGetPlatform(VyxValue*, int) { return Vyx::VyxInteger::Create(2); }

VyxValue* UISubScreen::NativeIsGestureLocked(VyxValue*, int argumentCount) {
  int group, page, variant;
  GesturePageArguments(argumentCount, &group, &page, &variant);
  bool locked = false;
  // A tuner other than exactly 1.0 marks the page as locked; pages not tested here, and all pages
  // when there is no player, count as unlocked.
  if (const Modules::Player* player = Modules::GetFirstPlayer()) {
    const Modules::PlayerSettings& settings = player->m_playerSettings;
    if (group == 0 && page == 3) locked = settings.m_overheadSmashTuner != 1.0f;
    if (group == 2 && (page == 3 || page == 4)) locked = settings.m_pistolWhipTuner != 1.0f;
  }
  return Vyx::VyxBoolean::Create(locked);
}

VyxValue* UISubScreen::NativeIsBeforeGestureButtonStateValid(VyxValue*, int argumentCount) {
  int group, page, variant;
  GesturePageArguments(argumentCount, &group, &page, &variant);
  return Vyx::VyxBoolean::Create(!KZ::StartupIsHBMActive() && IsBeforeGestureButtonStateValid(group, page));
}

VyxValue* UISubScreen::NativeIsGestureSuccess(VyxValue*, int argumentCount) {
  int group, page, variant;
  GesturePageArguments(argumentCount, &group, &page, &variant);
  const int gesture = GestureOfPage(group, page, variant);
  // The recogniser's window: 30 back and 30 ahead of now.
  const bool success = !KZ::StartupIsHBMActive() && gesture != kNone &&
                       IsBeforeGestureButtonStateValid(group, page) &&
                       KZ::Tarvo::isGestureActive_Range(static_cast<KZ::Tarvo::GestureIDX>(gesture), 30, 30);
  return Vyx::VyxBoolean::Create(success);
}

VyxValue* UISubScreen::NativeIsAfterGestureButtonStateValid(VyxValue*, int argumentCount) {
  int group, page, variant;
  GesturePageArguments(argumentCount, &group, &page, &variant);
  return Vyx::VyxBoolean::Create(!KZ::StartupIsHBMActive() && IsAfterGestureButtonStateValid(group, page));
}

}  // namespace TULM::UI
