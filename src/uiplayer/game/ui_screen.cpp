/*
 * Runs the life of UI screens as queued steps: Open and Close change the state at once, while
 * loading, showing, unloading and the final release happen as the screen's sequence is ticked.
 * Sync steps on the sequences of parent and child keep the two in order. Input is held off by a
 * count that a queued step lowers again, and the reference an open takes is given back by the hide
 * step or by ForceClose. The script functions check their arguments and forward to the same
 * methods.
 */
#include "uiplayer/game/ui_screen.h"

#include <algorithm>
#include <cstring>

#include "foundation/parse/string_compare.h"
#include "framework/core/logic.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_file.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

int VyxScreen::s_Active = 0;

namespace {

using Status = VyxSequence::eVyxSequenceStatus;
constexpr Status kContinue = VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;

// The flags travel by value inside a step's data pointer and UnloadStep casts them back, so there
// is nothing to free if the step is dropped.
void* FlagsData(unsigned flags) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(flags)); }

// Close flags from an options text of "CloseAndOpen".
unsigned OptionFlags(VyxValue* options) {
  // Anything but a string counts as no options. A text with both words gives 1 | 4 = 5;
  // kFlagUnload does not come from here, so a scripted CloseAndOpen does not ask for the old
  // movie's unload.
  if (options == nullptr || !options->isString()) return 0;
  char text[256];
  options->toString(text, sizeof text);
  unsigned flags = 0;
  if (stristr(text, "save_flow") != nullptr) flags |= VyxScreen::kFlagSaveFlow;
  if (stristr(text, "inherit_controller") != nullptr) flags |= VyxScreen::kFlagInheritController;
  return flags;
}

char* CopyName(const char* name) {
  // Null stays null, which lets GetName fall back to the parent's name.
  if (name == nullptr) return nullptr;
  const std::size_t n = std::strlen(name) + 1;
  char* copy = new char[n];
  std::memcpy(copy, name, n);
  return copy;
}

}  // namespace

VyxScreen* VyxToScreen(VyxValue* value) {
  // The type index is checked before the static_cast, which is valid just for extension objects.
  // The dynamic_cast then gives null for an extension object that is no screen.
  if (value == nullptr || !value->getIsDefined() || value->getVtblIndex() != VyxVFT_Extension) return nullptr;
  return dynamic_cast<VyxScreen*>(static_cast<VyxExtObject*>(value));
}

// --- VyxScreenListener ---

void VyxScreenListener::HandleInput(eUIController controller, eUIEvent event) {
  m_Parent->HandleInput(controller, event);
}
void VyxScreenListener::HandleInputHeld(eUIController controller, eUIEvent event) {
  m_Parent->HandleInputHeld(controller, event);
}
void VyxScreenListener::HandleInputReleased(eUIController controller, eUIEvent event) {
  m_Parent->HandleInputReleased(controller, event);
}

// --- VyxScreen ---

std::vector<VyxScreen*>& VyxScreen::AllScreens() {
  // The list is allocated once and not deleted, so a screen destroyed late in the program's exit
  // can still take itself off it.
  static std::vector<VyxScreen*>* screens = [] {
    auto* list = new std::vector<VyxScreen*>();
    list->reserve(32);
    return list;
  }();
  return *screens;
}

// A derived screen asking for 3 native slots gets 10, the base's seven included. The members rely
// on their declaration order: m_Name comes before m_Sequence, so the copy exists when the sequence
// is given it.
VyxScreen::VyxScreen(const char* name, unsigned nativeSlots, unsigned sequenceCapacity, eUIPriority)
    : VyxExtObject(static_cast<int>(nativeSlots + kBaseNativeSlots)),
      m_Name(CopyName(name)),
      m_Sequence(m_Name, sequenceCapacity),
      m_Listener(this) {
  m_Children.reserve(16);
  AllScreens().push_back(this);
  incGCRoot();
}

