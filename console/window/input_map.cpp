/*
 * Translates SDL key, button, axis and mouse codes into remote buttons, stick values and pointer
 * positions. The functions keep no state and take no locks, so held keys, channels and edge
 * detection are the caller's work. window.cpp feeds them from its event handler and, for the stick
 * keys, from LiveInput. A code without a meaning gives 0, None or null, which the caller can OR in
 * or test.
 */
#include "input_map.h"

#include <algorithm>

#include "console/wpad.h"

namespace console::window {

u16 KeyButtons(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_LEFT: return WPAD_BUTTON_LEFT;
    case SDL_SCANCODE_RIGHT: return WPAD_BUTTON_RIGHT;
    case SDL_SCANCODE_UP: return WPAD_BUTTON_UP;
    case SDL_SCANCODE_DOWN: return WPAD_BUTTON_DOWN;
    case SDL_SCANCODE_J:
    case SDL_SCANCODE_RETURN: return WPAD_BUTTON_A;
    case SDL_SCANCODE_K:
    case SDL_SCANCODE_BACKSPACE: return WPAD_BUTTON_B;
    case SDL_SCANCODE_1: return WPAD_BUTTON_1;
    case SDL_SCANCODE_2: return WPAD_BUTTON_2;
    case SDL_SCANCODE_EQUALS:
    case SDL_SCANCODE_KP_PLUS: return WPAD_BUTTON_PLUS;
    case SDL_SCANCODE_MINUS:
    case SDL_SCANCODE_KP_MINUS: return WPAD_BUTTON_MINUS;
    case SDL_SCANCODE_H: return WPAD_BUTTON_HOME;
    case SDL_SCANCODE_Q: return WPAD_BUTTON_C;
    case SDL_SCANCODE_E: return WPAD_BUTTON_Z;
    default: return 0;
  }
}

ConsoleKey KeyConsoleAction(SDL_Scancode key, u16 modifiers) {
  // KMOD_CTRL masks both Ctrl keys, so either one will do, and Shift or Alt held as well changes
  // nothing.
  if ((modifiers & KMOD_CTRL) == 0) return ConsoleKey::None;
  if (key == SDL_SCANCODE_R) return ConsoleKey::Reset;
  if (key == SDL_SCANCODE_P) return ConsoleKey::Power;
  return ConsoleKey::None;
}

const char* KeyClip(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_F1: return "rest";
    case SDL_SCANCODE_F2: return "jab";
    case SDL_SCANCODE_F3: return "cross";
    case SDL_SCANCODE_F4: return "uppercut";
    case SDL_SCANCODE_F5: return "swing";
    case SDL_SCANCODE_F6: return "shake";
    case SDL_SCANCODE_F7: return "tilt";
    default: return nullptr;
  }
}

// Up and right are positive: W and D held give (1, 1), while A and D together give x = 0.
void StickFromKeys(bool up, bool left, bool down, bool right, f32* x, f32* y) {
  *x = static_cast<f32>((right ? 1 : 0) - (left ? 1 : 0));
  *y = static_cast<f32>((up ? 1 : 0) - (down ? 1 : 0));
}

u16 ControllerButtons(SDL_GameControllerButton button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return WPAD_BUTTON_A;
    case SDL_CONTROLLER_BUTTON_B: return WPAD_BUTTON_B;
    case SDL_CONTROLLER_BUTTON_X: return WPAD_BUTTON_1;
    case SDL_CONTROLLER_BUTTON_Y: return WPAD_BUTTON_2;
    case SDL_CONTROLLER_BUTTON_START: return WPAD_BUTTON_PLUS;
    case SDL_CONTROLLER_BUTTON_BACK: return WPAD_BUTTON_MINUS;
    case SDL_CONTROLLER_BUTTON_GUIDE: return WPAD_BUTTON_HOME;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return WPAD_BUTTON_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return WPAD_BUTTON_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return WPAD_BUTTON_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return WPAD_BUTTON_RIGHT;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return WPAD_BUTTON_C;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return WPAD_BUTTON_Z;
    default: return 0;
  }
}

u16 ControllerTriggerButtons(SDL_GameControllerAxis axis, s16 value) {
  // The threshold comes first, so a resting trigger gives 0 on any axis. 16383 is still released,
  // 16384 is pressed.
  if (value < kTriggerThreshold) return 0;
  if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT) return WPAD_BUTTON_C;
  if (axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return WPAD_BUTTON_Z;
  return 0;
}

f32 ControllerStickAxis(SDL_GameControllerAxis axis, s16 value) {
  // Widened to int before negating, because -(-32768) does not fit in an s16.
  const int magnitude = value < 0 ? -static_cast<int>(value) : value;
  if (magnitude < kStickDeadZone) return 0.0f;
  // The range past the dead zone maps onto 0..1.
  const f32 scaled = static_cast<f32>(magnitude - kStickDeadZone) / static_cast<f32>(32767 - kStickDeadZone);
  // A value of 20000 gives 12000 / 24767, about 0.48. -32768 would give slightly more than 1,
  // hence the clamp.
  f32 v = std::min(scaled, 1.0f) * (value < 0 ? -1.0f : 1.0f);
  if (axis == SDL_CONTROLLER_AXIS_LEFTY || axis == SDL_CONTROLLER_AXIS_RIGHTY) v = -v;
  return v;
}

bool PointerFromMouse(int x, int y, int viewX, int viewY, int width, int height, f32* px, f32* py) {
  if (width <= 0 || height <= 0) return false;
  // The right and bottom edges are exclusive: a 640 wide view at 0 takes x from 0 to 639, which
  // become about -0.998 and 0.998.
  if (x < viewX || y < viewY || x >= viewX + width || y >= viewY + height) return false;
  // Pixel centres: the view's left edge is -1, its right edge +1.
  *px = (2.0f * (static_cast<f32>(x - viewX) + 0.5f) / static_cast<f32>(width)) - 1.0f;
  *py = (2.0f * (static_cast<f32>(y - viewY) + 0.5f) / static_cast<f32>(height)) - 1.0f;
  return true;
}

}  // namespace console::window
