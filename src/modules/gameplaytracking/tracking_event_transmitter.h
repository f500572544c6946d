#pragma once
// Placed transmitters that turn one tracked variable into designer messages.
// The fluctuation transmitter compares the variance of the last samples with
// that of the previous period (transient and steady-state messages); the
// threshold transmitter sends a high message when the value reaches its high
// threshold and a low one when it falls below its low threshold. Each works
// through a watcher made at post-spawn from the variable's number.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/gameplaytracking/tracking_variables.h"

namespace TULM::Modules {

// Sends a designer message at once, or after `delay` seconds of running time.
void SendTrackingMessage(const PXD::CEventId& id, float delay);

class TrackingEventTransmitterVariableWatcher : public GameplayTrackingVariableReal, public PXD::CEventHandler {
 public:
  enum TransientState : std::uint32_t { kStateNone = 0, kStateTransient = 1, kStateSteady = 2 };

  ~TrackingEventTransmitterVariableWatcher() override;
  void Update(float) override {}
  virtual void Activate();
  virtual void Deactivate();
  void HandleEvents(PXD::CMsg& msg) override;
  void UseVariable(float v);

  PXD::CEventId m_TransientMsg;
  float m_fTransientDelay = 0.0f;
  float m_fTransientThreshold = 1.0f;
  PXD::CEventId m_SteadyStateMsg;
  float m_fSteadyStateDelay = 0.0f;
  float m_fSteadyStateThreshold = 1.0f;
  float m_fLastValue = 0.0f;
  TransientState m_TransientState = kStateNone;
  std::uint32_t m_bActive = 0;

 protected:
  TrackingEventTransmitterVariableWatcher(const float* field, const char* label, PXD::CEventId& computed);

 private:
  PXD::CEventId& m_computed;
};

class ViolenceTrackingVariableWatcher : public TrackingEventTransmitterVariableWatcher {
 public:
  ViolenceTrackingVariableWatcher(const float* field, const char* label);
};
class PlayerTargetingTrackingVariableWatcher : public TrackingEventTransmitterVariableWatcher {
 public:
  PlayerTargetingTrackingVariableWatcher(const float* field, const char* label);
};
class GameplayTrackingVariableWatcher : public TrackingEventTransmitterVariableWatcher {
 public:
  GameplayTrackingVariableWatcher(const float* field, const char* label);
};

class ThresholdTrackingEventTransmitterVariableWatcher : public GameplayTrackingVariableReal, public PXD::CEventHandler {
 public:
  ~ThresholdTrackingEventTransmitterVariableWatcher() override;
  // The timer step of the high and reset durations (nothing drives it).
  void Update(float dt) override;
  virtual void Activate();
  virtual void Deactivate();
  void HandleEvents(PXD::CMsg& msg) override;
  void UseVariable(float v);
  void SendHighMsg();
  void SendLowMsg();

  PXD::CEventId m_HighMsg;
  float m_fHighDelay = 0.0f;
  float m_fHighThreshold = 1.0f;
  PXD::CEventId m_LowMsg;
  float m_fLowDelay = 0.0f;
  float m_fLowThreshold = 1.0f;
  float m_fHighDuration = -1.0f;
  float m_fTimerReset = -1.0f;
  bool m_bHigh = false;
  bool m_bActive = false;
  float m_fTimeHigh = 0.0f;

 protected:
  ThresholdTrackingEventTransmitterVariableWatcher(const float* field, const char* label, PXD::CEventId& computed);

