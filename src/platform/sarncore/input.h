#pragma once
// sarncore's controller input library: one reference-counted interface owns
// the input devices, updates them once per frame and queues what changed as
// events. The console's devices are in remote_pad.h, their rumble in rumble.h.
#include <cstddef>

#include "platform/allocator/allocator.h"

namespace SarnInput {

enum Platform : int {
  PLATFORM_PC = 0,
  PLATFORM_PS2 = 1,
  PLATFORM_XBOX = 2,
  PLATFORM_GC = 3,
  PLATFORM_XENON = 4,
  PLATFORM_PS3 = 5,
  PLATFORM_RVL = 6,
};

enum RiResult : int {
  RI_OK = 0,
  RI_EVENT_QUEUE_FULL = 1,
  RI_EVENT_NOT_FOUND = 2,
  RI_FUNCTION_NOT_IMPLEMENTED = 3,
  RI_ACQUIRE_FAILED = 4,
  RI_NO_DIRECTINPUT_DEVICE = 5,
  RI_FAILED_GETTING_DEVICE_STATE = 6,
  RI_NO_EFFECT = 7,
};

// ---------------------------------------------------------------------------
// Memory of the library. Every object of it (interface, devices, effects,
// event queue) is allocated and freed here, with its exact size.

// Releases the previous allocator, stores `allocator` and adds a reference.
// Null selects the foundation's default allocator.
void SetAllocator(KZ::Allocator::IAllocator* allocator);
void ReleaseAllocator();
void* AllocateMemSize(const char* name, std::size_t size, std::size_t alignment, std::size_t alignmentOffset,
                      bool highMemory);
void FreeMemSize(void* p, std::size_t size);

// Base of the library's objects: new and delete go through the functions
// above. Deleting through a base pointer frees the most-derived size, since
// every such class has a virtual destructor.
class Allocated {
 public:
  static void* operator new(std::size_t size, const char* name) noexcept;
  static void operator delete(void* p, std::size_t size) noexcept;
  // Matches the placement form (used only if a constructor could fail).
  static void operator delete(void* p, const char* name) noexcept;
};

class Device;
class Interface;

// ---------------------------------------------------------------------------
// Force-feedback effects (the console's form is RvlEffect, rumble.h).
class Effect : public Allocated {
 public:
  struct Info {
    Info() : mFullStop(0) {}
    unsigned mFullStop;  // non-zero stops the motor hard
  };
  enum Status : int {
    STATUS_STOPPED = 0,
    STATUS_PLAYING = 1,
  };

  virtual ~Effect() = default;
  virtual void Start() {}
  virtual void Stop() {}
  virtual Status GetStatus() { return STATUS_STOPPED; }
  virtual Device* GetDevice() { return nullptr; }
  virtual void GetInfo(Info*) {}
  virtual void SetInfo(Info*) {}
};

class EffectImp : public Effect {
 public:
  Status GetStatus() override { return mStatus; }
  Device* GetDevice() override { return mpDevice; }
  // Copies the info out; a null argument is ignored.
  void GetInfo(Info* info) override;
  // Stores the device and a copy of the info (null: the default info),
  // stopped, and takes the slot.
  virtual void Init(Device* device, Info* info);
  // Frees the slot.
  virtual void Release();

  bool InUse() const { return mInUse != 0; }

 protected:
  Info mInfo;
  Device* mpDevice = nullptr;
  Status mStatus = STATUS_STOPPED;
  unsigned char mInUse = 0;
};

// ---------------------------------------------------------------------------
// Devices.
class Device : public Allocated {
 public:
  enum Type : int {
    TYPE_UNKNOWN = 0,
    TYPE_KEYBOARD = 1,
    TYPE_MOUSE = 2,
    TYPE_PAD = 3,
  };

  struct Info {
    Platform mPlatform;
    Type mType;
    unsigned mJoypadID;
    unsigned mControllerID;  // 1 once the device has been seen
    unsigned mPortNum;
  };

  struct Capabilities {
    unsigned mNumDigitalButtons;
    unsigned mNumAnalogButtons;
    // One word of bit fields from the most significant bit: attached, force
    // feedback, 30 unused. Declared low bit first, as the host ABIs allocate.
    unsigned mUnused : 30;
    unsigned mForceFeedback : 1;
    unsigned mAttached : 1;
  };

  struct AXES {
    int mX, mY, mZ;
  };

  union Data {
    struct Pad {
      AXES mDirection[3];
      int mButtons[64];
      int ConsecutiveLostDpdPackets;
    } mPad;
    struct Keyboard {
      unsigned char mMap[256];
    } mKeyboard;
    struct Mouse {
      int mX, mY, mZ;
      unsigned char mButtons[8];
    } mMouse;
  };

  Device(Platform platform, Type type);
  virtual ~Device() = default;
  virtual Data* GetData() { return &mData; }
  virtual RiResult Acquire() { return RI_OK; }
  virtual RiResult Release() { return RI_OK; }
  virtual RiResult Update() { return RI_OK; }
  virtual Effect* CreateEffect(Effect::Info*) { return nullptr; }
  virtual Effect* GetEffect() { return nullptr; }
  virtual unsigned GetKeyState(unsigned) { return 0; }

