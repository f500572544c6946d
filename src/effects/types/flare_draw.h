#pragma once
// Drawing of lens-flare elements and corona sprites: what a corona hands
// its flares each frame, where an element sits on the line from the corona
// through the screen centre, and the vertices of its ring or star.
#include <cstdint>
#include <vector>

#include "console/gx.h"

struct ZwCamera;
struct ZwTexture;

namespace TULM::Fulgor {

struct TSampleInfo {
  std::uint8_t sampled = 0;  // an occlusion sample exists
  float angle = 0.0f;
  float alpha = 0.0f;
  float burn = 1.0f;
  float dirburn = 1.0f;
  float x = 0.0f, y = 0.0f;    // corona position in pixels
  float dx = 0.0f, dy = 0.0f;  // from the corona to the screen centre
  float sx = 0.0f, sy = 0.0f;  // pixels per world unit (or per screen)
};

// A flare element as its type reads its block.
struct FlareElement {
  std::uint8_t type = 0;        // 0 sprite, 1 ring, 2 star
  std::uint8_t resolution = 8;  // polygon segments
  float radius0 = 1.0f, radius1 = 2.0f;
  std::uint32_t rgba0 = 0xFFFFFFFFu, rgba1 = 0xFFFFFF00u;  // red in the high byte
  float flareOffset = 0.0f;
  float angle = 0.0f;  // radians
};

struct FlareVertex {
  float x, y;
  GXColor colour;
};

// The segments a ring or star is drawn with: 3..32, even for a star.
int FlareSegments(std::uint8_t type, std::uint8_t resolution);
// The centre of an element: the corona moved `flareOffset` of the way to the
// screen centre.
void FlareCentre(const TSampleInfo& info, float flareOffset, float& x, float& y);
// The triangle strip of a ring or star of half sizes (sx, sy) per radius
// unit around (x, y), its colours' alpha bytes times `alpha`: 2 (n + 1)
// vertices.
std::vector<FlareVertex> FlareStrip(const FlareElement& e, float x, float y, float sx, float sy, float alpha);
// Draws the strip (vertex colours; with `sampled` the occlusion texture
// multiplies, read at (1/32, 1/32)), additive, in screen space.
void DrawFlareStrip(const std::vector<FlareVertex>& strip, bool sampled);
// A textured sprite centred at (x, y) of half sizes (hx, hy) turned by
// `angle`, coloured `colour` (texture coordinates 0..1; no texture: the
// colour alone), with the occlusion stage when `sampled`; added to the
// frame, or alpha blended over it.
void AddQuad(GXColor colour, ZwTexture* texture, float x, float y, float hx, float hy, float angle, bool sampled,
             bool additive = true);

}  // namespace TULM::Fulgor
