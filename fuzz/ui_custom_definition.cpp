// The control texts of custom 3D controls come from UI movies: any bytes
// read to their first zero, and every value read stays finite, layers are
// never negative and scales never below 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "system/ui/ui_custom_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TULM::Vyx::UICustomDefinition d;
  TULM::Vyx::ReadUICustomDefinition(text.c_str(), d);
  const float values[] = {d.scale,           d.rotateX,        d.rotateY,       d.offsetX,
                          d.offsetY,         d.lightPos.x,     d.lightPos.y,    d.lightPos.z,
                          d.lightColor[0],   d.lightColor[1],  d.lightColor[2], d.ambientColor[0],
                          d.ambientColor[1], d.ambientColor[2]};
  for (float v : values) {
    if (!std::isfinite(v)) __builtin_trap();
  }
  if (d.layer < 0 || d.scale < 0.0f) __builtin_trap();
  if (std::string(d.name.c_str()).size() > text.size()) __builtin_trap();
  return 0;
}
