#pragma once
// The authoring tool's shapes: fill records (the rendering-unit data of a
// shape character) written from command lists, and rectangles, convex
// polygons and textured rectangles tessellated into them. Rectangles become
// two-corner quads; polygons become triangle strips, split into pieces of at
// most 256 vertices that overlap by two, in order. Textured fills' bitmaps go
// into the stream's texture dictionary as "%d_%s" (texture id, movie title).
#include <cstdint>
#include <string>
#include <vector>

#include "writers/itxd_writer.h"

namespace quillmoor::writers {

struct UiFillCommand {
  bool quad = false;         // two corners (x0, y0, x1, y1); else a strip of (x, y) pairs
  bool sixteenths = false;   // coordinates in 1/16 pixel (negative count word) instead of 1/32
  std::vector<float> coords;
};

struct UiFillRecordDesc {
  std::uint8_t rgba[4] = {255, 255, 255, 255};
  std::uint32_t textureId = 0;  // 0: solid
  // Stage pixels to texture pixels: u = a*x + c*y + tx, v = b*x + d*y + ty.
  float a = 1.0f, b = 0.0f, tx = 0.0f, c = 0.0f, d = 1.0f, ty = 0.0f;
  std::vector<UiFillCommand> commands;
};

// The records, each ended by a 0 word; coordinates rounded to the nearest step.
std::vector<std::uint8_t> WriteUiFillRecords(const std::vector<UiFillRecordDesc>& records);

struct UiShapeFill {
  enum Kind { Rect, Polygon, TexturedRect } kind = Rect;
  std::uint8_t rgba[4] = {255, 255, 255, 255};
  std::vector<float> points;  // Rect / TexturedRect: L T R B; Polygon: x y pairs in order around it
  std::uint32_t textureId = 0;
  std::int32_t textureWidth = 0, textureHeight = 0;
  std::vector<std::uint8_t> texels;  // TexturedRect: width x height RGBA bytes, rows from the top
};

// One fill record per fill; false with a message for a fill the player could
// not draw (a polygon of fewer than three points, coordinates beyond the
// 16-bit range, a textured rectangle without texture or texels).
bool TessellateUiShape(const std::vector<UiShapeFill>& fills, std::vector<UiFillRecordDesc>* out, std::string* error);

// The textured fills' bitmaps as RGBA8 textures named "%d_%s" of the
// in-place dictionary ("TULM_ITXD") the stream carries beside the container.
void AddUiShapeTextures(const std::vector<UiShapeFill>& fills, const std::string& title, ItxdDesc* dictionary);

}  // namespace quillmoor::writers
