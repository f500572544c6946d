// qmtool shk: "dump FILE" prints a shock profile's header and commands;
// "sample DIR" writes sample profiles (the fuzz seeds in
// fuzz/corpus/shock_profile); "player DIR" writes the player's 40 profiles
// (player_vibration_N.shk).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/toolkits/shock_resource.h"
#include "qmtool/command.h"
#include "writers/player_controls_writer.h"
#include "writers/shock_profile_writer.h"

namespace {

// Prints shock profiles or writes them, with RunShk choosing the handler by the first word. Dump
// binds a ShockResource over an aligned copy of the file and reads the commands through it. Sample
// and Player turn ShockProfileContents into bytes with WriteShockProfile and stop at the first
// file that cannot be written, leaving the earlier ones in place.
constexpr const char* kCmd = "shk";
using TULM::Modules::ShockResource;
using quillmoor::writers::ShockCommandDesc;
using quillmoor::writers::ShockProfileContents;

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // Copying into 64-bit words gives the profile an 8-byte aligned start. Thirteen bytes get 13 / 8
  // + 2 = 3 words, 24 bytes, and the spare ones are zero. The profile points into this vector, so
  // it must live as long as the printing.
  std::vector<std::uint64_t> aligned(bytes.size() / 8 + 2);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  const char* error = nullptr;
  const ShockResource* profile = ShockResource::Bind(aligned.data(), bytes.size(), &error);
  if (profile == nullptr) return qmtool::Fail(kCmd, "%s: not a shock profile: %s", path, error);
  std::printf("shock profile 0x%08X: %d commands\n", profile->GetNameHash(), profile->GetCommandCount());
  for (int i = 0; i < profile->GetCommandCount(); ++i) {
    const ShockResource::ShockCommand& c = profile->GetCommand(i);
    // Motors 0 to 2 exist; a command for another one is still printed, with a mark.
    std::printf("  %5u ms: motor %d value %u%s\n", c.m_uTimeOffset.get(), c.m_iMotorId, c.m_uActuatorValue,
                c.m_iMotorId < 0 || c.m_iMotorId > 2 ? " (no such motor)" : "");
  }
  return 0;
}

int Sample(const char* dir) {
  ShockProfileContents damaged{"damaged", {ShockCommandDesc{0, 0, 1}}};
  // The count is forced to 40 while the list holds one command.
  damaged.countOverride = 40;
  const struct {
    const char* file;
    ShockProfileContents contents;
  } files[] = {
      {"empty.shk", {"empty", {}}},
      {"hit.shk", {"hit", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{500, 1, 1}}}},
      {"stray_motor.shk", {"stray", {ShockCommandDesc{0, 5, 1}, ShockCommandDesc{100, 2, 1}}}},
      {"damaged.shk", damaged},
  };
  for (const auto& f : files) {
    const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteShockProfile(f.contents);
    const std::string path = std::string(dir) + "/" + f.file;
    if (!qmtool::WriteFile(kCmd, path.c_str(), bytes.data(), bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}

int Player(const char* dir) {
  for (const ShockProfileContents& profile : quillmoor::writers::PlayerVibrationProfiles()) {
    const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteShockProfile(profile);
    const std::string path = std::string(dir) + "/" + profile.name + ".shk";
    if (!qmtool::WriteFile(kCmd, path.c_str(), bytes.data(), bytes.size())) return 1;
  }
  // The number printed is the constant, not a tally of the files written, so it has to agree with
  // the list that PlayerVibrationProfiles returns.
  std::printf("%s: %d player profiles\n", dir, TULM::Modules::kNumPlayerVibrationProfiles);
  return 0;
}

int RunShk(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "player") == 0) return Player(argv[2]);
  return qmtool::Fail(kCmd, "usage: shk dump FILE | shk sample DIR | shk player DIR");
}

qmtool::Command shk{"shk", "dump FILE | sample DIR | player DIR", "print or write shock profiles", &RunShk};

}  // namespace
