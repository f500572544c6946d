// qmtool vardict: "dump FILE" prints a variable dictionary's records (the
// variables a level creates with their flags and initial values); "sample
// DIR" writes sample dictionaries (the fuzz seeds in
// fuzz/corpus/variable_dictionary).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "framework/modules/logic/variable_manager.h"
#include "qmtool/command.h"
#include "writers/variable_dictionary_writer.h"

namespace {

// Checks a dictionary by loading it into a real VariableManager, then reads the same bytes again
// to print them record by record. The second pass decodes header and records by fixed offsets and
// relies on the load having accepted them first. The manager is also asked what it holds for each
// id, which shows the records that did not take effect. The sample path runs the other way, from
// writer to files that the dump can read.
constexpr const char* kCmd = "vardict";
using TULM::Framework::Modules::VariableManager;
using quillmoor::writers::VariableDictionaryWriter;

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  VariableManager vars(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 4096, 1, 1);
  if (!vars.LoadDictionary(bytes.data(), static_cast<std::uint32_t>(bytes.size())))
    return qmtool::Fail(kCmd, "%s: not a version-3 variable dictionary with records inside the file", path);
  // These direct reads have no bounds check of their own, so they must stay behind the successful
  // load.
  const std::uint32_t count = KZ::Endian::big_get(bytes.data() + 4, 4);
  std::printf("variable dictionary: %u records, name table %u bytes\n", count, KZ::Endian::big_get(bytes.data() + 8, 4));
  for (std::uint32_t i = 0; i < count; ++i) {
    // Records start after the 12-byte header and are 16 bytes apart, so record 2 begins at 12 + 32
    // = 44.
    const std::uint8_t* r = bytes.data() + 12 + 16 * static_cast<std::size_t>(i);
    const std::uint32_t id = KZ::Endian::big_get(r, 4);
    const std::uint32_t flags = KZ::Endian::big_get(r + 4, 4);
    const auto initial = static_cast<std::int32_t>(KZ::Endian::big_get(r + 8, 4));
    const int index = vars.FindVariable(static_cast<std::int32_t>(id));
    // A record counts as ignored when the manager holds another value or other flags under its id.
    // In repeated.vd the second "Gold" differs from the first in both numbers.
    const bool first = index >= 0 && vars.GetVariableValue(index) == initial &&
                       vars.GetEntry(index)->flags == static_cast<std::uint16_t>(flags);
    std::printf("  0x%08X flags 0x%04X%s initial %d%s\n", id, flags & 0xFFFF, (flags & 1) != 0 ? " (persistent)" : "",
                initial, first ? "" : " (repeats an earlier record: ignored)");
  }
  return 0;
}

int Sample(const char* dir) {
  const struct {
    const char* file;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {"level.vd", VariableDictionaryWriter().Add("Gold", 1, 100).Add("DoorsOpen", 0, 0).Add("Alarm", 0, -1).Finish()},
      {"repeated.vd", VariableDictionaryWriter().Add("Gold", 1, 5).Add("Gold", 0, 9).Finish()},
      {"empty.vd", VariableDictionaryWriter().Finish()},
      {"version2.vd", VariableDictionaryWriter().Version(2).Add("Gold", 1, 5).Finish()},
  };
  // The first failed write ends the run, and files already written stay.
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.file;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

int RunVarDict(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: vardict dump FILE | vardict sample DIR");
}

qmtool::Command vardict{"vardict", "dump FILE | sample DIR", "print or write variable dictionaries", &RunVarDict};

}  // namespace
