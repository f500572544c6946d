#include "writers/builtin_blob_writer.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "writers/engine_chunk_writer.h"

namespace quillmoor::writers {

namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// A whole decimal or 0x-hexadecimal number within [lo, hi].
bool Number(const std::string& word, long lo, long hi, int& out) {
  if (word.empty() || word.size() > 10) return false;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 0);
  if (end == nullptr || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool Fail(std::string* error, int line, const std::string& why) {
  if (error != nullptr) *error = "line " + std::to_string(line) + ": " + why;
  return false;
}

int BoxW(const GlyphSheet& s, const SheetGlyph& g) { return g.width * s.dotW + 2; }
int BoxH(const GlyphSheet& s, const SheetGlyph& g) { return static_cast<int>(g.rows.size()) * s.dotH + 2; }

}  // namespace

bool ParseGlyphSheet(const std::string& text, GlyphSheet& out, std::string* error) {
  out = GlyphSheet{};
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  SheetGlyph* open = nullptr;
  bool seen[256] = {};
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = Trim(raw);
    if (line.empty()) {
      open = nullptr;  // a blank line ends a glyph
      continue;
    }
    // Inside a glyph a line of only '#' and '.' is a dot row; elsewhere a
    // line starting with '#' is a comment.
    if (open != nullptr && line.find_first_not_of("#.") == std::string::npos) {
      if (static_cast<int>(line.size()) > kSheetMaxDots || static_cast<int>(open->rows.size()) >= kSheetMaxDots)
        return Fail(error, lineNo, "glyph larger than " + std::to_string(kSheetMaxDots) + " dots");
      open->rows.push_back(line);
      if (static_cast<int>(line.size()) > open->width) open->width = static_cast<int>(line.size());
      continue;
    }
    if (line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    auto two = [&](int& a, int& b, int hi) {
      return args.size() == 2 && Number(args[0], 1, hi, a) && Number(args[1], 1, hi, b);
    };
    auto one = [&](int& a, int hi) { return args.size() == 1 && Number(args[0], 1, hi, a); };
    bool ok = true;
    open = nullptr;
    if (key == "dot") ok = two(out.dotW, out.dotH, 16);
    else if (key == "cell") ok = two(out.cellW, out.cellH, 256);
    else if (key == "per-row") ok = one(out.perRow, 256);
    else if (key == "texture") ok = two(out.textureW, out.textureH, kSheetMaxTextureSide);
    else if (key == "advance") ok = one(out.advance, 256);
    else if (key == "line") ok = one(out.line, 256);
    else if (key == "glyph") {
      int code = 0;
      // The code, then an optional name for the reader of the sheet.
      if (args.empty() || !Number(args[0], 0, 255, code)) return Fail(error, lineNo, "glyph code is not 0 to 255");
      if (seen[code]) return Fail(error, lineNo, "glyph code given twice");
      seen[code] = true;
      out.glyphs.push_back(SheetGlyph{static_cast<std::uint8_t>(code), 0, {}});
      open = &out.glyphs.back();
    } else {
      return Fail(error, lineNo, "unknown line \"" + key + "\"");
    }
    if (!ok) return Fail(error, lineNo, "bad value for \"" + key + "\"");
  }
  if (out.perRow * out.cellW > out.textureW) return Fail(error, lineNo, "a row of cells is wider than the texture");
  const std::size_t rows = (out.glyphs.size() + out.perRow - 1) / out.perRow;
  if (rows * static_cast<std::size_t>(out.cellH) > static_cast<std::size_t>(out.textureH))
    return Fail(error, lineNo, "more cells than the texture holds");
  for (const SheetGlyph& g : out.glyphs) {
    if (BoxW(out, g) > out.cellW || BoxH(out, g) > out.cellH)
    {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", g.code);
      return Fail(error, lineNo, std::string("glyph ") + code + " does not fit its cell");
    }
  }
  return true;
}

std::string WriteGlyphSheet(const GlyphSheet& sheet) {
  std::string s = "dot " + std::to_string(sheet.dotW) + " " + std::to_string(sheet.dotH) + "\ncell " +
                  std::to_string(sheet.cellW) + " " + std::to_string(sheet.cellH) + "\nper-row " +
                  std::to_string(sheet.perRow) + "\ntexture " + std::to_string(sheet.textureW) + " " +
                  std::to_string(sheet.textureH) + "\nadvance " + std::to_string(sheet.advance) + "\nline " +
                  std::to_string(sheet.line) + "\n";
  for (const SheetGlyph& g : sheet.glyphs) {
    s += "\nglyph " + std::to_string(g.code) + "\n";
    for (const std::string& row : g.rows) s += row + "\n";
  }
  return s;
}

FfnDesc GlyphSheetFfnDesc(const GlyphSheet& sheet) {
  FfnDesc d;
  d.cookie = {'F', 'O', 'N', 'T'};
  d.maxY = sheet.line;
  d.maxX = 0;
  d.ascent = 0;
  for (std::size_t i = 0; i < sheet.glyphs.size(); ++i) {
    const SheetGlyph& s = sheet.glyphs[i];
    const int x0 = static_cast<int>(i % sheet.perRow) * sheet.cellW;
    const int y0 = static_cast<int>(i / sheet.perRow) * sheet.cellH;
    FfnGlyph g;
    g.code = s.code;
    g.width = static_cast<std::uint16_t>(BoxW(sheet, s));
    g.height = static_cast<std::uint16_t>(BoxH(sheet, s));
    g.advance = static_cast<std::uint16_t>(sheet.advance);
    g.u1 = static_cast<std::uint16_t>(x0 * 16);
    g.v1 = static_cast<std::uint16_t>(y0 * 16);
    g.u2 = static_cast<std::uint16_t>((x0 + g.width) * 16);
    g.v2 = static_cast<std::uint16_t>((y0 + g.height) * 16);
    if (g.width > d.maxX) d.maxX = g.width;
    const int ascent = 1 + static_cast<int>(s.rows.size()) * sheet.dotH;
    if (ascent > d.ascent) d.ascent = ascent;
    d.glyphs.push_back(g);
  }
  return d;
}

std::vector<std::uint8_t> GlyphSheetFfn(const GlyphSheet& sheet) { return WriteFfn(GlyphSheetFfnDesc(sheet)); }

std::vector<std::uint32_t> GlyphSheetRgba(const GlyphSheet& sheet) {
  std::vector<std::uint32_t> texels(static_cast<std::size_t>(sheet.textureW) * sheet.textureH, 0xFFFFFF00u);
  for (std::size_t i = 0; i < sheet.glyphs.size(); ++i) {
    const SheetGlyph& g = sheet.glyphs[i];
    const int x0 = static_cast<int>(i % sheet.perRow) * sheet.cellW + 1;
    const int y0 = static_cast<int>(i / sheet.perRow) * sheet.cellH + 1;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
      for (std::size_t c = 0; c < g.rows[r].size(); ++c) {
        if (g.rows[r][c] != '#') continue;
        for (int dy = 0; dy < sheet.dotH; ++dy)
          for (int dx = 0; dx < sheet.dotW; ++dx) {
            const std::size_t x = static_cast<std::size_t>(x0) + c * sheet.dotW + dx;
            const std::size_t y = static_cast<std::size_t>(y0) + r * sheet.dotH + dy;
            texels[y * sheet.textureW + x] = 0xFFFFFFFFu;
          }
      }
    }
  }
  return texels;
}

