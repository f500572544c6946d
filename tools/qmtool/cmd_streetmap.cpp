// qmtool streetmap: `streetmap dump FILE [--at X Y Z [--facing X Y Z]]`
// checks a street map ("Streetmap") as the game loads it and prints its
// header, every name with its name hash and every node with its links; with
// --at the street handler starts tracking at the position and prints the
// street and the cross street ahead along the facing direction (default
// +Z). `streetmap build DESC OUT` writes the map of a text description
// (street_map_writer.h); `streetmap seeds DIR` writes the fuzz seeds
// (fuzz/corpus/street_map).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "modules/hud/street_map_handler.h"
#include "qmtool/command.h"
#include "writers/street_map_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::StreetMapFormat;

constexpr const char* kCmd = "streetmap";

// Reads three consecutive arguments starting at argv[0], so the caller must first make sure that
// three are there. strtof stops at the first character it can't use, and the two tests on end turn
// down an empty argument as well as one with a tail such as "1.5x". On failure the fields parsed
// before the bad one have already been written to out.
bool ParseVector(char** argv, ZwV3d* out) {
  char* end = nullptr;
  float* fields[3] = {&out->x, &out->y, &out->z};
  for (int i = 0; i < 3; ++i) {
    *fields[i] = std::strtof(argv[i], &end);
    if (end == argv[i] || *end != '\0') return false;
  }
  return true;
}

// Turns a hash back into text by hashing the map's names in index order until one matches. If two
// names share a hash, the lower index wins. A hash that no name has gives "", so the result can be
// printed without a null test.
const char* NameOfHash(const TULM::StreetMapHandler& streets, std::uint32_t hash) {
  for (std::int32_t i = 0; i < streets.GetNameCount(); ++i)
    if (TULM::Common::HashString_SDBM(streets.GetStreetName(i)) == hash) return streets.GetStreetName(i);
  return "";
}

int Dump(int argc, char** argv) {
  const char* path = argv[2];
  ZwV3d at{0, 0, 0}, facing{0, 0, 1};
  bool track = false;
  // An option takes up four arguments, its word and three numbers, which is why i advances by 4.
  // With `dump FILE --at 1 2 3` argc is 7 and i + 3 is 6, which just fits; with one number less
  // the test below fails before ParseVector could run past the arguments.
  for (int i = 3; i < argc; i += 4) {
    const std::string option = argv[i];
    if (i + 3 >= argc) return qmtool::Fail(kCmd, "%s needs X Y Z", option.c_str());
    if ((option != "--at" && option != "--facing") || !ParseVector(argv + i + 1, option == "--at" ? &at : &facing))
      return qmtool::Fail(kCmd, "usage: streetmap dump FILE [--at X Y Z [--facing X Y Z]]");
    // The two options may come in either order, and a repeated one overwrites the earlier value.
    // --facing alone is parsed but doesn't start the tracking.
    track = track || option == "--at";
  }
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  char error[128] = "";
  // Has to come before BindMap: the printing below follows the header, names and nodes of the
  // bound map with no range checks of its own.
  if (!F::Validate(bytes.data(), bytes.size(), error, sizeof error))
    return qmtool::Fail(kCmd, "%s: not a usable street map: %s", path, error);
  TULM::StreetMapHandler streets;
  streets.BindMap(bytes.data(), bytes.size());
  const F::Header& h = *streets.m_Header;
  std::printf("%s: street map, %zu bytes\n", path, bytes.size());
  std::printf("id 0x%08X\nversion %d (%s names)\nnameOffset %d\nnameCount %d\nnodeOffset %d\nnodeCount %d\n",
              h.id.get(), h.version.get(), h.version.get() == F::kOffsetTableVersion ? "offset-table" : "fixed-record",
              h.nameOffset.get(), h.nameCount.get(), h.nodeOffset.get(), h.nodeCount.get());
  std::printf("scalex %g\nscaley %g\nscalez %g\nscalew %g\n", h.scalex.get(), h.scaley.get(), h.scalez.get(),
              h.scalew.get());
  for (std::int32_t i = 0; i < streets.GetNameCount(); ++i)
    std::printf("name %d: \"%s\" hash 0x%08X\n", i, streets.GetStreetName(i),
                TULM::Common::HashString_SDBM(streets.GetStreetName(i)));
  for (std::int32_t i = 0; i < streets.GetNodeCount(); ++i) {
    const F::NodeFields f = F::Unpack(streets.m_Node[i]);
    std::printf("node %d: X %d Y %d Z %d W %d", i, f.x, f.y, f.z, f.w);
    for (int l = 0; l < F::kLinkCount; ++l) {
      // Empty slots are skipped, but l goes on counting, so the printed number is the slot in the
      // node and the numbers may have gaps.
      if (f.links[l].StreetIndex == F::kEmptyStreet) continue;
      std::printf(" link %d street %u next %u", l, f.links[l].StreetIndex, f.links[l].NextNodeIndex);
    }
    std::printf("\n");
  }
  if (track) {
    // The order matters: Gets takes a facing but no position, so what it reports depends on the
    // position handed to Init and Update before it.
    streets.Init(&at);
    streets.Update(&at);
    std::uint32_t street = 0, cross = 0;
    streets.Gets(street, cross, &facing);
    std::printf("at %g %g %g facing %g %g %g: segment %d-%d\n", at.x, at.y, at.z, facing.x, facing.y, facing.z,
                streets.m_NearestStreetN1Index, streets.m_NearestStreetN2Index);
    std::printf("street 0x%08X \"%s\"\ncross street 0x%08X \"%s\"\n", street, NameOfHash(streets, street), cross,
                NameOfHash(streets, cross));
  }
  return 0;
}

