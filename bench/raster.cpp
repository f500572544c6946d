// The software graphics chip on 640 x 480 frames: full-screen fill rate in
// pixels per second for flat, Gouraud, textured (nearest, bilinear,
// trilinear), blended and depth-tested quads, and small textured, blended
// triangles per second; each on the span routines with 1 and 8 threads and
// on the per-fragment reference path, beside memset of the frame's colour
// and depth bytes (the physical limit) and beside Mesa's llvmpipe drawing the
// same quads off screen (where libOSMesa is installed; its thread count is
// LP_NUM_THREADS, set here to the chip's default when not given). Lit meshes:
// a grid of 9600 small triangles in strips, with 16-bit indexed positions,
// normals and colours lit per vertex by three lights, drawn by the chip from
// one display list and by llvmpipe from the same arrays.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/gx.h"

#if QUILLMOOR_HAVE_OSMESA
#include <GL/osmesa.h>
#include <GL/gl.h>
#endif

namespace {

constexpr std::uint32_t kWidth = 640, kHeight = 480;
constexpr std::uint32_t kTexSize = 256;

// What each fill variant turns on, cumulatively in this order.
enum Variant : int { kFlat, kGouraud, kNearest, kBilinear, kTrilinear, kBlended, kDepthTested, kVariants };
// Indexed by Variant, so the order must follow the enum. A variant added without a name here would
// leave a null pointer for the labels.
const char* const kVariantNames[kVariants] = {"flat",      "gouraud", "nearest", "bilinear",
                                              "trilinear", "bilinear_blended", "bilinear_blended_depth"};

// These three tests rely on the enum's order: a later variant keeps what the earlier ones turned
// on. The exception is the mip filter, which only kTrilinear uses; the blended variants go back to
// bilinear.
bool Textured(int v) { return v >= kNearest; }
bool Blended(int v) { return v >= kBlended; }
bool DepthTested(int v) { return v >= kDepthTested; }

// The texels every variant and llvmpipe read: a 256 x 256 pattern, with the
// smaller levels of its mip chain.
const std::vector<std::uint8_t>& Rgba(std::uint32_t size) {
  static std::vector<std::uint8_t> levels[9];
  // The size must be one of 256, 128, ... 1, since the search below ends only on an exact match.
  // Size 64 gives level 2.
  std::uint32_t level = 0;
  while ((kTexSize >> level) != size) ++level;
  std::vector<std::uint8_t>& out = levels[level];
  // Each level is filled on its first request and kept. The array is static, so the returned
  // reference stays good for the whole run.
  if (out.empty()) {
    out.resize(std::size_t{size} * size * 4);
    // The products are cut to their low 8 bits. Texel (1, 0) of level 0 is 37, 74, 111, 148, and
    // each further level adds 50, so a blend of two levels differs from either one.
    for (std::uint32_t y = 0; y < size; ++y)
      for (std::uint32_t x = 0; x < size; ++x)
        for (int c = 0; c < 4; ++c)
          out[(std::size_t{y} * size + x) * 4 + c] = static_cast<std::uint8_t>((x * 37 + y * 11) * (c + 1) + level * 50);
  }
  return out;
}

// Owns the memory the GX calls point into, the command buffer and the tiled texture, and sets the
// state common to the fills. Set must be called before drawing to choose a variant.
class Chip {
 public:
  Chip() {
    // Rounds the address up to a multiple of 32: 0x1004 becomes 0x1020. The 32 spare bytes in
    // fifo_ leave the full 0x100000 after the rounding.
    auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(fifo_.data()) + 31) & ~std::uintptr_t{31});
    GXInit(base, 0x100000);
    // The chip's RGBA8 tiles (4 x 4, alpha-red then green-blue halves) of the
    // whole mip chain.
    const std::uint32_t bytes = GXGetTexBufferSize(kTexSize, kTexSize, GX_TF_RGBA8, TRUE, 9);
    texels_.assign(bytes + 32, 0);
    image_ = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(texels_.data()) + 31) & ~std::uintptr_t{31});
    std::uint8_t* level = image_;
    // Size 1 halves to 0, which ends the loop after the ninth level.
    for (std::uint32_t size = kTexSize; size >= 1; size /= 2) {
      const std::vector<std::uint8_t>& rgba = Rgba(size);
      // Rounded up, because levels of 2 x 2 and 1 x 1 still take a whole 4 x 4 tile.
      const std::uint32_t across = (size + 3) / 4;
      for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
          // A tile is 64 bytes, two halves of 32. Texel (5, 2) of the largest level is in tile 1
          // with at = (2 * 4 + 1) * 2 = 18, so alpha and red go to bytes 82 and 83, green and blue
          // to 114 and 115.
          std::uint8_t* tile = level + ((y / 4) * across + x / 4) * 64;
          const std::uint32_t at = ((y & 3) * 4 + (x & 3)) * 2;
          const std::uint8_t* p = &rgba[(std::size_t{y} * size + x) * 4];
          tile[at] = p[3];
          tile[at + 1] = p[0];
          tile[32 + at] = p[1];
          tile[32 + at + 1] = p[2];
        }
      // The levels lie one after another with no gap. The step is the size of this level alone,
      // counted in whole tiles.
      level += GXGetTexBufferSize(static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(size), GX_TF_RGBA8,
                                  FALSE, 0);
    }
    GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
    GXSetScissor(0, 0, kWidth, kHeight);
    // The leading 1 selects an orthographic projection; scale and offset pairs for x, y and z
    // follow. x = 640 gives 640 * 2 / 640 - 1 = 1, y = 0 gives 1, the top edge, and z = 0.5 gives
    // -0.5, inside the chip's depth range of -1 to 0.
    const float ortho[7] = {1.0f, 2.0f / kWidth, -1.0f, -2.0f / kHeight, 1.0f, 1.0f, -1.0f};
    GXSetProjectionv(ortho);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    // With culling off, the winding of the quads, triangles and strips does not matter.
    GXSetCullMode(GX_CULL_NONE);
    GXFlush();
  }

  void Set(int variant) {
    GXTexObj obj;
    GXInitTexObj(&obj, image_, kTexSize, kTexSize, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, variant == kTrilinear);
    const GXTexFilter filter = variant == kNearest ? GX_NEAR : GX_LINEAR;
    // Only the minifying filter can blend mip levels, so the magnifying one always gets the plain
    // filter. The LOD limit of 8 is the 1 x 1 level.
    GXInitTexObjLOD(&obj, variant == kTrilinear ? GX_LIN_MIP_LIN : filter, filter, 0, 8, 0, FALSE, FALSE,
                    GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetNumTexGens(1);
    // The untextured variants read no map and pass the vertex colour through. They still receive
    // texture coordinates, so all the variants send vertices of the same layout.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, Textured(variant) ? GX_TEXMAP0 : GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, Textured(variant) ? GX_MODULATE : GX_PASSCLR);
    if (Blended(variant)) GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    else GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    // Depth writes are off even in the tested variant. The stored depth therefore does not change,
    // and the same quad gets the same test results in every iteration.
    GXSetZMode(DepthTested(variant) ? TRUE : FALSE, GX_LEQUAL, FALSE);
    // The layout is position, colour, texture coordinate, each written straight into the stream.
    // SendQuad and SendSmallTriangle must send them in this order.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXInvalidateTexAll();
    GXFlush();
  }

 private:
  // Built with an explicit constructor call because braces around the number would be read as a
  // list of elements, not a size.
  std::vector<std::uint8_t> fifo_ = std::vector<std::uint8_t>(0x100000 + 32);
  std::vector<std::uint8_t> texels_;
  // Points to the first 32-byte boundary inside texels_, so texels_ must not be resized once this
  // is set.
  std::uint8_t* image_ = nullptr;
};