VyxScreen::~VyxScreen() {
  std::vector<VyxScreen*>& all = AllScreens();
  // Off the list first, so the loop below visits just the other screens.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // Steps of this screen queued on other screens' sequences (the enable-input
  // step a child's sequence holds for its opener) must not run on it.
  for (VyxScreen* other : all) other->m_Sequence.DropStepsOf(this);
  // Neither a parent nor children keep a pointer to a screen that is gone.
  if (m_Parent != nullptr) {
    auto& siblings = m_Parent->m_Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (VyxScreen* child : m_Children) child->m_Parent = nullptr;
  // Activations whose unload step has not run are given back here; otherwise the shared count
  // would stay up and the player would not be switched off.
  for (; m_ActiveCount > 0; --m_ActiveCount) DeactivateVyx();
  delete m_Path;
  // When the player's shutdown takes all screens, the predecessor may have gone first.
  if (m_Predecessor != nullptr && std::find(all.begin(), all.end(), m_Predecessor) != all.end()) m_Predecessor->Release();
  delete[] m_Name;
}

const char* VyxScreen::GetName() {
  if (m_Name != nullptr) return m_Name;
  return m_Parent != nullptr ? m_Parent->GetName() : nullptr;
}

void VyxScreen::Initialize() {
  // Seven functions, matching kBaseNativeSlots; adding one here means raising that constant too.
  SetFunction("OpenChild", CreateNewVyxFunction(&ScriptOpenChild));
  SetFunction("CloseAndOpen", CreateNewVyxFunction(&ScriptCloseAndOpen));
  SetFunction("Close", CreateNewVyxFunction(&ScriptClose));
  SetFunction("Back", CreateNewVyxFunction(&ScriptBack));
  SetFunction("HasPredecessor", CreateNewVyxFunction(&ScriptHasPredecessor));
  SetFunction("SetPredecessor", CreateNewVyxFunction(&ScriptSetPredecessor));
  SetFunction("LoadComplete", CreateNewVyxFunction(&ScriptLoadComplete));
}

// The first predecessor stays: later calls do not replace it. Its reference is held until a Close
// without kFlagSaveFlow, or until the destructor.
void VyxScreen::SetPredecessor(VyxScreen* predecessor) {
  // A screen made its own predecessor would hold itself for ever.
  if (m_Predecessor != nullptr || predecessor == nullptr || predecessor == this) return;
  m_Predecessor = predecessor;
  predecessor->AddRef();
}

void VyxScreen::Open(VyxScreen* parent, const char* path) {
  if (m_State != STATE_HIDDEN) return;
  m_Parent = parent;
  m_State = STATE_VISIBLE;
  // This reference keeps an open screen alive without any other holder; HideStep or ForceClose
  // releases it.
  AddRef();
  NotifyOpenScreen();
  // The hold is in place before listening starts, and the EnableInputStep queued below lifts it
  // once the load is through.
  ++m_Listener.m_DisableCount;
  m_Listener.ControllerListen();
  // Steps a derived screen queues here run before the movie is loaded.
  BuildCustomOpenScreenSequence();
  // A screen without a movie takes no activation and has no load to wait for, so it goes straight
  // on to its enable and show steps.
  if (!m_Screen.empty()) {
    ActivateVyx();
    ++m_ActiveCount;
    // A parent at "_level1" and the path "menu" give "_level1.menu"; without a parent path the
    // given path stands alone.
    String full;
    if (parent != nullptr && parent->m_Path != nullptr && !parent->m_Path->empty()) {
      full.assign(parent->m_Path->c_str());
      full.append(".");
    }
    full.append(path != nullptr ? path : "");
    m_PendingPaths.push_back(full);
    m_Sequence.AddToSequence(this, &LoadStep, nullptr);
    // Holds back the steps behind it until OnLoadComplete is told of this path.
    m_Sequence.AddStall();
  }
  m_Sequence.AddToSequence(this, &EnableInputStep, nullptr);
  m_Sequence.AddToSequence(this, &ShowStep, nullptr);
}

void VyxScreen::Close(unsigned flags) {
  if (m_State != STATE_VISIBLE) return;
  // The state changes before any close step runs, so a second Close does nothing and a new Open
  // may come while the old close is still queued. That is why closes, activations and pending
  // loads are counts and not flags.
  m_State = STATE_HIDDEN;
  ++m_Closing;
  ++m_Listener.m_DisableCount;
  // Each visible child's Close takes it off m_Children, so the loop runs from the last to the
  // first. The inner check covers a hook that removes further children.
  for (int i = GetNumChildren() - 1; i >= 0; --i) {
    if (i < GetNumChildren()) m_Children[i]->Close(kFlagUnload);
  }
  // A load not started yet is not made, and its stall step does not wait.
  m_CancelledLoads = m_PendingPaths.size();
  m_Sequence.CancelStalls();
  // A screen closed before it was shown is never shown.
  m_Sequence.DropSteps(this, &ShowStep);
  // The flags are fixed now, but the movie goes when the step is reached, ahead of the derived
  // screen's own close steps.
  if (!m_Screen.empty()) m_Sequence.AddToSequence(this, &UnloadStep, FlagsData(flags));
  BuildCustomCloseScreenSequence();
  m_Sequence.AddToSequence(this, &ControllerReleaseStep, nullptr);
  m_Sequence.AddToSequence(this, &EnableInputStep, nullptr);
  if (VyxScreen* parent = m_Parent) {
    // The parent's later steps wait until this sequence has got through the close steps queued so
    // far. It must be done before m_Parent is cleared.
    parent->m_Sequence.WaitFor(m_Sequence);
    parent->RemoveChild(this);
    m_Parent = nullptr;
  }
  // Queued last, because its Release may delete the screen together with the sequence.
  m_Sequence.AddToSequence(this, &HideStep, nullptr);
  // With kFlagSaveFlow the predecessor is kept, so this screen can still go back when it is opened
  // again.
  if ((flags & kFlagSaveFlow) == 0 && m_Predecessor != nullptr) {
    VyxScreen* predecessor = m_Predecessor;
    m_Predecessor = nullptr;
    predecessor->Release();
  }
}

void VyxScreen::OpenChild(VyxScreen* child, const char* path, unsigned flags) {
  if (m_State != STATE_VISIBLE || child == nullptr || child == this) return;
  // A child already open refuses its open: it is neither listed twice nor
  // does it hold this screen's input.
  if (child->m_State != STATE_HIDDEN) return;
  m_Children.push_back(child);
  // The child's steps wait for all that is queued on this screen now, so the child's movie is not
  // loaded before a pending load of its parent has finished.
  child->m_Sequence.WaitFor(m_Sequence);
  child->Open(this, path);
  // This screen's input is held until the child's sequence gets to the step queued here, behind
  // the child's own load and show steps. The step sits on the child's sequence but acts on this
  // screen.
  ++m_Listener.m_DisableCount;
  child->m_Sequence.AddToSequence(this, &EnableInputStep, nullptr);
  if ((flags & kFlagInheritController) != 0) child->m_Listener.m_ControllerMask = m_Listener.m_ControllerMask;
}

void VyxScreen::ForceClose(unsigned flags) {
  // Keeps the screen alive through the releases below; the last line gives it back and may delete
  // the screen.
  AddRef();
  Close(flags);
  // Openers waiting on this sequence for their input get it back.
  m_Sequence.RunNow(&EnableInputStep);
  m_Sequence.Clear();
  // Steps of this screen on other screens' sequences (its own enable-input
  // step queued on a child's) are given back here instead.
  for (VyxScreen* other : AllScreens()) {
    if (other != this) other->m_Sequence.DropStepsOf(this);
  }
  m_PendingPaths.clear();
  m_CancelledLoads = 0;
  // Clear has dropped any unload step, so its work is done here: the movie, the path and the
  // activations.
  if (m_Path != nullptr && (flags & kFlagUnload) != 0) VyxLoadAnimation("", m_Path->c_str());
  delete m_Path;
  m_Path = nullptr;
  for (; m_ActiveCount > 0; --m_ActiveCount) DeactivateVyx();
  m_Listener.m_DisableCount = 0;
  // One close is counted for each open not yet released. After Open, Close, Open with no tick
  // between, the Close above makes the count 2, so the controller and the reference are given back
  // twice.
  const unsigned closing = m_Closing;
  m_Closing = 0;
  for (unsigned i = 0; i < closing; ++i) {
    m_Listener.ControllerRelease();
    Release();
  }
  Release();
}

void VyxScreen::CloseAndOpen(VyxScreen* next, unsigned flags) {
  if (m_State != STATE_VISIBLE || next == nullptr) return;
  // The next screen may be this one's predecessor, and Close may release the last reference to it.
  next->AddRef();
  // Read before Close, which clears m_Parent.
  VyxScreen* parent = m_Parent;
  // This screen's path relative to its parent's.
  String relative(GetPath());
  const char* parentPath = parent != nullptr ? parent->GetPath() : "";
  const std::size_t parentLength = std::strlen(parentPath);
  if (parentLength != 0) {
    // With "_level1.menu" below "_level1", the parent's length is 7 and 8 characters are skipped
    // with the dot, leaving "menu".
    relative.assign(relative.length() > parentLength ? GetPath() + parentLength + 1 : "");
  }
  Close(flags);
  // Opens the next screen where this one was. Without a parent this screen is closed and the next
  // is not opened.
  if (parent != nullptr) parent->OpenChild(next, relative.c_str(), 0);
  if ((flags & kFlagSaveFlow) != 0) next->SetPredecessor(this);
  if ((flags & kFlagInheritController) != 0) next->m_Listener.m_ControllerMask = m_Listener.m_ControllerMask;
  next->Release();
}

void VyxScreen::Back() {
  if (m_Predecessor != nullptr) {
    // No save flag: this screen drops its predecessor and does not become the predecessor of the
    // screen it returns to, so going back makes no loop. That screen still has its own predecessor
    // if it was closed with kFlagSaveFlow.
    CloseAndOpen(m_Predecessor, 0);
  } else {
    Close(kFlagUnload);
  }
}

void VyxScreen::RemoveChild(VyxScreen* child) {
  auto it = std::find(m_Children.begin(), m_Children.end(), child);
  if (it == m_Children.end()) return;
  m_Children.erase(it);
  // Called after the erase, so the hook sees the remaining children, and not at all for a screen
  // that was not listed.
  OnCloseChild(child);
}

void VyxScreen::HandleInput(eUIController, eUIEvent) {
  VyxCallFunction("HandleInput", nullptr, 0, GetPath(), 0);
}

void VyxScreen::PauseSim() { PXD::MainLoop::Logic::PushPause(kPauseSimMask); }

void VyxScreen::UnPauseSim() { PXD::MainLoop::Logic::PopPause(kPauseSimMask); }

// The count is shared by all screens, and just its first and last steps reach the service. Two
// screens with movies take it 1, 2, 1, 0, with one Activate and one Deactivate.
void VyxScreen::ActivateVyx() {
  if (s_Active == 0) {
    if (VyxManager* service = VyxManager::GetSingletonPtr()) service->Activate();
  }
  ++s_Active;
}

void VyxScreen::DeactivateVyx() {
  if (s_Active == 0) return;
  if (--s_Active == 0) {
    if (VyxManager* service = VyxManager::GetSingletonPtr()) service->Deactivate();
  }
}

bool VyxScreen::IsAnyScreenClosing() {
  for (const VyxScreen* screen : AllScreens()) {
    if (screen->IsClosing()) return true;
  }
  return false;
}

VyxScreen* VyxScreen::OnLoadComplete(const char* path) {
  if (path == nullptr) return nullptr;
  // Screens are searched in the order they were constructed. One whose load step has not run has
  // no path from that load yet and cannot match by it.
  for (VyxScreen* screen : AllScreens()) {
    if (screen->m_Path != nullptr && screen->m_Path->compare(path) == 0) {
      screen->m_Sequence.SetStalled(false);
      return screen;
    }
  }
  return nullptr;
}

// --- Steps ---

Status VyxScreen::LoadStep(void* instance, unsigned, void*) {
  auto* self = static_cast<VyxScreen*>(instance);
  if (self->m_PendingPaths.empty()) return kContinue;
  // Open, Close and Open again before a tick leave two pending paths and one cancelled load: the
  // first load step throws the older path away and the second loads the newer one.
  if (self->m_CancelledLoads > 0) {
    --self->m_CancelledLoads;
    self->m_PendingPaths.erase(self->m_PendingPaths.begin());
    return kContinue;
  }
  delete self->m_Path;
  // The path is set before the load is asked for, since OnLoadComplete finds the screen by it.
  self->m_Path = new String(self->m_PendingPaths.front());
  self->m_PendingPaths.erase(self->m_PendingPaths.begin());
  VyxLoadAnimation(self->m_Screen.c_str(), self->m_Path->c_str());
  return kContinue;
}

// Undoes one raise of the count, be it from this screen's open, its close or the opening of a
// child. The check keeps the count from wrapping below zero.
Status VyxScreen::EnableInputStep(void* instance, unsigned, void*) {
  auto* self = static_cast<VyxScreen*>(instance);
  if (self->m_Listener.m_DisableCount > 0) --self->m_Listener.m_DisableCount;
  return kContinue;
}

Status VyxScreen::ShowStep(void* instance, unsigned, void*) {
  static_cast<VyxScreen*>(instance)->OnShowComplete();
  return kContinue;
}

Status VyxScreen::ControllerReleaseStep(void* instance, unsigned, void*) {
  static_cast<VyxScreen*>(instance)->m_Listener.ControllerRelease();
  return kContinue;
}

Status VyxScreen::UnloadStep(void* instance, unsigned, void* data) {
  auto* self = static_cast<VyxScreen*>(instance);
  const auto flags = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(data));
  if (self->m_Path != nullptr && (flags & kFlagUnload) != 0) VyxLoadAnimation("", self->m_Path->c_str());
  // The path goes with or without kFlagUnload, so from here on a load report no longer finds this
  // screen.
  delete self->m_Path;
  self->m_Path = nullptr;
  // Also runs for an open whose load was cancelled, because the activation was taken in Open and
  // not in the load step.
  if (self->m_ActiveCount > 0) {
    --self->m_ActiveCount;
    DeactivateVyx();
  }
  return kContinue;
}

