#pragma once
// The model of the four remote channels behind the remote library and its
// reader: script and live-source state, 200 Hz sampling, info queries.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "../input/script.h"
#include "console/kpad.h"
#include "console/os.h"
#include "console/wpad.h"

namespace console::wpad {

struct Channel {
  // Sample history: a ring whose entry `newest` is the latest sample.
  KPADStatus history[KPAD_MAX_READ_BUFS] = {};
  u32 newest = 0;
  u32 stored = 0;
  u32 unread = 0;
  u32 prevHold = 0;  // held buttons of the previous sample (trig and release)
  u32 prevClassicHold = 0;  // the same of the classic controller
  // Presses and releases of the samples since the last KPADRead, remote and
  // classic controller: the latest sample a read returns reports them all.
  u32 trigSinceRead = 0;
  u32 releaseSinceRead = 0;
  u32 classicTrigSinceRead = 0;
  u32 classicReleaseSinceRead = 0;
  KPADVec2 lastPos = {0.0f, 0.0f};
  bool connected = false;  // as last seen, to find connections and disconnections
  u32 format = WPAD_FMT_CORE;
  bool motor = false;
  u32 motorCalls = 0;
  // The pending WPADGetInfoAsync query.
  OSAlarm infoAlarm;
  bool infoPending = false;
  WPADInfo* info = nullptr;
  WPADCallback callback = nullptr;
};

struct State {
  std::mutex mutex;
  std::condition_variable callbacksDone;
  Channel channels[WPAD_MAX_CONTROLLERS];
  host::RemoteInput script[WPAD_MAX_CONTROLLERS];  // what the script has set
  input::Player player;
  // A script was loaded or the remotes reset by the host, so the shell's
  // --input script is not loaded on first use.
  bool scriptChosen = false;
  std::vector<host::RemoteInputSource*> sources;
  bool sampling = false;
  s64 lastSample = 0;  // time of the latest sample instant handled
  s32 status = WPAD_STATE_DISABLED;
  s64 disablingSince = 0;
  u32 pendingCallbacks = 0;
  WPADAlloc alloc = nullptr;
  WPADFree free = nullptr;
};

State& GetState();
// First use of the remote library: loads the shell's input script (--input
// or CONSOLE_INPUT) unless the host already chose one.
void StartLayer();
bool ValidChannel(s32 chan);

// The calls below need the state's mutex held.
// Brings the channels up to `now`: script events and samples in time order.
void SyncLocked(State& s, s64 now);
// The channel's state at `time`: the script's, then every live source's.
host::RemoteInput EffectiveLocked(State& s, s32 chan, s64 time);
// Camera points of a channel state (size 0 for unseen slots).
void DpdPoints(const host::RemoteInput& in, DPDObject* out);
// Arms the info query of a channel (none may be pending): the answer comes
// on the interrupt thread.
void ArmInfoLocked(State& s, s32 chan, WPADInfo* info, WPADCallback callback);
// Held buttons as the remote reports them (nunchuk buttons only with one).
u16 ReportedButtons(const host::RemoteInput& in);
// Held classic-controller buttons (0 without one).
u16 ReportedClassicButtons(const host::RemoteInput& in);

}  // namespace console::wpad
