// The remote channel model, the input script's host controls and sampling.
#include "remote.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "console/host.h"
#include "console/input_script.h"

namespace console::wpad {
namespace {

// Keeps the state of the remote channels and brings it up to date on demand: no thread samples in
// the background, a call that needs current values runs SyncLocked first. SyncLocked steps through
// the sample instants since the last call, applies script events due at each one and appends a
// sample to every connected channel's ring. EffectiveLocked layers the live sources over the
// script's values and limits the result, so samples and direct queries see the same input. Info
// queries are answered later by an alarm handler. The shared State sits behind one non-recursive
// mutex, which is released before a library user's callback runs.
constexpr s64 kPeriod = WPAD_SAMPLE_PERIOD;
constexpr s64 kNtscFieldTicks = 1013513;
constexpr s64 kPalFieldTicks = 1215000;

// Rounds down to a sample instant, for negative times too, where % gives a negative remainder.
// With a period of 10, 47 gives 40 and -3 gives -10 (remainder -3, then 7, and -3 - 7).
s64 FloorToSample(s64 t) { return t >= 0 ? t - t % kPeriod : t - ((t % kPeriod) + kPeriod) % kPeriod; }

f32 Clamp1(f32 v) {
  // std::clamp would let NaN through; infinities also become 0 here, not 1 or -1.
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

bool KnownDevice(u32 d) {
  return d == WPAD_DEV_CORE || d == WPAD_DEV_NUNCHUK || d == WPAD_DEV_CLASSIC || d == WPAD_DEV_UNSUPPORTED ||
         d == WPAD_DEV_NONE;
}

// What a source may have set, brought into the ranges the library reports.
void Sanitize(host::RemoteInput* in) {
  // Has to precede the next check, which turns this code into WPAD_ERR_NONE and would lose the
  // disconnection.
  if (in->probe == WPAD_ERR_NO_CONTROLLER) in->connected = false;
  if (in->probe != WPAD_ERR_NONE && in->probe != WPAD_ERR_BUSY && in->probe != WPAD_ERR_TRANSFER)
    in->probe = WPAD_ERR_NONE;
  if (!KnownDevice(in->device)) in->device = WPAD_DEV_NONE;
  in->battery = std::min<u8>(in->battery, WPAD_BATTERY_MAX);
  in->stickX = Clamp1(in->stickX);
  in->stickY = Clamp1(in->stickY);
  // Tested before clamping: Clamp1 turns a NaN into 0, which would then pass for a valid pointer
  // at the centre.
  if (!std::isfinite(in->pointerX) || !std::isfinite(in->pointerY)) in->pointerValid = false;
  in->pointerX = Clamp1(in->pointerX);
  in->pointerY = Clamp1(in->pointerY);
  for (int k = 0; k < 3; ++k) {
    in->acc[k] = static_cast<s16>(std::clamp<s32>(in->acc[k], -WPAD_ACC_MAX, WPAD_ACC_MAX));
    in->fsAcc[k] = static_cast<s16>(std::clamp<s32>(in->fsAcc[k], -WPAD_ACC_MAX, WPAD_ACC_MAX));
  }
  for (DPDObject& o : in->dpd) {
    // A point outside the camera's view is cleared whole, so its size no longer marks it as seen.
    if (o.x < 0 || o.x >= WPAD_DPD_WIDTH || o.y < 0 || o.y >= WPAD_DPD_HEIGHT) o = DPDObject{};
  }
}

// Pointer position and validity of one state (KPAD's units).
bool PointerOf(const host::RemoteInput& in, KPADVec2* pos) {
  // On a false return `*pos` is left unwritten, so callers keep their previous position.
  if (!in.explicitDpd) {
    if (!in.pointerValid) return false;
    *pos = {in.pointerX, in.pointerY};
    return true;
  }
  // Given camera points: the first two seen are the sensor bar's ends.
  const DPDObject* seen[2] = {};
  int count = 0;
  for (const DPDObject& o : in.dpd) {
    if (o.size != 0 && count < 2) seen[count++] = &o;
  }
  if (count < 2) return false;
  // The midpoint of the two ends gives the position, with x mirrored and y not. A midpoint at a
  // quarter of the width and height gives x = (0.5 - 0.25) / 0.5 = 0.5 and y = (0.25 - 0.5) / 0.5
  // = -0.5. DpdPoints does the reverse.
  const f32 mx = (static_cast<f32>(seen[0]->x) + static_cast<f32>(seen[1]->x)) * 0.5f;
  const f32 my = (static_cast<f32>(seen[0]->y) + static_cast<f32>(seen[1]->y)) * 0.5f;
  const f32 halfW = static_cast<f32>(WPAD_DPD_WIDTH / 2);
  const f32 halfH = static_cast<f32>(WPAD_DPD_HEIGHT / 2);
  *pos = {Clamp1((halfW - mx) / halfW), Clamp1((my - halfH) / halfH)};
  return true;
}

// A disconnection: samples and edges start afresh, the motor stops.
void Disconnected(Channel& ch) {
  ch.connected = false;
  ch.stored = ch.unread = 0;
  ch.prevHold = 0;
  ch.prevClassicHold = 0;
  ch.lastPos = {0.0f, 0.0f};
  ch.motor = false;
}

// A connection or disconnection seen at this look resets the channel.
void Observe(Channel& ch, const host::RemoteInput& in) {
  if (in.connected == ch.connected) return;
  Disconnected(ch);
  // A data format chosen earlier does not survive a reconnection. With prevHold at 0, buttons
  // already held while connecting count as presses in the first sample.
  if (in.connected) {
    ch.connected = true;
    ch.format = WPAD_FMT_CORE;
  }
}

// Script events up to `time`; a channel the script connected or disconnected
// on the way is seen as disconnected first, so the next look finds the edge.
void ApplyScript(State& s, s64 time) {
  // Bit c of the result stands for channel c. Without it, a disconnection and reconnection within
  // one step would go unnoticed, as Observe compares only the states at both ends.
  const u32 reconnected = s.player.ApplyUpTo(time, s.script);
  for (s32 c = 0; c < WPAD_MAX_CONTROLLERS; ++c)
    if (reconnected & (1u << c)) Disconnected(s.channels[c]);
}

void MakeSample(State& s, s32 chan, s64 time) {
  Channel& ch = s.channels[chan];
  const host::RemoteInput in = EffectiveLocked(s, chan, time);
  Observe(ch, in);
  if (!in.connected) return;
  KPADStatus k{};
  const u32 hold = ReportedButtons(in);
  k.hold = hold;
  // Bits newly set are presses, bits newly cleared are releases: from 0011 to 0110, trig is 0100
  // and release 0001. prevHold may be replaced only after both are taken.
  k.trig = hold & ~ch.prevHold;
  k.release = ch.prevHold & ~hold;
  ch.prevHold = hold;
  const u32 classic = ReportedClassicButtons(in);
  k.cl = {classic, classic & ~ch.prevClassicHold, ch.prevClassicHold & ~classic};
  ch.prevClassicHold = classic;
  // Gathered over all samples until KPADRead hands them out, so an edge outlives the ring entry it
  // came from.
  ch.trigSinceRead |= k.trig;
  ch.releaseSinceRead |= k.release;
  ch.classicTrigSinceRead |= k.cl.trig;
  ch.classicReleaseSinceRead |= k.cl.release;
  const f32 g = static_cast<f32>(WPAD_ACC_COUNTS_PER_G);
  k.acc = {in.acc[0] / g, in.acc[1] / g, in.acc[2] / g};
  KPADVec2 pos{};
  const bool valid = PointerOf(in, &pos);
  // While the pointer is invalid, samples repeat the last good position and only dpd_valid_fg
  // tells the difference.
  if (valid) ch.lastPos = pos;
  k.pos = ch.lastPos;
  k.dpd_valid_fg = valid ? 1 : 0;
  k.dev_type = static_cast<u8>(in.device);
  k.wpad_err = static_cast<s8>(in.probe);
  if (in.device == WPAD_DEV_NUNCHUK) {
    k.stick = {in.stickX, in.stickY};
    k.fsAcc = {in.fsAcc[0] / g, in.fsAcc[1] / g, in.fsAcc[2] / g};
  }
  // Advanced before the write, so `newest` names the entry just filled. Once the ring is full this
  // overwrites the oldest sample, which is why both counts below stop at the ring's size.
  ch.newest = (ch.newest + 1) % KPAD_MAX_READ_BUFS;
  ch.history[ch.newest] = k;
  ch.stored = std::min<u32>(ch.stored + 1, KPAD_MAX_READ_BUFS);
  ch.unread = std::min<u32>(ch.unread + 1, KPAD_MAX_READ_BUFS);
}

// Answers a query armed by ArmInfoLocked. The input is read now, not when the query was made, so a
// remote that disconnected in between reports an error and the caller's WPADInfo stays unwritten.
void InfoAlarm(OSAlarm* alarm, OSContext*) {
  State& s = GetState();
  const auto chan = static_cast<s32>(reinterpret_cast<std::intptr_t>(OSGetAlarmUserData(alarm)));
  WPADCallback callback = nullptr;
  s32 result = WPAD_ERR_NONE;
  {
    std::lock_guard lock(s.mutex);
    Channel& ch = s.channels[chan];
    if (!ch.infoPending) return;  // cancelled by a reset
    const s64 now = OSGetTime();
    SyncLocked(s, now);
    const host::RemoteInput in = EffectiveLocked(s, chan, now);
    if (in.connected) {
      WPADInfo info{};
      info.dpd = TRUE;
      info.speaker = FALSE;
      info.attach = in.device != WPAD_DEV_CORE && in.device != WPAD_DEV_NONE;
      info.battery = in.battery;
      // A battery level of 1 sets lowBat alone; 0 sets both flags.
      info.lowBat = in.battery < 2;
      info.nearempty = in.battery == 0;
      info.led = static_cast<u8>(1u << chan);
      if (ch.info) *ch.info = info;
    } else {
      result = WPAD_ERR_NO_CONTROLLER;
    }
    // The query is cleared before the callback runs, so the callback can start a new one on the
    // same channel without getting WPAD_ERR_BUSY.
    callback = ch.callback;
    ch.infoPending = false;
    ch.info = nullptr;
    ch.callback = nullptr;
  }
  // Called without the lock: the callback may use library calls that take the same mutex.
  if (callback) callback(chan, result);
  {
    std::lock_guard lock(s.mutex);
    // Counted down only after the callback has returned, so WaitForRemoteCallbacks also waits for
    // its effects. The unsigned count would wrap if lowered from 0.
    if (s.pendingCallbacks > 0) --s.pendingCallbacks;
  }
  s.callbacksDone.notify_all();
}

s64 FieldTicks() { return host::GetSettings().tvFormat == 1 ? kPalFieldTicks : kNtscFieldTicks; }

}  // namespace

State& GetState() {
  static State* state = new State;  // alarms may fire while statics are torn down
  return *state;
}

bool ValidChannel(s32 chan) { return chan >= 0 && chan < WPAD_MAX_CONTROLLERS; }

// Callers must not hold the state's mutex, since it is taken here and again by the script loader.
// The loader must not call StartLayer in turn, as re-entering the same call_once would deadlock.
void StartLayer() {
  static std::once_flag once;
  std::call_once(once, [] {
    State& s = GetState();
    {
      std::lock_guard lock(s.mutex);
      // This uses up the once flag as well: a choice made by the host is final for the shell's
      // script.
      if (s.scriptChosen) return;
    }
    std::string path = host::GetOptions().inputScript;
    // The option wins; the environment variable counts only when the option is empty.
    if (path.empty()) {
      const char* env = std::getenv("CONSOLE_INPUT");
      if (env) path = env;
    }
    if (path.empty()) return;
    std::string error;
    // A script that fails to load is reported and not tried again; the remotes then run without
    // it.
    if (!host::LoadInputScriptFile(path, &error))
      std::fprintf(stderr, "input script %s: %s\n", path.c_str(), error.c_str());
  });
}

u16 ReportedButtons(const host::RemoteInput& in) {
  u16 b = in.buttons;
  if (in.device != WPAD_DEV_NUNCHUK) b = static_cast<u16>(b & ~WPAD_BUTTON_NUNCHUK_MASK);
  return b;
}

u16 ReportedClassicButtons(const host::RemoteInput& in) {
  return in.device == WPAD_DEV_CLASSIC ? in.classicButtons : 0;
}

host::RemoteInput EffectiveLocked(State& s, s32 chan, s64 time) {
  host::RemoteInput in = s.script[chan];
  // Sources run in the order they were added, each seeing what the earlier ones left. They work on
  // a copy, so the script's own values stay intact. The mutex is held, so Apply must not call
  // functions that lock it.
  for (host::RemoteInputSource* source : s.sources) source->Apply(chan, time, &in);
  Sanitize(&in);
  return in;
}

void DpdPoints(const host::RemoteInput& in, DPDObject* out) {
  for (int i = 0; i < WPAD_DPD_MAX_OBJECTS; ++i) out[i] = DPDObject{};
  if (in.explicitDpd) {
    for (int i = 0; i < WPAD_DPD_MAX_OBJECTS; ++i) out[i] = in.dpd[i];
    return;
  }
  if (!in.pointerValid) return;
  // Inverse of the mapping in PointerOf: pointerX 0.5 puts the bar's centre at a quarter of the
  // width, with the two ends half the separation to either side.
  const f32 cx = static_cast<f32>(WPAD_DPD_WIDTH / 2) * (1.0f - in.pointerX);
  const f32 cy = static_cast<f32>(WPAD_DPD_HEIGHT / 2) * (1.0f + in.pointerY);
  const f32 half = static_cast<f32>(WPAD_DPD_BAR_SEPARATION / 2);
  int n = 0;
  for (f32 x : {cx - half, cx + half}) {
    const long px = std::lround(x);
    const long py = std::lround(cy);
    // A skipped end takes no slot: if the first is out of view, the second is stored at index 0
    // with traceId 0.
    if (px < 0 || px >= WPAD_DPD_WIDTH || py < 0 || py >= WPAD_DPD_HEIGHT)
      continue;  // outside the camera's view
    out[n].x = static_cast<s16>(px);
    out[n].y = static_cast<s16>(py);
    out[n].size = WPAD_DPD_POINT_SIZE;
    out[n].traceId = static_cast<u8>(n);
    ++n;
  }
}

void SyncLocked(State& s, s64 now) {
  // The first call only sets the starting point; no samples are made for the time before it.
  if (!s.sampling) {
    s.sampling = true;
    s.lastSample = FloorToSample(now);
  }
  const s64 last = FloorToSample(now);
  // With a period of 10, lastSample 20 and now 47, samples are made at 30 and 40. A second call at
  // 49 adds none.
  if (last > s.lastSample) {
    s64 first = s.lastSample + kPeriod;
    // Samples older than the history holds would be overwritten at once;
    // only their effect on the state (script events, trig baselines) counts.
    const s64 keepFrom = last - (KPAD_MAX_READ_BUFS - 1) * kPeriod;
    // With a ring of 4 and `last` at period 10, keepFrom is 7: periods up to 6 are handled as one
    // step, comparing the buttons before the gap with those at its end, and the loop makes 7 to
    // 10.
    if (first < keepFrom) {
      const s64 skippedTo = keepFrom - kPeriod;
      ApplyScript(s, skippedTo);
      for (s32 c = 0; c < WPAD_MAX_CONTROLLERS; ++c) {
        const host::RemoteInput in = EffectiveLocked(s, c, skippedTo);
        Channel& ch = s.channels[c];
        Observe(ch, in);
        if (!in.connected) continue;
        const u32 hold = ReportedButtons(in);
        const u32 classic = ReportedClassicButtons(in);
        ch.trigSinceRead |= hold & ~ch.prevHold;
        ch.releaseSinceRead |= ch.prevHold & ~hold;
        ch.classicTrigSinceRead |= classic & ~ch.prevClassicHold;
        ch.classicReleaseSinceRead |= ch.prevClassicHold & ~classic;
        ch.prevHold = hold;
        ch.prevClassicHold = classic;
        KPADVec2 pos{};
        if (PointerOf(in, &pos)) ch.lastPos = pos;
      }
      first = keepFrom;
    }
    for (s64 t = first; t <= last; t += kPeriod) {
      // Events go first, so a sample includes those due at its own instant.
      ApplyScript(s, t);
      for (s32 c = 0; c < WPAD_MAX_CONTROLLERS; ++c) MakeSample(s, c, t);
    }
    s.lastSample = last;
  }
  // Events between the last sample instant and now take effect for direct queries without making a
  // sample; the next sample picks up their edges.
  ApplyScript(s, now);
  for (s32 c = 0; c < WPAD_MAX_CONTROLLERS; ++c) Observe(s.channels[c], EffectiveLocked(s, c, now));
}

// Arms the info query of a channel; the caller holds the lock and has checked
// that none is pending.
void ArmInfoLocked(State& s, s32 chan, WPADInfo* info, WPADCallback callback) {
  // `info` is kept as a bare pointer and must stay valid until the query is answered or reset.
  Channel& ch = s.channels[chan];
  ch.infoPending = true;
  ch.info = info;
  ch.callback = callback;
  ++s.pendingCallbacks;
  OSCreateAlarm(&ch.infoAlarm);
  OSSetAlarmUserData(&ch.infoAlarm, reinterpret_cast<void*>(static_cast<std::intptr_t>(chan)));
  OSSetAlarm(&ch.infoAlarm, WPAD_INFO_LATENCY, InfoAlarm);
}

}  // namespace console::wpad

namespace console::host {

using wpad::GetState;
using wpad::State;

void AddRemoteInputSource(RemoteInputSource* source) {
  if (!source) return;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // A source added twice is kept once, so it is not applied twice. The list does not own it:
  // remove it before destroying it.
  if (std::find(s.sources.begin(), s.sources.end(), source) == s.sources.end()) s.sources.push_back(source);
}

void RemoveRemoteInputSource(RemoteInputSource* source) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // Sources are applied under this same mutex, so after the return none of the removed source's
  // Apply calls is running or will follow.
  s.sources.erase(std::remove(s.sources.begin(), s.sources.end(), source), s.sources.end());
}

// The alarms are cancelled before the lock is taken because the handler needs that lock; waiting
// for it while holding the mutex would deadlock. Live sources stay registered.
void ResetRemotes() {
  State& s = GetState();
  // Cancelling waits for a handler that is running, so afterwards every
  // query has either answered or will never answer.
  for (wpad::Channel& ch : s.channels) OSCancelAlarm(&ch.infoAlarm);
  {
    std::lock_guard lock(s.mutex);
    for (wpad::Channel& ch : s.channels) ch = wpad::Channel{};
    for (RemoteInput& in : s.script) in = RemoteInput{};
    s.player.Unload();
    // Keeps a later StartLayer from loading the shell's script over the reset state.
    s.scriptChosen = true;
    s.sampling = false;
    s.lastSample = 0;
    s.status = WPAD_STATE_DISABLED;
    s.disablingSince = 0;
    // Cancelled queries never count themselves down, so the count is zeroed here and waiters are
    // woken below.
    s.pendingCallbacks = 0;
    s.alloc = nullptr;
    s.free = nullptr;
  }
  s.callbacksDone.notify_all();
}

RemoteInput GetRemoteInput(s32 chan) {
  if (!wpad::ValidChannel(chan)) return RemoteInput{};
  wpad::StartLayer();
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const s64 now = OSGetTime();
  wpad::SyncLocked(s, now);
  return wpad::EffectiveLocked(s, chan, now);
}

// Does not sync, so it gives the motor state as of the last call that did.
bool GetRemoteMotor(s32 chan) {
  if (!wpad::ValidChannel(chan)) return false;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.channels[chan].motor;
}

u32 GetRemoteMotorCalls(s32 chan) {
  if (!wpad::ValidChannel(chan)) return 0;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.channels[chan].motorCalls;
}

// Must not be called from an info callback: that query is still counted while its callback runs,
// so the wait would not end.
void WaitForRemoteCallbacks() {
  State& s = GetState();
  std::unique_lock lock(s.mutex);
  s.callbacksDone.wait(lock, [&] { return s.pendingCallbacks == 0; });
}

bool LoadInputScriptText(const std::string& text, std::string* error, s64 origin, const std::string& baseDir) {
  std::vector<input::Event> events;
  std::string message;
  // Parsed before anything is changed, so a faulty text leaves the current script running.
  if (!input::ParseScript(text, wpad::FieldTicks(), &events, &message, baseDir)) {
    if (error) *error = message;
    return false;
  }
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const s64 now = OSGetTime();
  wpad::SyncLocked(s, now);  // samples so far belong to the previous script
  for (RemoteInput& in : s.script) in = RemoteInput{};
  // A negative origin starts the script now. With an origin in the past, the sync below applies
  // the events already due at once.
  s.player.Load(std::move(events), origin < 0 ? now : origin);
  s.scriptChosen = true;
  wpad::SyncLocked(s, now);
  return true;
}

bool LoadInputScriptFile(const std::string& path, std::string* error, s64 origin) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::string text;
  char buffer[65536];
  while (file) {
    file.read(buffer, sizeof buffer);
    // The last read usually falls short and sets the stream's fail state, but gcount still gives
    // the bytes it got. Checking the size per chunk stops an oversized file early.
    text.append(buffer, static_cast<size_t>(file.gcount()));
    if (text.size() > kInputScriptMaxFileSize) {
      if (error) *error = path + " is larger than " + std::to_string(kInputScriptMaxFileSize) + " bytes";
      return false;
    }
  }
  const size_t slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives "/" and "b" gives an empty folder.
  const std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
  return LoadInputScriptText(text, error, origin, folder);
}

void UnloadInputScript() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  wpad::SyncLocked(s, OSGetTime());
  // Events due so far have been applied by the sync; the values they set stay in `s.script`.
  s.player.Unload();
  s.scriptChosen = true;
}

void StepInputScript() {
  wpad::StartLayer();
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  wpad::SyncLocked(s, OSGetTime());
}

size_t InputScriptEventCount() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.player.EventCount();
}

// Counts as of the last sync; StepInputScript brings it up to date first.
size_t InputScriptEventsApplied() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.player.Applied();
}

bool InputScriptFinished() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.player.Finished();
}

}  // namespace console::host
