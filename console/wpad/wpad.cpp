// The remote library and its reader over the channel model.
#include "console/wpad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/kpad.h"
#include "remote.h"

namespace {

using console::host::RemoteInput;
using console::wpad::GetState;
using console::wpad::State;

// Implements the public remote calls and the sample reader on top of the shared channel state.
// Calls that report or depend on a connection lock the state, sync it to the current time and then
// look at the channel, so script events and samples due by then are included. StartLayer is called
// before locking because it takes the same mutex. WPADRead reports the state at this moment in the
// channel's data format, while KPADRead hands out the samples gathered since the previous read.
bool KnownFormat(u32 format) { return format <= WPAD_FMT_NUNCHUK_ACC_DPD; }

bool HasAcc(u32 f) {
  // The comparison relies on the formats from WPAD_FMT_NUNCHUK_ACC upwards all carrying
  // acceleration.
  return f == WPAD_FMT_CORE_ACC || f == WPAD_FMT_CORE_ACC_DPD || f >= WPAD_FMT_NUNCHUK_ACC;
}
bool HasDpd(u32 f) { return f == WPAD_FMT_CORE_ACC_DPD || f == WPAD_FMT_NUNCHUK_ACC_DPD; }
bool IsNunchukFormat(u32 f) { return f >= WPAD_FMT_NUNCHUK; }

// The remote's part, shared by both records.
template <class Status>
void FillRemote(const RemoteInput& in, u32 format, Status* st) {
  // Only the device and error are set for a missing remote; the other fields keep the zeros the
  // caller initialised the record with.
  if (!in.connected) {
    st->dev = static_cast<u8>(WPAD_DEV_NONE);
    st->err = static_cast<s8>(WPAD_ERR_NO_CONTROLLER);
    return;
  }
  st->dev = static_cast<u8>(in.device);
  st->err = static_cast<s8>(in.probe);
  st->button = console::wpad::ReportedButtons(in);
  if (HasAcc(format)) {
    st->accX = in.acc[0];
    st->accY = in.acc[1];
    st->accZ = in.acc[2];
  }
  if (HasDpd(format)) console::wpad::DpdPoints(in, st->obj);
}

// Truncates towards zero, so both directions behave alike: with a range of 100, 0.567 gives 56 and
// -0.567 gives -56. The input is already limited to -1..1 by EffectiveLocked.
s8 StickRaw(f32 v) { return static_cast<s8>(std::trunc(v * static_cast<f32>(WPAD_STICK_RANGE))); }

}  // namespace

s32 WPADProbe(s32 chan, u32* type) {
  if (!console::wpad::ValidChannel(chan)) {
    if (type) *type = WPAD_DEV_NONE;
    return WPAD_ERR_NO_CONTROLLER;
  }
  console::wpad::StartLayer();
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const s64 now = OSGetTime();
  console::wpad::SyncLocked(s, now);
  const RemoteInput in = console::wpad::EffectiveLocked(s, chan, now);
  // A connected remote can still return a busy or transfer error; its device type is given all the
  // same.
  if (type) *type = in.connected ? in.device : WPAD_DEV_NONE;
  return in.connected ? in.probe : WPAD_ERR_NO_CONTROLLER;
}

s32 WPADGetStatus() {
  console::wpad::StartLayer();
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // No timer ends the shutdown: the change to disabled happens when someone asks, one sample
  // period or more after WPADShutdown.
  if (s.status == WPAD_STATE_DISABLING && OSGetTime() >= s.disablingSince + WPAD_SAMPLE_PERIOD)
    s.status = WPAD_STATE_DISABLED;
  return s.status;
}

u32 WPADGetDataFormat(s32 chan) {
  if (!console::wpad::ValidChannel(chan)) return WPAD_FMT_CORE;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  console::wpad::SyncLocked(s, OSGetTime());
  return s.channels[chan].format;
}

s32 WPADSetDataFormat(s32 chan, u32 format) {
  if (!console::wpad::ValidChannel(chan) || !KnownFormat(format)) return WPAD_ERR_INVALID;
  console::wpad::StartLayer();
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  console::wpad::SyncLocked(s, OSGetTime());
  // Checked after the sync, so a disconnection due by now is noticed. The format lasts until the
  // channel next connects, which sets WPAD_FMT_CORE again.
  if (!s.channels[chan].connected) return WPAD_ERR_NO_CONTROLLER;
  s.channels[chan].format = format;
  return WPAD_ERR_NONE;
}

