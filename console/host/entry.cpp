// Process entry of programs that boot as the console: reads the host shell's
// options, sets the layer up and runs the program on this (the main) thread.
// Options the shell does not know are passed on to the program unchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/dvd.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/input_script.h"
#if CONSOLE_HAVE_WINDOW
#include "../window/window.h"
#endif

namespace {

void PrintHelp(const char* program) {
  std::printf(
      "usage: %s [options] [program arguments]\n"
      "\n"
      "Host options:\n"
      "  --disc DIR         folder that is the disc root (default: data/disc)\n"
      "  --flash DIR        folder that is the internal flash memory (default: flash)\n"
      "  --frames N         run N frames, then exit\n"
      "  --screenshot [DIR] write the frames shown as PNG files (default DIR: screenshots)\n"
      "  --screenshot-every N  with --screenshot, only every Nth frame\n"
      "  --screenshot-marks with --screenshot, note each picture written in the output\n"
      "                     (\"screenshot frame_NNNNN.png\"), between the lines logged\n"
      "                     before and after it was shown\n"
      "  --input FILE       play a remote input script\n"
      "  --window           show the frames in a window and play with the keyboard,\n"
      "                     mouse and game controllers (remote 0: arrows + pad, J A,\n"
      "                     K B, 1 2, = plus, - minus, H HOME, Q C, E Z, WASD stick,\n"
      "                     mouse pointer with left A and right B; game controllers\n"
      "                     are remotes 0-3; Ctrl+R reset, Ctrl+P or closing: power)\n"
      "  --gx-threads N     host threads filling the graphics chip's tiles (default:\n"
      "                     CONSOLE_GX_THREADS, else the machine's cores, at most 8;\n"
      "                     1 fills on the GP alone)\n"
      "  --gx-reference     draw through the graphics chip's per-fragment reference\n"
      "                     path (slow; for investigation)\n"
      "  --gx-sync          run the graphics processor on the CPU's flush points\n"
      "                     instead of its own thread (always so with --virtual-clock)\n"
      "  --virtual-clock    run on the deterministic clock instead of the host's\n"
      "  --lockstep         with --virtual-clock, runs repeat however busy the host is\n"
      "  --disc-latency     the disc's reads take the drive's seek and transfer time\n"
      "                     (on the virtual clock, at the same virtual times every run)\n"
      "  --audio SINK       where the sound goes: sdl, wav:PATH, wav4:PATH or none\n"
      "                     (default: CONSOLE_AUDIO, else none)\n"
      "  --aspect 4:3|16:9  aspect ratio of the console's settings\n"
      "  --language NAME    console language (english, german, french, ... or 0..9)\n"
      "  --setting KEY=VAL  any line of console.conf (aspect, language, sensorbar,\n"
      "                     tv, scan, sound)\n"
      "  --help             show this text\n"
      "\n",
      program);
  // The program's own options follow the host's in the same help text.
  ConsoleAppPrintHelp();
}

// Accepts a whole decimal number of zero or more; "12x", "-1" and an empty string fail and leave
// *out unchanged.
bool ParseCount(const char* text, long long* out) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // This is the shared record that GetOptions returns, so what is stored here is seen by the rest
  // of the layer. The defaults come first so that the command line can replace them.
  auto& options = console::host::MutableOptions();
  options.discRoot = "data/disc";
  options.flashRoot = "flash";
  options.screenshotDir = "screenshots";

