// The perception base's switches and the attribute that sets two of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "modules/npc/perception.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Modules::IPerception;

// A perception that records the switches' calls, to show the attribute
// goes through the overridable operations.
class RecordingPerception : public IPerception {
 public:
  void HandleEvents(PXD::CMsg&) override {}
  bool CanReach(const ZwV3d&) override { return false; }
  bool CanReach(TULM::Framework::Entity*) override { return false; }
  bool CanSee(const ZwV3d&, bool, const ZwV3d*) override { return false; }
  bool CanSee(TULM::Framework::Entity*, bool, const ZwV3d*) override { return false; }
  bool CanObserve(TULM::Framework::Entity*, bool, const ZwV3d*, Zone&) override { return false; }
  bool ProximityCheck(const ZwV3d&) override { return false; }
  float GetPerceptionTimeSecs() override { return 0.0f; }
  // Notes a capital letter for on and a small one for off, then hands over to the base, because
  // the test also reads IsDeaf and IsBlind, which change only if the base stores the bit.
  void SetDeaf(bool on) override {
    calls += on ? "D" : "d";
    IPerception::SetDeaf(on);
  }
  void SetBlind(bool on) override {
    calls += on ? "B" : "b";
    IPerception::SetBlind(on);
  }
  std::string calls;
};

// Builds the bytes of an NPC packet whose IPerception section holds the flags command or, without
// withCommand, nothing.
std::vector<std::uint8_t> Packet(bool withCommand, std::uint32_t value) {
  // The command as streams name it.
  const W::CommandName* flags = W::FindCommandName("IPerception", "perceptionFlags");
  // An EXPECT, since a fatal assertion cannot be used in a function that returns a value; the code
  // therefore runs on after a failure, and the write below tests the pointer again.
  EXPECT_TRUE(flags != nullptr && flags->id == IPerception::kCmdPerceptionFlags &&
              flags->kind == W::CommandName::Kind::kWord);
  W::ChunkedPacketWriter w("NPC");
  w.Section("IPerception");
  if (withCommand && flags != nullptr) w.Word(flags->id, value);
  return w.Finish();
}

TEST(Perception, TheAttributeSetsBlindThenDeafAndTheSwitchesTheirOwnBits) {
  RecordingPerception p;
  p.SetFunctionalBlind(true);
  struct Step {
    bool withCommand;
    std::uint32_t value;
    const char* calls;
    bool deaf, blind;
  };
  // The steps share one object, so each starts from the state the last one left: the second
  // expects the deaf and blind of the first. Bit 0 is deafness and bit 1 blindness, so 2 gives
  // "Bd".
  const Step steps[] = {
      {true, 3, "BD", true, true},
      {false, 0, "", true, true},  // no command: unchanged
      {true, 0, "bd", false, false},
      {true, 2, "Bd", false, true},
  };
  for (const Step& s : steps) {
    std::vector<std::uint8_t> bytes = Packet(s.withCommand, s.value);
    PXD::CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
    p.calls.clear();
    p.HandlePerceptionAttributes(packet);
    EXPECT_EQ(p.calls, s.calls) << s.value;
    EXPECT_EQ(p.IsDeaf(), s.deaf) << s.value;
    EXPECT_EQ(p.IsBlind(), s.blind) << s.value;
    EXPECT_TRUE(p.IsFunctionallyBlind()) << "no attribute touches functional blindness";
  }
  p.SetFunctionalBlind(false);
  // The last step left only blindness on, so the whole word must equal that one bit.
  EXPECT_EQ(p.m_perceptionFlags, IPerception::kBlind);
}

}  // namespace
