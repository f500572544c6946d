// The GP's rasteriser: vertex transform and projection, clipping, triangle
// set-up in 12.4 fixed point with the top-left rule, perspective-correct
// attributes, the texture environment, alpha compare, depth, blending and
// the write into the embedded frame buffer; and the display copy.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "console/gx.h"
#include "console/vi.h"
#include "gp.h"
#include "pixel.h"

namespace console::gx {

GpState& Gp() {
  static GpState* state = new GpState;  // the interrupt thread may outlive static destruction
  return *state;
}

Efb& TheEfb() {
  static Efb* efb = [] {
    auto* e = new Efb;
    e->colour.assign(std::size_t{kEfbSize} * kEfbSize * 4, 0);
    for (std::size_t i = 3; i < e->colour.size(); i += 4) e->colour[i] = 255;
    e->depth.assign(std::size_t{kEfbSize} * kEfbSize, 0xFFFFFF);
    return e;
  }();
  return *efb;
}

void ResetGpState() {
  GpState& gp = Gp();
  std::vector<Vertex> keep;
  keep.swap(gp.vertices);
  gp = GpState{};
  keep.clear();
  gp.vertices.swap(keep);
  for (auto& m : gp.posMtx) {
    std::memset(m, 0, sizeof m);
    m[0] = m[5] = m[10] = 1.0f;
  }
  for (auto& m : gp.nrmMtx) {
    std::memset(m, 0, sizeof m);
    m[0] = m[4] = m[8] = 1.0f;
  }
  for (auto& format : gp.vat) {
    format[GX_VA_CLR0].type = GX_RGBA8;
    format[GX_VA_CLR1].type = GX_RGBA8;
  }
  ClearTextureCache();
  LightingChanged();
}

namespace {

// A vertex in clip space with the attributes the pixels interpolate.
// Screen coordinates beyond this many pixels are not drawn (they would not
// fit the rasteriser's integers).
constexpr float kScreenLimit = 1048576.0f;

struct ClipVertex {
  float x, y, z, w;
  float colour[2][4];
  float tex[8][2];
  float texQ[8];
};

struct Fragment {
  s32 x, y;
  u32 z;
  float colour[2][4];
  float tex[8][2];
  float deriv[8][4];  // ds/dx, dt/dx, ds/dy, dt/dy per coordinate set; zero without mipmaps
};

// Whether any channel a vertex feeds is lit.
bool AnyLit(const GpState& gp) {
  for (u32 c = 0; c < 4; ++c)
    if ((c & 1) < gp.numChans && gp.channels[c].lighting) return true;
  return false;
}

// The texture coordinates of a vertex: each generation's source through its
// matrix, normalisation and post-transform.
void GenerateTexCoords(const GpState& gp, const Vertex& v, ClipVertex& c) {
  const u32 n = gp.numTexGens < 8 ? gp.numTexGens : 8;
  for (u32 i = 0; i < 8; ++i) {
    c.texQ[i] = 1.0f;
    if (i >= n) {
      c.tex[i][0] = v.tex[i][0];
      c.tex[i][1] = v.tex[i][1];
      continue;
    }
    const TexGen& g = gp.texGens[i];
    float in[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (g.source == GX_TG_POS) {
      std::memcpy(in, v.pos, sizeof v.pos);
    } else if (g.source == GX_TG_NRM) {
      std::memcpy(in, v.normal, sizeof v.normal);
    } else if (g.source >= GX_TG_TEX0 && g.source <= GX_TG_TEX7) {
      in[0] = v.tex[g.source - GX_TG_TEX0][0];
      in[1] = v.tex[g.source - GX_TG_TEX0][1];
    }
    if (g.Plain()) {
      c.tex[i][0] = in[0];
      c.tex[i][1] = in[1];
      continue;
    }
    static const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float* m = kIdentity;
    if (g.matrix >= GX_TEXMTX0 && g.matrix <= GX_TEXMTX9 && (g.matrix - GX_TEXMTX0) % 3 == 0)
      m = gp.texMtx[(g.matrix - GX_TEXMTX0) / 3];
    float r[3];
    for (int k = 0; k < 3; ++k)
      r[k] = m[4 * k] * in[0] + m[4 * k + 1] * in[1] + m[4 * k + 2] * in[2] + m[4 * k + 3] * in[3];
    if (g.type != GX_TG_MTX3x4) r[2] = 1.0f;
    if (g.normalise) {
      const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
      if (length > 0.0f)
        for (float& x : r) x /= length;
    }
    if (g.post != GX_PTIDENTITY && g.post >= GX_PTTEXMTX0 && g.post <= GX_PTTEXMTX19 &&
        (g.post - GX_PTTEXMTX0) % 3 == 0) {
      const float* p = gp.postMtx[(g.post - GX_PTTEXMTX0) / 3];
      float q[3];
      for (int k = 0; k < 3; ++k)
        q[k] = p[4 * k] * r[0] + p[4 * k + 1] * r[1] + p[4 * k + 2] * r[2] + p[4 * k + 3];
      std::memcpy(r, q, sizeof r);
    }
    c.tex[i][0] = r[0];
    c.tex[i][1] = r[1];
    c.texQ[i] = r[2];
  }
}

ClipVertex Transform(const GpState& gp, const Vertex& v, bool lit) {
  const float* m = gp.posMtx[v.matrix];
  const float x = v.pos[0], y = v.pos[1], z = v.pos[2];
  const float xv = m[0] * x + m[1] * y + m[2] * z + m[3];
  const float yv = m[4] * x + m[5] * y + m[6] * z + m[7];
  const float zv = m[8] * x + m[9] * y + m[10] * z + m[11];
  const float* p = gp.projection;
  ClipVertex c;
  if (p[0] == 0.0f) {  // perspective
    c.x = p[1] * xv + p[2] * zv;
    c.y = p[3] * yv + p[4] * zv;
    c.z = p[5] * zv + p[6];
    c.w = -zv;
  } else {
    c.x = p[1] * xv + p[2];
    c.y = p[3] * yv + p[4];
    c.z = p[5] * zv + p[6];
    c.w = 1.0f;
  }
  if (lit) {
    const float* n = gp.nrmMtx[v.matrix];
    const float nx = v.normal[0], ny = v.normal[1], nz = v.normal[2];
    const float view[3] = {xv, yv, zv};
    const float normal[3] = {n[0] * nx + n[1] * ny + n[2] * nz, n[3] * nx + n[4] * ny + n[5] * nz,
                             n[6] * nx + n[7] * ny + n[8] * nz};
    LightVertex(gp, v, view, normal, c.colour);
  } else {
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 4; ++k) c.colour[i][k] = v.colour[i][k];
  }
  GenerateTexCoords(gp, v, c);
  return c;
}

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
  ClipVertex r;
  r.x = a.x + (b.x - a.x) * t;
  r.y = a.y + (b.y - a.y) * t;
  r.z = a.z + (b.z - a.z) * t;
  r.w = a.w + (b.w - a.w) * t;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k) r.colour[i][k] = a.colour[i][k] + (b.colour[i][k] - a.colour[i][k]) * t;
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 2; ++k) r.tex[i][k] = a.tex[i][k] + (b.tex[i][k] - a.tex[i][k]) * t;
    r.texQ[i] = a.texQ[i] + (b.texQ[i] - a.texQ[i]) * t;
  }
  return r;
}

