/*
 * Runs the face-creation movie and joins three parties: the movie, which calls the static natives,
 * the face object those natives read and change, and the handler that loads and ends that object.
 * On opening, the screen notes whether the front end is visible, finds or creates the handler and
 * blocks input until the handler reports ready or failed. The movie then drives the face through
 * control types and names, each native looking up the singletons afresh because it has no screen
 * pointer. On closing in game, the face is written back and a sequence step holds the close until
 * the handler is gone. The front-end flag taken on opening decides the in-game steps throughout,
 * and the input flag keeps the listener's disable count balanced.
 */
#include "system/ui/ui_pelvan_screen.h"

#include <limits>

#include "facegen/pelvan.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "foundation/rand_float.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"
#include "system/ui/pelvan_event_handler.h"
#include "system/ui/ui_custom_interface.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_value.h"

namespace TULM::UI {

using Vyx::VyxSequence;
using Vyx::VyxValue;
using Ext = Vyx::VyxExtObject;

namespace {

constexpr std::size_t kNameSize = 128;

void SetCustomModelRendering(bool on) {
  if (Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr()) custom->m_renderModel = on;
}

// A native's argument as text ("" when missing) and as a number.
void TextArgument(int index, int argumentCount, char (&out)[kNameSize]) {
  // Emptied first, so a missing argument leaves a valid empty string instead of uninitialised
  // stack memory. Taking the array by reference keeps sizeof out at 128; a pointer parameter would
  // give the size of a pointer.
  out[0] = '\0';
  VyxValue* value = index < argumentCount ? Ext::GetParam(index) : nullptr;
  if (value != nullptr) value->toString(out, sizeof out);
}
float NumberArgument(int index, int argumentCount) {
  VyxValue* value = index < argumentCount ? Ext::GetParam(index) : nullptr;
  return value != nullptr ? value->toFloat() : 0.0f;
}
// Movie numbers become integers by truncation toward zero.
int Truncated(float value) {
  // Converting NaN or an out-of-range float to int is undefined in C++, so both are caught before
  // the cast. NaN is the one value that differs from itself and becomes 0. The upper limit is
  // written as 2 to the 31st because a float holds that exactly but not the largest int. So 2.9
  // gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
  if (!(value == value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

Pelvan::Pelvan* Face() { return Pelvan::Pelvan::GetSingletonPtr(); }

void SetMember(Vyx::VyxObject* object, const char* name, VyxValue* value) {
  const Vyx::KZStringC key(name);
  Ext::SetVariable(object, &key, value);
}

// A missing manager or front-end screen counts as not visible, so the caller then takes the
// in-game path.
bool FrontEndVisible() {
  const UIScreenManager* manager = UIScreenManager::GetSingletonPtr();
  const UIFrontEndScreen* frontEnd = manager != nullptr ? manager->GetFrontEndScreen() : nullptr;
  return frontEnd != nullptr && frontEnd->IsVisible();
}

}  // namespace

UIPelvanScreen::UIPelvanScreen(const char* name) : UISubScreen(name, 8, 0x20, false) {
  SetScreen(name);
  GetListener().m_EventMask = 0xFFFF;
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
  // Both message ids are released again in the destructor; a further id registered here needs its
  // own release there.
  PXD::CEventHandler::RegisterMsg(m_startMusic, "iMsgStartPelvanMusic");
  PXD::CEventHandler::RegisterMsg(m_stopMusic, "iMsgStopPelvanMusic");
}

UIPelvanScreen::~UIPelvanScreen() {
  // The handler outlives the screen while face creation unloads: it must
  // not call this screen back.
  if (PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr(); handler != nullptr && handler->GetScreen() == this) {
    handler->SetScreen(nullptr);
  }
  PXD::CEventHandler::UnRegisterMsg(m_startMusic);
  PXD::CEventHandler::UnRegisterMsg(m_stopMusic);
}

void UIPelvanScreen::Initialize() {
  UISubScreen::Initialize();
  // The strings are the names the movie calls, so renaming one breaks the movie's calls without
  // any compile error.
  SetFunction("GetSliderInfo", CreateNewVyxFunction(&NativeGetSliderInfo));
  SetFunction("SetSliderValue", CreateNewVyxFunction(&NativeSetSliderValue));
  SetFunction("RandomizeSliderValue", CreateNewVyxFunction(&NativeRandomizeSliderValue));
  SetFunction("ApplyCompositeTextures", CreateNewVyxFunction(&NativeApplyCompositeTextures));
  SetFunction("PlayAnimation", CreateNewVyxFunction(&NativePlayAnimation));
  SetFunction("SetIdleAnimation", CreateNewVyxFunction(&NativeSetIdleAnimation));
  SetFunction("SavePelvan", CreateNewVyxFunction(&NativeSavePelvan));
  SetFunction("IsPelvanReady", CreateNewVyxFunction(&NativeIsPelvanReady));
}

void UIPelvanScreen::NotifyOpenScreen() {
  // Each visit randomises differently.
  RandTablePos = Time::g_elapsedTimeMSec & RandTableMask;
  SetCustomModelRendering(true);
  // Taken once per visit. The ready callback and the close sequence test this stored flag, so
  // opening and closing follow the same path even if the front end's visibility changes in
  // between.
  m_UIFrontEndScreenOpen = FrontEndVisible();
  if (!m_UIFrontEndScreenOpen) {
    if (Modules::Player* player = Modules::GetFirstPlayer()) player->RemovePlayerModelClump();
  }
  // A handler from an earlier visit may still exist while it unloads. It is then reused and
  // pointed at this screen, so its callbacks arrive here; only a new handler is told to
  // initialise.
  PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr();
  if (handler == nullptr) {
    handler = new PelvanEventHandler(this);
    handler->InitializePelvan();
  } else {
    handler->SetScreen(this);
  }
  const Pelvan::Pelvan* face = Face();
  // Input is blocked only while a ready or failed report can still come. After a failed load
  // nothing would lift the block, so the player could not leave. Testing the flag as well keeps a
  // second opening from raising the count twice for a single release.
  if ((face == nullptr || face->GetState() != Pelvan::Pelvan::Ready) && !handler->LoadFailed() && !m_bInputBlocked) {
    m_bInputBlocked = true;
    ++GetListener().m_DisableCount;
  }
  PXD::SendMsg(m_startMusic);
}

void UIPelvanScreen::EnableInput() {
  // Safe to repeat: the flag lets one raise of the count be undone once. If the count was 1 before
  // opening, it goes to 2 and returns to 1 here, so the other block stays in force.
  if (!m_bInputBlocked) return;
  m_bInputBlocked = false;
  if (GetListener().m_DisableCount > 0) --GetListener().m_DisableCount;
}

void UIPelvanScreen::OnPelvanReady() {
  // The restore comes before the movie call, so slider values the movie asks for from
  // onPelvanReady are those of the restored face. Input comes back last, after the movie has been
  // told.
  if (!m_UIFrontEndScreenOpen) {
    // In game the face shown is the one the player has now.
    if (Pelvan::PelvanLifetimeManager* lifetime = Pelvan::PelvanLifetimeManager::GetSingletonPtr()) {
      lifetime->PersistableRestore();
    }
  }
  CallMovieFunction("onPelvanReady", GetPath());
  EnableInput();
}

void UIPelvanScreen::OnPelvanLoadFailed() { EnableInput(); }

void UIPelvanScreen::HandleInput(Vyx::eUIController, Vyx::eUIEvent event) {
  // Only a pressed state is queued, and as the first gamepad, whichever controller the event
  // names. Event 5 reaches the movie as 605.
  Vyx::VyxAddToInputQueue(600 + static_cast<int>(event), Vyx::VyxInputState_Pressed, Vyx::VyxInputController_Gamepad0);
}

void UIPelvanScreen::BuildCustomCloseScreenSequence() {
  // "onClose" is called once, by the sub-screen's close below.
  Vyx::VyxFlushInputQueue();
  PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr();
  // The preview is hidden and custom rendering switched off before any waiting starts, so neither
  // stays on while the face object is being ended.
  if (handler != nullptr) handler->HidePelvanEntity();
  SetCustomModelRendering(false);
  if (!m_UIFrontEndScreenOpen) {
    // Without a ready object there is no face to write back, so the configuration and the player's
    // model type are left alone. The wait below is still queued, because a pending or failed load
    // has to end too.
    if (handler != nullptr && handler->IsObjectReady()) {
      handler->SynchPelvanConfiguration(true);
      if (Modules::Player* player = Modules::GetFirstPlayer()) player->m_currentModelType = Modules::ePLAYER_MODEL_NORMAL;
    }
    // Queued before the base class adds its own close steps. Coming from the front end, no such
    // step is added and the close does not wait for the handler.
    GetSequence().AddToSequence(this, &WaitForPelvanEnd, nullptr);
  }
  PXD::SendMsg(m_stopMusic);
  UISubScreen::BuildCustomCloseScreenSequence();
}

VyxSequence::eVyxSequenceStatus UIPelvanScreen::WaitForPelvanEnd(void*, unsigned, void*) {
  // Polled by the sequence: it answers "wait" until the handler singleton is gone, and only then
  // lets the close go on. While the load is still pending it just waits. Once the object is ready
  // or has failed, EndPelvan is called on each pass until the handler disappears, so that call
  // must bear repeating.
  PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr();
  if (handler == nullptr) return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  // A face whose data never arrived ends as well, so the screen can go.
  if (handler->IsObjectReady() || handler->LoadFailed()) handler->EndPelvan();
  return VyxSequence::VYXSEQUENCE_WAIT;
}

// --- controls ---

UIPelvanScreen::SliderInfo UIPelvanScreen::GetSliderInfo(int type, const char* name, const char* subName) {
  // The defaults, range 0 to 1 and value 0, are the answer when there is no face, a name is null
  // or the type is unknown. The two continuous slider types replace only the value and keep that
  // range.
  SliderInfo info;
  const Pelvan::Pelvan* face = Face();
  if (face == nullptr || name == nullptr || subName == nullptr) return info;
  switch (type) {
    case kSlider:
      info.value = face->GetSliderVisualPosition(name);
      break;
    case kPart:
      // Choices are indexes from 0, so the maximum is the count less one: five states give a range
      // of 0 to 4.
      info.max = static_cast<float>(face->GetNumPartStates(name) - 1);
      info.value = static_cast<float>(face->GetPartState(name));
      break;
    case kMaterialSet:
      info.max = static_cast<float>(face->GetNumMaterialSetSelections(name) - 1);
      info.value = static_cast<float>(face->GetMaterialSetSelection(name));
      break;
    case kTint:
      // The number of tints belongs to the material set now selected, so a range read earlier may
      // no longer hold after the material set changes.
      info.max = static_cast<float>(face->GetNumTints(name, face->GetMaterialSetSelection(name)) - 1);
      info.value = static_cast<float>(face->GetTint(name));
      break;
    case kCompositeSlider:
      info.value = face->GetCompositeTextureSliderValue(name, subName);
      break;
    case kCompositeSwap:
      info.max = static_cast<float>(face->GetCompositeTextureSwapTexNumChoices(name, subName) - 1);
      info.value = static_cast<float>(face->GetCompositeTextureSwapTexChoice(name, subName));
      break;
    default:
      break;
  }
  return info;
}

bool UIPelvanScreen::SetSliderValue(int type, const char* name, const char* subName, float value) {
  Pelvan::Pelvan* face = Face();
  // The natives pass local buffers, so the null name tests matter only to callers in the game's
  // own code. False means no face, a null name or an unknown type; otherwise the face's own answer
  // is passed on.
  if (face == nullptr || name == nullptr || subName == nullptr) return false;
  switch (type) {
    case kSlider:
      return face->SetSliderVisualPosition(name, value, true);
    case kPart:
      // Indexes arrive as movie floats and lose their fraction: 2.7 selects state 2. They count
      // from 0, as in the ranges GetSliderInfo gives.
      return face->SetPartState(name, Truncated(value));
    case kMaterialSet:
      return face->SetMaterialSetSelection(name, Truncated(value));
    case kTint:
      return face->SetTint(name, Truncated(value));
    case kCompositeSlider:
      return face->SetCompositeTextureSliderValue(name, subName, value, true);
    case kCompositeSwap:
      // The choices for this swap are cued before one of them is set; keep the two calls in this
      // order.
      face->CueCompositeTextureSwapTexChoices(name, subName);
      return face->SetCompositeTextureSwapTexChoice(name, subName, Truncated(value), true);
    default:
      return false;
  }
}

void UIPelvanScreen::RandomizeSliderValue(int type, const char* name, const char* subName) {
  // The new value is not returned, so the movie has to ask for the slider info again to show where
  // the control landed.
  Pelvan::Pelvan* face = Face();
  if (face == nullptr || name == nullptr || subName == nullptr) return;
  switch (type) {
    case kSlider:
      face->SetRandomSliderPosition(name);
      break;
    case kPart:
      face->SetRandomPartState(name);
      break;
    case kMaterialSet:
      face->SetRandomMaterialSetSelection(name);
      break;
    case kTint:
      face->SetRandomTint(name);
      break;
    case kCompositeSlider:
      face->SetRandomCompositeTextureSliderValue(name, subName);
      break;
    case kCompositeSwap:
      face->SetRandomCompositeTextureSwapTexChoice(name, subName);
      break;
    default:
      break;
  }
}

// --- natives ---

VyxValue* UIPelvanScreen::NativeGetSliderInfo(VyxValue*, int argumentCount) {
  char name[kNameSize];
  char subName[kNameSize];
  TextArgument(1, argumentCount, name);
  TextArgument(2, argumentCount, subName);
  // Argument 0 is the control type, 1 the name and 2 the sub-name. A missing type reads as 0,
  // which is kSlider, and a missing name as an empty string.
  const SliderInfo info = GetSliderInfo(Truncated(NumberArgument(0, argumentCount)), name, subName);
  Vyx::VyxObject* object = Ext::CreateNewVyxObject(3);
  // The movie gets undefined, not an empty object, when the result object cannot be created.
  if (object == nullptr) return Ext::GetUndefinedValue();
  SetMember(object, "min", Vyx::VyxFloat::Create(info.min));
  SetMember(object, "max", Vyx::VyxFloat::Create(info.max));
  SetMember(object, "value", Vyx::VyxFloat::Create(info.value));
  return object;
}

VyxValue* UIPelvanScreen::NativeSetSliderValue(VyxValue*, int argumentCount) {
  char name[kNameSize];
  char subName[kNameSize];
  TextArgument(1, argumentCount, name);
  TextArgument(2, argumentCount, subName);
  // The new value is argument 3 and reads as 0 when missing. For example type 1 with value 3.0
  // sets the named part to state 3, and the boolean tells the movie whether the face accepted it.
  return Vyx::VyxBoolean::Create(SetSliderValue(Truncated(NumberArgument(0, argumentCount)), name, subName,
                                                NumberArgument(3, argumentCount)));
}

VyxValue* UIPelvanScreen::NativeRandomizeSliderValue(VyxValue*, int argumentCount) {
  char name[kNameSize];
  char subName[kNameSize];
  TextArgument(1, argumentCount, name);
  TextArgument(2, argumentCount, subName);
  RandomizeSliderValue(Truncated(NumberArgument(0, argumentCount)), name, subName);
  return Ext::GetUndefinedValue();
}

VyxValue* UIPelvanScreen::NativeApplyCompositeTextures(VyxValue*, int) {
  if (Pelvan::Pelvan* face = Face()) face->ApplyCompositeTextures(false);
  return Ext::GetUndefinedValue();
}

VyxValue* UIPelvanScreen::NativePlayAnimation(VyxValue*, int argumentCount) {
  char name[kNameSize];
  // Here the name is argument 0, unlike in the slider natives, where the type comes first.
  TextArgument(0, argumentCount, name);
  if (PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr()) handler->PlayAnimation(name);
  return Ext::GetUndefinedValue();
}

VyxValue* UIPelvanScreen::NativeSetIdleAnimation(VyxValue*, int argumentCount) {
  char name[kNameSize];
  TextArgument(0, argumentCount, name);
  if (PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr()) handler->SetIdleAnimation(name);
  return Ext::GetUndefinedValue();
}

VyxValue* UIPelvanScreen::NativeSavePelvan(VyxValue*, int) {
  // Passes false where the in-game close passes true. The movie gets undefined whether or not a
  // handler was there to save.
  if (PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr()) handler->SynchPelvanConfiguration(false);
  return Ext::GetUndefinedValue();
}

VyxValue* UIPelvanScreen::NativeIsPelvanReady(VyxValue*, int) {
  // Makes the same test that decides the input block on opening, and a missing face counts as not
  // ready.
  const Pelvan::Pelvan* face = Face();
  return Vyx::VyxBoolean::Create(face != nullptr && face->GetState() == Pelvan::Pelvan::Ready);
}

}  // namespace TULM::UI
