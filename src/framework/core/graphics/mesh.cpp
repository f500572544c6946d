#include "framework/core/graphics/mesh.h"

namespace TULM {

std::uint16_t Mesh::s_FrameCounter = 0;

}  // namespace TULM
