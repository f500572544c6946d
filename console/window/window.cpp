/*
 * Runs an SDL window on a thread of its own, which shows the video interface's frames and turns
 * keyboard, mouse and controller events into live remote input. Open starts the thread, waits for
 * its start result and then registers the input source and the frame presenter; Close undoes this
 * in reverse before it clears the input state. Events flow from HandleEvent into the mutex-guarded
 * Live state, which LiveInput lays over the scripted input when the remote library samples a
 * channel. Frames travel the other way: the presenter raises a flag, and the thread's loop
 * captures and draws the picture.
 */
#include "window.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "console/host.h"
#include "console/sc.h"
#include "console/vi.h"
#include "input_map.h"

namespace console::window {
namespace {

// Live's pad and latchedSeen spell out four -1 entries. With a larger count the extra pad entries
// would start at 0, which reads as a controller already attached.
constexpr int kChannels = WPAD_MAX_CONTROLLERS;
// Rumble asked of a controller lasts this long unless renewed; the window
// renews it at half that interval while the remote's motor runs.
constexpr Uint32 kRumbleMs = 200;
// Longest wait for an event, so the quit flag, a pending frame and the motors are still looked at
// when no input arrives.
constexpr Uint32 kPassMs = 8;

// The live state the SDL thread writes and the remote library reads.
struct Live {
  // Guards all the fields below; LiveInput writes some of them too, when latches expire and clips
  // start or end.
  std::mutex mutex;
  // Keyboard and mouse (channel 0).
  bool keyboardUsed = false;
  // Buttons held now, by keys and by mouse buttons alike.
  u16 keyButtons = 0;
  bool stickKeys[4] = {};  // W A S D
  bool pointerValid = false;
  f32 pointerX = 0.0f, pointerY = 0.0f;
  // Game controllers by channel.
  SDL_JoystickID pad[kChannels] = {-1, -1, -1, -1};
  u16 padButtons[kChannels] = {};
  // Kept apart from padButtons because a shoulder and a trigger share a button: letting go of one
  // must not release the other.
  u16 padTriggers[kChannels] = {};
  f32 padStick[kChannels][2] = {};
  // New presses stay held for one sample period from the remote library's
  // first look at them, so a press and release between two samples still
  // reaches one sample.
  u16 latched[kChannels] = {};
  s64 latchedSeen[kChannels] = {-1, -1, -1, -1};  // time of the first look at them, -1 before
  // The motion clip a key plays on channel 0, from the first look at it.
  std::shared_ptr<const host::MotionClip> clip;
  // In the time LiveInput is given, not SDL ticks; -1 until LiveInput first sees the clip.
  s64 clipStart = -1;
};

// Hooks LiveInput into the remote library; what the input already holds is passed on as the
// scripted part.
class Source final : public host::RemoteInputSource {
 public:
  void Apply(s32 chan, s64 time, host::RemoteInput* input) override { *input = LiveInput(chan, time, *input); }
};

// The mutex covers the running, start and sync fields; the atomics are used without it.
// Controllers, rumble flags and loaded clips belong to the SDL thread while it runs, and Open
// prepares the clip fields before starting it.
struct Window {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
  bool started = false;
  bool startOk = false;
  std::string startError;
  std::atomic<bool> quit{false};
  std::atomic<bool> framePending{false};
  std::atomic<u64> shown{0};
  // Sync: a counter of user events pushed, and how many the thread has seen.
  u64 syncAsked = 0;
  u64 syncDone = 0;
  // Set by StartSdl before the start result is published, so Sync, which needs a running window,
  // finds it filled in.
  Uint32 syncEvent = 0;
  SDL_GameController* controllers[kChannels] = {};
  bool rumbling[kChannels] = {};
  Source source;
  std::string clipFolder;
  std::map<std::string, std::shared_ptr<const host::MotionClip>> clips;  // loaded on first use
};

Live& GetLive() {
  static Live* live = new Live;  // the remote library may look after static destruction
  return *live;
}

// Never destroyed: the destructor of a std::thread that is still joinable calls std::terminate,
// which would hit a program that exits without Close.
Window& GetWindow() {
  static Window* window = new Window;
  return *window;
}

// Called from the retrace handler, so it only raises a flag. Several retraces before the next pass
// of the loop merge into one draw.
void Presenter(u32, void* user) { static_cast<Window*>(user)->framePending.store(true); }

// The lowest free channel, so a new controller fills the gap an unplugged one left. The caller
// holds the live mutex, as for ChannelOf.
int FreeChannel(const Live& live) {
  for (int c = 0; c < kChannels; ++c)
    if (live.pad[c] < 0) return c;
  return -1;
}

int ChannelOf(const Live& live, SDL_JoystickID id) {
  for (int c = 0; c < kChannels; ++c)
    if (live.pad[c] == id) return c;
  return -1;
}

// Window size: the XFB is 640 wide; 16:9 stretches it to 854.
void DefaultSize(const WindowConfig& config, int* w, int* h) {
  // Each side falls back on its own: a width of 1280 with height 0 gives 1280 x 480.
  const bool wide = host::GetSettings().aspectRatio == SC_ASPECT_RATIO_16x9;
  *w = config.width > 0 ? config.width : (wide ? 854 : 640);
  *h = config.height > 0 ? config.height : 480;
}

// Lives on Run's stack and is touched by the SDL thread alone, so it needs no lock.
struct Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureW = 0, textureH = 0;
  int viewW = 640, viewH = 480;  // the renderer's logical size
  // Remembers that R went down with Ctrl, so its release is passed on even if Ctrl was let go
  // first.
  bool resetKeyDown = false;
  Uint32 lastRumble[kChannels] = {};
};

// A press is held for the remote library at least until one sample saw it.
void Latch(Live& live, int chan, u16 bits) {
  if (bits == 0) return;
  live.latched[chan] |= bits;
  // Restarts the hold for all latched bits of the channel: if B arrives while A is latched, both
  // last a full sample period from the next look.
  live.latchedSeen[chan] = -1;
}

void SetPadButton(Live& live, int chan, u16 bits, bool down) {
  if (down) {
    live.padButtons[chan] |= bits;
    Latch(live, chan, bits);
  } else {
    // The latch is left alone, so a quick tap still reaches a sample after its release.
    live.padButtons[chan] &= static_cast<u16>(~bits);
  }
}

void OpenController(Window& w, int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) return;
  // The device-added event carries a device index, but later events name the controller by this
  // instance id, so the id is what gets stored.
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  Live& live = GetLive();
  std::lock_guard lock(live.mutex);
  if (ChannelOf(live, id) >= 0) {  // already open: SDL reports devices present at start twice
    // SDL counts the opens of a controller; this gives back the second one and leaves the first
    // handle valid.
    SDL_GameControllerClose(controller);
    return;
  }
  const int chan = FreeChannel(live);
  // With all channels taken the controller is closed again. It is not taken up when a channel
  // frees, only on another device-added event.
  if (chan < 0) {
    SDL_GameControllerClose(controller);
    return;
  }
  live.pad[chan] = id;
  live.padButtons[chan] = live.padTriggers[chan] = 0;
  live.padStick[chan][0] = live.padStick[chan][1] = 0.0f;
  w.controllers[chan] = controller;
  w.rumbling[chan] = false;
}

