// The GP's rasteriser: vertex transform and projection, clipping, triangle
// set-up in 12.4 fixed point with the top-left rule, perspective-correct
// attributes, the texture environment, alpha compare, depth, blending and
// the write into the embedded frame buffer; and the display copy.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "console/gx.h"
#include "console/vi.h"
#include "gp.h"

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
  for (auto& format : gp.vat) {
    format[GX_VA_CLR0].type = GX_RGBA8;
    format[GX_VA_CLR1].type = GX_RGBA8;
  }
}

namespace {

u8 ExpandBits(u32 value, u32 bits) {
  const u32 v = value >> (8 - bits);
  return static_cast<u8>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

}  // namespace

void Quantise(u8 c[4], u32 pixelFormat) {
  switch (pixelFormat) {
    case GX_PF_RGBA6_Z24:
      for (int i = 0; i < 4; ++i) c[i] = ExpandBits(c[i], 6);
      break;
    case GX_PF_RGB565_Z16:
      c[0] = ExpandBits(c[0], 5);
      c[1] = ExpandBits(c[1], 6);
      c[2] = ExpandBits(c[2], 5);
      c[3] = 255;
      break;
    default:  // RGB8: no alpha is kept
      c[3] = 255;
      break;
  }
}

namespace {

// A vertex in clip space with the attributes the pixels interpolate.
struct ClipVertex {
  float x, y, z, w;
  float colour[2][4];
  float tex[8][2];
};

struct ScreenVertex {
  float x, y, depth;  // depth 0..1
  float invW;
  float colour[2][4];  // attribute / w
  float tex[8][2];
};

struct Fragment {
  s32 x, y;
  u32 z;
  float colour[2][4];
  float tex[8][2];
  float deriv[8][4];  // ds/dx, dt/dx, ds/dy, dt/dy per coordinate set; zero without mipmaps
};

ClipVertex Transform(const GpState& gp, const Vertex& v) {
  const float* m = gp.posMtx[gp.currentMtx];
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
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k) c.colour[i][k] = v.colour[i][k];
  std::memcpy(c.tex, v.tex, sizeof c.tex);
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
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 2; ++k) r.tex[i][k] = a.tex[i][k] + (b.tex[i][k] - a.tex[i][k]) * t;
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

// Sutherland-Hodgman against every plane; returns the polygon's vertex count.
int ClipPolygon(ClipVertex* poly, int count, ClipVertex* scratch) {
  for (int plane = 0; plane < kPlanes && count > 0; ++plane) {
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
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 2; ++k) s.tex[i][k] = c.tex[i][k] * s.invW;
  return s;
}

u32 DepthValue(float depth) {
  const float d = depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth);
  return static_cast<u32>(static_cast<double>(d) * 16777215.0 + 0.5);
}

bool Compare(u32 func, u32 a, u32 b) {
  switch (func) {
    case GX_NEVER: return false;
    case GX_LESS: return a < b;
    case GX_EQUAL: return a == b;
    case GX_LEQUAL: return a <= b;
    case GX_GREATER: return a > b;
    case GX_NEQUAL: return a != b;
    case GX_GEQUAL: return a >= b;
    default: return true;
  }
}

u8 ToByte(float v) {
  const float r = v + 0.5f;
  return static_cast<u8>(r <= 0.0f ? 0 : (r >= 255.0f ? 255 : static_cast<int>(r)));
}

// The rasterised colour of a channel pair: the vertex colour or the material
// register, times the ambient when lighting is on (lights come later).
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
    const u32 material = ch.materialSource == GX_SRC_VTX ? ToByte(f.colour[pair][k]) : ch.material[k];
    if (!ch.lighting) {
      out[k] = static_cast<s32>(material);
    } else {
      const u32 ambient = ch.ambientSource == GX_SRC_VTX ? ToByte(f.colour[pair][k]) : ch.ambient[k];
      out[k] = static_cast<s32>((material * (ambient + (ambient >> 7))) >> 8);
    }
  }
}

s32 KonstValue(const GpState& gp, u32 sel, int component) {
  if (sel <= 7) {
    static const s32 fractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};  // 8/8 .. 1/8
    return fractions[sel];
  }
  if (sel >= 0x0C && sel <= 0x0F) return gp.kColours[sel - 0x0C][component];
  if (sel >= 0x10 && sel <= 0x1F) return gp.kColours[(sel - 0x10) & 3][(sel - 0x10) >> 2];
  return 0;
}

s32 Clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

