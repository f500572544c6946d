// qmtool chrcntl: prints character-control records (motion banks "BNK" 9 and
// character records "RCB" 22) and writes sample ones.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation/chr_cntl.h"
#include "command.h"
#include "writers/character_control_writer.h"

namespace {

constexpr const char* kCmd = "chrcntl";

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // Aligned copy for the checks and hook-up.
  std::vector<std::uint32_t> words(bytes.size() / 4 + 1);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  const char* bankError = nullptr;
  const char* recordError = nullptr;
  if (ChrCntl_Motion_CheckBank(words.data(), bytes.size(), &bankError)) {
    const auto* bank = reinterpret_cast<const ChrCntl_MotionBankHeader_s*>(words.data());
    std::printf("%s: motion bank, version %d, %zu bytes\n", path, static_cast<int>(bank->version), bytes.size());
    std::printf("  character %08X, source %08X, instance variables %u, states %u\n",
                static_cast<unsigned>(bank->chrInfoNameID[0]), static_cast<unsigned>(bank->sourceCharNameId),
                static_cast<unsigned>(bank->maxInstVars), static_cast<unsigned>(bank->numStates));
    return 0;
  }
  const std::string bankReason = bankError != nullptr ? bankError : "";
  if (Character_CheckRecord(words.data(), bytes.size(), &recordError)) {
    auto* record = reinterpret_cast<ChrCntl_ChrInfo_s*>(words.data());
    Character_HookUpPointers(record);
    std::printf("%s: character record, version %d, %zu bytes\n", path, static_cast<int>(record->version), bytes.size());
    std::printf("  name %08X, %d referenced containers:", static_cast<unsigned>(record->nameID[0]),
                static_cast<int>(record->numReferencedContainers));
    for (int i = 0; i < record->numReferencedContainers; ++i) std::printf(" %08X", record->GetReferencedContainerId(i));
    std::printf("\n");
    return 0;
  }
  return qmtool::Fail(kCmd, "%s: neither a bank (%s) nor a character record (%s)", path, bankReason.c_str(), recordError);
}

int Sample(const char* dir) {
  using quillmoor::writers::CharacterRecordContents;
  using quillmoor::writers::MotionBankContents;
  MotionBankContents bank;
  bank.chrInfoNameID = TULM::Common::guid128_t(0x4E1, 0, 0, 0);
  bank.maxInstVars = 4;
  bank.numStates = 2;
  bank.body = {0, 0, 44, 48};
  bank.relocatedWords = {2, 3};
  MotionBankContents old = bank;
  old.version = 8;
  CharacterRecordContents hero;
  hero.nameID = TULM::Common::guid128_t(0x4E1, 0, 0, 0);
  hero.referencedContainerIds = {0xC0DE, 0xBEEF};
  std::vector<std::uint8_t> cut = quillmoor::writers::WriteCharacterRecord(hero);
  cut.resize(34);
  const struct {
    const char* file;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {"hero.bnk", quillmoor::writers::WriteMotionBank(bank)},
      {"version_8.bnk", quillmoor::writers::WriteMotionBank(old)},
      {"hero.rcb", quillmoor::writers::WriteCharacterRecord(hero)},
      {"short.rcb", cut},
  };
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.file;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

int RunCharacterControl(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: chrcntl dump FILE | chrcntl sample DIR");
}

qmtool::Command chrcntl{kCmd, "dump FILE | sample DIR", "print or write character-control banks and records",
                        &RunCharacterControl};

}  // namespace