// Signed distances to the clip planes (inside >= 0): near (depth 0), far
// (depth 1), a w floor, and a guard band of eight viewports each way so that
// the fixed-point set-up never overflows.
constexpr int kPlanes = 7;
float PlaneDistance(const ClipVertex& v, int plane) {
  constexpr float kGuard = 8.0f;
  switch (plane) {
    case 0: return v.z + v.w;
    case 1: return -v.z;
    case 2: return v.w - 1e-6f;
    case 3: return kGuard * v.w - v.x;
    case 4: return kGuard * v.w + v.x;
    case 5: return kGuard * v.w - v.y;
    default: return kGuard * v.w + v.y;
  }
}

// The first plane clipped: with clipping off the near and far planes are
// passed over.
int FirstPlane(const GpState& gp) { return gp.clipDisabled ? 2 : 0; }

// Sutherland-Hodgman against every plane from `first`; returns the polygon's
// vertex count. A polygon inside every plane comes out as it went in.
int ClipPolygon(ClipVertex* poly, int count, ClipVertex* scratch, int first) {
  bool inside = true;
  for (int i = 0; i < count && inside; ++i)
    for (int plane = first; plane < kPlanes && inside; ++plane) inside = PlaneDistance(poly[i], plane) >= 0;
  if (inside) return count;
  for (int plane = first; plane < kPlanes && count > 0; ++plane) {
    int out = 0;
    for (int i = 0; i < count; ++i) {
      const ClipVertex& a = poly[i];
      const ClipVertex& b = poly[(i + 1) % count];
      const float da = PlaneDistance(a, plane), db = PlaneDistance(b, plane);
      if (da >= 0) scratch[out++] = a;
      if ((da >= 0) != (db >= 0)) scratch[out++] = Lerp(a, b, da / (da - db));
    }
    std::copy(scratch, scratch + out, poly);
    count = out;
  }
  return count;
}

ScreenVertex ToScreen(const GpState& gp, const ClipVertex& c) {
  const float* vp = gp.viewport;
  ScreenVertex s;
  s.invW = 1.0f / c.w;
  const float nx = c.x * s.invW, ny = c.y * s.invW, nz = c.z * s.invW;
  s.x = vp[0] + vp[2] * 0.5f + nx * vp[2] * 0.5f;
  s.y = vp[1] + vp[3] * 0.5f - ny * vp[3] * 0.5f;
  s.depth = vp[4] + (vp[5] - vp[4]) * (nz + 1.0f);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k) s.colour[i][k] = c.colour[i][k] * s.invW;
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 2; ++k) s.tex[i][k] = c.tex[i][k] * s.invW;
    s.texQ[i] = c.texQ[i] * s.invW;
  }
  return s;
}

// The rasterised colour of a channel pair: the material register, or the
// vertices' results interpolated.
void ChannelColour(const GpState& gp, u32 channel, const Fragment& f, s32 out[4]) {
  if (gp.numChans == 0 || (channel != GX_COLOR0A0 && channel != GX_COLOR1A1)) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const u32 pair = channel - GX_COLOR0A0;
  if (pair >= gp.numChans) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  for (int k = 0; k < 4; ++k) {
    const Channel& ch = gp.channels[k < 3 ? pair : pair + 2];
    out[k] = FromRegister(ch) ? ch.material[k] : ToByte(f.colour[pair][k]);
  }
}

void RunTev(const GpState& gp, const Fragment& f, s32 result[4]) {
  s32 regs[4][4];
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) regs[r][k] = gp.tevRegs[r][k];
  // The indirect stages' texels and the stages' coordinates they offset.
  const bool indirect = AnyIndirect(gp);
  float warped[GX_MAX_TEVSTAGE][2];
  if (indirect) {
    u8 ind[4][4] = {};
    for (u32 k = 0; k < gp.numIndStages; ++k) {
      const IndStage& is = gp.indStages[k];
      if (is.map >= 8 || !gp.texMapLoaded[is.map] || is.coord >= 8) continue;
      float st[2], d[4];
      IndirectCoordinates(is, f.tex[is.coord], f.deriv[is.coord], st, d);
      SampleTexture(gp.texMaps[is.map], gp, st[0], st[1], d, ind[k]);
    }
    WarpCoordinates(gp, f.tex, ind, warped);
  }
  for (u32 i = 0; i < gp.numTevStages; ++i) {
    const TevStage& st = gp.stages[i];
    s32 tex[4] = {0, 0, 0, 0};
    if (st.map < 8 && gp.texMapLoaded[st.map] && st.coord < 8 && st.coord < gp.numTexGens) {
      const float* coord = indirect ? warped[i] : f.tex[st.coord];
      u8 t[4];
      SampleTexture(gp.texMaps[st.map], gp, coord[0], coord[1], f.deriv[st.coord], t);
      for (int k = 0; k < 4; ++k) tex[k] = t[gp.swapTables[st.texSwap][k]];
    }
    s32 ras[4];
    {
      s32 unswapped[4];
      ChannelColour(gp, st.channel, f, unswapped);
      for (int k = 0; k < 4; ++k) ras[k] = unswapped[gp.swapTables[st.rasSwap][k]];
    }
    s32 konst[4];
    for (int k = 0; k < 3; ++k) konst[k] = KonstValue(gp, st.kColourSel, k);
    konst[3] = KonstValue(gp, st.kAlphaSel, 3);
    if (st.kAlphaSel >= 0x10) konst[3] = KonstValue(gp, st.kAlphaSel, 0);

    auto colourArg = [&](u32 arg, int k) -> s32 {
      switch (arg) {
        case GX_CC_CPREV: return regs[0][k];
        case GX_CC_APREV: return regs[0][3];
        case GX_CC_C0: return regs[1][k];
        case GX_CC_A0: return regs[1][3];
        case GX_CC_C1: return regs[2][k];
        case GX_CC_A1: return regs[2][3];
        case GX_CC_C2: return regs[3][k];
        case GX_CC_A2: return regs[3][3];
        case GX_CC_TEXC: return tex[k];
        case GX_CC_TEXA: return tex[3];
        case GX_CC_RASC: return ras[k];
        case GX_CC_RASA: return ras[3];
        case GX_CC_ONE: return 255;
        case GX_CC_HALF: return 128;
        case GX_CC_KONST: return konst[k];
        default: return 0;
      }
    };
    auto alphaArg = [&](u32 arg) -> s32 {
      switch (arg) {
        case GX_CA_APREV: return regs[0][3];
        case GX_CA_A0: return regs[1][3];
        case GX_CA_A1: return regs[2][3];
        case GX_CA_A2: return regs[3][3];
        case GX_CA_TEXA: return tex[3];
        case GX_CA_RASA: return ras[3];
        case GX_CA_KONST: return konst[3];
        default: return 0;
      }
    };
    s32 colour[3];
    for (int k = 0; k < 3; ++k)
      colour[k] = Combine(colourArg(st.colourIn[0], k), colourArg(st.colourIn[1], k), colourArg(st.colourIn[2], k),
                          colourArg(st.colourIn[3], k), st.colourOp);
    const s32 alpha = Combine(alphaArg(st.alphaIn[0]), alphaArg(st.alphaIn[1]), alphaArg(st.alphaIn[2]),
                              alphaArg(st.alphaIn[3]), st.alphaOp);
    const u32 cOut = st.colourOp[4] & 3, aOut = st.alphaOp[4] & 3;
    for (int k = 0; k < 3; ++k) regs[cOut][k] = colour[k];
    regs[aOut][3] = alpha;
  }
  for (int k = 0; k < 4; ++k) result[k] = Clamp(regs[0][k], 0, 255);
}