  // Starts with the program name, as argv does; later entries point into argv and are not copied.
  std::vector<char*> programArgs{argv[0]};
  bool gpThread = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Takes the argument after the option and moves i past it: with "--frames 60" it returns "60"
    // and the loop goes on behind it. The next argument is taken even if it starts with a dash; if
    // there is none, the process exits with code 2.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", argv[0], name);
        std::exit(2);
      }
      return argv[++i];
    };
    // Acts as soon as it is reached, before the clock, input script or window are set up.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintHelp(argv[0]);
      return 0;
    } else if (std::strcmp(arg, "--disc") == 0) {
      options.discRoot = value(arg);
    } else if (std::strcmp(arg, "--flash") == 0) {
      options.flashRoot = value(arg);
    } else if (std::strcmp(arg, "--frames") == 0) {
      long long n = 0;
      if (!ParseCount(value(arg), &n)) {
        std::fprintf(stderr, "%s: --frames needs a non-negative number\n", argv[0]);
        return 2;
      }
      options.frames = n;
    } else if (std::strcmp(arg, "--screenshot") == 0) {
      options.screenshot = true;
      // The folder is optional, so the next argument is taken as one unless it starts with '-'. A
      // program argument placed directly behind --screenshot would be read as the folder; the
      // --screenshot=DIR form avoids that.
      if (i + 1 < argc && argv[i + 1][0] != '-') options.screenshotDir = argv[++i];
    } else if (std::strcmp(arg, "--screenshot-every") == 0) {
      long long n = 0;
      if (!ParseCount(value(arg), &n) || n < 1) {
        std::fprintf(stderr, "%s: --screenshot-every needs a positive number\n", argv[0]);
        return 2;
      }
      // MaybeDumpFrame keeps the frames whose number divides evenly, so 3 writes frames 0, 3, 6
      // and so on; 1 writes every frame.
      options.screenshotEvery = static_cast<u64>(n);
    } else if (std::strcmp(arg, "--screenshot-marks") == 0) {
      options.screenshotMarks = true;
    } else if (std::strncmp(arg, "--screenshot=", 13) == 0) {
      options.screenshot = true;
      // 13 is the length of "--screenshot=". If nothing follows it the folder is empty, and
      // MaybeDumpFrame then writes to the current one.
      options.screenshotDir = arg + 13;
    } else if (std::strcmp(arg, "--input") == 0) {
      options.inputScript = value(arg);
    } else if (std::strcmp(arg, "--window") == 0) {
      options.window = true;
    } else if (std::strcmp(arg, "--gx-threads") == 0) {
      long long n = 0;
      if (!ParseCount(value(arg), &n) || n < 1 || n > 64) {
        std::fprintf(stderr, "%s: --gx-threads needs a number from 1 to 64\n", argv[0]);
        return 2;
      }
      // Goes straight to the graphics layer during parsing, unlike most options, which are only
      // recorded.
      console::host::GXSetRasterThreads(static_cast<u32>(n));
    } else if (std::strcmp(arg, "--gx-reference") == 0) {
      console::host::GXSetReferenceRaster(true);
    } else if (std::strcmp(arg, "--gx-sync") == 0) {
      // Only noted here: whether the GP gets its own thread also depends on --virtual-clock, which
      // may come later on the command line.
      gpThread = false;
    } else if (std::strcmp(arg, "--virtual-clock") == 0) {
      options.virtualClock = true;
    } else if (std::strcmp(arg, "--lockstep") == 0) {
      options.lockstep = true;
    } else if (std::strcmp(arg, "--disc-latency") == 0) {
      options.discLatency = true;
    } else if (std::strcmp(arg, "--audio") == 0) {
      options.audio = value(arg);
    } else if (std::strcmp(arg, "--aspect") == 0 || std::strcmp(arg, "--language") == 0 ||
               std::strcmp(arg, "--setting") == 0) {
      const char* given = value(arg);
      // The short forms become lines of the --setting kind: "--aspect 16:9" turns into
      // "aspect=16:9", with arg + 2 skipping the dashes.
      std::string line = std::strcmp(arg, "--setting") == 0 ? std::string(given)
                                                             : std::string(arg + 2) + "=" + given;
      // Splits at the first '=', so a value may itself contain one.
      const auto eq = line.find('=');
      // A scratch object that only shows whether the line is accepted, so a bad value stops the
      // start with a message. What is kept is the text of the line, in the order given.
      console::host::ConsoleSettings check;
      if (eq == std::string::npos || !console::host::ApplySetting(&check, line.substr(0, eq), line.substr(eq + 1))) {
        std::fprintf(stderr, "%s: %s %s is not a console setting (see --help)\n", argv[0], arg, given);
        return 2;
      }
      options.settings.push_back(line);
    } else if (std::strcmp(arg, "--stats") == 0) {
      // Must be tested before the "--" branch below, which would refuse it.
      programArgs.push_back(argv[i]);  // the program's own option
    } else if (std::strncmp(arg, "--", 2) == 0) {
      // Any other argument starting with two dashes ends the start, so a new long option of the
      // program needs its own branch above, like --stats.
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], arg);
      return 2;
    } else {
      // Plain words and single-dash arguments other than -h reach the program in their original
      // order.
      programArgs.push_back(argv[i]);
    }
  }

  // Chosen after the whole command line is read, so option order does not matter, and before the
  // program runs.
  console::host::SetClockMode(options.virtualClock ? console::host::ClockMode::Virtual
                                                   : console::host::ClockMode::Real);
  // With the drive's timing the disc's reads take their modelled time; on the
  // virtual clock they then end at the same virtual times however busy the
  // host is. Without it a virtual-clock load takes no virtual time: the clock
  // waits for the loaders' work either way.
  if (options.discLatency) console::host::SetDiscLatency(true);
  // Free-running play draws on the GP's own thread; the deterministic clock
  // keeps the synchronous GP, so runs repeat exactly.
  if (gpThread && !options.virtualClock) console::host::GXSetGpThread(true);
  // Loaded before the window opens, so a bad script ends the process without showing one.
  if (!options.inputScript.empty()) {
    std::string error;
    if (!console::host::LoadInputScriptFile(options.inputScript, &error)) {
      std::fprintf(stderr, "%s: input script %s: %s\n", argv[0], options.inputScript.c_str(), error.c_str());
      return 2;
    }
  }
  // A window that cannot be opened is not fatal: the flag is cleared so that later readers of the
  // options see a headless run.
  if (options.window) {
#if CONSOLE_HAVE_WINDOW
    std::string error;
    if (console::window::Open(console::window::WindowConfig{}, &error)) {
      // Close also runs after ConsoleAppMain returns, so on a normal end it is called twice and
      // must allow that.
      std::atexit(console::window::Close);  // the program may end through exit()
    } else {
      std::fprintf(stderr, "%s: no window (%s); running headless\n", argv[0], error.c_str());
      options.window = false;
    }
#else
    std::fprintf(stderr, "%s: built without SDL2, no window; running headless\n", argv[0]);
    options.window = false;
#endif
  }
  // The first SIGINT or SIGTERM presses the power button, so the program can
  // end the way it does on the console; a second one ends it at once.
  if (!console::host::InstallTerminationSignals())
    std::fprintf(stderr, "%s: cannot watch termination signals; they end the program at once\n", argv[0]);
  // The program gets a null-terminated argv, with the null left out of the count: the name and one
  // argument make three entries and a count of 2. Nothing may be appended after data() is taken,
  // since growth would move the array.
  programArgs.push_back(nullptr);
  const int code = ConsoleAppMain(static_cast<int>(programArgs.size() - 1), programArgs.data());
#if CONSOLE_HAVE_WINDOW
  // Reached without --window as well, so Close must also accept that no window was opened.
  console::window::Close();
#endif
  return code;
}