Status VyxScreen::HideStep(void* instance, unsigned, void*) {
  auto* self = static_cast<VyxScreen*>(instance);
  // Lowered before the hook, so after a single close IsClosing is already false inside
  // OnHideComplete.
  if (self->m_Closing > 0) --self->m_Closing;
  self->OnHideComplete();
  // May delete the screen (and the sequence running this step).
  self->Release();
  return kContinue;
}

// --- Script methods ---

VyxValue* VyxScreen::ScriptOpenChild(VyxValue* self, int argumentCount) {
  VyxScreen* screen = VyxToScreen(self);
  // A wrong object or argument count gives undefined and changes nothing.
  if (screen == nullptr || (argumentCount != 2 && argumentCount != 3)) return GetUndefinedValue();
  VyxScreen* child = VyxToScreen(GetParam(0));
  VyxValue* path = GetParam(1);
  if (child == nullptr) return GetUndefinedValue();
  char pathText[256] = {};
  if (path != nullptr) path->toString(pathText, sizeof pathText);
  unsigned flags = 0;
  if (argumentCount == 3) {
    VyxValue* options = GetParam(2);
    if (options != nullptr && options->isString()) {
      char text[256];
      options->toString(text, sizeof text);
      // Of the options just this one matters here, as opening a child closes no screen whose flow
      // could be saved.
      if (stristr(text, "inherit_controller") != nullptr) flags = kFlagInheritController;
    }
  }
  screen->OpenChild(child, pathText, flags);
  return GetUndefinedValue();
}

