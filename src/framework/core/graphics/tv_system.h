#pragma once
// Television timing of the frame-timing code: the field rate and length.
#include <cstdint>

namespace TULM::TVSYSTEM {

// The television-system flag; 1 (PAL) as built.
extern std::int32_t gTvType;
extern float NUMBER_OF_FIELDS_PER_SECOND;  // 59.94
extern float FIELD_DURATION_IN_MS;         // 1000 / NUMBER_OF_FIELDS_PER_SECOND

// gTvType: non-zero on a PAL television.
std::int32_t TestForPAL();

}  // namespace TULM::TVSYSTEM
