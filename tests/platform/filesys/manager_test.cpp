// Manager start-up, device lookup and the search path.
#include "filesys_test_env.h"

namespace {

using namespace fstest;

// Tests that change the search path put the start-up one back.
class SearchPath : public ::testing::Test {
 protected:
  void TearDown() override { TheEnv().manager->SetSearchPath("DVD:"); }
};

TEST(FileSysManager, StartsWithTheNullAndDiscDevicesAndNamedRecords) {
  Env& env = TheEnv();
  ASSERT_NE(env.manager, nullptr);
  EXPECT_EQ(kfs::Manager::GetInstance(), env.manager);
  EXPECT_EQ(kfs::Manager::sAllocator, env.allocator);

  kfs::Device* first = env.manager->GetFirstDevice();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, env.manager->GetNullDevice());
  EXPECT_STREQ(first->GetDriver()->GetDeviceName(), "null:");
  ASSERT_NE(first->GetNext(), nullptr);
  EXPECT_EQ(first->GetNext()->GetDriver(), kfs::libdevice);
  EXPECT_STREQ(kfs::libdevice->GetDeviceName(), "DVD:");
  EXPECT_EQ(env.manager->GetReadQuantumSize(), 0xFFFFFFFFu);

  // Every record of start-up is named, placed high, and the table is sized
  // for the two search locations.
  std::vector<std::string> names;
  for (const auto& r : env.creation) {
    names.push_back(r.name);
    EXPECT_EQ(r.flags, 1u) << r.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"FileSys::Manager", "FileSys::Search Path buffer",
                                             "FileSys::Search Info", "FileSys::Device", "FileSys::Device"}));
  EXPECT_EQ(env.creation[1].size, 1024u);
  EXPECT_EQ(env.creation[2].size, 2 * sizeof(kfs::SearchPathInfo));

  // A second creation keeps the one manager.
  RecordingCoreAllocator other;
  EXPECT_EQ(kfs::Manager::CreateInstance(kfs::Options(nullptr, &other)), env.manager);
  EXPECT_EQ(other.RequestCount(), 0u);
  EXPECT_EQ(kfs::Manager::sAllocator, env.allocator);
}

TEST(FileSysManager, RegistrationRefusesNamelessDrivers) {
  Env& env = TheEnv();
  MemoryDriver tooLong("sixteen-chars-x:");  // 16 characters do not fit with the terminator
  EXPECT_STREQ(tooLong.GetDeviceName(), "");
  EXPECT_EQ(env.manager->RegisterDevice(&tooLong, 0), nullptr);
  EXPECT_EQ(env.manager->RegisterDevice(nullptr, 0), nullptr);
  EXPECT_TRUE(env.virtDevice->IsVirtual());
  EXPECT_FALSE(env.bigDevice->IsVirtual());
}

