#pragma once
// Occluder tables (resource type "OCC"): a big-endian image of a 16-byte
// header, an array of 12-byte entries and the occluder records they point at
// (48-byte axis-aligned boxes, 176-byte oriented boxes, 80-byte meshes with
// their face, plane, edge and vertex arrays). Table offsets count from the
// table's start, a mesh's array offsets from its own record. Shared by the
// occluder manager's reader and the project's writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::OccluderTableFormat {

inline constexpr const char* kTypeName = "OCC";
// Magic number and version are not checked; these are the values written.
inline constexpr std::uint32_t kMagic = 0x4F434354;  // "OCCT"
inline constexpr std::uint32_t kVersion = 1;

inline constexpr std::uint8_t kTypeAABox = 0;
inline constexpr std::uint8_t kTypeOOBox = 1;
inline constexpr std::uint8_t kTypeMesh = 2;

// The occlusion frusta's fixed bit sets hold this many vertices and edges.
inline constexpr std::uint32_t kMaxMeshVerts = 128;
inline constexpr std::uint32_t kMaxMeshEdges = 256;
// Bits 0-14 of an edge record: the edge; bit 15: the face runs vertex 1 to 0.
inline constexpr std::uint16_t kEdgeIndexMask = 0x7FFF;
inline constexpr std::uint16_t kEdgeReversed = 0x8000;

struct Header {
  BE<std::uint32_t> magicNumber;
  BE<std::uint32_t> version;
  BE<std::uint32_t> numOccluders;
  BE<std::uint32_t> aEntries;
};
static_assert(sizeof(Header) == 16);

struct Entry {
  BE<std::uint32_t> guid;
  BE<std::uint32_t> pOccluder;
  BE<std::uint32_t> flags;
};
static_assert(sizeof(Entry) == 12);

struct Vec4 {
  BE<float> v[4];
};

struct OccluderHeader {
  BE<std::uint32_t> magicNumber;
  BE<std::uint32_t> version;
  BE<std::uint8_t> type;
  BE<std::uint8_t> bShowContainedObjects;
  BE<std::uint8_t> bInverted;
  BE<std::uint8_t> invertedActiveFaces;
  BE<std::uint32_t> refCount;
  Vec4 vmin;
  Vec4 vmax;
};
static_assert(sizeof(OccluderHeader) == 48);

struct OrientedBoxRecord {
  OccluderHeader header;
  Vec4 xfrm[4];  // three unit axes, then the centre
  Vec4 irot[3];  // world direction to box axes
  Vec4 hsze;     // half sizes, then an unused float
};
static_assert(sizeof(OrientedBoxRecord) == 176);

struct MeshRecord {
  OccluderHeader header;
  BE<std::uint16_t> numFaces;
  BE<std::uint16_t> numEdges;
  BE<std::uint16_t> numVerts;
  BE<std::uint16_t> padMesh0;
  BE<std::uint32_t> aFaces;
  BE<std::uint32_t> aFacePlanes;
  BE<std::uint32_t> aEdges;
  BE<std::uint32_t> aVerts;
  BE<std::uint32_t> pad[2];
};
static_assert(sizeof(MeshRecord) == 80);

struct Face {
  BE<std::uint32_t> aEdgeRecords;  // from the mesh record
  BE<std::uint16_t> numEdges;
  BE<std::uint16_t> pad;
};
static_assert(sizeof(Face) == 8);

struct Edge {
  BE<std::uint16_t> aVertexIndices[2];
};
static_assert(sizeof(Edge) == 4);

// A checked table: the header and its entries inside the image. Every entry's
// record (and a mesh's arrays, counts and indices) has been checked too.
struct View {
  const Header* header = nullptr;
  const Entry* entries = nullptr;
  std::uint32_t numOccluders = 0;
  const unsigned char* base = nullptr;

  const OccluderHeader* Record(std::uint32_t i) const {
    return reinterpret_cast<const OccluderHeader*>(base + entries[i].pOccluder.get());
  }
};

// Checks the table against the image: the entry array, each record for its
// kind's size, and for a mesh its counts (at most 128 vertices and 256 edges),
// arrays, face edge records, edge indices and vertex indices, and the fourth
// floats the tests rely on (equal in the box corners, 0 in vertices). False
// with the failure recorded in the image (Error()) when the table is unusable.
bool Open(ImageView& image, View& view);

}  // namespace TULM::OccluderTableFormat
