// qmtool cec: "dump FILE" prints a controller event configuration (header,
// then each event with its patterns); "sample DIR" writes sample
// configurations (the fuzz seeds in fuzz/corpus/controller_event_config),
// among them the player's.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/toolkits/controller_event_config.h"
#include "qmtool/command.h"
#include "writers/aim_controls_writer.h"
#include "writers/controller_event_writer.h"
#include "writers/cover_controls_writer.h"
#include "writers/drive_controls_writer.h"
#include "writers/f2f_controls_writer.h"
#include "writers/grapple_controls_writer.h"
#include "writers/h2h_controls_writer.h"
#include "writers/player_controls_writer.h"

namespace {

// Dump and Sample are the two halves of the command, and RunCec picks one from the arguments. Dump
// reads a file into an aligned buffer, binds it as a configuration and prints its events and
// patterns straight from that buffer. Sample goes the other way: it fills contents structures,
// some by hand and some from the player's writers, turns them into bytes and saves them under a
// directory. Both report failure through a nonzero return, and they share no state beyond the
// command word used in messages.
constexpr const char* kCmd = "cec";
using TULM::Modules::ControllerEventConfig;
using quillmoor::writers::CecContents;
using quillmoor::writers::CecEvent;
using quillmoor::writers::CecPattern;

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // Bound in a 16-aligned copy, as the loader does.
  std::vector<std::uint64_t> aligned((bytes.size() + 7) / 8 + 1);
  // The buffer counts 8-byte words, rounded up plus one, so an empty file still gives Bind a real
  // address. A 20-byte file gets 4 words, 32 bytes, and the bytes after the copy stay zero. Bind
  // is told the file's own size, not the padded one.
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  const char* error = nullptr;
  const ControllerEventConfig* config = ControllerEventConfig::Bind(aligned.data(), bytes.size(), &error);
  if (config == nullptr) return qmtool::Fail(kCmd, "%s: not a controller event configuration: %s", path, error);
  std::printf("configuration \"%s\" (0x%08X) from \"%s\": %u events\n", config->m_ConfigName,
              config->m_ConfigNameHash.get(), config->m_ConfigFileLocation, config->GetNumEvents());
  // The configuration and its strings are read in place, so aligned has to stay alive and
  // unresized until the last line is printed.
  for (std::uint32_t i = 0; i < config->GetNumEvents(); ++i) {
    const ControllerEventConfig::CtrlEventDesc& e = config->GetEvent(i);
    std::printf("  event %u: \"%s\" (0x%08X) category \"%s\", %d patterns\n", i, e.eventName, e.eventHashID.get(),
                e.eventCategory, e.sequenceLength);
    for (int k = 0; k < e.sequenceLength; ++k) {
      const ControllerEventConfig::PadPattern& p = e.sequence[k];
      std::printf("    %d: left %u-%u right %u-%u, %d to %d ms, buttons 0x%04X of 0x%04X discarded\n", k,
                  p.sticksMin[0], p.sticksMax[0], p.sticksMin[1], p.sticksMax[1], p.minDurationInMs.get(),
                  p.maxDurationInMs.get(), p.buttonRequired.get(), p.buttonDiscarded.get());
    }
  }
  return 0;
}

int Sample(const char* dir) {
  const CecPattern a{33, 33, 33, 33, 0, -1, 0x0020, 0};
  const CecPattern held{33, 33, 33, 33, 100, -1, 0x0020, 0};
  const CecPattern left{31, 31, 33, 33, 0, 300, 0, 0xFFFF};
  const CecPattern right{27, 27, 33, 33, 0, 300, 0, 0xFFFF};
  const CecPattern arc{7, 2, 33, 33, 0, -1, 0, 0xFFFF};
  struct File {
    const char* name;
    CecContents contents;
  };
  CecContents longest{"Longest", "data/controller/longest", {CecEvent{"Seven", 0, "", {a, a, a, a, a, a, a}}}};
  CecContents damaged{"Damaged", "", {CecEvent{"Bad", 0, "", {a}}}};
  // The event lists one pattern while its length is overridden to 8, one more than the seven
  // patterns of the longest sample, so count and contents disagree on purpose.
  damaged.events[0].lengthOverride = 8;
  // The on_foot sample holds two events named "Jump" with different patterns, which covers a
  // repeated name; the empty sample covers a configuration with no events.
  const File files[] = {
      {"empty.cec", CecContents{"Empty", "", {}}},
      {"on_foot.cec", CecContents{"OnFoot", "data/controller/onfoot",
                                  {CecEvent{"Jump", 0, "move", {a}}, CecEvent{"Charge", 0, "move", {held}},
                                   CecEvent{"Dodge", 0, "move", {left, right}}, CecEvent{"Arc", 0, "aim", {arc}},
                                   CecEvent{"Jump", 0, "move", {held}}}}},
      {"longest.cec", longest},
      {"damaged.cec", damaged},
      {"player.cec", quillmoor::writers::PlayerControllerEvents()},
      {"player_grapple.cec", quillmoor::writers::GrappleControllerEvents()},
      {"player_execution.cec", quillmoor::writers::ExecutionControllerEvents()},
      {"context_player.cec", quillmoor::writers::ContextPlayerControllerEvents()},
      {"player_h2h.cec", quillmoor::writers::H2HControllerEvents()},
      {"player_cover.cec", quillmoor::writers::CoverControllerEvents()},
      {"player_drive.cec", quillmoor::writers::DriveControllerEvents()},
      {"city_drive.cec", quillmoor::writers::CityDriveControllerEvents()},
      {"player_aim.cec", quillmoor::writers::AimPlayerControllerEvents()},
      {"player_f2f.cec", quillmoor::writers::F2FControllerEvents()},
  };
  for (const File& f : files) {
    const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteControllerEventConfig(f.contents);
    const std::string path = std::string(dir) + "/" + f.name;
    // The first failed write ends the run with 1, and files written before it stay in the
    // directory.
    if (!qmtool::WriteFile(kCmd, path.c_str(), bytes.data(), bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}

// The count includes argv[0], so argv[1] is the action and argv[2] its one operand. A missing or
// extra argument falls through to the usage message.
int RunCec(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: cec dump FILE | cec sample DIR");
}

// The command word is spelled out here as well as in kCmd, so renaming the command means changing
// both.
qmtool::Command cec{"cec", "dump FILE | sample DIR", "print or write controller event configurations", &RunCec};

}  // namespace
