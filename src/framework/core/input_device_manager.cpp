/*
 * Polls remotes and pads for four ports and keeps one Controller_Info per port, which the query
 * methods read. Update probes the remotes, saves last frame's buttons and pressures, drains the
 * input library's event queue into the records, then filters the result by release speed and by
 * ignore masks. Edge queries compare digitalButtons with previousDigitalButtons, so their answers
 * hold until the next Update. Rumble runs the other way: SetActuators stores a request and the
 * post tick sends it to the motors and clears it. A file-level device table, filled by the
 * library's enumeration callback, tells the rumble code which ports have a device. The player
 * registry and the memory size record at the top are independent of this flow.
 */
#include "framework/core/input_device_manager.h"

#include <cstring>
#include <new>

#include "console/kpad.h"
#include "console/pad.h"
#include "console/wpad.h"
#include "foundation/default_allocator.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/memory/thread_safe_allocator.h"
#include "gesture/gesture.h"
#include "platform/sarncore/input.h"
#include "platform/startup_hooks.h"

namespace TULM {
namespace {
constexpr std::uint32_t kConsumerMemorySize = 0x1800000;
}

// m_applicationSize reads m_platformHeapSize, so the latter must stay declared first in the class.
// The subtraction is unsigned, and the comparison keeps it from wrapping: a heap of 0x1000000
// leaves 0x800000, while a heap of 0x1800000 or more gives 0.
Platform::Platform()
    : m_platformHeapSize(static_cast<std::uint32_t>(Allocator::RVL_HeapSize())),
      m_applicationHeapSize(m_platformHeapSize),
      // The host's heap can be larger than the console's memory.
      m_applicationSize(m_platformHeapSize < kConsumerMemorySize ? kConsumerMemorySize - m_platformHeapSize : 0),
      m_consumerMemorySize(kConsumerMemorySize) {}

Platform& Platform::GetSingleton() {
  // An instance that is already registered wins; the local static is built only when there is
  // none.
  if (Platform* platform = GetSingletonPtr()) return *platform;
  static Platform platform;
  return platform;
}

namespace Framework {
namespace {

// Marks a library index that feeds no button. Zero cannot serve, because it is the number of a
// real button.
constexpr std::uint8_t kNoButton = 0xFF;
constexpr std::uint8_t kPressurePressed = 255;
// Raw stick reading at which an axis reaches full deflection; readings beyond it are clamped by
// MapRange.
constexpr float kLeftStickRange = 72.0f;
constexpr float kRightStickRange = 59.0f;

// The input library's pad device per port, filled by the enumeration callback.
SarnInput::Device* g_padDevices[InputDeviceManager::kNumPorts] = {};

int EnumDevicesCallback(SarnInput::Device* device, unsigned, SarnInput::Interface*) {
  if (device == nullptr) return 0;
  switch (device->mInfo.mType) {
    case SarnInput::Device::TYPE_KEYBOARD:
    case SarnInput::Device::TYPE_MOUSE:
      return 1;
    case SarnInput::Device::TYPE_PAD:
      // The port number indexes the table directly, so a pad with a port above 3 is accepted but
      // not stored.
      if (device->mInfo.mPortNum < InputDeviceManager::kNumPorts) g_padDevices[device->mInfo.mPortNum] = device;
      return 1;
    default:
      return 0;
  }
}

// Handed to the remote library as a plain function pointer. Failure comes back as null instead of
// an exception, and the array form of new must stay matched with delete[] in RemoteFree.
void* RemoteAlloc(u32 size) { return new (std::nothrow) unsigned char[size]; }
u8 RemoteFree(void* block) {
  delete[] static_cast<unsigned char*>(block);
  return 1;
}

// Interpolation of raw from `from` to `to` onto -1 to 1, the parameter clamped.
float MapRange(float raw, float from, float to) {
  // The bounds may be given in descending order, which flips the sign: raw 36 from 72 to -72 gives
  // t = 0.25 and a result of -0.5. They must differ, since their distance is the divisor.
  float t = (raw - from) / (to - from);
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return -1.0f + 2.0f * t;
}

// Remote button bits in the gesture library's button order.
constexpr u16 kGestureButtonBits[KZ::Tarvo::MAX_BUTTONS] = {
    WPAD_BUTTON_LEFT, WPAD_BUTTON_RIGHT, WPAD_BUTTON_DOWN, WPAD_BUTTON_UP, WPAD_BUTTON_PLUS,
    WPAD_BUTTON_MINUS, WPAD_BUTTON_HOME, WPAD_BUTTON_A,  WPAD_BUTTON_B,  WPAD_BUTTON_1,
    WPAD_BUTTON_2,    WPAD_BUTTON_C,    WPAD_BUTTON_Z,
};

// Works on the unmasked button state, so callers take ignored buttons out of their mask first.
// Modes 0 and 1 test the present level; modes 2 and 3 need a change since the previous Update.
bool ModeHolds(const Controller_Info& c, std::uint16_t bit, int mode) {
  const bool held = (c.digitalButtons & bit) != 0;
  const bool was = (c.previousDigitalButtons & bit) != 0;
  switch (mode) {
    case 0:
      return !held;
    case 1:
      return held;
    case 2:
      return held && !was;
    case 3:
      return !held && was;
    default:
      return false;
  }
}

}  // namespace

// --- players ---

bool BasePlayer::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

PlayerManager::PlayerManager(int maxPlayers) : m_maxPlayers(maxPlayers > 0 ? maxPlayers : 0) {
  if (m_maxPlayers == 0) return;
  static constexpr KZ::TagValuePair kNoTags{};
  void* memory = Common::DefaultIAllocator::GetSingletonPtr()->Alloc(sizeof(BasePlayer*) * m_maxPlayers, kNoTags);
  // With a capacity of 0 the loops do nothing and the index checks reject every slot, so the null
  // array is not touched.
  if (memory == nullptr) {
    m_maxPlayers = 0;
    return;
  }
  m_pPlayerArr = static_cast<BasePlayer**>(memory);
  // The allocator hands back raw memory, and a null slot is what marks a place as free.
  for (int i = 0; i < m_maxPlayers; ++i) m_pPlayerArr[i] = nullptr;
}

PlayerManager::~PlayerManager() {
  if (m_pPlayerArr != nullptr)
    Common::DefaultIAllocator::GetSingletonPtr()->Free(m_pPlayerArr, sizeof(BasePlayer*) * m_maxPlayers);
}

int PlayerManager::RegisterPlayer(BasePlayer* player, int index) {
  if (index == -1) {
    for (int i = 0; i < m_maxPlayers; ++i) {
      if (m_pPlayerArr[i] != nullptr) continue;
      m_pPlayerArr[i] = player;
      ++m_numPlayers;
      return i;
    }
    return -1;
  }
  if (index < 0 || index >= m_maxPlayers) return -1;
  // The count follows occupied slots, so replacing one player with another leaves it unchanged.
  if (m_pPlayerArr[index] == nullptr && player != nullptr) ++m_numPlayers;
  m_pPlayerArr[index] = player;
  return index;
}

// Frees the slot but does not delete the player. A player registered in two slots loses the lower
// one per call, because GetId returns the first match.
bool PlayerManager::UnRegisterPlayer(BasePlayer* player) {
  const int id = GetId(player);
  if (id < 0) return false;
  m_pPlayerArr[id] = nullptr;
  --m_numPlayers;
  return true;
}

int PlayerManager::GetId(const BasePlayer* player) const {
  // Without this test a null argument would match the first empty slot.
  if (player == nullptr) return -1;
  for (int i = 0; i < m_maxPlayers; ++i)
    if (m_pPlayerArr[i] == player) return i;
  return -1;
}

// --- construction ---

InputDeviceManager::InputDeviceManager() {
  // Must come before the map entries, because the array starts as zeros and zero would route
  // unmapped library indexes to button 0.
  std::memset(m_VirtualButton, kNoButton, sizeof m_VirtualButton);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_LEFT_DPAD_UP, 0x0008, 3);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_LEFT_DPAD_DOWN, 0x0004, 2);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_LEFT_DPAD_LEFT, 0x0001, 0);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_LEFT_DPAD_RIGHT, 0x0002, 1);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_RIGHT_DPAD_UP, 0x0800, 10);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_RIGHT_DPAD_DOWN, 0x0100, 7);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_RIGHT_DPAD_LEFT, 0x0200, 8);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_RIGHT_DPAD_RIGHT, 0x0400, 9);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_LEFT_TOP, 0x2000, 12);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_LEFT_BOTTOM, 0x0040, 6);
  // Two library indexes, 13 and 5, feed this one button. The later call overwrites the type and
  // the reverse lookup, so the button ends up digital with library index 5.
  SetButtonMapEntry(CTRL_BUTTON_INDEX_RIGHT_TOP, 0x4000, 13);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_RIGHT_TOP, 0x0020, 5);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_RIGHT_BOTTOM, 0x0010, 4);
  SetButtonMapEntry(CTRL_BUTTON_INDEX_START, 0x1000, 11);

  LinkMsg(PXD::iMsgRunningPostTick, 0xFFFF);
  LinkMsg(PXD::iMsgPausedPostTick, 0xFFFF);

  PADInit();
  // Registered ahead of KPADInit so that the remote library has its memory functions when it
  // starts.
  WPADRegisterAllocator(&RemoteAlloc, &RemoteFree);
  KPADInit();

  m_pAllocator = Allocator::NewThreadSafeAllocator(0, kAllocatorSize, KZ::TagValuePair{KZ::kTagAlignment, 16});
  // Cleared before the interface is created, so that devices reported by the enumeration callback
  // are not wiped afterwards.
  for (SarnInput::Device*& device : g_padDevices) device = nullptr;
  SarnInput::ConfigOptions options;
  options.mAllocator = m_pAllocator;
  options.mpEnumDevicesCallback = &EnumDevicesCallback;
  options.mEventQueueSize = 32;
  options.mMaxNumEffects = 4;
  m_InputInterface = SarnInput::Interface::CreateInstance(options);
}