s32 Combine(s32 a, s32 b, s32 c, s32 d, const u32 op[5]) {
  a &= 255;
  b &= 255;
  c &= 255;
  const s32 cc = c + (c >> 7);
  const s32 lerp = (a * (256 - cc) + b * cc + 128) >> 8;
  s32 v = op[0] == GX_TEV_SUB ? d - lerp : d + lerp;
  if (op[1] == GX_TB_ADDHALF) v += 128;
  else if (op[1] == GX_TB_SUBHALF) v -= 128;
  switch (op[2]) {
    case GX_CS_SCALE_2: v *= 2; break;
    case GX_CS_SCALE_4: v *= 4; break;
    case GX_CS_DIVIDE_2: v >>= 1; break;
    default: break;
  }
  return op[3] != 0 ? Clamp(v, 0, 255) : Clamp(v, -1024, 1023);
}

void RunTev(const GpState& gp, const Fragment& f, s32 result[4]) {
  s32 regs[4][4];
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) regs[r][k] = gp.tevRegs[r][k];
  for (u32 i = 0; i < gp.numTevStages; ++i) {
    const TevStage& st = gp.stages[i];
    s32 tex[4] = {0, 0, 0, 0};
    if (st.map < 8 && gp.texMapLoaded[st.map] && st.coord < 8 && st.coord < gp.numTexGens) {
      const u32 source = gp.texGenSource[st.coord];
      const u32 set = source >= GX_TG_TEX0 && source <= GX_TG_TEX7 ? source - GX_TG_TEX0 : 0;
      u8 t[4];
      SampleTexture(gp.texMaps[st.map], gp, f.tex[set][0], f.tex[set][1], f.deriv[set], t);
      for (int k = 0; k < 4; ++k) tex[k] = t[k];
    }
    s32 ras[4];
    ChannelColour(gp, st.channel, f, ras);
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

u32 BlendFactor(u32 factor, bool source, const u8 src[4], const u8 dst[4], int k) {
  switch (factor) {
    case GX_BL_ZERO: return 0;
    case GX_BL_ONE: return 255;
    case 2: return source ? dst[k] : src[k];
    case 3: return 255u - (source ? dst[k] : src[k]);
    case GX_BL_SRCALPHA: return src[3];
    case GX_BL_INVSRCALPHA: return 255u - src[3];
    case GX_BL_DSTALPHA: return dst[3];
    default: return 255u - dst[3];
  }
}

u8 Logic(u32 op, u8 s, u8 d) {
  switch (op) {
    case GX_LO_CLEAR: return 0;
    case GX_LO_AND: return s & d;
    case GX_LO_REVAND: return s & static_cast<u8>(~d);
    case GX_LO_COPY: return s;
    case GX_LO_INVAND: return static_cast<u8>(~s) & d;
    case GX_LO_NOOP: return d;
    case GX_LO_XOR: return s ^ d;
    case GX_LO_OR: return s | d;
    case GX_LO_NOR: return static_cast<u8>(~(s | d));
    case GX_LO_EQUIV: return static_cast<u8>(~(s ^ d));
    case GX_LO_INV: return static_cast<u8>(~d);
    case GX_LO_REVOR: return s | static_cast<u8>(~d);
    case GX_LO_INVCOPY: return static_cast<u8>(~s);
    case GX_LO_INVOR: return static_cast<u8>(~s) | d;
    case GX_LO_NAND: return static_cast<u8>(~(s & d));
    default: return 255;
  }
}

bool InScissor(const GpState& gp, s32 x, s32 y) {
  return x >= gp.scissor[0] && y >= gp.scissor[1] && x < gp.scissor[0] + gp.scissor[2] &&
         y < gp.scissor[1] + gp.scissor[3];
}

bool AlphaPasses(const GpState& gp, u32 a) {
  const bool pass0 = Compare(gp.alphaCompare[0], a, gp.alphaCompare[1]);
  const bool pass1 = Compare(gp.alphaCompare[3], a, gp.alphaCompare[4]);
  switch (gp.alphaCompare[2]) {
    case GX_AOP_AND: return pass0 && pass1;
    case GX_AOP_OR: return pass0 || pass1;
    case GX_AOP_XOR: return pass0 != pass1;
    default: return pass0 == pass1;
  }
}

// The EFB index of screen pixel (x, y), or false when it lies off the EFB.
bool Locate(const GpState& gp, s32 x, s32 y, std::size_t* index) {
  const s32 ex = x - gp.scissorOffset[0], ey = y - gp.scissorOffset[1];
  if (ex < 0 || ey < 0 || ex >= static_cast<s32>(kEfbSize) || ey >= static_cast<s32>(kEfbSize)) return false;
  *index = static_cast<std::size_t>(ey) * kEfbSize + static_cast<std::size_t>(ex);
  return true;
}

u32 StoredDepth(const GpState& gp, u32 z) { return gp.pixelFormat == GX_PF_RGB565_Z16 ? (z & 0xFFFF00u) : z; }

bool DepthPasses(const GpState& gp, std::size_t index, u32 z) {
  u32& stored = TheEfb().depth[index];
  if (!Compare(gp.zFunc, z, stored)) return false;
  if (gp.zUpdate) stored = z;
  return true;
}

// The pixel a shaded colour becomes over destination `dst`: blended,
// destination alpha applied, quantised to the pixel format.
void BlendPixel(const GpState& gp, const s32 colour[4], const u8 dst[4], u8 out[4]) {
  const u8 src[4] = {static_cast<u8>(colour[0]), static_cast<u8>(colour[1]), static_cast<u8>(colour[2]),
                     static_cast<u8>(colour[3])};
  switch (gp.blend[0]) {
    case GX_BM_BLEND:
      for (int k = 0; k < 4; ++k) {
        const u32 v = (src[k] * BlendFactor(gp.blend[1], true, src, dst, k) +
                       dst[k] * BlendFactor(gp.blend[2], false, src, dst, k) + 127) / 255;
        out[k] = static_cast<u8>(v > 255 ? 255 : v);
      }
      break;
    case GX_BM_SUBTRACT:
      for (int k = 0; k < 4; ++k) out[k] = static_cast<u8>(dst[k] > src[k] ? dst[k] - src[k] : 0);
      break;
    case GX_BM_LOGIC:
      for (int k = 0; k < 4; ++k) out[k] = Logic(gp.blend[3], src[k], dst[k]);
      break;
    default:
      std::memcpy(out, src, 4);
      break;
  }
  if (gp.dstAlphaOn) out[3] = gp.dstAlpha;
  Quantise(out, gp.pixelFormat);
}

// Writes what the colour and alpha updates allow.
void WritePixel(const GpState& gp, u8* dst, const u8 pixel[4]) {
  if (gp.colourUpdate) std::memcpy(dst, pixel, 3);
  if (gp.alphaUpdate) dst[3] = pixel[3];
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
  const float invQ = q != 0.0f ? 1.0f / q : 0.0f;
  for (u32 t = 0; t < 8; ++t) {
    if (t >= gp.numTexGens && t > 0) break;
    for (int k = 0; k < 2; ++k) {
      float dpdx = 0, dpdy = 0;
      for (int i = 0; i < 3; ++i) {
        dpdx += dldx[i] * v[i].tex[t][k];
        dpdy += dldy[i] * v[i].tex[t][k];
      }
      f.deriv[t][k] = (dpdx - f.tex[t][k] * dqdx) * invQ;
      f.deriv[t][2 + k] = (dpdy - f.tex[t][k] * dqdy) * invQ;
    }
  }
}

std::atomic<bool> gFastFill{true};

// Whether every fragment of a triangle shades to one colour: no stage reads a
// texture, and the rasterised colours the stages read come from registers or
// are the same at all three vertices.
bool UniformShade(const GpState& gp, const ScreenVertex sv[3]) {
  if (!gFastFill.load(std::memory_order_relaxed)) return false;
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
    for (u32 c : {pair, pair + 2}) {
      const Channel& ch = gp.channels[c];
      fromVertex = fromVertex || ch.materialSource == GX_SRC_VTX || (ch.lighting && ch.ambientSource == GX_SRC_VTX);
    }
    if (!fromVertex) continue;
    for (int i = 1; i < 3; ++i) {
      if (sv[i].invW != sv[0].invW || std::memcmp(sv[i].colour[pair], sv[0].colour[pair], sizeof sv[0].colour[pair]) != 0)
        return false;
    }
  }
  return true;
}

