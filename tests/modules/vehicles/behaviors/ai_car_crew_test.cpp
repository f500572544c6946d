// An AI car and the player's crew member in its way: a member on a collision
// course near the car is told to dodge it; one out of reach, beside its path
// or behind it is left alone, and only characters are warned.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "physkit/rigid_body.h"
#include "writers/car_packet_writer.h"
#include "../../npc/npc_world_support.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Vehicles::AICarBehavior;

class AICarCrewWorld : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                            proptest::Resource(W::TestCarChassisDescription())))}));
  }
  void TearDown() override {
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    if (player != nullptr) Destroy(player);
    player = nullptr;
    NPCWorld::TearDown();
  }
  // A car at the origin heading north at `speed`.
  AICarBehavior* Car(float speed) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    d.named.push_back({"AICarBehavior", {}});
    bytes.push_back(W::WriteCarPacket(d));
    const PXD::CAttributePacket& packet = Bind(bytes.back());
    cars.push_back(std::make_unique<AICarBehavior>(packet, 0x4000));
    AICarBehavior* car = cars.back().get();
    car->HandleAttributes(packet);
    car->WhiteboxCar::SetPosition(ZwV3d{0.0f, 0.5f, 0.0f});
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, speed));
    Step();
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, speed));
    return car;
  }
  TULM::Modules::NPC* Member(ZwV3d at) {
    TULM::Modules::NPC* npc = MakeNPC(at, {}, "CombatNPC");
    static_cast<TULM::Modules::CombatNPC*>(npc)->HireCrew(false, false);
    return npc;
  }

  TULM::Modules::Player* player = nullptr;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::unique_ptr<AICarBehavior>> cars;
};

TEST_F(AICarCrewWorld, ACrewMemberAboutToBeHitIsToldToDodgeTheCar) {
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  struct Case {
    const char* name;
    float speed;
    ZwV3d at;
    bool dodges;
  };
  const Case cases[] = {
      {"straight ahead, within reach", 10.0f, {0.0f, 0.0f, 8.0f}, true},
      {"beyond 1.6 s of the car's speed", 4.0f, {0.0f, 0.0f, 8.0f}, false},
      {"beside the car's path", 10.0f, {6.0f, 0.0f, 8.0f}, false},
      {"behind the car", 10.0f, {0.0f, 0.0f, -8.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TULM::Modules::NPC* crew = Member(c.at);
    AICarBehavior* car = Car(c.speed);
    ASSERT_TRUE(player->GetPrimaryHiredCrew() == crew);
    EXPECT_EQ(car->WarnCrewMember(*crew), c.dodges);
    EXPECT_EQ(crew->m_pVehicleDodgeObject.Get() == car, c.dodges);
    player->RemoveHiredCrew(static_cast<TULM::Modules::CombatNPC*>(crew));
    cars.clear();
  }
  // Only a character is warned.
  AICarBehavior* car = Car(10.0f);
  AICarBehavior* other = Car(0.0f);
  EXPECT_FALSE(car->WarnCrewMember(*other));
}

}  // namespace
