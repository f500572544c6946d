/*
 * Builds the binary image of a navigation graph from a GraphDesc, and reads such a description
 * from text. The text side checks each statement as it comes, then tests totals and cross
 * references once everything is known. The binary side first sorts connections and computes the
 * sizes of all tables, then assigns offsets, allocates one zeroed buffer and fills it through
 * record pointers. Later steps rely on earlier ones: the route table is computed from the node and
 * connection records already in the buffer. The optional parts are the visibility list, the
 * next-hop table and the bounding-box tree.
 */
#include "writers/graph_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <queue>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "navigation/graph.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace GF = TULM::Framework::Navigation::GraphFormat;
using Graph = TULM::Framework::Navigation::Graph;
using TULM::Common::HashString_SDBM;

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t Align4(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

float NodeDistance(const GraphNodeDesc& a, const GraphNodeDesc& b) {
  const float dx = a.pos[0] - b.pos[0], dy = a.pos[1] - b.pos[1], dz = a.pos[2] - b.pos[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A box of the tree before it is written out. Links are indices into the tree vector. first and
// count select a range of the reordered node list and are set for leaves; an inner box keeps both
// at zero and has a child instead.
struct TreeNode {
  float lo[3], hi[3];
  std::uint16_t parent = GF::kNone, child = GF::kNone, sibling = GF::kNone;
  std::uint16_t first = 0, count = 0;
};

// Splits the nodes at their median along the box's longest axis until a
// part fits a leaf; nodes are appended in preorder, the root first.
void BuildTree(const GraphDesc& desc, std::vector<std::uint16_t>& order, std::size_t begin, std::size_t end,
               std::uint16_t parent, std::vector<TreeNode>& tree, std::uint32_t leafSize) {
  // leafSize must be at least 1: with 0, a range of one node would split into nothing and itself
  // without end. BuildGraph raises a zero to 1 for this reason.
  TreeNode t;
  t.parent = parent;
  for (int a = 0; a < 3; ++a) {
    // The box starts inside out, so the first node sets both bounds on each axis.
    t.lo[a] = std::numeric_limits<float>::max();
    t.hi[a] = -std::numeric_limits<float>::max();
  }
  for (std::size_t i = begin; i < end; ++i) {
    for (int a = 0; a < 3; ++a) {
      t.lo[a] = std::min(t.lo[a], desc.nodes[order[i]].pos[a]);
      t.hi[a] = std::max(t.hi[a], desc.nodes[order[i]].pos[a]);
    }
  }
  // The box is appended before its halves are built, which gives the preorder and fixes its index.
  // It is reached as tree[self] from here on, because the recursive calls grow the vector and
  // would invalidate a reference.
  const auto self = static_cast<std::uint16_t>(tree.size());
  tree.push_back(t);
  if (end - begin <= leafSize) {
    tree[self].first = static_cast<std::uint16_t>(begin);
    tree[self].count = static_cast<std::uint16_t>(end - begin);
    return;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (t.hi[a] - t.lo[a] > t.hi[axis] - t.lo[axis]) axis = a;
  // Five nodes with a leaf size of 4 split into parts of two and three. Any range of two or more
  // gives two non-empty halves, so the recursion ends.
  const std::size_t mid = begin + (end - begin) / 2;
  // Partitioning around the median is enough, as order within a half does not matter. Equal
  // coordinates are ranked by node index, which settles which nodes go to which half.
  std::nth_element(order.begin() + static_cast<long>(begin), order.begin() + static_cast<long>(mid),
                   order.begin() + static_cast<long>(end), [&](std::uint16_t x, std::uint16_t y) {
                     const float px = desc.nodes[x].pos[axis], py = desc.nodes[y].pos[axis];
                     return px < py || (px == py && x < y);
                   });
  const auto left = static_cast<std::uint16_t>(tree.size());
  BuildTree(desc, order, begin, mid, self, tree, leafSize);
  // Taken only after the left half is complete, since the right half's index is the tree's size at
  // that point.
  const auto right = static_cast<std::uint16_t>(tree.size());
  BuildTree(desc, order, mid, end, self, tree, leafSize);
  // The parent names only its left half; the right one is reached through the left one's sibling
  // link and keeps kNone as its own.
  tree[self].child = left;
  tree[left].sibling = right;
}

}  // namespace

// Packs one bit per unordered pair of nodes, lowest bit of each byte first: five nodes have 10
// pairs and take 2 bytes, and pair bit 9 is mask 0x02 of byte 1. Bits missing from visibleBits
// stay 0, and those past the pair count are ignored.
std::vector<std::uint8_t> PackGraphVisibility(std::uint32_t n, const std::vector<bool>& visibleBits, bool rle) {
  const std::uint64_t bits = std::uint64_t{n} * (n > 0 ? n - 1 : 0) / 2;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>((bits + 7) / 8), 0);
  for (std::uint64_t b = 0; b < bits && b < visibleBits.size(); ++b)
    if (visibleBits[b]) raw[b / 8] = static_cast<std::uint8_t>(raw[b / 8] | (1u << (b % 8)));
  if (!rle) return raw;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != 0) {
      out.push_back(raw[i++]);
      continue;
    }
    // A run of zero bytes becomes a 0 followed by its length, while other bytes are copied as they
    // are. The length is one byte, so runs break at 255: 300 zeros give 0, 255, 0, 45. A single
    // zero grows to two bytes.
    std::size_t run = 0;
    while (i < raw.size() && raw[i] == 0 && run < 255) {
      ++run;
      ++i;
    }
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(run));
  }
  return out;
}