// The interface was given m_pAllocator, so it has to be released while that allocator still
// exists.
InputDeviceManager::~InputDeviceManager() {
  if (m_InputInterface != nullptr) {
    m_InputInterface->Release();
    m_InputInterface = nullptr;
  }
  // The table is file-level and outlives the manager, so it must not keep devices of the released
  // interface.
  for (SarnInput::Device*& device : g_padDevices) device = nullptr;
  if (m_pAllocator != nullptr) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  UnLinkMsg(PXD::iMsgRunningPostTick);
  UnLinkMsg(PXD::iMsgPausedPostTick);
}

// Fills both directions of the mapping and the button's type. For example, button 8 with mask
// 0x2000 and index 12 makes library index 12 set bit 8, makes button 8 report index 12, and marks
// it as pressure-sensitive.
void InputDeviceManager::SetButtonMapEntry(std::uint32_t button, std::uint32_t mask, std::uint8_t index) {
  if (button >= CTRL_BUTTON_COUNT) return;
  if (index < sizeof m_VirtualButton) m_VirtualButton[index] = static_cast<std::uint8_t>(button);
  // Index 0 is not recorded because 0 means none in the reverse table; the forward table above
  // still maps it.
  if (index != 0) m_SarnLibButton[button] = index;
  if (mask == 0x2000) {
    m_ButtonTypeMap[button] = {false, 6};
  } else if (mask == 0x4000) {
    m_ButtonTypeMap[button] = {false, 7};
  } else {
    m_ButtonTypeMap[button] = {true, 0};
  }
}