TEST_F(SearchPath, DeviceLookupByPrefixAndSearchPath) {
  Env& env = TheEnv();
  ASSERT_TRUE(env.manager->SetSearchPath("big:;DVD:"));
  kfs::Device* disc = DiscDevice();
  kfs::Device* null = env.manager->GetNullDevice();
  ASSERT_NE(disc, nullptr);
  const struct {
    const char* path;
    bool force;
    kfs::Device* expected;
  } cases[] = {
      {"DVD:/dir/file.bin", false, disc},
      {"dvd:/dir/file.bin", false, disc},
      {"Big:dir/file.bin", false, env.bigDevice},
      {"null:x", false, null},
      {"nope:/dir/file.bin", false, nullptr},
      {"DVD", false, null},                         // no colon: relative
      {"dir/file.bin", false, null},                // resolved on the null device
      {"dir/file.bin", true, env.bigDevice},        // forced: the first location's device
      {"/dir/file.bin", false, env.bigDevice},      // absolute: the first location's device
      {"\\dir\\file.bin", false, env.bigDevice},
      {"averyveryverylongname:/x", false, nullptr},  // longer than any device name
      {":x", false, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kfs::Device::GetInstance(c.path, c.force), c.expected) << c.path << " force " << c.force;
  EXPECT_EQ(kfs::Device::GetInstance(nullptr, false), nullptr);

  // The first location names no registered device: absolute paths find none.
  ASSERT_TRUE(env.manager->SetSearchPath("gone:;DVD:"));
  EXPECT_EQ(kfs::Device::GetInstance("/dir/file.bin", false), nullptr);
}

TEST_F(SearchPath, SplitsTrimsAndKeepsTwoLocations) {
  Env& env = TheEnv();
  kfs::Manager* m = env.manager;
  char text[64];

  ASSERT_TRUE(m->SetSearchPath("big:/;DVD:\\;virt:"));
  ASSERT_EQ(m->GetSearchLocationCount(), 2);
  EXPECT_STREQ(m->GetSearchLocation(0)->mLocation, "big:");
  EXPECT_EQ(m->GetSearchLocation(0)->mDevice, env.bigDevice);
  EXPECT_STREQ(m->GetSearchLocation(1)->mLocation, "DVD:");
  EXPECT_EQ(m->GetSearchLocation(1)->mDevice, DiscDevice());
  EXPECT_EQ(m->GetSearchLocation(2), nullptr);
  ASSERT_TRUE(m->GetSearchPath(text, sizeof text));
  EXPECT_STREQ(text, "big:;DVD:");

  // Only one trailing separator goes.
  ASSERT_TRUE(m->SetSearchPath("DVD://"));
  EXPECT_STREQ(m->GetSearchLocation(0)->mLocation, "DVD:/");

  // The start-up sequence: "DVD:", then "big:" put in front.
  ASSERT_TRUE(m->SetSearchPath("DVD:"));
  ASSERT_TRUE(m->AddSearchLocation("big:", true));
  ASSERT_TRUE(m->GetSearchPath(text, sizeof text));
  EXPECT_STREQ(text, "big:;DVD:");
  // Appending to a full table keeps the first two.
  ASSERT_TRUE(m->AddSearchLocation("virt:", false));
  ASSERT_TRUE(m->GetSearchPath(text, sizeof text));
  EXPECT_STREQ(text, "big:;DVD:");
  ASSERT_TRUE(m->SetSearchPath("DVD:"));
  ASSERT_TRUE(m->AddSearchLocation("virt:/", false));
  ASSERT_TRUE(m->GetSearchPath(text, sizeof text));
  EXPECT_STREQ(text, "DVD:;virt:");
  EXPECT_EQ(m->GetSearchLocation(1)->mDevice, env.virtDevice);
}

TEST_F(SearchPath, TextThatDoesNotFitIsRefusedUnchanged) {
  Env& env = TheEnv();
  kfs::Manager* m = env.manager;
  ASSERT_TRUE(m->SetSearchPath("big:;DVD:"));
  const std::string longest(1023, 'x');
  const std::string tooLong(1024, 'x');
  EXPECT_FALSE(m->SetSearchPath(tooLong.c_str()));
  char text[64];
  ASSERT_TRUE(m->GetSearchPath(text, sizeof text));
  EXPECT_STREQ(text, "big:;DVD:");
  EXPECT_FALSE(m->AddSearchLocation(std::string(1015, 'y').c_str(), true));  // 1015 + ';' + 9 = 1025
  ASSERT_TRUE(m->GetSearchPath(text, sizeof text));
  EXPECT_STREQ(text, "big:;DVD:");
  EXPECT_TRUE(m->SetSearchPath(longest.c_str()));
  EXPECT_EQ(m->GetSearchLocationCount(), 1);
  EXPECT_EQ(std::strlen(m->GetSearchLocation(0)->mLocation), 1023u);
  EXPECT_FALSE(m->GetSearchPath(text, sizeof text)) << "a short output buffer is reported, not overrun";
}

}  // namespace
