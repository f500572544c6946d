// qmtool archive: builds archive files from a folder, lists their
// directories through the system's own reader, and extracts their members.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/archive/big.h"
#include "platform/archive/big_format.h"
#include "platform/debug/debug_channel.h"
#include "qmtool/command.h"
#include "writers/archive_writer.h"

namespace {

namespace fs = std::filesystem;
namespace BF = KZ::Core::BigFormat;
namespace W = quillmoor::writers;

// Passed to qmtool::Fail with every error of this command. The Run functions return its result as
// their exit status, while OpenArchive only reports through it and returns false.
constexpr const char* kCmd = "archive";
constexpr const char* kUsage =
    "usage: archive create [--compact] [--width F|1|2|3|4] [--trailer] DIR OUT | list ARCHIVE | "
    "extract ARCHIVE DIR";

// Progress on stderr, for work of 8 MiB and more.
struct Progress {
  const char* what;
  bool shown = false;
  // 101 is no possible percentage, so the first call prints even at 0.
  unsigned last = 101;
  void Show(std::uint64_t done, std::uint64_t total) {
    // Besides keeping small jobs quiet, this return keeps a total of 0 away from the division
    // below.
    if (total < (8u << 20)) return;
    const unsigned percent = static_cast<unsigned>(done * 100 / total);
    // Prints only when the whole number changes, so a long job writes about a hundred updates
    // instead of one for each chunk.
    if (percent == last) return;
    last = percent;
    std::fprintf(stderr, "\r%s %3u%%", what, percent);
    shown = true;
  }
  void Finish() {
    if (shown) std::fprintf(stderr, "\r%s done\n", what);
  }
};

// Adapts Show to the writer's plain callback. The user pointer must be the Progress object, and it
// has to live until the writer returns.
void OnProgress(void* user, std::uint64_t done, std::uint64_t total) { static_cast<Progress*>(user)->Show(done, total); }

// The reader's reports go to stderr.
class StderrFormatter : public KZ::Core::Debug::Formatter {
 public:
  bool Format(KZ::Core::Debug::Channel*, char* buffer, int bufferLength, const char* format, va_list args) override {
    // Only an encoding error makes this false. A message longer than the buffer is cut short by
    // vsnprintf and still counts as formatted.
    return std::vsnprintf(buffer, static_cast<std::size_t>(bufferLength), format, args) >= 0;
  }
};

class StderrDevice : public KZ::Core::Debug::Device {
 public:
  // The base is handed the formatter and this object's own 512 byte buffer. The formatter must
  // outlive the device, which is why the callers declare it first.
  explicit StderrDevice(KZ::Core::Debug::Formatter* formatter) : Device(formatter, mBuffer, sizeof mBuffer) {}

 protected:
  void Output(const char* text, int length) override {
    // The text comes with a length, so it is printed by that length without relying on a
    // terminator.
    std::fprintf(stderr, "qmtool archive: %.*s", length, text);
  }

