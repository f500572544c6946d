// qmtool movie: "info FILE" (also "dump FILE") prints a movie's header and
// chunk counts, "sample DIR" writes sample movies (the fuzz seeds in
// fuzz/corpus/movie_file). Most sample frames are payloads for the test
// decoder behind the VP6 calls (planes filled with the first three bytes);
// vp6_flat.vp6 holds VP6 key frames of flat blocks for the real decoder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/modules/mirl/movie_file.h"
#include "qmtool/command.h"
#include "writers/movie_writer.h"

namespace {

// Summarizes an existing movie file or builds new ones with MovieWriter. In each case a header is
// written first and chunks are appended after it, then the writer's bytes go to disk as one file.
// Sample makes a fixed set of small movies, ordinary and odd, while Flat makes one movie to the
// size, length and rate asked for.
constexpr const char* kCmd = "movie";
using quillmoor::writers::MovieHeaderDesc;
using quillmoor::writers::MovieWriter;

int Info(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  MIRL::MovieFileSummary s;
  const char* error = nullptr;
  // The summary is used only after success. On failure the call supplies the reason that is
  // printed.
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

// Appends to a writer whose header the caller has already written, and returns the whole movie so
// far. Frame 0 is a key frame, and so is every keyEvery-th after it: 8 frames with keyEvery 4 give
// keys at 0 and 4 and six deltas. keyEvery must not be zero.
std::vector<std::uint8_t> Frames(MovieWriter& w, int count, int keyEvery) {
  for (int i = 0; i < count; ++i) {
    // The first value steps by 8 from 16, so neighbouring frames differ. It would wrap around to 0
    // at frame 30, far beyond the counts used here.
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
  // All the movies are built in memory first, and the loop at the end writes them in this order,
  // stopping at the first failure.
  std::vector<File> files;
  {
    MovieWriter w;
    w.Header({64, 48, 30, 1, 8});
    files.push_back({"plain.vp6", Frames(w, 8, 4)});
  }
  {
    MovieWriter w;
    w.Header({32, 32, 30000, 1001, 3}).Chunk(0x53434864, std::vector<std::uint8_t>(64, 0));
    // Chunks that are not frames sit between the frames, so a reader has to step over them to
    // reach the delta frame.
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
    // The frame rate's denominator is 0, so a reader cannot simply divide to get the rate.
    w.Header({64, 48, 30, 0});
    files.push_back({"zero_denominator.vp6", Frames(w, 2, 1)});
  }
  {
    MovieWriter w;
    // Raw takes the chunk's size as given, here 4 with no payload, where the other calls supply a
    // payload.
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

// A movie of flat VP6 key frames for the real decoder: the sample disc's
// stand-ins for the legal, title and attract movies.
int Flat(const char* path, const char* widthText, const char* heightText, const char* framesText,
         const char* fpsText) {
  // Text that is not a number converts to 0, which lies below every minimum tested next, so no
  // separate check is needed.
  const long width = std::strtol(widthText, nullptr, 10);
  const long height = std::strtol(heightText, nullptr, 10);
  const long frames = std::strtol(framesText, nullptr, 10);
  const long fps = std::strtol(fpsText, nullptr, 10);
  // These limits also make the later casts lossless: 4080 fits in 16 bits, and the frame count and
  // rate fit in 32.
  if (width < 16 || width > 4080 || height < 16 || height > 4080 || width % 16 != 0 || height % 16 != 0 ||
      frames < 1 || frames > 100000 || fps < 1 || fps > 120)
    return qmtool::Fail(kCmd, "flat: sizes are multiples of 16 up to 4080, 1-100000 frames, 1-120 per second");
  MovieWriter w;
  w.Header({static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), static_cast<std::uint32_t>(fps), 1,
            static_cast<std::uint32_t>(frames)});
  // The last argument cycles through 0 to 63, so consecutive frames differ and frame 64 starts
  // again at 0.
  for (long i = 0; i < frames; ++i)
    w.KeyFrame(MovieWriter::Vp6FlatKeyFrame(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                            static_cast<std::uint8_t>(i % 64)));
  if (!qmtool::WriteFile(kCmd, path, w.Bytes().data(), w.Bytes().size())) return 1;
  std::printf("%s: %zu bytes, %ld frames\n", path, w.Bytes().size(), frames);
  return 0;
}

int RunMovie(int argc, char** argv) {
  // The count of 7 covers the command, the word flat and its five operands, so Flat can read them
  // all without checking.
  if (argc == 7 && std::strcmp(argv[1], "flat") == 0) return Flat(argv[2], argv[3], argv[4], argv[5], argv[6]);
  if (argc == 3 && (std::strcmp(argv[1], "info") == 0 || std::strcmp(argv[1], "dump") == 0)) return Info(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: movie info FILE | movie dump FILE | movie sample DIR | movie flat OUT W H FRAMES FPS");
}

qmtool::Command movie{"movie", "info FILE | dump FILE | sample DIR | flat OUT W H FRAMES FPS", "print or write movie files",
                      &RunMovie};

}  // namespace
