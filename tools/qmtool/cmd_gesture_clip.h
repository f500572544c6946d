#pragma once
// qmtool gesture clip ...: argv[0] is "clip".
namespace qmtool {
int RunGestureClip(int argc, char** argv);
}
