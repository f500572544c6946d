#pragma once
// Brings the game back after the pause menu or the teleport screen: waits
// for the movie player's service to stop (or for a shown tutorial lesson,
// which keeps the service up), loads the map's animation-bank stream again
// and, once it is dispatched, resumes the simulation, the world graph and
// the HUD.
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "system/ui/pause_loader.h"

namespace TULM::UI {

class PauseUnloader : public Singleton<PauseUnloader>, public PXD::CEventHandler {
 public:
  static constexpr std::uint32_t kStreamMaskAllDispatched = 0x100;

  PauseUnloader() = default;
  ~PauseUnloader() override;
  PauseUnloader(const PauseUnloader&) = delete;
  PauseUnloader& operator=(const PauseUnloader&) = delete;

  // Starts an unload on the one unloader (nothing without it).
  static void Execute(bool flag);
  static bool Active() { return s_bActiveUnload; }

  void HandleEvents(PXD::CMsg& msg) override;

 private:
  void Start(bool flag);
  void Finish();

  bool m_bCallDriverUnload = false;
  bool m_bTickLinked = false;
};

}  // namespace TULM::UI
