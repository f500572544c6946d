/*
 * Links the service to the running-tick message for its whole lifetime and gives each such tick's
 * expansion budget to the path finder, provided one exists then.
 */
#include "navigation/path_finder_service.h"

#include "framework/core/logic.h"
#include "framework/core/msg.h"
#include "navigation/path_finder.h"

namespace TULM::Framework::Navigation {

PathFinderService::PathFinderService() { LinkMsg(PXD::iMsgRunningTick); }

PathFinderService::~PathFinderService() { UnLinkMsg(PXD::iMsgRunningTick); }

void PathFinderService::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgRunningTick)) return;
  if (PathFinder* finder = PathFinder::GetSingletonPtr()) finder->Update(kExpansionsPerTick);
}

}  // namespace TULM::Framework::Navigation
