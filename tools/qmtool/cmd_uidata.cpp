// qmtool uidata: "dump FILE" prints the fields of a saved UI game-data block
// (1116 bytes); "seeds DIR" writes blocks made by the object's own store
// (the fuzz seeds in fuzz/corpus/ui_game_data), sound and damaged.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "qmtool/command.h"
#include "system/ui/ui_game_data.h"

namespace {

// Reads and makes the fixed-size block in which the UI's game data is saved. Dump works on the raw
// bytes alone, using the block's offsets and big-endian words, and never builds the data object.
// Seeds does the reverse: it sets up one UIPersistableGameData step by step and snapshots it
// through StoreOf, so later seeds also carry the earlier changes. Some snapshots are then altered
// byte by byte.
constexpr const char* kCmd = "uidata";
namespace B = TULM::UI::UIGameDataBlock;
using TULM::UI::UIPersistableGameData;

std::uint32_t Word(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
// Goes through the integer so that byte order is settled first, then copies the bits unchanged:
// 0x41280000 becomes 10.5.
float Float(const std::uint8_t* p) {
  const std::uint32_t bits = Word(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // The exact size is what lets the reads below use fixed offsets without further checks.
  if (bytes.size() != B::kSize) return qmtool::Fail(kCmd, "%s: %zu bytes, a block has %u", path, bytes.size(), B::kSize);
  const std::uint8_t* p = bytes.data();
  const std::uint32_t count = Word(p + B::kClothingCount);
  std::printf("clothing count: %u%s\n", count, count > B::kMaxClothing ? " (only 128 records are read)" : "");
  // The count comes from the file and may be too large, so the block's capacity bounds the loop as
  // well; a count of 0xFFFFFFFF prints kMaxClothing records.
  for (std::uint32_t i = 0; i < B::kMaxClothing && i < count; ++i) {
    const std::uint8_t* r = p + B::kClothingRecords + i * B::kClothingRecordSize;
    std::printf("clothing %u: item 0x%08X, status %u\n", i, Word(r), Word(r + 4));
  }
  const char* name = reinterpret_cast<const char*>(p + B::kName);
  // The name may lack a closing zero, so the length stops at kNameSize - 1 and is handed to printf
  // as the precision.
  std::printf("player name: \"%.*s\"\n", static_cast<int>(strnlen(name, B::kNameSize - 1)), name);
  std::printf("pseudo-rank: %u\n", p[B::kPseudoRank]);
  std::printf("option bits: 0x%02X\n", p[B::kOptionBits]);
  std::printf("music volume: %u\n", p[B::kMusicVolume]);
  std::printf("effects volume: %u\n", p[B::kEffectsVolume]);
  std::printf("pointer sensitivity: %u\n", p[B::kSensitivity]);
  std::printf("marker visible: %u\n", p[B::kMarkerVisible]);
  std::printf("checkpoint: %u\n", p[B::kCheckpoint]);
  std::printf("marker x: %g\n", static_cast<double>(Float(p + B::kMarkerX)));
  std::printf("marker z: %g\n", static_cast<double>(Float(p + B::kMarkerZ)));
  std::printf("family-tree status: 0x%08X\n", Word(p + B::kFamilyTreeStatus));
  std::printf("family-tree target: %u\n", Word(p + B::kFamilyTreeTarget));
  return 0;
}

// The block starts as zeros, so a byte the store does not write has a known value. The result is a
// copy that later changes to the object leave alone.
std::vector<std::uint8_t> StoreOf(UIPersistableGameData& data) {
  std::vector<std::uint8_t> block(B::kSize, 0);
  data.PersistableStore(UIPersistableGameData::kSaveKey, block.data(), B::kSize);
  return block;
}

int Seeds(const char* dir) {
  UIPersistableGameData data;
  std::vector<qmtool::Seed> seeds;
  seeds.emplace_back("fresh.uid", StoreOf(data));
  data.SetPlayerName("Vito");
  data.m_PlayerUIPseudoRank = 6;
  data.SetClothingItemStatus("hat", TULM::UI::kCIS_Purchased);
  data.SetClothingItemStatus("coat", TULM::UI::kCIS_Unlocked);
  data.SetGameOptionImpl(0, 0);
  data.SetGameOptionImpl(6, 1);
  data.SetPlayerSettableBlip(true, 10.5f, -4.0f);
  data.SetFamilyTreeStatus(3, true);
  data.m_FamilyTreeCurrentTarget = 5;
  seeds.emplace_back("filled.uid", StoreOf(data));
  std::vector<std::uint8_t> checkpoint = StoreOf(data);
  // Set in the stored bytes, not through the object, so data itself is unchanged for the next
  // seeds.
  checkpoint[B::kCheckpoint] = 1;
  seeds.emplace_back("checkpoint.uid", checkpoint);
  // Asks for 140 more items on top of hat and coat, more than the 128 records a block has room
  // for.
  for (int i = 0; i < 140; ++i) data.SetClothingItemStatus(("item" + std::to_string(i)).c_str(), TULM::UI::kCIS_Locked);
  seeds.emplace_back("full_clothing.uid", StoreOf(data));
  std::vector<std::uint8_t> damaged = StoreOf(data);
  // Three separate kinds of damage: a count far beyond the capacity, a name filled to its last
  // byte with no zero, and a status of 77 in the first clothing record, whose status word lies 4
  // bytes in.
  KZ::Endian::big_put(&damaged[B::kClothingCount], 0xFFFFFFFFu, 4);
  std::memset(&damaged[B::kName], 'x', B::kNameSize);
  KZ::Endian::big_put(&damaged[B::kClothingRecords + 4], 77, 4);
  seeds.emplace_back("damaged.uid", damaged);
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int RunUiData(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: uidata dump FILE | uidata seeds DIR");
}

qmtool::Command uidata{"uidata", "dump FILE | seeds DIR", "print or write saved UI game-data blocks", &RunUiData};

}  // namespace
