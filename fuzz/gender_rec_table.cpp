// Fuzz target for the gender-recording table reader ("GRT"): the input is
// the resource image. A table the reader accepts answers, for every key of
// its rows and a few other names, the name in every column and one past.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modules/audio/gender_rec_format.h"
#include "modules/audio/gender_rec_resource_handler.h"

namespace {

using TULM::Modules::GenderRecResourceHandler;
namespace F = TULM::GenderRecFormat;

volatile std::uint32_t g_sink;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized copy, so any read past the input is seen.
  std::vector<std::uint8_t> bytes(data, data + size);
  ImageView image(bytes.data(), bytes.size());
  GenderRecResourceHandler handler(nullptr);
  const bool accepted = handler.SetTable(image);
  Check(accepted == image.Ok());
  if (!accepted) {
    Check(handler.FilterGenderSound("greet_m_01", 0) == nullptr);
    return 0;
  }
  const auto* h = reinterpret_cast<const F::Header*>(bytes.data());
  const std::uint32_t cols = static_cast<std::uint32_t>(h->cols.get());
  const std::uint32_t rows = static_cast<std::uint32_t>(h->rows.get());
  std::vector<std::string> names = {"", "greet_m_01", std::string(24, 'a'), std::string(30, 'b')};
  const char* cells = reinterpret_cast<const char*>(bytes.data() + sizeof(F::Header));
  for (std::uint32_t r = 0; cols != 0 && r < rows && r < 64; ++r) {
    const char* key = cells + static_cast<std::size_t>(r) * cols * F::kCellSize;
    names.emplace_back(key, F::CellLength(key));
  }
  for (const std::string& name : names) {
    for (std::uint32_t c = 0; c <= cols && c < 8; ++c) {
      const char* found = handler.FilterGenderSound(name.c_str(), c);
      Check(c < cols || found == nullptr);
      if (found != nullptr) g_sink = g_sink + static_cast<std::uint32_t>(std::strlen(found));
    }
  }
  return 0;
}
