// The car blocker a character ignores: kept while he is within a blocker's
// radius of the car's nearest blocker, forgotten beyond it; anything that is
// not a car, and a car without blockers, are left alone.
#include <gtest/gtest.h>

#include <memory>

#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "navigation/path_finder.h"
#include "writers/attribute_packet_writer.h"
#include "../player/player_test_support.h"

namespace {

using TULM::Framework::Navigation::DynamicBlocker;
namespace W = quillmoor::writers;

class Walker : public TULM::Modules::Sentient {
 public:
  explicit Walker(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class IgnoredBlocker : public playertest::PlayerWorld {
 protected:
  void TearDown() override {
    walker.reset();
    car.reset();
    other.reset();
    PlayerWorld::TearDown();
  }
  const PXD::CAttributePacket& At(const char* kind, float x, float z) {
    W::ChunkedPacketWriter w(kind);
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    return Bind(w.Finish());
  }
  std::unique_ptr<Walker> walker;
  std::unique_ptr<TULM::Vehicles::WhiteboxCar> car;
  std::unique_ptr<TULM::Framework::Entity> other;
};

TEST_F(IgnoredBlocker, ForgottenOnceMoreThanARadiusFromTheNearestBlocker) {
  walker = std::make_unique<Walker>(At("Sentient", 0.0f, 0.0f));
  car = std::make_unique<TULM::Vehicles::WhiteboxCar>(At("WhiteboxCar", 0.0f, 0.0f), 0x4000);
  walker->m_pIgnoreEntityBlocker = car.get();
  walker->CheckIgnoreEntityBlocker();
  EXPECT_EQ(walker->m_pIgnoreEntityBlocker.Get(), car.get()) << "a car without blockers is kept";

  for (int i = 0; i < 3; ++i) {
    car->m_pBlocker[i] = new DynamicBlocker();
    car->m_blockerInfo[i] = ZwV3d{0.0f, static_cast<float>(i - 1) * 1.5f, 1.0f};
  }
  car->UpdateBlockers();
  // The rim of the front blocker is at z 2.5: within 1.0 beyond it he is kept.
  struct Case {
    float z;
    bool kept;
  };
  for (const Case& c : {Case{3.4f, true}, Case{3.5f, true}, Case{3.6f, false}}) {
    SCOPED_TRACE(c.z);
    walker->m_pIgnoreEntityBlocker = car.get();
    walker->SetPosition(ZwV3d{0.0f, 0.0f, c.z});
    walker->CheckIgnoreEntityBlocker();
    EXPECT_EQ(walker->m_pIgnoreEntityBlocker.Get() != nullptr, c.kept);
  }

  // Not a car: kept however far.
  W::ChunkedPacketWriter w("Entity");
  other = std::make_unique<TULM::Framework::Entity>(Bind(w.Finish()), std::uint16_t{0});
  walker->m_pIgnoreEntityBlocker = other.get();
  walker->SetPosition(ZwV3d{0.0f, 0.0f, 50.0f});
  walker->CheckIgnoreEntityBlocker();
  EXPECT_EQ(walker->m_pIgnoreEntityBlocker.Get(), other.get());
}

}  // namespace
