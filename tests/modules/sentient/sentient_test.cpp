#include "modules/sentient/sentient.h"

#include <gtest/gtest.h>

#include "modules/player/player.h"

namespace {

using TULM::Framework::Base;
using TULM::Modules::Sentient;

// An object that claims every interface, as a stray answer would.
class AnswersEverything : public Base {
 public:
  AnswersEverything() : Base(nullptr, 0) {}
  bool QueryInterface(std::uint32_t, void*& out) override {
    out = this;
    return true;
  }
};

// Until the characters arrive no object is a sentient, whatever it answers,
// so a door's probe or a gesture's precondition never takes a body for one.
TEST(Sentient, NoObjectIsASentient) {
  AnswersEverything object;
  Base* base = &object;
  const Base* constBase = &object;
  EXPECT_EQ(nullptr, TULM::Framework::_QueryInterface<Sentient>(base, Sentient::kInterfaceId));
  EXPECT_EQ(nullptr, TULM::Framework::_QueryInterface<Sentient>(constBase, Sentient::kInterfaceId));
  EXPECT_EQ(nullptr,
            TULM::Framework::_QueryInterface<Sentient>(static_cast<Base*>(nullptr), Sentient::kInterfaceId));
  // Other interfaces still answer.
  EXPECT_EQ(base, TULM::Framework::_QueryInterface<Base>(base, 0xFFD2E5B1));

  TULM::Modules::Player player;
  player.m_health = 40.0f;
  const Sentient& asSentient = player;
  EXPECT_EQ(40.0f, asSentient.GetHealth());
  EXPECT_EQ(nullptr, asSentient.GetVehicle());
}

}  // namespace
