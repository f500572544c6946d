// qmtool chunks: lists the chunks of a sarncore chunk file, and builds such
// files (fuzz seeds, test data) with the chunk writer.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qmtool/command.h"
#include "writers/chunk_file_writer.h"

namespace {

constexpr const char* kCmd = "chunks";


// A type: a number (0x... or decimal) or four characters in file order.
bool ParseType(const char* text, std::uint32_t* type) {
  // Four characters are taken literally unless the first is a digit, so "1234" and "0x10" are
  // still read as numbers. The first character goes into the lowest byte, which is file order for
  // a little-endian word: "abcd" becomes 0x64636261.
  if (std::strlen(text) == 4 && !(text[0] >= '0' && text[0] <= '9')) {
    *type = static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
    return true;
  }
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  // Base 0 picks the base from the prefix: "0x10" is 16, "10" is 10, and a leading zero means
  // octal, so "010" is 8.
  const unsigned long long v = std::strtoull(text, &end, 0);
  // end == text means that no digits were found, as with an empty string, and a character left at
  // *end rejects input such as "12z". The last test is needed because unsigned long long is wider
  // than the 32-bit type.
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *type = static_cast<std::uint32_t>(v);
  return true;
}

// The type as four characters when they are all printable.
std::string FourCC(std::uint32_t type) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    // Takes the lowest byte first, the reverse of the packing in ParseType, so 0x64636261 gives
    // 'abcd'.
    const char c = static_cast<char>(type >> (8 * i));
    // Bytes from 0x80 up are rejected whether char is signed or not: they are negative and below
    // 0x20 in one case, above 0x7E in the other.
    if (c < 0x20 || c > 0x7E) return "";
    s += c;
  }
  return "'" + s + "'";
}

int RunList(int argc, char** argv) {
  const char* path = nullptr;
  bool stopAtEnd = false;
  std::uint32_t endId = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--end") == 0) {
      // The value is the next argument. It is consumed by the extra ++i below, so it is not
      // mistaken for the file name.
      if (i + 1 >= argc || !ParseType(argv[i + 1], &endId))
        return qmtool::Fail(kCmd, "--end needs a chunk type (a number or four characters)");
      stopAtEnd = true;
      ++i;
    } else if (!path) {
      path = argv[i];
    } else {
      return qmtool::Fail(kCmd, "unexpected argument '%s'", argv[i]);
    }
  }
  if (!path) return qmtool::Fail(kCmd, "usage: chunks list FILE [--end TYPE]");
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  // The listing stops at the first bad chunk, and the good ones before it are still returned. They
  // are printed first and the error is reported after them.
  const quillmoor::writers::ChunkList list = quillmoor::writers::ListChunks(data.data(), data.size(), stopAtEnd, endId);
  std::printf("%-6s %-10s %-10s %-6s %s\n", "chunk", "offset", "type", "", "size");
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < list.chunks.size(); ++i) {
    const quillmoor::writers::ChunkInfo& c = list.chunks[i];
    std::printf("%-6zu 0x%08zx 0x%08x %-6s %u\n", i, c.offset, c.type, FourCC(c.type).c_str(), c.size);
    // The size of a chunk includes its header, so this total does too.
    bytes += c.size;
  }
  std::printf("%zu chunks, %zu bytes\n", list.chunks.size(), bytes);
  // Chunks are numbered from 0, so the count of listed ones is also the number of the one that
  // failed: after chunks 0 to 2 the bad one is chunk 3.
  const std::size_t index = list.chunks.size();
  switch (list.error) {
    case quillmoor::writers::ChunkListError::None:
      break;
    case quillmoor::writers::ChunkListError::ShortHeader:
      return qmtool::Fail(kCmd, "%s: %zu bytes at offset 0x%zx are too few for a chunk header", path,
                          data.size() - list.errorOffset, list.errorOffset);
    case quillmoor::writers::ChunkListError::SizeTooSmall:
      return qmtool::Fail(kCmd, "%s: chunk %zu at offset 0x%zx has size %u, below its 8-byte header", path, index,
                          list.errorOffset, list.errorSize);
    case quillmoor::writers::ChunkListError::SizeTooLarge:
      return qmtool::Fail(kCmd, "%s: chunk %zu at offset 0x%zx has size %u, 16 MiB or more", path, index,
                          list.errorOffset, list.errorSize);
    case quillmoor::writers::ChunkListError::PastEnd:
      return qmtool::Fail(kCmd, "%s: chunk %zu at offset 0x%zx has size %u and runs past the end of the file", path,
                          index, list.errorOffset, list.errorSize);
  }
  if (stopAtEnd) {
    // This has to come before the use of back() below, which needs a list that is not empty.
    if (!list.endFound) return qmtool::Fail(kCmd, "%s: no end chunk of type 0x%08x", path, endId);
    // The end chunk is the last one listed. In a file of 100 bytes with an end chunk at offset 64
    // and size 8, 28 bytes follow it.
    const std::size_t after = data.size() - (list.chunks.back().offset + list.chunks.back().size);
    if (after) std::printf("%zu bytes after the end chunk\n", after);
  }
  return 0;
}

