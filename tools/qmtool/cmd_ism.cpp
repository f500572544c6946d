// qmtool ism: "dump FILE" prints an impact surface matrix (its types, effects
// and cells); "sample DIR" writes sample matrices (the fuzz seeds in
// fuzz/corpus/impact_surface_matrix).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "foundation/guid.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "qmtool/command.h"
#include "writers/impact_surface_matrix_writer.h"

namespace {

constexpr const char* kCmd = "ism";
using TULM::Common::guid128_t;
using TULM::Modules::ImpactSurfaceMatrix;
using quillmoor::writers::ImpactSurfaceMatrixWriter;

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  ImpactSurfaceMatrix::Table t;
  const char* error = nullptr;
  if (!ImpactSurfaceMatrix::Parse(bytes.data(), bytes.size(), t, &error))
    return qmtool::Fail(kCmd, "%s: not an impact surface matrix: %s", path, error);
  std::printf("impact surface matrix: %u impact types, %u surface types, %u effects\n", t.m_numImpactTypes,
              t.m_numSurfaceTypes, t.m_numVfxGuids);
  const std::uint8_t* vfx = bytes.data() + KZ::Endian::big_get(bytes.data() + 16, 4);
  for (std::uint32_t i = 0; i < t.m_numVfxGuids; ++i) {
    const std::uint8_t* r = vfx + 32u * i;
    char name[17] = {};
    std::memcpy(name, r + 16, 16);
    std::printf("  effect %u: %08X-%08X-%08X-%08X \"%s\"\n", i, KZ::Endian::big_get(r, 4),
                KZ::Endian::big_get(r + 4, 4), KZ::Endian::big_get(r + 8, 4), KZ::Endian::big_get(r + 12, 4), name);
  }
  for (std::uint32_t i = 0; i < t.m_numImpactTypes; ++i) {
    const std::uint8_t* r = t.m_pImpactTypeArray + 8u * i;
    const std::uint32_t row = KZ::Endian::big_get(r + 4, 4);
    std::printf("  impact 0x%08X row %u:", KZ::Endian::big_get(r, 4), row);
    for (std::uint32_t c = 0; c < t.m_numSurfaceTypes && row < t.m_numImpactTypes; ++c) {
      const std::uint32_t cell =
          KZ::Endian::big_get(t.m_pMatrixOfGuidIndices + 2u * ((c + row * t.m_numSurfaceTypes) & 0xFFFF), 2);
      if (cell == ImpactSurfaceMatrix::kNoEffect)
        std::printf(" -");
      else
        std::printf(" %u%s", cell, cell >= t.m_numVfxGuids ? "(none)" : "");
    }
    std::printf("\n");
  }
  for (std::uint32_t i = 0; i < t.m_numSurfaceTypes; ++i) {
    const std::uint8_t* r = t.m_pSurfaceTypeArray + 8u * i;
    std::printf("  surface 0x%08X column %u\n", KZ::Endian::big_get(r, 4), KZ::Endian::big_get(r + 4, 4));
  }
  return 0;
}

int Sample(const char* dir) {
  ImpactSurfaceMatrixWriter combat;
  const int bullet = combat.Impact("bullet");
  const int fist = combat.Impact("fist");
  const int concrete = combat.Surface("concrete");
  const int water = combat.Surface("water");
  combat.Cell(bullet, concrete, static_cast<std::uint16_t>(combat.Effect(guid128_t{1, 2, 3, 4}, "fx_spark")));
  combat.Cell(fist, water, static_cast<std::uint16_t>(combat.Effect(guid128_t{5, 6, 7, 8}, "fx_splash")));
  combat.Cell(fist, concrete, 9);  // past the effect list
  // The characters' blows on heads (100), bodies (101) and blocking arms
  // (104): one effect per blow and surface.
  ImpactSurfaceMatrixWriter characters;
  const char* const blows[] = {"fist", "kick", "knee", "headbutt", "elbow"};
  const std::uint32_t surfaces[] = {100, 101, 104};
  int columns[3];
  for (int c = 0; c < 3; ++c) columns[c] = characters.SurfaceType(surfaces[c]);
  for (int b = 0; b < 5; ++b) {
    const int row = characters.Impact(blows[b]);
    for (int c = 0; c < 3; ++c) {
      const std::string name = std::string("fx_") + blows[b] + "_" + std::to_string(surfaces[c]);
      const int effect = characters.Effect(
          guid128_t{0xC4A7F000u, static_cast<std::uint32_t>(b), surfaces[c], 1}, name.substr(0, 15));
      characters.Cell(row, columns[c], static_cast<std::uint16_t>(effect));
    }
  }
  // Footsteps on the floor's material (type 2): the people's heel and the
  // player's, each an effect sequence of the characters' stream that plays
  // its step sound.
  const int floor = characters.SurfaceType(2);
  const struct {
    const char* impact;
    const char* id;
    const char* effect;
  } steps[] = {{"heel", "{C4A7F100-0000-0000-0000-000000000001}", "fx_step"},
               {"heel_player", "{C4A7F100-0000-0000-0000-000000000002}", "fx_step_player"}};
  for (const auto& step : steps) {
    const int effect = characters.Effect(guid128_t(TULM::Common::guidstr_t(step.id)), step.effect);
    characters.Cell(characters.Impact(step.impact), floor, static_cast<std::uint16_t>(effect));
  }
  // The range's gun table "bullet_revolver" (every gun without an impact
  // name of its own shoots by it): a bullet looks its effect up by the
  // surface type it hit as the impact type, in the single column 0. Dust
  // off plain surfaces (1) and the street's brick and asphalt (2), blood off
  // bodies (100, 101), shards off glass (103): effect sequences of the
  // range's stream.
  ImpactSurfaceMatrixWriter revolver;
  const int anySurface = revolver.SurfaceType(0);
  const auto rangeEffect = [&revolver](const char* id, const char* name) {
    return static_cast<std::uint16_t>(revolver.Effect(guid128_t(TULM::Common::guidstr_t(id)), name));
  };
  const std::uint16_t dust = rangeEffect("{C17E0133-0000-0000-0000-00000000000A}", "fx_bullet_dust");
  const std::uint16_t blood = rangeEffect("{C17E0133-0000-0000-0000-00000000000B}", "fx_bullet_blood");
  const std::uint16_t glass = rangeEffect("{C17E0133-0000-0000-0000-00000000000C}", "fx_bullet_glass");
  revolver.Cell(revolver.ImpactType(1), anySurface, dust);
  revolver.Cell(revolver.ImpactType(2), anySurface, dust);
  revolver.Cell(revolver.ImpactType(100), anySurface, blood);
  revolver.Cell(revolver.ImpactType(101), anySurface, blood);
  revolver.Cell(revolver.ImpactType(103), anySurface, glass);
  ImpactSurfaceMatrixWriter lying(combat);
  lying.ClaimCounts(40, 40, 2);
  const struct {
    const char* file;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {"combat.ism", combat.Finish()},
      {"characters.ism", characters.Finish()},
      {"bullet_revolver.ism", revolver.Finish()},
      {"empty.ism", ImpactSurfaceMatrixWriter().Finish()},
      {"claims_more.ism", lying.Finish()},
      {"version1.ism", ImpactSurfaceMatrixWriter(combat).Version(1).Finish()},
  };
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.file;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

int RunIsm(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: ism dump FILE | ism sample DIR");
}

qmtool::Command ism{"ism", "dump FILE | sample DIR", "print or write impact surface matrices", &RunIsm};

}  // namespace