VyxValue* VyxScreen::ScriptCloseAndOpen(VyxValue* self, int argumentCount) {
  VyxScreen* screen = VyxToScreen(self);
  if (screen == nullptr || (argumentCount != 1 && argumentCount != 2)) return GetUndefinedValue();
  VyxScreen* next = VyxToScreen(GetParam(0));
  if (next == nullptr) return GetUndefinedValue();
  // Without options the flow is saved, so the next screen can come back here. Given options
  // replace that default: "inherit_controller" alone gives 4 and drops the predecessor.
  screen->CloseAndOpen(next, argumentCount == 1 ? kFlagSaveFlow : OptionFlags(GetParam(1)));
  return GetUndefinedValue();
}

VyxValue* VyxScreen::ScriptClose(VyxValue* self, int) {
  if (VyxScreen* screen = VyxToScreen(self)) screen->Close(kFlagUnload);
  return GetUndefinedValue();
}

VyxValue* VyxScreen::ScriptBack(VyxValue* self, int) {
  if (VyxScreen* screen = VyxToScreen(self)) screen->Back();
  return GetUndefinedValue();
}

VyxValue* VyxScreen::ScriptHasPredecessor(VyxValue* self, int) {
  VyxScreen* screen = VyxToScreen(self);
  return VyxBoolean::Create(screen != nullptr && screen->m_Predecessor != nullptr);
}

VyxValue* VyxScreen::ScriptSetPredecessor(VyxValue* self, int argumentCount) {
  VyxScreen* screen = VyxToScreen(self);
  // A value that is no screen arrives as null, which SetPredecessor ignores.
  if (screen != nullptr && argumentCount >= 1) screen->SetPredecessor(VyxToScreen(GetParam(0)));
  return GetUndefinedValue();
}

VyxValue* VyxScreen::ScriptLoadComplete(VyxValue*, int argumentCount) {
  if (argumentCount < 1) return GetUndefinedValue();
  char path[256] = {};
  if (VyxValue* value = GetParam(0)) value->toString(path, sizeof path);
  // The script gets the screen that was waiting for this path, or undefined when no path matches.
  VyxScreen* found = OnLoadComplete(path);
  return found != nullptr ? static_cast<VyxValue*>(found) : GetUndefinedValue();
}

}  // namespace TULM::Vyx
