/*
 * Runs the UI movie player from start to shutdown and connects it to the game. Construction builds
 * the helper services and puts their static functions in the gVyxFuncs table; StartService then
 * brings up pages, value allocators and player, and Activate loads the first movie. HandleEvents
 * drives the rest: a game tick updates input and player, a UI tick runs the listeners, and the
 * render message queues a draw callback. Movies answer through the table, where commands are found
 * by name and word count, and through the "system" object, whose functions send the UI tick or
 * pass on a finished load.
 */
#include "uiplayer/game/ui_service.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/core/graphics/display_list.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"
#include "uiplayer/game/ui_callbacks_install.h"
#include "uiplayer/game/ui_container.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/game/ui_memory.h"
#include "uiplayer/game/ui_screen.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_file.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

// Registered by the manager's constructor and given back by its destructor, so code that links or
// sends these ids has to live within that span.
PXD::CEventId iMsgVyxActivate;
PXD::CEventId iMsgVyxTick;
PXD::CEventId iMsgVyxDeactivate;

namespace {
// The player's value allocators: first pool and overflow sizes of both kinds.
constexpr unsigned long kValuePoolSize = 16384;
// A starting size, not a limit: AddCommand doubles the table when a seventeenth command arrives.
constexpr unsigned kReservedCommands = 16;
}  // namespace

// pageSize and numPages go to the memory service, the other three to the render service.
VyxManagerOptions_s::VyxManagerOptions_s()
    : bTextRenderFlow(false), stageWidth(512.0f), stageHeight(448.0f), pageSize(0), numPages(0) {}

// The order matters: the ids are registered before LinkMsg uses them, and the memory service
// exists before the command manager, which takes its table from it. The player itself is not
// started here; that is left to StartService.
VyxManager::VyxManager(KZ::Allocator::IAllocator* allocator, const VyxManagerOptions_s& options)
    : m_pAllocator(allocator), m_options(options) {
  RegisterMsg(iMsgVyxActivate, "iMsgVyxActivate");
  RegisterMsg(iMsgVyxTick, "iMsgVyxTick");
  RegisterMsg(iMsgVyxDeactivate, "iMsgVyxDeactivate");
  m_pMemory = std::make_unique<VyxAuxMemory>(allocator, options.pageSize, options.numPages);
  gVyxFuncs.pfnMemAlloc = &VyxAuxMemory::VyxCallback_MemAlloc;
  gVyxFuncs.pfnMemFree = &VyxAuxMemory::VyxCallback_MemFree;
  gVyxFuncs.pfnMemFreeSize = &VyxAuxMemory::VyxCallback_MemFreeSize;
  m_pAnimations = std::make_unique<AnimationManager>();
  gVyxFuncs.pfnLoadAnimation = &AnimationManager::VyxCallback_LoadAnimation;
  gVyxFuncs.pfnFreeAnimation = &AnimationManager::VyxCallback_FreeAnimation;
  gVyxFuncs.pfnFreeConstantTable = &AnimationManager::VyxCallback_FreeConstantTable;
  gVyxFuncs.pfnLoadAnimationCompleted = &AnimationManager::VyxCallback_LoadAnimationCompleted;
  m_pCommands = std::make_unique<VyxCommandManager>(kReservedCommands);
  VyxCreateRenderService(options.bTextRenderFlow, options.stageWidth, options.stageHeight,
                         PXD::MainLoop::Render::GetCamera());
  m_pDebug = std::make_unique<VyxAuxDebug>();
  m_pListeners = std::make_unique<VyxListenerManager>();
  gVyxFuncs.pfnCommand = &VyxCallbackCommand;
  gVyxFuncs.pfnLoadVariables = &VyxCallbackLoadVariables;
  gVyxFuncs.pfnSetExternVariable = &VyxCallbackSetExternVariable;
  gVyxFuncs.pfnGetExternVariable = &VyxCallbackGetExternVariable;
  RegisterMsg(m_renderEvent, "iMsgDoRenderFullScreen");
  LinkMsg(PXD::iMsgRunningTick);
  LinkMsg(PXD::iMsgPausedTick);
  LinkMsg(iMsgVyxTick);
}

// The tick messages are unlinked first, so the last UI tick sent by StopService no longer comes
// back to this object while it is being taken apart.
VyxManager::~VyxManager() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  UnLinkMsg(iMsgVyxTick);
  Deactivate();
  // A service still running takes the player down with it.
  StopService();
  UnRegisterMsg(m_renderEvent);
  // The command manager's destructor returns its table through the memory service's singleton, so
  // it has to go before m_pMemory.
  m_pCommands.reset();
  m_pListeners.reset();
  m_pDebug.reset();
  VyxDestroyRenderService();
  m_pAnimations.reset();
  m_pMemory.reset();
  // The functions in the slots have no service behind them any more, so the table is emptied.
  gVyxFuncs = {};
  // The three ids go last because Deactivate and StopService above still send them.
  UnRegisterMsg(iMsgVyxActivate);
  UnRegisterMsg(iMsgVyxTick);
  UnRegisterMsg(iMsgVyxDeactivate);
}

