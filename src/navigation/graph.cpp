// Checking a graph image, the graph's queries and nearest-node searches.
#include "navigation/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/endian.h"
#include "navigation/graph_manager.h"
#include "navigation/nearest_node_queue.h"

namespace TULM::Framework::Navigation {

namespace {

using namespace GraphFormat;

// One array of the image: [begin, end).
struct Extent {
  std::uint64_t begin;
  std::uint64_t end;
  // Held as a bare pointer for the overlap message, so the text must outlive the checker; Validate
  // passes string literals.
  const char* name;
};

// Bounds checks over one image plus the record of its arrays. Array notes each non-empty range,
// and Disjoint compares them once the last has been noted. The checks report through Fail, which
// writes the message into the caller's buffer.
class ImageChecker {
 public:
  ImageChecker(const std::uint8_t* blob, std::size_t size, char* error, std::size_t errorSize)
      : m_blob(blob), m_size(size), m_error(error), m_errorSize(errorSize) {}

  // Returns false in every case, so a check can end with "return check.Fail(...)". A null or
  // zero-sized buffer drops the message, and a long one is cut to fit. The attribute counts the
  // implicit this as argument 1, hence format string 2 and values from 3.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (m_error != nullptr && m_errorSize > 0) {
      va_list args;
      va_start(args, format);
      std::vsnprintf(m_error, m_errorSize, format, args);
      va_end(args);
    }
    return false;
  }

  // An array of count records of recordSize bytes at offset, aligned to
  // `align`, inside the image and clear of the other arrays. Empty arrays
  // need no offset.
  bool Array(std::uint32_t offset, std::uint64_t count, std::uint32_t recordSize, std::uint32_t align,
             const char* name) {
    if (count == 0) return true;
    if (offset == 0) return Fail("%s: %llu records but no offset", name, static_cast<unsigned long long>(count));
    if (offset % align != 0) return Fail("%s: offset %u is not %u-byte aligned", name, offset, align);
    // Computed in 64 bits because a 32-bit sum could wrap back into the image: offset 4294967280
    // plus 32 bytes would come out as 16 and pass the size test.
    const std::uint64_t end = std::uint64_t{offset} + count * recordSize;
    // The lower bound keeps arrays off the header, whose fields are still read after this check.
    if (offset < kHeaderSize || end > m_size)
      return Fail("%s: bytes %u to %llu lie outside the image of %zu bytes", name, offset,
                  static_cast<unsigned long long>(end), m_size);
    // No bound check here: m_extents has 20 places and Validate notes at most 17 arrays. Raise the
    // size along with the number of Array calls.
    m_extents[m_nExtents++] = Extent{offset, end, name};
    return true;
  }

