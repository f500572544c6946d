#pragma once
// Graph images built by the graph writer, kept 16-byte aligned, with the
// graph made over each; and small descriptions the tests share.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "navigation/graph.h"
#include "navigation/graph_manager.h"
#include "writers/graph_writer.h"

namespace navtest {

using TULM::Framework::Navigation::Graph;
using TULM::Framework::Navigation::GraphManager;
using quillmoor::writers::GraphDesc;
using quillmoor::writers::GraphNodeDesc;

// An aligned copy of an image (at `shift` bytes past a 16-byte boundary).
class Image {
 public:
  explicit Image(const std::vector<std::uint8_t>& bytes, std::size_t shift = 0)
      : m_storage(new (std::align_val_t{16}) std::uint8_t[bytes.size() + 16]), m_size(bytes.size()), m_shift(shift) {
    std::memcpy(Data(), bytes.data(), bytes.size());
  }
  ~Image() { ::operator delete[](m_storage, std::align_val_t{16}); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  std::uint8_t* Data() { return m_storage + m_shift; }
  std::size_t Size() const { return m_size; }

 private:
  std::uint8_t* m_storage;
  std::size_t m_size;
  std::size_t m_shift;
};

// An image and the graph over it.
class LoadedGraph {
 public:
  explicit LoadedGraph(const GraphDesc& desc) : m_image(quillmoor::writers::BuildGraph(desc)) {
    char error[160] = "";
    m_graph.reset(Graph::CreateGraph(m_image.Data(), m_image.Size(), error, sizeof error));
    EXPECT_NE(m_graph, nullptr) << error;
  }
  Graph* Get() const { return m_graph.get(); }
  Graph& operator*() const { return *m_graph; }
  Graph* operator->() const { return m_graph.get(); }
  // Destroys the graph (as an unload does); the image stays.
  void Unload() { m_graph.reset(); }
  std::uint8_t* Bytes() { return m_image.Data(); }

 private:
  Image m_image;
  std::unique_ptr<Graph> m_graph;
};

inline GraphNodeDesc At(float x, float y, float z, float radius = 1.0f) {
  GraphNodeDesc n;
  n.pos[0] = x;
  n.pos[1] = y;
  n.pos[2] = z;
  n.radius = radius;
  return n;
}

// Links a and b both ways at their distance.
inline void Link(GraphDesc& d, std::uint16_t a, std::uint16_t b) {
  quillmoor::writers::GraphConnectionDesc c;
  c.from = a;
  c.to = b;
  d.connections.push_back(c);
  std::swap(c.from, c.to);
  d.connections.push_back(c);
}

// A w x h grid of nodes `step` apart in x and z, 4-connected.
inline GraphDesc Grid(unsigned w, unsigned h, float step = 1.0f, float x0 = 0.0f) {
  GraphDesc d;
  for (unsigned z = 0; z < h; ++z)
    for (unsigned x = 0; x < w; ++x) d.nodes.push_back(At(x0 + static_cast<float>(x) * step, 0.0f, static_cast<float>(z) * step, 0.4f));
  for (unsigned z = 0; z < h; ++z) {
    for (unsigned x = 0; x < w; ++x) {
      const auto i = static_cast<std::uint16_t>(z * w + x);
      if (x + 1 < w) Link(d, i, static_cast<std::uint16_t>(i + 1));
      if (z + 1 < h) Link(d, i, static_cast<std::uint16_t>(i + w));
    }
  }
  return d;
}

inline void SetGuid(GraphDesc& d, std::uint32_t w0, std::uint32_t identity = 0) {
  d.guid[0] = w0;
  d.guid[1] = 0x11;
  d.guid[2] = 0x22;
  d.guid[3] = 0x33;
  d.identity = identity;
}

}  // namespace navtest

namespace navtest {

// A graph manager whose list the test fills with its own graphs; they leave
// the list before the manager goes, so the manager frees none of them.
class GraphsFixture : public ::testing::Test {
 protected:
  void SetUp() override { manager_ = std::make_unique<GraphManager>(nullptr, 100); }
  void TearDown() override {
    while (manager_->GetGraphCount() > 0) manager_->RemoveGraph(manager_->GetGraph(0));
    manager_.reset();
  }
  LoadedGraph& Load(const GraphDesc& desc) {
    graphs_.push_back(std::make_unique<LoadedGraph>(desc));
    if (graphs_.back()->Get() != nullptr) manager_->AddGraph(graphs_.back()->Get());
    return *graphs_.back();
  }
  void Unload(LoadedGraph& g) {
    manager_->RemoveGraph(g.Get());
    g.Unload();
  }

  std::unique_ptr<GraphManager> manager_;
  std::vector<std::unique_ptr<LoadedGraph>> graphs_;
};

}  // namespace navtest
