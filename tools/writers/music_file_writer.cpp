/*
 * Builds the music file from a map whose offsets are already set: the sample list picks the
 * streams and their order, and each one is appended at its own offset after zero fill.
 */
#include "writers/music_file_writer.h"

namespace quillmoor::writers {

std::vector<std::uint32_t> MusicStreamSamples(const MusicMapDesc& map) {
  std::vector<std::uint32_t> out;
  const auto count = static_cast<std::uint32_t>(map.samples.size());
  for (std::size_t t = 0; t < map.tracks.size(); ++t) {
    if (!map.tracks[t].subbanks.empty()) continue;
    // A track's samples run up to the next track's first sample, or to the end of the table for
    // the last track: starts 0 and 3 give the first track 0, 1 and 2.
    std::uint32_t end = t + 1 < map.tracks.size() ? map.tracks[t + 1].startingsample : count;
    if (end > count) end = count;
    for (std::uint32_t s = map.tracks[t].startingsample; s < end; ++s) out.push_back(s);
  }
  return out;
}

bool WriteMusicFile(const MusicMapDesc& map, const std::map<std::uint32_t, std::vector<std::uint8_t>>& streams,
                    std::vector<std::uint8_t>* out, std::string* error) {
  out->clear();
  for (const std::uint32_t s : MusicStreamSamples(map)) {
    const auto it = streams.find(s);
    if (it == streams.end() || it->second.empty()) {
      *error = "sample " + std::to_string(s) + " has no stream";
      return false;
    }
    const std::uint64_t at = std::uint64_t{kMusicFileUnit} * map.samples[s].offset;
    // After a stream at unit 0, unit 2 is byte 256: 200 bytes leave 56 zeros, 256 bytes just
    // touch, and 300 bytes fail with the earlier bytes still in `out`.
    if (at < out->size()) {
      *error = "sample " + std::to_string(s) + " at unit " + std::to_string(map.samples[s].offset) +
               " starts inside the stream before it, which ends at byte " + std::to_string(out->size());
      return false;
    }
    out->resize(static_cast<std::size_t>(at), 0);
    out->insert(out->end(), it->second.begin(), it->second.end());
  }
  return true;
}

}  // namespace quillmoor::writers
