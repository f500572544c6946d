#pragma once
// Named controller events: each port has a stack of pushed event
// configurations ("CEC"), and every tick the pad history of a port is matched
// against the events of its top configuration. Game code asks whether an
// event is happening or was just triggered, and for filtered stick values.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/resource_handler.h"
#include "framework/toolkits/controller_event_config.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class Bitmask {
 public:
  Bitmask() = default;
  ~Bitmask();
  Bitmask(const Bitmask&) = delete;
  Bitmask& operator=(const Bitmask&) = delete;

  // Room for `bits` bits from the allocator; false when it has none.
  bool Init(KZ::Allocator::IAllocator* allocator, std::uint32_t bits);
  void Release();
  void Set(std::uint32_t i) {
    if (i < m_Size) m_Bits[i / 8] = static_cast<std::uint8_t>(m_Bits[i / 8] | (1u << (i % 8)));
  }
  bool IsSet(std::uint32_t i) const { return i < m_Size && (m_Bits[i / 8] & (1u << (i % 8))) != 0; }
  void ClearAll();
  // Copies this mask's byte count from the other.
  void Set(const Bitmask* other);
  std::uint32_t GetSize() const { return m_Size; }

 private:
  std::uint8_t* m_Bits = nullptr;
  std::uint32_t m_Size = 0;
  std::uint16_t m_numBytes = 0;
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
};

class ControllerManager : public PXD::CEventHandler, public Singleton<ControllerManager> {
 public:
  static constexpr std::uint32_t kNumPorts = 4;
  static constexpr std::uint32_t kAllPorts = 5;
  static constexpr std::uint32_t kAnyPort = 7;
  static constexpr std::uint32_t kTwoPorts = 8;
  static constexpr std::uint32_t kStackDepth = 8;
  static constexpr std::uint32_t kHistory = 16;
  static constexpr std::uint32_t kMaxConfigs = 128;
  static constexpr std::uint16_t kTickPriority = 0xFFFE;

  // Direction codes.
  enum : std::uint8_t {
    DIR_CENTRED = 0,
    DIR_WEAK_OR_CENTRED = 16,  // + direction
    DIR_ANY_STRENGTH = 24,     // + direction
    DIR_ANYTHING = 33,
    DIR_ANY_BUT_CENTRED = 34,
  };

  enum eButtonType : std::uint32_t {
    BUTTON_START,
    BUTTON_SELECT,
    BUTTON_LEFT_SHOULDER_BOTTOM,
    BUTTON_LEFT_SHOULDER_TOP,
    BUTTON_RIGHT_SHOULDER_BOTTOM,
    BUTTON_RIGHT_SHOULDER_TOP,
    BUTTON_LEFT_DPAD_LEFT,
    BUTTON_LEFT_DPAD_RIGHT,
    BUTTON_LEFT_DPAD_UP,
    BUTTON_LEFT_DPAD_DOWN,
    BUTTON_RIGHT_DPAD_LEFT,
    BUTTON_RIGHT_DPAD_RIGHT,
    BUTTON_RIGHT_DPAD_UP,
    BUTTON_RIGHT_DPAD_DOWN,
    BUTTON_LEFT_STICK,
    BUTTON_RIGHT_STICK,
    BUTTON_TYPE_COUNT,
  };
  enum eStickIndex : std::uint32_t { STICK_LEFT = 0, STICK_RIGHT = 1, STICK_POINTER = 2 };

  struct ControllerTuneVars {
    float iPadDeadZoneRange = 0.29f;
    std::uint32_t iAnalogStickSpeedSensitivityLeft = 20;
    std::uint32_t iAnalogStickSpeedSensitivityRight = 20;
    float fMinLengthPrimeDirection = 0.9f;
    int iMinTicksAcceptDirCharged = 2;
    int iMinTicksAcceptDirQuick = 0;
    float fPadMajorAxes = 45.0f;
    float fCtrlRemapSlope = 0.1f;
    float fCtrlRemapExp = 2.0f;
  };

  struct ControllerManagerStickData {
    float x, y, angle, length;
    std::uint8_t dirMin, dirMax, lastFrameDir;
    int ignoreMinorVariants;
    std::int8_t validDirTicks;
  };

  struct ControllerManagerRecord {
    struct PadInput {
      std::uint8_t stickDirMin[2];
      std::uint8_t stickDirMax[2];
      std::uint16_t buttonMask;
      std::uint16_t pad;
      bool operator==(const PadInput&) const = default;
    } padInput;
    std::uint32_t numberMs;
  };

  struct LastFrameEventMaskStack {
    std::uint32_t m_top = 0;
    std::uint32_t m_persistFlag = 0;
    Bitmask m_arr[kStackDepth];
  };

  struct ControllerManagerInfo {
    struct {
      std::uint32_t m_top = 0;
      ControllerEventConfig* m_arr[kStackDepth] = {};
    } ctrlEventConfigStack;
    ControllerManagerStickData sd[3] = {};
    ControllerManagerRecord arrayOfRecords[kHistory] = {};
    std::uint32_t lastRecordToUse = 0;
    Bitmask eventMask;
    LastFrameEventMaskStack lastFrameEventMaskStack;
    int controllerEnabled = 1;
  };