s64 FloorDiv(s64 a, s64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }  // b > 0
s64 CeilDiv(s64 a, s64 b) { return -FloorDiv(-a, b); }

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

// The fill of a triangle whose fragments all shade alike (clears, flat
// quads): the colour and the alpha test are worked out once, and each row's
// covered span is solved from the edge functions in exact integers, so the
// same pixels are depth-tested, blended and written as the per-pixel path
// would, without shading each one.
void FillUniform(const GpState& gp, const ScreenVertex sv[3], const s64 xs[3], const s64 ys[3], const s64 bias[3],
                 float invArea, s64 px0, s64 px1, s64 py0, s64 py1) {
  Fragment f{};
  const float atFirst[3] = {1.0f, 0.0f, 0.0f};
  SetFragmentAttributes(gp, f, sv, atFirst, 3);
  s32 colour[4];
  RunTev(gp, f, colour);
  const bool pass = AlphaPasses(gp, static_cast<u32>(colour[3]));
  const bool depthFirst = gp.zBeforeTexture && gp.zEnable;
  const bool depthAfter = !gp.zBeforeTexture && gp.zEnable;
  if (!pass && !(depthFirst && gp.zUpdate)) return;  // nothing would be written
  const bool flatDepth = std::isfinite(sv[0].depth) && sv[1].depth == sv[0].depth && sv[2].depth == sv[0].depth;
  const u32 flatZ = StoredDepth(gp, DepthValue(sv[0].depth));
  // Over any destination the blended pixel is one value, worked out once.
  const bool constantPixel = BlendIgnoresDestination(gp);
  u8 pixel[4] = {0, 0, 0, 0};
  if (constantPixel) {
    const u8 anyDestination[4] = {0, 0, 0, 0};
    BlendPixel(gp, colour, anyDestination, pixel);
  }
  Efb& efb = TheEfb();
  // Screen columns that lie on the EFB.
  const s64 ex0 = std::max(px0, s64{gp.scissorOffset[0]});
  const s64 ex1 = std::min(px1, s64{gp.scissorOffset[0]} + kEfbSize - 1);
  s64 stepX[3];
  for (int k = 0; k < 3; ++k) stepX[k] = -(ys[(k + 2) % 3] - ys[(k + 1) % 3]) * 16;
  for (s64 py = py0; py <= py1; ++py) {
    const s64 ey = py - gp.scissorOffset[1];
    if (ey < 0 || ey >= static_cast<s64>(kEfbSize) || ex0 > ex1) continue;
    const s64 sy = py * 16 + 8, sx = ex0 * 16 + 8;
    // Edge k at column ex0 + n is e[k] + n stepX[k]; inside when it is at least -bias[k].
    s64 e[3], lo = 0, hi = ex1 - ex0;
    for (int k = 0; k < 3 && lo <= hi; ++k) {
      const int i = (k + 1) % 3, j = (k + 2) % 3;
      e[k] = (xs[j] - xs[i]) * (sy - ys[i]) - (ys[j] - ys[i]) * (sx - xs[i]);
      const s64 margin = e[k] + bias[k];
      if (stepX[k] > 0) lo = std::max(lo, CeilDiv(-margin, stepX[k]));
      else if (stepX[k] < 0) hi = std::min(hi, FloorDiv(margin, -stepX[k]));
      else if (margin < 0) hi = -1;
    }
    if (lo > hi) continue;
    const std::size_t rowBase = static_cast<std::size_t>(ey) * kEfbSize;
    for (s64 n = lo; n <= hi; ++n) {
      const std::size_t index = rowBase + static_cast<std::size_t>(ex0 + n - gp.scissorOffset[0]);
      u32 z = flatZ;
      if (!flatDepth) {
        const float l1 = static_cast<float>(e[1] + n * stepX[1]) * invArea;
        const float l2 = static_cast<float>(e[2] + n * stepX[2]) * invArea;
        z = StoredDepth(gp, DepthValue(sv[0].depth + l1 * (sv[1].depth - sv[0].depth) + l2 * (sv[2].depth - sv[0].depth)));
      }
      if (depthFirst && !DepthPasses(gp, index, z)) continue;
      if (!pass) continue;
      if (depthAfter && !DepthPasses(gp, index, z)) continue;
      if (!constantPixel) {
        BlendAndWrite(gp, index, colour);
        continue;
      }
      WritePixel(gp, &efb.colour[index * 4], pixel);
    }
  }
}

