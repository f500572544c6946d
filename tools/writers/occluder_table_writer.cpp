/*
 * Turns occluder descriptions, built in memory or parsed from text, into the bytes of an occluder
 * table. WriteOccluderTable works in two passes: it first derives the mesh parts and gives every
 * record its offset, then allocates the buffer once and fills header, entries and records in
 * place. RecordBytes and PutRecord must therefore agree on a record's size, or one record would
 * run into the next. The parser gathers one occluder at a time and appends it only when its 'end'
 * line has passed the checks.
 */
#include "writers/occluder_table_writer.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "framework/core/graphics/occluder_table_format.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

namespace F = TULM::OccluderTableFormat;

// Pi / 180.
constexpr float kDegreesToRadians = 0.017453292f;

// Rounds v up to a multiple of a, which must not be zero. Align(17, 16) is 32 / 16 * 16 = 32,
// while Align(16, 16) is 31 / 16 * 16 = 16, so an aligned value stays put.
std::uint32_t Align(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

void PutVec(F::Vec4& out, float x, float y, float z, float w) {
  out.v[0] = x;
  out.v[1] = y;
  out.v[2] = z;
  out.v[3] = w;
}

// A mesh's derived arrays: edges in order of first use, each face's records.
struct MeshParts {
  // Each edge keeps the direction in which the first face to use it ran along it.
  std::vector<std::array<std::uint16_t, 2>> edges;
  // One list per face and one record per side: the edge's index, with F::kEdgeReversed or'ed in
  // when this face runs the edge against its stored direction.
  std::vector<std::vector<std::uint16_t>> records;
  // The unit normal, then the w that makes normal . p + w zero for points on the face.
  std::vector<std::array<float, 4>> planes;
  std::array<float, 3> min{0, 0, 0};
  std::array<float, 3> max{0, 0, 0};
};

// Face indices are used here unchecked, so each must lie below d.vertices.size(). The text parser
// sees to that; a description built in memory has to do so itself.
MeshParts DeriveMesh(const OccluderDesc& d) {
  MeshParts m;
  // Keyed by the smaller vertex index first, so that two faces running an edge in opposite
  // directions find the same entry.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> edgeOf;
  for (const auto& face : d.faces) {
    std::vector<std::uint16_t> records;
    for (std::size_t i = 0; i < face.size(); ++i) {
      // The modulo closes the loop: the last vertex is joined to the first.
      const std::uint16_t a = face[i], b = face[(i + 1) % face.size()];
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = edgeOf.find(key);
      if (it == edgeOf.end()) {
        it = edgeOf.emplace(key, static_cast<std::uint16_t>(m.edges.size())).first;
        m.edges.push_back({a, b});
      }
      // With faces {0, 1, 2} and {0, 2, 3}, the first stores edge 2 as {2, 0}. The second starts
      // that edge at 0, not 2, so its record is 2 with the reversed flag.
      const bool reversed = m.edges[it->second][0] != a;
      records.push_back(static_cast<std::uint16_t>(it->second | (reversed ? F::kEdgeReversed : 0)));
    }
    m.records.push_back(records);
    // Newell's normal of the loop, outward for a counter-clockwise loop.
    float n[3] = {0, 0, 0};
    // Summing over all sides works for any vertex count, even when the first three lie on one
    // line. For (0,0,0), (1,0,0), (0,1,0) the z sums are 0, 1 and 0, which gives the normal (0, 0,
    // 1).
    for (std::size_t i = 0; i < face.size(); ++i) {
      const auto& p = d.vertices[face[i]];
      const auto& q = d.vertices[face[(i + 1) % face.size()]];
      n[0] += (p[1] - q[1]) * (p[2] + q[2]);
      n[1] += (p[2] - q[2]) * (p[0] + q[0]);
      n[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A loop without area has a zero normal; it stays zero, as dividing by its length would give
    // NaN.
    if (len > 0.0f) {
      for (float& c : n) c /= len;
    }
    // The conditional yields a copy of the vertex, whose life this reference extends; an empty
    // face takes the origin instead of reading face[0].
    const auto& v0 = face.empty() ? std::array<float, 3>{0, 0, 0} : d.vertices[face[0]];
    m.planes.push_back({n[0], n[1], n[2], -(n[0] * v0[0] + n[1] * v0[1] + n[2] * v0[2])});
  }
  for (std::size_t i = 0; i < d.vertices.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      // The first vertex seeds both bounds. Starting from the zero defaults would pull the origin
      // into the box: vertices with x from 5 to 7 must give a min of 5, not 0.
      m.min[c] = i == 0 ? d.vertices[i][c] : std::min(m.min[c], d.vertices[i][c]);
      m.max[c] = i == 0 ? d.vertices[i][c] : std::max(m.max[c], d.vertices[i][c]);
    }
  }
  return m;
}

// Rows 0-2: the box's axes after the yaw; row 3: the centre.
std::array<std::array<float, 3>, 3> YawAxes(float degrees) {
  const float a = degrees * kDegreesToRadians;
  const float c = std::cos(a), s = std::sin(a);
  // At 90 degrees, row 0 is about (0, 0, -1) and row 2 about (1, 0, 0); y is left alone.
  return {{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}}};
}

// Counts the bytes that PutRecord fills for the same occluder, before the padding to 16. An array
// added to one of them must be added to the other.
std::uint32_t RecordBytes(const OccluderDesc& d, const MeshParts& m) {
  switch (d.type) {
    case F::kTypeOOBox: return sizeof(F::OrientedBoxRecord);
    case F::kTypeMesh: {
      std::uint32_t n = sizeof(F::MeshRecord) + static_cast<std::uint32_t>(d.faces.size() * (sizeof(F::Face) + 16) +
                                                                            m.edges.size() * sizeof(F::Edge) +
                                                                            d.vertices.size() * 16);
      // Edge records take two bytes per side, so an edge shared by two faces is counted twice here
      // but once in m.edges.
      for (const auto& r : m.records) n += static_cast<std::uint32_t>(r.size() * 2);
      return n;
    }
    // An axis-aligned box is the bare header, whose vmin and vmax say everything.
    default: return sizeof(F::OccluderHeader);
  }
}

// The bounds come in separately because only the axis-aligned box takes them from the description;
// the other kinds compute theirs.
void PutHeader(F::OccluderHeader& h, const OccluderDesc& d, const std::array<float, 3>& min,
               const std::array<float, 3>& max) {
  h.magicNumber = F::kMagic;
  h.version = F::kVersion;
  h.type = d.type;
  h.bShowContainedObjects = d.showContained;
  h.bInverted = d.inverted;
  h.invertedActiveFaces = d.activeFaces;
  h.refCount = 0;
  PutVec(h.vmin, min[0], min[1], min[2], 0.0f);
  PutVec(h.vmax, max[0], max[1], max[2], 0.0f);
}

// rec must have RecordBytes of room. Offsets stored inside a mesh record count from rec, not from
// the start of the table.
void PutRecord(unsigned char* rec, const OccluderDesc& d, const MeshParts& m) {
  if (d.type == F::kTypeOOBox) {
    auto& r = *reinterpret_cast<F::OrientedBoxRecord*>(rec);
    const auto axes = YawAxes(d.yawDegrees);
    std::array<float, 3> min{}, max{};
    for (int c = 0; c < 3; ++c) {
      // The half sizes projected on world axis c. With half (2, 1, 1) and a yaw of 90, x gets 0 *
      // 2 + 0 * 1 + 1 * 1 = 1 and z gets 1 * 2 + 0 * 1 + 0 * 1 = 2, so the bounds enclose the
      // turned box.
      float reach = 0.0f;
      for (int i = 0; i < 3; ++i) reach += std::fabs(axes[i][c]) * d.half[i];
      min[c] = d.centre[c] - reach;
      max[c] = d.centre[c] + reach;
    }
    PutHeader(r.header, d, min, max);
    for (int i = 0; i < 3; ++i) {
      // xfrm and irot take the same three axis rows; only xfrm has a fourth, the centre with w 1.
      PutVec(r.xfrm[i], axes[i][0], axes[i][1], axes[i][2], 0.0f);
      PutVec(r.irot[i], axes[i][0], axes[i][1], axes[i][2], 0.0f);
    }
    PutVec(r.xfrm[3], d.centre[0], d.centre[1], d.centre[2], 1.0f);
    PutVec(r.hsze, d.half[0], d.half[1], d.half[2], 0.0f);
    return;
  }
  if (d.type != F::kTypeMesh) {
    PutHeader(*reinterpret_cast<F::OccluderHeader*>(rec), d, d.min, d.max);
    return;
  }
  auto& r = *reinterpret_cast<F::MeshRecord*>(rec);
  PutHeader(r.header, d, m.min, m.max);
  r.numFaces = static_cast<std::uint16_t>(d.faces.size());
  r.numEdges = static_cast<std::uint16_t>(m.edges.size());
  r.numVerts = static_cast<std::uint16_t>(d.vertices.size());
  r.padMesh0 = 0;
  std::uint32_t at = sizeof(F::MeshRecord);
  // Hands out the next free offset and moves past the array; an empty array gets offset 0. The
  // order of the calls is the order of the arrays in the record.
  auto place = [&](std::size_t count, std::size_t size) {
    const std::uint32_t offset = count != 0 ? at : 0;
    at += static_cast<std::uint32_t>(count * size);
    return offset;
  };
  r.aFaces = place(d.faces.size(), sizeof(F::Face));
  r.aFacePlanes = place(d.faces.size(), 16);
  r.aEdges = place(m.edges.size(), sizeof(F::Edge));
  r.aVerts = place(d.vertices.size(), 16);
  for (std::size_t i = 0; i < d.faces.size(); ++i) {
    auto& f = reinterpret_cast<F::Face*>(rec + r.aFaces)[i];
    f.numEdges = static_cast<std::uint16_t>(m.records[i].size());
    // The edge records go last, one run per face. Nothing follows them in the record, so an odd
    // number of two-byte values needs no padding here.
    f.aEdgeRecords = place(m.records[i].size(), 2);
    f.pad = 0;
    // For a face without sides the offset is 0 and this points at the record's own header, but the
    // loop below then writes nothing.
    auto* records = reinterpret_cast<BE<std::uint16_t>*>(rec + f.aEdgeRecords);
    for (std::size_t k = 0; k < m.records[i].size(); ++k) records[k] = m.records[i][k];
    const auto& p = m.planes[i];
    PutVec(reinterpret_cast<F::Vec4*>(rec + r.aFacePlanes)[i], p[0], p[1], p[2], p[3]);
  }
  for (std::size_t i = 0; i < m.edges.size(); ++i) {
    auto& e = reinterpret_cast<F::Edge*>(rec + r.aEdges)[i];
    e.aVertexIndices[0] = m.edges[i][0];
    e.aVertexIndices[1] = m.edges[i][1];
  }
  for (std::size_t i = 0; i < d.vertices.size(); ++i) {
    const auto& v = d.vertices[i];
    PutVec(reinterpret_cast<F::Vec4*>(rec + r.aVerts)[i], v[0], v[1], v[2], 0.0f);
  }
}

}  // namespace

