#pragma once
// Writer of "ISM" resources (version 2): a 28-byte header {magic 0x5BA08CAA,
// version, impact, surface and effect counts, offsets of the cell matrix,
// the effect list and the two type arrays}, then the u16 cells row by row,
// the 32-byte effect records {128-bit id, 16-byte name} and the {id, index}
// records of the impact and surface types sorted by id. Big-endian. Types
// take their row or column in the order they are added.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

class ImpactSurfaceMatrixWriter {
 public:
  static constexpr std::uint16_t kNoEffect = 0xFFFF;

  // A row (column) named by the name hash of `name`; returns its index.
  int Impact(const std::string& name);
  // A row of a numbered type: the bullet tables take the hit's surface
  // type (the material's, 103 on glass) as their impact type.
  int ImpactType(std::uint32_t id);
  int Surface(const std::string& name);
  // A column of a numbered surface type (the material types of bodies).
  int SurfaceType(std::uint32_t id);
  // An effect of the list; returns its index.
  int Effect(const TULM::Common::guid128_t& id, const std::string& name);
  // The effect index of a cell (every cell starts empty).
  ImpactSurfaceMatrixWriter& Cell(int impact, int surface, std::uint16_t effect);

  // For malformed images: another magic or version, or counts written over
  // the real ones (what the header claims, not what follows).
  ImpactSurfaceMatrixWriter& Magic(std::uint32_t magic) {
    m_magic = magic;
    return *this;
  }
  ImpactSurfaceMatrixWriter& Version(std::int16_t version) {
    m_version = version;
    return *this;
  }
  ImpactSurfaceMatrixWriter& ClaimCounts(std::uint16_t impacts, std::uint16_t surfaces, std::uint16_t effects);

  std::vector<std::uint8_t> Finish() const;

 private:
  struct Type {
    std::uint32_t id;
    std::uint32_t index;
  };
  struct Vfx {
    TULM::Common::guid128_t id;
    std::string name;
  };
  struct CellValue {
    int impact;
    int surface;
    std::uint16_t effect;
  };
  std::uint32_t m_magic = 0x5BA08CAA;
  std::int16_t m_version = 2;
  bool m_claim = false;
  std::uint16_t m_claimed[3] = {0, 0, 0};
  std::vector<Type> m_impacts;
  std::vector<Type> m_surfaces;
  std::vector<Vfx> m_effects;
  std::vector<CellValue> m_cells;
};

}  // namespace quillmoor::writers
