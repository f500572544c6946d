// qmtool uimovie: "asm DESC OUT" writes the movie image OUT and its constant
// table OUT.cnst from a text description; "dump FILE" prints every field of
// the movie image FILE and its table FILE.cnst (characters, frames, controls
// with their disassembly, imports, exports, constants; with "scripts" only
// the action blocks, one instruction a line);
// "seeds DIR" writes the fuzz seeds of the movie reader;
// "dump FILE" of a UI container ('uixf' first) prints its blocks, title,
// rendering units and the movie inside it; "container-seeds DIR" writes the
// fuzz seeds of the container parser;
// "scripts DESC" prints the action blocks of a description in that form;
// "play FILE... --frames N [--input SCRIPT] [--trace]" runs the movies on the
// player over a recording platform table (the first in "_level0") and prints
// per frame step the platform calls and the display list.
// "build DESC OUT.uix" writes the UI container of a description (titled
// after the description's file name unless it gives a title) and, when the
// movie has textured fills, their dictionary beside it as OUT.itxd.
// "render FILE... --frames N [--input SCRIPT] --png DIR" runs UI containers
// on the movie-player service down to the software graphics chip
// (uimovie_render.h).
// "units FILE" prints a rendering unit's fill records and their commands;
// "unit-seeds DIR" writes the fuzz seeds of the render callbacks' units.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qmtool/command.h"
#include "qmtool/uimovie_render.h"
#include "ui_container_writer.h"
#include "uimovie/ui_container_dump.h"
#include "uimovie/uimovie_container.h"
#include "uimovie/uimovie_play.h"
#include "uimovie/uimovie_shapes.h"
#include "uimovie/uimovie_writer.h"
#include "uiplayer/game/render_fill_records.h"
#include "uiplayer/game/render_units.h"
#include "writers/stream_description.h"