void CloseController(Window& w, SDL_JoystickID id) {
  Live& live = GetLive();
  std::lock_guard lock(live.mutex);
  const int chan = ChannelOf(live, id);
  // A controller that never got a channel ends here.
  if (chan < 0) return;
  live.pad[chan] = -1;
  live.padButtons[chan] = live.padTriggers[chan] = 0;
  live.padStick[chan][0] = live.padStick[chan][1] = 0.0f;
  if (w.controllers[chan] != nullptr) SDL_GameControllerClose(w.controllers[chan]);
  w.controllers[chan] = nullptr;
  w.rumbling[chan] = false;
}

void StickKey(Live& live, SDL_Scancode key, bool down) {
  // Same order as stickKeys and as the arguments of StickFromKeys: up, left, down, right.
  const SDL_Scancode keys[4] = {SDL_SCANCODE_W, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D};
  for (int k = 0; k < 4; ++k)
    if (keys[k] == key) {
      live.stickKeys[k] = down;
      live.keyboardUsed = true;
    }
}

// The clip of a key, read from the clip folder on its first use; a clip
// that does not load is reported once and plays nothing.
void PlayKeyClip(Window& w, const char* name) {
  auto found = w.clips.find(name);
  if (found == w.clips.end()) {
    auto clip = std::make_shared<host::MotionClip>();
    std::string error;
    if (!host::LoadMotionClipFile(w.clipFolder + "/" + name + ".qmclip", clip.get(), &error)) {
      std::fprintf(stderr, "window: clip %s: %s\n", name, error.c_str());
      clip.reset();
    }
    // A failed load is stored as null, so the file is not tried again until Open clears the map.
    found = w.clips.emplace(name, std::move(clip)).first;
  }
  if (found->second) PlayClip(found->second);
}

