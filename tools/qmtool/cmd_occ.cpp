// qmtool occ: `occ build DESC OUT` writes the occluder table ("OCC") of a
// text description (writers/occluder_table_writer.h); `occ dump FILE` checks
// a table as the occluder manager reads it and prints the header, every
// entry and every occluder record field by field; a damaged table is refused
// with the reader's reason. `occ seeds DIR` writes the fuzz seeds
// (fuzz/corpus/occluder_table).
#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/graphics/occluder_table_format.h"
#include "qmtool/command.h"
#include "writers/occluder_table_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::OccluderTableFormat;

constexpr const char* kCmd = "occ";

// printf cannot take the big-endian wrapper itself, so get() fetches the value in host order and
// it is widened to the double that %g expects.
double D(const BE<float>& f) { return static_cast<double>(f.get()); }

void PrintVec(const char* name, const F::Vec4& v) {
  std::printf("  %s %g %g %g %g\n", name, D(v.v[0]), D(v.v[1]), D(v.v[2]), D(v.v[3]));
}

// rec is the start of the mesh record, and the offsets inside it count from there, not from the
// start of the file: with the record at 0x100, an aFaces of 0x60 means 0x160. Nothing is
// range-tested here, so the table must have passed F::Open, as it has in Dump.
void PrintMesh(const unsigned char* rec) {
  const auto& m = *reinterpret_cast<const F::MeshRecord*>(rec);
  std::printf("  numFaces %u\n  numEdges %u\n  numVerts %u\n  padMesh0 %u\n", unsigned{m.numFaces},
              unsigned{m.numEdges}, unsigned{m.numVerts}, unsigned{m.padMesh0});
  std::printf("  aFaces 0x%X\n  aFacePlanes 0x%X\n  aEdges 0x%X\n  aVerts 0x%X\n", m.aFaces.get(),
              m.aFacePlanes.get(), m.aEdges.get(), m.aVerts.get());
  // Faces and face planes are parallel arrays of numFaces entries, so the same i picks a face and
  // its plane.
  for (std::uint32_t i = 0; i < m.numFaces; ++i) {
    const auto& f = reinterpret_cast<const F::Face*>(rec + m.aFaces)[i];
    std::printf("  face %u: aEdgeRecords 0x%X numEdges %u pad %u records", i, f.aEdgeRecords.get(),
                unsigned{f.numEdges}, unsigned{f.pad});
    // This offset is stored in the face but still counts from the mesh record, so rec is the base
    // and not &f.
    const auto* records = reinterpret_cast<const BE<std::uint16_t>*>(rec + f.aEdgeRecords);
    for (std::uint32_t k = 0; k < f.numEdges; ++k) {
      // A 16-bit record packs an edge index with a direction flag. Index 5 prints as " 5", and as
      // " 5r" when the reversed flag is set.
      const unsigned r = records[k];
      std::printf(" %u%s", r & F::kEdgeIndexMask, (r & F::kEdgeReversed) != 0 ? "r" : "");
    }
    const auto& p = reinterpret_cast<const F::Vec4*>(rec + m.aFacePlanes)[i];
    std::printf("\n  face %u plane %g %g %g %g\n", i, D(p.v[0]), D(p.v[1]), D(p.v[2]), D(p.v[3]));
  }
  for (std::uint32_t i = 0; i < m.numEdges; ++i) {
    const auto& e = reinterpret_cast<const F::Edge*>(rec + m.aEdges)[i];
    std::printf("  edge %u: %u %u\n", i, unsigned{e.aVertexIndices[0]}, unsigned{e.aVertexIndices[1]});
  }
  for (std::uint32_t i = 0; i < m.numVerts; ++i) {
    const auto& v = reinterpret_cast<const F::Vec4*>(rec + m.aVerts)[i];
    std::printf("  vertex %u: %g %g %g %g\n", i, D(v.v[0]), D(v.v[1]), D(v.v[2]), D(v.v[3]));
  }
}

