#pragma once
// Layout of the UI container ("UIX"): big-endian blocks, each a 4-byte tag
// and a 32-bit size counting the whole block from its tag. The reader
// (ui_container.cpp) and the authoring tool's writer share these constants.
#include <cstdint>

#include "foundation/endian.h"

namespace TULM::Vyx::UixFormat {

inline constexpr std::uint32_t kTagContainer = KZ::Endian::make_id32('u', 'i', 'x', 'f');
inline constexpr std::uint32_t kTagTitle = KZ::Endian::make_id32('t', 'i', 't', 'l');
inline constexpr std::uint32_t kTagImage = KZ::Endian::make_id32('v', 'y', 'x', 'i');
inline constexpr std::uint32_t kTagConstants = KZ::Endian::make_id32('c', 'n', 's', 't');
inline constexpr std::uint32_t kTagRenderingUnits = KZ::Endian::make_id32('r', 'u', 'f', 'i');

// Every block: tag, size; the payload follows.
inline constexpr std::uint32_t kBlockHeadSize = 8;
// Payloads start 4-byte aligned (the movie image needs it).
inline constexpr std::uint32_t kPayloadAlignment = 4;
// The movie name keeps at most this many characters.
inline constexpr std::uint32_t kMaxTitleLength = 63;

// Rendering-unit sub-block inside 'rufi': character index, size (from the
// sub-block's first word; 8 means no data), then the fill-style data.
inline constexpr std::uint32_t kUnitCharacter = 0;
inline constexpr std::uint32_t kUnitSize = 4;
inline constexpr std::uint32_t kUnitHeadSize = 8;
// Character indices at or above this refuse the container (the index sizes
// the character-to-unit map).
inline constexpr std::uint32_t kMaxCharacterIndex = 0x10000;
// The fill records inside a unit: render_fill_records.h.

}  // namespace TULM::Vyx::UixFormat
