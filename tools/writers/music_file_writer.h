#pragma once
// The music file of a music map: each node stream of the map's stream tracks
// (tracks without sub-banks) at its sample's 128-byte offset, zeros between.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "writers/music_map_writer.h"

namespace quillmoor::writers {

inline constexpr std::uint32_t kMusicFileUnit = 128;

// `streams` holds the stream file of every sample of the stream tracks, by
// sample index. False with a message when one is missing or runs into the
// next sample's offset.
bool WriteMusicFile(const MusicMapDesc& map, const std::map<std::uint32_t, std::vector<std::uint8_t>>& streams,
                    std::vector<std::uint8_t>* out, std::string* error);

// The sample indices of the map's stream tracks, in order.
std::vector<std::uint32_t> MusicStreamSamples(const MusicMapDesc& map);

}  // namespace quillmoor::writers