// Every offset written to the table or to layout counts from its first byte, except those inside
// mesh records.
std::vector<std::uint8_t> WriteOccluderTable(const OccluderTableDesc& desc, OccluderTableLayout* layout) {
  std::vector<MeshParts> parts;
  // Parallel to desc.occluders: the other kinds get empty parts so that one index serves both
  // lists.
  for (const OccluderDesc& d : desc.occluders) parts.push_back(d.type == F::kTypeMesh ? DeriveMesh(d) : MeshParts{});
  const auto numEntries = static_cast<std::uint32_t>(desc.occluders.size() + desc.extraEntries.size());
  const std::uint32_t entries = numEntries != 0 ? static_cast<std::uint32_t>(sizeof(F::Header)) : 0;
  // Records start on multiples of 16. With a 16-byte header and three 12-byte entries, 52 is
  // rounded up to 64.
  std::uint32_t at = Align(static_cast<std::uint32_t>(sizeof(F::Header) + numEntries * sizeof(F::Entry)), 16);
  std::vector<std::uint32_t> records;
  for (std::size_t i = 0; i < desc.occluders.size(); ++i) {
    records.push_back(at);
    // Aligning after each record also pads the last one, so the table's size is a multiple of 16.
    at = Align(at + RecordBytes(desc.occluders[i], parts[i]), 16);
  }
  // The zero fill supplies the padding. The buffer must not be resized from here on, because h and
  // e point into it.
  std::vector<std::uint8_t> out(at, 0);
  auto& h = *reinterpret_cast<F::Header*>(out.data());
  h.magicNumber = F::kMagic;
  h.version = F::kVersion;
  h.numOccluders = numEntries;
  h.aEntries = entries;
  auto* e = reinterpret_cast<F::Entry*>(out.data() + sizeof(F::Header));
  for (std::size_t i = 0; i < desc.occluders.size(); ++i) {
    e[i].guid = desc.occluders[i].guid;
    e[i].pOccluder = records[i];
    e[i].flags = 0;
    PutRecord(out.data() + records[i], desc.occluders[i], parts[i]);
  }
  // An extra entry points at the record of the occluder with its guid and adds no record. A guid
  // that matches none leaves the offset 0; if several match, the last one counts, as the search
  // does not stop early.
  for (std::size_t k = 0; k < desc.extraEntries.size(); ++k) {
    F::Entry& x = e[desc.occluders.size() + k];
    x.guid = desc.extraEntries[k];
    x.flags = 0;
    x.pOccluder = 0;
    for (std::size_t i = 0; i < desc.occluders.size(); ++i) {
      if (desc.occluders[i].guid == desc.extraEntries[k]) x.pOccluder = records[i];
    }
  }
  if (layout != nullptr) {
    layout->entries = entries;
    layout->records = records;
  }
  return out;
}