// Opens the table first and prints only if that succeeds. The image and the view refer to the
// bytes in data, so data must stay unchanged until the printing is done.
int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  ImageView image(data.data(), data.size());
  F::View view;
  // On failure the reason is in image, and view must not be used; the test therefore comes before
  // view.header is read.
  if (!F::Open(image, view)) return qmtool::Fail(kCmd, "%s: not a usable occluder table: %s", path, image.Error());
  const F::Header& h = *view.header;
  std::printf("%s: occluder table, %zu bytes\n", path, data.size());
  std::printf("magicNumber 0x%08X\nversion %u\nnumOccluders %u\naEntries 0x%X\n", h.magicNumber.get(),
              h.version.get(), h.numOccluders.get(), h.aEntries.get());
  static constexpr const char* kKinds[] = {"axis-aligned box", "oriented box", "mesh"};
  // Goes by entries, not by records: two entries with the same pOccluder print the same record
  // twice.
  for (std::uint32_t i = 0; i < view.numOccluders; ++i) {
    const F::Entry& e = view.entries[i];
    const F::OccluderHeader& o = *view.Record(i);
    // Kept as a plain number so that it can be compared with the length of kKinds. A type of 3 or
    // more prints as unknown and shows just the common fields.
    const unsigned type = o.type;
    std::printf("entry %u: guid 0x%08X pOccluder 0x%X flags 0x%X\n", i, e.guid.get(), e.pOccluder.get(),
                e.flags.get());
    std::printf("  magicNumber 0x%08X\n  version %u\n  type %u (%s)\n  bShowContainedObjects %u\n  bInverted %u\n",
                o.magicNumber.get(), o.version.get(), type, type < 3 ? kKinds[type] : "unknown, ignored",
                unsigned{o.bShowContainedObjects}, unsigned{o.bInverted});
    std::printf("  invertedActiveFaces %u (0x%02X)\n  refCount %u\n", unsigned{o.invertedActiveFaces},
                unsigned{o.invertedActiveFaces}, o.refCount.get());
    PrintVec("vmin", o.vmin);
    PrintVec("vmax", o.vmax);
    // The kinds share the header at the start of the record, so the same address is read again as
    // the larger struct that type names. An axis-aligned box has no fields beyond the header and
    // takes neither branch.
    const auto* rec = reinterpret_cast<const unsigned char*>(&o);
    if (type == F::kTypeOOBox) {
      const auto& b = *reinterpret_cast<const F::OrientedBoxRecord*>(rec);
      static constexpr const char* kRows[] = {"xfrm.axis0", "xfrm.axis1", "xfrm.axis2", "xfrm.centre"};
      for (int r = 0; r < 4; ++r) PrintVec(kRows[r], b.xfrm[r]);
      static constexpr const char* kIrot[] = {"irot.row0", "irot.row1", "irot.row2"};
      for (int r = 0; r < 3; ++r) PrintVec(kIrot[r], b.irot[r]);
      PrintVec("hsze", b.hsze);
    } else if (type == F::kTypeMesh) {
      PrintMesh(rec);
    }
  }
  return 0;
}

// OUT is written only after the description has been read without error.
int Build(const char* descPath, const char* outPath) {
  W::OccluderTableDesc desc;
  std::string error;
  if (!W::ReadOccluderTableDescriptionFile(descPath, &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  const std::vector<std::uint8_t> bytes = W::WriteOccluderTable(desc);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  // Extra entries point at occluders already in the table, so they raise the entry count but not
  // the occluder count. The text in Seeds gives 5 occluders and 6 entries.
  std::printf("%s: %zu occluders, %zu entries, %zu bytes\n", outPath, desc.occluders.size(),
              desc.occluders.size() + desc.extraEntries.size(), bytes.size());
  return 0;
}

// The seeds: an empty table, one of each kind (a mesh block, two boxes, an
// inverted shell, an oriented box, a repeated entry), and a mesh whose face
// names an edge past its edges.
int Seeds(const char* dir) {
  // The mesh must stay the first occluder, because the damaged seed below patches record 0 as a
  // mesh. The inverted value 0x3D has bits 0, 2, 3, 4 and 5 set and bit 1 clear; Dump shows such a
  // value as invertedActiveFaces 61 (0x3D).
  const char* text = R"(
occluder mesh 0x10
  block -5 0 -5 5 40 5
end
occluder box 0x11
  min 10 0 -2
  max 14 6 2
end
occluder box 0x12
  min -14 0 -2
  max -10 6 2
  showcontained
end
occluder box 0x13
  min -50 -1 -50
  max 50 30 50
  inverted 0x3D
end
occluder oriented 0x14
  centre 0 3 20
  half 4 3 1
  yaw 30
end
entry 0x11
)";
  W::OccluderTableDesc city;
  std::string error;
  if (!W::ParseOccluderTableDescription(text, &city, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  W::OccluderTableLayout layout;
  // This call also fills layout with the place of each record in the bytes, which the patch needs.
  // badEdge is a separate copy, so city.occ is written from the unpatched description.
  std::vector<std::uint8_t> badEdge = W::WriteOccluderTable(city, &layout);
  // The mesh's first face record names edge 300.
  const auto& mesh = *reinterpret_cast<F::MeshRecord*>(badEdge.data() + layout.records[0]);
  // aFaces and aEdgeRecords count from the record, so the record's own offset is added in both
  // places.
  auto& face = *reinterpret_cast<F::Face*>(badEdge.data() + layout.records[0] + mesh.aFaces);
  reinterpret_cast<BE<std::uint16_t>*>(badEdge.data() + layout.records[0] + face.aEdgeRecords)[0] = 300;
  const qmtool::Seed seeds[] = {
      {"empty.occ", W::WriteOccluderTable(W::OccluderTableDesc{})},
      {"city.occ", W::WriteOccluderTable(city)},
      {"bad_edge.occ", badEdge},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// Word counts must match exactly, so an extra argument leads to the usage message and not to a
// command.
int Run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: occ build DESC OUT | dump FILE | seeds DIR");
}

}  // namespace

// Built before main runs; it ties the word "occ" to Run, and nothing else here refers to it.
static qmtool::Command occ{"occ", "build DESC OUT | dump FILE | seeds DIR",
                           "build an occluder table from a description, check and print one", &Run};
