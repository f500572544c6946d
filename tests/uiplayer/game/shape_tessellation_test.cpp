// The authoring tool's shapes: tessellation into fill records that the
// render callbacks' own walk reads back, and the textured fills' bitmaps in
// the texture dictionary under "%d_%s".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uimovie/uimovie_shapes.h"
#include "uiplayer/game/render_fill_records.h"
#include "uiplayer/game/render_units.h"
#include "writers/engine_chunk_writer.h"

namespace {

using namespace TULM::Vyx;
namespace W = quillmoor::writers;

// The commands of every record, read back through the renderer's walk: (count, divisor, coordinates).
struct Read {
  // 2 for a quad stored as two opposite corners, otherwise the number of strip vertices.
  int count;
  float divisor;
  // Pixel values as x, y pairs, as VyxFillCoordinate returns them, so tests compare them directly
  // with the points they put in.
  std::vector<float> coords;
};
// One inner vector per fill record, one Read per command in it. The outer walk keeps its position
// in cursor, which has to start at 0. The inner one restarts at FillRecord::kCommands for each
// record, because command offsets count from the record's own start.
std::vector<std::vector<Read>> ReadBack(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::vector<Read>> out;
  std::uint32_t cursor = 0;
  VyxFillRecordView record;
  while (VyxNextFillRecord(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &cursor, &record)) {
    out.emplace_back();
    std::uint32_t at = FillRecord::kCommands;
    VyxFillCommand c;
    while (VyxNextFillCommand(record, &at, &c)) {
      Read r{c.count, c.divisor, {}};
      // A two-corner quad carries four values (left, top, right, bottom); a strip of n vertices
      // carries 2n, so 256 vertices give 512.
      for (int i = 0; i < (c.count == 2 ? 4 : 2 * c.count); ++i) r.coords.push_back(VyxFillCoordinate(c, i));
      out.back().push_back(r);
    }
  }
  return out;
}

// Leaves the fill's kind at its default, which the tessellator takes as a plain rectangle; tests
// that want a textured one set the kind afterwards.
W::UiShapeFill Rect(float l, float t, float r, float b) {
  W::UiShapeFill f;
  f.points = {l, t, r, b};
  return f;
}

TEST(ShapeTessellation, RectanglesAreTwoCornerQuadsInTheFinerStepThatFits) {
  W::UiShapeFill near = Rect(-10.5f, 2.25f, 300, 40);
  // In steps of 1/32 the right edge would be 2000 x 32 = 64000, outside a signed 16-bit number; in
  // steps of 1/16 it is 32000, which fits. The near rectangle's 300 x 32 = 9600 fits the finer
  // step.
  W::UiShapeFill far = Rect(0, 0, 2000, 10);  // beyond 1023 pixels: sixteenths
  std::vector<W::UiFillRecordDesc> records;
  std::string error;
  ASSERT_TRUE(W::TessellateUiShape({near, far}, &records, &error)) << error;
  const std::vector<std::uint8_t> bytes = W::WriteUiFillRecords(records);
  int count = 0;
  // The validator also counts the records, so the 2 below comes from the written bytes and not
  // from the descriptor list.
  ASSERT_TRUE(VyxValidateFillStyles(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count));
  EXPECT_EQ(2, count);
  const auto read = ReadBack(bytes);
  ASSERT_EQ(2u, read.size());
  ASSERT_EQ(1u, read[0].size());
  EXPECT_EQ(2, read[0][0].count);
  EXPECT_EQ(32.0f, read[0][0].divisor);
  // Exact comparison works because each value is a whole number of 1/32 steps: -10.5 is -336 of
  // them and 2.25 is 72.
  EXPECT_EQ((std::vector<float>{-10.5f, 2.25f, 300, 40}), read[0][0].coords);
  EXPECT_EQ(16.0f, read[1][0].divisor);
  // Coordinate 2 is the right edge, the one that forced the coarser step.
  EXPECT_EQ(2000.0f, read[1][0].coords[2]);
}

// A strip takes the polygon's points alternately from its two ends, which covers a convex outline
// without adding vertices. Strips over 256 vertices are cut into several commands of the same
// record, so the record count stays at one per fill.
TEST(ShapeTessellation, PolygonsBecomeZigZagStripsSplitInOrderAt256) {
  W::UiShapeFill square;
  square.kind = W::UiShapeFill::Polygon;
  square.points = {0, 0, 10, 0, 10, 10, 0, 10};
  W::UiShapeFill ring;
  ring.kind = W::UiShapeFill::Polygon;
  // All points lie on one line; only the number and order of the vertices matter here, and the
  // distinct x values make a misplaced vertex show up.
  for (int i = 0; i < 600; ++i) ring.points.insert(ring.points.end(), {static_cast<float>(i), 0.0f});
  std::vector<W::UiFillRecordDesc> records;
  std::string error;
  ASSERT_TRUE(W::TessellateUiShape({square, ring}, &records, &error)) << error;
  const auto read = ReadBack(W::WriteUiFillRecords(records));
  ASSERT_EQ(2u, read.size());
  ASSERT_EQ(1u, read[0].size());
  // p0, p1, p3, p2.
  EXPECT_EQ((std::vector<float>{0, 0, 10, 0, 0, 10, 10, 10}), read[0][0].coords);
  // 600 vertices: 256, then 256 from vertex 254, then 92 from vertex 508.
  ASSERT_EQ(3u, read[1].size());
  // Repeating two vertices at each cut loses no triangle: the pieces hold 254 + 254 + 90 = 598,
  // the same as one strip of 600 vertices.
  EXPECT_EQ(256, read[1][0].count);
  EXPECT_EQ(256, read[1][1].count);
  EXPECT_EQ(92, read[1][2].count);
  // Every piece starts with the two vertices the last one ended with.
  for (std::size_t p = 1; p < read[1].size(); ++p) {
    // Two vertices are four floats, hence the last four of one piece against the first four of the
    // next.
    const std::vector<float>& prev = read[1][p - 1].coords;
    const std::vector<float>& next = read[1][p].coords;
    EXPECT_EQ(std::vector<float>(prev.end() - 4, prev.end()), std::vector<float>(next.begin(), next.begin() + 4));
  }
}

// Each case has one reason to be refused: too few points for a triangle, an edge too far out for
// either step (5000 x 16 = 80000), a textured fill without texels, and a rectangle without width.
TEST(ShapeTessellation, FillsThePlayerCouldNotDrawAreRefused) {
  W::UiShapeFill two;
  two.kind = W::UiShapeFill::Polygon;
  two.points = {0, 0, 1, 1};
  W::UiShapeFill huge = Rect(0, 0, 5000, 1);
  W::UiShapeFill textured = Rect(0, 0, 10, 10);
  textured.kind = W::UiShapeFill::TexturedRect;
  textured.textureId = 12;  // no texels
  W::UiShapeFill flat = textured;
  // A valid 1 x 1 bitmap, four bytes for its single texel, so the zero width in the points is the
  // only thing left to refuse.
  flat.textureWidth = flat.textureHeight = 1;
  flat.texels.assign(4, 255);
  flat.points = {0, 0, 0, 10};
  for (const W::UiShapeFill& f : {two, huge, textured, flat}) {
    std::vector<W::UiFillRecordDesc> records;
    std::string error;
    // The good rectangle in front puts the bad fill at index 1, which lets the test see that the
    // error names the right fill.
    EXPECT_FALSE(W::TessellateUiShape({Rect(0, 0, 1, 1), f}, &records, &error));
    // rfind with position 0 matches only at the start of the string, so the result is 0 just when
    // the message begins with the prefix.
    EXPECT_EQ(0u, error.rfind("fill 1: ", 0)) << error;
  }
}

// The record's matrix runs from shape pixels to texels. For x, 80 pixels cover 8 texels, so a =
// 0.1 and tx = -2; for y, 20 pixels cover 4 texels, so d = 0.2 and ty = -2.
TEST(ShapeTessellation, TexturedRectanglesMapTheWholeBitmapAndNameItInTheDictionary) {
  W::UiShapeFill banner = Rect(20, 10, 100, 30);
  banner.kind = W::UiShapeFill::TexturedRect;
  banner.textureId = 12;
  banner.textureWidth = 8;
  banner.textureHeight = 4;
  // Four bytes a texel, so 8 x 4 texels take 128 bytes.
  banner.texels.assign(8 * 4 * 4, 200);
  std::vector<W::UiFillRecordDesc> records;
  std::string error;
  ASSERT_TRUE(W::TessellateUiShape({Rect(0, 0, 1, 1), banner}, &records, &error)) << error;
  ASSERT_EQ(2u, records.size());
  // Id 0 marks a record that binds no texture.
  EXPECT_EQ(0u, records[0].textureId);
  EXPECT_EQ(12u, records[1].textureId);
  // The rectangle's corners land on the bitmap's corners (in texels).
  EXPECT_FLOAT_EQ(0.0f, records[1].a * 20 + records[1].tx);
  // With a = 0.1 and tx = -2, the right edge at 100 gives 10 - 2 = 8, the bitmap's full width.
  EXPECT_FLOAT_EQ(8.0f, records[1].a * 100 + records[1].tx);
  EXPECT_FLOAT_EQ(4.0f, records[1].d * 30 + records[1].ty);
  W::ItxdDesc dictionary;
  // The solid rectangle adds nothing, so the dictionary ends up with one texture, named after the
  // fill's id and the movie name given here.
  W::AddUiShapeTextures({Rect(0, 0, 1, 1), banner}, "frontend", &dictionary);
  ASSERT_EQ(1u, dictionary.textures.size());
  EXPECT_EQ("12_frontend", dictionary.textures[0].name);
  EXPECT_EQ(8, dictionary.textures[0].width);
  EXPECT_EQ(4, dictionary.textures[0].height);
  // 8 x 4 texels in 4 x 4 tiles of 64 bytes.
  EXPECT_EQ(2u * 64, dictionary.textures[0].texels.size());
  EXPECT_FALSE(W::WriteItxd(dictionary).empty());
}

}  // namespace
