// The program's entry on the console main thread.
#include <cstdio>

#include "console/host.h"
#include "console/os.h"

void ConsoleAppPrintHelp() {
  std::printf(
      "Program arguments:\n"
      "  -mainloop NAME     main loop to switch to after start-up\n"
      "  -playerspawn ID    spawn point of the player\n"
      "  -stream NAMES      streams to load\n"
      "  -juice             start with extra money\n");
}

int ConsoleAppMain(int /*argc*/, char** /*argv*/) {
  OSReport("Quillmoor starting\n");
  return 0;
}