 private:
  PXD::CEventId& m_computed;
};

class ViolenceThresholdTrackingVariableWatcher : public ThresholdTrackingEventTransmitterVariableWatcher {
 public:
  ViolenceThresholdTrackingVariableWatcher(const float* field, const char* label);
};
class PlayerTargetingThresholdTrackingVariableWatcher : public ThresholdTrackingEventTransmitterVariableWatcher {
 public:
  PlayerTargetingThresholdTrackingVariableWatcher(const float* field, const char* label);
};
class GameplayThresholdTrackingVariableWatcher : public ThresholdTrackingEventTransmitterVariableWatcher {
 public:
  GameplayThresholdTrackingVariableWatcher(const float* field, const char* label);
};

// The watchers for a variable, or null for a deprecated or unknown one.
TrackingEventTransmitterVariableWatcher* TrackingEventTransmitterVariableFactory(TrackingVariable variable,
                                                                                 const char* label);
ThresholdTrackingEventTransmitterVariableWatcher* ThresholdTrackingEventTransmitterVariableFactory(
    TrackingVariable variable, const char* label);
TrackingEventTransmitterVariableWatcher* CreateViolenceTrackingWatcher(const float* field, const char* label);
TrackingEventTransmitterVariableWatcher* CreatePlayerTargetingTrackingWatcher(const float* field, const char* label);
TrackingEventTransmitterVariableWatcher* CreateGameplayTrackingWatcher(const float* field, const char* label);
ThresholdTrackingEventTransmitterVariableWatcher* CreateViolenceThresholdTrackingWatcher(const float* field,
                                                                                         const char* label);
ThresholdTrackingEventTransmitterVariableWatcher* CreatePlayerTargetingThresholdTrackingWatcher(const float* field,
                                                                                                const char* label);
ThresholdTrackingEventTransmitterVariableWatcher* CreateGameplayThresholdTrackingWatcher(const float* field,
                                                                                         const char* label);
// Which tracker a variable reads and the field, null when none.
const float* TrackedField(TrackingVariable variable, int& tracker);

// What both transmitters share: the activate and deactivate messages, the
// variable's number and the watcher made for it at post-spawn, which takes the
// transmitter's settings and is active while the transmitter is.
template <class Watcher>
class TrackingTransmitterBase : public Framework::Base {
 public:
  explicit TrackingTransmitterBase(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TrackingTransmitterBase() override;
  TrackingTransmitterBase(const TrackingTransmitterBase&) = delete;
  TrackingTransmitterBase& operator=(const TrackingTransmitterBase&) = delete;
  void HandleEvents(PXD::CMsg& msg) override;
  void Activate();
  void Deactivate();

  PXD::CEventId m_activateName;
  PXD::CEventId m_deactivateName;
  std::uint32_t m_bActive = 0;
  Watcher* m_pVariable = nullptr;
  TrackingVariable m_variable = TV_ViolencePerSec;

 protected:
  // Commands 0-2, the same in both classes; false for any other command.
  bool HandleSharedCommand(const PXD::CAttributeCommand& command);
  // Asks for the post-spawn message once the packet is read.
  void AwaitPostSpawn();
  // The watcher for the variable (null for a deprecated or unknown one) and
  // the transmitter's settings given to it.
  virtual Watcher* MakeWatcher(const char* label) const = 0;
  virtual void Configure(Watcher& watcher) const = 0;

 private:
  void PostSpawnInitialize();
  bool m_postSpawnLinked = false;
};

class TrackingEventTransmitter : public TrackingTransmitterBase<TrackingEventTransmitterVariableWatcher> {
 public:
  static constexpr std::uint32_t kClassId = 0x4B59F28E;  // "TrackingEventTransmitter"

  explicit TrackingEventTransmitter(const PXD::CAttributePacket& packet) : TrackingTransmitterBase(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  String m_targetmessageTransient;
  float m_targetdelayTransient = 0.0f;
  float m_thresholdTransient = 0.0f;
  String m_targetmessageSteadyState;
  float m_targetdelaySteadyState = 0.0f;
  float m_thresholdSteadyState = 0.0f;

 private:
  TrackingEventTransmitterVariableWatcher* MakeWatcher(const char* label) const override;
  void Configure(TrackingEventTransmitterVariableWatcher& watcher) const override;
};

class ThresholdTrackingEventTransmitter
    : public TrackingTransmitterBase<ThresholdTrackingEventTransmitterVariableWatcher> {
 public:
  static constexpr std::uint32_t kClassId = 0x18E120D9;  // "ThresholdTrackingEventTransmitter"

  explicit ThresholdTrackingEventTransmitter(const PXD::CAttributePacket& packet) : TrackingTransmitterBase(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  String m_highMessage;
  String m_lowMessage;
  float m_highThreshold = 0.0f;
  float m_lowThreshold = 0.0f;
  float m_highDelay = 0.0f;
  float m_lowDelay = 0.0f;
  float m_highDuration = -1.0f;
  float m_resetDuration = -1.0f;
  PXD::CEventId m_resetTimer;

 private:
  ThresholdTrackingEventTransmitterVariableWatcher* MakeWatcher(const char* label) const override;
  void Configure(ThresholdTrackingEventTransmitterVariableWatcher& watcher) const override;
};

}  // namespace TULM::Modules
