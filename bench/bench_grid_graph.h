#pragma once
// A square road grid for the graph benches: side x side nodes, `spacing`
// metres apart on the ground, each joined to its four neighbours both ways,
// written with the nearest-node tree; and the world the benches run it in.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "framework/core/camera_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "navigation/graph_manager.h"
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

// The grid loaded in a graph manager (its header flags raised by
// `graphFlags`) and a camera manager whose viewport 0 stands at `at`
// turned by `turn`.
struct GridWorld {
  GridWorld(std::uint32_t id, int side, float spacing, const ZwV3d& at, const ZwV3d& turn,
            std::uint16_t graphFlags = 0)
      : eye(at), rot(turn) {
    namespace Nav = TULM::Framework::Navigation;
    bytes = quillmoor::writers::BuildGraph(GridGraph(id, side, spacing));
    image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
    std::copy(bytes.begin(), bytes.end(), image);
    graphs = std::make_unique<Nav::GraphManager>(nullptr, 4);
    graph.reset(Nav::Graph::CreateGraph(image, bytes.size()));
    if (graph != nullptr) {
      auto& flags = const_cast<Nav::Graph::Header&>(graph->GetHeader()).m_bmGraphFlags;
      flags.set(static_cast<std::uint16_t>(flags.get() | graphFlags));
      graphs->AddGraph(graph.get());
    }
    cameras = std::make_unique<TULM::Framework::CameraManager>();
    info.m_pvPos = &eye;
    info.m_pvRot = &rot;
    info.m_pfFOV = &fov;
    cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
    auto& blender = cameras->GetBlender(0);
    blender.m_pos = eye;
    blender.m_rot = rot;
    blender.m_fov = fov;
  }

  // The graph leaves its manager before either goes, then its image.
  ~GridWorld() {
    if (graph != nullptr && graphs != nullptr) graphs->RemoveGraph(graph.get());
    graphs.reset();
    graph.reset();
    ::operator delete(image, std::align_val_t{16});
  }
  GridWorld(const GridWorld&) = delete;
  GridWorld& operator=(const GridWorld&) = delete;

  std::vector<std::uint8_t> bytes;
  std::uint8_t* image = nullptr;
  std::unique_ptr<TULM::Framework::Navigation::GraphManager> graphs;
  std::unique_ptr<TULM::Framework::Navigation::Graph> graph;
  std::unique_ptr<TULM::Framework::CameraManager> cameras;
  ZwV3d eye, rot;
  float fov = 1.0f;
  TULM::Modules::CustomCameraInfo info;
};

}  // namespace benchgrid
