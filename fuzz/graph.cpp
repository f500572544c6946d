// Fuzz target for the navigation graph reader ("GRAPH"): the input is the
// graph image. A graph the reader accepts is then used as the game uses it:
// every node's connections and cross-graph links followed (resolving links
// through a graph manager that lists it), properties read, visibility and
// next-hop entries read for node pairs, nearest nodes searched through the
// R-tree and the slow scan, and a path searched between two nodes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "navigation/graph.h"
#include "navigation/graph_manager.h"
#include "navigation/path_finder.h"

using namespace TULM::Framework::Navigation;

namespace {

class CountingVisitor : public Graph::INodeVisitor {
 public:
  bool VisitNode(const Graph&, const Graph::Node&, const ZwV3d&) override { return ++visits > 64; }
  bool IsGraphAcceptable(const Graph&) override { return true; }
  unsigned visits = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The image is used in place on a 16-byte boundary and ends where the input ends.
  auto* image = static_cast<std::uint8_t*>(::operator new(size + 1, std::align_val_t{16}));
  std::memcpy(image, data, size);
  Graph* graph = Graph::CreateGraph(image, size);
  if (graph != nullptr) {
    {
      GraphManager manager(nullptr, 4);
      manager.AddGraph(graph);
      const unsigned n = graph->GetNodeCount();
      for (unsigned i = 0; i < n; ++i) {
        const Graph::Node& node = graph->GetNode(i);
        for (unsigned c = 0; c < node.m_nConnection; ++c)
          if (graph->GetNodeIndex(graph->GetConnectionDestination(graph->GetNodeConnection(node, c))) >= n) std::abort();
        for (unsigned c = 0; c < unsigned{node.m_nNeighborConnection} + node.m_nExternalConnection; ++c) {
          const Graph::NodeHandle h = graph->GetNeighborConnectionDestination(graph->GetNodeNeighborConnection(node, c));
          if (h && h.GetGraph()->GetNodeIndex(*h.m_pNode) >= h.GetGraph()->GetNodeCount()) std::abort();
        }
        Graph::Property p;
        unsigned u = 0;
        if (graph->GetPropertyByInstanceIndex(node.m_iPropertyInstance, 0x11, p)) p.GetUInt32(u);
        const unsigned j = (i * 7 + 3) % n;
        graph->GetNodeVisibility(node, graph->GetNode(j));
        graph->GetConnectionFromPrecomputedPath(node, graph->GetNode(j));
      }
      if (n > 0) {
        CountingVisitor tree, scan;
        const ZwV3d at = graph->GetNodePos(0);
        graph->VisitNearestNodes(at, tree, 100.0f);
        if (n <= 256) graph->VisitNearestNodesSlowButSmall(at, scan, 100.0f);
        PathFinder finder(nullptr, 2, 2, 4, 64, 50);
        PathFinder::Search* s =
            finder.BeginSearch(NodeHandle(*graph, graph->GetNode(0)), NodeHandle(*graph, graph->GetNode(n - 1)), 0);
        for (int t = 0; t < 4 && s != nullptr && !s->IsComplete(); ++t) finder.Update(200);
        finder.ReleasePath(finder.GetPath(s));
      }
      manager.RemoveGraph(graph);
    }
    delete graph;
  }
  ::operator delete(image, std::align_val_t{16});
  return 0;
}
