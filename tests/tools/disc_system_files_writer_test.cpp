// The console's files on every disc: the HOME-menu placeholders and icon and
// the probe stream, written where the sources bring none.
#include "writers/disc_system_files_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/tpl.h"
#include "writers/world_stream_writer.h"

namespace {

namespace fs = std::filesystem;
namespace W = quillmoor::writers;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DiscSystemFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("quillmoor_discfiles_" + std::to_string(::getpid()));
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(DiscSystemFiles, WritesEveryMenuFileAndAStreamAsTheProbe) {
  std::string error;
  ASSERT_TRUE(W::WriteDiscSystemFiles(root.string(), &error)) << error;
  const auto names = W::HomeMenuFileNames();
  EXPECT_EQ(names.size(), 11u);  // seven layouts, sounds, messages, configuration, icon
  for (const std::string& name : names) EXPECT_FALSE(Read(root / name).empty()) << name;
  W::StreamFileDesc desc;
  desc.sections.push_back(W::StoredSection(W::VersionChunk()));
  const W::StreamBytes expected = W::WorldStreamWriter::Build(desc);
  const std::string probe = Read(root / W::kDiscProbeFile);
  ASSERT_GE(probe.size(), 32u);
  EXPECT_EQ(probe, std::string(expected.begin(), expected.end()));
  // The not-now icon is a texture palette of one image.
  std::string icon = Read(root / "homebutton" / W::kHomeMenuIconFile);
  TPLPalette* palette = TPLBind(icon.data(), static_cast<u32>(icon.size()));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(TPLGetNumImages(palette), 1u);
  GXTexObj obj;
  ASSERT_TRUE(TPLGetGXTexObjFromPalette(palette, &obj, 0));
  EXPECT_EQ(GXGetTexObjWidth(&obj), W::kHomeMenuIconSize);
  EXPECT_EQ(GXGetTexObjFmt(&obj), GX_TF_RGBA8);
}

TEST_F(DiscSystemFiles, KeepsFilesTheSourcesBroughtAndReportsWhatCannotBeWritten) {
  fs::create_directories(root / "homebutton");
  std::ofstream(root / "homebutton" / "home.csv") << "own messages";
  // A disc whose sources bring the map's level stream keeps it as the probe
  // file: the stand-in must not overwrite the level.
  fs::create_directories((root / W::kDiscProbeFile).parent_path());
  std::ofstream(root / W::kDiscProbeFile) << "the level's own stream";
  ASSERT_TRUE(W::WriteDiscSystemFiles(root.string(), nullptr));
  EXPECT_EQ(Read(root / "homebutton" / "home.csv"), "own messages");
  EXPECT_EQ(Read(root / W::kDiscProbeFile), "the level's own stream");

  // A file where the menu folder should be.
  const fs::path blocked = root / "blocked";
  fs::create_directories(blocked);
  std::ofstream(blocked / "homebutton") << "not a folder";
  std::string error;
  EXPECT_FALSE(W::WriteDiscSystemFiles(blocked.string(), &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
