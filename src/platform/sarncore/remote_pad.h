#pragma once
// The console's input devices: one pad device per remote channel, turning the
// remote library's samples into the input library's events.
#include "console/kpad.h"
#include "console/pad.h"
#include "console/wpad.h"
#include "platform/sarncore/input.h"
#include "platform/sarncore/rumble.h"
#include "platform/sarncore/thread.h"

namespace SarnInput {

inline constexpr int kNumChannels = 4;
inline constexpr int kSamplesPerRead = KPAD_MAX_READ_BUFS;

// Sample state per channel, left for the HOME menu glue and the controller
// port lock of the start-up code (main thread only).
extern KPADStatus kpads[kNumChannels][kSamplesPerRead];  // index 0 the newest
extern int kpad_reads[kNumChannels];                     // samples the last read filled
extern int wpad_error[kNumChannels];                     // last probe result
extern unsigned wpad_device[kNumChannels];               // last probed device type
// The older pad library's four status records, refreshed by RvlPADVBLUpdate.
extern PADStatus gPadstat[kNumChannels];

// Runs on every sample of the older pad library: reads and clamps the four
// statuses and keeps each that did not fail to transfer.
void RvlPADVBLUpdate();

class RvlInterface : public InterfaceImp {
 public:
  explicit RvlInterface(const ConfigOptions& options);
  ~RvlInterface() override;

  // Creates the four pads (unless already inside).
  RiResult EnumerateDevices();
  // The first free effect of the table, or null.
  RvlEffect* GetUnusedEffectSlot();

 private:
  RvlEffect* mpEffectTable = nullptr;
  unsigned mNumEffects = 0;

  static bool alreadyInside;
  static PADSamplingCallback sRvlOriginalSamplingCallback;
};

class RvlDevice : public DeviceImp {
 public:
  RvlDevice(RvlInterface* inputInterface, Type type)
      : DeviceImp(PLATFORM_GC, type), mpInterface(inputInterface) {}

  int GetPortNum() const { return mPortNum; }
  void SetPortNum(int port) { mPortNum = port; }

 protected:
  RvlInterface* mpInterface;
  int mPortNum = 0;
};

class RvlPad : public RvlDevice {
 public:
  static constexpr unsigned kDefaultFramesAverage = 20;
  static constexpr int kPointerHistory = 20;
  static constexpr int kBatteryCheckInterval = 90;  // updates of channel 0
  static constexpr unsigned kLowBatteryRepeatTicks = 9800;
  static constexpr unsigned kNunchukGraceTicks = 120;

  RvlPad(RvlInterface* inputInterface, unsigned port, PADStatus* padStat, unsigned short channel);
  ~RvlPad() override;

  RiResult Update() override;
  Effect* CreateEffect(Effect::Info* info) override;
  Effect* GetEffect() override { return mpEffect; }

  // The remote library's information callback (its callback context).
  static void UpdateBatteryStatus(s32 channel, s32 result);
  // Back to the start-up state of the class-wide battery and nunchuk state.
  static void ResetClassState();

  int GetConsecutiveLostPackets() const { return ConsecutiveLostPackets; }
  bool IsInitialized() const { return mInitialized != 0; }
  unsigned short GetChannel() const { return kpadsIndex; }
  PADStatus* GetPadStatus() const { return mPadStat; }
  unsigned GetResetBit() const { return mResetBit; }

  // Pointer positions averaged over this many samples plus one (0: the
  // newest alone); 20 averages the whole history.
  static unsigned NumberOfFramesAverage;

 private:
  void ProcessSample(const KPADStatus& sample, unsigned now, bool hbmActive, bool menusClear);
  void QueueEvent(Event::Type type, Event::Object object, unsigned index, unsigned now);
  void SetCapabilities(unsigned digital, unsigned analog);
  void StopMotorHard();

  int ConsecutiveLostPackets = 0;
  PADStatus* mPadStat;
  unsigned mResetBit;
  unsigned short kpadsIndex;
  unsigned char mLastNunchukAttached = 1;
  RvlEffect* mpEffect = nullptr;
  unsigned char mInitialized = 0;
  float dpdXArray[kPointerHistory] = {};
  float dpdYArray[kPointerHistory] = {};

  // Class-wide state; the battery part is shared with the callback context
  // under m_mutex.
  static int sNumberOfFramesUntilNextBatteryCheck;
  static unsigned char sLastLowBatteries[kNumChannels];
  static unsigned char sLastSwitchedToLow[kNumChannels];
  static unsigned char sBatteryStatusChanged[kNumChannels];
  static unsigned sLastBatteryStatusChanged[kNumChannels];
  static WPADInfo sWpadInfo[kNumChannels];
  static unsigned sNunchukDisconnectedTime;
  static unsigned lastLowBatteryEventRaised;
  static SarnSystem::Mutex m_mutex;
};

}  // namespace SarnInput
