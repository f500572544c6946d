// qmtool graph: navigation graphs ("GRAPH"). `graph dump FILE` checks a graph
// image and prints every record, under each property instance the values of
// its set's properties; `graph path FILE FROM TO` runs the path
// finder between two of its nodes and prints the path; `graph build DESC
// OUT` writes the graph of a text description; `graph seeds DIR` writes the
// fuzz seeds (fuzz/corpus/graph).
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "navigation/graph.h"
#include "navigation/graph_manager.h"
#include "navigation/path_finder.h"
#include "qmtool/command.h"
#include "writers/graph_writer.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Framework::Navigation;

// Prints, searches and writes navigation graphs, with Run choosing one of four subcommands by name
// and argument count. Dump and FindPath both go through Load, which reads the file into the
// caller's buffer and creates the graph from it; the caller then owns the graph and deletes it
// while that buffer still exists. Build and Seeds work the other way, filling a GraphDesc, turning
// it into bytes with BuildGraph and writing those out without loading them again. The value each
// one returns is passed on by Run as the command's result.
constexpr const char* kCmd = "graph";

// Reads and checks the graph in `data`; null (reported) when refused.
Graph* Load(const char* path, std::vector<std::uint8_t>& data) {
  // ReadFile is handed kCmd and the path, and a false result ends the load at once, before there
  // are any bytes to check. The caller's vector holds the bytes, so it must be declared before the
  // graph and outlive it.
  if (!qmtool::ReadFile(kCmd, path, &data)) return nullptr;
  // Starts as an empty string, so the message below is printable even if no reason is written into
  // it.
  char error[160] = "";
  Graph* graph = Graph::CreateGraph(data.data(), data.size(), error, sizeof error);
  if (graph == nullptr) qmtool::Fail(kCmd, "%s: not a usable graph: %s", path, error);
  return graph;
}

// Prints the four 32-bit words in storage order, each padded to eight hex digits, not in the usual
// 8-4-4-4-12 grouping. The words 1, 0, 0, 0 come out as 00000001-00000000-00000000-00000000.
void PrintGuid(const char* name, const TULM::Common::guid128_t& g) {
  std::printf("%s %08X-%08X-%08X-%08X\n", name, g.m_data[0], g.m_data[1], g.m_data[2], g.m_data[3]);
}

