#pragma once
// The world a test's sentient characters live in: the engine started, the
// message registry and the logic loop open, the family groups reserved and
// the game's base services made; taken down in the reverse order. A fixture
// derived from it drops its characters before calling TearDown here.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "character_test_support.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/toolkits/group_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/sentient/sentient.h"

namespace chartest {

class SentientWorld : public ::testing::Test {
 protected:
  // `plugins` as EngineUp::Start takes them.
  explicit SentientWorld(bool (*plugins)() = nullptr) : plugins_(plugins) {}

  void SetUp() override {
    using TULM::Modules::Sentient;
    ASSERT_TRUE(engine.Start(plugins_));
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    groups = std::make_unique<TULM::Framework::GroupManager>(64, 2);
    for (int f = 0; f < Sentient::kNumFamilies; ++f)
      Sentient::m_familyHandles[f] = groups->ReserveGroup(("Family" + std::to_string(f)).c_str());
    services = std::make_unique<TULM::Modules::QuillmoorBaseServices>();
  }
  void TearDown() override {
    services.reset();
    for (int& h : TULM::Modules::Sentient::m_familyHandles) h = -1;
    groups.reset();
    PXD::MainLoop::Logic::Close();
    engine.Stop();
  }

  // Stands `e` at (x, 0, z) facing along `heading` (radians; 0 faces +z).
  static void Place(TULM::Framework::Entity& e, float x, float z, float heading = 0.0f) {
    ZwMatrix m = *e.GetMatrix();
    m.right = {std::cos(heading), 0.0f, -std::sin(heading)};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {std::sin(heading), 0.0f, std::cos(heading)};
    m.pos = {x, 0.0f, z};
    e.SetMatrixNoScale(m);
  }

  EngineUp engine;
  std::unique_ptr<TULM::Framework::GroupManager> groups;
  std::unique_ptr<TULM::Modules::QuillmoorBaseServices> services;

 private:
  bool (*plugins_)();
};

}  // namespace chartest
