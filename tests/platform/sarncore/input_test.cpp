// sarncore's input interface: the event ring, the device registry, the one
// interface and the library's memory.
#include "platform/sarncore/input.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "console/host.h"
#include "console/pad.h"
#include "console/wpad.h"
#include "foundation/counting_allocator.h"
#include "platform/sarncore/remote_pad.h"

namespace {

using namespace SarnInput;

class SarnInputMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::ResetRemotes();
    SetAllocator(&mAllocator);
  }
  void TearDown() override {
    while (gInterface) gInterface->Release();
    ReleaseAllocator();
    console::host::ResetPads();
    console::host::ResetRemotes();
  }

  // Every free names the size its block was allocated with.
  void ExpectExactFrees() const {
    std::map<void*, std::size_t> sizes;
    for (const auto& r : mAllocator.Requests())
      if (r.block) sizes[r.block] = r.size;
    for (const auto& f : mAllocator.Frees()) {
      ASSERT_TRUE(sizes.count(f.block)) << "a block this allocator never gave";
      EXPECT_EQ(f.size, sizes[f.block]);
    }
  }

  qmtest::CountingAllocator mAllocator;
};

TEST_F(SarnInputMemory, AQueueOf32Holds31Events) {
  EventQueue* queue = EventQueue::Create(32);
  ASSERT_NE(queue, nullptr);
  Event e;
  for (unsigned i = 0; i < 31; ++i) {
    e.mObjectIndex = i;
    EXPECT_EQ(queue->AddEvent(&e), RI_OK) << i;
  }
  e.mObjectIndex = 31;
  EXPECT_EQ(queue->AddEvent(&e), RI_EVENT_QUEUE_FULL);
  for (unsigned i = 0; i < 31; ++i) {
    Event* got = queue->GetEvent();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->mObjectIndex, i);  // the 32nd is lost
  }
  EXPECT_EQ(queue->GetEvent(), nullptr);
  // Around the ring again, and Clear drops what was not fetched.
  for (unsigned round = 0; round < 3; ++round) {
    for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(queue->AddEvent(&e), RI_OK);
    queue->Clear();
    EXPECT_EQ(queue->GetEvent(), nullptr);
  }
  delete queue;
  EXPECT_EQ(mAllocator.LiveBlocks(), 0u);
  ExpectExactFrees();
  EXPECT_EQ(EventQueue::Create(0), nullptr);
}

TEST_F(SarnInputMemory, ObjectsAreAllocatedWithTheirNameAndTags) {
  EventQueue* queue = EventQueue::Create(4);
  ASSERT_NE(queue, nullptr);
  ASSERT_EQ(mAllocator.Requests().size(), 2u);
  for (const auto& r : mAllocator.Requests()) {
    ASSERT_EQ(r.tags.size(), 4u);
    EXPECT_EQ(r.tags[0].tag, 1u);  // the name
    EXPECT_EQ(r.tags[1].tag, KZ::kTagAlignment);
    EXPECT_EQ(r.tags[2], (qmtest::CountingAllocator::Tag{KZ::kTagAlignmentOffset, 0}));
    EXPECT_EQ(r.tags[3], (qmtest::CountingAllocator::Tag{KZ::kTagHighMemory, 0}));
  }
  delete queue;
}

TEST_F(SarnInputMemory, EventsStartReleasedWithoutDevice) {
  const Event e;
  EXPECT_EQ(e.mpDevice, nullptr);
  EXPECT_EQ(e.mType, Event::TYPE_RELEASED);
  EXPECT_EQ(e.mObject, Event::OBJECT_UNKNOWN);
  EXPECT_EQ(e.mObjectIndex, 0u);
  EXPECT_EQ(e.mTimestamp, 0u);
}

struct TestDevice : DeviceImp {
  explicit TestDevice(Type type) : DeviceImp(PLATFORM_GC, type) {}
};