  // Takes a description's hash; true when the gesture fired.
  using GestureCallback = bool (*)(std::uint32_t eventHash);

  // eventsPerConfig sizes the event masks; configurations with more
  // descriptions are refused at push.
  ControllerManager(KZ::Allocator::IAllocator* allocator, const ControllerTuneVars& tuneVars,
                    std::uint32_t eventsPerConfig);
  ~ControllerManager() override;
  ControllerManager(const ControllerManager&) = delete;
  ControllerManager& operator=(const ControllerManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  // One tick of every port against the input device manager's records.
  void Tick();
  // One tick of one port with its controller record and the frame's length.
  void UpdatePort(std::uint32_t port, const Framework::Controller_Info* record, std::uint32_t frameMs);

  bool PushConfiguration(std::uint32_t port, const char* name, bool keepLastFrame);
  bool PopConfiguration(std::uint32_t port);
  bool AddConfigResource(ControllerEventConfig* config);
  bool RemoveConfigResource(ControllerEventConfig* config);
  ControllerEventConfig* GetConfig(std::uint32_t nameHash) const;
  // The name of the registered configuration that the resource with this id
  // holds (or, when its name was taken, of the one kept under it), or null
  // (no such resource, or not a configuration).
  const char* GetConfigNameFromPXDGUID(const Common::guid128_t* id) const;
  // Pops every port down to below the levels that hold the configuration.
  void ForgetConfiguration(const ControllerEventConfig* config);

  bool IsEventHappening(std::uint32_t port, std::uint32_t hash) const;
  bool IsEventJustTriggered(std::uint32_t port, std::uint32_t hash) const;
  bool IsButtonPressed(std::uint32_t port, eButtonType type) const;
  bool IsButtonHeld(std::uint32_t port, eButtonType type) const;
  bool IsButtonReleased(std::uint32_t port, eButtonType type) const;
  bool IsStickPressed(std::uint32_t port, eStickIndex stick) const;
  bool IsStickCentered(std::uint32_t port, eStickIndex stick) const;
  float GetStickMag(std::uint32_t port, eStickIndex stick, bool remapped) const;
  float GetStickHeading(std::uint32_t port, eStickIndex stick, bool remapped) const;
  void GetRawStickDir(std::uint32_t port, eStickIndex stick, float& x, float& y) const;
  void GetStickDir(std::uint32_t port, eStickIndex stick, float& x, float& y, bool liveZone, bool remap,
                   float deadZone = -1.0f, float slope = -1.0f, float exponent = -1.0f) const;
  void IgnoreMinorVariants(std::uint32_t port, int value);
  bool IsControllerEnabled(std::uint32_t port) const;
  void SetControllerEnabled(std::uint32_t port, bool enabled);
  static std::uint16_t GetButtonMask(std::uint32_t type);
  GestureCallback SetGestureCallback(GestureCallback cb);

  // Stick filters.
  static void MapStickDir(float& x, float& y, float slope, float exponent);
  static void MapToLiveZone(float& x, float& y, float radius);
  static float MapToSingleLiveZone(float v, float radius);
  // Direction code of one stick this frame, with its debounce.
  void ProcessOneStick(ControllerManagerStickData& sd, float x, float y) const;

  const ControllerManagerInfo* GetInfo(std::uint32_t port) const { return port < kNumPorts ? &m_info[port] : nullptr; }
  const ControllerTuneVars& GetTuneVars() const { return m_tuneVars; }

 private:
  void ResetHistory(ControllerManagerInfo& info);
  void ResetSticks(std::uint32_t port);
  void MatchAllEvents(ControllerManagerInfo& info, bool keepLastFrame);
  bool MatchEvent(const ControllerManagerInfo& info, const ControllerEventConfig::CtrlEventDesc& desc) const;
  bool MatchPattern(const ControllerManagerInfo& info, const ControllerEventConfig::CtrlEventDesc& desc, int recordIdx,
                    int patternIdx, std::uint32_t acc, std::int8_t (*memo)[ControllerEventConfig::kMaxSequence]) const;
  bool PortEventTest(std::uint32_t port, std::uint32_t hash, bool justTriggered) const;
  template <typename Test>
  bool ForPorts(std::uint32_t port, Test test) const;

  KZ::Allocator::IAllocator* m_pAllocator;
  GestureCallback m_GestureCB = nullptr;
  ControllerTuneVars m_tuneVars;
  std::uint32_t m_eventsPerConfig;
  ControllerManagerInfo m_info[kNumPorts];
  float m_StickMag[kNumPorts][2] = {};
  float m_StickHeading[kNumPorts][2] = {};
  float m_RemappedStickMag[kNumPorts][2] = {};
  float m_RemappedStickHeading[kNumPorts][2] = {};
  std::uint8_t m_bLostControllerReported = 0;
  ControllerEventConfig* m_configs[kMaxConfigs] = {};
  std::uint32_t m_numConfigs = 0;
};

// The resource handler of "CEC" configurations.
class ControllerDataManager : public PXD::CResourceHandler, public Singleton<ControllerDataManager> {
 public:
  explicit ControllerDataManager(KZ::Allocator::IAllocator* allocator);
  ~ControllerDataManager() override;
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
};

}  // namespace TULM::Modules