bool InScissor(const GpState& gp, s32 x, s32 y) {
  return x >= gp.scissor[0] && y >= gp.scissor[1] && x < gp.scissor[0] + gp.scissor[2] &&
         y < gp.scissor[1] + gp.scissor[3];
}

// The EFB index of screen pixel (x, y), or false when it lies off the EFB.
bool Locate(const GpState& gp, s32 x, s32 y, std::size_t* index) {
  const s32 ex = x - gp.scissorOffset[0], ey = y - gp.scissorOffset[1];
  if (ex < 0 || ey < 0 || ex >= static_cast<s32>(kEfbSize) || ey >= static_cast<s32>(kEfbSize)) return false;
  *index = static_cast<std::size_t>(ey) * kEfbSize + static_cast<std::size_t>(ex);
  return true;
}

bool DepthPasses(const GpState& gp, std::size_t index, u32 z) {
  u32& stored = TheEfb().depth[index];
  if (!Compare(gp.zFunc, z, stored)) return false;
  if (gp.zUpdate) stored = z;
  return true;
}

void BlendAndWrite(const GpState& gp, std::size_t index, const s32 colour[4]) {
  u8* dst = &TheEfb().colour[index * 4];
  u8 out[4];
  BlendPixel(gp, colour, dst, out);
  WritePixel(gp, dst, out);
}

void ShadeAndWrite(const GpState& gp, const Fragment& f) {
  std::size_t index;
  if (!Locate(gp, f.x, f.y, &index)) return;
  const u32 z = StoredDepth(gp, f.z);
  if (gp.zBeforeTexture && gp.zEnable && !DepthPasses(gp, index, z)) return;
  s32 colour[4];
  RunTev(gp, f, colour);
  if (!AlphaPasses(gp, static_cast<u32>(colour[3]))) return;
  if (!gp.zBeforeTexture && gp.zEnable && !DepthPasses(gp, index, z)) return;
  ApplyFog(gp, z, colour);
  BlendAndWrite(gp, index, colour);
}

void SetFragmentAttributes(const GpState& gp, Fragment& f, const ScreenVertex* v, const float* l, int n) {
  float invW = 0;
  for (int i = 0; i < n; ++i) invW += l[i] * v[i].invW;
  const float w = invW != 0.0f ? 1.0f / invW : 0.0f;
  for (u32 c = 0; c < 2; ++c)
    for (int k = 0; k < 4; ++k) {
      float s = 0;
      for (int i = 0; i < n; ++i) s += l[i] * v[i].colour[c][k];
      f.colour[c][k] = s * w;
    }
  for (u32 t = 0; t < 8; ++t) {
    if (t >= gp.numTexGens && t > 0) break;
    if (gp.texGens[t].Projective()) {
      float q = 0;
      for (int i = 0; i < n; ++i) q += l[i] * v[i].texQ[t];
      const float invQ = q != 0.0f ? 1.0f / q : 0.0f;
      for (int k = 0; k < 2; ++k) {
        float s = 0;
        for (int i = 0; i < n; ++i) s += l[i] * v[i].tex[t][k];
        f.tex[t][k] = s * invQ;
      }
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      float s = 0;
      for (int i = 0; i < n; ++i) s += l[i] * v[i].tex[t][k];
      f.tex[t][k] = s * w;
    }
  }
}

// Whether any stage samples a texture whose level depends on the screen
// derivatives of its coordinates.
bool NeedsDerivatives(const GpState& gp) {
  for (u32 i = 0; i < gp.numTevStages; ++i) {
    const TevStage& st = gp.stages[i];
    if (st.map < 8 && gp.texMapLoaded[st.map] && UsesMipmaps(gp.texMaps[st.map])) return true;
  }
  for (u32 i = 0; i < gp.numIndStages; ++i) {
    const IndStage& is = gp.indStages[i];
    if (is.map < 8 && gp.texMapLoaded[is.map] && UsesMipmaps(gp.texMaps[is.map])) return true;
  }
  return false;
}

// The screen derivatives of the perspective-correct coordinates at a
// fragment: d(p / q) = (dp - (p / q) dq) / q, with p and q linear in the
// barycentric weights, whose steps per pixel are dl/dx and dl/dy.
void SetDerivatives(const GpState& gp, Fragment& f, const ScreenVertex* v, const float* l, const float* dldx,
                    const float* dldy) {
  float q = 0, dqdx = 0, dqdy = 0;
  for (int i = 0; i < 3; ++i) {
    q += l[i] * v[i].invW;
    dqdx += dldx[i] * v[i].invW;
    dqdy += dldy[i] * v[i].invW;
  }
  const float invW = q != 0.0f ? 1.0f / q : 0.0f;
  for (u32 t = 0; t < 8; ++t) {
    if (t >= gp.numTexGens && t > 0) break;
    float invQ = invW, dq[2] = {dqdx, dqdy};
    if (gp.texGens[t].Projective()) {
      float qt = 0;
      dq[0] = dq[1] = 0;
      for (int i = 0; i < 3; ++i) {
        qt += l[i] * v[i].texQ[t];
        dq[0] += dldx[i] * v[i].texQ[t];
        dq[1] += dldy[i] * v[i].texQ[t];
      }
      invQ = qt != 0.0f ? 1.0f / qt : 0.0f;
    }
    const float dqdxT = dq[0], dqdyT = dq[1];
    for (int k = 0; k < 2; ++k) {
      float dpdx = 0, dpdy = 0;
      for (int i = 0; i < 3; ++i) {
        dpdx += dldx[i] * v[i].tex[t][k];
        dpdy += dldy[i] * v[i].tex[t][k];
      }
      f.deriv[t][k] = (dpdx - f.tex[t][k] * dqdxT) * invQ;
      f.deriv[t][2 + k] = (dpdy - f.tex[t][k] * dqdyT) * invQ;
    }
  }
}

std::atomic<bool> gFastFill{true};
std::atomic<bool> gReference{false};