// One chip serves all the benchmarks. It is made on first use and never deleted, so the buffers
// given to GX stay valid until the process ends.
Chip& TheChip() {
  static Chip* chip = new Chip;
  return *chip;
}

// Texture coordinates over the screen: 3.5 repeats across (1.4 texels a
// pixel), so the trilinear variant blends levels 0 and 1.
constexpr float kRepeatsS = 3.5f, kRepeatsT = kRepeatsS * kHeight / kWidth;

// One corner in pixels, with its texture coordinates. The chip and llvmpipe both draw from it,
// which keeps the two quads the same.
struct Corner {
  float x, y, s, t;
  std::uint8_t colour[4];
};

// The corners go round the screen from the top left. The alphas are mostly below 255, so the
// blended variants really mix with what is already in the frame.
void Corners(int variant, Corner out[4]) {
  const std::uint8_t flat[4] = {200, 180, 160, 160};
  const std::uint8_t shades[4][4] = {{255, 0, 0, 160}, {0, 255, 0, 200}, {0, 0, 255, 120}, {255, 255, 255, 255}};
  const float xs[4] = {0, kWidth, kWidth, 0}, ys[4] = {0, 0, kHeight, kHeight};
  for (int i = 0; i < 4; ++i) {
    out[i].x = xs[i];
    out[i].y = ys[i];
    out[i].s = xs[i] / kWidth * kRepeatsS;
    // The t repeats are scaled by the screen's shape: 3.5 * 480 / 640 = 2.625, which is 1.4 texels
    // a pixel down as well as across.
    out[i].t = ys[i] / kHeight * kRepeatsT;
    std::memcpy(out[i].colour, variant == kFlat ? flat : shades[i], 4);
  }
}

