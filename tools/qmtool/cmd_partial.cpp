// qmtool partial: `partial seeds DIR` writes the fuzz seeds of the blind-data
// binding of partial instances (fuzz/corpus/partial_instance_data), made by
// writers/partial_instance_data_writer.h.
#include <string>
#include <vector>

#include "qmtool/command.h"
#include "writers/partial_instance_data_writer.h"

namespace {

namespace W = quillmoor::writers;

constexpr const char* kCmd = "partial";

// The seeds: no buffers, two lamp-post atomics' colours with a gap between,
// and a block whose buffer record points past its end.
int Seeds(const char* dir) {
  std::vector<std::uint8_t> colours(4 * 24);
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> outside = W::WritePartialInstanceData({colours});
  outside[7] = 0xF0;
  const qmtool::Seed seeds[] = {
      {"empty.pid", W::WritePartialInstanceData({})},
      {"lamp.pid", W::WritePartialInstanceData({colours, std::nullopt, std::vector<std::uint8_t>{255, 200, 150, 255}})},
      {"outside.pid", outside},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: partial seeds DIR");
}

}  // namespace

static qmtool::Command partial{"partial", "seeds DIR", "write the seeds of the partial-instance blind-data binding",
                               &Run};