// The channel's format decides which record is written, so the caller's buffer must have room for
// a WPADFSStatus under a nunchuk format. An invalid channel gets a WPADStatus reporting no
// controller.
void WPADRead(s32 chan, void* status) {
  if (!status) return;
  u32 format = WPAD_FMT_CORE;
  RemoteInput in;  // not connected
  if (console::wpad::ValidChannel(chan)) {
    console::wpad::StartLayer();
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    const s64 now = OSGetTime();
    console::wpad::SyncLocked(s, now);
    in = console::wpad::EffectiveLocked(s, chan, now);
    format = s.channels[chan].format;
  }
  if (IsNunchukFormat(format)) {
    WPADFSStatus st{};
    FillRemote(in, format, &st);
    // The larger record is written even when no nunchuk is attached; its nunchuk fields are then
    // zero.
    if (in.connected && in.device == WPAD_DEV_NUNCHUK) {
      st.fsStickX = StickRaw(in.stickX);
      st.fsStickY = StickRaw(in.stickY);
      if (HasAcc(format)) {
        st.fsAccX = in.fsAcc[0];
        st.fsAccY = in.fsAcc[1];
        st.fsAccZ = in.fsAcc[2];
      }
    }
    std::memcpy(status, &st, sizeof st);
  } else {
    WPADStatus st{};
    FillRemote(in, format, &st);
    std::memcpy(status, &st, sizeof st);
  }
}

void WPADControlMotor(s32 chan, u32 command) {
  if (!console::wpad::ValidChannel(chan)) return;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  console::wpad::SyncLocked(s, OSGetTime());
  console::wpad::Channel& ch = s.channels[chan];
  // Counts every command on a valid channel, even with no remote connected. Any command other than
  // WPAD_MOTOR_RUMBLE turns the motor off.
  ++ch.motorCalls;
  ch.motor = ch.connected && command == WPAD_MOTOR_RUMBLE;
}

// The callback follows only when WPAD_ERR_NONE is returned. Each channel holds one query at a
// time, so a second one is refused as busy instead of replacing the first one's pointers.
s32 WPADGetInfoAsync(s32 chan, WPADInfo* info, WPADCallback callback) {
  if (!console::wpad::ValidChannel(chan)) return WPAD_ERR_INVALID;
  console::wpad::StartLayer();
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  console::wpad::SyncLocked(s, OSGetTime());
  console::wpad::Channel& ch = s.channels[chan];
  if (!ch.connected) return WPAD_ERR_NO_CONTROLLER;
  if (ch.infoPending) return WPAD_ERR_BUSY;
  console::wpad::ArmInfoLocked(s, chan, info, callback);
  return WPAD_ERR_NONE;
}

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.alloc = alloc;
  s.free = free;
}

void WPADShutdown() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  for (console::wpad::Channel& ch : s.channels) ch.motor = false;
  // A repeated call stops the motors again but does not restart the wait.
  if (s.status == WPAD_STATE_DISABLED || s.status == WPAD_STATE_DISABLING) return;
  s.status = WPAD_STATE_DISABLING;
  s.disablingSince = OSGetTime();
}

void KPADInit() {
  console::wpad::StartLayer();
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  console::wpad::SyncLocked(s, OSGetTime());
  // Set whatever the status was, so this also ends a shutdown still in progress.
  s.status = WPAD_STATE_SETUP;
}

s32 KPADRead(s32 chan, KPADStatus* samples, u32 count) {
  if (!console::wpad::ValidChannel(chan) || !samples || count == 0) return 0;
  console::wpad::StartLayer();
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  console::wpad::SyncLocked(s, OSGetTime());
  console::wpad::Channel& ch = s.channels[chan];
  if (!ch.connected) return 0;
  const u32 n = std::min({ch.unread, ch.stored, count, static_cast<u32>(KPAD_MAX_READ_BUFS)});
  // Newest first. The ring size is added before subtracting to keep the unsigned index from
  // wrapping: with a ring of 4, newest 1 and i 3, the entry is (1 + 4 - 3) % 4 = 2.
  for (u32 i = 0; i < n; ++i)
    samples[i] = ch.history[(ch.newest + KPAD_MAX_READ_BUFS - i) % KPAD_MAX_READ_BUFS];
  // A reader that looks only at the latest sample (a few milliseconds of a
  // frame) still sees every press and release since its last read.
  if (n > 0) {
    samples[0].trig = ch.trigSinceRead;
    samples[0].release = ch.releaseSinceRead;
    samples[0].cl.trig = ch.classicTrigSinceRead;
    samples[0].cl.release = ch.classicReleaseSinceRead;
  }
  ch.trigSinceRead = ch.releaseSinceRead = ch.classicTrigSinceRead = ch.classicReleaseSinceRead = 0;
  // Samples that did not fit are dropped, not kept for the next read: with 5 unread and a count of
  // 2, the two newest are returned and the other three only add their edges to samples[0].
  ch.unread = 0;
  return static_cast<s32>(n);
}

void KPADReset() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  console::wpad::SyncLocked(s, OSGetTime());
  for (console::wpad::Channel& ch : s.channels) {
    // A remote button held across the reset counts as pressed again at the next sample.
    ch.prevHold = 0;
    ch.trigSinceRead = ch.releaseSinceRead = ch.classicTrigSinceRead = ch.classicReleaseSinceRead = 0;
  }
}
