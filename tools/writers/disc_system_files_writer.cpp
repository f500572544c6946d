#include "writers/disc_system_files_writer.h"

#include <filesystem>
#include <fstream>

#include "writers/world_stream_writer.h"

namespace quillmoor::writers {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLayouts[] = {
    "homeBtn.arc",     "homeBtn_ENG.arc", "homeBtn_GER.arc", "homeBtn_FRA.arc",
    "homeBtn_SPA.arc", "homeBtn_ITA.arc", "homeBtn_NED.arc",
};

bool WriteIfMissing(const fs::path& path, const std::string& bytes, std::string* error) {
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    if (error) *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// A placeholder's contents: its name, so a dump shows what it stands for.
std::string Placeholder(const std::string& name) {
  return "placeholder " + name + " of the HOME menu; the host's menu draws its own panel\n";
}

}  // namespace

std::vector<std::string> HomeMenuFileNames() {
  std::vector<std::string> names;
  for (const char* layout : kLayouts) names.push_back(std::string("homebutton/") + layout);
  for (const char* other : {"SpeakerSe.arc", "home.csv", "config.txt", "homeBtnIcon.tpl"})
    names.push_back(std::string("homebutton/") + other);
  return names;
}

bool WriteDiscSystemFiles(const std::string& discRoot, std::string* error) {
  const fs::path root(discRoot);
  for (const std::string& name : HomeMenuFileNames())
    if (!WriteIfMissing(root / name, Placeholder(fs::path(name).filename().string()), error)) return false;
  // The probe file is a real stream of one stored section with a version
  // record, so the disc-error check reads what a stream file starts with.
  StreamFileDesc desc;
  desc.sections.push_back(StoredSection(VersionChunk()));
  StreamBytes stream;
  if (!WorldStreamWriter::Build(desc, &stream, error)) return false;
  return WriteIfMissing(root / kDiscProbeFile, std::string(stream.begin(), stream.end()), error);
}

}  // namespace quillmoor::writers
