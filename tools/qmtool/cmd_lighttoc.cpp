// qmtool lighttoc: `lighttoc build DESC OUT` writes the light table
// ("LightTOC") of a text description (writers/light_table_writer.h);
// `lighttoc dump FILE` checks a table as the lighting manager reads it and
// prints the header and every light and box-light record field by field; a
// damaged table is refused with the reader's reason. `lighttoc seeds DIR`
// writes the fuzz seeds (fuzz/corpus/light_table).
#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/graphics/light_table_format.h"
#include "qmtool/command.h"
#include "writers/light_table_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::LightTableFormat;

// Converts light tables between a text description and their binary form, in both directions.
// Building parses a description into an in-memory structure and serializes it; dumping opens the
// binary through the format's own reader, which yields a view with typed records and counts, and
// prints from that view. The seeds take the building path from a description embedded in the code.
// Parsing or opening has to succeed before anything is printed or written, and the parser's or
// reader's error text is passed on to the user.
constexpr const char* kCmd = "lighttoc";

// Prints four rows of three floats, and the fourth value of each row separately as "word", so that
// whatever is stored in that slot stays visible in the dump.
void PrintMatrix(const char* name, const F::Matrix& m) {
  static constexpr const char* kRows[] = {"right", "up", "at", "pos"};
  for (int r = 0; r < 4; ++r) {
    std::printf("  %s.%s %g %g %g word %g\n", name, kRows[r], static_cast<double>(m.m[r][0].get()),
                static_cast<double>(m.m[r][1].get()), static_cast<double>(m.m[r][2].get()),
                static_cast<double>(m.m[r][3].get()));
  }
}

// Shared by plain lights and by the light embedded in a box record, so a field added here appears
// in both listings.
void PrintLight(const F::LightRecord& l) {
  const TULM::Common::guid128_t guid(l.guid[0], l.guid[1], l.guid[2], l.guid[3]);
  // The temporary string lives until the end of the full expression, so its c_str() remains valid
  // for the whole printf call.
  std::printf("  guid %s\n", guid.guid_str().c_str());
  PrintMatrix("zwMatrix", l.zwMatrix);
  // Brace initialization to unsigned gives printf the exact type %u expects, and a field whose
  // type could not convert without narrowing would fail to compile.
  std::printf("  zwLightType %u\n  zwLightFlags %u (0x%02X)\n  insideOutside %u (0x%02X)\n  pad0 %u\n",
              unsigned{l.zwLightType}, unsigned{l.zwLightFlags}, unsigned{l.zwLightFlags}, unsigned{l.insideOutside},
              unsigned{l.insideOutside}, unsigned{l.pad0});
  std::printf("  diffuseAmbient %g\n  color %u %u %u %u\n  intensity %g\n  radius %g\n  fullBrightRadius %g\n",
              static_cast<double>(l.diffuseAmbient.get()), unsigned{l.color[0]}, unsigned{l.color[1]},
              unsigned{l.color[2]}, unsigned{l.color[3]}, static_cast<double>(l.intensity.get()),
              static_cast<double>(l.radius.get()), static_cast<double>(l.fullBrightRadius.get()));
  std::printf("  coneAngle %g\n  fullBrightAngle %g\n", static_cast<double>(l.coneAngle.get()),
              static_cast<double>(l.fullBrightAngle.get()));
}

