#pragma once
// The engine opened on the display device with the world plug-in family and
// the skin plug-in attached and a resource arena, for models built by the
// model builder.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "driver_fixture.h"
#include "engine/core/skin.h"
#include "engine/core/world.h"
#include "writers/model/model_builder.h"

namespace drivertest {

class MeshTest : public DriverTest {
 protected:
  std::uint32_t ArenaSize() const override { return 1u << 20; }
  void AttachPlugins() override {
    ASSERT_TRUE(TULM_ZpWorldPluginAttach());
    ASSERT_EQ(1, ZpSkinPluginAttach());
  }
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
  }
  void TearDown() override {
    for (writers::ModelObjects& m : models_) m.Destroy();
    models_.clear();
    DriverTest::TearDown();
  }

  // Builds a model from its text description (kept until the test ends).
  writers::ModelObjects& Build(const std::string& text) {
    writers::ModelDesc desc;
    std::string error;
    EXPECT_TRUE(writers::ParseModelDescription(text, &desc, &error)) << error;
    models_.emplace_back();
    EXPECT_TRUE(writers::BuildModel(desc, &models_.back(), &error)) << error;
    return models_.back();
  }

  std::deque<writers::ModelObjects> models_;
};

}  // namespace drivertest
