// The services own the game's managers. Those are not built yet: the level
// services hold only the start gate, which keeps the level still until its
// streams are in.
#include "main/game_services.h"

#include "main/start_gate.h"
#include "modules/shutdown/shutdown_manager.h"

namespace TULM::MainLoop {
namespace {
bool servicesCreated = false;
bool frontEndOpen = false;
bool levelOpen = false;
}  // namespace

void GameServices_Create() { servicesCreated = true; }
void GameServices_OpenFrontEndServices() { frontEndOpen = true; }
void GameServices_CloseFrontEndServices() { frontEndOpen = false; }
void GameServices_OpenLevelServices() {
  levelOpen = true;
  new BeginSimOnStreamIdle;
}
void GameServices_CloseLevelServices() {
  // A level closed before its streams went idle takes the gate with it.
  delete BeginSimOnStreamIdle::GetSingletonPtr();
  TULM::Modules::ShutdownManager::Destroy();
  levelOpen = false;
}
bool GameServices_AreLevelServicesOpen() { return servicesCreated && levelOpen; }

}  // namespace TULM::MainLoop
