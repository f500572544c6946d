// qmtool bnm: builds a "BricknMortarRes" image from a text description, and
// prints one: every record by id, venue, neighbourhood, family, store type
// and state bits.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/buildings/bnm_format.h"
#include "qmtool/command.h"
#include "writers/bnm_writer.h"

namespace {

constexpr const char* kCmd = "bnm";

const char* StoreType(std::uint32_t flags) {
  switch (flags & 0x1C0) {
    case 0x00: return "business";
    case 0x40: return "racket";
    case 0x80: return "side store";
    case 0x100: return "safehouse";
    default: return "mixed";
  }
}

int Build(const char* description, const char* out) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, description, &text)) return 1;
  std::vector<quillmoor::writers::BnmRecord> records;
  std::string error;
  if (!quillmoor::writers::ParseBnmDescription(std::string(text.begin(), text.end()), records, error))
    return qmtool::Fail(kCmd, "%s: %s", description, error.c_str());
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteBnm(records);
  if (!qmtool::WriteFile(kCmd, out, image.data(), image.size())) return 1;
  std::printf("%s: %zu records, %zu bytes\n", out, records.size(), image.size());
  return 0;
}

int Dump(const char* path) {
  namespace BnM = TULM::Modules::BnM;
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  std::uint32_t count = 0;
  const BnM::Result r = BnM::Open(bytes.data(), bytes.size(), count);
  if (r != BnM::Result::kOk) return qmtool::Fail(kCmd, "%s: BricknMortarRes refused: %s", path, BnM::Describe(r));
  std::printf("version 5\ncount %u\n", count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TULM::Modules::BnMPacket p = BnM::ReadPacket(bytes.data(), i);
    const std::uint32_t* w = p.buildingGUID.m_data;
    std::printf("record %u: buildingGUID 0x%08X,0x%08X,0x%08X,0x%08X (id 0x%08X) venueID %u neighborhood %d "
                "controllingFamily %u storeType %s buildingFlags 0x%08X doorXCoord %g doorZCoord %g%s\n",
                i, w[0], w[1], w[2], w[3], w[0] + w[1], p.venueID, p.neighborhood, p.controllingFamily,
                StoreType(p.buildingFlags), p.buildingFlags, static_cast<double>(p.doorXCoord),
                static_cast<double>(p.doorZCoord), p.controllingFamily >= 11 ? " (skipped: family)" : "");
  }
  return 0;
}

int RunBnm(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  return qmtool::Fail(kCmd, "usage: bnm build DESCRIPTION OUT | bnm dump FILE");
}

const qmtool::Command kBnmCommand{"bnm", "build DESCRIPTION OUT | dump FILE", "build or print business records",
                                  &RunBnm};

}  // namespace
