// qmtool loading: "render ASPECT SECONDS OUT.png [FADE]" draws one picture of
// the loading screen through the loading screen's own drawing, the visual
// effects' screen quad and the software graphics chip: the console set to
// ASPECT (4:3 or 16:9), the screen faded in over FADE seconds (default 5.0)
// and SECONDS on the loading screen's clock since. "blobs DIR" writes the
// program's built-in blobs as files: frames.txd (the loading texture),
// embedded.ffn and embedded.txd (the built-in font, for `qmtool font render`
// and `qmtool txd list`). "seeds DIR" writes glyph sheets and alpha grids,
// sound and damaged (the fuzz seeds in fuzz/corpus/builtin_blobs).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/frame_dump.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/os.h"
#include "engine/core/camera.h"
#include "qmtool/command.h"
#include "system/ui/builtin_blobs.h"
#include "system/ui/loading.h"
#include "writers/builtin_blob_writer.h"
#include "writers/display_setup.h"

namespace {

constexpr const char* kCmd = "loading";
constexpr std::uint32_t kWidth = 640, kHeight = 480;

int Render(const char* aspect, const char* secondsText, const char* outPath, const char* fadeText) {
  console::host::ConsoleSettings settings = console::host::GetSettings();
  if (!console::host::ApplySetting(&settings, "aspect", aspect))
    return qmtool::Fail(kCmd, "aspect must be 4:3 or 16:9, not \"%s\"", aspect);
  char* end = nullptr;
  const double seconds = std::strtod(secondsText, &end);
  if (end == secondsText || *end != '\0' || !(seconds >= 0.0) || seconds > 3600.0)
    return qmtool::Fail(kCmd, "seconds must lie in [0, 3600]");
  const double fade = fadeText != nullptr ? std::strtod(fadeText, &end) : 5.0;
  if (fadeText != nullptr && (end == fadeText || *end != '\0' || !(fade >= 0.0) || fade > 3600.0))
    return qmtool::Fail(kCmd, "the fade must lie in [0, 3600] seconds");

  quillmoor::tools::DisplaySetup::Options options;
  options.width = kWidth;
  options.height = kHeight;
  options.camera = true;
  quillmoor::tools::DisplaySetup display(options);
  if (!display.Ok()) return qmtool::Fail(kCmd, "the engine does not start on the display device");
  console::host::SetSettings(&settings);

  namespace Loading = TULM::Loading;
  Loading::ClearHooks();  // the render loop counts as on: the picture is drawn below
  Loading::Init();
  Loading::FadeIn(static_cast<float>(fade));
  // The loading screen's clock counts whole milliseconds.
  const auto ms = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
  console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(ms)));
  Loading::Poll();

  int status = 0;
  ZwCamera* camera = display.Camera();
  if (Loading::GetTexture() == nullptr) status = qmtool::Fail(kCmd, "no built-in texture \"frame1\"");
  if (status == 0) {
    Loading::Render(camera, true);
    GXDrawDone();
    console::host::FrameImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgb.resize(std::size_t{kWidth} * kHeight * 3);
    console::host::GXReadEfbRgb(0, 0, kWidth, kHeight, image.rgb.data());
    if (!console::host::WritePng(outPath, image)) status = qmtool::Fail(kCmd, "%s: not written", outPath);
    else std::printf("%s: %s, state %d, %.3f s on the loading screen\n", outPath, aspect, Loading::GetState(),
                     static_cast<double>(Loading::GetElapsedSec()));
  }
  Loading::Shutdown();
  console::host::SetSettings(nullptr);
  return status;
}

int Blobs(const char* dir) {
  const struct {
    const char* name;
    const std::uint8_t* bytes;
    std::size_t size;
  } files[] = {
      {"frames.txd", TULM::Loading::frames, TULM::Loading::frames_size},
      {"embedded.ffn", TULM::Render::embeddedFontInfo, TULM::Render::embeddedFontInfo_size},
      {"embedded.txd", TULM::Render::embeddedFontDictionary, TULM::Render::embeddedFontDictionary_size},
  };
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.name;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes, f.size)) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.size);
  }
  return 0;
}

int Seeds(const char* dir) {
  namespace W = quillmoor::writers;
  W::GlyphSheet sheet;
  sheet.dotW = 2;
  sheet.dotH = 1;
  sheet.cellW = 8;
  sheet.cellH = 8;
  sheet.perRow = 2;
  sheet.textureW = 16;
  sheet.textureH = 16;
  sheet.glyphs = {{0x41, 3, {".#.", "#.#", "###", "#.#"}}, {0x42, 2, {"##", "#.", "##"}}, {0x20, 0, {}}};
  const std::string good = W::WriteGlyphSheet(sheet);
  W::AlphaGrid grid{4, 3, {0, 17, 255, 136, 255, 255, 255, 255, 0, 0, 34, 51}};
  const std::string gridText = W::WriteAlphaGrid(grid);
  auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const qmtool::Seed seeds[] = {
      {"sheet.glyphs", bytes("# a sheet of three glyphs\n" + good)},
      {"sheet_too_big.glyphs", bytes("cell 4 4\nglyph 0x41\n#####\n")},
      {"sheet_twice.glyphs", bytes("glyph 1\n#\n\nglyph 0x01\n#\n")},
      {"sheet_full.glyphs", bytes("cell 8 8\nper-row 1\ntexture 8 8\nglyph 1\n#\n\nglyph 2\n#\n")},
      {"grid.alpha", bytes("# soft\n" + gridText)},
      {"grid_short_row.alpha", bytes("size 3 2\n0f0\n0f\n")},
      {"grid_not_hex.alpha", bytes("size 2 1\nzz\n")},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "render") == 0)
    return Render(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
  if (argc == 3 && std::strcmp(argv[1], "blobs") == 0) return Blobs(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: qmtool loading render 4:3|16:9 SECONDS OUT.png [FADE] | blobs DIR | seeds DIR");
}

qmtool::Command loading{"loading", "render 4:3|16:9 SECONDS OUT.png [FADE] | blobs DIR | seeds DIR",
                        "draw a picture of the loading screen, or write the built-in blobs", &Run};

}  // namespace
