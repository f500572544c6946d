#pragma once
// Holds logic and rendering off, with the loading screen up, until the
// stream manager has been idle for 5 system ticks in a row; then deletes
// itself. The game loop starts the level once the gate is gone; the level
// services hold a weak pointer to it, cleared when it goes.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM::MainLoop {

class BeginSimOnStreamIdle : public PXD::CEventHandler, public SafeObj, public Singleton<BeginSimOnStreamIdle> {
 public:
  static constexpr std::uint32_t kIdleTicksToStart = 5;

  BeginSimOnStreamIdle();
  ~BeginSimOnStreamIdle() override;
  void HandleEvents(PXD::CMsg& msg) override;

  std::uint32_t m_idleTick = 0;
};

}  // namespace TULM::MainLoop
