// Reset and power buttons, their callbacks and the three ways the program
// ends. Button presses are delivered on the interrupt thread through one
// alarm per button, so the callbacks run serialised with every other handler
// and with every disabled region, as on the console.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "console/host.h"
#include "console/os.h"

namespace {

std::atomic<OSResetCallback> gResetCallback{nullptr};
std::atomic<OSPowerCallback> gPowerCallback{nullptr};
std::atomic<bool> gResetDown{false};

// Presses not yet delivered. The handler takes them all at once; a press that
// comes in while the handler runs re-arms the alarm, so none is lost.
std::atomic<u32> gResetPending{0};
std::atomic<u32> gPowerPending{0};
OSAlarm gResetAlarm;
OSAlarm gPowerAlarm;

void DeliverReset(OSAlarm*, OSContext*) {
  for (u32 n = gResetPending.exchange(0); n > 0; --n)
    if (OSResetCallback callback = gResetCallback.load()) callback();
}

void DeliverPower(OSAlarm*, OSContext*) {
  for (u32 n = gPowerPending.exchange(0); n > 0; --n) {
    OSPowerCallback callback = gPowerCallback.load();
    // Without a callback the power button turns the console off.
    if (!callback) OSShutdownSystem();
    callback();
  }
}

template <class Callback>
Callback Replace(std::atomic<Callback>& slot, Callback callback) {
  // Under the interrupt lock: once this returns (off the interrupt thread)
  // the replaced callback is not running and never runs again.
  const BOOL level = OSDisableInterrupts();
  Callback previous = slot.exchange(callback);
  OSRestoreInterrupts(level);
  return previous;
}

[[noreturn]] void EndProcess(int code, const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
  std::exit(code);
}

// --- Termination signals ---------------------------------------------------
// The handler only writes the signal's number to a pipe; a forwarding thread
// reads it and presses the button, which queues the delivery on the
// interrupt thread.

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];
bool gInstalled = false;
int gPipe[2] = {-1, -1};
std::atomic<int> gTerminations{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

void OnSignal(int sig) {
  const int savedErrno = errno;
  if (sig != SIGHUP && gTerminations.fetch_add(1) > 0) {
    // A second termination signal ends the process at once.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    errno = savedErrno;
    return;
  }
  const unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t written;
  do {
    written = write(gPipe[1], &byte, 1);
  } while (written < 0 && errno == EINTR);
  errno = savedErrno;
}

void ForwardSignals(int readEnd) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(readEnd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    if (byte == SIGHUP) {
      console::host::PressResetButton(true);
      console::host::PressResetButton(false);
    } else {
      console::host::PressPowerButton();
    }
  }
}

}  // namespace

OSResetCallback OSSetResetCallback(OSResetCallback callback) { return Replace(gResetCallback, callback); }
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback) { return Replace(gPowerCallback, callback); }
BOOL OSGetResetButtonState() { return gResetDown.load() ? TRUE : FALSE; }

void OSRestart(u32 resetCode) {
  char line[96];
  std::snprintf(line, sizeof line, "OSRestart: restart (reset code %u), exit code %d\n",
                static_cast<unsigned>(resetCode), OS_HOST_EXIT_RESTART);
  EndProcess(OS_HOST_EXIT_RESTART, line);
}

void OSReturnToMenu() {
  EndProcess(OS_HOST_EXIT_RETURN_TO_MENU, "OSReturnToMenu: return to the system menu, exit code 11\n");
}

void OSShutdownSystem() { EndProcess(OS_HOST_EXIT_SHUTDOWN, "OSShutdownSystem: power off, exit code 0\n"); }

namespace console::host {

void PressResetButton(bool down) {
  const bool wasDown = gResetDown.exchange(down);
  if (!down || wasDown) return;
  gResetPending.fetch_add(1);
  OSSetAlarm(&gResetAlarm, 0, DeliverReset);
}

void PressPowerButton() {
  gPowerPending.fetch_add(1);
  OSSetAlarm(&gPowerAlarm, 0, DeliverPower);
}

bool InstallTerminationSignals() {
  if (gInstalled) return true;
  if (gPipe[0] < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // A full pipe drops the byte instead of blocking the signal handler.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    gPipe[0] = fds[0];
    gPipe[1] = fds[1];
    std::thread(ForwardSignals, fds[0]).detach();  // lives as long as the process
  }
  gTerminations.store(0);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
  gInstalled = true;
  return true;
}

void RemoveTerminationSignals() {
  if (!gInstalled) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  gInstalled = false;
}

}  // namespace console::host
