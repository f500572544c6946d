// qmtool uicustom: "dump FILE" prints what the control text of a UI movie's
// custom 3D control says (its name, menu, kind and the values the custom
// handler reads); "seeds DIR" writes the writer's sample texts (the fuzz
// seeds in fuzz/corpus/ui_custom_definition).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qmtool/command.h"
#include "system/ui/ui_custom_syntax.h"
#include "writers/ui_custom_definition_writer.h"

namespace {

// Lets the UI's own text reader fill a UICustomDefinition and prints the outcome, so the dump
// shows what the reader understood and not the raw text. The kind it found decides which values
// are printed. The seeds path does not parse at all and only stores the writer's sample texts as
// files.
constexpr const char* kCmd = "uicustom";

// Both grid kinds have names here but no values to show in Dump; a kind outside the list counts as
// no control.
const char* KindName(TULM::Vyx::UICustomControlType type) {
  switch (type) {
    case TULM::Vyx::CONTROL_TYPE_VFX:
      return "effect";
    case TULM::Vyx::CONTROL_TYPE_MODEL:
      return "model";
    case TULM::Vyx::CONTROL_TYPE_LIGHT:
      return "light";
    case TULM::Vyx::CONTROL_TYPE_GRID_ON:
      return "grid on";
    case TULM::Vyx::CONTROL_TYPE_GRID_OFF:
      return "grid off";
    default:
      return "none (no control is made)";
  }
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // The text ends at its first zero, as a movie's does.
  const std::string text(bytes.begin(), bytes.end());
  TULM::Vyx::UICustomDefinition d;
  // There is no failure result to test: a text that describes no control shows up as kind "none",
  // and the command still succeeds.
  TULM::Vyx::ReadUICustomDefinition(text.c_str(), d);
  std::printf("name \"%s\"\nmenu \"%s\"\nkind %s\n", d.name.c_str(), d.menu.c_str(), KindName(d.type));
  switch (d.type) {
    case TULM::Vyx::CONTROL_TYPE_VFX:
      std::printf("effect \"%s\" layer %d\n", d.vfxName.c_str(), d.layer);
      break;
    case TULM::Vyx::CONTROL_TYPE_MODEL:
      // The three flags are printed as words only when set, so a line that ends after the offsets
      // means all are off.
      std::printf("entity \"%s\" scale %g rotate %g %g offset %g %g%s%s%s\n", d.entity.c_str(), d.scale,
                  d.rotateX, d.rotateY, d.offsetX, d.offsetY, d.centerSpin ? " centerspin" : "",
                  d.crop ? " crop" : "", d.boundingSphere ? " boundingsphere" : "");
      break;
    case TULM::Vyx::CONTROL_TYPE_LIGHT:
      std::printf("position %g %g %g colour %g %g %g ambient %g %g %g\n", d.lightPos.x, d.lightPos.y,
                  d.lightPos.z, d.lightColor[0], d.lightColor[1], d.lightColor[2], d.ambientColor[0],
                  d.ambientColor[1], d.ambientColor[2]);
      break;
    default:
      break;
  }
  return 0;
}

int Seeds(const char* dir) {
  std::vector<qmtool::Seed> seeds;
  std::vector<std::string> names;
  const auto samples = quillmoor::writers::SampleUICustomControls();
  // Each seed is given a pointer into a string held in names. Without the reserve, push_back could
  // move the strings, and a short text, commonly stored inside the string object, would move with
  // them and leave that pointer dangling.
  names.reserve(samples.size());
  for (const auto& [file, text] : samples) {
    names.push_back(file);
    // The text is stored without a closing zero; Dump gets one from std::string::c_str.
    seeds.emplace_back(names.back().c_str(), std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int RunUICustom(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: uicustom dump FILE | uicustom seeds DIR");
}

qmtool::Command uicustom{"uicustom", "dump FILE | seeds DIR",
                         "print or write custom 3D control texts of UI movies", &RunUICustom};

}  // namespace
