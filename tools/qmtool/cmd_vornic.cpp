// qmtool vornic: dumps a Vornic stream's header and commands, packs files
// with the encoder and decompresses them with the bounded decoder.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/default_allocator.h"
#include "platform/compression/vornic_compressor.h"
#include "platform/compression/vornic_deflate.h"
#include "platform/compression/vornic_format.h"
#include "qmtool/command.h"

namespace {

namespace V = KZ::Core::Codec::Vornic;
using Bytes = std::vector<std::uint8_t>;

// RunVornic strips one argument and passes the rest to the info, compress or decompress handler.
// Info prints the header, walks the commands by their sizes alone, and then decodes the stream in
// one call to confirm it. Compress runs the encoder once over the whole input, into a buffer sized
// for the worst case. Decompress decodes in steps so that it can report progress between them.
// Both decoding paths read the header and test its declared size before they allocate the output.
constexpr const char* kCmd = "vornic";
// Output asked of the decoder per step, 1 MiB; progress is reported once after each step.
constexpr std::size_t kUnpackStep = 1u << 20;

// No command yields more than 257 bytes per stream byte (a 1028-byte match
// in 4 bytes), so a larger declared size is corrupt; checked before the
// output is allocated.
bool SizePlausible(const V::Header& h, std::size_t fileSize) {
  // The product is formed in 64 bits, so it cannot wrap where size_t has 32. A file of 100 bytes
  // may declare at most 25700.
  return h.uncompressedSize <= static_cast<std::uint64_t>(fileSize) * 257;
}



// Progress on stderr, for work of 8 MiB and more.
struct Progress {
  const char* what;
  // Remembers that a percentage was printed, so that Finish stays silent after small jobs.
  bool shown = false;
  void Show(std::uint64_t done, std::uint64_t total) {
    // This also keeps a total of zero away from the division below.
    if (total < (8u << 20)) return;
    // The carriage return rewrites the same line each time. 3 MiB done of 12 MiB prints 25%.
    std::fprintf(stderr, "\r%s %3u%%", what, static_cast<unsigned>(done * 100 / total));
    shown = true;
  }
  void Finish() {
    // " done" is as wide as " 100%", so it covers the last percentage completely.
    if (shown) std::fprintf(stderr, "\r%s done\n", what);
  }
};

// Adapts the encoder's plain function callback to Progress: user is the pointer registered with
// SetProgressCallback, so that object has to live until Exec returns.
void OnEncodeProgress(void* user, std::uint64_t done, std::uint64_t total) {
  static_cast<Progress*>(user)->Show(done, total);
}

// The figures are printed as they are found and the checks that can fail come in between, so a
// damaged stream still shows its header and how far its commands could be followed.
int RunInfo(int argc, char** argv) {
  if (argc != 2) return qmtool::Fail(kCmd, "usage: vornic info FILE");
  Bytes in;
  if (!qmtool::ReadFile(kCmd, argv[1], &in)) return 1;
  V::Header h;
  if (!V::ReadHeader(in.data(), in.size(), &h)) {
    return qmtool::Fail(kCmd, "%s: %zu bytes are too few for a Vornic header", argv[1], in.size());
  }
  std::printf("file               %s (%zu bytes)\n", argv[1], in.size());
  std::printf("header             %02X %02X, %zu bytes\n", in[0], in[1], h.size);
  std::printf(
      "flags              0x%02X:%s%s%s%s\n", h.flags, (h.flags & V::kFlagWideSizes) ? " wide-sizes" : "",
      (h.flags & V::kFlagSmallWindow) ? " small-window" : "", (h.flags & V::kFlagEncoder) ? " encoder" : "",
      (h.flags & V::kFlagCompressedSize) ? " compressed-size" : "");
  if (h.hasCompressedSize) std::printf("compressed size    %u (stored)\n", h.compressedSize);
  std::printf("uncompressed size  %u\n", h.uncompressedSize);
  // An empty stream declares 0 bytes, and the ratio would divide by that.
  if (h.uncompressedSize != 0) {
    std::printf("ratio              %.3f\n", static_cast<double>(in.size()) / h.uncompressedSize);
  }

  // Walk the commands without decoding; stop at the first that leaves the file.
  std::size_t counts[5] = {};
  std::uint64_t literals = 0, matched = 0;
  std::uint32_t maxDistance = 0;
  std::size_t at = h.size;
  bool ended = false;
  while (at < in.size() && !ended) {
    // The first byte alone gives the command's size, so this test comes before ParseCommand reads
    // the remaining bytes.
    if (in.size() - at < V::CommandSize(in[at])) break;
    const V::Command c = V::ParseCommand(in.data() + at);
    // The literals are stored right behind their command and must lie inside the file too. The
    // subtraction relies on the test above having found room for the command.
    if (in.size() - at - c.size < c.literals) break;
    const std::uint8_t b0 = in[at];
    // The chain picks the class by the first limit above the byte, so it depends on the kCmd
    // limits rising in this order. The slots 0 to 4 are printed below as short, medium, long,
    // literal and end.
    counts[b0 < V::kCmdMedium    ? 0
           : b0 < V::kCmdLong    ? 1
           : b0 < V::kCmdLiteral ? 2
           : b0 < V::kCmdEnd     ? 3
                                 : 4]++;
    literals += c.literals;
    matched += c.length;
    if (c.distance > maxDistance) maxDistance = c.distance;
    // Only the command and its literals take up space in the file; matched bytes are copied from
    // earlier output and do not move the position.
    at += c.size + c.literals;
    // Set after the counting, so literals carried by the end command are included and at points
    // just past them.
    ended = c.end;
  }
  std::printf("commands           %zu short, %zu medium, %zu long, %zu literal runs, %zu end\n", counts[0],
              counts[1], counts[2], counts[3], counts[4]);
  std::printf("bytes              %llu literal, %llu matched, longest distance %u\n",
              static_cast<unsigned long long>(literals), static_cast<unsigned long long>(matched),
              maxDistance);
  // at is the start of the first command that does not fit, or the file size if the data stops
  // exactly between two commands.
  if (!ended)
    return qmtool::Fail(kCmd, "%s: stream breaks off at byte %zu without an end command", argv[1], at);
  if (at != in.size()) std::printf("trailing bytes     %zu after the end command\n", in.size() - at);

  if (!SizePlausible(h, in.size())) {
    return qmtool::Fail(kCmd, "%s: stream is corrupt (%u bytes cannot come from %zu)", argv[1],
                        h.uncompressedSize, in.size());
  }
  // The extra byte keeps the buffer non-empty when 0 bytes are declared. Its size_t type widens
  // the sum, so with a 64-bit size_t a declared 0xFFFFFFFF does not wrap to 0. The decoder is
  // still told the declared size.
  Bytes out(h.uncompressedSize + std::size_t{1});
  TULM::Compression::VornicCompressor compressor;
  std::size_t size = 0;
  if (compressor.DecompressData(in.data(), in.size(), out.data(), h.uncompressedSize, &size) != 1) {
    return qmtool::Fail(kCmd, "%s: stream is corrupt (does not decode to %u bytes)", argv[1],
                        h.uncompressedSize);
  }
  std::printf("decodes            yes\n");
  return 0;
}

// Options and paths may come in any order: the first argument that is not --level is IN, the
// second OUT, and a third is refused.
int RunCompress(int argc, char** argv) {
  const char* inPath = nullptr;
  const char* outPath = nullptr;
  int level = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--level") == 0) {
      if (i + 1 >= argc) return qmtool::Fail(kCmd, "--level needs a value from 1 to 9");
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // "3x" stops at the x and is refused. An empty value passes the end test but converts to 0,
      // which the range refuses.
      if (*end != '\0' || v < 1 || v > 9) return qmtool::Fail(kCmd, "bad level '%s' (1 to 9)", argv[i]);
      level = static_cast<int>(v);
    } else if (inPath == nullptr) {
      inPath = argv[i];
    } else if (outPath == nullptr) {
      outPath = argv[i];
    } else {
      return qmtool::Fail(kCmd, "unexpected argument '%s'", argv[i]);
    }
  }
  // IN is always filled before OUT, so this one test covers both missing paths.
  if (outPath == nullptr) return qmtool::Fail(kCmd, "usage: vornic compress [--level 1|9] IN OUT");
  Bytes in;
  if (!qmtool::ReadFile(kCmd, inPath, &in)) return 1;
  if (in.size() >= 0xFFFFFFFFu)
    return qmtool::Fail(kCmd, "%s: %zu bytes is more than a stream holds", inPath, in.size());

  TULM::Common::DefaultICoreAllocator core(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  KZ::Core::Codec::VornicDeflate codec(&core);
  Progress progress{"compressing"};
  codec.SetProgressCallback(&OnEncodeProgress, &progress);
  codec.Init(level);
  // Data that does not compress grows, so the buffer gets the input size plus the largest possible
  // overhead. That lets a single Exec call finish the stream.
  Bytes out(in.size() + TULM::Compression::VornicCompressor::MaxCompressionOverhead(in.size()));
  codec.SetInputBuffer(in.data(), in.size());
  codec.SetOutputBuffer(out.data(), out.size());
  const int status = codec.Exec(0);
  progress.Finish();
  // All input and enough output were supplied at once, so any status other than STREAM_END is a
  // failure, not a request for more.
  if (status != KZ::Core::Codec::STREAM_END) return qmtool::Fail(kCmd, "%s: compression failed", inPath);
  // The buffer is larger than the result; only the bytes the encoder counted go to the file.
  const std::size_t size = static_cast<std::size_t>(codec.mOutputBytes);
  if (!qmtool::WriteFile(kCmd, outPath, out.data(), size)) return 1;
  std::printf("%s: %zu -> %zu bytes (%.1f%%), level %d\n", outPath, in.size(), size,
              in.empty() ? 100.0 : 100.0 * static_cast<double>(size) / static_cast<double>(in.size()), level);
  return 0;
}