  // No two arrays share a byte (the game writes into some of them).
  bool Disjoint() {
    // Once sorted by start, comparing neighbours is enough: if two ranges overlap anywhere, some
    // adjacent pair does too. Ends are exclusive, so [64, 96) and [96, 128) may touch.
    std::sort(m_extents, m_extents + m_nExtents,
              [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    for (int i = 1; i < m_nExtents; ++i)
      if (m_extents[i].begin < m_extents[i - 1].end)
        return Fail("%s and %s overlap", m_extents[i - 1].name, m_extents[i].name);
    return true;
  }

  // Does no checking, so the range must have passed Array first. For an empty array with offset 0
  // the result points at the header; that does no harm as long as the loops over it run zero
  // times.
  template <typename T>
  const T* At(std::uint32_t offset) const {
    return reinterpret_cast<const T*>(m_blob + offset);
  }

 private:
  const std::uint8_t* m_blob;
  std::size_t m_size;
  char* m_error;
  std::size_t m_errorSize;
  Extent m_extents[20] = {};
  int m_nExtents = 0;
};

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// Establishes what the constructor and the queries later take for granted, as they index the image
// mostly without checks of their own. Array ranges are proved before contents are read, and
// contents before other records use them as indices. Stops at the first failure and does not write
// to the image.
bool Graph::Validate(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  const auto* blob = static_cast<const std::uint8_t*>(data);
  ImageChecker check(blob, size, error, errorSize);
  // The order of these tests matters: pointer, alignment and size must hold before the header is
  // read, and the version must match before its other fields mean anything.
  if (blob == nullptr) return check.Fail("no data");
  if (reinterpret_cast<std::uintptr_t>(blob) % kAlignment != 0) return check.Fail("not 16-byte aligned");
  if (size < kHeaderSize) return check.Fail("%zu bytes, shorter than the %u-byte header", size, kHeaderSize);
  const Header& h = *reinterpret_cast<const Header*>(blob);
  if (h.m_version != kVersion) return check.Fail("version %u, not %u", h.m_version.get(), kVersion);

  const std::uint32_t nNode = h.m_nNode, nConnection = h.m_nConnection, nGuid = h.m_nGuid;
  const std::uint32_t nNeighborConnection = h.m_nNeighborConnection, nNeighbor = h.m_nNeighbor;
  const std::uint32_t nExternal = h.m_nExternal, nRTree = h.m_nRTreeNode;
  const std::uint32_t nProperty = h.m_nProperty, nPropertySet = h.m_nPropertySet;
  const std::uint32_t nInstance = h.m_nPropertyInstance, nData = h.m_nPropertyDataBytes;
  const std::uint32_t nLights = h.m_nLights, nLightSet = h.m_nLightSet;
  // GetExternalNeighbor and GetNeighborConnectionDestination subtract the external count from the
  // slot count in unsigned arithmetic; this keeps the difference from wrapping.
  if (nExternal > nNeighbor) return check.Fail("%u external neighbours of %u neighbour slots", nExternal, nNeighbor);

  // The R-tree's leaves name entries of the node-index array, whose length
  // follows from them.
  std::uint64_t nRTreeGraphNode = 0;
  // Checked ahead of the other arrays because the loop below already reads the tree. The furthest
  // end of a range gives the length: ranges 0+8 and 8+5 need 13 indices. Inner tree nodes are
  // counted too, so their two fields must also be in order.
  if (nRTree > 0) {
    if (!check.Array(h.m_aRTreeNode, nRTree, kRTreeNodeSize, 4, "R-tree nodes")) return false;
    const auto* tree = check.At<RTreeNode>(h.m_aRTreeNode);
    for (std::uint32_t i = 0; i < nRTree; ++i)
      nRTreeGraphNode = std::max<std::uint64_t>(nRTreeGraphNode, std::uint64_t{tree[i].iiGraphNode} + tree[i].niGraphNode);
  }

  // The chain stops at the first failure, and Disjoint comes last because it needs every range
  // noted. Neighbour slots and the next-hop table are optional: with offset 0 they are passed as
  // empty and skipped.
  if (!check.Array(h.m_aNode, nNode, kNodeSize, 4, "nodes") ||
      !check.Array(h.m_aConnection, nConnection, kConnectionSize, 4, "connections") ||
      !check.Array(h.m_aGuid, nGuid, kGuidSize, 4, "neighbour GUIDs") ||
      !check.Array(h.m_aNeighborConnection, nNeighborConnection, kNeighborConnectionSize, 4,
                   "cross-graph connections") ||
      !check.Array(h.m_aiNeighborGuid, nNeighbor, 2, 2, "neighbour GUID indices") ||
      !check.Array(h.m_apNeighbor, h.m_apNeighbor != 0 ? nNeighbor : 0, kNeighborSlotSize, 4, "neighbour slots") ||
      !check.Array(h.m_aPrecomputedPathData, h.m_aPrecomputedPathData != 0 ? NextHopTableBytes(nNode) : 0, 1, 1,
                   "next-hop table") ||
      !check.Array(h.m_aiGraphNode, nRTreeGraphNode, 2, 2, "R-tree node indices") ||
      !check.Array(h.m_aProperty, nProperty, kPropertySize, 4, "property descriptors") ||
      !check.Array(h.m_aPropertySet, nPropertySet, kPropertySetSize, 4, "property sets") ||
      !check.Array(h.m_aPropertyInstance, nInstance, kPropertyInstanceSize, 4, "property instances") ||
      !check.Array(h.m_pPropertyData, nData, 1, 1, "property data") ||
      !check.Array(h.m_aVisibilityList, h.m_nVisibilityListBytes, 1, 1, "visibility list") ||
      !check.Array(h.m_aLights, nLights, kGuidSize, 4, "lights") ||
      !check.Array(h.m_aLightSet, nLightSet, kLightSetSize, 2, "light sets") ||
      !check.Array(h.m_aHashExternalIdentity, nExternal, 4, 4, "external identities") || !check.Disjoint())
    return false;
  if (nNeighbor > 0 && h.m_aiNeighborGuid == 0) return check.Fail("neighbour slots without GUID indices");

  // kNone means "has no properties" and is valid wherever an instance index is stored.
  auto instanceOk = [&](std::uint16_t i) { return i == kNone || i < nInstance; };
  if (!instanceOk(h.m_iPropertyInstance)) return check.Fail("graph property instance %u out of range", h.m_iPropertyInstance.get());

  const auto* nodes = check.At<Node>(h.m_aNode);
  for (std::uint32_t i = 0; i < nNode; ++i) {
    const Node& n = nodes[i];
    for (const auto& c : n.m_vPos)
      if (!Finite(c)) return check.Fail("node %u: position is not finite", i);
    if (!Finite(n.m_fRadius) || n.m_fRadius < 0.0f) return check.Fail("node %u: bad radius", i);
    // A node's connections are one run in the shared array: start 10 with count 3 needs at least
    // 13 connections.
    if (std::uint32_t{n.m_iConnection} + n.m_nConnection > nConnection)
      return check.Fail("node %u: connections %u+%u beyond %u", i, n.m_iConnection.get(), n.m_nConnection, nConnection);
    // Neighbour and external connections of a node form a single run, which
    // GetNodeNeighborConnectionFromDestination walks as one, so both counts go into the sum.
    if (std::uint32_t{n.m_iNeighborConnection} + n.m_nNeighborConnection + n.m_nExternalConnection > nNeighborConnection)
      return check.Fail("node %u: cross-graph connections %u+%u+%u beyond %u", i, n.m_iNeighborConnection.get(),
                        n.m_nNeighborConnection, n.m_nExternalConnection, nNeighborConnection);
    if (!instanceOk(n.m_iPropertyInstance)) return check.Fail("node %u: property instance out of range", i);
    // A negative ID passes as "no light set"; the sign is tested first because the cast would turn
    // it into a huge index.
    if (n.m_iLightSetID >= 0 && static_cast<std::uint32_t>(n.m_iLightSetID.get()) >= nLightSet)
      return check.Fail("node %u: light set %d of %u", i, n.m_iLightSetID.get(), nLightSet);
  }

  const auto* connections = check.At<Connection>(h.m_aConnection);
  for (std::uint32_t i = 0; i < nConnection; ++i) {
    const Connection& c = connections[i];
    if (c.m_iDestinationNode >= nNode || c.m_iSourceNode >= nNode)
      return check.Fail("connection %u: node index out of range", i);
    if (!Finite(c.m_fLength) || c.m_fLength < 0.0f) return check.Fail("connection %u: bad length", i);
    if (!instanceOk(c.m_iPropertyInstance)) return check.Fail("connection %u: property instance out of range", i);
  }

  // The destination node is not checked here: it indexes another graph, whose node count this
  // image does not tell. GetNeighborConnectionDestination tests it once that graph is found.
  const auto* cross = check.At<NeighborConnection>(h.m_aNeighborConnection);
  for (std::uint32_t i = 0; i < nNeighborConnection; ++i) {
    const NeighborConnection& c = cross[i];
    if (c.m_iSourceNode >= nNode) return check.Fail("cross-graph connection %u: source out of range", i);
    if (c.m_iNeighbor >= nNeighbor) return check.Fail("cross-graph connection %u: neighbour slot out of range", i);
    if (!Finite(c.m_fLength) || c.m_fLength < 0.0f) return check.Fail("cross-graph connection %u: bad length", i);
    if (!instanceOk(c.m_iPropertyInstance))
      return check.Fail("cross-graph connection %u: property instance out of range", i);
  }

  const auto* guidIndices = check.At<BE<std::uint16_t>>(h.m_aiNeighborGuid);
  for (std::uint32_t i = 0; i < nNeighbor; ++i)
    if (guidIndices[i] != kNone && guidIndices[i] >= nGuid) return check.Fail("neighbour slot %u: GUID index out of range", i);

  // The table holds a 4-bit entry per ordered pair of nodes, row by row, with even entries in the
  // low half of a byte. 0 means no hop, and k means connection k-1 of the start node. With 5
  // nodes, from 2 to 3 is entry 13: the high half of byte 6. GetConnectionFromPrecomputedPath uses
  // k-1 unchecked, so it is bounded here.
  if (h.m_aPrecomputedPathData != 0) {
    const std::uint8_t* table = blob + h.m_aPrecomputedPathData;
    for (std::uint64_t e = 0; e < std::uint64_t{nNode} * nNode; ++e) {
      const unsigned k = (e & 1) != 0 ? table[e / 2] >> 4 : table[e / 2] & 0xF;
      const std::uint32_t from = static_cast<std::uint32_t>(e / nNode);
      if (k != 0 && k - 1 >= nodes[from].m_nConnection)
        return check.Fail("next-hop entry from node %u to %llu: connection %u of %u", from,
                          static_cast<unsigned long long>(e % nNode), k - 1, nodes[from].m_nConnection);
    }
  }

  if (nRTree > 0) {
    const auto* tree = check.At<RTreeNode>(h.m_aRTreeNode);
    const auto* indices = check.At<BE<std::uint16_t>>(h.m_aiGraphNode);
    for (std::uint64_t i = 0; i < nRTreeGraphNode; ++i)
      if (indices[i] >= nNode) return check.Fail("R-tree node index %llu names node %u", static_cast<unsigned long long>(i), indices[i].get());
    // Every node reachable from the root is reached once: no cycles, no sharing.
    auto* seen = new (std::nothrow) std::uint8_t[nRTree];
    // One place per tree node is enough, because a node is marked in seen before it is pushed and
    // so enters the stack at most once.
    auto* stack = new (std::nothrow) std::uint16_t[nRTree];
    // Either allocation may have failed alone; delete[] accepts the null one. Running out of
    // memory rejects the image, since the tree would otherwise go unchecked.
    if (seen == nullptr || stack == nullptr) {
      delete[] seen;
      delete[] stack;
      return check.Fail("no memory to check the R-tree");
    }
    std::memset(seen, 0, nRTree);
    bool ok = true;
    std::uint32_t top = 0;
    // Starts at node 0, the root, as the searches do. The root's own sibling link is not followed,
    // there or here.
    stack[top++] = 0;
    seen[0] = 1;
    while (ok && top > 0) {
      const RTreeNode& r = tree[stack[--top]];
      // Walks the sibling list of one parent. Only the valid branch moves c on; the other two
      // clear ok, which ends both loops and still lets the arrays be freed. Without the "reached
      // twice" test a looped sibling list would keep RunRTreeQueue going forever.
      for (std::uint32_t c = r.iChild; ok && c != kNone;) {
        if (c >= nRTree) {
          ok = check.Fail("R-tree link to node %u of %u", c, nRTree);
        } else if (seen[c] != 0) {
          ok = check.Fail("R-tree node %u is reached twice", c);
        } else {
          seen[c] = 1;
          stack[top++] = static_cast<std::uint16_t>(c);
          c = tree[c].iSibling;
        }
      }
    }
    delete[] seen;
    delete[] stack;
    if (!ok) return false;
  }

  const auto* properties = check.At<GraphProperty>(h.m_aProperty);
  const auto* sets = check.At<GraphPropertySet>(h.m_aPropertySet);
  // Must come before the instance loop, which uses a set's range to index the descriptors.
  for (std::uint32_t i = 0; i < nPropertySet; ++i)
    if (std::uint64_t{sets[i].iProperty} + sets[i].nProperty > nProperty)
      return check.Fail("property set %u: properties beyond %u", i, nProperty);
  const auto* instances = check.At<GraphPropertyInstance>(h.m_aPropertyInstance);
  for (std::uint32_t i = 0; i < nInstance; ++i) {
    const GraphPropertyInstance& inst = instances[i];
    if (inst.iPropertySet >= nPropertySet) return check.Fail("property instance %u: set out of range", i);
    const GraphPropertySet& set = sets[inst.iPropertySet];
    for (std::uint32_t p = 0; p < set.nProperty; ++p) {
      const GraphProperty& prop = properties[set.iProperty + p];
      // A value lies at instance offset plus descriptor offset: 32 + 8 for a 4-byte value ends at
      // 44, so at least 44 data bytes are needed. The 64-bit sum cannot wrap. GetInstanceProperty
      // repeats this addition without a check.
      const std::uint64_t end = std::uint64_t{inst.instanceOffset} + prop.dataOffset + TypeSize(prop.dataType);
      if (end > nData) return check.Fail("property instance %u: value %u ends beyond the %u data bytes", i, p, nData);
    }
  }

  const auto* lightSets = check.At<GraphLightSet>(h.m_aLightSet);
  for (std::uint32_t i = 0; i < nLightSet; ++i)
    if (std::uint32_t{lightSets[i].iLight} + lightSets[i].nLight > nLights)
      return check.Fail("light set %u: lights beyond %u", i, nLights);
  return true;
}

// The way to get a graph from data that has not been checked. Returns null and leaves the blob as
// it was when validation fails. On success the graph works inside the blob instead of copying it,
// so the memory must stay in place for as long as the graph is used.
Graph* Graph::CreateGraph(void* blob, std::size_t size, char* error, std::size_t errorSize) {
  if (!Validate(blob, size, error, errorSize)) return nullptr;
  return new Graph(static_cast<std::uint8_t*>(blob), size);
}

// Turns the header's offsets into pointers and copies its counts to native values. It checks
// nothing and relies on Validate having passed.
Graph::Graph(std::uint8_t* blob, std::size_t size) : m_pBlob(blob), m_size(size) {
  m_pHeader = reinterpret_cast<Header*>(blob);
  const Header& h = *m_pHeader;
  // Offset 0 becomes null, which later code reads as "not present", for example for the next-hop
  // table and the visibility list.
  auto at = [blob](std::uint32_t offset) -> std::uint8_t* { return offset != 0 ? blob + offset : nullptr; };
  m_nNode = h.m_nNode;
  m_nConnection = h.m_nConnection;
  m_nNeighborConnection = h.m_nNeighborConnection;
  m_nNeighbor = h.m_nNeighbor;
  m_nExternal = h.m_nExternal;
  m_nGuid = h.m_nGuid;
  m_nRTreeNode = h.m_nRTreeNode;
  m_nProperty = h.m_nProperty;
  m_nPropertySet = h.m_nPropertySet;
  m_nPropertyInstance = h.m_nPropertyInstance;
  m_nPropertyDataBytes = h.m_nPropertyDataBytes;
  m_nVisibilityBytes = h.m_nVisibilityListBytes;
  m_bVisibilityRLE = h.m_bVisibilityListRLEncoded != 0;
  m_nLights = h.m_nLights;
  m_nLightSet = h.m_nLightSet;
  m_aNode = reinterpret_cast<Node*>(at(h.m_aNode));
  m_aConnection = reinterpret_cast<Connection*>(at(h.m_aConnection));
  m_aGuid = reinterpret_cast<GuidRecord*>(at(h.m_aGuid));
  m_aNeighborConnection = reinterpret_cast<NeighborConnection*>(at(h.m_aNeighborConnection));
  m_pPrecomputed = at(h.m_aPrecomputedPathData);
  m_aiGraphNode = reinterpret_cast<BE<std::uint16_t>*>(at(h.m_aiGraphNode));
  // Depends on the count as well as the offset: a non-null pointer makes VisitNearestNodes choose
  // the tree search, which reads node 0 straight away.
  m_aRTreeNode = m_nRTreeNode != 0 ? reinterpret_cast<RTreeNode*>(at(h.m_aRTreeNode)) : nullptr;
  m_aiNeighborGuid = reinterpret_cast<BE<std::uint16_t>*>(at(h.m_aiNeighborGuid));
  m_aProperty = reinterpret_cast<GraphProperty*>(at(h.m_aProperty));
  m_aPropertySet = reinterpret_cast<GraphPropertySet*>(at(h.m_aPropertySet));
  m_aPropertyInstance = reinterpret_cast<GraphPropertyInstance*>(at(h.m_aPropertyInstance));
  m_pPropertyData = at(h.m_pPropertyData);
  m_aVisibilityList = at(h.m_aVisibilityList);
  m_aLights = reinterpret_cast<GuidRecord*>(at(h.m_aLights));
  m_aLightSet = reinterpret_cast<GraphLightSet*>(at(h.m_aLightSet));
  m_aHashExternalIdentity = reinterpret_cast<BE<std::uint32_t>*>(at(h.m_aHashExternalIdentity));
  m_nRTreeGraphNode = 0;
  // Same derivation as in Validate, because the header has no field for this length.
  for (std::uint32_t i = 0; i < m_nRTreeNode; ++i)
    m_nRTreeGraphNode = std::max<std::uint32_t>(m_nRTreeGraphNode, std::uint32_t{m_aRTreeNode[i].iiGraphNode} +
                                                                       m_aRTreeNode[i].niGraphNode);
  // Positions are copied out of the image so that distance loops need not convert each coordinate.
  // The copy is made once, so a later change to a node's position in the image would not reach the
  // searches.
  m_aNodePos = new ZwV3d[m_nNode > 0 ? m_nNode : 1];
  for (std::uint32_t i = 0; i < m_nNode; ++i) m_aNodePos[i] = m_aNode[i].GetPos();
  // The resolved neighbours live outside the image. GetNeighbor and GetExternalNeighbor fill these
  // slots on demand.
  m_apNeighbor = new SafePtr<Graph>[m_nNeighbor > 0 ? m_nNeighbor : 1];
}

Graph::~Graph() {
  // The pointers are cleared while the array still exists, then the array goes. The blob is not
  // released in this body.
  for (std::uint32_t i = 0; i < m_nNeighbor; ++i) m_apNeighbor[i].ClearSafePtr();
  delete[] m_apNeighbor;
  delete[] m_aNodePos;
}

// --- nodes and connections ---

const ZwV3d* Graph::NodeHandle::GetPosition() const {
  // Null when the handle has no graph or no node. GetNeighborConnectionDestination relies on this
  // to tell that a search found nothing.
  const Graph* g = m_pGraph.Get();
  return g != nullptr && m_pNode != nullptr ? &g->GetNodePos(*m_pNode) : nullptr;
}

// Linear scan over the node's own connections; with several to the same destination, the first one
// wins. Null means there is no direct connection.
const Graph::Connection* Graph::GetNodeConnectionFromDestination(const Node& from, const Node& to) const {
  const unsigned target = GetNodeIndex(to);
  for (unsigned i = 0; i < from.m_nConnection; ++i) {
    const Connection& c = GetNodeConnection(from, i);
    if (c.m_iDestinationNode == target) return &c;
  }
  return nullptr;
}

const Graph::NeighborConnection* Graph::GetNodeNeighborConnectionFromDestination(const Node& from,
                                                                                const NodeHandle& to) const {
  const Graph* g = to.GetGraph();
  if (g == nullptr || to.m_pNode == nullptr) return nullptr;
  const unsigned target = g->GetNodeIndex(*to.m_pNode);
  const unsigned n = unsigned{from.m_nNeighborConnection} + from.m_nExternalConnection;
  for (unsigned i = 0; i < n; ++i) {
    const NeighborConnection& c = GetNodeNeighborConnection(from, i);
    // Compares against the cached pointer and does not resolve the slot, so a connection matches
    // only after GetNeighbor or GetExternalNeighbor has filled its slot. An empty slot cannot
    // match, since g is not null here.
    if (m_apNeighbor[c.m_iNeighbor].Get() == g && c.m_iDestinationNode == target) return &c;
  }
  return nullptr;
}

// Reads the layout checked in Validate. A missing table or an index out of range gives 0, the same
// answer as a pair without a hop, so callers need only one test.
unsigned Graph::GetPrecomputedEntry(unsigned from, unsigned to) const {
  if (m_pPrecomputed == nullptr || from >= m_nNode || to >= m_nNode) return 0;
  const std::uint64_t e = std::uint64_t{to} + std::uint64_t{m_nNode} * from;
  const std::uint8_t b = m_pPrecomputed[e / 2];
  return (e & 1) != 0 ? b >> 4 : b & 0xF;
}

const Graph::Connection* Graph::GetConnectionFromPrecomputedPath(const Node& from, const Node& to) const {
  const unsigned k = GetPrecomputedEntry(GetNodeIndex(from), GetNodeIndex(to));
  return k != 0 ? &GetNodeConnection(from, k - 1) : nullptr;
}

// --- visibility ---

std::uint64_t Graph::GetVisibilityBitIndex(unsigned i, unsigned j) const {
  if (i > j) std::swap(i, j);
  return GetVisibilityBitListStart(i, m_nNode) + (j - i) - 1;
}

// Returns one byte of the decoded list. In the run-length form a non-zero byte stands for itself
// and a zero is followed by the number of zeros. The bytes 5, 0, 3, 128 decode to 5, 0, 0, 0, 128,
// so index 4 gives 128. The encoded form is scanned from the start on every call, so its cost
// grows with the index. Past the end the answer is 0, meaning not visible.
std::uint8_t Graph::GetVisibilityByteValue(std::uint64_t byteIndex) const {
  if (m_aVisibilityList == nullptr) return 0;
  if (!m_bVisibilityRLE) return byteIndex < m_nVisibilityBytes ? m_aVisibilityList[byteIndex] : 0;
  std::uint64_t decoded = 0;
  for (std::uint32_t pos = 0; pos < m_nVisibilityBytes;) {
    const std::uint8_t b = m_aVisibilityList[pos];
    if (b != 0) {
      if (decoded == byteIndex) return b;
      ++decoded;
      ++pos;
      continue;
    }
    // A zero in the last position has no count after it; it is taken as a run of 0 so that nothing
    // is read beyond the list.
    const std::uint32_t run = pos + 1 < m_nVisibilityBytes ? m_aVisibilityList[pos + 1] : 0;
    if (byteIndex < decoded + run) return 0;
    decoded += run;
    pos += 2;
  }
  return 0;
}

// Bits are numbered from the lowest in each byte: bit 13 is bit 5 of byte 1. A node sees itself
// even when the graph has no visibility list; other pairs then come out as not visible.
bool Graph::GetNodeVisibility(const Node& a, const Node& b) const {
  const unsigned i = GetNodeIndex(a), j = GetNodeIndex(b);
  if (i == j) return true;
  const std::uint64_t bit = GetVisibilityBitIndex(i, j);
  return ((GetVisibilityByteValue(bit / 8) >> (bit % 8)) & 1) != 0;
}

// --- neighbour graphs ---

Graph* Graph::GetNeighbor(unsigned slot) const {
  if (slot >= m_nNeighbor) return nullptr;
  const std::uint16_t guidIndex = m_aiNeighborGuid[slot];
  if (guidIndex == kNone) return nullptr;
  if (Graph* cached = m_apNeighbor[slot].Get()) return cached;
  GraphManager* manager = GraphManager::GetSingletonPtr();
  Graph* found = manager != nullptr ? manager->FindGraphByID(m_aGuid[guidIndex].Get()) : nullptr;
  if (found != nullptr) m_apNeighbor[slot] = found;
  return found;
}

Graph* Graph::GetExternalNeighbor(unsigned slot) const {
  // External neighbours take the last m_nExternal slots. With 10 slots, 3 of them external, slots
  // 7 to 9 map to identities 0 to 2. Slot 6 wraps to 65535 in 16 bits and is turned away by the
  // range test.
  const auto e = static_cast<std::uint16_t>(slot - (m_nNeighbor - m_nExternal));
  if (e == kNone || e >= m_nExternal || slot >= m_nNeighbor) return nullptr;
  if (Graph* cached = m_apNeighbor[slot].Get()) return cached;
  GraphManager* manager = GraphManager::GetSingletonPtr();
  Graph* found = manager != nullptr ? manager->FindGraphByHashIdentity(m_aHashExternalIdentity[e]) : nullptr;
  if (found != nullptr) m_apNeighbor[slot] = found;
  return found;
}

// Finds the node at the far end of a cross-graph connection, or an empty handle. An ordinary
// connection stores its destination. An external one may still be unresolved, and is then tied to
// the nearest node of the other graph on first use. That result is written back into nc, hence the
// non-const reference.
Graph::NodeHandle Graph::GetNeighborConnectionDestination(NeighborConnection& nc) const {
  const unsigned slot = nc.m_iNeighbor;
  Graph* g = nullptr;
  if (slot < m_nNeighbor - m_nExternal) {
    g = GetNeighbor(slot);
  } else {
    std::uint16_t flags = nc.m_bmConnectionFlags;
    // A failed resolve is final: the flag stays in the connection, and later calls leave here
    // without another search.
    if ((flags & kConnectionResolveFailed) != 0) return NodeHandle();
    g = GetExternalNeighbor(slot);
    // Runs only once the other graph is found. Until then the flags stay untouched, so a
    // connection to an absent graph can still resolve later.
    if (g != nullptr && (flags & kConnectionUnresolved) != 0) {
      const ZwV3d& from = m_aNodePos[nc.m_iSourceNode];
      DistanceNodeVisitor nearest;
      // The visitor accepts the first node it is offered, which is the nearest. The limit is a
      // squared distance, as the searches expect.
      g->VisitNearestNodes(from, nearest, kExternalResolveDistanceSq);
      if (const ZwV3d* to = nearest.GetNearestNode().GetPosition()) {
        nc.m_iDestinationNode = static_cast<std::uint16_t>(g->GetNodeIndex(*nearest.GetNearestNode().m_pNode));
        const float dx = to->x - from.x, dy = to->y - from.y, dz = to->z - from.z;
        nc.m_fLength = std::sqrt(dx * dx + dy * dy + dz * dz);
      } else {
        flags |= kConnectionResolveFailed;
      }
      // Cleared after success and failure alike, so the search runs once per connection. The new
      // flags are stored before the early return; otherwise a failure would be forgotten.
      flags &= static_cast<std::uint16_t>(~kConnectionUnresolved);
      nc.m_bmConnectionFlags = flags;
      if ((flags & kConnectionResolveFailed) != 0) return NodeHandle();
    }
  }
  // The first and only range test of the stored destination, against the graph it really indexes.
  if (g == nullptr || nc.m_iDestinationNode >= g->m_nNode) return NodeHandle();
  return NodeHandle(*g, g->GetNode(nc.m_iDestinationNode));
}

// --- properties ---

bool Graph::GetPropertyByInstanceIndex(unsigned short iInstance, unsigned int hashedName, Property& out) const {
  // Cleared first, so after a false result the caller does not hold a property from an earlier
  // call.
  out.Clear();
  if (iInstance == kNone || iInstance >= m_nPropertyInstance) return false;
  const GraphPropertySet& set = m_aPropertySet[m_aPropertyInstance[iInstance].iPropertySet];
  // Scans the descriptors of the instance's set; if a name hash occurs twice, the first is used. p
  // is the position within the set, which is what GetInstanceProperty takes.
  for (std::uint32_t p = 0; p < set.nProperty; ++p) {
    if (m_aProperty[set.iProperty + p].hashedName != hashedName) continue;
    GetInstanceProperty(iInstance, p, out);
    return true;
  }
  return false;
}

// Unchecked: iInstance must be a valid instance and p below its set's property count. The result
// points into the graph's own data, so it must not be used after the image is gone.
void Graph::GetInstanceProperty(unsigned iInstance, unsigned p, Property& out) const {
  const GraphPropertyInstance& inst = m_aPropertyInstance[iInstance];
  const GraphProperty& prop = m_aProperty[m_aPropertySet[inst.iPropertySet].iProperty + p];
  out.m_pGraphProperty = &prop;
  out.m_pData = m_pPropertyData + inst.instanceOffset + prop.dataOffset;
}

// The stored type must match exactly, with no conversion between types, and out keeps its value on
// failure. Values are stored big-endian: bytes 0, 0, 1, 2 read as 258.
bool Graph::Property::GetUInt32(unsigned& out) const {
  if (m_pGraphProperty == nullptr || m_pData == nullptr || m_pGraphProperty->dataType != kTypeUInt32) return false;
  out = KZ::Endian::big_get(m_pData, 4);
  return true;
}

bool Graph::Property::GetReal(float& out) const {
  if (m_pGraphProperty == nullptr || m_pData == nullptr || m_pGraphProperty->dataType != kTypeReal) return false;
  // The four bytes are read as an integer and their bits reinterpreted, so the value itself is not
  // converted: 0x3F800000 becomes 1.0.
  out = std::bit_cast<float>(KZ::Endian::big_get(m_pData, 4));
  return true;
}

bool Graph::Property::GetGuid(guid128_t& out) const {
  if (m_pGraphProperty == nullptr || m_pData == nullptr || m_pGraphProperty->dataType != kTypeGuid) return false;
  out = guid128_t(KZ::Endian::big_get(m_pData, 4), KZ::Endian::big_get(m_pData + 4, 4),
                  KZ::Endian::big_get(m_pData + 8, 4), KZ::Endian::big_get(m_pData + 12, 4));
  return true;
}

// Writes into the graph's image, so later reads of this value through other Property objects see
// the change.
bool Graph::Property::SetUInt32(unsigned& value) {
  if (m_pGraphProperty == nullptr || m_pData == nullptr || m_pGraphProperty->dataType != kTypeUInt32) return false;
  KZ::Endian::big_put(m_pData, value, 4);
  return true;
}

// --- nearest-node search ---

bool Graph::DistanceNodeVisitor::VisitNode(const Graph& graph, const Node& node, const ZwV3d&) {
  // Returning true ends the search. Nodes are offered nearest first, so the one kept is the
  // nearest.
  m_hNode.Set(graph, node);
  return true;
}

namespace {

// Distances stay squared throughout the searches, which saves the root and keeps the order. Limits
// passed in must be squared as well: 25 for a radius of 5.
float DistanceSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

ZwV3d BoxMin(const Graph::RTreeNode& r) { return ZwV3d{r.vMin[0].get(), r.vMin[1].get(), r.vMin[2].get()}; }
ZwV3d BoxMax(const Graph::RTreeNode& r) { return ZwV3d{r.vMax[0].get(), r.vMax[1].get(), r.vMax[2].get()}; }

// The shared queue when it is free; a visitor that searches from inside a
// search gets a queue of its own rather than emptying the outer one.
class QueueLease {
 public:
  QueueLease() {
    GraphManager* manager = GraphManager::GetSingletonPtr();
    NearestNodeQueue* shared = manager != nullptr ? manager->GetNearestNodeQueue() : nullptr;
    // An outer search that has just popped its last entry also leaves the shared queue empty.
    // Lending it then is harmless, because the inner search leaves it empty again.
    if (shared != nullptr && shared->IsEmpty()) {
      m_pQueue = shared;
    } else {
      m_pOwn = new NearestNodeQueue(16);
      m_pQueue = m_pOwn;
    }
  }
  ~QueueLease() {
    // Emptied before the delete, since m_pQueue may be m_pOwn. An entry left in the shared queue
    // would make later leases allocate their own. m_pOwn is null when the shared queue was used.
    m_pQueue->Clear();
    delete m_pOwn;
  }
  QueueLease(const QueueLease&) = delete;
  QueueLease& operator=(const QueueLease&) = delete;
  NearestNodeQueue& Get() { return *m_pQueue; }

 private:
  NearestNodeQueue* m_pQueue = nullptr;
  NearestNodeQueue* m_pOwn = nullptr;
};

}  // namespace

// Adds a graph to a search by its root box only. A graph is left out if it has no R-tree, is
// refused by the visitor, or lies beyond the limit.
void Graph::EnqueueRoot(NearestNodeQueue& queue, const ZwV3d& vPos, INodeVisitor& visitor, float bound) const {
  if (m_aRTreeNode == nullptr || !visitor.IsGraphAcceptable(*this)) return;
  const RTreeNode& root = m_aRTreeNode[0];
  const float d = NearestQueueEntry::ComputeOptimisticNearestDistanceSq(vPos, BoxMin(root), BoxMax(root));
  if (d <= bound) queue.Push(d, this, NearestNodeQueue::kBoxRef | 0u);
}

// Best-first search over boxes and nodes mixed in one queue. It needs Pop to give the smallest
// distance, and a box's distance not to exceed that of any node in it. With a node at 9 and a box
// at 4, the box is opened first, as it may hold a node at 5. True means the visitor stopped the
// search, false that the queue ran out.
bool Graph::RunRTreeQueue(NearestNodeQueue& queue, const ZwV3d& vPos, INodeVisitor& visitor, float bound) {
  NearestNodeQueue::Slot entry;
  while (queue.Pop(entry)) {
    // Taken from the entry, not from the caller, because a search over several graphs mixes their
    // entries in one queue.
    const Graph& g = *entry.m_pGraph;
    if ((entry.m_ref & NearestNodeQueue::kBoxRef) == 0) {
      if (visitor.VisitNode(g, g.m_aNode[entry.m_ref], vPos)) {
        queue.Clear();
        return true;
      }
      continue;
    }
    const RTreeNode& r = g.m_aRTreeNode[entry.m_ref & ~NearestNodeQueue::kBoxRef];
    // A tree node without a child is a leaf. Its graph nodes go back into the queue with exact
    // distances instead of being visited now, since a closer one may still be waiting in another
    // box.
    if (r.iChild == kNone) {
      const unsigned first = r.iiGraphNode, count = r.niGraphNode;
      for (unsigned i = 0; i < count; ++i) {
        const unsigned n = g.m_aiGraphNode[first + i];
        const float d = DistanceSq(vPos, g.m_aNodePos[n]);
        if (d <= bound) queue.Push(d, &g, n);
      }
    } else {
      for (unsigned c = r.iChild; c != kNone; c = g.m_aRTreeNode[c].iSibling) {
        const RTreeNode& child = g.m_aRTreeNode[c];
        const float d = NearestQueueEntry::ComputeOptimisticNearestDistanceSq(vPos, BoxMin(child), BoxMax(child));
        if (d <= bound) queue.Push(d, &g, NearestNodeQueue::kBoxRef | c);
      }
    }
  }
  queue.Clear();
  return false;
}

bool Graph::VisitNearestNodes(const ZwV3d& vPos, INodeVisitor& nodeVisitor, float fMaxDistanceSq) const {
  return m_aRTreeNode != nullptr ? VisitNearestNodesRTree(vPos, nodeVisitor, fMaxDistanceSq)
                                 : VisitNearestNodesSlowButSmall(vPos, nodeVisitor, fMaxDistanceSq);
}

bool Graph::VisitNearestNodesRTree(const ZwV3d& vPos, INodeVisitor& nodeVisitor, float fMaxDistanceSq) const {
  QueueLease lease;
  EnqueueRoot(lease.Get(), vPos, nodeVisitor, fMaxDistanceSq);
  return RunRTreeQueue(lease.Get(), vPos, nodeVisitor, fMaxDistanceSq);
}

bool Graph::VisitNearestNodesForAllGraphs(const ZwV3d& vPos, INodeVisitor& nodeVisitor, float fMaxDistanceSq) {
  GraphManager* manager = GraphManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  QueueLease lease;
  // The roots share one queue, so nodes come out nearest first across graphs and not graph by
  // graph. Graphs without an R-tree take no part, because EnqueueRoot skips them.
  for (std::uint32_t i = 0; i < manager->GetGraphCount(); ++i)
    manager->GetGraph(i)->EnqueueRoot(lease.Get(), vPos, nodeVisitor, fMaxDistanceSq);
  return RunRTreeQueue(lease.Get(), vPos, nodeVisitor, fMaxDistanceSq);
}

// Visits nodes nearest first without a queue or any allocation: each round scans them for the one
// that follows the last visited, ordered by distance and then index. Squared distances 4, 1, 4
// give nodes 1, 0, 2. The cost can reach the square of the node count. Its state is local, so a
// visitor may start another search.
bool Graph::VisitNearestNodesSlowButSmall(const ZwV3d& vPos, INodeVisitor& nodeVisitor, float fMaxDistanceSq) const {
  if (!nodeVisitor.IsGraphAcceptable(*this)) return false;
  float lastD = -1.0f;
  std::uint32_t lastI = 0;
  bool any = false;
  for (std::uint32_t round = 0; round < m_nNode; ++round) {
    bool found = false;
    float bestD = 0.0f;
    std::uint32_t bestI = 0;
    for (std::uint32_t i = 0; i < m_nNode; ++i) {
      const float d = DistanceSq(vPos, m_aNodePos[i]);
      // Skips what earlier rounds have visited. The index breaks ties; comparing distances alone
      // would either drop nodes at equal distance or visit the same one again.
      if (any && (d < lastD || (d == lastD && i <= lastI))) continue;
      // The strict comparison keeps the lowest index among equals, as the skip above needs. Taking
      // the last one instead would make the next round pass over the others.
      if (!found || d < bestD) {
        found = true;
        bestD = d;
        bestI = i;
      }
    }
    if (!found) return false;
    if (bestD > fMaxDistanceSq) return true;
    if (nodeVisitor.VisitNode(*this, m_aNode[bestI], vPos)) return true;
    any = true;
    lastD = bestD;
    lastI = bestI;
  }
  return false;
}

}  // namespace TULM::Framework::Navigation