namespace {

constexpr const char* kCmd = "uimovie";
namespace W = quillmoor::writers;

// Seeds of the movie-image fuzz target: every record kind the tool writes.
const std::pair<const char*, const char*> kSeeds[] = {
    {"scripts.vyxm",
     "frame\nlabel start\naction\npush \"a\" 1 2.5 true undefined r:1 d:0\ndefinedictionary \"x\" \"y\"\n"
     "L0:\nbranchiftrue L1\nfunction f a b\npush 1\nreturn\nend\n"
     "function2 g flags this,super,suppressarguments regs 3 r1:a r0:b\nend\n"
     "try catch e\nthrow\ncatch\ntrace\nfinally\nend\ntry catch r:2\nend\nwith\nsettarget \"/\"\nend\n"
     "geturl \"FSCommand:x\" \"y\"\ngotolabel \"start\"\ngotoframe 0\nstoreregister 1\nbranchalways L0\nL1:\nend\nend\n"},
    {"characters.vyxm",
     "version 6\ncharacter 1 shape 0 0 10 10\ncharacter 2 sound\ncharacter 3 font Sans 1 2\ncharacter 5 bitmap\n"
     "character 6 morph 1 7\ncharacter 7 shape 0 0 4 4\ncharacter 8 statictext 0 0 40 10 matrix 1 0 0 1 2 3\n"
     "record 3 0 8 0.05 cxform 1 1 1 0.5 0 0 0 0 glyphs 0 200 1 180\nrecord 3 0 20 0.05\nend\n"
     "character 4 sprite\nframe\n"
     "action\nstop\nend\ninitaction 4\nplay\nend\nend\nend\nexport 2 Click\nframe\nbgcolour 0x112233\nend\n"},
    {"controls.vyxm",
     "character 1 shape 0 0 10 10\ncharacter 2 text 0 0 100 20 font 3 align 2 colour 0xFF00FF00 height 14 multiline "
     "initial \"hi\" var \"v\"\ncharacter 3 font Sans 1\ncharacter 4 sound\nimport 6 lib Shared\n"
     "character 5 sprite\nframe\nplace 1 char 1 name \"in\"\nend\nframe\nplace 1 move matrix 2 0 0 2 1 1\nend\n"
     "frame\nremove 1\nend\nend\nexport 5 Clip\n"
     "frame\nplace 1 char 5 move matrix 1 0.5 -0.5 1 10 20 cxform 0x80FF00FF 0x00102030 ratio 0.5 name \"mc\" clip 3 "
     "events\non 0x1\ntrace\nend\non 0x20000 key 13\npush 1\ntrace\nend\non 0x2C0\nend\nend\n"
     "place 2 char 2\nplace 4 char 1\nsound 4\nsoundstream 4\nlabel two\nend\n"
     "frame\nremove 4\nplace 1 move cxform 0xFFFFFFFF 0\nend\n"},
    {"timeline.vyxm",
     "frame_ms 20\ncharacter 1 shape 0 0 10 10\ncharacter 2 sprite\nframe\nplace 1 char 1\nend\nframe\nend\nend\n"
     "export 2 Item\nframe\nplace 1 char 2 name \"mc\"\naction\n"
     "push 1 \"mc\"\ngetvariable\npush \"gotoAndStop\"\ncallmethod\npop\n"
     "push 3 \"a\" \"Item\" 3 \"this\"\ngetvariable\npush \"attachMovie\"\ncallmethod\npop\n"
     "push 4 \"e\" 2 \"this\"\ngetvariable\npush \"createEmptyMovieClip\"\ncallmethod\npop\n"
     "push \"e\" \"f\" 9\nclonesprite\npush \"a\"\nremovesprite\n"
     "function tick\npush \"t\"\ntrace\nend\npush 10 \"tick\"\ngetvariable\npush 2 \"setInterval\"\ncallfunction\npop\n"
     "push \"mc\"\ngetvariable\npush \"onEnterFrame\" \"tick\"\ngetvariable\nsetmember\n"
     "end\nend\nframe\naction\ngotoframe 0\nend\nend\n"},
};

// The disc builder's "uimovie" and "uimovietextures" assets.
bool BuildAsset(std::string_view description, const std::string& name, bool textures, std::vector<std::uint8_t>* data,
                std::string* error) {
  W::UiContainerBuild build;
  if (!W::BuildUiContainer(description, name, &build, error)) return false;
  *data = textures ? W::WriteItxd(build.textures) : std::move(build.container);
  return true;
}
const bool g_builderSet = (W::SetUiMovieBuilder(&BuildAsset), true);

// The file name of a path without folder and extension.
std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int Build(const char* descriptionPath, const char* outPath) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, descriptionPath, &text)) return 1;
  W::UiContainerBuild build;
  std::string error;
  if (!W::BuildUiContainer(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                           Stem(descriptionPath), &build, &error)) {
    return qmtool::Fail(kCmd, "%s: %s", descriptionPath, error.c_str());
  }
  if (!qmtool::WriteFile(kCmd, outPath, build.container.data(), build.container.size())) return 1;
  std::printf("%s: \"%s\", %zu bytes\n", outPath, build.title.c_str(), build.container.size());
  if (build.textures.textures.empty()) return 0;
  std::string dictionaryPath = outPath;
  const std::size_t dot = dictionaryPath.rfind('.');
  if (dot != std::string::npos && dictionaryPath.find_first_of("/\\", dot) == std::string::npos) dictionaryPath.resize(dot);
  dictionaryPath += ".itxd";
  const std::vector<std::uint8_t> dictionary = W::WriteItxd(build.textures);
  if (!qmtool::WriteFile(kCmd, dictionaryPath.c_str(), dictionary.data(), dictionary.size())) return 1;
  for (const W::ItxdTextureDesc& t : build.textures.textures) {
    std::printf("%s: \"%s\" %dx%d\n", dictionaryPath.c_str(), t.name.c_str(), t.width, t.height);
  }
  return 0;
}

