/*
 * Turns a host folder into an archive in two steps: one function lists the files with their names
 * and sizes, the other streams them into the container. PlanArchive fixes the header and every
 * offset from the listed sizes before any member data is read, so a file must keep its size
 * between listing and copying. Output grows in a ".part" file beside the target, which takes the
 * final name only after a successful close.
 */
#include "archive_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quillmoor::writers {

namespace fs = std::filesystem;

bool CollectArchiveSources(const std::string& dir, std::vector<ArchiveSource>* sources, std::string* error) {
  using archive_detail::Fail;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Fail(error, "no folder " + dir);
  const fs::path root(dir);
  // Gathered apart from the result, so *sources stays unchanged on failure.
  std::vector<ArchiveSource> found;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return Fail(error, "cannot read " + dir + ": " + ec.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Fail(error, "cannot read " + dir + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    const fs::path rel = it->path().lexically_relative(root);
    std::string name;
    for (const fs::path& part : rel) {
      const std::string text = part.string();
      // Some hosts allow this character inside a file name, where it would pass for a folder
      // boundary in the member name.
      if (text.find('\\') != std::string::npos)
        return Fail(error, "file name " + it->path().string() + " holds a '\\', which separates folders in archives");
      if (!name.empty()) name += '\\';
      name += text;
    }
    const std::uintmax_t size = it->file_size(ec);
    if (ec) return Fail(error, "cannot read the size of " + it->path().string() + ": " + ec.message());
    found.push_back({name, it->path().string(), size});
  }
  // Directory iteration has no specified order; sorting gives the same member order for the same
  // tree.
  std::sort(found.begin(), found.end(), [](const ArchiveSource& a, const ArchiveSource& b) { return a.name < b.name; });
  *sources = std::move(found);
  return true;
}

namespace {

// Closes the stream on every return path; code that closes it earlier must set f to null to
// prevent a second fclose.
struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

bool WriteZeros(std::FILE* out, std::uint64_t count) {
  static const std::uint8_t zeros[4096] = {};
  while (count > 0) {
    // A count of 10000 goes out as 4096, 4096 and 1808 bytes.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros));
    if (std::fwrite(zeros, 1, n, out) != n) return false;
    count -= n;
  }
  return true;
}

}  // namespace

bool WriteArchiveFile(const std::vector<ArchiveSource>& sources, const ArchiveOptions& options,
                      const std::string& outPath, ArchiveProgressFn progress, void* user, std::string* error) {
  using archive_detail::Fail;
  std::vector<ArchiveMemberInfo> infos;
  infos.reserve(sources.size());
  for (const ArchiveSource& s : sources) infos.push_back({s.name, s.size});
  ArchivePlan plan;
  if (!PlanArchive(infos, options, &plan, error)) return false;

  const std::string partPath = outPath + ".part";
  File out;
  out.f = std::fopen(partPath.c_str(), "wb");
  if (out.f == nullptr) return Fail(error, "cannot create " + partPath + ": " + std::strerror(errno));

  // Closes before removing, since some hosts refuse to delete an open file.
  auto abandon = [&](std::string message) {
    std::fclose(out.f);
    out.f = nullptr;
    std::error_code ec;
    fs::remove(partPath, ec);
    return Fail(error, std::move(message));
  };

  if (std::fwrite(plan.header.data(), 1, plan.header.size(), out.f) != plan.header.size())
    return abandon("cannot write " + partPath);
  std::uint64_t at = plan.header.size();
  std::vector<std::uint8_t> chunk(1u << 20);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Planned offsets ascend from the header's end, so the unsigned difference cannot wrap; with
    // at = 100 and an offset of 128, 28 zeros fill the gap.
    if (!WriteZeros(out.f, plan.offsets[i] - at)) return abandon("cannot write " + partPath);
    at = plan.offsets[i];
    File in;
    in.f = std::fopen(sources[i].hostPath.c_str(), "rb");
    // The message is built before abandon runs, so its fclose cannot disturb errno.
    if (in.f == nullptr) return abandon("cannot open " + sources[i].hostPath + ": " + std::strerror(errno));
    std::uint64_t left = sources[i].size;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      const std::size_t got = std::fread(chunk.data(), 1, want, in.f);
      // A read error also gives a short count and ends here.
      if (got != want) return abandon(sources[i].hostPath + " became shorter while it was read");
      if (std::fwrite(chunk.data(), 1, got, out.f) != got) return abandon("cannot write " + partPath);
      left -= got;
      at += got;
      if (progress != nullptr) progress(user, at, plan.totalSize);
    }
    // The header already holds the planned size, so one extra byte means the entry no longer
    // matches the file.
    if (std::fgetc(in.f) != EOF) return abandon(sources[i].hostPath + " became longer while it was read");
  }
  if (!WriteZeros(out.f, plan.totalSize - at)) return abandon("cannot write " + partPath);
  // Buffered bytes may reach the disk only now, so a full disk can first show up in fclose.
  const bool closed = std::fclose(out.f) == 0;
  out.f = nullptr;
  std::error_code ec;
  if (!closed) {
    fs::remove(partPath, ec);
    return Fail(error, "cannot write " + partPath);
  }
  fs::rename(partPath, outPath, ec);
  if (ec) {
    fs::remove(partPath, ec);
    return Fail(error, "cannot rename " + partPath + " to " + outPath);
  }
  if (progress != nullptr) progress(user, plan.totalSize, plan.totalSize);
  return true;
}

}  // namespace quillmoor::writers
