// qmtool gesture: the gesture library's files. `gesture clip ...` makes and
// lists motion clips (cmd_gesture_clip.cpp).
#include <cstring>

#include "qmtool/cmd_gesture_clip.h"
#include "qmtool/command.h"

namespace {

constexpr const char* kCmd = "gesture";

int RunGesture(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "clip") == 0) return qmtool::RunGestureClip(argc - 1, argv + 1);
  return qmtool::Fail(kCmd, "usage: gesture clip synth KIND OUT | gesture clip dump FILE");
}

qmtool::Command gesture{"gesture", "clip synth KIND OUT | clip dump FILE", "make and list motion clips",
                        &RunGesture};

}  // namespace
