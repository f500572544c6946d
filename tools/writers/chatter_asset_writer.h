#pragma once
// Writer of chatter assets (resource type "CHT"): the 24-byte header, the
// categories by ascending name hash (equal hashes in the order given), the
// aliases, each category's phrases, then the category names, big-endian.
// The layout comes from modules/dialog/chatter_asset_format.h, which the
// reader shares. Also a text description:
//
//   version N                    the asset version (3 unless given)
//   localized                    a localised asset
//   wait MINIMUM RANDOM          seconds a speaker waits after a line
//   alias GUID [string ID]       a voice stream and its subtitle; numbered from 0
//   category "NAME"              a category, up to "end"
//     hash H                     its name hash (the name's hash unless given)
//     silence PERCENT SECONDS    the chance of staying silent, and for how long
//     postsilence SECONDS        quiet time from the start of a line
//     weightscale F              weight factor per time a phrase was said
//     minimumwait SECONDS        before the category or a phrase again
//     priority N                 added to the lines' voice-over priority
//     sequential                 phrases in order
//     once                       never again after it was said
//     phrase ALIAS|none [limit N] [weight W]
//   end
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct ChatterPhraseContents {
  std::uint16_t alias = 0xFFFF;
  std::uint16_t playLimit = 0xFFFF;
  float weight = 1.0f;
};

struct ChatterCategoryContents {
  std::string name;
  std::optional<std::uint32_t> nameHash;  // the name's hash when not given
  float percentSilence = 0.0f;
  float timeSilent = 0.0f;
  float postPlaybackSilentSeconds = 0.0f;
  float weightScale = 1.0f;
  float minimumWait = 0.0f;
  std::uint8_t priority = 0;
  std::uint8_t flags = 0;
  std::vector<ChatterPhraseContents> phrases;
};

struct ChatterAliasContents {
  TULM::Common::guid128_t stream{TULM::Common::kClear};
  std::uint32_t stringId = 0;
};

struct ChatterAssetContents {
  std::uint16_t version = 3;
  std::uint8_t localized = 0;
  float waitMinimum = 0.0f;
  float waitRandom = 0.0f;
  std::vector<ChatterCategoryContents> categories;
  std::vector<ChatterAliasContents> aliases;
};

std::uint32_t ChatterCategoryHash(const ChatterCategoryContents& category);
std::vector<std::uint8_t> WriteChatterAsset(const ChatterAssetContents& contents);

// Reads a text description; false with "line N: message" for the first fault.
bool ParseChatterAssetDescription(std::string_view text, ChatterAssetContents* out, std::string* error);
// Reads the file at `path`; errors read "PATH:N: message".
bool ReadChatterAssetDescriptionFile(const std::string& path, ChatterAssetContents* out, std::string* error);

}  // namespace quillmoor::writers
