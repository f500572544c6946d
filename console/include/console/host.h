#pragma once
// Control of the host layer for the shell, tests and tools.
#include <string>
#include <vector>

#include "console/types.h"

namespace console::host {

enum class ClockMode {
  Real,     // the host's steady clock
  Virtual,  // advances only when told, so runs repeat exactly
};

// Selects the clock; it restarts at 0, or the virtual clock at `start` (for
// tests of counters near their wrap). Pending alarms keep the time they had left.
void SetClockMode(ClockMode mode, u64 start = 0);
ClockMode GetClockMode();
// Advances the virtual clock by the given number of time-base ticks and wakes
// every thread waiting on it. Ignored by the real clock.
void AdvanceClock(u64 ticks);
// Advances the virtual clock to the given time base, as AdvanceClock does;
// nothing when it already reads that time or later. Threads that wait for a
// due time move the clock with it, so two of them never overshoot.
void AdvanceClockTo(u64 time);

// Work in hand that the virtual clock waits for. A loader thread's hold is
// taken when work is queued for it and let go when it goes idle; while any
// hold is taken, AdvanceClock waits before it moves the clock, so what another
// thread does "at once" lands at the same virtual time however slow the host.
// A thread bound to a hold lifts it while it waits for the clock itself (a
// timed disc command, its own AdvanceClock); the disc's completion takes it
// again before the clock moves on. In lockstep mode it lifts it too while it
// waits for a message (OSReceiveMessage) or sleeps (OSSleepTicks), and the
// message sent to it, or the sleep's end, takes it again. Holds mean nothing
// on the real clock, and
// from the interrupt thread or with interrupts disabled the clock does not
// wait for them. A hold left taken for kClockHoldPatienceMs of host time is
// reported once and no longer waited for, so a stuck thread cannot stop a run.
struct ClockHold {
  bool taken = false;  // guarded by the clock
};
inline constexpr int kClockHoldPatienceMs = 20000;
void TakeClockHold(ClockHold* hold);
// Lets the hold go; true when it was taken.
bool ReleaseClockHold(ClockHold* hold);
// The hold the calling thread works under (null for none).
void BindClockHold(ClockHold* hold);
ClockHold* BoundClockHold();
// Lockstep: waits until no hold is taken, so work other threads took on (a
// file worker's reads and the completions they chain) is done before the
// caller looks at its outcome, and a poll within a frame sees the same
// outcome however slow the host. The caller must hold nothing the held work
// needs. Does nothing off lockstep.
void SettleClockHolds();

// Options of the host shell, parsed from the command line.
struct Options {
  std::string discRoot;    // folder that is the disc root
  std::string flashRoot;   // folder that is the internal flash memory
  std::string inputScript; // remote input script, empty for none
  std::string screenshotDir;
  u64 screenshotEvery = 1;  // with --screenshot, every Nth frame shown
  bool screenshotMarks = false;  // with --screenshot, each picture written is noted in the output
  s64 frames = -1;         // frames to run, -1 runs until the program ends
  bool screenshot = false;
  bool window = false;
  bool virtualClock = false;
  bool lockstep = false;     // --lockstep (or CONSOLE_SCHED=lockstep): see Lockstep()
  bool discLatency = false;  // --disc-latency: the drive's timing model
  std::string audio;  // --audio: sdl, wav:PATH, wav4:PATH or none (empty: CONSOLE_AUDIO)
  // System configuration given on the command line ("key=value" pairs of
  // console.conf, applied last).
  std::vector<std::string> settings;
};

const Options& GetOptions();
Options& MutableOptions();

// Lockstep run mode: on with Options::lockstep or CONSOLE_SCHED=lockstep
// (read once; "free", the default, leaves it off), and only on the virtual
// clock. In it every thread's work lands at the same virtual time however
// busy the host is, so two runs with a scripted input repeat frame for frame:
// once the main thread moves the clock, a worker's sleep ends as a clock
// event (the next advance wakes it and waits until it waits again); a service
// thread bound to a hold lets it go while it waits for a message and the
// message takes it again; the sound library's file devices and timer thread
// work under holds; the drive holds the clock while it runs commands at once
// (without the latency model). Off, the clock waits only for the loaders'
// holds, and a worker's sleep waits for the main thread's frames and moves a
// clock that stood still for 100 ms itself.
bool Lockstep();

// The console's system configuration.
struct ConsoleSettings {
  u8 aspectRatio = 0;  // SC_ASPECT_RATIO_4x3
  u8 language = 1;     // SC_LANG_ENGLISH
  u8 sensorBar = 0;    // SC_SENSOR_BAR_BOTTOM
  u32 tvFormat = 0;    // 0 NTSC, 1 PAL, 2 MPAL, 5 EURGB60
  u32 scanMode = 0;    // 0 interlaced, 2 progressive
  u32 soundMode = 1;   // OS_SOUND_MODE_STEREO
};

// Applies one setting: aspect (4:3, 16:9), language (a name such as
// "english" or "german", a code such as "en" or "de", or the number 0..9),
// sensorbar (bottom, top), tv (ntsc, pal, mpal, eurgb60), scan (interlaced,
// progressive), sound (mono, stereo, surround). False, with `settings`
// unchanged, for an unknown key or value.
bool ApplySetting(ConsoleSettings* settings, const std::string& key, const std::string& value);
// Applies the lines of a console.conf text: "key = value", '#' starts a
// comment. Lines that do not apply are reported on stderr and skipped.
void ApplySettingsText(ConsoleSettings* settings, const std::string& text, const char* origin);
// Settings in force: built on first use from the defaults, console.conf in
// the flash folder, the environment (CONSOLE_ASPECT, CONSOLE_LANGUAGE,
// CONSOLE_SENSORBAR, CONSOLE_TV, CONSOLE_SCAN, CONSOLE_SOUND) and
// Options::settings.
const ConsoleSettings& GetSettings();
// Replaces the settings in force (tests), or rebuilds them from their
// sources when `settings` is null.
void SetSettings(const ConsoleSettings* settings);

// Receives the text of every OSReport instead of standard output while set
// (null restores standard output).
using ReportHook = void (*)(const char* text, void* user);
void SetReportHook(ReportHook hook, void* user);

// The console's buttons. A press is delivered on the interrupt thread (see
// OSSetResetCallback): the reset callback when the button goes down, the
// power callback for every power press. The reset button stays down, as
// OSGetResetButtonState reports, until it is let go.
void PressResetButton(bool down);
void PressPowerButton();
// Turns SIGINT and SIGTERM into a power press and SIGHUP into a press and
// release of the reset button. A second SIGINT or SIGTERM ends the process at
// once with the signal's default action. False when the signal pipe cannot be
// made. Remove restores the handlers that were there before.
bool InstallTerminationSignals();
void RemoveTerminationSignals();

}  // namespace console::host

// Implemented by the program: its entry on the console main thread, and the
// lines of its own options for --help.
int ConsoleAppMain(int argc, char** argv);
void ConsoleAppPrintHelp();
