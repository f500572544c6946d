#pragma once
// Writer of movie files: chunks of {4-byte id in file byte order, u32
// little-endian size counting the 8-byte header, payload}, beginning with the
// 'MVhd' movie header. Inline so that tests of any subsystem build their
// fixtures with it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/modules/mirl/movie_file.h"

namespace quillmoor::writers {

struct MovieHeaderDesc {
  std::uint16_t width = 64;
  std::uint16_t height = 48;
  std::uint32_t rateNumerator = 30;
  std::uint16_t rateDenominator = 1;
  std::uint32_t frameCount = 0;  // informative, at offset 16
  std::uint32_t sizeOverride = 0;  // when not 0, the header chunk's size (damaged files)
};

class MovieWriter {
 public:
  MovieWriter& Header(const MovieHeaderDesc& desc) {
    std::vector<std::uint8_t> c(MIRL::kMovieHeaderMinSize + 2, 0);  // 32 bytes
    Put32Be(c.data(), MIRL::kMovieChunkHeader);
    Put32Le(c.data() + 4, desc.sizeOverride != 0 ? desc.sizeOverride : static_cast<std::uint32_t>(c.size()));
    Put32Be(c.data() + 8, 0x56503630);  // "VP60", the codec's tag
    Put16Le(c.data() + MIRL::kMovieHeaderWidthOffset, desc.width);
    Put16Le(c.data() + MIRL::kMovieHeaderHeightOffset, desc.height);
    Put32Le(c.data() + 16, desc.frameCount);
    Put32Le(c.data() + MIRL::kMovieHeaderRateNumOffset, desc.rateNumerator);
    Put16Le(c.data() + MIRL::kMovieHeaderRateDenomOffset, desc.rateDenominator);
    m_bytes.insert(m_bytes.end(), c.begin(), c.end());
    return *this;
  }
  MovieWriter& KeyFrame(const std::vector<std::uint8_t>& frame) { return Chunk(MIRL::kMovieChunkKeyFrame, frame); }
  MovieWriter& DeltaFrame(const std::vector<std::uint8_t>& frame) {
    return Chunk(MIRL::kMovieChunkDeltaFrame, frame);
  }
  // Any chunk: sound chunks ("SC.."), other video chunks ("M..."), others.
  MovieWriter& Chunk(std::uint32_t id, const std::vector<std::uint8_t>& payload) {
    return Raw(id, static_cast<std::uint32_t>(payload.size() + MIRL::kMovieChunkHeaderSize), payload);
  }
  // A chunk header with any size word, then the payload as given.
  MovieWriter& Raw(std::uint32_t id, std::uint32_t sizeWord, const std::vector<std::uint8_t>& payload) {
    std::uint8_t h[8];
    Put32Be(h, id);
    Put32Le(h + 4, sizeWord);
    m_bytes.insert(m_bytes.end(), h, h + 8);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
  }

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
  bool WriteFile(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = m_bytes.empty() || std::fwrite(m_bytes.data(), 1, m_bytes.size(), f) == m_bytes.size();
    return std::fclose(f) == 0 && ok;
  }

  // A frame payload for the test decoder behind the codec calls: it fills the
  // three planes with the first three bytes (Y, U, V).
  static std::vector<std::uint8_t> FlatTestFrame(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    return {y, u, v, 0};
  }

  // A VP6 key frame of flat blocks for a picture of width x height (multiples
  // of 16): the frame header (key frame, `quantizer` 0-63, one coefficient
  // partition, version 0, profile 3, the size in macroblocks), then
  // range-coded data that is all zero bits. A range decoder whose value is
  // zero takes every coded decision as 0 whatever its probability, so the
  // frame keeps every default, updates no model and codes no coefficient
  // beyond what the decisions of 0 give: each plane decodes flat.
  static std::vector<std::uint8_t> Vp6FlatKeyFrame(std::uint16_t width, std::uint16_t height,
                                                   std::uint8_t quantizer) {
    const auto rows = static_cast<std::uint8_t>(height / 16);
    const auto cols = static_cast<std::uint8_t>(width / 16);
    std::vector<std::uint8_t> f = {static_cast<std::uint8_t>((quantizer & 0x3F) << 1), 0x06, rows, cols, rows, cols};
    f.resize(f.size() + static_cast<std::size_t>(rows) * cols * 8 + 16, 0);
    return f;
  }

 private:
  static void Put16Le(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
  static void Put32Le(std::uint8_t* p, std::uint32_t v) {
    Put16Le(p, v);
    Put16Le(p + 2, v >> 16);
  }
  static void Put32Be(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace quillmoor::writers
