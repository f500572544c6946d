#pragma once
// The player's blocks of a save point as `qmtool savepoint dump` prints
// them: the player record (0x383225A1) and the recently-met lists
// (0x73A2895D).
#include <cstdint>
#include <string>
#include <vector>

#include "qmtool/command.h"

namespace qmtool {

// Prints the block when its key is one of the two; false for other keys.
bool DumpPlayerSaveRecord(std::uint32_t key, const std::uint8_t* p, std::uint32_t size);
// Save points holding the two records, good and damaged (the fuzz seeds of
// fuzz/corpus/player_save_records).
std::vector<Seed> PlayerSaveRecordSeeds();

}  // namespace qmtool
