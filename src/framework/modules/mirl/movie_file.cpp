/*
 * Parses movie files held in memory, reading fields byte by byte so that alignment and host byte
 * order do not matter. SummarizeMovie walks the chunks by their size words, sorts them with
 * ClassifyMovieChunk and passes the header chunk to ReadMovieHeader. Any refusal ends the work at
 * once with a reason, and results are written out only on success.
 */
#include "framework/modules/mirl/movie_file.h"

namespace MIRL {

namespace {

// The low byte comes first: bytes 80 02 give 0x0280, which is 640.
std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8; }

std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Always answers false, so a check can report and return in one statement; error may be null.
bool Refuse(const char** error, const char* why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace

MovieChunkKind ClassifyMovieChunk(std::uint32_t id) {
  switch (id) {
    case kMovieChunkHeader:
      return MovieChunkKind::Header;
    case kMovieChunkKeyFrame:
      return MovieChunkKind::KeyFrame;
    case kMovieChunkDeltaFrame:
      return MovieChunkKind::DeltaFrame;
    default:
      break;
  }
  // The exact codec ids are handled above, so this catches the remaining ids whose first byte is
  // 'M'.
  if ((id >> 24) == 0x4D) return MovieChunkKind::OtherVideo;
  if ((id >> 16) == 0x5343) return MovieChunkKind::Sound;
  return MovieChunkKind::Other;
}

bool IsMovieCodecChunk(std::uint32_t id) {
  return id == kMovieChunkHeader || id == kMovieChunkKeyFrame || id == kMovieChunkDeltaFrame;
}

bool ReadMovieHeader(const void* chunk, std::size_t size, MovieHeaderInfo* out, const char** error) {
  // This must come first, since the id and size reads below touch the first 8 bytes.
  if (chunk == nullptr || size < kMovieChunkHeaderSize) return Refuse(error, "movie header cut short");
  const auto* b = static_cast<const std::uint8_t*>(chunk);
  if (MovieChunkId(b) != kMovieChunkHeader) return Refuse(error, "not a movie header");
  if (MovieChunkSize(b) != size) return Refuse(error, "movie header size disagrees with its chunk");
  if (size < kMovieHeaderMinSize) return Refuse(error, "movie header too short for its fields");
  MovieHeaderInfo h;
  h.width = static_cast<std::uint16_t>(Le16(b + kMovieHeaderWidthOffset));
  h.height = static_cast<std::uint16_t>(Le16(b + kMovieHeaderHeightOffset));
  h.rateNumerator = Le32(b + kMovieHeaderRateNumOffset);
  h.rateDenominator = static_cast<std::uint16_t>(Le16(b + kMovieHeaderRateDenomOffset));
  if (h.width == 0 || h.height == 0) return Refuse(error, "movie picture size is zero");
  if (h.rateDenominator == 0) return Refuse(error, "movie frame-rate denominator is zero");
  if (out != nullptr) *out = h;
  return true;
}

bool SummarizeMovie(const std::uint8_t* data, std::size_t size, MovieFileSummary* out, const char** error) {
  MovieFileSummary s;
  bool haveHeader = false;
  std::size_t at = 0;
  while (at < size) {
    if (size - at < kMovieChunkHeaderSize) return Refuse(error, "chunk header cut short");
    const std::uint8_t* c = data + at;
    const std::uint32_t id = MovieChunkId(c);
    const std::uint32_t chunkSize = MovieChunkSize(c);
    // Besides rejecting bad data this guarantees progress: a size of 0 would keep the walk on the
    // same chunk forever.
    if (chunkSize < kMovieChunkHeaderSize) return Refuse(error, "chunk size below its header");
    // Comparing with the bytes left avoids adding to the offset, which could overflow.
    if (chunkSize > size - at) return Refuse(error, "chunk runs past the end of the file");
    const MovieChunkKind kind = ClassifyMovieChunk(id);
    if (kind == MovieChunkKind::Header) {
      if (haveHeader) return Refuse(error, "second movie header");
      if (!ReadMovieHeader(c, chunkSize, &s.header, error)) return false;
      haveHeader = true;
    } else if (kind == MovieChunkKind::KeyFrame || kind == MovieChunkKind::DeltaFrame) {
      // Only frames need the header before them; sound and other chunks may come earlier.
      if (!haveHeader) return Refuse(error, "frame before the movie header");
      // The size word counts the 8-byte chunk header, so a chunk of 1008 bytes holds a 1000-byte
      // frame.
      const std::uint32_t payload = chunkSize - kMovieChunkHeaderSize;
      if (payload > s.largestFrame) s.largestFrame = payload;
      ++(kind == MovieChunkKind::KeyFrame ? s.keyFrames : s.deltaFrames);
    } else if (kind == MovieChunkKind::OtherVideo) {
      ++s.otherVideo;
    } else if (kind == MovieChunkKind::Sound) {
      ++s.sound;
      s.soundBytes += chunkSize - kMovieChunkHeaderSize;
    } else {
      ++s.other;
    }
    ++s.chunks;
    at += chunkSize;
  }
  // Empty input skips the loop and is refused here too.
  if (!haveHeader) return Refuse(error, "no movie header");
  if (out != nullptr) *out = s;
  return true;
}

}  // namespace MIRL