void DrawTriangle(const GpState& gp, const ScreenVertex& a, const ScreenVertex& b0, const ScreenVertex& c0) {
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
  // Edge e runs from vertex e+1 to vertex e+2, so its function is vertex e's weight.
  s64 bias[3];
  for (int e = 0; e < 3; ++e) {
    const int i = (e + 1) % 3, j = (e + 2) % 3;
    const s64 dx = xs[j] - xs[i], dy = ys[j] - ys[i];
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    bias[e] = topLeft ? 0 : -1;
  }
  ScreenVertex sv[3] = {*v[0], *v[1], *v[2]};
  const float invArea = 1.0f / static_cast<float>(area);
  if (UniformShade(gp, sv)) {
    FillUniform(gp, sv, xs, ys, bias, invArea, px0, px1, py0, py1);
    return;
  }
  Fragment f{};
  const bool derivatives = NeedsDerivatives(gp);
  float dldx[3], dldy[3];
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    dldx[k] = static_cast<float>(-(ys[j] - ys[i]) * 16) * invArea;
    dldy[k] = static_cast<float>((xs[j] - xs[i]) * 16) * invArea;
  }
  for (s64 py = py0; py <= py1; ++py) {
    const s64 sy = py * 16 + 8;
    for (s64 px = px0; px <= px1; ++px) {
      const s64 sx = px * 16 + 8;
      s64 e[3];
      bool inside = true;
      for (int k = 0; k < 3 && inside; ++k) {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        e[k] = (xs[j] - xs[i]) * (sy - ys[i]) - (ys[j] - ys[i]) * (sx - xs[i]);
        inside = e[k] + bias[k] >= 0;
      }
      if (!inside) continue;
      const float l[3] = {static_cast<float>(e[0]) * invArea, static_cast<float>(e[1]) * invArea,
                          static_cast<float>(e[2]) * invArea};
      f.x = static_cast<s32>(px);
      f.y = static_cast<s32>(py);
      // Relative to vertex 0, so a flat triangle keeps its depth exactly.
      f.z = DepthValue(sv[0].depth + l[1] * (sv[1].depth - sv[0].depth) + l[2] * (sv[2].depth - sv[0].depth));
      SetFragmentAttributes(gp, f, sv, l, 3);
      if (derivatives) SetDerivatives(gp, f, sv, l, dldx, dldy);
      ShadeAndWrite(gp, f);
    }
  }
}