  // Zeroes the info and the capabilities (not the data).
  void InitData();

  Info mInfo;
  Capabilities mCapabilities;
  Data mData;
};

// Implementation base of concrete devices.
class DeviceImp : public Device {
 public:
  using Device::Device;
};

// ---------------------------------------------------------------------------
// Events.
class Event {
 public:
  enum Type : int {
    TYPE_CONNECTED = 0,
    TYPE_DISCONNECTED = 1,
    TYPE_NUNCHUK_CONNECTED = 2,
    TYPE_NUNCHUK_DISCONNECTED = 3,
    TYPE_LOW_BATTERY_LEVEL = 4,
    TYPE_PRESSED = 5,
    TYPE_RELEASED = 6,
    TYPE_CHANGE = 7,
  };
  enum Object : int {
    OBJECT_UNKNOWN = 0,
    OBJECT_BUTTON = 1,
    OBJECT_MDIRECTION = 2,
    OBJECT_DIRECTIONLEFT = 3,
    OBJECT_DIRECTIONRIGHT = 4,
    OBJECT_DIRECTPOINTINGDEVICE = 5,
    OBJECT_CONSECUTIVELOSTPACKETS = 6,
  };

  Device* mpDevice = nullptr;
  Type mType = TYPE_RELEASED;
  Object mObject = OBJECT_UNKNOWN;
  unsigned mObjectIndex = 0;
  unsigned mTimestamp = 0;  // ticks of ITimer::GetTime
  unsigned mVirtKey = 0;
  unsigned mASCIIKey = 0;
  unsigned mKeyState = 0;
};

// A ring of slots that holds at most size - 1 events.
class EventQueue : public Allocated {
 public:
  struct EventContainer {
    Event mEvent;
    EventContainer* mpNext;
  };

  // Null when the slots cannot be allocated or `size` is 0.
  static EventQueue* Create(unsigned size);
  virtual ~EventQueue();

  // Copies the event into the head slot and commits it unless the queue is full.
  RiResult AddEvent(Event* event);
  // The oldest event, or null.
  Event* GetEvent();
  // Drops every queued event.
  void Clear() { mpTail = mpHead; }

 private:
  EventQueue() = default;

  unsigned mQueueSize = 0;
  EventContainer* mpQueue = nullptr;
  EventContainer* mpHead = nullptr;  // next slot to write
  EventContainer* mpTail = nullptr;  // next event to read
};

// ---------------------------------------------------------------------------
// The interface.
struct ConfigOptions {
  KZ::Allocator::IAllocator* mAllocator = nullptr;
  // Returns non-zero to keep the device; null keeps every device.
  int (*mpEnumDevicesCallback)(Device* device, unsigned userData, Interface* inputInterface) = nullptr;
  unsigned mEnumDevicesCallbackUserData = 0;
  unsigned mEventQueueSize = 32;
  unsigned mMaxNumEffects = 0;
};

class Interface : public Allocated {
 public:
  // The one interface: created on the first call, then returned as it is
  // (no reference added). Null when it cannot be allocated.
  static Interface* CreateInstance(const ConfigOptions& options);

  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual RiResult Update() = 0;
  virtual Device* GetPad() = 0;
  virtual Device* GetMouse() = 0;
  virtual Device* GetKeyboard() = 0;
  virtual Event* GetEvent() = 0;
  virtual ~Interface() = default;
};

extern Interface* gInterface;

class InterfaceImp : public Interface {
 public:
  static constexpr unsigned kMaxDevices = 32;

  explicit InterfaceImp(const ConfigOptions& options);
  ~InterfaceImp() override;

  int AddRef() override { return ++mRefcount; }
  // At 0 the interface is destroyed and the library's allocator released.
  int Release() override;
  // Drops the events not fetched since the previous update, then updates
  // every device in registration order.
  RiResult Update() override;
  Device* GetPad() override { return mpPad; }
  Device* GetMouse() override { return mpMouse; }
  Device* GetKeyboard() override { return mpKeyboard; }
  Event* GetEvent() override;

  // False when 32 devices are registered.
  bool RegisterDevice(DeviceImp* device);
  // Moves the last entry into the device's place; false when it is not registered.
  bool UnRegisterDevice(DeviceImp* device);

  EventQueue* GetEventQueue() { return mpEventQueue; }
  const ConfigOptions& GetConfigOptions() const { return mConfigOptions; }
  unsigned GetNumDevices() const { return mNumDevices; }
  DeviceImp* GetDevice(unsigned index) { return index < mNumDevices ? mpDeviceList[index] : nullptr; }

 protected:
  // Destroys devices from the front of the list until it is empty.
  void DestroyDevices();

  ConfigOptions mConfigOptions;
  int mRefcount = 1;
  DeviceImp* mpDeviceList[kMaxDevices] = {};
  unsigned mNumDevices = 0;
  Device* mpMouse = nullptr;
  Device* mpKeyboard = nullptr;
  Device* mpPad = nullptr;
  EventQueue* mpEventQueue = nullptr;
};

// The time base of events: sarncore's tick counter (100 per second).
struct ITimer {
  static unsigned GetTime();
};

}  // namespace SarnInput