// --- per frame ---

void InputDeviceManager::HandleEvents(PXD::CMsg& msg) {
  // Controllers are read on the running tick only. The paused post tick still flushes rumble, so a
  // motor is stopped once nobody requests it.
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Update(0.0f);
  } else if (msg.IsMsg(PXD::iMsgRunningPostTick) || msg.IsMsg(PXD::iMsgPausedPostTick)) {
    SendActuatorData();
  }
}

// Reached from both the remote probe and the connect event; the enabled flag makes the callback
// fire once per connection. The port must already be checked to be below kNumPorts.
void InputDeviceManager::OnPadConnected(std::uint32_t port) {
  Controller_Info& c = m_Controllers[port];
  if (c.controllerEnabled) return;
  c.controllerEnabled = true;
  if (m_callback != nullptr) m_callback(port, true, port, 0);
}

void InputDeviceManager::ProbeRemotes() {
  for (std::uint32_t port = 0; port < kNumPorts; ++port) {
    const s32 chan = static_cast<s32>(port);
    u32 type = WPAD_DEV_NONE;
    // A failed probe just skips the port. Marking it as disconnected is left to the disconnect
    // event.
    if (WPADProbe(chan, &type) != WPAD_ERR_NONE) continue;
    OnPadConnected(port);

    // The sample needs a format with acceleration and pointer data, so the channel is switched for
    // one read and then put back for its other users.
    const u32 previous = WPADGetDataFormat(chan);
    if (type == WPAD_DEV_CORE) WPADSetDataFormat(chan, WPAD_FMT_CORE_ACC_DPD);
    if (type == WPAD_DEV_NUNCHUK) WPADSetDataFormat(chan, WPAD_FMT_NUNCHUK_ACC_DPD);
    // Zeroed so that fields the read does not fill reach the gesture library as 0.
    WPADFSStatus sample{};
    WPADRead(chan, &sample);
    WPADSetDataFormat(chan, previous);

    KZ::Tarvo::Input input{};
    for (int b = 0; b < KZ::Tarvo::MAX_BUTTONS; ++b) input.digital[b] = (sample.button & kGestureButtonBits[b]) != 0;
    // Core acceleration is doubled before narrowing to 16 bits, so a reading of 100 becomes 200
    // and readings must lie within -16384 to 16383 to survive. The nunchuk's values below are
    // passed unscaled.
    input.analog[2] = static_cast<std::int16_t>(sample.accX * 2);
    input.analog[3] = static_cast<std::int16_t>(sample.accY * 2);
    input.analog[4] = static_cast<std::int16_t>(sample.accZ * 2);
    if (type == WPAD_DEV_NUNCHUK) {
      input.analog[0] = sample.fsStickX;
      input.analog[1] = sample.fsStickY;
      input.analog[5] = sample.fsAccX;
      input.analog[6] = sample.fsAccY;
      input.analog[7] = sample.fsAccZ;
    }
    // Stops at the first empty object, which keeps the points contiguous: sizes 3, 0, 2 yield one
    // point, not two.
    for (int i = 0; i < WPAD_DPD_MAX_OBJECTS && sample.obj[i].size != 0; ++i) {
      input.sensorPoints[i] = {sample.obj[i].x, sample.obj[i].y};
      input.numSensorPoints = i + 1;
    }
    KZ::Tarvo::Update(chan, input);
  }
}