// Seeds of the rendering-unit fuzz target: tessellated shapes of every kind.
std::vector<qmtool::Seed> UnitSeeds() {
  std::vector<qmtool::Seed> seeds;
  auto add = [&](const char* name, const std::vector<W::UiShapeFill>& fills) {
    std::vector<W::UiFillRecordDesc> records;
    std::string error;
    if (W::TessellateUiShape(fills, &records, &error)) seeds.emplace_back(name, W::WriteUiFillRecords(records));
  };
  W::UiShapeFill rect;
  rect.points = {-40, 10, 600, 60};
  W::UiShapeFill textured = rect;
  textured.kind = W::UiShapeFill::TexturedRect;
  textured.textureId = 3;
  textured.textureWidth = 2, textured.textureHeight = 2;
  textured.texels.assign(16, 0x80);
  W::UiShapeFill polygon;
  polygon.kind = W::UiShapeFill::Polygon;
  for (int i = 0; i < 300; ++i) polygon.points.insert(polygon.points.end(), {static_cast<float>(i), i % 2 ? 5.0f : 0.0f});
  W::UiShapeFill far = rect;
  far.points = {-2000, 0, 2000, 1500};  // sixteenths
  add("rect.unit", {rect});
  add("textured.unit", {rect, textured});
  add("long_strip.unit", {polygon});
  add("far.unit", {far, textured});
  return seeds;
}

// The records and commands of a unit, one line each; false at damaged data.
bool DumpUnit(const std::vector<std::uint8_t>& bytes, std::string* out) {
  namespace FR = TULM::Vyx::FillRecord;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  int records = 0;
  const bool valid = TULM::Vyx::VyxValidateFillStyles(bytes.data(), size, &records);
  std::uint32_t cursor = 0;
  TULM::Vyx::VyxFillRecordView record;
  char line[160];
  while (TULM::Vyx::VyxNextFillRecord(bytes.data(), size, &cursor, &record)) {
    const unsigned char* r = record.data;
    const auto word = [&](std::uint32_t at) {
      return std::uint32_t{r[at]} << 24 | std::uint32_t{r[at + 1]} << 16 | std::uint32_t{r[at + 2]} << 8 | r[at + 3];
    };
    std::snprintf(line, sizeof line, "record length %u rgba %u %u %u %u texture %u\n", record.length, r[FR::kRed],
                  r[FR::kRed + 1], r[FR::kRed + 2], r[FR::kRed + 3], word(FR::kTextureId));
    *out += line;
    std::uint32_t at = FR::kCommands;
    TULM::Vyx::VyxFillCommand command;
    while (TULM::Vyx::VyxNextFillCommand(record, &at, &command)) {
      const int coords = command.count == FR::kQuadCount ? 4 : 2 * command.count;
      std::snprintf(line, sizeof line, "  %s %d /%g:", command.count == FR::kQuadCount ? "quad" : "strip",
                    command.count, static_cast<double>(command.divisor));
      *out += line;
      for (int i = 0; i < coords && i < 16; ++i) {
        std::snprintf(line, sizeof line, " %g", static_cast<double>(TULM::Vyx::VyxFillCoordinate(command, i)));
        *out += line;
      }
      *out += coords > 16 ? " ...\n" : "\n";
    }
  }
  std::snprintf(line, sizeof line, "%d records%s\n", records, valid ? "" : ", damaged");
  *out += line;
  return valid;
}

