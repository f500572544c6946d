#pragma once
// The world of a test of the voice-over, chatter, murmur and phone managers:
// the engine started with its random plug-in, the message registry and the
// logic's messages open, and a simulation manager; taken down in the reverse
// order. A fixture derived from it drops what it made before calling
// TearDown here.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/random.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/simulation_manager.h"
#include "../../engine/core/engine_fixture.h"

namespace audiotest {

class AudioWorld : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_EQ(1, ZpRandomPluginAttach());
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    sim_ = std::make_unique<TULM::Framework::SimManager>(7168, 7168, &alloc_, 2000, 4000);
  }
  void TearDown() override {
    sim_.reset();
    PXD::MainLoop::Logic::Close();
    EngineInitTest::TearDown();
  }

  int display_ = 0;
  restest::CountingAllocator alloc_;
  std::unique_ptr<TULM::Framework::SimManager> sim_;
};

}  // namespace audiotest
