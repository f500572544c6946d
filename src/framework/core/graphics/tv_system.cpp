/*
 * Defines the field-timing globals; the duration does not follow later changes to the rate.
 */
#include "framework/core/graphics/tv_system.h"

namespace TULM::TVSYSTEM {

std::int32_t gTvType = 1;
float NUMBER_OF_FIELDS_PER_SECOND = 59.94f;
float FIELD_DURATION_IN_MS = 1000.0f / 59.94f;

std::int32_t TestForPAL() { return gTvType; }

}  // namespace TULM::TVSYSTEM