// Lays the graph out and fills it in. It trusts the limits that ParseGraphDescription enforces:
// counts and indices are narrowed to the record's field widths without a check here.
std::vector<std::uint8_t> BuildGraph(const GraphDesc& desc) {
  const std::size_t nNode = desc.nodes.size();

  // Connections grouped by source, in the order given.
  std::vector<GraphConnectionDesc> connections = desc.connections;
  // A node record holds a first index and a count, so its connections must lie side by side. The
  // stable sort keeps the given order within a node, and that order also decides the numbers
  // stored in the next-hop table.
  std::stable_sort(connections.begin(), connections.end(),
                   [](const GraphConnectionDesc& a, const GraphConnectionDesc& b) { return a.from < b.from; });
  std::vector<GraphCrossDesc> cross = desc.crossConnections;
  const std::size_t nInternal = desc.internalSlots.size();
  auto isExternal = [&](const GraphCrossDesc& c) { return c.slot >= nInternal; };
  // Within one node, links to internal neighbours come before external ones. The record has one
  // start index and two counts, so the external links are found right after the internal ones.
  std::stable_sort(cross.begin(), cross.end(), [&](const GraphCrossDesc& a, const GraphCrossDesc& b) {
    return a.from < b.from || (a.from == b.from && !isExternal(a) && isExternal(b));
  });
  const std::size_t nNeighbor = nInternal + desc.externalIdentities.size();

  // Totals over all instances are needed before layout: one record per value, and the bytes of all
  // values together.
  std::size_t nProperty = 0, nData = 0;
  for (const auto& inst : desc.propertyInstances) {
    nProperty += inst.size();
    for (const auto& v : inst) nData += GF::TypeSize(v.type);
  }

  std::vector<TreeNode> tree;
  std::vector<std::uint16_t> order(nNode);
  std::iota(order.begin(), order.end(), std::uint16_t{0});
  if (desc.rtree && nNode > 0) BuildTree(desc, order, 0, nNode, GF::kNone, tree, std::max<std::uint32_t>(1, desc.rtreeLeafSize));

  std::vector<std::uint8_t> visibility;
  if (desc.visibility) {
    const std::uint64_t bits = std::uint64_t{nNode} * (nNode > 0 ? nNode - 1 : 0) / 2;
    std::vector<bool> v(static_cast<std::size_t>(bits), desc.visibleByDefault);
    // Gives the bit of a pair in either order by swapping so that i < j; row i begins with the bit
    // for j = i + 1. A node paired with itself or an index past the nodes gives -1, and the loops
    // below skip such pairs.
    auto index = [&](std::uint16_t i, std::uint16_t j) -> std::int64_t {
      if (i == j || i >= nNode || j >= nNode) return -1;
      if (i > j) std::swap(i, j);
      return static_cast<std::int64_t>(Graph::GetVisibilityBitListStart(i, nNode) + (j - i) - 1);
    };
    for (const auto& [a, b] : desc.visiblePairs)
      if (index(a, b) >= 0) v[static_cast<std::size_t>(index(a, b))] = true;
    // Applied after the visible pairs, so a pair named in both lists ends up hidden.
    for (const auto& [a, b] : desc.hiddenPairs)
      if (index(a, b) >= 0) v[static_cast<std::size_t>(index(a, b))] = false;
    visibility = PackGraphVisibility(static_cast<std::uint32_t>(nNode), v, desc.visibilityRLE);
  }

  // Layout.
  std::size_t at = GF::kHeaderSize;
  // Reserves a table and returns its offset; the calls below therefore fix the order of tables in
  // the file. An empty table takes no space and gets offset 0, which cannot be a real table
  // because the header lies there. Three 2-byte records at offset 100 end at 106, and the next
  // table starts at 108.
  auto place = [&](std::size_t count, std::size_t recordSize) -> std::uint32_t {
    if (count == 0) return 0;
    const std::size_t offset = at;
    at = Align4(at + count * recordSize);
    return static_cast<std::uint32_t>(offset);
  };
  const std::uint32_t oNode = place(nNode, GF::kNodeSize);
  const std::uint32_t oConnection = place(connections.size(), GF::kConnectionSize);
  const std::uint32_t oGuid = place(desc.neighbourGuids.size(), GF::kGuidSize);
  const std::uint32_t oCross = place(cross.size(), GF::kNeighborConnectionSize);
  const std::uint32_t oGuidIndex = place(nNeighbor, 2);
  // The neighbour slots are only reserved: no later step writes to them, so they stay zero in the
  // file.
  const std::uint32_t oSlots = place(nNeighbor, GF::kNeighborSlotSize);
  const std::uint32_t oNextHop = desc.nextHop ? place(static_cast<std::size_t>(GF::NextHopTableBytes(static_cast<std::uint32_t>(nNode))), 1) : 0;
  const std::uint32_t oTreeIndex = place(tree.empty() ? 0 : nNode, 2);
  const std::uint32_t oTree = place(tree.size(), GF::kRTreeNodeSize);
  const std::uint32_t oProperty = place(nProperty, GF::kPropertySize);
  const std::uint32_t oSet = place(desc.propertyInstances.size(), GF::kPropertySetSize);
  const std::uint32_t oInstance = place(desc.propertyInstances.size(), GF::kPropertyInstanceSize);
  const std::uint32_t oData = place(nData, 1);
  const std::uint32_t oVisibility = place(visibility.size(), 1);
  const std::uint32_t oLights = place(desc.lights.size(), GF::kGuidSize);
  const std::uint32_t oLightSet = place(desc.lightSets.size(), GF::kLightSetSize);
  const std::uint32_t oExternal = place(desc.externalIdentities.size(), 4);
  // Rounds the size up to 16 bytes. The zero fill matters: the connection counters in the node
  // records are incremented from it, and unset next-hop entries rely on it as well.
  std::vector<std::uint8_t> out((at + 15) & ~std::size_t{15}, 0);
  std::uint8_t* base = out.data();
  auto* h = reinterpret_cast<Graph::Header*>(base);

  // A version given in the description replaces the normal one.
  h->m_version = desc.version.value_or(GF::kVersion);
  h->m_nNode = static_cast<std::uint16_t>(nNode);
  h->m_nConnection = static_cast<std::uint16_t>(connections.size());
  for (int w = 0; w < 4; ++w) h->m_graphGuid.w[w] = desc.guid[w];
  h->m_aNode = oNode;
  h->m_aConnection = oConnection;
  h->m_aGuid = oGuid;
  h->m_nGuid = static_cast<std::uint16_t>(desc.neighbourGuids.size());
  h->m_nNeighborConnection = static_cast<std::uint16_t>(cross.size());
  h->m_aNeighborConnection = oCross;
  h->m_aiNeighborGuid = oGuidIndex;
  h->m_apNeighbor = oSlots;
  h->m_nNeighbor = static_cast<std::uint16_t>(nNeighbor);
  h->m_nRTreeNode = static_cast<std::uint16_t>(tree.size());
  h->m_aPrecomputedPathData = oNextHop;
  h->m_aiGraphNode = oTreeIndex;
  h->m_aRTreeNode = oTree;
  h->m_iPropertyInstance = desc.graphPropertyInstance;
  h->m_bmGraphFlags = desc.graphFlags;
  h->m_aProperty = oProperty;
  h->m_nProperty = static_cast<std::uint32_t>(nProperty);
  h->m_aPropertySet = oSet;
  h->m_nPropertySet = static_cast<std::uint32_t>(desc.propertyInstances.size());
  h->m_aPropertyInstance = oInstance;
  h->m_nPropertyInstance = static_cast<std::uint32_t>(desc.propertyInstances.size());
  h->m_pPropertyData = oData;
  h->m_nPropertyDataBytes = static_cast<std::uint32_t>(nData);
  h->m_aVisibilityList = oVisibility;
  h->m_nVisibilityListBytes = static_cast<std::uint32_t>(visibility.size());
  h->m_bVisibilityListRLEncoded = desc.visibilityRLE ? 1u : 0u;
  h->m_aLights = oLights;
  h->m_aLightSet = oLightSet;
  h->m_nLights = static_cast<std::uint16_t>(desc.lights.size());
  h->m_nLightSet = static_cast<std::uint16_t>(desc.lightSets.size());
  h->m_hGraphIdentity = desc.identity;
  h->m_aHashExternalIdentity = oExternal;
  h->m_nExternal = static_cast<std::uint16_t>(desc.externalIdentities.size());

  // For an empty table this pointer refers to the header, which is harmless only because the loop
  // then runs zero times. The same holds for the table pointers further down.
  auto* nodes = reinterpret_cast<Graph::Node*>(base + oNode);
  for (std::size_t i = 0; i < nNode; ++i) {
    const GraphNodeDesc& d = desc.nodes[i];
    Graph::Node& n = nodes[i];
    for (int a = 0; a < 3; ++a) n.m_vPos[a] = d.pos[a];
    n.m_fRadius = d.radius;
    n.m_iPropertyInstance = d.propertyInstance;
    n.m_bmNodeFlags = d.flags;
    n.m_iLightSetID = d.lightSet;
    n.m_iUserData = d.userData;
    // Start indices stay 0 for a node without connections; its counts, zero as well, tell that
    // there are none. The counts are raised by the connection loops that follow.
    n.m_iConnection = 0;
    n.m_iNeighborConnection = 0;
  }
  auto* conn = reinterpret_cast<Graph::Connection*>(base + oConnection);
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const GraphConnectionDesc& d = connections[i];
    Graph::Connection& c = conn[i];
    const bool inRange = d.from < nNode && d.to < nNode;
    // A given length wins over the straight distance between the two nodes. An end outside the
    // node list gives 0, as there is no position to measure from.
    c.m_fLength = d.length.value_or(inRange ? NodeDistance(desc.nodes[d.from], desc.nodes[d.to]) : 0.0f);
    c.m_iDestinationNode = d.to;
    c.m_iSourceNode = d.from;
    c.m_iPropertyInstance = d.propertyInstance;
    c.m_bmConnectionFlags = d.flags;
    if (d.from < nNode) {
      Graph::Node& n = nodes[d.from];
      // The count is still zero at a node's first connection, so this records where its group
      // starts. It works because the connections are sorted by source.
      if (n.m_nConnection == 0) n.m_iConnection = static_cast<std::uint16_t>(i);
      n.m_nConnection = static_cast<std::uint8_t>(n.m_nConnection + 1);
    }
  }
  for (std::size_t i = 0; i < desc.neighbourGuids.size(); ++i) {
    auto* g = reinterpret_cast<Graph::GuidRecord*>(base + oGuid) + i;
    for (int w = 0; w < 4 && w < static_cast<int>(desc.neighbourGuids[i].size()); ++w) g->w[w] = desc.neighbourGuids[i][w];
  }
  auto* cc = reinterpret_cast<Graph::NeighborConnection*>(base + oCross);
  for (std::size_t i = 0; i < cross.size(); ++i) {
    const GraphCrossDesc& d = cross[i];
    Graph::NeighborConnection& c = cc[i];
    const bool external = isExternal(d);
    c.m_fLength = d.length.value_or(0.0f);
    // An external link has no known node at the far end, so it stores 0 and carries the unresolved
    // flag; the slot leads to the identity of the other graph.
    c.m_iDestinationNode = external ? std::uint16_t{0} : d.to;
    c.m_iSourceNode = d.from;
    c.m_iPropertyInstance = GF::kNone;
    c.m_bmConnectionFlags = static_cast<std::uint16_t>(d.flags | (external ? GF::kConnectionUnresolved : 0));
    c.m_iNeighbor = d.slot;
    if (d.from < nNode) {
      Graph::Node& n = nodes[d.from];
      // Both counts must be zero, or a node with internal links would have its start moved to its
      // first external one.
      if (n.m_nNeighborConnection == 0 && n.m_nExternalConnection == 0) n.m_iNeighborConnection = static_cast<std::uint16_t>(i);
      if (external) {
        n.m_nExternalConnection = static_cast<std::uint8_t>(n.m_nExternalConnection + 1);
      } else {
        n.m_nNeighborConnection = static_cast<std::uint8_t>(n.m_nNeighborConnection + 1);
      }
    }
  }
  auto* guidIndex = reinterpret_cast<BE<std::uint16_t>*>(base + oGuidIndex);
  // An internal slot stores its index into the GUID table. External slots follow and hold kNone,
  // as they are known by an identity hash instead.
  for (std::size_t i = 0; i < nNeighbor; ++i)
    guidIndex[i] = i < nInternal ? desc.internalSlots[i].value_or(GF::kNone) : GF::kNone;

  if (desc.nextHop && nNode > 0) {
    // Dijkstra from every node over the traversable connections; the entry
    // names the first connection of a shortest route (nibbles hold 1 to 15).
    std::uint8_t* table = base + oNextHop;
    // dist and first are allocated once and refilled for each start node. first[v] is the
    // position, within the start node's own connections, of the one that begins the best route to
    // v; -1 means that no route was found.
    std::vector<float> dist(nNode);
    std::vector<int> first(nNode);
    using Item = std::pair<float, std::uint16_t>;
    for (std::size_t from = 0; from < nNode; ++from) {
      std::fill(dist.begin(), dist.end(), std::numeric_limits<float>::infinity());
      std::fill(first.begin(), first.end(), -1);
      std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
      dist[from] = 0.0f;
      open.push({0.0f, static_cast<std::uint16_t>(from)});
      while (!open.empty()) {
        const auto [d, u] = open.top();
        open.pop();
        // A node is queued again whenever its distance improves, so older entries with a longer
        // distance are dropped here.
        if (d > dist[u]) continue;
        const Graph::Node& n = nodes[u];
        for (unsigned k = 0; k < n.m_nConnection; ++k) {
          const Graph::Connection& c = conn[n.m_iConnection + k];
          // Skipped connections still use up a position k, so a stored number refers to the node's
          // full list of connections.
          if ((c.m_bmConnectionFlags & GF::kConnectionNotTraversable) != 0) continue;
          const std::uint16_t v = c.m_iDestinationNode;
          if (v >= nNode) continue;
          const float nd = d + c.m_fLength;
          // The strict comparison keeps the route found first when two are equally long. The
          // search needs lengths that are not negative, and the text parser refuses negative ones.
          if (nd < dist[v]) {
            dist[v] = nd;
            // Leaving the start node, the route begins with this connection; further out it
            // inherits the beginning of the route to u.
            first[v] = u == from ? static_cast<int>(k) : first[u];
            open.push({nd, v});
          }
        }
      }
      for (std::size_t to = 0; to < nNode; ++to) {
        // Entries left at 0 are the node itself, nodes without a route, and routes that begin at
        // the 16th connection or later, whose number does not fit the nibble.
        if (to == from || first[to] < 0 || first[to] >= 15) continue;
        // Rows are start nodes, two entries to a byte, the even one in the low nibble. With three
        // nodes, the route from 1 to 2 is entry 5, the high nibble of byte 2; if it begins with
        // connection 0, the value stored is 1 and the byte gains 0x10.
        const std::uint64_t e = to + nNode * from;
        const auto k = static_cast<std::uint8_t>(first[to] + 1);
        table[e / 2] = static_cast<std::uint8_t>((e & 1) != 0 ? (table[e / 2] & 0x0F) | (k << 4) : (table[e / 2] & 0xF0) | k);
      }
    }
  }

  if (!tree.empty()) {
    auto* indices = reinterpret_cast<BE<std::uint16_t>*>(base + oTreeIndex);
    // Writes the node order that the splits left behind. The first and count of a leaf refer to
    // this list and not to the node table, whose order is unchanged.
    for (std::size_t i = 0; i < nNode; ++i) indices[i] = order[i];
    auto* rt = reinterpret_cast<Graph::RTreeNode*>(base + oTree);
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const TreeNode& t = tree[i];
      for (int a = 0; a < 3; ++a) {
        rt[i].vMin[a] = t.lo[a];
        rt[i].vMax[a] = t.hi[a];
      }
      rt[i].iParent = t.parent;
      rt[i].iChild = t.child;
      rt[i].iSibling = t.sibling;
      rt[i].iThread = GF::kNone;
      rt[i].iiGraphNode = t.first;
      rt[i].niGraphNode = t.count;
    }
  }

  // prop counts property records and data counts value bytes across all instances, while within
  // restarts for each one. Every instance gets a property set of its own at the same index, even
  // if two hold the same properties.
  std::size_t prop = 0, data = 0;
  for (std::size_t i = 0; i < desc.propertyInstances.size(); ++i) {
    const auto& values = desc.propertyInstances[i];
    auto* set = reinterpret_cast<Graph::GraphPropertySet*>(base + oSet) + i;
    auto* inst = reinterpret_cast<Graph::GraphPropertyInstance*>(base + oInstance) + i;
    set->iProperty = static_cast<std::uint32_t>(prop);
    set->nProperty = static_cast<std::uint32_t>(values.size());
    inst->instanceOffset = static_cast<std::uint32_t>(data);
    inst->iPropertySet = static_cast<std::uint16_t>(i);
    std::size_t within = 0;
    for (const auto& v : values) {
      auto* p = reinterpret_cast<Graph::GraphProperty*>(base + oProperty) + prop++;
      p->hashedName = v.hashedName;
      // The offset is relative to the start of the instance, which instanceOffset gives. With
      // values of 4 and 16 bytes, the second has offset 4 and the next instance starts 20 bytes
      // further on.
      p->dataOffset = static_cast<std::uint16_t>(within);
      p->dataType = v.type;
      const std::uint32_t size = GF::TypeSize(v.type);
      // Values are written word by word through big_put, four bytes each, for as many words as the
      // type's size holds.
      for (std::uint32_t w = 0; w < size / 4; ++w) KZ::Endian::big_put(base + oData + data + within + 4 * w, v.words[w], 4);
      within += size;
    }
    data += within;
  }
  // Without a visibility list the offset is 0 but nothing is copied, so the header is left alone.
  std::copy(visibility.begin(), visibility.end(), base + oVisibility);
  for (std::size_t i = 0; i < desc.lights.size(); ++i) {
    auto* g = reinterpret_cast<Graph::GuidRecord*>(base + oLights) + i;
    for (int w = 0; w < 4 && w < static_cast<int>(desc.lights[i].size()); ++w) g->w[w] = desc.lights[i][w];
  }
  for (std::size_t i = 0; i < desc.lightSets.size(); ++i) {
    auto* s = reinterpret_cast<Graph::GraphLightSet*>(base + oLightSet) + i;
    s->iLight = desc.lightSets[i].first;
    s->nLight = desc.lightSets[i].second;
  }
  for (std::size_t i = 0; i < desc.externalIdentities.size(); ++i)
    reinterpret_cast<BE<std::uint32_t>*>(base + oExternal)[i] = desc.externalIdentities[i];
  return out;
}