void SendQuad(int variant) {
  Corner c[4];
  Corners(variant, c);
  // The count must equal the vertices sent, since the chip reads that many from the stream
  // whatever follows.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (const Corner& v : c) {
    GXPosition3f32(v.x, v.y, 0.5f);
    GXColor4u8(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
    GXTexCoord2f32(v.s, v.t);
  }
}

// Arguments: variant, path (0 reference, 1 span routines), threads.
void BM_Fill(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  const bool reference = state.range(1) == 0;
  const auto threads = static_cast<std::uint32_t>(state.range(2));
  Chip& chip = TheChip();
  // The raster path and thread count are settings of the chip as a whole, not of this benchmark,
  // so they are put back after the loop.
  console::host::GXSetReferenceRaster(reference);
  console::host::GXSetRasterThreads(threads);
  chip.Set(variant);
  for (auto _ : state) {
    SendQuad(variant);
    // Waits until the chip has finished the quad, so the time covers the pixels and not just the
    // sending of four vertices.
    GXDrawDone();
  }
  console::host::GXSetReferenceRaster(false);
  console::host::GXSetRasterThreads(0);
  state.SetLabel(std::string(kVariantNames[variant]) + (reference ? " reference" : " spans") + " threads " +
                 std::to_string(threads));
  // One iteration fills 307200 pixels, or 0.3072 million, and kIsRate divides the total by the
  // elapsed time. At 1 ms a frame that is 307.2.
  state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                   benchmark::Counter::kIsRate);
}