int RunDecompress(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: vornic decompress IN OUT");
  Bytes in;
  if (!qmtool::ReadFile(kCmd, argv[1], &in)) return 1;
  V::Header h;
  if (!V::ReadHeader(in.data(), in.size(), &h))
    return qmtool::Fail(kCmd, "%s: not a Vornic stream (header cut short)", argv[1]);
  if (!SizePlausible(h, in.size())) {
    return qmtool::Fail(kCmd, "%s: stream is corrupt (%u bytes cannot come from %zu)", argv[1],
                        h.uncompressedSize, in.size());
  }
  Bytes out(h.uncompressedSize + std::size_t{1});

  TULM::Compression::VornicCompressor compressor;
  const void* src = in.data();
  void* dst = out.data();
  std::size_t size = 0;
  TULM::Compression::DecompressBounds bounds;
  // A result of 0 means more steps are needed, 1 means the stream is complete, and anything else
  // is an error. The bounds object is passed on to every following step.
  int result = compressor.DecompressDataStart(src, in.size(), dst, h.uncompressedSize, &size, &bounds);
  Progress progress{"decompressing"};
  std::uint64_t done = 0;
  while (result == 0) {
    std::size_t produced = 0;
    result = compressor.DecompressDataNext(src, dst, &produced, kUnpackStep, bounds);
    done += produced;
    progress.Show(done, size);
  }
  progress.Finish();
  // OUT is written only after this test, so a stream that fails midway leaves no partial file.
  if (result != 1) {
    return qmtool::Fail(kCmd, "%s: stream is corrupt (decoding stopped after %llu of %u bytes)", argv[1],
                        static_cast<unsigned long long>(done), h.uncompressedSize);
  }
  if (!qmtool::WriteFile(kCmd, argv[2], out.data(), size)) return 1;
  std::printf("%s: %zu -> %zu bytes\n", argv[2], in.size(), size);
  return 0;
}

// Each handler gets its own word as argv[0], so its arguments begin at index 1 as in a main
// function.
int RunVornic(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "info") == 0) return RunInfo(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "compress") == 0) return RunCompress(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "decompress") == 0) return RunDecompress(argc - 1, argv + 1);
  return qmtool::Fail(kCmd, "usage: vornic info FILE | compress [--level 1|9] IN OUT | decompress IN OUT");
}

qmtool::Command vornic{"vornic", "info|compress|decompress ...", "dump, compress or decompress Vornic streams",
                       &RunVornic};

}  // namespace