void InputDeviceManager::Update(float) {
  ProbeRemotes();

  std::uint8_t before[kNumPorts][CTRL_BUTTON_COUNT];
  for (std::uint32_t port = 0; port < kNumPorts; ++port) {
    Controller_Info& c = m_Controllers[port];
    // Has to happen before the events are applied; otherwise both states would be equal and the
    // just-pressed and just-released modes would not hold.
    c.previousDigitalButtons = c.digitalButtons;
    // Pressures at the start of the frame, against which ApplySpeedSensitivity measures how fast a
    // button moved.
    std::memcpy(before[port], c.pressureButtons, CTRL_BUTTON_COUNT);
  }

  if (m_InputInterface != nullptr) {
    m_InputInterface->Update();
    while (SarnInput::Event* event = m_InputInterface->GetEvent()) HandleInputEvent(*event);
  }

  // The hook runs after the events but before the two filters, so it sees buttons they may still
  // change.
  if (s_homeMenuUpdate != nullptr) s_homeMenuUpdate();
  // Comes before the ignore masks because it can clear a button bit, and a cleared bit counts as a
  // release there.
  ApplySpeedSensitivity(before);
  ApplyIgnoreMasks();
}

void InputDeviceManager::HandleInputEvent(const SarnInput::Event& event) {
  SarnInput::Device* device = event.mpDevice;
  if (device == nullptr || device->mInfo.mType != SarnInput::Device::TYPE_PAD) return;
  const std::uint32_t port = device->mInfo.mPortNum;
  if (port >= kNumPorts) return;
  Controller_Info& c = m_Controllers[port];
  const SarnInput::Device::Data::Pad& data = device->GetData()->mPad;

  switch (event.mType) {
    case SarnInput::Event::TYPE_CONNECTED:
      // An effect left from an earlier connection is reused, so reconnecting does not create
      // another.
      if (device->GetEffect() == nullptr) {
        SarnInput::Effect::Info info;
        device->CreateEffect(&info);
      }
      OnPadConnected(port);
      return;
    case SarnInput::Event::TYPE_DISCONNECTED:
      // ResetController preserves the enabled flag, so it is cleared separately. Both happen
      // before the callback, which therefore finds the port already disconnected.
      ResetController(port);
      c.controllerEnabled = false;
      if (m_callback != nullptr) m_callback(port, false, port, 0);
      return;
    case SarnInput::Event::TYPE_NUNCHUK_CONNECTED:
    case SarnInput::Event::TYPE_NUNCHUK_DISCONNECTED:
      if (m_nunchukConnectCallback != nullptr)
        m_nunchukConnectCallback(port, event.mType == SarnInput::Event::TYPE_NUNCHUK_CONNECTED);
      return;
    case SarnInput::Event::TYPE_LOW_BATTERY_LEVEL:
      if (mLowBatteryCallback != nullptr) mLowBatteryCallback(port);
      return;
    default:
      break;
  }

  switch (event.mObject) {
    case SarnInput::Event::OBJECT_BUTTON: {
      const std::uint32_t index = event.mObjectIndex;
      // The unmapped marker must be caught before the shift below, since 255 is no valid shift
      // count or table index.
      if (index >= sizeof m_VirtualButton || m_VirtualButton[index] == kNoButton) return;
      const std::uint32_t button = m_VirtualButton[index];
      const auto bit = static_cast<std::uint16_t>(1u << button);
      if (m_ButtonTypeMap[button].digital) {
        // A change event counts as pressed when the device data is non-zero; any other event type
        // that is not a press releases the button.
        const bool pressed = event.mType == SarnInput::Event::TYPE_PRESSED ||
                             (event.mType == SarnInput::Event::TYPE_CHANGE && index < 64 && data.mButtons[index] != 0);
        if (pressed) {
          c.digitalButtons |= bit;
          c.pressureButtons[button] = kPressurePressed;
        } else {
          c.digitalButtons &= static_cast<std::uint16_t>(~bit);
          c.pressureButtons[button] = 0;
        }
      } else {
        int value = index < 64 ? data.mButtons[index] : 0;
        if (value < 0) value = 0;
        if (value > 255) value = 255;
        // Between the two thresholds the bit keeps its state, which stops flicker. With the
        // defaults of 1 and 0, pressure 2 switches it on, 1 leaves it alone and 0 switches it off.
        if (value > m_ButtonMinPressureForOn) {
          c.digitalButtons |= bit;
        } else if (value <= m_ButtonMaxPressureForOff) {
          c.digitalButtons &= static_cast<std::uint16_t>(~bit);
        }
        c.pressureButtons[button] = static_cast<std::uint8_t>(value);
      }
      return;
    }
    case SarnInput::Event::OBJECT_DIRECTIONLEFT:
      c.leftStick.X = MapRange(static_cast<float>(data.mDirection[0].mX), -kLeftStickRange, kLeftStickRange);
      // The bounds are swapped compared with X, so the axis is inverted: raw 72 becomes -1 and raw
      // -72 becomes 1.
      c.leftStick.Y = MapRange(static_cast<float>(data.mDirection[0].mY), kLeftStickRange, -kLeftStickRange);
      return;
    case SarnInput::Event::OBJECT_DIRECTIONRIGHT:
      c.rightStick.X = MapRange(static_cast<float>(data.mDirection[1].mX), -kRightStickRange, kRightStickRange);
      c.rightStick.Y = MapRange(static_cast<float>(data.mDirection[1].mY), kRightStickRange, -kRightStickRange);
      return;
    case SarnInput::Event::OBJECT_DIRECTPOINTINGDEVICE:
      c.directPointingDevice.X = static_cast<float>(data.mDirection[2].mX);
      c.directPointingDevice.Y = static_cast<float>(data.mDirection[2].mY);
      return;
    case SarnInput::Event::OBJECT_CONSECUTIVELOSTPACKETS:
      c.ConsecutiveLostDpdPackets = static_cast<std::uint32_t>(data.ConsecutiveLostDpdPackets);
      return;
    default:
      return;
  }
}