// Seeds of the container fuzz target: containers around the first movie
// seed, with solid and textured units, strips and quads in both scales, an
// empty unit and a long title.
bool ContainerSeeds(std::vector<qmtool::Seed>* seeds) {
  W::UiMovieBlobs blobs;
  std::string error;
  if (!W::AssembleUiMovie(kSeeds[1].second, &blobs, &error)) {
    qmtool::Fail(kCmd, "%s: %s", kSeeds[1].first, error.c_str());
    return false;
  }
  W::UiContainerDesc plain;
  plain.title = "Menu";
  plain.image = blobs.image;
  plain.table = blobs.table;
  seeds->emplace_back("plain.uix", W::WriteUiContainer(plain));
  W::UiContainerDesc shapes = plain;
  shapes.title = std::string(70, 'T');
  W::UiFillRecordDesc solid;
  solid.rgba[0] = 200;
  solid.commands = {{true, false, {0, 0, 64, 32}}, {false, true, {0, 0, 10, 0, 0, 10, 10, 10}}};
  W::UiFillRecordDesc textured;
  textured.textureId = 12;
  textured.commands = {{true, true, {-8, -8, 8, 8}}};
  shapes.units = {{1, {solid, textured}}, {3, {}}, {7, {textured}}};
  seeds->emplace_back("shapes.uix", W::WriteUiContainer(shapes));
  // A container as the build makes it: tessellated rectangles, a polygon and a textured banner.
  W::UiContainerBuild built;
  if (!W::BuildUiContainer("title Built\ncharacter 1 shape 0 0 64 32\ncharacter 2 shape 0 0 40 40\n"
                           "fill 1 rect 0 0 64 32 colour 0x304860FF\n"
                           "fill 1 texture 12 0 0 64 32 size 8 2 gradient 0x2040C0FF 0xC04830FF\n"
                           "fill 2 polygon 20 0 40 20 20 40 0 20 colour 0xE0E0C0FF\n"
                           "frame\nplace 1 char 1\nplace 2 char 2 clip 3\nend\n",
                           "", &built, &error)) {
    qmtool::Fail(kCmd, "built.uix: %s", error.c_str());
    return false;
  }
  seeds->emplace_back("built.uix", std::move(built.container));
  return true;
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "units") == 0) {
    std::vector<std::uint8_t> bytes;
    if (!qmtool::ReadFile(kCmd, argv[2], &bytes)) return 1;
    std::string out;
    const bool ok = DumpUnit(bytes, &out);
    std::fputs(out.c_str(), stdout);
    return ok ? 0 : qmtool::Fail(kCmd, "%s: damaged fill records", argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "unit-seeds") == 0) return qmtool::WriteSeeds(kCmd, argv[2], UnitSeeds());
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "asm") == 0) {
    std::vector<std::uint8_t> text;
    if (!qmtool::ReadFile(kCmd, argv[2], &text)) return 1;
    W::UiMovieBlobs blobs;
    std::string error;
    if (!W::AssembleUiMovie(std::string(text.begin(), text.end()), &blobs, &error)) {
      return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
    }
    const std::string table = std::string(argv[3]) + ".cnst";
    if (!qmtool::WriteFile(kCmd, argv[3], blobs.image.data(), blobs.image.size()) ||
        !qmtool::WriteFile(kCmd, table.c_str(), blobs.table.data(), blobs.table.size())) {
      return 1;
    }
    std::printf("%s: %zu bytes, %s: %zu bytes\n", argv[3], blobs.image.size(), table.c_str(), blobs.table.size());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) {
    std::vector<std::uint8_t> bytes;
    if (!qmtool::ReadFile(kCmd, argv[2], &bytes)) return 1;
    if (W::IsUiContainer(bytes)) {
      std::string out;
      std::string error;
      if (!W::DumpUiContainer(bytes, &out, &error)) return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
      std::fputs(out.c_str(), stdout);
      return 0;
    }
  }
  if (argc == 3 && std::strcmp(argv[1], "container-seeds") == 0) {
    std::vector<qmtool::Seed> seeds;
    if (!ContainerSeeds(&seeds)) return 1;
    return qmtool::WriteSeeds(kCmd, argv[2], seeds);
  }
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "dump") == 0) {
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> table;
    const std::string tablePath = std::string(argv[2]) + ".cnst";
    if (!qmtool::ReadFile(kCmd, argv[2], &image) || !qmtool::ReadFile(kCmd, tablePath.c_str(), &table)) return 1;
    std::string out;
    std::string error;
    const bool scriptsOnly = argc == 4 && std::strcmp(argv[3], "scripts") == 0;
    const bool ok = scriptsOnly ? W::DisassembleUiMovieScripts(image, table, &out, &error)
                                : W::DumpUiMovie(image, table, &out, &error);
    if (!ok) return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
    if (scriptsOnly) out = W::UiMovieDescriptionScripts(out);
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "scripts") == 0) {
    std::vector<std::uint8_t> text;
    if (!qmtool::ReadFile(kCmd, argv[2], &text)) return 1;
    std::fputs(W::UiMovieDescriptionScripts(std::string(text.begin(), text.end())).c_str(), stdout);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) {
    std::vector<qmtool::Seed> seeds;
    for (const auto& [name, description] : kSeeds) {
      W::UiMovieBlobs blobs;
      std::string error;
      if (!W::AssembleUiMovie(description, &blobs, &error)) return qmtool::Fail(kCmd, "%s: %s", name, error.c_str());
      // The fuzz input: the image's length (big-endian), the image, the table.
      std::vector<std::uint8_t> input(4);
      const auto n = static_cast<std::uint32_t>(blobs.image.size());
      input = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
               static_cast<std::uint8_t>(n)};
      input.insert(input.end(), blobs.image.begin(), blobs.image.end());
      input.insert(input.end(), blobs.table.begin(), blobs.table.end());
      seeds.emplace_back(name, std::move(input));
    }
    return qmtool::WriteSeeds(kCmd, argv[2], seeds);
  }
  if (argc >= 3 && std::strcmp(argv[1], "render") == 0) {
    std::vector<std::string> files;
    int frames = -1;
    const char* png = nullptr;
    std::string input;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
        frames = std::atoi(argv[++i]);
      } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
        png = argv[++i];
      } else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
        std::vector<std::uint8_t> text;
        if (!qmtool::ReadFile(kCmd, argv[++i], &text)) return 1;
        input.assign(text.begin(), text.end());
      } else {
        files.emplace_back(argv[i]);
      }
    }
    if (frames < 0 || png == nullptr || files.empty())
      return qmtool::Fail(kCmd, "usage: uimovie render FILE... --frames N [--input SCRIPT] --png DIR");
    return qmtool::RenderUiMovies(kCmd, files, frames, input, png);
  }
  if (argc >= 3 && std::strcmp(argv[1], "play") == 0) {
    std::vector<std::string> files;
    int frames = -1;
    bool trace = false;
    std::string input;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
        frames = std::atoi(argv[++i]);
      } else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
        std::vector<std::uint8_t> text;
        if (!qmtool::ReadFile(kCmd, argv[++i], &text)) return 1;
        input.assign(text.begin(), text.end());
      } else if (std::strcmp(argv[i], "--trace") == 0) {
        trace = true;
      } else {
        files.emplace_back(argv[i]);
      }
    }
    if (frames < 0 || files.empty()) return qmtool::Fail(kCmd, "usage: uimovie play FILE... --frames N [--input SCRIPT] [--trace]");
    std::string out;
    std::string error;
    if (!W::PlayUiMovies(files, frames, input, trace, &out, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  return qmtool::Fail(kCmd,
                      "usage: uimovie asm DESC OUT | uimovie build DESC OUT.uix | uimovie dump FILE [scripts] | uimovie scripts DESC | "
                      "uimovie container-seeds DIR | uimovie play FILE... --frames N [--input SCRIPT] [--trace] | "
                      "uimovie render FILE... --frames N [--input SCRIPT] --png DIR | "
                      "uimovie units FILE | uimovie unit-seeds DIR");
}

qmtool::Command command{"uimovie",
                        "asm DESC OUT | build DESC OUT.uix | dump FILE [scripts] | scripts DESC | container-seeds DIR | play FILE... --frames N [--input S] [--trace] | render FILE... --frames N [--input S] --png DIR | units FILE | unit-seeds DIR",
                        "assemble a UI movie from its description, or dump one", &Run};

}  // namespace