// Prints the header first and then each table in turn, numbering records from 0 so that an index
// printed in one record can be looked up in another table's lines. Returns 1 when Load gives no
// graph.
int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  Graph* graph = Load(path, data);
  if (graph == nullptr) return 1;
  const Graph& g = *graph;
  const Graph::Header& h = g.GetHeader();
  std::printf("%s: navigation graph, %zu bytes\n", path, data.size());
  std::printf("m_version %u\nm_nNode %u\nm_nConnection %u\n", h.m_version.get(), g.GetNodeCount(),
              g.GetConnectionCount());
  PrintGuid("m_graphGuid", g.GetGuid());
  std::printf("m_nGuid %u\nm_nNeighborConnection %u\nm_nNeighbor %u\nm_nExternal %u\nm_nRTreeNode %u\n",
              g.GetNeighborGuidCount(), g.GetNeighborConnectionCount(), g.GetNeighborCount(), g.GetExternalCount(),
              g.GetRTreeNodeCount());
  std::printf("m_iPropertyInstance %u\nm_bmGraphFlags 0x%04X\nm_nProperty %u\nm_nPropertySet %u\n",
              h.m_iPropertyInstance.get(), h.m_bmGraphFlags.get(), g.GetPropertyCount(), g.GetPropertySetCount());
  std::printf("m_nPropertyInstance %u\nm_nPropertyDataBytes %u\nm_nVisibilityListBytes %u\n",
              g.GetPropertyInstanceCount(), g.GetPropertyDataBytes(), g.GetVisibilityBytes());
  std::printf("m_bVisibilityListRLEncoded %u\nm_nLights %u\nm_nLightSet %u\nm_hGraphIdentity 0x%08X\n",
              h.m_bVisibilityListRLEncoded.get(), g.GetLightCount(), g.GetLightSetCount(), g.GetIdentityHash());
  std::printf("precomputed paths %s\n", g.HasPrecomputedPaths() ? "yes" : "no");
  for (unsigned i = 0; i < g.GetNodeCount(); ++i) {
    const Graph::Node& n = g.GetNode(i);
    const ZwV3d& p = g.GetNodePos(i);
    std::printf("node %u: m_vPos (%g %g %g) m_fRadius %g m_iConnection %u m_nConnection %u m_iPropertyInstance %u "
                "m_iNeighborConnection %u m_nNeighborConnection %u m_nExternalConnection %u m_bmNodeFlags 0x%04X "
                "m_iLightSetID %d m_iUserData %u\n",
                i, p.x, p.y, p.z, n.m_fRadius.get(), n.m_iConnection.get(), n.m_nConnection,
                n.m_iPropertyInstance.get(), n.m_iNeighborConnection.get(), n.m_nNeighborConnection,
                n.m_nExternalConnection, n.m_bmNodeFlags.get(), n.m_iLightSetID.get(), n.m_iUserData.get());
  }
  for (unsigned i = 0; i < g.GetConnectionCount(); ++i) {
    const Graph::Connection& c = g.GetConnection(i);
    std::printf("connection %u: m_fLength %g m_iDestinationNode %u m_iSourceNode %u m_iPropertyInstance %u "
                "m_bmConnectionFlags 0x%04X\n",
                i, c.m_fLength.get(), c.m_iDestinationNode.get(), c.m_iSourceNode.get(), c.m_iPropertyInstance.get(),
                c.m_bmConnectionFlags.get());
  }
  for (unsigned i = 0; i < g.GetNeighborGuidCount(); ++i) {
    char name[32];
    // The colon belongs to the label because PrintGuid adds only a space after the name. The
    // longest label, with a ten-digit index, still fits in 32 characters.
    std::snprintf(name, sizeof name, "guid %u:", i);
    PrintGuid(name, g.GetNeighborGuid(i));
  }
  // External neighbours take the last slots of the table: with 5 neighbours of which 2 are
  // external, slots 3 and 4 get the mark. The subtraction is unsigned, so it relies on the
  // external count not exceeding the neighbour count.
  for (unsigned i = 0; i < g.GetNeighborCount(); ++i)
    std::printf("neighbor %u: m_aiNeighborGuid %u%s\n", i, g.GetNeighborGuidIndex(i),
                i >= g.GetNeighborCount() - g.GetExternalCount() ? " (external)" : "");
  for (unsigned i = 0; i < g.GetExternalCount(); ++i)
    std::printf("external %u: identity 0x%08X\n", i, g.GetExternalIdentity(i));
  for (unsigned i = 0; i < g.GetNeighborConnectionCount(); ++i) {
    const Graph::NeighborConnection& c = g.GetNeighborConnection(i);
    std::printf("neighbor connection %u: m_fLength %g m_iDestinationNode %u m_iSourceNode %u m_iPropertyInstance %u "
                "m_bmConnectionFlags 0x%04X m_iNeighbor %u\n",
                i, c.m_fLength.get(), c.m_iDestinationNode.get(), c.m_iSourceNode.get(), c.m_iPropertyInstance.get(),
                c.m_bmConnectionFlags.get(), c.m_iNeighbor.get());
  }
  for (unsigned i = 0; i < g.GetRTreeNodeCount(); ++i) {
    const Graph::RTreeNode& r = g.GetRTreeNode(i);
    std::printf("rtree %u: vMin (%g %g %g) vMax (%g %g %g) iParent %u iChild %u iSibling %u iThread %u "
                "iiGraphNode %u niGraphNode %u\n",
                i, r.vMin[0].get(), r.vMin[1].get(), r.vMin[2].get(), r.vMax[0].get(), r.vMax[1].get(),
                r.vMax[2].get(), r.iParent.get(), r.iChild.get(), r.iSibling.get(), r.iThread.get(),
                r.iiGraphNode.get(), r.niGraphNode.get());
  }
  for (unsigned i = 0; i < g.GetRTreeGraphNodeCount(); ++i)
    std::printf("rtree node index %u: %u\n", i, g.GetRTreeGraphNode(i));
  for (unsigned i = 0; i < g.GetPropertyCount(); ++i) {
    const Graph::GraphProperty& p = g.GetProperty(i);
    // Null for a hash that has no road-graph name; the line then shows the hash alone, and both
    // name strings below become empty so that no stray space is printed.
    const char* roadName = TULM::Vehicles::RoadGraph::PropertyNameOf(p.hashedName.get());
    std::printf("property %u: %s%shashedName 0x%08X dataOffset %u dataType %u\n", i, roadName != nullptr ? roadName : "",
                roadName != nullptr ? " " : "", p.hashedName.get(), p.dataOffset.get(), p.dataType);
  }
  for (unsigned i = 0; i < g.GetPropertySetCount(); ++i)
    std::printf("property set %u: iProperty %u nProperty %u\n", i, g.GetPropertySet(i).iProperty.get(),
                g.GetPropertySet(i).nProperty.get());
  for (unsigned i = 0; i < g.GetPropertyInstanceCount(); ++i) {
    const Graph::GraphPropertyInstance& inst = g.GetPropertyInstance(i);
    std::printf("property instance %u: instanceOffset %u iPropertySet %u\n", i, inst.instanceOffset.get(),
                inst.iPropertySet.get());
    // An instance stores no property list of its own; it names a set, and the set gives the run of
    // properties. The inner loop counts within that run, while the printed number is iProperty +
    // p, so a set with iProperty 3 and nProperty 2 prints properties 3 and 4, matching the
    // "property" lines above.
    const Graph::GraphPropertySet& set = g.GetPropertySet(inst.iPropertySet.get());
    for (unsigned p = 0; p < set.nProperty.get(); ++p) {
      Graph::Property value;
      // Must come before the lines below, which read the hash and the data type through the
      // m_pGraphProperty pointer in value.
      g.GetInstanceProperty(i, p, value);
      const std::uint32_t id = value.m_pGraphProperty->hashedName.get();
      const char* roadName = TULM::Vehicles::RoadGraph::PropertyNameOf(id);
      if (roadName != nullptr)
        std::printf("  property %u %s hashedName 0x%08X ", set.iProperty.get() + p, roadName, id);
      else
        std::printf("  property %u hashedName 0x%08X ", set.iProperty.get() + p, id);
      unsigned u = 0;
      float f = 0.0f;
      TULM::Common::guid128_t guid;
      // The getters are tried in turn and the first to return true decides how the value is
      // printed; u, f and guid are read only after their own getter succeeded. A property that
      // none of them accepts is listed with its raw dataType instead of being dropped.
      if (value.GetUInt32(u)) {
        std::printf("value %u (0x%08X)\n", u, u);
      } else if (value.GetReal(f)) {
        std::printf("value %g\n", static_cast<double>(f));
      } else if (value.GetGuid(guid)) {
        std::printf("value %08X-%08X-%08X-%08X\n", guid.m_data[0], guid.m_data[1], guid.m_data[2], guid.m_data[3]);
      } else {
        std::printf("no value (dataType %u)\n", value.m_pGraphProperty->dataType);
      }
    }
  }
  for (unsigned i = 0; i < g.GetLightCount(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "light %u:", i);
    PrintGuid(name, g.GetLight(i));
  }
  for (unsigned i = 0; i < g.GetLightSetCount(); ++i)
    std::printf("light set %u: iLight %u nLight %u\n", i, g.GetLightSet(i).iLight.get(), g.GetLightSet(i).nLight);
  // The table is read only when the graph has one. It is printed as a full square, one row per
  // start node, so 12 nodes give 12 rows of 12 entries, the entry from a node to itself included.
  if (g.HasPrecomputedPaths()) {
    for (unsigned from = 0; from < g.GetNodeCount(); ++from) {
      std::printf("next hop from %u:", from);
      for (unsigned to = 0; to < g.GetNodeCount(); ++to) std::printf(" %u", g.GetPrecomputedEntry(from, to));
      std::printf("\n");
    }
  }
  if (g.GetVisibilityBytes() > 0) {
    for (unsigned i = 0; i < g.GetNodeCount(); ++i) {
      std::printf("visible from %u:", i);
      // A node is left out of its own row. A node that sees no other still gets its line, with
      // nothing after the colon.
      for (unsigned j = 0; j < g.GetNodeCount(); ++j)
        if (j != i && g.GetNodeVisibility(g.GetNode(i), g.GetNode(j))) std::printf(" %u", j);
      std::printf("\n");
    }
  }
  // Has to stay after the last use of g and h, which are references into this graph.
  delete graph;
  return 0;
}

