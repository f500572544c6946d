// Serialisation of impact surface matrices.
#include "writers/impact_surface_matrix_writer.h"

#include <algorithm>

#include "foundation/hash.h"

namespace quillmoor::writers {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Keeps only the low 16 bits: 0x12345 is written as 0x2345.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
// Overwrites four existing bytes without growing the buffer, which lets Finish fill in offsets
// once they are known.
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void Align4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace

int ImpactSurfaceMatrixWriter::Impact(const std::string& name) {
  // The size is read before the insertion, so the stored index is the new row's own: 0 for the
  // first. Names are not merged, so adding one twice makes two rows.
  m_impacts.push_back({TULM::Common::HashString_SDBM(name.c_str()), static_cast<std::uint32_t>(m_impacts.size())});
  return static_cast<int>(m_impacts.size()) - 1;
}

int ImpactSurfaceMatrixWriter::ImpactType(std::uint32_t id) {
  // Shares the row sequence with Impact, so named and numbered rows can be mixed.
  m_impacts.push_back({id, static_cast<std::uint32_t>(m_impacts.size())});
  return static_cast<int>(m_impacts.size()) - 1;
}

int ImpactSurfaceMatrixWriter::Surface(const std::string& name) {
  m_surfaces.push_back({TULM::Common::HashString_SDBM(name.c_str()), static_cast<std::uint32_t>(m_surfaces.size())});
  return static_cast<int>(m_surfaces.size()) - 1;
}

int ImpactSurfaceMatrixWriter::SurfaceType(std::uint32_t id) {
  m_surfaces.push_back({id, static_cast<std::uint32_t>(m_surfaces.size())});
  return static_cast<int>(m_surfaces.size()) - 1;
}

int ImpactSurfaceMatrixWriter::Effect(const TULM::Common::guid128_t& id, const std::string& name) {
  m_effects.push_back({id, name});
  return static_cast<int>(m_effects.size()) - 1;
}

ImpactSurfaceMatrixWriter& ImpactSurfaceMatrixWriter::Cell(int impact, int surface, std::uint16_t effect) {
  // Nothing is checked until Finish, so a cell may be set before its row or column is added.
  m_cells.push_back({impact, surface, effect});
  return *this;
}

ImpactSurfaceMatrixWriter& ImpactSurfaceMatrixWriter::ClaimCounts(std::uint16_t impacts, std::uint16_t surfaces,
                                                                  std::uint16_t effects) {
  m_claim = true;
  m_claimed[0] = impacts;
  m_claimed[1] = surfaces;
  m_claimed[2] = effects;
  return *this;
}

std::vector<std::uint8_t> ImpactSurfaceMatrixWriter::Finish() const {
  const std::size_t rows = m_impacts.size();
  const std::size_t cols = m_surfaces.size();
  std::vector<std::uint16_t> matrix(rows * cols, kNoEffect);
  for (const CellValue& c : m_cells) {
    // Cells outside the final matrix are dropped. Of several values for one cell, the last one
    // stays.
    if (c.impact < 0 || c.surface < 0 || static_cast<std::size_t>(c.impact) >= rows ||
        static_cast<std::size_t>(c.surface) >= cols)
      continue;
    // Row-major: with 3 columns, row 1 and column 2 give index 1 * 3 + 2 = 5.
    matrix[static_cast<std::size_t>(c.impact) * cols + static_cast<std::size_t>(c.surface)] = c.effect;
  }
  std::vector<std::uint8_t> out;
  Put32(out, m_magic);
  Put16(out, static_cast<std::uint16_t>(m_version));
  // Claimed counts change the header alone; the data below still follows the real lists.
  Put16(out, m_claim ? m_claimed[0] : static_cast<std::uint32_t>(rows));
  Put16(out, m_claim ? m_claimed[1] : static_cast<std::uint32_t>(cols));
  Put16(out, m_claim ? m_claimed[2] : static_cast<std::uint32_t>(m_effects.size()));
  // Reserves the four offset words at bytes 12 to 27, filled in as each part's start is reached.
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  Set32(out, 12, static_cast<std::uint32_t>(out.size()));
  for (std::uint16_t cell : matrix) Put16(out, cell);
  // An odd number of cells ends off a four-byte boundary: 3 cells end at byte 34, so two zeros
  // bring the effects to 36.
  Align4(out);
  Set32(out, 16, static_cast<std::uint32_t>(out.size()));
  for (const Vfx& v : m_effects) {
    for (std::uint32_t w : v.id.m_data) Put32(out, w);
    // At most 15 characters are kept, so the 16-byte field always ends in a zero.
    for (std::size_t i = 0; i < 16; ++i) out.push_back(i < v.name.size() && i < 15 ? static_cast<std::uint8_t>(v.name[i]) : 0);
  }
  // Takes the list by value because sorting must not disturb the members. The stored index still
  // names the row or column after the sort; types with equal ids have no guaranteed order.
  auto types = [&out](std::vector<Type> list, std::size_t offsetField) {
    std::sort(list.begin(), list.end(), [](const Type& a, const Type& b) { return a.id < b.id; });
    Set32(out, offsetField, static_cast<std::uint32_t>(out.size()));
    for (const Type& t : list) {
      Put32(out, t.id);
      Put32(out, t.index);
    }
  };
  types(m_impacts, 20);
  types(m_surfaces, 24);
  return out;
}

}  // namespace quillmoor::writers
