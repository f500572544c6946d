// qmtool uimovie: "asm DESC OUT" writes the movie image OUT and its constant
// table OUT.cnst from a text description; "dump FILE" prints the movie image
// FILE with its table FILE.cnst (characters, frames, controls, disassembly,
// constants; with "scripts" only the action blocks, one instruction a line);
// "scripts DESC" prints the action blocks of a description in that form.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qmtool/command.h"
#include "uimovie/uimovie_writer.h"

namespace {

constexpr const char* kCmd = "uimovie";
namespace W = quillmoor::writers;

int Run(int argc, char** argv) {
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
  return qmtool::Fail(kCmd, "usage: uimovie asm DESC OUT | uimovie dump FILE [scripts] | uimovie scripts DESC");
}

qmtool::Command command{"uimovie", "asm DESC OUT | dump FILE [scripts] | scripts DESC",
                        "assemble a UI movie from its description, or dump one", &Run};

}  // namespace
