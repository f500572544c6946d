/*
 * Manages the life of the single input interface, its device list, its event ring and the memory
 * they all come from. CreateInstance installs the allocator before building the interface, and the
 * last Release destroys queue and devices before letting that allocator go. Each Update empties
 * the ring and then runs the devices, so callers fetch events between one update and the next.
 * There is no locking here, so calls from several threads need their own.
 */
#include "platform/sarncore/input.h"

#include <new>

#include "foundation/default_allocator.h"
#include "platform/sarncore/mem.h"
#include "platform/sarncore/remote_pad.h"
#include "platform/sarncore/timer.h"

namespace SarnInput {
namespace {

KZ::Allocator::IAllocator* sAllocator = nullptr;

// Objects of the library: 16-byte aligned, as the host's new gives.
constexpr std::size_t kObjectAlignment = 16;
// Tag 1 carries the allocation's name (read by heap reports, ignored by the heaps).
constexpr std::uint32_t kTagName = 1;

// Used for both allocating and freeing, so the allocator must not change while any object of the
// library is alive; otherwise a block would go back to a heap it did not come from.
KZ::Allocator::IAllocator* CurrentAllocator() {
  return sAllocator ? sAllocator : TULM::Common::DefaultIAllocator::GetSingletonPtr();
}

}  // namespace

Interface* gInterface = nullptr;

void SetAllocator(KZ::Allocator::IAllocator* allocator) {
  if (sAllocator) sAllocator->Release();
  sAllocator = allocator;
  if (sAllocator) sAllocator->AddRef();
}

void ReleaseAllocator() {
  if (sAllocator) sAllocator->Release();
  sAllocator = nullptr;
}

// The tags form a chain on the stack, name to alignment to offset to high memory, valid only
// during the Alloc call. The high-memory tag is passed even when its value is 0.
void* AllocateMemSize(const char* name, std::size_t size, std::size_t alignment, std::size_t alignmentOffset,
                      bool highMemory) {
  KZ::TagValuePair high(KZ::kTagHighMemory, highMemory ? 1u : 0u);
  KZ::TagValuePair offset(KZ::kTagAlignmentOffset, alignmentOffset);
  KZ::TagValuePair align(KZ::kTagAlignment, alignment);
  KZ::TagValuePair named(kTagName, const_cast<char*>(static_cast<const char*>(name ? name : "SarnInput")));
  named.mNext = &align;
  align.mNext = &offset;
  offset.mNext = &high;
  return CurrentAllocator()->Alloc(size, named);
}

void FreeMemSize(void* p, std::size_t size) {
  if (p) CurrentAllocator()->Free(p, size);
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null,
// which is what the callers test for.
void* Allocated::operator new(std::size_t size, const char* name) noexcept {
  return AllocateMemSize(name, size, kObjectAlignment, 0, false);
}

void Allocated::operator delete(void* p, std::size_t size) noexcept { FreeMemSize(p, size); }

void Allocated::operator delete(void* p, const char*) noexcept { FreeMemSize(p, 0); }

// ---------------------------------------------------------------------------

Device::Device(Platform platform, Type type) {
  InitData();
  mInfo.mPlatform = platform;
  mInfo.mType = type;
}

void Device::InitData() {
  mInfo = Info{};
  mCapabilities.mNumDigitalButtons = 0;
  mCapabilities.mNumAnalogButtons = 0;
  mCapabilities.mUnused = 0;
  mCapabilities.mForceFeedback = 0;
  mCapabilities.mAttached = 0;
}

// ---------------------------------------------------------------------------

EventQueue* EventQueue::Create(unsigned size) {
  if (size == 0) return nullptr;
  auto* slots = static_cast<EventContainer*>(AllocateMemSize(
      "SarnInput::EventQueue slots", sizeof(EventContainer) * size, alignof(EventContainer), 0, false));
  if (!slots) return nullptr;
  EventQueue* queue = new ("SarnInput::EventQueue") EventQueue;
  if (!queue) {
    FreeMemSize(slots, sizeof(EventContainer) * size);
    return nullptr;
  }
  for (unsigned i = 0; i < size; ++i) new (&slots[i]) EventContainer{Event{}, &slots[(i + 1) % size]};
  queue->mQueueSize = size;
  queue->mpQueue = slots;
  queue->mpHead = queue->mpTail = slots;
  return queue;
}

EventQueue::~EventQueue() { FreeMemSize(mpQueue, sizeof(EventContainer) * mQueueSize); }

// The head slot never holds a queued event, so writing it before the check loses nothing. With 4
// slots, three events are accepted; on the fourth the slot after the head is the tail and the
// event is not committed. A null event is ignored and counts as success.
RiResult EventQueue::AddEvent(Event* event) {
  if (!event) return RI_OK;
  mpHead->mEvent = *event;
  if (mpHead->mpNext == mpTail) return RI_EVENT_QUEUE_FULL;
  mpHead = mpHead->mpNext;
  return RI_OK;
}

// The pointer leads into the ring, and the slot is already free for reuse, so copy the event
// before more are added.
Event* EventQueue::GetEvent() {
  if (mpTail == mpHead) return nullptr;
  Event* event = &mpTail->mEvent;
  mpTail = mpTail->mpNext;
  return event;
}

// ---------------------------------------------------------------------------

Interface* Interface::CreateInstance(const ConfigOptions& options) {
  if (gInterface) return gInterface;
  SetAllocator(options.mAllocator);
  RvlInterface* created = new ("SarnInput::RvlInterface") RvlInterface(options);
  if (!created) {
    ReleaseAllocator();
    return nullptr;
  }
  gInterface = created;
  return gInterface;
}

// The queue may be null, for size 0 or failed memory; Update and GetEvent then work without
// events.
InterfaceImp::InterfaceImp(const ConfigOptions& options) : mConfigOptions(options) {
  mpEventQueue = EventQueue::Create(options.mEventQueueSize);
}

// The queue goes before the devices, so a device's destructor finds GetEventQueue returning null.
InterfaceImp::~InterfaceImp() {
  delete mpEventQueue;
  mpEventQueue = nullptr;
  DestroyDevices();
}

void InterfaceImp::DestroyDevices() {
  while (mNumDevices > 0) {
    DeviceImp* device = mpDeviceList[0];
    delete device;
    // A device that did not unregister itself is taken off here, so the
    // loop always ends.
    if (mNumDevices > 0 && mpDeviceList[0] == device) UnRegisterDevice(device);
  }
}

// The count is kept in a local because the object is gone by the return. The allocator is released
// after the delete, which still needs it to free the memory.
int InterfaceImp::Release() {
  const int count = --mRefcount;
  if (count == 0) {
    if (gInterface == this) gInterface = nullptr;
    delete this;
    ReleaseAllocator();
  }
  return count;
}

RiResult InterfaceImp::Update() {
  if (mpEventQueue) mpEventQueue->Clear();
  for (unsigned i = 0; i < mNumDevices; ++i) mpDeviceList[i]->Update();
  return RI_OK;
}

Event* InterfaceImp::GetEvent() { return mpEventQueue ? mpEventQueue->GetEvent() : nullptr; }

// The device registered last for a type is the one GetMouse, GetKeyboard or GetPad returns; other
// types are only listed.
bool InterfaceImp::RegisterDevice(DeviceImp* device) {
  if (!device || mNumDevices >= kMaxDevices) return false;
  mpDeviceList[mNumDevices++] = device;
  switch (device->mInfo.mType) {
    case Device::TYPE_MOUSE:
      mpMouse = device;
      break;
    case Device::TYPE_KEYBOARD:
      mpKeyboard = device;
      break;
    case Device::TYPE_PAD:
      mpPad = device;
      break;
    default:
      break;
  }
  return true;
}

// Filling the gap with the last entry changes the update order. The shortcut for the device's type
// becomes null even if another device of that type remains listed.
bool InterfaceImp::UnRegisterDevice(DeviceImp* device) {
  for (unsigned i = 0; i < mNumDevices; ++i) {
    if (mpDeviceList[i] != device) continue;
    mpDeviceList[i] = mpDeviceList[--mNumDevices];
    mpDeviceList[mNumDevices] = nullptr;
    if (mpMouse == device) mpMouse = nullptr;
    if (mpKeyboard == device) mpKeyboard = nullptr;
    if (mpPad == device) mpPad = nullptr;
    return true;
  }
  return false;
}

unsigned ITimer::GetTime() { return static_cast<unsigned>(TIMER_gettick()); }

}  // namespace SarnInput