// Whether every fragment of a triangle shades to one colour: no stage reads a
// texture, and the rasterised colours the stages read come from registers or
// are the same at all three vertices.
bool UniformShade(const GpState& gp, const ScreenVertex sv[3]) {
  if (!gFastFill.load(std::memory_order_relaxed)) return false;
  if (gp.fogType != GX_FOG_NONE) return false;  // fog follows the depth
  bool reads[2] = {false, false};
  for (u32 i = 0; i < gp.numTevStages; ++i) {
    const TevStage& st = gp.stages[i];
    bool ras = false;
    for (u32 arg : st.colourIn) {
      if (arg == GX_CC_TEXC || arg == GX_CC_TEXA) return false;
      ras = ras || arg == GX_CC_RASC || arg == GX_CC_RASA;
    }
    for (u32 arg : st.alphaIn) {
      if (arg == GX_CA_TEXA) return false;
      ras = ras || arg == GX_CA_RASA;
    }
    if (ras && (st.channel == GX_COLOR0A0 || st.channel == GX_COLOR1A1)) reads[st.channel - GX_COLOR0A0] = true;
  }
  for (u32 pair = 0; pair < 2; ++pair) {
    if (!reads[pair]) continue;
    bool fromVertex = false;
    for (u32 c : {pair, pair + 2}) fromVertex = fromVertex || !FromRegister(gp.channels[c]);
    if (!fromVertex) continue;
    for (int i = 1; i < 3; ++i) {
      if (sv[i].invW != sv[0].invW || std::memcmp(sv[i].colour[pair], sv[0].colour[pair], sizeof sv[0].colour[pair]) != 0)
        return false;
    }
  }
  return true;
}

// Whether the blend of a colour gives the same result over any EFB pixel.
bool BlendIgnoresDestination(const GpState& gp) {
  switch (gp.blend[0]) {
    case GX_BM_NONE: return true;
    case GX_BM_BLEND: {
      const u32 source = gp.blend[1];
      const bool sourceFromSource = source == GX_BL_ZERO || source == GX_BL_ONE || source == GX_BL_SRCALPHA ||
                                    source == GX_BL_INVSRCALPHA;
      return sourceFromSource && gp.blend[2] == GX_BL_ZERO;
    }
    default: return false;
  }
}

// A triangle whose fragments all shade alike (clears, flat quads): the
// colour and the alpha test are worked out once, and the covered spans get
// the same depth tests, blending and writes as the per-pixel path gives them.
struct UniformFill {
  const GpState* gp;
  const TriangleSetup* t;
  s32 colour[4];
  u8 pixel[4];  // the written pixel, when it does not depend on the destination
  bool pass, depthFirst, depthAfter, flatDepth, constantPixel, bulk;
  u32 flatZ;
  // Blending by source alpha: colour times alpha plus the rounding, per
  // component, and the factor of the destination.
  bool sourceAlpha;
  u32 sourceTerm[4], destinationFactor;
};

// Whether a uniform triangle writes anything; fills in the rest of `u`.
bool PrepareUniform(const GpState& gp, const TriangleSetup& t, UniformFill* u) {
  u->gp = &gp;
  u->t = &t;
  Fragment f{};
  const float atFirst[3] = {1.0f, 0.0f, 0.0f};
  SetFragmentAttributes(gp, f, t.sv, atFirst, 3);
  RunTev(gp, f, u->colour);
  u->pass = AlphaPasses(gp, static_cast<u32>(u->colour[3]));
  u->depthFirst = gp.zBeforeTexture && gp.zEnable;
  u->depthAfter = !gp.zBeforeTexture && gp.zEnable;
  if (!u->pass && !(u->depthFirst && gp.zUpdate)) return false;  // nothing would be written
  const ScreenVertex* sv = t.sv;
  u->flatDepth = std::isfinite(sv[0].depth) && sv[1].depth == sv[0].depth && sv[2].depth == sv[0].depth;
  u->flatZ = StoredDepth(gp, DepthValue(sv[0].depth));
  // Over any destination the blended pixel is one value, worked out once.
  u->constantPixel = BlendIgnoresDestination(gp);
  std::memset(u->pixel, 0, 4);
  if (u->constantPixel) {
    const u8 anyDestination[4] = {0, 0, 0, 0};
    BlendPixel(gp, u->colour, anyDestination, u->pixel);
  }
  u->sourceAlpha = gp.blend[0] == GX_BM_BLEND && gp.blend[1] == GX_BL_SRCALPHA && gp.blend[2] == GX_BL_INVSRCALPHA;
  const u32 alpha = static_cast<u8>(u->colour[3]);
  for (int k = 0; k < 4; ++k) u->sourceTerm[k] = static_cast<u8>(u->colour[k]) * alpha + 127;
  u->destinationFactor = 255 - alpha;
  // Every covered pixel takes the same depth and colour: rows are filled.
  u->bulk = u->pass && u->constantPixel && u->flatDepth && (!gp.zEnable || gp.zFunc == GX_ALWAYS);
  return true;
}

void FillUniform(const UniformFill& u, s64 x0, s64 x1, s64 y0, s64 y1) {
  const GpState& gp = *u.gp;
  const TriangleSetup& t = *u.t;
  const ScreenVertex* sv = t.sv;
  Efb& efb = TheEfb();
  s64 stepX[3];
  EdgeSteps(t, stepX);
  const bool depthWrite = gp.zEnable && gp.zUpdate;
  // What the blend by source alpha reads, held here: the EFB's stores may
  // alias the state.
  const bool dstAlphaOn = gp.dstAlphaOn, colourUpdate = gp.colourUpdate, alphaUpdate = gp.alphaUpdate;
  const u8 dstAlpha = gp.dstAlpha;
  const u32 pixelFormat = gp.pixelFormat;
  const u32 term[4] = {u.sourceTerm[0], u.sourceTerm[1], u.sourceTerm[2], u.sourceTerm[3]};
  const u32 factor = u.destinationFactor;
  for (s64 py = y0; py <= y1; ++py) {
    s64 e[3], lo, hi;
    if (!RowSpan(t, stepX, py, x0, x1, e, &lo, &hi)) continue;
    const std::size_t rowBase = static_cast<std::size_t>(py - gp.scissorOffset[1]) * kEfbSize;
    const std::size_t first = rowBase + static_cast<std::size_t>(x0 + lo - gp.scissorOffset[0]);
    const std::size_t count = static_cast<std::size_t>(hi - lo + 1);
    if (u.bulk) {
      if (depthWrite) FillWords(&efb.depth[first], u.flatZ, count);
      if (gp.colourUpdate && gp.alphaUpdate) {
        FillPixels(&efb.colour[first * 4], u.pixel, count);
      } else {
        for (std::size_t i = 0; i < count; ++i) WritePixel(gp, &efb.colour[(first + i) * 4], u.pixel);
      }
      continue;
    }
    for (s64 n = lo; n <= hi; ++n) {
      const std::size_t index = first + static_cast<std::size_t>(n - lo);
      u32 z = u.flatZ;
      if (!u.flatDepth) {
        const float l1 = static_cast<float>(e[1] + n * stepX[1]) * t.invArea;
        const float l2 = static_cast<float>(e[2] + n * stepX[2]) * t.invArea;
        z = StoredDepth(gp, DepthValue(sv[0].depth + l1 * (sv[1].depth - sv[0].depth) + l2 * (sv[2].depth - sv[0].depth)));
      }
      if (u.depthFirst && !DepthPasses(gp, index, z)) continue;
      if (!u.pass) continue;
      if (u.depthAfter && !DepthPasses(gp, index, z)) continue;
      if (!u.constantPixel && u.sourceAlpha) {
        u8* dst = &efb.colour[index * 4];
        u8 out[4];
        for (int k = 0; k < 4; ++k) {
          const u32 x = term[k] + dst[k] * factor;
          out[k] = static_cast<u8>((x + 1 + (x >> 8)) >> 8);  // x / 255, x below 65535
        }
        if (dstAlphaOn) out[3] = dstAlpha;
        Quantise(out, pixelFormat);
        // Byte by byte: a copy of three bytes would read back as one wider
        // word the bytes just stored one at a time, and wait for them.
        if (colourUpdate) {
          dst[0] = out[0];
          dst[1] = out[1];
          dst[2] = out[2];
        }
        if (alphaUpdate) dst[3] = out[3];
        continue;
      }
      if (!u.constantPixel) {
        BlendAndWrite(gp, index, u.colour);
        continue;
      }
      WritePixel(gp, &efb.colour[index * 4], u.pixel);
    }
  }
}

