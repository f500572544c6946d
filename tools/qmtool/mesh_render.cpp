// The mesh image drawn through the material pipelines (qmtool mesh render).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "qmtool/command.h"
#include "qmtool/model_engine.h"
#include "qmtool/model_view.h"

namespace qmtool {
namespace {

// The bounds of the clump's atomics: centre and radius.
struct Bounds {
  // The box starts inside out, so the first sphere sets both ends, and hi.x below lo.x afterwards
  // means that no atomic gave a sphere.
  ZwV3d lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
};

// Widens the box by one atomic's world sphere, centre minus and plus radius on each axis.
// Returning the atomic lets the clump's iteration go on.
ZpAtomic* Grow(ZpAtomic* atomic, void* data) {
  auto* b = static_cast<Bounds*>(data);
  if (const ZwSphere* s = ZpAtomicGetWorldBoundingSphere(atomic)) {
    b->lo = {std::min(b->lo.x, s->center.x - s->radius), std::min(b->lo.y, s->center.y - s->radius),
             std::min(b->lo.z, s->center.z - s->radius)};
    b->hi = {std::max(b->hi.x, s->center.x + s->radius), std::max(b->hi.y, s->center.y + s->radius),
             std::max(b->hi.z, s->center.z + s->radius)};
  }
  return atomic;
}

// Readies one atomic for the material pipeline and leaves it a pointer to the shared lighting
// context, which therefore has to outlive the rendering.
ZpAtomic* SetUp(ZpAtomic* atomic, void* context) {
  TULM::ZpShaderSetupAtomic(atomic);
  if (TULM::Framework::TULMAtomicPluginData* d = TULM::Framework::TULMAtomicPlugin_GetData(atomic))
    d->pLightingContext = static_cast<TULM::LightingContext*>(context);
  return atomic;
}

}  // namespace

int RenderMeshImage(const char* command, const char* file, const char* png) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(command, file, &bytes)) return 1;
  Engine engine;
  if (!engine.Start(true)) return Fail(command, "the engine does not start");
  if (TULM::ZpShaderGCGenericEngineOpen() == nullptr) return Fail(command, "the engine refuses the material pipeline");
  TULM::ZpShaderGCSkinGenericEngineOpen();
  TULM::MeshImageObjects loaded;
  std::string error;
  if (!TULM::LoadMeshImage(bytes.data(), bytes.size(), nullptr, nullptr, &loaded, &error)) {
    TULM::ZpShaderGCGenericEngineClose();
    return Fail(command, "%s: %s", file, error.c_str());
  }
  Bounds b;
  ZpClumpForAllAtomics(loaded.clump, &Grow, &b);
  const ZwV3d c{(b.lo.x + b.hi.x) / 2, (b.lo.y + b.hi.y) / 2, (b.lo.z + b.hi.z) / 2};
  // Half the longest side of the box. A box from -2 to 4 on its longest axis gives 3, so the eye
  // below stands 9 in front of the centre and 1.5 above it. Without spheres the huge ends cancel
  // to a centre of 0 and r is 1.
  const float r = b.hi.x >= b.lo.x ? std::max({b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z}) / 2 : 1.0f;
  // Declared after the engine, so the view's destructor releases the camera, raster and frame
  // while the engine still runs.
  ModelView view;
  bool ok = view.Open({c.x, c.y + 0.5f * r, c.z - 3.0f * r}, {c.x, c.y, c.z});
  // An ambient light and a light along the view.
  TULM::LightingContext context(0);
  context.m_ambient = ZwRGBAReal{0.35f, 0.35f, 0.35f, 1.0f};
  ZpLight* light = ZpLightCreate(zpLIGHTDIRECTIONAL);
  ZwFrame* lightFrame = ZwFrameCreate();
  if (light != nullptr && lightFrame != nullptr) {
    // Taking over the camera frame's matrix turns the light the way the view looks.
    ZwFrameTransform(lightFrame, ZwFrameGetMatrix(view.frame), zwCOMBINEREPLACE);
    ZpLightSetFrame(light, lightFrame);
    const ZwRGBAReal colour{0.7f, 0.7f, 0.65f, 1.0f};
    ZpLightSetColor(light, &colour);
    // The context is filled in by hand: one light, whose colour is repeated in attenRgb beside the
    // pointer to it.
    context.m_LightCount = 1;
    context.m_lights[0].attenRgb = colour;
    context.m_lights[0].falloff = 1.0f;
    context.m_lights[0].pLight = light;
  }
  ZpClumpForAllAtomics(loaded.clump, &SetUp, &context);
  if (ok) {
    view.Begin();
    ok = ZpClumpRender(loaded.clump) != nullptr;
    // End stands before `&& ok` so that it runs even when the clump failed to render; otherwise
    // the update opened by Begin would never be ended.
    ok = view.End(command, png) && ok;
  }
  TULM::UnloadMeshImage(&loaded);
  // The context refers to the light by pointer, so the pointer is cleared before the light is
  // destroyed.
  context.m_lights[0].pLight = nullptr;
  if (light != nullptr) {
    // Light and frame are parted first, so neither is destroyed while attached to the other.
    ZpLightSetFrame(light, nullptr);
    ZpLightDestroy(light);
  }
  if (lightFrame != nullptr) ZwFrameDestroy(lightFrame);
  // The pipelines close in the reverse of the order they were opened in.
  TULM::ZpShaderGCSkinGenericEngineClose();
  TULM::ZpShaderGCGenericEngineClose();
  return ok ? 0 : 1;
}

}  // namespace qmtool