// chunks make OUT TYPE:SIZE[:SEED]... TYPE@SIZEWORD...: chunks of SIZE
// payload bytes filled with the writer's pattern, or bare headers.
int RunMake(int argc, char** argv) {
  if (argc < 3) return qmtool::Fail(kCmd, "usage: chunks make OUT TYPE:SIZE[:SEED]|TYPE@SIZEWORD...");
  quillmoor::writers::ChunkFileWriter writer;
  for (int i = 2; i < argc; ++i) {
    std::string chunk = argv[i];
    const std::size_t at = chunk.find('@');
    if (at != std::string::npos) {
      // TYPE@SIZEWORD: a bare header with any size word (damaged data).
      std::uint32_t type = 0, sizeWord = 0;
      // Both halves go through ParseType, so the size word can also be given as four characters.
      if (!ParseType(chunk.substr(0, at).c_str(), &type) || !ParseType(chunk.substr(at + 1).c_str(), &sizeWord))
        return qmtool::Fail(kCmd, "bad header '%s' (TYPE@SIZEWORD)", argv[i]);
      // The null payload of length 0 means that no bytes follow the header, whatever the size word
      // claims.
      writer.AddRaw(type, sizeWord, nullptr, 0);
      continue;
    }
    std::vector<std::string> parts;
    std::size_t from = 0;
    // Each pass takes the text up to the next colon; the piece after the last colon is added once
    // the loop ends. "DATA:16:7" gives "DATA", "16" and "7".
    for (std::size_t at; (at = chunk.find(':', from)) != std::string::npos; from = at + 1)
      parts.push_back(chunk.substr(from, at - from));
    parts.push_back(chunk.substr(from));
    std::uint32_t type = 0;
    char* end = nullptr;
    if (parts.size() < 2 || parts.size() > 3 || !ParseType(parts[0].c_str(), &type))
      return qmtool::Fail(kCmd, "bad chunk '%s' (TYPE:SIZE[:SEED])", argv[i]);
    const unsigned long long size = std::strtoull(parts[1].c_str(), &end, 0);
    if (end == parts[1].c_str() || *end != '\0' || size + quillmoor::writers::kChunkHeaderSize >= quillmoor::writers::kChunkMaxSize)
      return qmtool::Fail(kCmd, "bad payload size in '%s' (below 16 MiB)", argv[i]);
    // Without an explicit seed the argument's index is used, so such chunks in one file get
    // different seeds: 2 for the first chunk, 3 for the next.
    std::uint32_t seed = static_cast<std::uint32_t>(i);
    if (parts.size() == 3 && !ParseType(parts[2].c_str(), &seed))
      return qmtool::Fail(kCmd, "bad seed in '%s'", argv[i]);
    writer.AddFilled(type, static_cast<std::size_t>(size), seed);
  }
  // The chunks are collected in the writer and the file is written last, so a bad argument ends
  // the command without touching OUT.
  if (!writer.WriteFile(argv[1])) return qmtool::Fail(kCmd, "cannot write %s", argv[1]);
  // Every argument after OUT added exactly one chunk, so argc - 2 is their number.
  std::printf("%s: %d chunks, %zu bytes\n", argv[1], argc - 2, writer.Size());
  return 0;
}

int RunChunks(int argc, char** argv) {
  // The shift by one makes the subcommand argv[0] of the handler, with its own arguments starting
  // at argv[1].
  if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return RunList(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "make") == 0) return RunMake(argc - 1, argv + 1);
  return qmtool::Fail(kCmd,
                      "usage: chunks list FILE [--end TYPE] | chunks make OUT TYPE:SIZE[:SEED]|TYPE@SIZEWORD...");
}

qmtool::Command chunks{"chunks", "list FILE | make OUT CHUNK...", "list or build a sarncore chunk file",
                       &RunChunks};

}  // namespace