TEST_F(SarnInputMemory, TheRegistryHolds32DevicesAndFillsGapsFromTheEnd) {
  ConfigOptions options;
  InterfaceImp* itf = new ("test interface") InterfaceImp(options);
  ASSERT_NE(itf, nullptr);
  EXPECT_EQ(itf->GetPad(), nullptr);
  std::vector<TestDevice*> devices;
  for (int i = 0; i < 32; ++i) {
    devices.push_back(new ("test device") TestDevice(i == 5 ? Device::TYPE_MOUSE : Device::TYPE_PAD));
    EXPECT_TRUE(itf->RegisterDevice(devices.back()));
  }
  TestDevice* extra = new ("test device") TestDevice(Device::TYPE_KEYBOARD);
  EXPECT_FALSE(itf->RegisterDevice(extra));
  EXPECT_EQ(itf->GetKeyboard(), nullptr);
  EXPECT_EQ(itf->GetPad(), devices[31]);  // the most recent pad
  EXPECT_EQ(itf->GetMouse(), devices[5]);

  // Taking one out of the middle moves the last into its place.
  EXPECT_TRUE(itf->UnRegisterDevice(devices[10]));
  EXPECT_EQ(itf->GetNumDevices(), 31u);
  EXPECT_EQ(itf->GetDevice(10), devices[31]);
  EXPECT_FALSE(itf->UnRegisterDevice(devices[10]));
  EXPECT_EQ(itf->GetPad(), devices[31]);  // it did not name the pad pointer
  EXPECT_TRUE(itf->UnRegisterDevice(devices[31]));
  EXPECT_EQ(itf->GetPad(), nullptr);  // null again, not the previous pad
  EXPECT_TRUE(itf->UnRegisterDevice(devices[5]));
  EXPECT_EQ(itf->GetMouse(), nullptr);
  EXPECT_TRUE(itf->RegisterDevice(extra));
  EXPECT_EQ(itf->GetKeyboard(), extra);

  delete devices[10];
  delete devices[31];
  delete devices[5];
  // The interface destroys the devices still registered, even ones that do
  // not unregister themselves.
  EXPECT_EQ(itf->Release(), 0);
  EXPECT_EQ(mAllocator.LiveBlocks(), 0u);
  ExpectExactFrees();
}

TEST_F(SarnInputMemory, TheInterfaceIsOneReferenceCountedObject) {
  ConfigOptions options;
  options.mAllocator = &mAllocator;
  options.mMaxNumEffects = 4;
  Interface* first = Interface::CreateInstance(options);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(gInterface, first);
  EXPECT_EQ(Interface::CreateInstance(options), first);  // no reference added
  EXPECT_EQ(first->AddRef(), 2);
  EXPECT_EQ(first->Release(), 1);
  EXPECT_NE(first->GetPad(), nullptr);
  EXPECT_EQ(first->GetMouse(), nullptr);
  // The console's interface set up the older pad library.
  EXPECT_EQ(console::host::GetPadAnalogMode(), PAD_MODE_3);
  EXPECT_EQ(console::host::GetSamplingRate(), 0u);
  EXPECT_GT(mAllocator.RefCount(), 0);
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(gInterface, nullptr);
  // Everything it allocated is back, with its size; the allocator is released.
  EXPECT_EQ(mAllocator.LiveBlocks(), 0u);
  ExpectExactFrees();
  ReleaseAllocator();
  EXPECT_EQ(mAllocator.RefCount(), 0);
  SetAllocator(&mAllocator);
}

TEST_F(SarnInputMemory, UpdateDropsEventsNotFetched) {
  ConfigOptions options;
  options.mAllocator = &mAllocator;
  InterfaceImp* itf = static_cast<InterfaceImp*>(Interface::CreateInstance(options));
  ASSERT_NE(itf, nullptr);
  Event e;
  itf->GetEventQueue()->AddEvent(&e);
  itf->GetEventQueue()->AddEvent(&e);
  ASSERT_NE(itf->GetEvent(), nullptr);
  itf->Update();  // nothing is connected: the pads add nothing
  EXPECT_EQ(itf->GetEvent(), nullptr);
}

TEST_F(SarnInputMemory, TheEnumerationCallbackChoosesThePads) {
  ConfigOptions options;
  options.mAllocator = &mAllocator;
  options.mEnumDevicesCallbackUserData = 2;
  options.mpEnumDevicesCallback = [](Device* device, unsigned userData, Interface*) {
    return device->mInfo.mPortNum == userData ? 1 : 0;
  };
  InterfaceImp* itf = static_cast<InterfaceImp*>(Interface::CreateInstance(options));
  ASSERT_NE(itf, nullptr);
  ASSERT_EQ(itf->GetNumDevices(), 1u);
  Device* pad = itf->GetDevice(0);
  ASSERT_NE(pad, nullptr);
  // Port 3 registered last and was then destroyed, which cleared the pad
  // pointer: it names the most recent pad only.
  EXPECT_EQ(itf->GetPad(), nullptr);
  EXPECT_EQ(pad->mInfo.mPortNum, 2u);
  EXPECT_EQ(pad->mInfo.mPlatform, PLATFORM_GC);
  EXPECT_EQ(pad->mInfo.mType, Device::TYPE_PAD);
}

TEST_F(SarnInputMemory, CreateInstanceFailsCleanlyWithoutMemory) {
  mAllocator.FailAfter(0);
  ConfigOptions options;
  options.mAllocator = &mAllocator;
  EXPECT_EQ(Interface::CreateInstance(options), nullptr);
  EXPECT_EQ(gInterface, nullptr);
  mAllocator.FailAfter(-1);
}

}  // namespace
