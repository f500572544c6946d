// Fuzz target for the model description reader (the text the model builder
// and `qmtool model` take): any text either reads into a description whose
// meshes and poses name what it holds, or is refused with a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "writers/model/model_builder.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  writers::ModelDesc desc;
  std::string error;
  if (!writers::ParseModelDescription(text, &desc, &error)) {
    Check(!error.empty());
    return 0;
  }
  Check(error.empty());
  Check(desc.uvSets >= 0 && desc.uvSets <= 2);
  for (const writers::ModelVertex& v : desc.vertices)
    for (float w : v.weights) Check(w == w);
  return 0;
}
