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

// Style group (fill record) head; the drawing commands (signed 16-bit words)
// follow it up to the group's size.
inline constexpr std::uint32_t kGroupSize = 0;
inline constexpr std::uint32_t kGroupStyle = 4;
inline constexpr std::uint32_t kGroupRed = 8;
inline constexpr std::uint32_t kGroupGreen = 9;
inline constexpr std::uint32_t kGroupBlue = 10;
inline constexpr std::uint32_t kGroupAlpha = 11;
inline constexpr std::uint32_t kGroupTextureRightX = 12;
inline constexpr std::uint32_t kGroupTextureRightY = 16;
inline constexpr std::uint32_t kGroupTexturePositionX = 20;
inline constexpr std::uint32_t kGroupTextureUpX = 24;
inline constexpr std::uint32_t kGroupTextureUpY = 28;
inline constexpr std::uint32_t kGroupTexturePositionY = 32;
inline constexpr std::uint32_t kGroupTextureId = 36;
inline constexpr std::uint32_t kGroupTexture = 40;
inline constexpr std::uint32_t kGroupStripList = 44;
inline constexpr std::uint32_t kGroupHeadSize = 44;

inline constexpr std::uint32_t kFillTypeSolid = 0;
inline constexpr std::uint32_t kFillTypeTexture = 1;

// Drawing commands: a count word n (its sign picks the coordinate scale),
// then coordinates; 0 ends the record, |n| = 2 is a quad of two corners
// (four words), any other n a strip of n (x, y) pairs.
inline constexpr int kCommandQuad = 2;

// Number of coordinate words after count word n.
constexpr std::uint32_t CommandWords(int n) {
  const std::uint32_t count = n < 0 ? static_cast<std::uint32_t>(-n) : static_cast<std::uint32_t>(n);
  return count == kCommandQuad ? 4u : 2u * count;
}

}  // namespace TULM::Vyx::UixFormat
