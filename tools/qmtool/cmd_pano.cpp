// qmtool pano: `pano dump FILE` checks a panorama table ("PanoResource") as
// the game loads it and prints its header, every panorama (GUID, day and
// night streams, parent) and both request lists; a damaged table is refused
// with the reader's reason. `pano build DESC OUT` writes the table of a text
// description (pano_resource_writer.h); `pano seeds DIR` writes the fuzz
// seeds (fuzz/corpus/pano_resource).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/timeofday/pano_resource_format.h"
#include "qmtool/command.h"
#include "writers/pano_resource_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::Modules::PanoResourceFormat;

constexpr const char* kCmd = "pano";

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // Records are read in place: keep the table on a 4-byte boundary.
  std::vector<std::uint32_t> words((bytes.size() + 3) / 4);
  if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
  F::Table table;
  char error[96] = "";
  if (!F::Read(words.data(), bytes.size(), &table, error, sizeof error))
    return qmtool::Fail(kCmd, "%s: not a usable panorama table: %s", path, error);
  std::printf("%s: panorama table, %zu bytes\n", path, bytes.size());
  std::printf("version 0x%08X\nnPanoResource %u\nnPanoRequestResourceAdd %u\nnPanoRequestResourceRemove %u\n",
              table.header->version.get(), table.nRecords, table.nAdds, table.nRemoves);
  for (std::uint32_t i = 0; i < table.nRecords; ++i) {
    const F::PanoResource& r = table.records[i];
    std::printf("pano %u: guid 0x%08X day 0x%08X night 0x%08X parent 0x%08X\n", i, r.guid.get(), r.dayGuid.get(),
                r.nightGuid.get(), r.parentGuid.get());
  }
  for (std::uint32_t i = 0; i < table.nAdds; ++i) std::printf("add 0x%08X\n", table.adds[i].guid.get());
  for (std::uint32_t i = 0; i < table.nRemoves; ++i) std::printf("remove 0x%08X\n", table.removes[i].guid.get());
  return 0;
}

int Build(const char* descPath, const char* outPath) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, descPath, &text)) return 1;
  W::PanoTableDesc desc;
  std::string error;
  if (!W::ParsePanoTableDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc,
                                    &error))
    return qmtool::Fail(kCmd, "%s:%s", descPath, error.c_str());
  const std::vector<std::uint8_t> bytes = W::BuildPanoTable(desc);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu panoramas, %zu bytes\n", outPath, desc.records.size(), bytes.size());
  return 0;
}

int Seeds(const char* dir) {
  W::PanoTableDesc city;
  city.records = {{0x100, 0x1001, 0x1002, 0}, {0x200, 0x2001, 0x2002, 0x100}, {0x300, 0x3001, 0x3001, 0},
                  {0x400, 0x4001, 0, 0x200},   {0x500, 0x5001, 0x5002, 0x500}, {0x600, 0, 0x6002, 0x700},
                  {0x700, 0x7001, 0x7002, 0x600}};
  city.adds = {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700, 0x900};
  city.removes = {0x300, 0x800};
  W::PanoTableDesc empty;
  W::PanoTableDesc badVersion = city;
  badVersion.version = 0xA4DC64A9;
  W::PanoTableDesc longCounts = city;
  longCounts.addCount = 0x40000000;
  const qmtool::Seed seeds[] = {
      {"empty.pano", W::BuildPanoTable(empty)},
      {"city.pano", W::BuildPanoTable(city)},
      {"bad_version.pano", W::BuildPanoTable(badVersion)},
      {"long_counts.pano", W::BuildPanoTable(longCounts)},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: pano dump FILE | build DESC OUT | seeds DIR");
}

}  // namespace

static qmtool::Command pano{"pano", "dump FILE | build DESC OUT | seeds DIR",
                            "check and print a panorama table, build one", &Run};
