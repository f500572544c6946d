#pragma once
// The camera qmtool's render commands draw through: a raster of its own seen
// from a point towards another (y up), cleared to the background, and the
// picture read back from the chip and written as PNG.
#include <array>
#include <cstdint>

struct ZwCamera;
struct ZwFrame;
struct ZwRaster;

namespace qmtool {

struct ModelView {
  static constexpr std::uint32_t kWidth = 320, kHeight = 240;

  ZwCamera* camera = nullptr;
  ZwRaster* raster = nullptr;
  ZwFrame* frame = nullptr;

  // False when the engine refuses the camera.
  bool Open(const std::array<float, 3>& eye, const std::array<float, 3>& towards);
  // Clears and begins the camera's update.
  void Begin();
  // Ends the update, waits for the chip and writes the picture; false (reported) when it cannot.
  bool End(const char* command, const char* png);
  ~ModelView();
};

}  // namespace qmtool

namespace qmtool {

// `qmtool mesh render FILE OUT.png`: the mesh image's clump drawn through the
// material pipelines, seen from in front of its bounds under an ambient
// light and a light from the camera; the exit code.
int RenderMeshImage(const char* command, const char* file, const char* png);

}  // namespace qmtool
