/*
 * Polls the remotes and turns their state into input events. The interface sets up the older pad
 * library, allocates the effect table and creates one pad per channel; each pad registers itself
 * with the interface. Update probes its channel, handles battery and connection changes, then
 * reads samples and passes them oldest first to ProcessSample, which compares them with the stored
 * values in mData and queues an event for a difference. Battery answers arrive in a callback and
 * reach Update through class-wide flags guarded by m_mutex.
 */
#include "platform/sarncore/remote_pad.h"

#include <cstring>
#include <mutex>
#include <new>

#include "console/os.h"
#include "platform/startup_hooks.h"

namespace SarnInput {

KPADStatus kpads[kNumChannels][kSamplesPerRead];
int kpad_reads[kNumChannels];
int wpad_error[kNumChannels];
unsigned wpad_device[kNumChannels];
PADStatus gPadstat[kNumChannels];

bool RvlInterface::alreadyInside = false;
PADSamplingCallback RvlInterface::sRvlOriginalSamplingCallback = nullptr;

unsigned RvlPad::NumberOfFramesAverage = RvlPad::kDefaultFramesAverage;
int RvlPad::sNumberOfFramesUntilNextBatteryCheck = RvlPad::kBatteryCheckInterval;
unsigned char RvlPad::sLastLowBatteries[kNumChannels];
unsigned char RvlPad::sLastSwitchedToLow[kNumChannels];
unsigned char RvlPad::sBatteryStatusChanged[kNumChannels];
unsigned RvlPad::sLastBatteryStatusChanged[kNumChannels];
WPADInfo RvlPad::sWpadInfo[kNumChannels];
// Zero means that no nunchuk removal is being timed; adding a nunchuk puts it back to zero.
unsigned RvlPad::sNunchukDisconnectedTime = 0;
unsigned RvlPad::lastLowBatteryEventRaised = 0;
SarnSystem::Mutex RvlPad::m_mutex;

namespace {

// The top four bits, one per port, matching the bit that a pad computes as 0x80000000 >> port.
constexpr unsigned kAllChannelsMask = 0xF0000000u;
constexpr int kPadResetTries = 1000;  // the host's pad library accepts at once
constexpr int kPressed = 255;

// Digital button index -> the remote's held-button bit (0: always released).
constexpr u16 kDigitalBits[14] = {
    WPAD_BUTTON_LEFT,
    WPAD_BUTTON_RIGHT,
    WPAD_BUTTON_DOWN,
    WPAD_BUTTON_UP,
    WPAD_BUTTON_PLUS,
    0,  // no button
    WPAD_BUTTON_C,
    WPAD_BUTTON_A,
    WPAD_BUTTON_MINUS,
    WPAD_BUTTON_1,
    WPAD_BUTTON_2,
    0,  // no button
    WPAD_BUTTON_Z,
    WPAD_BUTTON_B,
};
constexpr unsigned kNumDigital = 14;
constexpr unsigned kNumAnalog = 6;
constexpr unsigned kAnalogStore = 32;  // mButtons[32..37] keep the analog values
constexpr unsigned kButtonOneIndex = 9;
constexpr unsigned kButtonAIndex = 7;

// Ties one analog value to the event that reports it and to the axis that stores it. The position
// in kAnalog is also the offset from kAnalogStore, so entry 4 lives in mButtons[36] and
// mDirection[2].mX.
struct AnalogSlot {
  Event::Object object;
  unsigned index;  // event object index, and the mDirection entry
  bool y;          // mirrored in mY (else mX)
};
constexpr AnalogSlot kAnalog[kNumAnalog] = {
    {Event::OBJECT_DIRECTIONLEFT, 0, false},        {Event::OBJECT_DIRECTIONLEFT, 0, true},
    {Event::OBJECT_DIRECTIONRIGHT, 1, false},       {Event::OBJECT_DIRECTIONRIGHT, 1, true},
    {Event::OBJECT_DIRECTPOINTINGDEVICE, 2, false}, {Event::OBJECT_DIRECTPOINTINGDEVICE, 2, true},
};

bool MenusClear() { return !KZ::StartupIsHBMActive() && KZ::StartupCriticalWristStrapDisplayFinished(); }

std::once_flag sMutexCreated;

}  // namespace

// A record that failed to transfer is skipped, so gPadstat keeps the last good status of that
// port.
void RvlPADVBLUpdate() {
  PADStatus status[kNumChannels];
  PADRead(status);
  PADClamp(status);
  for (int i = 0; i < kNumChannels; ++i)
    if (status[i].err != PAD_ERR_TRANSFER) gPadstat[i] = status[i];
}

// ---------------------------------------------------------------------------

RvlInterface::RvlInterface(const ConfigOptions& options) : InterfaceImp(options) {
  PADSetAnalogMode(PAD_MODE_3);
  PADInit();
  for (int tries = 0; tries < kPadResetTries && !PADReset(kAllChannelsMask); ++tries) {
  }
  // The previous callback is kept so that the destructor can put it back.
  sRvlOriginalSamplingCallback = PADSetSamplingCallback(RvlPADVBLUpdate);
  SISetSamplingRate(0);
  if (options.mMaxNumEffects != 0) {
    const std::size_t bytes = sizeof(RvlEffect) * options.mMaxNumEffects;
    void* block = AllocateMemSize("SarnInput::RvlEffect table", bytes, alignof(RvlEffect), 0, false);
    if (block) {
      // mNumEffects is set just when the block exists. After a failed allocation it stays 0, and
      // GetUnusedEffectSlot then finds no slot instead of touching a null table.
      mpEffectTable = static_cast<RvlEffect*>(block);
      for (unsigned i = 0; i < options.mMaxNumEffects; ++i) ::new (&mpEffectTable[i]) RvlEffect();
      mNumEffects = options.mMaxNumEffects;
    }
  }
  EnumerateDevices();
}

RvlInterface::~RvlInterface() {
  // The pads hand their effects back to the table, so they go first.
  DestroyDevices();
  if (mpEffectTable) {
    // The effects were built with placement new in a raw block, so they are destroyed one by one
    // before the memory is given back.
    for (unsigned i = 0; i < mNumEffects; ++i) mpEffectTable[i].~RvlEffect();
    FreeMemSize(mpEffectTable, sizeof(RvlEffect) * mNumEffects);
    mpEffectTable = nullptr;
    mNumEffects = 0;
  }
  PADSetSamplingCallback(sRvlOriginalSamplingCallback);
  sRvlOriginalSamplingCallback = nullptr;
}

RiResult RvlInterface::EnumerateDevices() {
  // The enumeration callback below runs with the flag set, so a call back into this method returns
  // at once instead of creating a second set of pads.
  if (alreadyInside) return RI_OK;
  alreadyInside = true;
  for (unsigned channel = 0; channel < static_cast<unsigned>(kNumChannels); ++channel) {
    RvlPad* pad = new ("SarnInput::RvlPad")
        RvlPad(this, channel, &gPadstat[channel], static_cast<unsigned short>(channel));
    if (!pad) continue;
    // A callback result of 0 refuses the pad, and deleting it also unregisters it. Without a
    // callback the pads stay registered.
    if (mConfigOptions.mpEnumDevicesCallback &&
        mConfigOptions.mpEnumDevicesCallback(pad, mConfigOptions.mEnumDevicesCallbackUserData, this) == 0)
      delete pad;
  }
  alreadyInside = false;
  return RI_OK;
}

// ---------------------------------------------------------------------------

RvlPad::RvlPad(RvlInterface* inputInterface, unsigned port, PADStatus* padStat, unsigned short channel)
    : RvlDevice(inputInterface, TYPE_PAD),
      mPadStat(padStat),
      mResetBit(0x80000000u >> port),
      kpadsIndex(channel) {
  mInfo.mPortNum = port;
  SetPortNum(static_cast<int>(port));
  std::memset(&mData, 0, sizeof mData);
  mpInterface->RegisterDevice(this);
  // The mutex is shared by the whole class, so the first pad creates it and later pads skip this.
  std::call_once(sMutexCreated, [] { m_mutex.Create(); });
}

RvlPad::~RvlPad() {
  mpInterface->UnRegisterDevice(this);
  // Stop must come before Release, because Release leaves the motor as it is and merely frees the
  // slot.
  if (mpEffect) {
    mpEffect->Stop();
    mpEffect->Release();
    mpEffect = nullptr;
  }
}

void RvlPad::ResetClassState() {
  m_mutex.Lock();
  NumberOfFramesAverage = kDefaultFramesAverage;
  sNumberOfFramesUntilNextBatteryCheck = kBatteryCheckInterval;
  for (int c = 0; c < kNumChannels; ++c) {
    sLastLowBatteries[c] = sLastSwitchedToLow[c] = sBatteryStatusChanged[c] = 0;
    sLastBatteryStatusChanged[c] = 0;
    sWpadInfo[c] = WPADInfo{};
  }
  sNunchukDisconnectedTime = 0;
  lastLowBatteryEventRaised = 0;
  m_mutex.Unlock();
}

void RvlPad::QueueEvent(Event::Type type, Event::Object object, unsigned index, unsigned now) {
  EventQueue* queue = mpInterface->GetEventQueue();
  if (!queue) return;
  Event event;
  event.mpDevice = this;
  event.mType = type;
  event.mObject = object;
  event.mObjectIndex = index;
  event.mTimestamp = now;
  queue->AddEvent(&event);
}

void RvlPad::SetCapabilities(unsigned digital, unsigned analog) {
  mCapabilities.mNumDigitalButtons = digital;
  mCapabilities.mNumAnalogButtons = analog;
  mInfo.mControllerID = 1;
  mCapabilities.mForceFeedback = 1;
}

void RvlPad::StopMotorHard() { PADControlMotor(mPortNum, PAD_MOTOR_STOP_HARD); }

// Runs the probe, battery, connection and read steps in that order, since the later ones use
// wpad_error and wpad_device from the probe. The result is RI_OK even when the remote is missing;
// callers learn of that through events and mAttached.
RiResult RvlPad::Update() {
  const unsigned c = kpadsIndex;
  if (c >= static_cast<unsigned>(kNumChannels)) return RI_OK;
  const unsigned now = ITimer::GetTime();
  const bool hbmActive = KZ::StartupIsHBMActive();
  const bool menusClear = !hbmActive && KZ::StartupCriticalWristStrapDisplayFinished();
  const s32 chan = static_cast<s32>(c);

  // 1. Probe.
  u32 type = WPAD_DEV_NONE;
  wpad_error[c] = WPADProbe(chan, &type);
  wpad_device[c] = type;
  const bool connected = wpad_error[c] == WPAD_ERR_NONE;

  // 2. Battery.
  if (connected && WPADGetStatus() == WPAD_STATE_SETUP && menusClear) {
    bool query = false;
    m_mutex.Lock();
    // The channel test comes first, so the count drops once per update of channel 0 and not once
    // for each pad. Starting from 90, the 90th qualifying update asks for the battery state.
    if (c == 0 && --sNumberOfFramesUntilNextBatteryCheck <= 0) {
      // Counted again from here as well as by the answer, so an answer that
      // does nothing (battery checks held back, or no answer) cannot stop
      // the checks for good.
      sNumberOfFramesUntilNextBatteryCheck = kBatteryCheckInterval;
      query = true;
    }
    m_mutex.Unlock();
    // Asked for after the mutex is released, since UpdateBatteryStatus takes the same mutex.
    if (query) WPADGetInfoAsync(chan, &sWpadInfo[c], UpdateBatteryStatus);
    m_mutex.Lock();
    if (sBatteryStatusChanged[c]) {
      sBatteryStatusChanged[c] = 0;
      // No event raised yet counts as long ago.
      if (sLastLowBatteries[c] &&
          (lastLowBatteryEventRaised == 0 || now - lastLowBatteryEventRaised > kLowBatteryRepeatTicks)) {
        std::memset(&mData, 0, sizeof mData);
        QueueEvent(Event::TYPE_LOW_BATTERY_LEVEL, Event::OBJECT_UNKNOWN, 0, now);
        lastLowBatteryEventRaised = now;
      }
    }
    m_mutex.Unlock();
  }

  // 3. Connection.
  if (connected && mLastNunchukAttached && wpad_device[c] == WPAD_DEV_NUNCHUK) {
    if (menusClear) StopMotorHard();
    if (!mCapabilities.mAttached) {
      std::memset(&mData, 0, sizeof mData);
      QueueEvent(Event::TYPE_CONNECTED, Event::OBJECT_UNKNOWN, 0, now);
    }
    mCapabilities.mAttached = 1;
  } else if (wpad_error[c] == WPAD_ERR_NO_CONTROLLER || !mInitialized) {
    if (menusClear) SetCapabilities(14, 6);
    if (mCapabilities.mAttached) {
      QueueEvent(Event::TYPE_DISCONNECTED, Event::OBJECT_UNKNOWN, 0, now);
      KPADReset();
    }
    mCapabilities.mAttached = 0;
  } else if (c == 0 && wpad_device[c] != WPAD_DEV_NONE && menusClear) {
    const bool nunchuk = wpad_device[c] == WPAD_DEV_NUNCHUK;
    const bool removed = mLastNunchukAttached && !nunchuk;
    const bool added = !mLastNunchukAttached && nunchuk;
    mLastNunchukAttached = nunchuk ? 1 : 0;
    if (removed) {
      QueueEvent(Event::TYPE_NUNCHUK_DISCONNECTED, Event::OBJECT_UNKNOWN, 0, now);
      sNunchukDisconnectedTime = now;
      // Entries 0 and 1 are the stick's x and y. ProcessSample skips analog values for a bare
      // remote outside the HOME menu, so without this reset the last deflection would stay in
      // mData after the nunchuk is pulled.
      for (unsigned i = 0; i < 2; ++i) {
        if (mData.mPad.mButtons[kAnalogStore + i] == 0) continue;
        QueueEvent(Event::TYPE_CHANGE, Event::OBJECT_DIRECTIONLEFT, 0, now);
        (i == 0 ? mData.mPad.mDirection[0].mX : mData.mPad.mDirection[0].mY) = 0;
        mData.mPad.mButtons[kAnalogStore + i] = 0;
      }
    }
    if (added) {
      QueueEvent(Event::TYPE_NUNCHUK_CONNECTED, Event::OBJECT_UNKNOWN, 0, now);
      sNunchukDisconnectedTime = 0;
      StopMotorHard();
    }
  }

  // 4. Read.
  if (wpad_error[c] != WPAD_ERR_NONE) return RI_OK;
  const unsigned device = wpad_device[c];
  const bool knownDevice =
      device == WPAD_DEV_CORE || device == WPAD_DEV_NUNCHUK || device == WPAD_DEV_CLASSIC;
  if (!knownDevice && !hbmActive) return RI_OK;
  if (!mpInterface->GetEventQueue()) return RI_OK;
  const BOOL level = OSDisableInterrupts();
  int count = KPADRead(chan, kpads[c], kSamplesPerRead);
  OSRestoreInterrupts(level);
  // The count becomes a loop bound and an index into kpads, and is published in kpad_reads, so it
  // is held within 0 and kSamplesPerRead.
  if (count < 0) count = 0;
  if (count > kSamplesPerRead) count = kSamplesPerRead;
  kpad_reads[c] = count;

  // The samples of this first read are not turned into events. A button already held shows up as a
  // press with the first sample of a later read.
  if (!mInitialized) {
    // 5. First read. The connected event carries the pad and the time, so
    // the framework sees the remote.
    SetCapabilities(12, 2);
    if (!mCapabilities.mAttached) {
      QueueEvent(Event::TYPE_CONNECTED, Event::OBJECT_UNKNOWN, 0, now);
      KPADReset();
    }
    mCapabilities.mAttached = 1;
  } else if (wpad_error[c] == WPAD_ERR_NONE) {
    // 6. Oldest sample first (index 0 is the newest).
    for (int i = count - 1; i >= 0; --i) ProcessSample(kpads[c][i], now, hbmActive, menusClear);
  }
  // 7.
  mInitialized = 1;
  return RI_OK;
}

// Updates the pointer history first, then works out the new button and analog values, and last
// compares them with mData. The history and the lost-sample count advance even when the sample is
// not reportable, so the average is current once reporting begins.
void RvlPad::ProcessSample(const KPADStatus& sample, unsigned now, bool hbmActive, bool menusClear) {
  const unsigned c = kpadsIndex;
  const unsigned device = wpad_device[c];
  Device::Data::Pad& pad = mData.mPad;

  // Pointer history, newest last.
  if (sample.dpd_valid_fg > 0) {
    for (int i = 0; i + 1 < kPointerHistory; ++i) {
      dpdXArray[i] = dpdXArray[i + 1];
      dpdYArray[i] = dpdYArray[i + 1];
    }
    dpdXArray[kPointerHistory - 1] = sample.pos.x;
    dpdYArray[kPointerHistory - 1] = sample.pos.y;
    ConsecutiveLostPackets = 0;
  } else {
    ++ConsecutiveLostPackets;
  }
  float px = dpdXArray[kPointerHistory - 1];
  float py = dpdYArray[kPointerHistory - 1];
  // The window is NumberOfFramesAverage + 1 samples, capped at the history size. A setting of 4
  // averages entries 15 to 19; the default of 20 would give 21 and is cut to 20. Samples without a
  // valid pointer add nothing, so the average holds its place while they last.
  if (NumberOfFramesAverage != 0) {
    const unsigned n = NumberOfFramesAverage + 1 < static_cast<unsigned>(kPointerHistory)
                           ? NumberOfFramesAverage + 1
                           : static_cast<unsigned>(kPointerHistory);
    float sx = 0.0f, sy = 0.0f;
    for (unsigned i = static_cast<unsigned>(kPointerHistory) - n; i < static_cast<unsigned>(kPointerHistory);
         ++i) {
      sx += dpdXArray[i];
      sy += dpdYArray[i];
    }
    px = sx / static_cast<float>(n);
    py = sy / static_cast<float>(n);
  }

  int digital[kNumDigital];
  for (unsigned i = 0; i < kNumDigital; ++i)
    digital[i] = (kDigitalBits[i] != 0 && (sample.hold & kDigitalBits[i]) != 0) ? kPressed : 0;
  // The casts cut toward zero: a stick at 0.5 gives 36 and a pointer at 0.25 gives 250. Movements
  // too small to change the integer raise no event. The third and fourth values are fixed at 0.
  const int analog[kNumAnalog] = {
      static_cast<int>(sample.stick.x * 72.0f), static_cast<int>(sample.stick.y * 72.0f), 0, 0,
      static_cast<int>(px * 1000.0f),           static_cast<int>(py * 1000.0f),
  };

  const bool reportable =
      (wpad_error[c] == WPAD_ERR_NONE && (device == WPAD_DEV_CORE || device == WPAD_DEV_NUNCHUK)) ||
      hbmActive;
  if (!reportable) return;

  if (ConsecutiveLostPackets != pad.ConsecutiveLostDpdPackets) {
    pad.ConsecutiveLostDpdPackets = ConsecutiveLostPackets;
    QueueEvent(Event::TYPE_CHANGE, Event::OBJECT_CONSECUTIVELOSTPACKETS, 0, now);
  }

  if (device == WPAD_DEV_NUNCHUK || hbmActive) {
    // The event carries no value, so a listener has to read mData. The previous value is kept in
    // mButtons[32..37] to detect the next change.
    for (unsigned i = 0; i < kNumAnalog; ++i) {
      if (analog[i] == pad.mButtons[kAnalogStore + i]) continue;
      const AnalogSlot& slot = kAnalog[i];
      QueueEvent(Event::TYPE_CHANGE, slot.object, slot.index, now);
      (slot.y ? pad.mDirection[slot.index].mY : pad.mDirection[slot.index].mX) = analog[i];
      pad.mButtons[kAnalogStore + i] = analog[i];
    }
  }

  // Once more than 120 ticks have passed since the nunchuk was removed, a bare remote reports
  // button index 9 alone. For a removal at time 1000 this begins at 1121.
  const bool bareAfterNunchuk = menusClear && device == WPAD_DEV_CORE && sNunchukDisconnectedTime != 0 &&
                                now - sNunchukDisconnectedTime > kNunchukGraceTicks;
  for (unsigned i = 0; i < kNumDigital; ++i) {
    if (digital[i] == pad.mButtons[i]) continue;
    // Stored before the two tests below, so a change that is held back counts as seen and is not
    // raised by a later sample.
    pad.mButtons[i] = digital[i];
    if (hbmActive && i == kButtonAIndex) continue;
    if (bareAfterNunchuk && i != kButtonOneIndex) continue;
    QueueEvent(digital[i] != 0 ? Event::TYPE_PRESSED : Event::TYPE_RELEASED, Event::OBJECT_BUTTON, i, now);
  }
}

// A low battery has to be read twice before it counts. The first low answer sets
// sLastSwitchedToLow; a second one sets sBatteryStatusChanged, which Update turns into an event. A
// good answer in between clears the first mark. While the battery stays low, a new pair of
// readings can begin once more than kLowBatteryRepeatTicks have passed since the last
// confirmation.
void RvlPad::UpdateBatteryStatus(s32 channel, s32) {
  if (!KZ::StartupCheckBatteryStatus() || !MenusClear() || channel != 0) return;
  const unsigned c = static_cast<unsigned>(channel);
  const unsigned now = ITimer::GetTime();
  m_mutex.Lock();
  const bool low = sWpadInfo[c].battery < 2;
  if (low && sLastSwitchedToLow[c]) {
    sBatteryStatusChanged[c] = 1;
    sLastBatteryStatusChanged[c] = now;
  }
  sLastSwitchedToLow[c] = 0;
  if (!sBatteryStatusChanged[c] && low &&
      (!sLastLowBatteries[c] || now - sLastBatteryStatusChanged[c] > kLowBatteryRepeatTicks))
    sLastSwitchedToLow[c] = 1;
  sLastLowBatteries[c] = low ? 1 : 0;
  sNumberOfFramesUntilNextBatteryCheck = kBatteryCheckInterval;
  m_mutex.Unlock();
}

}  // namespace SarnInput