// The triangles of one primitive on the span path, queued so that all of
// them are filled in one pass over the tiles: each tile takes its triangles
// in the primitive's order, so every pixel sees them in that order.
struct QueuedTriangle {
  TriangleSetup t;
  s64 x0, x1, y0, y1;  // on the EFB and within the scissor
  bool uniform;
  UniformFill u;
};

struct Batch {
  const GpState* gp = nullptr;
  const SpanPlan* plan = nullptr;
  std::vector<QueuedTriangle> triangles;
  s64 x0, x1, y0, y1;                   // their union
  s64 tileX, tileY, across;             // the tile grid over it
  std::vector<std::vector<u32>> bins;   // triangles per tile, in order
};

Batch& TheBatch() {
  static Batch* batch = new Batch;  // the GP's thread only
  return *batch;
}

void FillQueued(const Batch& b, const QueuedTriangle& q, s64 x0, s64 x1, s64 y0, s64 y1) {
  x0 = std::max(x0, q.x0);
  x1 = std::min(x1, q.x1);
  y0 = std::max(y0, q.y0);
  y1 = std::min(y1, q.y1);
  if (x0 > x1 || y0 > y1) return;
  if (q.uniform) FillUniform(q.u, x0, x1, y0, y1);
  else FillTriangle(*b.gp, *b.plan, q.t, x0, x1, y0, y1);
}

void FillBatch(void* context, s64 x0, s64 x1, s64 y0, s64 y1) {
  const Batch& b = *static_cast<const Batch*>(context);
  if (TileOf(x0) == TileOf(x1) && TileOf(y0) == TileOf(y1)) {
    const std::size_t tile = static_cast<std::size_t>((TileOf(y0) - b.tileY) * b.across + TileOf(x0) - b.tileX);
    for (u32 i : b.bins[tile]) FillQueued(b, b.triangles[i], x0, x1, y0, y1);
    return;
  }
  for (const QueuedTriangle& q : b.triangles) FillQueued(b, q, x0, x1, y0, y1);
}

// Fills what the primitive queued.
void FlushBatch() {
  Batch& b = TheBatch();
  if (b.triangles.empty()) return;
  b.x0 = b.y0 = INT64_MAX;
  b.x1 = b.y1 = INT64_MIN;
  for (QueuedTriangle& q : b.triangles) {
    q.u.t = &q.t;
    b.x0 = std::min(b.x0, q.x0);
    b.x1 = std::max(b.x1, q.x1);
    b.y0 = std::min(b.y0, q.y0);
    b.y1 = std::max(b.y1, q.y1);
  }
  b.tileX = TileOf(b.x0);
  b.tileY = TileOf(b.y0);
  b.across = TileOf(b.x1) - b.tileX + 1;
  const std::size_t tiles = static_cast<std::size_t>(b.across * (TileOf(b.y1) - b.tileY + 1));
  if (b.bins.size() < tiles) b.bins.resize(tiles);
  for (std::size_t i = 0; i < tiles; ++i) b.bins[i].clear();
  for (u32 i = 0; i < b.triangles.size(); ++i) {
    const QueuedTriangle& q = b.triangles[i];
    for (s64 ty = TileOf(q.y0); ty <= TileOf(q.y1); ++ty)
      for (s64 tx = TileOf(q.x0); tx <= TileOf(q.x1); ++tx)
        b.bins[static_cast<std::size_t>((ty - b.tileY) * b.across + tx - b.tileX)].push_back(i);
  }
  bool rowFills = true;
  for (const QueuedTriangle& q : b.triangles) rowFills = rowFills && q.uniform && q.u.bulk;
  // Row fills run at the speed of memory: whole rows in bands, one band's
  // rows on one thread.
  if (rowFills)
    ForEachBand(b.x0, b.x1, b.y0, b.y1, FillBatch, &b);
  else
    ForEachTile(b.x0, b.x1, b.y0, b.y1, FillBatch, &b);
  b.triangles.clear();
}

// The per-fragment path: every pixel of the bounding box is tested against
// the edges, and every inside one is shaded on its own.
void FillReference(const GpState& gp, const TriangleSetup& t, s64 px0, s64 px1, s64 py0, s64 py1) {
  const ScreenVertex* sv = t.sv;
  const s64* xs = t.xs;
  const s64* ys = t.ys;
  Fragment f{};
  const bool derivatives = NeedsDerivatives(gp);
  for (s64 py = py0; py <= py1; ++py) {
    const s64 sy = py * 16 + 8;
    for (s64 px = px0; px <= px1; ++px) {
      const s64 sx = px * 16 + 8;
      s64 e[3];
      bool inside = true;
      for (int k = 0; k < 3 && inside; ++k) {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        e[k] = (xs[j] - xs[i]) * (sy - ys[i]) - (ys[j] - ys[i]) * (sx - xs[i]);
        inside = e[k] + t.bias[k] >= 0;
      }
      if (!inside) continue;
      const float l[3] = {static_cast<float>(e[0]) * t.invArea, static_cast<float>(e[1]) * t.invArea,
                          static_cast<float>(e[2]) * t.invArea};
      f.x = static_cast<s32>(px);
      f.y = static_cast<s32>(py);
      // Relative to vertex 0, so a flat triangle keeps its depth exactly.
      f.z = DepthValue(sv[0].depth + l[1] * (sv[1].depth - sv[0].depth) + l[2] * (sv[2].depth - sv[0].depth));
      SetFragmentAttributes(gp, f, sv, l, 3);
      if (derivatives) SetDerivatives(gp, f, sv, l, t.dldx, t.dldy);
      ShadeAndWrite(gp, f);
    }
  }
}

