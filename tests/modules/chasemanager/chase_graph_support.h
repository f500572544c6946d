// A road graph for the chase suites, built by the project's graph writer and
// mapped from an aligned copy of its bytes (the caller frees the image).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "writers/graph_writer.h"

namespace chasetest {

inline std::unique_ptr<TULM::Framework::Navigation::Graph> LoadGraph(const quillmoor::writers::GraphDesc& d,
                                                                    std::uint8_t*& image) {
  const std::vector<std::uint8_t> bytes = quillmoor::writers::BuildGraph(d);
  if (bytes.empty()) return nullptr;
  image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
  std::copy(bytes.begin(), bytes.end(), image);
  return std::unique_ptr<TULM::Framework::Navigation::Graph>(
      TULM::Framework::Navigation::Graph::CreateGraph(image, bytes.size()));
}

}  // namespace chasetest