void HandleEvent(Window& w, Sdl& sdl, const SDL_Event& e) {
  Live& live = GetLive();
  switch (e.type) {
    case SDL_QUIT:
      host::PressPowerButton();
      break;
    case SDL_KEYDOWN: {
      // Auto-repeat would latch a held button again and again, stretching the press past its
      // release.
      if (e.key.repeat != 0) break;
      const SDL_Scancode key = e.key.keysym.scancode;
      const ConsoleKey action = KeyConsoleAction(key, e.key.keysym.mod);
      if (action == ConsoleKey::Reset) {
        sdl.resetKeyDown = true;
        host::PressResetButton(true);
        break;
      }
      if (action == ConsoleKey::Power) {
        host::PressPowerButton();
        break;
      }
      if (const char* clip = KeyClip(key)) {
        PlayKeyClip(w, clip);
        break;
      }
      // Locked only now: the clip branch above ends in PlayClip, which takes this same
      // non-recursive mutex.
      std::lock_guard lock(live.mutex);
      if (const u16 bits = KeyButtons(key)) {
        live.keyButtons |= bits;
        Latch(live, 0, bits);
        live.keyboardUsed = true;
      }
      StickKey(live, key, true);
      break;
    }
    case SDL_KEYUP: {
      const SDL_Scancode key = e.key.keysym.scancode;
      if (key == SDL_SCANCODE_R && sdl.resetKeyDown) {
        sdl.resetKeyDown = false;
        host::PressResetButton(false);
      }
      std::lock_guard lock(live.mutex);
      // A key without a button gives 0, whose complement clears nothing.
      live.keyButtons &= static_cast<u16>(~KeyButtons(key));
      StickKey(live, key, false);
      break;
    }
    case SDL_MOUSEMOTION: {
      f32 x = 0.0f, y = 0.0f;
      // The logical picture starts at the origin, so the view offset is 0.
      const bool inside = PointerFromMouse(e.motion.x, e.motion.y, 0, 0, sdl.viewW, sdl.viewH, &x, &y);
      std::lock_guard lock(live.mutex);
      live.keyboardUsed = true;
      live.pointerValid = inside;
      if (inside) {
        live.pointerX = x;
        live.pointerY = y;
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // Other mouse buttons give no bits but still mark the keyboard and mouse as in use.
      const u16 bits = e.button.button == SDL_BUTTON_LEFT ? WPAD_BUTTON_A
                       : e.button.button == SDL_BUTTON_RIGHT ? WPAD_BUTTON_B
                                                             : 0;
      std::lock_guard lock(live.mutex);
      live.keyboardUsed = true;
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        live.keyButtons |= bits;
        Latch(live, 0, bits);
      } else {
        live.keyButtons &= static_cast<u16>(~bits);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      // No motion arrives from outside the window, so without this the pointer would stay at its
      // last spot.
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
        std::lock_guard lock(live.mutex);
        live.pointerValid = false;
      } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // Draws the current picture again, since the uncovered area needs it even when no new
        // frame comes.
        w.framePending.store(true);
      }
      break;
    case SDL_CONTROLLERDEVICEADDED:
      OpenController(w, e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      CloseController(w, e.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      std::lock_guard lock(live.mutex);
      const int chan = ChannelOf(live, e.cbutton.which);
      if (chan >= 0)
        SetPadButton(live, chan, ControllerButtons(static_cast<SDL_GameControllerButton>(e.cbutton.button)),
                     e.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    }
    case SDL_CONTROLLERAXISMOTION: {
      std::lock_guard lock(live.mutex);
      const int chan = ChannelOf(live, e.caxis.which);
      if (chan < 0) break;
      const auto axis = static_cast<SDL_GameControllerAxis>(e.caxis.axis);
      if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        const u16 bit = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? WPAD_BUTTON_C : WPAD_BUTTON_Z;
        const u16 now = ControllerTriggerButtons(axis, e.caxis.value);
        // Latches only on the crossing: for 10000, 20000, 25000 the second value latches the bit
        // and the third finds it already set. Masking with ~bit keeps the other trigger's state.
        if (now != 0 && (live.padTriggers[chan] & bit) == 0) Latch(live, chan, bit);
        live.padTriggers[chan] = static_cast<u16>((live.padTriggers[chan] & ~bit) | now);
      } else if (axis == SDL_CONTROLLER_AXIS_LEFTX) {
        live.padStick[chan][0] = ControllerStickAxis(axis, e.caxis.value);
      } else if (axis == SDL_CONTROLLER_AXIS_LEFTY) {
        live.padStick[chan][1] = ControllerStickAxis(axis, e.caxis.value);
      }
      break;
    }
    default:
      // The number is handed out at run time, so it cannot be a case label.
      if (e.type == w.syncEvent) {
        std::lock_guard lock(w.mutex);
        w.syncDone = static_cast<u64>(e.user.code);
        w.changed.notify_all();
      }
      break;
  }
}

// Works on the copy CaptureFrame returns, so the video lock is not held while SDL draws.
void Draw(Window& w, Sdl& sdl) {
  const host::FrameImage image = host::CaptureFrame();
  SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl.renderer);
  if (image.width > 0 && image.height > 0 && image.rgb.size() >= size_t{image.width} * image.height * 3) {
    const int iw = static_cast<int>(image.width);
    const int ih = static_cast<int>(image.height);
    // A streaming texture has a fixed size, so a change of frame buffer size needs a new one.
    if (sdl.texture == nullptr || sdl.textureW != iw || sdl.textureH != ih) {
      if (sdl.texture != nullptr) SDL_DestroyTexture(sdl.texture);
      sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, iw, ih);
      sdl.textureW = iw;
      sdl.textureH = ih;
    }
    if (sdl.texture != nullptr) {
      // The pitch is three bytes per pixel without padding: 1920 for a 640 wide picture.
      SDL_UpdateTexture(sdl.texture, nullptr, image.rgb.data(), iw * 3);
      SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);  // stretched to the logical size
    }
  }
  SDL_RenderPresent(sdl.renderer);
  // Counts presents, so redraws of an unchanged picture are included.
  w.shown.fetch_add(1);
}