// Three runs for each of the seven variants: spans with 1 and 8 threads, and the reference path
// with 1 thread only.
void FillArguments(benchmark::internal::Benchmark* b) {
  for (int v = 0; v < kVariants; ++v) {
    b->Args({v, 1, 1});
    b->Args({v, 1, 8});
    b->Args({v, 0, 1});
  }
}
// Real time is needed because worker threads do part of the drawing; the main thread's CPU time
// would leave their share out.
BENCHMARK(BM_Fill)->Apply(FillArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

// Triangles of about 50 pixels each spread over the frame, textured
// (bilinear) and blended.
constexpr int kSmallTriangles = 2000;

void SendSmallTriangle(int i) {
  // Fixed multipliers scatter the triangles the same way in every run. Triangle 20 is at x = 740 %
  // 628 = 112 and y = 1060 % 468 = 124. Taking 12 off each size keeps the 10-pixel legs inside the
  // frame.
  const float x = static_cast<float>((i * 37) % (kWidth - 12)), y = static_cast<float>((i * 53) % (kHeight - 12));
  const float xs[3] = {x, x + 10, x}, ys[3] = {y, y, y + 10};
  for (int k = 0; k < 3; ++k) {
    GXPosition3f32(xs[k], ys[k], 0.5f);
    GXColor4u8(255, 255, 255, 160);
    GXTexCoord2f32(xs[k] / 64.0f, ys[k] / 64.0f);
  }
}

// Arguments: path, threads; `each`: one primitive a triangle, as sprites
// and glyphs come, rather than all in one.
void SmallTriangles(benchmark::State& state, bool each) {
  const bool reference = state.range(0) == 0;
  const auto threads = static_cast<std::uint32_t>(state.range(1));
  Chip& chip = TheChip();
  console::host::GXSetReferenceRaster(reference);
  console::host::GXSetRasterThreads(threads);
  chip.Set(kBlended);
  for (auto _ : state) {
    // The vertex count is a 16-bit number. 2000 triangles make 6000 vertices; above 21845
    // triangles the cast would wrap.
    if (!each) GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<std::uint16_t>(kSmallTriangles * 3));
    for (int i = 0; i < kSmallTriangles; ++i) {
      // Here every triangle pays for its own primitive header, so the difference from the single
      // batch is the cost of starting a primitive.
      if (each) GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
      SendSmallTriangle(i);
    }
    GXDrawDone();
  }
  console::host::GXSetReferenceRaster(false);
  console::host::GXSetRasterThreads(0);
  state.SetLabel(std::string(reference ? "reference" : "spans") + " threads " + std::to_string(threads));
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSmallTriangles, benchmark::Counter::kIsRate);
}
void BM_SmallTriangles(benchmark::State& state) { SmallTriangles(state, false); }
void BM_SmallTrianglesEach(benchmark::State& state) { SmallTriangles(state, true); }
BENCHMARK(BM_SmallTriangles)->Args({1, 1})->Args({1, 8})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallTrianglesEach)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The lit mesh: an 80 x 60 grid of 8-pixel cells over the frame, one strip
// per row, with normals tilted by a ripple and colours in a gradient.
constexpr int kGridX = 80, kGridY = 60;
// 81 * 61 = 4941 vertices, well within the 16-bit indices that the display list and the GL strips
// use.
constexpr int kMeshVertices = (kGridX + 1) * (kGridY + 1);
constexpr int kMeshTriangles = kGridX * kGridY * 2;

// Positions are in pixels. This is the common source: LitMesh packs it into the chip's formats,
// and the llvmpipe benchmark turns it into GL arrays.
struct MeshVertex {
  float x, y;
  std::int8_t normal[3];  // 6 fraction bits: 64 is 1
  std::uint8_t colour[4];
};

// Built once, row by row, so the vertex at column i of row j has index j * 81 + i. StripVertex
// depends on this order.
const std::vector<MeshVertex>& Mesh() {
  static const std::vector<MeshVertex> mesh = [] {
    std::vector<MeshVertex> out;
    for (int j = 0; j <= kGridY; ++j)
      for (int i = 0; i <= kGridX; ++i) {
        MeshVertex v;
        v.x = static_cast<float>(i * 8);
        v.y = static_cast<float>(j * 8);
        // Each tilt is at most 0.4, so nx * nx + ny * ny stays at or below 0.32 and the square
        // root below is always of a positive number.
        const float nx = 0.4f * std::sin(static_cast<float>(i) * 0.3f), ny = 0.4f * std::cos(static_cast<float>(j) * 0.25f);
        // The normals point towards negative z, the side on which LitMesh::Set places its lights.
        const float nz = -std::sqrt(1.0f - nx * nx - ny * ny);
        v.normal[0] = static_cast<std::int8_t>(std::lround(nx * 63));
        v.normal[1] = static_cast<std::int8_t>(std::lround(ny * 63));
        v.normal[2] = static_cast<std::int8_t>(std::lround(nz * 63));
        // Neither gradient wraps: red reaches 80 * 3 = 240, and green falls to 255 - 60 * 4 = 15.
        const std::uint8_t c[4] = {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - j * 4), 200, 255};
        std::memcpy(v.colour, c, 4);
        out.push_back(v);
      }
    return out;
  }();
  return mesh;
}

// The vertex of a strip: row j, step k (alternating the rows j and j + 1).
int StripVertex(int j, int k) { return (j + (k & 1)) * (kGridX + 1) + k / 2; }