std::vector<std::uint8_t> GlyphSheetTextureDictionary(const GlyphSheet& sheet, const std::string& textureName) {
  return ::writers::WriteRgbaTextureDictionary(textureName, sheet.textureW, sheet.textureH, GlyphSheetRgba(sheet));
}

bool ParseAlphaGrid(const std::string& text, AlphaGrid& out, std::string* error) {
  out = AlphaGrid{};
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  bool sized = false;
  int rows = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (!sized) {
      std::istringstream words(line);
      std::string key, w, h, extra;
      words >> key >> w >> h;
      if (key != "size" || (words >> extra) || !Number(w, 1, kSheetMaxTextureSide, out.width) ||
          !Number(h, 1, kSheetMaxTextureSide, out.height))
        return Fail(error, lineNo, "\"size W H\" must come first");
      sized = true;
      out.alpha.reserve(static_cast<std::size_t>(out.width) * out.height);
      continue;
    }
    if (rows == out.height) return Fail(error, lineNo, "more rows than the size says");
    if (static_cast<int>(line.size()) != out.width) return Fail(error, lineNo, "row of another width");
    for (char c : line) {
      int v = 0;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else return Fail(error, lineNo, "not a hex digit");
      out.alpha.push_back(static_cast<std::uint8_t>(v * 17));
    }
    ++rows;
  }
  if (!sized) return Fail(error, lineNo, "no size");
  if (rows != out.height) return Fail(error, lineNo, "fewer rows than the size says");
  return true;
}

std::string WriteAlphaGrid(const AlphaGrid& grid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "size " + std::to_string(grid.width) + " " + std::to_string(grid.height) + "\n";
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x) s += kHex[(grid.alpha[static_cast<std::size_t>(y) * grid.width + x] + 8) / 17];
    s += "\n";
  }
  return s;
}

std::vector<std::uint8_t> AlphaGridTextureDictionary(const AlphaGrid& grid, const std::string& textureName) {
  std::vector<std::uint32_t> rgba(grid.alpha.size());
  for (std::size_t i = 0; i < grid.alpha.size(); ++i) rgba[i] = 0xFFFFFF00u | grid.alpha[i];
  return ::writers::WriteRgbaTextureDictionary(textureName, grid.width, grid.height, rgba);
}

std::string WriteBlobSource(const std::string& header, const std::vector<SourceBlob>& blobs) {
  std::string s = "// Generated at build time by tools/blobgen; do not edit.\n#include \"" + header + "\"\n";
  char buf[16];
  for (const SourceBlob& b : blobs) {
    // Aligned for the engine's stream reader and the font image's 32-bit fields.
    s += "\nnamespace " + b.nameSpace + " {\n\nalignas(32) const std::uint8_t " + b.name + "[] = {";
    for (std::size_t i = 0; i < b.bytes.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%s0x%02X", i % 16 == 0 ? "\n    " : " ", b.bytes[i]);
      s += buf;
      if (i + 1 < b.bytes.size()) s += ",";
    }
    if (b.bytes.empty()) s += "\n    0x00";  // C++ has no array of size 0
    s += "\n};\nconst std::size_t " + b.name + "_size = " + std::to_string(b.bytes.size()) + ";\n\n}  // namespace " +
         b.nameSpace + "\n";
  }
  return s;
}

}  // namespace quillmoor::writers