// `plan` is null on the per-fragment path.
void DrawTriangle(const GpState& gp, const SpanPlan* plan, const ScreenVertex& a, const ScreenVertex& b0,
                  const ScreenVertex& c0) {
  // Screen positions past the integer range (NaN or overflow from extreme
  // clip coordinates) draw nothing.
  for (const ScreenVertex* p : {&a, &b0, &c0})
    if (!(std::fabs(p->x) < kScreenLimit) || !(std::fabs(p->y) < kScreenLimit)) return;
  auto fix = [](float v) { return static_cast<s64>(std::floor(v * 16.0f + 0.5f)); };
  s64 ax = fix(a.x), ay = fix(a.y), bx = fix(b0.x), by = fix(b0.y), cx = fix(c0.x), cy = fix(c0.y);
  s64 area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
  if (area == 0) return;
  // Clockwise on screen (positive area, y down) is the front face.
  const bool front = area > 0;
  if (gp.cull == GX_CULL_ALL || (gp.cull == GX_CULL_FRONT && front) || (gp.cull == GX_CULL_BACK && !front)) return;
  const ScreenVertex* v[3] = {&a, &b0, &c0};
  if (!front) {
    std::swap(v[1], v[2]);
    std::swap(bx, cx);
    std::swap(by, cy);
    area = -area;
  }
  const s64 xs[3] = {ax, bx, cx}, ys[3] = {ay, by, cy};
  s64 minX = std::min({ax, bx, cx}), maxX = std::max({ax, bx, cx});
  s64 minY = std::min({ay, by, cy}), maxY = std::max({ay, by, cy});
  const s64 sx0 = std::max<s64>(gp.scissor[0], 0), sy0 = std::max<s64>(gp.scissor[1], 0);
  const s64 sx1 = std::min<s64>(s64{gp.scissor[0]} + gp.scissor[2], kEfbSize + gp.scissorOffset[0]);
  const s64 sy1 = std::min<s64>(s64{gp.scissor[1]} + gp.scissor[3], kEfbSize + gp.scissorOffset[1]);
  const s64 px0 = std::max(sx0, (minX - 8 + 15) >> 4), px1 = std::min(sx1 - 1, (maxX - 8) >> 4);
  const s64 py0 = std::max(sy0, (minY - 8 + 15) >> 4), py1 = std::min(sy1 - 1, (maxY - 8) >> 4);
  if (px0 > px1 || py0 > py1) return;
  // The pixels that lie on the EFB.
  const s64 ex0 = std::max(px0, s64{gp.scissorOffset[0]});
  const s64 ex1 = std::min(px1, s64{gp.scissorOffset[0]} + kEfbSize - 1);
  const s64 ey0 = std::max(py0, s64{gp.scissorOffset[1]});
  const s64 ey1 = std::min(py1, s64{gp.scissorOffset[1]} + kEfbSize - 1);
  if (plan != nullptr && (ex0 > ex1 || ey0 > ey1)) return;
  // On the span path the triangle is set up in its place in the queue.
  TriangleSetup reference;
  Batch& b = TheBatch();
  QueuedTriangle* q = plan != nullptr ? &b.triangles.emplace_back() : nullptr;
  TriangleSetup& t = q != nullptr ? q->t : reference;
  for (int e = 0; e < 3; ++e) {
    t.xs[e] = xs[e];
    t.ys[e] = ys[e];
    t.sv[e] = *v[e];
    const int i = (e + 1) % 3, j = (e + 2) % 3;
    const s64 dx = xs[j] - xs[i], dy = ys[j] - ys[i];
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    t.bias[e] = topLeft ? 0 : -1;
  }
  t.invArea = 1.0f / static_cast<float>(area);
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    t.dldx[k] = static_cast<float>(-(ys[j] - ys[i]) * 16) * t.invArea;
    t.dldy[k] = static_cast<float>((xs[j] - xs[i]) * 16) * t.invArea;
  }
  if (q == nullptr) {
    FillReference(gp, t, px0, px1, py0, py1);
    return;
  }
  b.gp = &gp;
  b.plan = plan;
  q->x0 = ex0;
  q->x1 = ex1;
  q->y0 = ey0;
  q->y1 = ey1;
  q->uniform = UniformShade(gp, t.sv);
  if (q->uniform && !PrepareUniform(gp, t, &q->u)) b.triangles.pop_back();  // writes nothing
}

void DrawPoint(const GpState& gp, const ScreenVertex& v) {
  if (!(std::fabs(v.x) < kScreenLimit) || !(std::fabs(v.y) < kScreenLimit)) return;
  Fragment f{};
  f.x = static_cast<s32>(std::floor(v.x));
  f.y = static_cast<s32>(std::floor(v.y));
  if (!InScissor(gp, f.x, f.y)) return;
  f.z = DepthValue(v.depth);
  const float l[1] = {1.0f};
  SetFragmentAttributes(gp, f, &v, l, 1);
  ShadeAndWrite(gp, f);
}

// One pixel wide, one pixel per step along the major axis.
void DrawLine(const GpState& gp, const ScreenVertex& a, const ScreenVertex& b) {
  for (const ScreenVertex* p : {&a, &b})
    if (!(std::fabs(p->x) < kScreenLimit) || !(std::fabs(p->y) < kScreenLimit)) return;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::max(std::fabs(dx), std::fabs(dy));
  const int steps = static_cast<int>(std::floor(length + 0.5f));
  const ScreenVertex ends[2] = {a, b};
  for (int i = 0; i < steps || (steps == 0 && i == 0); ++i) {
    const float t = steps == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(steps);
    Fragment f{};
    f.x = static_cast<s32>(std::floor(a.x + dx * t));
    f.y = static_cast<s32>(std::floor(a.y + dy * t));
    if (!InScissor(gp, f.x, f.y)) continue;
    f.z = DepthValue(a.depth + (b.depth - a.depth) * t);
    const float l[2] = {1.0f - t, t};
    SetFragmentAttributes(gp, f, ends, l, 2);
    ShadeAndWrite(gp, f);
  }
}

void ClipAndDrawTriangle(const GpState& gp, const SpanPlan* plan, const ClipVertex& a, const ClipVertex& b,
                         const ClipVertex& c) {
  ClipVertex poly[16];  // only the vertices in use are set
  poly[0] = a;
  poly[1] = b;
  poly[2] = c;
  ClipVertex scratch[16];
  const int n = ClipPolygon(poly, 3, scratch, FirstPlane(gp));
  if (n < 3) return;
  ScreenVertex s[16];
  for (int i = 0; i < n; ++i) s[i] = ToScreen(gp, poly[i]);
  for (int i = 1; i + 1 < n; ++i) DrawTriangle(gp, plan, s[0], s[i], s[i + 1]);
}

