// Fuzz target for the rendering units of the game's render callbacks: the
// input is a unit's fill-record stream. It is validated, its textured records
// bound by name (ids below 8 find a texture) and drawn into a device that
// checks every strip it is handed, plainly, masked and as a custom control.
// Whatever the bytes, nothing is read outside the unit, no strip exceeds the
// vertex buffer, and a unit that validates binds one texture slot a record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_im2d.h"
#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/render_units.h"
#include "uiplayer/vyx_render_context.h"
#include "fuzz_check.h"

namespace {

using namespace TULM::Vyx;

using qmfuzz::Check;

ZwRaster gRaster{};
ZwTexture gTexture{};

ZwTexture* Lookup(void*, const char* name) {
  const long id = std::strtol(name, nullptr, 10);
  return id > 0 && id < 8 ? &gTexture : nullptr;
}

std::int32_t Primitive(std::int32_t type, ZwIm2DVertex* v, std::int32_t n) {
  Check(type == 4 && n >= 3 && n <= VyxAuxRender::kVertexBufferSize);
  volatile float sum = 0.0f;
  for (std::int32_t i = 0; i < n; ++i) sum = sum + v[i].x + v[i].u;
  return 1;
}
std::int32_t Triangle(ZwIm2DVertex*, std::int32_t n, std::int32_t a, std::int32_t b, std::int32_t c) {
  Check(a < n && b < n && c < n);
  return 1;
}
std::int32_t State(std::int32_t, void*) { return 1; }
std::int32_t ReadState(std::int32_t, void* value) {
  *static_cast<std::intptr_t*>(value) = 0;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ZwGlobals engine = [] {
    ZwGlobals e{};
    e.device.depthFar = 1.0f;
    e.device.drawPrimitive2D = &Primitive;
    e.device.drawTriangle2D = &Triangle;
    e.device.setRenderState = &State;
    e.device.getRenderState = &ReadState;
    return e;
  }();
  static VyxAuxRender* render = [] {
    ZwEngineInstance = &engine;
    gRaster.width = 16;
    gRaster.height = 8;
    gTexture.raster = &gRaster;
    return InstallGameCallbacks(false, nullptr);
  }();
  // An exact-size copy so that any read past the unit is seen by the sanitizer.
  std::vector<std::uint8_t> bytes(data, data + size);
  VyxRuInfo unit;
  unit.m_ruFile.m_FillStyle.Initialize(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  int records = 0;
  const bool valid = VyxValidateFillStyles(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &records);
  VyxBindRenderingUnitTextures(unit, "fuzz", &Lookup, nullptr);
  Check(valid ? unit.m_Textures.size() == static_cast<std::size_t>(records) : unit.m_Textures.empty());
  VyxMatrix m;
  m.a = 1.5f, m.tx = -20.0f;
  gVyxFuncs.pfnSetVertexMatrix(&m);
  gVyxFuncs.pfnDrawRenderingUnit(&unit, VyxMaskRenderOperation_None);
  gVyxFuncs.pfnDrawRenderingUnit(&unit, VyxMaskRenderOperation_Add);
  gVyxFuncs.pfnDrawRenderingUnit(&unit, VyxMaskRenderOperation_None);
  gVyxFuncs.pfnDrawRenderingUnit(&unit, VyxMaskRenderOperation_Subtract);
  Check(VyxAuxRender::GetActiveMaskCount() == 0);
  gVyxFuncs.pfnCustomControlRender(nullptr, nullptr, &unit, nullptr);
  Check(render != nullptr);
  return 0;
}