// Brings things up in the order pages, value allocators, player, global object; StopService takes
// them down the other way round. The "system" object is registered after VyxInitialize, because it
// needs a running player to be registered with.
void VyxManager::StartService() {
  if (m_bServiceStarted) return;
  m_pMemory->StartService();
  VyxAllocatorInitialize(kValuePoolSize, kValuePoolSize, kValuePoolSize, kValuePoolSize);
  VyxInitialize(nullptr);
  VyxRegisterExtension(VyxExtObject::Create<VyxSystem>());
  m_bServiceStarted = true;
}

void VyxManager::StopService() {
  if (!m_bServiceStarted) return;
  // The player must not go down with a movie in level 0.
  Deactivate();
  // Objects still linked to the UI tick get one more turn while the player and its memory exist;
  // after the next lines they could no longer use either.
  SendMsg(iMsgVyxTick);
  VyxShutdown(0);
  VyxAllocatorShutdown();
  m_pMemory->StopService();
  m_bServiceStarted = false;
}

// The flag is set before the load and the message is sent after it, so a receiver of
// iMsgVyxActivate sees IsActivated() true and the load of "base" already asked for.
void VyxManager::Activate() {
  if (m_isActivated) return;
  LinkMsg(m_renderEvent);
  m_isActivated = true;
  VyxLoadAnimation("base", "_level0");
  SendMsg(iMsgVyxActivate);
}

// Mirrors Activate: receivers of iMsgVyxDeactivate run while the flag is still set and before
// level 0 is replaced. The collection and the update with zero milliseconds come after the
// replacement, so they work on the state it leaves.
void VyxManager::Deactivate() {
  if (!m_isActivated) return;
  SendMsg(iMsgVyxDeactivate);
  VyxLoadAnimation("", "_level0");
  m_isActivated = false;
  UnLinkMsg(m_renderEvent);
  VyxPartialGarbageCollection();
  VyxUpdate(0);
}

bool VyxManager::IsAnimationLoaded(const char* name) const {
  return m_pAnimations != nullptr && m_pAnimations->GetAnimation(name) != nullptr;
}

// The comparison is made in double, where both int limits are exact, because casting an
// out-of-range value to int is undefined. It is written as a negated "in range" test so that NaN,
// which fails both comparisons, also ends at INT_MIN. A frame of 0.0167 s is 16.7 ms and gives 16.
int VyxManager::FrameMilliseconds(float frameSeconds) {
  const double ms = static_cast<double>(frameSeconds) * 1000.0;
  if (!(ms > static_cast<double>(INT_MIN) - 1.0 && ms < static_cast<double>(INT_MAX) + 1.0)) return INT_MIN;
  return static_cast<int>(ms);
}

void VyxManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick) || msg.IsMsg(PXD::iMsgPausedTick)) {
    // Input is refreshed ahead of the player's update, so movies and listeners see this frame's
    // state. It also runs while the player is inactive.
    if (m_pInputHandler != nullptr) m_pInputHandler->Update();
    if (m_isActivated) {
      VyxUpdate(static_cast<unsigned int>(FrameMilliseconds(Time::g_frameTimeSec)));
    } else {
      // With the player inactive, the UI tick is sent from here, so step sequences keep moving
      // with no movie running. While it is active this handler sends none; the tick then comes
      // from a movie calling system.Tick.
      SendMsg(iMsgVyxTick);
    }
    // A request made while the player is active waits for its deactivation,
    // and one made while a screen closes waits for its last close step (a
    // screen's hide hook may still have work to do, such as the front end's
    // launch of the game).
    if (m_bStopServiceRequested && !m_isActivated && !VyxScreen::IsAnyScreenClosing()) {
      m_bStopServiceRequested = false;
      StopService();
    }
    return;
  }
  if (msg.IsMsg(m_renderEvent)) {
    auto* camera = static_cast<ZwCamera*>(msg.pData);
    // Nothing is drawn here. The list receives RenderCallback with this object as its data, and a
    // message without a camera, or a camera without a list, queues nothing.
    if (ZpDisplayList* list = camera != nullptr ? ZpDisplayListGetCameraDisplayList(camera) : nullptr) {
      ZpDisplayListAddElement(list, this, &RenderCallback, nullptr, kRenderLayer, 0);
    }
    return;
  }
  if (msg.IsMsg(iMsgVyxTick)) {
    if (m_pListeners != nullptr) m_pListeners->ExecuteInput();
  }
}