// Lets a pressure-sensitive button retrigger without a full release. A quick drop switches it off
// and stores the pressure as a floor; a rise of more than the delta above that floor switches it
// on again. With delta 20, a fall from 200 to 150 turns it off with floor 150, 160 keeps it off,
// and 175 exceeds 170 and turns it on. Floor 0 means no rise is awaited.
void InputDeviceManager::ApplySpeedSensitivity(const std::uint8_t (&before)[kNumPorts][CTRL_BUTTON_COUNT]) {
  if (m_sensitivityMask == 0) return;
  for (std::uint32_t port = 0; port < kNumPorts; ++port) {
    Controller_Info& c = m_Controllers[port];
    if (!c.controllerEnabled) continue;
    for (std::uint32_t b = 0; b < CTRL_BUTTON_COUNT; ++b) {
      const auto bit = static_cast<std::uint16_t>(1u << b);
      if ((m_sensitivityMask & bit) == 0) continue;
      const int cur = c.pressureButtons[b];
      const int prev = before[port][b];
      const int d = m_ButtonDeltasForTrigger[b];
      // The floor follows the pressure down, so the rise is measured from the lowest point
      // reached. Pressure 0 takes the floor to 0 and ends the wait.
      if (cur < c.pressureFloor[b]) c.pressureFloor[b] = static_cast<std::uint8_t>(cur);
      // Below this pressure the bit stays as the event handler left it.
      if (cur < m_ButtonMinPressureForOn) continue;
      // Computed as int, so a delta larger than the previous pressure gives a negative limit and
      // no drop counts as fast.
      if (cur < prev - d) {
        c.digitalButtons &= static_cast<std::uint16_t>(~bit);
        c.pressureFloor[b] = static_cast<std::uint8_t>(cur);
      } else if (c.pressureFloor[b] > 0) {
        if (cur > c.pressureFloor[b] + d) {
          c.digitalButtons |= bit;
          c.pressureFloor[b] = 0;
        } else {
          // A change event sets the bit again while the pressure is above the on threshold, so it
          // is cleared every frame until the rise is large enough.
          c.digitalButtons &= static_cast<std::uint16_t>(~bit);
        }
      }
    }
  }
}

