// Sound stream descriptions with a lip-sync bank: the header's user-data
// block is the motion bank the animation writer makes of the named
// description, byte for byte, and a description that is missing or faulty
// fails the build.
#include "writers/sound_stream_description.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "writers/animation_description.h"
#include "writers/character_control_writer.h"

namespace {

namespace fs = std::filesystem;
namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;

// Builds sound streams from text with BuildSoundStream and checks the motion bank they carry. The
// fixture puts this description on disk as face.anim beside a malformed broken.anim, and passes
// their folder as the base for names in the text. The first test makes the expected bank itself,
// by parsing the same string and writing it with WriteMotionBank, and searches the built stream
// for it; the second checks that a bad bank stops the build with a telling message.
const char* kFace = R"(
character {0A000001-0000-0000-0000-0000000000F1}
skeleton "head"
  bone "root"
  bone "JO_mandible" parent "root" at 0 0.02 0.06
end
filter 0 "root"
motion "talk" 12 uncompressed filter 0
  key "JO_mandible" 0 0 0 0
  key "JO_mandible" 6 12 0 0
end
tree "talk"
  motion "talk"
end
)";

class LipSyncStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillmoor_lipsync_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "face.anim") << kFace;
    std::ofstream(dir_ / "broken.anim") << "character {nonsense}\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  bool Build(const std::string& text, Bytes* out, std::string* error) const {
    return W::BuildSoundStream(text, dir_.string(), out, error);
  }
  fs::path dir_;
};

TEST_F(LipSyncStreams, TheBankOfTheDescriptionRidesInTheHeader) {
  // Shared by both builds, so they differ in the userdata line alone.
  const std::string body = "codec pcm16\nrate 16000\n";
  Bytes withBank, plain;
  std::string error;
  ASSERT_TRUE(Build(body + "userdata bank \"face.anim\"\ntone 440 0.1 0.4\n", &withBank, &error)) << error;
  ASSERT_TRUE(Build(body + "tone 440 0.1 0.4\n", &plain, &error)) << error;

  W::AnimationDescription anim;
  ASSERT_TRUE(W::ParseAnimationDescription(kFace, &anim, &error)) << error;
  const Bytes bank = W::WriteMotionBank(anim.bank);
  ASSERT_GT(bank.size(), 255u) << "a block that needs the long size form";
  // A lower bound, so what the block needs besides the bank's own bytes does not matter.
  EXPECT_GE(withBank.size(), plain.size() + bank.size());
  // The search tries each offset, so the test does not depend on where the header puts the block.
  const auto at = std::search(withBank.begin(), withBank.end(), bank.begin(), bank.end());
  EXPECT_NE(withBank.end(), at) << "the bank, byte for byte";
}

TEST_F(LipSyncStreams, AMissingOrFaultyBankFailsTheBuild) {
  const std::pair<const char*, const char*> cases[] = {
      {"userdata bank \"absent.anim\"\n", "cannot read"},
      {"userdata bank \"broken.anim\"\n", "broken.anim"},
  };
  for (const auto& [text, message] : cases) {
    Bytes out;
    std::string error;
    // Neither text has a tone line, so the message below is what ties the failure to the bank.
    EXPECT_FALSE(Build(std::string("codec pcm16\n") + text, &out, &error)) << text;
    EXPECT_NE(std::string::npos, error.find(message)) << text << ": " << error;
  }
}

}  // namespace
