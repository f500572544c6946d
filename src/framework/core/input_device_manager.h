#pragma once
// The input device manager turns the console's controllers into one uniform
// record per port, every frame, and sends the frame's rumble requests to the
// motors. The player registry and the platform registry live here too.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"

namespace SarnInput {
class Device;
class Event;
class Interface;
}  // namespace SarnInput

namespace TULM {

class Platform : public Singleton<Platform> {
 public:
  // Created on first use.
  static Platform& GetSingleton();

  const char* GetDataSourceDeviceName() const { return ""; }
  const char* GetDataSourceDeviceDelimiter() const { return "\\"; }

  std::uint32_t m_platformHeapSize = 0;
  std::uint32_t m_applicationHeapSize = 0;
  std::uint32_t m_applicationSize = 0;
  std::uint32_t m_consumerMemorySize = 0;
  const char* m_executableName = "";

 private:
  Platform();
};

namespace Allocator {
class ThreadSafeAllocator;
}

namespace Framework {

// Bit numbers of the button masks.
enum ButtonID : std::uint32_t {
  CTRL_BUTTON_INDEX_LEFT_DPAD_UP = 0,
  CTRL_BUTTON_INDEX_LEFT_DPAD_DOWN = 1,
  CTRL_BUTTON_INDEX_LEFT_DPAD_LEFT = 2,
  CTRL_BUTTON_INDEX_LEFT_DPAD_RIGHT = 3,
  CTRL_BUTTON_INDEX_RIGHT_DPAD_UP = 4,
  CTRL_BUTTON_INDEX_RIGHT_DPAD_DOWN = 5,
  CTRL_BUTTON_INDEX_RIGHT_DPAD_LEFT = 6,
  CTRL_BUTTON_INDEX_RIGHT_DPAD_RIGHT = 7,
  CTRL_BUTTON_INDEX_LEFT_TOP = 8,
  CTRL_BUTTON_INDEX_LEFT_BOTTOM = 9,
  CTRL_BUTTON_INDEX_RIGHT_TOP = 10,
  CTRL_BUTTON_INDEX_RIGHT_BOTTOM = 11,
  CTRL_BUTTON_INDEX_START = 12,
  CTRL_BUTTON_INDEX_SELECT = 13,
  CTRL_BUTTON_INDEX_LEFT_STICK = 14,
  CTRL_BUTTON_INDEX_RIGHT_STICK = 15,
  CTRL_BUTTON_COUNT = 16,
};

enum Controller_StickID : std::uint32_t {
  CTRL_STICK_LEFT = 0,
  CTRL_STICK_RIGHT = 1,
};

struct Controller_PositionInfo {
  float X;
  float Y;
};

// One port's controller: sticks in [-1, 1], the pointer in the input
// library's raw units.
struct Controller_Info {
  Controller_PositionInfo leftStick;
  Controller_PositionInfo rightStick;
  Controller_PositionInfo directPointingDevice;
  std::uint32_t ConsecutiveLostDpdPackets;
  std::uint16_t digitalButtons;
  std::uint16_t previousDigitalButtons;
  std::uint16_t maskedDigitalButtons;
  std::uint8_t pressureButtons[CTRL_BUTTON_COUNT];
  std::uint8_t pressureFloor[CTRL_BUTTON_COUNT];
  bool controllerEnabled;
  // Rumble request of this frame; index 1 switches the motor.
  std::uint8_t actuatorValues[3];
};

// A player registered with the player manager.
class BasePlayer : public Base {
 public:
  static constexpr std::uint32_t kInterfaceId = 0xD80C71D2;  // "BasePlayer"

  using Base::Base;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
};

class PlayerManager : public Singleton<PlayerManager> {
 public:
  // The slot array comes from the default allocator.
  explicit PlayerManager(int maxPlayers);
  ~PlayerManager() override;
  PlayerManager(const PlayerManager&) = delete;
  PlayerManager& operator=(const PlayerManager&) = delete;

  // index -1 takes the first free slot; returns the slot or -1.
  int RegisterPlayer(BasePlayer* player, int index);
  bool UnRegisterPlayer(BasePlayer* player);
  int GetId(const BasePlayer* player) const;
  int NumPlayers() const { return m_numPlayers; }
  BasePlayer* GetPlayer(int index) const {
    return index >= 0 && index < m_maxPlayers ? m_pPlayerArr[index] : nullptr;
  }

 private:
  BasePlayer** m_pPlayerArr = nullptr;
  int m_maxPlayers = 0;
  int m_numPlayers = 0;
};

class InputDeviceManager : public PXD::CEventHandler, public Singleton<InputDeviceManager> {
 public:
  static constexpr std::uint32_t kNumPorts = 4;
  // A port argument meaning port 0 for reads and "all four" for questions.
  static constexpr std::uint32_t kAllPorts = 5;
  // Block of the input library's own allocator.
  static constexpr std::uint32_t kAllocatorSize = 0x10000;