// Parses a whole argument as an index below count and leaves *out untouched on failure. Base 0
// means "0x10" is 16 and "010" is 8.
bool Index(const char* text, unsigned count, unsigned* out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  // Refuses text without digits, trailing characters as in "3x", and indices out of range.
  // Overflow makes strtoul return ULONG_MAX and "-1" wraps to the same value, so the range test
  // catches both. With a count of 0 nothing passes. The test also makes the narrowing cast below
  // lossless.
  if (end == text || *end != '\0' || v >= count) return false;
  *out = static_cast<unsigned>(v);
  return true;
}

// Returns 0 when a path was found and printed, and 1 when the graph can't be loaded or no path
// exists, so a script can tell the outcome without reading the output.
int FindPath(const char* path, const char* fromText, const char* toText) {
  std::vector<std::uint8_t> data;
  Graph* graph = Load(path, data);
  if (graph == nullptr) return 1;
  unsigned from = 0, to = 0;
  if (!Index(fromText, graph->GetNodeCount(), &from) || !Index(toText, graph->GetNodeCount(), &to)) {
    // Read before the graph is deleted, because the message still needs it. The n > 0 test below
    // keeps n - 1 from wrapping round to 4294967295 for a graph without nodes.
    const unsigned n = graph->GetNodeCount();
    delete graph;
    return qmtool::Fail(kCmd, "nodes are numbered 0 to %u", n > 0 ? n - 1 : 0);
  }
  int status = 0;
  {
    // The inner block fixes the teardown order: finder is declared after manager and so is
    // destroyed first, and both are gone before the graph is deleted below.
    GraphManager manager(nullptr, 100);
    // The graph joins the manager before the search starts and leaves it again at the end of the
    // block. The manager is not relied on to free it, since this function deletes the graph
    // itself.
    manager.AddGraph(graph);
    PathFinder finder(nullptr, 10, 10, 10, 1000, 50);
    PathFinder::Search* search = finder.BeginSearch(NodeHandle(*graph, graph->GetNode(from)),
                                                    NodeHandle(*graph, graph->GetNode(to)), 0);
    unsigned ticks = 0;
    // The search advances only through Update, so it is driven here until it reports completion,
    // whether or not it found a path. ticks counts these Update calls and is a different figure
    // from search->GetTicks(), which is printed as expansions.
    while (!search->IsComplete()) {
      finder.Update(1000);
      ++ticks;
    }
    std::printf("%s: path from node %u to node %u: result 0x%X after %u expansions in %u ticks\n", path, from, to,
                search->GetResult(), search->GetTicks(), ticks);
    // The path is asked for only after a successful search. A failed search and a null path both
    // end in the "no path" branch.
    PathFinder::Path* found = search->FoundPath() ? finder.GetPath(search) : nullptr;
    if (found != nullptr) {
      float length = 0.0f;
      for (std::uint32_t i = 0; i < found->GetNodeCount(); ++i) {
        const ZwV3d& p = *found->GetNode(i).GetPosition();
        // The first node has no predecessor and adds no length; each later node adds the hop that
        // leads to it.
        if (i > 0) {
          const ZwV3d& q = *found->GetNode(i - 1).GetPosition();
          const Graph::Connection* c = graph->GetNodeConnectionFromDestination(*found->GetNode(i - 1).m_pNode,
                                                                              *found->GetNode(i).m_pNode);
          // Prefers the length stored in the connection, which need not equal the straight
          // distance. Where no connection leads from the previous node to this one, the straight
          // line is used: from (0 0 0) to (2 0 2) adds about 2.83.
          length += c != nullptr ? c->m_fLength.get()
                                 : std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                             (p.z - q.z) * (p.z - q.z));
        }
        std::printf("path %u: node %u (%g %g %g)\n", i, graph->GetNodeIndex(*found->GetNode(i).m_pNode), p.x, p.y, p.z);
      }
      std::printf("%u nodes, length %g\n", found->GetNodeCount(), length);
    } else {
      std::printf("no path\n");
      status = 1;
    }
    // Done while both manager and graph are still alive; the delete below must not come first.
    manager.RemoveGraph(graph);
  }
  delete graph;
  return status;
}

