#pragma once
// Input scripts: timed remote input for tests, demos and replays.
//
// Format (version 1). A text file of lines; '#' starts a comment that runs to
// the end of the line; blank lines are ignored. The first line that is not
// blank is the header
//
//     input-script 1
//
// Every other line is one event: a time, a command and its arguments,
// separated by blanks:
//
//     @120 hold 0 a b        # at field 120: channel 0 holds A and B
//     +2 release 0 b         # two fields later
//     @5000t pointer 0 0.1 -0.2
//
// Times. "@N" is field N after the script started (fields of the TV format in
// force when the script is loaded: 1,013,513 time-base ticks at 59.94 Hz,
// 1,215,000 for PAL), "@Nt" N time-base ticks (60.75 MHz), "@Nms" N
// milliseconds. "+N", "+Nt" and "+Nms" count from the previous event. Times
// never go backwards; events at one time apply in file order. A script starts
// when it is loaded (or at the origin given to the loader).
//
// Commands, with C the channel 0..3:
//   connect C [remote|nunchuk|classic]  a remote connects (default: remote alone)
//   disconnect C                        it disconnects (held input is dropped)
//   extension C none|nunchuk|classic|unknown|unsupported
//                                       the extension changes; unknown reports
//                                       device 255 (being identified),
//                                       unsupported 253
//   hold C BUTTON... | hold C none      exactly these buttons are held
//   press C BUTTON...                   these are held as well
//   release C BUTTON...                 these are let go
//   clhold C CLBUTTON... | clhold C none
//   clpress C CLBUTTON...
//   clrelease C CLBUTTON...             the same for the classic controller's
//                                       buttons (reported while the extension
//                                       is a classic controller)
//   stick C X Y                         nunchuk stick, -1..1 each (x right, y up)
//   pointer C X Y | pointer C off       pointer on the screen (-1..1, x right,
//                                       y down) or out of the sensor bar's view
//   dpd C auto | dpd C X Y SIZE ...     camera points made from the pointer, or
//                                       up to 4 given points (pixels of the
//                                       1024 x 768 camera frame, size 1..255)
//   accel C X Y Z                       remote acceleration, raw counts
//                                       (WPAD_ACC_COUNTS_PER_G per g, +-511)
//   nunaccel C X Y Z                    nunchuk acceleration, the same units
//   clip C FILE                         plays a motion clip (console/motion_clip.h):
//                                       from this time on, one sample per the
//                                       clip's period sets both accelerations;
//                                       FILE is relative to the script's folder.
//                                       A later clip, connect or disconnect of
//                                       the channel ends it. A missing or
//                                       malformed clip fails the load.
//   battery C LEVEL                     battery level 0..4
//   probe C ok|busy|transfer            the probe's result while connected
// Console events (no channel):
//   reset | reset down | reset up       the reset button pressed and let go,
//                                       held down, or let go
//   power                               the power button pressed
//   disc STATE                          the drive reports a state: ready,
//                                       fatal, busy, nodisc, coveropen,
//                                       wrongdisc, retry or a number -1..11
//   disc eject | disc insert FOLDER     the disc taken out, or another folder
//                                       put in as the disc
// Buttons: left right down up plus minus home a b 1 2 c z (case does not matter).
// Classic-controller buttons: up down left right a b x y l r zl zr plus minus
// home.
//
// Extending the format: a new command is a new row of the command table in
// console/input/script.cpp (its name, whether its first argument is a remote
// channel, its argument parser) and a case where its events are applied;
// version 1 scripts stay valid as commands are added.
// The version number changes only when the meaning of an existing line
// changes; the loader refuses versions it does not know.
//
// Scripts are outside input: every line is checked, and a line that does not
// parse, a value out of range or a time that goes backwards fails the whole
// load with "line N: ..." and leaves the previous script in force.
#include <string>

#include "console/types.h"

namespace console::host {

inline constexpr int kInputScriptVersion = 1;
inline constexpr size_t kInputScriptMaxLine = 4096;  // characters per line
inline constexpr size_t kInputScriptMaxEvents = 1000000;
inline constexpr size_t kInputScriptMaxFileSize = 64u << 20;

// Replaces the script in force. The four channels go back to their start-up
// state (nothing connected, battery full) and the script's time 0 is
// `origin` (time base), or now when `origin` is negative. False with
// `*error` set ("line N: ...") when the text does not parse.
// Relative clip files are found in `baseDir` (the working folder when empty).
bool LoadInputScriptText(const std::string& text, std::string* error, s64 origin = -1,
                         const std::string& baseDir = "");
// The same from a file (at most kInputScriptMaxFileSize bytes); its clips
// are found beside it.
bool LoadInputScriptFile(const std::string& path, std::string* error, s64 origin = -1);
// Drops the script in force; channel states stay as they are.
void UnloadInputScript();
// Applies every event due by now. Every remote library call does this too,
// event by event at each sample's time.
void StepInputScript();
// Events of the script in force, and how many have been applied.
size_t InputScriptEventCount();
size_t InputScriptEventsApplied();
bool InputScriptFinished();

}  // namespace console::host
