// The screen-space post passes on the software chip at 640 x 480: each pass
// (bloom, blur feedback, saturation, screen fog, luma filters, glow) and the
// whole chain per frame, on one raster thread and tile-parallel on 8, beside
// Mesa's llvmpipe (where libOSMesa is installed; LP_NUM_THREADS, set to 8
// when not given) drawing equivalent full-screen passes: a copy of the frame
// into a texture, then one blended full-screen quad taking as many texture
// samples per pixel as the chip's pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/host.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_fog.h"
#include "effects/gx/screen_post.h"
#include "engine/core/camera.h"
#include "writers/display_setup.h"

#if QUILLMOOR_HAVE_OSMESA
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace {

using namespace TULM::Fulgor;

constexpr std::uint32_t kWidth = 640, kHeight = 480;

// The values index kPassNames, kSamples and kQuads and are also the benchmark argument, so a new
// pass needs an entry in each table at the same position. kPasses must stay last, as it is the
// count.
enum Pass : int { kBloom, kBlur, kSaturate, kFog, kLuma, kGlow, kChain, kPasses };
const char* const kPassNames[kPasses] = {"bloom", "blur", "saturate", "fog", "luma", "glow", "chain"};
// Texture samples per pixel of each pass on the chip (the chain: their sum),
// and the full-screen quads it draws.
const int kSamples[kPasses] = {5, 1, 1, 2, 5, 5, 19};
// Luma counts two because Request adds it twice, once per blend type. The chain entry is the sum
// of the others: 1+1+1+1+2+1 = 7.
const int kQuads[kPasses] = {1, 1, 1, 1, 2, 1, 7};

class Scene {
 public:
  Scene() {
    quillmoor::tools::DisplaySetup::Options options;
    options.camera = true;
    display_ = new quillmoor::tools::DisplaySetup(options);
    // Returning here leaves ok_ false, and callers must check Ok() before they draw.
    if (!display_->Ok()) return;
    Glue_InitModule();
    ZwCameraSetNearClipPlane(display_->Camera(), 0.5f);
    ZwCameraSetFarClipPlane(display_->Camera(), 1000.0f);
    ok_ = true;
  }
  bool Ok() const { return ok_; }
  ZwCamera* Camera() const { return display_->Camera(); }

  // A frame of Gouraud bands at depths from near to far.
  void Draw() {
    BeginScreenSpace(Camera());
    // The test passes for any depth but writes stay on, so the bands replace the depths left by
    // the previous frame.
    GXSetZMode(1, GX_ALWAYS, 1);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetNumIndStages(0);
    GXSetNumChans(1);
    // Lighting is off and the channel takes the vertex colour, which the single TEV stage passes
    // through untextured.
    GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXClearVtxDesc();
    // Position and colour are both sent inline, so the loop below must send them in this order for
    // each vertex.
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    // Eight bands of 60 lines cover the full 480.
    for (int band = 0; band < 8; ++band) {
      const float y0 = band * 60.0f, y1 = y0 + 60.0f;
      // z falls from 0.01 at band 0 to 0.00125 at band 7, since 0.99 + 7 * 0.00125 = 0.99875.
      const float z = 1.0f - (0.99f + 0.00125f * static_cast<float>(band));
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
      const float xs[4] = {0, kWidth, 0, kWidth}, ys[4] = {y0, y0, y1, y1};
      for (int i = 0; i < 4; ++i) {
        GXPosition3f32(xs[i], ys[i], z);
        // Each product stays within a byte: red reaches 210, green falls to 115 and blue reaches
        // 180.
        GXColor4u8(static_cast<std::uint8_t>(30 * band), static_cast<std::uint8_t>(255 - 20 * band),
                   static_cast<std::uint8_t>(i * 60), 255);
      }
      GXEnd();
    }
    EndScreenSpace(Camera());
  }

  // Adds the effects for one pass, or for all of them when the pass is kChain. kGlow matches no
  // branch, because Frame draws the glow directly from its own arguments.
  void Request(int pass) {
    ZwCamera* c = Camera();
    if (pass == kBloom || pass == kChain) {
      ScreenBloom::Params p;
      p.bloomColor[0] = p.bloomColor[1] = p.bloomColor[2] = 1.0f;
      p.bloomColor[3] = 0.8f;
      p.subColor[0] = p.subColor[1] = p.subColor[2] = 0.1f;
      p.subColor[3] = 4.0f;
      ScreenBloom::Add(c, p, 1.0f);
    }
    if (pass == kBlur || pass == kChain) {
      ScreenBlur::Params p;
      p.color[0] = p.color[1] = p.color[2] = 1.0f;
      p.color[3] = 0.5f;
      ScreenBlur::Add(c, p, 1.0f);
    }
    if (pass == kSaturate || pass == kChain) {
      ScreenSaturate::Params p;
      p.color[3] = 1.5f;
      ScreenSaturate::Add(c, p, 1.0f);
    }
    if (pass == kFog || pass == kChain) {
      ScreenFog::Params p;
      p.type = ScreenFog::FOG_LINEAR;
      p.color[0] = p.color[1] = p.color[2] = 0.6f;
      p.color[3] = 1.0f;
      // Both distances lie between the clip planes set in the constructor, 0.5 and 1000.
      p.p0 = 100.0f;
      p.p1 = 600.0f;
      ScreenFog::Add(c, p, 1.0f);
    }
    if (pass == kLuma || pass == kChain) {
      ScreenLuma::Params p;
      p.color[0] = 1.0f;
      p.color[3] = 0.5f;
      p.gain = 0.3f;
      p.bias = 0.2f;
      p.blendtype = ScreenLuma::kAdd;
      ScreenLuma::Add(c, p, 1.0f);
      p.blendtype = ScreenLuma::kLerp;
      ScreenLuma::Add(c, p, 1.0f);
    }
  }

  // Runs one pass on the picture that Draw left. The requests must come first, since the glue
  // calls after them do the drawing; in the chain the order is fog, glow, then the rest.
  void Frame(int pass) {
    Request(pass);
    if (pass == kFog || pass == kChain) Glue_Fog(Camera());
    if (pass == kGlow || pass == kChain) {
      const float colour[4] = {1.0f, 0.8f, 0.3f, 1.0f};
      ScreenGlow::Prep(Camera());
      ScreenGlow::Render(Camera(), colour, 4.0f, 0, 0, 0, 0);
    }
    if (pass != kFog && pass != kGlow) Glue_Post(Camera(), 1);
    // Waits for the chip to finish, so the timed region includes the drawing and not just the
    // submission of commands.
    GXDrawDone();
  }

 private:
  quillmoor::tools::DisplaySetup* display_ = nullptr;
  bool ok_ = false;
};

Scene& TheScene() {
  // Built on first use, shared by all BM_Pass runs and not deleted. If the display failed to
  // start, each run sees the same failed scene and skips.
  static Scene* scene = new Scene;
  return *scene;
}

void BM_Pass(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.Ok()) {
    state.SkipWithError("no display");
    return;
  }
  const int pass = static_cast<int>(state.range(0));
  const auto threads = static_cast<std::uint32_t>(state.range(1));
  console::host::GXSetRasterThreads(threads);
  scene.Draw();
  scene.Frame(pass);  // builds the ramp and curves once
  for (auto _ : state) {
    state.PauseTiming();
    scene.Draw();
    // Without this wait, unfinished work from Draw could run on after the clock resumes and be
    // charged to the pass.
    GXDrawDone();
    state.ResumeTiming();
    scene.Frame(pass);
  }
  // Puts the setting back to 0 so that this run's thread count does not carry over.
  console::host::GXSetRasterThreads(0);
  state.SetLabel(std::string(kPassNames[pass]) + " threads " + std::to_string(threads));
}
// Seven passes by two thread counts give 14 rows. Wall time is reported because the calling
// thread's CPU time would miss work done on other raster threads.
BENCHMARK(BM_Pass)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kPasses - 1, 1), {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  // Nothing is measured; the time is given in seconds, 1001 / 30000 = 0.03337.
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

#if QUILLMOOR_HAVE_OSMESA
class Llvmpipe {
 public:
  Llvmpipe() {
    // Must be set before the context is created, because the driver reads it when it starts its
    // threads. A value already in the environment is kept and shows up in the row's label.
    if (std::getenv("LP_NUM_THREADS") == nullptr) setenv("LP_NUM_THREADS", "8", 1);
    threads_ = std::getenv("LP_NUM_THREADS");
    context_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (context_ == nullptr) return;
    // Four bytes per pixel, 1,228,800 in all. OSMesa draws straight into this memory, so it must
    // not be resized or freed while the context is current.
    buffer_.resize(std::size_t{kWidth} * kHeight * 4);
    if (!OSMesaMakeCurrent(context_, buffer_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
      OSMesaDestroyContext(context_);
      context_ = nullptr;
      return;
    }
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top and bottom are swapped so that y runs downwards in pixels, as in the chip's screen
    // space.
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Null data only reserves the storage; Pass fills it from the frame before sampling.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units_);
    glEnable(GL_BLEND);
    // The source is scaled by its alpha and added to the frame, so each quad also has to read the
    // destination.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  }
  bool Ok() const { return context_ != nullptr; }
  const std::string& Threads() const { return threads_; }

  // The frame copied into the texture, then a quad sampling it `samples`
  // times per pixel (one texture unit each, added).
  void Pass(int samples) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kWidth, kHeight);
    // Capped at the fixed-function texture units available; on a driver with fewer units than
    // samples, the quad takes fewer samples than asked.
    const int n = samples < units_ ? samples : units_;
    for (int u = 0; u < n; ++u) {
      glActiveTexture(GL_TEXTURE0 + u);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, texture_);
      // Unit 0 multiplies the texture by the vertex colour and the later units add their samples
      // to that result.
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, u == 0 ? GL_MODULATE : GL_ADD);
    }
    glBegin(GL_QUADS);
    const float xs[4] = {0, kWidth, kWidth, 0}, ys[4] = {0, 0, kHeight, kHeight};
    const float ss[4] = {0, 1, 1, 0}, ts[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      glColor4f(0.2f, 0.2f, 0.2f, 0.5f);
      // Each unit is shifted by 0.002 of the width, about 1.28 texels at 640, so the units do not
      // all fetch the same spot.
      for (int u = 0; u < n; ++u)
        glMultiTexCoord2f(GL_TEXTURE0 + u, ss[i] + 0.002f * static_cast<float>(u), ts[i]);
      glVertex3f(xs[i], ys[i], 0.0f);
    }
    glEnd();
    // Counting down leaves unit 0 active and all texturing off for whatever is drawn next.
    for (int u = n - 1; u >= 0; --u) {
      glActiveTexture(GL_TEXTURE0 + u);
      glDisable(GL_TEXTURE_2D);
    }
  }

 private:
  OSMesaContext context_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  GLuint texture_ = 0;
  GLint units_ = 1;
  std::string threads_;
};

void BM_PassLlvmpipe(benchmark::State& state) {
  static Llvmpipe* gl = new Llvmpipe;
  if (!gl->Ok()) {
    state.SkipWithError("OSMesa did not give a context");
    return;
  }
  const int pass = static_cast<int>(state.range(0));
  // Rounds up, so no pass gets fewer samples than the chip's: luma has 5 over 2 quads and takes 3
  // each, 6 in all, and the chain has 19 over 7 and takes 3 each, 21 in all.
  const int quads = kQuads[pass], perQuad = (kSamples[pass] + quads - 1) / quads;
  for (auto _ : state) {
    for (int q = 0; q < quads; ++q) gl->Pass(perQuad);
    // The counterpart of GXDrawDone in Scene::Frame: the clock covers finished drawing on both
    // sides.
    glFinish();
  }
  state.SetLabel(std::string(kPassNames[pass]) + " llvmpipe threads " + gl->Threads());
}
BENCHMARK(BM_PassLlvmpipe)->DenseRange(0, kPasses - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