int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  // The image is given a pointer into data's buffer, so data must stay alive and unresized until
  // the last record is printed.
  ImageView image(data.data(), data.size());
  F::View view;
  // On failure the reason is taken from image, not view. The view is used only after this check
  // has passed.
  if (!F::Open(image, view)) return qmtool::Fail(kCmd, "%s: not a usable light table: %s", path, image.Error());
  std::printf("%s: light table, %zu bytes\n", path, data.size());
  std::printf("version %u\nlights offset 0x%X\nboxLights offset 0x%X\nnumLights %u\nnumBoxLights %u\n",
              unsigned{view.header->version}, unsigned{view.header->lights}, unsigned{view.header->boxLights},
              view.numLights, view.numBoxLights);
  // The loop bounds come from the view that Open filled; a count of zero simply prints no records.
  for (std::uint32_t i = 0; i < view.numLights; ++i) {
    std::printf("light %u:\n", i);
    PrintLight(view.lights[i]);
  }
  for (std::uint32_t i = 0; i < view.numBoxLights; ++i) {
    const F::BoxLightRecord& b = view.boxLights[i];
    std::printf("box light %u:\n", i);
    // The embedded light comes first, then the fields that only a box has.
    PrintLight(b.light);
    PrintMatrix("invBoxTransform", b.invBoxTransform);
    std::printf("  minBoxFalloff %g %g %g\n  insideMarker %u\n  maxBoxFalloff %g %g %g\n  pad1 %u\n",
                static_cast<double>(b.minBoxFalloff[0].get()), static_cast<double>(b.minBoxFalloff[1].get()),
                static_cast<double>(b.minBoxFalloff[2].get()), b.insideMarker.get(),
                static_cast<double>(b.maxBoxFalloff[0].get()), static_cast<double>(b.maxBoxFalloff[1].get()),
                static_cast<double>(b.maxBoxFalloff[2].get()), b.pad1.get());
  }
  return 0;
}

int Build(const char* descPath, const char* outPath) {
  W::LightTableDesc desc;
  std::string error;
  // A description that fails to parse returns before the output is touched. The message goes
  // through "%s" so that a percent sign in it is not taken as a format.
  if (!W::ReadLightTableDescriptionFile(descPath, &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  const std::vector<std::uint8_t> bytes = W::WriteLightTable(desc);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu lights, %zu box lights, %zu bytes\n", outPath, desc.lights.size(), desc.boxLights.size(),
              bytes.size());
  return 0;
}

// The seeds: an empty table, a street (sun, ambient, points, a spot, a
// negative light) with an inside-marker box, and a table of version 2.
int Seeds(const char* dir) {
  W::LightTableDesc street;
  // The raw string goes through the description parser, so a change to the text syntax has to be
  // followed here too. It yields five lights and two boxes if every entry is accepted.
  const char* text = R"(
light directional {00000001-0000-0000-0000-00000000A001}
  direction 0.3 -1 0.2
  colour 255 240 220
end
light ambient {00000002-0000-0000-0000-00000000A001}
  colour 60 60 70
end
light point {00000003-0000-0000-0000-00000000A001}
  position 4 3 0
  radius 10
  fullbright 4
end
light spot {00000004-0000-0000-0000-00000000A001}
  position 0 6 0
  direction 0 -1 0
  cone 30
  fullbrightcone 20
end
light point {00000005-0000-0000-0000-00000000A001}
  intensity -0.5
  radius 6
end
box point {00000006-0000-0000-0000-00000000A001}
  box 0 2 0 8 4 6
  inside
end
box ambient {00000007-0000-0000-0000-00000000A001}
  box 0 2 0 8 4 6
  falloff -0.3 -0.3 -0.3 0.3 0.3 0.3
end
)";
  std::string error;
  if (!W::ParseLightTableDescription(text, &street, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  // Copied after parsing, so this table's description differs from the street's in the version
  // number alone.
  W::LightTableDesc version2 = street;
  version2.version = 2;
  // All three tables are serialized before WriteSeeds runs; the empty one comes from a
  // default-constructed description.
  const qmtool::Seed seeds[] = {
      {"empty.ltoc", W::WriteLightTable(W::LightTableDesc{})},
      {"street.ltoc", W::WriteLightTable(street)},
      {"version_2.ltoc", W::WriteLightTable(version2)},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  // The argc test comes first in each condition, so argv[1] is turned into a string only when that
  // argument exists.
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: lighttoc build DESC OUT | dump FILE | seeds DIR");
}

}  // namespace

// Run has internal linkage, so this object, which carries its address, is what makes it reachable
// from outside.
static qmtool::Command lighttoc{"lighttoc", "build DESC OUT | dump FILE | seeds DIR",
                                "build a light table from a description, check and print one", &Run};