// Packs the mesh into big-endian arrays and one display list of indices. Set loads the arrays and
// lights, Draw may then run any number of times, and Unset puts back the state that the other
// benchmarks rely on.
class LitMesh {
 public:
  LitMesh() {
    const std::vector<MeshVertex>& mesh = Mesh();
    // 6, 3 and 4 bytes a vertex are also the strides given to GXSetArray in Set; the two places
    // must agree.
    positions_.resize(mesh.size() * 6);
    normals_.resize(mesh.size() * 3);
    colours_.resize(mesh.size() * 4);
    for (std::size_t v = 0; v < mesh.size(); ++v) {
      // The positions are fixed point with 3 fraction bits, so x = 640 is stored as 5120, which
      // fits in 16 bits.
      const std::int16_t xy[3] = {static_cast<std::int16_t>(mesh[v].x * 8), static_cast<std::int16_t>(mesh[v].y * 8),
                                  4};  // z 0.5 at 3 fraction bits
      for (int k = 0; k < 3; ++k) {
        // High byte first, as the chip reads it: 5120 is 0x1400, stored as 0x14, 0x00.
        positions_[v * 6 + 2 * k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(xy[k]) >> 8);
        positions_[v * 6 + 2 * k + 1] = static_cast<std::uint8_t>(xy[k]);
        normals_[v * 3 + k] = static_cast<std::uint8_t>(mesh[v].normal[k]);
      }
      std::memcpy(&colours_[v * 4], mesh[v].colour, 4);
    }
    // One strip a row: a header, then 16-bit indices of position, normal
    // and colour per vertex; zero padding to 32 bytes.
    const int strip = 2 * (kGridX + 1);
    for (int j = 0; j < kGridY; ++j) {
      list_.push_back(static_cast<std::uint8_t>(GX_TRIANGLESTRIP));  // vertex format slot 0
      // The vertex count, 162, in two bytes with the high one first: 0x00, 0xA2.
      list_.push_back(static_cast<std::uint8_t>(strip >> 8));
      list_.push_back(static_cast<std::uint8_t>(strip));
      for (int k = 0; k < strip; ++k) {
        // Strip 0 runs 0, 81, 1, 82, 2, ..., going back and forth between the row above and the
        // row below.
        const auto index = static_cast<std::uint16_t>(StripVertex(j, k));
        // The three arrays run in parallel, so the same index is written three times, in the order
        // position, normal, colour that Set declares.
        for (int a = 0; a < 3; ++a) {
          list_.push_back(static_cast<std::uint8_t>(index >> 8));
          list_.push_back(static_cast<std::uint8_t>(index));
        }
      }
    }
    // A strip takes 3 + 162 * 6 = 975 bytes and 60 of them 58500, so 28 zeros bring the list to
    // 58528. The chip takes lists in multiples of 32 bytes and reads a zero byte as no operation.
    list_.resize((list_.size() + 31) & ~std::size_t{31}, 0);
  }

