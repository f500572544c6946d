// Movie files: the header's fields and its refusals, and the walk over a
// whole file (chunk kinds counted, damaged chunk sizes refused).
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "framework/modules/mirl/movie_file.h"
#include "writers/movie_writer.h"

namespace {

using quillmoor::writers::MovieHeaderDesc;
using quillmoor::writers::MovieWriter;

// Builds movie bytes in memory with MovieWriter and feeds them to the header reader, the chunk
// classifier and the whole-file summary. The refusal cases spoil one thing at a time, so a failure
// points at a single rule. Success is judged by the values read back, refusal by a false return
// and, where an error pointer is passed, by a text left in it.
constexpr std::uint32_t kSoundChunk = 0x53434864;  // "SCHd"
constexpr std::uint32_t kOtherVideo = 0x4D587978;  // "MXyx"
constexpr std::uint32_t kOther = 0x41424344;       // "ABCD"

TEST(MovieHeader, ReadsItsFieldsAndRefusesWhatCannotPlay) {
  struct Case {
    const char* name;
    MovieHeaderDesc desc;
    std::size_t cut;  // bytes removed from the end of the chunk as handed over
    bool ok;
  };
  MovieHeaderDesc good{320, 240, 30000, 1001};
  MovieHeaderDesc zeroDen = good;
  zeroDen.rateDenominator = 0;
  MovieHeaderDesc zeroWidth = good;
  zeroWidth.width = 0;
  MovieHeaderDesc shortSize = good;
  // The size word counts the whole chunk, id and size included, so 20 ends before the rate fields
  // at offsets 24 and 28.
  shortSize.sizeOverride = 20;
  const Case cases[] = {
      {"good", good, 0, true},
      {"zero denominator", zeroDen, 0, false},
      {"zero width", zeroWidth, 0, false},
      {"size word below the fields", shortSize, 0, false},
      {"handed fewer bytes than its size", good, 4, false},
  };
  for (const Case& c : cases) {
    MovieWriter w;
    w.Header(c.desc);
    const std::vector<std::uint8_t>& b = w.Bytes();
    MIRL::MovieHeaderInfo h;
    const char* error = nullptr;
    // The size word inside the bytes stays intact while the length is 4 short, so only a
    // comparison of the two can refuse that case.
    EXPECT_EQ(MIRL::ReadMovieHeader(b.data(), b.size() - c.cut, &h, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(h.width, 320);
      EXPECT_EQ(h.height, 240);
      EXPECT_FLOAT_EQ(h.FrameRate(), 30000.0f / 1001.0f);
    } else {
      // The pointer was null before the call, so the reader itself must have set it.
      EXPECT_NE(error, nullptr) << c.name;
    }
  }
  // Another chunk is no header.
  MovieWriter frame;
  frame.KeyFrame(std::vector<std::uint8_t>(40, 1));
  // Null for both outputs must be accepted: the reader has to refuse without writing through
  // either.
  EXPECT_FALSE(MIRL::ReadMovieHeader(frame.Bytes().data(), frame.Bytes().size(), nullptr, nullptr));
}

TEST(MovieHeader, FieldsSitAtTheirLittleEndianOffsets) {
  MovieWriter w;
  // Every byte differs, so a swapped or shifted field shows: 0x05060708 must lie as 08 07 06 05
  // from offset 24.
  w.Header({0x0102, 0x0304, 0x05060708, 0x090A});
  const std::vector<std::uint8_t>& b = w.Bytes();
  EXPECT_EQ(b[0], 'M');
  EXPECT_EQ(b[3], 'd');
  // One byte is compared with the full length, which works while the header chunk is shorter than
  // 256 bytes.
  EXPECT_EQ(b[4], b.size());
  EXPECT_EQ(b[12], 0x02);
  EXPECT_EQ(b[13], 0x01);
  EXPECT_EQ(b[14], 0x04);
  EXPECT_EQ(b[24], 0x08);
  EXPECT_EQ(b[27], 0x05);
  EXPECT_EQ(b[28], 0x0A);
  EXPECT_EQ(b[29], 0x09);
}

TEST(MovieChunks, KindsFollowTheirIds) {
  struct Case {
    std::uint32_t id;
    MIRL::MovieChunkKind kind;
  } const cases[] = {
      {MIRL::kMovieChunkHeader, MIRL::MovieChunkKind::Header},
      {MIRL::kMovieChunkKeyFrame, MIRL::MovieChunkKind::KeyFrame},
      {MIRL::kMovieChunkDeltaFrame, MIRL::MovieChunkKind::DeltaFrame},
      {kOtherVideo, MIRL::MovieChunkKind::OtherVideo},
      {kSoundChunk, MIRL::MovieChunkKind::Sound},
      {0x53440000, MIRL::MovieChunkKind::Other},  // "SD": not a sound chunk
      {kOther, MIRL::MovieChunkKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(MIRL::ClassifyMovieChunk(c.id), c.kind) << std::hex << c.id;
}

TEST(MovieFile, SummaryCountsEveryKindOfChunk) {
  MovieWriter w;
  // The last value, 3, matches the one key frame and two delta frames that follow.
  w.Header({64, 48, 25, 1, 3})
      .KeyFrame(MovieWriter::FlatTestFrame(10, 20, 30))
      .Chunk(kSoundChunk, std::vector<std::uint8_t>(100, 0))
      .DeltaFrame(std::vector<std::uint8_t>(50, 1))
      .Chunk(kOtherVideo, {1, 2})
      .Chunk(kOther, {})
      .DeltaFrame(MovieWriter::FlatTestFrame(1, 2, 3));
  MIRL::MovieFileSummary s;
  const char* error = nullptr;
  ASSERT_TRUE(MIRL::SummarizeMovie(w.Bytes().data(), w.Bytes().size(), &s, &error)) << error;
  EXPECT_EQ(s.chunks, 7u);
  EXPECT_EQ(s.keyFrames, 1u);
  EXPECT_EQ(s.deltaFrames, 2u);
  EXPECT_EQ(s.sound, 1u);
  // The payload alone is counted, without the chunk's id and size words.
  EXPECT_EQ(s.soundBytes, 100u);
  EXPECT_EQ(s.otherVideo, 1u);
  EXPECT_EQ(s.other, 1u);
  // The 50-byte delta frame wins; the 100-byte sound chunk is no frame and must not count.
  EXPECT_EQ(s.largestFrame, 50u);
  EXPECT_FLOAT_EQ(s.header.FrameRate(), 25.0f);
}

TEST(MovieFile, DamagedFilesAreRefused) {
  struct Case {
    const char* name;
    MovieWriter writer;
  };
  std::vector<Case> cases;
  // The reference points into the vector and the next push_back may move it, so each chain of
  // writes has to finish within its own statement.
  auto add = [&](const char* name) -> MovieWriter& {
    cases.push_back({name, MovieWriter()});
    return cases.back().writer;
  };
  // Raw writes the size word as given; 4 cannot even cover the id and the size word themselves.
  add("chunk size below its header").Header({}).Raw(MIRL::kMovieChunkKeyFrame, 4, {});
  add("chunk runs past the end").Header({}).Raw(MIRL::kMovieChunkKeyFrame, 100, {1, 2, 3});
  add("frame before the header").KeyFrame({1, 2, 3}).Header({});
  add("second header").Header({}).Header({});
  add("no header").Chunk(kSoundChunk, {1});
  add("zero denominator").Header({64, 48, 30, 0});
  MIRL::MovieFileSummary s;
  for (Case& c : cases) {
    const char* error = nullptr;
    EXPECT_FALSE(MIRL::SummarizeMovie(c.writer.Bytes().data(), c.writer.Bytes().size(), &s, &error)) << c.name;
    EXPECT_NE(error, nullptr) << c.name;
  }
  // Trailing bytes too few for a chunk header.
  MovieWriter w;
  w.Header({});
  std::vector<std::uint8_t> bytes = w.Bytes();
  // The header before them is good, so the five stray bytes alone must cause the refusal.
  bytes.resize(bytes.size() + 5, 0);
  EXPECT_FALSE(MIRL::SummarizeMovie(bytes.data(), bytes.size(), &s, nullptr));
}

}  // namespace
