#pragma once
// How the window's keyboard, mouse and game controllers become the remote's
// buttons, nunchuk stick and pointer, and which keys are the console's own
// buttons. Plain functions over SDL's codes, so the tables can be tested
// without a display.
//
// Keyboard (channel 0, a remote with nunchuk):
//   arrows: the remote's + pad      J or Enter: A    K or Backspace: B
//   1, 2: buttons 1 and 2           = (+): plus      - : minus
//   H: HOME                         Q: nunchuk C     E: nunchuk Z
//   W A S D: the nunchuk stick      mouse: the pointer (inside the window)
//   Ctrl+R: reset button            Ctrl+P or closing the window: power button
//   F1 to F7: play the motion clip rest, jab, cross, uppercut, swing, shake
//   or tilt (NAME.qmclip in the window's clip folder) on the remote and the
//   nunchuk, since their accelerometers cannot come from the keyboard
// Game controllers (the first four, channels 0..3 in the order they appear):
//   A, B: A, B   X, Y: 1, 2   Start: plus   Back: minus   Guide: HOME
//   d-pad: the + pad   left shoulder or left trigger: C   right shoulder or
//   right trigger: Z   left stick: the nunchuk stick.
#include <SDL.h>

#include "console/types.h"

namespace console::window {

enum class ConsoleKey { None, Reset, Power };

// Remote and nunchuk buttons of a key (0 for keys that are not buttons).
u16 KeyButtons(SDL_Scancode key);
// The console button a key press stands for (modifiers as SDL reports them).
ConsoleKey KeyConsoleAction(SDL_Scancode key, u16 modifiers);
// The motion clip a key plays (its name without the folder and ".qmclip"),
// or null.
const char* KeyClip(SDL_Scancode key);
// Stick of the four direction keys held: each axis -1, 0 or 1 (x right,
// y up); opposite keys cancel.
void StickFromKeys(bool up, bool left, bool down, bool right, f32* x, f32* y);

// Buttons of a game-controller button.
u16 ControllerButtons(SDL_GameControllerButton button);
// A trigger axis pulled past half way counts as its button.
u16 ControllerTriggerButtons(SDL_GameControllerAxis axis, s16 value);
// A stick axis in -1..1 with a dead zone around the centre; SDL's y grows
// downwards, the stick's upwards, so y axes change sign.
f32 ControllerStickAxis(SDL_GameControllerAxis axis, s16 value);
inline constexpr s16 kStickDeadZone = 8000;
inline constexpr s16 kTriggerThreshold = 16384;

// The pointer of a mouse position inside a view of width x height pixels
// (the picture's area of the window): -1..1, x right, y down. False when the
// position lies outside the view (the sensor bar is out of sight).
bool PointerFromMouse(int x, int y, int viewX, int viewY, int width, int height, f32* px, f32* py);

}  // namespace console::window