  void Set() {
    // Starts from the untextured, unblended variant, then replaces the direct vertex layout with
    // an indexed one.
    TheChip().Set(kGouraud);
    GXSetZMode(FALSE, GX_ALWAYS, FALSE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    // The 3 is the number of fraction bits that the constructor's multiplication by 8 put in.
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 3);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_S8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    // GX keeps the address and fetches vertices while drawing, so the vectors must neither move
    // nor be freed while the mesh is in use.
    GXSetArray(GX_VA_POS, positions_.data(), 6);
    GXSetArray(GX_VA_NRM, normals_.data(), 3);
    GXSetArray(GX_VA_CLR0, colours_.data(), 4);
    // With identity matrices the mesh is lit in its own pixel coordinates, and the light positions
    // below are in the same units.
    const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXLoadNrmMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXLightObj light;
    // A directional light 2^20 away, a point and a spot.
    GXInitLightColor(&light, GXColor{160, 150, 140, 255});
    // (0.3, -0.4, -0.866) is a unit direction. So far away, every vertex sees the light from
    // practically the same side.
    GXInitLightPos(&light, 0.3f * 1048576, -0.4f * 1048576, -0.866f * 1048576);
    // The constants 1, 0, 0 for angle and again for distance mean no falloff of either kind.
    GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXInitLightColor(&light, GXColor{255, 200, 120, 255});
    GXInitLightPos(&light, 200, 150, -80);
    GXInitLightAttnA(&light, 1, 0, 0);
    // The light falls to half its brightness at 200 units. The angle terms set just before make it
    // shine equally in all directions.
    GXInitLightDistAttn(&light, 200, 0.5f, GX_DA_MEDIUM);
    GXLoadLightObjImm(&light, GX_LIGHT1);
    GXInitLightColor(&light, GXColor{120, 160, 255, 255});
    GXInitLightPos(&light, 480, 300, -200);
    GXInitLightDir(&light, 0, 0, 1);
    // A cone of 40 degrees from 200 units in front of the mesh lights a circle of about 200 *
    // tan(40) = 168 pixels round (480, 300).
    GXInitLightSpot(&light, 40, GX_SP_COS);
    GXInitLightDistAttn(&light, 300, 0.5f, GX_DA_GENTLE);
    // Loading copies the values out of the light object, which is why one object can be refilled
    // for all three lights.
    GXLoadLightObjImm(&light, GX_LIGHT2);
    GXSetNumChans(1);
    // As the driver sets an object up: the colour lit, the alpha from the vertex.
    GXSetChanCtrl(GX_COLOR0, TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0 | GX_LIGHT1 | GX_LIGHT2, GX_DF_CLAMP,
                  GX_AF_SPOT);
    GXSetChanCtrl(GX_ALPHA0, FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{40, 40, 50, 255});
    GXFlush();
  }
  // The list holds only indices, so it draws correctly only while the arrays, formats and lights
  // from Set are in force.
  void Draw() { GXCallDisplayList(list_.data(), static_cast<std::uint32_t>(list_.size())); }
  // Undoes what Chip::Set does not set itself: the lighting and the vertex formats. Without it the
  // next quad's float positions would be read as 16-bit fixed point. The vertex layout and depth
  // mode need no undoing, since Chip::Set writes them each time.
  void Unset() {
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXFlush();
  }

 private:
  std::vector<std::uint8_t> positions_, normals_, colours_, list_;
};

