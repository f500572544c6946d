/*
 * Draws a beam between two transformed offsets as a flat textured strip turned about its length to
 * face the eye. Simulate advances the time and works out the alpha; Render reads both, so it
 * relies on a Simulate before it. Render goes from end points to side vector, alpha, texture
 * coordinates and strip vertices, leaving early when nothing would show. A texture unload ends the
 * effect through the done flag.
 */
#include "effects/types/beam.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "console/gx.h"
#include "effects/core/sequencer.h"
#include "effects/core/shaping_functions.h"
#include "effects/glue/sfx_textures.h"
#include "effects/types/world_draw.h"
#include "effects/types/world_math.h"

namespace TULM::Fulgor {

namespace WM = WorldMath;
namespace WF = WorldFormat;

TEffectBeam::TType TEffectBeam::s_type("Beam", 0);

const char* TEffectBeam::CheckParams(Params& p) {
  return p.axis < 0 || p.axis > 2 ? "its projection axis is outside 0..2" : nullptr;
}

TEffectBeam::TEffectBeam(TEffectCtx& ctx, Params* params) : TEffect(ctx), pParams(params) {
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectBeam::OnTextureUnload, this, nullptr};
  if (!pParams->textureName.IsNull()) {
    pTexture = SFX_GetTexture_FromName(pParams->textureName, pSeq != nullptr ? pSeq->pInit : nullptr);
    if (pTexture == nullptr) {
      ctx.bailed = 1;
      return;
    }
    TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
  }
  SFXHub_Variable_Register(&Variable_Alpha, &pParams->Variable_Alpha);
}

TEffectBeam::~TEffectBeam() {
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
  SFXHub_Variable_UnRegister(&Variable_Alpha);
}

void TEffectBeam::OnTextureUnload(ZwTexture*, void* user) {
  auto* self = static_cast<TEffectBeam*>(user);
  self->pTexture = nullptr;
  self->effectFlags |= kDone;
}

void TEffectBeam::Reset() {
  effectFlags &= ~kDone;
  time = 0.0f;
}

void TEffectBeam::Simulate(float dt) {
  time += dt;
  if (pParams->lifetime > 0.0f && time > pParams->lifetime) effectFlags |= kDone;
  // Starting again from A each step keeps the variable, scale and LOD factors from compounding
  // over frames.
  alpha = pParams->A;
  if (VariableDefined(Variable_Alpha)) alpha *= SFXHub_Variable_GetValue(pSeq, nullptr, &Variable_Alpha);
  alpha *= scaleAlpha * GetLODScale(pSeq != nullptr ? pSeq->currLOD : 1.0f);
}

