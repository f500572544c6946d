// The music file writer: node streams of the stream tracks at their samples'
// 128-byte offsets; sub-bank samples take no room; a missing stream or one
// running into the next is refused.
#include <gtest/gtest.h>

#include "writers/music_file_writer.h"

namespace {

namespace W = quillmoor::writers;

W::MusicMapDesc TwoTracks() {
  W::MusicMapDesc m;
  m.tracks.resize(2);
  m.tracks[1].startingsample = 2;
  m.tracks[1].subbanks = {{0, 5, 0, 1}};
  m.samples = {{0, 1000}, {3, 500}, {0x00010000, 250}};  // the last plays from sub-bank 1
  return m;
}

TEST(MusicFile, NodeStreamsSitAtTheirOffsets) {
  const W::MusicMapDesc m = TwoTracks();
  EXPECT_EQ(W::MusicStreamSamples(m), (std::vector<std::uint32_t>{0, 1}));
  std::map<std::uint32_t, std::vector<std::uint8_t>> streams{{0, std::vector<std::uint8_t>(300, 0xA1)},
                                                             {1, std::vector<std::uint8_t>(40, 0xB2)}};
  std::vector<std::uint8_t> out;
  std::string error;
  ASSERT_TRUE(W::WriteMusicFile(m, streams, &out, &error)) << error;
  ASSERT_EQ(out.size(), 3u * 128 + 40);
  EXPECT_EQ(out[299], 0xA1);
  EXPECT_EQ(out[300], 0);  // padding up to unit 3
  EXPECT_EQ(out[383], 0);
  EXPECT_EQ(out[384], 0xB2);
}

TEST(MusicFile, MissingOrOverlappingStreamsAreRefused) {
  const W::MusicMapDesc m = TwoTracks();
  std::vector<std::uint8_t> out;
  std::string error;
  // Sample 1 has no stream.
  EXPECT_FALSE(W::WriteMusicFile(m, {{0, std::vector<std::uint8_t>(10, 1)}}, &out, &error));
  EXPECT_NE(error.find("sample 1 has no stream"), std::string::npos) << error;
  // Sample 0's stream runs past unit 3, where sample 1 starts.
  EXPECT_FALSE(W::WriteMusicFile(m, {{0, std::vector<std::uint8_t>(385, 1)}, {1, {2}}}, &out, &error));
  EXPECT_NE(error.find("sample 1 at unit 3"), std::string::npos) << error;
  // Exactly up to it fits.
  EXPECT_TRUE(W::WriteMusicFile(m, {{0, std::vector<std::uint8_t>(384, 1)}, {1, {2}}}, &out, &error)) << error;
}

}  // namespace