// Statements are read in order, and links, cross links and visibility pairs may name only nodes
// given above them. Property instances and light sets may come later than the nodes using them, so
// those references are checked after the last line. A failure leaves *out partly filled.
bool ParseGraphDescription(std::string_view text, GraphDesc* out, std::string* error) {
  *out = GraphDesc{};
  auto fail = [](std::string* m, const std::string& what) {
    *m = what;
    return false;
  };
  auto u32 = [](const DescriptionToken& t, std::uint32_t* v) { return ParseDescriptionU32(t.text, v); };
  // Quoting decides the meaning: "12" in quotes is hashed as a name, while a bare 12 is the number
  // itself.
  auto hashOrNumber = [](const DescriptionToken& t, std::uint32_t* v) {
    if (t.quoted) {
      *v = HashString_SDBM(t.text.c_str());
      return true;
    }
    return ParseDescriptionU32(t.text, v);
  };
  // Compares with the nodes read so far, which makes a forward reference an error and keeps every
  // stored index within the list.
  auto nodeIndex = [&](const DescriptionToken& t, std::uint16_t* v) {
    std::uint32_t n = 0;
    if (!ParseDescriptionU32(t.text, &n) || n >= out->nodes.size()) return false;
    *v = static_cast<std::uint16_t>(n);
    return true;
  };
  // Checks the length itself before reading, so a caller may pass a line that is too short. On a
  // bad number, words already read remain in w.
  auto words4 = [&](const std::vector<DescriptionToken>& t, std::size_t from, std::uint32_t* w) {
    if (t.size() < from + 4) return false;
    for (int i = 0; i < 4; ++i)
      if (!u32(t[from + static_cast<std::size_t>(i)], &w[i])) return false;
    return true;
  };
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* m) -> bool {
    const std::string& k = t[0].text;
    if (k == "guid") {
      if (t.size() != 5 || !words4(t, 1, out->guid)) return fail(m, "usage: guid W0 W1 W2 W3");
      return true;
    }
    if (k == "identity") {
      if (t.size() != 2 || !hashOrNumber(t[1], &out->identity)) return fail(m, "usage: identity N | \"NAME\"");
      return true;
    }
    if (k == "node") {
      GraphNodeDesc n;
      if (t.size() < 4) return fail(m, "usage: node X Y Z ...");
      for (int a = 0; a < 3; ++a)
        if (!ParseDescriptionFloat(t[1 + static_cast<std::size_t>(a)].text, &n.pos[a])) return fail(m, "a node's position is three numbers");
      for (std::size_t i = 4; i < t.size(); ++i) {
        // Bound before i moves on to the value, so the message below names the option. It also
        // means that a bad value matches no later branch and falls through to the error.
        const std::string& o = t[i].text;
        std::uint32_t v = 0;
        // All node options take a value, so this one test covers each t[++i] below.
        if (i + 1 >= t.size()) return fail(m, "node option '" + o + "' needs a value");
        if (o == "radius") {
          if (!ParseDescriptionFloat(t[++i].text, &n.radius) || n.radius < 0.0f) return fail(m, "bad radius");
        } else if (o == "flags" && u32(t[++i], &v) && v <= 0xFFFF) {
          n.flags = static_cast<std::uint16_t>(v);
        } else if (o == "light" && u32(t[++i], &v) && v < 0x7FFF) {
          n.lightSet = static_cast<std::int16_t>(v);
        } else if (o == "user" && u32(t[++i], &v) && v <= 0xFFFF) {
          n.userData = static_cast<std::uint16_t>(v);
        } else if (o == "props" && u32(t[++i], &v) && v < 0xFFFF) {
          n.propertyInstance = static_cast<std::uint16_t>(v);
        } else {
          return fail(m, "unknown or bad node option '" + o + "'");
        }
      }
      // The header stores the node count in 16 bits. The highest index is thus 65534.
      if (out->nodes.size() >= 0xFFFF) return fail(m, "at most 65535 nodes");
      out->nodes.push_back(n);
      return true;
    }
    if (k == "link") {
      GraphConnectionDesc c;
      if (t.size() < 3 || !nodeIndex(t[1], &c.from) || !nodeIndex(t[2], &c.to))
        return fail(m, "usage: link A B ... (nodes given before)");
      bool both = false;
      for (std::size_t i = 3; i < t.size(); ++i) {
        const std::string& o = t[i].text;
        std::uint32_t v = 0;
        // The one link option without a value; the others test i + 1 first, so a value missing at
        // the end of the line ends in the error branch.
        if (o == "both") {
          both = true;
        } else if (o == "length" && i + 1 < t.size()) {
          float len = 0.0f;
          if (!ParseDescriptionFloat(t[++i].text, &len) || len < 0.0f) return fail(m, "bad length");
          c.length = len;
        } else if (o == "flags" && i + 1 < t.size() && u32(t[++i], &v) && v <= 0xFFFF) {
          c.flags = static_cast<std::uint16_t>(v);
        } else if (o == "props" && i + 1 < t.size() && u32(t[++i], &v) && v < 0xFFFF) {
          c.propertyInstance = static_cast<std::uint16_t>(v);
        } else {
          return fail(m, "unknown or bad link option '" + o + "'");
        }
      }
      out->connections.push_back(c);
      // The reverse link is a second record with the same length, flags and properties. It belongs
      // to B, and so counts toward B's limit of 255.
      if (both) {
        std::swap(c.from, c.to);
        out->connections.push_back(c);
      }
      return true;
    }
    if (k == "neighbor") {
      std::uint32_t w[4];
      if (t.size() != 5 || !words4(t, 1, w)) return fail(m, "usage: neighbor W0 W1 W2 W3");
      // Slots number the internal neighbours first and the external ones after them: two
      // neighbours and one external take slots 0, 1 and 2. An internal one added later would shift
      // the external slots that earlier cross lines have already used.
      if (!out->externalIdentities.empty()) return fail(m, "internal neighbours come before external ones");
      // Taken before the push, when the size is the index the new GUID is about to get.
      out->internalSlots.push_back(static_cast<std::uint16_t>(out->neighbourGuids.size()));
      out->neighbourGuids.push_back({w[0], w[1], w[2], w[3]});
      return true;
    }
    if (k == "external") {
      std::uint32_t v = 0;
      if (t.size() != 2 || !hashOrNumber(t[1], &v)) return fail(m, "usage: external N | \"NAME\"");
      out->externalIdentities.push_back(v);
      return true;
    }
    if (k == "cross") {
      GraphCrossDesc c;
      std::uint32_t slot = 0;
      const std::size_t nSlots = out->internalSlots.size() + out->externalIdentities.size();
      if (t.size() < 3 || !nodeIndex(t[1], &c.from) || !u32(t[2], &slot) || slot >= nSlots)
        return fail(m, "usage: cross A SLOT [B] ... (node and slot given before)");
      c.slot = static_cast<std::uint16_t>(slot);
      std::size_t i = 3;
      std::uint32_t v = 0;
      // An internal slot must be followed by a node of the other graph. That graph's size is not
      // known here, so only the 16-bit range is checked. For an external slot the options start at
      // once.
      if (slot < out->internalSlots.size()) {
        if (i >= t.size() || !u32(t[i], &v) || v > 0xFFFF) return fail(m, "an internal cross link names its node");
        c.to = static_cast<std::uint16_t>(v);
        ++i;
      }
      for (; i < t.size(); ++i) {
        const std::string& o = t[i].text;
        if (o == "length" && i + 1 < t.size()) {
          float len = 0.0f;
          if (!ParseDescriptionFloat(t[++i].text, &len) || len < 0.0f) return fail(m, "bad length");
          c.length = len;
        } else if (o == "flags" && i + 1 < t.size() && u32(t[++i], &v) && v <= 0xFFFF) {
          c.flags = static_cast<std::uint16_t>(v);
        } else {
          return fail(m, "unknown or bad cross option '" + o + "'");
        }
      }
      out->crossConnections.push_back(c);
      return true;
    }
    if (k == "property") {
      std::uint32_t inst = 0;
      // Requiring five words here lets the uint and real branches read t[4]; a guid needs eight,
      // for its four words.
      if (t.size() < 5 || !u32(t[1], &inst) || inst >= 0xFFFF)
        return fail(m, "usage: property INSTANCE \"NAME\"|ID uint|real|guid VALUE");
      GraphPropertyValueDesc v;
      // A quoted name is a road property's name or hashed; a bare number is the id.
      if (t[2].quoted) {
        if (!TULM::Vehicles::RoadGraph::PropertyIdOf(t[2].text, &v.hashedName))
          v.hashedName = HashString_SDBM(t[2].text.c_str());
      } else if (!u32(t[2], &v.hashedName)) {
        return fail(m, "bad property id");
      }
      const std::string& type = t[3].text;
      if (type == "uint" && t.size() == 5 && u32(t[4], &v.words[0])) {
        v.type = GF::kTypeUInt32;
      } else if (type == "real" && t.size() == 5) {
        float f = 0.0f;
        if (!ParseDescriptionFloat(t[4].text, &f)) return fail(m, "bad real value");
        v.type = GF::kTypeReal;
        // Stores the float's bits, since all types share the same array of words.
        v.words[0] = std::bit_cast<std::uint32_t>(f);
      } else if (type == "guid" && t.size() == 8 && words4(t, 4, v.words)) {
        v.type = GF::kTypeGuid;
      } else {
        return fail(m, "bad property value");
      }
      // Instances may be given in any order and with gaps. If the first line names instance 3,
      // then 0 to 2 are created empty, and any that stay empty are written with a property count
      // of 0.
      if (out->propertyInstances.size() <= inst) out->propertyInstances.resize(inst + 1);
      out->propertyInstances[inst].push_back(v);
      return true;
    }
    if (k == "graphprops") {
      std::uint32_t v = 0;
      if (t.size() != 2 || !u32(t[1], &v) || v >= 0xFFFF) return fail(m, "usage: graphprops INSTANCE");
      out->graphPropertyInstance = static_cast<std::uint16_t>(v);
      return true;
    }
    if (k == "graphflags") {
      std::uint32_t v = 0;
      if (t.size() != 2 || !u32(t[1], &v) || v > 0xFFFF) return fail(m, "usage: graphflags F");
      out->graphFlags = static_cast<std::uint16_t>(v);
      return true;
    }
    if (k == "light") {
      std::uint32_t w[4];
      if (t.size() != 5 || !words4(t, 1, w)) return fail(m, "usage: light W0 W1 W2 W3");
      out->lights.push_back({w[0], w[1], w[2], w[3]});
      return true;
    }
    if (k == "lightset") {
      std::uint32_t first = 0, count = 0;
      // The bounds are those of the stored pair, a 16-bit first index and an 8-bit count. They are
      // not compared with the number of lights.
      if (t.size() != 3 || !u32(t[1], &first) || !u32(t[2], &count) || first > 0xFFFF || count > 0xFF)
        return fail(m, "usage: lightset FIRST COUNT");
      out->lightSets.push_back({static_cast<std::uint16_t>(first), static_cast<std::uint8_t>(count)});
      return true;
    }
    if (k == "visibility") {
      if (t.size() < 2 || (t[1].text != "all" && t[1].text != "none") || t.size() > 3 ||
          (t.size() == 3 && t[2].text != "rle"))
        return fail(m, "usage: visibility all|none [rle]");
      out->visibility = true;
      // Sets the value of pairs that no visible or hidden line names.
      out->visibleByDefault = t[1].text == "all";
      out->visibilityRLE = t.size() == 3;
      return true;
    }
    if (k == "visible" || k == "hidden") {
      // The two lists are stored apart, so the order of visible and hidden lines in the text has
      // no effect. They are used only if a visibility statement is present as well.
      std::uint16_t a = 0, b = 0;
      if (t.size() != 3 || !nodeIndex(t[1], &a) || !nodeIndex(t[2], &b)) return fail(m, "usage: " + k + " A B");
      (k == "visible" ? out->visiblePairs : out->hiddenPairs).push_back({a, b});
      return true;
    }
    if (k == "nexthop") {
      if (t.size() != 1) return fail(m, "usage: nexthop");
      out->nextHop = true;
      return true;
    }
    if (k == "rtree") {
      std::uint32_t leaf = 4;
      // A leaf size of 0 is refused because the tree could not be split down to it; without a
      // number it is 4.
      if (t.size() > 2 || (t.size() == 2 && (!u32(t[1], &leaf) || leaf == 0 || leaf > 0xFFFF)))
        return fail(m, "usage: rtree [LEAF]");
      out->rtree = true;
      out->rtreeLeafSize = leaf;
      return true;
    }
    return fail(m, "unknown statement '" + k + "'");
  };
  int line = 0;
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  // What the reader refuses is refused here.
  std::vector<unsigned> perNode(out->nodes.size(), 0), crossPerNode(out->nodes.size(), 0);
  for (const auto& c : out->connections) ++perNode[c.from];
  for (const auto& c : out->crossConnections) ++crossPerNode[c.from];
  for (std::size_t i = 0; i < out->nodes.size(); ++i) {
    // The node record keeps these counts in single bytes. Internal and external cross links are
    // added together here, so 200 of one and 100 of the other are refused.
    if (perNode[i] > 255 || crossPerNode[i] > 255) {
      *error = "node " + std::to_string(i) + " has more than 255 connections of a kind";
      return false;
    }
  }
  // Both totals are stored in 16-bit header fields, and start indices in the nodes are 16 bits
  // wide too.
  if (out->connections.size() > 0xFFFF || out->crossConnections.size() > 0xFFFF) {
    *error = "at most 65535 connections of a kind";
    return false;
  }
  for (const auto& n : out->nodes) {
    // 0xFFFF and a negative light set mean that the node has none, so only other values must refer
    // to something described.
    if ((n.propertyInstance != 0xFFFF && n.propertyInstance >= out->propertyInstances.size()) ||
        (n.lightSet >= 0 && static_cast<std::size_t>(n.lightSet) >= out->lightSets.size())) {
      *error = "a node names a property instance or light set that is not described";
      return false;
    }
  }
  return true;
}

bool ReadGraphDescriptionFile(const std::string& path, GraphDesc* out, std::string* error) {
  // Binary mode hands the parser the bytes as they are, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string message;
  if (!ParseGraphDescription(text, out, &message)) {
    *error = path + ":" + (message.rfind("line ", 0) == 0 ? message.substr(5) : message);
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers
