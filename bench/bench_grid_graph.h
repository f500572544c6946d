#pragma once
// A square road grid for the graph benches: side x side nodes, `spacing`
// metres apart on the ground, each joined to its four neighbours both ways,
// written with the nearest-node tree.
#include <cstdint>

#include "writers/graph_writer.h"

namespace benchgrid {

inline quillmoor::writers::GraphDesc GridGraph(std::uint32_t id, int side, float spacing) {
  quillmoor::writers::GraphDesc d;
  d.guid[0] = id;
  d.guid[1] = 1;
  d.rtree = true;
  for (int z = 0; z < side; ++z)
    for (int x = 0; x < side; ++x) {
      quillmoor::writers::GraphNodeDesc n;
      n.pos[0] = spacing * static_cast<float>(x);
      n.pos[2] = spacing * static_cast<float>(z);
      d.nodes.push_back(n);
    }
  for (int z = 0; z < side; ++z)
    for (int x = 0; x < side; ++x) {
      const auto i = static_cast<std::uint16_t>(z * side + x);
      const auto step = static_cast<std::uint16_t>(side);
      if (x + 1 < side) d.connections.push_back({i, static_cast<std::uint16_t>(i + 1), {}, 0, 0xFFFF});
      if (x > 0) d.connections.push_back({i, static_cast<std::uint16_t>(i - 1), {}, 0, 0xFFFF});
      if (z + 1 < side) d.connections.push_back({i, static_cast<std::uint16_t>(i + step), {}, 0, 0xFFFF});
      if (z > 0) d.connections.push_back({i, static_cast<std::uint16_t>(i - step), {}, 0, 0xFFFF});
    }
  return d;
}

}  // namespace benchgrid