// A remote's motor runs its controller's; renewed while it runs.
void Rumble(Window& w, Sdl& sdl) {
  const Uint32 now = SDL_GetTicks();
  for (int c = 0; c < kChannels; ++c) {
    SDL_GameController* controller = w.controllers[c];
    if (controller == nullptr) continue;
    const bool on = host::GetRemoteMotor(c);
    // Renewed after 100 ms of the 200 ms effect, so it never runs out between passes in normal
    // running. The unsigned difference stays right when SDL's tick counter wraps.
    if (on && (!w.rumbling[c] || now - sdl.lastRumble[c] >= kRumbleMs / 2)) {
      SDL_GameControllerRumble(controller, 0xC000, 0xC000, kRumbleMs);
      sdl.lastRumble[c] = now;
    } else if (!on && w.rumbling[c]) {
      SDL_GameControllerRumble(controller, 0, 0, 0);
    }
    w.rumbling[c] = on;
  }
}

// Also cleans up a start that failed half way, hence the null checks. Children go before parents:
// texture, renderer, window, then SDL itself. The channels in Live are left for Close to clear.
void Shutdown(Window& w, Sdl& sdl) {
  for (int c = 0; c < kChannels; ++c) {
    if (w.controllers[c] != nullptr) {
      if (w.rumbling[c]) SDL_GameControllerRumble(w.controllers[c], 0, 0, 0);
      SDL_GameControllerClose(w.controllers[c]);
    }
    w.controllers[c] = nullptr;
    w.rumbling[c] = false;
  }
  if (sdl.texture != nullptr) SDL_DestroyTexture(sdl.texture);
  if (sdl.renderer != nullptr) SDL_DestroyRenderer(sdl.renderer);
  if (sdl.window != nullptr) SDL_DestroyWindow(sdl.window);
  sdl = Sdl{};
  SDL_Quit();
}

