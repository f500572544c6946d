#include "writers/disc_system_files_writer.h"

#include <filesystem>
#include <fstream>

#include "writers/tpl_writer.h"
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

// The not-now icon: a red ring crossed by a bar on a clear ground.
std::string NotNowIcon() {
  constexpr std::uint32_t kSize = kHomeMenuIconSize;
  std::vector<std::uint8_t> rgba(kSize * kSize * 4);
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const int dx = 2 * static_cast<int>(x) - (kSize - 1), dy = 2 * static_cast<int>(y) - (kSize - 1);
      const int r2 = dx * dx + dy * dy;
      const int outer = kSize - 1, inner = outer * 3 / 4;
      const bool ring = r2 <= outer * outer && r2 >= inner * inner;
      const bool bar = dx + dy >= -outer / 5 && dx + dy <= outer / 5 && r2 <= inner * inner;
      std::uint8_t* p = rgba.data() + (y * kSize + x) * 4;
      p[0] = 230;
      p[1] = p[2] = 30;
      p[3] = (ring || bar) ? 255 : 0;
    }
  }
  TplImageDesc image;
  image.width = image.height = kSize;
  image.format = GX_TF_RGBA8;
  image.texels = TileRgba8(rgba.data(), kSize, kSize);
  TplDesc desc;
  desc.images.push_back(image);
  const std::vector<std::uint8_t> bytes = WriteTpl(desc);
  return std::string(bytes.begin(), bytes.end());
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
  for (const std::string& name : HomeMenuFileNames()) {
    const std::string file = fs::path(name).filename().string();
    if (!WriteIfMissing(root / name, file == kHomeMenuIconFile ? NotNowIcon() : Placeholder(file), error))
      return false;
  }
  // The probe file is the map's level stream. Where the sources bring no
  // level it stands in as a real stream of one stored section with a
  // version record, so the disc-error check reads what a stream file starts
  // with.
  StreamFileDesc desc;
  desc.sections.push_back(StoredSection(VersionChunk()));
  StreamBytes stream;
  if (!WorldStreamWriter::Build(desc, &stream, error)) return false;
  return WriteIfMissing(root / kDiscProbeFile, std::string(stream.begin(), stream.end()), error);
}

}  // namespace quillmoor::writers