// The description is parsed in full before anything is written, so a refused one leaves outPath
// alone. The node and connection counts printed at the end come from the description, the byte
// count from the finished image.
int Build(const char* descPath, const char* outPath) {
  W::GraphDesc desc;
  std::string error;
  if (!W::ReadGraphDescriptionFile(descPath, &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  const std::vector<std::uint8_t> bytes = W::BuildGraph(desc);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu nodes, %zu connections, %zu bytes\n", outPath, desc.nodes.size(), desc.connections.size(),
              bytes.size());
  return 0;
}

// The seeds: a small grid with every optional part, a wider one with
// run-length visibility and links to other graphs, a bare graph, and
// damaged ones the reader refuses.
int Seeds(const char* dir) {
  // Builds a flat w by hgt grid with nodes 2 units apart along x and z. Neighbours are joined by a
  // separate connection in each direction, so the 4 by 3 grid has 12 nodes and 34 connections.
  auto grid = [](unsigned w, unsigned hgt) {
    W::GraphDesc d;
    for (unsigned z = 0; z < hgt; ++z)
      for (unsigned x = 0; x < w; ++x) {
        W::GraphNodeDesc n;
        n.pos[0] = static_cast<float>(x) * 2.0f;
        n.pos[2] = static_cast<float>(z) * 2.0f;
        d.nodes.push_back(n);
      }
    for (unsigned z = 0; z < hgt; ++z)
      for (unsigned x = 0; x < w; ++x) {
        // Gives the same number as the order of push_back above: row by row, so x 1, z 2 in a grid
        // 4 wide is node 9. Changing either loop order means changing this formula.
        const auto i = static_cast<std::uint16_t>(z * w + x);
        // Stops at the row's end; without the test, node 3 of a grid 4 wide would be joined to
        // node 4, which starts the next row.
        if (x + 1 < w) {
          d.connections.push_back({i, static_cast<std::uint16_t>(i + 1), {}, 0, 0xFFFF});
          d.connections.push_back({static_cast<std::uint16_t>(i + 1), i, {}, 0, 0xFFFF});
        }
        if (z + 1 < hgt) {
          d.connections.push_back({i, static_cast<std::uint16_t>(i + w), {}, 0, 0xFFFF});
          d.connections.push_back({static_cast<std::uint16_t>(i + w), i, {}, 0, 0xFFFF});
        }
      }
    return d;
  };
  W::GraphDesc full = grid(4, 3);
  // This guid and the identity below are repeated in the linked seed, as neighbourGuids and
  // externalIdentities, so the two seeds refer to each other's values. Change them together.
  full.guid[0] = 1;
  full.identity = 0x1234;
  full.nextHop = full.rtree = full.visibility = true;
  full.visibleByDefault = true;
  // These are indices into the lists filled below: nodes 0 and 2 use the two property instances,
  // node 1 the single light set.
  full.nodes[0].propertyInstance = 0;
  full.nodes[1].lightSet = 0;
  full.nodes[2].propertyInstance = 1;
  // Values are held as 32-bit words, so floats go in by bit pattern: 1.5f becomes 0x3FC00000,
  // where a plain conversion would store 1. Property 0x11 appears in both instances with different
  // values, 5 and 7.
  full.propertyInstances = {{{0x11, 2, {5, 0, 0, 0}}, {0x22, 3, {std::bit_cast<std::uint32_t>(1.5f), 0, 0, 0}},
                             {0x33, 4, {1, 2, 3, 4}}},
                            {{0x11, 2, {7, 0, 0, 0}}, {0x44, 3, {std::bit_cast<std::uint32_t>(-2.25f), 0, 0, 0}}}};
  full.lights = {{1, 2, 3, 4}};
  full.lightSets = {{0, 1}};
  W::GraphDesc linked = grid(8, 8);
  linked.guid[0] = 2;
  linked.rtree = linked.visibility = linked.visibilityRLE = true;
  // The 8 by 8 grid has nodes 0 to 63, so the last pair reaches the highest valid index. A smaller
  // grid would put these pairs out of range.
  linked.visiblePairs = {{0, 1}, {5, 60}, {62, 63}};
  linked.neighbourGuids = {{1, 0, 0, 0}};
  linked.internalSlots = {0};
  linked.externalIdentities = {0x1234};
  linked.crossConnections = {{3, 0, 2, 2.0f, 0}, {7, 1, 0, {}, 0}};
  W::GraphDesc bare = grid(2, 1);
  // Copied only once full is complete, so version is the one field in which the two descriptions
  // differ.
  W::GraphDesc badVersion = full;
  badVersion.version = 14;
  const qmtool::Seed seeds[] = {
      {"full.graph", W::BuildGraph(full)},
      {"linked.graph", W::BuildGraph(linked)},
      {"bare.graph", W::BuildGraph(bare)},
      {"version_14.graph", W::BuildGraph(badVersion)},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// argv[0] is the command's own name, so the subcommand is argv[1]. The count is tested before
// argv[1] is read, and a known subcommand with too few or too many arguments falls through to the
// usage message.
int Run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "path") return FindPath(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: graph dump FILE | path FILE FROM TO | build DESC OUT | seeds DIR");
}

}  // namespace

// Run is called from nowhere else here; it is reached through the pointer given to this object.
// The argument summary repeats the usage text in Run, so a new subcommand has to be added to both.
static qmtool::Command graph{"graph", "dump FILE | path FILE FROM TO | build DESC OUT | seeds DIR",
                             "check and print a navigation graph, find a path in it, build one", &Run};