// A vertex whose position is not finite draws nothing: clipping and the
// screen transform would carry NaN or infinity into integer coordinates.
bool Finite(const ClipVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

bool Inside(const GpState& gp, const ClipVertex& v) {
  if (!Finite(v)) return false;
  for (int plane = FirstPlane(gp); plane < kPlanes; ++plane)
    if (PlaneDistance(v, plane) < 0) return false;
  return true;
}

// The vertices of a primitive, with their screen positions worked out once
// for those inside every clip plane: a triangle of three such vertices is
// drawn without clipping, as clipping would leave it.
struct Prepared {
  std::vector<ClipVertex> clip;
  std::vector<ScreenVertex> screen;
  std::vector<u8> inside;
};

void DrawPrepared(const GpState& gp, const SpanPlan* plan, const Prepared& p, std::size_t a, std::size_t b,
                  std::size_t c) {
  if (!Finite(p.clip[a]) || !Finite(p.clip[b]) || !Finite(p.clip[c])) return;
  if (p.inside[a] && p.inside[b] && p.inside[c]) DrawTriangle(gp, plan, p.screen[a], p.screen[b], p.screen[c]);
  else ClipAndDrawTriangle(gp, plan, p.clip[a], p.clip[b], p.clip[c]);
}

void ClipAndDrawLine(const GpState& gp, ClipVertex a, ClipVertex b) {
  if (!Finite(a) || !Finite(b)) return;
  for (int plane = FirstPlane(gp); plane < kPlanes; ++plane) {
    const float da = PlaneDistance(a, plane), db = PlaneDistance(b, plane);
    if (da < 0 && db < 0) return;
    if (da < 0) a = Lerp(a, b, da / (da - db));
    else if (db < 0) b = Lerp(a, b, da / (da - db));
  }
  DrawLine(gp, ToScreen(gp, a), ToScreen(gp, b));
}

}  // namespace

namespace {

// Set when the plan made last no longer matches the pixel state; read and
// cleared by the GP's thread as it draws.
std::atomic<bool> gPlanStale{true};

// The plan of the pixel state, made once per change of that state.
const SpanPlan& CurrentPlan(const GpState& gp) {
  static const SpanPlan* plan = nullptr;
  TrimTextureCache();  // marks the plan stale when it empties the cache
  if (gPlanStale.exchange(false, std::memory_order_relaxed) || plan == nullptr) plan = &PreparePlan(gp);
  return *plan;
}

}  // namespace

void PixelStateChanged() { gPlanStale.store(true, std::memory_order_relaxed); }

void DrawPrimitive(GpState& gp) {
  const SpanPlan* plan = gReference.load(std::memory_order_relaxed) ? nullptr : &CurrentPlan(gp);
  static Prepared* prepared = new Prepared;  // the GP's own, kept for its capacity
  Prepared& p = *prepared;
  std::vector<ClipVertex>& v = p.clip;
  v.clear();
  v.reserve(gp.vertices.size());
  const bool lit = AnyLit(gp);
  for (const Vertex& vertex : gp.vertices) v.push_back(Transform(gp, vertex, lit));
  const std::size_t n = v.size();
  const bool triangles = gp.primitive >= GX_QUADS && gp.primitive <= GX_TRIANGLEFAN;
  if (triangles) {
    p.screen.resize(n);
    p.inside.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      p.inside[i] = Inside(gp, v[i]);
      if (p.inside[i]) p.screen[i] = ToScreen(gp, v[i]);
    }
  }
  switch (gp.primitive) {
    case GX_QUADS:
      for (std::size_t i = 0; i + 3 < n; i += 4) {
        DrawPrepared(gp, plan, p, i, i + 1, i + 2);
        DrawPrepared(gp, plan, p, i, i + 2, i + 3);
      }
      break;
    case GX_TRIANGLES:
      for (std::size_t i = 0; i + 2 < n; i += 3) DrawPrepared(gp, plan, p, i, i + 1, i + 2);
      break;
    case GX_TRIANGLESTRIP:
      for (std::size_t i = 0; i + 2 < n; ++i) {
        if ((i & 1) == 0) DrawPrepared(gp, plan, p, i, i + 1, i + 2);
        else DrawPrepared(gp, plan, p, i + 1, i, i + 2);
      }
      break;
    case GX_TRIANGLEFAN:
      for (std::size_t i = 1; i + 1 < n; ++i) DrawPrepared(gp, plan, p, 0, i, i + 1);
      break;
    case GX_LINES:
      for (std::size_t i = 0; i + 1 < n; i += 2) ClipAndDrawLine(gp, v[i], v[i + 1]);
      break;
    case GX_LINESTRIP:
      for (std::size_t i = 0; i + 1 < n; ++i) ClipAndDrawLine(gp, v[i], v[i + 1]);
      break;
    case GX_POINTS:
      for (const ClipVertex& point : v)
        if (Inside(gp, point)) DrawPoint(gp, ToScreen(gp, point));
      break;
    default:
      break;
  }
  FlushBatch();
}