void InputDeviceManager::ApplyIgnoreMasks() {
  for (Controller_Info& c : m_Controllers) {
    if (!c.controllerEnabled || c.maskedDigitalButtons == 0) continue;
    // Masked buttons that are now up. With 0x0300 masked and 0x0100 still held, this is 0x0200,
    // and only 0x0100 stays masked.
    const auto released = static_cast<std::uint16_t>(c.maskedDigitalButtons & ~c.digitalButtons);
    c.maskedDigitalButtons &= static_cast<std::uint16_t>(~released);
    // Without this the button would leave the mask and report just released in the same frame,
    // although its press was ignored.
    c.previousDigitalButtons &= static_cast<std::uint16_t>(~released);
  }
}

void InputDeviceManager::SendActuatorData() {
  // While the HOME menu is open the motors are not touched from here.
  const bool menuOpen = KZ::StartupIsHBMActive();
  for (std::uint32_t port = 0; port < kNumPorts; ++port) {
    Controller_Info& c = m_Controllers[port];
    if (g_padDevices[port] != nullptr && c.controllerEnabled && !menuOpen) {
      const s32 chan = static_cast<s32>(port);
      // The request is sent to the remote and the pad of the same number; index 0 plays no part in
      // the decision.
      if (c.actuatorValues[1] != 0) {
        WPADControlMotor(chan, WPAD_MOTOR_RUMBLE);
        PADControlMotor(chan, PAD_MOTOR_RUMBLE);
      } else {
        WPADControlMotor(chan, WPAD_MOTOR_STOP);
        PADControlMotor(chan, PAD_MOTOR_STOP);
      }
    }
    // Requests last one frame, so continuous rumble needs SetActuators before each post tick.
    // Clearing also happens for skipped ports, so a request made while the menu is open is not
    // played after it closes.
    c.actuatorValues[0] = 0;
    c.actuatorValues[1] = 0;
  }
}

