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

// Converts a text description into a business-record image, prints such an image, or writes seed
// files for two formats: these images and saved building records. Build and Dump each handle one
// file and pass on the parser's or reader's reason when it is refused. Seeds makes its records in
// code, derives the damaged variants from them and sends each file to one of two directories.
constexpr const char* kCmd = "bnm";

// Looks at bits 6 to 8 alone, so other flags do not affect the name: 0x8004 masks to 0 and is a
// business. More than one of the three bits set, such as 0xC0, gives "mixed".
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
  // The parser fills records and error by reference; error is read only when it returns false, and
  // then nothing is written.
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
  // Open must succeed before any record is read: it supplies the count that bounds the ReadPacket
  // calls below.
  const BnM::Result r = BnM::Open(bytes.data(), bytes.size(), count);
  if (r != BnM::Result::kOk) return qmtool::Fail(kCmd, "%s: BricknMortarRes refused: %s", path, BnM::Describe(r));
  std::printf("version 5\ncount %u\n", count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TULM::Modules::BnMPacket p = BnM::ReadPacket(bytes.data(), i);
    const std::uint32_t* w = p.buildingGUID.m_data;
    // The id is the sum of the first two GUID words, wrapping at 32 bits: 0x102 and 2 give 0x104.
    // A family of 11 or more is still printed in full, with a note added to the line.
    std::printf("record %u: buildingGUID 0x%08X,0x%08X,0x%08X,0x%08X (id 0x%08X) venueID %u neighborhood %d "
                "controllingFamily %u storeType %s buildingFlags 0x%08X doorXCoord %g doorZCoord %g%s\n",
                i, w[0], w[1], w[2], w[3], w[0] + w[1], p.venueID, p.neighborhood, p.controllingFamily,
                StoreType(p.buildingFlags), p.buildingFlags, static_cast<double>(p.doorXCoord),
                static_cast<double>(p.doorZCoord), p.controllingFamily >= 11 ? " (skipped: family)" : "");
  }
  return 0;
}

// Seeds for the fuzz targets: business-record images and saved building
// records, whole, damaged and cut short.
int Seeds(const char* bnmDir, const char* recordDir) {
  using quillmoor::writers::BnmRecord;
  using quillmoor::writers::BuildingSaveRecord;
  std::vector<BnmRecord> records;
  for (std::uint32_t i = 0; i < 4; ++i) {
    BnmRecord r;
    r.id = TULM::Common::guid128_t(0x100 + i, i, 0, 0);
    // Records 0 to 2 get families 2, 3 and 4, while record 3 gets 11, the lowest value that Dump
    // marks as skipped.
    r.family = i == 3 ? 11 : 2 + i;
    // Record 1 is a racket and record 2 a safehouse; records 0 and 3 have none of the store type
    // bits and count as businesses.
    r.flags = i == 1 ? 0x40 : i == 2 ? 0x100 : 0x8004;
    r.neighborhood = i == 2 ? 12 : 3;
    r.venue = 27 + (i & 1);
    r.doorX = 10.0f * static_cast<float>(i);
    records.push_back(r);
  }
  const std::vector<std::uint8_t> whole = quillmoor::writers::WriteBnm(records);
  BuildingSaveRecord save;
  save.venue = 27;
  // The ids 0x100, 0x102 and 0x104 are the sums of the GUID words given to the first three records
  // above, so changing one set means changing the other.
  for (std::uint32_t i = 0; i < 3; ++i) save.businesses.push_back({i == 0 ? 0x00A00000u : 0x01000000u, 0x100 + 2 * i, 2});
  save.repairs.push_back({0x100, 600});
  save.reopens.push_back({0x100, 2800});
  // This time lies 16 below the 32-bit wrap, so adding even a small amount to it overflows.
  save.reopens.push_back({0x104, 0xFFFFFFF0u});
  const std::vector<std::uint8_t> record = quillmoor::writers::WriteBuildingSaveRecord(save);
  // Copied after the events are added, so it differs from the first record in its time flag alone.
  BuildingSaveRecord untimed = save;
  untimed.timeFlag = 0;
  const struct {
    const char* dir;
    const char* file;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {bnmDir, "four.bnm", whole},
      {bnmDir, "version4.bnm", quillmoor::writers::WriteBnm(records, 4)},
      {bnmDir, "count_past_end.bnm", quillmoor::writers::WriteBnm(records, 5, 9)},
      {bnmDir, "cut.bnm", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 50)},
      {recordDir, "three.rec", record},
      {recordDir, "untimed.rec", quillmoor::writers::WriteBuildingSaveRecord(untimed)},
      {recordDir, "cut_in_events.rec", std::vector<std::uint8_t>(record.begin(), record.end() - 12)},
      {recordDir, "cut_in_records.rec", std::vector<std::uint8_t>(record.begin(), record.begin() + 20)},
  };
  for (const auto& f : files) {
    // Each entry carries its own directory, so the two may be the same; the file names do not
    // clash.
    const std::string path = std::string(f.dir) + "/" + f.file;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

int RunBnm(int argc, char** argv) {
  // Seeds and build both take two arguments and are told apart by the action word alone; any other
  // count falls through to the usage line.
  if (argc == 4 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  return qmtool::Fail(kCmd, "usage: bnm build DESCRIPTION OUT | bnm dump FILE | bnm seeds BNM_DIR RECORD_DIR");
}

const qmtool::Command kBnmCommand{"bnm", "build DESCRIPTION OUT | dump FILE | seeds BNM_DIR RECORD_DIR", "build or print business records",
                                  &RunBnm};

}  // namespace