namespace {

u8 Luma(u32 r, u32 g, u32 b) { return static_cast<u8>((66u * r + 129u * g + 25u * b + 128u) / 256u + 16u); }
u8 ChromaU(s32 r, s32 g, s32 b) { return static_cast<u8>((-38 * r - 74 * g + 112 * b + 128) / 256 + 128); }
u8 ChromaV(s32 r, s32 g, s32 b) { return static_cast<u8>((112 * r - 94 * g - 18 * b + 128) / 256 + 128); }

// Four pairs of pixels at a time in vector lanes. The sums are integers
// below 2^24, so exact in float, and truncating their products by 1/256 is
// the integer division (towards zero) of the scalar formulas.
typedef s32 Pairs __attribute__((vector_size(16)));
typedef float PairsF __attribute__((vector_size(16)));

inline PairsF Channel(Pairs words, int c) {
  return __builtin_convertvector((words >> (8 * c)) & 255, PairsF);
}
inline Pairs Truncate(PairsF v) { return __builtin_convertvector(v * (1.0f / 256.0f), Pairs); }

inline Pairs LumaPairs(PairsF r, PairsF g, PairsF b) {
  return Truncate(66.0f * r + 129.0f * g + 25.0f * b + 128.0f) + 16;
}

// One line of the display copy: the RGB picture the video interface presents
// (n pixels, alpha opaque) and YUV 4:2:2, Y0 U Y1 V per pair of pixels, the
// last pixel of an odd width paired with itself.
void CopyLine(const u8* __restrict row, u32 width, u8* __restrict rgba, u32 n, u8* __restrict yuv) {
  u32 x = 0;
  for (; x + 4 <= n; x += 4) {
    Pairs v;
    std::memcpy(&v, row + x * 4, sizeof v);
    v |= static_cast<s32>(0xFF000000u);  // byte 3, the alpha
    std::memcpy(rgba + x * 4, &v, sizeof v);
  }
  for (; x < n; ++x) {
    u32 v;
    std::memcpy(&v, row + x * 4, 4);
    v |= 0xFF000000u;
    std::memcpy(rgba + x * 4, &v, 4);
  }
  const u32 pairs = width / 2;
  u32 i = 0;
  for (; i + 4 <= pairs; i += 4) {
    Pairs first, second;
    std::memcpy(&first, row + i * 8, sizeof first);
    std::memcpy(&second, row + i * 8 + 16, sizeof second);
    const Pairs even = __builtin_shufflevector(first, second, 0, 2, 4, 6);
    const Pairs odd = __builtin_shufflevector(first, second, 1, 3, 5, 7);
    const Pairs y0 = LumaPairs(Channel(even, 0), Channel(even, 1), Channel(even, 2));
    const Pairs y1 = LumaPairs(Channel(odd, 0), Channel(odd, 1), Channel(odd, 2));
    PairsF avg[3];
    for (int c = 0; c < 3; ++c)
      avg[c] = __builtin_convertvector((((even >> (8 * c)) & 255) + ((odd >> (8 * c)) & 255)) >> 1, PairsF);
    const Pairs u = Truncate(-38.0f * avg[0] - 74.0f * avg[1] + 112.0f * avg[2] + 128.0f) + 128;
    const Pairs v = Truncate(112.0f * avg[0] - 94.0f * avg[1] - 18.0f * avg[2] + 128.0f) + 128;
    const Pairs out = (y0 & 255) | ((u & 255) << 8) | ((y1 & 255) << 16) | (v << 24);
    std::memcpy(yuv + i * 4, &out, sizeof out);
  }
  for (; i < pairs; ++i) {
    const u8* p0 = row + i * 8;
    const u8* p1 = p0 + 4;
    const s32 r = (p0[0] + p1[0]) / 2, g = (p0[1] + p1[1]) / 2, b = (p0[2] + p1[2]) / 2;
    yuv[i * 4] = Luma(p0[0], p0[1], p0[2]);
    yuv[i * 4 + 1] = ChromaU(r, g, b);
    yuv[i * 4 + 2] = Luma(p1[0], p1[1], p1[2]);
    yuv[i * 4 + 3] = ChromaV(r, g, b);
  }
  if ((width & 1) != 0) {
    const u8* p = row + (width - 1) * 4;
    u8* out = yuv + (width - 1) * 2;
    out[0] = Luma(p[0], p[1], p[2]);
    out[1] = ChromaU(p[0], p[1], p[2]);
    out[2] = out[0];
    out[3] = ChromaV(p[0], p[1], p[2]);
  }
}

// The display copy's lines, split across the tile pool in bands of rows (each
// line reads the EFB and writes its own output rows).
struct DisplayCopy {
  const Efb* efb;
  u32 left, top, width, height, lines, dstWidth, stride;
  u8* destination;
  console::vi::FramePixels picture;
};

void CopyLines(void* context, s64, s64, s64 y0, s64 y1) {
  const DisplayCopy& c = *static_cast<const DisplayCopy*>(context);
  for (u32 y = static_cast<u32>(y0); y <= static_cast<u32>(y1); ++y) {
    const u32 sy = c.top + static_cast<u32>(u64{y} * c.height / c.lines);
    const u8* row = &c.efb->colour[(std::size_t{sy} * kEfbSize + c.left) * 4];
    const bool picture = c.picture.rgba != nullptr && y < c.picture.height;
    u8* out = picture ? c.picture.rgba + std::size_t{y} * c.picture.width * 4 : nullptr;
    const u32 n = picture ? std::min(c.dstWidth, c.picture.width) : 0;
    CopyLine(row, c.dstWidth, out, n, c.destination + std::size_t{y} * c.stride);
  }
}

}  // namespace

void CopyDisplay(GpState& gp, u8* destination, bool clear) {
  DisplayCopy c{};
  c.efb = &TheEfb();
  c.left = std::min(gp.copySrc[0], kEfbSize);
  c.top = std::min(gp.copySrc[1], kEfbSize);
  c.width = std::min(gp.copySrc[2], kEfbSize - c.left);
  c.height = std::min(gp.copySrc[3], kEfbSize - c.top);
  c.dstWidth = std::min(gp.copyDst[0], c.width);
  c.lines = gp.copyDst[1];
  if (c.lines == 0) c.lines = static_cast<u32>(static_cast<float>(c.height) * gp.yScale);
  if (destination != nullptr && c.height > 0 && c.dstWidth > 0 && c.lines > 0) {
    // The exact RGB copy the video interface presents.
    c.picture = console::vi::GetFramePixels(destination);
    c.destination = destination;
    c.stride = (gp.copyDst[0] + 15) / 16 * 16 * 2;
    ForEachBand(0, c.dstWidth - 1, 0, c.lines - 1, CopyLines, &c);
  }
  if (clear) ClearCopySource(gp, c.left, c.top, c.width, c.height);
}

}  // namespace console::gx

namespace console::host {

void GXSetFastFill(bool enabled) { console::gx::gFastFill.store(enabled, std::memory_order_relaxed); }

void GXSetReferenceRaster(bool enabled) {
  GXDrawDone();
  console::gx::gReference.store(enabled, std::memory_order_relaxed);
}

GXColor GXPeekEfbColor(u32 x, u32 y) {
  GXDrawDone();
  if (x >= console::gx::kEfbSize || y >= console::gx::kEfbSize) return GXColor{0, 0, 0, 0};
  const u8* p = &console::gx::TheEfb().colour[(std::size_t{y} * console::gx::kEfbSize + x) * 4];
  return GXColor{p[0], p[1], p[2], p[3]};
}

u32 GXPeekEfbDepth(u32 x, u32 y) {
  GXDrawDone();
  if (x >= console::gx::kEfbSize || y >= console::gx::kEfbSize) return 0;
  return console::gx::TheEfb().depth[std::size_t{y} * console::gx::kEfbSize + x];
}

void GXReadEfb(u32 left, u32 top, u32 width, u32 height, u8* rgba, u32* depth) {
  GXDrawDone();
  const console::gx::Efb& efb = console::gx::TheEfb();
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const std::size_t out = std::size_t{y} * width + x;
      const bool on = left + x < console::gx::kEfbSize && top + y < console::gx::kEfbSize;
      const std::size_t at = std::size_t{top + y} * console::gx::kEfbSize + left + x;
      if (rgba != nullptr) {
        if (on) std::memcpy(rgba + out * 4, &efb.colour[at * 4], 4);
        else std::memset(rgba + out * 4, 0, 4);
      }
      if (depth != nullptr) depth[out] = on ? efb.depth[at] : 0;
    }
}

void GXReadEfbRgb(u32 left, u32 top, u32 width, u32 height, u8* rgb) {
  GXDrawDone();
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const GXColor c = (left + x < console::gx::kEfbSize && top + y < console::gx::kEfbSize)
                            ? [&] {
                                const u8* p = &console::gx::TheEfb()
                                                   .colour[(std::size_t{top + y} * console::gx::kEfbSize + left + x) * 4];
                                return GXColor{p[0], p[1], p[2], p[3]};
                              }()
                            : GXColor{0, 0, 0, 0};
      u8* o = rgb + (std::size_t{y} * width + x) * 3;
      o[0] = c.r;
      o[1] = c.g;
      o[2] = c.b;
    }
}

}  // namespace console::host
