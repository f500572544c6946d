// qmtool disc: builds a disc folder from its sources (see data/sample/README.md):
// archives from archives/NAME/ folders, with X.vornic files stored
// Vornic-compressed as X.vn members, loose files copied from disc/, and the
// console's HOME-menu placeholders and disc-error probe file where the
// sources do not bring their own.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/default_allocator.h"
#include "platform/compression/vornic_compressor.h"
#include "qmtool/command.h"
#include "writers/archive_writer.h"
#include "writers/disc_system_files_writer.h"

namespace {

namespace fs = std::filesystem;
namespace W = quillmoor::writers;

constexpr const char* kCmd = "disc";
constexpr std::string_view kCompressSuffix = ".vornic";

bool ReadWhole(const fs::path& path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Compresses one source file into the staging folder; the member takes the
// staged file and the .vn name.
bool CompressMember(W::ArchiveSource* source, const fs::path& stage) {
  std::vector<char> raw;
  if (!ReadWhole(source->hostPath, &raw)) {
    qmtool::Fail(kCmd, "cannot read %s", source->hostPath.c_str());
    return false;
  }
  auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  TULM::Compression::VornicCompressor compressor;
  TULM::Compression::CompressionRecord record;
  if (!compressor.CompressData(raw.data(), raw.size(), &record, heap)) {
    qmtool::Fail(kCmd, "cannot compress %s", source->hostPath.c_str());
    return false;
  }
  source->name.resize(source->name.size() - kCompressSuffix.size());
  source->name += ".vn";
  const fs::path staged = stage / (std::to_string(std::hash<std::string>{}(source->name)) + ".vn");
  std::ofstream out(staged, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(record.pData), record.compressedLen);
  heap->Free(record.pData, record.compressedLen);
  heap->Release();
  if (!out) {
    qmtool::Fail(kCmd, "cannot write %s", staged.string().c_str());
    return false;
  }
  source->hostPath = staged.string();
  source->size = record.compressedLen;
  return true;
}

int BuildArchive(const fs::path& dir, const fs::path& out, const fs::path& stage) {
  std::vector<W::ArchiveSource> sources;
  std::string error;
  if (!W::CollectArchiveSources(dir.string(), &sources, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  for (W::ArchiveSource& s : sources) {
    if (s.name.ends_with(kCompressSuffix) && !CompressMember(&s, stage)) return 1;
  }
  const fs::path target = out / dir.filename();
  if (!W::WriteArchiveFile(sources, W::ArchiveOptions{}, target.string(), nullptr, nullptr, &error)) {
    return qmtool::Fail(kCmd, "%s", error.c_str());
  }
  std::printf("disc: %s (%zu members)\n", target.string().c_str(), sources.size());
  return 0;
}

int Run(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: disc SRC OUT");
  const fs::path src = argv[1];
  const fs::path out = argv[2];
  std::error_code ec;
  if (!fs::is_directory(src, ec)) return qmtool::Fail(kCmd, "%s is not a folder", argv[1]);
  const fs::path stage = out / ".stage";
  fs::create_directories(stage, ec);
  if (ec) return qmtool::Fail(kCmd, "cannot create %s: %s", stage.string().c_str(), ec.message().c_str());

  const fs::path archives = src / "archives";
  if (fs::is_directory(archives, ec)) {
    for (const auto& entry : fs::directory_iterator(archives, ec)) {
      if (!entry.is_directory()) continue;
      if (const int rc = BuildArchive(entry.path(), out, stage); rc != 0) return rc;
    }
  }
  const fs::path loose = src / "disc";
  if (fs::is_directory(loose, ec)) {
    fs::copy(loose, out, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return qmtool::Fail(kCmd, "cannot copy %s: %s", loose.string().c_str(), ec.message().c_str());
    std::printf("disc: loose files from %s\n", loose.string().c_str());
  }
  fs::remove_all(stage, ec);
  std::string error;
  if (!W::WriteDiscSystemFiles(out.string(), &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  std::printf("disc: HOME menu files and the probe file %s\n", W::kDiscProbeFile);
  return 0;
}

qmtool::Command disc{"disc", "SRC OUT", "build a disc folder (archives and loose files)", &Run};

}  // namespace