 private:
  char mBuffer[512];
};

// Owns a stdio file and closes it on every early return. Copying is disabled because two owners
// would close the same file twice.
struct File {
  std::FILE* f = nullptr;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

// An archive's header, read as the archive device reads it: the first bytes,
// then the header size, then the header.
struct OpenedArchive {
  File file;
  std::uint64_t length = 0;
  std::vector<std::uint8_t> header;
  // Declared after header, so it is destroyed before the bytes it was built from.
  KZ::Core::Big big;
};

// A read that ends early at the end of the file still succeeds; the caller has to compare got with
// the size it wanted. False means that the seek or the read itself failed.
bool ReadAt(std::FILE* f, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  *got = std::fread(buffer, 1, size, f);
  return !std::ferror(f);
}

// Fills the archive step by step and reports the first failure itself, so callers only have to
// return an error status. Each step relies on the one before: the form is recognised before the
// header size is asked for, and the size is checked before memory is set aside for it.
bool OpenArchive(const char* path, KZ::Core::Debug::Channel* channel, OpenedArchive* a) {
  std::error_code ec;
  // Checked first because on some systems fopen opens a folder for reading and only the later read
  // fails, with a less helpful message.
  if (fs::is_directory(path, ec)) {
    qmtool::Fail(kCmd, "%s is a folder, not an archive", path);
    return false;
  }
  a->file.f = std::fopen(path, "rb");
  if (a->file.f == nullptr) {
    qmtool::Fail(kCmd, "cannot open %s: %s", path, std::strerror(errno));
    return false;
  }
  a->length = fs::file_size(path, ec);
  if (ec) {
    qmtool::Fail(kCmd, "cannot read the size of %s", path);
    return false;
  }
  std::uint8_t probe[BF::kProbeSize];
  std::size_t got = 0;
  // A file shorter than the probe is no error here. The number of bytes actually read goes on to
  // the header checks, which decide.
  if (!ReadAt(a->file.f, 0, probe, sizeof probe, &got)) {
    qmtool::Fail(kCmd, "cannot read %s", path);
    return false;
  }
  if (KZ::Core::Big::GetHeaderType(probe, got) == BF::kHeaderUnknown) {
    qmtool::Fail(kCmd, "%s is not an archive (its first bytes are neither form)", path);
    return false;
  }
  const std::uint32_t headerSize = KZ::Core::Big::GetHeaderSize(probe, got);
  // The size comes from the file itself, so it is held against the real length before the buffer
  // is allocated. A damaged size field then cannot ask for more memory than the archive occupies.
  if (headerSize == 0 || headerSize > a->length) {
    qmtool::Fail(kCmd, "%s: corrupt header (header size %u, file of %llu bytes)", path, headerSize,
                 static_cast<unsigned long long>(a->length));
    return false;
  }
  a->header.assign(headerSize, 0);
  // Here a short read does count as a failure, since the parser needs the complete header.
  if (!ReadAt(a->file.f, 0, a->header.data(), headerSize, &got) || got != headerSize) {
    qmtool::Fail(kCmd, "cannot read the header of %s", path);
    return false;
  }
  a->big = KZ::Core::Big(a->header.data(), a->header.size(), a->length, channel, path);
  if (!a->big.IsValid()) {
    qmtool::Fail(kCmd, "%s: the header is refused", path);
    return false;
  }
  return true;
}

int RunCreate(int argc, char** argv) {
  W::ArchiveOptions options;
  bool widthGiven = false;
  const char* dir = nullptr;
  const char* out = nullptr;
  // RunArchive has shifted the arguments, so index 0 holds the word create and the options start
  // at 1.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--compact") == 0) {
      options.compact = true;
    } else if (std::strcmp(argv[i], "--trailer") == 0) {
      options.trailer = true;
    } else if (std::strcmp(argv[i], "--width") == 0) {
      if (i + 1 >= argc) return qmtool::Fail(kCmd, "--width needs F, 1, 2, 3 or 4");
      const char* w = argv[++i];
      // The length is tested first, so an empty or longer argument is refused before its first
      // character is taken as the width.
      if (std::strlen(w) != 1 || BF::FieldWidthFromByte(static_cast<std::uint8_t>(w[0])) == 0)
        return qmtool::Fail(kCmd, "bad width '%s' (F, 1, 2, 3 or 4)", w);
      options.width = w[0];
      widthGiven = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return qmtool::Fail(kCmd, "unknown option '%s'\n%s", argv[i], kUsage);
    } else if (dir == nullptr) {
      dir = argv[i];
    } else if (out == nullptr) {
      out = argv[i];
    } else {
      return qmtool::Fail(kCmd, "unexpected argument '%s'", argv[i]);
    }
  }
  // The folder is filled before the output, so a missing output covers a missing folder too.
  if (out == nullptr) return qmtool::Fail(kCmd, "%s", kUsage);
  // options.width always has some value, so only widthGiven tells whether the user asked for one.
  // The order of the two options on the command line does not matter.
  if (options.compact && widthGiven)
    return qmtool::Fail(kCmd, "--width belongs to the full form; the compact form's fields are 3 bytes");

