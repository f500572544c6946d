#pragma once
// The UI movie-player service: owns the player, switches it on while screens
// are open and holds the game's six handlers. The player itself comes later;
// until then the service keeps its handlers, reports that a screen may be
// shown, and starting, stopping and deactivating change nothing.
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"
#include "uiplayer/vyx_handlers.h"

namespace TULM::Vyx {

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
  VyxManager(KZ::Allocator::IAllocator* allocator, const VyxManagerOptions_s& options);
  ~VyxManager() override;

  void HandleEvents(PXD::CMsg& msg) override;

  void StartService();
  void StopService();
  void RequestStopService();
  void Activate();
  void Deactivate();
  bool IsSafeToActivate() const;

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

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
  ISoundHandler* m_pSoundHandler = nullptr;
  IInputHandler* m_pInputHandler = nullptr;
  ILocaleHandler* m_pLocaleHandler = nullptr;
  ICustomHandler* m_pCustomHandler = nullptr;
  IVideoHandler* m_pVideoHandler = nullptr;
  ITextHandler* m_pTextHandler = nullptr;
  VyxManagerOptions_s m_options;
};

}  // namespace TULM::Vyx