void VyxManager::Render(ZwCamera* camera) { VyxRenderServiceRender(camera); }

int VyxManager::RenderCallback(void* data) {
  auto* self = static_cast<VyxManager*>(data);
  if (self != nullptr) self->Render(PXD::MainLoop::Render::GetCamera());
  return 1;
}

// The handler is held by plain pointer and updated at each running or paused tick, so its owner
// has to register null before destroying it. Null is accepted and stops the updates.
void VyxManager::RegisterInputHandler(IInputHandler* handler) {
  m_pInputHandler = handler;
  if (handler == nullptr) return;
  handler->EnableAllButtons();
  handler->EnableAllAnalogSticks();
  handler->EnableInput();
}

// The table holds plain functions without an object, so the manager is reached through its
// singleton; a command arriving when there is none is dropped.
void VyxManager::VyxCallbackCommand(const char* command, const char* parameters) {
  if (VyxCommandManager* commands = VyxCommandManager::GetSingletonPtr()) commands->InvokeCommand(command, parameters);
}

// These three slots are filled but offer nothing: reads answer null and writes are ignored.
VyxValue* VyxManager::VyxCallbackLoadVariables(const char*) { return nullptr; }
void VyxManager::VyxCallbackSetExternVariable(const char*, const char*) {}
VyxValue* VyxManager::VyxCallbackGetExternVariable(const char*) { return nullptr; }

// --- VyxCommandManager ---

VyxCommandManager::VyxCommandManager(unsigned reserve) {
  // A failed or skipped reservation leaves capacity 0, which is a valid state: the first
  // AddCommand then allocates room for four.
  VyxAuxMemory* memory = VyxAuxMemory::GetSingletonPtr();
  if (reserve == 0 || memory == nullptr) return;
  m_Commands = static_cast<VyxCommand*>(memory->Alloc(sizeof(VyxCommand) * reserve, KZ::TagValuePair()));
  if (m_Commands != nullptr) m_Capacity = static_cast<int>(reserve);
}

VyxCommandManager::~VyxCommandManager() {
  if (VyxAuxMemory* memory = VyxAuxMemory::GetSingletonPtr(); memory != nullptr && m_Commands != nullptr) {
    // The size given back is that of the capacity, not of the count, as it has to match the size
    // asked for in Alloc.
    memory->Free(m_Commands, sizeof(VyxCommand) * static_cast<unsigned>(m_Capacity));
  }
}