// --- queries ---

Controller_Info* InputDeviceManager::Port(std::uint32_t port) {
  if (port == kAllPorts) port = 0;
  return port < kNumPorts ? &m_Controllers[port] : nullptr;
}

const Controller_Info* InputDeviceManager::Port(std::uint32_t port) const {
  // The non-const overload only computes an address, and the result is const again on return.
  return const_cast<InputDeviceManager*>(this)->Port(port);
}

const Controller_Info* InputDeviceManager::GetControllerInfo(std::uint32_t port) const { return Port(port); }

const Controller_Info* InputDeviceManager::GetEnabledControllerInfo(std::uint32_t port) const {
  const Controller_Info* c = Port(port);
  // The queries below rely on this one null result for both an invalid and an unconnected port.
  return c != nullptr && c->controllerEnabled ? c : nullptr;
}

bool InputDeviceManager::ControllerExists(std::uint32_t port) const {
  if (port == kAllPorts) {
    for (const Controller_Info& c : m_Controllers)
      if (!c.controllerEnabled) return false;
    return true;
  }
  return port < kNumPorts && m_Controllers[port].controllerEnabled;
}

bool InputDeviceManager::ControllerCanVibrate(std::uint32_t port) const { return ControllerExists(port); }

std::uint16_t InputDeviceManager::GetButtons(std::uint32_t port) const {
  const Controller_Info* c = GetEnabledControllerInfo(port);
  if (c == nullptr) return 0;
  return static_cast<std::uint16_t>(c->digitalButtons & ~c->maskedDigitalButtons);
}

bool InputDeviceManager::CheckButtonsANY(std::uint32_t port, std::uint16_t mask, int mode) const {
  const Controller_Info* c = GetEnabledControllerInfo(port);
  if (c == nullptr || mode < 0 || mode > 3) return false;
  // Ignored buttons leave the question altogether; otherwise mode 0 could report a masked button
  // as up. If no bits remain, the answer is false.
  mask = static_cast<std::uint16_t>(mask & ~c->maskedDigitalButtons);
  for (std::uint32_t b = 0; b < CTRL_BUTTON_COUNT; ++b) {
    const auto bit = static_cast<std::uint16_t>(1u << b);
    if ((mask & bit) != 0 && ModeHolds(*c, bit, mode)) return true;
  }
  return false;
}