void DrawPoint(const GpState& gp, const ScreenVertex& v) {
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

void ClipAndDrawTriangle(const GpState& gp, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
  ClipVertex poly[16] = {a, b, c};
  ClipVertex scratch[16];
  const int n = ClipPolygon(poly, 3, scratch);
  if (n < 3) return;
  ScreenVertex s[16];
  for (int i = 0; i < n; ++i) s[i] = ToScreen(gp, poly[i]);
  for (int i = 1; i + 1 < n; ++i) DrawTriangle(gp, s[0], s[i], s[i + 1]);
}

void ClipAndDrawLine(const GpState& gp, ClipVertex a, ClipVertex b) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const float da = PlaneDistance(a, plane), db = PlaneDistance(b, plane);
    if (da < 0 && db < 0) return;
    if (da < 0) a = Lerp(a, b, da / (da - db));
    else if (db < 0) b = Lerp(a, b, da / (da - db));
  }
  DrawLine(gp, ToScreen(gp, a), ToScreen(gp, b));
}

}  // namespace

void DrawPrimitive(GpState& gp) {
  std::vector<ClipVertex> v;
  v.reserve(gp.vertices.size());
  for (const Vertex& vertex : gp.vertices) v.push_back(Transform(gp, vertex));
  const std::size_t n = v.size();
  switch (gp.primitive) {
    case GX_QUADS:
      for (std::size_t i = 0; i + 3 < n; i += 4) {
        ClipAndDrawTriangle(gp, v[i], v[i + 1], v[i + 2]);
        ClipAndDrawTriangle(gp, v[i], v[i + 2], v[i + 3]);
      }
      break;
    case GX_TRIANGLES:
      for (std::size_t i = 0; i + 2 < n; i += 3) ClipAndDrawTriangle(gp, v[i], v[i + 1], v[i + 2]);
      break;
    case GX_TRIANGLESTRIP:
      for (std::size_t i = 0; i + 2 < n; ++i) {
        if ((i & 1) == 0) ClipAndDrawTriangle(gp, v[i], v[i + 1], v[i + 2]);
        else ClipAndDrawTriangle(gp, v[i + 1], v[i], v[i + 2]);
      }
      break;
    case GX_TRIANGLEFAN:
      for (std::size_t i = 1; i + 1 < n; ++i) ClipAndDrawTriangle(gp, v[0], v[i], v[i + 1]);
      break;
    case GX_LINES:
      for (std::size_t i = 0; i + 1 < n; i += 2) ClipAndDrawLine(gp, v[i], v[i + 1]);
      break;
    case GX_LINESTRIP:
      for (std::size_t i = 0; i + 1 < n; ++i) ClipAndDrawLine(gp, v[i], v[i + 1]);
      break;
    case GX_POINTS:
      for (const ClipVertex& p : v) {
        bool inside = true;
        for (int plane = 0; plane < kPlanes; ++plane) inside = inside && PlaneDistance(p, plane) >= 0;
        if (inside) DrawPoint(gp, ToScreen(gp, p));
      }
      break;
    default:
      break;
  }
}

