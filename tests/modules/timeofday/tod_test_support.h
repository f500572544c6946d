#pragma once
// The time-of-day entities made from packets built by the packet writer, with
// the message registry and the logic's tick messages open, the lighting
// manager and light-scattering block installed, and the clock's messages
// registered. Each test drives running ticks of a fixed frame time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/timeofday/tone_manager.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/engine_fixture.h"

namespace todtest {

using quillmoor::writers::ChunkedPacketWriter;
using GameTime = TULM::Modules::TimeOfDayManager::GameTime;

// Deliveries of a message in a recording.
inline int CountOf(const std::vector<msgtest::Call>& log, const PXD::CEventId& id) {
  int n = 0;
  for (const msgtest::Call& c : log) n += c.msg == id.pEventId;
  return n;
}

class TodFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    AttachPlugins();
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgGameTimeUpdated, "iMsgGameTimeUpdated");
    PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgGameTimeMidnight, "iMsgGameTimeMidnight");
    PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgGameTimeReset, "iMsgGameTimeReset");
    TULM::Modules::ToneManager::RegisterToneManagerMessages();
    lighting_ = std::make_unique<TULM::LightingManager>();
    scatter_ = std::make_unique<TULM::LightScatter>();
    TULM::Time::g_simFrameTimeInSec = 1.0f / 60.0f;
    TULM::Time::g_simTimeElapsedInSec = 0.0f;
  }
  void TearDown() override {
    objects_.clear();
    scatter_.reset();
    lighting_.reset();
    PXD::CEventHandler::UnRegisterMsg(TULM::Modules::iMsgToneManagerPing);
    PXD::CEventHandler::UnRegisterMsg(TULM::Modules::iMsgFoggedZoneManagerPing);
    PXD::CEventHandler::UnRegisterMsg(TULM::Modules::iMsgGameTimeUpdated);
    PXD::CEventHandler::UnRegisterMsg(TULM::Modules::iMsgGameTimeMidnight);
    PXD::CEventHandler::UnRegisterMsg(TULM::Modules::iMsgGameTimeReset);
    PXD::MainLoop::Logic::Close();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }

  // What a fixture attaches between the engine's initialisation and open.
  virtual void AttachPlugins() {}

  // An object of class T from a chunked packet whose sections the caller
  // fills (the first one is opened on the section name given).
  template <typename T>
  T* Make(const char* className, const char* section,
          const std::function<void(ChunkedPacketWriter&)>& fill = [](ChunkedPacketWriter&) {}) {
    ChunkedPacketWriter w(className);
    w.InstanceId({0x70D, 7, 7, static_cast<std::uint32_t>(images_.size())}).Section(section);
    fill(w);
    images_.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
    auto* object = static_cast<T*>(T::MakeNew(*packets_.back()));
    object->HandleAttributes(*packets_.back());  // as the class factory does
    objects_.emplace_back(object);
    return object;
  }
  void Destroy(const TULM::Framework::Base* object) {
    for (auto& o : objects_) {
      if (o.get() == object) o.reset();
    }
  }
  // Sends the post-spawn message, as the simulation manager does once a group exists.
  void PostSpawn() {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      TULM::Time::g_simTimeElapsedInSec += TULM::Time::g_simFrameTimeInSec;
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }

  ZwMemoryFunctions memory_{};
  int display_ = 0;
  std::unique_ptr<TULM::LightingManager> lighting_;
  std::unique_ptr<TULM::LightScatter> scatter_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets_;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects_;
};

}  // namespace todtest
