#pragma once
// The ways the program ends: reset, power and the menus ask; main stops
// polling the loops when the save-data handler allows it, the loop that ran
// is told to close down, and the console restarts, returns to its menu or
// powers off.
#include <cstdint>

namespace TULM {
class IMainLoop;
}

namespace RVL::Exit {

enum ShutdownType : std::int32_t {
  kNone = 0,
  kRestart = 1,
  kPowerOff = 2,
  kSystemMenu = 3,
  kDiscErrorMenu = 4,  // the disc-error screen's restart or menu request
};

void Init();
void Reset();
void Shutdown();
void WiiMenu();
std::int32_t GetShutdownType();
// True while the program should go on.
bool DontExit();
void DoShutDown();
[[noreturn]] void FinalShutDown(int nShutDownType);

// Forgets a recorded request (tests).
void ClearForTest();

}  // namespace RVL::Exit