void CopyDisplay(GpState& gp, u8* destination, bool clear) {
  Efb& efb = TheEfb();
  const u32 left = std::min(gp.copySrc[0], kEfbSize), top = std::min(gp.copySrc[1], kEfbSize);
  const u32 width = std::min(gp.copySrc[2], kEfbSize - left), height = std::min(gp.copySrc[3], kEfbSize - top);
  const u32 dstWidth = std::min(gp.copyDst[0], width);
  u32 lines = gp.copyDst[1];
  if (lines == 0) lines = static_cast<u32>(static_cast<float>(height) * gp.yScale);
  if (destination != nullptr && height > 0 && dstWidth > 0) {
    // The exact RGB copy the video interface presents.
    const console::vi::FramePixels picture = console::vi::GetFramePixels(destination);
    // YUV 4:2:2 in the external frame buffer: Y0 U Y1 V per pair of pixels.
    const u32 stride = (gp.copyDst[0] + 15) / 16 * 16 * 2;
    for (u32 y = 0; y < lines; ++y) {
      const u32 sy = top + static_cast<u32>(u64{y} * height / lines);
      const u8* row = &efb.colour[(std::size_t{sy} * kEfbSize + left) * 4];
      if (picture.rgba != nullptr && y < picture.height) {
        u8* out = picture.rgba + std::size_t{y} * picture.width * 4;
        const u32 n = std::min(dstWidth, picture.width);
        for (u32 x = 0; x < n; ++x) {
          std::memcpy(out + x * 4, row + x * 4, 3);
          out[x * 4 + 3] = 255;
        }
      }
      u8* yuv = destination + std::size_t{y} * stride;
      for (u32 x = 0; x + 1 < dstWidth + 1 && x < dstWidth; x += 2) {
        const u8* p0 = row + x * 4;
        const u8* p1 = x + 1 < dstWidth ? p0 + 4 : p0;
        auto luma = [](const u8* p) {
          return static_cast<u8>((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) / 256 + 16);
        };
        const s32 r = (p0[0] + p1[0]) / 2, g = (p0[1] + p1[1]) / 2, b = (p0[2] + p1[2]) / 2;
        yuv[x * 2] = luma(p0);
        yuv[x * 2 + 1] = static_cast<u8>((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
        yuv[x * 2 + 2] = luma(p1);
        yuv[x * 2 + 3] = static_cast<u8>((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
      }
    }
  }
  if (clear) {
    u8 c[4];
    std::memcpy(c, gp.copyClear, 4);
    Quantise(c, gp.pixelFormat);
    for (u32 y = top; y < top + height; ++y)
      for (u32 x = left; x < left + width; ++x) {
        const std::size_t i = std::size_t{y} * kEfbSize + x;
        std::memcpy(&efb.colour[i * 4], c, 4);
        efb.depth[i] = gp.copyClearZ;
      }
  }
}

}  // namespace console::gx

namespace console::host {

void GXSetFastFill(bool enabled) { console::gx::gFastFill.store(enabled, std::memory_order_relaxed); }

GXColor GXPeekEfbColor(u32 x, u32 y) {
  GXFlush();
  if (x >= console::gx::kEfbSize || y >= console::gx::kEfbSize) return GXColor{0, 0, 0, 0};
  const u8* p = &console::gx::TheEfb().colour[(std::size_t{y} * console::gx::kEfbSize + x) * 4];
  return GXColor{p[0], p[1], p[2], p[3]};
}

u32 GXPeekEfbDepth(u32 x, u32 y) {
  GXFlush();
  if (x >= console::gx::kEfbSize || y >= console::gx::kEfbSize) return 0;
  return console::gx::TheEfb().depth[std::size_t{y} * console::gx::kEfbSize + x];
}

void GXReadEfbRgb(u32 left, u32 top, u32 width, u32 height, u8* rgb) {
  GXFlush();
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
