#pragma once
// Writer of navigation graphs ("GRAPH"), from a description in memory or in
// text. The record layouts come from navigation/graph.h, which the reader
// shares; every value is big-endian. The tool computes the next-hop table
// (shortest paths over the traversable connections) and the R-tree over the
// nodes when asked, and packs the visibility bits as the upper triangle,
// optionally run-length coded.
//
// Text description: blank-separated words, "quoted text", '#' comments,
// numbers decimal or 0x hexadecimal (description_words.h). Nodes are
// numbered from 0 in the order given.
//
//   guid W0 W1 W2 W3        the graph's GUID
//   identity N | "NAME"     its identity hash (a name is hashed)
//   node X Y Z [radius R] [flags F] [light SET] [user U] [props INSTANCE]
//   link A B [length L] [flags F] [props INSTANCE] [both]
//                           a connection from node A to node B (length:
//                           the distance unless given); both: also B to A
//   neighbor W0 W1 W2 W3    an internal neighbour slot: the graph of that GUID
//   external N | "NAME"     an external neighbour slot: the graph of that
//                           identity (slots are numbered internal first)
//   cross A SLOT [B] [length L] [flags F]
//                           a cross-graph connection from node A to node B of
//                           the slot's graph; external ones are found at run
//                           time (flag 0x4, no B)
//   property INSTANCE "NAME"|ID uint V | real V | guid W0 W1 W2 W3
//                           a typed value of a property instance (instances
//                           numbered from 0; a road property's name gives its
//                           id, another name is hashed, a number is the id)
//   graphprops INSTANCE     the graph's own property instance
//   graphflags F            the graph's flag word (0x2: combat NPCs patrol it)
//   light W0 W1 W2 W3       a light GUID
//   lightset FIRST COUNT    a light set
//   visibility all|none [rle]  the visibility list (all pairs visible or
//                           none, then the pairs below), run-length coded
//   visible A B             the pair sees each other
//   hidden A B              the pair does not
//   nexthop                 compute the next-hop table
//   rtree [LEAF]            compute the R-tree, at most LEAF nodes a leaf (4)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmoor::writers {

struct GraphNodeDesc {
  float pos[3] = {0, 0, 0};
  float radius = 1.0f;
  std::uint16_t flags = 0;
  std::int16_t lightSet = -1;
  std::uint16_t userData = 0;
  std::uint16_t propertyInstance = 0xFFFF;
};

struct GraphConnectionDesc {
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  std::optional<float> length;  // default: the distance of the two nodes
  std::uint16_t flags = 0;
  std::uint16_t propertyInstance = 0xFFFF;
};

struct GraphCrossDesc {
  std::uint16_t from = 0;
  std::uint16_t slot = 0;
  std::uint16_t to = 0;
  std::optional<float> length;  // default 0 (external links get theirs at run time)
  std::uint16_t flags = 0;
};

struct GraphPropertyValueDesc {
  std::uint32_t hashedName = 0;
  std::uint8_t type = 2;  // 2 unsigned, 3 float, 4 GUID
  std::uint32_t words[4] = {0, 0, 0, 0};  // the value's big-endian words
};

struct GraphDesc {
  std::uint32_t guid[4] = {0, 0, 0, 0};
  std::uint32_t identity = 0;
  std::vector<GraphNodeDesc> nodes;
  std::vector<GraphConnectionDesc> connections;
  std::vector<std::optional<std::uint16_t>> internalSlots;  // index into neighbourGuids, none = 0xFFFF
  std::vector<std::uint32_t> externalIdentities;
  std::vector<std::vector<std::uint32_t>> neighbourGuids;  // four words each
  std::vector<GraphCrossDesc> crossConnections;
  std::vector<std::vector<GraphPropertyValueDesc>> propertyInstances;
  std::uint16_t graphPropertyInstance = 0xFFFF;
  std::uint16_t graphFlags = 0;
  std::vector<std::vector<std::uint32_t>> lights;  // four words each
  std::vector<std::pair<std::uint16_t, std::uint8_t>> lightSets;  // first, count
  bool visibility = false;
  bool visibleByDefault = false;
  bool visibilityRLE = false;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> visiblePairs;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> hiddenPairs;
  bool nextHop = false;
  bool rtree = false;
  std::uint32_t rtreeLeafSize = 4;
  // Written in place of the computed value (damaged fixtures).
  std::optional<std::uint32_t> version;
};

// The image: the header, then the nodes, connections, neighbour GUIDs,
// cross-graph connections, neighbour GUID indices, neighbour slots, next-hop
// table, R-tree node indices, R-tree, property descriptors, sets, instances
// and data, visibility list, lights, light sets and external identities, each
// 4-byte aligned. Connections are stored grouped by source node.
std::vector<std::uint8_t> BuildGraph(const GraphDesc& desc);

// The packed upper-triangle visibility bytes of n nodes, optionally
// run-length coded (a zero byte and a count stand for that many zeros).
std::vector<std::uint8_t> PackGraphVisibility(std::uint32_t n, const std::vector<bool>& visibleBits, bool rle);

// Reads a text description; false with "line N: message" for the first fault.
bool ParseGraphDescription(std::string_view text, GraphDesc* out, std::string* error);
// Reads the file at `path`; errors read "PATH:N: message".
bool ReadGraphDescriptionFile(const std::string& path, GraphDesc* out, std::string* error);

}  // namespace quillmoor::writers
