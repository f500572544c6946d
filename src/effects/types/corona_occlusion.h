#pragma once
// How much of a corona the scene hides, measured on the chip without a
// read-back: a few pixels of destination alpha around the corona are marked
// where it lies in front of the depth buffer, boxed 2 x 2 into the clues'
// occlusion texture (a 32 x 32 intensity texture whose first 2 x 2 texels
// hold the sample), which the sprite, its flares and a bloom flare element
// multiply in the same frame, sampled at (1/32, 1/32).
#include <cstdint>

#include "console/gx.h"

struct ZwCamera;

namespace TULM::Fulgor {

// A screen-space quad of one colour, position-only vertices at depth z
// (the screen space's, 1 - depth).
void SSQuad(GXColor colour, float x0, float y0, float x1, float y1, float z);
// Copies the 4 x 4 pixels of alpha at the centre of the region (a size other
// than 4 is replaced; the start rounded down to even) boxed into the
// occlusion texture, and sets the clues' occlusion texture over it.
void CopyEFB(int x, int y, int w, int h);
// The occlusion sample of a corona at screen position (x, y) (pixels, the
// viewport's) and depth `depth` (0 near .. 1 far) whose sprite has half
// sizes (sx, sy) in pixels; `fixedRegion` measures 24 x 20 pixels. Inside
// screen space. A region narrower or lower than 4 pixels counts as hidden.
void Corona_SampleOcclusion(float x, float y, float depth, float sx, float sy, bool fixedRegion, float viewportW,
                            float viewportH);
// Samples taken since Flares_Init.
std::uint32_t Flares_SampleCount();
void Flares_Init();

}  // namespace TULM::Fulgor
