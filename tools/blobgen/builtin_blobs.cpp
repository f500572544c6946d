// Writes the program's built-in blobs as a C++ source file (the build runs
// this and compiles its output into the UI library): the loading screen's
// texture dictionary "frame1" from an alpha grid, and the built-in font
// "embedded" (its "FONT" image and texture dictionary) from a glyph sheet.
// Usage: builtin_blobs OUT.cpp FONT.glyphs FRAME.alpha
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "writers/builtin_blob_writer.h"

namespace {

namespace W = quillmoor::writers;

bool ReadText(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int Fail(const char* path, const std::string& why) {
  std::fprintf(stderr, "builtin_blobs: %s: %s\n", path, why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: builtin_blobs OUT.cpp FONT.glyphs FRAME.alpha\n");
    return 2;
  }
  std::string fontText, frameText, error;
  if (!ReadText(argv[2], fontText)) return Fail(argv[2], "not readable");
  if (!ReadText(argv[3], frameText)) return Fail(argv[3], "not readable");
  W::GlyphSheet sheet;
  if (!W::ParseGlyphSheet(fontText, sheet, &error)) return Fail(argv[2], error);
  W::AlphaGrid frame;
  if (!W::ParseAlphaGrid(frameText, frame, &error)) return Fail(argv[3], error);
  const std::string source = W::WriteBlobSource(
      "system/ui/builtin_blobs.h",
      {{"TULM::Loading", "frames", W::AlphaGridTextureDictionary(frame, "frame1")},
       {"TULM::Render", "embeddedFontInfo", W::GlyphSheetFfn(sheet)},
       {"TULM::Render", "embeddedFontDictionary", W::GlyphSheetTextureDictionary(sheet, "embedded")}});
  // Written whole under a temporary name, so a failed run leaves no half file.
  const std::string temp = std::string(argv[1]) + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return Fail(argv[1], "not writable");
  const bool ok = std::fwrite(source.data(), 1, source.size(), f) == source.size();
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), argv[1]) != 0) {
    std::remove(temp.c_str());
    return Fail(argv[1], "not written");
  }
  return 0;
}