bool StartSdl(const WindowConfig& config, Sdl& sdl, Window& w, std::string* error) {
  // The host shell turns SIGINT and SIGTERM into the power button itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Controllers keep working while another window has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = SDL_GetError();
    SDL_Quit();
    return false;
  }
  // Without controllers the keyboard and mouse still work.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  DefaultSize(config, &sdl.viewW, &sdl.viewH);
  sdl.window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, sdl.viewW,
                                sdl.viewH, SDL_WINDOW_RESIZABLE);
  if (sdl.window != nullptr) {
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
    // Falls back to software drawing when no renderer with vsync can be made.
    if (sdl.renderer == nullptr) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
  }
  // Covers a failed window too, as the renderer is then still null. The error is copied before
  // Shutdown makes further SDL calls.
  if (sdl.renderer == nullptr) {
    *error = SDL_GetError();
    Shutdown(w, sdl);
    return false;
  }
  // The picture keeps its shape in a resized window; mouse positions come in
  // the same logical pixels.
  SDL_RenderSetLogicalSize(sdl.renderer, sdl.viewW, sdl.viewH);
  w.syncEvent = SDL_RegisterEvents(1);
  return true;
}

// The SDL thread from start to end: the same thread sets SDL up, handles its events, draws and
// shuts it down.
void Run(WindowConfig config) {
  Window& w = GetWindow();
  Sdl sdl;
  std::string error;
  const bool ok = StartSdl(config, sdl, w, &error);
  {
    // Open sleeps until started is set, so the result is published on failure too.
    std::lock_guard lock(w.mutex);
    w.started = true;
    w.startOk = ok;
    w.startError = error;
  }
  w.changed.notify_all();
  if (!ok) return;
  // Paints the window once without waiting for the first retrace.
  w.framePending.store(true);
  while (!w.quit.load()) {
    SDL_Event e;
    // Sleeps until an event or the timeout, then drains the queue, so a burst of input is handled
    // before a single draw.
    if (SDL_WaitEventTimeout(&e, static_cast<int>(kPassMs)) != 0) {
      HandleEvent(w, sdl, e);
      while (SDL_PollEvent(&e) != 0) HandleEvent(w, sdl, e);
    }
    // The flag is cleared before drawing, so a frame that arrives during Draw gets a pass of its
    // own.
    if (w.framePending.exchange(false)) Draw(w, sdl);
    Rumble(w, sdl);
  }
  Shutdown(w, sdl);
}

}  // namespace

// Lays the live devices over the scripted input of one channel. It changes state as well: the
// first look at a latch or a clip starts its time, and a later look ends it.
host::RemoteInput LiveInput(s32 chan, s64 time, const host::RemoteInput& scripted) {
  host::RemoteInput in = scripted;
  if (chan < 0 || chan >= kChannels) return in;
  Live& live = GetLive();
  std::lock_guard lock(live.mutex);
  const bool keyboard = chan == 0 && (live.keyboardUsed || live.clip);
  const bool pad = live.pad[chan] >= 0;
  // No live device here: the script's input passes through unchanged.
  if (!keyboard && !pad) return in;
  if (!in.connected) {
    // A live device is a remote with a nunchuk.
    in.connected = true;
    in.device = WPAD_DEV_NUNCHUK;
  }
  // Latched presses are reported for one sample period from the first look.
  if (live.latched[chan] != 0 && live.latchedSeen[chan] < 0) live.latchedSeen[chan] = time;
  // With a first look at time t, looks before t + WPAD_SAMPLE_PERIOD report the press; from then
  // on only buttons still held count.
  if (live.latched[chan] != 0 && time >= live.latchedSeen[chan] + WPAD_SAMPLE_PERIOD) {
    live.latched[chan] = 0;
    live.latchedSeen[chan] = -1;
  }
  u16 buttons = live.latched[chan];
  f32 sx = 0.0f, sy = 0.0f;
  if (keyboard) {
    buttons |= live.keyButtons;
    StickFromKeys(live.stickKeys[0], live.stickKeys[1], live.stickKeys[2], live.stickKeys[3], &sx, &sy);
    if (live.pointerValid) {
      in.pointerValid = true;
      in.pointerX = live.pointerX;
      in.pointerY = live.pointerY;
    }
  }
  if (pad) {
    buttons |= static_cast<u16>(live.padButtons[chan] | live.padTriggers[chan]);
    // On channel 0 a controller stick outside its dead zone wins over W A S D.
    if (live.padStick[chan][0] != 0.0f || live.padStick[chan][1] != 0.0f) {
      sx = live.padStick[chan][0];
      sy = live.padStick[chan][1];
    }
  }
  // Buttons add to the scripted ones, while a centred live stick leaves the scripted stick in
  // place.
  in.buttons |= buttons;
  if (sx != 0.0f || sy != 0.0f) {
    in.stickX = sx;
    in.stickY = sy;
  }
  if (keyboard && live.clip) {
    if (live.clipStart < 0) live.clipStart = time;
    // With a period of 10 and a start at 100, time 125 picks sample 2. A time before the start
    // picks sample 0 instead of a negative index.
    const s64 index = time >= live.clipStart ? (time - live.clipStart) / live.clip->period : 0;
    if (index < static_cast<s64>(live.clip->samples.size())) {
      const host::MotionSample& s = live.clip->samples[static_cast<size_t>(index)];
      for (int k = 0; k < 3; ++k) {
        in.acc[k] = s.remote[k];
        in.fsAcc[k] = s.nunchuk[k];
      }
    } else {
      // Past the last sample the scripted acceleration shows through again. If the keyboard and
      // mouse were never used, channel 0 is then left to the script or a controller.
      live.clip.reset();
      live.clipStart = -1;
    }
  }
  return in;
}

