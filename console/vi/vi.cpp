// The video interface: a retrace alarm on the field grid, the registers the
// setters change, VIFlush's commit and the frame buffers' pictures.
#include "console/vi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "../gx/late.h"
#include "../os/internal.h"
#include "console/clock.h"
#include "console/frame_dump.h"
#include "console/host.h"
#include "console/os.h"

namespace {

struct Registers {
  GXRenderModeObj mode{};
  bool black = true;
  u32 gamma = VI_GM_1_0;
  void* next = nullptr;
};

struct Shadow {
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> rgba;
};

struct VideoState {
  std::mutex guard;
  std::condition_variable retraced;
  Registers pending;    // what the setters changed
  Registers committed;  // what the last VIFlush committed
  bool flushPending = false;
  bool newFrameBuffer = false;  // a frame buffer was handed in since the last flush
  bool committedFrame = false;  // the last flush committed a new frame buffer
  u64 presented = 0;            // frames put on screen
  Registers active;  // in effect since the last retrace that took a commit
  void* current = nullptr;
  u32 retraceCount = 0;
  u32 completed = 0;  // retraces whose post-retrace callback has returned
  u32 nextField = VI_FIELD_ABOVE;
  VIRetraceCallback pre = nullptr;
  VIRetraceCallback post = nullptr;
  console::host::FramePresenter presenter = nullptr;
  void* presenterUser = nullptr;
  u64 period = VI_FIELD_TICKS_60HZ;
  bool running = false;
  OSAlarm alarm;
  std::unordered_map<const void*, Shadow> shadows;
};

VideoState& State() {
  static VideoState* state = new VideoState;  // the interrupt thread may outlive static destruction
  return *state;
}

u64 PeriodOf(const GXRenderModeObj& mode) {
  return mode.viTVmode / 4 == VI_PAL ? VI_FIELD_TICKS_50HZ : VI_FIELD_TICKS_60HZ;
}

GXRenderModeObj DefaultMode() {
  const auto& settings = console::host::GetSettings();
  const u16 height = settings.tvFormat == VI_PAL ? 528 : 480;
  GXRenderModeObj mode{};
  mode.viTVmode = VITvMode(settings.tvFormat, settings.scanMode);
  mode.fbWidth = 640;
  mode.efbHeight = height;
  mode.xfbHeight = height;
  mode.viWidth = 640;
  mode.viHeight = height;
  return mode;
}

void Retrace(OSAlarm* alarm, OSContext*);

// Arms the retrace at the next multiple of the field period. Caller holds the guard.
void ArmLocked(VideoState& v) { OSSetPeriodicAlarm(&v.alarm, 0, static_cast<OSTime>(v.period), Retrace); }

void Retrace(OSAlarm* alarm, OSContext*) {
  VideoState& v = State();
  {
    std::lock_guard lock(v.guard);
    if (!v.running) return;
    // A clock restart shifts pending alarms off the field grid: move back to
    // the grid without a retrace.
    const OSTime fired = alarm->fire - alarm->period;
    if (alarm->period != static_cast<OSTime>(v.period) || fired % static_cast<OSTime>(v.period) != 0) {
      ArmLocked(v);
      return;
    }
  }
  console::gx::RunLateCommands();
  u32 count = 0;
  VIRetraceCallback pre = nullptr;
  {
    std::lock_guard lock(v.guard);
    count = ++v.retraceCount;
    pre = v.pre;
  }
  if (pre) pre(count);
  VIRetraceCallback post = nullptr;
  console::host::FramePresenter presenter = nullptr;
  void* presenterUser = nullptr;
  bool newFrame = false;
  u64 frameNumber = 0;
  {
    std::lock_guard lock(v.guard);
    if (v.flushPending) {
      newFrame = v.committedFrame && v.committed.next != nullptr;
      v.committedFrame = false;
      if (newFrame) frameNumber = v.presented++;
      v.active = v.committed;
      v.current = v.committed.next;
      v.flushPending = false;
      const u64 period = PeriodOf(v.active.mode);
      if (period != v.period && v.running) {
        v.period = period;
        ArmLocked(v);
      }
    }
    v.nextField ^= 1;
    post = v.post;
    presenter = v.presenter;
    presenterUser = v.presenterUser;
  }
  if (presenter) presenter(count, presenterUser);
  // A frame that reaches the screen is written out when dumps are asked for.
  if (newFrame) console::host::MaybeDumpFrame(frameNumber);
  if (post) post(count);
  {
    std::lock_guard lock(v.guard);
    v.completed = count;
  }
  v.retraced.notify_all();
}

void Stop(VideoState& v) {
  {
    std::lock_guard lock(v.guard);
    if (!v.running) return;
    v.running = false;
  }
  // A handler running now may re-arm before it sees the flag: cancel again
  // once it has returned.
  OSCancelAlarm(&v.alarm);
  OSCancelAlarm(&v.alarm);
}

void EnsureStarted() {
  VideoState& v = State();
  {
    std::lock_guard lock(v.guard);
    if (v.running) return;
  }
  VIInit();
}

bool VirtualClock() { return console::host::GetClockMode() == console::host::ClockMode::Virtual; }

// Moves the virtual clock to the fields-th field boundary after now.
void AdvanceToBoundary(u32 fields) {
  const u64 period = console::vi::FieldTicks();
  const u64 now = console::core::TimeBase();
  const u64 target = (now / period + fields) * period;
  console::host::AdvanceClock(target - now);
}

}  // namespace