void AddBlockToMesh(OccluderDesc& mesh, const std::array<float, 3>& min, const std::array<float, 3>& max) {
  // Indices start after the vertices already present, so blocks can be added one after another. In
  // a second block base is 8, and the face {0, 4, 6, 2} becomes {8, 12, 14, 10}.
  const auto base = static_cast<std::uint16_t>(mesh.vertices.size());
  // Corner 5 has bits 1 and 4 set, so it takes max x, min y and max z.
  for (int k = 0; k < 8; ++k)
    mesh.vertices.push_back({(k & 1) ? max[0] : min[0], (k & 2) ? max[1] : min[1], (k & 4) ? max[2] : min[2]});
  // Counter-clockwise seen from outside, corners numbered by their max bits (x 1, y 2, z 4).
  static constexpr std::uint16_t kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                                 {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  // The six faces share the eight corners, which lets DeriveMesh join their 24 sides into 12
  // edges.
  for (const auto& f : kFaces) {
    mesh.faces.push_back({static_cast<std::uint16_t>(base + f[0]), static_cast<std::uint16_t>(base + f[1]),
                          static_cast<std::uint16_t>(base + f[2]), static_cast<std::uint16_t>(base + f[3])});
  }
}

bool ParseOccluderTableDescription(std::string_view text, OccluderTableDesc* out, std::string* error) {
  *out = OccluderTableDesc{};
  auto fail = [](std::string* m, const std::string& message) {
    *m = message;
    return false;
  };
  bool open = false;
  OccluderDesc current;
  // Wants exactly n numbers after the keyword. On failure v may be partly filled, so callers leave
  // at once without using it.
  auto floats = [](const std::vector<DescriptionToken>& t, std::size_t n, float* v) {
    if (t.size() != n + 1) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!ParseDescriptionFloat(t[i + 1].text, &v[i])) return false;
    }
    return true;
  };
  // Sees finished occluders only, since they are appended at their 'end'.
  auto known = [&](std::uint32_t guid) {
    for (const OccluderDesc& o : out->occluders) {
      if (o.guid == guid) return true;
    }
    return false;
  };
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* m) -> bool {
    const std::string& k = t[0].text;
    if (!open) {
      if (k == "occluder") {
        // Starts from the defaults so that nothing of the occluder before carries over.
        current = OccluderDesc{};
        static constexpr const char* kKinds[] = {"box", "oriented", "mesh"};
        bool kind = false;
        // A word's position in kKinds is the type number stored. A wrong word count skips the loop
        // and leaves kind false, which also keeps the test below from reading a missing t[2].
        for (std::uint8_t i = 0; t.size() == 3 && i < 3; ++i) {
          if (t[1].text == kKinds[i]) {
            current.type = i;
            kind = true;
          }
        }
        if (!kind || !ParseDescriptionU32(t[2].text, &current.guid))
          return fail(m, "usage: occluder box|oriented|mesh GUID");
        if (known(current.guid)) return fail(m, "occluder " + t[2].text + " is given twice");
        open = true;
        return true;
      }
      if (k == "entry") {
        std::uint32_t guid = 0;
        if (t.size() != 2 || !ParseDescriptionU32(t[1].text, &guid)) return fail(m, "usage: entry GUID");
        if (!known(guid)) return fail(m, "entry " + t[1].text + " names no occluder given before");
        out->extraEntries.push_back(guid);
        return true;
      }
      return fail(m, "unknown keyword '" + k + "' (expected occluder or entry)");
    }
    // Room for the longest statement, the six numbers of a block.
    float v[6];
    if (k == "end") {
      if (t.size() != 1) return fail(m, "usage: end");
      // These checks wait for 'end' because the values arrive over several lines.
      if (current.type == F::kTypeMesh) {
        if (current.faces.empty()) return fail(m, "a mesh occluder has no faces");
        std::size_t edges = 0;
        // In a closed mesh two faces meet at each edge, so half the sides is the number of edges:
        // a block has 24 sides and 12 edges.
        for (const auto& f : current.faces) edges += f.size();
        if (current.vertices.size() > F::kMaxMeshVerts || edges / 2 > F::kMaxMeshEdges || current.faces.size() > 0xFFFF)
          return fail(m, "a mesh occluder holds at most 128 vertices and 256 edges");
      } else if (current.type == F::kTypeAABox &&
                 !(current.min[0] <= current.max[0] && current.min[1] <= current.max[1] &&
                   current.min[2] <= current.max[2])) {
        // The negated <= also refuses a NaN, while a min equal to its max passes.
        return fail(m, "a box's min lies above its max");
      }
      out->occluders.push_back(current);
      open = false;
      return true;
    }
    // Each keyword is tied to its kind of occluder; one that belongs to another kind falls through
    // to the error at the end of the chain.
    if ((k == "min" || k == "max") && current.type == F::kTypeAABox) {
      if (!floats(t, 3, v)) return fail(m, "usage: " + k + " X Y Z");
      (k == "min" ? current.min : current.max) = {v[0], v[1], v[2]};
    } else if ((k == "centre" || k == "half") && current.type == F::kTypeOOBox) {
      if (!floats(t, 3, v)) return fail(m, "usage: " + k + " X Y Z");
      (k == "centre" ? current.centre : current.half) = {v[0], v[1], v[2]};
    } else if (k == "yaw" && current.type == F::kTypeOOBox) {
      if (!floats(t, 1, v)) return fail(m, "usage: yaw DEGREES");
      current.yawDegrees = v[0];
    } else if (k == "inverted" && current.type != F::kTypeMesh) {
      std::uint32_t faces = 0;
      // 0x3F is six bits, one per face of the box.
      if (t.size() != 2 || !ParseDescriptionU32(t[1].text, &faces) || faces > 0x3F)
        return fail(m, "usage: inverted FACES (0 to 0x3F)");
      current.inverted = 1;
      current.activeFaces = static_cast<std::uint8_t>(faces);
    } else if (k == "showcontained" && current.type != F::kTypeMesh) {
      if (t.size() != 1) return fail(m, "usage: showcontained");
      current.showContained = 1;
    } else if (k == "vertex" && current.type == F::kTypeMesh) {
      if (!floats(t, 3, v)) return fail(m, "usage: vertex X Y Z");
      current.vertices.push_back({v[0], v[1], v[2]});
    } else if (k == "face" && current.type == F::kTypeMesh) {
      if (t.size() < 4) return fail(m, "usage: face V0 V1 V2 ...");
      std::vector<std::uint16_t> face;
      for (std::size_t i = 1; i < t.size(); ++i) {
        std::uint32_t index = 0;
        // Faces can only use vertices given above them. This check is what lets DeriveMesh index
        // the vertices directly.
        if (!ParseDescriptionU32(t[i].text, &index) || index >= current.vertices.size())
          return fail(m, "face vertex '" + t[i].text + "' is not a vertex given before");
        face.push_back(static_cast<std::uint16_t>(index));
      }
      current.faces.push_back(face);
    } else if (k == "block" && current.type == F::kTypeMesh) {
      // Strictly below, so a block without thickness on some axis is refused, unlike a flat box
      // occluder; a NaN fails too.
      if (!floats(t, 6, v) || !(v[0] < v[3] && v[1] < v[4] && v[2] < v[5]))
        return fail(m, "usage: block MINX MINY MINZ MAXX MAXY MAXZ (min below max)");
      AddBlockToMesh(current, {v[0], v[1], v[2]}, {v[3], v[4], v[5]});
    } else {
      return fail(m, "unknown keyword '" + k + "' in an occluder of this kind");
    }
    return true;
  };
  int line = 0;
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  // Shows only after the last line, so this message carries no line number.
  if (open) {
    *error = "the last occluder has no 'end'";
    return false;
  }
  return true;
}

bool ReadOccluderTableDescriptionFile(const std::string& path, OccluderTableDesc* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string fault;
  if (ParseOccluderTableDescription(text, out, &fault)) return true;
  *error = fault.rfind("line ", 0) == 0 ? path + ":" + fault.substr(5) : path + ": " + fault;
  return false;
}

}  // namespace quillmoor::writers
