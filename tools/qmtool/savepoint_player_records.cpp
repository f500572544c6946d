/*
 * Prints two kinds of save-point block as text and builds sample save points for them.
 * DumpPlayerSaveRecord picks the printer by key: one block has a fixed layout of 104 bytes, the
 * other is a run of counted lists that has to be walked from the start. Both read big-endian words
 * through Word and check sizes before reading, so a damaged block ends in a printed message.
 * PlayerSaveRecordSeeds writes one good save point and three damaged ones under the same keys.
 */
#include "qmtool/savepoint_player_records.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "foundation/endian.h"
#include "writers/player_save_records_writer.h"
#include "writers/save_point_writer.h"

namespace qmtool {

namespace {

constexpr std::uint32_t kPlayerKey = 0x383225A1;
constexpr std::uint32_t kRecentlyMetKey = 0x73A2895D;
// Seven lists of four slots make the 28 bits of the slot mask: bit k belongs to list k / 4, slot k
// % 4.
constexpr const char* kListNames[7] = {"defeated by player", "defeated player",  "worked with player",
                                       "broken by player",   "dissed by player", "face to face",
                                       "accepted favour"};
constexpr const char* kHistoryNames[4] = {"payable", "FBI", "police chief", "quack"};

std::uint32_t Word(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
// Word has already put the bytes in host order, so the bits are copied over unchanged; memcpy does
// this without breaking the aliasing rules.
float Float(const std::uint8_t* p) {
  const std::uint32_t w = Word(p);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

void DumpPlayer(const std::uint8_t* p, std::uint32_t size) {
  // The fixed offsets below reach up to byte 103, so a record of another size is not read at all.
  if (size != 104) {
    std::printf("    player record of %u bytes, not 104: ignored\n", size);
    return;
  }
  const std::uint32_t flags = Word(p);
  std::printf("    flags 0x%X%s%s\n", flags, (flags & 1) != 0 ? " (checkpoint returns on failure)" : "",
              (flags & 4) != 0 ? " (hired crew)" : "");
  const char* rows[4] = {"right", "up", "at", "pos"};
  for (int r = 0; r < 4; ++r) {
    // The matrix follows the flags in rows of 16 bytes: three floats, then a word shown in hex.
    // Row 3, the position, starts at 4 + 48 = 52, and the last row ends at 68, where health
    // begins.
    const std::uint8_t* v = p + 4 + 16 * r;
    std::printf("    %-5s %g %g %g | 0x%08X\n", rows[r], static_cast<double>(Float(v)),
                static_cast<double>(Float(v + 4)), static_cast<double>(Float(v + 8)), Word(v + 12));
  }
  std::printf("    health %g, regen %g, max %g\n", static_cast<double>(Float(p + 68)),
              static_cast<double>(Float(p + 72)), static_cast<double>(Float(p + 76)));
  std::printf("    response charge %g, hired for %g s\n", static_cast<double>(Float(p + 80)),
              static_cast<double>(Float(p + 100)));
  std::printf("    crew {%08X-%08X-%08X-%08X}\n", Word(p + 84), Word(p + 88), Word(p + 92), Word(p + 96));
}

void DumpRecentlyMet(const std::uint8_t* p, std::uint32_t size) {
  std::uint32_t at = 0;
  for (const char* name : kHistoryNames) {
    // `at` never passes `size`, because each step forward is checked first, so this subtraction
    // cannot wrap.
    if (size - at < 4) {
      std::printf("    the %s history's count does not fit\n", name);
      return;
    }
    const std::uint32_t count = Word(p + at);
    // The room left is divided instead of the count multiplied: a count of 0x40000000 times 4
    // would wrap to 0 in 32 bits and pass.
    if (count > (size - at - 4) / 4) {
      std::printf("    the %s history claims %u ids: does not fit\n", name, count);
      return;
    }
    std::printf("    %s history: %u ids", name, count);
    for (std::uint32_t i = 0; i < count; ++i) std::printf(" 0x%08X", Word(p + at + 4 + 4 * i));
    std::printf("\n");
    at += 4 + 4 * count;
  }
  // A record may end after the four histories; that is reported as a case of its own, not as
  // damage.
  if (size - at < 4) {
    std::printf("    no slot mask: the lists are kept\n");
    return;
  }
  const std::uint32_t mask = Word(p + at);
  at += 4;
  std::printf("    slot mask 0x%08X\n", mask);
  // Bits 28 and up have no list. Each set bit needs a 16-byte id, so this one check covers the
  // reads of the whole loop below.
  if ((mask >> 28) != 0 || static_cast<std::uint32_t>(std::popcount(mask)) * 16 > size - at) {
    std::printf("    the mask names slots past the lists or past the record\n");
    return;
  }
  for (unsigned k = 0; k < 28; ++k) {
    // Ids are stored for set bits alone, packed together, so a clear bit must not move `at`. With
    // bits 0, 13 and 27 set, the second id belongs to bit 13: list 3, slot 1, "broken by player".
    if ((mask & (1u << k)) == 0) continue;
    std::printf("    %s slot %u {%08X-%08X-%08X-%08X}\n", kListNames[k / 4], k % 4, Word(p + at),
                Word(p + at + 4), Word(p + at + 8), Word(p + at + 12));
    at += 16;
  }
}

}  // namespace

// True means that the key was recognized, even if the block turned out damaged and only a message
// was printed.
bool DumpPlayerSaveRecord(std::uint32_t key, const std::uint8_t* p, std::uint32_t size) {
  if (key == kPlayerKey) {
    DumpPlayer(p, size);
    return true;
  }
  if (key == kRecentlyMetKey) {
    DumpRecentlyMet(p, size);
    return true;
  }
  return false;
}

std::vector<Seed> PlayerSaveRecordSeeds() {
  namespace W = quillmoor::writers;
  W::PlayerRecordDesc player;
  player.flags = 4;
  player.matrix = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 12.5f, 0, -3, 1};
  player.health = 80.0f;
  player.regenHealth = 80.0f;
  player.maxHealth = 120.0f;
  player.responseCrewTimer = 30.0f;
  player.hiredCrew[0] = 0x4E;
  player.hiredCrew[3] = 7;
  player.responseCrewHireTimeTotal = 12.0f;
  W::PlayerRecordDesc skewed = player;
  // The first three values become (0, 0.5, -1), which is longer than 1 and no longer perpendicular
  // to the second row (0, 1, 0).
  skewed.matrix[1] = 0.5f;
  W::RecentlyMetRecordDesc met;
  met.histories[0] = {3, 9};
  met.histories[3] = {0x1234};
  // Three bits for the three ids below, which are taken in rising bit order.
  met.slotMask = (1u << 0) | (1u << 13) | (1u << 27);
  met.guids = {{0x4E, 0, 0, 1}, {0x4E, 0, 0, 2}, {0x4E, 0, 0, 3}};
  W::RecentlyMetRecordDesc overCount = met;
  // Claims far more ids for the second history than the record holds, the case DumpRecentlyMet
  // turns down at its count check.
  overCount.countOverride[1] = 0x10000000;
  const std::vector<std::uint8_t> metBytes = W::WriteRecentlyMetRecord(met);
  // Takes half of the last 16-byte id away: the mask still asks for 48 bytes where 40 are left.
  std::vector<std::uint8_t> cut(metBytes.begin(), metBytes.end() - 8);
  std::vector<Seed> seeds;
  seeds.emplace_back("both.sav", W::WriteSavePoint(1, {{kPlayerKey, W::WritePlayerRecord(player)},
                                                       {kRecentlyMetKey, metBytes}}));
  seeds.emplace_back("skewed_matrix.sav", W::WriteSavePoint(1, {{kPlayerKey, W::WritePlayerRecord(skewed)}}));
  seeds.emplace_back("count_past_size.sav",
                     W::WriteSavePoint(1, {{kRecentlyMetKey, W::WriteRecentlyMetRecord(overCount)}}));
  seeds.emplace_back("guid_cut_short.sav", W::WriteSavePoint(1, {{kRecentlyMetKey, cut}}));
  return seeds;
}

}  // namespace qmtool
