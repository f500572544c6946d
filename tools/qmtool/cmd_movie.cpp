// qmtool movie: "info FILE" (also "dump FILE") prints a movie's header and
// chunk counts, "sample DIR" writes sample movies (the fuzz seeds in
// fuzz/corpus/movie_file). Most sample frames are payloads for the test
// decoder behind the VP6 calls (planes filled with the first three bytes);
// vp6_flat.vp6 holds VP6 key frames of flat blocks for the real decoder.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/modules/mirl/movie_file.h"
#include "qmtool/command.h"
#include "writers/movie_writer.h"

namespace {

constexpr const char* kCmd = "movie";
using quillmoor::writers::MovieHeaderDesc;
using quillmoor::writers::MovieWriter;

int Info(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  MIRL::MovieFileSummary s;
  const char* error = nullptr;
  if (!MIRL::SummarizeMovie(bytes.data(), bytes.size(), &s, &error))
    return qmtool::Fail(kCmd, "%s: not a movie: %s", path, error);
  std::printf("movie %u x %u, %u/%u frames per second (%.3f)\n", s.header.width, s.header.height,
              s.header.rateNumerator, s.header.rateDenominator, static_cast<double>(s.header.FrameRate()));
  std::printf("  %u chunks: %u key frames, %u delta frames, %u sound (%llu bytes), %u other video, %u other\n",
              s.chunks, s.keyFrames, s.deltaFrames, s.sound, static_cast<unsigned long long>(s.soundBytes),
              s.otherVideo, s.other);
  std::printf("  largest frame %u bytes\n", s.largestFrame);
  return 0;
}

std::vector<std::uint8_t> Frames(MovieWriter& w, int count, int keyEvery) {
  for (int i = 0; i < count; ++i) {
    const auto y = static_cast<std::uint8_t>(16 + i * 8);
    if (i % keyEvery == 0) {
      w.KeyFrame(MovieWriter::FlatTestFrame(y, 128, 128));
    } else {
      w.DeltaFrame(MovieWriter::FlatTestFrame(y, 128, 128));
    }
  }
  return w.Bytes();
}

int Sample(const char* dir) {
  struct File {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<File> files;
  {
    MovieWriter w;
    w.Header({64, 48, 30, 1, 8});
    files.push_back({"plain.vp6", Frames(w, 8, 4)});
  }
  {
    MovieWriter w;
    w.Header({32, 32, 30000, 1001, 3}).Chunk(0x53434864, std::vector<std::uint8_t>(64, 0));
    w.KeyFrame(MovieWriter::FlatTestFrame(1, 2, 3)).Chunk(0x4D587978, {1}).Chunk(0x41424344, {2});
    w.DeltaFrame(MovieWriter::FlatTestFrame(4, 5, 6)).Chunk(0x53434474, std::vector<std::uint8_t>(32, 0));
    files.push_back({"mixed.vp6", w.Bytes()});
  }
  {
    // Key frames the real VP6 decoder takes (flat blocks).
    MovieWriter w;
    w.Header({64, 48, 30, 1, 3});
    for (std::uint8_t q : {63, 0, 63}) w.KeyFrame(MovieWriter::Vp6FlatKeyFrame(64, 48, q));
    files.push_back({"vp6_flat.vp6", w.Bytes()});
  }
  {
    MovieWriter w;
    w.Header({64, 48, 30, 0});
    files.push_back({"zero_denominator.vp6", Frames(w, 2, 1)});
  }
  {
    MovieWriter w;
    w.Header({}).Raw(MIRL::kMovieChunkKeyFrame, 4, {});
    files.push_back({"short_chunk.vp6", w.Bytes()});
  }
  for (const File& f : files) {
    const std::string path = std::string(dir) + "/" + f.name;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

int RunMovie(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "info") == 0 || std::strcmp(argv[1], "dump") == 0)) return Info(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: movie info FILE | movie dump FILE | movie sample DIR");
}

qmtool::Command movie{"movie", "info FILE | dump FILE | sample DIR", "print or write movie files", &RunMovie};

}  // namespace
