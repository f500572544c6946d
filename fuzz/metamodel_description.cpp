// Fuzz target for the text descriptions of metamodels: a description that
// reads writes an image the metamodel reader accepts, with the counts the
// description gave; a refused one says why.
#include "writers/metamodel_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/modules/metamodel/metamodel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillmoor::writers::MetaModelContents contents;
  std::string error;
  if (!quillmoor::writers::ParseMetaModelDescription(std::string_view(reinterpret_cast<const char*>(data), size),
                                                     &contents, &error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteMetaModel(contents);
  // In aligned memory, ending where the image ends.
  std::vector<std::uint64_t> words(image.size() / 8 + 1);
  std::memcpy(words.data(), image.data(), image.size());
  const char* why = nullptr;
  const auto* mm = TULM::Framework::MM_MetaModel::Fixup(words.data(), image.size(), &why);
  if (mm == nullptr) std::abort();
  if (mm->m_nAssets != contents.assets.size() || mm->m_nStates != contents.states.size() ||
      mm->m_nVariables != contents.variables.size() || mm->m_nParts != contents.parts.size())
    std::abort();
  return 0;
}