// Lit display-list meshes. Argument: threads.
void BM_LitMesh(benchmark::State& state) {
  const auto threads = static_cast<std::uint32_t>(state.range(0));
  // Kept for the whole process, as GX still holds the addresses of its arrays after this benchmark
  // ends.
  static LitMesh* mesh = new LitMesh;
  console::host::GXSetRasterThreads(threads);
  mesh->Set();
  for (auto _ : state) {
    mesh->Draw();
    GXDrawDone();
  }
  mesh->Unset();
  console::host::GXSetRasterThreads(0);
  state.SetLabel("threads " + std::to_string(threads));
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kMeshTriangles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LitMesh)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The physical limit: memset of a frame's colour and depth bytes.
void BM_MemsetFrame(benchmark::State& state) {
  // Four bytes of colour and four of depth a pixel, 1228800 bytes in each buffer.
  std::vector<std::uint8_t> colour(std::size_t{kWidth} * kHeight * 4), depth(std::size_t{kWidth} * kHeight * 4);
  std::uint8_t value = 0;
  for (auto _ : state) {
    // The value changes each time and wraps after 255. The calls below make the compiler treat
    // both buffers as read, so it cannot drop the writes.
    std::memset(colour.data(), ++value, colour.size());
    std::memset(depth.data(), value, depth.size());
    benchmark::DoNotOptimize(colour.data());
    benchmark::DoNotOptimize(depth.data());
    benchmark::ClobberMemory();
  }
  state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

#if QUILLMOOR_HAVE_OSMESA
// Mesa's llvmpipe through OSMesa, drawing the same quads into an RGBA
// buffer with a 24-bit depth buffer.
class Llvmpipe {
 public:
  Llvmpipe() {
    // The variable has to be set before the context is made, because llvmpipe reads it when it
    // starts up. A value already given from outside is kept.
    if (std::getenv("LP_NUM_THREADS") == nullptr) {
      const unsigned cores = std::thread::hardware_concurrency();
      // At most 8 threads and at least 1: 16 cores give 8, 4 give 4, and 0, which means the number
      // is unknown, gives 1.
      setenv("LP_NUM_THREADS", std::to_string(cores < 8 ? (cores == 0 ? 1 : cores) : 8).c_str(), 1);
    }
    threads_ = std::getenv("LP_NUM_THREADS");
    context_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (context_ == nullptr) return;
    buffer_.resize(std::size_t{kWidth} * kHeight * 4);
    // Mesa draws straight into this buffer, so it must keep its size and place while the context
    // is current. On failure the context is cleared, which makes Ok return false.
    if (!OSMesaMakeCurrent(context_, buffer_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
      OSMesaDestroyContext(context_);
      context_ = nullptr;
      return;
    }
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards from the top edge, as in the chip's
    // projection.
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    int level = 0;
    // All the levels down to 1 x 1 are loaded; GL treats a texture with an incomplete chain as
    // disabled once a mipmap filter is chosen.
    for (std::uint32_t size = kTexSize; size >= 1; size /= 2, ++level)
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, static_cast<GLsizei>(size), static_cast<GLsizei>(size), 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, Rgba(size).data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    // Cleared once, not in every iteration. The quads are at depth 0.5 and pass against 1.0, and
    // since Set turns depth writes off for the tested variant, they go on passing.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  bool Ok() const { return context_ != nullptr; }
  const std::string& Threads() const { return threads_; }

  // Mirrors Chip::Set choice by choice. Each setting is written both ways, so nothing is left over
  // from the variant before.
  void Set(int variant) {
    glShadeModel(variant == kFlat ? GL_FLAT : GL_SMOOTH);
    if (Textured(variant)) glEnable(GL_TEXTURE_2D);
    else glDisable(GL_TEXTURE_2D);
    const GLint filter = variant == kNearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, variant == kTrilinear ? GL_LINEAR_MIPMAP_LINEAR : filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (Blended(variant)) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    if (DepthTested(variant)) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      glDepthMask(GL_FALSE);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
  }

  void Quad(int variant) {
    Corner c[4];
    Corners(variant, c);
    glBegin(GL_QUADS);
    for (const Corner& v : c) {
      // GL takes the current colour and texture coordinate when glVertex is called, so the
      // position comes last here, while GX takes it first.
      glColor4ub(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
      glTexCoord2f(v.s, v.t);
      glVertex3f(v.x, v.y, 0.0f);
    }
    glEnd();
  }

 private:
  OSMesaContext context_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  GLuint texture_ = 0;
  std::string threads_;
};

// Made on first use and then kept, so all the llvmpipe benchmarks share one context and its state.
Llvmpipe& TheLlvmpipe() {
  static Llvmpipe* gl = new Llvmpipe;
  return *gl;
}

void BM_FillLlvmpipe(benchmark::State& state) {
  Llvmpipe& gl = TheLlvmpipe();
  if (!gl.Ok()) {
    state.SkipWithError("OSMesa did not give a context");
    return;
  }
  const int variant = static_cast<int>(state.range(0));
  gl.Set(variant);
  for (auto _ : state) {
    gl.Quad(variant);
    // The counterpart of GXDrawDone: it waits until the pixels are written.
    glFinish();
  }
  state.SetLabel(std::string(kVariantNames[variant]) + " llvmpipe threads " + gl.Threads());
  state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                   benchmark::Counter::kIsRate);
}
// One run a variant. The thread count is fixed when the context is made, so it appears in the
// label and not as an argument.
BENCHMARK(BM_FillLlvmpipe)->DenseRange(0, kVariants - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallTrianglesLlvmpipe(benchmark::State& state) {
  Llvmpipe& gl = TheLlvmpipe();
  if (!gl.Ok()) {
    state.SkipWithError("OSMesa did not give a context");
    return;
  }
  gl.Set(kBlended);
  for (auto _ : state) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < kSmallTriangles; ++i) {
      // The same positions, colours and coordinates as SendSmallTriangle. A change there must be
      // repeated here to keep the two rates comparable.
      const float x = static_cast<float>((i * 37) % (kWidth - 12)), y = static_cast<float>((i * 53) % (kHeight - 12));
      const float xs[3] = {x, x + 10, x}, ys[3] = {y, y, y + 10};
      for (int k = 0; k < 3; ++k) {
        glColor4ub(255, 255, 255, 160);
        glTexCoord2f(xs[k] / 64.0f, ys[k] / 64.0f);
        glVertex3f(xs[k], ys[k], 0.0f);
      }
    }
    glEnd();
    glFinish();
  }
  state.SetLabel("llvmpipe threads " + gl.Threads());
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSmallTriangles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmallTrianglesLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();
// The lit mesh through llvmpipe: the same vertices from client arrays, one
// indexed strip a row, lit per vertex by the fixed-function lights (colour
// material from the vertex colours; the same three kinds of light).
void BM_LitMeshLlvmpipe(benchmark::State& state) {
  Llvmpipe& gl = TheLlvmpipe();
  if (!gl.Ok()) {
    state.SkipWithError("OSMesa did not give a context");
    return;
  }
  const std::vector<MeshVertex>& mesh = Mesh();
  std::vector<float> positions;
  std::vector<GLbyte> normals;
  std::vector<GLubyte> colours;
  for (const MeshVertex& v : mesh) {
    positions.insert(positions.end(), {v.x, v.y, 0.0f});
    // The normal's z changes sign because the GL viewer is on the positive z side. The stored z is
    // never -128, so the negation fits in a byte.
    normals.insert(normals.end(), {v.normal[0], v.normal[1], static_cast<GLbyte>(-v.normal[2])});
    colours.insert(colours.end(), v.colour, v.colour + 4);
  }
  // All the strips in one array; strip j begins at j * 162.
  std::vector<GLushort> strips;
  for (int j = 0; j < kGridY; ++j)
    for (int k = 0; k < 2 * (kGridX + 1); ++k) strips.push_back(static_cast<GLushort>(StripVertex(j, k)));
  gl.Set(kGouraud);
  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  // Ambient and diffuse both follow the vertex colour, as the chip's colour channel takes its
  // material from the vertex.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  const GLfloat ambient[4] = {40 / 255.0f, 40 / 255.0f, 50 / 255.0f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  // A fourth component of 0 makes a direction and 1 a position. The z signs are opposite to those
  // in LitMesh::Set, to match the turned normals, and the colours are the chip's divided by 255,
  // such as 160 / 255 = 0.63.
  const GLfloat sun[4] = {0.3f, -0.4f, 0.866f, 0}, sunColour[4] = {0.63f, 0.59f, 0.55f, 1};
  const GLfloat point[4] = {200, 150, 80, 1}, pointColour[4] = {1, 0.78f, 0.47f, 1};
  const GLfloat spot[4] = {480, 300, 200, 1}, spotColour[4] = {0.47f, 0.63f, 1, 1}, spotDir[3] = {0, 0, -1};
  const GLenum lights[3] = {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2};
  const GLfloat* where[3] = {sun, point, spot};
  const GLfloat* colour[3] = {sunColour, pointColour, spotColour};
  for (int i = 0; i < 3; ++i) {
    glEnable(lights[i]);
    glLightfv(lights[i], GL_POSITION, where[i]);
    glLightfv(lights[i], GL_DIFFUSE, colour[i]);
  }
  // With GL's default constant term of 1, the brightness at 200 units is 1 / (1 + 0.5 + 0.5) =
  // 0.5, the chip's half brightness at that distance.
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.5f / 200);
  glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.5f / (200.0f * 200.0f));
  glLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, spotDir);
  glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 40);
  glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 1);
  // At 300 units this gives 1 / (1 + 1) = 0.5, again the value set for the chip's spot.
  glLightf(GL_LIGHT2, GL_LINEAR_ATTENUATION, 1.0f / 300);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  // GL reads client arrays during the draw calls, so the three vectors must stay alive and
  // unchanged until the loop ends.
  glVertexPointer(3, GL_FLOAT, 0, positions.data());
  glNormalPointer(GL_BYTE, 0, normals.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
  const int strip = 2 * (kGridX + 1);
  for (auto _ : state) {
    // GL needs a call for each of the 60 strips, where the chip plays them all from one list.
    for (int j = 0; j < kGridY; ++j)
      glDrawElements(GL_TRIANGLE_STRIP, strip, GL_UNSIGNED_SHORT, strips.data() + std::size_t(j) * strip);
    glFinish();
  }
  // Llvmpipe::Set touches none of these switches and the context is shared, so leaving them on
  // would light the next benchmark's quads.
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  for (GLenum light : lights) glDisable(light);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  state.SetLabel("llvmpipe threads " + gl.Threads());
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kMeshTriangles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LitMeshLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