// A word starts at each change from space to non-space, so repeated, leading and trailing spaces
// add nothing: "a  b " has 2 words. A tab is an ordinary character here. Null counts as 0 words.
int VyxCommandManager::CountWords(const char* parameters) {
  int words = 0;
  bool inWord = false;
  for (const char* p = parameters != nullptr ? parameters : ""; *p != '\0'; ++p) {
    if (*p == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

// The lowest index wins, so order of registration decides between overlapping entries. With "go"
// added for 2 words and then for any count, two words reach the first entry and other counts the
// second. In the opposite order AddCommand refuses the 2-word entry, since the open one already
// matches it.
int VyxCommandManager::FindCommandIndex(const char* name, int argc) const {
  if (name == nullptr) return -1;
  for (int i = 0; i < m_Count; ++i) {
    if (std::strcmp(m_Commands[i].name, name) == 0 && (m_Commands[i].argc == argc || m_Commands[i].argc < 0)) return i;
  }
  return -1;
}

// The pointer leads into the table and goes stale when AddCommand grows it, so use it at once.
const VyxCommand* VyxCommandManager::FindCommand(const char* name, int argc) const {
  const int i = FindCommandIndex(name, argc);
  return i >= 0 ? &m_Commands[i] : nullptr;
}

int VyxCommandManager::AddCommand(const char* name, int argc, void* (*func)(const char*)) {
  // A name that is too long is refused, not cut, so at most 31 characters plus the terminator
  // reach the snprintf below.
  if (name == nullptr || func == nullptr || std::strlen(name) >= VyxCommand::kNameSize) return 0;
  if (FindCommandIndex(name, argc) >= 0) return 0;
  if (m_Count == m_Capacity) {
    VyxAuxMemory* memory = VyxAuxMemory::GetSingletonPtr();
    const int capacity = m_Capacity == 0 ? 4 : m_Capacity * 2;
    auto* grown = memory != nullptr ? static_cast<VyxCommand*>(
                                          memory->Alloc(sizeof(VyxCommand) * static_cast<unsigned>(capacity), KZ::TagValuePair()))
                                    : nullptr;
    // Nothing has been changed yet, so a failed allocation leaves the old table in use.
    if (grown == nullptr) return 0;
    // Entries are plain data and can be moved bytewise; the count test avoids handing memcpy the
    // null table of an empty manager.
    if (m_Count != 0) std::memcpy(grown, m_Commands, sizeof(VyxCommand) * static_cast<unsigned>(m_Count));
    if (m_Commands != nullptr) memory->Free(m_Commands, sizeof(VyxCommand) * static_cast<unsigned>(m_Capacity));
    m_Commands = grown;
    m_Capacity = capacity;
  }
  VyxCommand& command = m_Commands[m_Count++];
  std::snprintf(command.name, sizeof command.name, "%s", name);
  command.argc = argc;
  command.func = func;
  return 1;
}

// The function receives the whole text unsplit and never null; its return value is dropped. A name
// or word count without a match is silently ignored.
void VyxCommandManager::InvokeCommand(const char* command, const char* parameters) {
  if (command == nullptr) return;
  const char* text = parameters != nullptr ? parameters : "";
  if (const VyxCommand* found = FindCommand(command, CountWords(text))) found->func(text);
}

bool VyxCommandManager::GetCommandParms(const char* parameters, char* first, char* second, char* third,
                                        std::size_t capacity) {
  char* out[3] = {first, second, third};
  for (char* o : out) {
    // Cleared up front, so a buffer whose word is absent or too long holds an empty text instead
    // of old contents.
    if (o != nullptr && capacity != 0) o[0] = '\0';
  }
  const char* p = parameters != nullptr ? parameters : "";
  int words = 0;
  bool fits = true;
  while (true) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && *p != ' ') ++p;
    if (words < 3 && out[words] != nullptr) {
      const std::size_t n = static_cast<std::size_t>(p - start);
      // One character is kept for the terminator: with capacity 3, "a bb ccc" fills the first two
      // buffers, leaves the third empty and returns false.
      if (n >= capacity) {
        fits = false;
      } else {
        std::memcpy(out[words], start, n);
        out[words][n] = '\0';
      }
    }
    // Words past the third are counted but not stored, which is what makes a text of four words
    // return false.
    ++words;
  }
  return words == 3 && fits;
}

// --- VyxAuxDebug ---

VyxAuxDebug::VyxAuxDebug() {
  gVyxFuncs.pfnAssertFail = &VYXCallback_AssertFail;
  gVyxFuncs.pfnDebugPrint = &VYXCallback_DebugPrint;
  gVyxFuncs.pfnDebugSetScreenGrabPending = &VYXCallback_DebugSetScreenGrabPending;
  gVyxFuncs.pfnDebugAddSavedInput = &VYXCallback_DebugAddSavedInput;
}

// The player's own reports go to the UI channel.
void VyxAuxDebug::VYXCallback_AssertFail(const char* expression, const char* file, unsigned int line) {
  UiReportChannel().Print("UI movie player: %s (%s:%u)\n", expression != nullptr ? expression : "?",
                          file != nullptr ? file : "?", line);
}

void VyxAuxDebug::VYXCallback_DebugPrint(const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  UiReportChannel().Vprint(format, args);
  va_end(args);
}

void VyxAuxDebug::VYXCallback_DebugSetScreenGrabPending(const char*) {}
void VyxAuxDebug::VYXCallback_DebugAddSavedInput(VyxSavedInputRecord*, int) {}

// --- VyxSystem ---

namespace {

VyxValue* SystemFailure(VyxValue*, int argumentCount) {
  if (argumentCount >= 1) {
    char text[256];
    if (VyxValue* value = VyxExtObject::GetParam(0)) value->toString(text, sizeof text);
  }
  return VyxExtObject::GetUndefinedValue();
}

// A movie's call to Tick sends the UI tick from inside the player's update, which moves listeners
// and sequences while the player is active.
VyxValue* SystemTick(VyxValue*, int) {
  PXD::SendMsg(iMsgVyxTick);
  return VyxExtObject::GetUndefinedValue();
}

VyxValue* SystemLoadComplete(VyxValue*, int argumentCount) {
  if (argumentCount >= 1) {
    // Zeroed so that a null first argument still hands OnLoadComplete a terminated, empty path.
    char path[256] = {};
    if (VyxValue* value = VyxExtObject::GetParam(0)) value->toString(path, sizeof path);
    VyxScreen::OnLoadComplete(path);
  }
  return VyxExtObject::GetUndefinedValue();
}

}  // namespace

// The number of functions set here matches kNativeSlots, which sizes the object in its
// constructor; change both together.
void VyxSystem::Initialize() {
  SetFunction("Failure", CreateNewVyxFunction(&SystemFailure));
  SetFunction("Tick", CreateNewVyxFunction(&SystemTick));
  SetFunction("LoadComplete", CreateNewVyxFunction(&SystemLoadComplete));
}

}  // namespace TULM::Vyx