void VIInit() {
  VideoState& v = State();
  Stop(v);
  std::lock_guard lock(v.guard);
  const GXRenderModeObj mode = DefaultMode();
  v.pending = Registers{};
  v.pending.mode = mode;
  v.committed = v.pending;
  v.active = v.pending;
  v.flushPending = false;
  v.current = nullptr;
  v.retraceCount = 0;
  v.completed = 0;
  v.nextField = VI_FIELD_ABOVE;
  v.pre = v.post = nullptr;
  v.period = PeriodOf(mode);
  v.running = true;
  OSCreateAlarm(&v.alarm);
  ArmLocked(v);
}

void VIConfigure(const GXRenderModeObj* mode) {
  if (!mode) return;
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  v.pending.mode = *mode;
}

void VISetNextFrameBuffer(void* frameBuffer) {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  v.pending.next = frameBuffer;
  v.newFrameBuffer = true;
}

void VISetBlack(BOOL black) {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  v.pending.black = black != FALSE;
}

void VISetGamma(u32 gamma) {
  if (gamma != VI_GM_1_0 && gamma != VI_GM_1_1) return;
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  v.pending.gamma = gamma;
}

// The run's frame limit (--frames): each flush that follows a new frame
// buffer submits one frame. When the
// last one is in, the power button is pressed so the program ends through its
// own exit path; a program that then keeps running is stopped.
static void CountFrame() {
  static std::atomic<s64> flushed{0};
  const s64 limit = console::host::GetOptions().frames;
  if (limit < 0) return;
  const s64 n = ++flushed;
  constexpr s64 kGraceFrames = 600;
  if (n == std::max<s64>(limit, 1)) console::host::PressPowerButton();
  if (n == limit + kGraceFrames) {
    std::fprintf(stderr, "console: the program did not end %lld frames after its last one\n",
                 static_cast<long long>(kGraceFrames));
    std::_Exit(3);
  }
}

namespace {
std::atomic<console::vi::FrameOverlay> gOverlay{nullptr};
std::atomic<void*> gOverlayUser{nullptr};
}  // namespace

void VIFlush() {
  bool frame = false;
  void* next = nullptr;
  {
    VideoState& v = State();
    std::lock_guard lock(v.guard);
    v.committed = v.pending;
    v.flushPending = true;
    frame = v.newFrameBuffer;
    v.newFrameBuffer = false;
    v.committedFrame = v.committedFrame || frame;
    next = v.committed.next;
  }
  if (frame && next) {
    if (console::vi::FrameOverlay overlay = gOverlay.load())
      overlay(console::vi::GetFramePixels(next), gOverlayUser.load());
  }
  if (frame) CountFrame();
}

