#pragma once
// Advances the pending path searches by 1000 node expansions on every
// running tick.
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM::Framework::Navigation {

class PathFinderService : public Singleton<PathFinderService>, public PXD::CEventHandler {
 public:
  static constexpr unsigned kExpansionsPerTick = 1000;

  PathFinderService();
  ~PathFinderService() override;
  PathFinderService(const PathFinderService&) = delete;
  PathFinderService& operator=(const PathFinderService&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
};

}  // namespace TULM::Framework::Navigation
