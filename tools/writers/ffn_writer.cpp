/*
 * Builds big-endian font images in memory. WriteFfn works out every section offset from the glyph
 * and kerning counts before it writes a byte, because the header points forward to sections that
 * follow it. It then fills the header, grows the buffer to its full size and stores the glyph and
 * kerning records in one pass. FfnGridFont makes a description that can go straight into WriteFfn,
 * while WriteFfnLocalizeReference builds a separate small format with the same byte helpers.
 */
#include "writers/ffn_writer.h"

namespace quillmoor::writers {

namespace {

// Overwrites bytes in place and never grows the buffer, so at + 4 bytes must exist already.
// 0x01020304 is stored as 01 02 03 04.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::vector<std::uint8_t> WriteFfn(const FfnDesc& desc) {
  constexpr std::size_t kHeader = 1076, kChar = 24;
  bool pageUsed[256] = {};
  std::size_t kernCount = 0;
  for (const FfnGlyph& g : desc.glyphs) {
    pageUsed[g.page] = true;
    kernCount += g.kerns.size();
  }
  // Two glyphs on page 0 with one kerning pair between them give tables = 1076 + 48 = 1124, kern =
  // 1124 + 1024 = 2148 and size = 2151.
  const std::size_t chars = kHeader;
  const std::size_t tables = chars + desc.glyphs.size() * kChar;
  std::size_t nTables = 0;
  for (bool u : pageUsed) nTables += u ? 1 : 0;
  const std::size_t kern = tables + nTables * 256 * 4;
  const std::size_t size = kern + kernCount * 3;
  // The header first, at its fixed size; the records behind it follow.
  std::vector<std::uint8_t> out(kHeader, 0);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(desc.cookie[i]);
  Put32(out, 4, static_cast<std::uint32_t>(size));
  Put16(out, 8, desc.version);
  Put16(out, 10, static_cast<std::uint16_t>(desc.glyphs.size()));
  Put32(out, 12, static_cast<std::uint32_t>(chars));
  Put32(out, 20, static_cast<std::uint32_t>(desc.maxX));
  Put32(out, 24, static_cast<std::uint32_t>(desc.maxY));
  Put32(out, 28, static_cast<std::uint32_t>(desc.ascent));
  // Page offsets count from m_tables and 0 means "no table", so m_tables
  // lies 4 bytes before the first table.
  std::size_t t = 0;
  // t counts only the pages in use, so tables are packed: with pages 0 and 2 used, their entries
  // are 4 and 1028, and page 1 keeps 0.
  for (int p = 0; p < 256; ++p) {
    if (!pageUsed[p]) continue;
    Put32(out, 36 + 4 * p, static_cast<std::uint32_t>(t * 1024 + 4));
    ++t;
  }
  Put32(out, 32, static_cast<std::uint32_t>(tables - 4));
  Put16(out, 1064, static_cast<std::uint16_t>(kernCount));
  Put32(out, 1068, kernCount != 0 ? static_cast<std::uint32_t>(kern) : 0);
  // Growing with zeros also supplies the page tables, which nothing below writes to.
  out.resize(size, 0);
  std::size_t k = 0;
  for (std::size_t i = 0; i < desc.glyphs.size(); ++i) {
    const FfnGlyph& g = desc.glyphs[i];
    const std::size_t at = chars + i * kChar;
    out[at] = g.code;
    out[at + 1] = g.page;
    Put16(out, at + 2, g.width);
    Put16(out, at + 4, g.height);
    Put16(out, at + 6, g.advance);
    Put16(out, at + 8, static_cast<std::uint16_t>(g.xoffset));
    Put16(out, at + 10, static_cast<std::uint16_t>(g.yoffset));
    Put16(out, at + 12, g.u1);
    Put16(out, at + 14, g.v1);
    Put16(out, at + 16, g.u2);
    Put16(out, at + 18, g.v2);
    Put16(out, at + 20, static_cast<std::uint16_t>(g.kerns.size()));
    // The index of this glyph's first kerning record, taken before its own are added. Glyphs with
    // 2 and 3 pairs store 0 and 2.
    Put16(out, at + 22, static_cast<std::uint16_t>(k));
    for (const auto& [prev, value] : g.kerns) {
      out[kern + 3 * k] = prev;
      out[kern + 3 * k + 1] = 0;
      out[kern + 3 * k + 2] = static_cast<std::uint8_t>(value);
      ++k;
    }
  }
  return out;
}

FfnDesc FfnGridFont(std::uint8_t first, std::uint8_t last, int cell, int perRow, int advance) {
  FfnDesc d;
  d.maxX = cell;
  d.maxY = cell;
  d.ascent = cell;
  // An int counter lets the loop end when last is 255; an 8-bit one would wrap to 0 and never pass
  // it.
  for (int c = first; c <= last; ++c) {
    const int i = c - first;
    FfnGlyph g;
    g.code = static_cast<std::uint8_t>(c);
    g.width = static_cast<std::uint16_t>(cell);
    g.height = static_cast<std::uint16_t>(cell);
    g.advance = static_cast<std::uint16_t>(advance);
    // With cell 8 and perRow 16, character number 17 sits in column 1, row 1: u1 and v1 are 128,
    // u2 and v2 are 256. perRow must not be 0.
    g.u1 = static_cast<std::uint16_t>((i % perRow) * cell * 16);
    g.v1 = static_cast<std::uint16_t>((i / perRow) * cell * 16);
    g.u2 = static_cast<std::uint16_t>(g.u1 + cell * 16);
    g.v2 = static_cast<std::uint16_t>(g.v1 + cell * 16);
    d.glyphs.push_back(g);
  }
  return d;
}

std::vector<std::uint8_t> WriteFfnLocalizeReference(const std::vector<std::pair<std::string, std::uint32_t>>& refs) {
  const std::size_t names = 12;
  // Rounds up to a multiple of 4 so that the ids are aligned: three references end their names at
  // 18, and the ids start at 20.
  const std::size_t ids = (names + refs.size() * 2 + 3) / 4 * 4;
  std::vector<std::uint8_t> out(ids + refs.size() * 4, 0);
  out[0] = 0xFE;
  out[1] = 2;
  out[2] = static_cast<std::uint8_t>(refs.size());
  out[3] = 0xFF;
  Put32(out, 4, static_cast<std::uint32_t>(names));
  Put32(out, 8, static_cast<std::uint32_t>(ids));
  for (std::size_t i = 0; i < refs.size(); ++i) {
    // Codes shorter than two letters are padded with spaces, and letters after the second are
    // dropped.
    out[names + 2 * i] = static_cast<std::uint8_t>(refs[i].first.size() > 0 ? refs[i].first[0] : ' ');
    out[names + 2 * i + 1] = static_cast<std::uint8_t>(refs[i].first.size() > 1 ? refs[i].first[1] : ' ');
    Put32(out, ids + 4 * i, refs[i].second);
  }
  return out;
}

}  // namespace quillmoor::writers
