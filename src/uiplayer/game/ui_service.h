#pragma once
// The movie-player service: the game's owner of the UI movie player. It
// creates the services that fill the player's callback table (memory,
// animation slots, commands, rendering, debug, input listeners), starts and
// stops the player, switches it on while UI screens are open, drives it from
// the game's tick and render messages and holds the six handlers through
// which the game answers the movies. One exists; the game's start-up makes it.
#include <cstddef>
#include <memory>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_handlers.h"
#include "uiplayer/vyx_object.h"

struct ZwCamera;

namespace TULM::Vyx {

class VyxAuxMemory;
class AnimationManager;
class VyxCommandManager;
class VyxAuxDebug;
class VyxListenerManager;

// Registered by the service: the player switched on, the UI tick, the
// player switched off.
extern PXD::CEventId iMsgVyxActivate;
extern PXD::CEventId iMsgVyxTick;
extern PXD::CEventId iMsgVyxDeactivate;

struct VyxManagerOptions_s {
  VyxManagerOptions_s();

  bool bTextRenderFlow;
  float stageWidth;
  float stageHeight;
  unsigned int pageSize;
  unsigned int numPages;
};

class VyxManager : public PXD::CEventHandler, public Singleton<VyxManager> {
 public:
  // Draw-list layer of the UI pass in the camera's list.
  static constexpr unsigned int kRenderLayer = 15;

  VyxManager(KZ::Allocator::IAllocator* allocator, const VyxManagerOptions_s& options);
  ~VyxManager() override;
  VyxManager(const VyxManager&) = delete;
  VyxManager& operator=(const VyxManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // Once: the page pool, the player and the global "system"; later calls do
  // nothing until the service is stopped.
  void StartService();
  // Only when started: one last UI tick, then the player and the pages go.
  void StopService();
  // The stop happens at the first tick at which the player is not active
  // and no screen is still running its close steps.
  void RequestStopService() { m_bStopServiceRequested = true; }
  // Loads "base" into "_level0" and links the render message.
  void Activate();
  // Empties "_level0" and collects at once.
  void Deactivate();
  // Whether the "base" movie is resident.
  bool IsSafeToActivate() const { return IsAnimationLoaded("base"); }
  bool IsAnimationLoaded(const char* name) const;
  bool IsActivated() const { return m_isActivated; }
  bool IsServiceStarted() const { return m_bServiceStarted; }
  bool IsStopServiceRequested() const { return m_bStopServiceRequested; }

  // The UI pass into the main render camera.
  void Render(ZwCamera* camera);
  static int RenderCallback(void* data);

  void RegisterSoundHandler(ISoundHandler* handler) { m_pSoundHandler = handler; }
  // Stores the handler and lets it initialise: all buttons and sticks, then input.
  void RegisterInputHandler(IInputHandler* handler);
  void RegisterLocaleHandler(ILocaleHandler* handler) { m_pLocaleHandler = handler; }
  void RegisterCustomHandler(ICustomHandler* handler) { m_pCustomHandler = handler; }
  void RegisterVideoHandler(IVideoHandler* handler) { m_pVideoHandler = handler; }
  void RegisterTextHandler(ITextHandler* handler) { m_pTextHandler = handler; }

  ISoundHandler* GetSoundHandler() const { return m_pSoundHandler; }
  IInputHandler* GetInputHandler() const { return m_pInputHandler; }
  ILocaleHandler* GetLocaleHandler() const { return m_pLocaleHandler; }
  ICustomHandler* GetCustomHandler() const { return m_pCustomHandler; }
  IVideoHandler* GetVideoHandler() const { return m_pVideoHandler; }
  ITextHandler* GetTextHandler() const { return m_pTextHandler; }
  const VyxManagerOptions_s& GetOptions() const { return m_options; }
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

  // Table slots of the service.
  static void VyxCallbackCommand(const char* command, const char* parameters);
  static VyxValue* VyxCallbackLoadVariables(const char* location);
  static void VyxCallbackSetExternVariable(const char* name, const char* value);
  static VyxValue* VyxCallbackGetExternVariable(const char* name);

  // The frame time the player is updated by: seconds x 1000, truncated; a
  // value no int holds gives the most negative int.
  static int FrameMilliseconds(float frameSeconds);

 private:
  PXD::CEventId m_renderEvent;
  bool m_isActivated = false;
  bool m_bServiceStarted = false;
  bool m_bStopServiceRequested = false;
  KZ::Allocator::IAllocator* m_pAllocator;
  ISoundHandler* m_pSoundHandler = nullptr;
  IInputHandler* m_pInputHandler = nullptr;
  ILocaleHandler* m_pLocaleHandler = nullptr;
  ICustomHandler* m_pCustomHandler = nullptr;
  IVideoHandler* m_pVideoHandler = nullptr;
  ITextHandler* m_pTextHandler = nullptr;
  VyxManagerOptions_s m_options;

  std::unique_ptr<VyxAuxMemory> m_pMemory;
  std::unique_ptr<AnimationManager> m_pAnimations;
  std::unique_ptr<VyxCommandManager> m_pCommands;
  std::unique_ptr<VyxAuxDebug> m_pDebug;
  std::unique_ptr<VyxListenerManager> m_pListeners;
};

// A command a movie may run through "FSCommand:": its name, its word count
// (negative: any) and its function.
struct VyxCommand {
  static constexpr std::size_t kNameSize = 32;
  char name[kNameSize];
  int argc;
  void* (*func)(const char* parameters);
};

class VyxCommandManager : public Singleton<VyxCommandManager> {
 public:
  explicit VyxCommandManager(unsigned reserve);
  ~VyxCommandManager();
  VyxCommandManager(const VyxCommandManager&) = delete;
  VyxCommandManager& operator=(const VyxCommandManager&) = delete;

  // 1 when added; 0 for a name of 32 or more characters or one already
  // matching argc.
  int AddCommand(const char* name, int argc, void* (*func)(const char*));
  int FindCommandIndex(const char* name, int argc) const;
  const VyxCommand* FindCommand(const char* name, int argc) const;
  // Runs the first command of that name taking the text's word count.
  void InvokeCommand(const char* command, const char* parameters);
  // The first three words (runs of characters other than ' ') into the
  // three buffers of `capacity` characters each; true only for exactly
  // three words that fit.
  static bool GetCommandParms(const char* parameters, char* first, char* second, char* third, std::size_t capacity);
  // Words of a parameter text.
  static int CountWords(const char* parameters);
  int GetCount() const { return m_Count; }

 private:
  VyxCommand* m_Commands = nullptr;
  int m_Count = 0;
  int m_Capacity = 0;
};

// The player's debug slots.
class VyxAuxDebug {
 public:
  VyxAuxDebug();
  static void VYXCallback_AssertFail(const char* expression, const char* file, unsigned int line);
  static void VYXCallback_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void VYXCallback_DebugSetScreenGrabPending(const char* name);
  static void VYXCallback_DebugAddSavedInput(VyxSavedInputRecord* record, int length);
};

// The global "system" that movies call: Failure, Tick, LoadComplete.
class VyxSystem : public VyxExtObject {
 public:
  static constexpr int kNativeSlots = 3;
  VyxSystem() : VyxExtObject(kNativeSlots) {}
  const char* GetName() override { return "system"; }
  void Initialize() override;
};

}  // namespace TULM::Vyx
