// Fuzz target for the UI table reader: the input is a "UIC" resource. A
// table the reader accepts answers every cell inside it, each string cell
// with a text that ends inside the table's string buffer; a refused table
// keeps nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "system/ui/ui_csv_table.h"
#include "writers/save_game_script.h"
#include "fuzz_check.h"

namespace {
using qmfuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillmoor::writers::SaveRunAllocator allocator;
  {
    TULM::Modules::UICSVTable table;
    const bool ok = table.Create(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), &allocator);
    Check(ok == TULM::Modules::CheckUICSVResource(data, size, nullptr));
    if (!ok) {
      Check(allocator.live == 0);
      return 0;
    }
    const std::uint32_t rows = table.GetNumRows() < 64 ? table.GetNumRows() : 64;
    const std::uint32_t cols = table.GetNumColumns() < 64 ? table.GetNumColumns() : 64;
    for (std::uint32_t c = 0; c <= cols; ++c) {
      const char* name = table.GetFieldName(c);
      Check((name == nullptr) == table.IsFieldNumeric(c));
      if (name != nullptr) Check(std::strlen(name) <= size);
    }
    for (std::uint32_t r = 0; r <= rows; ++r) {
      for (std::uint32_t c = 0; c <= cols; ++c) {
        const char* text = table.GetString(r, c);
        Check((text == nullptr) == table.IsNumeric(r, c));
        Check(table.GetNumeric(r, c) >= 0);
        if (text != nullptr) Check(std::strlen(text) <= size);
      }
    }
  }
  Check(allocator.live == 0);
  return 0;
}