void VIWaitForRetrace() {
  if (console::os::OnInterruptThread()) return;
  EnsureStarted();
  VideoState& v = State();
  u32 start = 0;
  {
    std::lock_guard lock(v.guard);
    start = v.completed;
  }
  // The retrace needs the interrupt lock: give it up while waiting.
  const bool held = console::os::InterruptsDisabledHere();
  if (held) OSEnableInterrupts();
  std::unique_lock lock(v.guard);
  // Ends too when the retrace is stopped, which would otherwise never come.
  while (v.completed == start && v.running) {
    if (VirtualClock()) {
      lock.unlock();
      AdvanceToBoundary(1);
      lock.lock();
    } else {
      // Bounded so a switch to the virtual clock is noticed.
      v.retraced.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  lock.unlock();
  if (held) OSDisableInterrupts();
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback) {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  const VIRetraceCallback old = v.pre;
  v.pre = callback;
  return old;
}

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback) {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  const VIRetraceCallback old = v.post;
  v.post = callback;
  return old;
}

u32 VIGetRetraceCount() {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  return v.retraceCount;
}

u32 VIGetNextField() {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  return v.nextField;
}

void* VIGetCurrentFrameBuffer() {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  return v.current;
}

void* VIGetNextFrameBuffer() {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  return v.pending.next;
}

u32 VIGetTvFormat() { return console::host::GetSettings().tvFormat; }
u32 VIGetScanMode() { return console::host::GetSettings().scanMode; }

namespace console::vi {

FramePixels GetFramePixels(const void* frameBuffer) {
  if (!frameBuffer) return {};
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  const u32 width = v.pending.mode.fbWidth;
  const u32 height = v.pending.mode.xfbHeight;
  Shadow& shadow = v.shadows[frameBuffer];
  if (shadow.width != width || shadow.height != height) {
    shadow.width = width;
    shadow.height = height;
    shadow.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 3; i < shadow.rgba.size(); i += 4) shadow.rgba[i] = 0xFF;
  }
  return {shadow.rgba.data(), shadow.width, shadow.height};
}

void ReleaseFramePixels(const void* frameBuffer) {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  v.shadows.erase(frameBuffer);
}

void SetFrameOverlay(FrameOverlay overlay, void* user) {
  gOverlayUser = user;
  gOverlay = overlay;
}

u64 FieldTicks() {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  return v.period;
}

}  // namespace console::vi

namespace console::host {

void AdvanceFields(u32 fields) {
  if (fields == 0) return;
  EnsureStarted();
  if (VirtualClock()) {
    AdvanceToBoundary(fields);
    return;
  }
  for (u32 i = 0; i < fields; ++i) VIWaitForRetrace();
}

void StopVideo() { Stop(State()); }

FrameImage CaptureFrame() {
  // Output levels for gamma 1.1: v' = 255 * (v / 255)^(1 / 1.1), rounded.
  static const auto kGamma11 = [] {
    std::vector<u8> table(256);
    for (int i = 0; i < 256; ++i)
      table[static_cast<size_t>(i)] = static_cast<u8>(std::lround(255.0 * std::pow(i / 255.0, 1.0 / 1.1)));
    return table;
  }();
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  FrameImage image;
  image.width = v.active.mode.fbWidth;
  image.height = v.active.mode.xfbHeight;
  const Shadow* shadow = nullptr;
  if (!v.active.black && v.current) {
    const auto it = v.shadows.find(v.current);
    if (it != v.shadows.end()) shadow = &it->second;
  }
  if (shadow) {
    image.width = shadow->width;
    image.height = shadow->height;
  }
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  image.rgb.assign(pixels * 3, 0);
  if (!shadow) return image;
  const bool gamma11 = v.active.gamma == VI_GM_1_1;
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const u8 value = shadow->rgba[i * 4 + c];
      image.rgb[i * 3 + c] = gamma11 ? kGamma11[value] : value;
    }
  }
  return image;
}

void SetFramePresenter(FramePresenter presenter, void* user) {
  VideoState& v = State();
  std::lock_guard lock(v.guard);
  v.presenter = presenter;
  v.presenterUser = user;
}

}  // namespace console::host