bool InputDeviceManager::CheckButtonsALL(std::uint32_t port, std::uint16_t mask, int mode) const {
  const Controller_Info* c = GetEnabledControllerInfo(port);
  if (c == nullptr || mode < 0 || mode > 3) return false;
  // Ignored buttons cannot make the test fail: asking for 0x0003 with 0x0001 masked checks bit 1
  // alone. If no bits remain, the answer is true.
  mask = static_cast<std::uint16_t>(mask & ~c->maskedDigitalButtons);
  for (std::uint32_t b = 0; b < CTRL_BUTTON_COUNT; ++b) {
    const auto bit = static_cast<std::uint16_t>(1u << b);
    if ((mask & bit) != 0 && !ModeHolds(*c, bit, mode)) return false;
  }
  return true;
}

void InputDeviceManager::GetStickPosition(std::uint32_t port, Controller_StickID stick, float& x, float& y) const {
  const Controller_Info* c = GetEnabledControllerInfo(port);
  // Leaves x and y untouched, so callers must set them beforehand.
  if (c == nullptr) return;
  const Controller_PositionInfo& p = stick == CTRL_STICK_RIGHT ? c->rightStick : c->leftStick;
  x = p.X;
  y = p.Y;
}

// Replaces the earlier mask instead of adding to it, and does not accept kAllPorts. Buttons that
// are not held drop out of the mask at the next Update.
void InputDeviceManager::IgnoreUntilButtonReleased(std::uint32_t port, std::uint16_t mask) {
  if (port >= kNumPorts || !m_Controllers[port].controllerEnabled) return;
  m_Controllers[port].maskedDigitalButtons = mask;
}

// The delta is in pressure units per Update. Zero takes the button out of the mask, so
// ApplySpeedSensitivity skips it.
void InputDeviceManager::SetButtonSpeedSensitivity(std::uint8_t delta, std::uint32_t button) {
  if (button >= CTRL_BUTTON_COUNT) return;
  m_ButtonDeltasForTrigger[button] = delta;
  const auto bit = static_cast<std::uint16_t>(1u << button);
  if (delta != 0) {
    m_sensitivityMask |= bit;
  } else {
    m_sensitivityMask &= static_cast<std::uint16_t>(~bit);
  }
}

void InputDeviceManager::ResetController(std::uint32_t port) {
  if (port >= kNumPorts) return;
  Controller_Info& c = m_Controllers[port];
  // Kept across the wipe so that resetting a connected port does not trigger the connect callback
  // again. Ignore mask, pressure floors and pending rumble are all cleared.
  const bool enabled = c.controllerEnabled;
  c = Controller_Info{};
  c.controllerEnabled = enabled;
  c.leftStick = {0.0f, 0.0f};
  c.rightStick = {0.0f, 0.0f};
}

// Returns the replaced callback so that a caller can restore or chain it; null turns the
// notification off.
InputDeviceManager::PadConnectCallback InputDeviceManager::SetPadConnectCallback(PadConnectCallback callback) {
  PadConnectCallback previous = m_callback;
  m_callback = callback;
  return previous;
}

InputDeviceManager::NunchukConnectCallback InputDeviceManager::SetNunchukConnectCallback(
    NunchukConnectCallback callback) {
  NunchukConnectCallback previous = m_nunchukConnectCallback;
  m_nunchukConnectCallback = callback;
  return previous;
}

InputDeviceManager::LowBatteryCallback InputDeviceManager::SetLowBatteryCallback(LowBatteryCallback callback) {
  LowBatteryCallback previous = mLowBatteryCallback;
  mLowBatteryCallback = callback;
  return previous;
}

// Only stores the request; the last call before the post tick wins.
void InputDeviceManager::SetActuators(std::uint32_t port, std::uint8_t a, std::uint8_t b) {
  if (port >= kNumPorts || !m_Controllers[port].controllerEnabled) return;
  m_Controllers[port].actuatorValues[0] = a;
  m_Controllers[port].actuatorValues[1] = b;
}

// The slot is ignored, matching the callbacks, which pass the port as the id and 0 as the slot.
std::uint32_t InputDeviceManager::TranslatePortAndSlotToID(std::uint32_t port, std::uint32_t) const { return port; }

}  // namespace Framework
}  // namespace TULM