void TEffectBeam::Render() {
  lastVertexCount = 0;
  const Params& P = *pParams;
  float p0[3], p1[3];
  WM::TransformPoint(combinedMatrix, P.Offset0, p0);
  WM::TransformPoint(combinedMatrix, P.Offset1, p1);
  float eye[4];
  EyePosition(eye);
  const float e0[3] = {p0[0] - eye[0], p0[1] - eye[1], p0[2] - eye[2]};
  const float e1[3] = {p1[0] - eye[0], p1[1] - eye[1], p1[2] - eye[2]};
  float side[3];
  Vec3::Cross(side, e0, e1);
  const float len = Vec3::Length(side);
  // The cross product vanishes when the eye lies on the beam's line, which leaves no side
  // direction; the negated test also stops a NaN.
  if (!(len > FLT_MIN)) return;
  for (float& s : side) s /= len;
  float d0[3], d1[3], dir[3];
  for (int c = 0; c < 3; ++c) {
    d0[c] = side[c] * P.Radius0;
    d1[c] = side[c] * P.Radius1;
    dir[c] = p1[c] - p0[c];
  }
  float a = alpha;
  if ((P.flags & WF::kBeamEndOnFade) != 0) {
    const float de = Vec3::Dot(e0, dir);
    // The squared cosine between the beam and the ray from the eye to its first end: 1 seen end
    // on, 0.5 at 45 degrees, 0 side on. FLT_MIN keeps the divisor above zero.
    const float c = de * de / (Vec3::Dot(dir, dir) * Vec3::Dot(e0, e0) + FLT_MIN);
    a *= sfx_func_fade_soft(c, P.fadeRate);
  }
  if (!(a > WM::kInvisible)) return;
  float u0, v0, u1, v1, du0 = 0.0f, dv0 = 0.0f, du1 = 0.0f, dv1 = 0.0f;
  if ((P.flags & WF::kBeamTextureAlong) != 0) {
    if ((P.flags & WF::kBeamAltOrigin) != 0) {
      u0 = 0.5f;
      v0 = WM::Frac(time * P.textureScroll);
    } else {
      u0 = WM::Frac(time * P.textureScroll + 0.5f);
      v0 = 0.0f;
    }
    const float rmax = P.Radius0 > P.Radius1 ? P.Radius0 : P.Radius1;
    // The wider end spans half the density to each side, the other proportionally less: radii 1
    // and 2 with density 1 give k 0.25, du0 0.25 and du1 0.5.
    const float k = rmax != 0.0f ? 0.5f / rmax : 0.0f;
    du0 = P.textureDensity * k * P.Radius0;
    du1 = P.textureDensity * k * P.Radius1;
    u1 = u0;
    v1 = v0 + P.textureDensity;
  } else {
    const int axis = P.axis;
    float n[3] = {dir[0], dir[1], dir[2]};
    // Flattens the direction onto the plane of the other two axes; a small value instead of zero
    // leaves something to normalise when the beam runs along the axis.
    n[axis] = 0.001f;
    Vec3::Normalise(n);
    const int i0 = (axis + 1) % 3, i1 = (axis + 2) % 3;
    float u, v;
    if ((P.flags & WF::kBeamAltOrigin) != 0) {
      u = n[i0];
      v = n[i1];
    } else {
      u = -n[i1];
      v = n[i0];
    }
    u0 = WM::Frac(u * time * P.textureScroll);
    v0 = WM::Frac(v * time * P.textureScroll);
    const float* w = (P.flags & WF::kBeamFixedAdvance) != 0 ? n : dir;
    u1 = u0 + P.textureDensity * w[i0];
    v1 = v0 + P.textureDensity * w[i1];
    if ((P.flags & WF::kBeamSpreadAcross) != 0) {
      const float su = -n[i1] * 2.0f * P.textureDensity, sv = n[i0] * 2.0f * P.textureDensity;
      du0 = su * P.Radius0;
      dv0 = sv * P.Radius0;
      du1 = su * P.Radius1;
      dv1 = sv * P.Radius1;
    }
  }
  float a0 = a;
  // Alpha falls linearly with length: a 0.5, dissipation 0.1 and length 4 give 0.3 at the second
  // end.
  float a1 = WM::Clamp(a * (1.0f - P.dissipation * Vec3::Length(dir)), 0.0f, 1.0f);
  // All per-end values move together, so each end keeps its look; only the strip's starting end
  // and the diagonals of its quads change.
  if ((P.flags & WF::kBeamSwapEnds) != 0) {
    for (int c = 0; c < 3; ++c) {
      std::swap(p0[c], p1[c]);
      std::swap(d0[c], d1[c]);
    }
    std::swap(a0, a1);
    std::swap(u0, u1);
    std::swap(v0, v1);
    std::swap(du0, du1);
    std::swap(dv0, dv1);
  }
  const bool sharp = (P.flags & WF::kBeamSharpEdges) != 0;
  const float e0a = sharp ? a0 : 0.0f, e1a = sharp ? a1 : 0.0f;
  IM::BContext context;
  IM::PBuilderPCT builder(context, 0);
  builder.SetTexture(pTexture);
  const float colour[4] = {P.R, P.G, P.B, 1.0f};
  builder.SetColor(colour);
  SetBuilderIdentity(builder);
  SetBuilderBlend(builder, P.blendtype);
  builder.Begin(GX_TRIANGLESTRIP);
  // The strip goes out along one side of the centre line and back along the other, so alpha can
  // peak in the middle and fade to both edges. The turn at p1 yields two triangles of zero area,
  // which draw nothing.
  builder.Vert(p0[0], p0[1], p0[2], a0, u0, v0);
  builder.Vert(p0[0] + d0[0], p0[1] + d0[1], p0[2] + d0[2], e0a, u0 + du0, v0 + dv0);
  builder.Vert(p1[0], p1[1], p1[2], a1, u1, v1);
  builder.Vert(p1[0] + d1[0], p1[1] + d1[1], p1[2] + d1[2], e1a, u1 + du1, v1 + dv1);
  builder.Vert(p1[0] - d1[0], p1[1] - d1[1], p1[2] - d1[2], e1a, u1 - du1, v1 - dv1);
  builder.Vert(p1[0], p1[1], p1[2], a1, u1, v1);
  builder.Vert(p0[0] - d0[0], p0[1] - d0[1], p0[2] - d0[2], e0a, u0 - du0, v0 - dv0);
  builder.Vert(p0[0], p0[1], p0[2], a0, u0, v0);
  lastVertexCount = builder.n;
  builder.End();
}

}  // namespace TULM::Fulgor
