#pragma once
// The global game services (made once at start-up) and the front-end and
// level services that the loops open and close.
namespace TULM::MainLoop {

void GameServices_Create();
void GameServices_OpenFrontEndServices();
void GameServices_CloseFrontEndServices();
void GameServices_OpenLevelServices();
void GameServices_CloseLevelServices();
bool GameServices_AreLevelServicesOpen();

}  // namespace TULM::MainLoop
