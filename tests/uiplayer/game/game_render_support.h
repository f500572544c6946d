/*
 * Replaces the global engine instance with one whose four drawing and render-state hooks write
 * into Recorder. A test keeps a RecordingEngine alive, draws a Unit assembled from Quad, Strip and
 * Solid, then inspects the recorded primitives and states. The hooks are plain function pointers
 * with no context argument, so the recording is static: two engines alive together would share it,
 * and constructing one empties it.
 */
#pragma once
// A device that records the 2-D primitives and render states the game's
// callbacks hand the engine, and fill-record units built by the authoring
// tool's writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/driver/dl_im2d.h"
#include "uiplayer/game/render_units.h"
#include "uimovie/uimovie_shapes.h"

namespace game_render {

struct Drawn {
  std::int32_t type;  // 4 strip; 100 + index for the triangle call
  std::vector<ZwIm2DVertex> v;
  // Render state 1 as it stood at the moment of the draw, or 0 if it had not been set.
  std::intptr_t raster;
};

struct Recorder {
  static inline std::vector<Drawn> drawn;
  static inline std::map<std::int32_t, std::intptr_t> states;

  static std::int32_t Primitive(std::int32_t type, ZwIm2DVertex* v, std::int32_t n) {
    // The vertices are copied, so a caller may refill its buffer for the next primitive without
    // altering this entry.
    drawn.push_back({type, std::vector<ZwIm2DVertex>(v, v + n), states[1]});
    return 1;
  }
  static std::int32_t Triangle(ZwIm2DVertex* v, std::int32_t n, std::int32_t a, std::int32_t b, std::int32_t c) {
    EXPECT_LT(c, n);
    // Indices are resolved here, so v[0] to v[2] are the corners in call order.
    drawn.push_back({100, {v[a], v[b], v[c]}, states[1]});
    return 1;
  }
  static std::int32_t Set(std::int32_t state, void* value) {
    states[state] = reinterpret_cast<std::intptr_t>(value);
    return 1;
  }
  // The caller must supply storage as wide as a pointer. A state that was never set reads as 0,
  // because the map creates a zero entry.
  static std::int32_t Get(std::int32_t state, void* value) {
    *static_cast<std::intptr_t*>(value) = states[state];
    return 1;
  }
};

// Swaps a recording device in as the engine instance for a test's length.
class RecordingEngine {
 public:
  RecordingEngine() {
    saved_ = ZwEngineInstance;
    engine_ = {};
    engine_.device.depthNear = 0.0f;
    engine_.device.depthFar = 1.0f;
    engine_.device.drawPrimitive2D = &Recorder::Primitive;
    engine_.device.drawTriangle2D = &Recorder::Triangle;
    engine_.device.setRenderState = &Recorder::Set;
    engine_.device.getRenderState = &Recorder::Get;
    ZwEngineInstance = &engine_;
    Recorder::drawn.clear();
    Recorder::states.clear();
  }
  // Runs even when a failed ASSERT leaves the test early, so the next test finds the previous
  // engine again.
  ~RecordingEngine() { ZwEngineInstance = saved_; }
  RecordingEngine(const RecordingEngine&) = delete;
  RecordingEngine& operator=(const RecordingEngine&) = delete;

 private:
  ZwGlobals* saved_ = nullptr;
  ZwGlobals engine_{};
};

// A unit over its own copy of fill-record bytes.
struct Unit {
  std::vector<std::uint8_t> bytes;
  TULM::Vyx::VyxRuInfo info;
  explicit Unit(std::vector<std::uint8_t> b) : bytes(std::move(b)) {
    // The fill style is given this unit's own buffer, filled before the constructor body runs.
    // Resizing bytes afterwards could free that buffer, so initialize again after any change.
    info.m_ruFile.m_FillStyle.Initialize(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
};

inline quillmoor::writers::UiFillCommand Quad(float x0, float y0, float x1, float y1, bool sixteenths = false) {
  quillmoor::writers::UiFillCommand c;
  c.quad = true;
  c.sixteenths = sixteenths;
  // Two opposite corners are enough for a quad; a strip lists every vertex.
  c.coords = {x0, y0, x1, y1};
  return c;
}

inline quillmoor::writers::UiFillCommand Strip(std::vector<float> coords, bool sixteenths = false) {
  quillmoor::writers::UiFillCommand c;
  c.sixteenths = sixteenths;
  c.coords = std::move(coords);
  return c;
}

inline quillmoor::writers::UiFillRecordDesc Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a,
                                                  std::vector<quillmoor::writers::UiFillCommand> commands) {
  quillmoor::writers::UiFillRecordDesc d;
  d.rgba[0] = r, d.rgba[1] = g, d.rgba[2] = b, d.rgba[3] = a;
  d.commands = std::move(commands);
  return d;
}

}  // namespace game_render