  using PadConnectCallback = void (*)(std::uint32_t portId, bool connected, std::uint32_t port, std::uint32_t slot);
  using NunchukConnectCallback = void (*)(std::uint32_t portId, bool connected);
  using LowBatteryCallback = void (*)(std::uint32_t portId);
  // Lets the HOME menu look at the frame's input; registered by start-up.
  using HomeMenuUpdateFn = void (*)();

  InputDeviceManager();
  ~InputDeviceManager() override;
  InputDeviceManager(const InputDeviceManager&) = delete;
  InputDeviceManager& operator=(const InputDeviceManager&) = delete;

  // The running tick reads the controllers; the post ticks send rumble.
  void HandleEvents(PXD::CMsg& msg) override;
  void Update(float dt);
  void SendActuatorData();

  // Port 5 reads port 0; null above port 3.
  const Controller_Info* GetControllerInfo(std::uint32_t port) const;
  const Controller_Info* GetEnabledControllerInfo(std::uint32_t port) const;
  // Port 5: all four ports.
  bool ControllerExists(std::uint32_t port) const;
  bool ControllerCanVibrate(std::uint32_t port) const;
  // Held buttons minus masked ones; 0 when the port is not connected.
  std::uint16_t GetButtons(std::uint32_t port) const;
  // mode 0 up, 1 held, 2 just pressed, 3 just released.
  bool CheckButtonsANY(std::uint32_t port, std::uint16_t mask, int mode) const;
  bool CheckButtonsALL(std::uint32_t port, std::uint16_t mask, int mode) const;
  void GetStickPosition(std::uint32_t port, Controller_StickID stick, float& x, float& y) const;
  void IgnoreUntilButtonReleased(std::uint32_t port, std::uint16_t mask);
  void SetButtonSpeedSensitivity(std::uint8_t delta, std::uint32_t button);
  void ResetController(std::uint32_t port);
  PadConnectCallback SetPadConnectCallback(PadConnectCallback callback);
  NunchukConnectCallback SetNunchukConnectCallback(NunchukConnectCallback callback);
  LowBatteryCallback SetLowBatteryCallback(LowBatteryCallback callback);
  void SetActuators(std::uint32_t port, std::uint8_t a, std::uint8_t b);
  std::uint32_t TranslatePortAndSlotToID(std::uint32_t port, std::uint32_t slot) const;
  std::uint32_t GetActualJoypad(std::uint32_t port) const { return port; }

  static void SetHomeMenuUpdateHook(HomeMenuUpdateFn fn) { s_homeMenuUpdate = fn; }
  // The library button index a button reads from (0 for none).
  std::uint8_t GetLibraryButton(std::uint32_t button) const {
    return button < CTRL_BUTTON_COUNT ? m_SarnLibButton[button] : 0;
  }
  SarnInput::Interface* GetInputInterface() const { return m_InputInterface; }

 private:
  struct ButtonType {
    bool digital;
    std::uint8_t analogType;
  };

  void SetButtonMapEntry(std::uint32_t button, std::uint32_t mask, std::uint8_t index);
  void ProbeRemotes();
  void HandleInputEvent(const SarnInput::Event& event);
  void OnPadConnected(std::uint32_t port);
  void ApplySpeedSensitivity(const std::uint8_t (&before)[kNumPorts][CTRL_BUTTON_COUNT]);
  void ApplyIgnoreMasks();
  Controller_Info* Port(std::uint32_t port);
  const Controller_Info* Port(std::uint32_t port) const;

  std::int32_t m_ButtonMaxPressureForOff = 0;
  std::int32_t m_ButtonMinPressureForOn = 1;
  std::uint16_t m_sensitivityMask = 0;
  std::uint8_t m_ButtonDeltasForTrigger[CTRL_BUTTON_COUNT] = {};
  SarnInput::Interface* m_InputInterface = nullptr;
  Controller_Info m_Controllers[kNumPorts] = {};
  std::uint8_t m_SarnLibButton[CTRL_BUTTON_COUNT] = {};
  std::uint8_t m_VirtualButton[32] = {};
  ButtonType m_ButtonTypeMap[CTRL_BUTTON_COUNT] = {};
  PadConnectCallback m_callback = nullptr;
  NunchukConnectCallback m_nunchukConnectCallback = nullptr;
  LowBatteryCallback mLowBatteryCallback = nullptr;
  Allocator::ThreadSafeAllocator* m_pAllocator = nullptr;

  static inline HomeMenuUpdateFn s_homeMenuUpdate = nullptr;
};

}  // namespace Framework
}  // namespace TULM
