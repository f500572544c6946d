/*
 * Computes a position at each step from periodic functions or a spline, and writes it either into
 * the sequence's matrix or into the shared offset. The constructor turns periods into frequencies
 * and looks up the path; Simulate evaluates at the current time and then advances it. Two clocks
 * are kept, time for y and the spline and timeXZ for x and z, so that sideways speed can be
 * changed separately.
 */
#include "effects/types/motion.h"

#include <cmath>

#include "effects/core/sequencer.h"
#include "effects/core/shaping_functions.h"
#include "effects/core/vfx_manager.h"
#include "effects/shapes/spline_path.h"
#include "effects/types/world_math.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;

TEffectMotion::TType TEffectMotion::s_type("Motion", 0);

namespace {

// Periods within about a millionth of zero give frequency 0, which holds that axis still instead
// of dividing by zero.
float Frequency(float period) { return period * period > 1e-12f ? 1.0f / period : 0.0f; }

}  // namespace

TEffectMotion::TEffectMotion(TEffectCtx& ctx, Params* params)
    : TEffect(ctx),
      pParams(params),
      FreqX(Frequency(params->TimeX)),
      FreqY(Frequency(params->TimeY)),
      FreqZ(Frequency(params->TimeZ)) {
  // Relative motion keeps a zero start, since its result is an offset and not a place.
  if ((pParams->MotionFlags & WF::kMotionRelative) == 0 && pSeq != nullptr) {
    for (int c = 0; c < 3; ++c) initialPos[c] = pSeq->matrix[3][c];
  }
  if (pParams->MotionSourceType == 1) {
    pPath = static_cast<const SplinePath*>(VFXManager::FindSplinePathByName(pParams->MotionSourceNameID));
    if (pPath != nullptr) {
      pPath->GetSplineInterval(&minTimePath, &maxTimePath);
      // Makes the path parameter run at one per time unit: an interval from 2 to 6 gives 0.25, so
      // time 1 evaluates 2 + 0.25 * 1 * 4 = 3.
      if ((pParams->MotionFlags & WF::kMotionSplineSpeed) != 0) FreqY = Frequency(maxTimePath - minTimePath);
    }
  }
}

void TEffectMotion::Reset() {
  time = timeXZ = 0.0f;
  effectFlags &= ~kDone;
  if ((pParams->MotionFlags & WF::kMotionRelative) == 0 && pSeq != nullptr) {
    for (int c = 0; c < 3; ++c) initialPos[c] = pSeq->matrix[3][c];
  }
}

void TEffectMotion::Simulate(float dt) {
  if ((effectFlags & kDone) != 0) return;
  const Params& P = *pParams;
  if (P.lifetime > 0.0f && time > P.lifetime) {
    effectFlags |= kDone;
    return;
  }
  float o[3] = {0.0f, 0.0f, 0.0f};
  if (P.MotionSourceType == 1) {
    // If the path was not found, the offset stays zero.
    if (pPath != nullptr)
      pPath->EvaluateSplineAtTime(minTimePath + FreqY * (time + P.TimeOffsetY) * (maxTimePath - minTimePath), o);
  } else {
    const float y = sfx_func_motion(P.MotionTypeY, FreqY * (time + P.TimeOffsetY));
    const float h = WorldMath::Clamp(0.5f * (1.0f + y), 0.0f, 1.0f);
    // Scales x and z by height: Beveling 0.5 with BevelCurve 0 gives 1.5 at y = 1 and 0.5 at y =
    // -1.
    const float s = (1.0f + P.Beveling * y) * (P.BevelCurve * sfx_func_bubble(h) + 1.0f - P.BevelCurve);
    const float x = sfx_func_motion(P.MotionTypeXZ, FreqX * (timeXZ + P.TimeOffsetX));
    // Type 2 reads the x wave a quarter period on, so the z timing values are not used.
    const float zArg = P.MotionTypeXZ == 2 ? FreqX * (timeXZ + P.TimeOffsetX) + 0.25f
                                           : FreqZ * (timeXZ + P.TimeOffsetZ);
    const float z = sfx_func_motion(P.MotionTypeXZ, zArg);
    o[0] = 0.5f * s * P.BoundingBoxX * x;
    o[1] = 0.5f * P.BoundingBoxY * y;
    o[2] = 0.5f * s * P.BoundingBoxZ * z;
    // Where the scale halves the path, timeXZ runs about twice as fast. The small term prevents
    // division by zero.
    const float k = (P.MotionFlags & WF::kMotionConstantSpeed) != 0 ? 1.0f / (std::fabs(s) + 1e-6f) : 1.0f;
    timeXZ += k * dt;
  }
  for (int c = 0; c < 3; ++c) resultPos[c] = o[c] + initialPos[c];
  time += dt;
  if (P.MotionTypeY == 1 && P.TimeY > 0.0f && time > P.TimeY) time -= P.TimeY;
  for (int c = 0; c < 3; ++c) resultPos[c] += P.offset[c];
  resultPos[3] = 1.0f;
  if ((P.MotionFlags & WF::kMotionRelative) != 0) {
    for (int c = 0; c < 4; ++c) sc.offset[c] = resultPos[c];
  } else if (pSeq != nullptr) {
    for (int c = 0; c < 3; ++c) pSeq->matrix[3][c] = resultPos[c];
  }
}

}  // namespace TULM::Fulgor
