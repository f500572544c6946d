// Drawing of particle systems: closed-form billboards go through a fast path
// that places every quad on the processor in view space and streams its
// vertices straight to the chip; simulated billboards go through the
// primitive builder. Main thread, after the system's culling command.
#include <cmath>
#include <cstring>

#include "console/gx.h"
#include "effects/core/sequencer.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/pbuilder.h"
#include "effects/types/builder_matrix.h"
#include "effects/gx/render_glue.h"
#include "effects/types/particle_format.h"
#include "effects/types/particle_system.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/mesh.h"

namespace TULM::Fulgor {

namespace PF = ParticleFormat;

// Holds the colour scale, size scale and local-to-view matrix that the push functions read.
// Particles_Render fills them for one system at a time; a direct caller of a push function depends
// on whatever was set last.
ParticlesContext gContext = {{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace {


// Upper limit for Drag times age in FastPosition, where the drift curve has become flat.
constexpr float kE = 2.71828f;
constexpr float kMinAlpha = 0.0156863f;  // 4/255

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Works downwards for negative values too: -0.25 gives 0.75, so negative angles and animation
// speeds wrap properly.
float Frac(float x) { return x - std::floor(x); }

std::uint8_t Byte(float v) {
  // Written as a negated test so that a NaN also gives 0. Other values are cut, not rounded: 0.5
  // becomes 127.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.0f);
}

void ToView(const float (&m)[4][4], const float* p, float (&out)[3]) {
  // Points are row vectors: rows 0 to 2 of the matrix are the axes and row 3 is the translation.
  for (int c = 0; c < 3; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

// In front of the near plane, before the far plane and within `size` of the
// four side planes (which face outwards).
bool InFrustum(const float (&v)[3], float size) {
  // Depth is tested for the centre alone, without the size.
  if (v[2] <= clues.zNear || v[2] >= clues.zFar) return false;
  for (const float(&plane)[4] : clues.planes) {
    // The planes have no constant term, so they pass through the view origin and the sum is a
    // distance along the outward normal. A centre outside by no more than size is kept.
    if (plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] > size) return false;
  }
  return true;
}

}  // namespace

// Approximates sine and cosine with one quartic for each half wave, without library calls. The
// angle is in radians and may be negative or exceed a full turn.
void SINCOS(float angle, float& s, float& c) {
  auto quartic = [](float f) {
    float t, k;
    if (f < 0.5f) {
      // Each half wave maps to t from -0.5 to 0.5, where the quartic is zero at both ends. For a
      // quarter turn f = 0.25 and t = 0, and 3.64198 * 0.25 * 1.0983 gives 1.
      t = 2.0f * f - 0.5f;
      k = 3.64198f;
    } else {
      t = 2.0f * f - 1.5f;
      k = -3.64198f;
    }
    const float t2 = t * t;
    return k * (t2 - 0.25f) * (t2 - 1.0983f);
  };
  const float f = Frac(angle * 0.159155f);
  s = quartic(f);
  // Cosine is sine a quarter turn further on, wrapped back so that the quartic stays within its
  // range.
  float g = f + 0.25f;
  if (g >= 1.0f) g -= 1.0f;
  c = quartic(g);
}

namespace {

// What one fast-path particle sends: its view-space place, size and colour.
struct FastParticle {
  float view[3];
  float size;
  std::uint32_t rgba;
  // The width du is negative for mirrored particles. PushParticleNTA leaves these four unset.
  float u0, v0, du, dv;
};

// Colour by the fast path's rule, packed red high; false when too faint.
bool FastColour(const TFastParticleInitPartA& a, const TFastParticleInitPartB_Extended& b, const TFastParticleState& s,
                float t, std::uint32_t& rgba) {
  float c[4];
  for (int k = 0; k < 3; ++k) c[k] = b.RGBA0[k] + b.RGBA_delta[k] * t;
  c[3] = b.RGBA0[3] + s.alphaDelta * t;
  // Fade-in is a rising ceiling on alpha: a rate of 510 from 0 allows at most 127.5 at age 0.25,
  // whatever the particle's own alpha is.
  const float in = b.AlphaInRate * t + b.AlphaIn0;
  if (c[3] > in) c[3] = in;
  if ((a.flags & PF::kMixerFlags) != 0) {
    // Five bits over 16 give factors from 0 to 1.9375, and 16 leaves the colour unchanged. Red is
    // in the lowest bits.
    c[0] *= static_cast<float>(s.Mirror_BGR_1555 & 0x1F) / 16.0f;
    c[1] *= static_cast<float>((s.Mirror_BGR_1555 >> 5) & 0x1F) / 16.0f;
    c[2] *= static_cast<float>((s.Mirror_BGR_1555 >> 10) & 0x1F) / 16.0f;
  }
  // Limits apply after the context's scale, so a minimum can raise a colour that the context has
  // dimmed.
  for (int k = 0; k < 4; ++k) c[k] = Clamp(c[k] * gContext.colorScale[k], b.RGBAmin[k], b.RGBAmax[k]);
  // Particles this faint are rejected before anything is sent to the chip.
  if (c[3] / 255.0f < kMinAlpha) return false;
  rgba = (std::uint32_t{Byte(c[0] / 255.0f)} << 24) | (std::uint32_t{Byte(c[1] / 255.0f)} << 16) |
         (std::uint32_t{Byte(c[2] / 255.0f)} << 8) | std::uint32_t{Byte(c[3] / 255.0f)};
  return true;
}

void FastFrame(const TFastParticleInitPartA& a, const TFastParticleInitPartB_Extended& b, const TFastParticleState& s,
               float t, FastParticle& p) {
  float time = t;
  // Reads the low 12 bits of the start height as a number: 0 shifts nothing and 4095 shifts by the
  // whole multiplier. The shift stays the same for as long as Pos0 does.
  if ((a.flags & PF::kRandomFirstFrame) != 0) {
    std::uint32_t bits;
    std::memcpy(&bits, &s.Pos0[1], sizeof bits);
    time += static_cast<float>(bits & 0xFFFu) / 4095.0f * b.randomFirstFrameMultiplier;
  }
  // With 4 frames and a cycle position of 0.5 this is frame 2, so u0 is 0.5. One frame or fewer
  // gives 0 and avoids the conversion.
  p.u0 = b.nbFramesU > 1.0f ? static_cast<float>(FloatToInt(b.nbFramesU * Frac(b.animSpeedU * time))) *
                                  b.oneOverNbFramesU
                            : 0.0f;
  p.v0 = b.nbFramesV > 1.0f ? static_cast<float>(FloatToInt(b.nbFramesV * Frac(b.animSpeedV * time))) *
                                  b.oneOverNbFramesV
                            : 0.0f;
  p.du = b.oneOverNbFramesU;
  p.dv = b.oneOverNbFramesV;
  // The top bit mirrors by negating both start and width. Coordinates then fall below zero and
  // depend on the texture's addressing mode.
  if ((s.Mirror_BGR_1555 & 0x8000u) != 0) {
    p.u0 = -p.u0;
    p.du = -p.du;
  }
}

// The closed-form place of a particle at age t (drift x a1(x), x = min(Drag t, e)).
void FastPosition(const TFastParticleInitPartB_Extended& b, const TFastParticleState& s, float t, bool frameBits,
                  float (&out)[3]) {
  float x = b.Drag * t;
  // The slope of x * a1 is practically zero at this limit, so the drift stops without a jerk, at
  // about 0.743 * oneOverDrag. Past it, only K0 moves the particle on.
  if (x > kE) x = kE;
  const float a1 = ((-0.00894028f * x + 0.109918f) * x - 0.5f) * x + 1.0f;
  const float drift = x * a1 * b.oneOverDrag;
  for (int c = 0; c < 3; ++c) out[c] = s.Pos0[c] + (s.Velocity0[c] - b.K0[c]) * drift + b.K0[c] * t;
  // Copies the start height's low 12 bits, which carry the random first frame, into the result.
  // The cost is tiny: near a height of 1 it changes the value by less than 0.0005.
  if (frameBits) {
    std::uint32_t y, keep;
    std::memcpy(&y, &out[1], sizeof y);
    std::memcpy(&keep, &s.Pos0[1], sizeof keep);
    y = (y & ~0xFFFu) | (keep & 0xFFFu);
    std::memcpy(&out[1], &y, sizeof y);
  }
}

float ClosedSize(const TFastParticleInitPartB_Extended& b, const TFastParticleState& s, float t) {
  // Size 1 with sizeDelta 2 and size_deltaDelta -2 gives 1 + 1 * (2 - 1) = 2 at age 1. Only the
  // upper end is limited; a negative result is returned and the callers drop the particle.
  const float size = s.size0 + t * (s.sizeDelta + 0.5f * b.size_deltaDelta * t);
  return size > s.maxSize ? s.maxSize : size;
}

// The order position, colour, texture coordinates must match the vertex descriptors. The same
// holds for dual: a pair too many or too few would shift the rest of the stream.
void SendCorner(const float (&v)[3], std::uint32_t rgba, float u, float w, bool dual, float u2, float w2) {
  GXPosition3f32(v[0], v[1], v[2]);
  GXColor1u32(rgba);
  GXTexCoord2f32(u, w);
  if (dual) GXTexCoord2f32(u2, w2);
}

void SendCornerByte(const float (&v)[3], std::uint32_t rgba, std::int8_t u, std::int8_t w, bool dual) {
  GXPosition3f32(v[0], v[1], v[2]);
  GXColor1u32(rgba);
  // The format has no fraction bits, so a byte of 1 means one whole texture.
  GXTexCoord2s8(u, w);
  // The second texture is not mirrored, so a negative u is turned positive for it.
  if (dual) GXTexCoord2s8(u < 0 ? static_cast<std::int8_t>(-u) : u, w);
}

}  // namespace

// ---- the fast path's pushes ----

namespace {

// Shared first half of the billboard pushes: finds size, place and colour, and returns false for a
// dead, negative-sized, out-of-view or too faint particle. The output may then be partly filled
// and must not be used.
bool PrepareFast(const TEffectParticleSystem& sys, const TFastParticlePacket& packet, int slot, FastParticle& p,
                 bool frame) {
  const TFastParticleInitPartA& a = *sys.PartA();
  const TFastParticleInitPartB_Extended& b = *sys.PartB();
  const TFastParticleState& s = packet.state[slot];
  if ((s.particleFlags & TEffectParticleSystem::kParticleDead) != 0) return false;
  const float t = packet.timeAlive[slot];
  float size = ClosedSize(b, s, t);
  if (size < 0.0f) return false;
  size *= gContext.sizeScale;
  float local[3];
  FastPosition(b, s, t, (a.flags & PF::kRandomFirstFrame) != 0, local);
  ToView(gContext.l2v, local, p.view);
  if (!InFrustum(p.view, size)) return false;
  if (!FastColour(a, b, s, t, p.rgba)) return false;
  p.size = size;
  // Without this the texture fields stay unset, which suits only callers that send fixed
  // coordinates.
  if (frame) FastFrame(a, b, s, t, p);
  return true;
}

float FastAngle(const TFastParticleInitPartB_Extended& b, const TFastParticleState& s, float t) {
  // Rotation slows and then holds. With a start of 0, delta 4, deceleration 0.25 and a limit of 2,
  // age 1 gives 4 * 0.75 = 3, and ages from 2 on give 8 * 0.5 = 4.
  const float td = t < b.rotDragTime_stretchingTime ? t : b.rotDragTime_stretchingTime;
  return s.Angle0_Stretching0 +
         td * s.AngleDelta_StretchingDelta * (1.0f - b.rotationDeceleration_stretchingDeceleration * td);
}

// The four corners A, B, C, D of the rule: A = p + (c oU - s oV, s oU + c oV),
// B = A - 2(c, s), C = A - 2(-s, c), D = B - 2(-s, c).
void Corners(const FastParticle& p, float angle, const TFastParticleInitPartB_Extended& b, float (&q)[4][3]) {
  // At angle 0 with size 1 and both offsets 1, A is p + (1, 1) and D is p - (1, 1), so size is
  // half the edge length.
  float sn, cs;
  SINCOS(angle, sn, cs);
  const float c = cs * p.size, s = sn * p.size;
  q[0][0] = p.view[0] + c * b.offsetU - s * b.offsetV;
  q[0][1] = p.view[1] + s * b.offsetU + c * b.offsetV;
  q[0][2] = p.view[2];
  q[1][0] = q[0][0] - 2.0f * c;
  q[1][1] = q[0][1] - 2.0f * s;
  q[2][0] = q[0][0] + 2.0f * s;
  q[2][1] = q[0][1] - 2.0f * c;
  q[3][0] = q[1][0] + 2.0f * s;
  q[3][1] = q[1][1] - 2.0f * c;
  // One depth for the four corners keeps the quad parallel to the view plane.
  q[1][2] = q[2][2] = q[3][2] = p.view[2];
}

}  // namespace

// Returns false if nothing was sent. Vertex format 7, the descriptors and gContext must be set
// beforehand, as Particles_Render does.
bool PushParticle(const TEffectParticleSystem& sys, const TFastParticlePacket& packet, int slot, bool dual) {
  FastParticle p;
  // Rejection has to come before GXBegin, because the four vertices announced there must all
  // follow.
  if (!PrepareFast(sys, packet, slot, p, true)) return false;
  float q[4][3];
  Corners(p, FastAngle(*sys.PartB(), packet.state[slot], packet.timeAlive[slot]), *sys.PartB(), q);
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
  SendCorner(q[0], p.rgba, p.u0, p.v0, dual, 0.0f, 0.0f);
  SendCorner(q[1], p.rgba, p.u0 + p.du, p.v0, dual, 1.0f, 0.0f);
  SendCorner(q[2], p.rgba, p.u0, p.v0 + p.dv, dual, 0.0f, 1.0f);
  SendCorner(q[3], p.rgba, p.u0 + p.du, p.v0 + p.dv, dual, 1.0f, 1.0f);
  GXEnd();
  ++TEffectParticleSystem::s_quadsPushed;
  return true;
}

// Variant without texture animation: the whole texture is shown and coordinates go out as bytes,
// which makes the vertices smaller. It needs the byte texture format that Particles_Render sets
// under the same condition.
bool PushParticleNTA(const TEffectParticleSystem& sys, const TFastParticlePacket& packet, int slot, bool dual) {
  FastParticle p;
  if (!PrepareFast(sys, packet, slot, p, false)) return false;
  float q[4][3];
  Corners(p, FastAngle(*sys.PartB(), packet.state[slot], packet.timeAlive[slot]), *sys.PartB(), q);
  const std::int8_t u1 = (packet.state[slot].Mirror_BGR_1555 & 0x8000u) != 0 ? -1 : 1;
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
  SendCornerByte(q[0], p.rgba, 0, 0, dual);
  SendCornerByte(q[1], p.rgba, u1, 0, dual);
  SendCornerByte(q[2], p.rgba, 0, 1, dual);
  SendCornerByte(q[3], p.rgba, u1, 1, dual);
  GXEnd();
  ++TEffectParticleSystem::s_quadsPushed;
  return true;
}

// Draws a quad from the particle's place now to its place at another age, so the streak follows
// the curved path. Either end being rejected drops the whole streak.
bool PushParticleStretched(const TEffectParticleSystem& sys, const TFastParticlePacket& packet, int slot, bool dual,
                           bool byteUV) {
  const TFastParticleInitPartA& a = *sys.PartA();
  const TFastParticleInitPartB_Extended& b = *sys.PartB();
  const TFastParticleState& s = packet.state[slot];
  if ((s.particleFlags & TEffectParticleSystem::kParticleDead) != 0) return false;
  const float t = packet.timeAlive[slot];
  const float stretch = FastAngle(b, s, t);
  // The stretch is a time, not a length, and its sign decides the direction: -0.25 at age 1 puts
  // the tail where the particle was at 0.75.
  const float t2 = t + stretch;
  // Each end gets the size for its own age, so a growing or shrinking particle gives a tapered
  // streak.
  float size1 = ClosedSize(b, s, t), size2 = ClosedSize(b, s, t2);
  if (size1 < 0.0f || size2 < 0.0f) return false;
  size1 *= gContext.sizeScale;
  size2 *= gContext.sizeScale;
  float l1[3], l2[3], head[3], tail[3];
  const bool bits = (a.flags & PF::kRandomFirstFrame) != 0;
  FastPosition(b, s, t, bits, l1);
  FastPosition(b, s, t2, bits, l2);
  ToView(gContext.l2v, l1, head);
  ToView(gContext.l2v, l2, tail);
  if (!InFrustum(head, size1) || !InFrustum(tail, size2)) return false;
  FastParticle p;
  if (!FastColour(a, b, s, t, p.rgba)) return false;
  FastFrame(a, b, s, t, p);
  // The side: the screen direction from head to tail turned a quarter turn.
  float dx = tail[0] / tail[2] - head[0] / head[2];
  // The divisions by depth rely on the InFrustum tests above, which have already rejected ends at
  // or behind the near plane.
  float dy = tail[1] / tail[2] - head[1] / head[2];
  float side[2] = {0.0f, 0.0f};
  const float len2 = dx * dx + dy * dy;
  // A streak seen end on has no usable screen direction. Its side stays zero and the quad
  // collapses to a line.
  if (len2 > 0.0001f) {
    const float inv = 1.0f / std::sqrt(len2);
    side[0] = -dy * inv;
    side[1] = dx * inv;
  }
  float q[4][3];
  for (int k = 0; k < 2; ++k) {
    q[0][k] = head[k] + side[k] * size1;
    q[1][k] = head[k] - side[k] * size1;
    q[2][k] = tail[k] + side[k] * size2;
    q[3][k] = tail[k] - side[k] * size2;
  }
  // Head and tail keep their own depths, so the streak is tested correctly against the scene along
  // its length.
  q[0][2] = q[1][2] = head[2];
  q[2][2] = q[3][2] = tail[2];
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
  if (byteUV) {
    SendCornerByte(q[0], p.rgba, 0, 0, dual);
    SendCornerByte(q[1], p.rgba, 1, 0, dual);
    SendCornerByte(q[2], p.rgba, 0, 1, dual);
    SendCornerByte(q[3], p.rgba, 1, 1, dual);
  } else {
    SendCorner(q[0], p.rgba, p.u0, p.v0, dual, 0.0f, 0.0f);
    SendCorner(q[1], p.rgba, p.u0 + p.du, p.v0, dual, 1.0f, 0.0f);
    SendCorner(q[2], p.rgba, p.u0, p.v0 + p.dv, dual, 0.0f, 1.0f);
    SendCorner(q[3], p.rgba, p.u0 + p.du, p.v0 + p.dv, dual, 1.0f, 1.0f);
  }
  GXEnd();
  ++TEffectParticleSystem::s_quadsPushed;
  return true;
}

// ---- the system's drawing ----

void TEffectParticleSystem::Render() {
  const TFastParticleInitPartA& a = *pIP;
  // Turning the emitter changes the combined matrix, so it comes before the lighting sphere and
  // the local-to-view matrix are taken from it.
  if ((a.flags2 & (PF::kEmitterFacesCamera | PF::kFaceCameraVariant)) != 0) {
    pRC = SFX_GetMainCamera();
    if (pRC != nullptr) FaceCameraCombined(pRC);
  }
  if (LostMesh()) return;
  if (mpLightingContext != nullptr) {
    // The mesh's lights are chosen for the emitter's sphere.
    const float radius = pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->MaxRadius() : 0.0f;
    mpLightingContext->SetBoundingSphere(
        ZwSphere{{combinedMatrix[3][0], combinedMatrix[3][1], combinedMatrix[3][2]}, radius});
    if (TULM::LightingManager* lights = TULM::LightingManager::GetSingletonPtr())
      lights->CalcObjectLighting(mpLightingContext, nullptr);
  }
  // The particle queue and packets are read after this wait, so drawing must not be moved ahead of
  // it.
  WaitForCulling();
  FstPart_RenderOneSystem();
}

void TEffectParticleSystem::FstPart_RenderOneSystem() {
  // Types whose state follows from age alone take the fast path; the others go through
  // _RenderParticles.
  if (particleType == PF::kBillboard || particleType == PF::kAnalytic || particleType == PF::kStretched) {
    Particles_Render(SFX_GetCurrentCamera());
  } else {
    _RenderParticles();
  }
}

void TEffectParticleSystem::Particles_Render(const ZwCamera*) {
  if (fi.nbUsed == 0 || pTexture == nullptr) return;
  const float alpha = AlphaScale();
  // The negated comparison also rejects a NaN.
  if (!(alpha > kDrawThreshold)) return;
  const TFastParticleInitPartA& a = *pIP;
  if (pSeq != nullptr && pSeq->pcontext) {
    pSeq->pcontext->GetColorScale(gContext.colorScale);
    gContext.sizeScale = pSeq->pcontext->GetSizeScale();
  } else {
    // gContext is shared by all systems, so without a context the scales must be put back to 1 or
    // the previous system's values would remain.
    for (float& c : gContext.colorScale) c = 1.0f;
    gContext.sizeScale = 1.0f;
  }
  gContext.colorScale[3] *= alpha;
  // Tested again because the context's own alpha may have pushed the product below the threshold.
  if (!(gContext.colorScale[3] > kDrawThreshold)) return;
  const bool byteUV = (a.flags2 & PF::kNoUVAnimation) != 0;
  const bool dual = a.shaderParams.type == 1 && pTexture2 != nullptr;
  const bool subtractive = (a.flags & PF::kSubtractive) != 0 && (a.flags & PF::kAdditive) == 0;

  // Clears descriptors left by earlier drawing, since a leftover attribute would make the chip
  // expect more data for each vertex.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  if (dual) GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  // The coordinate type must agree with byteUV, which also picks the push function in the loop
  // below.
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, byteUV ? GX_S8 : GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX1, GX_TEX_ST, byteUV ? GX_S8 : GX_F32, 0);
  GXSetNumChans(1);
  // Lighting is off and the vertex colour passes straight through; the second channel is not used.
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  // Quads are built in the camera's view space; the chip's eye space has x
  // and z the other way round (the driver's transform set-up turns them too).
  Mtx viewToChip = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}};
  GXLoadPosMtxImm(viewToChip, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  // Rotation, mirroring and stretching can reverse the winding, so both faces are drawn.
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(1, (a.flags2 & PF::kDepthAlways) != 0 ? GX_ALWAYS : GX_LEQUAL, (a.flags & PF::kDepthWrite) != 0 ? 1 : 0);
  if ((a.flags & PF::kAdditive) != 0) {
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
  } else if (subtractive) {
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
  } else {
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  }
  if (a.uiAlphaTestValue != 0) {
    GXSetAlphaCompare(GX_GREATER, a.uiAlphaTestValue, GX_AOP_AND, GX_ALWAYS, 0);
  } else {
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  }
  SetTextureAddress(pTexture, 1, 1);
  _zwDlTextureSet(pTexture, 0);
  GXSetNumTexGens(dual ? 2 : 1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  // The first stage multiplies the texture by the vertex colour.
  GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  std::uint8_t stages = 1;
  if (dual) {
    SetTextureAddress(pTexture2, 1, 1);
    _zwDlTextureSet(pTexture2, 1);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + 1), GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
    // The second stage multiplies the previous colour by the second texture, and the next line
    // does the same for alpha.
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    stages = 2;
  }
  if (subtractive) {
    // Subtract mode ignores the blend factors, so this extra stage multiplies the colour by its
    // alpha first; otherwise faint particles would darken as much as solid ones. It takes the next
    // free index, 1 or 2, and must come last.
    const auto st = static_cast<GXTevStageID>(stages);
    GXSetTevOrder(st, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(st, GX_CC_ZERO, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
    GXSetTevAlphaIn(st, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevColorOp(st, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaOp(st, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    ++stages;
  }
  GXSetNumTevStages(stages);
  clues.mode = 0;  // the builder programs its state again

  // For a system that follows its emitter, particle places are local and pass through the combined
  // matrix before the view. Otherwise they are taken as world places.
  if ((effectFlags & kFollowOrientation) != 0) {
    Mat44Mul(gContext.l2v, combinedMatrix, clues.matView);
  } else {
    Mat44Copy(gContext.l2v, clues.matView);
  }
  const int capacity = maxParticles;
  int index = fi.firstUsed;
  // The used particles form a ring. With capacity 10, first 8 and 4 used, the indices are 8, 9, 0
  // and 1.
  for (int k = 0; k < fi.nbUsed; ++k, index = index + 1 >= capacity ? 0 : index + 1) {
    const TFastParticlePacket& packet = *Packet(index);
    // Packets hold eight particles, and the low three bits choose the one within: index 9 is slot
    // 1.
    const int slot = index & 7;
    if (particleType == PF::kStretched) {
      PushParticleStretched(*this, packet, slot, dual, byteUV);
    } else if (byteUV) {
      PushParticleNTA(*this, packet, slot, dual);
    } else {
      PushParticle(*this, packet, slot, dual);
    }
  }
  // The states above were set directly through GX, so the driver's cached values are flushed
  // before others draw.
  Flush_ZwDlStateCache();
}

void TEffectParticleSystem::_RenderParticles() {
  if (fi.nbUsed == 0) return;
  // Simulated billboards and meshes are drawn here if their texture or mesh is present. Other
  // types that arrive here draw nothing.
  if (particleType == PF::kSimulatedBillboard && pTexture != nullptr && AlphaScale() > kDrawThreshold)
    _RenderBillboardParticles(fi.firstUsed, fi.nbUsed);
  if (particleType == PF::kMesh && Mesh() != nullptr && AlphaScale() > kDrawThreshold)
    _RenderMeshParticles(fi.firstUsed, fi.nbUsed);
}

namespace {

ZpAtomic* DrawMeshAtomic(ZpAtomic* atomic, void*) {
  TULM::Mesh::AtomicCallbackExecuteDirect(atomic);
  return atomic;
}

}  // namespace

// Draws one shared clump once for each live particle by moving its frame. Each draw must therefore
// finish its use of the frame before the next particle moves it.
void TEffectParticleSystem::_RenderMeshParticles(int first, int count) {
  ZpClump* mesh = Mesh();
  ZwFrame* frame = ZpClumpGetFrame(mesh);
  if (frame == nullptr) return;
  const TFastParticleInitPartA& a = *pIP;
  float ctxColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float sizeScale = 1.0f;
  if (pSeq != nullptr && pSeq->pcontext) {
    pSeq->pcontext->GetColorScale(ctxColour);
    sizeScale = pSeq->pcontext->GetSizeScale();
  }
  const float alpha = AlphaScale();
  GXSetZMode((a.flags2 & PF::kDepthAlways) == 0 ? 1 : 0, GX_ALWAYS, (a.flags & PF::kDepthWrite) != 0 ? 1 : 0);
  GXSetAlphaCompare(GX_GREATER, a.uiAlphaTestValue, GX_AOP_AND, GX_ALWAYS, 0);
  const int capacity = maxParticles;
  int index = first;
  for (int k = 0; k < count; ++k, index = index + 1 >= capacity ? 0 : index + 1) {
    const TFastParticlePacket& packet = *Packet(index);
    const int slot = index & 7;
    const TFastParticleState& s = packet.state[slot];
    auto* record = static_cast<FXMeshParticle*>(s.pObject);
    // A particle without a mesh record has nowhere to keep its matrix and is skipped.
    if ((s.particleFlags & kParticleDead) != 0 || record == nullptr) continue;
    float colour[4];
    _GetColor(&packet, slot, colour);
    if (!(colour[3] * ctxColour[3] * alpha > kDrawThreshold)) continue;
    const float size = ParticleSize(&packet, slot) * sizeScale;
    if (!(size > 0.0f)) continue;
    _BuildMeshParticleMatrix(&packet, slot, record->mP2W);
    float m[4][4];
    // Scaling is done on a copy, so the matrix in the record stays without the size. Row 3 is left
    // out of the scaling because it is the position.
    Mat44Copy(m, record->mP2W);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] *= size;
    ZwMatrixTag place;
    SFX_ConvertMat44fltToZwMatrix(place, m);
    // Replaces the frame's transform; combining it would add up the places of the particles drawn
    // before.
    ZwFrameTransform(frame, &place, zwCOMBINEREPLACE);
    ZwFrameUpdateObjects(frame);
    // A particle with an atomic of its own shows that part alone; otherwise the whole clump is
    // drawn.
    if (record->mpAtomic != nullptr) {
      DrawMeshAtomic(record->mpAtomic, nullptr);
    } else {
      ZpClumpForAllAtomics(mesh, &DrawMeshAtomic, nullptr);
    }
  }
  // Back to the set-up the other effects expect.
  GXSetZMode(1, GX_LEQUAL, 1);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  // The builder must program its state again after these direct GX calls.
  clues.mode = 0;
}

void TEffectParticleSystem::_RenderBillboardParticles(int first, int count) {
  const TFastParticleInitPartA& a = *pIP;
  const bool dual = a.shaderParams.type == 1 && pTexture2 != nullptr;
  IM::BContext context;
  IM::PBuilderPCT builder(context, (a.particleFlags & PF::kBuilderFlag4) != 0 ? 0x4u : 0u);
  // The second texture is passed under the same test as in the fast path, so a missing one falls
  // back to single texturing.
  builder.SetTexture(pTexture, dual ? pTexture2 : nullptr);
  if ((a.flags & PF::kAdditive) != 0) {
    builder.SetBlend(IM::PBuilder::kAdditive);
  } else if ((a.flags & PF::kSubtractive) != 0) {
    builder.SetBlend(IM::PBuilder::kSubtractive);
  } else {
    builder.SetBlend(IM::PBuilder::kAlphaBlend);
  }
  builder.SetZWrite((a.flags & PF::kDepthWrite) != 0);
  builder.SetZTest((a.flags2 & PF::kDepthAlways) == 0);
  builder.SetAlphaTest(a.uiAlphaTestValue != 0, a.uiAlphaTestValue);
  float ctxColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float sizeScale = 1.0f;
  if (pSeq != nullptr && pSeq->pcontext) {
    pSeq->pcontext->GetColorScale(ctxColour);
    sizeScale = pSeq->pcontext->GetSizeScale();
  }
  float camera[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (clues.pCamera != nullptr) SFX_RenderCtx_GetWorldPosition(clues.pCamera, camera);
  // Stays null for a system that does not follow its emitter, so the matrix builder gets no parent
  // transform.
  const float (*transform)[4] = nullptr;
  float T[4][4];
  if ((effectFlags & kFollowOrientation) != 0) {
    Mat44Copy(T, combinedMatrix);
    transform = T;
  }
  const int capacity = maxParticles;
  int index = first;
  for (int k = 0; k < count; ++k, index = index + 1 >= capacity ? 0 : index + 1) {
    const TFastParticlePacket& packet = *Packet(index);
    const int slot = index & 7;
    const TFastParticleState& s = packet.state[slot];
    if ((s.particleFlags & kParticleDead) != 0) continue;
    float m[4][4];
    _BuildParticleMatrix(&packet, slot, m, transform, clues.pCamera);
    float alpha = alphaScale;
    if ((a.flags2 & PF::kEdgeFade) != 0) {
      float d[3] = {m[3][0] - camera[0], m[3][1] - camera[1], m[3][2] - camera[2]};
      const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const float alen = std::sqrt(m[2][0] * m[2][0] + m[2][1] * m[2][1] + m[2][2] * m[2][2]);
      // Cosine of the angle between the line from the camera and the quad's normal. A zero length
      // on either side counts as face on, so there is no fade and no division by zero.
      const float cs = len > 0.0f && alen > 0.0f ? (d[0] * m[2][0] + d[1] * m[2][1] + d[2] * m[2][2]) / (len * alen) : 1.0f;
      const float x = 1.0f - cs * cs;
      // At 60 degrees the cosine is 0.5, x is 0.75 and the factor is 0.4375; edge on it is 0.
      // Squaring makes the front and back of the quad fade alike.
      alpha *= 1.0f - x * x;
    }
    if (!(alpha > kDrawThreshold)) continue;
    float colour[4];
    _GetColor(&packet, slot, colour);
    for (int c = 0; c < 4; ++c) colour[c] *= ctxColour[c];
    // Reads size0 directly where the fast path would work the size out from age through
    // ClosedSize.
    float size = s.size0 * sizeScale;
    if (size < 0.0f) continue;
    FastParticle frame{};
    // Uses the fast path's frame rule, so both kinds of billboard animate and mirror in the same
    // way.
    FastFrame(a, *pB, s, packet.timeAlive[slot], frame);
    builder.SetColor(colour);
    SetBuilderWorldMatrix(builder, m);
    // Half extents: the corners lie at plus and minus these values, so the full width is twice
    // size * scaleU.
    const float hu = size * a.scaleU, hv = size * a.scaleV;
    builder.Begin(GX_TRIANGLESTRIP);
    // The corners go out in the order of the fast path's strip, starting at plus, plus, and the
    // last two values give the second texture its full area.
    builder.Vert(hu, hv, 0.0f, colour[3] * alpha, frame.u0, frame.v0, 0.0f, 0.0f);
    builder.Vert(-hu, hv, 0.0f, colour[3] * alpha, frame.u0 + frame.du, frame.v0, 1.0f, 0.0f);
    builder.Vert(hu, -hv, 0.0f, colour[3] * alpha, frame.u0, frame.v0 + frame.dv, 0.0f, 1.0f);
    builder.Vert(-hu, -hv, 0.0f, colour[3] * alpha, frame.u0 + frame.du, frame.v0 + frame.dv, 1.0f, 1.0f);
    builder.End();
  }
}

}  // namespace TULM::Fulgor