// Replaces a clip that is still playing and starts from its first sample; null just stops it.
void PlayClip(std::shared_ptr<const host::MotionClip> clip) {
  Live& live = GetLive();
  std::lock_guard lock(live.mutex);
  live.clip = std::move(clip);
  live.clipStart = -1;
}

bool Open(const WindowConfig& config, std::string* error) {
  Window& w = GetWindow();
  std::unique_lock lock(w.mutex);
  // An open window is kept as it is and the new config is ignored.
  if (w.running) return true;
  w.started = false;
  w.quit.store(false);
  w.shown.store(0);
  w.clipFolder = config.clipFolder;
  if (w.clipFolder.empty()) {
    // The config's folder comes first, then a non-empty CONSOLE_CLIPS, then the built-in path.
    const char* env = std::getenv("CONSOLE_CLIPS");
    w.clipFolder = env != nullptr && env[0] != '\0' ? env : "data/scripts/clips";
  }
  w.clips.clear();
  w.thread = std::thread(Run, config);
  // The wait gives up the mutex, which Run needs to publish its result; the predicate also covers
  // a result that came first.
  w.changed.wait(lock, [&] { return w.started; });
  if (!w.startOk) {
    lock.unlock();
    // The failed thread has to be joined before a later Open can assign a new one to w.thread.
    w.thread.join();
    if (error != nullptr) *error = w.startError;
    return false;
  }
  w.running = true;
  lock.unlock();
  host::AddRemoteInputSource(&w.source);
  host::SetFramePresenter(Presenter, &w);
  return true;
}

void Close() {
  Window& w = GetWindow();
  {
    std::lock_guard lock(w.mutex);
    if (!w.running) return;
    w.running = false;
  }
  // New frames and samples are cut off before the thread ends. A retrace that already copied the
  // presenter may still call it, which works because the Window is never freed.
  host::SetFramePresenter(nullptr, nullptr);
  host::RemoveRemoteInputSource(&w.source);
  w.quit.store(true);
  // Waits for the SDL thread, so Close must not be called from it. Live is cleared only
  // afterwards, since events handled until then could fill it again.
  w.thread.join();
  Live& live = GetLive();
  std::lock_guard lock(live.mutex);
  live.keyboardUsed = false;
  live.keyButtons = 0;
  for (bool& k : live.stickKeys) k = false;
  live.pointerValid = false;
  live.clip.reset();
  live.clipStart = -1;
  for (int c = 0; c < kChannels; ++c) {
    live.pad[c] = -1;
    live.padButtons[c] = live.padTriggers[c] = live.latched[c] = 0;
    live.latchedSeen[c] = -1;
    live.padStick[c][0] = live.padStick[c][1] = 0.0f;
  }
}

bool IsOpen() {
  Window& w = GetWindow();
  std::lock_guard lock(w.mutex);
  return w.running;
}

// Starts again from 0 with each successful Open.
u64 FramesShown() { return GetWindow().shown.load(); }

// Waits until the SDL thread has handled the events queued before this call, relying on the
// queue's order. A frame may still be undrawn when it returns.
void Sync() {
  Window& w = GetWindow();
  std::unique_lock lock(w.mutex);
  if (!w.running) return;
  // The count carries on across Close and Open, so an old syncDone does not satisfy a new ticket.
  const u64 ticket = ++w.syncAsked;
  SDL_Event e{};
  e.type = w.syncEvent;
  e.user.code = static_cast<Sint32>(ticket);
  if (SDL_PushEvent(&e) != 1) return;  // a full queue: nothing to wait for
  w.changed.wait(lock, [&] { return w.syncDone >= ticket || !w.running; });
}

}  // namespace console::window
