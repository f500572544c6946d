// The older pad library: four empty ports, recorded motor commands and a
// sampling callback once per field on the interrupt thread.
#include "console/pad.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "console/os.h"

namespace {

// The mutex covers the fields other than callback, which is atomic so that SamplingAlarm can read
// it without the lock. That matters because PADSetSamplingCallback waits for a running callback
// when it cancels.
struct PadState {
  std::mutex mutex;
  std::vector<u32> motorLog[PAD_MAX_CONTROLLERS];
  u32 analogMode = PAD_MODE_0;
  u32 samplingRate = 0;
  bool initialised = false;
  std::atomic<PADSamplingCallback> callback{nullptr};
  OSAlarm alarm;
  // True from the moment the periodic alarm is set until a null callback clears it, so swapping
  // one callback for another doesn't set the alarm twice.
  bool alarmArmed = false;
};

PadState& State() {
  static PadState* state = new PadState;  // the alarm may fire during teardown
  return *state;
}

// The system sends a motor command per port and frame; keep the recent ones.
constexpr size_t kMotorLogLimit = 4096;

bool ValidChannel(s32 chan) { return chan >= 0 && chan < PAD_MAX_CONTROLLERS; }

void SamplingAlarm(OSAlarm*, OSContext*) {
  // One load into a local: a null stored by another thread between the test and the call can't be
  // the pointer that gets called.
  if (PADSamplingCallback cb = State().callback.load()) cb();
}

// Values strictly inside the dead zone become 0; the others are limited but not rescaled. With
// dead 15 and max 56, 14 gives 0, 15 stays 15 and -100 gives -56.
s8 DeadZone(s8 v, int dead, int max) {
  int x = v;
  if (x > -dead && x < dead) return 0;
  return static_cast<s8>(std::clamp(x, -max, max));
}

}  // namespace

BOOL PADInit() {
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  s.initialised = true;
  return TRUE;
}

// Each port is reported as having no controller, so PADClamp skips all four entries of a status
// array filled here.
u32 PADRead(PADStatus* status) {
  if (!status) return 0;
  for (int i = 0; i < PAD_MAX_CONTROLLERS; ++i) {
    status[i] = PADStatus{};
    status[i].err = PAD_ERR_NO_CONTROLLER;
  }
  return 0;
}

void PADClamp(PADStatus* status) {
  if (!status) return;
  for (int i = 0; i < PAD_MAX_CONTROLLERS; ++i) {
    PADStatus& p = status[i];
    if (p.err != PAD_ERR_NONE) continue;
    p.stickX = DeadZone(p.stickX, 15, 56);
    p.stickY = DeadZone(p.stickY, 15, 56);
    p.substickX = DeadZone(p.substickX, 15, 44);
    p.substickY = DeadZone(p.substickY, 15, 44);
    if (p.triggerL < 30) p.triggerL = 0;
    if (p.triggerR < 30) p.triggerR = 0;
  }
}

BOOL PADReset(u32) { return TRUE; }

void PADSetAnalogMode(u32 mode) {
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  s.analogMode = mode;
}

PADSamplingCallback PADSetSamplingCallback(PADSamplingCallback callback) {
  PadState& s = State();
  bool cancel = false;
  PADSamplingCallback previous = nullptr;
  {
    std::lock_guard lock(s.mutex);
    // The new callback is in place before the alarm is set below, so the first firing already
    // finds it.
    previous = s.callback.exchange(callback);
    if (callback && !s.alarmArmed) {
      OSCreateAlarm(&s.alarm);
      OSSetPeriodicAlarm(&s.alarm, OSGetTime(), PAD_SAMPLE_PERIOD, SamplingAlarm);
      s.alarmArmed = true;
    } else if (!callback && s.alarmArmed) {
      s.alarmArmed = false;
      cancel = true;
    }
  }
  // Waits for a callback that is running; outside the lock, which it may want.
  if (cancel) OSCancelAlarm(&s.alarm);
  return previous;
}

void PADControlMotor(s32 chan, u32 command) {
  if (!ValidChannel(chan)) return;
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  std::vector<u32>& log = s.motorLog[chan];
  // At 4096 entries the oldest 2048 go, and the push leaves 2049. Dropping half at once means the
  // costly shift happens once per 2048 commands, and the newest stays at the back for
  // GetPadMotorState.
  if (log.size() >= kMotorLogLimit) log.erase(log.begin(), log.begin() + kMotorLogLimit / 2);
  log.push_back(command);
}

void SISetSamplingRate(u32 msec) {
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  s.samplingRate = msec;
}

namespace console::host {

void ResetPads() {
  // Must come before the lock: PADSetSamplingCallback takes the same mutex, which is not
  // recursive.
  PADSetSamplingCallback(nullptr);
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  for (auto& log : s.motorLog) log.clear();
  s.analogMode = PAD_MODE_0;
  s.samplingRate = 0;
  s.initialised = false;
}

std::vector<u32> GetPadMotorCommands(s32 chan) {
  if (!ValidChannel(chan)) return {};
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  return s.motorLog[chan];
}

u32 GetPadMotorState(s32 chan) {
  if (!ValidChannel(chan)) return PAD_MOTOR_STOP;
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  // A port with no commands since the last reset counts as stopped.
  return s.motorLog[chan].empty() ? PAD_MOTOR_STOP : s.motorLog[chan].back();
}

u32 GetPadAnalogMode() {
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  return s.analogMode;
}

u32 GetSamplingRate() {
  PadState& s = State();
  std::lock_guard lock(s.mutex);
  return s.samplingRate;
}

}  // namespace console::host