// Parses the description, builds the image in memory and puts it through the same Validate that
// Dump uses. Writing comes last, so a description that fails to parse or a map that would be
// refused leaves the output path untouched.
int Build(const char* descPath, const char* outPath) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, descPath, &text)) return 1;
  W::StreetMapDesc desc;
  std::string error;
  if (!W::ParseStreetMapDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc,
                                    &error))
    return qmtool::Fail(kCmd, "%s:%s", descPath, error.c_str());
  const std::vector<std::uint8_t> bytes = W::BuildStreetMap(desc);
  char reason[128] = "";
  if (!F::Validate(bytes.data(), bytes.size(), reason, sizeof reason))
    return qmtool::Fail(kCmd, "%s: the map would be refused: %s", descPath, reason);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu streets, %zu nodes, %zu bytes\n", outPath, desc.names.size(), desc.nodes.size(), bytes.size());
  return 0;
}

// A grid of three streets running along Z and three along X, 40 units apart,
// with junction nodes linked both ways.
W::StreetMapDesc Grid(std::int32_t version) {
  W::StreetMapDesc d;
  d.version = version;
  d.scale[3] = 0.5f;
  // The order of the names matters because links refer to them by index. Names 0 to 2 are the
  // lines of constant Z, picked by k, and names 3 to 5 are the lines of constant X, picked by 3 +
  // i.
  d.names = {"street_north", "street_middle", "street_south", "avenue_west", "avenue_centre", "avenue_east"};
  for (std::int32_t i = 0; i < 3; ++i) {
    for (std::int32_t k = 0; k < 3; ++k) {
      F::NodeFields f;
      f.x = 40 * i;
      f.z = 40 * k;
      f.w = 16;
      // Nodes are numbered in the order they are pushed, so a step in k changes n by 1 and a step
      // in i changes it by 3. The links below rely on this: n - 1 and n + 1 are the neighbours
      // along Z, n - 3 and n + 3 those along X.
      const std::int32_t n = 3 * i + k;
      // Links are packed from slot 0, and the border tests leave out neighbours outside the grid.
      // Centre node 4 (i = 1, k = 1) gets street 4 to nodes 3 and 5, then street 1 to nodes 1 and
      // 7. Corner node 0 gets just street 3 to node 1 and street 0 to node 3.
      int l = 0;
      if (k > 0) f.links[l++] = {static_cast<std::uint32_t>(3 + i), static_cast<std::uint32_t>(n - 1)};
      if (k < 2) f.links[l++] = {static_cast<std::uint32_t>(3 + i), static_cast<std::uint32_t>(n + 1)};
      if (i > 0) f.links[l++] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(n - 3)};
      if (i < 2) f.links[l++] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(n + 3)};
      d.nodes.push_back(f);
    }
  }
  return d;
}

int Seeds(const char* dir) {
  W::StreetMapDesc badLink = Grid(F::kOffsetTableVersion);
  // The grid has nodes 0 to 8, so 900 points far outside it. Node 4 is the centre, whose slot 0 is
  // in use and led to node 3.
  badLink.nodes[4].links[0].NextNodeIndex = 900;
  W::StreetMapDesc manyNames = Grid(1);
  // Overrides the stored count alone: the description still holds six names.
  manyNames.nameCount = 257;
  W::StreetMapDesc shortNodes = Grid(F::kOffsetTableVersion);
  // One more than the nine nodes that the grid really has.
  shortNodes.nodeCount = 10;
  // Nodes and name offsets off their alignment (the game reads them in place).
  W::StreetMapLayout layout;
  // Built just to learn where the writer places the nodes. The returned bytes are dropped, and the
  // offset in layout serves to shift nodeOffset below.
  W::BuildStreetMap(Grid(1), &layout);
  W::StreetMapDesc misalignedNodes = Grid(1);
  misalignedNodes.nodeOffset = static_cast<std::int32_t>(layout.nodes) - 2;
  W::StreetMapDesc misalignedNames = Grid(F::kOffsetTableVersion);
  misalignedNames.nameOffset = F::kHeaderSize + 1;
  // Unlike Build, nothing here goes through Validate, because the altered maps are meant to reach
  // the fuzzer as they are. The first three entries are unaltered descriptions: an empty one and
  // the grid in both name layouts.
  const qmtool::Seed seeds[] = {
      {"empty.stm", W::BuildStreetMap(W::StreetMapDesc{})},
      {"grid_table.stm", W::BuildStreetMap(Grid(F::kOffsetTableVersion))},
      {"grid_records.stm", W::BuildStreetMap(Grid(1))},
      {"bad_link.stm", W::BuildStreetMap(badLink)},
      {"many_names.stm", W::BuildStreetMap(manyNames)},
      {"short_nodes.stm", W::BuildStreetMap(shortNodes)},
      {"misaligned_nodes.stm", W::BuildStreetMap(misalignedNodes)},
      {"misaligned_name_offsets.stm", W::BuildStreetMap(misalignedNames)},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

// argv[1] is the subcommand. dump accepts extra arguments, which Dump checks itself, while build
// and seeds need an exact count; whatever fits none of them ends in the usage message.
int Run(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "dump") return Dump(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: streetmap dump FILE [--at X Y Z [--facing X Y Z]] | build DESC OUT | seeds DIR");
}

}  // namespace

static qmtool::Command streetmap{"streetmap", "dump FILE [--at X Y Z [--facing X Y Z]] | build DESC OUT | seeds DIR",
                                 "check and print a street map and the street at a position, build one", &Run};