  std::vector<W::ArchiveSource> sources;
  std::string error;
  if (!W::CollectArchiveSources(dir, &sources, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  // An earlier output inside the folder is not a member of the new one.
  std::error_code ec;
  // weakly_canonical also accepts a path whose last parts do not exist yet, as is usual for the
  // output and its .part file. Both sides are resolved the same way, so different spellings of one
  // file compare equal.
  const fs::path outPath = fs::weakly_canonical(out, ec);
  const fs::path partPath = fs::weakly_canonical(std::string(out) + ".part", ec);
  std::erase_if(sources, [&](const W::ArchiveSource& s) {
    std::error_code e;
    const fs::path p = fs::weakly_canonical(s.hostPath, e);
    return p == outPath || p == partPath;
  });

  Progress progress{"writing"};
  const bool ok = W::WriteArchiveFile(sources, options, out, &OnProgress, &progress, &error);
  // Comes before the error check, so that a failure message starts on a line of its own.
  progress.Finish();
  if (!ok) return qmtool::Fail(kCmd, "%s", error.c_str());
  std::uint64_t bytes = 0;
  for (const W::ArchiveSource& s : sources) bytes += s.size;
  // The temporary string with the width lives until the end of this whole call, so its c_str is
  // still valid while printf runs.
  std::printf("%s: %zu members, %llu bytes of data, %s form%s%s\n", out, sources.size(),
              static_cast<unsigned long long>(bytes), options.compact ? "compact" : "full",
              options.compact ? "" : (std::string(", width ") + options.width).c_str(),
              options.trailer ? ", trailer" : "");
  return 0;
}

// The table goes to stdout and the reader's reports to stderr, so the listing can be piped on its
// own. The channel is set up before the archive is opened because the header is parsed during
// opening.
int RunList(int argc, char** argv) {
  if (argc != 2) return qmtool::Fail(kCmd, "usage: archive list ARCHIVE");
  StderrFormatter formatter;
  StderrDevice device(&formatter);
  KZ::Core::Debug::Channel channel("archive");
  channel.AddDevice(&device);
  OpenedArchive a;
  if (!OpenArchive(argv[1], &channel, &a)) return 1;
  const KZ::Core::Big& big = a.big;

  std::printf("archive      %s (%llu bytes)\n", argv[1], static_cast<unsigned long long>(a.length));
  if (big.GetHeaderType() == BF::kHeaderCompact) {
    std::printf("form         compact (0xC0FB), 3-byte fields\n");
  } else {
    std::printf("form         full (width byte '%c'), %d-byte fields\n",
                static_cast<char>(a.header[BF::kFullWidthOffset]), big.GetFieldWidth());
  }
  std::printf("header       %u bytes, directory ends at %u\n", big.GetHeaderSize(), big.GetDirectoryEnd());
  int version = 0;
  // A nonzero result means a trailer is present. Its letter is the byte right where the directory
  // ends.
  if (big.GetDebugInfo(version) != 0) {
    std::printf("trailer      '%c' version %03d\n", static_cast<char>(a.header[big.GetDirectoryEnd()]), version);
  }
  std::printf("members      %d\n", big.GetEntryCount());
  std::printf("%5s %10s %10s  %s\n", "index", "offset", "size", "name");
  for (int i = 0; i < big.GetEntryCount(); ++i) {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    const char* name = big.LocateEntry(nullptr, i, &offset, &size, nullptr, nullptr);
    if (name == nullptr) break;
    std::printf("%5d 0x%08X %10u  %s\n", i, offset, size, name);
  }
  // Checked after the table is printed: a damaged directory still shows the entries that could be
  // read, but the command ends with an error.
  if (!big.IsDirectoryIntact())
    return qmtool::Fail(kCmd, "%s: the directory is corrupt (%d of %d parsed entries listed)", argv[1],
                        big.GetEntryCount(), big.GetParsedEntryCount());
  return 0;
}

// False when any existing part of `path` below `root` is a symbolic link,
// which could send the write outside the folder.
bool PassesThroughLink(const fs::path& root, const std::string& rel) {
  // The root itself is not tested, only the parts below it. The answer is true as soon as one of
  // them is a link.
  fs::path at = root;
  for (const fs::path& part : fs::path(rel)) {
    at /= part;
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it and hide it.
    const fs::file_status st = fs::symlink_status(at, ec);
    // Once a part does not exist, nothing below it can exist either, so the walk can end here.
    if (ec || !fs::exists(st)) return false;
    if (fs::is_symlink(st)) return true;
  }
  return false;
}

// Works in two passes. The first resolves the names and stops on a bad one while the disk is still
// untouched; the second creates the folders and copies the data. Unlike list, it refuses a damaged
// directory outright.
int RunExtract(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: archive extract ARCHIVE DIR");
  StderrFormatter formatter;
  StderrDevice device(&formatter);
  KZ::Core::Debug::Channel channel("archive");
  channel.AddDevice(&device);
  OpenedArchive a;
  if (!OpenArchive(argv[1], &channel, &a)) return 1;
  const KZ::Core::Big& big = a.big;
  if (!big.IsDirectoryIntact())
    return qmtool::Fail(kCmd, "%s: the directory is corrupt; nothing extracted", argv[1]);

  // Every name is checked before anything is written.
  struct Item {
    std::string path;
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::vector<Item> items;
  // Catches different members that end up at the same path, where the later one would silently
  // replace the earlier.
  std::set<std::string> paths;
  std::uint64_t total = 0;
  for (int i = 0; i < big.GetEntryCount(); ++i) {
    Item item;
    const char* name = big.LocateEntry(nullptr, i, &item.offset, &item.size, nullptr, nullptr);
    std::string error;
    if (!W::MemberExtractPath(name, &item.path, &error))
      return qmtool::Fail(kCmd, "%s: %s; nothing extracted", argv[1], error.c_str());
    if (!paths.insert(item.path).second)
      return qmtool::Fail(kCmd, "%s: two members extract to %s; nothing extracted", argv[1], item.path.c_str());
    // Summed in 64 bits, since many members with 32-bit sizes can pass 4 GiB together.
    total += item.size;
    items.push_back(std::move(item));
  }

  const fs::path root(argv[2]);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return qmtool::Fail(kCmd, "cannot create %s: %s", argv[2], ec.message().c_str());

  Progress progress{"extracting"};
  // One buffer of 1 MiB serves all members, so memory use does not grow with their size.
  std::vector<std::uint8_t> chunk(1u << 20);
  std::uint64_t done = 0;
  for (const Item& item : items) {
    // Has to come before the folders are created, because create_directories would itself follow a
    // link out of the target folder.
    if (PassesThroughLink(root, item.path))
      return qmtool::Fail(kCmd, "%s: %s would be written through a symbolic link", argv[2], item.path.c_str());
    const fs::path target = root / item.path;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return qmtool::Fail(kCmd, "cannot create %s: %s", target.parent_path().c_str(), ec.message().c_str());
    File out;
    out.f = std::fopen(target.c_str(), "wb");
    if (out.f == nullptr) return qmtool::Fail(kCmd, "cannot create %s: %s", target.c_str(), std::strerror(errno));
    // Member offsets count from the start of the archive, so the members can be copied in any
    // order.
    if (fseeko(a.file.f, static_cast<off_t>(item.offset), SEEK_SET) != 0)
      return qmtool::Fail(kCmd, "cannot read %s", argv[1]);
    // A member of size 0 skips the loop and leaves an empty file.
    std::uint64_t left = item.size;
    while (left > 0) {
      // The last piece is only as large as what is left: a member of 2.5 MiB is copied as 1, 1 and
      // 0.5 MiB.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      if (std::fread(chunk.data(), 1, want, a.file.f) != want) return qmtool::Fail(kCmd, "cannot read %s", argv[1]);
      if (std::fwrite(chunk.data(), 1, want, out.f) != want)
        return qmtool::Fail(kCmd, "cannot write %s", target.c_str());
      left -= want;
      done += want;
      progress.Show(done, total);
    }
    // Buffered data may reach the disk only at the close, so a full disk can show up here after
    // every fwrite has succeeded.
    const bool closed = std::fclose(out.f) == 0;
    // Cleared so that the destructor of out does not close the file a second time.
    out.f = nullptr;
    if (!closed) return qmtool::Fail(kCmd, "cannot write %s", target.c_str());
  }
  progress.Finish();
  std::printf("%s: %zu members, %llu bytes\n", argv[2], items.size(), static_cast<unsigned long long>(total));
  return 0;
}

// Passes on the arguments from the subcommand's name onward, so each handler sees that name at
// index 0 and its own arguments from 1.
int RunArchive(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "create") == 0) return RunCreate(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return RunList(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "extract") == 0) return RunExtract(argc - 1, argv + 1);
  return qmtool::Fail(kCmd, "%s", kUsage);
}

qmtool::Command archive{"archive", "create|list|extract ...", "build, list or extract archive files", &RunArchive};

}  // namespace
