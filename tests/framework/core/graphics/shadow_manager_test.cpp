// The blob-shadow record's defaults.
#include "framework/core/graphics/shadow_manager.h"

#include <gtest/gtest.h>

namespace {

using TULM::Graphics::ShadowInfo;

// Builds the record for types 0 and 2 and checks that the type is kept while the other fields get
// the same defaults for both.
TEST(ShadowInfo, TakesTheTypeGivenAndTheDefaultBlob) {
  for (int type : {0, 2}) {
    const ShadowInfo info(type);
    EXPECT_EQ(info.type, type);
    EXPECT_EQ(info.ptexture, nullptr);
    EXPECT_EQ(info.length, 1.5f);
    EXPECT_EQ(info.width, 1.5f);
    EXPECT_EQ(info.height, 4.0f);
    EXPECT_EQ(info.opacity, 0.5f);
  }
}

}  // namespace
